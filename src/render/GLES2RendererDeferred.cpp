// The renderer's deferred passes and filters: the G-buffer, the lights, ambient
// occlusion and depth of field drawn from the G-buffer, and the filters they use.
#include "render/GLES2Renderer.h"

#include "core/CGLESFrameBuffer.h"
#include "core/CGLESTexture.h"
#include "core/CMisc.h"
#include "core/GLES2.h"
#include "core/GLES2MathUtil.h"
#include "core/GLES2SaveRestoreShader.h"
#include "core/GLES2Shader.h"
#include "core/GLES2ShaderManager.h"
#include "render/GLES2BlurFilter.h"
#include "render/GLES2CombineTextureFilter.h"
#include "render/GLES2DOFFilter.h"
#include "render/GLES2PaintFilter.h"
#include "render/GLES2SSAOFilter.h"
#include "scene/GLES2LightNode.h"
#include "scene/GLES2World.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>

// ---- filters ----

GLES2RendererFilter *GLES2Renderer::findRendererFilter(int kind) {
    auto it = _rendererFilters.find(kind);
    return it != _rendererFilters.end() ? it->second.get() : nullptr;
}

GLES2RendererFilter *GLES2Renderer::getRendererFilter(int kind) {
    if (GLES2RendererFilter *found = findRendererFilter(kind)) {
        return found;
    }
    std::unique_ptr<GLES2RendererFilter> filter;
    switch (kind) {
    case GLES2FilterKind::kBlur: filter = std::make_unique<GLES2BlurFilter>(); break;
    case GLES2FilterKind::kSSAO: filter = std::make_unique<GLES2SSAOFilter>(); break;
    case GLES2FilterKind::kDepthOfField: filter = std::make_unique<GLES2DOFFilter>(); break;
    case GLES2FilterKind::kPaint: filter = std::make_unique<GLES2PaintFilter>(); break;
    case GLES2FilterKind::kCombineTexture: filter = std::make_unique<GLES2CombineTextureFilter>(); break;
    default: return nullptr;
    }
    GLES2RendererFilter *made = filter.get();
    _rendererFilters[kind] = std::move(filter);
    return made;
}

void GLES2Renderer::disposeRendererFilter(int kind) { _rendererFilters.erase(kind); }

void GLES2Renderer::disposeAllRendererFilters() { _rendererFilters.clear(); }

// ---- deferred passes ----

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
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    gl->setStencilWriteMask(0);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    gl->glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glBlendEquation(GL_FUNC_ADD);
    if (isMaterialEmission()) {
        GLES2LightNode::applyLightsToShader(this, program);
    }
    gl->glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glBlendEquation(GL_FUNC_ADD);
    gl->glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);
    gl->glEnable(GL_DEPTH_TEST);
    unbindGBufferTexture(gbuffer, program);
}

bool GLES2Renderer::drawSSAOPass(CGLESFrameBuffer *gbuffer, CGLESFrameBuffer *ssao) {
    if (!isGLVersionAtLeast3() || gbuffer == nullptr || ssao == nullptr) {
        return false;
    }
    auto *filter = dynamic_cast<GLES2SSAOFilter *>(getRendererFilter(GLES2FilterKind::kSSAO));
    if (filter == nullptr || gbuffer->getWidth() <= 0) {
        return false;
    }
    float r = (float)ssao->getWidth() / (float)gbuffer->getWidth();
    return filter->applySSAO(this, gbuffer, ssao, 5.0f, 0.5f, r < 1.0f ? 4.0f * r : 0.0f);
}

bool GLES2Renderer::drawDOFPass(CGLESFrameBuffer *source, CGLESFrameBuffer *gbuffer, CGLESFrameBuffer *dof) {
    if (!isGLVersionAtLeast3() || source == nullptr || gbuffer == nullptr) {
        return false;
    }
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
    filter->blurTexture(this, colour, blur, GL_COLOR_ATTACHMENT0, amount);
    filter->blurFrameBuffer(this, blur, blur, amount * 1.2f);
    // The eye and the target as the user's rotation shows them; the default
    // parameter focuses the target.
    GLES2RendererCameraPosition world = getWorldEyePosition();
    GLKVector3 eye = world.eye;
    GLKVector3 target =
        GLKVector3Add(world.eye, GLKVector3MultiplyScalar(world.direction, GLKVector3Length(getCamera().direction)));
    GLKVector3 focus = GLKVector3Add(eye, GLKVector3MultiplyScalar(GLKVector3Subtract(target, eye), p0 + 0.5f));
    if (GLES2Shader *program = GLES2ShaderManager::GetShader(GLES2ShaderId::kDepthOfField)) {
        setupGBufferMatrices(gbuffer, program);
    }
    return filter->composeDepthOfField(this, position, colour, blur->getTexture(0), dof, eye.v, focus.v, -100.0f,
                                       100.0f, (p1 + 0.1f) * -20.0f, (p1 + 0.1f) * 20.0f);
}

bool GLES2Renderer::copyFrameBuffer(CGLESFrameBuffer *from, CGLESFrameBuffer *to) {
    if (from == nullptr || from == to) {
        return false;
    }
    GLES2SaveRestoreShader shader(GLES2ShaderManager::GetShader(GLES2ShaderId::kMinimum));
    if (!shader.isValid()) {
        return false;
    }
    drawFrameBufferImage(from, to, 0, true, 0, nullptr);
    return true;
}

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

void GLES2Renderer::setupGBufferMatrices(CGLESFrameBuffer *gbuffer, GLES2Shader *shader) {
    if (shader == nullptr || !CGLESFrameBuffer::IsValidFrameBuffer(gbuffer)) {
        return;
    }
    float zFar = 0.0f;
    float zNear = 0.0f;
    gbuffer->getDepthRange(&zFar, &zNear);
    GLKMatrix4 view, projection, projectionView;
    gbuffer->getViewMatrix(view);
    gbuffer->getProjectionMatrix(projection);
    gbuffer->getProjectionViewMatrix(projectionView);
    shader->setGBufferZNearZFar(zNear, zFar);
    shader->setGBufferViewMatrix(view);
    shader->setGBufferProjectionMatrix(projection);
    shader->setGBufferProjectionViewMatrix(projectionView);
    shader->setGBufferTransposeInvertViewMatrix(GLKMatrix4Transpose(GLKMatrix4Invert(view, nullptr)));
}
