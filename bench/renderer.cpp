// Renderer frame cost: 200 boxes on a ground plane lit by light 0, drawn by
// the renderer's forward pass list with shadows into a W x H view for F
// frames. Prints the milliseconds of each pass and of the whole frame, and
// the frame's ratio to a baseline that draws the same nodes once with the
// default program into one frame buffer. Then the same scene with every
// deferred flag on (G-buffer, lighting, occlusion, depth of field, water
// reflection): its passes, the deferred frame against the forward one, and
// the occlusion pass at display quality 0.5 against quality 1. The display
// copy (the view manager showing the display frame buffer over the view) is
// timed on its own too. Last, the default program as the forward pass draws
// it with shadows off against a plain lit program (one directional light per
// vertex, nothing else) drawing the same boxes from the same camera into the
// same frame buffer.
//
//   renderer [--smoke] [width height frames]
//
// --smoke runs 64 x 36 for 2 frames (CI runs it so that it cannot rot).

#include "BenchGL.h"

#include "core/CGLESFrameBuffer.h"
#include "core/CGLESSaveRestoreFrameBuffer.h"
#include "core/GLES2.h"
#include "core/GLES2SaveRestoreShader.h"
#include "core/GLES2Shader.h"
#include "core/GLES2ShaderManager.h"
#include "render/GLES2Renderer.h"
#include "render/GLES2RendererForwardRenderingPass.h"
#include "render/GLES2ViewManager.h"
#include "scene/GLES2GeometryNode.h"
#include "scene/GLES2World.h"
#include "support/GLTestContext.h"
#include "support/GLTestProgram.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using benchgl::nowMs;

// The renderer with a stopwatch around its passes' drawing operations. The
// world drawn inside the G-buffer pass counts for the G-buffer pass only.
class TimedRenderer : public GLES2Renderer {
public:
    void drawShadowMapPass(GLES2World *world, CGLESFrameBuffer *frameBuffer) override {
        time(shadowMs, [&] { GLES2Renderer::drawShadowMapPass(world, frameBuffer); });
    }
    void drawWorldToFrameBuffer(GLES2World *world, CGLESFrameBuffer *frameBuffer, const GLES2RendererCamera &camera,
                                uint32_t extraClearMask, const int *drawBox) override {
        if (_inGBuffer) {
            GLES2Renderer::drawWorldToFrameBuffer(world, frameBuffer, camera, extraClearMask, drawBox);
            return;
        }
        time(forwardMs,
             [&] { GLES2Renderer::drawWorldToFrameBuffer(world, frameBuffer, camera, extraClearMask, drawBox); });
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

// A plain lit program: position and normal in, one directional light per
// vertex, the colour out.
const char *const kPlainVertex = R"(#version 330 core
in vec4 a_position;
in vec3 a_normal;
uniform mat4 u_mvp;
uniform mat4 u_model;
uniform vec3 u_light;
uniform vec3 u_colour;
out vec3 v_colour;
void main() {
    vec3 n = normalize((u_model * vec4(a_normal, 0.0)).xyz);
    v_colour = u_colour * (0.2 + 0.8 * max(dot(n, u_light), 0.0));
    gl_Position = u_mvp * a_position;
}
)";
const char *const kPlainFragment = R"(#version 330 core
in vec3 v_colour;
out vec4 fragment;
void main() { fragment = vec4(v_colour, 1.0); }
)";

// The 36 corners of a unit cube's triangles, position then normal.
std::vector<float> unitCube() {
    std::vector<float> out;
    const float n[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (const auto &f : n) {
        // Two axes across the face, chosen so that the corners wind counter-clockwise.
        float u[3] = {f[1], f[2], f[0]};
        float v[3] = {f[1] * u[2] - f[2] * u[1], f[2] * u[0] - f[0] * u[2], f[0] * u[1] - f[1] * u[0]};
        const float corners[6][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, -1}, {1, 1}, {-1, 1}};
        for (const auto &c : corners) {
            for (int a = 0; a < 3; a++) out.push_back(0.5f * (f[a] + c[0] * u[a] + c[1] * v[a]));
            for (int a = 0; a < 3; a++) out.push_back(f[a]);
        }
    }
    return out;
}

void addBox(GLES2World &world, GLKVector3 centre, GLKVector3 size) {
    world.addNode(new GLES2GeometryNode(0, 1, false, 0, centre, size, GLKVector3Make(0.8f, 0.3f, 0.2f),
                                        GLKVector2Make(1, 1), 1.0f, GLKQuaternionIdentity));
}

} // namespace

