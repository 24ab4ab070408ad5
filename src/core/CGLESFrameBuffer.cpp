/*
 * Builds GL frame buffers out of textures, draws through them with a shared rectangle and reads
 * their pixels back. The constructors lead to createGBufferFrameBuffer, which attaches the
 * textures, checks completeness and takes over the textures or deletes them. A finished object is
 * known in three places: the live set behind IsValidFrameBuffer, a map from GL name to object, and
 * the stack of current frame buffers that the save-restore scopes work with. Texture slot 0 stands
 * for the whole object: size, validity and read-back go by it. Building and drawing need the GL
 * thread, while disposal also works off it by leaving the GL names for later.
 */
#include "core/CGLESFrameBuffer.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <list>
#include <map>

#include "geometry/CGLESGeometry.h"
#include "geometry/CGLESRect2D.h"
#include "core/CGLESTextureManager.h"
#include "core/CLiveRegistry.h"
#include "core/CMisc.h"
#include "core/CPthreadMutex.h"
#include "core/GLES2.h"

namespace {

// Matrix types of the GL state object.
constexpr int kMatrixModel = 0;
constexpr int kMatrixView = 1;
constexpr int kMatrixProjection = 2;
constexpr int kMatrixTexture = 3;
// The fixed-function texture capability of the emulated state.
constexpr GLenum kCapTexture = 0x1702;

// Keys under which GetRectGeometry looks up its two rectangles. They must stay different, or the
// plain and the flipped rectangle would be taken for each other.
const char *const kRectName = "CGLESFrameBuffer_draw2DRect";
const char *const kRectReverseName = "CGLESFrameBuffer_draw2DRect_reverse";

// Maps a GL frame buffer name to the object that made it. The pointers are not owned: finishMaking
// adds an entry and disposeFrameBuffer takes it out.
struct FrameBufferRegistry {
    std::map<GLuint, CGLESFrameBuffer *> names;
    CPthreadMutex lock{nullptr};
};

using LiveFrameBuffers = CLiveRegistry<CGLESFrameBuffer>;

FrameBufferRegistry &registry() {
    static auto *r = new FrameBufferRegistry; // outlives every frame buffer
    return *r;
}

// The frame buffers made current, innermost last, in one list shared by all threads. Entries are
// not owned and may be null or outlive their object, so readers check them with IsValidFrameBuffer
// before use.
struct CurrentStack {
    std::list<CGLESFrameBuffer *> stack;
    CPthreadMutex lock{nullptr};
};

CurrentStack &currentStack() {
    // Allocated once and not deleted, so frame buffers destroyed during program exit can still
    // take the lock.
    static auto *s = new CurrentStack;
    return *s;
}

// True while one of ours is bound through the save-restore scopes: the
// nearest scope that named a frame buffer (a scope with none keeps what the
// scope around it bound).
bool isOwnFrameBufferBound() {
    CurrentStack &s = currentStack();
    std::lock_guard<CPthreadMutex> guard(s.lock);
    // Walks from the innermost scope outward and decides at the first entry that is not null. With
    // the stack {A, null} the answer depends on A; if A has been deleted the result is false and
    // nothing further out is tried.
    for (auto it = s.stack.rbegin(); it != s.stack.rend(); ++it) {
        if (*it != nullptr) {
            return CGLESFrameBuffer::IsValidFrameBuffer(*it);
        }
    }
    return false;
}

GLES2 *glState() {
    GLES2 *gl = GLES2::getInstance();
    return (gl != nullptr && gl->isInitialized()) ? gl : nullptr;
}

// The file and line passed on are those of this helper, so the label is what tells the steps
// apart. Callers in this file ignore the result: an error in one step does not stop a build, and
// the completeness check in init() decides.
bool glFailed(GLES2 *gl, const char *label) { return gl->glGetError(label, 0, __FILE__, __LINE__) != GL_NO_ERROR; }

// Whether RGB16F colour attachments make a complete frame buffer here:
// -1 not known yet, 0 no (RGBA16F is used instead), 1 yes.
int s_rgb16fRenderable = -1;

bool hasRGB16F(const std::vector<CGLESTextureParams> &params) {
    for (const CGLESTextureParams &p : params) {
        if (p._internalFormat == GL_RGB16F) {
            return true;
        }
    }
    return false;
}

// Works on its own copy, so the caller's list keeps GL_RGB16F. The pixel format changes together
// with the internal format because GL accepts GL_RGBA16F only with GL_RGBA data; the type stays as
// it was.
std::vector<CGLESTextureParams> withRGBA16F(std::vector<CGLESTextureParams> params) {
    for (CGLESTextureParams &p : params) {
        if (p._internalFormat == GL_RGB16F) {
            p._internalFormat = GL_RGBA16F;
            p._format = GL_RGBA;
        }
    }
    return params;
}

CGLESRect2D *s_rect[2] = {nullptr, nullptr};
// Liveness ids of the cached rectangles. The pointer alone would not do, since a new geometry can
// be given the address of a deleted one; GetRectGeometry compares both.
int64_t s_rectLiveId[2] = {-1, -1};

} // namespace

// ---------------------------------------------------------------------------
// Construction

std::vector<CGLESTextureParams> CGLESFrameBuffer::ParamsOfKind(int kind) {
    switch (kind) {
    case kKindColor: return {CGLESTextureParams::RGB()};
    case kKindRGBA: return {CGLESTextureParams::RGBA()};
    case kKindDepth: return {{GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_FLOAT, GL_LINEAR, GL_REPEAT}};
    case kKindMultiTarget:
        return {
            {GL_RGB, GL_RGB, GL_UNSIGNED_BYTE, GL_LINEAR, GL_REPEAT},
            {GL_RGB16F, GL_RGB, GL_FLOAT, GL_NEAREST, GL_REPEAT},
            {GL_RGB16F, GL_RGB, GL_FLOAT, GL_NEAREST, GL_REPEAT},
            {GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, GL_LINEAR, GL_REPEAT},
        };
    // An unknown kind gives an empty list, on which createFrameBuffer returns early. The object
    // then exists without a GL frame buffer and IsValidFrameBuffer answers false for it.
    default: return {};
    }
}

