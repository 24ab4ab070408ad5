/*
 * Checks the car's own arithmetic and state changes without a world or a model: throttle, braking,
 * clamping, direction, coasting, damping, wheel angle, and the answers it gives when it has no
 * path. The tests call the step functions directly with a chosen time step, so each result can be
 * worked out by hand. Most cars come from makeCar and are fresh for each test or table row, but
 * speed damping is shared by the whole program and must be put back.
 */
#include "railway/BPPathPipeCar.h"

#include "physics/BPPathPipeIterator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

// A car that is never set up: it has an iterator but no body.
std::unique_ptr<BPPathPipeCar> makeCar() {
    auto car =
        std::make_unique<BPPathPipeCar>(nullptr, 2, BPPathPipeCar::getDefaultWheelParameters(), GLKVector3Make(0, 0, 0),
                                        GLKVector3Make(1, 1, 1), 1.0f, GLKVector3Make(1, 0, 0));
    // Called for its effect only: the iterator is made at the first request.
    car->getIterator();
    return car;
}

} // namespace

TEST(PathPipeCarTest, StartAcceleratesUpToTheTarget) {
    auto car = makeCar();
    car->start(0.0f);
    EXPECT_FALSE(car->isRunning());
    EXPECT_EQ(car->getTargetSpeed(), 0.0f);

    // Set beforehand to show that start always sets off forwards.
    car->setReversed(true);
    car->start(5.0f);
    EXPECT_TRUE(car->isRunning());
    EXPECT_FALSE(car->isReversed());
    EXPECT_EQ(car->getSpeed(), 0.0f);
    // Each step of 0.1 adds 1, an acceleration of 10, and the repeated 5 shows that the target
    // holds.
    for (float expected : {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 5.0f}) {
        car->stepSpeed(0.1f);
        EXPECT_NEAR(car->getSignedSpeed(), expected, 1e-5f);
    }
    // Braking while running takes off twice the acceleration after the
    // throttle's (clamped) share.
    car->setBraking(true);
    // The throttle's 5 + 1 is clamped to 5, then 2 x 10 x 0.1 = 2 comes off, leaving 3. Braking
    // before the throttle would leave 4.
    car->stepSpeed(0.1f);
    EXPECT_NEAR(car->getSpeed(), 3.0f, 1e-5f);
    car->stop();
    EXPECT_EQ(car->getSpeed(), 0.0f);
    EXPECT_FALSE(car->isRunning());
    EXPECT_FALSE(car->isBraking());
}

TEST(PathPipeCarTest, SpeedIsClampedAndSigned) {
    struct Case {
        float target, set;
        bool reversed;
        float speed, signedSpeed;
    };
    // A negative speed becomes 0, and a target of 0 means no upper limit, so 9 stays 9. Reversing
    // changes only the sign of the signed speed.
    const Case cases[] = {
        {0, -3, false, 0, 0},
        {5, 9, false, 5, 5},
        {0, 9, false, 9, 9},
        {0, 4, true, 4, -4},
    };
    for (const Case &c : cases) {
        auto car = makeCar();
        // The target has to be in place first, because setSpeed clamps against the target it
        // finds.
        car->setTargetSpeed(c.target);
        car->setReversed(c.reversed);
        car->setSpeed(c.set);
        EXPECT_EQ(car->getSpeed(), c.speed) << c.set;
        EXPECT_EQ(car->getSignedSpeed(), c.signedSpeed) << c.set;
    }
    // A target set below the speed limits the signed speed only.
    auto car = makeCar();
    car->setSpeed(4);
    car->setTargetSpeed(3);
    car->setReversed(true);
    EXPECT_EQ(car->getSignedSpeed(), -3.0f);
    EXPECT_EQ(car->getSpeed(), 4.0f);
}

TEST(PathPipeCarTest, DirectionTogglesOnlyWhileMoving) {
    auto car = makeCar();
    car->toggleDirection();
    EXPECT_FALSE(car->isReversed());
    car->setSpeed(2);
    car->toggleDirection();
    EXPECT_TRUE(car->isReversed());
    EXPECT_EQ(car->getSignedSpeed(), -2.0f);
}

TEST(PathPipeCarTest, RunningAndBrakingDecideCoasting) {
    struct Case {
        bool speedFirst;
        bool run, runReversed, brake;
        bool coasting, reversed;
        float speed;
    };
    // Each car starts forward at speed 3, not coasting.
    const Case cases[] = {
        {true, true, false, false, false, false, 3}, // same direction keeps the speed
        {true, true, true, false, false, true, 0},   // the other direction starts from 0
        {true, false, true, false, true, false, 3},  // stopping the throttle coasts, direction kept
        {true, false, false, true, false, false, 3}, // braking does not coast
    };
    for (const Case &c : cases) {
        auto car = makeCar();
        car->setSpeed(3);
        // As the end of this test shows, releasing the brake alone lets a car without throttle
        // coast. The rows with run set thus also show that setRunning ends the coasting.
        car->setBraking(c.brake);
        car->setRunning(c.run, c.runReversed);
        EXPECT_EQ(car->isCoasting(), c.coasting) << c.run << c.runReversed << c.brake;
        EXPECT_EQ(car->isReversed(), c.reversed) << c.run << c.runReversed << c.brake;
        EXPECT_EQ(car->getSpeed(), c.speed) << c.run << c.runReversed << c.brake;
    }
    auto car = makeCar();
    car->setBraking(false);
    EXPECT_TRUE(car->isCoasting());
    car->setBraking(true);
    EXPECT_FALSE(car->isCoasting());
    // A coasting car ignores the throttle.
    car->setRunning(false, false);
    car->setBraking(false);
    // Unlike setRunning with run set, start leaves a coasting car coasting, so the throttle below
    // adds nothing.
    car->start(5);
    ASSERT_TRUE(car->isCoasting());
    car->applyThrottle(0.1f);
    EXPECT_EQ(car->getSpeed(), 0.0f);
}

