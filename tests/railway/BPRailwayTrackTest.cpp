/*
 * Checks single railway pieces and the lines they form: linking, heights, moving, reversing,
 * joining, searching by place, and the geometry built from a path. End 0 of a piece is at time 0
 * and end 1 at its end time; linking end 1 of one piece to the next takes end 0 of that next
 * piece. Ids, the cell index and the pipe parameters are shared by all pieces, and
 * normalizeLineHeights is called without naming a line. The table-driven tests that call it
 * therefore build a fresh TrackSet for each case, so that no pieces from the last case remain.
 */
#include <cmath>
#include <cstring>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "railway/RailwayTestUtil.h"
#include "geometry/CGLESBezierPath.h"
#include "railway/BPRailwayTrackCellIndex.h"
#include "railway/BPRailwayTrackIterator.h"

namespace {

// Adds up the end times, which serve as lengths, to give the oval test a figure to hold against
// getLineLength.
float endTimesOf(const std::vector<BPRailwayTrack *> &pieces) {
    float sum = 0.0f;
    for (BPRailwayTrack *t : pieces) sum += t->getEndTime();
    return sum;
}

// World position of an end. The result of the call is not checked, and p starts at the origin so
// that it has a defined value in any case.
GLKVector3 endAt(const BPRailwayTrack *t, int end) {
    GLKVector3 p = V3(0, 0, 0);
    BPRailwayTrack::getEndWorldPosition(t, end, &p);
    return p;
}

} // namespace

TEST(BPRailwayTrackTest, LinkRulesHeightsPositionAndIds) {
    TrackSet set;
    BPRailwayPathTrack *a = set.straight(0, 10);
    BPRailwayPathTrack *b = set.straight(10, 20);
    BPRailwayPathTrack *c = set.straight(20, 30);
    // Ids are handed out in the order of creation, one apart.
    EXPECT_EQ(BPRailwayTrack::getTrackId(b), BPRailwayTrack::getTrackId(a) + 1);
    EXPECT_TRUE(BPRailwayTrack::isValidTrack(a));

    // One call sets both sides of the joint: a's end 1 and b's end 0.
    ASSERT_TRUE(a->linkTrack(1, b));
    EXPECT_EQ(a->getNextTrack(), b);
    EXPECT_EQ(b->getPrevTrack(), a);
    EXPECT_TRUE(b->isEndLinked(0) && b->isEndFree(1) && a->isEndFree(0));
    // Tried while a's end 1 is joined to b's end 0 and c is still loose.
    struct Refused {
        BPRailwayTrack *from;
        int end;
        BPRailwayTrack *to;
    } refused[] = {
        {c, 1, b},       // b's end 0 is already linked
        {a, 1, b},       // the same pair again
        {b, 1, a},       // a is already b's neighbour
        {a, 2, c},       // no such end
        {a, -1, c},      // no such end
        {c, 0, nullptr}, // no piece
    };
    for (const Refused &r : refused) EXPECT_FALSE(r.from->linkTrack(r.end, r.to)) << r.end;

    // Heights only change at linked ends, and never below the minimum.
    EXPECT_FLOAT_EQ(BPRailwayTrack::getMinimumHeight(), 0.375f);
    a->setEndHeight(0, 0.1f);
    // a's end 0 is free, so the call changes nothing and the height stays 0.
    EXPECT_FLOAT_EQ(a->getTimePosition(0).y, 0.0f);
    a->setEndHeight(1, 0.1f);
    // The end is linked now, and the 0.1 asked for is raised to the minimum.
    EXPECT_FLOAT_EQ(a->getTimePosition(a->getEndTime()).y, 0.375f);
    // Each piece stores its own height at a joint: b's start goes to 2.0 while a's end stays at
    // 0.375.
    b->setEndHeight(0, 2.0f);
    EXPECT_FLOAT_EQ(b->getTimePosition(0).y, 2.0f);
    // Unlinking from a's side frees b as well and brings b's start down from 2.0 to the minimum
    // height, not to the 0 it was laid at.
    ASSERT_TRUE(a->unlinkTrack(1));
    EXPECT_FALSE(a->isLinked() || b->isLinked());
    EXPECT_FLOAT_EQ(a->getTimePosition(a->getEndTime()).y, 0.375f);
    EXPECT_FLOAT_EQ(b->getTimePosition(0).y, 0.375f);
    // Nothing is linked at this end any more, so a second call reports failure.
    EXPECT_FALSE(a->unlinkTrack(1));

    c->setPosition(3, 7, 4);
    // The height passed to setPosition is dropped: y 7 becomes 0.
    EXPECT_VEC_NEAR(c->getPosition(), V3(3, 0, 4), 0.0f);

    // A deleted piece is refused and its id is not given again.
    const int lastId = BPRailwayTrack::getTrackId(c);
    // c was added last, so pop_back destroys it and this pointer dangles. isValidTrack, getTrackId
    // and linkTrack must therefore decide from the address alone, since reading the object would
    // be undefined behaviour.
    BPRailwayTrack *dead = set.pieces.back().get();
    set.pieces.pop_back();
    EXPECT_FALSE(BPRailwayTrack::isValidTrack(dead));
    // Id 0 stands for a piece that is not alive.
    EXPECT_EQ(BPRailwayTrack::getTrackId(dead), 0);
    EXPECT_FALSE(b->linkTrack(1, static_cast<BPRailwayTrack *>(dead)));
    EXPECT_EQ(BPRailwayTrack::getTrackId(set.straight(0, 1)), lastId + 1);
}