CGLESFrameBuffer::CGLESFrameBuffer(int width, int height, int kind, bool withStencil)
    : _kind(kind), _withStencil(withStencil), _viewMatrix(GLKMatrix4Identity), _projectionMatrix(GLKMatrix4Identity),
      _projectionViewMatrix(GLKMatrix4Identity) {
    // Entered before any GL work, so the object is in the live set even when no frame buffer can
    // be made. IsValidFrameBuffer therefore also asks for a texture in slot 0.
    enterLiveSet();
    _params = ParamsOfKind(kind);
    createFrameBuffer(width, height, _params);
}

CGLESFrameBuffer::CGLESFrameBuffer(int width, int height, bool withStencil, const CGLESTextureParams &params)
    : _withStencil(withStencil), _viewMatrix(GLKMatrix4Identity), _projectionMatrix(GLKMatrix4Identity),
      _projectionViewMatrix(GLKMatrix4Identity) {
    enterLiveSet();
    // The kind follows from the format alone. Where the texture is attached does not depend on it:
    // createGBufferFrameBuffer looks at the texture's own _format.
    if (params._format == GL_RGBA) {
        _kind = kKindRGBA;
    } else if (params._format == GL_RGB) {
        _kind = kKindColor;
    } else if (params._internalFormat == GL_DEPTH_COMPONENT16) {
        _kind = kKindDepth;
    } else {
        _kind = kKindColor;
    }
    _params = {params};
    createFrameBuffer(width, height, _params);
}

CGLESFrameBuffer::CGLESFrameBuffer(int width, int height, const std::vector<CGLESTextureParams> &params,
                                   bool withStencil)
    : _kind(kKindMultiTarget), _withStencil(withStencil), _viewMatrix(GLKMatrix4Identity),
      _projectionMatrix(GLKMatrix4Identity), _projectionViewMatrix(GLKMatrix4Identity) {
    enterLiveSet();
    CMISC_REPORT_IF(params.size() > kMaxTextures, "more targets than a frame buffer holds; the rest are left out");
    // Cuts the list at kMaxTextures, so _params describes no target beyond the slots in _textures.
    _params.assign(params.begin(), params.size() > kMaxTextures ? params.begin() + kMaxTextures : params.end());
    createFrameBuffer(width, height, _params);
}

CGLESFrameBuffer::CGLESFrameBuffer(int width, int height, const std::vector<CGLESTexture *> &textures, bool withStencil)
    : _kind(kKindMultiTarget), _withStencil(withStencil), _viewMatrix(GLKMatrix4Identity),
      _projectionMatrix(GLKMatrix4Identity), _projectionViewMatrix(GLKMatrix4Identity) {
    enterLiveSet();
    CMISC_REPORT_IF(textures.size() > kMaxTextures, "more textures than a frame buffer holds; the rest are left out");
    std::vector<CGLESTexture *> used;
    for (size_t i = 0; i < textures.size() && i < kMaxTextures; ++i) {
        // Missing textures stay in the list, so later ones keep their index and end up in the
        // matching slot of _textures. Textures past kMaxTextures are not passed on and so stay
        // with the caller.
        used.push_back(textures[i]);
        if (CGLESTexture::IsValidTexture(textures[i])) {
            CGLESTextureParams p;
            textures[i]->getTextureParams(p);
            _params.push_back(p);
        }
    }
    createFrameBufferWithTextures(width, height, used);
}

CGLESFrameBuffer::~CGLESFrameBuffer() {
    {
        // Waits for anyone reading the stack of current frame buffers.
        CurrentStack &s = currentStack();
        std::lock_guard<CPthreadMutex> guard(s.lock);
    }
    // Leaves the live set before the textures go, so IsValidFrameBuffer turns false before the
    // object is half taken apart. An entry still on the current stack is not removed here;
    // GetCurrentFrameBuffer turns it into null when it finds it on top.
    LiveFrameBuffers::shared().remove(this);
    for (int i = 0; i < kMaxTextures; ++i) {
        if (CGLESTexture::IsValidTexture(_textures[i])) {
            delete _textures[i];
        }
        _textures[i] = nullptr;
        _gbufferTextureUnits[i] = 0;
    }
    disposeFrameBuffer();
}

void CGLESFrameBuffer::enterLiveSet() { LiveFrameBuffers::shared().enter(this); }

// The build steps test this to avoid making a second frame buffer over an existing one, which
// would lose the first GL name and its textures.
bool CGLESFrameBuffer::isMade() const { return _frameBufferName != 0 || _textures[0] != nullptr; }

void CGLESFrameBuffer::createFrameBuffer(int width, int height, const std::vector<CGLESTextureParams> &params) {
    if (isMade() || params.empty()) {
        return;
    }
    // Without GL on this thread nothing is made and no error is returned; the caller learns of it
    // through IsValidFrameBuffer.
    GLES2 *gl = GLES2::GetGLThreadInstance();
    if (gl == nullptr) {
        return;
    }
    // The build binds its own frame buffer, so the caller's binding is remembered here and put
    // back by finishMaking, whether the build succeeded or not.
    GLint previous = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    if (_kind == kKindMultiTarget) {
        createMultiTextureFrameBuffer(width, height, params, _withStencil);
    } else {
        createSingleTextureFrameBuffer(width, height, params[0], _withStencil);
    }
    finishMaking(previous);
}

