/*
 * Counts uniform uploads by swapping libepoxy's function pointers for hooks that note the location
 * and pass the call on. The constructor installs the hooks and the destructor puts the saved
 * pointers back, so uploads are recorded only between the two. The hooks, the saved pointers and
 * the list of locations are shared at file scope, which is why counters cannot overlap.
 */
#include "support/GLUniformCounter.h"

#include <gtest/gtest.h>

namespace {

// Kept outside the class because the hooks have plain GL signatures and receive no object to write
// to. No lock guards it.
std::vector<GLint> s_locations;
bool s_uniformCounting = false;

// One stand-in per entry point: it records the location and calls the real one.
#define TINPLATE_UNIFORM_HOOK(name, params, args)                                                                      \
    decltype(epoxy_##name) s_real_##name = nullptr;                                                                    \
    void GLAPIENTRY hook_##name params {                                                                               \
        s_locations.push_back(location);                                                                               \
        s_real_##name args;                                                                                            \
    }

// An array upload adds one entry whatever its length: glUniform4fv(5, 8, v) records a single 5. An
// entry point is recorded only if it is listed both here and in swapUniformEntryPoints.
TINPLATE_UNIFORM_HOOK(glUniform1i, (GLint location, GLint v0), (location, v0))
TINPLATE_UNIFORM_HOOK(glUniform1f, (GLint location, GLfloat v0), (location, v0))
TINPLATE_UNIFORM_HOOK(glUniform2f, (GLint location, GLfloat v0, GLfloat v1), (location, v0, v1))
TINPLATE_UNIFORM_HOOK(glUniform1iv, (GLint location, GLsizei n, const GLint *v), (location, n, v))
TINPLATE_UNIFORM_HOOK(glUniform1fv, (GLint location, GLsizei n, const GLfloat *v), (location, n, v))
TINPLATE_UNIFORM_HOOK(glUniform2fv, (GLint location, GLsizei n, const GLfloat *v), (location, n, v))
TINPLATE_UNIFORM_HOOK(glUniform3fv, (GLint location, GLsizei n, const GLfloat *v), (location, n, v))
TINPLATE_UNIFORM_HOOK(glUniform4fv, (GLint location, GLsizei n, const GLfloat *v), (location, n, v))
TINPLATE_UNIFORM_HOOK(glUniformMatrix4fv, (GLint location, GLsizei n, GLboolean t, const GLfloat *v),
                      (location, n, t, v))

#undef TINPLATE_UNIFORM_HOOK

// Resolves, remembers and replaces (install) or puts back (remove) every entry point.
void swapUniformEntryPoints(bool install) {
    const GLfloat f[16] = {};
    const GLint i[1] = {};
// The resolving call must come first: an unresolved epoxy pointer leads to a resolver that
// overwrites the pointer when called, which would drop the hook after one upload. It also runs
// before its own hook is in place, so the -1 is not recorded.
#define TINPLATE_UNIFORM_SWAP(name, resolve)                                                                                   \
    if (install) {                                                                                                     \
        resolve;                                                                                                       \
        s_real_##name = epoxy_##name;                                                                                  \
        epoxy_##name = hook_##name;                                                                                    \
    } else {                                                                                                           \
        epoxy_##name = s_real_##name;                                                                                  \
    }
    TINPLATE_UNIFORM_SWAP(glUniform1i, glUniform1i(-1, 0))
    TINPLATE_UNIFORM_SWAP(glUniform1f, glUniform1f(-1, 0))
    TINPLATE_UNIFORM_SWAP(glUniform2f, glUniform2f(-1, 0, 0))
    TINPLATE_UNIFORM_SWAP(glUniform1iv, glUniform1iv(-1, 1, i))
    TINPLATE_UNIFORM_SWAP(glUniform1fv, glUniform1fv(-1, 1, f))
    TINPLATE_UNIFORM_SWAP(glUniform2fv, glUniform2fv(-1, 1, f))
    TINPLATE_UNIFORM_SWAP(glUniform3fv, glUniform3fv(-1, 1, f))
    TINPLATE_UNIFORM_SWAP(glUniform4fv, glUniform4fv(-1, 1, f))
    TINPLATE_UNIFORM_SWAP(glUniformMatrix4fv, glUniformMatrix4fv(-1, 1, GL_FALSE, f))
#undef TINPLATE_UNIFORM_SWAP
}

} // namespace

GLUniformCounter::GLUniformCounter() {
    GLint program = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    // With no program in use, GL raises GL_INVALID_OPERATION even for location -1.
    EXPECT_NE(program, 0) << "the counter needs a program in use";
    // A second install would save the hooks as the real functions, and each hook would then call
    // itself.
    EXPECT_FALSE(s_uniformCounting) << "one counter at a time";
    s_uniformCounting = true;
    swapUniformEntryPoints(true);
    s_locations.clear();
}

GLUniformCounter::~GLUniformCounter() {
    swapUniformEntryPoints(false);
    s_uniformCounting = false;
    s_locations.clear();
}

// The reference is to the live list: later uploads extend it, and reset or the destructor empties
// it, so copy it to compare before and after.
const std::vector<GLint> &GLUniformCounter::locations() const { return s_locations; }

void GLUniformCounter::reset() { s_locations.clear(); }