TEST(PathPipeCarTest, SpeedDampingTakesOnlyValuesFromZeroToOne) {
    const float saved = BPPathPipeCar::getSpeedDamping();
    EXPECT_FLOAT_EQ(saved, 0.25f);
    // Values out of range are dropped, not clamped: 1.5 leaves 0.25 in place instead of giving 1.
    for (float ignored : {1.5f, -0.1f}) {
        BPPathPipeCar::setSpeedDamping(ignored);
        EXPECT_FLOAT_EQ(BPPathPipeCar::getSpeedDamping(), 0.25f) << ignored;
    }
    BPPathPipeCar::setSpeedDamping(1.0f);
    EXPECT_FLOAT_EQ(BPPathPipeCar::getSpeedDamping(), 1.0f);
    BPPathPipeCar::setSpeedDamping(saved);
}

TEST(PathPipeCarTest, WheelAngleWrapsOnlyAboveOneTurn) {
    struct Case {
        float angle, expected;
    };
    const double twoPi = 2.0 * M_PI;
    // The cars stand still, so advancing adds nothing and only the wrap shows: 7 becomes about
    // 0.717, while -7 stays although it is more than a turn.
    const Case cases[] = {{7.0f, (float)(7.0 - twoPi)}, {-7.0f, -7.0f}, {1.0f, 1.0f}};
    for (const Case &c : cases) {
        auto car = makeCar();
        car->setWheelAngle(c.angle);
        car->advanceWheelAngle(0.1f);
        EXPECT_FLOAT_EQ(car->getWheelAngle(), c.expected) << c.angle;
    }
    // 2 pi x radius x signed speed x step.
    auto car = makeCar();
    car->setSpeed(2);
    EXPECT_NEAR(car->getWheelAngleStep(0.5f), 2.0 * M_PI * 1.0 * 2.0 * 0.5, 1e-5);
    car->updateWheels(0.5f);
    // The angle is read back from the car because this step comes to 2 pi, right at the wrap
    // limit; the rotation must match whichever value was kept.
    GLKQuaternion q = car->getWheelRotation();
    // Spun about (0, 0, 1) = (1, 0, 0) x up by the negated angle.
    EXPECT_NEAR(q.z, std::sin(-car->getWheelAngle() / 2), 1e-6f);
    EXPECT_NEAR(q.w, std::cos(-car->getWheelAngle() / 2), 1e-6f);
}

TEST(PathPipeCarTest, NeutralAnswersWithoutAPath) {
    BPPathPipeCar car(nullptr, 2, BPPathPipeCar::getDefaultWheelParameters(), GLKVector3Make(1, 2, 3),
                      GLKVector3Make(4, 1, 2), 1.0f, GLKVector3Make(1, 0, 0));
    EXPECT_EQ(car.findIterator(), nullptr);
    EXPECT_EQ(car.getTimePerDistance(), 1.0f);
    EXPECT_EQ(car.getPathTangent().x, 0.0f);
    // Without a path the offset is ignored and the car's own position answers, here y = 2.
    EXPECT_EQ(car.getPathPointWithOffset(GLKVector3Make(5, 5, 5)).y, 2.0f);
    // A made-up non-null address, never followed, to show that a failed call clears the pointer.
    // The other outputs may be null.
    BPPathPipe *pipe = reinterpret_cast<BPPathPipe *>(1);
    EXPECT_FALSE(car.getPathPosition(&pipe, nullptr, nullptr));
    EXPECT_EQ(pipe, nullptr);
    // Without a model the nominal size stands in.
    GLKVector3 size = car.getCarSize();
    EXPECT_EQ(size.x, 4.0f);
    EXPECT_EQ(size.y, 2.0f);
    EXPECT_EQ(size.z, 2.0f);
    EXPECT_EQ(car.getCarWidth(), 2.0f);
    // The iterator is made on demand and knows its car.
    ASSERT_NE(car.getIterator(), nullptr);
    EXPECT_EQ(car.getIterator()->getUserData(), &car);
    // Having an iterator is not enough; until the car is placed on a path there is still no
    // position to give.
    EXPECT_FALSE(car.getPathPosition(&pipe, nullptr, nullptr));
    car.releaseIterator();
    // findIterator only looks, while getIterator would make a new one here and hide the release.
    EXPECT_EQ(car.findIterator(), nullptr);
}
