// A layout with one track piece past reading opens with every other piece,
// switch branch and car where the whole layout has them: switches and cars
// name their pieces by their places in the file, which the refused piece
// still holds, and the gap it leaves is not closed by stretching the piece
// met across it, neither as it is read nor when the layout saved from it is
// opened again. A train running up to the gap stops at it.
#include "game/GameFacadeFixture.h"

#include "core/CFileUtil.h"
#include "game/track/GameAppSwitchNode.h"
#include "railway/BPRailwayTrack.h"
#include "railway/BPRailwayTrackIterator.h"
#include "railway/BPRailwayTrain.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace layout_read_in_part_gl_test {

using namespace gamefacadetest;

namespace {

struct Ends {
    GLKVector3 a, b;
};

bool near(GLKVector3 p, GLKVector3 q) { return GLKVector3Distance(p, q) < 1e-3f; }

bool sameEnds(const Ends &p, const Ends &q) {
    return (near(p.a, q.a) && near(p.b, q.b)) || (near(p.a, q.b) && near(p.b, q.a));
}

Ends endsOf(const BPRailwayTrack *track) {
    Ends ends{};
    BPRailwayTrack::getEndWorldPosition(track, 0, &ends.a);
    BPRailwayTrack::getEndWorldPosition(track, 1, &ends.b);
    return ends;
}

std::string describe(const Ends &e) {
    char text[96];
    snprintf(text, sizeof text, "(%.2f, %.2f)-(%.2f, %.2f)", e.a.x, e.a.z, e.b.x, e.b.z);
    return text;
}

// What the open layout holds: each piece by its ends, each switch by its
// place with its branch pieces, each car by its place with its piece.
struct Held {
    std::vector<Ends> pieces;
    struct Switch {
        GLKVector3 at;
        std::vector<Ends> branches;
    };
    std::vector<Switch> switches;
    struct Car {
        GLKVector3 at;
        Ends piece;
    };
    std::vector<Car> cars;
};

// Where the whole layout's item is not among the other's (none or once).
template <class T, class Same>
std::vector<size_t> missingFrom(const std::vector<T> &whole, const std::vector<T> &part, Same same) {
    std::vector<size_t> missing;
    for (size_t i = 0; i < whole.size(); i++) {
        bool found = false;
        for (const T &p : part) found = found || same(whole[i], p);
        if (!found) missing.push_back(i);
    }
    return missing;
}

class ReadInPart : public PlayPictureTest {
protected:
    ReadInPart() {
        _viewWidth = 480;
        _viewHeight = 300;
    }

    static Held held() {
        Held out;
        GameAppIF::WorldLock lock;
        for (BPRailwayTrack *track : BPRailwayTrack::getTrackList()) out.pieces.push_back(endsOf(track));
        for (GLES2Node *node : world()->getRootNode()->getChildren()) {
            auto *sw = dynamic_cast<GameAppSwitchNode *>(node);
            if (sw == nullptr) continue;
            Held::Switch s{sw->getPosition(), {}};
            std::vector<BPRailwayTrack *> branches;
            sw->getTracks(branches);
            for (BPRailwayTrack *branch : branches) s.branches.push_back(endsOf(branch));
            out.switches.push_back(s);
        }
        for (BPRailwayTrain *car : BPRailwayTrain::getTrainList()) {
            const BPRailwayTrack *track = car->getCurrentTrack();
            out.cars.push_back({car->getPosition(), track != nullptr ? endsOf(track) : Ends{}});
        }
        return out;
    }

    ScratchFolder _folder;
};

} // namespace

