// A world drawn into a target with its drawing kept to a box of it (the
// water's reflection is) starts from a clear of the whole target that shades
// no fragment: a clear held to a scissor would be done by drawing a rectangle
// over the box. The scissor is on, with the box, for what the world draws.
#include "core/CGLESFrameBuffer.h"
#include "core/CGLESSaveRestoreFrameBuffer.h"
#include "core/GLES2.h"
#include "core/GLES2SaveRestoreShader.h"
#include "core/GLES2ShaderManager.h"
#include "render/GLES2Renderer.h"
#include "render/RendererTestScene.h"
#include "support/GLTestFixture.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <vector>

namespace scissored_clear_gl_test {

constexpr int kSide = 64;

using ScissoredClearGLTest = GLTest;

TEST_F(ScissoredClearGLTest, TheWholeTargetIsClearedWithoutAFragmentAndTheScissorStays) {
    if (!epoxy_has_gl_extension("GL_ARB_pipeline_statistics_query")) {
        GTEST_SKIP() << "no pipeline statistics to count invocations with";
    }
    renderertest::TestWorld world;
    GLES2Renderer renderer;
    renderer.setBackgroundColor(0, 0, 1, 1);
    CGLESFrameBuffer target(kSide, kSide, CGLESFrameBuffer::kKindRGBA, true);
    ASSERT_TRUE(CGLESFrameBuffer::IsValidFrameBuffer(&target));
    GLES2 *gl = GLES2::getInstance();
    {
        CGLESSaveRestoreFrameBuffer scope(&target);
        glClearColor(1, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    const int box[4] = {8, 16, 24, 20};
    GLuint query = 0;
    glGenQueries(1, &query);
    {
        GLES2SaveRestoreShader program(GLES2ShaderManager::GetShader(GLES2ShaderId::kGouraud));
        ASSERT_TRUE(program.isValid());
        glBeginQuery(GL_FRAGMENT_SHADER_INVOCATIONS_ARB, query);
        renderer.drawWorldToFrameBuffer(&world, &target, renderer.getCamera(), 0, box);
        glEndQuery(GL_FRAGMENT_SHADER_INVOCATIONS_ARB);
    }
    GLuint64 invocations = 0;
    glGetQueryObjectui64v(query, GL_QUERY_RESULT, &invocations);
    glDeleteQueries(1, &query);
    EXPECT_EQ(invocations, 0u);

    EXPECT_TRUE(gl->glIsEnabled(GL_SCISSOR_TEST));
    EXPECT_EQ(::glIsEnabled(GL_SCISSOR_TEST), GL_TRUE);
    GLint now[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_SCISSOR_BOX, now);
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(now[i], box[i]) << i;
    }
    gl->glDisable(GL_SCISSOR_TEST);

    std::vector<uint8_t> pixels;
    {
        CGLESSaveRestoreFrameBuffer scope(&target);
        pixels = readPixels(0, 0, kSide, kSide);
    }
    int red = 0;
    for (size_t i = 0; i + 3 < pixels.size(); i += 4) {
        if (pixels[i] > 128) red++;
    }
    EXPECT_EQ(red, 0) << "pixels left from before the clear";
}

} // namespace scissored_clear_gl_test
