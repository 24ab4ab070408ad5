// What an enabled clip plane cuts away is not shaded at all by the programs
// that read the planes: the clipper drops it before the fragment stage, so a
// quad half under the plane y = 0 costs half its fragment-shader invocations.
// A program that reads no plane is drawn whole, and with the planes off again
// every program draws whole.
#include "core/GLES2.h"
#include "core/GLES2Shader.h"
#include "core/GLES2ShaderManager.h"
#include "support/GLTestFixture.h"
#include "support/GLTestQuad.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

constexpr int kSide = 64;

class ClipPlaneGLTest : public GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        if (HasFatalFailure()) return;
        _gl2 = GLES2::getInstance();
        _quad = std::make_unique<GLTestQuad>();
    }
    void TearDown() override {
        _quad.reset();
        GLTest::TearDown();
    }

    // The fragment-shader invocations of the quad (world y from -1 to 1)
    // filling the target, drawn over blue with the program.
    GLuint64 drawQuad(GLTestTarget &target, GLES2ShaderId programId) {
        target.bind();
        EXPECT_TRUE(_gl2->useShader(GLES2ShaderManager::GetShader(programId))) << static_cast<int>(programId);
        _gl2->updateClipPlaneUniforms();
        _gl2->ortho(-1, 1, -1, 1, 1, 10);
        _gl2->loadIdentityViewModel();
        _gl2->loadMatrix(GLES2::MatrixView, GLKMatrix4Identity);
        _gl2->translate(0, 0, -5);
        _gl2->glColor4f(1, 1, 1, 1);
        glClearColor(0, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        GLuint query = 0;
        glGenQueries(1, &query);
        glBeginQuery(GL_FRAGMENT_SHADER_INVOCATIONS_ARB, query);
        _gl2->uploadPendingUniforms();
        _quad->draw();
        glEndQuery(GL_FRAGMENT_SHADER_INVOCATIONS_ARB);
        GLuint64 invocations = 0;
        glGetQueryObjectui64v(query, GL_QUERY_RESULT, &invocations);
        glDeleteQueries(1, &query);
        return invocations;
    }

    static bool isBlue(const std::vector<uint8_t> &p) { return p[0] == 0 && p[1] == 0 && p[2] == 255; }

    GLES2 *_gl2 = nullptr;
    std::unique_ptr<GLTestQuad> _quad;
};

} // namespace

TEST_F(ClipPlaneGLTest, WhatThePlaneCutsAwayIsNotShaded) {
    if (!epoxy_has_gl_extension("GL_ARB_pipeline_statistics_query")) {
        GTEST_SKIP() << "no pipeline statistics to count invocations with";
    }
    GLTestTarget target(kSide, kSide);
    ASSERT_TRUE(target.isComplete());
    // The whole quad, planes off: every pixel once, and the 4 x 4 blocks
    // its diagonal crosses once more.
    _gl2->setClipPlaneCount(0);
    const GLuint64 whole = drawQuad(target, GLES2ShaderId::kGouraud);
    ASSERT_GE(whole, (GLuint64)kSide * kSide);
    struct Case {
        const char *name;
        GLES2ShaderId program;
        bool planeOn;
        bool cut;
    };
    const Case cases[] = {
        {"Gouraud under the plane", GLES2ShaderId::kGouraud, true, true},
        {"Phong under the plane", GLES2ShaderId::kPhong, true, true},
        {"multi-texture under the plane", GLES2ShaderId::kMultiTextureRGB, true, true},
        {"a fill, which reads no plane", GLES2ShaderId::kFillColor, true, false},
        {"Gouraud with the plane off again", GLES2ShaderId::kGouraud, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        _gl2->setClipPlaneCount(c.planeOn ? 1 : 0);
        _gl2->setClipPlane(0, 0, 1, 0, 0);
        const GLuint64 invocations = drawQuad(target, c.program);
        // Some drivers clip by the written distances alone; GL asks for them on.
        EXPECT_EQ(glIsEnabled(GL_CLIP_DISTANCE0) == GL_TRUE, c.cut);
        if (c.cut) {
            // The kept half, and a row of blocks along the cut.
            EXPECT_GE(invocations, (GLuint64)kSide * kSide / 2);
            EXPECT_LE(invocations, whole / 2 + (GLuint64)kSide * 4);
        } else {
            EXPECT_EQ(invocations, whole);
        }
        EXPECT_FALSE(isBlue(target.pixel(kSide / 2, kSide * 3 / 4))) << "above the plane";
        EXPECT_EQ(isBlue(target.pixel(kSide / 2, kSide / 4)), c.cut) << "under the plane";
    }
    _gl2->setClipPlaneCount(0);
    _gl2->updateClipPlaneUniforms();
    EXPECT_FALSE(glIsEnabled(GL_CLIP_DISTANCE0));
}
