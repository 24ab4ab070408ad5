/*
 * Checks the block rag doll from its measurements to its animations. Most tests add a doll to the
 * world through the fixture, which runs two frames so that the parts, the optional stand and the
 * joints come into being, and then read the figure back through its getters. A stand holds the
 * hips by a spring, so position, heading and movement are tested by way of the stand, while a doll
 * without one is left to fall. The animation tests often call an attachment's update themselves,
 * which keeps the physics still and makes the distances and tick counts exact.
 */
#include "toys/ToysTestUtil.h"

#include "core/GLES2.h"
#include "core/GLES2ShaderManager.h"
#include "physics/BPSpringConstraint.h"
#include "support/LogCapture.h"
#include "toys/BPBlockRagDoll.h"
#include "toys/BPBlockRagDollAnimation.h"
#include "toys/BPBlockRagDollMotionAnimation.h"
#include "toys/BPBlockRagDollMoveAnimation.h"
#include "toys/BPBlockRagDollRotateAnimation.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr float kRagDollPi = 3.14159265358979f;
const GLKVector3 kRagDollCloth = {{0.2f, 0.3f, 0.8f}};

void ragDollExpectVector(GLKVector3 actual, GLKVector3 expected, const std::string &what, float tolerance = 1e-4f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

// The joint records are flat float arrays. In a frame record the pivot in body A starts at 0, the
// pivot in body B at 3 and the hinge axis in body A at 8.
GLKVector3 floats3(const float *v) { return GLKVector3Make(v[0], v[1], v[2]); }

// Counts the rigid-body reports and notes the report at which joints first
// existed.
class CountingDoll : public BPBlockRagDoll {
public:
    using BPBlockRagDoll::BPBlockRagDoll;
    void notifyChildSetUp(GLES2Node *child) override {
        // Joint 1 stands for all of them, being the first in the creation order. Its presence is
        // read before and after the base class handles the report, so the change is pinned to the
        // report that caused it.
        const bool before = getJoint(1) != nullptr;
        // Only rigid bodies are counted, so a report from any other kind of child leaves the
        // number alone. The count goes up before the base call, so the report that triggers the
        // joints is included in jointsAtReport.
        if (dynamic_cast<BPRigidBody *>(child) != nullptr) {
            reports++;
        }
        BPBlockRagDoll::notifyChildSetUp(child);
        if (!before && getJoint(1) != nullptr) {
            jointsAtReport = reports;
        }
        // The sleep timer as the part's settings leave it, before anything
        // later restarts it.
        for (int i = 0; i < 15; i++) {
            // Picks out the one part that this report is about; for the stand and other children
            // no index matches and nothing is stored.
            btRigidBody *body = getPart(i) == child ? rigidBodyOf(getPart(i)) : nullptr;
            if (body != nullptr) {
                deactivationTimeAtSetUp[i] = body->getDeactivationTime();
            }
        }
    }
    int reports = 0;
    int jointsAtReport = 0;
    // The value -1 marks a part that has not been reported with a body, which no expected timer
    // value can be mistaken for.
    float deactivationTimeAtSetUp[15] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
};

// Where a joint's pivot in body A and in body B lie in the world.
void worldPivots(BPConstraint *joint, GLKVector3 *a, GLKVector3 *b) {
    // A pivot is stored in its body's own axes, so it is turned by the body's rotation before the
    // body's position is added.
    const float *f = joint->getFrameParam().values;
    BPNode *bodyA = joint->getBodyA();
    BPNode *bodyB = joint->getBodyB();
    *a = GLKVector3Add(bodyA->getPosition(), GLKQuaternionRotateVector3(bodyA->getRotation(), floats3(&f[0])));
    *b = GLKVector3Add(bodyB->getPosition(), GLKQuaternionRotateVector3(bodyB->getRotation(), floats3(&f[3])));
}

} // namespace

class BPBlockRagDollGLTest : public ToysGLTest {
protected:
    // A doll of the height standing on the ground at (x, 0, z).
    CountingDoll *addDoll(bool withStand, float height = 7.5f, GLKVector3 ground = vec(0, 0, 0)) {
        // Only the height matters in the size. At 7.5 the hips centre comes out 4.25 above the
        // ground, and the other measurements scale with height / 7.5.
        const GLKVector3 size = vec(0, height, 0);
        auto *doll = new CountingDoll(withStand, 1, 1, nullptr,
                                      BPBlockRagDoll::getStandingHipsPosition(ground, size), size, kRagDollCloth, 0.0f);
        _world->addNode(doll);
        // The frames are needed before a caller may use the parts: until they are set up, the
        // getters have no joints to give.
        run(2);
        return doll;
    }
    // The doll alone drawn into the target from an eye 16 in front of it at
    // height 4 (the test's camera, not the renderer's: nothing is culled).
    void drawFromTheFront(BPBlockRagDoll *doll, GLTestTarget &target) {
        for (int i = 0; i < 15; i++) {
            // A doll can lack a part, for instance one whose size was set to zero, so each is
            // checked before use.
            if (BPNode *part = doll->getPart(i)) part->setFrustumCullingDisabled(true);
        }
        _world->ensureDefaultLight(true);
        target.bind();
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        GLES2 *gl = GLES2::getInstance();
        // On failure this leaves only the helper; the calling test goes on and then judges a
        // picture that holds just the cleared background.
        ASSERT_TRUE(gl->useShader(GLES2ShaderManager::GetShader(GLES2ShaderId::kGouraud)));
        gl->perspective(45, 1, 0.1f, 100);
        gl->lookAt(kEye.x, kEye.y, kEye.z, kCentre.x, kCentre.y, kCentre.z, 0, 1, 0);
        gl->loadIdentity(GLES2::MatrixModel);
        gl->glEnable(GL_LIGHTING);
        // Draws through the doll itself and not through the world, so other nodes cannot add light
        // to the picture.
        doll->drawGL(_renderer.get(), GLKMatrix4Identity);
        glDisable(GL_DEPTH_TEST);
    }
    // Kept on the fixture because RagDollStands builds the same view again to find where a point
    // of the figure lands in the picture. From 16 away, 45 degrees reach about 6.6 above and below
    // height 4, which takes in a default doll from the ground to its head.
    static inline const GLKVector3 kEye = {{0, 4, 16}};
    static inline const GLKVector3 kCentre = {{0, 4, 0}};
};

