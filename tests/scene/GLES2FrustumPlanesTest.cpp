#include "scene/GLES2Frustum.h"
#include "render/GLES2Renderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace {

const char *const kPlaneNames[6] = {"left", "bottom", "right", "top", "near", "far"};

GLKVector3 along(GLKVector3 p, GLKVector3 n, float d) { return GLKVector3Add(p, GLKVector3MultiplyScalar(n, d)); }

// Eye at the origin looking down -z at a centre 8 units away.
std::unique_ptr<GLES2Frustum> makeFrustum(bool perspective) {
    std::unique_ptr<GLES2Frustum> frustum;
    if (perspective) {
        frustum = std::make_unique<GLES2Frustum>((float)M_PI / 2.0f, 1.0f, 1.0f, 100.0f);
    } else {
        frustum = std::make_unique<GLES2Frustum>(-5.0f, 5.0f, -4.0f, 4.0f, 1.0f, 100.0f);
    }
    frustum->setLookAt(GLKVector3Make(0, 0, 0), GLKVector3Make(0, 0, -8), GLKVector3Make(0, 1, 0));
    return frustum;
}

} // namespace

// For each of the six planes: points, spheres and boxes inside, outside and
// straddling it, in both projections.
TEST(GLES2FrustumPlanesTest, EachPlaneSeparatesInsideFromOutside) {
    for (bool perspective : {true, false}) {
        std::unique_ptr<GLES2Frustum> frustum = makeFrustum(perspective);
        ASSERT_TRUE(frustum->isValid());
        for (int i = 0; i < 6; i++) {
            std::string what = std::string(perspective ? "perspective " : "ortho ") + kPlaneNames[i];
            GLKVector3 p = frustum->getPlanePoint(i);
            GLKVector3 n = frustum->getPlaneNormal(i);
            EXPECT_NEAR(GLKVector3Length(n), 1.0f, 1e-5f) << what;
            // Keep spheres off the line of sight (which always counts as in view).
            GLKVector3 side = i >= 4 ? GLKVector3Make(0.5f, 0, 0) : GLKVector3Make(0, 0, 0);
            GLKVector3 base = GLKVector3Add(p, side);

            EXPECT_TRUE(frustum->isPointInFrustum(p)) << what;
            EXPECT_TRUE(frustum->isPointInFrustum(along(base, n, 0.5f))) << what;
            EXPECT_FALSE(frustum->isPointInFrustum(along(base, n, -3.0f))) << what;

            EXPECT_TRUE(frustum->isSphereInFrustum(along(base, n, 0.5f), 0.2f)) << what;
            EXPECT_TRUE(frustum->isSphereInFrustum(along(base, n, -0.1f), 0.2f)) << what;
            EXPECT_FALSE(frustum->isSphereInFrustum(along(base, n, -3.0f), 0.2f)) << what;

            GLKVector3 unit = GLKVector3Make(1, 1, 1);
            EXPECT_TRUE(frustum->isBoxInFrustum(along(base, n, 1.0f), unit)) << what;
            EXPECT_TRUE(frustum->isBoxInFrustum(along(base, n, -0.6f), GLKVector3Make(2, 2, 2))) << what;
            EXPECT_FALSE(frustum->isBoxInFrustum(along(base, n, -3.0f), unit)) << what;
        }
    }
}

