// What the renderer's deferred passes share: the G-buffer's layout, the binding
// of its textures and the uniforms and matrices handed to the programs that
// read it, the post-process filters, and the copy between frame buffers. Each
// pass's own drawing lives with the pass, in GLES2Renderer*Pass.cpp.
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

namespace {

// Uniforms set every frame, their locations looked up once per program.
CGLESUniformName kUniformGbufferPositionTextureUnit("u_gbuffer_position_texture_unit");
CGLESUniformName kUniformGbufferNormalTextureUnit("u_gbuffer_normal_texture_unit");
CGLESUniformName kUniformGbufferAlbedoTextureUnit("u_gbuffer_albedo_texture_unit");
CGLESUniformName kUniformGbufferDepthTextureUnit("u_gbuffer_depth_texture_unit");
CGLESUniformName kUniformGbufferDiffuseTextureUnit("u_gbuffer_diffuse_texture_unit");
CGLESUniformName kUniformGbufferEnabled("u_gbuffer_enabled");
CGLESUniformName kUniformGbufferAlbedoMaterialcolor("u_gbuffer_albedo_materialcolor");
CGLESUniformName kUniformGbufferAlbedoDiffuse("u_gbuffer_albedo_diffuse");
CGLESUniformName kUniformGbufferAlbedoShadow("u_gbuffer_albedo_shadow");
CGLESUniformName kUniformGbufferDeferredLighting("u_gbuffer_deferred_lighting");
CGLESUniformName kUniformGbufferPass("u_gbuffer_pass");

} // namespace

// ---- the G-buffer: its layout, binding and uniforms ----

void GLES2Renderer::getGBufferAttachments(std::vector<GLES2RendererAttachment> &out) {
    // The order matters: an entry's place in the list is its texture index in the frame buffer,
    // and the roles are matched to textures by that index. Each entry reads internal format,
    // format, type, filter, wrap.
    out.clear();
    out.push_back({GL_RGB, GL_RGB, GL_UNSIGNED_BYTE, GL_LINEAR, GL_REPEAT});
    // The two float textures use nearest filtering, since a linear blend across an edge would give
    // a value that neither neighbouring texel holds.
    out.push_back({GL_RGB16F, GL_RGB, GL_FLOAT, GL_NEAREST, GL_REPEAT});
    out.push_back({GL_RGB16F, GL_RGB, GL_FLOAT, GL_NEAREST, GL_REPEAT});
    out.push_back({GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, GL_LINEAR, GL_REPEAT});
}

// Writes kCount values without checking the space, so the caller's array must hold at least that
// many.
int GLES2Renderer::getGBufferTextureRoles(int *roles) {
    std::copy(GLES2GBufferRole::kGBufferRoles, GLES2GBufferRole::kGBufferRoles + GLES2GBufferRole::kCount, roles);
    return GLES2GBufferRole::kCount;
}

