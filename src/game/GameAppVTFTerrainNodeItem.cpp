// The terrain node's "vtrn" item (its grid, place, height image and layer
// names) with the archive cache that holds it, and the layout document's
// "VTrn" section around it.
#include "game/GameAppVTFTerrainNode.h"

#include "game/GameAppBPWorld.h"
#include "game/GameAppItemRecord.h"
#include "game/GameAppTerrainNode.h"
#include "game/GameAppTextureNode.h"

#include "core/CMisc.h"
#include "core/PngImageUtil.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>

namespace {

constexpr uint32_t kVTFTerrainSectionTag = 0x5654726E; // "VTrn"
constexpr uint32_t kVTFTerrainItemTag = 0x7674726E;    // "vtrn"
// A names block is read as four slots of this many bytes, so layer 2 starts at byte 512. The
// writer and parseItem both step by it.
constexpr int kNameSlot = 256;
// Two less than a slot, so even the longest stored name is followed by zero bytes and parseItem
// finds its end inside the slot.
constexpr int kMaxNameLength = 254;

using GameAppItemRecord::appendFloat;
using GameAppItemRecord::appendInt;
void putZeros(std::string &out, size_t count) { out.append(count, '\0'); }
using GameAppItemRecord::getFloat;
using GameAppItemRecord::getInt;

bool finiteAll(std::initializer_list<float> values) {
    for (float v : values) {
        if (!std::isfinite(v)) {
            return false;
        }
    }
    return true;
}

} // namespace

// ---- the "vtrn" item ----

bool GameAppVTFTerrainNode::getArchiveCache(std::string &out) const {
    // The output is emptied even when there is no cache, so a caller never keeps stale bytes after
    // a false.
    out.clear();
    if (_archiveCache.empty()) {
        return false;
    }
    out = _archiveCache;
    return true;
}

void GameAppVTFTerrainNode::updateArchiveCache() {
    // archive() hands back a cache that isn't empty as it stands, so the old one has to go first
    // or nothing would be rebuilt. The scratch copy is dropped; the result that counts is the one
    // archive() stores through setArchiveCache.
    clearArchiveCache();
    std::string scratch;
    archive(scratch);
}

bool GameAppVTFTerrainNode::archive(std::string &out) {
    // A cached item is returned without looking at the node, so whatever changes archived state
    // must clear the cache before the next call.
    if (!_archiveCache.empty()) {
        out = _archiveCache;
        return true;
    }
    // The heights as a "txim" block; none without them.
    std::string image;
    HeightImage::ArchiveImage(_heightImage.get(), image);
    std::string names;
    // Without a node texture the names block stays empty and its size is written as 0. parseItem
    // then leaves hasNames false and unarchive falls back to the default layer textures.
    if (getNodeTexture() != nullptr) {
        // The block starts as all zeros, so a layer without a file reads back as an empty name and
        // a copied name needs no terminator of its own.
        names.assign(kNamesBlockSize, '\0');
        for (int layer = 0; layer < 3; layer++) {
            std::string name;
            if (getLayerTextureFile(layer, name)) {
                size_t n = std::min(name.size(), (size_t)kMaxNameLength);
                std::memcpy(&names[(size_t)(layer * kNameSlot)], name.data(), n);
            }
        }
    } else {
        CMisc::Print("!!Error GameAppVTFTerrainNode::archive : No nodeTexture\n");
    }
    GLKVector3 position = getPosition();
    GLKQuaternion rotation = getRotation();
    GLKVector3 size = getSize();
    GLKVector3 centre = getPlanePosition();
    GLKVector2 textureScale = getMeshScale();
    out.clear();
    out.reserve((size_t)kItemHeaderSize + image.size() + names.size());
    appendInt(out, (int32_t)kVTFTerrainItemTag);
    // The length of the whole item, header included; parseSection uses it to step to the next
    // item.
    appendInt(out, (int32_t)(kItemHeaderSize + image.size() + names.size()));
    GameAppItemRecord::appendPose(out, position, rotation, getScale());
    appendFloat(out, size.x);
    appendFloat(out, size.y);
    appendFloat(out, size.z);
    appendInt(out, getColumnCount());
    appendInt(out, getRowCount());
    appendFloat(out, centre.x);
    appendFloat(out, centre.y);
    appendFloat(out, centre.z);
    appendFloat(out, textureScale.x);
    appendFloat(out, textureScale.y);
    // Offsets count from the start of the item, not of the section. The image follows the header
    // and the names follow the image, so an image of 1000 bytes puts the names at kItemHeaderSize
    // + 1000.
    appendInt(out, kItemHeaderSize);
    appendInt(out, (int32_t)image.size());
    appendInt(out, (int32_t)(kItemHeaderSize + image.size()));
    appendInt(out, (int32_t)names.size());
    // Zero for layers named in the names block; otherwise the preset's
    // number from 1 (a reader that knows no presets reads the names).
    appendInt(out, _layerPreset + 1);
    // The fields above fill bytes 0 to 99, so this padding ends the header at 216. That sum has to
    // equal kItemHeaderSize, because the image offset written above relies on it.
    putZeros(out, 116);
    out += image;
    out += names;
    setArchiveCache(out);
    return true;
}

