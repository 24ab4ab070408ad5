/*
 * Runs the renderer's post-processing filters (blur, paint, combine, depth of field, ambient
 * occlusion) on small frame buffers and checks the pixels, GL state or log text that comes out. A
 * typical test fills a frame buffer through clearWithDot, lets one filter draw and reads the
 * result back with pixelAt; both helpers bind the buffer only for their own scope. Where the order
 * of calls matters and not the picture, RecordingDOFFilter takes the place of the real blur and
 * keeps its arguments. The depth of field parameters are static, hence shared between tests, so
 * the test that changes them sets them again at its end.
 */
#include "core/CGLESFrameBuffer.h"
#include "core/CGLESTexture.h"
#include "geometry/CGLESGeometry.h"
#include "core/CGLESVertexBufferManager.h"
#include "render/GLES2BlurFilter.h"
#include "render/GLES2CombineTextureFilter.h"
#include "render/GLES2DOFFilter.h"
#include "render/GLES2PaintFilter.h"
#include "render/GLES2Renderer.h"
#include "render/GLES2SSAOFilter.h"
#include "support/GLTestFixture.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

class GLES2RendererFilterGLTest : public GLTest {
protected:
    // Geometry goes first and the purge second, so that vertex buffers given up by the geometry
    // are caught by the purge. The base fixture's teardown comes last, after both clean-ups.
    void TearDown() override {
        CGLESGeometry::destroyAllGeometry();
        CGLESVertexBufferManager::PurgeReleasedVertexBuffers();
        GLTest::TearDown();
    }
};

// RGBA of a pixel of a frame buffer's colour texture (x, y from the bottom left).
std::vector<int> pixelAt(CGLESFrameBuffer &frameBuffer, int x, int y) {
    CGLESSaveRestoreFrameBuffer scope(&frameBuffer);
    // glReadPixels reads from the read binding, so that one is set explicitly and does not depend
    // on which targets the scope binds.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, frameBuffer.getFrameBufferName());
    uint8_t p[4] = {0, 0, 0, 0};
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    return {p[0], p[1], p[2], p[3]};
}

// Clears a frame buffer to black and, when given, one pixel to white.
void clearWithDot(CGLESFrameBuffer &frameBuffer, int x = -1, int y = -1) {
    // Expects the scissor test to be off on entry, or the first clear would not reach the whole
    // buffer. Only x decides whether a dot is drawn, so x and y must be given together.
    CGLESSaveRestoreFrameBuffer scope(&frameBuffer);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    if (x >= 0) {
        // glClear obeys the scissor box, so a box of 1 by 1 turns the second clear into a single
        // white pixel without needing a shader or geometry.
        glEnable(GL_SCISSOR_TEST);
        glScissor(x, y, 1, 1);
        glClearColor(1, 1, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        // Left on, the scissor test would clip whatever a filter draws next to that one pixel.
        glDisable(GL_SCISSOR_TEST);
    }
}

// A blur filter that records the levels of a chain instead of drawing them.
class RecordingDOFFilter : public GLES2DOFFilter {
public:
    // The texture is a borrowed pointer, kept to be compared by address.
    struct Call {
        CGLESTexture *source;
        float radius;
        uint32_t drawBuffer;
    };
    // Reports success without touching a pixel, so that the chain goes on to its next level. The
    // frame buffer argument is not kept; the level shows in drawBuffer.
    bool blurTexture(GLES2Renderer *, CGLESTexture *source, CGLESFrameBuffer *, uint32_t drawBuffer,
                     float radius) override {
        calls.push_back({source, radius, drawBuffer});
        return true;
    }
    std::vector<Call> calls;
};

} // namespace