TEST(GLES2FrustumPlanesTest, KnownPositionsAndTheLineOfSight) {
    std::unique_ptr<GLES2Frustum> perspective = makeFrustum(true);
    // The side planes run from the near rectangle (sized 2 units out) to the far one.
    EXPECT_TRUE(perspective->isPointInFrustum(GLKVector3Make(10, 0, -10)));
    EXPECT_FALSE(perspective->isPointInFrustum(GLKVector3Make(12, 0, -10)));
    EXPECT_FALSE(perspective->isPointInFrustum(GLKVector3Make(0, 0, -150)));
    EXPECT_FALSE(perspective->isPointInFrustum(GLKVector3Make(0, 0, 5)));
    // On the line of sight beyond the far plane a sphere still counts.
    EXPECT_TRUE(perspective->isSphereInFrustum(GLKVector3Make(0, 0, -500), 0.1f));
    EXPECT_FALSE(perspective->isSphereInFrustum(GLKVector3Make(5, 0, -500), 0.1f));

    std::unique_ptr<GLES2Frustum> ortho = makeFrustum(false);
    EXPECT_TRUE(ortho->isPointInFrustum(GLKVector3Make(4.9f, 3.9f, -50)));
    EXPECT_FALSE(ortho->isPointInFrustum(GLKVector3Make(5.5f, 0, -10)));
    EXPECT_FALSE(ortho->isPointInFrustum(GLKVector3Make(0, -4.5f, -10)));
    float w = 0, h = 0;
    EXPECT_FLOAT_EQ(ortho->getPlaneSizeAtDistance(&w, &h, 1000.0f), 10.0f);
    EXPECT_FLOAT_EQ(h, 8.0f);

    // A box enclosing the whole view with every corner outside is not in view.
    EXPECT_FALSE(ortho->isBoxInFrustum(GLKVector3Make(0, 0, -300), GLKVector3Make(1000, 1000, 300)));
    EXPECT_FALSE(ortho->isAnyPointInFrustum(nullptr, GLKVector3Make(0, 0, -10)));
}

TEST(GLES2FrustumPlanesTest, RendererViewTypeChoosesTheProjection) {
    GLES2Renderer renderer;
    renderer.setViewSize(200, 100);
    GLES2RendererCamera camera = GLES2Renderer().getDefaultCamera(GLES2ViewType::kOverview);
    camera.viewportWidth = 40;
    camera.viewportHeight = 20;
    GLES2Frustum frustum;
    frustum.setProjectionFromRenderer(nullptr, camera);
    EXPECT_FALSE(frustum.isStale());

    renderer.setViewType(GLES2ViewType::kTop);
    renderer.setCameraZoom(2.0f);
    frustum.setProjectionFromRenderer(&renderer, camera);
    frustum.setLookAtFromCamera(camera);
    EXPECT_FALSE(frustum.isPerspective());
    float w = 0, h = 0;
    frustum.getPlaneSizeAtDistance(&w, &h, 50.0f);
    EXPECT_FLOAT_EQ(w, 20.0f);
    EXPECT_FLOAT_EQ(h, 10.0f);

    renderer.setViewType(GLES2ViewType::kOverview);
    frustum.setProjectionFromRenderer(&renderer, camera);
    EXPECT_TRUE(frustum.isPerspective());
    EXPECT_FALSE(frustum.isValid());
    frustum.setLookAtFromCamera(camera);
    EXPECT_TRUE(frustum.isValid());
    frustum.getPlaneSizeAtDistance(&w, &h, 1.0f);
    EXPECT_NEAR(w / h, 2.0f, 1e-5f);
    float fov = renderer.getViewFovY(camera) * (float)M_PI / 180.0f;
    EXPECT_NEAR(h, 2.0f * std::tan(fov / 2.0f), 1e-5f);
}

// A picture drawn off screen at another shape than the window (a square
// thumbnail of a wide view) is projected with the camera's aspect; the
// frustum that culls for it has the same shape, so nothing the picture
// shows is left out of it.
TEST(GLES2FrustumPlanesTest, CullsWithTheAspectTheCameraProjectsWith) {
    GLES2Renderer renderer;
    renderer.setViewSize(256, 256);
    GLES2RendererCamera camera = GLES2Renderer().getDefaultCamera(GLES2ViewType::kOverview);
    camera.viewportWidth = 1280;
    camera.viewportHeight = 720;
    GLES2Frustum frustum;
    frustum.setProjectionFromRenderer(&renderer, camera);
    frustum.setLookAtFromCamera(camera);
    float w = 0, h = 0;
    frustum.getPlaneSizeAtDistance(&w, &h, 1.0f);
    EXPECT_NEAR(w / h, 1280.0f / 720.0f, 1e-5f);
}
