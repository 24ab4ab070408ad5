#include <cmath>
#include <map>

#include "railway/TrainTestUtil.h"

#include "support/LogCapture.h"

namespace {

constexpr uint32_t kBias = 0x8fffffffu;

} // namespace

TEST_F(TrainGLTest, CouplingBookkeeping) {
    BPRailwayTrain *a = looseCar();
    BPRailwayTrain *b = looseCar();
    BPRailwayTrain *c = looseCar();

    // A single car is every end of its own consist.
    EXPECT_EQ(a->getLeadTrain(), a);
    EXPECT_EQ(a->getLastTrain(), a);
    EXPECT_EQ(a->getHeadTrain(), a);
    EXPECT_EQ(a->getTailTrain(), a);
    EXPECT_TRUE(a->isLeadTrain());
    EXPECT_TRUE(a->isLastTrain());
    EXPECT_FALSE(a->isCoupled());

    // End i of one car joins end 1 - i of the other: b at a's rear, c at a's front.
    EXPECT_FALSE(a->couple(2, b));
    EXPECT_FALSE(a->couple(0, a));
    EXPECT_FALSE(a->couple(0, nullptr));
    ASSERT_TRUE(a->couple(0, b));
    EXPECT_EQ(b->getFrontTrain(), a);
    EXPECT_EQ(a->getRearTrain(), b);
    EXPECT_EQ(a->getLastTrain(), b);
    EXPECT_EQ(b->getLeadTrain(), a);
    EXPECT_TRUE(BPRailwayTrain::isCoupledWith(a, b));
    EXPECT_FALSE(BPRailwayTrain::isCoupledWith(a, c));
    ASSERT_TRUE(a->couple(1, c));
    EXPECT_EQ(a->getFrontTrain(), c);
    EXPECT_EQ(c->getRearTrain(), a);
    EXPECT_EQ(b->getLeadTrain(), c);
    EXPECT_EQ(c->getLastTrain(), b);
    EXPECT_TRUE(c->uncouple(0));

    // Refused: this end taken, the other's end taken, already neighbours.
    EXPECT_FALSE(a->couple(0, c)); // a's rear holds b
    EXPECT_FALSE(c->couple(0, b)); // b's front holds a
    EXPECT_FALSE(b->couple(0, a)); // a is b's neighbour already
    ASSERT_TRUE(b->couple(0, c));
    EXPECT_EQ(a->getLastTrain(), c);
    EXPECT_EQ(c->getLeadTrain(), a);

    EXPECT_TRUE(b->uncouple(0));
    EXPECT_FALSE(b->uncouple(0));
    EXPECT_FALSE(b->uncouple(2));
    EXPECT_EQ(a->getLastTrain(), b);

    // A neighbour that is gone reads as a free end.
    ASSERT_TRUE(b->couple(0, c));
    _loose.pop_back();
    EXPECT_TRUE(b->isLastTrain());
    EXPECT_EQ(a->getLastTrain(), b);
}

TEST_F(TrainGLTest, ARingOfCarsIsWalkedOnce) {
    BPRailwayTrain *a = looseCar();
    BPRailwayTrain *b = looseCar();
    BPRailwayTrain *c = looseCar();
    ASSERT_TRUE(a->couple(0, b));
    ASSERT_TRUE(b->couple(0, c));
    ASSERT_TRUE(c->couple(0, a)); // closes the ring
    c->setLocomotive(false);
    a->setLocomotive(false);

    std::vector<BPRailwayTrain *> consist;
    EXPECT_TRUE(BPRailwayTrain::collectConsist(b, consist));
    EXPECT_EQ(consist.size(), 3u);
    EXPECT_EQ(b->getLocomotive(), b);
    EXPECT_EQ(a->getFirstLocomotive(), b);
    EXPECT_NE(a->getDrivingCar(), nullptr);
    a->setDriveBackward(true);
    for (BPRailwayTrain *car : {a, b, c}) EXPECT_TRUE(car->isDriveBackward());
    EXPECT_TRUE(BPRailwayTrain::reverseConsist(a));
    BPRailwayTrain::repositionConsist(a, 1);
    BPRailwayTrain::coupleAndPlace(a, 1, b, 0);
    EXPECT_TRUE(BPRailwayTrain::isCoupledWith(a, c));
}