TEST_F(BPBlockRagDollGLTest, Dimensions) {
    struct Case {
        const char *name;
        float height;
        float s;
    };
    const Case cases[] = {{"default", 7.5f, 1.0f}, {"half", 3.75f, 0.5f}, {"double", 15.0f, 2.0f}};
    for (const Case &c : cases) {
        const GLKVector3 p = vec(1, 10, -2);
        // These dolls are never added to the world, so the sizes must be known from the
        // constructor alone.
        BPBlockRagDoll doll(false, 1, 1, nullptr, p, vec(0, c.height, 0), kRagDollCloth, 0.0f);
        const float s = c.s;
        EXPECT_FLOAT_EQ(doll.getJointRadius(), 0.125f * s) << c.name;
        // At s = 1 this is 1.25 + 1.25 + 0.5 for the thigh, shin and foot plus three gaps of 2r =
        // 0.25 each. Half the hips' height, 0.5, on top of it gives the 4.25 of the standing
        // position below.
        EXPECT_FLOAT_EQ(doll.getLegLength(), 3.75f * s) << c.name;
        ragDollExpectVector(doll.getPartSize(0), vec(2 * s, s, 1.5f * s), c.name);
        ragDollExpectVector(doll.getPartSize(4), vec(0.5f * s, 1.25f * s, 0.5f * s), c.name);
        ragDollExpectVector(doll.getPartSize(14), vec(1.25f * s, 0.5f * s, 1.75f * s), c.name);
        ragDollExpectVector(BPBlockRagDoll::getStandingHipsPosition(vec(1, 2, 3), vec(0, c.height, 0)),
                     vec(1, 2 + 4.25f * s, 3), c.name);
        // Overall: width 2 + 0.5 + 0.5 + 4r, height 3 + 2 + 1 + 3 + 10r.
        ragDollExpectVector(doll.getOverallSize(), vec(3.5f * s, 10.25f * s, 1.5f * s), c.name);
    }
    EXPECT_FLOAT_EQ(BPBlockRagDoll(vec(0, 0, 0)).getPartMass(3), -1.0f);
}

TEST_F(BPBlockRagDollGLTest, BuiltFigureStandsOnItsHips) {
    const GLKVector3 p = vec(2, 4.25f, 1);
    auto *doll = new BPBlockRagDoll(false, 1, 1, nullptr, p, vec(0, 7.5f, 0), kRagDollCloth, 0.0f);
    // A setter before set-up wins over the table.
    doll->setPartColour(2, vec(1, 0, 0));
    doll->setPartSize(7, vec(0.25f, 1.25f, 0.25f));
    _world->addNode(doll);
    // One frame creates the parts. The positions are compared to within 1e-4, so this has to
    // happen before gravity and the joints have moved anything.
    run(1);
    ASSERT_NE(doll->getPart(0), nullptr);
    ragDollExpectVector(doll->getPartPosition(0), p, "hips");
    // Head top: 0.5 + 2 + 1.5 above the hips centre.
    ragDollExpectVector(doll->getPartPosition(2), vec(2, 4.25f + 3.25f, 1), "head");
    // The +x leg's top is 0.4375 to +x of the hips centre.
    ragDollExpectVector(doll->getPartPosition(9), vec(2.4375f, 4.25f - 0.5f - 0.625f, 1), "thigh +x");
    // The parts are built touching each other, without the joint gaps: the foot's centre is at y =
    // 1 and its sole at 0.75, not on the ground.
    ragDollExpectVector(doll->getPartPosition(14), vec(2 - 0.4375f, 4.25f - 0.5f - 2.5f - 0.25f, 1), "foot -x");
    ragDollExpectVector(doll->getPartPosition(4), vec(3.25f, 4.25f + 1.5f - 0.625f - 1.25f, 1), "forearm +x");
    struct Colour {
        int index;
        GLKVector3 colour;
    };
    // Part 2 shows the colour set before set-up; the others come from the doll's own colours and
    // the cloth colour given to the constructor.
    const Colour colours[] = {{1, vec(0.9f, 0.75f, 0.63f)}, {11, vec(0.2f, 0.2f, 0.2f)}, {0, kRagDollCloth},
                              {5, kRagDollCloth}, {8, kRagDollCloth}, {2, vec(1, 0, 0)}};
    for (const Colour &c : colours) {
        const GLKVector4 got = doll->getPart(c.index)->getColor();
        ragDollExpectVector(vec(got.x, got.y, got.z), c.colour, "colour of part " + std::to_string(c.index));
    }
    ragDollExpectVector(static_cast<BPBlock *>(doll->getPart(7))->getBlockSize(), vec(0.25f, 1.25f, 0.25f), "setter size");
    for (int i = 0; i < 15; i++) {
        auto *part = dynamic_cast<BPBlockRagDoll::BodyPartBlock *>(doll->getPart(i));
        ASSERT_NE(part, nullptr) << i;
        EXPECT_EQ(part->getPartIndex(), i);
        EXPECT_EQ(part->getCollisionFilterGroup(), 16);
        // 19 is 16 + 2 + 1: the parts meet each other, static bodies and the default group. The
        // stand's group 32 is not among them.
        EXPECT_EQ(part->getCollisionFilterMask(), 19);
    }
    // The groups are given to the parts; the doll node keeps the default one.
    EXPECT_EQ(doll->getCollisionFilterGroup(), 1);
}

