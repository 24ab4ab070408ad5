// The light pass and the renderer's deferred lighting.
#include "render/GLES2RendererLightPass.h"

#include "core/CGLESFrameBuffer.h"
#include "core/CGLESSaveRestoreFrameBuffer.h"
#include "core/GLES2.h"
#include "core/GLES2SaveRestoreShader.h"
#include "core/GLES2Shader.h"
#include "core/GLES2ShaderManager.h"
#include "render/GLES2Renderer.h"
#include "scene/GLES2LightNode.h"

bool GLES2RendererLightPass::render(GLES2Renderer *renderer, GLES2World *) {
    if (renderer == nullptr || !renderer->isGLVersionAtLeast3()) {
        return false;
    }
    // The G-buffer is only looked up here, so a pass that makes it must have run earlier; without
    // it nothing is drawn and render returns false.
    const Buffers buffers = {findFrameBuffer(renderer, eFBOType_gbuffer), createFrameBuffer(renderer, eFBOType_light)};
    if (buffers.gbuffer == nullptr || buffers.light == nullptr) {
        return false;
    }
    renderer->drawLightPass(buffers.gbuffer, buffers.light);
    // The light went into the light buffer whatever target the pass holds; a target that is still
    // live is kept and not replaced.
    adoptFrameBuffer(buffers.light);
    return true;
}

// ---- the renderer's deferred lighting ----

void GLES2Renderer::drawLightPass(CGLESFrameBuffer *gbuffer, CGLESFrameBuffer *light) {
    GLES2 *gl = GLES2::GetGLThreadInstance();
    if (!isGLVersionAtLeast3() || gl == nullptr || gbuffer == nullptr || light == nullptr) {
        return;
    }
    GLES2Shader *program = GLES2ShaderManager::GetShader(GLES2ShaderId::kDeferredLighting);
    GLES2SaveRestoreShader shader(program);
    if (!shader.isValid()) {
        return;
    }
    CGLESSaveRestoreFrameBuffer scope(light);
    setupFrameBufferSizeUniform(light, program);
    setupGBufferMatrices(gbuffer, program);
    bindGBufferTexture(gbuffer, program);
    setupDrawBuffers(getCamera(), light);
    gl->glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    // glClear obeys the colour mask, so a channel left masked by earlier drawing would keep its
    // old light.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    gl->setStencilWriteMask(0);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    gl->glEnable(GL_BLEND);
    // Adds each lamp onto the sum so far: two lamps giving 0.3 and 0.4 at alpha 1 leave 0.7, in
    // either order.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glBlendEquation(GL_FUNC_ADD);
    // Without material emission no lamp is applied and the colour stays at the cleared zero.
    if (isMaterialEmission()) {
        GLES2LightNode::applyLightsToShader(this, program);
    }
    // These are fixed values, not the ones found on entry.
    gl->glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glBlendEquation(GL_FUNC_ADD);
    gl->glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);
    gl->glEnable(GL_DEPTH_TEST);
    unbindGBufferTexture(gbuffer, program);
}