// Binds the G-buffer's textures and tells the program which unit each one ended on. A role the
// buffer lacks keeps -1, the same value unbindGBufferTexture writes. The shader may be null when
// only the binding is wanted.
bool GLES2Renderer::bindGBufferTexture(CGLESFrameBuffer *frameBuffer, GLES2Shader *shader) {
    if (!CGLESFrameBuffer::IsValidFrameBuffer(frameBuffer)) {
        return false;
    }
    int count = frameBuffer->getTextureCount();
    CMISC_REPORT_IF(count >= 5, "G-buffer of more than four textures");
    // Holds four entries, which is why the loop below also stops at four however many textures the
    // buffer has.
    int roles[4] = {0, 0, 0, 0};
    frameBuffer->getGBufferTextureUnits(roles, 4);
    int position = -1;
    int normal = -1;
    int albedo = -1;
    int depth = -1;
    int diffuse = -1;
    bool ok = true;
    for (int i = 0; i < count && i < 4; ++i) {
        CGLESTexture *texture = frameBuffer->getTexture(i);
        if (texture == nullptr) {
            continue;
        }
        // Points at the variable for this texture's role, so one bind call below serves all roles.
        // View-space and world-space variants share a variable, as the program has a single
        // uniform for either.
        int *unit = nullptr;
        switch (roles[i]) {
        case GLES2GBufferRole::kPosition:
        case GLES2GBufferRole::kWorldPosition: unit = &position; break;
        case GLES2GBufferRole::kNormal:
        case GLES2GBufferRole::kWorldNormal: unit = &normal; break;
        case GLES2GBufferRole::kAlbedo: unit = &albedo; break;
        case GLES2GBufferRole::kDepth: unit = &depth; break;
        case GLES2GBufferRole::kDiffuse: unit = &diffuse; break;
        default: continue;
        }
        // The unit is read back after the bind instead of assumed, because the uniform must name
        // the unit the texture really sits on.
        if (texture->bindTexture(*unit)) {
            *unit = texture->getBindTextureUnit();
        } else {
            ok = false;
        }
    }
    // Checked after the loop, so one failed bind does not keep the remaining textures from being
    // tried. The uniforms are not touched on this path and keep their former values.
    if (!ok) {
        CMisc::Print("==Error GLES2Renderer::bindGBufferTexture(\n");
        return false;
    }
    if (shader != nullptr) {
        shader->setUniform1i(kUniformGbufferPositionTextureUnit, position);
        shader->setUniform1i(kUniformGbufferNormalTextureUnit, normal);
        shader->setUniform1i(kUniformGbufferAlbedoTextureUnit, albedo);
        shader->setUniform1i(kUniformGbufferDepthTextureUnit, depth);
        // The depth unit on purpose, not the role-2 unit: no program reads this uniform for the lit colour.
        shader->setUniform1i(kUniformGbufferDiffuseTextureUnit, depth);
    }
    return true;
}

// Counterpart of bindGBufferTexture. The two halves are independent: the uniforms go back to -1
// even when the frame buffer is no longer valid, so the program does not keep naming units that
// later passes reuse.
void GLES2Renderer::unbindGBufferTexture(CGLESFrameBuffer *frameBuffer, GLES2Shader *shader) {
    if (CGLESFrameBuffer::IsValidFrameBuffer(frameBuffer)) {
        frameBuffer->unbindTextures();
    }
    if (shader != nullptr) {
        for (CGLESUniformName *name :
             {&kUniformGbufferPositionTextureUnit, &kUniformGbufferNormalTextureUnit, &kUniformGbufferAlbedoTextureUnit,
              &kUniformGbufferDepthTextureUnit, &kUniformGbufferDiffuseTextureUnit}) {
            shader->setUniform1i(*name, -1);
        }
    }
}

// Copies the render flags into the program as 0 or 1 at the moment of the call. A flag changed
// afterwards reaches the program only through another call.
void GLES2Renderer::setupGBufferUniforms(GLES2Shader *shader) {
    if (shader == nullptr) {
        return;
    }
    shader->setUniform1i(kUniformGbufferEnabled, isRenderFlag(GLES2RenderFlag::kDeferred) ? 1 : 0);
    shader->setUniform1i(kUniformGbufferAlbedoMaterialcolor, isRenderFlag(GLES2RenderFlag::kDeferredAlbedo) ? 1 : 0);
    shader->setUniform1i(kUniformGbufferAlbedoDiffuse, isRenderFlag(GLES2RenderFlag::kDeferredDiffuse) ? 1 : 0);
    shader->setUniform1i(kUniformGbufferAlbedoShadow, isRenderFlag(GLES2RenderFlag::kShadows) ? 1 : 0);
    shader->setUniform1i(kUniformGbufferDeferredLighting, isRenderFlag(GLES2RenderFlag::kDeferredLighting) ? 1 : 0);
    // A node's own program writes the G-buffer's outputs only while it is drawn.
    shader->setUniform1i(kUniformGbufferPass, _drawingGBuffer ? 1 : 0);
}

