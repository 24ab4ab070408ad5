/*
 * Checks a block-built vehicle that drives on Bullet's raycast vehicle, from its controls down to
 * the pixels of its wheels. Most tests spawn one vehicle, run two frames so that its raycast
 * vehicle exists, then press a control and step the update by hand to compare forces frame by
 * frame. Controls are stored on the vehicle first and reach the wheels when they are applied, so
 * some tests read the stored value and others the wheel info. Wheels 0 and 1 are the front pair
 * and 2 and 3 the rear pair throughout. The later tests let the world simulate, to check resting,
 * driving, deletion and drawing.
 */
#include "toys/ToysTestUtil.h"

#include "core/GLES2.h"
#include "core/GLES2ShaderManager.h"
#include "toys/BPBlockVehicle.h"

#include <BulletDynamics/Vehicle/btRaycastVehicle.h>

#include <cmath>
#include <vector>

namespace {

constexpr float kStep = 1.0f / 60.0f;

} // namespace

class BPBlockVehicleGLTest : public ToysGLTest {
protected:
    // The vehicle of the drive tests, added to the world and set up.
    BPBlockVehicle *addVehicle(GLKVector3 position = vec(0, 2, 0)) {
        auto *vehicle = new BPBlockVehicle(_world.get(), position, GLKQuaternionIdentity, vec(2, 1, 4),
                                           vec(0.4f, 1, 0.4f), vec(1, 0.5f, 1.5f), 800.0f);
        _world->addNode(vehicle);
        // The raycast vehicle is created while the world runs, not in the constructor, so callers
        // could not reach the wheels without these frames.
        run(2);
        return vehicle;
    }
};

TEST_F(BPBlockVehicleGLTest, AcceleratorRampsTheEngineForceToItsLimit) {
    struct Case {
        const char *name;
        int direction;
    };
    // Both signs go through the same ramp; the direction only flips the sign of the expected
    // force.
    const Case cases[] = {{"forward", 1}, {"backward", -1}};
    for (const Case &c : cases) {
        BPBlockVehicle *vehicle = addVehicle();
        ASSERT_NE(vehicle->getRaycastVehicle(), nullptr);
        vehicle->setDirection(c.direction);
        // A fixed clock lets the press time be compared exactly, and moving it to 201 later shows
        // that a repeated press does not overwrite it.
        Platform::SetMediaTime(200.0);
        vehicle->pressAccelerator();
        EXPECT_EQ(vehicle->getAcceleratorInput().state, 1);
        EXPECT_EQ(vehicle->getAcceleratorInput().pressTime, 200.0);
        // The force grows by 1000 / 60, about 16.67, per frame: 500 at frame 30 and 1000 at frame
        // 60. The last ten frames show that it stays at the limit.
        for (int frame = 1; frame <= 70; frame++) {
            vehicle->update(_renderer.get(), kStep);
            const float expected = std::min(frame * 1000.0f / 60.0f, 1000.0f) * c.direction;
            ASSERT_NEAR(vehicle->getEngineForce(), expected, 0.05f) << c.name << " frame " << frame;
        }
        // The ramp is compared with a tolerance because float steps add up, but at the limit the
        // value has to be exact.
        EXPECT_EQ(vehicle->getEngineForce(), 1000.0f * c.direction) << c.name;
        EXPECT_FLOAT_EQ(vehicle->getEngineForceRatio(), (float)c.direction) << c.name;
        // Pressed again: the press time stays.
        Platform::SetMediaTime(201.0);
        vehicle->pressAccelerator();
        EXPECT_EQ(vehicle->getAcceleratorInput().pressTime, 200.0);
        vehicle->releaseAccelerator();
        EXPECT_EQ(vehicle->getEngineForce(), 0.0f);
        EXPECT_EQ(vehicle->getAcceleratorInput().state, 0);
        // Both cases spawn at the same place, so the first vehicle has to go before the second is
        // added.
        _world->deleteNode(vehicle);
    }
}