TEST_F(TrainGLTest, DrivingFollowsTheFirstLocomotive) {
    BPRailwayTrain *a = looseCar();
    BPRailwayTrain *b = looseCar();
    BPRailwayTrain *c = looseCar();
    ASSERT_TRUE(a->couple(0, b));
    ASSERT_TRUE(b->couple(0, c));

    // The drive direction is the consist's: set on any car, held by all.
    EXPECT_EQ(b->getDrivingCar(), a);
    EXPECT_EQ(b->setDriveBackward(true), c);
    for (BPRailwayTrain *car : {a, b, c}) EXPECT_TRUE(car->isDriveBackward());
    EXPECT_EQ(a->getDrivingCar(), c);
    EXPECT_TRUE(c->isDrivingHead());
    EXPECT_EQ(a->getHeadTrain(), c);
    EXPECT_EQ(a->getTailTrain(), a);
    c->setDriveBackward(false);

    // Without a locomotive there is nothing to drive.
    for (BPRailwayTrain *car : {a, b, c}) car->setLocomotive(false);
    EXPECT_EQ(b->getDrivingCar(), nullptr);
    b->driveForward();
    for (BPRailwayTrain *car : {a, b, c}) EXPECT_EQ(car->getTargetSpeed(), 0.0f);

    // The first locomotive from the front runs, at the caller's default speed.
    b->setLocomotive(true);
    c->setLocomotive(true);
    BPRailwayParam wide;
    BPRailwayPathPipe::getParameters(wide);
    wide.track_width = 4.0f;
    BPRailwayPathPipe::setParameters(wide);
    c->resetDefaultSpeed();
    EXPECT_FLOAT_EQ(a->getDefaultSpeed(), 5.0f);
    EXPECT_FLOAT_EQ(c->getDefaultSpeed(), 8.0f);
    c->driveForward();
    EXPECT_FLOAT_EQ(b->getTargetSpeed(), 8.0f);
    EXPECT_EQ(c->getTargetSpeed(), 0.0f);
    EXPECT_TRUE(b->isMainLocomotive());
    EXPECT_FALSE(c->isMainLocomotive());
    a->driveBackward();
    EXPECT_FLOAT_EQ(b->getTargetSpeed(), 5.0f);
    EXPECT_TRUE(a->isDriveBackward());
    EXPECT_TRUE(b->isReversed());
}

TEST_F(TrainGLTest, RegistriesKeepListPositionsAndCells) {
    BPRailwayTrain *a = looseCar();
    looseCar();
    BPRailwayTrain *c = looseCar();
    const int base = BPRailwayTrain::getTrainCount() - 3;
    _loose.erase(_loose.begin() + 1);
    std::map<BPRailwayTrain *, int> index;
    EXPECT_EQ(BPRailwayTrain::makeTrainIndexMap(index), base + 2);
    EXPECT_EQ(index.at(a), base);
    EXPECT_EQ(index.at(c), base + 1);
    EXPECT_FALSE(BPRailwayTrain::isValidTrain(nullptr));

    struct Case {
        float x, z;
        int32_t high, low;
    } cases[] = {{25, -25, 20, -20},
                 {19.9f, 0, 0, 0},
                 {-19.9f, 40, 0, 40},
                 {-45, 1e12f, -40, INT32_MAX},
                 {NAN, -1e12f, 0, INT32_MIN}};
    for (const Case &k : cases) {
        const uint64_t key = BPRailwayTrain::getCellKey(k.x, k.z);
        EXPECT_EQ(static_cast<uint32_t>(key >> 32), static_cast<uint32_t>(k.high) + kBias) << k.x;
        EXPECT_EQ(static_cast<uint32_t>(key), static_cast<uint32_t>(k.low) + kBias) << k.z;
    }
    const GLKVector2 origin = BPRailwayTrain::getCellOrigin(BPRailwayTrain::getCellKey(25, -25));
    EXPECT_EQ(origin.x, 20.0f);
    EXPECT_EQ(origin.y, -20.0f);

    // The grid finds cars near a point by their positions.
    a->setPosition(105, 0, 5);
    c->setPosition(300, 0, 300);
    std::vector<BPRailwayTrain *> near;
    EXPECT_TRUE(BPRailwayTrain::findTrainsNear(near, GLKVector3Make(100, 0, 0), 10));
    ASSERT_EQ(near.size(), 1u);
    EXPECT_EQ(near[0], a);
    near.clear();
    EXPECT_FALSE(BPRailwayTrain::findTrainsNear(near, GLKVector3Make(200, 0, 200), 10));
    EXPECT_TRUE(BPRailwayTrain::findTrainsNear(near, GLKVector3Make(0, 0, 0), 1e30f));
    EXPECT_EQ(near.size(), 2u);
}

