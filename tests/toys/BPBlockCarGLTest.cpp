/*
 * Checks a block car both as built, reading wheel offsets, colours and joint frames from a car
 * that was not added to the world, and as driven, stepping the physics world and measuring speed
 * or distance. Control takes two stages: the pedal, direction and force calls change values the
 * car stores, and update or applyCarControls turns those into settings of the joint motors. Tests
 * that measure distance therefore let the car settle first and note its position before pressing
 * the accelerator.
 */
#include "toys/ToysTestUtil.h"

#include "physics/BPHinge2Constraint.h"
#include "toys/BPBlockCar.h"

#include <BulletDynamics/ConstraintSolver/btGeneric6DofSpring2Constraint.h>

#include <cmath>
#include <memory>

namespace {

// Compares each component within 1e-4, which leaves room for the rounding of the slanted case's
// expected offsets.
void expectVector(GLKVector3 actual, GLKVector3 expected, const char *what) {
    EXPECT_NEAR(actual.x, expected.x, 1e-4f) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-4f) << what;
    EXPECT_NEAR(actual.z, expected.z, 1e-4f) << what;
}

} // namespace

class BPBlockCarGLTest : public ToysGLTest {
protected:
    // Wheel centres sit 0.5 below the body's centre and their radius is 0.5, so from y = 1.05 the
    // wheels start with their lowest points at 0.05. The two frames run here come before the
    // caller sees the car; the world holds it from then on, and a test that wants it gone calls
    // deleteNode.
    BPBlockCar *addCar(GLKVector3 forward) {
        // Long along the way it faces, with round wheels of diameter 1.
        const bool alongX = std::fabs(forward.x) > std::fabs(forward.z);
        auto *car = new BPBlockCar(vec(0, 1.05f, 0), forward, alongX ? vec(4, 1, 2) : vec(2, 1, 4),
                                   alongX ? vec(1, 1, 0.5f) : vec(0.5f, 1, 1));
        _world->addNode(car);
        run(2);
        return car;
    }
    // Distance the body moved along the direction.
    static float travelled(GLKVector3 from, GLKVector3 to, GLKVector3 direction) {
        // Normalizing the direction keeps the result a length, and it is negative when the car
        // moved against its facing.
        return GLKVector3DotProduct(GLKVector3Subtract(to, from), GLKVector3Normalize(direction));
    }
};

