/*
 * Builds real Bullet joints between box bodies in a soft world and checks them from both sides:
 * through the joint's own getters and setters, and through the library object behind
 * getTypedConstraint(). A joint can only be made once its bodies exist, so the fixture steps the
 * world between adding bodies and adding the joint, and again before a test looks at the result.
 * Some tests then compare stored values at once, others step on and watch how the bodies move. The
 * tests hand their nodes to the world and never delete them.
 */
#include "physics/PhysicsTestUtil.h"
#include "support/LogCapture.h"

#include "physics/BPConeTwistConstraint.h"
#include "physics/BPGeneric6DConstraint.h"
#include "physics/BPHinge2Constraint.h"
#include "physics/BPHingeConstraint.h"
#include "physics/BPPoint2PointConstraint.h"
#include "physics/BPSliderConstraint.h"
#include "physics/BPSpringConstraint.h"

#include "core/GLES2ShaderManager.h"
#include "geometry/CGLESGeometry.h"

#include <BulletDynamics/ConstraintSolver/btHinge2Constraint.h>

#include <algorithm>
#include <cmath>

namespace {

// Starts from the defaults of the given type, so that a test has to write only the floats it is
// about.
BPConstraintFrameParam frameOf(int type) {
    BPConstraintFrameParam frame;
    BPConstraint::initFrameParam(frame, type);
    return frame;
}

BPConstraintLimitParam limitOf(int type) {
    BPConstraintLimitParam limit;
    BPConstraint::initLimitParam(limit, type);
    return limit;
}

// Writes three floats in a row, so the target needs room for them. The highest start used here is
// index 14, which fills 14 to 16 of the 18 frame floats.
void setVector(float *target, GLKVector3 v) {
    target[0] = v.x;
    target[1] = v.y;
    target[2] = v.z;
}

class JointGLTest : public PhysicsGLTest {
protected:
    // A node without a physics object, as the missing body A.
    BPNode *addBodiless() {
        BPNode *node = new BPNode();
        _world->addNode(node);
        return node;
    }
    BoxBody *addBox(GLKVector3 position, float mass) {
        BoxBody *body = new BoxBody(position, mass);
        _world->addNode(body);
        return body;
    }
    // Adds the joint after its bodies have been built.
    template <class Joint> Joint *addJoint(Joint *joint) {
        // The first frame builds the queued bodies and the next two take in the joint, so the
        // caller can use its library constraint on return. The bodies are already moving during
        // these frames, which is why positions are compared with a tolerance afterwards.
        run(1);
        _world->addNode(joint);
        run(2);
        return joint;
    }
};

} // namespace

TEST_F(JointGLTest, HingeWithoutBodyAKeepsBodyBOnItsPivot) {
    BoxBody *b = addBox(GLKVector3Make(0, 5, 0), 1.0f);
    BPConstraintFrameParam frame = frameOf(1);
    setVector(&frame.values[3], GLKVector3Make(-1.5f, 0, 0)); // pivot left of body B
    // The hinge axis is z, so the body swings in the xy plane.
    setVector(&frame.values[11], GLKVector3Make(0, 0, 1));
    auto *hinge = addJoint(new BPHingeConstraint(addBodiless(), b, frame, limitOf(1)));
    ASSERT_NE(hinge->getTypedConstraint(), nullptr);
    EXPECT_EQ(_world->getDynamicsWorld()->getNumConstraints(), 1);
    // Body B's centre is near (0, 5, 0) and the pivot lies 1.5 to its left, which gives about
    // (-1.5, 5, 0) in the world.
    GLKVector3 pivot = hinge->getPosition();
    EXPECT_NEAR(pivot.x, -1.5f, 0.02f);
    EXPECT_NEAR(pivot.y, 5.0f, 0.02f);

    float drift = 0.0f;
    float lowest = 5.0f;
    // Two seconds in single frames, so the largest drift and the lowest point along the way are
    // caught, not just the final state.
    for (int i = 0; i < 120; i++) {
        run(1);
        drift = std::max(drift, GLKVector3Distance(hinge->getPosition(), pivot));
        lowest = std::min(lowest, b->getPosition().y);
    }
    EXPECT_LT(drift, 0.02f);
    // It did swing down about the pivot.
    EXPECT_LT(lowest, 4.0f);
    // The arm from pivot to body centre keeps its length of 1.5 however far the body has swung.
    EXPECT_NEAR(GLKVector3Distance(b->getPosition(), pivot), 1.5f, 0.05f);
}