void CGLESFrameBuffer::createFrameBufferWithTextures(int width, int height,
                                                     const std::vector<CGLESTexture *> &textures) {
    if (isMade() || textures.empty()) {
        return;
    }
    GLES2 *gl = GLES2::GetGLThreadInstance();
    if (gl == nullptr) {
        return;
    }
    GLint previous = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    createGBufferFrameBuffer(width, height, textures, _withStencil);
    finishMaking(previous);
}

void CGLESFrameBuffer::finishMaking(GLint previousBinding) {
    // Leaves the binding as it was before (0 outside any scope).
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previousBinding));
    glActiveTexture(GL_TEXTURE0);
    // A failed build has already set the name back to 0 through disposeFrameBuffer, so only
    // complete frame buffers get into the map that FindFrameBuffer reads.
    if (_frameBufferName != 0) {
        FrameBufferRegistry &r = registry();
        std::lock_guard<CPthreadMutex> guard(r.lock);
        r.names[_frameBufferName] = this;
    }
}

void CGLESFrameBuffer::createSingleTextureFrameBuffer(int width, int height, const CGLESTextureParams &params,
                                                      bool withStencil) {
    createMultiTextureFrameBuffer(width, height, std::vector<CGLESTextureParams>{params}, withStencil);
}

void CGLESFrameBuffer::createMultiTextureFrameBuffer(int width, int height,
                                                     const std::vector<CGLESTextureParams> &params, bool withStencil) {
    GLES2 *gl = GLES2::GetGLThreadInstance();
    if (gl == nullptr) {
        return;
    }
    // Fetches an error left over from earlier GL calls, so that it is not reported against the
    // steps below.
    gl->glGetError(nullptr, 0, nullptr, 0);
    if (isMade()) {
        return;
    }

    // One whole try with the given formats: makes the textures, then hands them to
    // createGBufferFrameBuffer. From that call on they are no longer owned here, as it either
    // keeps them in _textures or deletes them. That is why a failed try can be followed by another
    // with other formats.
    auto attempt = [&](const std::vector<CGLESTextureParams> &records) {
        std::vector<CGLESTexture *> textures;
        for (const CGLESTextureParams &record : records) {
            CGLESTexture *texture = new CGLESTexture();
            if (texture->createTexture(width, height, record, nullptr)) {
                textures.push_back(texture);
            } else {
                delete texture;
            }
        }
        if (textures.empty()) {
            return false;
        }
        createGBufferFrameBuffer(width, height, textures, withStencil);
        if (_frameBufferName == 0) {
            for (CGLESTexture *texture : textures) {
                CMISC_REPORT_IF(CGLESTexture::IsValidTexture(texture), "a failed G-buffer kept one of its textures");
            }
            return false;
        }
        return true;
    };

    const bool rgb16f = hasRGB16F(params);
    // An earlier frame buffer has shown that GL_RGB16F does not work here, so the doomed first try
    // is skipped. _params is changed only on success and then names the formats really used.
    if (rgb16f && s_rgb16fRenderable == 0) {
        if (attempt(withRGBA16F(params))) {
            _params = withRGBA16F(params);
        }
        return;
    }
    if (attempt(params)) {
        if (rgb16f) {
            s_rgb16fRenderable = 1;
        }
        return;
    }
    // The verdict is stored only when the same targets work with GL_RGBA16F. If both tries fail,
    // the cause may be something else, such as the size, so s_rgb16fRenderable keeps its value and
    // the next frame buffer tries GL_RGB16F again.
    if (rgb16f && attempt(withRGBA16F(params))) {
        s_rgb16fRenderable = 0;
        _params = withRGBA16F(params);
        CMisc::Print("#Warning : CGLESFrameBuffer GL_RGB16F colour attachments are not renderable here; "
                     "using GL_RGBA16F\n");
    }
}

