/*
 * Logs GL queries by swapping libepoxy's function pointers for hooks that note the entry point and
 * the caller, then forward to the driver. The constructor resolves the real functions first,
 * installs the hooks and empties the log; the destructor puts the saved pointers back. The log,
 * the saved pointers and the in-use flag are plain file-level state without a lock, so queries
 * have to come from one thread and one counter may live at a time.
 */
#include "support/GLQueryCounter.h"

#include "support/GLTestFixture.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <map>
#include <utility>

namespace {

// At file level because a hook has the plain signature of its GL function and so gets no counter
// object to write to.
std::vector<GLQueryCounter::Query> s_queries;
bool s_countingQueries = false;

// The name is used with # and ## alone, so epoxy's own macro of that name is not expanded and
// #name gives the text "glGetError", a literal that outlives the log. The return address is read
// in the hook itself, which makes it the place that called GL.
#define TINPLATE_QUERY_HOOK(ret, name, params, args)                                                                   \
    decltype(epoxy_##name) s_real_##name = nullptr;                                                                    \
    ret GLAPIENTRY hook_##name params {                                                                                \
        s_queries.push_back({#name, __builtin_return_address(0)});                                                     \
        return s_real_##name args;                                                                                     \
    }

TINPLATE_QUERY_HOOK(GLenum, glGetError, (void), ())
TINPLATE_QUERY_HOOK(void, glGetIntegerv, (GLenum pname, GLint *data), (pname, data))
TINPLATE_QUERY_HOOK(void, glGetFloatv, (GLenum pname, GLfloat *data), (pname, data))
TINPLATE_QUERY_HOOK(void, glGetBooleanv, (GLenum pname, GLboolean *data), (pname, data))
TINPLATE_QUERY_HOOK(GLboolean, glIsEnabled, (GLenum cap), (cap))
TINPLATE_QUERY_HOOK(GLenum, glCheckFramebufferStatus, (GLenum target), (target))
TINPLATE_QUERY_HOOK(GLint, glGetUniformLocation, (GLuint program, const GLchar *name), (program, name))
TINPLATE_QUERY_HOOK(GLint, glGetAttribLocation, (GLuint program, const GLchar *name), (program, name))
TINPLATE_QUERY_HOOK(void, glGetProgramiv, (GLuint program, GLenum pname, GLint *data), (program, pname, data))
TINPLATE_QUERY_HOOK(void, glGetShaderiv, (GLuint shader, GLenum pname, GLint *data), (shader, pname, data))
TINPLATE_QUERY_HOOK(void, glGetTexLevelParameteriv, (GLenum target, GLint level, GLenum pname, GLint *data),
                    (target, level, pname, data))
TINPLATE_QUERY_HOOK(void, glGetFramebufferAttachmentParameteriv,
                    (GLenum target, GLenum attachment, GLenum pname, GLint *data), (target, attachment, pname, data))
TINPLATE_QUERY_HOOK(GLboolean, glIsTexture, (GLuint texture), (texture))
TINPLATE_QUERY_HOOK(GLboolean, glIsProgram, (GLuint program), (program))
TINPLATE_QUERY_HOOK(const GLubyte *, glGetString, (GLenum name), (name))

#undef TINPLATE_QUERY_HOOK

// Calls every entry point once so that epoxy resolves it (its first pointer
// is a stub that rewrites the pointer when called). Some calls may raise
// errors; they are expected and taken.
void resolveEntryPoints() {
    // Has to live before the first call below: with no program in use the lookups by name raise
    // errors, which the debug callback would otherwise turn into test failures.
    GLExpectedErrors expected;
    GLint i[4] = {};
    GLfloat f[4] = {};
    GLboolean b[4] = {};
    GLint program = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    glGetFloatv(GL_LINE_WIDTH, f);
    glGetBooleanv(GL_DEPTH_WRITEMASK, b);
    (void)glIsEnabled(GL_BLEND);
    (void)glCheckFramebufferStatus(GL_FRAMEBUFFER);
    (void)glGetUniformLocation((GLuint)program, "u_none");
    (void)glGetAttribLocation((GLuint)program, "a_none");
    glGetProgramiv((GLuint)program, GL_LINK_STATUS, i);
    const GLuint shader = glCreateShader(GL_VERTEX_SHADER);
    glGetShaderiv(shader, GL_SHADER_TYPE, i);
    glDeleteShader(shader);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, i);
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE,
                                          i);
    (void)glIsTexture(0);
    (void)glIsProgram(0);
    (void)glGetString(GL_VENDOR);
    // Resolves glGetError as well and empties the error flags, so that no later check finds what
    // the calls above raised.
    while (glGetError() != GL_NO_ERROR) {
    }
}

// Replaces (install) or puts back every entry point.
void swapQueryEntryPoints(bool install) {
// The real pointer is saved before the hook replaces it. Were it still epoxy's stub, the first
// call through the hook would rewrite the epoxy pointer and take the hook out.
#define TINPLATE_SWAP(name)                                                                                            \
    if (install) {                                                                                                     \
        s_real_##name = epoxy_##name;                                                                                  \
        epoxy_##name = hook_##name;                                                                                    \
    } else {                                                                                                           \
        epoxy_##name = s_real_##name;                                                                                  \
    }
    TINPLATE_SWAP(glGetError)
    TINPLATE_SWAP(glGetIntegerv)
    TINPLATE_SWAP(glGetFloatv)
    TINPLATE_SWAP(glGetBooleanv)
    TINPLATE_SWAP(glIsEnabled)
    TINPLATE_SWAP(glCheckFramebufferStatus)
    TINPLATE_SWAP(glGetUniformLocation)
    TINPLATE_SWAP(glGetAttribLocation)
    TINPLATE_SWAP(glGetProgramiv)
    TINPLATE_SWAP(glGetShaderiv)
    TINPLATE_SWAP(glGetTexLevelParameteriv)
    TINPLATE_SWAP(glGetFramebufferAttachmentParameteriv)
    TINPLATE_SWAP(glIsTexture)
    TINPLATE_SWAP(glIsProgram)
    TINPLATE_SWAP(glGetString)
#undef TINPLATE_SWAP
}

} // namespace