TEST_F(BPBlockRagDollGLTest, BuildingTwiceAndBodySettings) {
    struct Case {
        const char *name;
        bool withStand;
        float footFriction;
    };
    const Case cases[] = {{"with a stand", true, 0.0f}, {"without a stand", false, 1.0f}};
    for (const Case &c : cases) {
        CountingDoll *doll = addDoll(c.withStand);
        run(2);
        for (int i = 0; i < 15; i++) {
            btRigidBody *body = rigidBodyOf(doll->getPart(i));
            ASSERT_NE(body, nullptr) << c.name << " part " << i;
            EXPECT_FLOAT_EQ(body->getLinearDamping(), 0.05f) << c.name;
            EXPECT_FLOAT_EQ(body->getAngularDamping(), 0.85f) << c.name;
            // State 4 is the physics library's DISABLE_DEACTIVATION, so the sleeping thresholds
            // below are stored but do not put a part to sleep.
            EXPECT_EQ(body->getActivationState(), 4) << c.name;
            // The 0.8 s given at set-up is the physics library's sleep timer,
            // which joining the world restarts; a part that never sleeps
            // never runs it on.
            EXPECT_FLOAT_EQ(body->getDeactivationTime(), 0.0f) << c.name;
            EXPECT_FLOAT_EQ(doll->deactivationTimeAtSetUp[i], 0.8f) << c.name << " part " << i;
            EXPECT_FLOAT_EQ(body->getLinearSleepingThreshold(), 1.6f) << c.name;
            EXPECT_FLOAT_EQ(body->getAngularSleepingThreshold(), 2.5f) << c.name;
            // Parts 11 and 14 are the feet. On a stand they have no friction and slide along with
            // it; without one they grip the ground.
            if (i == 11 || i == 14) {
                EXPECT_FLOAT_EQ(body->getFriction(), c.footFriction) << c.name << " part " << i;
            }
        }
        LogCapture::Start();
        // The second call asks for double the height. It must be refused as a whole: the log gets
        // its one message, matched to the letter, and the hips stay 2 x 1 x 1.5 instead of
        // becoming 4 x 2 x 3.
        doll->initRagDoll(c.withStand, 1, 1, vec(0, 15, 0), kRagDollCloth);
        EXPECT_EQ(LogCapture::Stop(), "Error aleady called BPBlockRagDoll::initRagDoll\n");
        ragDollExpectVector(static_cast<BPBlock *>(doll->getPart(0))->getBlockSize(), vec(2, 1, 1.5f), c.name);
        EXPECT_NE(doll->getJoint(0), nullptr);
        // The doll is taken out and a frame run, so that the next case does not build its figure
        // inside this one.
        _world->removeNode(doll);
        run(1);
    }
}