void CGLESFrameBuffer::createGBufferFrameBuffer(int width, int height, const std::vector<CGLESTexture *> &textures,
                                                bool withStencil) {
    GLES2 *gl = GLES2::GetGLThreadInstance();
    if (gl == nullptr) {
        return;
    }
    gl->glGetError(nullptr, 0, nullptr, 0);
    CMISC_REPORT_IF(textures.empty() || textures.size() > kMaxTextures, "G-buffer texture count out of range");

    for (CGLESTexture *texture : textures) {
        const bool fits =
            CGLESTexture::IsValidTexture(texture) && texture->getWidth() == width && texture->getHeight() == height;
        CMISC_REPORT_IF(!fits, "a G-buffer texture is missing or of another size");
        if (!CGLESTexture::IsValidTexture(texture)) {
            continue;
        }
        std::string name;
        if (CGLESTextureManager::FindTextureName(texture, name)) {
            // Attachment textures belong to the frame buffer, not to the registry.
            CGLESTextureManager::getInstance()->unregisterTexture(texture);
            CMisc::Print("Error: CGLESFrameBuffer::createTextureFrameBuffer input texture is registered by name!!!\n");
        }
    }
    if (isMade()) {
        return;
    }

    const size_t count = textures.size() < kMaxTextures ? textures.size() : kMaxTextures;
    // Used on failure. The textures belong to this method once the build has begun, so they must
    // be deleted here or they would leak.
    auto destroyGiven = [&]() {
        for (CGLESTexture *texture : textures) {
            if (CGLESTexture::IsValidTexture(texture)) {
                delete texture;
            }
        }
    };

    GLuint name = 0;
    glGenFramebuffers(1, &name);
    glFailed(gl, "CGLESFrameBuffer::createTextureFrameBuffer() [G-Buffer]  glGenFramebuffers");
    if (name == 0) {
        destroyGiven();
        CMISC_FAIL_MSG("glGenFramebuffers gave no frame buffer");
    }
    glBindFramebuffer(GL_FRAMEBUFFER, name);
    glFailed(gl, "CGLESFrameBuffer::createTextureFrameBuffer() [G-Buffer]  glBindFramebuffer ");

    bool depthAttached = false;
    int colourCount = 0;
    bool sizeMismatch = false;
    for (size_t i = 0; i < count; ++i) {
        CGLESTexture *texture = textures[i];
        if (!CGLESTexture::IsValidTexture(texture) || texture->getTextureName() == 0) {
            continue;
        }
        if (texture->getWidth() != width || texture->getHeight() != height) {
            sizeMismatch = true;
        }
        CGLESTextureParams params;
        texture->getTextureParams(params);
        if (params._format == GL_DEPTH_COMPONENT) {
            CMISC_REPORT_IF(depthAttached, "a second depth texture replaces the first");
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, texture->getTextureName(), 0);
            depthAttached = true;
        } else {
            // Colour attachments are numbered by colourCount, not by the position in the list, so
            // a depth texture leaves no gap. For the list depth, colour, colour the two colour
            // textures land on attachments 0 and 1, while their slots in _textures are 1 and 2.
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(colourCount),
                                   GL_TEXTURE_2D, texture->getTextureName(), 0);
            ++colourCount;
        }
        glFailed(gl, "CGLESFrameBuffer::createGBufferFrameBuffer()  glFramebufferTexture2D GL_COLOR_ATTACHMENT0");
    }
    if (colourCount == 0) {
        // A depth-only target draws and reads no colour.
        glDrawBuffer(GL_NONE);
        glReadBuffer(GL_NONE);
    }

    // A renderbuffer supplies what the textures do not. With stencil, one packed 24-bit depth and
    // 8-bit stencil buffer serves both attachment points; without it, a 16-bit depth buffer is
    // added when no depth texture was given. A depth texture without stencil needs no
    // renderbuffer.
    if (!depthAttached || withStencil) {
        GLuint renderbuffer = 0;
        glGenRenderbuffers(1, &renderbuffer);
        glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
        glFailed(gl, "CGLESFrameBuffer::createGBufferFrameBuffer()  glBindRenderbuffer GL_RENDERBUFFER");
        if (withStencil) {
            glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
            glFailed(gl, "CGLESFrameBuffer::createGBufferFrameBuffer()  glRenderbufferStorage GL_DEPTH_STENCIL");
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, renderbuffer);
            glFailed(gl, "CGLESFrameBuffer::createGBufferFrameBuffer()  glFramebufferRenderbuffer GL_DEPTH_ATTACHMENT");
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, renderbuffer);
            glFailed(gl,
                     "CGLESFrameBuffer::createGBufferFrameBuffer()  glFramebufferRenderbuffer GL_STENCIL_ATTACHMENT");
        } else {
            glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, width, height);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, renderbuffer);
            glFailed(gl, "CGLESFrameBuffer::createGBufferFrameBuffer()  glFramebufferRenderbuffer GL_DEPTH_ATTACHMENT");
        }
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
        _renderBufferName = renderbuffer;
    }

    // Set before the check because disposeFrameBuffer returns at once on name 0; otherwise a
    // failed build would leave the frame buffer and its renderbuffer behind.
    _frameBufferName = name;
    // From here the textures belong to this object and the destructor deletes them. A slot keeps
    // the index its texture had in the list, and a missing texture leaves a null slot.
    if (!sizeMismatch && init()) {
        for (size_t i = 0; i < count; ++i) {
            _textures[i] = CGLESTexture::IsValidTexture(textures[i]) ? textures[i] : nullptr;
        }
        // Textures past the fourth are not attached; they are not kept either.
        for (size_t i = count; i < textures.size(); ++i) {
            if (CGLESTexture::IsValidTexture(textures[i])) {
                delete textures[i];
            }
        }
        return;
    }
    // Incomplete: nothing is left behind.
    disposeFrameBuffer();
    destroyGiven();
}

bool CGLESFrameBuffer::init() {
    // Asks about whatever is bound to GL_FRAMEBUFFER, so the new frame buffer must still be bound
    // when this is called.
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status == GL_FRAMEBUFFER_COMPLETE) {
        return true;
    }
    CMisc::Print("==CGLESFrameBuffer::init Error creating FBO, status code 0x%4x\n", status);
    return false;
}

// ---------------------------------------------------------------------------
// Disposal

void CGLESFrameBuffer::deleteFrameBufferAttachment(GLenum attachment) {
    GLES2 *gl = GLES2::GetGLThreadInstance();
    // The queries below go to the bound frame buffer, not to _frameBufferName, so the caller has
    // to bind this one first, as disposeFrameBuffer does.
    if (gl == nullptr || _frameBufferName == 0) {
        return;
    }
    GLint type = GL_NONE;
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, attachment, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &type);
    glFailed(gl, "CGLESFrameBuffer::deleteFrameBufferAttachment()  glGetFramebufferAttachmentParameteriv "
                 "GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE");
    // Only renderbuffers are deleted here. Attached textures are CGLESTexture objects with an
    // owner of their own, and deleting their GL names here would leave those objects with dead
    // names.
    if (type != GL_RENDERBUFFER) {
        return;
    }
    GLint object = 0;
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, attachment, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &object);
    glFailed(gl, "CGLESFrameBuffer::deleteFrameBufferAttachment()  glGetFramebufferAttachmentParameteriv "
                 "GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME");
    GLuint renderbuffer = static_cast<GLuint>(object);
    if (renderbuffer != 0 && glIsRenderbuffer(renderbuffer)) {
        glDeleteRenderbuffers(1, &renderbuffer);
        glFailed(gl, "CGLESFrameBuffer::deleteFrameBufferAttachment()  glDeleteRenderbuffers ");
    }
}

