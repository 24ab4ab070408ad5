// One OpenGL 2D texture, the class-wide texture-unit table, decoded images
// kept in memory (with their "txim" archive form) and the scoped save and
// restore of the eight unit bindings (CGLESSaveRestoreBindTexture.h).
#pragma once

#include <epoxy/gl.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/GLKMath.h"

class GLES2Shader;

// Parameters of a texture: internal format, format, type, filter (min and mag)
// and wrap (S and T).
struct CGLESTextureParams {
    GLenum _internalFormat;
    GLenum _format;
    GLenum _type;
    GLenum _filter;
    GLenum _wrap;

    // 4 bytes per pixel (the default).
    static CGLESTextureParams RGBA() { return {GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, GL_LINEAR, GL_REPEAT}; }
    // 3 bytes per pixel.
    static CGLESTextureParams RGB() { return {GL_RGB, GL_RGB, GL_UNSIGNED_BYTE, GL_LINEAR, GL_REPEAT}; }
    // 1 byte per pixel.
    static CGLESTextureParams Red() { return {GL_RED, GL_RED, GL_UNSIGNED_BYTE, GL_LINEAR, GL_REPEAT}; }
    // Half-float, 4, 3 and 1 channels.
    static CGLESTextureParams FloatRGBA() { return {GL_RGBA16F, GL_RGBA, GL_FLOAT, GL_LINEAR, GL_REPEAT}; }
    static CGLESTextureParams FloatRGB() { return {GL_RGB16F, GL_RGB, GL_FLOAT, GL_LINEAR, GL_REPEAT}; }
    static CGLESTextureParams FloatRed() { return {GL_R16F, GL_RED, GL_FLOAT, GL_LINEAR, GL_REPEAT}; }
    // Depth texture.
    static CGLESTextureParams Depth() {
        return {GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_FLOAT, GL_LINEAR, GL_MIRRORED_REPEAT};
    }
};

class CGLESTexture {
public:
    class CGLESTextureImage;

    // The texture units a texture can occupy: 0 to kTextureUnitCount - 1.
    static constexpr int kTextureUnitCount = 8;

    explicit CGLESTexture(const CGLESTextureParams *params = nullptr);
    // Makes the GL texture at once when pixels are given.
    CGLESTexture(int width, int height, int bytesPerPixel, const void *pixels);
    virtual ~CGLESTexture();

    CGLESTexture(const CGLESTexture &) = delete;
    CGLESTexture &operator=(const CGLESTexture &) = delete;

    virtual bool createTextureWithPixels(int width, int height, int bytesPerPixel, const void *pixels);
    virtual bool createTextureWithFormat(int width, int height, int bytesPerPixel, const void *pixels);
    virtual bool createFloatTexture(int width, int height, int channels, const float *data);
    virtual bool createDepthTexture(int width, int height);
    virtual bool createTexture(int width, int height, const CGLESTextureParams &params, const void *pixels);
    virtual void getTextureParams(CGLESTextureParams &params) const;
    virtual bool createTextureWithFile(const char *fileName, int maxSize);
    virtual bool bindTexture(int unit);
    virtual bool unBindTexture();
    virtual int getBindTextureUnit() const;
    virtual int getWidth() const;
    virtual int getHeight() const;
    virtual int getBytesPerPixel() const;
    virtual void deleteTexture();
    virtual void setBindTextureUnit(int unit);
    virtual bool clearBindTextureUnit();
    virtual bool isBoundToTextureUnit(int unit) const;
    virtual void registerLiveTexture();
    virtual void unregisterLiveTexture();

    GLuint getTextureName() const { return _textureName; }
    bool isValidGLTexture() const;
    const std::string &getFileName() const { return _fileName; }

