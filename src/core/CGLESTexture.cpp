/*
 * Makes GL textures from raw pixels, float data or image files, records which texture sits on
 * which unit, and lets threads without GL give textures up. The creating methods end in
 * createTexture, which works through unit 0 and puts back what it found there. The unit table is
 * read and written on the GL thread only: elsewhere a texture is queued, unitTable turns the queue
 * into pending work, and ReleasePendingGLWork carries that out before the next creation, bind or
 * deletion. Image files are decoded to 3 or 4 bytes a pixel, brought to power-of-two sides and
 * handed over in malloc buffers, which the caller frees. CGLESTextureImage holds such pixels in
 * its own copy and writes and reads them as a big-endian blob.
 */
#include "core/CGLESTexture.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "core/CFileUtil.h"
#include "core/CGLESSaveRestoreFrameBuffer.h"
#include "core/CGLESTextureManager.h"
#include "core/CLiveRegistry.h"
#include "core/CMisc.h"
#include "core/CPthreadMutex.h"
#include "core/GLES2.h"
#include "core/GLES2Capability.h"
#include "core/GLES2Shader.h"
#include "core/JpegImageUtil.h"
#include "core/PngImageUtil.h"

namespace {

// Every constructed, not yet destroyed texture.
using LiveTextures = CLiveRegistry<CGLESTexture>;

// Textures that gave up their unit off the GL thread. Only the GL thread
// touches the unit table; it clears their entries before its next use of it.
struct ReleasedUnits {
    std::mutex lock;
    // Held as addresses to compare with the table's entries, never followed: by the time the GL
    // thread reads them the textures may be destroyed.
    std::vector<const CGLESTexture *> textures;
    std::atomic<bool> any{false};
};

ReleasedUnits &releasedUnits() {
    static ReleasedUnits *released = new ReleasedUnits; // outlives every texture
    return *released;
}

// Called by unBindTexture off the GL thread. A texture that sits on no unit may be queued as well;
// it matches no table entry and drops out at the next sweep.
void queueUnitRelease(const CGLESTexture *texture) {
    ReleasedUnits &released = releasedUnits();
    std::lock_guard<std::mutex> guard(released.lock);
    released.textures.push_back(texture);
    // Set while the lock is held and after the push, so a reader that sees the flag and then takes
    // the lock finds the texture in the list.
    released.any = true;
}

void leaveForGLThread(GLuint name, int unit);

// Null means that GL makes the smaller levels. Atomic, because SetMipmapSource may run on another
// thread than buildMipmaps.
std::atomic<CGLESTexture::MipmapSource> mipmapSource{nullptr};

// Which texture sits on which unit (null: none). A fixed slot per unit, so
// that binding and unbinding at every draw allocate nothing.
struct UnitTable {
    CGLESTexture *units[CGLESTexture::kTextureUnitCount] = {};

