#include "support/GLTestFixture.h"

#include "core/CGLESShader.h"
#include "core/CGLESTextureManager.h"
#include "core/CGLESVertexBufferManager.h"
#include "core/GLES2.h"
#include "core/GLES2ShaderManager.h"
#include "formats/GLModelCache.h"
#include "support/KeptMipmaps.h"

#include <mutex>
#include <string>

namespace {

EGLDisplay sharedDisplay(std::string *why) {
    static std::once_flag once;
    static EGLDisplay display = EGL_NO_DISPLAY;
    static std::string failure;
    std::call_once(once, [] {
        EGLDisplay d = EGL_NO_DISPLAY;
        if (epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless")) {
            d = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        }
        if (d == EGL_NO_DISPLAY) {
            failure = "no surfaceless EGL display";
            return;
        }
        EGLint major = 0, minor = 0;
        if (!eglInitialize(d, &major, &minor)) {
            failure = "eglInitialize failed";
            return;
        }
        display = d;
    });
    if (display == EGL_NO_DISPLAY && why) *why = failure;
    return display;
}

// Error messages expected on this thread (see GLExpectedErrors).
thread_local int expectedDepth = 0;
thread_local int expectedCount = 0;

// Errors raised by GL calls. A shader that fails to compile is no GL error:
// the engine reads the compile status and log itself.
void GLAPIENTRY onDebugMessage(GLenum source, GLenum type, GLuint, GLenum, GLsizei length, const GLchar *message,
                               const void *) {
    if (type != GL_DEBUG_TYPE_ERROR || source == GL_DEBUG_SOURCE_SHADER_COMPILER) return;
    if (expectedDepth > 0) {
        expectedCount++;
        return;
    }
    const std::string text = length >= 0 ? std::string(message, static_cast<size_t>(length)) : std::string(message);
    ADD_FAILURE() << "GL error: " << text;
}

void enableDebugOutput() {
    if (!epoxy_has_gl_extension("GL_KHR_debug") && epoxy_gl_version() < 43) return;
    glEnable(GL_DEBUG_OUTPUT);
    glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
    glDebugMessageCallback(onDebugMessage, nullptr);
    glDebugMessageControl(GL_DONT_CARE, GL_DEBUG_TYPE_ERROR, GL_DONT_CARE, 0, nullptr, GL_TRUE);
}

const char *errorName(GLenum error) {
    switch (error) {
    case GL_INVALID_ENUM: return "GL_INVALID_ENUM";
    case GL_INVALID_VALUE: return "GL_INVALID_VALUE";
    case GL_INVALID_OPERATION: return "GL_INVALID_OPERATION";
    case GL_INVALID_FRAMEBUFFER_OPERATION: return "GL_INVALID_FRAMEBUFFER_OPERATION";
    case GL_OUT_OF_MEMORY: return "GL_OUT_OF_MEMORY";
    case GL_STACK_UNDERFLOW: return "GL_STACK_UNDERFLOW";
    case GL_STACK_OVERFLOW: return "GL_STACK_OVERFLOW";
    default: return "an unknown GL error";
    }
}

} // namespace

GLExpectedErrors::GLExpectedErrors() : _start(expectedCount) { expectedDepth++; }

GLExpectedErrors::~GLExpectedErrors() { expectedDepth--; }

int GLExpectedErrors::count() const { return expectedCount - _start; }

