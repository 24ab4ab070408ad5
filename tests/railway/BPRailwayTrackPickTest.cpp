/*
 * Checks how a piece's parts are picked and what the pick then changes. The selected track and
 * part are state shared by all pieces: a ray that hits sets it, and marker colours and drag modes
 * read it. The tests therefore clear it around their checks, so that one test's selection does not
 * reach the next. Parts 0 and 1 are the ends of a piece and part 2 is its middle.
 */
#include <gtest/gtest.h>

#include "railway/RailwayTestUtil.h"
#include "render/GLES2Renderer.h"

namespace {

class TouchRenderer : public GLES2Renderer {
public:
    int state = 0;
    int getTouchState() override { return state; }
};

// A piece whose links are fixed.
class LockedTrack : public BPRailwayPathTrack {
public:
    // Runs from x -10 to 0, so its end 1 meets the end 0 of a piece that starts at the origin.
    LockedTrack()
        : BPRailwayPathTrack(kKindStraight, new CGLESLinePath(V3(-10, 0, 0), V3(0, 0, 0), V3(1, 0, 0), V3(0, 1, 0),
                                                              V3(0, 0, 1), 0, 1)) {}
    bool canEditLink() const override { return false; }
};

GLKVector4 colour(float r, float g, float b) { return GLKVector4Make(r, g, b, 1.0f); }

// Exact comparison works here because the components used, 0, 0.5 and 1, have exact float values.
bool sameColour(GLKVector4 a, GLKVector4 b) { return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w; }

} // namespace

TEST(BPRailwayTrackPickTest, EndMarkerColoursTellTheEndsState) {
    TrackSet set;
    BPRailwayPathTrack *line = set.straight(0, 10);    // line path: not reshapable
    BPRailwayPathTrack *linked = set.straight(10, 20); // linked to line at its end 0
    BPRailwayPathTrack *bezier = set.add(new BPRailwayPathTrack(
        BPRailwayPathTrack::kKindFree, BPRailwayTrack::makeStraightPath(V3(40, 0, 0), V3(60, 0, 0))));
    set.straight(-11, -1); // its end 1 meets the end 0 of line
    auto *locked = static_cast<LockedTrack *>(set.add(new LockedTrack));
    // Moved 30 along z together with its neighbour, which keeps this pair clear of the pieces
    // lying on the x axis.
    locked->setPosition(0, 0, 30);
    BPRailwayPathTrack *lockedNext = set.straight(0, 10);
    lockedNext->setPosition(0, 0, 30);
    ASSERT_TRUE(line->linkTrack(1, linked));
    ASSERT_TRUE(locked->linkTrack(1, lockedNext));
    BPRailwayPathTrack *paired = set.straight(100, 110);
    paired->attachEndObject(1, BPRailwayTrack::EndObject(bezier, 1));

    const GLKVector4 red = colour(1, 0, 0), orange = colour(1, 0.5f, 0), blue = colour(0, 0, 1),
                     green = colour(0, 1, 0), violet = colour(0.5f, 0, 1);
    // A linked end is orange, but blue when the piece across the link is locked. A free end is
    // violet when another free end is near (here 1 away), green when its path can be reshaped and
    // blue otherwise. An attached end object also gives green, even on a line path.
    struct Case {
        BPRailwayTrack *track;
        int end;
        GLKVector4 expected;
    } cases[] = {
        {line, 1, orange}, {lockedNext, 0, blue}, {paired, 1, green},
        {line, 0, violet}, {bezier, 0, green},    {paired, 0, blue},
    };
    // A selection left over from before would turn its marker red and hide the state being
    // checked.
    BPRailwayTrack::clearSelectedTrackPart();
    for (const Case &c : cases) {
        EXPECT_TRUE(sameColour(c.track->getEndMarkerColor(nullptr, c.end), c.expected))
            << BPRailwayTrack::getTrackId(c.track) << " end " << c.end;
    }
    // Under the pointer is red whatever else holds.
    for (const Case &c : cases) {
        BPRailwayTrack::setSelectedTrackPart(c.track, c.end);
        EXPECT_TRUE(sameColour(c.track->getEndMarkerColor(nullptr, c.end), red));
    }
    BPRailwayTrack::clearSelectedTrackPart();
}