TEST_F(GLES2RendererFilterGLTest, FilterTableMakesOneFilterPerKnownKind) {
    GLES2Renderer renderer;
    // Kinds 1 to 5 have a filter; 0 and 6, just outside that range, give null.
    EXPECT_EQ(renderer.getRendererFilter(0), nullptr);
    EXPECT_EQ(renderer.getRendererFilter(6), nullptr);
    EXPECT_NE(dynamic_cast<GLES2BlurFilter *>(renderer.getRendererFilter(1)), nullptr);
    EXPECT_NE(dynamic_cast<GLES2SSAOFilter *>(renderer.getRendererFilter(2)), nullptr);
    EXPECT_NE(dynamic_cast<GLES2BlurFilter *>(renderer.getRendererFilter(3)), nullptr); // depth of field blurs too
    EXPECT_NE(dynamic_cast<GLES2PaintFilter *>(renderer.getRendererFilter(4)), nullptr);
    EXPECT_NE(dynamic_cast<GLES2CombineTextureFilter *>(renderer.getRendererFilter(5)), nullptr);
    // getRendererFilter makes the filter when needed, while findRendererFilter only looks it up:
    // it returns the object made above, and null once that is disposed of.
    EXPECT_EQ(renderer.getRendererFilter(3), renderer.findRendererFilter(3));
    renderer.disposeRendererFilter(3);
    EXPECT_EQ(renderer.findRendererFilter(3), nullptr);
}

TEST_F(GLES2RendererFilterGLTest, BlurInPlaceSpreadsAPixelSymmetrically) {
    GLES2Renderer renderer;
    GLES2BlurFilter filter;
    // An odd size has a true middle: pixel 7 has seven neighbours on either side, so left and
    // right can be compared directly.
    CGLESFrameBuffer frameBuffer(15, 15, CGLESFrameBuffer::kKindRGBA, false);
    clearWithDot(frameBuffer, 7, 7);
    // Source and destination are the same buffer here, the case in which a filter could read
    // pixels it has already overwritten.
    ASSERT_TRUE(filter.blurFrameBuffer(&renderer, &frameBuffer, &frameBuffer, 3.0f));
    int centre = pixelAt(frameBuffer, 7, 7)[0];
    EXPECT_LT(centre, 255);
    EXPECT_GT(centre, 0);
    // For d = 1 this compares pixels 6 and 8 of the middle row and column, then the diagonal pair
    // (6, 6) and (8, 8). The tolerance of 1 allows for rounding to 8 bits.
    for (int d = 1; d <= 3; d++) {
        int left = pixelAt(frameBuffer, 7 - d, 7)[0];
        EXPECT_GT(left, 0) << d;
        EXPECT_LE(left, centre) << d;
        EXPECT_NEAR(pixelAt(frameBuffer, 7 + d, 7)[0], left, 1) << d;
        EXPECT_NEAR(pixelAt(frameBuffer, 7, 7 - d)[0], left, 1) << d;
        EXPECT_NEAR(pixelAt(frameBuffer, 7, 7 + d)[0], left, 1) << d;
        EXPECT_NEAR(pixelAt(frameBuffer, 7 - d, 7 - d)[0], pixelAt(frameBuffer, 7 + d, 7 + d)[0], 1) << d;
    }
    // The corners lie seven pixels from the dot on both axes, beyond the reach of a radius of 3,
    // and must stay exactly black.
    EXPECT_EQ(pixelAt(frameBuffer, 0, 0)[0], 0);
    EXPECT_EQ(pixelAt(frameBuffer, 14, 14)[0], 0);
}

