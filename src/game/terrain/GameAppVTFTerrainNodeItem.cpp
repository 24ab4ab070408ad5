// The terrain node's "vtrn" item (its grid, place, height image and layer
// names) with the archive cache that holds it, and the layout document's
// "VTrn" section around it.
#include "game/terrain/GameAppVTFTerrainNode.h"

#include "game/world/GameAppBPWorld.h"
#include "game/base/GameAppItemRecord.h"
#include "game/base/GameAppItemRecordLayouts.h"
#include "game/terrain/GameAppTerrainNode.h"
#include "game/terrain/GameAppTextureNode.h"

#include "core/CMisc.h"
#include "core/PngImageUtil.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>

namespace {

// Layer names lie in fixed slots of this many bytes, so layer 2's name starts at byte 512 of the
// names block. Both archive and parseItem step by it, so another value would change the stored
// format.
constexpr int kNameSlot = 256;
// Two bytes under the slot size: a name of 254 bytes or more is cut to 254 and still leaves zeros
// behind it in its slot, which is where parseItem stops reading.
constexpr int kMaxNameLength = 254;

namespace VTFTerrainItem = GameAppItemRecord::VTFTerrainItem;
namespace VTFTerrainSection = GameAppItemRecord::VTFTerrainSection;

// Turns down NaN and both infinities. Range tests alone would not do: an infinite size is greater
// than zero and would pass the size test in parseItem.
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
    // Cleared before the test, so a caller gets an empty string and not its old bytes when there
    // is no cache.
    out.clear();
    if (_archiveCache.empty()) {
        return false;
    }
    out = _archiveCache;
    return true;
}

// The cache has to go first, since archive hands back cached bytes whenever there are any. The
// scratch string is thrown away; what counts is that archive stores its result in the cache.
void GameAppVTFTerrainNode::updateArchiveCache() {
    clearArchiveCache();
    std::string scratch;
    archive(scratch);
}

// Builds the item as header, image block and names block, one straight after the other, and writes
// their offsets and sizes into the header. Cached bytes are returned as they stand, so a change to
// the node shows only once the cache has been cleared.
bool GameAppVTFTerrainNode::archive(std::string &out) {
    if (!_archiveCache.empty()) {
        out = _archiveCache;
        return true;
    }
    // The heights as a "txim" block; none without them.
    std::string image;
    HeightImage::ArchiveImage(_heightImage.get(), image);
    std::string names;
    if (getNodeTexture() != nullptr) {
        // Filled with zeros, so each name is followed by a zero byte and a layer without a texture
        // file reads back as an empty name. The writer below works directly in this buffer, so the
        // string must not be resized while it is in use.
        names.assign(kNamesBlockSize, '\0');
        GameAppItemRecord::Writer block(reinterpret_cast<uint8_t *>(names.data()), kNamesBlockSize);
        for (int layer = 0; layer < 3; layer++) {
            std::string name;
            if (getLayerTextureFile(layer, name)) {
                const int64_t n = std::min((int64_t)name.size(), (int64_t)kMaxNameLength);
                block.putBytes({(int64_t)layer * kNameSlot, n}, name.data());
            }
        }
    } else {
        // The item is still written, with a names size of 0. On reading, parseItem then reports no
        // names and unarchive lays the default layer textures.
        CMisc::Print("!!Error GameAppVTFTerrainNode::archive : No nodeTexture\n");
    }
    GLKVector3 centre = getPlanePosition();
    GLKVector2 textureScale = getMeshScale();
    uint8_t bytes[kItemHeaderSize] = {};
    GameAppItemRecord::Writer head(bytes, kItemHeaderSize);
    head.putTag(VTFTerrainItem::kTag);
    // The length covers the header and both blocks; parseSection uses it to check that the item
    // fits and to step to the next one.
    head.putInt(GameAppItemRecord::ItemHead::kLength, (uint32_t)(kItemHeaderSize + image.size() + names.size()));
    GLKVector3 position = getPosition();
    GLKQuaternion rotation = getRotation();
    _storedPose.pickForWriting(position, rotation);
    head.putPose(VTFTerrainItem::kPose, position, rotation, getScale());
    head.putVector(VTFTerrainItem::kSize, getSize());
    head.putInt(VTFTerrainItem::kColumns, (uint32_t)getColumnCount());
    head.putInt(VTFTerrainItem::kRows, (uint32_t)getRowCount());
    head.putVector(VTFTerrainItem::kPlaneCentre, centre);
    head.putFloat(VTFTerrainItem::kTextureScale[0], textureScale.x);
    head.putFloat(VTFTerrainItem::kTextureScale[1], textureScale.y);
    // With no heights the image size is 0 and the names block takes this same offset, so a reader
    // has to go by the size to know whether there is an image.
    head.putInt(VTFTerrainItem::kImageOffset, kItemHeaderSize);
    head.putInt(VTFTerrainItem::kImageSize, (uint32_t)image.size());
    head.putInt(VTFTerrainItem::kNamesOffset, (uint32_t)(kItemHeaderSize + image.size()));
    head.putInt(VTFTerrainItem::kNamesSize, (uint32_t)names.size());
    // Zero for layers named in the names block; otherwise the preset's
    // number from 1 (a reader that knows no presets reads the names).
    head.putInt(VTFTerrainItem::kLayerPreset, (uint32_t)(_layerPreset + 1));
    out.clear();
    out.reserve((size_t)kItemHeaderSize + image.size() + names.size());
    out.append(reinterpret_cast<const char *>(bytes), kItemHeaderSize);
    out += image;
    out += names;
    // From here on archive and getArchiveCache return these same bytes until the cache is cleared.
    setArchiveCache(out);
    return true;
}