TEST_F(BPBlockRagDollGLTest, StandAndJoints) {
    CountingDoll *doll = addDoll(true);
    // Joints only after the sixteenth report (fifteen parts and the stand).
    EXPECT_EQ(doll->jointsAtReport, 16);
    // The joints start at the neck, go on with knees, ankles, elbows and wrists in pairs, and end
    // with the waist, shoulders and hips. Each later joint therefore ties together limbs that
    // already hold.
    const std::vector<int32_t> order = {1, 9, 12, 10, 13, 3, 6, 4, 7, 0, 2, 5, 8, 11};
    EXPECT_EQ(doll->getJointCreationOrder(), order);
    // Comparing each neighbouring pair is enough to fix the order of the whole list.
    for (size_t k = 0; k + 1 < order.size(); k++) {
        // Children in creation order.
        const auto &children = doll->getChildren();
        auto at = [&](int id) { return std::find(children.begin(), children.end(), doll->getJoint(id)); };
        EXPECT_LT(at(order[k]), at(order[k + 1]));
    }
    BPBlockRagDoll::RagDollStand *stand = doll->getStand();
    ASSERT_NE(stand, nullptr);
    EXPECT_EQ(stand->getBlockType(), 5);
    // Half, three quarters and half of the height 7.5.
    ragDollExpectVector(stand->getBlockSize(), vec(3.75f, 5.625f, 3.75f), "stand size");
    // 1.5 x 3.75 is the stand's height of 5.625, so the expected mass, about 79.1, equals the
    // volume of its box.
    EXPECT_NEAR(massOf(stand), 1.5f * 3.75f * 3.75f * 3.75f, 1e-2f);
    EXPECT_EQ(stand->getCollisionFilterGroup(), 32);
    // Group 1 and the static ground.
    EXPECT_EQ(stand->getCollisionFilterMask(), 3);
    EXPECT_FALSE(stand->isVisible());
    BPSpringConstraint *spring = doll->getStandSpring();
    ASSERT_NE(spring, nullptr);
    EXPECT_FLOAT_EQ(spring->getLimitParam().values[0], 394.78f);
    // The spring joins a point 0.9375 above the stand's centre to the underside of the hips. With
    // the hips at 4.25 that point is at 3.75, which puts the stand's centre at 2.8125, half its
    // height, so it rests on the ground.
    ragDollExpectVector(floats3(&spring->getFrameParam().values[0]), vec(0, 0.9375f, 0), "stand pivot");
    ragDollExpectVector(floats3(&spring->getFrameParam().values[3]), vec(0, -0.5f, 0), "hips pivot");
    ASSERT_NE(spring->getTypedConstraint(), nullptr);
    EXPECT_FLOAT_EQ(spring->getTypedConstraint()->getBreakingImpulseThreshold(), 1000.0f);

    struct Kind {
        int id;
        const char *type;
    };
    const Kind kinds[] = {{0, "BPConeTwistConstraint"}, {1, "BPConeTwistConstraint"}, {3, "BPHingeConstraint"},
                          {4, "BPSpringConstraint"},    {9, "BPHingeConstraint"},     {11, "BPConeTwistConstraint"}};
    for (const Kind &k : kinds) {
        ASSERT_NE(doll->getJoint(k.id), nullptr) << k.id;
        EXPECT_STREQ(doll->getJoint(k.id)->getClassName(), k.type) << k.id;
    }
    struct Limit {
        const char *name;
        int id;
        float first, second;
    };
    // Angles are in radians: 1.9634954 is 112.5 degrees, 2.3561945 is 135 and -0.31415927 is -18.
    // For the hinges the two numbers are the lower and upper stop, for the cone joints the two
    // swing spans.
    const Limit limits[] = {
        {"elbow", 3, 0.0f, 1.9634954f},         {"elbow -x", 6, 0.0f, 1.9634954f},
        {"knee", 9, 0.0f, 2.3561945f},          {"knee -x", 12, 0.0f, 2.3561945f},
        {"ankle", 10, -0.31415927f, 0.0f},      {"ankle -x", 13, -0.31415927f, 0.0f},
        {"shoulder", 2, 1.5707964f, 1.5707964f}, {"shoulder -x", 5, 1.5707964f, 1.5707964f},
        {"waist", 0, 0.7853982f, 0.7853982f},   {"hip", 8, 0.7853982f, 0.7853982f},
    };
    for (const Limit &l : limits) {
        const float *v = doll->getJoint(l.id)->getLimitParam().values;
        EXPECT_FLOAT_EQ(v[0], l.first) << l.name;
        EXPECT_FLOAT_EQ(v[1], l.second) << l.name;
        // Joints of kind 3 carry a twist as their third value, and it is held at zero.
        if (doll->getJointKind(l.id) == 3) {
            EXPECT_FLOAT_EQ(v[2], 0.0f) << l.name << " twist";
        }
    }
    // The wrists are springs whose 13 values are the stiffness followed by four vectors. Equal
    // upper and lower bounds leave no play, so the hand is held at an offset of 0.1 along y and
    // may not turn.
    for (int wrist : {4, 7}) {
        const float *v = doll->getJoint(wrist)->getLimitParam().values;
        EXPECT_FLOAT_EQ(v[0], 3947.8f);
        ragDollExpectVector(floats3(&v[1]), vec(0, 0.1f, 0), "wrist linear upper");
        ragDollExpectVector(floats3(&v[4]), vec(0, 0.1f, 0), "wrist linear lower");
        ragDollExpectVector(floats3(&v[7]), vec(0, 0, 0), "wrist angular upper");
        ragDollExpectVector(floats3(&v[10]), vec(0, 0, 0), "wrist angular lower");
    }
    struct Frame {
        int id;
        GLKVector3 a, b;
    };
    // Each pivot lies one joint radius, 0.125, outside its part: 0.5 + 0.125 above the hips'
    // centre and 1 + 0.125 below the chest's. The pivots meet in the middle, which leaves a gap of
    // 0.25 between the two parts.
    const Frame frames[] = {{0, vec(0, 0.625f, 0), vec(0, -1.125f, 0)},
                            {8, vec(0.625f, -0.625f, 0), vec(0, 0.75f, 0)},
                            {11, vec(-0.625f, -0.625f, 0), vec(0, 0.75f, 0)},
                            {2, vec(1.125f, 0.5f, 0), vec(-0.375f, 0.625f, 0)},
                            {10, vec(0, -0.75f, 0), vec(-0.25f, 0.375f, 0)}};
    for (const Frame &f : frames) {
        const float *v = doll->getJoint(f.id)->getFrameParam().values;
        ragDollExpectVector(floats3(&v[0]), f.a, "frame A of joint " + std::to_string(f.id));
        ragDollExpectVector(floats3(&v[3]), f.b, "frame B of joint " + std::to_string(f.id));
    }
    ragDollExpectVector(floats3(&doll->getJoint(9)->getFrameParam().values[8]), vec(-1, 0, 0), "knee axis");
    EXPECT_FLOAT_EQ(doll->getJoint(1)->getDebugSphereRadius(), 0.375f);
}