    static bool inRange(int unit) { return unit >= 0 && unit < CGLESTexture::kTextureUnitCount; }
    // bindTexture takes a texture off its old unit before it puts it on a new one, so the first
    // match is the only one. The result is -1 when the texture sits on no unit.
    int unitOf(const CGLESTexture *texture) const {
        for (int unit = 0; unit < CGLESTexture::kTextureUnitCount; ++unit) {
            if (units[unit] == texture) return unit;
        }
        return -1;
    }
};

// On the GL thread the table (with the units given up elsewhere cleared
// first), on any other thread null.
UnitTable *unitTable() {
    static UnitTable *table = new UnitTable;
    if (!GLES2::IsGLThread()) {
        return nullptr;
    }
    ReleasedUnits &released = releasedUnits();
    // The flag keeps the usual call free of the lock; it matters because nearly every unit query
    // passes through here, several times per bind.
    if (released.any.load()) {
        std::vector<const CGLESTexture *> textures;
        {
            // The list is swapped out and the lock let go before the sweep. leaveForGLThread takes
            // the pending lock, so the two locks are never held together here, and other threads
            // wait only for the swap.
            std::lock_guard<std::mutex> guard(released.lock);
            textures.swap(released.textures);
            released.any = false;
        }
        for (int unit = 0; unit < CGLESTexture::kTextureUnitCount; ++unit) {
            CGLESTexture *&entry = table->units[unit];
            // Matching by address holds only because the sweep runs before the table is used. A
            // new texture may get the address of a destroyed one; were it put on a unit before the
            // sweep, its fresh entry would be cleared in place of the old one.
            if (entry != nullptr && std::find(textures.begin(), textures.end(), entry) != textures.end()) {
                // GL still has the texture on that unit: cleared with the
                // other pending GL work unless another texture takes it first.
                leaveForGLThread(0, unit);
                entry = nullptr;
            }
        }
    }
    return table;
}

bool textureGlFailed(GLES2 *gl, const char *label) { return gl->glGetError(label, 0, __FILE__, __LINE__) != GL_NO_ERROR; }

// GL names and units given up off the GL thread, until the GL thread can
// release them (texture names, and the frame buffers' own names). Any thread
// may add; the GL thread takes them. The flag lets the GL thread skip the
// lock when there is none.
struct PendingGLWork {
    std::mutex lock;
    std::vector<GLuint> names;
    std::vector<int> units;
    std::vector<GLuint> frameBuffers;
    std::vector<GLuint> renderBuffers;
    std::atomic<bool> any{false};
};

PendingGLWork &pendingGLWork() {
    static PendingGLWork *pending = new PendingGLWork; // outlives every texture
    return *pending;
}

// True while the GL state has a context set up (between frames too, when no
// thread holds GL). Asked under the pending lock: forgetting a context clears
// the flag before it drops the work under that lock, so no name of a context
// that is gone can wait for the next one.
bool contextSetUp() {
    GLES2 *gl = GLES2::PeekInstance();
    return gl != nullptr && gl->isInitialized();
}

// Leaves a name or a unit (-1: none) for the GL thread; without a context the
// name went with it and is forgotten.
void leaveForGLThread(GLuint name, int unit) {
    PendingGLWork &pending = pendingGLWork();
    std::lock_guard<std::mutex> guard(pending.lock);
    if (!contextSetUp()) {
        return;
    }
    // Name 0 stands for no texture, so a call may leave a unit alone, as unitTable does with (0,
    // unit), or a name alone, as deleteTexture does with (name, -1).
    if (name != 0) pending.names.push_back(name);
    if (unit >= 0) pending.units.push_back(unit);
    pending.any.store(true);
}

// Binding and unbinding happen at every draw: GL is not asked for errors
// here (a unit below kTextureUnitCount and a name of our own cannot fail).
void unbindUnit(GLES2 *gl, int unit) {
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
    glBindTexture(GL_TEXTURE_2D, 0);
    gl->glDisable(GL_TEXTURE_2D);
    gl->glDisable(GL_BLEND);
}

// v & (v - 1) clears the lowest set bit, so nothing is left only when one bit was set: 64 & 63 is
// 0, while 96 & 95 is 64. Zero and negative values are refused first.
bool isPowerOfTwo(int v) { return v > 0 && (v & (v - 1)) == 0; }

// The largest power of two not above v, and 1 for any v below 2. Comparing with v / 2 rather than
// doubling first keeps p from overflowing for a large v. For 300 the half is 150: p goes 1, 2, 4
// and on to 128, is doubled once more to 256, and stops because 256 is above 150.
int floorPowerOfTwo(int v) {
    int p = 1;
    while (p <= v / 2) {
        p *= 2;
    }
    return p;
}

// Converts one pixel of b bytes (grey, grey + alpha, RGB, RGBA) to B bytes.
void convertPixel(const unsigned char *src, int b, unsigned char *dst, int B) {
    unsigned char rgba[4];
    switch (b) {
    case 1:
        rgba[0] = rgba[1] = rgba[2] = src[0];
        rgba[3] = 255;
        break;
    case 2:
        rgba[0] = rgba[1] = rgba[2] = src[0];
        rgba[3] = src[1];
        break;
    case 3:
        rgba[0] = src[0];
        rgba[1] = src[1];
        rgba[2] = src[2];
        rgba[3] = 255;
        break;
    default: std::memcpy(rgba, src, 4); break;
    }
    if (B == 1) {
        dst[0] = (b <= 2) ? src[0] : rgba[0];
    } else {
        std::memcpy(dst, rgba, static_cast<size_t>(B));
    }
}

// Decodes a PNG or JPEG file into 3 or 4 bytes per pixel.
bool decodeImageFile(const char *path, int *width, int *height, int *bytesPerPixel, unsigned char **pixels) {
    int w = 0, h = 0, b = 0;
    unsigned char *data = nullptr;
    if (PngImageUtil::IsPngFile(path)) {
        if (PngImageUtil::ReadPngFile(path, &w, &h, &b, &data) != 1) {
            data = nullptr;
        }
    } else if (JpegImageUtil::IsJpegFile(path)) {
        if (JpegImageUtil::LoadJpegFile(path, &w, &h, &b, &data) != 1) {
            data = nullptr;
        }
    } else if (CFileUtil::IsExistFile(path)) {
        // A missing file is the caller's to report; one that is there but
        // is no image is said here.
        CMISC_FAIL_MSG((std::string("image file neither PNG nor JPEG [") + path + "]").c_str(), false);
    }
    // Catches all the failures above at once: a decoder that did not answer 1, a file of another
    // kind and a missing file.
    if (data == nullptr) {
        return false;
    }
    if (w <= 0 || h <= 0 || b < 1 || b > 4) {
        CMisc::Print("==CGLESTexture::LoadImageFile unsupported image [%s] %dx%d bytesPerPixel=%d\n", path, w, h, b);
        std::free(data);
        return false;
    }
    // Adding 2 maps 1 byte to 3 and 2 bytes to 4, so alpha is kept where there was one. It is
    // needed because createTextureWithFormat has no case for 2 bytes, and
    // CGLESTextureImage::NewImage takes only 3 or 4. ResizeImage is called with unchanged sides,
    // as a plain pixel conversion.
    if (b < 3) {
        // Grey and grey + alpha become RGB and RGBA.
        const int nb = b + 2;
        unsigned char *expanded = nullptr;
        if (!CGLESTexture::ResizeImage(data, w, h, b, w, h, nb, &expanded)) {
            std::free(data);
            return false;
        }
        std::free(data);
        data = expanded;
        b = nb;
    }
    *width = w;
    *height = h;
    *bytesPerPixel = b;
    *pixels = data;
    return true;
}

} // namespace

// ---------------------------------------------------------------------------
// Construction and the live set

CGLESTexture::CGLESTexture(const CGLESTextureParams *params)
    : _params(params != nullptr ? *params : CGLESTextureParams::RGBA()) {
    registerLiveTexture();
}

// Makes the GL texture at once, which works on the GL thread only. With null pixels, an
// unsupported pixel size or a GL failure the object still exists but has no GL name, and a create
// method can be called on it later.
CGLESTexture::CGLESTexture(int width, int height, int bytesPerPixel, const void *pixels)
    : _params(bytesPerPixel == 3 ? CGLESTextureParams::RGB() : CGLESTextureParams::RGBA()) {
    registerLiveTexture();
    if (pixels != nullptr && createTextureWithFormat(width, height, bytesPerPixel, pixels)) {
        _created = true;
    }
}

// The order matters: the texture leaves the live set first, so that GetBindTexture stops handing
// it out while its unit and name are still being given up. May run on any thread, because
// deleteTexture leaves the GL part for the GL thread when it has to.
CGLESTexture::~CGLESTexture() {
    // Not through the virtual slots: the derived parts are gone already.
    CGLESTexture::unregisterLiveTexture();
    CGLESTexture::deleteTexture();
    CGLESTextureManager::UnregisterTextureIfAny(this);
}

void CGLESTexture::registerLiveTexture() { LiveTextures::shared().enter(this); }

void CGLESTexture::unregisterLiveTexture() { LiveTextures::shared().remove(this); }