// Reads either PNG data or an archived image block and gives null for whatever fails on the way.
// The caller owns the returned image; parseItem puts it straight into a smart pointer.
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
        if (PngImageUtil::DecodePngDataQuietly(bytes, (long)length, &w, &h, &b, pixels) != 1) {
            return nullptr;
        }
        // Tested before NewImage is given the numbers, so an image with an empty or oversized
        // side, or a b other than 3 or 4, is never built.
        if (w < 1 || h < 1 || w > kMaxImageSide || h > kMaxImageSide || (b != 3 && b != 4)) {
            return nullptr;
        }
        image.reset(HeightImage::NewImage(w, h, b, pixels.data(), (int64_t)pixels.size()));
    } else {
        // Starts as null, so a block that yields no image ends at the null test below.
        HeightImage *block = nullptr;
        HeightImage::UnarchiveImage(std::string(reinterpret_cast<const char *>(bytes), (size_t)length), &block);
        // Owned from here on, so the early return for an oversized image frees it.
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

// Reads and checks an item without touching any node, so a caller can test the bytes first. False
// means that the item as a whole is refused, and out may then be partly filled. Heights or names
// that cannot be read do not fail the item; they only leave image null or hasNames false.
bool GameAppVTFTerrainNode::parseItem(const uint8_t *bytes, int64_t length, ParsedItem &out) {
    const GameAppItemRecord::Reader record(bytes, length);
    // The fixed header must be there in full before its fields are read.
    if (!record.holds(kItemHeaderSize)) {
        return false;
    }
    CMISC_FAIL_IF_MSG(!record.hasTag(VTFTerrainItem::kTag), "the terrain item is not tagged \"vtrn\"", false);
    GameAppItemRecord::getGrid(record, VTFTerrainItem::kGrid, out);
    if (!finiteAll({out.position.x, out.position.y, out.position.z, out.rotation.x, out.rotation.y, out.rotation.z,
                    out.rotation.w, out.scale, out.size.x, out.size.y, out.size.z, out.textureScale.x,
                    out.textureScale.y})) {
        return false;
    }
    out.rotation = GameAppItemRecord::cleanRotation(out.rotation);
    if (!GameAppItemRecord::checkInsideWorld(out.position, "GameAppVTFTerrainNode::parseItem", "terrain")) {
        return false;
    }
    if (!(out.size.x > 0.0f && out.size.y > 0.0f && out.size.z > 0.0f) || out.columns < 1 || out.rows < 1 ||
        out.columns > kMaxGrid || out.rows > kMaxGrid) {
        return false;
    }
    // Cells so small that their texture scale is no finite number: such a
    // terrain could not be written back as one that reads again.
    const GLKVector2 textureScale = GameAppTextureNode::calcPlaneTextureScale(std::max(out.columns, out.rows),
                                                                              GLKVector2Make(out.size.x, out.size.z));
    if (!std::isfinite(textureScale.x) || !std::isfinite(textureScale.y)) {
        return false;
    }
    int64_t imageOffset = record.getInt(VTFTerrainItem::kImageOffset);
    int64_t imageSize = record.getInt(VTFTerrainItem::kImageSize);
    int64_t namesOffset = record.getInt(VTFTerrainItem::kNamesOffset);
    int64_t namesSize = record.getInt(VTFTerrainItem::kNamesSize);
    // Set from the size alone, before decoding. It lets callers tell an item without heights from
    // one whose heights could not be read, which has this set and a null image.
    out.hasImageBlock = imageSize >= 1;
    out.image.reset();
    // The block must start behind the header and end inside the item. Comparing the size with what
    // is left avoids adding two stored numbers: with a length of 1000 and an offset of 900, at
    // most 100 bytes are accepted.
    if (imageSize >= 1 && imageOffset >= kItemHeaderSize && imageOffset <= length && imageSize <= length - imageOffset) {
        out.image.reset(decodeHeightImage(record.getBytes({imageOffset, imageSize}), imageSize));
    }
    const int32_t preset = record.getInt(VTFTerrainItem::kLayerPreset);
    // Undoes the shift by one made in archive: a stored 3 becomes preset index 2, while 0 or a
    // number above the preset count becomes -1, meaning no preset.
    out.preset = preset >= 1 && preset <= GameAppTerrainNode::getPresetCount() ? preset - 1 : -1;
    out.hasNames = false;
    out.names.clear();
    // A names block of another size is ignored whole, since the slots could not be told apart.
    if (namesSize == kNamesBlockSize && namesOffset >= kItemHeaderSize && namesOffset <= length &&
        namesSize <= length - namesOffset) {
        out.hasNames = true;
        // Reads four slots although archive fills only the first three, so names has four entries
        // whenever hasNames is true.
        for (int slot = 0; slot < 4; slot++) {
            const char *start =
                reinterpret_cast<const char *>(record.getBytes({namesOffset + (int64_t)slot * kNameSlot, kNameSlot}));
            size_t n = 0;
            // Stops at 255 bytes even without a zero, so a full slot does not run on into the next
            // one.
            while (n < (size_t)kNameSlot - 1 && start[n] != '\0') {
                n++;
            }
            out.names.emplace_back(start, n);
        }
    }
    return true;
}

// Fills this node from an item. Nothing on the node changes unless parseItem accepts the bytes.
// True means that heights were loaded; false is returned both for a refused item and for a terrain
// that was set up without heights.
bool GameAppVTFTerrainNode::unarchive(const uint8_t *bytes, int64_t length) {
    ParsedItem item;
    if (!parseItem(bytes, length, item)) {
        return false;
    }
    // The mesh is rebuilt from the new grid at set-up (or at once when set up).
    BPPlaneSurface::setPlaneGrid(item.columns, item.rows, item.size);
    if (item.position.y < 0.0f) {
        // The depth below zero as a share of the height: a y of -2 with a height of 8 gives 0.25.
        // parseItem has made sure that the height is above zero.
        _baseLevel = -item.position.y / item.size.y;
    }
    setPosition(item.position);
    setRotation(item.rotation);
    setScale(item.scale);
    // Keeps the pose as it was read; archive consults it before writing the pose again.
    _storedPose.store(item.position, item.rotation);
    // A terrain that is filled again may still hold its earlier heights, so they go before the
    // branches below decide what follows.
    releaseHeightImage();
    bool result = false;
    if (!item.hasImageBlock) {
        requestClear(false, false);
    } else if (item.image != nullptr) {
        _heightImage = std::move(item.image);
        _heightImageVersion++;
        // The cached item holds the earlier heights and would otherwise be handed out by archive.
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
    // The preset goes on after the names because it may replace the layer files; the loop then
    // compares each name with the file now in place and sets only those that differ.
    if (item.preset >= 0 && isVTFTerrainAvailable()) {
        GameAppTerrainNode::selectPresetIndex(item.preset);
        applyTerrainPreset(this);
        // Layers stepped after the preset was laid keep their own files.
        for (int layer = 0; layer < 3 && layer < (int)item.names.size(); layer++) {
            std::string current;
            getLayerTextureFile(layer, current);
            if (!item.names[layer].empty() && item.names[layer] != current) {
                // A negative index from the lookup becomes 0, so the layer takes the table's first
                // entry.
                setLayerFromTable(layer, std::max(findLayerTextureIndex(item.names[layer].c_str()), 0));
            }
        }
    }
    // A read terrain gets the texture scale of a new one of its grid.
    setMeshScale(GameAppTextureNode::calcPlaneTextureScale(std::max(item.columns, item.rows),
                                                           GLKVector2Make(item.size.x, item.size.z)));
    // Comes last, so that the mesh is rebuilt with the grid and texture scale set above.
    if (isSetUp()) {
        rebuildPlaneMesh();
    }
    return result;
}

// ---- the "VTrn" section ----

bool GameAppVTFTerrainNode::archiveVTFTerrainSection(BPWorld *world, std::string &out) {
    // A world of another class gives false and leaves out untouched. For a game world the result
    // is true even without a terrain: the section then has no item and a count of 0.
    auto *gameWorld = dynamic_cast<GameAppBPWorld *>(world);
    if (gameWorld == nullptr) {
        return false;
    }
    std::string item;
    int count = 0;
    auto *terrain = dynamic_cast<GameAppVTFTerrainNode *>(gameWorld->getTerrainNode());
    if (terrain != nullptr) {
        // Forces archive to build the item from the node's present state.
        terrain->clearArchiveCache();
        if (terrain->archive(item)) {
            count = 1;
        } else {
            item.clear();
        }
    }
    out.clear();
    GameAppItemRecord::appendSection(out, VTFTerrainSection::kTag, kSectionHeaderSize, item, (uint32_t)count);
    return true;
}

// Walks the items by their stored lengths until it meets a "vtrn" item. The two outputs are set
// only when it returns true.
bool GameAppVTFTerrainNode::parseSection(const uint8_t *bytes, int64_t length, int64_t *itemOffset,
                                         int64_t *itemSize) {
    const GameAppItemRecord::Reader section(bytes, length);
    if (!section.holds(kSectionHeaderSize) || !section.hasTag(VTFTerrainSection::kTag) ||
        section.getInt(GameAppItemRecord::SectionHead::kHeadSize) != kSectionHeaderSize) {
        return false;
    }
    int64_t count = section.getInt(GameAppItemRecord::ItemList::kItemCount);
    if (count < 1) {
        return false;
    }
    int64_t offset = section.getInt(GameAppItemRecord::ItemList::kFirstItem);
    // Only the first item is used; one with another tag is passed over.
    for (int64_t i = 0; i < count && i < 1024; i++) {
        // At least 8 bytes must be left for the start of an item: in a section of 100 bytes, 92 is
        // the last offset accepted.
        if (offset < kSectionHeaderSize || offset > length - 8) {
            return false;
        }
        const GameAppItemRecord::Reader record = section.at(offset);
        int64_t size = record.getInt(GameAppItemRecord::ItemHead::kLength);
        // The lower bound also keeps the walk moving, as a length of 0 would read the same item
        // again and again.
        if (size < 8 || size > length - offset) {
            return false;
        }
        if (record.hasTag(VTFTerrainItem::kTag)) {
            CMISC_REPORT_IF(count > 1,
                            "the terrain section counts more than one item; only the first \"vtrn\" item is read");
            *itemOffset = offset;
            *itemSize = size;
            return true;
        }
        offset += size;
    }
    return false;
}

// Finds the item, checks it in full and only then touches the world, so a refused item adds no
// terrain node. True means that the terrain was filled with heights.
bool GameAppVTFTerrainNode::unarchiveVTFTerrainSection(BPWorld *world, const uint8_t *bytes, int64_t length) {
    auto *gameWorld = dynamic_cast<GameAppBPWorld *>(world);
    if (gameWorld == nullptr || bytes == nullptr || !isVTFTerrainAvailable()) {
        return false;
    }
    int64_t offset = 0;
    int64_t size = 0;
    if (!parseSection(bytes, length, &offset, &size)) {
        // A layout without a terrain writes the section with no item; any
        // other section that cannot be read leaves the terrain out.
        const GameAppItemRecord::Reader section(bytes, length);
        const bool empty = section.holds(kSectionHeaderSize) && section.hasTag(VTFTerrainSection::kTag) &&
                           section.getInt(GameAppItemRecord::SectionHead::kHeadSize) == kSectionHeaderSize &&
                           section.getInt(GameAppItemRecord::ItemList::kItemCount) == 0;
        if (!empty) GameAppItemRecord::noteSkippedItem();
        return false;
    }
    const GameAppItemRecord::Reader item = GameAppItemRecord::Reader(bytes, length).at(offset, size);
    // Used only for checking; unarchive parses the same bytes again for the node.
    ParsedItem check;
    if (!parseItem(item.data(), item.length(), check)) {
        GameAppItemRecord::noteSkippedItem();
        return false;
    }
    // Heights that cannot be read are left out: the terrain is laid flat.
    if (check.hasImageBlock && check.image == nullptr) GameAppItemRecord::noteSkippedItem();
    // Looked up among the world's nodes (and cached): a terrain read earlier
    // is filled again, never joined by a second one.
    auto *terrain = dynamic_cast<GameAppVTFTerrainNode *>(gameWorld->findGameNode(GameAppBPWorld::kGameNodeTerrain));
    if (terrain == nullptr) {
        terrain = GLES2Object::create<GameAppVTFTerrainNode>();
        gameWorld->addNodeNow(terrain);
        // The result is not needed; the lookup is repeated so that the world caches the node just
        // added.
        gameWorld->findGameNode(GameAppBPWorld::kGameNodeTerrain);
    }
    bool result = terrain->unarchive(item.data(), item.length());
    // The item has passed parseItem above, so false here means that its heights are absent or
    // unreadable. The terrain stays in the world all the same.
    if (!result) {
        terrain->requestClear(true, false);
    }
    return result;
}