TEST_F(BPBlockRagDollGLTest, ARemovedFigureCanBeBuiltAgain) {
    CountingDoll *doll = addDoll(true);
    // Kept as a bare address. After the removal it is handed to isLiveObject alone and must not be
    // followed, since the part may be gone.
    BPNode *oldHips = doll->getPart(0);
    doll->removeRagDoll();
    // The frames give the world time to let go of the removed nodes before their addresses are
    // asked about.
    run(2);
    EXPECT_FALSE(GLES2Object::isLiveObject(oldHips)) << "the parts left the world";
    EXPECT_EQ(doll->getPart(0), nullptr);
    EXPECT_EQ(doll->getJoint(0), nullptr);
    EXPECT_EQ(doll->getStand(), nullptr);
    EXPECT_EQ(doll->getStandSpring(), nullptr);

    LogCapture::Start();
    // The same call that is refused on a built doll has to work here, so the removal must also
    // clear whatever marks the doll as built.
    doll->initRagDoll(true, 1, 1, vec(0, 7.5f, 0), kRagDollCloth);
    run(2);
    EXPECT_EQ(LogCapture::Stop(), "") << "no complaint about a second build";
    for (int i = 0; i < 15; i++) {
        EXPECT_NE(doll->getPart(i), nullptr) << "part " << i;
    }
    for (int id = 0; id < 14; id++) {
        EXPECT_NE(doll->getJoint(id), nullptr) << "joint " << id;
    }
    EXPECT_NE(doll->getStandSpring(), nullptr) << "the new stand holds the new hips";
}

TEST_F(BPBlockRagDollGLTest, RemovingTheStandLeavesTheFigureOnItsHips) {
    CountingDoll *doll = addDoll(true);
    // Both pointers are taken first, because the getters answer null as soon as the stand is
    // removed, while the nodes themselves leave the world in a later frame.
    BPNode *stand = doll->getStand();
    BPSpringConstraint *spring = doll->getStandSpring();
    ASSERT_NE(stand, nullptr);
    ASSERT_NE(spring, nullptr);
    doll->removeStand();
    EXPECT_EQ(doll->getStand(), nullptr);
    EXPECT_EQ(doll->getStandSpring(), nullptr);
    // With a stand the doll's position is the spring's pivot; once the spring is gone it has to
    // come from the hips instead.
    ragDollExpectVector(doll->getPosition(), doll->getPartPosition(0), "the doll is where its hips are");
    run(2);
    EXPECT_FALSE(GLES2Object::isLiveObject(stand)) << "the stand left the world";
    EXPECT_FALSE(GLES2Object::isLiveObject(spring)) << "the spring left the world";
    EXPECT_NE(doll->getJoint(0), nullptr) << "the joints stay";
}

TEST_F(BPBlockRagDollGLTest, TranslatingTheStandMovesItByTheDelta) {
    CountingDoll *doll = addDoll(true);
    const GLKVector3 from = doll->getStand()->getPosition();
    doll->translateStand(vec(1.5f, 0, -2));
    // No frame runs in between, so the stand's own movement under physics cannot blur the
    // difference.
    ragDollExpectVector(doll->getStand()->getPosition(), GLKVector3Add(from, vec(1.5f, 0, -2)), "stand");
}

TEST_F(BPBlockRagDollGLTest, WithTheUpdateSwitchOffNoPoseIsPlayed) {
    CountingDoll *doll = addDoll(true);
    run(2);
    doll->setUpdateEnabled(false);
    doll->applyPose(1, 0, true, 0.5f, 0.0f);
    run(3);
    ASSERT_EQ(doll->getPoseQueueSize(), 1u);
    // A start time of 0 marks a pose that still waits in the queue; the first update that plays it
    // writes the time in.
    EXPECT_EQ(doll->getPoseQueue()[0].start, 0.0) << "not started while switched off";
    EXPECT_EQ(doll->getJoint(1)->getMotorCommandCount(), 0u);
    doll->setUpdateEnabled(true);
    run(1);
    EXPECT_GT(doll->getPoseQueue()[0].start, 0.0) << "started once switched on";
    // The pose reaches the joints as motor commands, so a count above zero shows that it was
    // passed on and not just marked as started.
    EXPECT_GT(doll->getJoint(1)->getMotorCommandCount(), 0u);
}