TEST_F(TrainGLTest, CarsPutOnATrackCoupleBehindItsConsist) {
    BPRailwayTrack *line = _tracks.straight(0, 100);
    std::vector<BPRailwayTrain *> cars = consistOn(line, 3);
    EXPECT_EQ(cars[0]->getCurrentTrack(), line);
    EXPECT_NEAR(placeOf(cars[0]).x, 50.0f, 0.01f);
    for (size_t i = 1; i < cars.size(); i++) {
        EXPECT_EQ(cars[i]->getFrontTrain(), cars[i - 1]);
        EXPECT_NEAR(distanceXZ(placeOf(cars[i - 1]), placeOf(cars[i])), 11.25f, 0.01f) << i;
    }
    const GLKVector3 travel = cars[1]->getTravelDirection();
    EXPECT_NEAR(travel.x, 1.0f, 1e-5f);
    EXPECT_NEAR(travel.z, 0.0f, 1e-5f);
    cars[1]->setDriveBackward(true);
    EXPECT_NEAR(cars[0]->getTravelDirection().x, -1.0f, 1e-5f);
    EXPECT_NEAR(cars[0]->getReverseTravelDirection().x, 1.0f, 1e-5f);
    cars[1]->setDriveBackward(false);

    // A car made for a track where a consist runs joins its end.
    BPRailwayTrain *late = addCarOn(line);
    EXPECT_EQ(late->getFrontTrain(), cars[2]);
    EXPECT_NEAR(placeOf(late).x, 50.0f - 3 * 11.25f, 0.01f);
    EXPECT_TRUE(BPRailwayTrain::isCoupledWith(cars[0], late));
}

TEST_F(TrainGLTest, ClicksStartStopAndTurnTrains) {
    BPRailwayTrack *line = _tracks.straight(0, 100);
    BPRailwayTrain *car = addCarOn(line);
    const GLKVector3 forward = car->getWorldForwardAxis();
    _renderer->setEditMode(false);
    struct Case {
        const char *name;
        bool held;
        bool running;
        bool backBefore;
        bool backAfter;
        bool runningAfter;
        bool printed;
    } cases[] = {
        {"held, was forward", true, false, false, true, true, true},
        {"held, was backward", true, false, true, false, true, true},
        {"running stops", false, true, false, false, false, false},
        {"standing, was forward", false, false, false, true, true, false},
        {"standing, was backward", false, false, true, false, true, false},
    };
    for (const Case &k : cases) {
        car->stop();
        car->setTargetSpeed(0);
        car->setDriveBackward(k.backBefore);
        car->setHeld(k.held);
        if (k.running) {
            car->start(5);
            car->setSpeed(3);
        }
        car->deselect();
        LogCapture::Start();
        car->clickBegin(_renderer.get(), GLKVector3Make(50, 0, 0));
        const std::string printed = LogCapture::Stop();
        EXPECT_EQ(car->isDriveBackward(), k.backAfter) << k.name;
        EXPECT_EQ(car->getSignedSpeed(), 0.0f) << k.name;
        EXPECT_EQ(car->getTargetSpeed(), k.runningAfter ? 5.0f : (k.running ? 5.0f : 0.0f)) << k.name;
        EXPECT_EQ(car->isReversed(), k.runningAfter && k.backAfter) << k.name;
        EXPECT_FALSE(car->isHeld()) << k.name;
        EXPECT_EQ(BPRailwayTrain::getSelectedTrain(), car) << k.name;
        std::string expected;
        if (k.printed) {
            const float sign = k.backBefore ? -1.0f : 1.0f;
            char line[200];
            snprintf(line, sizeof line, "BPRailwayTrain::clickBegin driveBackward=[%d]->[%d] forwardVec[%f,%f,%f]\n",
                     k.backBefore, k.backAfter, sign * forward.x, sign * forward.y, sign * forward.z);
            expected = line;
        }
        EXPECT_EQ(printed, expected) << k.name;
    }
    // In edit mode a click drives nothing.
    car->stop();
    car->setTargetSpeed(0);
    _renderer->setEditMode(true);
    car->clickBegin(_renderer.get(), GLKVector3Make(50, 0, 0));
    EXPECT_EQ(car->getTargetSpeed(), 0.0f);
}