bool CGLESTexture::IsValidTexture(const CGLESTexture *texture) { return LiveTextures::shared().contains(texture); }

// ---------------------------------------------------------------------------
// Making the GL texture

int CGLESTexture::BytesPerPixelOfFormat(GLenum internalFormat) {
    switch (internalFormat) {
    case GL_RED: return 1;
    case GL_RGB: return 3;
    case GL_RGBA: return 4;
    case GL_DEPTH_COMPONENT24: return 4;
    case GL_DEPTH_COMPONENT16:
    case GL_R16F: return 2;
    case GL_RGBA32F: return 16;
    case GL_RGB32F: return 12;
    case GL_RGBA16F: return 8;
    case GL_RGB16F: return 6;
    default: CMISC_FAIL_MSG("unexpected internal format; taken as four bytes a pixel", 4);
    }
}

// The strict entry: it refuses null pixels and an object that already has a texture.
// createTextureWithFormat lets null through, and GL then sets aside storage with undefined
// content, which suits a texture that is drawn into.
bool CGLESTexture::createTextureWithPixels(int width, int height, int bytesPerPixel, const void *pixels) {
    if (pixels == nullptr || _textureName != 0 || _created) {
        return false;
    }
    return createTextureWithFormat(width, height, bytesPerPixel, pixels);
}

// Picks the formats by pixel size: 1 is red only, 3 RGB, 4 RGBA. Two bytes have no format here, so
// such pixels must be converted first, as decodeImageFile does.
bool CGLESTexture::createTextureWithFormat(int width, int height, int bytesPerPixel, const void *pixels) {
    CGLESTextureParams params = CGLESTextureParams::RGBA();
    switch (bytesPerPixel) {
    case 1:
        params._internalFormat = GL_RED;
        params._format = GL_RED;
        break;
    case 3:
        params._internalFormat = GL_RGB;
        params._format = GL_RGB;
        break;
    case 4:
        params._internalFormat = GL_RGBA;
        params._format = GL_RGBA;
        break;
    default: return false;
    }
    return createTexture(width, height, params, pixels);
}

// The caller passes full 32-bit floats, and the texture keeps them as 16-bit ones, so values lose
// precision and large ones may leave the range of a half float (about 65504).
bool CGLESTexture::createFloatTexture(int width, int height, int channels, const float *data) {
    CGLESTextureParams params = CGLESTextureParams::FloatRGBA();
    switch (channels) {
    case 1:
        params._internalFormat = GL_R16F;
        params._format = GL_RED;
        break;
    case 3:
        params._internalFormat = GL_RGB16F;
        params._format = GL_RGB;
        break;
    case 4:
        params._internalFormat = GL_RGBA16F;
        params._format = GL_RGBA;
        break;
    default: CMISC_REPORT("unexpected channel count for a float texture"); break;
    }
    return createTexture(width, height, params, data);
}

bool CGLESTexture::createDepthTexture(int width, int height) {
    return createTexture(width, height, CGLESTextureParams::Depth(), nullptr);
}

// Fails off the GL thread, for a side below 1, and while the object still has a name:
// deleteTexture must come first, otherwise the old name would be lost. The members are set only
// after the upload succeeded, so a failed call leaves the object as it was and may be repeated.
bool CGLESTexture::createTexture(int width, int height, const CGLESTextureParams &params, const void *pixels) {
    GLES2 *gl = GLES2::GetGLThreadInstance();
    if (gl == nullptr || _textureName != 0) {
        return false;
    }
    // Must come before the active unit is read below: pending unbinds switch units, and what they
    // leave behind would otherwise be taken for the state to restore.
    ReleasePendingGLWork();
    if (width <= 0 || height <= 0) {
        return false;
    }
    // The answer is dropped: an error left over from earlier GL calls must not be blamed on the
    // upload below, which would throw away a good texture.
    gl->glGetError(nullptr, 0, nullptr, 0);

    CGLESTextureParams record = params;
    const int bytesPerPixel = BytesPerPixelOfFormat(record._internalFormat);

    // Making a texture goes through unit 0; whatever is bound there (and the
    // active unit) is put back afterwards.
    GLint activeUnit = GL_TEXTURE0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &activeUnit);
    // GL_TEXTURE_BINDING_2D answers for the active unit, so unit 0 has to be active before its
    // texture is asked for.
    glActiveTexture(GL_TEXTURE0);
    GLint unitZeroTexture = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &unitZeroTexture);

    GLuint name = 0;
    glGenTextures(1, &name);
    textureGlFailed(gl, "CGLESTexture::createTexture()  glGenTextures ");
    if (name == 0) {
        glActiveTexture(static_cast<GLenum>(activeUnit));
        CMISC_FAIL_MSG("glGenTextures gave no texture", false);
    }
    glActiveTexture(GL_TEXTURE0);
    textureGlFailed(gl, "CGLESTexture::createTexture()  glActiveTexture ");
    glBindTexture(GL_TEXTURE_2D, name);
    textureGlFailed(gl, "CGLESTexture::createTexture()  glBindTexture ");
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, static_cast<GLint>(record._wrap));
    textureGlFailed(gl, "CGLESTexture::createTexture()  glTexParameteri GL_TEXTURE_WRAP_S");
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, static_cast<GLint>(record._wrap));
    textureGlFailed(gl, "CGLESTexture::createTexture()  glTexParameteri GL_TEXTURE_WRAP_T");
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(record._filter));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(record._filter));
    textureGlFailed(gl, "CGLESTexture::createTexture()  glTexParameteri GL_TEXTURE_MAG_FILTER");

    if (record._format == GL_DEPTH_COMPONENT16) {
        // With compare mode on, a shadow lookup yields whether its reference depth is at most the
        // stored depth, not the depth itself.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
        textureGlFailed(gl, "CGLESTexture::createTexture()  glTexParameteri GL_TEXTURE_COMPARE_MODE");
        if (GLES2Capability::GetGLVersion() < 3.0f) {
            record._format = GL_DEPTH_COMPONENT;
        }
    }

    // Rows are tightly packed: an RGB row of odd width is not 4-byte aligned.
    GLint unpackAlignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &unpackAlignment);
    // With the default of 4, GL would expect a 5 pixel wide RGB row to take 16 bytes instead of
    // its 15, shift each following row by one more byte and read past the end of the buffer. The
    // old value is put back because the setting is shared by all uploads of the context.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(record._internalFormat), width, height, 0, record._format,
                 record._type, pixels);
    const bool failed = textureGlFailed(gl, "CGLESTexture::createTexture()  glTexImage2D ");
    glPixelStorei(GL_UNPACK_ALIGNMENT, unpackAlignment);

    bool result = false;
    if (failed) {
        CMisc::Print("==internalformat=0x%x, format=0x%x, type=0x%x\n", record._internalFormat, record._format,
                     record._type);
        glDeleteTextures(1, &name);
    } else {
        _textureName = name;
        _bytesPerPixel = bytesPerPixel;
        _width = width;
        _height = height;
        _params = record;
        _created = true;
        result = true;
    }
    // Unit 0 is still active here, so this restores its own binding; the active unit may be
    // switched back only after that. The unit table is not involved, because the new texture was
    // never entered in it.
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(unitZeroTexture));
    textureGlFailed(gl, "CGLESTexture::createTexture()  glTexParameteri glBindTexture");
    glActiveTexture(static_cast<GLenum>(activeUnit));
    return result;
}

