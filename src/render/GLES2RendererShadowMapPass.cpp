// The shadow map pass and the renderer's shadow-map drawing.
#include "render/GLES2RendererShadowMapPass.h"

#include "core/CGLESFrameBuffer.h"
#include "core/CGLESSaveRestoreFrameBuffer.h"
#include "core/GLES2.h"
#include "core/GLES2SaveRestoreShader.h"
#include "core/GLES2Shader.h"
#include "core/GLES2ShaderManager.h"
#include "render/GLES2Renderer.h"
#include "render/GLES2ShadowCasterCache.h"
#include "scene/GLES2LightNode.h"
#include "scene/GLES2Node.h"
#include "scene/GLES2World.h"

#include <algorithm>

bool GLES2RendererShadowMapPass::render(GLES2Renderer *renderer, GLES2World *world) {
    if (renderer == nullptr) {
        return false;
    }
    const Buffers buffers = {createFrameBuffer(renderer, eFBOType_shadowmap)};
    if (buffers.shadowMap == nullptr) {
        return false;
    }
    renderer->drawShadowMapPass(world, buffers.shadowMap);
    adoptFrameBuffer(buffers.shadowMap);
    return true;
}

// ---- the renderer's shadow-map drawing ----

void GLES2Renderer::drawShadowMap(GLES2World *world) {
    if (isRenderFlag(GLES2RenderFlag::kShadows) && isShadowEnabled()) {
        drawShadowMapPass(world, createFrameBuffer(eFBOType_shadowmap));
    }
}

void GLES2Renderer::drawShadowMapPass(GLES2World *world, CGLESFrameBuffer *frameBuffer) {
    const bool drawn = isRenderFlag(GLES2RenderFlag::kShadows) && isShadowEnabled() && world != nullptr &&
                       getShadowMode() != GLES2ShadowMode::kOff;
    if (!drawn && _shadowCasterCache != nullptr && GLES2::GetGLThreadInstance() != nullptr) {
        // No shadows are drawn (edit mode): what was kept of them goes.
        _shadowCasterCache->release();
    }
    if (!isRenderFlag(GLES2RenderFlag::kShadows) || !isShadowEnabled()) {
        return;
    }
    _drawingShadowMap = true;
    if (world != nullptr && getShadowMode() != GLES2ShadowMode::kOff) {
        GLES2RendererCamera saved = getCamera();
        GLES2Node *root = world->getRootNode();
        GLES2LightNode *light = root != nullptr ? root->getLight(0) : nullptr;
        if (light != nullptr) {
            float half = world->getWorldSize() * 0.5f;
            GLKVector3 lightPosition = light->getWorldPosition();
            GLES2RendererCameraPosition overview = getDefaultCameraPosition(GLES2ViewType::kOverview);
            GLKVector3 target = GLKVector3Add(overview.eye, overview.direction);
            GLES2RendererCamera shadowCamera = saved;
            shadowCamera.eye = lightPosition;
            shadowCamera.direction = GLKVector3Subtract(target, lightPosition);
            shadowCamera.up = GLKVector3Make(0.0f, 1.0f, 0.0f);
            shadowCamera.fovY = 60.0f;
            shadowCamera.viewportWidth = half;
            shadowCamera.viewportHeight = half;
            // The view test reads a frustum set up, also on the first frame.
            setFrustumFromCamera(saved, true, true);
            drawShadowDepth(world, shadowCamera, true, frameBuffer);
            setCamera(saved);
        } else if (CGLESFrameBuffer::IsValidFrameBuffer(frameBuffer) && GLES2::GetGLThreadInstance() != nullptr) {
            // No light casts: an empty map, so that nothing reads as shadowed.
            CGLESSaveRestoreFrameBuffer scope(frameBuffer);
            glDepthMask(GL_TRUE);
            glClearDepth(1.0);
            glClear(GL_DEPTH_BUFFER_BIT);
        }
    }
    _drawingShadowMap = false;
}

