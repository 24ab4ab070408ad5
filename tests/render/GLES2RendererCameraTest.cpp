/*
 * Pins down the numbers the renderer's camera code produces: default eyes, projection and view
 * matrices, cull planes, and the answers to drags, keys and pans. The tests never call setupGL;
 * they put values into a GLES2Renderer, run one of its update steps and compare what comes out
 * with hand-worked figures or an independent calculation. User input is queued as pending amounts
 * that a later applyUserRotate or updateCamera consumes, so queuing has to come before the update.
 * The camera target node and the GL thread are process-wide state, which the tests that set them
 * also clear. Tests that need a frustum go through applyCamera first.
 */
#include "core/GLES2.h"
#include "render/GLES2Renderer.h"
#include "scene/GLES2Frustum.h"
#include "scene/GLES2Node.h"
#include "scene/GLES2World.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr float kPi = 3.14159265f;

// A tolerance of 0 asks for exact equality, which the default and following cameras are held to.
// The text in what names the failing case, since the reported line is here and not in the test.
void expectVector(GLKVector3 actual, GLKVector3 expected, float tolerance, const std::string &what) {
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

// A camera-target node for the length of a test.
class TargetNode {
public:
    // Registers the node as the one static camera target, so only one of these should live at a
    // time. The destructor clears the registration, otherwise the next test would start with a
    // target.
    explicit TargetNode(GLKVector3 position)
        : _node(std::make_unique<GLES2Node>(0, position, GLKQuaternionIdentity, 1.0f)) {
        GLES2Node::setCameraTargetNode(_node.get());
    }
    ~TargetNode() { GLES2Node::setCameraTargetNode(nullptr); }
    GLES2Node *get() const { return _node.get(); }
    // Frees the node early without calling setCameraTargetNode, so a test can watch the renderer
    // cope with a followed node that has gone.
    void destroy() { _node.reset(); }

private:
    std::unique_ptr<GLES2Node> _node;
};

// A renderer with a valid frustum for an 800 x 600 view.
void applyCamera(GLES2Renderer &renderer) {
    // The camera carries a viewport size of its own, so both it and the renderer are given 800 x
    // 600. The edited copy must be stored with setCamera before projection and view are applied,
    // because getFrustum is read from the renderer afterwards.
    renderer.setViewSize(800, 600);
    GLES2RendererCamera camera = renderer.getCamera();
    camera.viewportWidth = 800;
    camera.viewportHeight = 600;
    renderer.setCamera(camera);
    renderer.applyCameraProjection(camera);
    renderer.applyCameraView(camera);
}

// Replaces the height lookup with a constant, so the limit works with the null world these tests
// pass to applyUserRotate.
class MinimumHeightRenderer : public GLES2Renderer {
public:
    float getCameraMinHeight(const GLES2RendererCamera &, GLES2World *) override { return 10.0f; }
};

// A minimum no eye can reach: every downward step gives up.
class UnreachableHeightRenderer : public GLES2Renderer {
public:
    float getCameraMinHeight(const GLES2RendererCamera &, GLES2World *) override { return 1000.0f; }
};

} // namespace