void CGLESTexture::getTextureParams(CGLESTextureParams &params) const { params = _params; }

// Expects the full-size level to be in place already. It borrows unit 0 in the same way as
// createTexture and does nothing off the GL thread or without a GL name.
void CGLESTexture::buildMipmaps(const void *pixels) {
    // A picture from a file is mostly drawn smaller than it is (a brick
    // wall or a field seen from afar); drawn from its full-size pixels only,
    // its fine lines (the mortar between bricks) flickered as white
    // speckles. The smaller levels average them out.
    GLES2 *gl = GLES2::GetGLThreadInstance();
    if (gl == nullptr || _textureName == 0) {
        return;
    }
    GLint activeUnit = GL_TEXTURE0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &activeUnit);
    glActiveTexture(GL_TEXTURE0);
    GLint unitZeroTexture = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &unitZeroTexture);
    glBindTexture(GL_TEXTURE_2D, _textureName);
    const MipmapSource source = mipmapSource.load();
    // The source is called with the texture bound on unit 0 and gets the full-size pixels to work
    // from. False hands the job to GL; a source that answers true has to leave the texture with a
    // complete set of levels.
    if (source == nullptr || !source(_width, _height, _params, pixels)) {
        glGenerateMipmap(GL_TEXTURE_2D);
    }
    // Set after the levels exist: with a mipmap filter, a texture whose levels are incomplete does
    // not sample properly. The magnifying filter stays as createTexture set it, since it uses the
    // full-size level only.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    textureGlFailed(gl, "CGLESTexture::buildMipmaps()  glGenerateMipmap ");
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(unitZeroTexture));
    glActiveTexture(static_cast<GLenum>(activeUnit));
}

void CGLESTexture::SetMipmapSource(MipmapSource source) { mipmapSource.store(source); }

// An object that already has a GL texture keeps it: the file is not read and the answer is true,
// whatever the file name. To load another file, call deleteTexture first.
bool CGLESTexture::createTextureWithFile(const char *fileName, int maxSize) {
    if (GLES2::GetGLThreadInstance() == nullptr || fileName == nullptr) {
        return false;
    }
    if (_textureName == 0 && !_created) {
        int w = 0, h = 0, b = 0;
        unsigned char *pixels = nullptr;
        if (LoadImageFile(fileName, &w, &h, &b, &pixels, maxSize)) {
            if (createTextureWithPixels(w, h, b, pixels)) {
                buildMipmaps(pixels);
            }
            _fileName = fileName;
        }
        // createTexture has handed the pixels to GL and buildMipmaps is done with them, so the
        // buffer can go. When loading failed the pointer is null, which free accepts.
        std::free(pixels);
    }
    return _textureName != 0;
}

// Asks GL, so it belongs on the GL thread. The name test in front spares the query for a texture
// that was never made or was deleted.
bool CGLESTexture::isValidGLTexture() const { return _textureName != 0 && glIsTexture(_textureName) == GL_TRUE; }

int CGLESTexture::getWidth() const { return _width; }

int CGLESTexture::getHeight() const { return _height; }

int CGLESTexture::getBytesPerPixel() const { return _bytesPerPixel; }

// The unit is given up before the name, so the table never keeps an entry for a deleted name.
// Width, height and parameters stay as they were, while the cleared name lets a create method run
// again. A repeated call has no name left to delete.
void CGLESTexture::deleteTexture() {
    unBindTexture();
    if (_textureName != 0) {
        if (GLES2::GetGLThreadInstance() != nullptr) {
            ReleasePendingGLWork();
            glDeleteTextures(1, &_textureName);
        } else {
            leaveForGLThread(_textureName, -1);
        }
    }
    _textureName = 0;
    _created = false;
}

// ---------------------------------------------------------------------------
// Texture units

int CGLESTexture::getBindTextureUnit() const {
    const UnitTable *table = unitTable();
    return table != nullptr ? table->unitOf(this) : -1;
}

// Changes the table only. bindTexture calls it after the matching GL calls, and used on its own it
// would make the table disagree with GL.
void CGLESTexture::setBindTextureUnit(int unit) {
    UnitTable *table = unitTable();
    if (table == nullptr) {
        return;
    }
    CMISC_FAIL_IF_MSG(!UnitTable::inRange(unit), "texture unit out of range");
    // A unit holds one texture: one still on it is replaced.
    CMISC_REPORT_IF(table->units[unit] != nullptr, "the unit already holds a texture");
    table->units[unit] = this;
}

// The counterpart of setBindTextureUnit, again without touching GL: unBindTexture follows it with
// unbindUnit. False when the texture held no unit or the caller is off the GL thread.
bool CGLESTexture::clearBindTextureUnit() {
    UnitTable *table = unitTable();
    const int unit = table != nullptr ? table->unitOf(this) : -1;
    if (unit < 0) {
        return false;
    }
    table->units[unit] = nullptr;
    return true;
}

