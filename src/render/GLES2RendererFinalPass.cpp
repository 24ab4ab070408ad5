/*
 * Combines the results of the earlier deferred passes into one picture with a single full-screen
 * draw. Each input is bound to a fixed unit of its own if its render flag and its texture allow,
 * and the program is told the unit or -1. The draw comes after the uniforms are set, and the
 * inputs are unbound once it is done. The passes that fill the inputs must run first, since the
 * buffers are only looked up here.
 */
#include "render/GLES2RendererFinalPass.h"

#include "core/CGLESFrameBuffer.h"
#include "core/CGLESTexture.h"
#include "core/GLES2SaveRestoreShader.h"
#include "core/GLES2Shader.h"
#include "core/GLES2ShaderManager.h"
#include "render/GLES2Renderer.h"

namespace {

// Uniforms set every frame, their locations looked up once per program.
CGLESUniformName kUniformDeferredFinalAlbedoTextureUnit("u_deferred_final_albedo_texture_unit");
CGLESUniformName kUniformDeferredFinalDiffuseTextureUnit("u_deferred_final_diffuse_texture_unit");
CGLESUniformName kUniformDeferredFinalLightingTextureUnit("u_deferred_final_lighting_texture_unit");
CGLESUniformName kUniformDeferredFinalSsaoTextureUnit("u_deferred_final_ssao_texture_unit");
CGLESUniformName kUniformDeferredFinalEmissionTextureUnit("u_deferred_final_emission_texture_unit");

// Binds the texture on the unit when asked and present; the unit it ended on, else -1.
int bindOptional(bool wanted, CGLESTexture *texture, int unit) {
    // The order of the tests matters: an unwanted texture is never bound, and a null one is never
    // dereferenced.
    if (!wanted || texture == nullptr || !texture->bindTexture(unit)) {
        return -1;
    }
    return texture->getBindTextureUnit();
}

// Passes a missing buffer on as a null texture, which bindOptional turns into -1, so render needs
// no check per input.
CGLESTexture *firstTexture(CGLESFrameBuffer *frameBuffer) {
    return frameBuffer != nullptr ? frameBuffer->getTexture(0) : nullptr;
}

CGLESTexture *textureOfRole(CGLESFrameBuffer *frameBuffer, int role) {
    return frameBuffer != nullptr ? frameBuffer->getTextureByRole(role) : nullptr;
}

} // namespace

bool GLES2RendererFinalPass::render(GLES2Renderer *renderer, GLES2World *) {
    if (renderer == nullptr || !renderer->isGLVersionAtLeast3()) {
        return false;
    }
    const Buffers buffers = {getTargetOrDisplay(renderer), findFrameBuffer(renderer, eFBOType_gbuffer),
                             findFrameBuffer(renderer, eFBOType_light), findFrameBuffer(renderer, eFBOType_ssao),
                             findFrameBuffer(renderer, eFBOType_emission)};
    GLES2Shader *program = GLES2ShaderManager::GetShader(GLES2ShaderId::kDeferredFinal);
    GLES2SaveRestoreShader shader(program);
    // Must come before the first use of program below, which is not checked for null again.
    if (!shader.isValid()) {
        return false;
    }
    // Declared ahead of the draw and alive until render returns, so it spans the size uniform, the
    // binds and the draw.
    CGLESSaveRestoreFrameBuffer scope(buffers.target);
    renderer->setupFrameBufferSizeUniform(buffers.target, program);
    // The inputs take units 0 to 4, one each, so that no bind displaces another. With the albedo
    // flag off, for example, unit 0 stays unused and the program receives -1.
    int albedoUnit = bindOptional(renderer->isRenderFlag(GLES2RenderFlag::kDeferredAlbedo),
                                  textureOfRole(buffers.gbuffer, GLES2GBufferRole::kAlbedo), 0);
    int diffuseUnit = bindOptional(renderer->isRenderFlag(GLES2RenderFlag::kDeferredDiffuse),
                                   textureOfRole(buffers.gbuffer, GLES2GBufferRole::kDiffuse), 1);
    // By day the light pass draws no lamp: its buffer is black and adds nothing, so it is not read.
    int lightUnit =
        bindOptional(renderer->isRenderFlag(GLES2RenderFlag::kDeferredLighting) && renderer->isMaterialEmission(),
                     firstTexture(buffers.light), 2);
    int ssaoUnit = bindOptional(renderer->isRenderFlag(GLES2RenderFlag::kSSAO), firstTexture(buffers.ssao), 3);
    // No render flag governs the glow: it takes part whenever the emission buffer exists.
    int emissionUnit = bindOptional(true, firstTexture(buffers.emission), 4);
    program->setUniform1i(kUniformDeferredFinalAlbedoTextureUnit, albedoUnit);
    program->setUniform1i(kUniformDeferredFinalDiffuseTextureUnit, diffuseUnit);
    program->setUniform1i(kUniformDeferredFinalLightingTextureUnit, lightUnit);
    program->setUniform1i(kUniformDeferredFinalSsaoTextureUnit, ssaoUnit);
    program->setUniform1i(kUniformDeferredFinalEmissionTextureUnit, emissionUnit);
    CGLESFrameBuffer::DrawFullScreenRect(buffers.target, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT, true, 0, nullptr,
                                         false);
    // The units go back for the passes and filters after this one.
    for (CGLESFrameBuffer *frameBuffer : {buffers.gbuffer, buffers.light, buffers.ssao, buffers.emission}) {
        // Any of the four may be null here, since a missing input does not stop the pass.
        if (frameBuffer != nullptr) {
            frameBuffer->unbindTextures();
        }
    }
    adoptFrameBuffer(buffers.target);
    return true;
}
