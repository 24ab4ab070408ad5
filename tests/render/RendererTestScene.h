// The small scenes the renderer tests draw: a world whose stencil content is
// a full-view fill, coloured boxes, one frame into a test target, and pixel
// reads of frame buffers and targets.
#pragma once

#include "core/CGLESFrameBuffer.h"
#include "core/CGLESVertexBufferManager.h"
#include "core/GLES2.h"
#include "render/GLES2Renderer.h"
#include "render/GLES2ViewManager.h"
#include "geometry/CGLESGeometry.h"
#include "scene/GLES2GeometryNode.h"
#include "scene/GLES2World.h"
#include "support/GLTestFixture.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace renderertest {

// A world of a given size whose stencil content is a full-view fill, with a
// record of how it was asked to draw it.
class TestWorld : public GLES2World {
public:
    explicit TestWorld(float size = 100.0f) : _size(size) {}
    float getWorldSize() const override { return _size; }
    void drawStencil(GLES2Renderer *renderer, int32_t, int32_t, GLKMatrix4) override {
        stencilDraws++;
        drawingStencil = renderer->isDrawingStencil();
        programId = GLES2::getInstance()->getCurrentShaderId();
        GLES2::getInstance()->glEnable(GL_STENCIL_TEST);
        GLES2::getInstance()->setStencilWriteMask(0xFF);
        glStencilFunc(GL_ALWAYS, 1, 0xFF);
        glStencilOp(GL_REPLACE, GL_REPLACE, GL_REPLACE);
        renderer->drawFillColor(nullptr, 0, 0, 0, 0, 1);
        GLES2::getInstance()->glDisable(GL_STENCIL_TEST);
    }
    int stencilDraws = 0;
    bool drawingStencil = false;
    GLES2ShaderId programId = GLES2ShaderId::kNone;

private:
    float _size;
};

inline constexpr int kSize = 64;

// A box of the colour, set up on this thread.
inline GLES2GeometryNode *addBox(GLES2World &world, GLKVector3 centre, GLKVector3 size, GLKVector3 colour) {
    auto *node =
        new GLES2GeometryNode(0, 1, false, 0, centre, size, colour, GLKVector2Make(1, 1), 1.0f, GLKQuaternionIdentity);
    world.addNode(node);
    world.update(nullptr, 0.016f);
    return node;
}

// A world whose root is set up, so that frames are drawn.
inline void setUpWorld(GLES2World &world) {
    world.initialize();
    world.update(nullptr, 0.016f);
}

// The lit red box at the origin.
inline void setUpRedBoxWorld(GLES2World &world) {
    setUpWorld(world);
    addBox(world, GLKVector3Make(0, 0, 0), GLKVector3Make(30, 30, 30), GLKVector3Make(1, 0, 0));
}

// One frame into the test's target (drawGL leaves frame buffer 0 bound).
inline void drawFrame(GLES2Renderer &renderer, GLES2World &world, const GLTestTarget &target) {
    target.bind();
    renderer.updateGL(&world, kSize, kSize);
    renderer.drawGL(&world);
}

// RGB of a pixel of a frame buffer (x, y from the bottom left).
inline std::vector<int> frameBufferPixel(CGLESFrameBuffer *frameBuffer, int x, int y) {
    int width = 0, height = 0, bytesPerPixel = 0;
    std::string bytes;
    if (!frameBuffer->readFrameBuffer(&width, &height, &bytesPerPixel, bytes)) {
        return {};
    }
    size_t at = ((size_t)(height - 1 - y) * width + x) * bytesPerPixel; // rows come top first
    return {(uint8_t)bytes[at], (uint8_t)bytes[at + 1], (uint8_t)bytes[at + 2]};
}

inline std::vector<int> targetPixel(const GLTestTarget &target, int x, int y) {
    std::vector<uint8_t> p = target.pixel(x, y);
    return {p[0], p[1], p[2]};
}

inline bool isRed(const std::vector<int> &p) { return p.size() == 3 && p[0] > 120 && p[1] < 40 && p[2] < 40; }

inline bool isBlue(const std::vector<int> &p) { return p.size() == 3 && p[0] < 10 && p[1] < 10 && p[2] > 245; }

inline int countRed(const std::vector<uint8_t> &rgba) {
    int count = 0;
    for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
        count += isRed({rgba[i], rgba[i + 1], rgba[i + 2]}) ? 1 : 0;
    }
    return count;
}

// Where a world point lands in a view of the size, seen by the renderer's camera.
inline std::pair<int, int> pixelOf(GLES2Renderer &renderer, GLKVector3 point, int size = kSize) {
    GLKMatrix4 projection, view;
    GLES2RendererCamera camera = renderer.getCamera();
    renderer.getProjectionMatrix(camera, projection);
    renderer.getViewMatrix(camera, view);
    GLKVector3 ndc = GLKMatrix4MultiplyAndProjectVector3(GLKMatrix4Multiply(projection, view), point);
    return std::make_pair((int)((ndc.x + 1) * 0.5f * size), (int)((ndc.y + 1) * 0.5f * size));
}

// A GL test with a kSize x kSize target of its own; shared geometries,
// released vertex buffers and the views a frame made (the debug grid's) go at
// the end.
class RendererSceneGLTest : public GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        _target = std::make_unique<GLTestTarget>(kSize, kSize);
    }

    void TearDown() override {
        // The views still queued are taken in first, so that all of them go.
        GLES2ViewManager *views = GLES2ViewManager::getInstance();
        views->updateGL(nullptr);
        views->disposeViewAll();
        views->updateGL(nullptr);
        _target.reset();
        CGLESGeometry::destroyAllGeometry();
        CGLESVertexBufferManager::PurgeReleasedVertexBuffers();
        GLTest::TearDown();
    }

    std::unique_ptr<GLTestTarget> _target;
};

} // namespace renderertest