void CGLESFrameBuffer::disposeFrameBuffer() {
    if (_frameBufferName == 0) {
        return;
    }
    const GLuint name = _frameBufferName;
    {
        FrameBufferRegistry &r = registry();
        std::lock_guard<CPthreadMutex> guard(r.lock);
        auto it = r.names.find(name);
        // The owner is compared as well because GL hands out freed names again; an entry that now
        // belongs to another frame buffer must stay.
        if (it != r.names.end() && it->second == this) {
            r.names.erase(it);
        }
    }
    GLES2 *gl = GLES2::GetGLThreadInstance();
    if (gl == nullptr) {
        // Off the GL thread (between frames, when no thread holds GL) the
        // names wait for the GL thread to delete them.
        CGLESTexture::LeaveFrameBufferForGLThread(name, _renderBufferName);
        _frameBufferName = 0;
        _renderBufferName = 0;
        return;
    }
    GLint previous = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    glBindFramebuffer(GL_FRAMEBUFFER, name);
    glFailed(gl, "CGLESFrameBuffer::disposeFrameBuffer()  glBindFramebuffer ");
    GLint maxColour = 0;
    glGetIntegerv(GL_MAX_COLOR_ATTACHMENTS, &maxColour);
    // If the query gives nothing usable, attachment 0 is still looked at.
    if (maxColour <= 0) {
        maxColour = 1;
    }
    // The renderbuffer on the depth attachment may also be on the stencil
    // attachment; deleting it once detaches it from both.
    for (GLint i = 0; i < maxColour; ++i) {
        deleteFrameBufferAttachment(GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(i));
    }
    deleteFrameBufferAttachment(GL_DEPTH_ATTACHMENT);
    deleteFrameBufferAttachment(GL_STENCIL_ATTACHMENT);
    // Puts the caller's binding back, unless it was the frame buffer about to be deleted; then 0
    // is bound.
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous) == name ? 0 : static_cast<GLuint>(previous));
    CGLESSaveRestoreFrameBuffer::ForgetBinding();
    glDeleteFramebuffers(1, &name);
    glFailed(gl, "CGLESFrameBuffer::disposeFrameBuffer()  glDeleteFramebuffers ");
    _frameBufferName = 0;
    _renderBufferName = 0;
}

void CGLESFrameBuffer::DeleteAllFrameBuffers() {
    // Works on a copy, because each delete takes an entry out of the live set. The second look
    // skips objects that went away as a result of an earlier delete in this loop.
    for (CGLESFrameBuffer *frameBuffer : LiveFrameBuffers::shared().snapshot()) {
        if (LiveFrameBuffers::shared().contains(frameBuffer)) {
            delete frameBuffer;
        }
    }
}

// ---------------------------------------------------------------------------
// Queries

bool CGLESFrameBuffer::IsValidFrameBuffer(const CGLESFrameBuffer *frameBuffer) {
    if (frameBuffer == nullptr) {
        return false;
    }
    // The pointer is looked up in the live set before it is followed, so a pointer to a deleted
    // frame buffer can be passed in. Swapping this with the texture test below would read freed
    // memory.
    if (!LiveFrameBuffers::shared().contains(frameBuffer)) {
        return false;
    }
    // Asked at every bind and draw: the texture's own record is enough (its
    // GL name lives as long as it does), GL is not asked.
    CGLESTexture *texture = frameBuffer->_textures[0];
    return CGLESTexture::IsValidTexture(texture) && texture->getTextureName() != 0;
}

void CGLESFrameBuffer::bindFrameBuffer() {
    // An invalid frame buffer leaves the current binding alone. A bind made here is not put on the
    // current stack, so GetCurrentFrameBuffer and isOwnFrameBufferBound do not see it.
    if (IsValidFrameBuffer(this)) {
        glBindFramebuffer(GL_FRAMEBUFFER, _frameBufferName);
    }
}

void CGLESFrameBuffer::unBindFrameBuffer() {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    CGLESSaveRestoreFrameBuffer::ForgetBinding();
}

bool CGLESFrameBuffer::isValidFBO() const {
    return _frameBufferName != 0 && glIsFramebuffer(_frameBufferName) == GL_TRUE;
}

GLuint CGLESFrameBuffer::getFrameBufferName() const { return _frameBufferName; }

int CGLESFrameBuffer::getWidth() const {
    return CGLESTexture::IsValidTexture(_textures[0]) ? _textures[0]->getWidth() : 0;
}

int CGLESFrameBuffer::getHeight() const {
    return CGLESTexture::IsValidTexture(_textures[0]) ? _textures[0]->getHeight() : 0;
}

bool CGLESFrameBuffer::getFrameBufferSize(int *width, int *height) const {
    // Goes through the map by GL name, so a frame buffer that was never completed, with name 0,
    // gives false and leaves both outputs untouched.
    CGLESFrameBuffer *mapped = FindFrameBuffer(_frameBufferName);
    if (mapped == nullptr) {
        return false;
    }
    if (width != nullptr) {
        *width = mapped->getWidth();
    }
    if (height != nullptr) {
        *height = mapped->getHeight();
    }
    return true;
}

bool CGLESFrameBuffer::isWithStencil() const { return _withStencil; }

int CGLESFrameBuffer::getTextureCount() const {
    int count = 0;
    for (CGLESTexture *texture : _textures) {
        // Counts filled slots without asking whether the texture is still alive, whereas
        // getTexture returns null for one that is not.
        if (texture != nullptr) {
            ++count;
        }
    }
    return count;
}

GLuint CGLESFrameBuffer::getTextureName(int index) const {
    CGLESTexture *texture = getTexture(index);
    return texture != nullptr ? texture->getTextureName() : 0;
}

CGLESTexture *CGLESFrameBuffer::getTexture(int index) const {
    if (index < 0 || index >= kMaxTextures) {
        return nullptr;
    }
    return CGLESTexture::IsValidTexture(_textures[index]) ? _textures[index] : nullptr;
}

