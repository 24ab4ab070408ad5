// The terrain node's frame buffers and the painting into them (brush
// strokes, fills, track masks, texture copies), and its texture layers.
#include "game/terrain/GameAppVTFTerrainNode.h"

#include "game/base/GameAppItemRecord.h"
#include "game/base/GameAppResourseManager.h"
#include "game/terrain/GameAppTextureNode.h"
#include "game/terrain/GameAppVTFTerrainNodeInternal.h"

#include "core/CFileUtil.h"
#include "core/CGLESFrameBuffer.h"
#include "core/CGLESTextureManager.h"
#include "core/GLES2.h"
#include "railway/BPRailwayPathPipe.h"
#include "railway/BPRailwayTrack.h"
#include "render/GLES2PaintFilter.h"
#include "scene/GLES2NodeTexture.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>

namespace {

constexpr int kMaskSize = 512;
constexpr int kHoleMaskSize = 512;
constexpr const char *kBrushFile = "terrain_edit_brush_01.png";

// Gives back a frame buffer only when it is valid and has a colour texture; a failed one is
// deleted here and the result is null. The caller owns what it gets, and the members that hold
// these buffers take it with reset().
CGLESFrameBuffer *newColourFrameBuffer(int width, int height, const CGLESTextureParams &params) {
    auto *frameBuffer = new CGLESFrameBuffer(width, height, false, params);
    if (!CGLESFrameBuffer::IsValidFrameBuffer(frameBuffer) || frameBuffer->getTexture(0) == nullptr) {
        delete frameBuffer;
        return nullptr;
    }
    return frameBuffer;
}

// Shared by all nodes and atomic, so names asked for on different threads at once still differ.
std::atomic<long long> sUniqueNameCounter{0};

} // namespace

using namespace GameAppVTFTerrainNodeInternal;

// The path is looked up once and kept for later calls. If the lookup leaves it empty, the next
// call tries again. The texture itself is asked for by name on every call.
CGLESTexture *GameAppVTFTerrainNodeInternal::brushTexture() {
    static std::string path;
    if (path.empty()) {
        GameAppResourseManager::getTextureFilePath(kBrushFile, path);
    }
    return CGLESTextureManager::LoadNameTexture(path.c_str(), 0);
}

// ---- frame buffers ----

void GameAppVTFTerrainNode::setupFrameBuffers() {
    // Each buffer is made only when it is missing, so repeated calls are harmless and a buffer
    // that could not be made earlier gets another try.
    if (_editFrameBuffer == nullptr) {
        createDefaultEditFrameBuffer();
    }
    if (_holeMaskFrameBuffer == nullptr) {
        createHoleMaskFrameBuffer();
    }
}

void GameAppVTFTerrainNode::createDefaultEditFrameBuffer() { createEditFrameBuffer(256, 256, 4); }

void GameAppVTFTerrainNode::createEditFrameBuffer(int width, int height, int channels) {
    // A buffer that already exists is kept, even if its size or channel count differs from the
    // request. To change either, call releaseEditFrameBuffer first.
    if (_editFrameBuffer != nullptr) {
        return;
    }
    // Only 3 selects RGB; every other channel count ends up as RGBA.
    CGLESTextureParams params = channels == 3 ? CGLESTextureParams::RGB() : CGLESTextureParams::RGBA();
    params._filter = GL_LINEAR;
    params._wrap = GL_REPEAT;
    _editFrameBuffer.reset(newColourFrameBuffer(width, height, params));
    if (_editFrameBuffer == nullptr) {
        return;
    }
    // The new buffer does not hold the terrain's heights yet. They are requested from the height
    // image if there is one, otherwise a clear is requested.
    if (_heightImage != nullptr) {
        requestUpload(false);
    } else {
        requestClear(false, false);
    }
}

void GameAppVTFTerrainNode::releaseEditFrameBuffer() { _editFrameBuffer.reset(); }

void GameAppVTFTerrainNode::createHoleMaskFrameBuffer() {
    // Reading the error also resets it, so one left by earlier GL calls is dropped before the
    // buffer is built.
    glGetError();
    _holeMaskFrameBuffer.reset(newColourFrameBuffer(kHoleMaskSize, kHoleMaskSize, CGLESTextureParams::FloatRed()));
}