TEST_F(GLES2RendererFilterGLTest, TemporaryFrameBufferFollowsTheSourceSize) {
    GLES2Renderer renderer;
    GLES2BlurFilter filter;
    CGLESFrameBuffer small(640, 480, CGLESFrameBuffer::kKindColor, false);
    CGLESFrameBuffer large(1280, 720, CGLESFrameBuffer::kKindColor, false);
    const std::string warning =
        "#Warning : GLES2RendererFilter::createTmpFrameBuffer refresh tmpFBO! oldSize[640,480], newSize[1280,720]\n";
    // One capture spans both blurs. Making the temporary buffer at 640 by 480 must log nothing,
    // and the change to 1280 by 720 exactly one line, for the texts to be equal.
    LogCapture::Start();
    ASSERT_TRUE(filter.blurFrameBuffer(&renderer, &small, &small, 1.0f));
    ASSERT_TRUE(filter.blurFrameBuffer(&renderer, &large, &large, 1.0f));
    EXPECT_EQ(LogCapture::Stop(), warning);
    ASSERT_NE(filter.getTmpFrameBuffer(), nullptr);
    EXPECT_EQ(filter.getTmpFrameBuffer()->getWidth(), 1280);
    LogCapture::Start();
    // The size is the same as in the last blur, so the temporary buffer is used again and the log
    // stays empty.
    ASSERT_TRUE(filter.blurFrameBuffer(&renderer, &large, &large, 1.0f));
    EXPECT_EQ(LogCapture::Stop(), "");
}

// A texture twice the destination's size blurred straight down gives what a
// copy down to the destination's size and a blur of that copy give, and its
// passes run at the destination's size.
TEST_F(GLES2RendererFilterGLTest, BlurDownFromATextureMatchesACopyDownThenABlur) {
    GLES2Renderer renderer;
    CGLESFrameBuffer source(32, 16, CGLESFrameBuffer::kKindRGBA, false);
    clearWithDot(source);
    {
        // Patches at odd texels, so that each texel of half the size averages unlike texels.
        CGLESSaveRestoreFrameBuffer scope(&source);
        glEnable(GL_SCISSOR_TEST);
        const struct {
            int x, y, w, h;
            float r, g, b;
        } patches[] = {
            {3, 1, 5, 3, 1, 0, 0}, {11, 7, 1, 1, 1, 1, 1}, {20, 4, 9, 9, 0, 0.6f, 1}, {0, 13, 32, 1, 1, 1, 0}};
        // The red patch covers columns 3 to 7, so column 1 of the half-size picture, made of
        // source columns 2 and 3, mixes black with red.
        for (const auto &p : patches) {
            glScissor(p.x, p.y, p.w, p.h);
            glClearColor(p.r, p.g, p.b, 1);
            glClear(GL_COLOR_BUFFER_BIT);
        }
        glDisable(GL_SCISSOR_TEST);
    }
    CGLESFrameBuffer down(16, 8, CGLESFrameBuffer::kKindColor, false);
    CGLESFrameBuffer copied(16, 8, CGLESFrameBuffer::kKindColor, false);
    GLES2BlurFilter straight;
    // Two filters are used, one for each route, so that the temporary buffers checked at the end
    // belong to the straight route alone.
    ASSERT_TRUE(straight.blurTextureDown(&renderer, source.getTexture(0), &down, 2.5f));
    GLES2PaintFilter paint;
    GLES2BlurFilter afterCopy;
    ASSERT_TRUE(paint.copyTextureToFrameBuffer(source.getTexture(0), &copied, 1, true));
    ASSERT_TRUE(afterCopy.blurFrameBuffer(&renderer, &copied, &copied, 2.5f));
    int largest = 0, lit = 0;
    for (int y = 0; y < 8; y++) {
        for (int x = 0; x < 16; x++) {
            const std::vector<int> a = pixelAt(down, x, y), b = pixelAt(copied, x, y);
            for (int c = 0; c < 3; c++) largest = std::max(largest, std::abs(a[c] - b[c]));
            // Counts texels with some colour. More than 64 of the 16 * 8 = 128 must be lit,
            // otherwise two nearly black pictures would pass as equal.
            if (b[0] + b[1] + b[2] > 0) lit++;
        }
    }
    EXPECT_LE(largest, 1);
    EXPECT_GT(lit, 64);
    ASSERT_NE(straight.getTmpFrameBuffer(), nullptr);
    // The temporary buffer has the destination's 16 by 8, not the source's 32 by 16, and the
    // straight route makes no second buffer for a copy.
    EXPECT_EQ(straight.getTmpFrameBuffer()->getWidth(), 16);
    EXPECT_EQ(straight.getTmpFrameBuffer()->getHeight(), 8);
    EXPECT_EQ(straight.getTmpTextureFrameBuffer(), nullptr);
}