TEST_F(BPBlockVehicleGLTest, BrakeRampsWhileTheEngineStops) {
    BPBlockVehicle *vehicle = addVehicle();
    vehicle->pressAccelerator();
    for (int i = 0; i < 10; i++) vehicle->update(_renderer.get(), kStep);
    // Ten frames give about 167. Without a force above zero here, the zero expected after braking
    // would prove nothing.
    ASSERT_GT(vehicle->getEngineForce(), 0.0f);
    vehicle->pressBrake();
    EXPECT_EQ(vehicle->getEngineForce(), 0.0f);
    // The accelerator was never released, yet braking keeps the engine at zero on each frame.
    // Meanwhile the brake gains 100 / 60, about 1.67, per frame and arrives near 100 after these
    // 60.
    for (int i = 0; i < 60; i++) {
        vehicle->update(_renderer.get(), kStep);
        EXPECT_EQ(vehicle->getEngineForce(), 0.0f) << i;
    }
    EXPECT_NEAR(vehicle->getBrakeForce(), 100.0f, 1e-3f);
    // The sum of 60 float steps may miss 100 by a little; one more step takes it to the limit,
    // where it is exactly 100.
    vehicle->update(_renderer.get(), kStep);
    EXPECT_EQ(vehicle->getBrakeForce(), 100.0f);
    // The rear wheels get the brake.
    btRaycastVehicle *raycast = vehicle->getRaycastVehicle();
    EXPECT_NEAR(raycast->getWheelInfo(2).m_brake, 100.0f, 1e-3f);
    EXPECT_EQ(raycast->getWheelInfo(0).m_brake, 0.0f);
    vehicle->releaseBrake();
    EXPECT_EQ(vehicle->getBrakeForce(), 0.0f);
}

TEST_F(BPBlockVehicleGLTest, CoastingSetsTheDragBrakeOnce) {
    BPBlockVehicle *vehicle = addVehicle();
    // The velocity (3, 0, 4) has length 5, and 5 m/s times 3.6 gives the speed of 18 expected
    // below.
    vehicle->setLinearVelocity(vec(3, 0, 4));
    vehicle->update(_renderer.get(), kStep);
    EXPECT_FLOAT_EQ(vehicle->getBrakeForce(), 0.5f);
    EXPECT_FLOAT_EQ(vehicle->getSpeed(), 18.0f);
    // A different speed and a second update still give 0.5: the drag brake neither adds up to 1.0
    // nor grows with the speed.
    vehicle->setLinearVelocity(vec(0, 0, 9));
    vehicle->update(_renderer.get(), kStep);
    EXPECT_FLOAT_EQ(vehicle->getBrakeForce(), 0.5f);
}

// The steering input state moves from 2, returning to the middle after a release, to 0 once the
// angle is zero; steering by hand sets it to 1.
TEST_F(BPBlockVehicleGLTest, SteeringReturnsAndIsClamped) {
    BPBlockVehicle *vehicle = addVehicle();
    vehicle->setSteering(0.3f);
    vehicle->releaseSteering();
    EXPECT_EQ(vehicle->getSteeringInput().state, 2);
    float steering = 0.3f;
    int frames = 0;
    // The cap of 100 frames ends the loop if the steering never reaches exactly zero.
    while (vehicle->getSteering() != 0.0f && frames < 100) {
        vehicle->update(_renderer.get(), kStep);
        steering -= 0.6f * kStep;
        frames++;
        // After 29 frames about 0.01 is left, which is still above 0.006. Frame 30 leaves only
        // rounding error, and the snap turns that into an exact zero, which the loop condition
        // needs.
        if (std::fabs(steering) < 0.006f) steering = 0.0f;
        ASSERT_NEAR(vehicle->getSteering(), steering, 1e-5f) << frames;
    }
    // 0.3 / 0.01 per frame = 30 frames, the last one snapping from below 0.006.
    EXPECT_EQ(frames, 30);
    EXPECT_EQ(vehicle->getSteeringInput().state, 0);

    struct Case {
        const char *name;
        float value, stored;
    };
    // The limit is a quarter of pi, 45 degrees, to either side. The case inside the range has to
    // stay last, because the NaN check below expects its 0.25 to be kept.
    const Case cases[] = {{"2", 2.0f, 0.7853982f}, {"-2", -2.0f, -0.7853982f}, {"inside", 0.25f, 0.25f}};
    for (const Case &c : cases) {
        vehicle->setSteering(c.value);
        EXPECT_FLOAT_EQ(vehicle->getSteering(), c.stored) << c.name;
    }
    vehicle->setSteering(NAN);
    EXPECT_FLOAT_EQ(vehicle->getSteering(), 0.25f);
    // A full steer input of 1.0 is beyond the limit too, so it ends at the same 0.7853982.
    vehicle->steer(true, 1.0f);
    EXPECT_FLOAT_EQ(vehicle->getSteering(), 0.7853982f);
    EXPECT_EQ(vehicle->getSteeringInput().state, 1);
}