void GameAppVTFTerrainNode::releaseHoleMaskFrameBuffer() { _holeMaskFrameBuffer.reset(); }

// The height map is the colour texture of the edit frame buffer, so the result is null before that
// buffer is created and after it is released.
CGLESTexture *GameAppVTFTerrainNode::getHeightTexture() const {
    return _editFrameBuffer != nullptr ? _editFrameBuffer->getTexture(0) : nullptr;
}

void GameAppVTFTerrainNode::updateTrackMasks() {
    if (!_masksInvalid) {
        return;
    }
    // Without a GL instance on this thread the invalid flag stays set, so the masks are rebuilt by
    // a later call that has one.
    if (GLES2::GetGLThreadInstance() == nullptr) {
        return;
    }
    releaseTrackMasks();
    _raiseLimitMask.reset(createTrackMask(kEditModeRaiseToTracks));
    _lowerLimitMask.reset(createTrackMask(kEditModeLowerToTracks));
    // Cleared whatever the two calls returned: a mask that came back null stays null until the
    // flag is set again.
    _masksInvalid = false;
}

void GameAppVTFTerrainNode::releaseTrackMasks() {
    _raiseLimitMask.reset();
    _lowerLimitMask.reset();
}

// Draws the height of every track into a new mask that the caller owns. The mask starts at one
// flat value, then the brush is stamped along each track with a grey level that encodes the
// track's height. The result is null for a type outside the range, without GL, or when the buffer
// cannot be made.
CGLESFrameBuffer *GameAppVTFTerrainNode::createTrackMask(int type) {
    if (type < kEditModeRaiseToTracks || type > kEditPassFill || GLES2::GetGLThreadInstance() == nullptr) {
        return nullptr;
    }
    // Every paint below restores the binding it found.
    GLKVector3 s = getSize();
    GLKVector3 p = getPosition();
    float b = _baseLevel;
    // The base level as a height in world units. With a size of 100 and a base level of 0.25 it is
    // 25.
    float g = s.y * b;
    BPRailwayParam parameters;
    BPRailwayPathPipe::getParameters(parameters);
    float w = parameters.track_width;
    CGLESFrameBuffer *mask = newColourFrameBuffer(kMaskSize, kMaskSize, CGLESTextureParams::RGBA());
    if (mask == nullptr) {
        return nullptr;
    }
    // Low masks start at 1 and blend with the minimum, so the lowest track wins where stamps
    // overlap. The others start at the base level and blend with the maximum, so the highest wins.
    // The start value must match the blend: a minimum over a low fill would hide the tracks.
    bool low = type == kEditModeRaiseToTracks || type == kEditPassCut;
    const float fill[4] = {low ? 1.0f : b, low ? 1.0f : b, low ? 1.0f : b, 1.0f};
    fillFrameBufferColour(mask, fill);
    int blend = low ? kBlendMin : kBlendMax;
    CGLESTexture *brush = brushTexture();
    // These sizes are divisors below. If one is not positive, or the brush is missing, the mask is
    // returned with its flat fill only.
    if (brush != nullptr && s.x > 0.0f && s.z > 0.0f && s.y > 0.0f && w > 0.0f) {
        GLES2PaintFilter filter;
        // The stamp is six track widths across, converted to mask pixels for each axis separately
        // so that it keeps its proportions on a terrain that is not square. A width of 2 on a side
        // of 1024 gives 6 pixels.
        float brushW = 6.0f * w * kMaskSize / s.x;
        float brushH = 6.0f * w * kMaskSize / s.z;
        for (BPRailwayTrack *track : BPRailwayTrack::getTrackList()) {
            if (track == nullptr) {
                continue;
            }
            float length = track->getPathLength();
            float end = track->getEndTime();
            if (end < 0.0f || !std::isfinite(end) || !std::isfinite(length)) {
                continue;
            }
            // Picks a time step that puts stamps a little less than one track width apart at even
            // speed. With length 90, width 10 and end time 5 the step is 0.5, or 9 units of track,
            // so the wide stamps overlap well.
            float d = end / (length / w + 1.0f);
            // Written as a negation so that NaN is caught too. The step must be positive or the
            // loop would not advance; with an end time of 0 it becomes 1, which gives a single
            // stamp at the start.
            if (!(d > 0.0f)) {
                d = end > 0.0f ? end : 1.0f;
            }
            for (float t = 0.0f; t <= end; t += d) {
                GLKVector3 q = track->getWorldTimePosition(t);
                // The terrain is centred on its position, hence the added half size. The z axis is
                // flipped: on a side of 100 centred at 0, an offset of 25 lands at pixel 384 in x
                // but at 128 in z.
                float cx = (q.x - p.x + s.x * 0.5f) / s.x * kMaskSize;
                float cy = kMaskSize - (q.z - p.z + s.z * 0.5f) / s.z * kMaskSize;
                float y = q.y;
                // The cut pass treats tracks lower than one track width as lying at 0, and the
                // fill pass goes half a width below the track but not under 0. With width 4, a cut
                // turns 3 into 0 and keeps 5, while a fill turns 5 into 3. The raise and lower
                // masks use the track height unchanged.
                if (type == kEditPassCut) {
                    y = q.y < w ? 0.0f : q.y;
                } else if (type == kEditPassFill) {
                    y = std::max(0.0f, q.y - w * 0.5f);
                }
                // Track heights count from the base level. With size 100 and base level 0.25, a
                // track at 10 gives (10 + 25) / 100 * 0.975 = 0.341.
                float h = (y + g) / s.y * 0.975f;
                const float colour[4] = {h, h, h, 1.0f};
                filter.paintBrush(mask, brush, blend, nullptr, cx, cy, brushW, brushH, colour);
                if (d <= 0.0f) {
                    break;
                }
            }
        }
    }
    return mask;
}