bool GLTestContext::create(std::string *why) {
    destroy();
    _display = sharedDisplay(why);
    if (_display == EGL_NO_DISPLAY) return false;
    // Another library of the process (WebKitGTK in the shell's tests) may
    // have terminated the same display since; initialising it again is
    // harmless when it is still open.
    EGLint major = 0, minor = 0;
    if (!eglInitialize(_display, &major, &minor)) {
        if (why) *why = "eglInitialize failed";
        return false;
    }
    if (!eglBindAPI(EGL_OPENGL_API)) {
        if (why) *why = "eglBindAPI(EGL_OPENGL_API) failed";
        return false;
    }
    const EGLint configAttribs[] = {EGL_SURFACE_TYPE,
                                    EGL_PBUFFER_BIT,
                                    EGL_RENDERABLE_TYPE,
                                    EGL_OPENGL_BIT,
                                    EGL_RED_SIZE,
                                    8,
                                    EGL_GREEN_SIZE,
                                    8,
                                    EGL_BLUE_SIZE,
                                    8,
                                    EGL_ALPHA_SIZE,
                                    8,
                                    EGL_DEPTH_SIZE,
                                    24,
                                    EGL_STENCIL_SIZE,
                                    8,
                                    EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    if (!eglChooseConfig(_display, configAttribs, &config, 1, &count) || count < 1) {
        // The surfaceless platform may offer configs without pbuffer support.
        const EGLint fallback[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
        if (!eglChooseConfig(_display, fallback, &config, 1, &count) || count < 1) {
            if (why) *why = "no EGL config for desktop OpenGL";
            return false;
        }
    }
    // A debug context where EGL offers one; debug output is turned on either way.
    const EGLint debugAttribs[] = {EGL_CONTEXT_MAJOR_VERSION,
                                   3,
                                   EGL_CONTEXT_MINOR_VERSION,
                                   2,
                                   EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                   EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                   EGL_CONTEXT_OPENGL_DEBUG,
                                   EGL_TRUE,
                                   EGL_NONE};
    const EGLint contextAttribs[] = {
        EGL_CONTEXT_MAJOR_VERSION,           3,       EGL_CONTEXT_MINOR_VERSION, 2, EGL_CONTEXT_OPENGL_PROFILE_MASK,
        EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
    _context = eglCreateContext(_display, config, EGL_NO_CONTEXT, debugAttribs);
    if (_context == EGL_NO_CONTEXT) _context = eglCreateContext(_display, config, EGL_NO_CONTEXT, contextAttribs);
    if (_context == EGL_NO_CONTEXT) {
        if (why) *why = "eglCreateContext failed";
        return false;
    }
    if (!eglMakeCurrent(_display, EGL_NO_SURFACE, EGL_NO_SURFACE, _context)) {
        if (why) *why = "eglMakeCurrent without a surface failed";
        destroy();
        return false;
    }
    enableDebugOutput();
    return true;
}

void GLTestContext::destroy() {
    if (_context != EGL_NO_CONTEXT) {
        eglMakeCurrent(_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(_display, _context);
        _context = EGL_NO_CONTEXT;
    }
}

bool GLTestContext::isCurrent() const { return _context != EGL_NO_CONTEXT && eglGetCurrentContext() == _context; }

const char *GLTest::shaderFolder() { return TINPLATE_TEST_SHADERS; }

void GLTest::SetUp() {
    std::string why;
    ASSERT_TRUE(_gl.create(&why)) << why;
    GLES2 *gl = GLES2::getInstance();
    gl->setGLThread();
    CGLESTexture::SetMipmapSource(keptmipmaps::fillLevels);
    GLES2ShaderManager::SetShaderFolderPath(shaderFolder());
    if (_setupShaders) {
        ASSERT_TRUE(gl->setupShaders(shaderFolder(), 1, {}));
    }
}

void GLTest::resetEngineState() {
    glUseProgram(0);
    // The registries outlive the context: their models, textures (and the
    // shared multi-texture composites among them) and vertex buffers name GL
    // objects of this context only, so they go with it.
    GLModelCache::destroyAllModels();
    CGLESTextureManager::DeleteAllTextures();
    CGLESVertexBufferManager::ReleaseAllVertexBuffers(false);
    GLES2ShaderManager::DestroyInstance();
    GLES2::DestroyInstance();
    CGLESShader::ResetCompileTables();
}

void GLTest::expectNoGLError() {
    // A lost context keeps answering GL_CONTEXT_LOST; a bound on the loop keeps
    // a broken driver from holding the test.
    for (int i = 0; i < 16; i++) {
        const GLenum error = glGetError();
        if (error == GL_NO_ERROR) return;
        ADD_FAILURE() << "glGetError() returned " << errorName(error) << " (0x" << std::hex << error << ")";
    }
}

void GLTest::TearDown() {
    if (_gl.isCurrent()) {
        resetEngineState();
        expectNoGLError();
    }
    _gl.destroy();
}

GLTestTarget::GLTestTarget(int width, int height) : _width(width), _height(height) {
    glGenFramebuffers(1, &_frameBuffer);
    glGenRenderbuffers(1, &_color);
    glGenRenderbuffers(1, &_depth);
    glBindRenderbuffer(GL_RENDERBUFFER, _color);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, _depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
    glBindFramebuffer(GL_FRAMEBUFFER, _frameBuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, _color);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, _depth);
    _complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glViewport(0, 0, width, height);
}

GLTestTarget::~GLTestTarget() {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &_frameBuffer);
    glDeleteRenderbuffers(1, &_color);
    glDeleteRenderbuffers(1, &_depth);
}

void GLTestTarget::bind() const {
    glBindFramebuffer(GL_FRAMEBUFFER, _frameBuffer);
    glViewport(0, 0, _width, _height);
}

std::vector<uint8_t> GLTestTarget::pixel(int x, int y) const {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, _frameBuffer);
    std::vector<uint8_t> out(4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    return out;
}

std::vector<uint8_t> GLTest::readPixels(int x, int y, int w, int h) {
    std::vector<uint8_t> out(static_cast<size_t>(w) * h * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    return out;
}
