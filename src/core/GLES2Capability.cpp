#include "core/GLES2Capability.h"

#include "core/CMisc.h"

#include <charconv>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <string>

namespace {

struct CapabilityTables {
    std::mutex lock;
    // Every text ever stored, kept for the run: the answers point into it, so
    // a text handed out stays readable on any thread whatever is stored later
    // (the texts of one implementation are few and repeat on every refresh).
    std::set<std::string> texts;
    std::map<GLenum, const char *> strings;
    std::map<GLenum, int> integers;
    // Remembered strings: the first non-empty answer is kept for good.
    const char *vendor = "";
    const char *renderer = "";
    const char *version = "";
    const char *shadingLanguageVersion = "";
};

CapabilityTables &tables() {
    static CapabilityTables t;
    return t;
}

const char *remembered(const char *CapabilityTables::*slot, GLenum name) {
    CapabilityTables &t = tables();
    std::lock_guard<std::mutex> guard(t.lock);
    if (*(t.*slot) == '\0') {
        auto it = t.strings.find(name);
        if (it != t.strings.end()) t.*slot = it->second;
    }
    return t.*slot;
}

bool isNumericWord(const std::string &word) {
    if (word.empty()) return false;
    for (char c : word) {
        if (!((c >= '0' && c <= '9') || c == '.' || c == ' ')) return false;
    }
    return true;
}

// The extension names, separated by spaces. A desktop core profile refuses
// glGetString(GL_EXTENSIONS) and lists them one by one instead.
std::string extensionList() {
    if (!epoxy_is_desktop_gl() || epoxy_gl_version() < 30) {
        const GLubyte *text = glGetString(GL_EXTENSIONS);
        return text ? reinterpret_cast<const char *>(text) : "";
    }
    GLint count = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &count);
    std::string list;
    for (GLint i = 0; i < count; i++) {
        const GLubyte *name = glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i));
        if (!name) continue;
        if (!list.empty()) list += ' ';
        list += reinterpret_cast<const char *>(name);
    }
    return list;
}

} // namespace

void GLES2Capability::Refresh() {
    {
        CapabilityTables &t = tables();
        std::lock_guard<std::mutex> guard(t.lock);
        t.strings.clear();
    }
    const GLenum stringNames[] = {GL_VENDOR, GL_RENDERER, GL_VERSION, GL_SHADING_LANGUAGE_VERSION};
    for (GLenum name : stringNames) {
        const GLubyte *text = glGetString(name);
        if (text) SetString(name, reinterpret_cast<const char *>(text));
    }
    SetString(GL_EXTENSIONS, extensionList().c_str());
    // Drop any error left over, so each query below is judged on its own.
    while (glGetError() != GL_NO_ERROR) {}
    const GLenum integerNames[] = {GL_MAX_VERTEX_ATTRIBS,
                                   GL_MAX_VARYING_VECTORS,
                                   GL_MAX_VERTEX_UNIFORM_VECTORS,
                                   GL_MAX_FRAGMENT_UNIFORM_VECTORS,
                                   GL_MAX_VERTEX_TEXTURE_IMAGE_UNITS,
                                   GL_MAX_TEXTURE_IMAGE_UNITS,
                                   GL_MAX_TEXTURE_SIZE,
                                   GL_MAX_CUBE_MAP_TEXTURE_SIZE,
                                   GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS,
                                   GL_MAX_RENDERBUFFER_SIZE};
    for (GLenum name : integerNames) {
        GLint value = 0;
        glGetIntegerv(name, &value);
        // A query the implementation rejects stores nothing.
        if (glGetError() == GL_NO_ERROR) SetInteger(name, value);
    }
    GLint viewport[2] = {0, 0};
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
    while (glGetError() != GL_NO_ERROR) {}
}

const char *GLES2Capability::GetString(GLenum name) {
    CapabilityTables &t = tables();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.strings.find(name);
    return it != t.strings.end() ? it->second : "";
}

int GLES2Capability::GetInteger(GLenum name) {
    CapabilityTables &t = tables();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.integers.find(name);
    return it != t.integers.end() ? it->second : 0;
}

void GLES2Capability::SetString(GLenum name, const char *text) {
    if (!text) return;
    CapabilityTables &t = tables();
    std::lock_guard<std::mutex> guard(t.lock);
    t.strings[name] = t.texts.emplace(text).first->c_str();
}

void GLES2Capability::SetInteger(GLenum name, int value) {
    CapabilityTables &t = tables();
    std::lock_guard<std::mutex> guard(t.lock);
    t.integers[name] = value;
}

const char *GLES2Capability::GetVendor() { return remembered(&CapabilityTables::vendor, GL_VENDOR); }
const char *GLES2Capability::GetRenderer() { return remembered(&CapabilityTables::renderer, GL_RENDERER); }
const char *GLES2Capability::GetVersion() { return remembered(&CapabilityTables::version, GL_VERSION); }
const char *GLES2Capability::GetShadingLanguageVersion() {
    return remembered(&CapabilityTables::shadingLanguageVersion, GL_SHADING_LANGUAGE_VERSION);
}

namespace {

// The first numeric word of a capability text, 0 when there is none.
float parseNumber(const std::string &text) {
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(' ', start);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(start, end - start);
        if (isNumericWord(word)) {
            float value = 0.0f;
            auto [ptr, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
            (void)ptr;
            return ec == std::errc() ? value : 0.0f;
        }
        start = end + 1;
    }
    return 0.0f;
}

} // namespace

float GLES2Capability::GetNumber(GLenum name) {
    // The answer is never overwritten, so it is read after the lock is left.
    // Stored texts keep their address for the run: the version is asked many
    // times a frame, so each thread parses a text once and then answers by
    // its address.
    const char *text = GetString(name);
    struct Parsed {
        const char *text = nullptr;
        float value = 0.0f;
    };
    thread_local Parsed parsed[4];
    thread_local int next = 0;
    for (const Parsed &entry : parsed) {
        if (entry.text == text) return entry.value;
    }
    Parsed &entry = parsed[next];
    next = (next + 1) % 4;
    entry.value = parseNumber(text);
    entry.text = text;
    return entry.value;
}

float GLES2Capability::GetGLVersion() { return GetNumber(GL_VERSION); }
float GLES2Capability::GetGLSLVersion() { return GetNumber(GL_SHADING_LANGUAGE_VERSION); }

bool GLES2Capability::IsGLVersionAtLeast(float version) { return GetGLVersion() >= version; }

void GLES2Capability::LogText(const char *name, const char *text) {
    if (!name) return;
    std::string line = std::string(name) + " : " + (text ? text : "");
    CMisc::Print("%s\n", line.c_str());
}

void GLES2Capability::LogValue(const char *name, int value) { LogText(name, std::to_string(value).c_str()); }

void GLES2Capability::LogPair(const char *name, int value1, int value2) {
    char buf[64];
    snprintf(buf, sizeof buf, "%d,%d", value1, value2);
    LogText(name, buf);
}

void GLES2Capability::LogHex(const char *name, int value) {
    char buf[32];
    snprintf(buf, sizeof buf, "0x%x", static_cast<unsigned>(value));
    LogText(name, buf);
}

void GLES2Capability::LogString(const char *name, const char *text) {
    if (!text) return;
    LogText(name, text);
}