TEST_F(JointGLTest, JointsThatNeedBothBodiesMakeNoneWithoutBodyA) {
    BoxBody *b = addBox(GLKVector3Make(0, 5, 0), 1.0f);
    // Capturing starts before the joints are added, because the assertion is logged while they are
    // being set up.
    LogCapture::Start();
    auto *hinge2 = addJoint(new BPHinge2Constraint(addBodiless(), b, frameOf(2), limitOf(2)));
    auto *coneTwist = addJoint(new BPConeTwistConstraint(addBodiless(), b, frameOf(3), limitOf(3)));
    std::string log = LogCapture::Stop();
    EXPECT_NE(log.find("==CMisc::Assert failed"), std::string::npos);
    EXPECT_EQ(hinge2->getTypedConstraint(), nullptr);
    EXPECT_EQ(coneTwist->getTypedConstraint(), nullptr);
    EXPECT_EQ(_world->getDynamicsWorld()->getNumConstraints(), 0);
    // With no library constraint behind them, the getters still answer, with zero values or a null
    // motor.
    EXPECT_FLOAT_EQ(hinge2->getAngle1(), 0.0f);
    EXPECT_FLOAT_EQ(GLKVector3Length(hinge2->getAxis1()), 0.0f);
    EXPECT_EQ(hinge2->getAxis0Motor(), nullptr);
    GLKVector3 p = coneTwist->getPosition();
    EXPECT_FLOAT_EQ(GLKVector3Length(p), 0.0f);
}

TEST_F(JointGLTest, Generic6DofAppliesTheStoredSpringValuesAtSetUp) {
    BoxBody *a = addBox(GLKVector3Make(0, 5, 0), 0.0f);
    BoxBody *b = addBox(GLKVector3Make(0, 3, 0), 1.0f);
    auto *plain = new BPGeneric6DConstraint(a, b, frameOf(6), limitOf(6));
    auto *stiff = new BPSpringConstraint(a, b, frameOf(4), limitOf(4));
    // Set before the joint is in the world, so there is no library constraint yet. The value has
    // to be stored and applied at set-up, while plain keeps its default stiffness of 0 for
    // comparison.
    stiff->setSpringStiffness(25.0f);
    addJoint(plain);
    addJoint(stiff);
    const std::pair<BPGeneric6DConstraint *, float> cases[] = {{plain, 0.0f}, {stiff, 25.0f}};
    for (auto [joint, stiffness] : cases) {
        auto *spring = dynamic_cast<btGeneric6DofSpringConstraint *>(joint->getTypedConstraint());
        ASSERT_NE(spring, nullptr);
        // Bullet numbers the axes 0 to 2 for translation and 3 to 5 for rotation.
        for (int i = 0; i < 6; i++) {
            EXPECT_TRUE(spring->isSpringEnabled(i));
            EXPECT_FLOAT_EQ(spring->getStiffness(i), stiffness) << joint->getClassName() << " axis " << i;
            EXPECT_FLOAT_EQ(spring->getDamping(i), 0.0f);
        }
    }
    // Built: setters reach the library at once.
    plain->setSpringDamping(0.5f);
    // The static cast relies on the loop above, which has already confirmed this type with a
    // dynamic cast.
    auto *spring = static_cast<btGeneric6DofSpringConstraint *>(plain->getTypedConstraint());
    EXPECT_FLOAT_EQ(spring->getDamping(5), 0.5f);

    plain->setMotorEnabled(true);
    EXPECT_TRUE(spring->getRotationalLimitMotor(2)->m_enableMotor);
    EXPECT_TRUE(spring->getTranslationalLimitMotor()->m_enableMotor[1]);
    // Switching the motor off also switches off the spring of axis 0, a translation, but leaves
    // that of axis 3, a rotation, running.
    plain->setMotorEnabled(false);
    EXPECT_FALSE(spring->isSpringEnabled(0));
    EXPECT_TRUE(spring->isSpringEnabled(3));
}

TEST_F(JointGLTest, SliderMotorDrivesBodyBAlongXToItsLimit) {
    // Light enough that the motor's force moves them before they could sleep.
    BoxBody *driven = addBox(GLKVector3Make(2, 5, -1), 0.02f);
    // The control body: the same joint with the motor flag false. If it stays put, the travel of
    // the other body comes from the motor. They start four units apart, so they cannot touch.
    BoxBody *held = addBox(GLKVector3Make(-2, 5, -1), 0.02f);
    BPNode *fixedA = addBodiless();
    BPNode *fixedB = addBodiless();
    run(1);
    auto *slider = new BPSliderConstraint(fixedA, driven, frameOf(5), limitOf(5), true);
    _world->addNode(slider);
    _world->addNode(new BPSliderConstraint(fixedB, held, frameOf(5), limitOf(5), false));
    run(2);
    ASSERT_NE(slider->getTypedConstraint(), nullptr);
    // Three seconds, enough for the driven body to reach the type 5 default limit of one unit
    // along x.
    run(180);
    const std::pair<BoxBody *, float> cases[] = {{driven, 1.0f}, {held, 0.0f}};
    for (auto [body, travel] : cases) {
        GLKVector3 p = body->getPosition();
        float start = body == driven ? 2.0f : -2.0f;
        // Only the distance counts, not the direction along x. The y and z checks show that the
        // slider also holds the bodies against gravity.
        EXPECT_NEAR(std::fabs(p.x - start), travel, 0.05f);
        EXPECT_NEAR(p.y, 5.0f, 0.05f);
        EXPECT_NEAR(p.z, -1.0f, 0.05f);
    }
}