// Paints the texture as one brush stamp centred on the frame buffer and as large as it, so a
// texture of another size is stretched to fit. For 256 by 256 the centre is 128, 128.
bool GameAppVTFTerrainNode::copyTextureToFrameBuffer(CGLESFrameBuffer *frameBuffer, CGLESTexture *texture) {
    if (frameBuffer == nullptr || texture == nullptr) {
        return false;
    }
    GLES2PaintFilter filter;
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float w = (float)frameBuffer->getWidth();
    float h = (float)frameBuffer->getHeight();
    // The paint restores the binding it found, so the frame buffer is left unbound.
    return filter.paintBrush(frameBuffer, texture, kBlendCopy, nullptr, w * 0.5f, h * 0.5f, w, h, white);
}

void GameAppVTFTerrainNode::getBrushRect(CGLESFrameBuffer *frameBuffer, GLKVector2 *frameSize, GLKVector2 *centre,
                                         GLKVector2 *size, GLKVector3 point, float radius) const {
    // The outputs are zeroed before any early return, so a caller always reads defined values, and
    // each pointer may be null.
    GLKVector2 zero = GLKVector2Make(0.0f, 0.0f);
    if (frameSize != nullptr) *frameSize = zero;
    if (centre != nullptr) *centre = zero;
    if (size != nullptr) *size = zero;
    if (frameBuffer == nullptr) {
        return;
    }
    float W = (float)frameBuffer->getWidth();
    float H = (float)frameBuffer->getHeight();
    GLKVector3 c;
    GLKVector3 e;
    if (!getWorldBounds(&c, &e) || e.x <= 0.0f || e.z <= 0.0f) {
        return;
    }
    GLKQuaternion q = getRotation();
    // The world offset is held as a quaternion with w = 0 and turned by the inverse of the node's
    // rotation, which gives it in the node's own axes. Its height is dropped because only x and z
    // matter on the map.
    GLKQuaternion offset = GLKQuaternionMake(point.x - c.x, 0.0f, point.z - c.z, 0.0f);
    GLKQuaternion l = GLKQuaternionMultiply(GLKQuaternionMultiply(GLKQuaternionInvert(q), offset), q);
    if (frameSize != nullptr) *frameSize = GLKVector2Make(W, H);
    // With an extent of 200, a buffer 256 wide and a local x of 50, the centre is (100 + 50) / 200
    // * 256 = 192.
    if (centre != nullptr) *centre = GLKVector2Make((e.x * 0.5f + l.x) / e.x * W, (e.z * 0.5f + l.z) / e.z * H);
    if (size != nullptr) *size = GLKVector2Make(radius / e.x * W, radius / e.z * H);
}