int main(int argc, char **argv) {
    benchgl::FrameSize size;
    if (!benchgl::parseFrameSize(argc, argv, "renderer", 100, size)) {
        return 2;
    }
    const int width = size.width;
    const int height = size.height;
    const int frames = size.frames;

    GLTestContext context;
    if (!benchgl::setUpGL(context, "renderer")) {
        return 1;
    }
    GLES2 *gl = GLES2::getInstance();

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

        // The milliseconds of all frames drawing the same nodes once with the
        // program, shadows off, into one frame buffer.
        CGLESFrameBuffer *target = renderer.findFrameBuffer(eFBOType_display);
        auto drawOnce = [&](GLES2ShaderId program) {
            double total = 0.0;
            for (int i = 0; i < frames; i++) {
                glFinish();
                double start = nowMs();
                {
                    CGLESSaveRestoreFrameBuffer scope(target);
                    GLES2SaveRestoreShader shader(GLES2ShaderManager::GetShader(program));
                    gl->setShadowMode(0);
                    renderer.applyCurrentCamera();
                    renderer.applyCameraView(renderer.getCamera());
                    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
                    world.draw(&renderer, -1, 1, GLKMatrix4Identity);
                }
                glFinish();
                total += nowMs() - start;
            }
            return total;
        };
        // Baseline: the default program.
        double baselineMs = drawOnce(GLES2ShaderId::kGouraud);

        // The default program as the forward pass draws it when shadows are
        // off (its variant without the unused work).
        gl->setShadowMode(0);
        const GLES2ShaderId forwardProgram = GLES2RendererForwardRenderingPass::ForwardProgramId();
        double forwardProgramMs = drawOnce(forwardProgram);

        // The same boxes with a plain lit program: one draw per box, as the world draws them.
        double plainMs = 0.0;
        {
            GLuint program = BuildTestProgram(kPlainVertex, kPlainFragment, {{0, "a_position"}, {1, "a_normal"}});
            std::vector<float> cube = unitCube();
            GLint savedArray = 0;
            glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &savedArray);
            GLuint array = 0, buffer = 0;
            glGenVertexArrays(1, &array);
            glBindVertexArray(array);
            glGenBuffers(1, &buffer);
            glBindBuffer(GL_ARRAY_BUFFER, buffer);
            glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)(cube.size() * sizeof(float)), cube.data(), GL_STATIC_DRAW);
            glEnableVertexAttribArray(0);
            glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 6 * sizeof(float), nullptr);
            glEnableVertexAttribArray(1);
            glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 6 * sizeof(float), (const void *)(3 * sizeof(float)));
            GLKMatrix4 projection, view;
            renderer.getProjectionMatrix(renderer.getCamera(), projection);
            renderer.getViewMatrix(renderer.getCamera(), view);
            const GLKMatrix4 viewProjection = GLKMatrix4Multiply(projection, view);
            GLint mvp = glGetUniformLocation(program, "u_mvp");
            GLint model = glGetUniformLocation(program, "u_model");
            GLint light = glGetUniformLocation(program, "u_light");
            GLint colour = glGetUniformLocation(program, "u_colour");
            std::vector<GLKMatrix4> models{GLKMatrix4Scale(GLKMatrix4MakeTranslation(0, -0.5f, 0), 120, 1, 60)};
            for (int i = 0; i < 200; i++) {
                float x = -47.5f + 5.0f * (float)(i % 20);
                float z = -22.5f + 5.0f * (float)(i / 20);
                models.push_back(GLKMatrix4Scale(GLKMatrix4MakeTranslation(x, 1.0f, z), 2, 2, 2));
            }
            for (int i = 0; i < frames; i++) {
                glFinish();
                double start = nowMs();
                {
                    CGLESSaveRestoreFrameBuffer scope(target);
                    glUseProgram(program);
                    glEnable(GL_DEPTH_TEST);
                    glEnable(GL_CULL_FACE);
                    glDisable(GL_BLEND);
                    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
                    glUniform3f(light, 0.36f, 0.8f, 0.48f);
                    glUniform3f(colour, 0.8f, 0.3f, 0.2f);
                    for (const GLKMatrix4 &m : models) {
                        const GLKMatrix4 all = GLKMatrix4Multiply(viewProjection, m);
                        glUniformMatrix4fv(mvp, 1, GL_FALSE, all.m);
                        glUniformMatrix4fv(model, 1, GL_FALSE, m.m);
                        glDrawArrays(GL_TRIANGLES, 0, 36);
                    }
                }
                glFinish();
                plainMs += nowMs() - start;
            }
            glBindVertexArray((GLuint)savedArray);
            glDeleteBuffers(1, &buffer);
            glDeleteVertexArrays(1, &array);
            glDeleteProgram(program);
            if (GLES2Shader *current = gl->getCurrentShader()) {
                glUseProgram(current->getProgram());
            }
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

        std::printf("  frame / one pass as drawn %5.2f (the same nodes once with program %d)\n",
                    forwardProgramMs > 0.0 ? frameMs / forwardProgramMs : 0.0, static_cast<int>(forwardProgram));
        std::printf("default program vs a plain lit program, the same boxes, shadows off\n");
        std::printf("  program 1 whole   %8.3f ms\n", baselineMs / n);
        std::printf("  as drawn (%2d)     %8.3f ms\n", static_cast<int>(forwardProgram), forwardProgramMs / n);
        std::printf("  plain lit program %8.3f ms\n", plainMs / n);
        std::printf("  default / plain   %8.2f (goal at most 2.0)\n", plainMs > 0.0 ? forwardProgramMs / plainMs : 0.0);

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