TEST_F(BPBlockCarGLTest, BlockCarLayout) {
    struct Case {
        const char *name;
        GLKVector3 forward;
        int wheelType;
        GLKVector3 axle, wheel0, wheel3;
    };
    // With n the unit facing and s = (n.z, 0, -n.x), wheel 0 sits at L * n + D * s and wheel 3 at
    // the opposite corner, both 0.5 down. For (-3, 0, 0.5), n is about (-0.9864, 0, 0.1644), so
    // wheel 0 has x = -0.9864 + 4 * 0.1644 = -0.329 and z = 0.1644 + 4 * 0.9864 = 4.110.
    const Case cases[] = {
        {"facing +z", vec(0, 0, 1), 7, vec(1, 0, 0), vec(2, -0.5f, 2), vec(-2, -0.5f, -2)},
        {"facing +x", vec(1, 0, 0), 8, vec(0, 0, 1), vec(1, -0.5f, -4), vec(-1, -0.5f, 4)},
        {"facing -z", vec(0, 0, -1), 7, vec(1, 0, 0), vec(-2, -0.5f, -2), vec(2, -0.5f, 2)},
        // Mostly -x, a little +z: the longer component picks the layout
        // (x: L = 1, D = 4), whatever the signs.
        {"facing -x and a little +z", vec(-3, 0, 0.5f), 8, vec(0, 0, 1), vec(-0.328794f, -0.5f, 4.109960f),
         vec(0.328794f, -0.5f, -4.109960f)},
    };
    for (const Case &c : cases) {
        // Body 2 x 1 x 4, wheels 0.5 x 1 x 1: facing z, L = 2 and D = 1 + 1;
        // facing x, L = 1 and D = 2 + 2.
        const GLKVector3 p = vec(1, 3, -2);
        // The position is away from the origin so that a wheel's world position cannot be mistaken
        // for its offset from the body.
        BPBlockCar car(p, c.forward, vec(2, 1, 4), vec(0.5f, 1, 1));
        expectVector(car.getWheelOffset(0), c.wheel0, c.name);
        expectVector(car.getWheelOffset(3), c.wheel3, c.name);
        ASSERT_NE(car.getBody(), nullptr);
        expectVector(car.getBody()->getPosition(), p, c.name);
        EXPECT_EQ(car.getBody()->getBlockType(), 0);
        const GLKVector3 colours[4] = {vec(1, 0, 0), vec(1, 0, 1), vec(0, 0, 1), vec(0, 1, 1)};
        for (int i = 0; i < 4; i++) {
            BPBlockCar::BPBlockCarBody *wheel = car.getWheel(i);
            ASSERT_NE(wheel, nullptr);
            EXPECT_EQ(wheel->getBlockType(), c.wheelType) << c.name;
            expectVector(wheel->getBlockColor(), colours[i], c.name);
            expectVector(wheel->getPosition(), GLKVector3Add(p, car.getWheelOffset(i)), c.name);
            BPHinge2Constraint *joint = car.getJoint(i);
            ASSERT_NE(joint, nullptr);
            EXPECT_EQ(joint->getBodyA(), car.getBody());
            EXPECT_EQ(joint->getBodyB(), wheel);
            // Values 8 to 16 hold three vectors: the upright axis, the wheel's axle and the
            // joint's anchor, which is the wheel's centre in world space.
            const float *f = joint->getFrameParam().values;
            expectVector(vec(f[8], f[9], f[10]), vec(0, 1, 0), c.name);
            expectVector(vec(f[11], f[12], f[13]), c.axle, c.name);
            expectVector(vec(f[14], f[15], f[16]), wheel->getPosition(), c.name);
        }
        // Front wheels ahead along the facing, wheels 0 and 2 on one side.
        const GLKVector3 n = GLKVector3Normalize(c.forward);
        EXPECT_GT(GLKVector3DotProduct(car.getWheelOffset(0), n), 0.0f) << c.name;
        EXPECT_LT(GLKVector3DotProduct(car.getWheelOffset(2), n), 0.0f) << c.name;
        // Wheels 0 and 2 differ only along the facing, by 2 * L: 4 for the z layout and 2 for the
        // x layout.
        EXPECT_NEAR(GLKVector3Distance(car.getWheelOffset(0), car.getWheelOffset(2)),
                    c.wheelType == 7 ? 4.0f : 2.0f, 1e-5f)
            << c.name;
        EXPECT_FLOAT_EQ(car.getSteeringValue(), 0.7853982f) << c.name;
        car.stop();
        EXPECT_EQ(car.getSteeringValue(), 0.0f);
        // Stopping leaves negative zero, which compares equal to 0.0f, so only the sign bit can
        // show it.
        EXPECT_TRUE(std::signbit(car.getSteeringValue())) << c.name;
    }
}

TEST_F(BPBlockCarGLTest, ControlsRampTheEngineAndDirectionReversesIt) {
    BPBlockCar *car = addCar(vec(0, 0, 1));
    car->setDirection(-1);
    car->pressAccelerator();
    // 70 updates are about 1.17 s of pedal, enough for the force to reach its limit exactly;
    // direction -1 gives it the minus sign.
    for (int i = 0; i < 70; i++) car->update(_renderer.get(), 1.0f / 60.0f);
    EXPECT_EQ(car->getEngineForce(), -1000.0f);
    EXPECT_FLOAT_EQ(car->getEngineForceRatio(), -1.0f);
    // Wheels 2 and 3 are the rear pair, the driven one. Their motor limit is a magnitude, so it
    // stays at +1000 while the engine force is -1000.
    for (int i = 2; i < 4; i++) {
        btRotationalLimitMotor2 *spin = car->getJoint(i)->getAxis0Motor();
        ASSERT_NE(spin, nullptr);
        EXPECT_TRUE(spin->m_enableMotor);
        EXPECT_FLOAT_EQ(spin->m_targetVelocity, 6.2831855f);
        EXPECT_FLOAT_EQ(spin->m_maxMotorForce, 1000.0f);
        EXPECT_FLOAT_EQ(car->getJoint(i)->getMotorMaxLimitForce(), 1000.0f);
        EXPECT_FALSE(car->getJoint(i)->getAxis2Motor()->m_enableMotor);
    }
    car->pressBrake();
    // The engine force is gone as soon as the brake is pressed, before any update.
    EXPECT_EQ(car->getEngineForce(), 0.0f);
    car->setBrakeForce(40.0f);
    car->update(_renderer.get(), 1.0f / 60.0f);
    btRotationalLimitMotor2 *spin = car->getJoint(3)->getAxis0Motor();
    EXPECT_TRUE(spin->m_enableMotor);
    // Braking uses the same motor: it aims for zero spin with the brake force as its limit.
    EXPECT_EQ(spin->m_targetVelocity, 0.0f);
    EXPECT_FLOAT_EQ(spin->m_maxMotorForce, 40.0f);
    car->releaseBrake();
    car->releaseAccelerator();
    car->setBrakeForce(0.0f);
    car->setEngineForce(0.0f);
    car->applyCarControls();
    // With no engine or brake force left the motor is switched off, so the wheel rolls freely.
    EXPECT_FALSE(spin->m_enableMotor);
    // The front wheels hold the stored steering.
    car->setSteering(0.3f);
    car->applyCarControls();
    run(30);
    EXPECT_NEAR(car->getSteering(), 0.3f, 0.02f);
    car->setDirection(0);
    car->setEngineForce(300.0f);
    // Cleared by hand so that applyCarControls would be caught switching it on: with direction 0,
    // even an engine force of 300 must not drive the wheel.
    spin->m_enableMotor = false;
    car->applyCarControls();
    EXPECT_FALSE(spin->m_enableMotor);
}