TEST_F(JointGLTest, HingeMotorAimsAtNineTenthsOfTheRemainingAngle) {
    BoxBody *b = addBox(GLKVector3Make(0, 5, 0), 1.0f);
    BPConstraintFrameParam frame = frameOf(1);
    setVector(&frame.values[3], GLKVector3Make(-1, 0, 0));
    setVector(&frame.values[11], GLKVector3Make(0, 0, 1));
    auto *hinge = addJoint(new BPHingeConstraint(addBodiless(), b, frame, limitOf(1)));
    run(20); // swinging: the hinge angle is not 0
    auto *library = static_cast<btHingeConstraint *>(hinge->getTypedConstraint());
    GLKQuaternion target = GLKQuaternionMakeWithAngleAndAxis(1.0f, 0, 0, 1);
    hinge->setMotorTarget(target, 2.0f);
    // Read with no world step since setMotorTarget, so this is the same angle that the motor speed
    // was worked out from. An angle of -0.5, for example, gives 0.9 * (1 - (-0.5)) = 1.35. At an
    // angle of 0 the speed would be 0.9 whether or not the angle was subtracted, hence the check
    // that it is not 0.
    float angle = library->getHingeAngle();
    EXPECT_NE(angle, 0.0f);
    EXPECT_TRUE(library->getEnableAngularMotor());
    EXPECT_NEAR(library->getMotorTargetVelocity(), 0.9f * (1.0f - angle), 1e-5f);
    EXPECT_FLOAT_EQ(library->getMaxMotorImpulse(), 2.0f);
    EXPECT_FLOAT_EQ(hinge->getTargetRotation().z, target.z);
    hinge->setMotorEnabled(false);
    EXPECT_FALSE(library->getEnableAngularMotor());
}

TEST_F(JointGLTest, Hinge2SettersReachTheAxleMotorAndTheSteeringLimits) {
    BoxBody *a = addBox(GLKVector3Make(0, 5, 0), 0.0f);
    BoxBody *b = addBox(GLKVector3Make(0, 5, 2), 1.0f);
    BPConstraintFrameParam frame = frameOf(2);
    setVector(&frame.values[8], GLKVector3Make(0, 0, 2)); // not of unit length
    setVector(&frame.values[11], GLKVector3Make(1, 0, 0));
    // The anchor is given in world coordinates, at the centre of body B.
    setVector(&frame.values[14], GLKVector3Make(0, 5, 2));
    auto *hinge2 = addJoint(new BPHinge2Constraint(a, b, frame, limitOf(2)));
    btRotationalLimitMotor2 *motor = hinge2->getAxis0Motor();
    ASSERT_NE(motor, nullptr);
    auto *library = static_cast<btHinge2Constraint *>(hinge2->getTypedConstraint());
    EXPECT_EQ(motor, library->getRotationalLimitMotor(0));
    EXPECT_EQ(hinge2->getAxis2Motor(), library->getRotationalLimitMotor(2));

    hinge2->setMotorEnabled(true);
    hinge2->setMotorTargetVelocity(3.0f);
    hinge2->setMotorMaxForce(7.0f);
    hinge2->setMotorAccumulatedImpulse(4.0f);
    hinge2->setMotorMaxLimitForce(9.0f);
    EXPECT_TRUE(motor->m_enableMotor);
    EXPECT_FLOAT_EQ(motor->m_targetVelocity, 3.0f);
    EXPECT_FLOAT_EQ(motor->m_maxMotorForce, 7.0f);
    EXPECT_FLOAT_EQ(hinge2->getMotorAccumulatedImpulse(), 4.0f);
    EXPECT_FLOAT_EQ(hinge2->getMotorMaxLimitForce(), 9.0f);

    // The axis comes back with unit length, (0, 0, 2) as (0, 0, 1), while the stored record keeps
    // the 2 at index 10, the z of the vector that starts at 8.
    GLKVector3 axis1 = hinge2->getAxis1();
    EXPECT_FLOAT_EQ(axis1.z, 1.0f);
    EXPECT_FLOAT_EQ(GLKVector3Length(axis1), 1.0f);
    EXPECT_FLOAT_EQ(hinge2->getFrameParam().values[10], 2.0f);

    const float a1 = 0.3f;
    // Equal lower and upper limits fix the steering at 0.3 radians.
    hinge2->setSteeringLowerLimit(a1);
    hinge2->setSteeringUpperLimit(a1);
    btVector3 lower, upper;
    library->getAngularLowerLimit(lower);
    library->getAngularUpperLimit(upper);
    // Bullet treats an axis whose lower limit is above its upper one as free, so 1 and -1 on x let
    // the axle spin. Steering is the z component.
    EXPECT_FLOAT_EQ(lower.x(), 1.0f);
    EXPECT_FLOAT_EQ(lower.y(), 0.0f);
    EXPECT_FLOAT_EQ(lower.z(), a1);
    EXPECT_FLOAT_EQ(upper.x(), -1.0f);
    EXPECT_FLOAT_EQ(upper.z(), a1);
    run(30);
    EXPECT_NEAR(hinge2->getAngle1(), a1, 0.05f);
}

