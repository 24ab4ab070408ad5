// Editable terrain cost: the default terrain of a game world raised by
// height map 2, with its water, drawn from a camera above the shore into a
// W x H frame buffer with a stencil, F frames each. Prints the milliseconds
// per frame of the terrain (program 7, stencil-masked in its two passes) and
// of the water (program 8), each as a ratio to the same 60 x 60 plane drawn
// flat with the default program. Then one brush stroke plus the read-back of
// the 256 x 256 edit buffer against a bare glReadPixels of that buffer.
//
//   terrain_frame [--smoke] [width height frames]
//
// --smoke runs 64 x 36 for 2 frames (CI runs it so that it cannot rot).

#include "game/GameAppBPWorld.h"
#include "game/GameAppResourseManager.h"
#include "game/GameAppTextureNode.h"
#include "game/GameAppVTFTerrainNode.h"

#include "core/CGLESFrameBuffer.h"
#include "core/GLES2.h"
#include "core/GLES2ShaderManager.h"
#include "platform/Platform.h"
#include "physics/BPPlaneSurface.h"
#include "render/GLES2Renderer.h"
#include "scene/GLES2NodeShader.h"
#include "support/GLTestFixture.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

double nowMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// The average milliseconds of one call, after two calls that warm up.
double perCall(int count, const std::function<void()> &step) {
    step();
    step();
    glFinish();
    double start = nowMs();
    for (int i = 0; i < count; i++) {
        step();
    }
    glFinish();
    return (nowMs() - start) / (double)count;
}

} // namespace

int main(int argc, char **argv) {
    int width = 1280;
    int height = 720;
    int frames = 50;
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
        std::fprintf(stderr, "usage: terrain_frame [--smoke] [width height frames]\n");
        return 2;
    }

    GLTestContext context;
    std::string why;
    if (!context.create(&why)) {
        std::fprintf(stderr, "terrain_frame: no GL context: %s\n", why.c_str());
        return 1;
    }
    GLES2 *gl = GLES2::getInstance();
    gl->setGLThread();
    GLES2ShaderManager::SetShaderFolderPath(TINPLATE_TEST_SHADERS);
    if (!gl->setupShaders(TINPLATE_TEST_SHADERS, 1, {})) {
        std::fprintf(stderr, "terrain_frame: shaders not set up\n");
        return 1;
    }
    GameAppResourseManager::setResourcePath(Platform::ResourceFolder().c_str());

    int status = 0;
    {
        GLES2Renderer renderer;
        renderer.setStencilPassEnabled(true);
        GameAppBPWorld world;
        world.resetScene(false);
        auto *plane = GLES2Object::create<BPPlaneSurface>(60, 60, GLKVector3Make(300, 50, 300),
                                                          GLKVector3Make(0, 0, 0), GLKQuaternionIdentity,
                                                          GLKVector2Make(0.05f, 0.05f));
        plane->setShader(new GLES2NodeShader(1));
        plane->setFrustumCullingDisabled(true);
        world.addNodeNow(plane);
        for (int i = 0; i < 3; i++) {
            world.update(&renderer, 1.0f / 60.0f);
        }
        auto *terrain = dynamic_cast<GameAppVTFTerrainNode *>(world.getTerrainNode());
        GLES2Node *water = world.getWaterNode();
        if (terrain == nullptr || water == nullptr || !terrain->isSetUp() || !plane->isSetUp()) {
            std::fprintf(stderr, "terrain_frame: the world made no terrain or water\n");
            return 1;
        }
        // Every node draws whatever the renderer's own camera sees.
        water->setFrustumCullingDisabled(true);
        std::string map;
        GameAppResourseManager::getTextureFilePath("terrain_hightmap_02.png", map);
        terrain->loadHeightImage(map.c_str());
        Platform::SetMediaTime(Platform::MediaTime() + 1.0);
        world.update(&renderer, 1.0f / 60.0f);

        CGLESFrameBuffer screen(width, height, CGLESFrameBuffer::kKindRGBA, true);
        auto frame = [&](GLES2Node *node) {
            glBindFramebuffer(GL_FRAMEBUFFER, screen.getFrameBufferName());
            glViewport(0, 0, width, height);
            glClearColor(0, 0, 0, 1);
            glClearStencil(1);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
            glEnable(GL_DEPTH_TEST);
            gl->setCurrentShaderId(1);
            gl->setProjectionMatrix(
                GLKMatrix4MakePerspective(GLKMathDegreesToRadians(45.0f), (float)width / (float)height, 1, 2000));
            gl->setViewMatrix(GLKMatrix4MakeLookAt(0, 150, 300, 0, 0, 0, 0, 1, 0));
            gl->loadIdentity(GLES2::MatrixModel);
            node->drawGL(&renderer, GLKMatrix4Identity);
        };
        double planeMs = perCall(frames, [&] { frame(plane); });
        double terrainMs = perCall(frames, [&] { frame(terrain); });
        double waterMs = perCall(frames, [&] { frame(water); });
        std::printf("terrain_frame %d x %d, %d frames\n", width, height, frames);
        std::printf("  flat plane, program 1:     %8.3f ms/frame\n", planeMs);
        std::printf("  terrain, program 7:        %8.3f ms/frame  ratio %.2f\n", terrainMs, terrainMs / planeMs);
        std::printf("  water, program 8:          %8.3f ms/frame  ratio %.2f\n", waterMs, waterMs / planeMs);

        GameAppVTFTerrainNode::EditCommand stroke;
        stroke.type = GameAppVTFTerrainNode::kCommandStroke;
        stroke.argument = 2;
        stroke.radius = 15.5f;
        stroke.step = 5.5f / 255.0f;
        GameAppVTFTerrainNode::EditCommand readBack;
        readBack.type = GameAppVTFTerrainNode::kCommandReadBack;
        double strokeMs = perCall(frames, [&] {
            terrain->runStroke(stroke);
            terrain->runReadBack(readBack);
        });
        CGLESFrameBuffer *edit = terrain->getEditFrameBuffer();
        std::vector<unsigned char> pixels((size_t)edit->getWidth() * edit->getHeight() * 4);
        double readMs = perCall(frames, [&] {
            glBindFramebuffer(GL_FRAMEBUFFER, edit->getFrameBufferName());
            glReadPixels(0, 0, edit->getWidth(), edit->getHeight(), GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        });
        std::printf("  stroke + read-back:        %8.3f ms       ratio %.2f to a bare %d x %d read (%.3f ms)\n",
                    strokeMs, strokeMs / readMs, edit->getWidth(), edit->getHeight(), readMs);
        if (!(terrainMs > 0.0) || !(planeMs > 0.0)) {
            status = 1;
        }
    }
    GameAppResourseManager::setResourcePath(nullptr);
    return status;
}
