/*
 * Tests track pieces by building them and reading back their state: lap counts per car, lanes that
 * swap along a piece, selection events, copies, and the triangles behind a collision body. Pieces
 * go through keep(), so the base fixture deletes them after the test body, when cars and iterators
 * held in locals are already gone. The tests share process-wide state, namely the rail parameters,
 * the media clock and the event callback, which the fixtures put back in TearDown. Lane counts are
 * set after the base SetUp has saved the parameters and before the pieces that depend on them are
 * made.
 */
#include "game/GameTrackTestUtil.h"

#include "game/track/GameAppCrossTrackNode.h"
#include "game/facade/GameAppIF.h"
#include "game/track/GameAppLapCounterTrackNode.h"
#include "game/track/GameAppTrackIterator.h"
#include "game/trains/GameAppTrainNode.h"

#include "geometry/CGLESBezierPath.h"
#include "geometry/CGLESGeometryPath.h"
#include "platform/Platform.h"

#include <algorithm>
#include <string>

namespace game_track_kinds_test {

namespace {

// Height of the paths laid by hand below, equal to the minimum height of the parameter block that
// the base fixture selects.
constexpr float h = 0.375f;

// A car that is never set up: enough for the lap table and the lane index.
GameAppTrainNode *newCar() {
    // The caller owns the car; the tests wrap it in a unique_ptr and add it to no world.
    return new GameAppTrainNode(0, "no-model.dae", GLKVector3Make(0, 0, 0));
}

// These tests set the media clock by hand, so it is reset here before the pieces go; otherwise
// later tests would start from a leftover time.
class LapCounter : public TrackPieceTest {
protected:
    void TearDown() override {
        Platform::ResetMediaTime();
        TrackPieceTest::TearDown();
    }
};

TEST_F(LapCounter, CountsPassesFromTheFirstStartTime) {
    // The cast proves that kind 7 creates the lap counter class, and the ASSERT after it stops the
    // test before a null pointer is used.
    auto *counter = dynamic_cast<GameAppLapCounterTrackNode *>(keep(GameAppTrackNode::createTrackNode(7)));
    ASSERT_NE(nullptr, counter);
    std::unique_ptr<GameAppTrainNode> car(newCar());
    std::unique_ptr<GameAppTrainNode> other(newCar());
    Platform::SetMediaTime(10.0);
    // The first pass only opens the car's entry with its start time, so the count stays 0. The
    // second pass completes lap 1.
    counter->countLap(car.get());
    EXPECT_EQ(0, counter->getLapCount(car.get()));
    Platform::SetMediaTime(25.0);
    counter->countLap(car.get());
    EXPECT_EQ(1, counter->getLapCount(car.get()));
    // The second pass came at 25, yet the start time is still that of the first pass, 10.
    EXPECT_FLOAT_EQ(10.0f, counter->getLapStartTime(car.get()));
    // Unknown and dead trains.
    EXPECT_EQ(0, counter->getLapCount(other.get()));
    // A start time of -1 marks a car that has no entry, which tells it apart from a car that is on
    // its first lap with a count of 0.
    EXPECT_FLOAT_EQ(-1.0f, counter->getLapStartTime(other.get()));
    // This gives the second car an entry of its own, so that deleting the car afterwards really
    // tests what becomes of a dead train's entry.
    counter->countLap(other.get());
    GameAppTrainNode *gone = other.release();
    delete gone;
    Platform::SetMediaTime(40.0);
    // The reset sets the count to zero and restarts the time at the current clock, 40, but keeps
    // the live car's entry: a dropped entry would report -1.
    GameAppLapCounterTrackNode::resetAllLapCounters();
    EXPECT_EQ(0, counter->getLapCount(car.get()));
    EXPECT_FLOAT_EQ(40.0f, counter->getLapStartTime(car.get()));
    // The train is already deleted, so its address may serve only as a lookup key and must not be
    // dereferenced. The answers match those for a car that was never counted.
    EXPECT_EQ(0, counter->getLapCount(reinterpret_cast<BPRailwayTrain *>(gone)));
    EXPECT_FLOAT_EQ(-1.0f, counter->getLapStartTime(reinterpret_cast<BPRailwayTrain *>(gone)));

    EXPECT_FALSE(counter->canReshape());
    EXPECT_FALSE(counter->canReshapeEnd(0));
    EXPECT_FALSE(counter->canReshapeEnd(1));
    EXPECT_TRUE(counter->isDrawnWithoutProxy());
}

// The null check at the start also relies on earlier tests having deleted their lap counters,
// because the lookup is static and spans all of them.
TEST_F(LapCounter, TheFirstMadeIsFirst) {
    EXPECT_EQ(nullptr, GameAppLapCounterTrackNode::getFirstLapCounter());
    GameAppTrackNode *first = keep(GameAppTrackNode::createTrackNode(7));
    GameAppTrackNode *second = keep(GameAppTrackNode::createTrackNode(7));
    EXPECT_EQ(first, GameAppLapCounterTrackNode::getFirstLapCounter());
    // The piece is taken off the list before it is deleted by hand, or TearDown would delete it a
    // second time. It sits at the front because keep() appends.
    _pieces.erase(_pieces.begin());
    delete first;
    EXPECT_EQ(second, GameAppLapCounterTrackNode::getFirstLapCounter());
}

// The base SetUp has to run first: it saves the parameters that TearDown restores, and setLanes()
// then changes them.
class CrossTrack : public TrackPieceTest {
protected:
    void SetUp() override {
        TrackPieceTest::SetUp();
        setLanes(2);
    }
    // Changes the lane count and the width and leaves the other parameters as they are. With a
    // width of 2.5, two lanes are 1.25 wide each and their centres lie 0.625 to either side of the
    // middle.
    static void setLanes(int count) {
        BPRailwayParam param;
        BPRailwayPathPipe::getParameters(param);
        param.lane_count = count;
        param.track_width = 2.5f;
        BPRailwayPathPipe::setParameters(param);
    }
};

TEST_F(CrossTrack, LanesSwapOverThePiece) {
    auto *cross = dynamic_cast<GameAppCrossTrackNode *>(keep(GameAppTrackNode::createTrackNode(8)));
    ASSERT_NE(nullptr, cross);
    const float T = cross->getPath()->getEndTime();
    // The shift is counted in lanes: at the end lane 0 has moved one lane up and lane 1 one lane
    // down.
    EXPECT_FLOAT_EQ(0.0f, cross->getCrossShift(0, 0.0f));
    EXPECT_FLOAT_EQ(1.0f, cross->getCrossShift(0, T));
    EXPECT_FLOAT_EQ(-1.0f, cross->getCrossShift(1, T));
    const GLKVector3 centre = cross->getPath()->getTimePosition(T);
    const GLKVector3 binormal = cross->getPath()->getTimeBinormal(T);
    // A point at the piece's end, d units sideways from the centre line.
    auto along = [&](float d) { return GLKVector3Add(centre, GLKVector3MultiplyScalar(binormal, d)); };
    // Lane 0 starts at -0.625 and moves by one lane width: -0.625 + 1.25 = 0.625, which is where
    // lane 1 began. Lane 1 mirrors this.
    EXPECT_V3_NEAR(along(0.625f), cross->getLanePosition(0, T), 1e-4);
    EXPECT_V3_NEAR(along(-0.625f), cross->getLanePosition(1, T), 1e-4);
    // Segments 1 and 2 move by a full lane width, 1.25, in opposite directions, while an index far
    // outside the range gets no offset.
    EXPECT_V3_NEAR(GLKVector3MultiplyScalar(binormal, 1.25f), cross->getSegmentOffset(1, T), 1e-4);
    EXPECT_V3_NEAR(GLKVector3MultiplyScalar(binormal, -1.25f), cross->getSegmentOffset(2, T), 1e-4);
    EXPECT_V3_NEAR(V3(0, 0, 0), cross->getSegmentOffset(900, T), 1e-6);
    // Every segment's texture runs once over the whole piece.
    ASSERT_GT(cross->getSegmentCount(), 0);
    for (int i = 0; i < cross->getSegmentCount(); i++) {
        BPPathPipeParam segment;
        ASSERT_TRUE(cross->getSegment(i, segment));
        EXPECT_FLOAT_EQ(T, segment.texture_scale[0]) << i;
        EXPECT_FLOAT_EQ(1.0f, segment.texture_scale[1]) << i;
    }
    // One lane path per lane, ending where the lane ends.
    ASSERT_NE(nullptr, cross->getStructure(0));
    ASSERT_NE(nullptr, cross->getStructure(1));
    EXPECT_EQ(nullptr, cross->getStructure(2));
    CGLESGeometryPath *lane0 = cross->getStructure(0);
    EXPECT_V3_NEAR(cross->getLanePosition(0, 0.0f), lane0->getTimePosition(0.0f), 1e-4);

    // With a single lane the lane is as wide as the track, so one lane of shift takes it from the
    // centre to 0 + 2.5. The end point of the first piece can be reused because both pieces are of
    // the same kind and share their geometry.
    setLanes(1);
    GameAppTrackNode *single = keep(GameAppTrackNode::createTrackNode(8));
    EXPECT_V3_NEAR(along(2.5f), single->getLanePosition(0, T), 1e-4);
}

struct LaneCase {
    const char *name;
    int lanes;
    int startLane;
    // Lanes to add to startLane on leaving the crossing; 0 means the car keeps its lane.
    int expectedPending;
};

TEST_F(CrossTrack, IteratorSchedulesTheLaneChange) {
    // Lanes 0 and 1 change places. A lone lane has no partner, and neither has the third of three,
    // so both expect 0.
    const LaneCase cases[] = {
        {"one lane", 1, 0, 0},
        {"two lanes from 0", 2, 0, 1},
        {"two lanes from 1", 2, 1, -1},
        {"three lanes from 2", 3, 2, 0},
    };
    for (const LaneCase &c : cases) {
        SCOPED_TRACE(c.name);
        setLanes(c.lanes);
        // New pieces are made for each case after setLanes(), so they are built under that case's
        // lane count.
        GameAppTrackNode *cross = keep(GameAppTrackNode::createTrackNode(8));
        GameAppTrackNode *plain = keep(GameAppTrackNode::createTrackNode(0));
        std::unique_ptr<GameAppTrainNode> car(newCar());
        car->setLaneIndex(c.startLane);
        ASSERT_EQ(c.startLane, car->getLaneIndex());
        GameAppTrackIterator iterator;
        // Entering the crossing only schedules the change. The car keeps its lane index while it
        // is on the piece, since the lane itself bends across, and takes the new index on entering
        // the next piece.
        iterator.onEnterTrack(car.get(), cross);
        EXPECT_EQ(c.expectedPending, iterator.getPendingLaneChange());
        EXPECT_EQ(c.startLane, car->getLaneIndex());
        iterator.onEnterTrack(car.get(), plain);
        // For two lanes from 1 this gives 1 + -1 = 0, and the pending change is used up so that it
        // cannot be applied twice.
        EXPECT_EQ(c.startLane + c.expectedPending, car->getLaneIndex());
        EXPECT_EQ(0, iterator.getPendingLaneChange());
    }
    // A pending change is applied on a second crossing, which schedules back.
    setLanes(2);
    GameAppTrackNode *a = keep(GameAppTrackNode::createTrackNode(8));
    GameAppTrackNode *b = keep(GameAppTrackNode::createTrackNode(8));
    std::unique_ptr<GameAppTrainNode> car(newCar());
    GameAppTrackIterator iterator;
    iterator.onEnterTrack(car.get(), a);
    // Piece a schedules +1 from lane 0. Entering b first applies it, giving lane 1, and then
    // schedules -1 from that new lane; in the other order the second change would be worked out
    // from the old lane.
    iterator.onEnterTrack(car.get(), b);
    EXPECT_EQ(1, car->getLaneIndex());
    EXPECT_EQ(-1, iterator.getPendingLaneChange());
    // Out-of-range lanes are not kept.
    car->setLaneIndex(2);
    EXPECT_EQ(1, car->getLaneIndex());
    // Off a piece: the iterator's own values.
    GameAppTrackIterator loose;
    EXPECT_V3_NEAR(loose.getPosition(), loose.getLanePosition(0), 1e-6);
    EXPECT_V3_NEAR(loose.getPosition(), loose.getLaneWorldPosition(1), 1e-6);
    EXPECT_V3_NEAR(loose.getTangent(), loose.getLaneTangent(0), 1e-6);
    const GLKQuaternion q = loose.getLaneRotation(0);
    EXPECT_FLOAT_EQ(1.0f, q.w);
    EXPECT_FLOAT_EQ(0.0f, q.x);
}

class GameTrackNode : public TrackPieceTest {
protected:
    // The callback is global, so it is cleared before the pieces are deleted and nothing raised
    // from then on reaches record().
    void TearDown() override {
        GameAppIF::appSetEventCallback(nullptr);
        TrackPieceTest::TearDown();
    }
    // The callback is a plain function pointer and cannot capture the fixture, so the list is
    // static. It outlives a test, which is why the test clears it first.
    static std::vector<std::pair<unsigned, GLES2Node *>> &events() {
        static std::vector<std::pair<unsigned, GLES2Node *>> list;
        return list;
    }
    static int record(unsigned int code, GLES2Node *node, void *) {
        events().emplace_back(code, node);
        return 0;
    }
};

TEST_F(GameTrackNode, SelectionRaisesOneEventEachWay) {
    events().clear();
    GameAppIF::appSetEventCallback(record);
    GameAppTrackNode *piece = keep(GameAppTrackNode::createTrackNode(1));
    piece->setSelectable(true);
    piece->select();
    // The repeated call must be silent: an event marks a change of selection, not a call to
    // select(). The same holds for deselect() below.
    piece->select();
    ASSERT_EQ(1u, events().size());
    EXPECT_EQ(4u, events()[0].first);
    EXPECT_EQ(piece, events()[0].second);
    piece->deselect();
    piece->deselect();
    EXPECT_EQ(2u, events().size());
}

TEST_F(GameTrackNode, ACopyIsAPlainPieceWithTheSamePath) {
    GameAppTrackNode *lap = keep(GameAppTrackNode::createTrackNode(7));
    lap->setBridgeType(100);
    lap->setTunnelType(1);
    lap->setPosition(1.0f, 0.0f, 2.0f);
    // The three numbers are an offset from the source's position: (1 + 5, 0 + 0, 2 + 5) = (6, 0,
    // 7).
    GameAppTrackNode *copy = keep(new GameAppTrackNode(*lap, 5.0f, 0.0f, 5.0f));
    // The copy is of the base class even when the source is a lap counter, so the piece kind and
    // the bridge and tunnel types fall back to 0 while the track kind carries over.
    EXPECT_STREQ("GameAppTrackNode", copy->getClassName());
    EXPECT_EQ(0, copy->getPieceKind());
    EXPECT_EQ(0, copy->getBridgeType());
    EXPECT_EQ(0, copy->getTunnelType());
    EXPECT_EQ(lap->getTrackKind(), copy->getTrackKind());
    EXPECT_V3_NEAR(V3(6, 0, 7), copy->getPosition(), 1e-6);
    ASSERT_NE(nullptr, copy->getPath());
    // The path has to be a separate object with the same points, so that the two pieces do not
    // share one path.
    EXPECT_NE(lap->getPath(), copy->getPath());
    const float T = lap->getPath()->getEndTime();
    EXPECT_V3_NEAR(lap->getPath()->getTimePosition(T), copy->getPath()->getTimePosition(T), 1e-6);
    // No offset: the source's place.
    GameAppTrackNode *inPlace = keep(new GameAppTrackNode(*lap, 0.0f, 0.0f, 0.0f));
    EXPECT_V3_NEAR(V3(1, 0, 2), inPlace->getPosition(), 1e-6);
}

} // namespace

namespace {

// A piece whose cross-sections the test sets.
class RibbonPiece : public GameAppTrackNode {
public:
    RibbonPiece(GLKVector3 a, GLKVector3 b) : GameAppTrackNode(kKindFree, BPRailwayTrack::makeStraightPath(a, b)) {}
    // Replaces the piece's segments with one square cross-section of four outline points, so a
    // test controls the edge length the ribbon is built from.
    void useSegment(float size, bool collides) {
        BPPathPipeParam segment;
        segment.width = size;
        segment.height = size;
        segment.outline_count = 4;
        segment.collides = collides ? 1 : 0;
        setSegments({segment});
    }
};

class CollisionRibbon : public TrackPieceTest {};

TEST_F(CollisionRibbon, QuadsEveryQuarterOfTheSegment) {
    auto *line = static_cast<RibbonPiece *>(keep(new RibbonPiece(V3(0, h, 0), V3(20, h, 0))));
    line->useSegment(2.5f, true);
    std::vector<GLKVector3> points;
    const float T = line->getPath()->getEndTime();
    // The step is a quarter of the whole time range, so a path 20 long is cut every 5 units and
    // gives 4 * 2 * 3 = 24 points.
    EXPECT_TRUE(line->addCollisionRibbon(points, 0, 0.0f, T, T * 0.25f));
    // Four quads (two triangles each) starting at 0, 5, 10 and 15.
    ASSERT_EQ(8u * 3u, points.size());
    float lowest = 1e9f, highest = -1e9f;
    for (const GLKVector3 &p : points) {
        lowest = std::min(lowest, p.x);
        highest = std::max(highest, p.x);
    }
    EXPECT_NEAR(0.0f, lowest, 0.01);
    // (the sampled length of a Bezier leaves out its last hundredth)
    EXPECT_NEAR(20.0f, highest, 0.5);

    // Edges of 1 or less make no quad.
    line->useSegment(0.25f, true);
    points.clear();
    // The result is still true although the edges of 0.25 give no points, so callers must look at
    // the points and not at the return value to know whether there is a ribbon.
    EXPECT_TRUE(line->addCollisionRibbon(points, 0, 0.0f, T, T * 0.25f));
    EXPECT_TRUE(points.empty());

    // A zero-length path returns at once with nothing.
    auto *dot = static_cast<RibbonPiece *>(keep(new RibbonPiece(V3(3, h, 0), V3(3, h, 0))));
    dot->useSegment(2.5f, true);
    points.clear();
    const float end = dot->getPath()->getEndTime();
    // Both ends of this path coincide. The return value is left unchecked here; what matters is
    // that no points come out.
    dot->addCollisionRibbon(points, 0, 0.0f, end, end * 0.25f);
    EXPECT_TRUE(points.empty());
}

TEST_F(CollisionRibbon, OnlyARibbonWithQuadsMakesABody) {
    // Each case after the first spoils one condition: edge length, path length or the piece's own
    // collision flag. The segment itself is marked as colliding in all of them.
    struct Case {
        const char *name;
        GLKVector3 end;
        float size;
        bool collisionEnabled;
        bool body;
    } cases[] = {
        {"wide segment", V3(20, h, 0), 2.5f, true, true},
        {"narrow segment", V3(20, h, 0), 0.25f, true, false},
        {"zero length", V3(0, h, 0), 2.5f, true, false},
        {"pipe not marked for physics", V3(20, h, 0), 2.5f, false, false},
    };
    for (const Case &k : cases) {
        auto *piece = static_cast<RibbonPiece *>(keep(new RibbonPiece(V3(0, h, 0), k.end)));
        piece->useSegment(k.size, true);
        // The flag is set before setupPhysics(), which is where the decision to make a body is
        // taken.
        piece->setCollisionEnabled(k.collisionEnabled);
        piece->setupPhysics();
        EXPECT_EQ(piece->getBPObject() != nullptr, k.body) << k.name;
    }
}

} // namespace

namespace {

TEST_F(CollisionRibbon, ASplineCopyRunsThroughTheSamePoints) {
    GameAppTrackNode *spline = keep(GameAppTrackNode::createTrackNode(4));
    GameAppTrackNode *copy = keep(new GameAppTrackNode(*spline, 0.0f, 0.0f, 0.0f));
    ASSERT_NE(nullptr, copy->getPath());
    EXPECT_STREQ("CGLESSplinePath", copy->getPath()->getClassName());
    const float T = spline->getPath()->getEndTime();
    // The comparison is made halfway along, because a curve of another type could share the end
    // points and still differ in between.
    EXPECT_V3_NEAR(spline->getPath()->getTimePosition(T * 0.5f), copy->getPath()->getTimePosition(T * 0.5f), 1e-5);
}

} // namespace

namespace {

class LapCounterRun : public LapCounter {};

// The oval of two 20-long straights and four quarter curves, with one
// straight made of a lap counter and a 10-long straight.
TEST_F(LapCounterRun, OnlyTheCarsOwnIteratorCounts) {
    // Serves as both inner control points, which keeps the Bezier straight. Ends at -5 and 5 give
    // a length of 10, ends at -10 and 10 a length of 20.
    const GLKVector3 mid = V3(0, h, 0);
    std::vector<GameAppTrackNode *> oval = {
        keep(GameAppTrackNode::createTrackNode(7)),
        keep(GameAppTrackNode::createBezierTrackNode(false, V3(-5, h, 0), mid, mid, V3(5, h, 0))),
        keep(GameAppTrackNode::createTrackNode(1)),
        keep(GameAppTrackNode::createTrackNode(1)),
        keep(GameAppTrackNode::createBezierTrackNode(false, V3(-10, h, 0), mid, mid, V3(10, h, 0))),
        keep(GameAppTrackNode::createTrackNode(1)),
        keep(GameAppTrackNode::createTrackNode(1)),
    };
    // End 0 of each piece is joined to end 1 of the one before it; the join after the loop closes
    // the ring so the iterator can run round without stopping.
    for (size_t i = 1; i < oval.size(); i++) ASSERT_TRUE(BPRailwayTrack::joinLines(oval[i], 0, oval[i - 1], 1));
    ASSERT_TRUE(BPRailwayTrack::joinLines(oval.front(), 0, oval.back(), 1));
    auto *counter = dynamic_cast<GameAppLapCounterTrackNode *>(oval[0]);
    ASSERT_NE(nullptr, counter);

    std::unique_ptr<GameAppTrainNode> car(newCar());
    BPPathPipeIterator *own = car->getIterator();
    ASSERT_NE(nullptr, own);
    // The car starts on the piece right after the counter, so it meets the counter at the end of
    // each lap rather than at once.
    ASSERT_TRUE(own->setPathPipe(oval[1], false, 0.0f));
    // Two laps in steps of one unit: the counter is entered twice.
    float lap = 0.0f;
    for (GameAppTrackNode *piece : oval) lap += piece->getTimeLength(piece->getEndTime());
    // Two entries give a count of 1, since the first only starts the timing. Cutting the step
    // count to a whole number does no harm: the second entry comes a whole counter piece before
    // the end of lap two.
    for (int step = 0; step < (int)(2.0f * lap); step++) own->move(nullptr, 1.0f);
    EXPECT_EQ(1, counter->getLapCount(car.get()));

    // A look-ahead copy runs a whole lap over the counter and counts nothing.
    std::unique_ptr<BPRailwayTrackIterator> ahead = car->copyIterator();
    ASSERT_NE(nullptr, ahead);
    // The two extra steps make up for the rounding, so the copy is certain to enter the counter
    // again. The unchanged count shows that copies do not count for the car.
    for (int step = 0; step < (int)lap + 2; step++) ahead->move(nullptr, 1.0f);
    EXPECT_EQ(1, counter->getLapCount(car.get()));
    // Both iterators let go of the track while its pieces still exist; the pieces are deleted
    // later, in TearDown.
    own->setPathPipe(nullptr, false, 0.0f);
    ahead.reset();
}

} // namespace

} // namespace game_track_kinds_test
