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

#include "BenchGL.h"

#include "game/world/GameAppBPWorld.h"
#include "game/base/GameAppResourseManager.h"
#include "game/terrain/GameAppTextureNode.h"
#include "game/terrain/GameAppVTFTerrainNode.h"

#include "core/CGLESFrameBuffer.h"
#include "core/GLES2.h"
#include "core/GLES2ShaderManager.h"
#include "platform/Platform.h"
#include "physics/BPPlaneSurface.h"
#include "render/GLES2Renderer.h"
#include "scene/GLES2NodeShader.h"
#include "support/GLTestContext.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using benchgl::perCall;

int main(int argc, char **argv) {
    benchgl::FrameSize size;
    if (!benchgl::parseFrameSize(argc, argv, "terrain_frame", 50, size)) {
        return 2;
    }
    const int width = size.width;
    const int height = size.height;
    const int frames = size.frames;

    GLTestContext context;
    if (!benchgl::setUpGL(context, "terrain_frame")) {
        return 1;
    }
    GLES2 *gl = GLES2::getInstance();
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
        plane->setShader(new GLES2NodeShader(GLES2ShaderId::kGouraud));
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
            gl->setCurrentShaderId(GLES2ShaderId::kGouraud);
            gl->setProjectionMatrix(
                GLKMatrix4MakePerspective(GLKMathDegreesToRadians(45.0f), (float)width / (float)height, 1, 2000));
            gl->setViewMatrix(GLKMatrix4MakeLookAt(0, 150, 300, 0, 0, 0, 0, 1, 0));
            gl->loadIdentity(GLES2::MatrixModel);
            node->drawGL(&renderer, GLKMatrix4Identity);
        };
        double planeMs = perCall(frames, 2, [&] { frame(plane); });
        double terrainMs = perCall(frames, 2, [&] { frame(terrain); });
        double waterMs = perCall(frames, 2, [&] { frame(water); });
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
        double strokeMs = perCall(frames, 2, [&] {
            terrain->runStroke(stroke);
            terrain->runReadBack(readBack);
        });
        CGLESFrameBuffer *edit = terrain->getEditFrameBuffer();
        std::vector<unsigned char> pixels((size_t)edit->getWidth() * edit->getHeight() * 4);
        double readMs = perCall(frames, 2, [&] {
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