// Takes an edit mode and translates it with getStrokeBlendMode, whereas paintTextureOver expects a
// blend mode directly.
bool GameAppVTFTerrainNode::paintBrushAt(CGLESFrameBuffer *frameBuffer, CGLESTexture *brush, int mode,
                                         const GLKMatrix4 *textureMatrix, const float colour[4], GLKVector3 point,
                                         float radius) {
    if (frameBuffer == nullptr || brush == nullptr) {
        return false;
    }
    GLKVector2 frameSize;
    GLKVector2 centre;
    GLKVector2 size;
    getBrushRect(frameBuffer, &frameSize, &centre, &size, point, radius);
    GLES2PaintFilter filter;
    return filter.paintBrush(frameBuffer, brush, getStrokeBlendMode(mode), textureMatrix, centre.x, centre.y, size.x,
                             size.y, colour);
}

bool GameAppVTFTerrainNode::paintTextureOver(CGLESFrameBuffer *frameBuffer, CGLESTexture *texture, int blendMode) {
    GLES2PaintFilter filter;
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    return filter.paintFrameBuffer(frameBuffer, texture, blendMode, nullptr, white);
}

bool GameAppVTFTerrainNode::fillFrameBufferColour(CGLESFrameBuffer *frameBuffer, const float colour[4]) {
    GLES2PaintFilter filter;
    return filter.fillFrameBuffer(frameBuffer, colour);
}

// If image is given, it receives the loaded image and the caller must delete it, even when the
// returned texture is null. It is set to null first, so it is defined on the early return as well.
CGLESTexture *GameAppVTFTerrainNode::loadTextureFromFile(const char *path, HeightImage **image) {
    if (image != nullptr) {
        *image = nullptr;
    }
    CFileUtil::FileInfo info;
    if (path == nullptr || !CFileUtil::GetFileInfo(path, info)) {
        return nullptr;
    }
    HeightImage *loaded = HeightImage::NewImageWithFile(path, 0);
    CGLESTexture *texture = createTextureFromImage(loaded);
    if (image != nullptr) {
        *image = loaded;
    } else {
        delete loaded;
    }
    return texture;
}

CGLESTexture *GameAppVTFTerrainNode::createTextureFromImage(const HeightImage *image) {
    if (image == nullptr) {
        return nullptr;
    }
    return createTextureFromPixels(image->getWidth(), image->getHeight(), image->getBytesPerPixel(),
                                   image->getData());
}

CGLESTexture *GameAppVTFTerrainNode::createTextureFromPixels(int width, int height, int channels,
                                                             const void *pixels) {
    if (width < 1 || height < 1 || pixels == nullptr) {
        return nullptr;
    }
    auto *texture = new CGLESTexture(width, height, channels, pixels);
    // Success needs both a valid object and a valid GL texture behind it. The caller owns the
    // result.
    if (!CGLESTexture::IsValidTexture(texture) || !texture->isValidGLTexture()) {
        delete texture;
        return nullptr;
    }
    return texture;
}

void GameAppVTFTerrainNode::createUniqueName(std::string &out) {
    char text[64];
    // fetch_add returns the old value, so the first name ends in 1. Numbering starts over with
    // each run, so names are unique only within one process.
    long long n = sUniqueNameCounter.fetch_add(1) + 1;
    std::snprintf(text, sizeof text, "GameAppVTFTerrainNode_%lld", n);
    out = text;
}

// ---- layers ----