CGLESTexture *CGLESFrameBuffer::findTextureByUnit(int unit) const {
    for (int i = 0; i < kMaxTextures; ++i) {
        // Slots without a unit hold 0 after setGBufferTextureUnits, so asking for unit 0 can match
        // one of them. With units {3, 4} set, unit 4 finds slot 1 and unit 0 finds slot 2 if it
        // holds a texture.
        if (CGLESTexture::IsValidTexture(_textures[i]) && _gbufferTextureUnits[i] == unit) {
            return _textures[i];
        }
    }
    return nullptr;
}

void CGLESFrameBuffer::unBindTextureAt(int index) {
    CGLESTexture *texture = getTexture(index);
    if (texture != nullptr) {
        texture->unBindTexture();
    }
}

void CGLESFrameBuffer::unBindTextures() {
    for (int i = 0; i < kMaxTextures; ++i) {
        unBindTextureAt(i);
    }
}

int CGLESFrameBuffer::getTextureUnit(int index) const {
    if (index < 0 || index >= kMaxTextures) {
        return 0;
    }
    return _gbufferTextureUnits[index];
}

void CGLESFrameBuffer::setDepthRange(float zNear, float zFar) {
    // The far value is stored first, so getDepthRange gives zFar as its first result and zNear as
    // its second.
    _depthRange[0] = zFar;
    _depthRange[1] = zNear;
}

void CGLESFrameBuffer::getDepthRange(float *first, float *second) const {
    if (first != nullptr) {
        *first = _depthRange[0];
    }
    if (second != nullptr) {
        *second = _depthRange[1];
    }
}

void CGLESFrameBuffer::setGBufferTextureUnits(const int *units, int count) {
    for (int i = 0; i < kMaxTextures; ++i) {
        // Slots past count, or all of them when units is null, are set to 0, so nothing from an
        // earlier call remains. The values {5, 6} with count 2 give 5, 6, 0, 0.
        _gbufferTextureUnits[i] = (units != nullptr && i < count) ? units[i] : 0;
    }
}

void CGLESFrameBuffer::getGBufferTextureUnits(int *units, int count) const {
    if (units == nullptr) {
        return;
    }
    for (int i = 0; i < count; ++i) {
        units[i] = i < kMaxTextures ? _gbufferTextureUnits[i] : 0;
    }
}

CGLESFrameBuffer *CGLESFrameBuffer::FindFrameBuffer(GLuint name) {
    if (name == 0) {
        return nullptr;
    }
    FrameBufferRegistry &r = registry();
    // The lock covers the lookup only. The returned pointer is not kept alive, so it must not be
    // used while another thread may delete the frame buffer.
    std::lock_guard<CPthreadMutex> guard(r.lock);
    auto it = r.names.find(name);
    return it != r.names.end() ? it->second : nullptr;
}

// ---------------------------------------------------------------------------
// Read-back

bool CGLESFrameBuffer::readFrameBuffer(int *width, int *height, int *bytesPerPixel, std::string &bytes) {
    if (width != nullptr) {
        *width = 0;
    }
    if (height != nullptr) {
        *height = 0;
    }
    if (bytesPerPixel != nullptr) {
        *bytesPerPixel = 0;
    }
    bytes.clear();
    GLES2 *gl = glState();
    if (gl == nullptr || !gl->checkGLThread(__FILE__, __LINE__, true)) {
        return false;
    }
    if (!IsValidFrameBuffer(this)) {
        return false;
    }
    CGLESTexture *texture = _textures[0];
    const int w = texture->getWidth();
    const int h = texture->getHeight();
    const int b = texture->getBytesPerPixel();
    GLenum format = GL_NONE;
    // The bytes per pixel of texture 0 choose the format: 4, 3 and 1 stand for RGBA, RGB and a
    // single red channel.
    switch (b) {
    case 4: format = GL_RGBA; break;
    case 3: format = GL_RGB; break;
    case 1: format = GL_RED; break;
    default:
        // Depth and float targets are not read as bytes.
        CMISC_FAIL_MSG("only byte colour targets are read back", false);
    }
    if (w <= 0 || h <= 0) {
        return false;
    }

    // Binds this frame buffer for the rest of the method and restores the binding on every return
    // below.
    CGLESSaveRestoreFrameBuffer scope(this);
    const size_t rowBytes = static_cast<size_t>(w) * static_cast<size_t>(b);
    // Pixels are gathered here and swapped into the caller's string at the very end, so a failed
    // read leaves the outputs empty and zero.
    std::string block;
    block.resize(rowBytes * static_cast<size_t>(h));

    GLint binding = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &binding);
    if (binding != 0 && static_cast<GLuint>(binding) != _frameBufferName) {
        CMisc::Print("CGLESFrameBuffer::readFrameBufferPixels GL_FRAMEBUFFER_BINDING[%d], [%d]\n", binding,
                     _frameBufferName);
        CMISC_REPORT("another frame buffer is bound while this one is read");
    }
    // RGBA bytes are read by every context; a narrower format only when the
    // context names it as its own read format, else RGBA rows are read and
    // narrowed here.
    GLenum readFormat = format;
    if (format != GL_RGBA) {
        GLint contextFormat = 0, contextType = 0;
        glGetIntegerv(GL_IMPLEMENTATION_COLOR_READ_FORMAT, &contextFormat);
        glGetIntegerv(GL_IMPLEMENTATION_COLOR_READ_TYPE, &contextType);
        if (static_cast<GLenum>(contextFormat) != format || static_cast<GLenum>(contextType) != GL_UNSIGNED_BYTE) {
            CMisc::Trace("==GL_IMPLEMENTATION_COLOR_READ_FORMAT [0x%x], GL_IMPLEMENTATION_COLOR_READ_TYPE [0x%x]\n",
                         contextFormat, contextType);
            CMisc::Trace("==format [0x%x], GL_UNSIGNED_BYTE [0x%x]\n", format, GL_UNSIGNED_BYTE);
            readFormat = GL_RGBA;
        }
    }
    std::string wideRow;
    if (readFormat != format) {
        wideRow.resize(static_cast<size_t>(w) * 4);
    }
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glFailed(gl, "CGLESFrameBuffer::readFrameBuffer glReadBuffer ");

    // Rows are stored without padding, whatever their width. The pack alignment is state of the
    // whole context, so the old value is put back after the loop.
    GLint packAlignment = 4;
    glGetIntegerv(GL_PACK_ALIGNMENT, &packAlignment);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    for (int k = 0; k < h; ++k) {
        char *row = &block[static_cast<size_t>(k) * rowBytes];
        if (readFormat == format) {
            // GL counts rows from the bottom, while the result starts with the top row. With h =
            // 4, k = 0 reads y = 3 into the first row and k = 3 reads y = 0 into the last.
            glReadPixels(0, h - 1 - k, w, 1, format, GL_UNSIGNED_BYTE, row);
            continue;
        }
        glReadPixels(0, h - 1 - k, w, 1, GL_RGBA, GL_UNSIGNED_BYTE, wideRow.data());
        for (int x = 0; x < w; ++x) {
            // Keeps the first b bytes of each RGBA pixel. With b = 3, pixel x = 2 is copied from
            // bytes 8 to 10 of wideRow to bytes 6 to 8 of the row.
            std::memcpy(row + static_cast<size_t>(x) * static_cast<size_t>(b), &wideRow[static_cast<size_t>(x) * 4],
                        static_cast<size_t>(b));
        }
    }
    glPixelStorei(GL_PACK_ALIGNMENT, packAlignment);
    const GLenum error = gl->glGetError("CGLESFrameBuffer::readFrameBuffer glReadPixels ", 0, __FILE__, __LINE__);
    if (error != GL_NO_ERROR) {
        CMisc::Print("==CGLESFrameBuffer::readFrameBuffer glReadPixels error=%x\n", error);
        return false;
    }
    if (width != nullptr) {
        *width = w;
    }
    if (height != nullptr) {
        *height = h;
    }
    if (bytesPerPixel != nullptr) {
        *bytesPerPixel = b;
    }
    bytes.swap(block);
    return true;
}

