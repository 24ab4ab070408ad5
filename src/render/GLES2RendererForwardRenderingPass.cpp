#include "render/GLES2RendererForwardRenderingPass.h"

#include "core/GLES2SaveRestoreShader.h"
#include "core/GLES2ShaderManager.h"
#include "render/GLES2Renderer.h"

bool GLES2RendererForwardRenderingPass::render(GLES2Renderer *renderer, GLES2World *world) {
    if (renderer == nullptr) {
        return false;
    }
    GLES2SaveRestoreShader shader(GLES2ShaderManager::GetShader(GLES2ShaderManager::GetDefaultShaderId()));
    if (!shader.isValid()) {
        return false;
    }
    CGLESFrameBuffer *target = getFrameBuffer();
    renderer->drawWorldToFrameBuffer(world, target, renderer->getCamera(), 0);
    return true;
}