TEST_F(BPBlockVehicleGLTest, DirectionZeroKeepsForcesOffTheWheels) {
    BPBlockVehicle *vehicle = addVehicle();
    vehicle->setDirection(0);
    // The force is set after the direction, since changing the direction clears it.
    vehicle->setEngineForce(500.0f);
    vehicle->setBrakeForce(20.0f);
    vehicle->setSteering(0.2f);
    vehicle->applyVehicleControls();
    btRaycastVehicle *raycast = vehicle->getRaycastVehicle();
    for (int wheel = 2; wheel < 4; wheel++) {
        EXPECT_EQ(raycast->getWheelInfo(wheel).m_engineForce, 0.0f);
        EXPECT_EQ(raycast->getWheelInfo(wheel).m_brake, 0.0f);
    }
    // Steering still reaches the front wheels with direction 0; only engine and brake are held
    // back. The rear wheels do not steer.
    EXPECT_FLOAT_EQ(raycast->getWheelInfo(0).m_steering, 0.2f);
    EXPECT_FLOAT_EQ(raycast->getWheelInfo(1).m_steering, 0.2f);
    EXPECT_EQ(raycast->getWheelInfo(2).m_steering, 0.0f);
    vehicle->setDirection(1);
    vehicle->setEngineForce(500.0f);
    vehicle->applyVehicleControls();
    EXPECT_EQ(raycast->getWheelInfo(3).m_engineForce, 500.0f);
    // A new direction stops the engine.
    vehicle->setDirection(-1);
    EXPECT_EQ(vehicle->getEngineForce(), 0.0f);
}

TEST_F(BPBlockVehicleGLTest, WheelsHangFromTheConnectionPointsWithTheirTuning) {
    // Built by hand instead of through addVehicle, because the first checks need a vehicle that
    // has not joined the world.
    auto *vehicle = new BPBlockVehicle(_world.get(), vec(0, 2, 0), GLKQuaternionIdentity, vec(2, 1, 4),
                                       vec(0.4f, 1.0f, 0.4f), vec(1, 0.5f, 1.5f), 800.0f);
    // The name carries the wheel's dimensions: 0.5 is half the wheel height of 1.0, and 0.4 is its
    // width.
    EXPECT_EQ(vehicle->getWheelGeometryName(), "BPBlockVehicle_wheel_cylinder_x_0.500000_0.400000");
    // No raycast vehicle before the set-up: the update does nothing.
    vehicle->pressBrake();
    vehicle->update(_renderer.get(), kStep);
    EXPECT_EQ(vehicle->getBrakeForce(), 0.0f);
    vehicle->releaseBrake();
    _world->addNode(vehicle);
    run(2);
    btRaycastVehicle *raycast = vehicle->getRaycastVehicle();
    ASSERT_NE(raycast, nullptr);
    ASSERT_EQ(raycast->getNumWheels(), 4);
    // The single connection point (1, 0.5, 1.5) is mirrored in x and z. This order, front pair
    // first and +x before -x, fixes the wheel indices that the other tests rely on.
    const GLKVector3 points[4] = {vec(1, 0.5f, 1.5f), vec(-1, 0.5f, 1.5f), vec(1, 0.5f, -1.5f), vec(-1, 0.5f, -1.5f)};
    for (int i = 0; i < 4; i++) {
        const btWheelInfo &wheel = raycast->getWheelInfo(i);
        EXPECT_EQ(wheel.m_chassisConnectionPointCS, btVector3(points[i].x, points[i].y, points[i].z)) << i;
        EXPECT_EQ(wheel.m_bIsFrontWheel, i < 2) << i;
        EXPECT_FLOAT_EQ(wheel.m_wheelsRadius, 0.5f);
        EXPECT_FLOAT_EQ(wheel.m_suspensionRestLength1, 0.6f);
        EXPECT_FLOAT_EQ(wheel.m_suspensionStiffness, 20.0f);
        EXPECT_FLOAT_EQ(wheel.m_wheelsDampingRelaxation, 2.3f);
        EXPECT_FLOAT_EQ(wheel.m_wheelsDampingCompression, 4.4f);
        EXPECT_FLOAT_EQ(wheel.m_frictionSlip, 1000.0f);
        EXPECT_FLOAT_EQ(wheel.m_rollInfluence, 0.1f);
        EXPECT_EQ(wheel.m_wheelAxleCS, btVector3(-1, 0, 0));
    }
    EXPECT_EQ(raycast->getRigidBody(), rigidBodyOf(vehicle));
    // Bullet puts a resting body to sleep and then stops moving it, so a parked vehicle could not
    // drive off again if its chassis were allowed to deactivate.
    EXPECT_EQ(raycast->getRigidBody()->getActivationState(), DISABLE_DEACTIVATION);
    // The wheels are rays cast from the chassis, so they add no collision objects of their own.
    EXPECT_EQ(_world->getDynamicsWorld()->getNumCollisionObjects(), 2); // ground and chassis
    // The chassis: one box of the body size, standing on the wheel radius.
    ASSERT_EQ(vehicle->getParts().size(), 1u);
    EXPECT_FLOAT_EQ(vehicle->getParts()[0].position.y, 0.5f);
    EXPECT_FLOAT_EQ(vehicle->getParts()[0].size.z, 4.0f);
    EXPECT_FLOAT_EQ(massOf(vehicle), 800.0f);
}