// The offset view adds the target's position to the overview eye: (0, 75, 75) + (10, 0, 5) = (10,
// 75, 80), with the direction unchanged and not normalised. Without a target, the offset, chase
// and cab types tried here fall back to the overview camera.
TEST(GLES2RendererCameraTest, DefaultCameraPerViewType) {
    GLES2Renderer renderer;
    struct Case {
        GLES2ViewType viewType;
        bool withTarget;
        GLKVector3 eye, direction, up;
    };
    const GLKVector3 overviewEye = GLKVector3Make(0, 75, 75);
    const GLKVector3 overviewDirection = GLKVector3Make(0, -75, -75);
    const GLKVector3 yUp = GLKVector3Make(0, 1, 0);
    const Case cases[] = {
        {GLES2ViewType::kOverview, false, overviewEye, overviewDirection, yUp},
        {GLES2ViewType::kTop, false, GLKVector3Make(0, 5, 0), GLKVector3Make(0, -5, 0), GLKVector3Make(0, 0, -1)},
        {GLES2ViewType::kOffset, true, GLKVector3Make(10, 75, 80), overviewDirection, yUp},
        {GLES2ViewType::kFrontChase, false, overviewEye, overviewDirection, yUp},
        {GLES2ViewType::kCabRight, false, overviewEye, overviewDirection, yUp},
        {GLES2ViewType::kOffset, false, overviewEye, overviewDirection, yUp},
    };
    for (const Case &c : cases) {
        // Lives for one pass of the loop, so its destructor has cleared the target before the next
        // case asks for a camera.
        std::unique_ptr<TargetNode> target;
        if (c.withTarget) {
            target = std::make_unique<TargetNode>(GLKVector3Make(10, 0, 5));
        }
        GLES2RendererCamera camera = renderer.getDefaultCamera(c.viewType);
        std::string what = "view type " + std::to_string(static_cast<int>(c.viewType));
        expectVector(camera.eye, c.eye, 0, what);
        expectVector(camera.direction, c.direction, 0, what);
        expectVector(camera.up, c.up, 0, what);
        EXPECT_EQ(camera.fovY, 65.0f);
        EXPECT_EQ(camera.zFar, 1000.0f);
        EXPECT_EQ(camera.viewportWidth, 100.0f);
    }
}

// The same vector is passed in three times and compared whole, so getViewTypeList has to replace
// the old contents and not append to them.
TEST(GLES2RendererCameraTest, ViewTypeListFollowsTargetAndEditMode) {
    GLES2Renderer renderer;
    std::vector<GLES2ViewType> list;
    renderer.getViewTypeList(list);
    EXPECT_EQ(list, (std::vector<GLES2ViewType>{GLES2ViewType::kOverview}));
    TargetNode target(GLKVector3Make(0, 0, 0));
    renderer.getViewTypeList(list);
    EXPECT_EQ(list, (std::vector<GLES2ViewType>{GLES2ViewType::kOverview, GLES2ViewType::kCabFront,
                                                GLES2ViewType::kChase, GLES2ViewType::kFrontChase}));
    EXPECT_TRUE(renderer.isViewTypeAvailable(GLES2ViewType::kChase));
    EXPECT_FALSE(renderer.isViewTypeAvailable(GLES2ViewType::kTop));
    // The target is still registered here. Edit mode wins over it: the cab and chase types leave
    // the list and the top view joins it.
    renderer.setEditMode(true);
    renderer.getViewTypeList(list);
    EXPECT_EQ(list, (std::vector<GLES2ViewType>{GLES2ViewType::kOverview, GLES2ViewType::kTop}));
}

// The first update lands exactly on the offset eye, with no trailing from an earlier position.
// After the node is gone, the next update itself changes the view type, so callers need not reset
// it.
TEST(GLES2RendererCameraTest, FollowedNodeGoneFallsBackToTheOverview) {
    GLES2Renderer renderer;
    TargetNode target(GLKVector3Make(10, 0, 5));
    renderer.setViewType(GLES2ViewType::kOffset);
    renderer.updateCamera(0.016f);
    expectVector(renderer.getCamera().eye, GLKVector3Make(10, 75, 80), 0, "following");
    expectVector(renderer.getCamera().direction, GLKVector3Make(0, -75, -75), 0, "looking at the node");
    target.destroy();
    renderer.updateCamera(0.016f);
    EXPECT_EQ(renderer.getViewType(), GLES2ViewType::kOverview);
    expectVector(renderer.getCamera().eye, GLKVector3Make(0, 75, 75), 0, "overview");
}

