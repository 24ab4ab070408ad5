/*
 * Prepares blurred copies of an image and draws a depth of field picture from a position texture,
 * a sharp image and a blurred one. The two drawing methods do not call each other: buildBlurChain
 * fills the attachments of a frame buffer, and composeDepthOfField takes the blurred texture its
 * caller passes. The shared parameters are read by neither, so depth ranges must come in as
 * arguments.
 */
#include "render/GLES2DOFFilter.h"

#include "core/CGLESFrameBuffer.h"
#include "core/CGLESTexture.h"
#include "core/GLES2Capability.h"
#include "core/GLES2SaveRestoreShader.h"
#include "core/GLES2Shader.h"
#include "core/GLES2ShaderManager.h"
#include "render/GLES2RenderIds.h"

#include <algorithm>
#include <atomic>

namespace {

// Uniforms set every frame, their locations looked up once per program.
CGLESUniformName kUniformDofRangeMinZ("u_dof_range_min_z");
CGLESUniformName kUniformDofRangeMaxZ("u_dof_range_max_z");
CGLESUniformName kUniformDofRangeFocusMinZ("u_dof_range_focus_min_z");
CGLESUniformName kUniformDofRangeFocusMaxZ("u_dof_range_focus_max_z");
CGLESUniformName kUniformDofWorldCameraEyePos("u_dof_world_camera_eye_pos");
CGLESUniformName kUniformDofWorldCameraAtPos("u_dof_world_camera_at_pos");
CGLESUniformName kUniformDofPositionTextureUnit("u_dof_position_texture_unit");
CGLESUniformName kUniformDofAlbedoTextureUnit("u_dof_albedo_texture_unit");
CGLESUniformName kUniformDofAlbedoBlurTextureUnit("u_dof_albedo_blur_texture_unit");

// Written by the preference panel, read while drawing: plain atomic floats.
std::atomic<float> s_dofParams[GLES2DOFFilter::kParamCount] = {0.5f, 0.5f, 0.5f};

constexpr uint32_t kAttachments[5] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1, GL_COLOR_ATTACHMENT2,
                                      GL_COLOR_ATTACHMENT3, GL_COLOR_ATTACHMENT4};

// Used both for binding and for the sampler uniforms, so the two cannot drift apart.
enum { kPositionUnit = 3, kAlbedoUnit = 4, kBlurredAlbedoUnit = 5 };

} // namespace

// An index out of range is ignored and values are clamped, so 1.7 is stored as 1. Relaxed order
// makes each float whole but does not tie them together: a reader may see one new value beside an
// old one.
void GLES2DOFFilter::SetDofParam(int index, float value) {
    if (index >= 0 && index < kParamCount) {
        s_dofParams[index].store(std::clamp(value, 0.0f, 1.0f), std::memory_order_relaxed);
    }
}

float GLES2DOFFilter::GetDofParam(int index) {
    return index >= 0 && index < kParamCount ? s_dofParams[index].load(std::memory_order_relaxed) : 0.0f;
}

bool GLES2DOFFilter::buildBlurChain(GLES2Renderer *renderer, CGLESTexture *source, CGLESFrameBuffer *destination) {
    if (renderer == nullptr || source == nullptr || !CGLESFrameBuffer::IsValidFrameBuffer(destination)) {
        return false;
    }
    // The limit matches the size of kAttachments, which the loop indexes.
    int count = std::min(destination->getTextureCount(), 5);
    if (count < 1) {
        return false;
    }
    for (int i = 0; i < count; i++) {
        // Each level blurs the one before it, so the order matters. With 3 textures, the source
        // goes to 0 with radius 1, 0 to 1 with radius 2, and 1 to 2 with radius 3. A failure
        // leaves the earlier levels written.
        CGLESTexture *from = i == 0 ? source : destination->getTexture(i - 1);
        if (!blurTexture(renderer, from, destination, kAttachments[i], (float)(i + 1))) {
            return false;
        }
    }
    return true;
}

bool GLES2DOFFilter::composeDepthOfField(GLES2Renderer *renderer, CGLESTexture *position, CGLESTexture *albedo,
                                         CGLESTexture *blurredAlbedo, CGLESFrameBuffer *destination, const float eye[3],
                                         const float lookAt[3], float rangeMinZ, float rangeMaxZ, float focusMinZ,
                                         float focusMaxZ) {
    if (!GLES2Capability::IsGLVersionAtLeast(3.0f)) {
        return false;
    }
    if (renderer == nullptr || position == nullptr || albedo == nullptr || blurredAlbedo == nullptr || eye == nullptr ||
        lookAt == nullptr) {
        return false;
    }
    // Declared before the program scope, so it is destroyed after it, and the early return below
    // passes through it as well.
    CGLESSaveRestoreFrameBuffer bound(destination);
    GLES2Shader *program = GLES2ShaderManager::GetShader(GLES2ShaderId::kDepthOfField);
    GLES2SaveRestoreShader scope(program);
    if (!scope.isValid()) {
        return false;
    }
    position->bindTexture(kPositionUnit);
    blurredAlbedo->bindTexture(kBlurredAlbedoUnit);
    albedo->bindTexture(kAlbedoUnit);
    program->setUniform1f(kUniformDofRangeMinZ, rangeMinZ);
    program->setUniform1f(kUniformDofRangeMaxZ, rangeMaxZ);
    program->setUniform1f(kUniformDofRangeFocusMinZ, focusMinZ);
    program->setUniform1f(kUniformDofRangeFocusMaxZ, focusMaxZ);
    program->setUniform3fv(kUniformDofWorldCameraEyePos, 1, eye);
    program->setUniform3fv(kUniformDofWorldCameraAtPos, 1, lookAt);
    program->setUniform1i(kUniformDofPositionTextureUnit, kPositionUnit);
    program->setUniform1i(kUniformDofAlbedoTextureUnit, kAlbedoUnit);
    program->setUniform1i(kUniformDofAlbedoBlurTextureUnit, kBlurredAlbedoUnit);
    // Needs the program, so it follows the scope check and comes before the draw that uses the
    // size.
    renderer->setupFrameBufferSizeUniform(destination, program);
    renderer->drawFrameBufferQuad(destination, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT, false, 0, nullptr);
    // The units go back for the passes and filters after this one.
    position->unBindTexture();
    blurredAlbedo->unBindTexture();
    albedo->unBindTexture();
    return true;
}
