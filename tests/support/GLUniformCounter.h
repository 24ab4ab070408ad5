// Records every uniform upload (glUniform*) while it lives, by standing in for
// libepoxy's entry points. Make it while a program is in use: each entry point
// is first called once with location -1 (ignored by GL) so that epoxy has
// resolved it before it is replaced. One counter at a time.
#pragma once

#include <epoxy/gl.h>

#include <vector>

class GLUniformCounter {
public:
    GLUniformCounter();
    ~GLUniformCounter();
    GLUniformCounter(const GLUniformCounter &) = delete;
    GLUniformCounter &operator=(const GLUniformCounter &) = delete;

    // The location of every upload since construction or the last reset, in order.
    const std::vector<GLint> &locations() const;
    size_t count() const { return locations().size(); }
    void reset();
};