bool GameAppVTFTerrainNode::setLayerPath(int layer, const std::string &path, const std::string *normal) {
    // The node texture takes the name at once, so that the next question
    // about the layer sees it; without one the name waits for the draw.
    GLES2NodeTexture *texture = getNodeTexture();
    // If there is no node texture, or it refuses the name, the layer falls through to
    // addTextureName below.
    if (texture != nullptr && texture->setTextureName(layer, path)) {
        // An empty name is written when there is no normal map, so the previous texture's normal
        // map does not stay paired with the new one.
        texture->setSecondTextureName(layer, normal != nullptr ? *normal : std::string());
        clearArchiveCache();
        return true;
    }
    return addTextureName(layer, path.c_str(), normal != nullptr ? normal->c_str() : nullptr);
}

bool GameAppVTFTerrainNode::setLayerTextureIndex(int layer, int index) {
    if (index < 0 || index >= kLayerTextureCount) {
        return false;
    }
    // Passes no normal map, unlike setLayerFromTable, which looks for one.
    return setLayerPath(layer, getLayerTexturePaths()[(size_t)index], nullptr);
}

int GameAppVTFTerrainNode::getLayerTextureIndex(int layer) const {
    std::string name;
    if (!getLayerTextureFile(layer, name)) {
        return -1;
    }
    return findLayerTextureIndex(name.c_str());
}

bool GameAppVTFTerrainNode::setLayerTextureFile(int layer, const char *name) {
    int index = findLayerTextureIndex(name);
    if (index < 0) {
        return false;
    }
    return setLayerTextureIndex(layer, index);
}

bool GameAppVTFTerrainNode::getLayerTextureFile(int layer, std::string &out) const {
    out.clear();
    std::string name;
    if (!getTextureName(layer, name) || name.empty()) {
        return false;
    }
    out = GameAppItemRecord::baseName(name);
    return true;
}

void GameAppVTFTerrainNode::setLayerTextures(const std::vector<std::string> &names) {
    std::vector<std::string> paths;
    for (const std::string &name : names) {
        // Empty names are skipped and later ones move up: "a", "", "b" fill layers 0 and 1.
        if (name.empty()) {
            continue;
        }
        int index = findLayerTextureIndex(name.c_str());
        // A name that is not in the table has index -1 and is replaced by the first table entry.
        paths.push_back(getLayerTexturePaths()[(size_t)std::max(index, 0)]);
    }
    clearArchiveCache();
    _layerPreset = -1;
    // With no usable name the current node texture stays, though the cache and the preset have
    // already been reset.
    if (paths.empty()) {
        return;
    }
    // Exactly three paths are padded with an empty fourth; other counts go through as they are.
    if (paths.size() == 3) {
        paths.push_back(std::string());
    }
    std::vector<std::string> normals;
    if (!GameAppTextureNode::findNormalMapFiles(paths, normals)) {
        // A failed search may leave some entries behind, so they are dropped and the layers get no
        // normal maps at all.
        normals.clear();
    }
    setNodeTexture(new GLES2NodeTexture(paths, normals, 4));
}

void GameAppVTFTerrainNode::setDefaultLayerTextures() {
    std::vector<std::string> names;
    for (int i = 0; i < 3; i++) {
        names.push_back(GameAppItemRecord::baseName(getDefaultTextureFile(i)));
    }
    setLayerTextures(names);
}

bool GameAppVTFTerrainNode::nextLayerTexture(int layer) {
    GLES2 *gl = GLES2::getInstance();
    if (gl == nullptr || !gl->isInitialized()) {
        return false;
    }
    int i = getLayerTextureIndex(layer);
    // Steps through the table and wraps from the last entry to 0. A layer with no texture, or one
    // not in the table, also starts at 0.
    return setLayerFromTable(layer, i < 0 ? 0 : (i < kLayerTextureCount - 1 ? i + 1 : 0));
}

// The index is used unchecked, so it must lie within the table; nextLayerTexture only passes
// values that do.
bool GameAppVTFTerrainNode::setLayerFromTable(int layer, int index) {
    const std::string &path = getLayerTexturePaths()[(size_t)index];
    std::string normal;
    bool hasNormal = GameAppTextureNode::findNormalMapFile(path, normal);
    return setLayerPath(layer, path, hasNormal ? &normal : nullptr);
}
