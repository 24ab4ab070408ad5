/*
 * Draws the renderer's visual aids into a test target and counts lit pixels, and checks when the
 * cursor appears. Each drawing case takes a new renderer, resets the state through clearWithView,
 * draws and reads the pixels back. The axis and grid need a second call before they show, while
 * the markers show on the first. GL state is shared through the GLES2 singleton, so the cases also
 * check the flags a draw leaves behind.
 */
#include "core/CGLESVertexBufferManager.h"
#include "core/GLES2.h"
#include "core/GLES2ShaderManager.h"
#include "core/GLES2Shader.h"
#include "geometry/CGLESGeometry.h"
#include "render/GLES2Renderer.h"
#include "support/GLTestFixture.h"
#include "render/RendererTestScene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

using namespace renderertest;

namespace {

constexpr GLenum kCapTexture = 0x1702;

class GLES2RendererAidsGLTest : public RendererSceneGLTest {
protected:
    void TearDown() override {
        CGLESVertexBufferManager::ReleaseAllVertexBuffers(false);
        RendererSceneGLTest::TearDown();
    }

    // Clears the target to black and sets up an untextured draw through the
    // view matrix (projection and model at identity).
    void clearWithView(const GLKMatrix4 &view) {
        _target->bind();
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        GLES2 *gl = GLES2::getInstance();
        // The default program in use, as a frame leaves it.
        CGLESShader::ForgetCurrentProgram();
        gl->useShader(GLES2ShaderManager::GetShader(GLES2ShaderManager::GetDefaultShaderId()));
        gl->glDisable(GL_DEPTH_TEST);
        gl->glDisable(kCapTexture);
        gl->glColor4f(1, 1, 1, 1);
        gl->setProjectionMatrix(GLKMatrix4Identity);
        gl->setViewMatrix(view);
        gl->loadIdentity(GLES2::MatrixModel);
        // Comes last so that the uniforms carry the matrices just set. With projection and model
        // at identity, what leaves the view matrix is already in clip coordinates, -1 to 1 across
        // the target.
        gl->updateMatrixUniforms();
    }

    // Pixels with any red, and with red alone.
    std::pair<int, int> countLit() {
        std::vector<uint8_t> rgba = readPixels(0, 0, kSize, kSize);
        int lit = 0, red = 0;
        // The red channel alone decides what is lit, so a pure green or blue line is not counted;
        // white is lit but not red.
        for (size_t i = 0; i < rgba.size(); i += 4) {
            lit += rgba[i] > 200 ? 1 : 0;
            red += rgba[i] > 200 && rgba[i + 1] < 50 && rgba[i + 2] < 50 ? 1 : 0;
        }
        return {lit, red};
    }
};

// Records the target axes drawn, and lets the test say how the press went.
class CursorRenderer : public GLES2Renderer {
public:
    // Counts instead of drawing and ignores the world, which lets the test pass null to
    // drawCursor.
    void drawTargetAxis(GLES2World *) override { targetAxes++; }
    void setPress(bool cameraMoved, bool dragging) {
        _cameraTouchMoved = cameraMoved;
        _dragging = dragging;
    }
    int targetAxes = 0;
};

} // namespace

