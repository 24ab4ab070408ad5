// Helpers for texture and frame-buffer tests: a GL fixture that also empties
// the texture and frame-buffer registries after each test, and builders for
// small solid or patterned images.
#pragma once

#include "support/GLTestFixture.h"

#include "core/CGLESFrameBuffer.h"
#include "geometry/CGLESGeometry.h"
#include "core/CGLESTexture.h"
#include "core/CGLESTextureManager.h"
#include "core/CGLESVertexBufferManager.h"
#include "core/GLES2.h"
#include "core/GLES2ShaderManager.h"

#include <cstdint>
#include <vector>

// Pixels of w x h, every pixel the given bytes (3 or 4 of them).
inline std::vector<unsigned char> solidPixels(int w, int h, std::vector<unsigned char> pixel) {
    std::vector<unsigned char> out;
    out.reserve(static_cast<size_t>(w) * h * pixel.size());
    for (int i = 0; i < w * h; ++i) {
        out.insert(out.end(), pixel.begin(), pixel.end());
    }
    return out;
}

// Reads level 0 of a texture back (GL row order, bottom row first).
inline std::vector<unsigned char> textureBytes(const CGLESTexture *texture, GLenum format, int bytesPerPixel) {
    std::vector<unsigned char> out(static_cast<size_t>(texture->getWidth()) * texture->getHeight() * bytesPerPixel);
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glBindTexture(GL_TEXTURE_2D, texture->getTextureName());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, format, GL_UNSIGNED_BYTE, out.data());
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
    return out;
}

// Makes the minimum program (colour times the unit-0 texture) current.
inline bool useMinimumShader() {
    return GLES2::getInstance()->useShader(GLES2ShaderManager::GetShader(GLES2ShaderId::kMinimum));
}

// Geometries and vertex buffers hold GL objects of the context they were
// made in; every test starts and ends without any.
inline void dropSharedGeometry() {
    CGLESGeometry::destroyAllGeometry();
    CGLESVertexBufferManager::ReleaseAllVertexBuffers(false);
}

class TextureGLTest : public GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        dropSharedGeometry();
    }
    void TearDown() override {
        CGLESFrameBuffer::DeleteAllFrameBuffers();
        CGLESTextureManager::DeleteAllTextures();
        CGLESTextureManager::ResetMaxTextureSize();
        dropSharedGeometry();
        GLTest::TearDown();
    }
};