TEST_F(TrainGLTest, DroppedCarsJoinTrainsOrTracks) {
    // Pieces in the world, so that they have bounds to be found by.
    BPRailwayTrack *line = inWorld(_tracks.straight(0, 100));
    BPRailwayTrack *other = inWorld(_tracks.line(GLKVector3Make(0, 0, 60), GLKVector3Make(100, 0, 60)));
    run(1);
    std::vector<BPRailwayTrain *> consist = consistOn(line, 2);
    // Off the tracks, inside the world (a free car stays where it is put).
    BPRailwayTrain *dragged = addCar(GLKVector3Make(0, 0, -30));
    run(1);
    const GLKVector3 lead = placeOf(consist[0]);
    consist[0]->start(5);
    consist[0]->setSpeed(5);

    // Dragging: nothing moves, the car under the dragged one is highlighted.
    dragged->dragBegin(_renderer.get(), dragged->getPosition());
    EXPECT_EQ(BPRailwayTrain::getDraggingTrain(), dragged);
    run(3);
    EXPECT_NEAR(placeOf(consist[0]).x, lead.x, 1e-4f);
    dragged->dragMove(_renderer.get(), dragged->getPosition(), consist[1]->getPosition());
    EXPECT_EQ(dragged->getAttachedObject(), consist[1]);
    EXPECT_TRUE(consist[1]->isHighlighted());
    dragged->dragEnd(_renderer.get(), consist[1]->getPosition());
    EXPECT_EQ(BPRailwayTrain::getDraggingTrain(), nullptr);
    EXPECT_FALSE(consist[1]->isHighlighted());
    EXPECT_EQ(dragged->getFrontTrain(), consist[1]);
    EXPECT_NEAR(distanceXZ(placeOf(consist[1]), placeOf(dragged)), 11.25f, 0.01f);

    // Dropped on a free track: at its middle, uncoupled.
    dragged->dragBegin(_renderer.get(), dragged->getPosition());
    dragged->dragMove(_renderer.get(), dragged->getPosition(), GLKVector3Make(30, 0, 60));
    EXPECT_EQ(dragged->getAttachedObject(), other);
    dragged->dragEnd(_renderer.get(), GLKVector3Make(30, 0, 60));
    EXPECT_EQ(dragged->getCurrentTrack(), other);
    EXPECT_FALSE(dragged->isCoupled());
    EXPECT_NEAR(placeOf(dragged).x, 50.0f, 0.01f);
    EXPECT_NEAR(placeOf(dragged).z, 60.0f, 0.01f);
}

// Four cars, the first two on a piece that is deleted under them, the others
// on the piece before it: the two leave the rails where they stood and stay
// coupled to each other; the others stay on their piece, coupled to each
// other only, and run on it. Dragged onto that piece, a car of the deleted
// one joins them.
TEST_F(TrainGLTest, CarsOfADeletedPieceStayWhereTheyStood) {
    // Off the rails a car is a body the world keeps only near its middle.
    BPRailwayTrack *first = inWorld(_tracks.line(GLKVector3Make(-100, 0, 0), GLKVector3Make(0, 0, 0)));
    BPRailwayTrack *second = inWorld(_tracks.straight(0, 100));
    run(1);
    ASSERT_TRUE(BPRailwayTrack::joinLines(second, 0, first, 1));
    std::vector<BPRailwayTrain *> cars = consistOn(second, 4);
    // The lead at 20, the others 11.25 apart behind it: 8.75, -2.5, -13.75.
    ASSERT_TRUE(BPRailwayTrain::moveConsist(cars[0], -30.0f));
    run(1);
    const BPRailwayTrack *expected[] = {second, second, first, first};
    std::vector<GLKVector3> stood;
    for (size_t i = 0; i < cars.size(); i++) {
        ASSERT_EQ(cars[i]->getCurrentTrack(), expected[i]) << "car " << i;
        stood.push_back(cars[i]->getPosition());
    }
    EXPECT_NEAR(stood[0].x, 20.0f, 0.01f);

    _world->removeNode(second);
    run(1);
    for (size_t i = 0; i < 2; i++) {
        EXPECT_EQ(cars[i]->getCurrentTrack(), nullptr) << "car " << i;
        EXPECT_FALSE(cars[i]->isKinematic()) << "car " << i;
        EXPECT_NEAR(distanceXZ(cars[i]->getPosition(), stood[i]), 0.0f, 1e-3f) << "car " << i;
    }
    EXPECT_EQ(cars[0]->getRearTrain(), cars[1]);
    EXPECT_TRUE(cars[1]->isEndFree(0));
    EXPECT_TRUE(cars[2]->isEndFree(1));
    EXPECT_EQ(cars[2]->getRearTrain(), cars[3]);
    for (size_t i = 2; i < cars.size(); i++) {
        EXPECT_EQ(cars[i]->getCurrentTrack(), first) << "car " << i;
        EXPECT_NEAR(distanceXZ(cars[i]->getPosition(), stood[i]), 0.0f, 1e-3f) << "car " << i;
    }
    // The cars left on the rails run along them; the others stand still
    // (not driven on by the speed the path gave their bodies).
    run(5);
    ASSERT_TRUE(BPRailwayTrain::moveConsist(cars[2], -20.0f));
    run(1);
    EXPECT_NEAR(placeOf(cars[2]).x, -22.5f, 0.01f);
    EXPECT_NEAR(placeOf(cars[3]).x, -33.75f, 0.01f);
    for (size_t i = 0; i < 2; i++) {
        EXPECT_NEAR(distanceXZ(cars[i]->getPosition(), stood[i]), 0.0f, 1e-3f) << "car " << i;
    }
    // Dragged onto the piece left, a car joins the train there.
    const GLKVector3 drop = GLKVector3Make(-80, 0, 0);
    cars[0]->dragBegin(_renderer.get(), cars[0]->getPosition());
    cars[0]->dragMove(_renderer.get(), cars[0]->getPosition(), drop);
    cars[0]->dragEnd(_renderer.get(), drop);
    EXPECT_EQ(cars[0]->getCurrentTrack(), first);
    EXPECT_EQ(cars[0]->getFrontTrain(), cars[3]);
    EXPECT_TRUE(cars[1]->isEndFree(1));
    EXPECT_EQ(cars[1]->getCurrentTrack(), nullptr);
}

