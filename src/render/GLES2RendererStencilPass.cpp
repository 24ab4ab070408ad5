// The stencil pass and the renderer's stencil drawing.
#include "render/GLES2RendererStencilPass.h"

#include "core/CGLESFrameBuffer.h"
#include "core/CGLESSaveRestoreFrameBuffer.h"
#include "core/GLES2.h"
#include "core/GLES2SaveRestoreShader.h"
#include "core/GLES2ShaderManager.h"
#include "render/GLES2Renderer.h"
#include "scene/GLES2World.h"

bool GLES2RendererStencilPass::render(GLES2Renderer *renderer, GLES2World *world) {
    if (renderer == nullptr) {
        return false;
    }
    // A target given to the pass wins; the G-buffer is asked for only while deferred shading is
    // on. Otherwise the target stays null and is handed on as null.
    Buffers buffers = {getFrameBuffer()};
    if (buffers.target == nullptr && renderer->isRenderFlag(GLES2RenderFlag::kDeferred)) {
        buffers.target = createFrameBuffer(renderer, eFBOType_gbuffer);
    }
    renderer->drawStencilPass(world, buffers.target);
    adoptFrameBuffer(buffers.target);
    return true;
}

// ---- the renderer's stencil drawing ----

void GLES2Renderer::drawStencil(GLES2World *world, CGLESFrameBuffer *frameBuffer) {
    drawStencilPass(world, frameBuffer);
}

void GLES2Renderer::drawStencilPass(GLES2World *world, CGLESFrameBuffer *frameBuffer) {
    if (!isStencilPassEnabled()) {
        return;
    }
    // Set only after the early return above, so that each path from here reaches the reset at the
    // end.
    _drawingStencil = true;
    if (GLES2::GetGLThreadInstance() != nullptr) {
        // Both scopes end with this block, in reverse order: the shader is restored first, then
        // the frame buffer.
        CGLESSaveRestoreFrameBuffer scope(frameBuffer);
        GLES2SaveRestoreShader shader(GLES2ShaderManager::GetShader(GLES2ShaderId::kFillColor));
        if (shader.isValid() && world != nullptr) {
            setupDrawBuffers(getCamera(), nullptr);
            // glClear obeys the stencil write mask, so all eight bits must be writable before the
            // clear, or old stencil values would survive it.
            GLES2::getInstance()->setStencilWriteMask(0xFF);
            clearGL(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT, 0, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f);
            world->drawStencil(this, 0, 0, GLKMatrix4Identity);
        }
    }
    _drawingStencil = false;
}