// Element 11 tells the two projections apart: 0 leaves w at 1 for the orthographic top view, -1
// copies the depth into w for the perspective one.
TEST(GLES2RendererCameraTest, ProjectionByViewTypeAndZoom) {
    GLES2Renderer renderer;
    renderer.setViewType(GLES2ViewType::kTop);
    GLKMatrix4 m;
    for (float zoom : {1.0f, 4.0f}) {
        renderer.setCameraZoom(zoom);
        ASSERT_TRUE(renderer.getProjectionMatrix(renderer.getCamera(), m));
        // An orthographic matrix holds 2 / width in element 0, so inverting it gives the visible
        // width: 100 units at zoom 1, 25 at zoom 4.
        EXPECT_NEAR(2.0f / m.m[0], 100.0f / zoom, 1e-3f) << "orthographic width at zoom " << zoom;
        EXPECT_EQ(m.m[11], 0.0f);
    }
    renderer.setViewType(GLES2ViewType::kOverview);
    renderer.setViewSize(100, 100);
    renderer.setCameraZoom(2);
    ASSERT_TRUE(renderer.getProjectionMatrix(renderer.getCamera(), m));
    // Zoom divides the field of view: 65 degrees at zoom 2 becomes 32.5. Element 5 is the
    // cotangent of half of that, 16.25 degrees, or about 3.43.
    EXPECT_NEAR(m.m[5], 1.0f / std::tan(32.5f / 2.0f * kPi / 180.0f), 1e-4f);
    EXPECT_EQ(m.m[11], -1.0f);
}

// The same request of +100 degrees gives -90 in the cab types and -45 in the chase types, so there
// the sign is turned round and the amount limited. The overview keeps the full 100 degrees with
// its sign.
TEST(GLES2RendererCameraTest, PitchLimitsByViewType) {
    struct Case {
        GLES2ViewType viewType;
        float pitch;
    };
    const Case cases[] = {{GLES2ViewType::kCabBack, -kPi / 2},
                          {GLES2ViewType::kCabFront, -kPi / 2},
                          {GLES2ViewType::kFrontChase, -kPi / 4},
                          {GLES2ViewType::kChase, -kPi / 4},
                          {GLES2ViewType::kOverview, 100 * kPi / 180}};
    for (const Case &c : cases) {
        // Offsets add up within a renderer, so a new one per case keeps the previous pitch out.
        GLES2Renderer renderer;
        renderer.setViewType(c.viewType);
        renderer.addCameraRotation(0, 100);
        EXPECT_NEAR(renderer.getCameraPitchOffset(), c.pitch, 1e-5f) << static_cast<int>(c.viewType);
    }
}

// The two requests add up to 40 degrees. One step moves all of it into the yaw offset and empties
// the pending amount, but eases the rotation only half the way from identity: 20 degrees about y,
// a quaternion of about (0, 0.174, 0, 0.985).
TEST(GLES2RendererCameraTest, PendingTurnIsTakenHalfwayEachFrame) {
    GLES2Renderer renderer;
    renderer.addUserRotateH(30);
    renderer.addUserRotateH(10);
    renderer.applyUserRotate(nullptr, 0.016f);
    GLKQuaternion expected = GLKQuaternionMakeWithAngleAndAxis(20 * kPi / 180, 0, 1, 0);
    GLKQuaternion q = renderer.getUserRotation();
    EXPECT_NEAR(q.x, expected.x, 1e-5f);
    EXPECT_NEAR(q.y, expected.y, 1e-5f);
    EXPECT_NEAR(q.z, expected.z, 1e-5f);
    EXPECT_NEAR(q.w, expected.w, 1e-5f);
    EXPECT_EQ(renderer.getPendingRotateH(), 0.0f);
    EXPECT_NEAR(renderer.getCameraYawOffset(), 40 * kPi / 180, 1e-5f);
}

// A pitch of 100 degrees from the default camera would carry it over the vertical, so neither
// rotation nor pitch offset may change. The pending amount is still emptied; left in place, it
// would be tried again in the next frame.
TEST(GLES2RendererCameraTest, UpsideDownTurnIsRefused) {
    GLES2Renderer renderer;
    renderer.addUserRotateV(100);
    renderer.applyUserRotate(nullptr, 0.016f);
    GLKQuaternion q = renderer.getUserRotation();
    EXPECT_EQ(q.w, 1.0f);
    EXPECT_EQ(renderer.getCameraPitchOffset(), 0.0f);
    EXPECT_EQ(renderer.getPendingRotateV(), 0.0f);
    renderer.addUserRotateV(20); // a small turn is kept
    renderer.applyUserRotate(nullptr, 0.016f);
    // w is the cosine of half the angle, so it is below 1 as soon as some turn was accepted.
    // Halfway to 20 degrees gives cos(5 degrees), about 0.996.
    EXPECT_LT(renderer.getUserRotation().w, 1.0f);
}