// ---------------------------------------------------------------------------
// The stack of current frame buffers

CGLESFrameBuffer *CGLESFrameBuffer::GetCurrentFrameBuffer() {
    CurrentStack &s = currentStack();
    std::lock_guard<CPthreadMutex> guard(s.lock);
    // Only the innermost entry counts: a null on top gives null even if a scope further out named
    // a frame buffer. isOwnFrameBufferBound, in contrast, looks past nulls.
    if (s.stack.empty() || s.stack.back() == nullptr) {
        return nullptr;
    }
    if (!IsValidFrameBuffer(s.stack.back())) {
        // The entry stays (as null) so that the scope that pushed it still
        // pops its own entry.
        s.stack.back() = nullptr;
        return nullptr;
    }
    return s.stack.back();
}

void CGLESFrameBuffer::PushCurrentFrameBuffer(CGLESFrameBuffer *frameBuffer) {
    CurrentStack &s = currentStack();
    std::lock_guard<CPthreadMutex> guard(s.lock);
    // Null is pushed like any other value, so each push has its own entry for the matching
    // PopCurrentFrameBuffer to remove.
    s.stack.push_back(frameBuffer);
}

void CGLESFrameBuffer::PopCurrentFrameBuffer() {
    CurrentStack &s = currentStack();
    std::lock_guard<CPthreadMutex> guard(s.lock);
    if (!s.stack.empty()) {
        s.stack.pop_back();
    }
}

// ---------------------------------------------------------------------------
// Drawing through the shared rectangle

CGLESGeometry *CGLESFrameBuffer::GetRectGeometry(bool reverse) {
    const char *name = reverse ? kRectReverseName : kRectName;
    // References into the two-element caches, so the assignments at the end update the slot that
    // belongs to this direction.
    CGLESRect2D *&cached = s_rect[reverse ? 1 : 0];
    int64_t &cachedId = s_rectLiveId[reverse ? 1 : 0];
    // Kept with its liveness id: a draw looks nothing up by name while it lives.
    CGLESRect2D *rect = cached != nullptr && CGLESGeometry::isLiveGeometry(cached, cachedId) ? cached : nullptr;
    if (rect == nullptr) {
        // Tried when the cache is empty or its rectangle has died. The cast gives null if the name
        // belongs to another type of geometry, and then a new rectangle is made.
        rect = dynamic_cast<CGLESRect2D *>(CGLESGeometry::findNameGeometry(name));
    }
    if (rect == nullptr) {
        // Spans -1 to 1 on both axes, which fills the target under the projection DrawGeometry
        // sets. The reversed one differs only in the -1 of the last vector's second component.
        rect = new CGLESRect2D(name, false, -1.0f, 1.0f, 1.0f, -1.0f, GLKVector2Make(1.0f, reverse ? -1.0f : 1.0f));
    }
    if (rect->getVertexBuffer() == nullptr) {
        rect->restoreVertexBuffer();
    }
    if (rect != cached) {
        cached = rect;
        cachedId = CGLESGeometry::getLiveGeometryId(rect);
    }
    return rect;
}