TEST(BPRailwayTrackTest, DeletingAPieceFreesItsNeighbours) {
    TrackSet set;
    BPRailwayPathTrack *a = set.straight(0, 10);
    BPRailwayPathTrack *b = set.straight(10, 20);
    ASSERT_TRUE(a->linkTrack(1, b));
    // Destroys b, the last piece added. It has to clear a's link on its way out, or a would keep a
    // pointer to freed memory.
    set.pieces.pop_back();
    EXPECT_TRUE(a->isEndFree(1));
    EXPECT_EQ(a->getNextTrack(), nullptr);
    // A piece without a next one is the last of its own line.
    EXPECT_EQ(a->getLastTrack(), a);
}

TEST(BPRailwayTrackTest, OvalClosesIntoOneLoop) {
    TrackSet set;
    std::vector<BPRailwayTrack *> oval = buildOval(set);
    for (BPRailwayTrack *t : oval) {
        // A loop has no free end to start from, so the search for the first piece gives back the
        // piece it was asked about.
        EXPECT_EQ(t->getFirstTrack(), t);
        EXPECT_FALSE(t->isEndFree(0) || t->isEndFree(1));
    }
    EXPECT_VEC_NEAR(endAt(oval[5], 1), endAt(oval[0], 0), 0.01f);
    // Measured from a piece in the middle, the walk must go round the loop once and stop: each
    // piece counts exactly once.
    EXPECT_NEAR(BPRailwayTrack::getLineLength(oval[2]), endTimesOf(oval), 1e-3f);
    EXPECT_NEAR(BPRailwayTrack::getLineLength(oval[2]), 163.76f, 0.01f);

    std::vector<GLKVector3> before;
    for (BPRailwayTrack *t : oval) before.push_back(t->getPosition());
    // Each piece must shift once, although the links lead back to the start; a second visit would
    // double the step. The height 3 is dropped.
    oval[3]->moveWithLinked(V3(5, 3, -2));
    for (size_t i = 0; i < oval.size(); i++) {
        EXPECT_VEC_NEAR(oval[i]->getPosition(), GLKVector3Add(before[i], V3(5, 0, -2)), 1e-4f);
    }
    // No piece of a loop has a free end 0, so the run leaves it alone.
    const GLKVector3 arcEnd = endAt(oval[1], 1);
    BPRailwayTrack::normalizeLineHeights();
    EXPECT_VEC_NEAR(endAt(oval[1], 1), arcEnd, 0.0f);
    EXPECT_FALSE(oval[0]->hasOpenLineEnd());
}

