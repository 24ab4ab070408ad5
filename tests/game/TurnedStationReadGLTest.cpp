// A station whose switches are joined by lines into a ring turns as one group;
// the layout written right after the turn is already where a read puts it.
// So is a station whose ring holds a bent piece, as the first read finds it.
#include "game/EditLayoutFixture.h"

#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace gamefacadetest {
namespace {

// Nothing a read does may move a piece the turn laid: the file holds the
// pieces' own numbers, so what is read back lies where it was to the last
// bits of a float, far below the tenth of a millimetre a player could see.
constexpr float kReadNoise = 1.0e-6f;

class TurnedStationRead : public EditLayoutTest {
protected:
    // Save As and a reopen, twice, each read finding every piece where it
    // lay, then Save As again: the three layouts written, in order.
    void saveAndReopenTwice(const std::vector<PiecePlace> &laid, std::string (&written)[3]) {
        ScratchFolder scratch;
        for (int save = 0; save < 3; save++) {
            const std::string path = scratch / ("save-" + std::to_string(save) + ".tpe");
            ASSERT_NO_FATAL_FAILURE(saveAs(path));
            written[save] = readFile(path);
            ASSERT_FALSE(written[save].empty());
            if (save == 2) break;
            ASSERT_NO_FATAL_FAILURE(reopen(path));
            expectPiecesWhereTheyWere(laid, "read " + std::to_string(save + 1) + " after the layout was laid",
                                      kReadNoise);
        }
    }
};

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

        std::string written[3];
        ASSERT_NO_FATAL_FAILURE(saveAndReopenTwice(turned, written));
        EXPECT_TRUE(written[1] == written[2]) << "the layout written after one read changes when read again";
        renderer()->setSelectedNode(nullptr);
    }
}

// station_01 with one number of its ring changed: the first curve after the
// level crossing ends some 20 short of the curve after it. The game reads it
// whole and leaves that joint as the file has it, so nothing else of
// station_01 moves. The first save holds the layout as read: reopened twice,
// every piece lies where it was, and the second save is the first byte for
// byte.
TEST_F(TurnedStationRead, ARingWithABentPieceIsWrittenAsItIsReadAtTheFirstSave) {
    const std::string file = std::string(TINPLATE_TEST_SHADERS) +
                             "../../fuzz/corpus/layout_reader_fuzz/station-ring-bent-rail-settles-late.tpe";
    ASSERT_FALSE(readFile(file).empty());
    ASSERT_NO_FATAL_FAILURE(openSample("station_01"));
    const std::vector<PiecePlace> sample = pieces();
    ASSERT_NO_FATAL_FAILURE(reopen(file));
    const std::vector<PiecePlace> read = pieces();
    ASSERT_EQ(read.size(), sample.size());
    // Only the bent curve differs from the sample; every other piece is
    // station_01's.
    int unlike = 0;
    for (const PiecePlace &piece : read) {
        float nearest = INFINITY;
        for (const PiecePlace &other : sample) nearest = std::min(nearest, apart(piece, other));
        if (!(nearest < kReadNoise)) unlike++;
    }
    EXPECT_EQ(unlike, 1) << "pieces read off where station_01 has them";

    std::string written[3];
    ASSERT_NO_FATAL_FAILURE(saveAndReopenTwice(read, written));
    EXPECT_TRUE(written[0] == written[1]) << "the layout written after the first read changes when read again";
    EXPECT_TRUE(written[1] == written[2]) << "the layout written after the second read changes when read again";
    // The station after the second reopen, from the top.
    if (renderer()->getViewType() != GLES2ViewType::kTop) GameAppIF::appChangeView();
    settle();
    ASSERT_EQ(renderer()->getViewType(), GLES2ViewType::kTop);
    writePicture("station_ring_bent_rail_reopened");
}

} // namespace
} // namespace gamefacadetest
