// The sky in the water's reflection is drawn as one rectangle over the view,
// each pixel finding the sky sphere where its ray leaves it, instead of as
// the sphere's triangles: the rasteriser shades whole 4 x 4 blocks per
// triangle, so the sphere pays the blocks along each of its many edges
// twice. The picture is the sphere's own, the cut at the reflection's clip
// plane y = 0 included; a sphere under any other model matrix is still
// drawn as triangles, and is the reference here.
#include "game/GameFacadeFixture.h"

#include "core/CGLESFrameBuffer.h"
#include "core/GLES2.h"
#include "core/GLES2ShaderManager.h"
#include "core/PngImageUtil.h"
#include "game/world/GameAppBPWorld.h"
#include "game/facade/GameAppIF.h"
#include "game/terrain/GameAppTextureNode.h"
#include "support/GLTestFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace sky_over_view_gl_test {

using namespace gamefacadetest;

namespace {

constexpr int kSide = 128;

struct Drawn {
    GLuint64 invocations = 0;
    std::vector<uint8_t> pixels; // RGBA, bottom row first
};

class SkyOverView : public GameFacadeTest {
protected:
    // The sky drawn by the reflection's program into a target cleared to
    // magenta, seen from eye towards centre, with the clip plane y = 0 on;
    // nudged, the sphere's model matrix is moved up by a thousandth.
    Drawn drawSky(GLTestTarget &target, GLKVector3 eye, GLKVector3 centre, bool nudged, bool orthographic = false) {
        Drawn drawn;
        GameAppIF::WorldLock lock;
        GLES2 *gl = GLES2::getInstance();
        gl->setGLThread();
        target.bind();
        glViewport(0, 0, kSide, kSide);
        glClearColor(1, 0, 1, 1);
        glClearDepth(1.0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        gl->glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LESS);
        gl->glEnable(GL_CULL_FACE);
        gl->glFrontFace(GL_CCW);
        EXPECT_TRUE(gl->useShader(GLES2ShaderManager::GetShader(GLES2ShaderId::kWaterReflect)));
        gl->setProjectionMatrix(orthographic ? GLKMatrix4MakeOrtho(-100.0f, 100.0f, -100.0f, 100.0f, -1000.0f, 1000.0f)
                                             : GLKMatrix4MakePerspective(1.0f, 1.0f, 1.0f, 2000.0f));
        gl->setViewMatrix(GLKMatrix4MakeLookAt(eye.x, eye.y, eye.z, centre.x, centre.y, centre.z, 0, 1, 0));
        gl->loadIdentity(GLES2::MatrixModel);
        if (nudged) gl->translate(0.0f, 1.0e-3f, 0.0f);
        gl->setClipPlaneCount(1);
        gl->setClipPlane(0, 0.0f, 1.0f, 0.0f, 0.0f);
        gl->updateClipPlaneUniforms();
        GLuint query = 0;
        glGenQueries(1, &query);
        glBeginQuery(GL_FRAGMENT_SHADER_INVOCATIONS_ARB, query);
        GameAppTextureNode::drawSky(GameAppIF::getWorld());
        glEndQuery(GL_FRAGMENT_SHADER_INVOCATIONS_ARB);
        glGetQueryObjectui64v(query, GL_QUERY_RESULT, &drawn.invocations);
        glDeleteQueries(1, &query);
        gl->setClipPlaneCount(0);
        gl->updateClipPlaneUniforms();
        gl->loadIdentity(GLES2::MatrixModel);
        drawn.pixels = readPixels(0, 0, kSide, kSide);
        return drawn;
    }

    static bool isClear(const std::vector<uint8_t> &p, size_t i) {
        return p[i * 4] == 255 && p[i * 4 + 1] == 0 && p[i * 4 + 2] == 255;
    }

    static void writePng(const std::string &name, const std::vector<uint8_t> &bottomUp) {
        std::vector<uint8_t> rgba(bottomUp.size());
        const size_t row = (size_t)kSide * 4;
        for (int y = 0; y < kSide; y++) {
            std::copy_n(&bottomUp[(size_t)(kSide - 1 - y) * row], row, &rgba[(size_t)y * row]);
        }
        std::string png;
        PngImageUtil::EncodePngData(rgba.data(), (long)rgba.size(), kSide, kSide, 4, png);
        const std::string path = std::string(TINPLATE_TEST_OUTPUT) + name;
        CFileUtil::WriteFile(path.c_str(), png.data(), (long)png.size());
    }
};

} // namespace

