// A station whose switches are joined by lines into a ring turns as one group;
// the layout written right after the turn is already where a read puts it.
#include "game/EditLayoutFixture.h"

#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace gamefacadetest {
namespace {

using TurnedStationRead = EditLayoutTest;

// Nothing a read does may move a piece the turn laid: the file holds the
// pieces' own numbers, so what is read back lies where it was to the last
// bits of a float, far below the tenth of a millimetre a player could see.
constexpr float kReadNoise = 1.0e-6f;

struct TurnCase {
    const char *name;
    size_t selected; // the piece clicked before Rotate, in the world's list
};

TEST_F(TurnedStationRead, ASavedTurnReadsBackWhereItLiesAndSettlesAtOnce) {
    const TurnCase cases[] = {
        {"a rail of the signal switch", 7},
        {"the other rail of the signal switch", 8},
    };
    for (const TurnCase &turn : cases) {
        SCOPED_TRACE(turn.name);
        ASSERT_NO_FATAL_FAILURE(openSample("station_01"));
        {
            GameAppIF::WorldLock lock;
            std::vector<BPRailwayTrack *> inWorld;
            for (BPRailwayTrack *t : BPRailwayTrack::getTrackList()) {
                if (t->getWorld() == world()) inWorld.push_back(t);
            }
            ASSERT_GT(inWorld.size(), turn.selected);
            renderer()->setSelectedNode(inWorld[turn.selected]);
        }
        const std::vector<PiecePlace> before = pieces();
        GameAppIF::appRotateSelectedItem();
        settle();
        const std::vector<PiecePlace> turned = pieces();
        // The turn moved the station: the check below is not of an untouched layout.
        float furthest = 0.0f;
        for (size_t i = 0; i < before.size() && i < turned.size(); i++) {
            furthest = std::max(furthest, GLKVector3Distance(before[i].middle, turned[i].middle));
        }
        EXPECT_GT(furthest, 1.0f);

        ScratchFolder scratch;
        const std::string a = scratch / "a.tpe", b = scratch / "b.tpe", c = scratch / "c.tpe";
        ASSERT_NO_FATAL_FAILURE(saveAs(a));
        ASSERT_NO_FATAL_FAILURE(reopen(a));
        expectPiecesWhereTheyWere(turned, "read after the turn", kReadNoise);
        ASSERT_NO_FATAL_FAILURE(saveAs(b));
        ASSERT_NO_FATAL_FAILURE(reopen(b));
        expectPiecesWhereTheyWere(turned, "read a second time", kReadNoise);
        ASSERT_NO_FATAL_FAILURE(saveAs(c));
        const std::string second = readFile(b), third = readFile(c);
        ASSERT_FALSE(second.empty());
        EXPECT_TRUE(second == third) << "the layout written after one read changes when read again";
        renderer()->setSelectedNode(nullptr);
    }
}

} // namespace
} // namespace gamefacadetest
