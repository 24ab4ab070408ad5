// The G-buffer pass and the renderer's G-buffer drawing.
#include "render/GLES2RendererGBufferPass.h"

#include "core/CGLESFrameBuffer.h"
#include "core/GLES2.h"
#include "core/GLES2Shader.h"
#include "core/GLES2ShaderManager.h"
#include "render/GLES2Renderer.h"

bool GLES2RendererGBufferPass::render(GLES2Renderer *renderer, GLES2World *world) {
    if (renderer == nullptr || !renderer->isGLVersionAtLeast3()) {
        return false;
    }
    const Buffers buffers = {createFrameBuffer(renderer, eFBOType_gbuffer)};
    if (buffers.gbuffer == nullptr) {
        return false;
    }
    int roles[GLES2GBufferRole::kCount] = {0, 0, 0, 0};
    renderer->getGBufferTextureRoles(roles);
    renderer->drawGBufferPass(world, buffers.gbuffer, roles);
    adoptFrameBuffer(buffers.gbuffer);
    return true;
}

// ---- the renderer's G-buffer drawing ----

void GLES2Renderer::drawGBufferPass(GLES2World *world, CGLESFrameBuffer *frameBuffer, const int *roles) {
    GLES2 *gl = GLES2::GetGLThreadInstance();
    if (!isGLVersionAtLeast3() || gl == nullptr || frameBuffer == nullptr || roles == nullptr) {
        return;
    }
    GLES2Shader *program = GLES2ShaderManager::GetShader(GLES2ShaderId::kGBuffer);
    if (program == nullptr) {
        return;
    }
    // With deferred lighting the lights beyond the main one come from the
    // light pass, so the G-buffer's lit colour takes the main light only.
    int lightCount = gl->getLightCount();
    bool mainLightOnly = isRenderFlag(GLES2RenderFlag::kDeferredLighting) && lightCount > 1;
    if (mainLightOnly) {
        gl->setLightCount(1);
    }
    gl->updateLightUniforms();
    gl->updateLightCountUniform();
    gl->useShader(program);
    gl->setGBufferTextureUnits(roles[0], roles[1], roles[2], roles[3]);
    _drawingGBuffer = true;
    setupGBufferUniforms(program);
    // Known before the clear, so that position and normal start empty.
    frameBuffer->setGBufferTextureUnits(roles, 4);
    drawWorldToFrameBuffer(world, frameBuffer, getCamera(), 0);
    _drawingGBuffer = false;
    frameBuffer->setGBufferTextureUnits(roles, 4);
    storeCameraMatrices(frameBuffer);
    if (mainLightOnly) {
        gl->setLightCount(lightCount);
    }
}