// The eye starts 75 high at 45 degrees above the ground, some 106 units from its target. Twenty
// requests of -3 degrees ask for 60 degrees, which would swing it to 15 degrees below the ground,
// so the limit of 10 has to step in on the way.
TEST(GLES2RendererCameraTest, MinimumHeightStopsADownwardPitch) {
    MinimumHeightRenderer guarded;
    GLES2Renderer free;
    float lowest = 1e9f;
    for (int frame = 0; frame < 80; frame++) {
        // The cast gives both list elements the type GLES2Renderer *; the braces can't deduce a
        // common type from a derived and a base pointer.
        for (GLES2Renderer *renderer : {(GLES2Renderer *)&guarded, &free}) {
            // The remaining 60 frames add no input. They let the halfway easing settle, so the
            // limit is also checked while the rotation catches up with the offsets.
            if (frame < 20) {
                renderer->addUserRotateV(-3);
            }
            renderer->applyUserRotate(nullptr, 0.016f);
        }
        float height = guarded.getWorldEyePosition().eye.y;
        lowest = std::min(lowest, height);
        // Checked in each frame and not just at the end, because an eye that dips under the
        // minimum and comes back would be visible as a jolt.
        ASSERT_GE(height, 10.0f - 1e-3f) << "frame " << frame;
    }
    // One degree of pitch moves the eye about 1.9 units at this height.
    EXPECT_LE(lowest, 12.0f);
    EXPECT_LT(free.getWorldEyePosition().eye.y, 5.0f); // without a minimum it goes lower
}