TEST_F(GLES2RendererFilterGLTest, BrushPaintsItsTruncatedRectangle) {
    GLES2PaintFilter paint;
    CGLESFrameBuffer frameBuffer(24, 24, CGLESFrameBuffer::kKindRGBA, false);
    clearWithDot(frameBuffer);
    const uint8_t white[4] = {255, 255, 255, 255};
    CGLESTexture brush(1, 1, 4, white);
    const float colour[4] = {1, 1, 1, 1};
    // A size of 5 around 10.6 starts at 10.6 - 2.5 = 8.1 and ends at 13.1. Cut to whole pixels
    // that is 8 up to but not including 13, with hard edges.
    ASSERT_TRUE(paint.paintBrush(&frameBuffer, &brush, 1, nullptr, 10.6f, 10.6f, 5.0f, 5.0f, colour));
    // The range goes two pixels beyond the rectangle on each side, so a brush that is too large or
    // shifted shows up as well.
    for (int y = 6; y <= 14; y++) {
        for (int x = 6; x <= 14; x++) {
            bool inside = x >= 8 && x < 13 && y >= 8 && y < 13;
            EXPECT_EQ(pixelAt(frameBuffer, x, y)[0], inside ? 255 : 0) << x << "," << y;
        }
    }
    EXPECT_EQ(brush.getBindTextureUnit(), -1); // unbound again
}

TEST_F(GLES2RendererFilterGLTest, PaintedBrushReadsBackInItsOwnRowOrder) {
    GLES2PaintFilter paint;
    CGLESFrameBuffer frameBuffer(1, 2, CGLESFrameBuffer::kKindRGBA, false);
    const uint8_t rows[8] = {255, 0, 0, 255, 0, 255, 0, 255}; // red row, then green row
    CGLESTexture brush(1, 2, 4, rows);
    const float colour[4] = {1, 1, 1, 1};
    // Uploading, painting and reading back must together keep the row order. A flip in just one of
    // these steps would bring the green row out first.
    ASSERT_TRUE(paint.paintFrameBuffer(&frameBuffer, &brush, 1, nullptr, colour));
    int width = 0, height = 0, bytesPerPixel = 0;
    std::string bytes;
    ASSERT_TRUE(frameBuffer.readFrameBuffer(&width, &height, &bytesPerPixel, bytes));
    ASSERT_EQ(bytes.size(), 8u);
    // The bytes arrive in a std::string, whose char may be signed; converting to uint8_t keeps 255
    // from being compared as -1.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), std::vector<uint8_t>(rows, rows + 8));
}

TEST_F(GLES2RendererFilterGLTest, BlendModesSetTheBlendState) {
    struct Case {
        int mode;
        GLint source, destination, equation;
    };
    const Case cases[] = {{1, GL_ONE, GL_ZERO, GL_FUNC_ADD},
                          {2, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_FUNC_ADD},
                          {4, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_FUNC_REVERSE_SUBTRACT},
                          {5, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_MAX},
                          {6, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_MIN},
                          {7, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_FUNC_ADD}};
    GLES2PaintFilter paint;
    // Reads the RGB factors and equation only; the alpha ones are separate GL state. For GL_MIN
    // and GL_MAX, GL ignores the factors when blending, yet they are still checked as state.
    auto state = [] {
        GLint s = 0, d = 0, e = 0;
        glGetIntegerv(GL_BLEND_SRC_RGB, &s);
        glGetIntegerv(GL_BLEND_DST_RGB, &d);
        glGetIntegerv(GL_BLEND_EQUATION_RGB, &e);
        return std::vector<GLint>{s, d, e};
    };
    for (const Case &c : cases) {
        paint.setBlendMode(4); // a mode left over must not leak into the next
        paint.setBlendMode(c.mode);
        EXPECT_EQ(state(), (std::vector<GLint>{c.source, c.destination, c.equation})) << c.mode;
    }
    paint.resetBlendMode();
    EXPECT_EQ(state(), (std::vector<GLint>{GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_FUNC_ADD}));
}

