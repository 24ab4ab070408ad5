#include "scene/GLES2Frustum.h"
#include "scene/GLES2Node.h"
#include "render/GLES2Renderer.h"

#include <gtest/gtest.h>

TEST(GLES2RendererTest, ViewTypeAndZoomStayInRange) {
    GLES2Renderer renderer;
    EXPECT_EQ(renderer.getViewType(), 0);
    EXPECT_EQ(renderer.getCameraZoom(), 1.0f);
    renderer.setViewType(8);
    EXPECT_EQ(renderer.getViewType(), 8);
    renderer.setViewType(9);
    EXPECT_EQ(renderer.getViewType(), 8);
    const float zooms[][2] = {{0.1f, 0.5f}, {0.5f, 0.5f}, {2.0f, 2.0f}, {4.0f, 4.0f}, {10.0f, 4.0f}};
    for (const auto &z : zooms) {
        renderer.setCameraZoom(z[0]);
        EXPECT_EQ(renderer.getCameraZoom(), z[1]);
    }
    EXPECT_FALSE(renderer.isEditMode());
    EXPECT_FALSE(renderer.isNodeDrawAllowed());
}

TEST(GLES2RendererTest, CameraRecordsAreCopies) {
    GLES2Renderer renderer;
    GLES2RendererCamera camera = renderer.getCamera();
    camera.eye = GLKVector3Make(1, 2, 3);
    camera.direction = GLKVector3Make(4, 5, 6);
    camera.up = GLKVector3Make(0, 1, 0);
    renderer.setCamera(camera);
    GLES2RendererCameraPosition a = renderer.getCameraPosition();
    GLES2RendererCameraPosition b = renderer.copyCameraPosition();
    EXPECT_EQ(a.eye.y, 2.0f);
    EXPECT_EQ(a.direction.z, 6.0f);
    EXPECT_EQ(b.eye.x, 1.0f);
    EXPECT_EQ(b.direction.x, 4.0f);
    EXPECT_EQ(renderer.getWorldEyePosition().eye.z, 3.0f);
}

TEST(GLES2RendererTest, VerticalFieldOfView) {
    GLES2Renderer renderer;
    GLES2RendererCamera camera = renderer.getCamera();
    camera.fovY = 65.0f;
    struct Case {
        float width, height, zoom, expected;
    };
    const Case cases[] = {
        {0, 0, 1, 65},       // no view size yet
        {100, 200, 1, 65},   // tall view: never widened
        {200, 100, 1, 45},   // wide view: narrowed, but not below 45
        {130, 100, 1, 50},   // 65 * 100 / 130
        {200, 100, 2, 22.5f} // zoom divides
    };
    for (const Case &c : cases) {
        renderer.setViewSize(c.width, c.height);
        renderer.setCameraZoom(c.zoom);
        EXPECT_NEAR(renderer.getViewFovY(camera), c.expected, 1e-4f) << c.width << "x" << c.height;
    }
    EXPECT_EQ(renderer.getRenderSize().x, 200.0f); // no frame buffer bound: the view size
}

TEST(GLES2RendererTest, NodeInFrustumNeedsAReadyFrustumAndALiveNode) {
    GLES2Renderer renderer;
    renderer.setViewSize(100, 100);
    GLES2Node node;
    EXPECT_FALSE(renderer.isNodeInFrustum(&node, true));
    GLES2RendererCamera camera = renderer.getCamera();
    renderer.getFrustum()->setProjectionFromRenderer(&renderer, camera);
    EXPECT_FALSE(renderer.isNodeInFrustum(&node, true)); // projection alone is not ready
    renderer.getFrustum()->setLookAtFromCamera(camera);
    EXPECT_FALSE(renderer.isNodeInFrustum(nullptr, true));
    node.setPosition(0, 0, -10);
    EXPECT_TRUE(renderer.isNodeInFrustum(&node, true));
}
