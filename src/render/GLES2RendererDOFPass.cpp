// The depth-of-field pass and the renderer's depth-of-field steps.
#include "render/GLES2RendererDOFPass.h"

#include "core/CGLESFrameBuffer.h"
#include "core/CGLESTexture.h"
#include "core/GLES2Shader.h"
#include "core/GLES2ShaderManager.h"
#include "render/GLES2DOFFilter.h"
#include "render/GLES2Renderer.h"

// Composes into the separate dof buffer and only then copies back onto the target. The target's
// colour texture is sampled during the composition, and GL leaves drawing into a texture that is
// being sampled undefined.
bool GLES2RendererDOFPass::render(GLES2Renderer *renderer, GLES2World *) {
    if (renderer == nullptr || !renderer->isGLVersionAtLeast3()) {
        return false;
    }
    // The G-buffer is only looked up, so an earlier pass must have made and filled it; without it
    // the pass ends with false.
    const Buffers buffers = {getTargetOrDisplay(renderer), findFrameBuffer(renderer, eFBOType_gbuffer),
                             createFrameBuffer(renderer, eFBOType_dof)};
    if (buffers.target == nullptr || buffers.gbuffer == nullptr || buffers.dof == nullptr) {
        return false;
    }
    bool ok = renderer->drawDOFPass(buffers.target, buffers.gbuffer, buffers.dof);
    if (ok) {
        ok = renderer->copyFrameBuffer(buffers.dof, buffers.target);
    }
    adoptFrameBuffer(buffers.target);
    return ok;
}

// ---- the renderer's depth-of-field steps ----

bool GLES2Renderer::drawDOFPass(CGLESFrameBuffer *source, CGLESFrameBuffer *gbuffer, CGLESFrameBuffer *dof) {
    if (!isGLVersionAtLeast3() || source == nullptr || gbuffer == nullptr) {
        return false;
    }
    // A source without an albedo role, such as a plain one-texture buffer, gives its first texture
    // instead.
    CGLESTexture *colour = source->getTextureByRole(GLES2GBufferRole::kAlbedo);
    if (colour == nullptr) {
        colour = source->getTexture(0);
    }
    CGLESTexture *position = gbuffer->getTextureByRole(GLES2GBufferRole::kPosition);
    if (position == nullptr) {
        position = gbuffer->getTextureByRole(GLES2GBufferRole::kWorldPosition);
    }
    if (colour == nullptr || position == nullptr) {
        return false;
    }
    CGLESFrameBuffer *blur = createFrameBuffer(eFBOType_blur);
    auto *filter = dynamic_cast<GLES2DOFFilter *>(getRendererFilter(GLES2FilterKind::kDepthOfField));
    if (blur == nullptr || filter == nullptr) {
        return false;
    }
    float p0 = GLES2DOFFilter::GetDofParam(0);
    float p1 = GLES2DOFFilter::GetDofParam(1);
    float p2 = GLES2DOFFilter::GetDofParam(2);
    float amount = p2 * 3.5f + 0.5f;
    // The first blur reads the sharp colour and writes to the blur buffer, the second widens that
    // result in place. The source keeps its sharp picture, which the composition needs beside the
    // blurred one. With p2 = 1 the amounts are 4.0 and 4.8.
    filter->blurTexture(this, colour, blur, GL_COLOR_ATTACHMENT0, amount);
    filter->blurFrameBuffer(this, blur, blur, amount * 1.2f);
    // The eye and the target as the user's rotation shows them; the default
    // parameter focuses the target.
    GLES2RendererCameraPosition world = getWorldEyePosition();
    GLKVector3 eye = world.eye;
    GLKVector3 target =
        GLKVector3Add(world.eye, GLKVector3MultiplyScalar(world.direction, GLKVector3Length(getCamera().direction)));
    // p0 = 0.5 gives a factor of 1 and lands on the target; p0 = 0 focuses halfway to it, p0 = 1
    // half as far again beyond it.
    GLKVector3 focus = GLKVector3Add(eye, GLKVector3MultiplyScalar(GLKVector3Subtract(target, eye), p0 + 0.5f));
    if (GLES2Shader *program = GLES2ShaderManager::GetShader(GLES2ShaderId::kDepthOfField)) {
        setupGBufferMatrices(gbuffer, program);
    }
    // The last two bounds lie evenly around zero and widen with p1: p1 = 0 gives -2 to 2, p1 = 0.5
    // gives -12 to 12.
    return filter->composeDepthOfField(this, position, colour, blur->getTexture(0), dof, eye.v, focus.v, -100.0f,
                                       100.0f, (p1 + 0.1f) * -20.0f, (p1 + 0.1f) * 20.0f);
}

// Blurs the whole frame buffer in place with no regard to depth, borrowing only the blur of the
// depth-of-field filter. The second, stronger blur works on the output of the first.
bool GLES2Renderer::applyDOFFilter(CGLESFrameBuffer *frameBuffer, bool twice) {
    if (!isGLVersionAtLeast3() || frameBuffer == nullptr) {
        return false;
    }
    auto *filter = dynamic_cast<GLES2DOFFilter *>(getRendererFilter(GLES2FilterKind::kDepthOfField));
    if (filter == nullptr) {
        return false;
    }
    bool ok = filter->blurFrameBuffer(this, frameBuffer, frameBuffer, 0.2f);
    if (twice) {
        ok = filter->blurFrameBuffer(this, frameBuffer, frameBuffer, 0.6f);
    }
    return ok;
}