TEST_F(JointGLTest, VelocityCommandMovesBodyB) {
    BoxBody *a = addBox(GLKVector3Make(0, 5, 0), 1.0f);
    BoxBody *b = addBox(GLKVector3Make(0, 3, 0), 1.0f);
    auto *joint = addJoint(new BPPoint2PointConstraint(a, b, frameOf(0), limitOf(0)));
    BPConstraintMotorCommand command;
    command.kind = BPConstraint::kVelocityCommand;
    command.velocity[0] = 4.0f;
    joint->addMotorCommand(false, command);
    // The first pass only starts the command; the second, half a second later, gives body B its
    // velocity. The world is not stepped in between or afterwards, so the solver cannot pass any
    // of it on to body A, which must still read exactly 0.
    joint->processMotorCommands(10.0);
    joint->processMotorCommands(10.5);
    btVector3 v = rigidBodyOf(b)->getLinearVelocity();
    EXPECT_FLOAT_EQ(v.x(), 4.0f);
    EXPECT_FLOAT_EQ(rigidBodyOf(a)->getLinearVelocity().x(), 0.0f);
}

TEST_F(JointGLTest, DebugSphereIsDrawnOnlyWithARadius) {
    // With a mass of 0 the body does not fall, so the pivot stays at (0, 5, 0), where the view
    // matrix expects it.
    BoxBody *b = addBox(GLKVector3Make(0, 5, 0), 0.0f);
    auto *joint = addJoint(new BPPoint2PointConstraint(addBodiless(), b, frameOf(0), limitOf(0)));
    ASSERT_NE(joint->getTypedConstraint(), nullptr);
    // A negative start value shows whether the call wrote a radius at all.
    float radius = -1.0f;
    joint->getWorldBoundingSphere(nullptr, &radius);
    EXPECT_FLOAT_EQ(radius, 0.001f);

    GLES2 *gl = GLES2::getInstance();
    ASSERT_TRUE(gl->useShader(GLES2ShaderManager::GetShader(GLES2ShaderId::kGouraud)));
    GLTestTarget target(32, 32);
    ASSERT_TRUE(target.isComplete());
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    gl->ortho(-1, 1, -1, 1, -10, 10);
    gl->setViewMatrix(GLKMatrix4MakeTranslation(0, -5, 0)); // the pivot at the centre
    gl->loadIdentity(GLES2::MatrixModel);
    gl->glDisable(GL_LIGHTING); // the plain debug colour

    joint->drawGL(_renderer.get(), GLKMatrix4Identity);
    // The sphere geometry is made by the first draw that needs it. This check relies on the
    // fixture destroying all geometry after each test, since the name is shared.
    EXPECT_EQ(CGLESGeometry::findNameGeometry("BPConstraint_sphere"), nullptr);
    EXPECT_EQ(target.pixel(16, 16)[0], 0);

    joint->setDebugSphereRadius(0.5f);
    joint->setDebugSphereColor(1, 0, 0);
    joint->drawGL(_renderer.get(), GLKMatrix4Identity);
    EXPECT_NE(CGLESGeometry::findNameGeometry("BPConstraint_sphere"), nullptr);
    // The view spans 2 units over 32 pixels, so a radius of 0.5 covers 8 pixels around the centre.
    // Pixel (16, 16) lies inside, and (1, 1), about 20 pixels away, lies outside.
    std::vector<uint8_t> centre = target.pixel(16, 16);
    EXPECT_GT(centre[0], 0);
    EXPECT_EQ(centre[1], 0);
    EXPECT_EQ(target.pixel(1, 1)[0], 0); // outside the sphere
    joint->getWorldBoundingSphere(nullptr, &radius);
    EXPECT_FLOAT_EQ(radius, 0.5f);
}
