// Records every GL query (glGetError, glGet*, glIsEnabled, glCheckFramebufferStatus,
// uniform and attribute lookups by name) while it lives, by standing in for
// libepoxy's entry points, with the code address that asked. Drawing code
// asks GL nothing: a test draws a few frames, makes a counter and draws more.
// Make it on the GL thread with a context current. One counter at a time.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

class GLQueryCounter {
public:
    GLQueryCounter();
    ~GLQueryCounter();
    GLQueryCounter(const GLQueryCounter &) = delete;
    GLQueryCounter &operator=(const GLQueryCounter &) = delete;

    struct Query {
        const char *entryPoint; // "glGetError", ...
        const void *caller;     // the return address in the asking code
    };
    // Every query since construction or the last reset, in order.
    const std::vector<Query> &queries() const;
    size_t count() const { return queries().size(); }
    void reset();
    // One line per entry point and caller with its count, the caller named
    // by its symbol where the program exports one (for a failure message).
    std::string describe() const;
};