// ---- driving ----

TEST_F(BPBlockVehicleGLTest, BlockVehicleDrive) {
    BPBlockVehicle *vehicle = addVehicle();
    std::vector<float> heights;
    for (int frame = 0; frame < 120; frame++) {
        run(1);
        heights.push_back(vehicle->getPosition().y);
    }
    // Resting on its suspension: still over the last half second.
    const auto last = heights.end() - 30;
    // Comparing the lowest and highest of the last 30 heights also catches a bounce that happens
    // to end where it began.
    const float low = *std::min_element(last, heights.end());
    const float high = *std::max_element(last, heights.end());
    EXPECT_LT(high - low, 0.05f);
    // Below 2 means that it dropped from its spawn height; above 0 means that the suspension holds
    // it over the ground.
    EXPECT_LT(heights.back(), 2.0f);
    EXPECT_GT(heights.back(), 0.0f);

    // Driving at the game's step (a frame of 1/60 s six times over): 2 s
    // of accelerator.
    const GLKVector3 start = vehicle->getPosition();
    vehicle->pressAccelerator();
    // Twenty steps of 0.1 s are twice the one second that the ramp needs, so the force is at its
    // full 1000 at the end. Forward is +z, and without steering x should hardly change.
    run(20, 0.1f);
    const GLKVector3 end = vehicle->getPosition();
    EXPECT_GT(end.z - start.z, 1.0f);
    EXPECT_LT(std::fabs(end.x - start.x), 0.5f);
    EXPECT_GT(vehicle->getSpeed(), 0.0f);
    EXPECT_GT(vehicle->getLinearVelocity().z, 0.0f);
    EXPECT_EQ(vehicle->getEngineForce(), 1000.0f);

    // Deleted while driving: the action leaves the world with it.
    ASSERT_EQ(_world->getDynamicsWorld()->getNumCollisionObjects(), 2);
    _world->deleteNode(vehicle);
    EXPECT_EQ(_world->getDynamicsWorld()->getNumCollisionObjects(), 1);
    // Stepping the world with a second vehicle for 60 frames would run into an action left behind
    // by the deleted one.
    auto *other = addVehicle(vec(5, 2, 5));
    run(60);
    EXPECT_LT(other->getPosition().y, 2.0f);
}

