#include "render/GLES2RendererWaterReflectPass.h"

#include "core/CMisc.h"
#include "core/GLES2.h"
#include "core/GLES2SaveRestoreShader.h"
#include "core/GLES2ShaderManager.h"
#include "render/GLES2Renderer.h"

bool GLES2RendererWaterReflectPass::render(GLES2Renderer *renderer, GLES2World *world) {
    if (renderer == nullptr) {
        return false;
    }
    CGLESFrameBuffer *frameBuffer = createFrameBuffer(renderer, eFBOType_reflect);
    if (frameBuffer == nullptr) {
        return false;
    }
    GLES2Shader *water = GLES2ShaderManager::GetShader(9);
    GLES2 *gl = GLES2::getInstance();
    if (water == nullptr || gl == nullptr) {
        return true;
    }
    GLES2SaveRestoreShader shader(water);
    GLES2RendererCamera saved = renderer->getCamera();
    GLES2RendererCameraPosition worldEye = renderer->getWorldEyePosition();
    GLKQuaternion savedRotation = renderer->getUserRotation();
    renderer->setUserRotation(GLKQuaternionIdentity);

    // The camera mirrored in the plane y = 0.
    GLKVector3 target = GLKVector3Add(worldEye.eye, worldEye.direction);
    GLKVector3 eye = GLKVector3Make(worldEye.eye.x, -worldEye.eye.y, worldEye.eye.z);
    target.y = -target.y;
    GLKVector3 direction = GLKVector3Subtract(target, eye);
    GLKVector3 right = GLKVector3CrossProduct(direction, saved.up);
    GLKVector3 up = GLKVector3Normalize(GLKVector3CrossProduct(right, direction));
    const GLKVector3 worldUp = GLKVector3Make(0.0f, 1.0f, 0.0f);
    if (GLKVector3DotProduct(up, worldUp) < 0.0f) {
        up = GLKVector3Negate(up);
        float dot = GLKVector3DotProduct(up, worldUp);
        if (dot < 0.0f) {
            CMisc::Print("GLES2RendererWaterReflectPass up_vec dot=%f\n", dot);
        }
    }
    GLES2RendererCamera mirrored = saved;
    mirrored.eye = eye;
    mirrored.direction = direction;
    mirrored.up = up;
    renderer->setCamera(mirrored);
    gl->setClipPlaneCount(1);
    gl->setClipPlane(0, 0.0f, 1.0f, 0.0f, 0.0f);
    gl->updateClipPlaneUniforms();
    renderer->drawWorldToFrameBuffer(world, frameBuffer, mirrored, 0);
    gl->setClipPlaneCount(0);
    gl->updateClipPlaneUniforms();
    renderer->setCamera(saved);
    renderer->setUserRotation(savedRotation);
    adoptFrameBuffer(frameBuffer);
    return true;
}
