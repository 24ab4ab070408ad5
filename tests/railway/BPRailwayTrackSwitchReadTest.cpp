// A layout's pieces are settled before its switches are read: an end the
// settling drew onto another piece's end goes back where it was read when a
// switch takes the piece by that end, so the switch turns none of its
// branches; every other end stays where the settling drew it.
#include <cstring>

#include <gtest/gtest.h>

#include "railway/RailwayTestUtil.h"
#include "geometry/CGLESBezierPath.h"
#include "railway/BPRailwayTrackIterator.h"
#include "railway/BPRailwayTrackSwitch.h"

namespace switch_read_test {
namespace {

GLKVector3 worldEnd(const BPRailwayTrack *t, int end) {
    GLKVector3 p = V3(0, 0, 0);
    BPRailwayTrack::getEndWorldPosition(t, end, &p);
    return p;
}

struct ControlPoints {
    GLKVector3 p[4];
};

ControlPoints controlPointsOf(const BPRailwayTrack *t) {
    ControlPoints c{};
    const auto *bezier = dynamic_cast<const CGLESBezierPath *>(t->getPath());
    EXPECT_NE(bezier, nullptr);
    if (bezier != nullptr) bezier->getControlPoints(c.p[0], c.p[1], c.p[2], c.p[3]);
    return c;
}

bool sameBits(const ControlPoints &a, const ControlPoints &b) { return std::memcmp(a.p, b.p, sizeof a.p) == 0; }

} // namespace

TEST(BPRailwayTrackSwitchReadTest, ASwitchTakesBackTheEndTheReadDrewOntoAnotherPiece) {
    // A line's last end at (10, 0, 0) and a loose 10-unit piece starting
    // half the connect gap past it, as read: the settling draws the loose
    // piece's start onto the line's end. Then a switch takes the loose piece
    // by one end, standing where that end lies.
    const float gap = BPRailwayTrackIterator::getConnectGap();
    const GLKVector3 readStart = V3(10 + 0.5f * gap, 0, 0);
    const GLKVector3 drawnStart = V3(10, 0, 0);
    const struct {
        const char *name;
        int end;          // by which the switch takes the loose piece
        bool movedAgain;  // the drawn start moved once more (0.25 back) before the switch came
        bool putBack;     // the piece is again as it was read, else shaped as before the switch came
        GLKVector3 start; // where the loose piece then starts
    } cases[] = {
        {"by the drawn start: the piece as read", 0, false, true, readStart},
        {"by its other end: the start stays drawn", 1, false, false, drawnStart},
        // The switch stands where the start was read; it moves the piece,
        // shaped as the move left it, onto itself.
        {"by a start moved since: the switch moves the piece", 0, true, false, readStart},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TrackSet set;
        BPRailwayPathTrack *line = set.straight(0, 10);
        BPRailwayPathTrack *loose = set.add(new BPRailwayPathTrack(
            BPRailwayPathTrack::kKindFree, BPRailwayTrack::makeStraightPath(V3(0, 0, 0), V3(10, 0, 0))));
        loose->setPosition(readStart.x, 0, 0);
        const ControlPoints asRead = controlPointsOf(loose);
        const GLKVector3 readFinish = worldEnd(loose, 1);
        EXPECT_VEC_NEAR(worldEnd(loose, 0), readStart, 0.0f);

        BPRailwayTrack::normalizeLineHeights();
        EXPECT_VEC_NEAR(worldEnd(loose, 0), drawnStart, 1e-4f) << "drawn onto the line's end";
        if (c.movedAgain) loose->moveEndBy(0, V3(-0.25f, 0, 0));
        const ControlPoints before = controlPointsOf(loose);

        BPRailwayTrackSwitch sw(0, c.end == 0 ? readStart : worldEnd(loose, 1));
        ASSERT_TRUE(sw.addBranchTrack(loose, c.end == 0 ? 1 : 3, c.end));
        EXPECT_TRUE(sameBits(controlPointsOf(loose), c.putBack ? asRead : before));
        EXPECT_VEC_NEAR(worldEnd(loose, 0), c.start, 1e-4f);
        if (c.putBack) {
            EXPECT_VEC_NEAR(worldEnd(loose, 1), readFinish, 0.0f) << "not turned or shortened";
        }
        EXPECT_VEC_NEAR(worldEnd(line, 1), V3(10, 0, 0), 1e-4f) << "the line stays";
    }
}

} // namespace switch_read_test
