// Cached answers of the OpenGL implementation: its strings and limits, read once
// when the GL state is set up and answered from the cache afterwards.
#pragma once

#include <epoxy/gl.h>

class GLES2Capability {
public:
    GLES2Capability() = delete;

    // Reads the strings and limits of the current context into the cache.
    static void Refresh();

    // The cached string of the enum, or "" when there is none. The text stays
    // readable for the rest of the run, on any thread, even after the enum is
    // given another text.
    static const char *GetString(GLenum name);
    // The cached value of the enum, or 0 when there is none.
    static int GetInteger(GLenum name);
    static void SetString(GLenum name, const char *text);
    static void SetInteger(GLenum name, int value);

    // The vendor, renderer, version and shading-language strings as first seen.
    static const char *GetVendor();
    static const char *GetRenderer();
    static const char *GetVersion();
    static const char *GetShadingLanguageVersion();

    // The first numeric word of the cached string ("4.5 (Core Profile) Mesa" gives 4.5).
    static float GetNumber(GLenum name);
    static float GetGLVersion();
    static float GetGLSLVersion();
    static bool IsGLVersionAtLeast(float version);

    static void LogText(const char *name, const char *text);
    static void LogValue(const char *name, int value);
    static void LogPair(const char *name, int value1, int value2);
    static void LogHex(const char *name, int value);
    static void LogString(const char *name, const char *text);
};