TEST_F(BPBlockRagDollGLTest, AWorldThatDrawsSortedDrawsTheFigureItself) {
    CountingDoll *doll = addDoll(true);
    constexpr int kSize = 96;
    GLTestTarget target(kSize, kSize);
    ASSERT_TRUE(target.isComplete());
    struct Case {
        const char *name;
        bool sorted;
        bool drawn;
    };
    const Case cases[] = {{"plain world", false, true}, {"sorted world", true, false}};
    for (const Case &c : cases) {
        // In a sorted world the doll's own drawGL has to leave the parts out. The helper calls
        // just that method and clears the target each time, so the second picture must stay black.
        _world->setSortedDrawEnabled(c.sorted);
        drawFromTheFront(doll, target);
        int lit = 0;
        for (int y = 0; y < kSize; y += 2) {
            for (int x = 0; x < kSize; x += 2) {
                const std::vector<uint8_t> p = target.pixel(x, y);
                lit += p[0] + p[1] + p[2] > 30 ? 1 : 0;
            }
        }
        // Every second pixel is sampled both ways, 48 x 48 = 2304 in all, and more than 20 lit
        // ones count as a figure.
        EXPECT_EQ(lit > 20, c.drawn) << c.name << ": " << lit;
    }
    _world->setSortedDrawEnabled(false);
}

TEST_F(BPBlockRagDollGLTest, StandlessDoll) {
    CountingDoll *doll = addDoll(false);
    // Without a stand the fifteenth part is the last body to wait for, so the joints come one
    // report earlier.
    EXPECT_EQ(doll->jointsAtReport, 15);
    EXPECT_EQ(doll->getStand(), nullptr);
    EXPECT_EQ(doll->getJointCreationOrder().size(), 14u);
    run(240);
    // The figure has fallen, but every joint still holds its two pivots
    // together (the wrists keep their 0.1 spring offset).
    EXPECT_LT(doll->getPartPosition(2).y, 7.5f - 2.0f);
    for (int id = 0; id < 14; id++) {
        BPConstraint *joint = doll->getJoint(id);
        ASSERT_NE(joint, nullptr);
        GLKVector3 a, b;
        worldPivots(joint, &a, &b);
        // Joints 4 and 7 are the wrists.
        const float allowed = id == 4 || id == 7 ? 0.2f : 0.1f;
        EXPECT_LT(GLKVector3Distance(a, b), allowed) << "joint " << id;
    }
}

TEST_F(BPBlockRagDollGLTest, RagDollStands) {
    CountingDoll *doll = addDoll(true);
    run(240);
    // The head is built 3.25 above the hips, so this leaves little room for a bent back or neck.
    EXPECT_GT(doll->getPartPosition(2).y - doll->getPartPosition(0).y, 3.0f);
    const GLKVector3 up = doll->getUpDirection();
    // 0.95 allows a lean of about 18 degrees.
    EXPECT_GT(up.y, 0.95f);

    // The standing doll, drawn from the front.
    constexpr int kSize = 160;
    GLTestTarget target(kSize, kSize);
    ASSERT_TRUE(target.isComplete());
    drawFromTheFront(doll, target);
    const GLKVector3 eye = kEye;
    const GLKVector3 centre = kCentre;
    writePicture("ragdoll_standing.png", kSize);
    // Must repeat the projection and camera of drawFromTheFront, or the points looked up below
    // miss the figure.
    const GLKMatrix4 viewProjection =
        GLKMatrix4Multiply(GLKMatrix4MakePerspective(GLKMathDegreesToRadians(45), 1, 0.1f, 100),
                           GLKMatrix4MakeLookAt(eye.x, eye.y, eye.z, centre.x, centre.y, centre.z, 0, 1, 0));
    auto pixelAt = [&](GLKVector3 point) {
        // Dividing by w gives -1 to 1 across the picture, which is then stretched to 0 to 160. A
        // point at height 7.5 and z = 0 lies 3.5 above the view's centre: 3.5 / 6.63 = 0.53, so
        // row 122. The y is not flipped, as GL counts rows from the bottom.
        GLKVector4 clip = GLKMatrix4MultiplyVector4(viewProjection, GLKVector4Make(point.x, point.y, point.z, 1));
        return target.pixel(static_cast<int>((clip.x / clip.w + 1) * 0.5f * kSize),
                            static_cast<int>((clip.y / clip.w + 1) * 0.5f * kSize));
    };
    // The head's centre is skin-coloured (red above blue); well beside the
    // figure there is nothing.
    std::vector<uint8_t> head = pixelAt(doll->getPartPosition(2));
    EXPECT_GT(head[0], 40);
    EXPECT_GT(head[0], head[2]);
    std::vector<uint8_t> beside = pixelAt(GLKVector3Add(doll->getPartPosition(2), vec(4, 0, 0)));
    EXPECT_LT(beside[0] + beside[1] + beside[2], 10);
}