TEST(BPRailwayTrackPickTest, DragModeFollowsTheTouchStateAndThePart) {
    TrackSet set;
    BPRailwayPathTrack *free = set.straight(0, 10);
    BPRailwayPathTrack *next = set.straight(10, 20);
    ASSERT_TRUE(free->linkTrack(1, next));
    TouchRenderer renderer;
    // The middle gives mode 1 even with touch state 0, while an end needs state 1 or 2 to be
    // dragged at all.
    struct Case {
        BPRailwayTrack *track;
        int part, state, mode;
    } cases[] = {
        {free, 2, 0, 1},
        {free, 0, 1, 1},
        {free, 0, 2, 2},
        {free, 0, 0, 0},
        // A linked end of a line piece cannot be reshaped, only lifted.
        {free, 1, 1, 0},
        {free, 1, 2, 2},
    };
    for (const Case &c : cases) {
        BPRailwayTrack::setSelectedTrackPart(c.track, c.part);
        renderer.state = c.state;
        EXPECT_EQ(c.track->getDragMode(&renderer), c.mode) << c.part << " " << c.state;
        // Only the piece under the pointer is dragged.
        EXPECT_EQ(next->getDragMode(&renderer), 0);
    }
    BPRailwayTrack::clearSelectedTrackPart();
    // The renderer still holds state 2 from the last case, which gave mode 2, so the 0 comes from
    // the cleared selection alone.
    EXPECT_EQ(free->getDragMode(&renderer), 0);
}

TEST(BPRailwayTrackPickTest, RaysPickTheFirstPartThatTheyMeetFromTheFront) {
    TrackSet set;
    BPRailwayPathTrack *t = set.straight(0, 20);
    BPRailwayTrack::clearSelectedTrackPart();
    GLKVector3 hit;
    float distance = 0.0f;
    // The ray starts at height 10 and meets the piece at height 1, hence the distance of 9.
    ASSERT_TRUE(t->intersectRay(&hit, &distance, V3(10, 10, 0), V3(10, -10, 0)));
    EXPECT_VEC_NEAR(hit, V3(10, 1.0f, 0), 1e-3f);
    EXPECT_NEAR(distance, 9.0f, 1e-3f);
    BPRailwayTrack *picked = nullptr;
    int part = -1;
    ASSERT_TRUE(BPRailwayTrack::getSelectedTrackPart(&picked, &part));
    EXPECT_EQ(picked, t);
    EXPECT_EQ(part, 2);

    // Along the piece, either way: the parts are tried in order.
    for (float from : {-10.0f, 30.0f}) {
        BPRailwayTrack::clearSelectedTrackPart();
        // Coming from x = 30 the ray reaches end 1 first, yet part 0 is reported: the order of the
        // parts decides, not the distance.
        ASSERT_TRUE(t->intersectRay(&hit, &distance, V3(from, 0.5f, 0), V3(10, 0.5f, 0))) << from;
        ASSERT_TRUE(BPRailwayTrack::getSelectedTrackPart(&picked, &part));
        EXPECT_EQ(part, 0) << from;
    }
    BPRailwayTrack::clearSelectedTrackPart();
    // This ray passes 5 to the side of the piece; the next has equal start and target points and
    // so no direction. Neither may leave a selection behind.
    EXPECT_FALSE(t->intersectRay(&hit, &distance, V3(10, 10, 5), V3(10, -10, 5)));
    EXPECT_FALSE(t->intersectRay(&hit, &distance, V3(10, 10, 0), V3(10, 10, 0)));
    EXPECT_FALSE(BPRailwayTrack::getSelectedTrackPart(&picked, &part));
}
