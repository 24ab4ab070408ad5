// Renderer frame cost: 200 boxes on a ground plane lit by light 0, drawn by
// the renderer's forward pass list with shadows into a W x H view for F
// frames. Prints the milliseconds of each pass and of the whole frame, and
// the frame's ratio to a baseline that draws the same nodes once with the
// default program into one frame buffer. Then the same scene with every
// deferred flag on (G-buffer, lighting, occlusion, depth of field, water
// reflection): its passes, the deferred frame against the forward one, and
// the occlusion pass at display quality 0.5 against quality 1. The display
// copy (the view manager showing the display frame buffer over the view) is
// timed on its own too.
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
#include "render/GLES2ViewManager.h"
#include "scene/GLES2GeometryNode.h"
#include "scene/GLES2World.h"
#include "support/GLTestFixture.h"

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

// The renderer with a stopwatch around its passes' drawing operations. The
// world drawn inside the G-buffer pass counts for the G-buffer pass only.
class TimedRenderer : public GLES2Renderer {
public:
    void drawShadowMapPass(GLES2World *world, CGLESFrameBuffer *frameBuffer) override {
        time(shadowMs, [&] { GLES2Renderer::drawShadowMapPass(world, frameBuffer); });
    }
    void drawWorldToFrameBuffer(GLES2World *world, CGLESFrameBuffer *frameBuffer, const GLES2RendererCamera &camera,
                                uint32_t extraClearMask) override {
        if (_inGBuffer) {
            GLES2Renderer::drawWorldToFrameBuffer(world, frameBuffer, camera, extraClearMask);
            return;
        }
        time(forwardMs, [&] { GLES2Renderer::drawWorldToFrameBuffer(world, frameBuffer, camera, extraClearMask); });
    }
    void drawGBufferPass(GLES2World *world, CGLESFrameBuffer *frameBuffer, const int *roles) override {
        _inGBuffer = true;
        time(gbufferMs, [&] { GLES2Renderer::drawGBufferPass(world, frameBuffer, roles); });
        _inGBuffer = false;
    }
    void drawLightPass(CGLESFrameBuffer *gbuffer, CGLESFrameBuffer *light) override {
        time(lightMs, [&] { GLES2Renderer::drawLightPass(gbuffer, light); });
    }
    bool drawSSAOPass(CGLESFrameBuffer *gbuffer, CGLESFrameBuffer *ssao) override {
        bool ok = false;
        time(ssaoMs, [&] { ok = GLES2Renderer::drawSSAOPass(gbuffer, ssao); });
        return ok;
    }
    bool drawDOFPass(CGLESFrameBuffer *source, CGLESFrameBuffer *gbuffer, CGLESFrameBuffer *dof) override {
        bool ok = false;
        time(dofMs, [&] { ok = GLES2Renderer::drawDOFPass(source, gbuffer, dof); });
        return ok;
    }
    void reset() { shadowMs = forwardMs = gbufferMs = lightMs = ssaoMs = dofMs = 0.0; }

    double shadowMs = 0.0;
    double forwardMs = 0.0;
    double gbufferMs = 0.0;
    double lightMs = 0.0;
    double ssaoMs = 0.0;
    double dofMs = 0.0;

private:
    template <class Step> void time(double &total, Step &&step) {
        glFinish();
        double start = nowMs();
        step();
        glFinish();
        total += nowMs() - start;
    }
    bool _inGBuffer = false;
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
        // A renderer with the flags, quality and emission; the milliseconds
        // of its average frame.
        auto measure = [&](TimedRenderer &timed, int flags, int quality, bool emission) {
            bindScreen();
            timed.setupGL(width, height);
            timed.setRenderFlags(flags);
            timed.setDisplayQuality(quality);
            timed.setMaterialEmission(emission);
            // A few frames first: they make the frame buffers and let the
            // driver build its program variants.
            for (int i = 0; i < 3; i++) {
                bindScreen();
                timed.updateGL(&world, width, height);
                timed.drawGL(&world);
            }
            timed.reset();
            double total = 0.0;
            for (int i = 0; i < frames; i++) {
                bindScreen();
                timed.updateGL(&world, width, height);
                glFinish();
                double start = nowMs();
                timed.drawGL(&world);
                glFinish();
                total += nowMs() - start;
            }
            return total / (double)frames;
        };
        TimedRenderer renderer;
        double frameMs = measure(renderer, 1 << 0, 2, false) * (double)frames;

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

        // The display copy alone: the finished picture shown over the view.
        double copyMs = 0.0;
        for (int i = 0; i < frames; i++) {
            bindScreen();
            glFinish();
            double start = nowMs();
            GLES2ViewManager::getInstance()->drawGL(&renderer);
            glFinish();
            copyMs += nowMs() - start;
        }

        double n = (double)frames;
        std::printf("renderer %d x %d, %d frames, 201 nodes, forward passes with shadows\n", width, height, frames);
        std::printf("  shadow map pass   %8.3f ms\n", renderer.shadowMs / n);
        std::printf("  forward pass      %8.3f ms\n", renderer.forwardMs / n);
        std::printf("  display copy      %8.3f ms\n", copyMs / n);
        std::printf("  whole frame       %8.3f ms\n", frameMs / n);
        std::printf("  baseline draw     %8.3f ms\n", baselineMs / n);
        std::printf("  frame / baseline  %8.2f (goal at most 2.0)\n", baselineMs > 0.0 ? frameMs / baselineMs : 0.0);

        // Every deferred flag on (debug views aside), material emission on.
        const int deferredFlags = 1 << 0 | 1 << 3 | 1 << 4 | 1 << 5 | 1 << 6 | 1 << 7 | 1 << 8 | 1 << 10;
        TimedRenderer deferred;
        double deferredMs = measure(deferred, deferredFlags, 2, true);
        std::printf("renderer %d x %d, %d frames, every deferred flag on\n", width, height, frames);
        std::printf("  shadow map pass   %8.3f ms\n", deferred.shadowMs / n);
        std::printf("  reflection world  %8.3f ms\n", deferred.forwardMs / n);
        std::printf("  G-buffer pass     %8.3f ms\n", deferred.gbufferMs / n);
        std::printf("  light pass        %8.3f ms\n", deferred.lightMs / n);
        std::printf("  SSAO pass         %8.3f ms\n", deferred.ssaoMs / n);
        std::printf("  DOF pass          %8.3f ms\n", deferred.dofMs / n);
        std::printf("  whole frame       %8.3f ms\n", deferredMs);
        std::printf("  deferred / forward %7.2f\n", frameMs > 0.0 ? deferredMs * n / frameMs : 0.0);

        const int ssaoFlags = 1 << 3 | 1 << 4 | 1 << 5 | 1 << 6;
        TimedRenderer full;
        measure(full, ssaoFlags, 2, true);
        TimedRenderer half;
        measure(half, ssaoFlags, 0, true);
        std::printf("SSAO pass at quality 1 %8.3f ms, at quality 0.5 %8.3f ms\n", full.ssaoMs / n, half.ssaoMs / n);
        std::printf("  quality 0.5 / 1   %8.2f (goal at most 0.5)\n",
                    full.ssaoMs > 0.0 ? half.ssaoMs / full.ssaoMs : 0.0);
    }
    glUseProgram(0);
    GLES2ShaderManager::DestroyInstance();
    GLES2::DestroyInstance();
    context.destroy();
    return 0;
}