void GLES2Renderer::setupFrameBufferSizeUniform(CGLESFrameBuffer *frameBuffer, GLES2Shader *shader) {
    if (shader == nullptr) {
        return;
    }
    // A null frame buffer stands for drawing at the renderer's own size.
    GLKVector2 size = frameBuffer != nullptr
                          ? GLKVector2Make((float)frameBuffer->getWidth(), (float)frameBuffer->getHeight())
                          : getRenderSize();
    // Written as a negated test so that a NaN size is reported too; comparing with <= 0 would let
    // it pass.
    CMISC_REPORT_IF(!(size.x > 0.0f && size.y > 0.0f), "frame buffer size not positive");
    shader->setFrameBufferSize(size.x, size.y);
}

// Takes a snapshot of the current camera into the frame buffer. setupGBufferMatrices later hands
// this snapshot to the programs, so they rebuild positions with the camera the G-buffer was drawn
// with, even if the GL state has moved on. Call it while that camera is still set.
bool GLES2Renderer::storeCameraMatrices(CGLESFrameBuffer *frameBuffer) {
    GLES2 *gl = ReadyGLES2();
    if (gl == nullptr || !CGLESFrameBuffer::IsValidFrameBuffer(frameBuffer)) {
        return false;
    }
    GLKMatrix4 projection = gl->getProjectionMatrix();
    GLKMatrix4 view = gl->getViewMatrix();
    frameBuffer->setProjectionMatrix(projection);
    frameBuffer->setViewMatrix(view);
    // Projection stands on the left, so a column vector goes through the view first and the
    // projection second.
    frameBuffer->setProjectionViewMatrix(GLKMatrix4Multiply(projection, view));
    frameBuffer->setDepthRange(gl->getZNear(), gl->getZFar());
    return true;
}

// ---- filters ----

GLES2RendererFilter *GLES2Renderer::findRendererFilter(int kind) {
    // Looks up without creating: null means the filter has not been made yet or was disposed.
    auto it = _rendererFilters.find(kind);
    return it != _rendererFilters.end() ? it->second.get() : nullptr;
}

// Makes a filter on its first request and returns the same object afterwards. The map owns it, so
// callers must not delete the pointer, nor keep it past a dispose call. An unknown kind gives null
// and stores nothing.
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
    // Taken before the move, which leaves the unique_ptr empty.
    GLES2RendererFilter *made = filter.get();
    _rendererFilters[kind] = std::move(filter);
    return made;
}

// Destroys the filter along with its temporary frame buffer; the next getRendererFilter of this
// kind builds a fresh one. A kind that was never made is ignored.
void GLES2Renderer::disposeRendererFilter(int kind) { _rendererFilters.erase(kind); }

void GLES2Renderer::disposeAllRendererFilters() { _rendererFilters.clear(); }

// ---- what the deferred passes share ----

bool GLES2Renderer::copyFrameBuffer(CGLESFrameBuffer *from, CGLESFrameBuffer *to) {
    // Copying a buffer onto itself would sample the texture being drawn to, so it counts as a
    // failure. A null destination is not refused here but passed on to the draw.
    if (from == nullptr || from == to) {
        return false;
    }
    // Kept as a named local so that it lives until the draw is done; a temporary would be
    // destroyed at the end of this statement.
    GLES2SaveRestoreShader shader(GLES2ShaderManager::GetShader(GLES2ShaderId::kMinimum));
    if (!shader.isValid()) {
        return false;
    }
    drawFrameBufferImage(from, to, 0, true, 0, nullptr);
    return true;
}

// Hands over the camera stored with the G-buffer, not the current one. With a null shader or an
// invalid frame buffer it does nothing, and the program keeps the matrices it had.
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
    // Normals need the inverse transpose to stay perpendicular to their surface when the view
    // scales unevenly. A view that doubles x must halve a normal's x; for a pure rotation the
    // result is the rotation itself.
    shader->setGBufferTransposeInvertViewMatrix(GLKMatrix4Transpose(GLKMatrix4Invert(view, nullptr)));
}