// The test for a negative unit is needed because getBindTextureUnit answers -1 for a texture
// without a unit: asking about -1 would otherwise give true.
bool CGLESTexture::isBoundToTextureUnit(int unit) const { return unit >= 0 && getBindTextureUnit() == unit; }

CGLESTexture *CGLESTexture::GetBindTexture(int unit) {
    const UnitTable *table = unitTable();
    if (table == nullptr || !UnitTable::inRange(unit)) {
        return nullptr;
    }
    // A texture another thread has begun to destroy keeps its entry until
    // the table's next use here; it is not handed out.
    CGLESTexture *texture = table->units[unit];
    return texture != nullptr && IsValidTexture(texture) ? texture : nullptr;
}

// Starts at 1, because unit 0 is the one creation and mipmap building borrow; a texture gets unit
// 0 only when a caller asks for it by number. With 1 and 2 taken the answer is 3. It is -1 when
// none is free or off the GL thread.
int CGLESTexture::FindFreeTextureUnit() {
    const UnitTable *table = unitTable();
    if (table == nullptr) {
        return -1;
    }
    for (int unit = 1; unit < kTextureUnitCount; ++unit) {
        if (table->units[unit] == nullptr) {
            return unit;
        }
    }
    return -1;
}

// A negative unit means any: a texture already on a unit stays there, otherwise it takes the first
// free one, and the call fails when there is none. A given unit is taken even if another texture
// holds it. When the texture is already in place, the call returns without any bind and does not
// make that unit the active one.
bool CGLESTexture::bindTexture(int unit) {
    GLES2 *gl = GLES2::GetGLThreadInstance();
    if (gl == nullptr) {
        return false;
    }
    ReleasePendingGLWork();
    const int freeUnit = FindFreeTextureUnit();
    const int current = getBindTextureUnit();
    if (unit < 0) {
        if (current >= 0) {
            return true;
        }
        unit = freeUnit;
    } else if (unit == current) {
        return true;
    }
    if (unit < 0 || unit >= kTextureUnitCount || _textureName == 0) {
        return false;
    }

    // First the texture leaves its old unit, then the target unit loses its occupant. Both steps
    // switch the active unit and turn texturing off, so they must come before the calls that set
    // up the new unit. They also leave the target entry empty, as setBindTextureUnit expects.
    unBindTexture();
    UnBindTextureUnit(unit);

    // No error query per bind: the name is one this texture made and the
    // unit is in range (checked above).
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
    gl->glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, _textureName);
    setBindTextureUnit(unit);
    gl->setTextureUnitUniform(unit);
    if (unit == 0) {
        gl->setIntnum4(0);
    }
    return true;
}

// On the GL thread the answer tells whether a unit was really given up. Off it the answer is true
// as soon as the texture is queued, even if it sits on no unit.
bool CGLESTexture::unBindTexture() {
    GLES2 *gl = GLES2::getInstance();
    if (gl == nullptr || !gl->isInitialized()) {
        return false;
    }
    // Off the GL thread the unit is given up through the GL thread, which
    // alone reads and writes the unit table.
    if (!gl->checkGLThread(__FILE__, __LINE__, false)) {
        queueUnitRelease(this);
        return true;
    }
    const int unit = getBindTextureUnit();
    if (unit < 0) {
        return false;
    }
    // The table entry goes first, but the unit number was read before that: after the clearing,
    // the texture could no longer be found on it.
    clearBindTextureUnit();
    unbindUnit(gl, unit);
    return true;
}

// Cheap when nothing waits, so it can run at each bind. It may leave another unit active, so
// callers run it before they read or set the active unit.
void CGLESTexture::ReleasePendingGLWork() {
    unitTable(); // moves units given up elsewhere into the pending work
    PendingGLWork &pending = pendingGLWork();
    // Read without the lock: work added just after this test is not lost, it waits for the next
    // call.
    if (!pending.any.load()) {
        return;
    }
    GLES2 *gl = GLES2::GetGLThreadInstance();
    if (gl == nullptr) {
        return;
    }
    std::vector<GLuint> names;
    std::vector<int> units;
    std::vector<GLuint> frameBuffers;
    std::vector<GLuint> renderBuffers;
    {
        // Takes the lists out and lets the lock go before any GL call, so threads that are
        // destroying textures do not wait for the driver.
        std::lock_guard<std::mutex> guard(pending.lock);
        names.swap(pending.names);
        units.swap(pending.units);
        frameBuffers.swap(pending.frameBuffers);
        renderBuffers.swap(pending.renderBuffers);
        pending.any.store(false);
    }
    if (!frameBuffers.empty()) {
        // Deleting a bound frame buffer binds the default one.
        glDeleteFramebuffers(static_cast<GLsizei>(frameBuffers.size()), frameBuffers.data());
        textureGlFailed(gl, "CGLESTexture::ReleasePendingGLWork() glDeleteFramebuffers");
        // The saved record of the bound frame buffer may name one that has just been deleted, so
        // it is dropped.
        CGLESSaveRestoreFrameBuffer::ForgetBinding();
    }
    if (!renderBuffers.empty()) {
        glDeleteRenderbuffers(static_cast<GLsizei>(renderBuffers.size()), renderBuffers.data());
        textureGlFailed(gl, "CGLESTexture::ReleasePendingGLWork() glDeleteRenderbuffers");
    }
    for (int unit : units) {
        // Between the release and this call another texture may have been bound to the unit.
        // Unbinding it now would take that one off in GL while the table still lists it.
        if (GetBindTexture(unit) == nullptr) {
            unbindUnit(gl, unit);
        }
    }
    if (!names.empty()) {
        glDeleteTextures(static_cast<GLsizei>(names.size()), names.data());
        textureGlFailed(gl, "CGLESTexture::ReleasePendingGLWork() glDeleteTextures");
    }
}