TEST_F(GLES2RendererFilterGLTest, DepthOfFieldParametersStayWithinZeroAndOne) {
    // Values are clamped on the way in: 1.7 is read back as 1 and -3 as 0. The valid indices are 0
    // to 2; a value set at index 3 is dropped, and reading index 3 or -1 gives 0.
    GLES2DOFFilter::SetDofParam(1, 1.7f);
    GLES2DOFFilter::SetDofParam(0, -3.0f);
    GLES2DOFFilter::SetDofParam(2, 0.25f);
    GLES2DOFFilter::SetDofParam(3, 0.75f);
    EXPECT_EQ(GLES2DOFFilter::GetDofParam(0), 0.0f);
    EXPECT_EQ(GLES2DOFFilter::GetDofParam(1), 1.0f);
    EXPECT_EQ(GLES2DOFFilter::GetDofParam(2), 0.25f);
    EXPECT_EQ(GLES2DOFFilter::GetDofParam(3), 0.0f);
    EXPECT_EQ(GLES2DOFFilter::GetDofParam(-1), 0.0f);
    // The parameters outlive the test because they are static, so the extreme values are replaced
    // before another test can meet them.
    for (int i = 0; i < 3; i++) {
        GLES2DOFFilter::SetDofParam(i, 0.5f);
    }
}

TEST_F(GLES2RendererFilterGLTest, BlurChainFeedsEachLevelFromThePreviousOne) {
    GLES2Renderer renderer;
    RecordingDOFFilter filter;
    const std::vector<CGLESTextureParams> three(3, CGLESTextureParams::RGB());
    CGLESFrameBuffer chain(8, 8, three, false);
    ASSERT_EQ(chain.getTextureCount(), 3);
    const uint8_t grey[4] = {128, 128, 128, 255};
    CGLESTexture source(1, 1, 4, grey);
    ASSERT_TRUE(filter.buildBlurChain(&renderer, &source, &chain));
    ASSERT_EQ(filter.calls.size(), 3u);
    // Level 0 blurs the source, level 1 the texture that level 0 wrote, and level 2 that of level
    // 1. The radius grows as 1, 2, 3, and each level draws into its own attachment, so level 2
    // writes GL_COLOR_ATTACHMENT2.
    const CGLESTexture *sources[3] = {&source, chain.getTexture(0), chain.getTexture(1)};
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(filter.calls[i].source, sources[i]) << i;
        EXPECT_EQ(filter.calls[i].radius, (float)(i + 1)) << i;
        EXPECT_EQ(filter.calls[i].drawBuffer, (uint32_t)(GL_COLOR_ATTACHMENT0 + i)) << i;
    }
    EXPECT_FALSE(filter.buildBlurChain(&renderer, nullptr, &chain));
}