TEST_F(SkyOverView, TheReflectionsSkyIsTheSpheresPictureForEveryBlockOnce) {
    if (!epoxy_has_gl_extension("GL_ARB_pipeline_statistics_query")) {
        GTEST_SKIP() << "no pipeline statistics to count invocations with";
    }
    startRenderer();
    ASSERT_NE(GameAppIF::getWorld(), nullptr);
    ASSERT_GT(GameAppIF::getWorld()->getWorldSize(), 100.0f);
    GLTestTarget target(kSide, kSide);
    ASSERT_TRUE(target.isComplete());
    struct Case {
        const char *name;
        GLKVector3 eye;
        GLKVector3 centre;
        // Rows from the bottom that the clip plane leaves clear, at least and
        // at most.
        int clearRowsFrom, clearRowsTo;
    };
    const Case cases[] = {
        {"up from under the water, all sky", GLKVector3Make(0, -5, 0), GLKVector3Make(10, 60, 20), 0, 0},
        {"level from above the water, the horizon", GLKVector3Make(20, 5, -10), GLKVector3Make(120, 5, 30),
         kSide / 2 - 6, kSide / 2 + 1},
        {"along the water from under it", GLKVector3Make(0, -5, 30), GLKVector3Make(100, 8, 30), 10, kSide / 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Drawn reference = drawSky(target, c.eye, c.centre, true);
        const Drawn over = drawSky(target, c.eye, c.centre, false);
        const std::string picture = "sky_over_view_" + std::to_string(&c - cases);
        writePng(picture + "_sphere.png", reference.pixels);
        writePng(picture + ".png", over.pixels);
        // The same picture: the sphere's texture coordinates run straight
        // along its flat triangles, the pixel's follow the sphere itself.
        double sum = 0.0;
        size_t far = 0, sky = 0;
        for (size_t i = 0; i < (size_t)kSide * kSide; i++) {
            int worst = 0;
            for (int ch = 0; ch < 3; ch++) {
                const int d = std::abs((int)over.pixels[i * 4 + ch] - (int)reference.pixels[i * 4 + ch]);
                sum += d;
                worst = std::max(worst, d);
            }
            far += worst > 24 ? 1 : 0;
            sky += isClear(over.pixels, i) ? 0 : 1;
        }
        EXPECT_LT(sum / (3.0 * kSide * kSide), 2.0);
        EXPECT_LE(far * 100, (size_t)kSide * kSide) << far << " pixels differ by more than 24";
        // Cut at the plane as the sphere is: the clear rows at the bottom.
        auto clearRows = [](const std::vector<uint8_t> &p) {
            int rows = 0;
            while (rows < kSide && isClear(p, (size_t)rows * kSide + kSide / 2)) rows++;
            return rows;
        };
        EXPECT_GE(clearRows(over.pixels), c.clearRowsFrom);
        EXPECT_LE(clearRows(over.pixels), c.clearRowsTo);
        EXPECT_LE(std::abs(clearRows(over.pixels) - clearRows(reference.pixels)), 1);
        EXPECT_FALSE(isClear(over.pixels, (size_t)(kSide - 1) * kSide + kSide / 2)) << "sky at the top";
        // Every pixel of the sky once, and beyond it at most the 4 x 4 blocks
        // along the bound the clip plane gives (four rows of them).
        EXPECT_LE(over.invocations, (GLuint64)sky + 4 * 4 * kSide) << "the sphere: " << reference.invocations;
        EXPECT_GE(over.invocations, (GLuint64)sky);
    }
}

// A parallel projection (the edit mode's top view, kept by a capture taken
// from it) has no eye point for the pixels' rays to start from: the sky is
// the sphere's there.
TEST_F(SkyOverView, UnderAParallelProjectionTheSkyIsTheSpheres) {
    startRenderer();
    ASSERT_NE(GameAppIF::getWorld(), nullptr);
    GLTestTarget target(kSide, kSide);
    ASSERT_TRUE(target.isComplete());
    const GLKVector3 views[][2] = {
        {GLKVector3Make(20, 5, -10), GLKVector3Make(120, 5, 30)},
        {GLKVector3Make(0, 80, 0.1f), GLKVector3Make(0, 0, 0)},
    };
    for (const auto &v : views) {
        const Drawn reference = drawSky(target, v[0], v[1], true, true);
        const Drawn drawn = drawSky(target, v[0], v[1], false, true);
        const int index = (int)(&v - views);
        writePng("sky_over_view_parallel_" + std::to_string(index) + "_sphere.png", reference.pixels);
        writePng("sky_over_view_parallel_" + std::to_string(index) + ".png", drawn.pixels);
        double sum = 0.0;
        for (size_t i = 0; i < drawn.pixels.size(); i++) {
            if (i % 4 != 3) sum += std::abs((int)drawn.pixels[i] - (int)reference.pixels[i]);
        }
        EXPECT_LT(sum / (3.0 * kSide * kSide), 2.0) << "view " << index;
    }
}

} // namespace sky_over_view_gl_test