// Accepts either a PNG or an archived image block, told apart by the leading bytes. The caller
// owns the returned image; null stands for every kind of failure, including an image without data
// or with a side above kMaxImageSide.
GameAppVTFTerrainNode::HeightImage *GameAppVTFTerrainNode::decodeHeightImage(const uint8_t *bytes, int64_t length) {
    if (bytes == nullptr || length <= 0) {
        return nullptr;
    }
    std::unique_ptr<HeightImage> image;
    if (PngImageUtil::IsPngData(bytes, (long)length)) {
        int w = 0;
        int h = 0;
        int b = 0;
        std::string pixels;
        if (PngImageUtil::DecodePngData(bytes, (long)length, &w, &h, &b, pixels) != 1) {
            return nullptr;
        }
        if (w < 1 || h < 1 || w > kMaxImageSide || h > kMaxImageSide || (b != 3 && b != 4)) {
            return nullptr;
        }
        image.reset(HeightImage::NewImage(w, h, b, pixels.data(), (int64_t)pixels.size()));
    } else {
        HeightImage *block = nullptr;
        HeightImage::UnarchiveImage(std::string(reinterpret_cast<const char *>(bytes), (size_t)length), &block);
        image.reset(block);
        if (image != nullptr && (image->getWidth() > kMaxImageSide || image->getHeight() > kMaxImageSide)) {
            return nullptr;
        }
    }
    if (image == nullptr || !image->hasData()) {
        return nullptr;
    }
    return image.release();
}

// Only fills the parsed record and touches no node, which lets unarchiveVTFTerrainSection use it
// as a trial run. After a false the record may be partly filled and must not be used.
bool GameAppVTFTerrainNode::parseItem(const uint8_t *bytes, int64_t length, ParsedItem &out) {
    // This minimum length covers the reads at fixed offsets below, the last of which is the preset
    // at byte 96.
    if (bytes == nullptr || length < kItemHeaderSize) {
        return false;
    }
    CMISC_FAIL_IF_MSG((uint32_t)getInt(bytes, 0) != kVTFTerrainItemTag, "the terrain item is not tagged \"vtrn\"",
                      false);
    out.position = GameAppItemRecord::getVector(bytes + 8);
    out.rotation = GameAppItemRecord::getQuaternion(bytes + 20);
    out.scale = getFloat(bytes, 36);
    out.size = GLKVector3Make(getFloat(bytes, 40), getFloat(bytes, 44), getFloat(bytes, 48));
    out.columns = getInt(bytes, 52);
    out.rows = getInt(bytes, 56);
    out.textureScale = GLKVector2Make(getFloat(bytes, 72), getFloat(bytes, 76));
    if (!finiteAll({out.position.x, out.position.y, out.position.z, out.rotation.x, out.rotation.y, out.rotation.z,
                    out.rotation.w, out.scale, out.size.x, out.size.y, out.size.z, out.textureScale.x,
                    out.textureScale.y})) {
        return false;
    }
    if (!GameAppItemRecord::checkInsideWorld(out.position, "GameAppVTFTerrainNode::parseItem", "terrain")) {
        return false;
    }
    // The height must be above zero because unarchive divides by it to get the base level.
    if (!(out.size.x > 0.0f && out.size.y > 0.0f && out.size.z > 0.0f) || out.columns < 1 || out.rows < 1 ||
        out.columns > kMaxGrid || out.rows > kMaxGrid) {
        return false;
    }
    int64_t imageOffset = getInt(bytes, 80);
    int64_t imageSize = getInt(bytes, 84);
    int64_t namesOffset = getInt(bytes, 88);
    int64_t namesSize = getInt(bytes, 92);
    // Kept apart from the decoded image: a block that is announced but out of bounds or
    // undecodable leaves hasImageBlock true and image null, and unarchive treats that differently
    // from an item with no block.
    out.hasImageBlock = imageSize >= 1;
    out.image.reset();
    // The size is compared with what remains after the offset, so no sum can run past the end.
    // With length 1216 and offset 216, a size of 1000 passes and 1001 does not.
    if (imageSize >= 1 && imageOffset >= kItemHeaderSize && imageOffset <= length && imageSize <= length - imageOffset) {
        out.image.reset(decodeHeightImage(bytes + imageOffset, imageSize));
    }
    const int32_t preset = getInt(bytes, 96);
    // Stored numbers start at 1, so 3 becomes index 2; 0 or a number beyond the preset count
    // becomes -1, meaning no preset.
    out.preset = preset >= 1 && preset <= GameAppTerrainNode::getPresetCount() ? preset - 1 : -1;
    out.hasNames = false;
    out.names.clear();
    if (namesSize == kNamesBlockSize && namesOffset >= kItemHeaderSize && namesOffset <= length &&
        namesSize <= length - namesOffset) {
        out.hasNames = true;
        for (int slot = 0; slot < 4; slot++) {
            const char *start = reinterpret_cast<const char *>(bytes + namesOffset + slot * kNameSlot);
            size_t n = 0;
            // Stops at 255 characters, so a slot without a zero byte can't run into the next one.
            while (n < (size_t)kNameSlot - 1 && start[n] != '\0') {
                n++;
            }
            out.names.emplace_back(start, n);
        }
    }
    return true;
}