TEST_F(GLES2RendererFilterGLTest, OcclusionWithoutBlurDrawsStraightIntoTheDestination) {
    GLES2Renderer renderer;
    ASSERT_TRUE(renderer.setupGL(32, 32));
    CGLESFrameBuffer *gbuffer = renderer.createFrameBuffer(eFBOType_gbuffer);
    ASSERT_NE(gbuffer, nullptr);
    int roles[4];
    // The inner call fills roles and returns how many there are. The outer call receives the array
    // as a pointer, so it sees the filled values whichever argument is evaluated first.
    gbuffer->setGBufferTextureUnits(roles, renderer.getGBufferTextureRoles(roles));
    CGLESFrameBuffer destination(32, 32, CGLESFrameBuffer::kKindColor, false);
    GLES2SSAOFilter filter;
    clearWithDot(destination);
    // The last argument is the blur radius. At 0 no blur follows and no temporary buffer is made;
    // at 2 below, one of the destination's size must exist.
    ASSERT_TRUE(filter.applySSAO(&renderer, gbuffer, &destination, 5.0f, 0.5f, 0.0f));
    EXPECT_EQ(filter.getTmpFrameBuffer(), nullptr);
    EXPECT_EQ(pixelAt(destination, 16, 16)[0], 255); // no surface: nothing hides it
    ASSERT_TRUE(filter.applySSAO(&renderer, gbuffer, &destination, 5.0f, 0.5f, 2.0f));
    ASSERT_NE(filter.getTmpFrameBuffer(), nullptr);
    EXPECT_EQ(filter.getTmpFrameBuffer()->getWidth(), 32);
    EXPECT_EQ(pixelAt(destination, 16, 16)[0], 255);
}

TEST_F(GLES2RendererFilterGLTest, SampleKernelGrowsWithinTheUnitOctant) {
    GLES2SSAOFilter filter;
    CGLESTexture *kernel = filter.getKernelTexture();
    ASSERT_NE(kernel, nullptr);
    ASSERT_EQ(kernel->getWidth(), 128);
    ASSERT_NE(filter.getNoiseTexture(), nullptr);
    EXPECT_EQ(filter.getNoiseTexture()->getWidth(), 1);
    // Three floats for each of the 128 samples, read back as GL_FLOAT so that the values are not
    // squeezed into 8 bits.
    std::vector<float> texels(128 * 3);
    glBindTexture(GL_TEXTURE_2D, kernel->getTextureName());
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_FLOAT, texels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    for (float v : texels) {
        EXPECT_GE(v, 0.0f);
    }
    auto length = [&](int i) {
        return std::sqrt(texels[i * 3] * texels[i * 3] + texels[i * 3 + 1] * texels[i * 3 + 1] +
                         texels[i * 3 + 2] * texels[i * 3 + 2]);
    };
    // The first sample must lie close to the origin and the last within 0.986 of it. Only these
    // two ends are bounded, not the growth between them.
    EXPECT_LT(length(0), 0.1f);
    EXPECT_LT(length(127), 0.986f);
}

TEST_F(GLES2RendererFilterGLTest, CombineModesMultiplyAddOrCopy) {
    struct Case {
        int mode;
        std::vector<int> rgb;
    };
    // Mode 0 multiplies, so the third channel is 64 * 64 / 255 = 16. Mode 1 adds and saturates:
    // 128 + 255 gives 255, while 64 + 64 gives 128. Mode 2 copies the first texture.
    const Case cases[] = {{0, {128, 128, 16}}, {1, {255, 255, 128}}, {2, {128, 255, 64}}};
    const uint8_t a[4] = {128, 255, 64, 255};
    const uint8_t b[4] = {255, 128, 64, 255};
    CGLESTexture first(1, 1, 4, a);
    CGLESTexture second(1, 1, 4, b);
    GLES2CombineTextureFilter filter;
    for (const Case &c : cases) {
        CGLESFrameBuffer destination(1, 1, CGLESFrameBuffer::kKindRGBA, false);
        ASSERT_TRUE(filter.combineTextures(nullptr, &first, &second, &destination, c.mode)) << c.mode;
        std::vector<int> p = pixelAt(destination, 0, 0);
        for (int i = 0; i < 3; i++) {
            EXPECT_NEAR(p[i], c.rgb[i], 1) << c.mode << " channel " << i;
        }
    }
    // A null second texture and destination make the call return false. The renderer is null in
    // the successful calls too, so it is not what fails here.
    EXPECT_FALSE(filter.combineTextures(nullptr, &first, nullptr, nullptr, 0));
}