TEST_F(BPBlockCarGLTest, BlockCarDrive) {
    struct Case {
        const char *name;
        GLKVector3 forward;
        int direction;
        // Turns the distance positive for the reversing case: a car that moved -3 along its facing
        // counts as 3.
        float sign;
    };
    const Case cases[] = {{"forward", vec(0, 0, 1), 1, 1.0f}, {"backward", vec(0, 0, 1), -1, -1.0f},
                          {"facing +x", vec(1, 0, 0), 1, 1.0f}, {"facing -z", vec(0, 0, -1), 1, 1.0f},
                          {"facing -x", vec(-1, 0, 0), 1, 1.0f}};
    for (const Case &c : cases) {
        BPBlockCar *car = addCar(c.forward);
        run(60);
        for (int i = 0; i < 4; i++) {
            btRigidBody *wheel = rigidBodyOf(car->getWheel(i));
            ASSERT_NE(wheel, nullptr);
            EXPECT_FLOAT_EQ(wheel->getFriction(), 0.5f) << c.name;
            EXPECT_FLOAT_EQ(wheel->getRestitution(), 0.1f) << c.name;
            EXPECT_EQ(wheel->getActivationState(), DISABLE_DEACTIVATION) << c.name;
        }
        EXPECT_EQ(rigidBodyOf(car->getBody())->getActivationState(), DISABLE_DEACTIVATION) << c.name;
        car->setDirection(c.direction);
        car->setSteering(0.0f);
        const GLKVector3 start = car->getBody()->getPosition();
        // 2 s at the game's step (a frame of 1/60 s six times over).
        car->pressAccelerator();
        run(20, 0.1f);
        EXPECT_GT(c.sign * travelled(start, car->getBody()->getPosition(), c.forward), 1.0f) << c.name;
        car->releaseAccelerator();
        // The next case's car is placed at the same spot, so this one has to leave the world
        // first.
        _world->deleteNode(car);
        run(1);
    }
}

TEST_F(BPBlockCarGLTest, ACarLeftStandingStillDrives) {
    BPBlockCar *car = addCar(vec(1, 0, 0));
    car->setSteering(0.0f);
    // 5 s of simulation (five fixed steps of 1/60 s a frame): long past the
    // time after which a still body would fall asleep.
    run(60, 0.1f);
    // Shows that the car really stood still, since a rolling one would not test the drive from
    // rest.
    EXPECT_LT(car->getSpeed(), 0.5f);
    const GLKVector3 start = car->getBody()->getPosition();
    car->pressAccelerator();
    run(20, 0.1f);
    EXPECT_GT(travelled(start, car->getBody()->getPosition(), vec(1, 0, 0)), 1.0f);
}

TEST_F(BPBlockCarGLTest, HoldingTheBrakeStopsTheCar) {
    BPBlockCar *car = addCar(vec(1, 0, 0));
    car->setSteering(0.0f);
    car->pressAccelerator();
    run(30, 0.1f);
    // Without real speed first, the braking below would prove nothing.
    ASSERT_GT(car->getSpeed(), 5.0f);
    // The brake held at its full force: the wheels are held still.
    car->pressBrake();
    car->setBrakeForce(100.0f);
    int frames = 0;
    while (car->getSpeed() >= 1.0f && frames < 30) {
        run(1, 0.1f);
        frames++;
    }
    EXPECT_LT(car->getSpeed(), 1.0f);
    // The cap ends the loop when the brake fails to work. A car that drops below 1 only in the
    // 30th frame passes the speed check but fails this one.
    EXPECT_LT(frames, 30);
}