// Callable from any thread; 0 means there is no such name. Like leaveForGLThread, it forgets the
// names when no context is set up, since they went with it.
void CGLESTexture::LeaveFrameBufferForGLThread(GLuint frameBuffer, GLuint renderBuffer) {
    PendingGLWork &pending = pendingGLWork();
    std::lock_guard<std::mutex> guard(pending.lock);
    if (!contextSetUp()) {
        return;
    }
    if (frameBuffer != 0) pending.frameBuffers.push_back(frameBuffer);
    if (renderBuffer != 0) pending.renderBuffers.push_back(renderBuffer);
    pending.any.store(true);
}

// For a context that is gone. Its names mean nothing to the next one, which may hand out the same
// numbers again, and deleting them there would destroy objects in use.
void CGLESTexture::DropPendingGLWork() {
    PendingGLWork &pending = pendingGLWork();
    std::lock_guard<std::mutex> guard(pending.lock);
    pending.names.clear();
    pending.units.clear();
    pending.frameBuffers.clear();
    pending.renderBuffers.clear();
    pending.any.store(false);
}

bool CGLESTexture::UnBindTextureUnit(int unit) {
    // By the unit alone, never through the texture on it: another thread may
    // be destroying that one.
    GLES2 *gl = GLES2::GetGLThreadInstance();
    UnitTable *table = unitTable();
    if (gl == nullptr || table == nullptr || !UnitTable::inRange(unit) || table->units[unit] == nullptr) {
        return false;
    }
    table->units[unit] = nullptr;
    unbindUnit(gl, unit);
    return true;
}

// bindTexture announces a unit at the moment it binds; this tells one shader about all units
// occupied now. Empty units are skipped, and off the GL thread nothing happens.
void CGLESTexture::SetShaderTextureUnits(GLES2Shader *shader) {
    const UnitTable *table = unitTable();
    if (shader == nullptr || table == nullptr) {
        return;
    }
    for (int unit = 0; unit < kTextureUnitCount; ++unit) {
        if (table->units[unit] != nullptr) {
            shader->setTextureUnit(unit);
        }
    }
}

void CGLESTexture::debugBindTextureUnit() {
    CMisc::Print("==CGLESTexture::debugBindTextureUnit()\n");
    for (int unit = 0; unit < kTextureUnitCount; ++unit) {
        CGLESTexture *texture = GetBindTexture(unit);
        if (texture == nullptr) {
            continue;
        }
        std::string name;
        CFileUtil::GetLastPathComponent(texture->_fileName.c_str(), name, '/');
        CMisc::Print("  buinfd unit [%d] fileName[%s]\n", unit, name.c_str());
    }
}

// ---------------------------------------------------------------------------
// Image files

bool CGLESTexture::GetPowerOfTwoSize(int width, int height, int *outWidth, int *outHeight, int maxSize) {
    if (outWidth == nullptr || outHeight == nullptr) {
        return false;
    }
    *outWidth = width;
    *outHeight = height;
    if (width <= 0 || height <= 0) {
        return false;
    }
    if (maxSize < 0) {
        maxSize = CGLESTextureManager::GetMaxTextureSize();
    }
    bool resize = false;
    if (!isPowerOfTwo(width) || !isPowerOfTwo(height)) {
        const int edge = floorPowerOfTwo(width > height ? width : height);
        *outWidth = edge;
        *outHeight = edge;
        resize = true;
    }
    if (maxSize > 0) {
        // The limit itself is taken down to a power of two so that the sides
        // stay powers of two, and it is held against the target edges, so
        // that no edge ends up above it.
        const int limit = floorPowerOfTwo(maxSize);
        if (limit < *outWidth) {
            *outWidth = limit;
            resize = true;
        }
        if (limit < *outHeight) {
            *outHeight = limit;
            resize = true;
        }
    }
    return resize;
}

// Scales by picking one source pixel for each target pixel, without blending, and converts the
// pixel size on the way. *outPixels must be null on entry, so that a buffer still held is not
// overwritten; on success it receives a malloc buffer the caller frees. Two bytes a pixel are
// accepted as source but not as target.
bool CGLESTexture::ResizeImage(const unsigned char *pixels, int width, int height, int bytesPerPixel, int newWidth,
                               int newHeight, int newBytesPerPixel, unsigned char **outPixels) {
    if (pixels == nullptr || outPixels == nullptr || *outPixels != nullptr) {
        return false;
    }
    if (width <= 0 || height <= 0 || newWidth <= 0 || newHeight <= 0) {
        return false;
    }
    if (bytesPerPixel < 1 || bytesPerPixel > 4) {
        return false;
    }
    if (newBytesPerPixel != 1 && newBytesPerPixel != 3 && newBytesPerPixel != 4) {
        return false;
    }
    // Multiplied in 64 bits: in int, the byte count of large sides would already overflow. The
    // comparison matters where size_t has 32 bits.
    const uint64_t size =
        static_cast<uint64_t>(newWidth) * static_cast<uint64_t>(newHeight) * static_cast<uint64_t>(newBytesPerPixel);
    if (size > SIZE_MAX) {
        return false;
    }
    unsigned char *out = static_cast<unsigned char *>(std::malloc(static_cast<size_t>(size)));
    if (out == nullptr) {
        return false;
    }
    for (int i = 0; i < newHeight; ++i) {
        // Maps a target row back to its source row and cuts off the fraction. From 4 rows to 2 it
        // takes rows 0 and 2; from 2 rows to 4 the steps of 0.5 give 0, 0, 1, 1. The clamp below
        // keeps a rounding error of the float product from reaching past the last row.
        int r = static_cast<int>(static_cast<float>(height) / static_cast<float>(newHeight) * static_cast<float>(i));
        r = r < 0 ? 0 : (r > height - 1 ? height - 1 : r);
        for (int j = 0; j < newWidth; ++j) {
            int c = static_cast<int>(static_cast<float>(width) / static_cast<float>(newWidth) * static_cast<float>(j));
            c = c < 0 ? 0 : (c > width - 1 ? width - 1 : c);
            const unsigned char *src =
                pixels + static_cast<size_t>(bytesPerPixel) * (static_cast<size_t>(r) * width + c);
            unsigned char *dst = out + (static_cast<size_t>(i) * newWidth + j) * newBytesPerPixel;
            convertPixel(src, bytesPerPixel, dst, newBytesPerPixel);
        }
    }
    *outPixels = out;
    return true;
}

