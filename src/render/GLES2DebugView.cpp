/*
 * Draws a texture or one frame-buffer attachment as an overlay and tells the debug program,
 * through a set of integer switches, how to decode it. A view built from a frame buffer remembers
 * the attachment's G-buffer role; each draw turns that role into the one switch to raise and
 * leaves the drawing itself to the base view. Constructors enter the view by tag in a
 * mutex-guarded map, and the destructor takes it out again.
 */
#include "render/GLES2DebugView.h"

#include "core/CGLESFrameBuffer.h"
#include "core/CMisc.h"
#include "core/CPthreadMutex.h"
#include "core/GLES2.h"
#include "core/GLES2SaveRestoreShader.h"
#include "core/GLES2Shader.h"
#include "core/GLES2ShaderManager.h"
#include "scene/GLES2NodeShader.h"

#include <cstring>
#include <map>

namespace {
using DebugViewMap = CPthreadMutexGuarded<std::map<int, GLES2DebugView *>>;

// The decode switch of each G-buffer role the program knows.
const char *decodeUniformOfRole(int role) {
    // View-space and world-space variants share one switch. A role without a switch gives null,
    // and drawGL then leaves every switch at 0.
    switch (role) {
    case GLES2GBufferRole::kPosition:
    case GLES2GBufferRole::kWorldPosition: return "u_debugview_decode_position";
    case GLES2GBufferRole::kNormal:
    case GLES2GBufferRole::kWorldNormal: return "u_debugview_decode_normal";
    case GLES2GBufferRole::kDepth: return "u_debugview_decode_depth";
    case GLES2GBufferRole::kDiffuse: return "u_debugview_decode_diffuse";
    case GLES2GBufferRole::kAlbedo: return "u_debugview_decode_albedo";
    default: return nullptr;
    }
}

// Must list every name decodeUniformOfRole can return: drawGL walks this table, so a name missing
// here would never be raised or cleared.
const char *const kDecodeUniforms[] = {"u_debugview_decode_position", "u_debugview_decode_normal",
                                       "u_debugview_decode_depth", "u_debugview_decode_diffuse",
                                       "u_debugview_decode_albedo"};
} // namespace

// No frame buffer is set here, so getFrameBuffer gives null and the texture is drawn with all
// decode switches at 0.
GLES2DebugView::GLES2DebugView(int tag, CGLESTexture *texture, const GLKVector2 *size, int alignH, int alignV,
                               GLKVector2 screenSize, GLKVector2 marginLeftTop, GLKVector2 marginRightBottom)
    : GLES2View(tag, texture, size, alignH, alignV, screenSize, marginLeftTop, marginRightBottom) {
    setShader(new GLES2NodeShader(kProgramId));
    enterDebugViewMap();
}

GLES2DebugView::GLES2DebugView(int tag, CGLESFrameBuffer *frameBuffer, int attachmentIndex, const GLKVector2 *size,
                               int alignH, int alignV, GLKVector2 screenSize, GLKVector2 marginLeftTop,
                               GLKVector2 marginRightBottom)
    : GLES2View(tag, static_cast<CGLESTexture *>(nullptr), size, alignH, alignV, screenSize, marginLeftTop,
                marginRightBottom) {
    CMisc::Trace("==++++GLES2DebugView::GLES2DebugView tag=%d\n", tag);
    setShader(new GLES2NodeShader(kProgramId));
    // Asked first because the test below may call getTextureCount only on a valid frame buffer.
    bool valid = CGLESFrameBuffer::IsValidFrameBuffer(frameBuffer);
    CMISC_REPORT_IF(!(valid && attachmentIndex >= 0 && attachmentIndex < frameBuffer->getTextureCount()),
                    "debug view of a missing frame buffer or attachment");
    _attachmentIndex = attachmentIndex;
    if (valid && attachmentIndex >= 0 && attachmentIndex < CGLESFrameBuffer::kMaxTextures) {
        // One slot per possible attachment, which is why the index is held below kMaxTextures
        // before it picks a role.
        int roles[CGLESFrameBuffer::kMaxTextures] = {0, 0, 0, 0};
        frameBuffer->getGBufferTextureUnits(roles, CGLESFrameBuffer::kMaxTextures);
        _gbufferTextureUnit = roles[attachmentIndex];
        _frameBuffer = frameBuffer;
        setTexture(frameBuffer->getTexture(attachmentIndex));
    }
    enterDebugViewMap();
}

GLES2DebugView::~GLES2DebugView() {
    CMisc::Trace("==---GLES2DebugView::~GLES2DebugView tag=%d\n", getTag());
    DebugViewMap::Locked map;
    auto it = map->find(getTag());
    // A second view with the same tag never got into the map, so its destructor must not remove
    // the first view's entry.
    if (it != map->end() && it->second == this) {
        map->erase(it);
    }
}

void GLES2DebugView::enterDebugViewMap() {
    DebugViewMap::Locked map;
    bool entered = map->emplace(getTag(), this).second;
    // A tag already in use keeps its first view.
    CMISC_REPORT_IF(!entered, "debug view tag already in use");
}

GLES2DebugView *GLES2DebugView::FindDebugView(int tag) {
    DebugViewMap::Locked map;
    auto it = map->find(tag);
    return it != map->end() ? it->second : nullptr;
}

CGLESFrameBuffer *GLES2DebugView::getFrameBuffer() const {
    // The pointer is checked again on each call because the frame buffer may have gone since it
    // was stored.
    return CGLESFrameBuffer::IsValidFrameBuffer(_frameBuffer) ? _frameBuffer : nullptr;
}

void GLES2DebugView::setFrameBuffer(CGLESFrameBuffer *frameBuffer) {
    if (CGLESFrameBuffer::IsValidFrameBuffer(frameBuffer)) {
        _frameBuffer = frameBuffer;
        setTexture(frameBuffer->getTexture(_attachmentIndex));
    } else {
        _frameBuffer = nullptr;
        setTexture(nullptr);
    }
}

void GLES2DebugView::setupBlend(GLES2Renderer *) {
    if (GLES2 *gl = GLES2::GetGLThreadInstance()) {
        gl->glDisable(GL_BLEND);
    }
}

void GLES2DebugView::drawGL(GLES2Renderer *renderer) {
    GLES2Shader *program = GLES2ShaderManager::GetShader(kProgramId);
    if (renderer == nullptr || GLES2::GetGLThreadInstance() == nullptr || program == nullptr) {
        return;
    }
    GLES2SaveRestoreShader scope(program);
    if (!scope.isValid()) {
        return;
    }
    const char *selected = getFrameBuffer() != nullptr ? decodeUniformOfRole(_gbufferTextureUnit) : nullptr;
    // Uniform values stay in the program between draws, so all five are written each time. For
    // kWorldNormal the normal switch becomes 1 and the other four 0, whatever the previous debug
    // view left.
    for (const char *name : kDecodeUniforms) {
        program->setUniform1i(name, selected != nullptr && std::strcmp(name, selected) == 0 ? 1 : 0);
    }
    GLES2View::drawGL(renderer);
}