GLQueryCounter::GLQueryCounter() {
    // A second install would save the hooks as the real functions, and a hook would then call
    // itself.
    EXPECT_FALSE(s_countingQueries) << "one counter at a time";
    s_countingQueries = true;
    resolveEntryPoints();
    swapQueryEntryPoints(true);
    s_queries.clear();
}

GLQueryCounter::~GLQueryCounter() {
    swapQueryEntryPoints(false);
    s_countingQueries = false;
    s_queries.clear();
}

// Refers to the live log: later queries and reset() change what the caller holds.
const std::vector<GLQueryCounter::Query> &GLQueryCounter::queries() const { return s_queries; }

void GLQueryCounter::reset() { s_queries.clear(); }

std::string GLQueryCounter::describe() const {
    // Sorted by entry point, then by address: three glGetError calls from one place and one from
    // another give two lines, one with "3 x" and one with "1 x".
    std::map<std::pair<std::string, const void *>, int> counts;
    for (const Query &query : s_queries) counts[{query.entryPoint, query.caller}]++;
    std::string out;
    for (const auto &[key, count] : counts) {
        // The offset in its file, for addr2line where no symbol is exported.
        Dl_info info{};
        // With no loaded file found for the address, both names print as "?" and the offset as 0.
        const bool found = dladdr(key.second, &info) != 0;
        const char *symbol = found && info.dli_sname != nullptr ? info.dli_sname : "?";
        // For example 0x7f0000001234 in a file loaded at 0x7f0000000000 gives 0x1234, whatever the
        // load address of the run.
        const uintptr_t offset = found ? (uintptr_t)key.second - (uintptr_t)info.dli_fbase : 0;
        char line[512];
        std::snprintf(line, sizeof line, "  %d x %s from %s+0x%zx (%s)\n", count, key.first.c_str(),
                      found && info.dli_fname != nullptr ? info.dli_fname : "?", (size_t)offset, symbol);
        out += line;
    }
    return out;
}