// Decodes a file and brings its sides to what GetPowerOfTwoSize allows. It needs an initialized GL
// state but not the GL thread, so files can be decoded elsewhere. The outputs are cleared before
// the work starts, so after a later failure the caller finds zeros and a null buffer, which it may
// pass to free.
bool CGLESTexture::LoadImageFile(const char *path, int *width, int *height, int *bytesPerPixel, unsigned char **pixels,
                                 int maxSize) {
    if (path == nullptr || width == nullptr || height == nullptr || pixels == nullptr) {
        return false;
    }
    *width = 0;
    *height = 0;
    if (bytesPerPixel != nullptr) {
        *bytesPerPixel = 0;
    }
    *pixels = nullptr;
    GLES2 *gl = GLES2::getInstance();
    if (gl == nullptr || !gl->isInitialized()) {
        return false;
    }

    int w = 0, h = 0, b = 0;
    unsigned char *data = nullptr;
    if (!decodeImageFile(path, &w, &h, &b, &data)) {
        return false;
    }

    int tw = w, th = h;
    if (GetPowerOfTwoSize(w, h, &tw, &th, maxSize)) {
        unsigned char *resized = nullptr;
        // The old buffer is freed only once the new one exists. If scaling fails, the picture is
        // handed over in its own size, and the reported sides always describe the buffer returned.
        if (ResizeImage(data, w, h, b, tw, th, b, &resized)) {
            std::free(data);
            data = resized;
            w = tw;
            h = th;
        }
    }
    *width = w;
    *height = h;
    if (bytesPerPixel != nullptr) {
        *bytesPerPixel = b;
    }
    *pixels = data;
    return true;
}

// Here the caller fixes the sides and the pixel size, and no power-of-two rule or limit applies.
// If the conversion fails, for instance for 2 bytes a pixel, the call still succeeds with the
// picture as decoded, so the returned sides and pixel size must be used, not the requested ones.
bool CGLESTexture::LoadImageFileWithSize(const char *path, int width, int height, int bytesPerPixel, int *outWidth,
                                         int *outHeight, int *outBytesPerPixel, unsigned char **outPixels) {
    if (path == nullptr || outWidth == nullptr || outHeight == nullptr || outPixels == nullptr) {
        return false;
    }
    *outWidth = 0;
    *outHeight = 0;
    if (outBytesPerPixel != nullptr) {
        *outBytesPerPixel = 0;
    }
    *outPixels = nullptr;
    GLES2 *gl = GLES2::getInstance();
    if (gl == nullptr || !gl->isInitialized()) {
        return false;
    }

    int w = 0, h = 0, b = 0;
    unsigned char *data = nullptr;
    if (!decodeImageFile(path, &w, &h, &b, &data)) {
        return false;
    }
    if (w != width || h != height || b != bytesPerPixel) {
        unsigned char *resized = nullptr;
        if (ResizeImage(data, w, h, b, width, height, bytesPerPixel, &resized)) {
            std::free(data);
            data = resized;
            w = width;
            h = height;
            b = bytesPerPixel;
        }
    }
    *outWidth = w;
    *outHeight = h;
    if (outBytesPerPixel != nullptr) {
        *outBytesPerPixel = b;
    }
    *outPixels = data;
    return true;
}

// ---------------------------------------------------------------------------
// Decoded images

CGLESTexture::CGLESTextureImage::CGLESTextureImage(const char *path, int maxSize) {
    if (path != nullptr) {
        _fileName = path;
    }
    int w = 0, h = 0, b = 0;
    unsigned char *pixels = nullptr;
    if (!CGLESTexture::LoadImageFile(path, &w, &h, &b, &pixels, maxSize)) {
        CMisc::Print("CGLESTexture::CGLESTextureImage Error %s\n", path != nullptr ? path : "");
        return;
    }
    _width = w;
    _height = h;
    _bytesPerPixel = b;
    // Copied into the vector, so the image frees its pixels by itself; the malloc buffer is
    // released right after. The product is formed in size_t, so it does not overflow int.
    _pixels.assign(pixels, pixels + static_cast<size_t>(w) * h * b);
    std::free(pixels);
}

CGLESTexture::CGLESTextureImage::CGLESTextureImage(int width, int height, int bytesPerPixel, const void *data,
                                                   int64_t size) {
    if (data == nullptr || width <= 0 || height <= 0 || bytesPerPixel <= 0) {
        return;
    }
    // The size must match the sides exactly: 2 x 2 pixels of 3 bytes need 12. Otherwise a later
    // read, such as getColor's, could run past the copied bytes, so the image stays empty.
    const int64_t expected = static_cast<int64_t>(width) * height * bytesPerPixel;
    if (size != expected) {
        return;
    }
    const unsigned char *bytes = static_cast<const unsigned char *>(data);
    _pixels.assign(bytes, bytes + expected);
    _width = width;
    _height = height;
    _bytesPerPixel = bytesPerPixel;
}

// The caller owns the result. The size is compared with the sides only in the constructor, so a
// mismatch gives an object without pixels rather than null.
CGLESTexture::CGLESTextureImage *CGLESTexture::CGLESTextureImage::NewImage(int width, int height, int bytesPerPixel,
                                                                           const void *data, int64_t size) {
    if (width <= 0 || height <= 0 || (bytesPerPixel != 3 && bytesPerPixel != 4) || data == nullptr || size <= 0) {
        return nullptr;
    }
    return new CGLESTextureImage(width, height, bytesPerPixel, data, size);
}