TEST_F(BPBlockRagDollGLTest, Transforms) {
    CountingDoll *doll = addDoll(true);
    ASSERT_NE(doll->getStandSpring(), nullptr);
    const GLKVector3 p = vec(3, 2.8125f, -1);
    // The position given is the stand's, while the one read back is the spring's pivot near the
    // hips. Setting and getting therefore do not mirror each other, which a caller has to allow
    // for.
    doll->setPosition(p);
    ragDollExpectVector(doll->getStand()->getPosition(), p, "stand");
    ragDollExpectVector(doll->getPosition(), doll->getStandSpring()->getPosition(), "doll position is the spring pivot");
    EXPECT_GT(GLKVector3Distance(doll->getPosition(), p), 0.5f);

    struct Heading {
        const char *name;
        GLKVector3 offset;
        float angle;
    };
    const GLKVector3 at = doll->getPosition();
    // The angle is measured from +z toward +x. The second case has a height difference of 1 that
    // must not change the result, and a target at the doll's own position gives 0.
    const Heading headings[] = {{"+z", vec(0, 0, 5), 0.0f},
                                {"+x", vec(5, 1, 0), kRagDollPi / 2},
                                {"-x", vec(-5, 0, 0), -kRagDollPi / 2},
                                {"itself", vec(0, 0, 0), 0.0f}};
    for (const Heading &h : headings) {
        EXPECT_NEAR(doll->getHeadingTo(GLKVector3Add(at, h.offset)), h.angle, 1e-4f) << h.name;
    }
    ragDollExpectVector(doll->getFacingDirection(), vec(0, 0, 1), "facing", 0.01f);
    doll->rotateStandY(kRagDollPi / 2);
    // No frame has run since the turn, so the facing has to follow the stand at once and not wait
    // for the parts to come round.
    ragDollExpectVector(doll->getFacingDirection(), vec(1, 0, 0), "turned", 0.01f);
    EXPECT_NEAR(doll->getAngleY(), kRagDollPi / 2, 0.01f);
    EXPECT_NEAR(doll->getRotationAngle(), kRagDollPi / 2, 0.01f);
}

TEST_F(BPBlockRagDollGLTest, PosesDriveTheJoints) {
    auto *doll = new BPBlockRagDoll(true, 1, 1, nullptr, vec(0, 4.25f, 0), vec(0, 7.5f, 0), kRagDollCloth, 0.0f);
    // The +x hand is never built: joint 4 is missing, the rest still join.
    doll->setPartSize(5, vec(0, 0, 0));
    _world->addNode(doll);
    run(2);
    EXPECT_EQ(doll->getPart(5), nullptr);
    EXPECT_EQ(doll->getJoint(4), nullptr);
    ASSERT_NE(doll->getJoint(3), nullptr);
    std::vector<BPBlockRagDoll::PoseCommand> commands;
    doll->makePose(1, commands, 1.0f);
    // One command for each of the 14 joints less the missing one. They run in the order of the
    // ids, so after 0, 1, 2 and 3 the entry at index 4 belongs to joint 5.
    ASSERT_EQ(commands.size(), 13u);
    EXPECT_EQ(commands[4].jointId, 5);

    // The neck control turns joint 1 by -30 degrees about z.
    doll->driveControl(5, true, 30.0f, 1.0f, 0.0f);
    EXPECT_EQ(doll->getJoint(1)->getMotorCommandCount(), 1u);
    // The target is approached over time, so it is compared only after the motor has had these
    // frames to finish.
    run(70);
    const GLKQuaternion target = doll->getJoint(1)->getTargetRotation();
    // Half the angle goes into the quaternion: about (0, 0, -0.259, 0.966) for -30 degrees.
    const GLKQuaternion expected = GLKQuaternionMakeWithAngleAndAxis(-kRagDollPi / 6, 0, 0, 1);
    for (int i = 0; i < 4; i++) {
        EXPECT_NEAR(target.q[i], expected.q[i], 1e-3f) << i;
    }
}

TEST_F(BPBlockRagDollGLTest, MoveAnimationSpeedDoesNotDependOnTheFrameRate) {
    struct Case {
        const char *name;
        float dt;
        int frames;
    };
    // Each case adds up to one second: 120, 60 and 30 frames of the matching length.
    const Case cases[] = {{"1/120", 1.0f / 120, 120}, {"1/60", 1.0f / 60, 60}, {"1/30", 1.0f / 30, 30}};
    std::vector<float> moved;
    for (const Case &c : cases) {
        CountingDoll *doll = addDoll(true);
        const GLKVector3 start = doll->getStand()->getPosition();
        auto *move = new BPBlockRagDollMoveAnimation(GLKVector3Add(doll->getPosition(), vec(10, 0, 0)), 1.0f, 0.1f);
        doll->addAttachment(move);
        // The attachment alone, the world standing still: only the stand moves.
        for (int frame = 0; frame < c.frames; frame++) {
            // Called directly and not through run, because a moving world would let the hips
            // follow and bring the target nearer.
            move->update(doll, c.dt);
        }
        moved.push_back(GLKVector3Distance(doll->getStand()->getPosition(), start));
        _world->removeNode(doll);
        run(1);
    }
    // The doll's position is the hips' pivot, which stays where it was while
    // the world stands still: the stand covers speed x time x 10.
    EXPECT_NEAR(moved[1], 10.0f, 0.1f);
    // The 1/60 case is the yardstick, and the other two may differ from it by one percent.
    EXPECT_NEAR(moved[0], moved[1], 0.01f * moved[1]);
    EXPECT_NEAR(moved[2], moved[1], 0.01f * moved[1]);
}