TEST(BPRailwayTrackTest, JoinLinesReversesBothLinesWhenTheEndsAskForIt) {
    TrackSet set;
    BPRailwayPathTrack *a = set.straight(0, 10);
    BPRailwayPathTrack *b = set.straight(20, 30);
    // a ends at x 10 and b starts at x 20, so joining also has to close a gap of 10.
    ASSERT_TRUE(BPRailwayTrack::joinLines(a, 1, b, 0));
    // Both were turned round: b's line now leads into a's.
    EXPECT_EQ(b->getNextTrack(), a);
    EXPECT_TRUE(b->isEndFree(0) && a->isEndFree(1));
    // Both pieces were laid along +x, so a tangent of about -1 in x shows that they were turned
    // round.
    EXPECT_LT(a->getTimeTangent(0).x, -0.99f);
    EXPECT_LT(b->getTimeTangent(0).x, -0.99f);
    // a was laid behind b: its start meets b's end.
    const GLKVector3 joint = endAt(b, 1);
    // Only x and z are compared, so this says nothing about the heights at the joint.
    EXPECT_NEAR(endAt(a, 0).x, joint.x, 1e-3f);
    EXPECT_NEAR(endAt(a, 0).z, joint.z, 1e-3f);
    // These are the two ends that the first join has already linked to each other.
    EXPECT_FALSE(BPRailwayTrack::joinLines(a, 0, b, 1));

    // Reversing swaps the link ends and each piece's start and end.
    const GLKVector3 aStart = endAt(a, 0), aEnd = endAt(a, 1);
    // a is the last piece of the line b, a at this point. Naming it still reverses the whole line,
    // which then runs from a to b.
    BPRailwayTrack::reverseLine(a);
    EXPECT_EQ(a->getNextTrack(), b);
    EXPECT_EQ(b->getFirstTrack(), a);
    EXPECT_TRUE(a->isEndFree(0) && b->isEndFree(1));
    EXPECT_VEC_NEAR(endAt(a, 0), aEnd, 1e-4f);
    EXPECT_VEC_NEAR(endAt(a, 1), aStart, 1e-4f);
}