// True means a height image was taken over, not merely that the item was valid. An item without a
// usable image still sets grid, pose and layers but returns false, and a failed parse returns
// false before anything changes.
bool GameAppVTFTerrainNode::unarchive(const uint8_t *bytes, int64_t length) {
    ParsedItem item;
    if (!parseItem(bytes, length, item)) {
        return false;
    }
    // The mesh is rebuilt from the new grid at set-up (or at once when set up).
    BPPlaneSurface::setPlaneGrid(item.columns, item.rows, item.size);
    if (item.position.y < 0.0f) {
        // The share of the height range below world height 0: y = -10 with a height of 50 gives
        // 0.2.
        _baseLevel = -item.position.y / item.size.y;
    }
    setPosition(item.position);
    setRotation(item.rotation);
    setScale(item.scale);
    releaseHeightImage();
    bool result = false;
    if (!item.hasImageBlock) {
        requestClear(false, false);
    } else if (item.image != nullptr) {
        _heightImage = std::move(item.image);
        _heightImageVersion++;
        clearArchiveCache();
        requestUpload(true);
        result = true;
    } else {
        requestClear(true, true);
    }
    if (!item.hasNames) {
        setDefaultLayerTextures();
    } else {
        setLayerTextures(item.names);
    }
    // Runs after the names are set, since applying the preset lays its own layers; the loop below
    // then puts back stored names that differ. Without a names block the loop has nothing to
    // visit.
    if (item.preset >= 0 && isVTFTerrainAvailable()) {
        GameAppTerrainNode::selectPresetIndex(item.preset);
        applyTerrainPreset(this);
        // Layers stepped after the preset was laid keep their own files.
        for (int layer = 0; layer < 3 && layer < (int)item.names.size(); layer++) {
            std::string current;
            getLayerTextureFile(layer, current);
            if (!item.names[layer].empty() && item.names[layer] != current) {
                // A name the table doesn't know gives a negative index, which is raised to 0, so
                // the layer takes the first table entry.
                setLayerFromTable(layer, std::max(findLayerTextureIndex(item.names[layer].c_str()), 0));
            }
        }
    }
    // A read terrain gets the texture scale of a new one of its grid.
    setMeshScale(GameAppTextureNode::calcPlaneTextureScale(std::max(item.columns, item.rows),
                                                           GLKVector2Make(item.size.x, item.size.z)));
    if (isSetUp()) {
        rebuildPlaneMesh();
    }
    return result;
}

// ---- the "VTrn" section ----

