// Renderer frame cost: 200 boxes on a ground plane lit by light 0, drawn by
// the renderer's forward pass list with shadows into a W x H view for F
// frames. Prints the milliseconds of each pass and of the whole frame, and
// the frame's ratio to a baseline that draws the same nodes once with the
// default program into one frame buffer.
//
//   renderer [--smoke] [width height frames]
//
// --smoke runs 64 x 36 for 2 frames (CI runs it so that it cannot rot).

#include "core/CGLESFrameBuffer.h"
#include "core/CGLESSaveRestoreFrameBuffer.h"
#include "core/GLES2.h"
#include "core/GLES2SaveRestoreShader.h"
#include "core/GLES2ShaderManager.h"
#include "render/GLES2Renderer.h"
#include "scene/GLES2GeometryNode.h"
#include "scene/GLES2World.h"
#include "GLTestFixture.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

double nowMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// The renderer with a stopwatch around its shadow-map and world passes.
class TimedRenderer : public GLES2Renderer {
public:
    void drawShadowMapPass(GLES2World *world, CGLESFrameBuffer *frameBuffer) override {
        glFinish();
        double start = nowMs();
        GLES2Renderer::drawShadowMapPass(world, frameBuffer);
        glFinish();
        shadowMs += nowMs() - start;
    }
    void drawWorldToFrameBuffer(GLES2World *world, CGLESFrameBuffer *frameBuffer, const GLES2RendererCamera &camera,
                                uint32_t extraClearMask) override {
        glFinish();
        double start = nowMs();
        GLES2Renderer::drawWorldToFrameBuffer(world, frameBuffer, camera, extraClearMask);
        glFinish();
        forwardMs += nowMs() - start;
    }
    double shadowMs = 0.0;
    double forwardMs = 0.0;
};

void addBox(GLES2World &world, GLKVector3 centre, GLKVector3 size) {
    world.addNode(new GLES2GeometryNode(0, 1, false, 0, centre, size, GLKVector3Make(0.8f, 0.3f, 0.2f),
                                        GLKVector2Make(1, 1), 1.0f, GLKQuaternionIdentity));
}

} // namespace

int main(int argc, char **argv) {
    int width = 1280;
    int height = 720;
    int frames = 100;
    if (argc > 1 && std::strcmp(argv[1], "--smoke") == 0) {
        width = 64;
        height = 36;
        frames = 2;
    } else if (argc > 3) {
        width = std::atoi(argv[1]);
        height = std::atoi(argv[2]);
        frames = std::atoi(argv[3]);
    }
    if (width < 1 || height < 1 || frames < 1) {
        std::fprintf(stderr, "usage: renderer [--smoke] [width height frames]\n");
        return 2;
    }

    GLTestContext context;
    std::string why;
    if (!context.create(&why)) {
        std::fprintf(stderr, "renderer: no GL context: %s\n", why.c_str());
        return 1;
    }
    GLES2 *gl = GLES2::getInstance();
    gl->setGLThread();
    GLES2ShaderManager::SetShaderFolderPath(TINPLATE_TEST_SHADERS);
    if (!gl->setupShaders(TINPLATE_TEST_SHADERS, 1, {})) {
        std::fprintf(stderr, "renderer: shaders not set up\n");
        return 1;
    }

    {
        GLES2World world;
        world.initialize();
        addBox(world, GLKVector3Make(0, -0.5f, 0), GLKVector3Make(120, 1, 60));
        for (int i = 0; i < 200; i++) {
            float x = -47.5f + 5.0f * (float)(i % 20);
            float z = -22.5f + 5.0f * (float)(i / 20);
            addBox(world, GLKVector3Make(x, 1.0f, z), GLKVector3Make(2, 2, 2));
        }
        world.update(nullptr, 0.016f);

        CGLESFrameBuffer screen(width, height, CGLESFrameBuffer::kKindRGBA, true);
        auto bindScreen = [&] {
            glBindFramebuffer(GL_FRAMEBUFFER, screen.getFrameBufferName());
            glViewport(0, 0, width, height);
        };
        bindScreen();
        TimedRenderer renderer;
        renderer.setupGL(width, height);
        renderer.setRenderFlag(0, true);
        // One frame to make the frame buffers and the frustum, not counted.
        renderer.updateGL(&world, width, height);
        renderer.drawGL(&world);
        renderer.shadowMs = renderer.forwardMs = 0.0;

        double frameMs = 0.0;
        for (int i = 0; i < frames; i++) {
            bindScreen();
            renderer.updateGL(&world, width, height);
            glFinish();
            double start = nowMs();
            renderer.drawGL(&world);
            glFinish();
            frameMs += nowMs() - start;
        }

        // Baseline: the same nodes once, with the default program, into one frame buffer.
        CGLESFrameBuffer *target = renderer.findFrameBuffer(eFBOType_display);
        double baselineMs = 0.0;
        for (int i = 0; i < frames; i++) {
            glFinish();
            double start = nowMs();
            {
                CGLESSaveRestoreFrameBuffer scope(target);
                GLES2SaveRestoreShader shader(GLES2ShaderManager::GetShader(1));
                gl->setShadowMode(0);
                renderer.applyCurrentCamera();
                renderer.applyCameraView(renderer.getCamera());
                glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
                world.draw(&renderer, -1, 1, GLKMatrix4Identity);
            }
            glFinish();
            baselineMs += nowMs() - start;
        }

        double n = (double)frames;
        std::printf("renderer %d x %d, %d frames, 201 nodes, forward passes with shadows\n", width, height, frames);
        std::printf("  shadow map pass   %8.3f ms\n", renderer.shadowMs / n);
        std::printf("  forward pass      %8.3f ms\n", renderer.forwardMs / n);
        std::printf("  whole frame       %8.3f ms\n", frameMs / n);
        std::printf("  baseline draw     %8.3f ms\n", baselineMs / n);
        std::printf("  frame / baseline  %8.2f\n", baselineMs > 0.0 ? frameMs / baselineMs : 0.0);
    }
    glUseProgram(0);
    GLES2ShaderManager::DestroyInstance();
    GLES2::DestroyInstance();
    context.destroy();
    return 0;
}