// A line of Bezier pieces of unlike shape, as a read lays it (each start on
// the end before it), turned round: its joints still meet, and reading it
// again moves no piece.
TEST(BPRailwayTrackTest, AReversedLineOfUnlikePiecesMeetsAtItsJointsAsAReadLaysIt) {
    // A level piece is a straight of length 28, a sloping one is the same with its end raised by
    // 0.6, and a curve is a quarter turn to the left, 20 forward and 20 sideways.
    enum Shape { kLevel, kSloping, kCurve };
    struct Case {
        const char *name;
        std::vector<Shape> shapes;
    } cases[] = {{"sloping straight, then level", {kSloping, kLevel}},
                 {"level straight, then sloping", {kLevel, kSloping}},
                 {"curve, then straight", {kCurve, kLevel}},
                 {"straight, curve, sloping straight", {kLevel, kCurve, kSloping}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TrackSet set;
        std::vector<BPRailwayTrack *> line;
        for (Shape shape : c.shapes) {
            // Laid on from where the line ends, the way it runs there.
            GLKVector3 at = V3(0, 0.375f, 0), way = V3(1, 0, 0);
            if (!line.empty()) {
                at = endAt(line.back(), 1);
                way = GLKVector3Normalize(line.back()->getTimeTangent(line.back()->getEndTime()));
            }
            CGLESGeometryPath *path = nullptr;
            if (shape == kCurve) {
                // The heading turned a quarter about y: (1, 0, 0) gives (0, 0, -1). From (0,
                // 0.375, 0) the curve then ends at (20, 0.375, -20), with its inner control points
                // at (11, 0.375, 0) and (20, 0.375, -9). A handle of 11 is close to 0.552 times
                // 20, the usual Bezier approximation of a quarter circle of radius 20.
                const GLKVector3 left = V3(way.z, 0, -way.x);
                const GLKVector3 end = GLKVector3Add(at, GLKVector3Add(GLKVector3MultiplyScalar(way, 20.0f),
                                                                       GLKVector3MultiplyScalar(left, 20.0f)));
                path = BPRailwayTrack::makeBezierPath(at, GLKVector3Add(at, GLKVector3MultiplyScalar(way, 11.0f)),
                                                      GLKVector3Subtract(end, GLKVector3MultiplyScalar(left, 11.0f)),
                                                      end);
            } else {
                path = BPRailwayTrack::makeStraightPath(at, GLKVector3Add(at, GLKVector3MultiplyScalar(way, 28.0f)));
                if (shape == kSloping) path->setEndHeight(at.y + 0.6f);
            }
            line.push_back(set.add(new BPRailwayPathTrack(BPRailwayPathTrack::kKindFree, path)));
            if (line.size() > 1) {
                ASSERT_TRUE(line[line.size() - 2]->linkTrack(1, line.back()));
            }
        }
        // Settles the line as a read would, before it is turned round. The joints are asserted
        // here because the checks after the reversal mean nothing if they did not meet beforehand.
        BPRailwayTrack::normalizeLineHeights();
        for (size_t i = 1; i < line.size(); i++) {
            ASSERT_PRED_FORMAT3(VecNear, endAt(line[i], 0), endAt(line[i - 1], 1), 1e-4f);
        }

        // line[0] becomes the last piece and line.back() the first, while the vector keeps its
        // order. Joint i therefore now pairs end 0 of line[i - 1] with end 1 of line[i].
        BPRailwayTrack::reverseLine(line[0]);
        ASSERT_EQ(line.back()->getFirstTrack(), line.back());
        for (size_t i = 1; i < line.size(); i++) {
            EXPECT_VEC_NEAR(endAt(line[i - 1], 0), endAt(line[i], 1), 1e-4f) << "joint " << i;
        }
        std::vector<GLKVector3> points;
        for (BPRailwayTrack *piece : line) {
            GLKVector3 p[4];
            // The cast is unchecked and relies on makeStraightPath giving a Bezier path as well.
            // Four points are stored for each piece, so point k of piece i is points[4 * i + k].
            static_cast<CGLESBezierPath *>(piece->getPath())->getControlPoints(p[0], p[1], p[2], p[3]);
            points.insert(points.end(), p, p + 4);
        }
        // The second run has to find the reversed line already settled. All the control points are
        // compared, not just the ends, because a piece could change shape between ends that stay
        // put.
        BPRailwayTrack::normalizeLineHeights();
        for (size_t i = 0; i < line.size(); i++) {
            GLKVector3 p[4];
            static_cast<CGLESBezierPath *>(line[i]->getPath())->getControlPoints(p[0], p[1], p[2], p[3]);
            for (int k = 0; k < 4; k++) EXPECT_VEC_NEAR(p[k], points[4 * i + k], 1e-5f) << "piece " << i << " point " << k;
        }
    }
}

TEST(BPRailwayTrackTest, CellIndexFollowsEveryMove) {
    TrackSet set;
    BPRailwayPathTrack *centred = set.straight(-5, 5);
    // Both ends, at x -5 and 5, come under the single cell (0, 0).
    EXPECT_EQ(BPRailwayTrackCellIndex::shared().getTrackKeys(centred),
              (std::set<uint64_t>{BPRailwayTrackCellIndex::makeCellKey(0, 0)}));
    BPRailwayPathTrack *far = set.straight(100, 110);

    std::vector<BPRailwayTrack *> found;
    // The query point is 0.5 from the end at x 5.
    EXPECT_TRUE(BPRailwayTrack::findTracksNearPoint(found, V3(5.5f, 0, 0), 1.0f));
    EXPECT_EQ(found, std::vector<BPRailwayTrack *>{centred});
    found.clear();
    // Listed in a visited cell but no end near enough.
    EXPECT_FALSE(BPRailwayTrack::findTracksNearPoint(found, V3(0, 0, 0), 1.0f));

    // Takes the piece from x 100..110 to x 0..10 at z 50. It must be found at the new place and no
    // longer at the old one.
    far->translate(V3(-100, 0, 50));
    EXPECT_TRUE(BPRailwayTrack::findTracksNearPoint(found, V3(0, 0, 50), 1.0f));
    EXPECT_EQ(found, std::vector<BPRailwayTrack *>{far});
    found.clear();
    EXPECT_FALSE(BPRailwayTrack::findTracksNearPoint(found, V3(100, 0, 0), 1.0f));
    // The ends are now at x -205 and -195, so the old end at 5 must give no hit. Unlike translate,
    // setPosition sets an absolute place, and the index has to follow both.
    centred->setPosition(-200, 0, 0);
    EXPECT_FALSE(BPRailwayTrack::findTracksNearPoint(found, V3(5, 0, 0), 1.0f));
    EXPECT_TRUE(BPRailwayTrack::findTracksNearPoint(found, V3(-195, 0, 0), 1.0f));
}

TEST(BPRailwayTrackTest, PiecesNearAPointAreThoseWithAnEndInsideTheRadius) {
    // Around (20, 0, 0) with radius 2: each piece is listed under two visited
    // cells; only the distance of an end decides.
    struct Case {
        // Start and end along x. An end at 18.01 is 1.99 from the centre and counts, while one at
        // 17.99 is 2.01 away and does not. The piece from 15 to 25 runs right through the centre,
        // yet both its ends are 5 away, so it is left out.
        float from, to;
        bool near;
    };
    const Case cases[] = {
        {14.0f, 18.01f, true},  {14.0f, 17.99f, false}, {21.99f, 26.0f, true}, {22.01f, 26.0f, false},
        {15.0f, 25.0f, false},  {19.0f, 20.0f, true},   {-30.0f, 18.5f, true}, {30.0f, 40.0f, false},
    };
    TrackSet set;
    std::set<BPRailwayTrack *> expected;
    for (const Case &c : cases) {
        BPRailwayTrack *piece = set.straight(c.from, c.to);
        if (c.near) expected.insert(piece);
    }
    std::vector<BPRailwayTrack *> found;
    EXPECT_TRUE(BPRailwayTrack::findTracksNearPoint(found, V3(20, 0, 0), 2.0f));
    // The set comparison below would hide duplicates, so the count is checked too. The piece from
    // 19 to 20 has both ends inside the radius and must still appear once.
    EXPECT_EQ(found.size(), expected.size()) << "each piece once";
    EXPECT_EQ(std::set<BPRailwayTrack *>(found.begin(), found.end()), expected);
}

TEST(BPRailwayTrackTest, EndObjectsPairFreeEndsOfOtherLines) {
    TrackSet set;
    // Gaps of 0.5 separate a from b at x 10 and from c at x 0. Both ends of a have a partner
    // within reach, and the call reports the pair at end 0.
    BPRailwayPathTrack *a = set.straight(0, 10);
    BPRailwayPathTrack *b = set.straight(10.5f, 20);
    BPRailwayPathTrack *c = set.straight(-10, -0.5f);
    BPRailwayTrack::EndObject mine, theirs;
    ASSERT_TRUE(a->findEndObjects(mine, theirs));
    EXPECT_EQ(mine, BPRailwayTrack::EndObject(a, 0));
    EXPECT_EQ(theirs, BPRailwayTrack::EndObject(c, 1));
    // The pairing is stored on both pieces.
    EXPECT_EQ(c->getEndObject(1), BPRailwayTrack::EndObject(a, 0));

    // Detaching from a's side clears c's record too.
    a->detachEndObject(0);
    EXPECT_FALSE(a->hasEndObject(0) || c->hasEndObject(1));
    // An end number that does not exist gives the empty value, a null piece with end -1.
    EXPECT_EQ(a->getEndObject(7), BPRailwayTrack::EndObject(nullptr, -1));

    // Pieces of the same line are not paired with each other.
    ASSERT_TRUE(a->linkTrack(1, b));
    ASSERT_TRUE(c->linkTrack(1, a));
    // The line now runs c, a, b, so a has no free end left, and the outer ends of c and b belong
    // to the same line.
    EXPECT_FALSE(a->findEndObjects(mine, theirs));
    EXPECT_FALSE(c->hasEndObject(0) || b->hasEndObject(1));
}

TEST(BPRailwayTrackTest, PartsOfALinePiece) {
    BPRailwayPartParam d;
    BPRailwayTrack::makePartDefaults(d);
    EXPECT_EQ(d.outline_count, 4);
    EXPECT_FLOAT_EQ(d.offset_y, 0.5f);
    EXPECT_FLOAT_EQ(d.width, 3.125f);
    EXPECT_FLOAT_EQ(d.height, 1.0f);
    EXPECT_STREQ(BPRailwayTrack::getMarkerName(2), "marker_frame_track");
    EXPECT_STREQ(BPRailwayTrack::getMarkerName(6), "");
    EXPECT_STREQ(BPRailwayTrack::getMarkerName(-1), "");

    TrackSet set;
    BPRailwayPathTrack *t = set.straight(0, 20);
    // Part 0 covers the first 1.25 of the piece, part 1 the last 1.25, and part 2 the stretch
    // between them.
    struct Expected {
        int part;
        float start, end;
        size_t stations;
    } expected[] = {{0, 0, 1.25f, 2}, {1, 18.75f, 20, 2}, {2, 1.25f, 18.75f, 37}};
    for (const Expected &e : expected) {
        EXPECT_NEAR(t->getPartTimes(e.part).first, e.start, 1e-4f);
        EXPECT_NEAR(t->getPartTimes(e.part).second, e.end, 1e-4f);
        // Each station contributes four outline points, matching outline_count.
        const size_t k = t->getPartOutlinePoints(e.part).size() / 4;
        EXPECT_EQ(k, e.stations);
        // Between two stations the four sides take two triangles each, 8 in all, and closing both
        // ends takes 4 more; every triangle has three entries. Two stations give (8 + 4) * 3 = 36,
        // and 37 stations give (288 + 4) * 3 = 876.
        EXPECT_EQ(t->getPartTriangleList(e.part).size(), (8 * (k - 1) + 4) * 3);
    }
    EXPECT_VEC_NEAR(t->getPartCenter(2), V3(10, 0.5f, 0), 1e-3f);
    // Half of the 17.5 that part 2 is long; the width of 3.125 does not enter into it.
    EXPECT_NEAR(t->getPartRadius(2), 8.75f, 1e-3f);

    BPRailwayPathTrack *shortPiece = set.straight(0, 2);
    // End parts are not shortened on a short piece: at length 2 they cover 0..1.25 and 0.75..2 and
    // overlap.
    EXPECT_NEAR(shortPiece->getPartTimes(0).second, 1.25f, 1e-4f);
    EXPECT_NEAR(shortPiece->getPartTimes(1).first, 0.75f, 1e-4f);

    BPRailwayParam saved;
    // The pipe parameters are shared by all pieces, so they are saved here and put back right
    // after the rebuild to keep later tests unaffected. The part times are read after that and
    // still show the two-lane value, a quarter of 1.25, because they were fixed by
    // rebuildGeometry.
    BPRailwayPathPipe::getParameters(saved);
    BPRailwayParam twoLanes = saved;
    twoLanes.lane_count = 2;
    BPRailwayPathPipe::setParameters(twoLanes);
    t->rebuildGeometry();
    BPRailwayPathPipe::setParameters(saved);
    EXPECT_NEAR(t->getPartTimes(0).second, 0.3125f, 1e-4f);
}

TEST(BPRailwayTrackTest, EndFramesSnapAndOnlyBezierEndsMove) {
    TrackSet set;
    BPRailwayPathTrack *line = set.straight(0, 10);
    // A direction close enough to an axis becomes exactly that axis with its sign kept; otherwise
    // it is left as it was. 0.96 along an axis is enough, 0.7 is not.
    struct Snap {
        GLKVector3 in, out;
        bool snapped;
    } snaps[] = {{V3(0.3f, 0.96f, 0), V3(0, 1, 0), true},
                 {V3(0.7f, 0.7f, 0), V3(0.7f, 0.7f, 0), false},
                 {V3(0.1f, 0, -0.99f), V3(0, 0, -1), true},
                 {V3(-0.96f, 0.2f, 0), V3(-1, 0, 0), true}};
    for (const Snap &s : snaps) {
        // A copy, because snapToAxis writes its result into the argument.
        GLKVector3 d = s.in;
        EXPECT_EQ(line->snapToAxis(d), s.snapped);
        EXPECT_VEC_NEAR(d, s.out, 0.0f);
    }

    // A piece turned a quarter about y: its end frame turns with it, in world terms.
    line->setRotation(GLKQuaternionMakeWithAngleAndAxis(static_cast<float>(M_PI / 2), 0, 1, 0));
    // The quarter turn takes +x to -z, so the end at local (10, 0, 0) lies at (0, 0, -10) in the
    // world. Time and normal are unaffected.
    BPRailwayEndFrame frame;
    ASSERT_TRUE(line->getEndFrame(1, frame));
    EXPECT_FLOAT_EQ(frame.time, 10.0f);
    EXPECT_VEC_NEAR(frame.tangent, V3(0, 0, -1), 0.0f);
    EXPECT_VEC_NEAR(frame.normal, V3(0, 1, 0), 0.0f);
    EXPECT_VEC_NEAR(frame.position, V3(0, 0, -10), 1e-4f);
    EXPECT_FALSE(line->getEndFrame(2, frame));
    EXPECT_TRUE(line->checkEndTangent(0, V3(1, 0, 0)));

    // A line path keeps its shape; a Bezier piece's free end follows the point.
    const GLKVector3 lineEnd = endAt(line, 1);
    line->moveEndTo(1, V3(3, 0, 3));
    EXPECT_VEC_NEAR(endAt(line, 1), lineEnd, 0.0f);
    BPRailwayPathTrack *bezier = set.add(new BPRailwayPathTrack(
        BPRailwayPathTrack::kKindFree, BPRailwayTrack::makeStraightPath(V3(0, 0, 0), V3(20, 0, 0))));
    // Moves the piece away from the origin so that world and path coordinates differ.
    bezier->setPosition(0, 0, 50);
    GLKVector3 p0, p1, p2, p3;
    bezier->moveEndBy(1, V3(0, 0, 5));
    static_cast<CGLESBezierPath *>(bezier->getPath())->getControlPoints(p0, p1, p2, p3);
    // The control points are in the piece's own coordinates: the end reads z 5, not 55. The inner
    // point p2 stays at the middle of the original straight, so the piece bends towards its moved
    // end.
    EXPECT_VEC_NEAR(p3, V3(20, 0, 5), 0.0f);
    EXPECT_VEC_NEAR(p2, V3(10, 0, 0), 0.0f);
    // The cells follow the reshaped end.
    std::vector<BPRailwayTrack *> found;
    EXPECT_TRUE(BPRailwayTrack::findTracksNearPoint(found, endAt(bezier, 1), 0.5f));
}

TEST(BPRailwayTrackTest, MovingAnEndOntoItsOwnPlaceKeepsThePiece) {
    // Reading a layout snaps free ends that already meet; rounding noise in
    // the point must not reshape the piece, a real step must.
    struct Case {
        GLKVector3 offset;
        bool reshaped;
    } cases[] = {{V3(0, 0, 0), false}, {V3(3.0e-6f, 0, -2.0e-6f), false}, {V3(0.5f, 0, 0.25f), true}};
    for (const Case &c : cases) {
        TrackSet set;
        BPRailwayPathTrack *piece = set.add(new BPRailwayPathTrack(
            BPRailwayPathTrack::kKindFree, BPRailwayTrack::makeStraightPath(V3(0, 0, 0), V3(20, 0, 0))));
        // Off the origin, so that a world point has to be converted back to path coordinates,
        // which is where rounding noise can arise.
        piece->setPosition(-7.25f, 0, 3.5f);
        GLKVector3 before[4], after[4];
        auto *path = static_cast<CGLESBezierPath *>(piece->getPath());
        path->getControlPoints(before[0], before[1], before[2], before[3]);
        const GLKVector3 target = GLKVector3Add(endAt(piece, 0), c.offset);
        piece->moveEndTo(0, target);
        path->getControlPoints(after[0], after[1], after[2], after[3]);
        // Compared byte by byte: even a change in the last bit of a control point counts as
        // reshaping.
        const bool same = std::memcmp(before, after, sizeof before) == 0;
        EXPECT_EQ(!same, c.reshaped) << c.offset.x;
        if (c.reshaped) {
            EXPECT_VEC_NEAR(endAt(piece, 0), target, 1.0e-4f);
        }
    }
}

TEST(BPRailwayTrackTest, NormalizingLinesSettlesJointHeights) {
    // A joint keeps the height it was raised to, however little over the
    // minimum height (ground under the track can hold it there); both ends
    // meeting there take it.
    struct Case {
        float joint, expected;
    } cases[] = {{0.375f, 0.375f}, {0.4f, 0.4f}, {0.8f, 0.8f}, {2.0f, 2.0f}};
    for (const Case &c : cases) {
        TrackSet set;
        BPRailwayPathTrack *a = set.straight(0, 10);
        BPRailwayPathTrack *b = set.straight(10, 20);
        ASSERT_TRUE(a->linkTrack(1, b));
        // The ends must be linked first, since setEndHeight leaves free ends alone. b's start is
        // put 1.0 higher on purpose: with a at 0.4 and b at 1.4 both must settle at 0.4, so the
        // end of the earlier piece decides.
        a->setEndHeight(1, c.joint);
        b->setEndHeight(0, c.joint + 1.0f);
        BPRailwayTrack::normalizeLineHeights();
        EXPECT_FLOAT_EQ(a->getTimePosition(a->getEndTime()).y, c.expected) << c.joint;
        EXPECT_FLOAT_EQ(b->getTimePosition(0).y, c.expected) << c.joint;
        // Free ends keep their heights.
        EXPECT_FLOAT_EQ(a->getTimePosition(0).y, 0.0f);
        EXPECT_FLOAT_EQ(b->getTimePosition(b->getEndTime()).y, 0.0f);
    }
}

TEST(BPRailwayTrackTest, NormalizingDrawsOnlyAnEndWithinTheConnectGapOntoALinesLastEnd) {
    // A loose piece starting a little past a line's free last end: one the
    // trains already run on to is drawn onto the end; one the player left
    // further apart (within four lane widths) stays where it lies.
    const float gap = BPRailwayTrackIterator::getConnectGap();
    struct Case {
        float apart;
        bool drawn;
    } cases[] = {{gap * 0.5f, true},
                 {gap * 0.9f, true},
                 {gap * 2.0f, false},
                 {BPRailwayTrackIterator::getSearchRadius() * 0.9f, false}};
    for (const Case &c : cases) {
        TrackSet set;
        BPRailwayPathTrack *a = set.straight(0, 10);
        // A Bezier piece, because the end of a plain line path does not follow a point. It is not
        // linked to a; only its distance can bring it in.
        BPRailwayPathTrack *loose = set.add(new BPRailwayPathTrack(
            BPRailwayPathTrack::kKindFree, BPRailwayTrack::makeStraightPath(V3(0, 0, 0), V3(10, 0, 0))));
        loose->setPosition(10 + c.apart, 0, 0);
        // Taken before the run, to show that a piece outside the gap is not touched at its other
        // end either.
        const GLKVector3 farEnd = endAt(loose, 1);
        BPRailwayTrack::normalizeLineHeights();
        // a's end stays put in every case; it is the loose piece that gives way.
        EXPECT_VEC_NEAR(endAt(a, 1), V3(10, 0, 0), 1e-4f) << c.apart;
        EXPECT_VEC_NEAR(endAt(loose, 0), c.drawn ? V3(10, 0, 0) : V3(10 + c.apart, 0, 0), 1e-4f) << c.apart;
        if (!c.drawn) {
            EXPECT_VEC_NEAR(endAt(loose, 1), farEnd, 0.0f) << c.apart;
        }
    }
}
