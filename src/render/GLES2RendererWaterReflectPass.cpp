#include "render/GLES2RendererWaterReflectPass.h"

#include "core/CGLESFrameBuffer.h"
#include "core/GLES2.h"
#include "core/GLES2SaveRestoreShader.h"
#include "core/GLES2ShaderManager.h"
#include "render/GLES2Renderer.h"

#include <algorithm>
#include <cmath>

bool GLES2RendererWaterReflectPass::render(GLES2Renderer *renderer, GLES2World *world) {
    if (renderer == nullptr) {
        return false;
    }
    const Buffers buffers = {createFrameBuffer(renderer, eFBOType_reflect)};
    if (buffers.reflection == nullptr) {
        return false;
    }
    GLES2Shader *water = GLES2ShaderManager::GetShader(GLES2ShaderId::kWaterReflect);
    GLES2 *gl = GLES2::getInstance();
    if (water == nullptr || gl == nullptr) {
        return true;
    }
    GLES2RendererCamera saved = renderer->getCamera();
    // The water reads the reflection at its own pixels turned upside down
    // (the mirrored camera stands upright), moved by its ripples by a
    // fortieth of the picture at most: only that part is drawn.
    GLKMatrix4 projection = GLKMatrix4Identity, view = GLKMatrix4Identity;
    renderer->getProjectionMatrix(saved, projection);
    renderer->getViewMatrix(saved, view);
    GLKVector4 bound;
    const bool bounded = renderer->getWaterScreenBound(world, GLKMatrix4Multiply(projection, view), bound);
    if (bounded && (bound.x >= bound.z || bound.y >= bound.w)) {
        adoptFrameBuffer(buffers.reflection);
        return true;
    }
    if (bounded) {
        bound = GLKVector4Make(bound.x, 1.0f - bound.w, bound.z, 1.0f - bound.y);
    }
    GLES2SaveRestoreShader shader(water);
    GLES2RendererCameraPosition worldEye = renderer->getWorldEyePosition();
    GLKQuaternion savedRotation = renderer->getUserRotation();
    renderer->setUserRotation(GLKQuaternionIdentity);

    // The camera mirrored in the plane y = 0.
    GLKVector3 target =
        GLKVector3Add(worldEye.eye, GLKVector3MultiplyScalar(worldEye.direction, GLKVector3Length(saved.direction)));
    GLKVector3 eye = GLKVector3Make(worldEye.eye.x, -worldEye.eye.y, worldEye.eye.z);
    target.y = -target.y;
    GLKVector3 direction = GLKVector3Subtract(target, eye);
    // The mirrored camera's up is the eye's own turned half round the world's
    // up (the mirror turns the picture upside down, which the water undoes
    // when it reads it), kept square to the mirrored direction.
    const GLKVector3 u = worldEye.up;
    GLKVector3 up = GLKVector3Make(-u.x, u.y, -u.z);
    const float along = GLKVector3Length(direction);
    if (along > 0.0f) {
        const GLKVector3 forward = GLKVector3MultiplyScalar(direction, 1.0f / along);
        up = GLKVector3Subtract(up, GLKVector3MultiplyScalar(forward, GLKVector3DotProduct(up, forward)));
        if (GLKVector3Length(up) < 1e-6f) {
            // An eye whose up runs along its view: any square up will do.
            const GLKVector3 axis = std::fabs(forward.x) < 0.9f ? GLKVector3Make(1, 0, 0) : GLKVector3Make(0, 0, 1);
            up = GLKVector3CrossProduct(forward, axis);
        }
    }
    up = GLKVector3Normalize(up);
    GLES2RendererCamera mirrored = saved;
    mirrored.eye = eye;
    mirrored.direction = direction;
    mirrored.up = up;
    renderer->setCamera(mirrored);
    gl->setClipPlaneCount(1);
    gl->setClipPlane(0, 0.0f, 1.0f, 0.0f, 0.0f);
    gl->updateClipPlaneUniforms();
    // Nodes wholly under the water, or wholly outside the part of the
    // mirrored picture that is drawn, are not drawn at all.
    GLKVector4 cullPlanes[5];
    int cullPlaneCount = 0;
    GLKMatrix4 mirroredProjectionView = GLKMatrix4Identity;
    const GLKVector2 pictureSize =
        GLKVector2Make((float)buffers.reflection->getWidth(), (float)buffers.reflection->getHeight());
    if (bounded) {
        const float kRipple = 0.03f;
        const float w = (float)buffers.reflection->getWidth();
        const float h = (float)buffers.reflection->getHeight();
        const int x0 = std::max((int)std::floor((bound.x - kRipple) * w), 0);
        const int y0 = std::max((int)std::floor((bound.y - kRipple) * h), 0);
        const int x1 = std::min((int)std::ceil((bound.z + kRipple) * w), (int)w);
        const int y1 = std::min((int)std::ceil((bound.w + kRipple) * h), (int)h);
        // The box is scissored once the target is cleared.
        renderer->setReflectionScissor(x0, y0, x1 - x0, y1 - y0);
        GLKMatrix4 mirroredProjection = GLKMatrix4Identity, mirroredView = GLKMatrix4Identity;
        if (w > 0.0f && h > 0.0f && renderer->getProjectionMatrix(mirrored, mirroredProjection)) {
            renderer->getViewMatrix(mirrored, mirroredView);
            mirroredProjectionView = GLKMatrix4Multiply(mirroredProjection, mirroredView);
            GLES2Renderer::makeScreenRectPlanes(mirroredProjectionView,
                                                GLKVector4Make((float)x0 / w, (float)y0 / h, (float)x1 / w,
                                                               (float)y1 / h),
                                                cullPlanes);
            cullPlaneCount = 4;
        }
    }
    cullPlanes[cullPlaneCount++] = GLKVector4Make(0.0f, 1.0f, 0.0f, 0.0f);
    renderer->setViewCullPlanes(cullPlanes, cullPlaneCount);
    // Nor nodes whose mirror image falls where no water is.
    renderer->setReflectionCulling(cullPlaneCount == 5 &&
                                   renderer->prepareReflectionCulling(world, GLKMatrix4Multiply(projection, view),
                                                                      mirroredProjectionView, pictureSize));
    // The water shows this picture small and rippled.
    gl->setReducedDetail(true);
    renderer->drawWorldToFrameBuffer(world, buffers.reflection, mirrored, 0,
                                     bounded ? renderer->getReflectionScissor() : nullptr);
    gl->setReducedDetail(false);
    renderer->setReflectionCulling(false);
    renderer->clearViewCullPlanes();
    if (bounded) {
        gl->glDisable(GL_SCISSOR_TEST);
    }
    gl->setClipPlaneCount(0);
    gl->updateClipPlaneUniforms();
    renderer->setCamera(saved);
    renderer->setUserRotation(savedRotation);
    adoptFrameBuffer(buffers.reflection);
    return true;
}