    static bool IsValidTexture(const CGLESTexture *texture);
    static bool UnBindTextureUnit(int unit);
    static CGLESTexture *GetBindTexture(int unit);
    static int FindFreeTextureUnit();
    static void SetShaderTextureUnits(GLES2Shader *shader);
    static void debugBindTextureUnit();
    // Texture names and units given up off the GL thread wait here; on the
    // GL thread this deletes the names and clears the units that no texture
    // has taken since. Texture operations on the GL thread call it first, and
    // so does the scene's per-frame set-up.
    static void ReleasePendingGLWork();
    // A frame buffer's names (the render buffer may be 0) given up off the GL
    // thread: they wait with the texture names for the next release.
    static void LeaveFrameBufferForGLThread(GLuint frameBuffer, GLuint renderBuffer);
    // Forgets the waiting work (its context is going away).
    static void DropPendingGLWork();

    // Image files. Pixels are malloc'ed, tightly packed, top row first; the
    // caller frees them with free(). Bytes per pixel out is 3 or 4.
    static bool LoadImageFile(const char *path, int *width, int *height, int *bytesPerPixel, unsigned char **pixels,
                              int maxSize);
    static bool LoadImageFileWithSize(const char *path, int width, int height, int bytesPerPixel, int *outWidth,
                                      int *outHeight, int *outBytesPerPixel, unsigned char **outPixels);
    // Power-of-two target size for an image; true when a resize is needed. A
    // maximum size below 0 means the registry's maximum texture size.
    static bool GetPowerOfTwoSize(int width, int height, int *outWidth, int *outHeight, int maxSize);
    // Nearest-neighbour resample; *outPixels must be null on entry.
    static bool ResizeImage(const unsigned char *pixels, int width, int height, int bytesPerPixel, int newWidth,
                            int newHeight, int newBytesPerPixel, unsigned char **outPixels);

    // Bytes per pixel that a texture of this internal format holds.
    static int BytesPerPixelOfFormat(GLenum internalFormat);

    // Fills the smaller levels of the texture bound to GL_TEXTURE_2D on the
    // active unit in place of glGenerateMipmap, given its full-size level
    // (WIDTH x HEIGHT with PARAMS, PIXELS tightly packed as uploaded); false
    // leaves them to glGenerateMipmap. Test programs that load the same
    // pictures in context after context set one that hands out the levels
    // they kept (null, the default: none).
    using MipmapSource = bool (*)(int width, int height, const CGLESTextureParams &params, const void *pixels);
    static void SetMipmapSource(MipmapSource source);

private:
    // Smaller levels for a texture drawn smaller than its picture, made from
    // the full-size PIXELS it was given.
    void buildMipmaps(const void *pixels);

    bool _created = false;
    GLuint _textureName = 0;
    int _bytesPerPixel = 0;
    int _width = 0;
    int _height = 0;
    std::string _fileName;
    CGLESTextureParams _params;
};

// A decoded image kept in memory (height maps, brush images) and its archive
// form, the big-endian "txim" blob.
class CGLESTexture::CGLESTextureImage {
public:
    static constexpr int kHeaderSize = 92;
    static constexpr uint32_t kMagic = 0x7478696D; // "txim"

    CGLESTextureImage(const char *path, int maxSize);
    CGLESTextureImage(int width, int height, int bytesPerPixel, const void *data, int64_t size);
    ~CGLESTextureImage() = default;

    static CGLESTextureImage *NewImage(int width, int height, int bytesPerPixel, const void *data, int64_t size);
    static CGLESTextureImage *NewImageWithFile(const char *path, int maxSize);
    static bool ArchiveImage(const CGLESTextureImage *image, std::string &bytes);
    static bool UnarchiveImage(const std::string &bytes, CGLESTextureImage **image);

    int getWidth() const { return _width; }
    int getHeight() const { return _height; }
    int getBytesPerPixel() const { return _bytesPerPixel; }
    const unsigned char *getData() const;
    int64_t getDataSize() const;
    bool hasData() const { return !_pixels.empty(); }
    const std::string &getFileName() const { return _fileName; }
    // Colour at column x, row y (clamped), each channel 0 to 1.
    GLKVector4 getColor(int x, int y) const;

private:
    std::string _fileName;
    int _width = 0;
    int _height = 0;
    int _bytesPerPixel = 0;
    std::vector<unsigned char> _pixels;
};

// The scoped save and restore of the unit bindings.
#include "core/CGLESSaveRestoreBindTexture.h"
