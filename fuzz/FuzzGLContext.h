// The game set up for fuzz targets whose readers meet GL state, as at the
// program's start: a headless GL context current on the calling thread, the
// shader folder and its cache, then the facade's one-time set-up (the GL
// capabilities read, the shader programs compiled). Made once.
#pragma once

#include "core/GLES2.h"
#include "core/GLES2ShaderManager.h"
#include "game/facade/GameAppIF.h"
#include "game/base/GameAppResourseManager.h"

#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <cstdio>
#include <string>

// An OpenGL 3.2 core context on Mesa's surfaceless platform, current on this
// thread; false when EGL refuses one.
inline bool makeFuzzContext() {
    if (!epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless")) return false;
    EGLDisplay display = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor) || !eglBindAPI(EGL_OPENGL_API)) {
        return false;
    }
    // Surfaceless configurations offer pbuffers only; no surface is made.
    const EGLint configAttribs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    if (!eglChooseConfig(display, configAttribs, &config, 1, &count) || count < 1) return false;
    const EGLint contextAttribs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 2,
                                     EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttribs);
    return context != EGL_NO_CONTEXT && eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context);
}

inline void makeFuzzContextOnce() {
    static bool done = false;
    if (done) return;
    done = true;
    if (!makeFuzzContext()) {
        // Without GL the readers still run, as on a machine with GL 2 only.
        std::fprintf(stderr, "==FuzzGLContext no GL context: reading as without GL\n");
        return;
    }
    GLES2::getInstance()->setGLThread();
    std::string shaders;
    GameAppResourseManager::getShaderDirPath(shaders);
    if (!shaders.empty()) {
        GLES2ShaderManager::SetShaderFolderPath(shaders.c_str());
        GLES2ShaderManager::SetupShaderCache(nullptr);
    }
    GameAppIF::appSetupGL();
    GLES2::getInstance()->setGLThread();
}
