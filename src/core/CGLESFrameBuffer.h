// An OpenGL frame-buffer object with up to four texture attachments and a
// depth (or depth-and-stencil) attachment, the camera it was drawn with, the
// class-wide stack of current frame buffers (pushed and popped by the scoped
// binding in CGLESSaveRestoreFrameBuffer.h).
#pragma once

#include <epoxy/gl.h>

#include <string>
#include <vector>

#include "core/CGLESTexture.h"
#include "platform/GLKMath.h"

class CGLESGeometry;

class CGLESFrameBuffer {
public:
    // Kinds of frame buffer.
    enum {
        kKindColor = 0,      // one GL_RGB colour texture
        kKindRGBA = 1,       // one GL_RGBA colour texture
        kKindDepth = 2,      // one depth texture
        kKindMultiTarget = 3 // up to four textures (the G-buffer)
    };
    static constexpr int kMaxTextures = 4;

    CGLESFrameBuffer(int width, int height, int kind, bool withStencil);
    CGLESFrameBuffer(int width, int height, bool withStencil, const CGLESTextureParams &params);
    CGLESFrameBuffer(int width, int height, const std::vector<CGLESTextureParams> &params, bool withStencil);
    CGLESFrameBuffer(int width, int height, const std::vector<CGLESTexture *> &textures, bool withStencil);
    virtual ~CGLESFrameBuffer();

    CGLESFrameBuffer(const CGLESFrameBuffer &) = delete;
    CGLESFrameBuffer &operator=(const CGLESFrameBuffer &) = delete;

    virtual void bindFrameBuffer();
    virtual void unBindFrameBuffer();
    virtual bool isValidFBO() const;
    virtual GLuint getFrameBufferName() const;
    virtual int getWidth() const;
    virtual int getHeight() const;
    virtual bool getFrameBufferSize(int *width, int *height) const;
    // Colour attachment 0 as tightly packed rows, top row first: width x
    // height x bytesPerPixel bytes (targets of 1, 3 or 4 bytes per pixel).
    virtual bool readFrameBuffer(int *width, int *height, int *bytesPerPixel, std::string &bytes);
    virtual bool isWithStencil() const;
    virtual int getTextureCount() const;
    virtual GLuint getTextureName(int index) const;
    virtual CGLESTexture *getTexture(int index) const;
    virtual CGLESTexture *findTextureByUnit(int unit) const;
    virtual void unBindTextureAt(int index);
    virtual void unBindTextures();
    void unbindTextures() { unBindTextures(); }
    // The attached texture whose stored G-buffer role code is the role, or none.
    CGLESTexture *getTextureByRole(int role) const {
        for (int i = 0; i < kMaxTextures; ++i) {
            if (_gbufferTextureUnits[i] == role) return getTexture(i);
        }
        return nullptr;
    }
    virtual int getTextureUnit(int index) const;
    virtual void createFrameBuffer(int width, int height, const std::vector<CGLESTextureParams> &params);
    virtual void createFrameBufferWithTextures(int width, int height, const std::vector<CGLESTexture *> &textures);
    virtual void createSingleTextureFrameBuffer(int width, int height, const CGLESTextureParams &params,
                                                bool withStencil);
    virtual void createMultiTextureFrameBuffer(int width, int height, const std::vector<CGLESTextureParams> &params,
                                               bool withStencil);
    virtual void createGBufferFrameBuffer(int width, int height, const std::vector<CGLESTexture *> &textures,
                                          bool withStencil);
    virtual bool init();

    void getViewMatrix(GLKMatrix4 &matrix) const { matrix = _viewMatrix; }
    void setViewMatrix(const GLKMatrix4 &matrix) { _viewMatrix = matrix; }
    void getProjectionMatrix(GLKMatrix4 &matrix) const { matrix = _projectionMatrix; }
    void setProjectionMatrix(const GLKMatrix4 &matrix) { _projectionMatrix = matrix; }
    void getProjectionViewMatrix(GLKMatrix4 &matrix) const { matrix = _projectionViewMatrix; }
    void setProjectionViewMatrix(const GLKMatrix4 &matrix) { _projectionViewMatrix = matrix; }
    // Stored as (far, near) and read back in that order.
    void setDepthRange(float zNear, float zFar);
    void getDepthRange(float *first, float *second) const;
    void setGBufferTextureUnits(const int *units, int count);
    void getGBufferTextureUnits(int *units, int count) const;
    const std::vector<CGLESTextureParams> &getTextureParams() const { return _params; }

    static bool IsValidFrameBuffer(const CGLESFrameBuffer *frameBuffer);
    static CGLESFrameBuffer *GetCurrentFrameBuffer();
    static void PushCurrentFrameBuffer(CGLESFrameBuffer *frameBuffer);
    static void PopCurrentFrameBuffer();
    static CGLESFrameBuffer *FindFrameBuffer(GLuint name);
    static void DeleteAllFrameBuffers();
    static CGLESGeometry *GetRectGeometry(bool reverse);
    static void MakeRectMatrix(GLKMatrix4 &matrix, int targetWidth, int targetHeight, float x, float y, float width,
                               float height);
    static bool DrawGeometry(CGLESFrameBuffer *frameBuffer, CGLESGeometry *geometry, const GLKMatrix4 *modelMatrix,
                             GLbitfield clearMask, int drawBufferCount, const GLenum *drawBuffers, bool blend);
    static bool DrawRect(int targetWidth, int targetHeight, float x, float y, float width, float height, bool blend,
                         bool reverse);
    static bool DrawRectInFrameBuffer(CGLESFrameBuffer *frameBuffer, float x, float y, float width, float height,
                                      bool blend, bool reverse);
    static bool DrawFrameBuffer(CGLESFrameBuffer *frameBuffer, GLbitfield clearMask, bool reverse, int drawBufferCount,
                                const GLenum *drawBuffers, bool blend);
    static bool DrawFullScreenRect(CGLESFrameBuffer *frameBuffer, GLbitfield clearMask, bool reverse,
                                   int drawBufferCount, const GLenum *drawBuffers, bool blend) {
        return DrawFrameBuffer(frameBuffer, clearMask, reverse, drawBufferCount, drawBuffers, blend);
    }

    // Records of a kind (the standard G-buffer list for kKindMultiTarget).
    static std::vector<CGLESTextureParams> ParamsOfKind(int kind);

private:
    void deleteFrameBufferAttachment(GLenum attachment);
    void disposeFrameBuffer();
    bool isMade() const;
    void enterLiveSet();
    void finishMaking(GLint previousBinding);

    GLuint _frameBufferName = 0;
    GLuint _renderBufferName = 0; // the depth (and stencil) render buffer, if any
    int _kind = kKindColor;
    bool _withStencil = false;
    CGLESTexture *_textures[kMaxTextures] = {nullptr, nullptr, nullptr, nullptr};
    std::vector<CGLESTextureParams> _params;
    GLKMatrix4 _viewMatrix;
    GLKMatrix4 _projectionMatrix;
    GLKMatrix4 _projectionViewMatrix;
    float _depthRange[2] = {0.0f, 0.0f};
    int _gbufferTextureUnits[kMaxTextures] = {0, 0, 0, 0};
};

// The scoped binding lives beside the frame buffer it binds.
#include "core/CGLESSaveRestoreFrameBuffer.h"