CGLESTexture::CGLESTextureImage *CGLESTexture::CGLESTextureImage::NewImageWithFile(const char *path, int maxSize) {
    GLES2 *gl = GLES2::getInstance();
    if (gl == nullptr || !gl->isInitialized() || path == nullptr) {
        return nullptr;
    }
    CGLESTextureImage *image = new CGLESTextureImage(path, maxSize);
    if (!image->hasData()) {
        delete image;
        return nullptr;
    }
    return image;
}

const unsigned char *CGLESTexture::CGLESTextureImage::getData() const {
    if (_width <= 0 || _height <= 0 || _pixels.empty()) {
        return nullptr;
    }
    return _pixels.data();
}

int64_t CGLESTexture::CGLESTextureImage::getDataSize() const {
    if (_pixels.empty()) {
        return 0;
    }
    return static_cast<int64_t>(_width) * _height * _bytesPerPixel;
}

// Channels come back as 0 to 1, with alpha 1 for RGB pixels. Positions outside the image take the
// nearest edge pixel, so x = -3 reads column 0. An image without pixels gives all zeros. In an
// RGBA image 4 pixels wide, (1, 2) starts at byte (2 * 4 + 1) * 4 = 36.
GLKVector4 CGLESTexture::CGLESTextureImage::getColor(int x, int y) const {
    if (_pixels.empty() || _width <= 0 || _height <= 0 || (_bytesPerPixel != 3 && _bytesPerPixel != 4)) {
        return GLKVector4Make(0.0f, 0.0f, 0.0f, 0.0f);
    }
    x = x < 0 ? 0 : (x > _width - 1 ? _width - 1 : x);
    y = y < 0 ? 0 : (y > _height - 1 ? _height - 1 : y);
    const unsigned char *p = _pixels.data() + (static_cast<size_t>(y) * _width + x) * _bytesPerPixel;
    const float alpha = _bytesPerPixel == 4 ? p[3] / 255.0f : 1.0f;
    return GLKVector4Make(p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, alpha);
}

namespace {

// Copied with memcpy, so the offset needs no alignment. The string must already reach 4 bytes past
// the offset.
void putBigEndianInt(std::string &bytes, size_t offset, int32_t value) {
    const int32_t stored = CMisc::GetBigEndianInt(&value);
    std::memcpy(&bytes[offset], &stored, 4);
}

// Uses the same helper as putBigEndianInt: swapping bytes twice gives back the first value, so one
// conversion serves writing and reading.
int32_t getBigEndianInt(const std::string &bytes, size_t offset) {
    return CMisc::GetBigEndianInt(bytes.data() + offset);
}

} // namespace

// The blob is a header of big-endian 32-bit fields followed by the pixels. In order, the fields
// hold the magic number, total length, width, height, bytes per pixel, start of the pixels and
// pixel byte count. For 2 x 2 RGB the count is 12 and the total kHeaderSize + 12. UnarchiveImage
// reads the same offsets, so both must change together. A refused image leaves the string empty.
bool CGLESTexture::CGLESTextureImage::ArchiveImage(const CGLESTextureImage *image, std::string &bytes) {
    bytes.clear();
    if (image == nullptr || !image->hasData()) {
        return false;
    }
    const int64_t count = image->getDataSize();
    // Every size of the header is a 32-bit field.
    if (count <= 0 || count > INT32_MAX - kHeaderSize) {
        return false;
    }
    bytes.assign(static_cast<size_t>(kHeaderSize + count), '\0');
    putBigEndianInt(bytes, 0, static_cast<int32_t>(kMagic));
    putBigEndianInt(bytes, 4, static_cast<int32_t>(kHeaderSize + count));
    putBigEndianInt(bytes, 8, image->_width);
    putBigEndianInt(bytes, 12, image->_height);
    putBigEndianInt(bytes, 16, image->_bytesPerPixel);
    putBigEndianInt(bytes, 20, kHeaderSize);
    putBigEndianInt(bytes, 24, static_cast<int32_t>(count));
    std::memcpy(&bytes[kHeaderSize], image->_pixels.data(), static_cast<size_t>(count));
    return true;
}

bool CGLESTexture::CGLESTextureImage::UnarchiveImage(const std::string &bytes, CGLESTextureImage **image) {
    if (image == nullptr) {
        return false;
    }
    *image = nullptr;
    // The blob comes from a file: bytes that do not make an image are the
    // file's fault, refused without a report (its reader says what it left
    // out).
    const int64_t length = static_cast<int64_t>(bytes.size());
    // The length is tested first: only a blob longer than the header has all the fields read
    // below.
    if (length <= kHeaderSize || static_cast<uint32_t>(getBigEndianInt(bytes, 0)) != kMagic) {
        return false;
    }
    // Read into 64 bits, so that the sums and products in the checks below do not overflow as
    // 32-bit ones could.
    const int64_t total = getBigEndianInt(bytes, 4);
    const int64_t width = getBigEndianInt(bytes, 8);
    const int64_t height = getBigEndianInt(bytes, 12);
    const int64_t bytesPerPixel = getBigEndianInt(bytes, 16);
    const int64_t offset = getBigEndianInt(bytes, 20);
    const int64_t count = getBigEndianInt(bytes, 24);
    if (total != length || width <= 0 || height <= 0 || (bytesPerPixel != 3 && bytesPerPixel != 4)) {
        return false;
    }
    // Sides near 2^31 would overflow the product: it is checked, not wrapped.
    int64_t expected = 0;
    // Two sides of 2^31 - 1 still fit, with a product near 2^62, but three times that does not;
    // hence both multiplications are checked.
    const bool overflows =
        __builtin_mul_overflow(width, height, &expected) || __builtin_mul_overflow(expected, bytesPerPixel, &expected);
    // The count must follow from the sides, and the pixels must lie behind the header and inside
    // the blob. The start is taken from the blob, so a gap between header and pixels is accepted.
    // These checks also make sure that NewImage gets a size its constructor accepts.
    if (overflows || count != expected || offset < kHeaderSize || offset + count > length) {
        return false;
    }
    *image = NewImage(static_cast<int>(width), static_cast<int>(height), static_cast<int>(bytesPerPixel),
                      bytes.data() + offset, count);
    return *image != nullptr;
}