TEST_F(TrainGLTest, WheelsFollowTheRailBlock) {
    const std::string wheel = _scratch.write("wheel.dae", ColladaFixtures::box(2, 2, 0.5f));
    BPRailwayTrain *car = addCar(GLKVector3Make(0, 0, 0), wheel.c_str());
    run(1);
    // Side s = up x forward = (0, 0, -1); t = 5 - 1.5 x 1.25, u = 1.25 - 0.25.
    const GLKVector3 expected[4] = {GLKVector3Make(3.125f, 0, -1), GLKVector3Make(3.125f, 0, 1),
                                    GLKVector3Make(-3.125f, 0, -1), GLKVector3Make(-3.125f, 0, 1)};
    const std::vector<GLKVector3> &wheels = car->getWheelPositions();
    ASSERT_EQ(wheels.size(), 4u);
    for (size_t i = 0; i < 4; i++) EXPECT_LT(GLKVector3Distance(wheels[i], expected[i]), 1e-4f) << i;
    const GLKVector3 scale = car->getWheelScale();
    EXPECT_NEAR(scale.x, 1.25f, 1e-5f);
    EXPECT_NEAR(scale.y, 1.25f, 1e-5f);
    EXPECT_NEAR(scale.z, 0.5f, 1e-5f);
    EXPECT_EQ(car->getWheelRollingAxis().x, 1.0f);
    const GLKVector3 centre = car->getCenterOffset();
    EXPECT_NEAR(centre.y, 4.0f, 1e-4f);
    EXPECT_EQ(car->getWheelParameters().radius, 1.25f);
    EXPECT_EQ(car->getWheelParameters().gauge, 2.5f);

    // The wheel-high box under the body, added once.
    auto *compound = dynamic_cast<btCompoundShape *>(car->getBPObject()->getCollisionShape());
    ASSERT_NE(compound, nullptr);
    int boxes = 0;
    for (int i = 0; i < compound->getNumChildShapes(); i++) {
        auto *box = dynamic_cast<btBoxShape *>(compound->getChildShape(i));
        const btVector3 origin = compound->getChildTransform(i).getOrigin();
        if (box == nullptr || std::fabs(origin.y() + 1.5f) > 1e-4f) continue;
        const btVector3 half = box->getHalfExtentsWithMargin();
        EXPECT_NEAR(half.x(), 5.0f, 1e-4f);
        EXPECT_NEAR(half.y(), 1.25f, 1e-4f);
        EXPECT_NEAR(half.z(), 1.25f, 1e-4f);
        boxes++;
    }
    EXPECT_EQ(boxes, 1);
    car->setupWheels();
    EXPECT_EQ(car->getWheelPositions().size(), 4u);

    // Without a wheel model the car keeps the default wheel values.
    BPRailwayTrain *plain = addCar();
    run(1);
    EXPECT_EQ(plain->getWheelParameters().radius, 1.0f);
}
