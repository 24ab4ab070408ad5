// An item string (an item file's content or the clipboard's) taken by the
// node clipboard and, when taken, pasted as a new node that is added to a
// world on a headless GL context, set up by one update and deleted.
#include "game/GameAppBPWorld.h"
#include "game/GameAppClipboard.h"
#include "game/GameAppDocument.h"

#include "core/GLES2.h"

#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <cstdint>
#include <string>

namespace {

// An OpenGL 3.2 core context on Mesa's surfaceless platform, current on this
// thread; the reader runs without one when EGL refuses.
void makeContextOnce() {
    static bool done = false;
    if (done) return;
    done = true;
    if (!epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless")) return;
    EGLDisplay display = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor) || !eglBindAPI(EGL_OPENGL_API)) return;
    const EGLint configAttribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    if (!eglChooseConfig(display, configAttribs, &config, 1, &count) || count < 1) return;
    const EGLint contextAttribs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 2,
                                     EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttribs);
    if (context == EGL_NO_CONTEXT || !eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) return;
    GLES2::getInstance()->setGLThread();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    makeContextOnce();
    static GameAppDocument *document = [] {
        auto *made = new GameAppDocument();
        made->newDocument();
        return made;
    }();
    const std::string bytes(reinterpret_cast<const char *>(data), size);
    if (!GameAppClipboard::setData(bytes)) {
        return 0;
    }
    GLES2Node *node = nullptr;
    if (GameAppClipboard::pasteNode(&node) && node != nullptr) {
        GameAppBPWorld *world = document->getWorld();
        world->addNodeNow(node);
        world->update(nullptr, 1.0f / 60.0f);
        world->deleteNode(node);
    }
    GameAppClipboard::clear();
    return 0;
}
