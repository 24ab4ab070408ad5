#include "core/CGLESFrameBuffer.h"
#include "core/CGLESSaveRestoreFrameBuffer.h"
#include "render/GLES2Renderer.h"
#include "GLTestFixture.h"

#include <gtest/gtest.h>

class GLES2RendererGLTest : public GLTest {};

TEST_F(GLES2RendererGLTest, RenderSizeFollowsTheBoundFrameBuffer) {
    GLES2Renderer renderer;
    renderer.setViewSize(300, 200);
    auto expectSize = [&renderer](float width, float height) {
        GLKVector2 size = renderer.getRenderSize();
        EXPECT_EQ(size.x, width);
        EXPECT_EQ(size.y, height);
    };
    CGLESFrameBuffer outer(64, 32, 1, false);
    CGLESFrameBuffer inner(16, 8, 1, false);
    ASSERT_TRUE(CGLESFrameBuffer::IsValidFrameBuffer(&outer));
    ASSERT_TRUE(CGLESFrameBuffer::IsValidFrameBuffer(&inner));
    expectSize(300, 200);
    {
        CGLESSaveRestoreFrameBuffer outerScope(&outer);
        expectSize(64, 32);
        {
            CGLESSaveRestoreFrameBuffer innerScope(&inner);
            expectSize(16, 8);
        }
        expectSize(64, 32);
    }
    expectSize(300, 200);
}