TEST_F(BPBlockVehicleGLTest, WheelsAreDrawnAsUprightDiscsBesideTheChassisOutline) {
    BPBlockVehicle *vehicle = addVehicle();
    _world->ensureDefaultLight(true);
    run(120);
    btRaycastVehicle *raycast = vehicle->getRaycastVehicle();
    ASSERT_NE(raycast, nullptr);
    // Recomputes the wheel's world transform from the chassis' current interpolated one, so that
    // the hub read next is up to date.
    raycast->updateWheelTransform(2, true);
    const btVector3 hub = raycast->getWheelInfo(2).m_worldTransform.getOrigin();
    // Wheel 2 hangs at x = 1, z = -1.5, its centre half a diameter up.
    EXPECT_NEAR(hub.x(), 1.0f, 0.02f);
    EXPECT_NEAR(hub.z(), -1.5f, 0.02f);
    EXPECT_NEAR(hub.y(), 0.5f, 0.05f);

    constexpr int kSize = 200;
    GLTestTarget target(kSize, kSize);
    ASSERT_TRUE(target.isComplete());
    target.bind();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    GLES2 *gl = GLES2::getInstance();
    ASSERT_TRUE(gl->useShader(GLES2ShaderManager::GetShader(GLES2ShaderId::kGouraud)));
    // From the +x side, a little to the front and above.
    const GLKVector3 eye = vec(7, 2, 3);
    const GLKVector3 centre = vec(0, 0.6f, 0);
    gl->perspective(45, 1, 0.1f, 100);
    gl->lookAt(eye.x, eye.y, eye.z, centre.x, centre.y, centre.z, 0, 1, 0);
    gl->loadIdentity(GLES2::MatrixModel);
    gl->glEnable(GL_LIGHTING);
    vehicle->drawGL(_renderer.get(), GLKMatrix4Identity);
    glDisable(GL_DEPTH_TEST);
    writePicture("block_vehicle_at_rest.png", kSize);

    // Rebuilds on the CPU the camera given to GL above. The angles, planes and eye must stay the
    // same in both places, or the samples land on the wrong pixels.
    const GLKMatrix4 viewProjection =
        GLKMatrix4Multiply(GLKMatrix4MakePerspective(GLKMathDegreesToRadians(45), 1, 0.1f, 100),
                           GLKMatrix4MakeLookAt(eye.x, eye.y, eye.z, centre.x, centre.y, centre.z, 0, 1, 0));
    auto pixelAt = [&](GLKVector3 point) {
        // Dividing by w gives -1 to 1, which is scaled to the 200 pixels: 0 lands on pixel 100.
        // The y axis is not flipped, so row 0 is the one at -1.
        GLKVector4 clip = GLKMatrix4MultiplyVector4(viewProjection, GLKVector4Make(point.x, point.y, point.z, 1));
        return target.pixel(static_cast<int>((clip.x / clip.w + 1) * 0.5f * kSize),
                            static_cast<int>((clip.y / clip.w + 1) * 0.5f * kSize));
    };
    // On the outer face of each right-hand wheel, 0.35 above and beside its
    // hub: inside a round wheel of radius 0.5, outside a lying disc. Dark
    // grey.
    for (float z : {1.5f, -1.5f}) {
        // An x offset of 0.2 is half the wheel width, which puts the point on the outer face. The
        // third point lies about 0.36 from the hub, still within the radius of 0.5.
        for (GLKVector3 offset : {vec(0.2f, 0.35f, 0), vec(0.2f, 0, 0.35f), vec(0.2f, -0.3f, -0.2f)}) {
            std::vector<uint8_t> p = pixelAt(GLKVector3Add(vec(1, hub.y(), z), offset));
            // Above 10 tells the wheel from the black background, below 150 keeps it dark, and
            // nearly equal channels make it grey.
            EXPECT_GT(p[0], 10) << z;
            EXPECT_LT(p[0], 150) << z;
            EXPECT_NEAR(p[0], p[1], 2) << z;
            EXPECT_NEAR(p[1], p[2], 2) << z;
        }
    }
    // Above the wheels, inside the chassis outline: no surface, only lines.
    std::vector<uint8_t> inside = pixelAt(vec(1, 1.25f, 0.1f));
    // The point's x = 1 is half the body width of 2, so a filled chassis side would show up here.
    EXPECT_LT(inside[0] + inside[1] + inside[2], 10);
}
