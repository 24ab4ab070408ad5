// A unit quad in the z = 0 plane facing +z (corners at -1 and 1, texture
// coordinates 0 to 1) in a vertex array of the engine's attribute layout:
// position at 0, normal at 1, texture coordinate at 2, 44-byte vertices with
// the tangent last. Made on the current context; gone with the object.
#pragma once

#include <epoxy/gl.h>

class GLTestQuad {
public:
    GLTestQuad() {
        static const float kVertices[] = {
            // position, normal, texcoord, tangent
            -1, -1, 0, 0, 0, 1, 0, 0, 1, 0, 0, 1, -1, 0, 0, 0, 1, 1, 0, 1, 0, 0,
            -1, 1,  0, 0, 0, 1, 0, 1, 1, 0, 0, 1, 1,  0, 0, 0, 1, 1, 1, 1, 0, 0,
        };
        const GLsizei stride = 44;
        glGenVertexArrays(1, &_vao);
        glBindVertexArray(_vao);
        glGenBuffers(1, &_vbo);
        glBindBuffer(GL_ARRAY_BUFFER, _vbo);
        glBufferData(GL_ARRAY_BUFFER, sizeof kVertices, kVertices, GL_STATIC_DRAW);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void *>(0));
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void *>(12));
        glEnableVertexAttribArray(2);
        glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void *>(24));
    }
    ~GLTestQuad() {
        glDeleteBuffers(1, &_vbo);
        glDeleteVertexArrays(1, &_vao);
    }
    GLTestQuad(const GLTestQuad &) = delete;
    GLTestQuad &operator=(const GLTestQuad &) = delete;

    // The quad as a triangle strip with the current program.
    void draw() const {
        glBindVertexArray(_vao);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    }

private:
    GLuint _vao = 0;
    GLuint _vbo = 0;
};