TEST_F(ReadInPart, ARefusedPieceLeavesEveryOtherPieceSwitchAndCarInPlaceAndATrainStopsAtItsGap) {
    const std::string samples = Platform::ResourceFolder() + "/sample/sample_data";
    std::string station;
    ASSERT_GT(CFileUtil::ReadFileToString((samples + "/station_01.tpe").c_str(), station), 400);
    // Junk over the track section's first piece (the one between the loop's
    // left curve and the switch the lower lines leave from), as by a bad disk.
    ASSERT_EQ(station.compare(232, 4, "Trck"), 0);
    ASSERT_EQ(station.compare(288, 4, "trk5"), 0);
    std::string damaged = station;
    for (size_t i = 300; i < 364; ++i) damaged[i] = static_cast<char>(0xA5 ^ (i * 37));

    playPicture(samples + "/station_01.tpe", "read_in_part_whole");
    const Held whole = held();
    playPicture(_folder.write("damaged.tpe", damaged), "read_in_part");
    const Held part = held();

    // One piece is missing, and every other stands as in the whole layout.
    ASSERT_EQ(part.pieces.size() + 1, whole.pieces.size());
    EXPECT_TRUE(missingFrom(part.pieces, whole.pieces, sameEnds).empty());
    const std::vector<size_t> refused = missingFrom(whole.pieces, part.pieces, sameEnds);
    ASSERT_EQ(refused.size(), 1u);
    const Ends gap = whole.pieces[refused[0]];
    SCOPED_TRACE("refused " + describe(gap));

    // Each switch keeps its branches but the refused piece.
    ASSERT_EQ(part.switches.size(), whole.switches.size());
    for (size_t i = 0; i < whole.switches.size(); i++) {
        const Held::Switch &w = whole.switches[i];
        const Held::Switch &p = part.switches[i];
        EXPECT_TRUE(near(w.at, p.at));
        std::vector<Ends> expected;
        for (const Ends &branch : w.branches) {
            if (!sameEnds(branch, gap)) expected.push_back(branch);
        }
        ASSERT_EQ(p.branches.size(), expected.size()) << "switch " << i;
        for (size_t j = 0; j < expected.size(); j++) {
            EXPECT_TRUE(sameEnds(p.branches[j], expected[j]))
                << "switch " << i << ": " << describe(p.branches[j]) << " for " << describe(expected[j]);
        }
    }
    // Each car stands where it stood, on the piece it stood on.
    ASSERT_EQ(part.cars.size(), whole.cars.size());
    ASSERT_FALSE(part.cars.empty());
    for (size_t i = 0; i < whole.cars.size(); i++) {
        EXPECT_TRUE(near(part.cars[i].at, whole.cars[i].at)) << "car " << i;
        EXPECT_TRUE(sameEnds(part.cars[i].piece, whole.cars[i].piece)) << "car " << i;
    }

    // Saved to a new file and opened again, the layout is as it was read.
    const std::string saved = _folder / "saved.tpe";
    ASSERT_TRUE(GameAppIF::appSaveDocument(saved.c_str(), false));
    playPicture(saved, "read_in_part_reopened");
    const Held reopened = held();
    ASSERT_EQ(reopened.pieces.size(), part.pieces.size());
    EXPECT_TRUE(missingFrom(part.pieces, reopened.pieces, sameEnds).empty());
    ASSERT_EQ(reopened.switches.size(), part.switches.size());
    for (size_t i = 0; i < part.switches.size(); i++) {
        ASSERT_EQ(reopened.switches[i].branches.size(), part.switches[i].branches.size());
        EXPECT_TRUE(missingFrom(part.switches[i].branches, reopened.switches[i].branches, sameEnds).empty());
    }
    ASSERT_EQ(reopened.cars.size(), part.cars.size());
    for (size_t i = 0; i < part.cars.size(); i++) {
        EXPECT_LT(GLKVector3Distance(reopened.cars[i].at, part.cars[i].at), 0.01f) << "car " << i;
        EXPECT_TRUE(sameEnds(reopened.cars[i].piece, part.cars[i].piece)) << "car " << i;
    }

    // The train runs round the loop up to the gap and stops at its edge.
    GameAppIF::appSetTrainsActive(true);
    BPRailwayTrain *lead = nullptr;
    bool stopped = false;
    for (int frame = 0; frame < 1200 && !stopped; frame++) {
        frameAfter(1.0 / 30.0, true);
        GameAppIF::WorldLock lock;
        for (BPRailwayTrain *car : BPRailwayTrain::getTrainList()) {
            if (car->isMainLocomotive()) lead = car;
        }
        stopped = frame > 30 && lead != nullptr && !lead->isRunning();
    }
    ASSERT_TRUE(stopped);
    {
        GameAppIF::WorldLock lock;
        const GLKVector3 at = lead->getPosition();
        const bool atGap = GLKVector3Distance(GLKVector3Make(at.x, 0, at.z), GLKVector3Make(gap.a.x, 0, gap.a.z)) <
                               0.05f ||
                           GLKVector3Distance(GLKVector3Make(at.x, 0, at.z), GLKVector3Make(gap.b.x, 0, gap.b.z)) < 0.05f;
        EXPECT_TRUE(atGap) << at.x << ", " << at.z;
        for (BPRailwayTrain *car : BPRailwayTrain::getTrainList()) EXPECT_NE(car->getCurrentTrack(), nullptr);
    }
    readTargetPicture("read_in_part_stopped_at_the_gap");
}

} // namespace layout_read_in_part_gl_test
