#include "render/GLES2RendererForwardRenderingPass.h"

#include "core/GLES2.h"
#include "core/GLES2SaveRestoreShader.h"
#include "core/GLES2ShaderManager.h"
#include "render/GLES2Renderer.h"

GLES2ShaderId GLES2RendererForwardRenderingPass::ForwardProgramId() {
    GLES2ShaderId id = GLES2ShaderManager::GetDefaultShaderId();
    GLES2 *gl = GLES2::GetGLThreadInstance();
    // The Gouraud program leaves out what this frame does not use: the clip
    // test (a fragment that may be discarded loses the early depth test) and,
    // with shadows off, the shadow lookup. The picture is the same.
    if (id == GLES2ShaderId::kGouraud && gl != nullptr && gl->getClipPlaneCount() == 0) {
        id =
            gl->getIntnum(0) == GLES2ShadowMode::kOff ? GLES2ShaderId::kGouraudNoShadow : GLES2ShaderId::kGouraudNoClip;
    }
    return id;
}

bool GLES2RendererForwardRenderingPass::render(GLES2Renderer *renderer, GLES2World *world) {
    if (renderer == nullptr) {
        return false;
    }
    GLES2SaveRestoreShader shader(GLES2ShaderManager::GetShader(ForwardProgramId()));
    if (!shader.isValid()) {
        return false;
    }
    const Buffers buffers = {getFrameBuffer()};
    renderer->drawWorldToFrameBuffer(world, buffers.target, renderer->getCamera(), 0);
    return true;
}