bool GameAppVTFTerrainNode::archiveVTFTerrainSection(BPWorld *world, std::string &out) {
    auto *gameWorld = dynamic_cast<GameAppBPWorld *>(world);
    if (gameWorld == nullptr) {
        return false;
    }
    std::string item;
    int count = 0;
    // No terrain, or one of another class, gives null here. The section is still written, with a
    // count of 0, which parseSection later turns down.
    auto *terrain = dynamic_cast<GameAppVTFTerrainNode *>(gameWorld->getTerrainNode());
    if (terrain != nullptr) {
        // Forces archive() to build the item from the node's present state instead of returning an
        // earlier cache.
        terrain->clearArchiveCache();
        if (terrain->archive(item)) {
            count = 1;
        } else {
            item.clear();
        }
    }
    out.clear();
    appendInt(out, (int32_t)kVTFTerrainSectionTag);
    appendInt(out, (int32_t)(kSectionHeaderSize + item.size()));
    appendInt(out, kSectionHeaderSize);
    // The offset of the first item, which sits right behind the header; parseSection starts its
    // walk from this field.
    appendInt(out, kSectionHeaderSize);
    appendInt(out, (int32_t)item.size());
    appendInt(out, count);
    // Six integers and this padding make 88 bytes, which has to match kSectionHeaderSize.
    putZeros(out, 64);
    out += item;
    return true;
}

// Finds the first "vtrn" item by hopping from item to item. The two outputs are written only on
// success.
bool GameAppVTFTerrainNode::parseSection(const uint8_t *bytes, int64_t length, int64_t *itemOffset,
                                         int64_t *itemSize) {
    if (bytes == nullptr || length < kSectionHeaderSize || (uint32_t)getInt(bytes, 0) != kVTFTerrainSectionTag ||
        getInt(bytes, 8) != kSectionHeaderSize) {
        return false;
    }
    int64_t count = getInt(bytes, 20);
    if (count < 1) {
        return false;
    }
    CMISC_REPORT_IF(count > 1, "the terrain section counts more than one item; only the first \"vtrn\" item is read");
    int64_t offset = getInt(bytes, 12);
    // Only the first item is used; one with another tag is passed over.
    for (int64_t i = 0; i < count && i < 1024; i++) {
        // An item needs at least 8 bytes left for its tag and size, both of which are read next.
        if (offset < kSectionHeaderSize || offset > length - 8) {
            return false;
        }
        int64_t size = getInt(bytes, offset + 4);
        // A size below 8 could leave the walk standing still or send it backwards, so it ends the
        // search.
        if (size < 8 || size > length - offset) {
            return false;
        }
        if ((uint32_t)getInt(bytes, offset) == kVTFTerrainItemTag) {
            *itemOffset = offset;
            *itemSize = size;
            return true;
        }
        offset += size;
    }
    return false;
}

bool GameAppVTFTerrainNode::unarchiveVTFTerrainSection(BPWorld *world, const uint8_t *bytes, int64_t length) {
    auto *gameWorld = dynamic_cast<GameAppBPWorld *>(world);
    if (gameWorld == nullptr || bytes == nullptr || !isVTFTerrainAvailable()) {
        return false;
    }
    int64_t offset = 0;
    int64_t size = 0;
    if (!parseSection(bytes, length, &offset, &size)) {
        return false;
    }
    ParsedItem check;
    // Tried before any node is looked up or created, so a bad item leaves the world as it was.
    if (!parseItem(bytes + offset, size, check)) {
        return false;
    }
    // Looked up among the world's nodes (and cached): a terrain read earlier
    // is filled again, never joined by a second one.
    auto *terrain = dynamic_cast<GameAppVTFTerrainNode *>(gameWorld->findGameNode(GameAppBPWorld::kGameNodeTerrain));
    if (terrain == nullptr) {
        terrain = GLES2Object::create<GameAppVTFTerrainNode>();
        gameWorld->addNodeNow(terrain);
        // Called for its effect, not its result: the lookup caches the node just added.
        gameWorld->findGameNode(GameAppBPWorld::kGameNodeTerrain);
    }
    bool result = terrain->unarchive(bytes + offset, size);
    // The item has already passed parseItem, so false here means it brought no usable height
    // image. The terrain stays in the world with its new grid and layers, and a clear of its
    // heights is requested.
    if (!result) {
        terrain->requestClear(true, false);
    }
    return result;
}