// Giving up on the minimum height during a drag is reported by trace lines,
// which a terminal sees only while tracing is on.
TEST(GLES2RendererCameraTest, GivingUpOnTheMinimumHeightPrintsOnlyWhileTracing) {
    struct Case {
        const char *name;
        bool tracing;
        bool printed;
    };
    const Case cases[] = {{"quiet", false, false}, {"tracing", true, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the renderer is made and undone at the end of the pass, so the tracing state
        // of one case does not reach the next.
        ScopedTracing tracing(c.tracing);
        UnreachableHeightRenderer renderer;
        LogCapture::Start();
        // The eye starts at 75 and the minimum is 1000, so a downward step has no acceptable
        // height to stop at.
        for (int step = 0; step < 5; step++) {
            renderer.addUserRotateV(-3);
            renderer.applyUserRotate(nullptr, 0.016f);
        }
        const std::string log = LogCapture::Stop();
        EXPECT_EQ(c.printed, log.find("NG! saveUserRotateY=") != std::string::npos) << log;
        // The quiet case must print nothing at all, which is stricter than lacking the one line.
        // The traced case may print other lines too.
        if (!c.printed) {
            EXPECT_EQ("", log);
        }
    }
}

// A view matrix has to put the eye at the origin and look along -z. Together the two checks pin
// its translation and viewing axis, with and without a user turn; roll about that axis is not
// covered.
TEST(GLES2RendererCameraTest, ViewMatrixMapsTheWorldEyeToTheOrigin) {
    struct Case {
        GLES2ViewType viewType;
        float yaw, pitch; // degrees
    };
    const Case cases[] = {{GLES2ViewType::kOverview, 0, 0},
                          {GLES2ViewType::kOverview, 35, -20},
                          {GLES2ViewType::kOverview, -120, 15},
                          {GLES2ViewType::kCabBack, 60, 30},
                          {GLES2ViewType::kTop, 45, 0}};
    for (const Case &c : cases) {
        GLES2Renderer renderer;
        renderer.setViewType(c.viewType);
        // In this product the right-hand factor acts first: the pitch about x, then the yaw about
        // the world's y. Swapped, the yaw would turn about a tilted axis.
        renderer.setUserRotation(
            GLKQuaternionMultiply(GLKQuaternionMakeWithAngleAndAxis(c.yaw * kPi / 180, 0, 1, 0),
                                  GLKQuaternionMakeWithAngleAndAxis(c.pitch * kPi / 180, 1, 0, 0)));
        GLES2RendererCameraPosition world = renderer.getWorldEyePosition();
        GLKMatrix4 view;
        renderer.getViewMatrix(renderer.getCamera(), view);
        std::string what = "type " + std::to_string(static_cast<int>(c.viewType)) + " yaw " + std::to_string(c.yaw);
        EXPECT_NEAR(GLKVector3Length(world.direction), 1.0f, 1e-5f) << what;
        // The eye is a point and needs the translation, so it goes through the projecting multiply
        // with w = 1. The direction below uses the multiply that takes w as 0 and so ignores
        // translation.
        expectVector(GLKMatrix4MultiplyAndProjectVector3(view, world.eye), GLKVector3Make(0, 0, 0), 1e-3f, what);
        expectVector(GLKMatrix4MultiplyVector3(view, world.direction), GLKVector3Make(0, 0, -1), 1e-5f, what);
    }
}

// The node sits at the origin, which the default camera looks straight at. A type that orbits its
// target would keep it in the middle whatever the turn, hence the view type that turns about the
// eye.
TEST(GLES2RendererCameraTest, NodeTurnedOutOfViewIsCulled) {
    GLES2Renderer renderer;
    renderer.setViewType(GLES2ViewType::kCabBack); // turns about the eye
    applyCamera(renderer);
    GLES2Node node(0, GLKVector3Make(0, 0, 0), GLKQuaternionIdentity, 1.0f);
    ASSERT_TRUE(renderer.getFrustum()->isValid());
    EXPECT_TRUE(renderer.isNodeInFrustum(&node, true));
    EXPECT_TRUE(renderer.isNodeInFrustum(&node, false));
    // A quarter turn about y takes the node out to the side. The camera is not applied again, so
    // the cull test has to take the user's turn into account by itself.
    renderer.setUserRotation(GLKQuaternionMakeWithAngleAndAxis(kPi / 2, 0, 1, 0));
    EXPECT_FALSE(renderer.isNodeInFrustum(&node, true));
    EXPECT_FALSE(renderer.isNodeInFrustum(&node, false));
    EXPECT_FALSE(renderer.isNodeInFrustum(nullptr, true));
}

// Planes face inward: a point is kept when its plane value is zero or more for all four. The
// second case lies just inside the lower edge, at v of about 0.505 against a limit of 0.5, and so
// catches a flipped or shifted plane.
TEST(GLES2RendererCameraTest, ScreenRectPlanesKeepWhatProjectsIntoTheRect) {
    // The answer is the point's own projection, not the planes' algebra.
    const GLKMatrix4 projectionView =
        GLKMatrix4Multiply(GLKMatrix4MakePerspective(1.0f, 16.0f / 9.0f, 0.1f, 500.0f),
                           GLKMatrix4MakeLookAt(0, 40, 60, 0, 0, 0, 0, 1, 0));
    // Left, bottom, right and top as fractions of the picture, with v growing upward: the middle
    // half across and the upper half.
    const GLKVector4 rect = GLKVector4Make(0.25f, 0.5f, 0.75f, 1.0f);
    GLKVector4 planes[4];
    GLES2Renderer::makeScreenRectPlanes(projectionView, rect, planes);
    struct Case {
        const char *name;
        GLKVector3 point;
    };
    const Case cases[] = {{"beyond the target, upper middle", GLKVector3Make(0, 0, -20)},
                          {"the target, at the rect's lower edge", GLKVector3Make(0, 0.5f, 0)},
                          {"near the eye, lower half", GLKVector3Make(0, 0, 40)},
                          {"far left", GLKVector3Make(-80, 0, -20)},
                          {"far right", GLKVector3Make(80, 0, -20)},
                          {"above the picture", GLKVector3Make(0, 60, -20)}};
    for (const Case &c : cases) {
        const GLKVector4 clip = GLKMatrix4MultiplyVector4(projectionView, GLKVector4Make(c.point.x, c.point.y, c.point.z, 1));
        const float u = (clip.x / clip.w + 1) / 2, v = (clip.y / clip.w + 1) / 2;
        // Without the test on w, a point behind the eye could divide to a u and v inside the rect,
        // because both signs flip.
        const bool projected = clip.w > 0 && u >= rect.x && u <= rect.z && v >= rect.y && v <= rect.w;
        bool kept = true;
        for (const GLKVector4 &plane : planes) {
            kept = kept && plane.x * c.point.x + plane.y * c.point.y + plane.z * c.point.z + plane.w >= 0;
            // With a unit normal the plane value is a distance in world units, so it can be
            // compared with a radius.
            EXPECT_NEAR(std::sqrt(plane.x * plane.x + plane.y * plane.y + plane.z * plane.z), 1.0f, 1e-5f) << c.name;
        }
        EXPECT_EQ(kept, projected) << c.name << " u " << u << " v " << v;
    }
}

TEST(GLES2RendererCameraTest, ShadowCasterPlanesKeepWhatShadesTheView) {
    // The answer walks the caster's shadow ray in small steps and asks whether
    // a step lands in the camera's picture, not the planes' algebra.
    const GLKMatrix4 camera = GLKMatrix4Multiply(GLKMatrix4MakePerspective(1.0f, 16.0f / 9.0f, 0.1f, 150.0f),
                                                 GLKMatrix4MakeLookAt(0, 40, 60, 0, 0, 0, 0, 1, 0));
    const GLKVector3 light = GLKVector3Make(70, 70, 70);
    const GLKMatrix4 lightBox = GLKMatrix4Multiply(GLKMatrix4MakeOrtho(-150, 150, -150, 150, 0.1f, 600),
                                                   GLKMatrix4MakeLookAt(light.x, light.y, light.z, 0, 0, 0, 0, 1, 0));
    // Points from the scene to the light, so a shadow travels against it and the walk below
    // subtracts it.
    const GLKVector3 towardLight = GLKVector3Normalize(light);
    GLKVector4 planes[GLES2Renderer::kMaxViewCullPlanes];
    const int count = GLES2Renderer::makeShadowCasterPlanes(camera, lightBox, towardLight, planes);
    auto shadowInView = [&](GLKVector3 caster) {
        // Starts at 0, so a caster that is itself in the picture counts at once. The one at (35,
        // 35, 35) reaches the origin, the middle of the view, after about 60.6 units.
        for (float t = 0; t < 400; t += 0.25f) {
            const GLKVector3 p = GLKVector3Subtract(caster, GLKVector3MultiplyScalar(towardLight, t));
            const GLKVector4 clip = GLKMatrix4MultiplyVector4(camera, GLKVector4Make(p.x, p.y, p.z, 1));
            if (clip.w > 0 && std::fabs(clip.x) <= clip.w && std::fabs(clip.y) <= clip.w && std::fabs(clip.z) <= clip.w) {
                return true;
            }
        }
        return false;
    };
    struct Case {
        const char *name;
        GLKVector3 caster;
        bool kept;
    };
    // The caster at (-200, 0, 0) is about 141 units to the side in the light's box, inside its
    // 150, so only the view's planes can reject it. The one at (-400, 0, 400) is about 566 to the
    // side and lies outside the box.
    const Case cases[] = {{"in the view", GLKVector3Make(0, 0, 0), true},
                          {"out of the view on the light's side, shading its middle", GLKVector3Make(35, 35, 35), true},
                          {"left of the view, its shadow going further left", GLKVector3Make(-200, 0, 0), false},
                          {"behind the eye", GLKVector3Make(0, 60, 120), false},
                          {"beside the view, light side", GLKVector3Make(120, 0, 0), true},
                          {"beyond the light's box", GLKVector3Make(-400, 0, 400), false}};
    for (const Case &c : cases) {
        bool kept = true;
        // Only the first count entries are filled; the array is sized for the largest possible
        // number.
        for (int i = 0; i < count; i++) {
            const GLKVector4 &plane = planes[i];
            kept = kept && plane.x * c.caster.x + plane.y * c.caster.y + plane.z * c.caster.z + plane.w >= 0;
            EXPECT_NEAR(std::sqrt(plane.x * plane.x + plane.y * plane.y + plane.z * plane.z), 1.0f, 1e-5f) << c.name;
        }
        // Compares the walk with the table first, so a wrong expectation shows up separately from
        // a wrong plane.
        EXPECT_EQ(shadowInView(c.caster), c.kept) << c.name;
        EXPECT_EQ(kept, c.kept) << c.name;
    }
}

TEST(GLES2RendererCameraTest, ViewCullPlanesNarrowTheDrawingThreadsTest) {
    // The narrowing is tied to the drawing thread, so this thread is registered as that one. The
    // matching clear at the end keeps later tests from inheriting it.
    GLES2::getInstance()->setGLThread();
    GLES2Renderer renderer;
    applyCamera(renderer);
    // The plane y = 0 facing up, whose value is simply the height: -3 is dropped, 3 is kept.
    const GLKVector4 aboveWater = GLKVector4Make(0, 1, 0, 0);
    struct Case {
        const char *name;
        GLKVector3 position;
        int planeCount;
        bool planesAlone;
        bool drawn;
    };
    // The cases share one renderer and depend on their order, since planes stay set until replaced
    // or cleared. A count of -1 means clear. With planes alone the frustum is not asked, so a node
    // at z = 100000, far behind the eye, is still drawn; clearing must bring the frustum test
    // back.
    const Case cases[] = {
        {"under the kept side, no planes", GLKVector3Make(0, -3, 0), 0, false, true},
        {"under the kept side", GLKVector3Make(0, -3, 0), 1, false, false},
        {"on the kept side", GLKVector3Make(0, 3, 0), 1, false, true},
        {"out of the view, on the kept side", GLKVector3Make(0, 3, 100000), 1, false, false},
        {"out of the view, on the kept side of planes alone", GLKVector3Make(0, 3, 100000), 1, true, true},
        {"out of the view after planes alone are cleared", GLKVector3Make(0, 3, 100000), -1, false, false},
        {"after the planes are cleared", GLKVector3Make(0, -3, 0), -1, false, true}};
    for (const Case &c : cases) {
        GLES2Node node(0, c.position, GLKQuaternionIdentity, 1.0f);
        if (c.planeCount >= 0) {
            renderer.setViewCullPlanes(&aboveWater, c.planeCount, c.planesAlone);
        } else {
            renderer.clearViewCullPlanes();
        }
        EXPECT_EQ(renderer.isNodeInFrustum(&node, true), c.drawn) << c.name;
    }
    GLES2::getInstance()->clearGLThread();
}

// The current camera goes in at the wanted eye and comes out eased. A step of 0.1 seconds covers
// half of the 10 units in the overview and offset views, while the cab and top views take the new
// eye at once.
TEST(GLES2RendererCameraTest, FollowStepTrailsTheEye) {
    GLES2RendererCamera previous{};
    previous.eye = GLKVector3Make(0, 0, 0);
    struct Case {
        GLES2ViewType viewType;
        float expectedX;
    };
    const Case cases[] = {{GLES2ViewType::kOverview, 5},
                          {GLES2ViewType::kOffset, 5},
                          {GLES2ViewType::kCabFront, 10},
                          {GLES2ViewType::kTop, 10}};
    for (const Case &c : cases) {
        GLES2Renderer renderer;
        renderer.setViewType(c.viewType);
        GLES2RendererCamera current = previous;
        current.eye = GLKVector3Make(10, 0, 0);
        renderer.followCameraTarget(previous, current, 0.1f);
        EXPECT_NEAR(current.eye.x, c.expectedX, 1e-5f) << static_cast<int>(c.viewType);
    }
}

TEST(GLES2RendererCameraTest, KeysMoveAndTurnForOneSecond) {
    GLES2World world;
    struct Case {
        std::vector<int> pressed;
        float moved;      // along the horizontal view direction
        float pendingYaw; // degrees
    };
    // Over one second, keys 0 and 1 move by 15 units forward and back, keys 2 and 3 turn by 30
    // degrees either way, and key 6 triples whichever is held with it.
    const Case cases[] = {{{0}, 15, 0}, {{0, 6}, 45, 0}, {{1}, -15, 0}, {{2}, 0, -30}, {{3}, 0, 30}, {{3, 6}, 0, 90}};
    for (const Case &c : cases) {
        GLES2Renderer renderer;
        int32_t keys[GLES2Renderer::kKeyCount] = {};
        for (int k : c.pressed) {
            keys[k] = 1;
        }
        GLKVector3 before = renderer.getCamera().eye;
        ASSERT_TRUE(renderer.updateKeyInput(&world, keys, 1.0f));
        GLKVector3 after = renderer.getCamera().eye;
        // The default direction is (0, -1, -1) / sqrt(2): its ground part points to -z.
        EXPECT_NEAR(before.z - after.z, c.moved / std::sqrt(2.0f), 1e-4f) << c.pressed[0];
        // Moving never changes the height. The sloping direction's ground part is not stretched
        // back to unit length, so 15 units of movement cover only 15 / sqrt(2), about 10.6, on the
        // ground.
        EXPECT_EQ(after.y, before.y);
        EXPECT_NEAR(renderer.getPendingRotateH(), c.pendingYaw, 1e-4f) << c.pressed[0];
    }
    GLES2Renderer renderer;
    int32_t keys[GLES2Renderer::kKeyCount] = {};
    EXPECT_FALSE(renderer.updateKeyInput(nullptr, keys, 1.0f));
}

// A pending pan is a fraction of the picture, turned into world units by the frustum's size at the
// target's distance. In the overview that distance is about 106, so at 65 degrees and a zoom of 1
// the picture is some 135 units high and 0.2 of it moves about 27.
TEST(GLES2RendererCameraTest, PendingPanMovesTheOverviewAndTheTopView) {
    for (GLES2ViewType viewType : {GLES2ViewType::kOverview, GLES2ViewType::kTop}) {
        GLES2Renderer renderer;
        renderer.setViewType(viewType);
        renderer.setTouchMoveMode(true);
        ASSERT_TRUE(renderer.isTouchMoveMode());
        // Has to come before the pan is consumed, because the size lookup needs a valid frustum.
        applyCamera(renderer);
        float width = 0, height = 0;
        renderer.getFrustum()->getPlaneSizeAtDistance(&width, &height,
                                                      viewType == GLES2ViewType::kOverview ? std::sqrt(2.0f) * 75 : 5);
        renderer.addPendingPanX(0.1f);
        renderer.addPendingPanY(0.2f);
        renderer.updateCamera(0.016f);
        GLKVector3 pan = renderer.getCameraPanOffset();
        // Type 0 moves the target by the view's right and up turned onto the
        // ground; the top view moves against the drag.
        GLKVector3 expected = viewType == GLES2ViewType::kOverview ? GLKVector3Make(0.1f * width, 0, -0.2f * height)
                                                                   : GLKVector3Make(-0.1f * width, 0, -0.2f * height);
        expectVector(pan, expected, 1e-3f, "view type " + std::to_string(static_cast<int>(viewType)));
        EXPECT_EQ(renderer.getPendingPanX(), 0.0f);
        GLKVector3 eye = renderer.getCamera().eye;
        GLKVector3 base = viewType == GLES2ViewType::kOverview ? GLKVector3Make(0, 75, 75) : GLKVector3Make(0, 5, 0);
        expectVector(eye, GLKVector3Add(base, pan), 1e-3f, "eye follows the pan");
    }
    GLES2Renderer rotating; // touch-move mode off: the pan is dropped
    rotating.addPendingPanX(0.5f);
    // The amount is discarded and not kept back; otherwise switching touch-move mode on later
    // would make the view jump.
    rotating.updateCamera(0.016f);
    EXPECT_EQ(rotating.getPendingPanX(), 0.0f);
    expectVector(rotating.getCameraPanOffset(), GLKVector3Make(0, 0, 0), 0, "no pan");
}