TEST_F(BPBlockRagDollGLTest, MoveAnimationArrives) {
    CountingDoll *doll = addDoll(true);
    const GLKVector3 start = doll->getStand()->getPosition();
    // The target is 0.05 away, inside the 0.1 given as the last argument, so the first update
    // already counts as arrival and the stand stays put.
    auto *move = new BPBlockRagDollMoveAnimation(GLKVector3Add(doll->getPosition(), vec(0.05f, 0, 0)), 1.0f, 0.1f);
    doll->addAttachment(move);
    move->update(doll, 1.0f / 30);
    // An attachment that has finished is taken off in the doll's next update, not during its own.
    run(1);
    EXPECT_TRUE(doll->getAttachments().empty());
    EXPECT_LT(std::fabs(doll->getStand()->getPosition().x - start.x), 0.01f);
    // The doll walks toward a point 4 away and gets there.
    doll->addAttachment(new BPBlockRagDollMoveAnimation(GLKVector3Add(doll->getPosition(), vec(0, 0, 4)), 2.0f, 0.3f));
    run(180);
    EXPECT_TRUE(doll->getAttachments().empty());
    // The stand is followed through 180 frames of live physics here, so the end point is checked
    // loosely.
    EXPECT_NEAR(doll->getStand()->getPosition().z, start.z + 4.0f, 0.5f);
}

TEST_F(BPBlockRagDollGLTest, TurnAnimation) {
    CountingDoll *doll = addDoll(true);
    auto *turn = new BPBlockRagDollRotateAnimation(vec(1, 0, 0), 1.0f);
    doll->addAttachment(turn);
    int ticks = 0;
    // The attachment list is checked before each call because the turn must not be touched once
    // the doll has purged it. The limit of 100 ends the loop if it never finishes.
    for (int frame = 0; frame < 100 && !doll->getAttachments().empty(); frame++) {
        // True means that a tick was carried out. Each one turns the doll by a tenth of the angle
        // still left, so the steps shrink as it comes round.
        if (turn->update(doll, 1.0f / 30)) {
            ticks++;
            if (ticks == 1) {
                // A tenth of the 90 degrees.
                EXPECT_NEAR(doll->getAngleY(), 0.1f * kRagDollPi / 2, 3e-3f);
            }
        }
        // Purges the attachment once it asked to go.
        doll->update(nullptr, 0.0f);
    }
    // 90 x 0.9^n falls below 8.1 degrees at the 23rd tick.
    EXPECT_EQ(ticks, 23);
    EXPECT_TRUE(doll->getAttachments().empty());
    const GLKVector3 facing = doll->getFacingDirection();
    // The turn stops about 8 degrees short of +x, and the cosine of that is still above 0.99.
    EXPECT_GT(facing.x, 0.99f);
}

TEST_F(BPBlockRagDollGLTest, AnimationsOnOtherNodes) {
    // A plain block has none of what these animations work on, so each of the four must ask to be
    // removed instead of failing.
    auto *block = new BPBlock(0, vec(0, 5, 0), vec(1, 1, 1), vec(1, 1, 1), 1.0f, GLKVector2Make(1, 1));
    _world->addNode(block);
    block->addAttachment(new BPBlockRagDollAnimation());
    block->addAttachment(new BPBlockRagDollMoveAnimation(vec(5, 5, 5), 1.0f, 0.1f));
    block->addAttachment(new BPBlockRagDollRotateAnimation(vec(1, 0, 0), 1.0f));
    block->addAttachment(new BPBlockRagDollMotionAnimation(0, 1.0f));
    // Captured only to keep the output quiet; what was written is not compared here.
    LogCapture::Start();
    run(3);
    LogCapture::Stop();
    EXPECT_TRUE(block->getAttachments().empty());

    // A doll without a stand can never be moved or turned.
    CountingDoll *standless = addDoll(false, 7.5f, vec(10, 0, 0));
    standless->addAttachment(new BPBlockRagDollMoveAnimation(vec(20, 5, 5), 1.0f, 0.1f));
    standless->addAttachment(new BPBlockRagDollRotateAnimation(vec(1, 0, 0), 1.0f));
    run(3);
    EXPECT_TRUE(standless->getAttachments().empty());

    // The base animation stays on a doll and writes its line per tick.
    standless->addAttachment(new BPBlockRagDollAnimation());
    LogCapture::Start();
    // With frames of 1/30 the base animation ticks once in each, hence four lines for four frames.
    run(4, 1.0f / 30);
    std::string lines;
    for (int i = 0; i < 4; i++) lines += "BPBlockRagDollAnimation::update\n";
    EXPECT_EQ(LogCapture::Stop(), lines);
    EXPECT_EQ(standless->getAttachments().size(), 1u);
}
