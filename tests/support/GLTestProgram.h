// A small GL program for tests that look at vertex attributes directly: both
// sources are compiled, the named attributes bound to their locations, and the
// program linked. The caller deletes it.
#pragma once

#include <epoxy/gl.h>

#include <initializer_list>
#include <utility>

inline GLuint BuildTestProgram(const char *vertexSource, const char *fragmentSource,
                               std::initializer_list<std::pair<GLuint, const char *>> attributes) {
    const char *sources[2] = {vertexSource, fragmentSource};
    const GLenum kinds[2] = {GL_VERTEX_SHADER, GL_FRAGMENT_SHADER};
    GLuint program = glCreateProgram();
    for (int i = 0; i < 2; i++) {
        GLuint shader = glCreateShader(kinds[i]);
        glShaderSource(shader, 1, &sources[i], nullptr);
        glCompileShader(shader);
        glAttachShader(program, shader);
        glDeleteShader(shader);
    }
    for (const auto &attribute : attributes) glBindAttribLocation(program, attribute.first, attribute.second);
    glLinkProgram(program);
    return program;
}