TEST_F(GLES2RendererAidsGLTest, FirstCallMakesTheBufferAndTheNextDraws) {
    struct Case {
        const char *name;
        GLKMatrix4 view;
        std::function<void(GLES2Renderer &)> draw;
        bool red;
    };
    // The quarter turn about x takes a ground point (x, 0, z) to (x, -z, 0), so the grid faces the
    // viewer instead of lying edge-on.
    const Case cases[] = {
        {"axis", GLKMatrix4Identity,
         [](GLES2Renderer &r) { r.drawAxis(GLKVector3Make(-0.5f, 0.25f, 0), 1.0f, nullptr, false); }, true},
        // The grid lies in the ground plane: seen from above.
        {"base plane", GLKMatrix4MakeXRotation((float)M_PI / 2),
         [](GLES2Renderer &r) { r.drawBasePlane(1.5f, 4, GLKVector3Make(0, 0, 0), true); }, false},
    };
    for (const Case &c : cases) {
        GLES2Renderer renderer;
        clearWithView(c.view);
        c.draw(renderer);
        EXPECT_EQ(countLit().first, 0) << c.name;
        c.draw(renderer);
        auto [lit, red] = countLit();
        EXPECT_GT(lit, 10) << c.name;
        if (c.red) {
            // The x axis runs right from the position in red, a row above the middle.
            EXPECT_GT(red, 10) << c.name;
            // y = 0.25 falls at (1 + 0.25) / 2 = 5/8 of the height, on the border of two pixel
            // rows, so either of the two pixels read may hold the line.
            std::vector<uint8_t> row = readPixels(kSize / 2 + 4, kSize * 5 / 8 - 1, 1, 2);
            EXPECT_TRUE((row[0] > 200 && row[1] < 50) || (row[4] > 200 && row[5] < 50)) << c.name;
        }
        EXPECT_TRUE(GLES2::getInstance()->glIsEnabled(GL_LIGHTING)) << c.name;
    }
}

TEST_F(GLES2RendererAidsGLTest, CursorShowsOnlyAfterThePressMovedTheOverviewCamera) {
    for (int type = 0; type <= 8; type++) {
        const GLES2ViewType viewType = static_cast<GLES2ViewType>(type);
        // Press 0 moved nothing, press 1 moved the camera and is not dragging, press 2 moved it
        // and still drags. Only press 1 shows the cursor, and only in the overview and top views.
        for (int press = 0; press < 3; press++) {
            CursorRenderer renderer;
            renderer.setViewType(viewType);
            renderer.setPress(press > 0, press == 2);
            renderer.drawCursor(nullptr);
            bool shown = (viewType == GLES2ViewType::kOverview || viewType == GLES2ViewType::kTop) && press == 1;
            EXPECT_EQ(renderer.targetAxes, shown ? 1 : 0) << "view " << type << " press " << press;
        }
    }
}

TEST_F(GLES2RendererAidsGLTest, MarkersDrawAtOnceAndRestoreTheState) {
    struct Case {
        const char *name;
        std::function<void(GLES2Renderer &)> draw;
    };
    const GLKVector4 white = GLKVector4Make(1, 1, 1, 1);
    const Case cases[] = {
        {"pin", [&](GLES2Renderer &r) { r.drawPinMarker(GLKVector3Make(0, -0.5f, 0), white, 0.4f, nullptr, false); }},
        {"quad outline",
         [&](GLES2Renderer &r) {
             r.drawQuadMarker(GLKVector3Make(0, -0.5f, 0), white, 0.8f, GLKQuaternionIdentity, true, false);
         }},
        {"quad", [&](GLES2Renderer &r) {
             r.drawQuadMarker(GLKVector3Make(0, -0.5f, 0), white, 0.8f, GLKQuaternionIdentity, false, false);
         }}};
    for (const Case &c : cases) {
        GLES2Renderer renderer;
        clearWithView(GLKMatrix4Identity);
        GLES2 *gl = GLES2::getInstance();
        // clearWithView turned depth testing off; it goes on here so that the check after the draw
        // can tell whether the marker put it back.
        gl->glEnable(GL_DEPTH_TEST);
        c.draw(renderer);
        std::vector<uint8_t> rgba = readPixels(0, 0, kSize, kSize);
        int drawn = 0;
        for (size_t i = 0; i < rgba.size(); i += 4) {
            drawn += rgba[i] > 0 ? 1 : 0;
        }
        EXPECT_GT(drawn, 10) << c.name;
        EXPECT_TRUE(gl->glIsEnabled(GL_DEPTH_TEST)) << c.name;
        EXPECT_TRUE(gl->glIsEnabled(GL_LIGHTING)) << c.name;
        EXPECT_FALSE(gl->glIsEnabled(GL_BLEND)) << c.name;
    }
}
