// A game frame of the first-start layout: the milliseconds from opening the
// sample round_01 to its first frame with every node set up; then round_01 in
// play mode with its train running, drawn at W x H with the game's default
// render flags, F frames: the milliseconds of one run of the renderer's pass
// list and of the whole frame, each as a ratio to a baseline that draws the
// same world's nodes once with program 1 into one frame buffer, and the
// process's CPU milliseconds per whole frame and pass by pass. Where GL
// offers pipeline statistics it also prints one run's fragment-shader
// invocations per pixel, the vertices it submitted and the vertex-shader
// invocations (fewer than the vertices where indexed draws share corners), in
// all and pass by pass, each run after a step of the world as in play (the
// train has moved; what stands still, the shadow pass keeps from the frame
// before).
//
//   game_frame [--smoke] [width height frames [sample [picture.png]]]
//
// A sample other than round_01 is opened from the sample folder; a picture
// path gets the frame drawn after the 30 running frames (the same frame on
// every run) as a PNG.
//
// --smoke draws 64 x 36 for 2 frames (CI runs it so that it cannot rot).
//
// With GAME_FRAME_BY_NODE set in the environment it also prints, pass by
// pass, what each class of the world's nodes adds (the counts again with all
// nodes of that class hidden) and the counts with only that class shown;
// with GAME_FRAME_EACH_NODE also set, what each node adds, node by node.

#include "BenchGL.h"
#include "SampleMaker.h"

#include "core/GLES2.h"
#include "core/PngImageUtil.h"
#include "game/render/GameAppBPRenderer.h"
#include "game/world/GameAppBPWorld.h"
#include "game/facade/GameAppIF.h"
#include "game/base/GameAppResourseManager.h"
#include "game/trains/GameAppTrainNode.h"
#include "render/GLES2RendererPass.h"
#include "render/GLES2ShadowCasterCache.h"
#include "platform/Platform.h"
#include "scene/GLES2Node.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using benchgl::cpuMs;
using benchgl::nowMs;
using benchgl::perCall;