void GLES2Renderer::drawShadowDepth(GLES2World *world, GLES2RendererCamera camera, bool orthographic,
                                    CGLESFrameBuffer *frameBuffer) {
    if (!isRenderFlag(GLES2RenderFlag::kShadows) || !isShadowEnabled() || isEditMode()) {
        return;
    }
    GLES2Shader *program = GLES2ShaderManager::GetShader(GLES2ShaderId::kShadowDepth);
    GLES2SaveRestoreShader shader(program);
    if (!shader.isValid() || world == nullptr || !CGLESFrameBuffer::IsValidFrameBuffer(frameBuffer)) {
        return;
    }
    CGLESSaveRestoreFrameBuffer scope(frameBuffer);
    GLES2 *gl = GLES2::GetGLThreadInstance();
    if (gl == nullptr) {
        return;
    }
    gl->updateLightUniforms();
    gl->updateLightCountUniform();
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    glClearStencil(0);
    glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    gl->glEnable(GL_DEPTH_TEST);
    gl->glEnable(GL_CULL_FACE);
    glCullFace(GL_FRONT);
    gl->loadIdentity(GLES2::MatrixModel);
    gl->loadIdentity(GLES2::MatrixView);
    gl->loadIdentity(GLES2::MatrixProjection);
    float m = std::max(camera.viewportWidth, camera.viewportHeight);
    camera.zFar = 4.0f * m;
    if (orthographic) {
        gl->ortho(-m, m, -m, m, camera.zNear, camera.zFar);
    } else {
        gl->perspective(camera.fovY, 1.0f, camera.zNear, camera.zFar);
    }
    program->setZFar(camera.zFar);
    GLKVector3 centre = GLKVector3Add(camera.eye, camera.direction);
    gl->lookAt(camera.eye.x, camera.eye.y, camera.eye.z, centre.x, centre.y, centre.z, camera.up.x, camera.up.y,
               camera.up.z);
    storeCameraMatrices(frameBuffer);
    // Casters are the nodes inside the light's box whose shadow can fall in
    // the camera's view: the view swept towards the light (an orthographic
    // light shines along one direction).
    GLKMatrix4 viewProjection = GLKMatrix4Identity, view = GLKMatrix4Identity;
    const GLES2RendererCamera viewer = getCamera();
    GLKVector4 planes[kMaxViewCullPlanes];
    if (getProjectionMatrix(viewer, viewProjection)) {
        getViewMatrix(viewer, view);
        const GLKVector3 towardLight = orthographic ? GLKVector3Negate(camera.direction) : GLKVector3Make(0, 0, 0);
        setViewCullPlanes(planes,
                          makeShadowCasterPlanes(GLKMatrix4Multiply(viewProjection, view),
                                                 GLKMatrix4Multiply(gl->getProjectionMatrix(), gl->getViewMatrix()),
                                                 towardLight, planes),
                          true);
    }
    drawShadowCasters(world, frameBuffer);
    clearViewCullPlanes();
    glCullFace(GL_BACK);
}

void GLES2Renderer::drawShadowCasters(GLES2World *world, CGLESFrameBuffer *frameBuffer) {
    if (!GLES2ShadowCasterCache::IsAvailable()) {
        drawWorldNodes(world);
        return;
    }
    if (_shadowCasterCache == nullptr) {
        _shadowCasterCache = std::make_unique<GLES2ShadowCasterCache>();
    }
    GLES2ShadowCasterCache &cache = *_shadowCasterCache;
    GLES2 *gl = GLES2::GetGLThreadInstance();
    // The map holds the nearest depth of all that is drawn into it, in
    // whatever order: what a copy of the kept part and the rest drawn over
    // it give too. Each walk of the nodes starts from the same state.
    auto startWalk = [gl](bool clear) {
        gl->glDisable(GL_SCISSOR_TEST);
        gl->glEnable(GL_DEPTH_TEST);
        gl->glEnable(GL_CULL_FACE);
        glCullFace(GL_FRONT);
        glDepthFunc(GL_LESS);
        glDepthMask(GL_TRUE);
        gl->loadIdentity(GLES2::MatrixModel);
        if (clear) {
            glClearDepth(1.0);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        }
    };
    _shadowCasters = &cache;
    // The map kept from earlier frames (when there is one) holds the nodes
    // that stand still; only the others are drawn over it.
    startWalk(false);
    cache.beginPass(frameBuffer);
    drawWorldNodes(world);
    if (!cache.endPass()) {
        // Something kept drew otherwise this frame: the whole map again.
        startWalk(true);
        cache.beginWholePass();
        drawWorldNodes(world);
        cache.endPass();
    }
    if (cache.wantsKeeping()) {
        if (CGLESFrameBuffer *kept = cache.beginKeeping()) {
            CGLESSaveRestoreFrameBuffer keptScope(kept);
            startWalk(true);
            drawWorldNodes(world);
        }
        cache.endKeeping();
    }
    _shadowCasters = nullptr;
}