void CGLESFrameBuffer::MakeRectMatrix(GLKMatrix4 &matrix, int targetWidth, int targetHeight, float x, float y,
                                      float width, float height) {
    if (targetWidth <= 0 || targetHeight <= 0) {
        matrix = GLKMatrix4Identity;
        return;
    }
    const float W = static_cast<float>(targetWidth);
    const float H = static_cast<float>(targetHeight);
    // Maps the full-target rectangle onto the pixel rectangle: shrink first, then move its centre.
    // For a 200 by 100 target and x = 50, y = 0, width = 100, height = 50, the scale is 0.5 by 0.5
    // and the centre (0, -0.5). That covers -0.5 to 0.5 across and -1 to 0 up, which is pixels 50
    // to 150 and 0 to 50, with y counted from the bottom.
    const GLKMatrix4 translation =
        GLKMatrix4MakeTranslation((x + width * 0.5f) / W * 2.0f - 1.0f, (y + height * 0.5f) / H * 2.0f - 1.0f, 0.0f);
    matrix = GLKMatrix4Scale(translation, width / W, height / H, 1.0f);
}

bool CGLESFrameBuffer::DrawGeometry(CGLESFrameBuffer *frameBuffer, CGLESGeometry *geometry,
                                    const GLKMatrix4 *modelMatrix, GLbitfield clearMask, int drawBufferCount,
                                    const GLenum *drawBuffers, bool blend) {
    GLES2 *gl = GLES2::GetGLThreadInstance();
    if (gl == nullptr) {
        return false;
    }
    // Makes the target current until the method returns. Null keeps what the surrounding scope
    // bound, which is how DrawRect draws into the current target.
    CGLESSaveRestoreFrameBuffer scope(frameBuffer);
    if (geometry == nullptr) {
        return false;
    }

    // The caller's matrices are saved here and come back with popMatrix below, so no return may be
    // added in between without a pop.
    gl->pushMatrix();
    gl->loadIdentity(kMatrixProjection);
    gl->loadIdentity(kMatrixView);
    gl->loadIdentity(kMatrixModel);
    gl->loadIdentity(kMatrixTexture);
    gl->ortho(-1.0f, 1.0f, -1.0f, 1.0f, -1.0f, 1.0f);
    if (modelMatrix != nullptr) {
        gl->multMatrixOfType(kMatrixModel, *modelMatrix);
    }
    // Must come after the last matrix change and before the draw, or the shader would work with
    // the matrices of an earlier draw.
    gl->updateMatrixUniforms();

    gl->glDisable(GL_DEPTH_TEST);
    gl->glDisable(GL_LIGHTING);
    gl->glEnable(kCapTexture);
    if (blend) {
        gl->glEnable(GL_BLEND);
    } else {
        gl->glDisable(GL_BLEND);
    }
    if (clearMask != 0) {
        // Runs before glDrawBuffers below, so a colour clear goes to the draw buffers the target
        // had on entry, not to those passed in.
        glClear(clearMask);
    }
    gl->updateShaderUniforms();

    // Draw buffers belong to frame-buffer objects: one of ours (the target,
    // or the one made current through the save-restore scopes) takes them;
    // any other keeps its own. No need to ask GL what is bound.
    const bool ours = frameBuffer != nullptr || isOwnFrameBufferBound();
    const GLenum defaultBuffer = GL_COLOR_ATTACHMENT0;
    // Window-system frame buffer 0 does not accept GL_COLOR_ATTACHMENT0 as a draw buffer, so the
    // setting is changed only when one of ours is bound.
    if (ours) {
        if (drawBufferCount > 0 && drawBuffers != nullptr) {
            glDrawBuffers(drawBufferCount, drawBuffers);
        } else {
            glDrawBuffers(1, &defaultBuffer);
        }
    }

    // A draw of our own rectangle into our own frame buffer: GL is not asked
    // for an error at every one.
    geometry->draw();

    if (ours) {
        // The frame buffer object remembers its draw buffers, so a list passed in for this draw
        // would otherwise also apply to later ones.
        glDrawBuffers(1, &defaultBuffer);
    }
    // Lighting and depth test are switched on whatever they were on entry, and blending stays as
    // this draw set it. Callers that need other settings have to set them again.
    gl->glEnable(GL_LIGHTING);
    gl->glEnable(GL_DEPTH_TEST);
    gl->popMatrix();
    return true;
}

bool CGLESFrameBuffer::DrawRect(int targetWidth, int targetHeight, float x, float y, float width, float height,
                                bool blend, bool reverse) {
    GLKMatrix4 matrix;
    // The target size serves only to convert pixels; it does not choose or check what is bound. A
    // size of 0 or less gives the identity matrix, and the rectangle then fills the whole target.
    MakeRectMatrix(matrix, targetWidth, targetHeight, x, y, width, height);
    return DrawGeometry(nullptr, GetRectGeometry(reverse), &matrix, 0, 0, nullptr, blend);
}

bool CGLESFrameBuffer::DrawRectInFrameBuffer(CGLESFrameBuffer *frameBuffer, float x, float y, float width, float height,
                                             bool blend, bool reverse) {
    // Checked before the size is read from the frame buffer, so a null or deleted one gives false
    // without being touched.
    if (!IsValidFrameBuffer(frameBuffer)) {
        return false;
    }
    GLKMatrix4 matrix;
    MakeRectMatrix(matrix, frameBuffer->getWidth(), frameBuffer->getHeight(), x, y, width, height);
    return DrawGeometry(frameBuffer, GetRectGeometry(reverse), &matrix, 0, 0, nullptr, blend);
}

bool CGLESFrameBuffer::DrawFrameBuffer(CGLESFrameBuffer *frameBuffer, GLbitfield clearMask, bool reverse,
                                       int drawBufferCount, const GLenum *drawBuffers, bool blend) {
    // With no model matrix the rectangle covers the whole target. frameBuffer is where the drawing
    // goes, not its source: the texture to be drawn must already be bound by the caller.
    return DrawGeometry(frameBuffer, GetRectGeometry(reverse), nullptr, clearMask, drawBufferCount, drawBuffers, blend);
}