int main(int argc, char **argv) {
    setenv("ALSOFT_DRIVERS", "null", 0);
    benchgl::FrameSize size;
    if (!benchgl::parseFrameSize(argc, argv, "game_frame", 30, size)) {
        return 2;
    }
    const int width = size.width;
    const int height = size.height;
    const int frames = size.frames;
    samplemaker::HeadlessGL gl(width, height);
    if (!gl.isReady()) {
        std::fprintf(stderr, "game_frame: no GL context: %s\n", gl.failure().c_str());
        return 1;
    }
    int status = 0;
    {
        samplemaker::Session session(gl);
        const char *sample = GameAppIF::appGetDefaultDocumentPath();
        if (sample == nullptr) {
            std::fprintf(stderr, "game_frame: no round_01 in the sample folder\n");
            return 1;
        }
        std::string path = sample;
        const std::string sampleName = argc > 4 ? argv[4] : "round_01";
        if (argc > 4) {
            path = path.substr(0, path.find_last_of('/') + 1) + sampleName + ".tpe";
        }
        GameAppIF::appSetEditMode(false, false);
        const bool flags[11] = {true, false, false, true, false, true, true, false, true, false, false};
        GameAppIF::appSetRenderFlags(flags, 11);
        session.frame(1.0 / 30.0, true);

        // Open to the first frame with every node set up.
        const double openStart = nowMs();
        GameAppIF::appOpenDocument(path.c_str(), false);
        int openFrames = 0;
        do {
            session.frame(1.0 / 30.0, true);
            openFrames++;
        } while (!GLES2Node::isPendingSetupListEmpty() && openFrames < 1000);
        glFinish();
        const double openMs = nowMs() - openStart;

        // Running: the post-load action starts the trains.
        for (int i = 0; i < 30; i++) session.frame(1.0 / 30.0, true);
        GameAppTrainNode *current = GameAppTrainNode::getCurrentTrain();
        const bool running = current != nullptr && current->getSpeed() > 0.0f;
        if (argc > 5) {
            gl.bind();
            std::vector<unsigned char> bottomUp((size_t)width * height * 4), rgba(bottomUp.size());
            glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
            const size_t row = (size_t)width * 4;
            for (int y = 0; y < height; y++) {
                std::memcpy(&rgba[(size_t)y * row], &bottomUp[(size_t)(height - 1 - y) * row], row);
            }
            if (!PngImageUtil::WritePngFile(argv[5], rgba.data(), width, height, 4)) {
                std::fprintf(stderr, "game_frame: cannot write %s\n", argv[5]);
                status = 1;
            }
        }

        // Wall time per frame, and the CPU time of the whole process over the
        // same frames (llvmpipe's threads shade a frame in parallel).
        session.frame(1.0 / 30.0, true);
        glFinish();
        const double frameStart = nowMs();
        const double cpuStart = cpuMs();
        for (int i = 0; i < frames; i++) session.frame(1.0 / 30.0, true);
        glFinish();
        const double frameMs = (nowMs() - frameStart) / (double)frames;
        const double frameCpuMs = (cpuMs() - cpuStart) / (double)frames;
        std::printf("game_frame %s, %d x %d, %d frames, train %s\n", sampleName.c_str(), width, height, frames,
                    running ? "running" : "NOT running");
        std::printf("  open to first set-up frame: %9.3f ms (%d frames)\n", openMs, openFrames);

        GameAppBPRenderer *renderer = GameAppIF::getRenderer();
        GameAppBPWorld *world = GameAppIF::getWorld();
        {
            GameAppIF::WorldLock lock;
            GLES2::getInstance()->setGLThread();
            std::vector<const char *> passes;
            renderer->getPassClassNames(passes);
            std::string names;
            for (const char *name : passes) names += std::string(names.empty() ? "" : ", ") + name;
            // Each run follows a step of the world, as in play: the train has
            // moved since the run before (what stands still, the shadow pass
            // keeps from run to run). The steps are not timed.
            auto stepOnly = [&] {
                session.frame(1.0 / 30.0, false);
                GLES2::getInstance()->setGLThread();
                gl.bind();
            };
            stepOnly();
            renderer->excuteRendererPass(world);
            double passListTotal = 0.0;
            for (int i = 0; i < frames; i++) {
                stepOnly();
                glFinish();
                const double start = nowMs();
                renderer->excuteRendererPass(world);
                glFinish();
                passListTotal += nowMs() - start;
            }
            const double passListMs = passListTotal / (double)frames;
            std::printf("  pass list (%s)\n", names.c_str());
            std::printf("  one run of the pass list:             %9.3f ms\n", passListMs);
            // Where the process's CPU goes: the passes run in order as the
            // list runs them, GL finished after each so that llvmpipe's
            // threads have shaded what the pass asked for.
            {
                std::vector<double> passCpu(renderer->getPassCount(), 0.0);
                for (int f = 0; f < frames; f++) {
                    stepOnly();
                    renderer->unbindAllFrameBufferTextures();
                    for (size_t i = 0; i < renderer->getPassCount(); i++) {
                        glFinish();
                        const double start = cpuMs();
                        renderer->getPass(i)->render(renderer, world);
                        glFinish();
                        passCpu[i] += cpuMs() - start;
                    }
                }
                double sum = 0.0;
                for (double ms : passCpu) sum += ms / (double)frames;
                std::printf("  process CPU pass by pass (ms a run; %.3f in all):\n", sum);
                for (size_t i = 0; i < renderer->getPassCount(); i++) {
                    std::printf("    %-36s %8.3f ms\n", renderer->getPass(i)->getClassName(),
                                passCpu[i] / (double)frames);
                }
            }
            // What GL did in one run: llvmpipe counts without timing anything.
            if (epoxy_has_gl_extension("GL_ARB_pipeline_statistics_query")) {
                GLuint queries[3] = {0, 0, 0};
                glGenQueries(3, queries);
                // Counted as in a frame of play: frames are drawn as the train
                // runs (the runs above drew it standing), then the world steps,
                // so that what moves has moved since the last drawing; what
                // stands still, the shadow pass keeps from frame to frame.
                auto stepWorld = [&] {
                    for (uint32_t i = 0; i <= GLES2ShadowCasterCache::kStillFrames + 1; i++) {
                        session.frame(1.0 / 30.0, true);
                    }
                    session.frame(1.0 / 30.0, false);
                    GLES2::getInstance()->setGLThread();
                    gl.bind();
                };
                stepWorld();
                glBeginQuery(GL_FRAGMENT_SHADER_INVOCATIONS_ARB, queries[0]);
                glBeginQuery(GL_VERTICES_SUBMITTED_ARB, queries[1]);
                glBeginQuery(GL_VERTEX_SHADER_INVOCATIONS_ARB, queries[2]);
                renderer->excuteRendererPass(world);
                glEndQuery(GL_VERTEX_SHADER_INVOCATIONS_ARB);
                glEndQuery(GL_VERTICES_SUBMITTED_ARB);
                glEndQuery(GL_FRAGMENT_SHADER_INVOCATIONS_ARB);
                GLuint64 invocations = 0, vertices = 0, shaded = 0;
                glGetQueryObjectui64v(queries[0], GL_QUERY_RESULT, &invocations);
                glGetQueryObjectui64v(queries[1], GL_QUERY_RESULT, &vertices);
                glGetQueryObjectui64v(queries[2], GL_QUERY_RESULT, &shaded);
                std::printf("  fragment-shader invocations per pixel: %8.3f\n",
                            (double)invocations / ((double)width * (double)height));
                std::printf("  vertices submitted:                   %9llu\n", (unsigned long long)vertices);
                std::printf("  vertex-shader invocations:            %9llu\n", (unsigned long long)shaded);
                // The same counts pass by pass, each pass run in order as the list runs them.
                stepWorld();
                renderer->unbindAllFrameBufferTextures();
                for (size_t i = 0; i < renderer->getPassCount(); i++) {
                    GLES2RendererPass *pass = renderer->getPass(i);
                    glBeginQuery(GL_FRAGMENT_SHADER_INVOCATIONS_ARB, queries[0]);
                    glBeginQuery(GL_VERTICES_SUBMITTED_ARB, queries[1]);
                    glBeginQuery(GL_VERTEX_SHADER_INVOCATIONS_ARB, queries[2]);
                    pass->render(renderer, world);
                    glEndQuery(GL_VERTEX_SHADER_INVOCATIONS_ARB);
                    glEndQuery(GL_VERTICES_SUBMITTED_ARB);
                    glEndQuery(GL_FRAGMENT_SHADER_INVOCATIONS_ARB);
                    glGetQueryObjectui64v(queries[0], GL_QUERY_RESULT, &invocations);
                    glGetQueryObjectui64v(queries[1], GL_QUERY_RESULT, &vertices);
                    glGetQueryObjectui64v(queries[2], GL_QUERY_RESULT, &shaded);
                    std::printf("    %-36s %6.3f inv/px %9llu vertices %9llu shaded\n", pass->getClassName(),
                                (double)invocations / ((double)width * (double)height),
                                (unsigned long long)vertices, (unsigned long long)shaded);
                }
                // With GAME_FRAME_BY_NODE set, what each kind of world node adds to
                // every pass: the counts again with all nodes of one class hidden.
                if (std::getenv("GAME_FRAME_BY_NODE") != nullptr) {
                    // (Hiding a class changes what the shadow pass keeps: each
                    // count follows frames drawn as it is.)
                    auto countPasses = [&](std::vector<double> &out) {
                        out.clear();
                        stepWorld();
                        renderer->unbindAllFrameBufferTextures();
                        for (size_t i = 0; i < renderer->getPassCount(); i++) {
                            glBeginQuery(GL_FRAGMENT_SHADER_INVOCATIONS_ARB, queries[0]);
                            renderer->getPass(i)->render(renderer, world);
                            glEndQuery(GL_FRAGMENT_SHADER_INVOCATIONS_ARB);
                            glGetQueryObjectui64v(queries[0], GL_QUERY_RESULT, &invocations);
                            out.push_back((double)invocations / ((double)width * (double)height));
                        }
                    };
                    std::vector<double> all, without;
                    countPasses(all);
                    std::vector<std::string> classes;
                    std::vector<GLES2Node *> children = world->getRootNode()->getChildren();
                    for (GLES2Node *node : children) {
                        if (std::find(classes.begin(), classes.end(), node->getClassName()) == classes.end()) {
                            classes.push_back(node->getClassName());
                        }
                    }
                    std::printf("  by node class (inv/px the class adds, pass by pass):\n");
                    for (const std::string &name : classes) {
                        std::vector<GLES2Node *> hidden;
                        for (GLES2Node *node : children) {
                            if (name == node->getClassName() && node->isVisible()) {
                                node->setVisible(false);
                                hidden.push_back(node);
                            }
                        }
                        countPasses(without);
                        for (GLES2Node *node : hidden) node->setVisible(true);
                        std::printf("    %-28s %4zu:", name.c_str(), hidden.size());
                        double sum = 0.0;
                        for (size_t i = 0; i < all.size(); i++) {
                            std::printf(" %6.3f", all[i] - without[i]);
                            sum += all[i] - without[i];
                        }
                        std::printf("  = %6.3f\n", sum);
                    }
                    if (std::getenv("GAME_FRAME_EACH_NODE") != nullptr) {
                        std::printf("  by node (inv/px the node adds, pass by pass; its world box):\n");
                        for (GLES2Node *node : children) {
                            if (!node->isVisible()) continue;
                            node->setVisible(false);
                            countPasses(without);
                            node->setVisible(true);
                            GLKVector3 centre = GLKVector3Make(0, 0, 0), extent = GLKVector3Make(0, 0, 0);
                            node->getWorldBounds(&centre, &extent, nullptr);
                            std::printf("    %-28s (%6.1f %6.1f %6.1f / %6.1f %6.1f %6.1f):", node->getClassName(),
                                        centre.x, centre.y, centre.z, extent.x, extent.y, extent.z);
                            for (size_t i = 0; i < all.size(); i++) std::printf(" %6.3f", all[i] - without[i]);
                            std::printf("\n");
                        }
                    }
                    std::printf("  each class alone (the others hidden), pass by pass:\n");
                    for (const std::string &name : classes) {
                        std::vector<GLES2Node *> hidden;
                        for (GLES2Node *node : children) {
                            if (name != node->getClassName() && node->isVisible()) {
                                node->setVisible(false);
                                hidden.push_back(node);
                            }
                        }
                        countPasses(without);
                        for (GLES2Node *node : hidden) node->setVisible(true);
                        std::printf("    %-33s:", name.c_str());
                        for (size_t i = 0; i < without.size(); i++) std::printf(" %6.3f", without[i]);
                        std::printf("\n");
                    }
                }
                glDeleteQueries(3, queries);
            } else {
                std::printf("  (no GL_ARB_pipeline_statistics_query: no invocation or vertex counts)\n");
            }
            // The baseline: every node of the world drawn once with program 1.
            GLES2 *state = GLES2::getInstance();
            const GLES2RendererCamera camera = renderer->getCamera();
            GLKMatrix4 projection = GLKMatrix4Identity, view = GLKMatrix4Identity;
            renderer->getProjectionMatrix(camera, projection);
            renderer->getViewMatrix(camera, view);
            const std::vector<GLES2Node *> nodes = world->getRootNode()->getChildren();
            const double baselineMs = perCall(frames, 1, [&] {
                gl.bind();
                glClearColor(0, 0, 0, 1);
                glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
                glEnable(GL_DEPTH_TEST);
                state->setCurrentShaderId(GLES2ShaderId::kGouraud);
                state->setProjectionMatrix(projection);
                state->setViewMatrix(view);
                state->loadIdentity(GLES2::MatrixModel);
                for (GLES2Node *node : nodes) node->drawGL(renderer, GLKMatrix4Identity);
            });
            GLES2::getInstance()->clearGLThread();
            std::printf("  pass list to baseline ratio:          %9.2f\n", passListMs / baselineMs);
            std::printf("  whole frame (update and draw):        %9.3f ms  ratio %.2f to the baseline\n", frameMs,
                        frameMs / baselineMs);
            std::printf("  whole frame, process CPU time:        %9.3f ms\n", frameCpuMs);
            std::printf("  baseline, program 1, one buffer:      %9.3f ms\n", baselineMs);
            if (!(baselineMs > 0.0) || !(frameMs > 0.0)) status = 1;
        }
        if (!running) status = 1;
    }
    return status;
}
