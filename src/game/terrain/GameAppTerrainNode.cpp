/*
 * Builds, draws, saves and reads the older railway terrain, and holds the height map and texture
 * preset choices behind it. When a layout is read, parseSection finds the items, parseItem checks
 * each one, and the node made from it keeps the raw bytes until setupOnGLThread applies placement
 * and mesh through unarchive; archive and archiveTerrainSection write the same layout back. The
 * current height map, preset and base texture are shared values, not members of a node. Changing
 * them alters no surface by itself: the preset has to be applied to the surfaces again afterwards.
 */
#include "game/terrain/GameAppTerrainNode.h"

#include "game/world/GameAppBPWorld.h"
#include "game/base/GameAppIFServices.h"
#include "game/base/GameAppItemRecord.h"
#include "game/base/GameAppItemRecordLayouts.h"
#include "game/base/GameAppResourseManager.h"
#include "game/structures/GameAppStructureNode.h"
#include "game/terrain/GameAppTextureNode.h"
#include "game/terrain/GameAppVTFTerrainNode.h"
#include "game/base/GameAppValues.h"

#include "core/CFileUtil.h"
#include "core/CMisc.h"
#include "core/GLES2.h"
#include "render/GLES2Renderer.h"
#include "scene/GLES2NodeShader.h"
#include "scene/GLES2NodeTexture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Bare file names, indexed 0 to 3 by heightMapIndex; a caller turns one into a full path with
// texturePath before loading it.
const char *const kHeightMaps[4] = {"terrain_hightmap_01.png", "terrain_hightmap_02.png", "terrain_hightmap_03.png",
                                    "terrain_hightmap_04.png"};
// The first name of a row is used just to fill an empty base texture, the next two are the second
// and third layers, and an empty fourth name means that the preset has no extra layer.
// buildPresetRecord puts "1003.png" between the third and the fourth.
const GameAppTerrainNode::Preset kPresets[4] = {
    {"terrain_0002.png", "terrain_1000.png", "terrain_0008.png", "1032.png"},
    {"terrain_0002.png", "terrain_2002.png", "terrain_0002.png", ""},
    {"terrain_0002.png", "terrain_1031.png", "terrain_grass_000308.png", ""},
    {"terrain_0002.png", "terrain_1004.png", "terrain_1006.png", ""},
};

// The height map, the preset and the base texture, among the game's values;
// every user holds the world lock.
int &heightMapIndex() { return GameAppIF::gameValues().terrainHeightMap; }
// Like its two neighbours it answers a reference, so an assignment through it changes the shared
// value itself.
int &presetIndex() { return GameAppIF::gameValues().terrainPreset; }
std::string &baseTexture() { return GameAppIF::gameValues().terrainBaseTexture; }

std::string texturePath(const char *name) {
    std::string path;
    GameAppResourseManager::getTextureFilePath(name, path);
    return path;
}

namespace TerrainItem = GameAppItemRecord::TerrainItem;
namespace TerrainSection = GameAppItemRecord::TerrainSection;
namespace ItemList = GameAppItemRecord::ItemList;

// Lets the item constructor delegate without a failure path: the base class needs a grid and
// points in its initializer list, before anything could be refused.
GameAppTerrainNode::ParsedItem parseOrEmpty(const uint8_t *bytes, int64_t length) {
    GameAppTerrainNode::ParsedItem item;
    if (!GameAppTerrainNode::parseItem(bytes, length, item)) {
        // A refused item: a terrain of no cells, its one point at the origin.
        item = GameAppTerrainNode::ParsedItem();
        // Zero columns and zero rows still make (0 + 1) * (0 + 1) = 1 grid point, so each list
        // needs exactly one entry. The reset above matters because parseItem may have filled part
        // of the item before it refused it.
        item.vertices.assign(1, GLKVector3Make(0.0f, 0.0f, 0.0f));
        item.normals.assign(1, GLKVector3Make(0.0f, 1.0f, 0.0f));
    }
    return item;
}

} // namespace

// ---- the node ----

GameAppTerrainNode::GameAppTerrainNode(const char *imagePath, int32_t mode, GLKVector3 position, GLKVector3 size)
    : BPRailwayTerrain(20, 20, imagePath, mode, GLKVector2Make(size.x, size.y), size.z, GLKVector2Make(0.0f, 0.0f),
                       GLKVector2Make(1.0f, 1.0f), GLKVector2Make(position.x, position.y), position.z,
                       GameAppTextureNode::calcPlaneTextureScale(20, GLKVector2Make(size.x, size.z))) {
    // A virtual call from a constructor runs this class's version, even while a derived class is
    // being made.
    applyCollisionFilter();
    setDrawLayer(-1);
}

GameAppTerrainNode::GameAppTerrainNode(const uint8_t *item, int64_t length)
    : GameAppTerrainNode(parseOrEmpty(item, length)) {
    // A refused item left a grid of no columns, so the column count tells here whether the parse
    // succeeded. The bytes are copied because they are read again at set-up, when the caller's
    // buffer may be gone.
    if (item != nullptr && length >= kItemHeaderSize && getColumnCount() > 0) {
        _pendingArchive.assign(reinterpret_cast<const char *>(item), (size_t)length);
    }
}

// The grid and points of a read item (an empty terrain for a refused one);
// its placement is applied at set-up.
GameAppTerrainNode::GameAppTerrainNode(const ParsedItem &item)
    : BPRailwayTerrain(item.columns, item.rows, item.vertices, item.normals, item.mode,
                       GLKVector2Make(item.size.x, item.size.y), item.size.z,
                       GameAppTextureNode::calcPlaneTextureScale(std::max(item.columns, item.rows),
                                                                 GLKVector2Make(item.size.x, item.size.z))) {
    applyCollisionFilter();
    setDrawLayer(-1);
}

GameAppTerrainNode::~GameAppTerrainNode() = default;

void GameAppTerrainNode::applyCollisionFilter() {
    setCollisionFilter(1, -1);
    setMass(0.0f);
}

void GameAppTerrainNode::select() {
    // Leaving early when nothing changes keeps the selection event to one per real change;
    // deselect does the same.
    if (isSelected()) {
        return;
    }
    BPRailwayTerrain::select();
    GameAppIF::appNotifyEvent(GameAppIF::kEventSelectionChanged, this, nullptr);
}

void GameAppTerrainNode::deselect() {
    if (!isSelected()) {
        return;
    }
    // A terrain can be dragged just while it is selectable, so losing the selection also takes
    // that away. The call names the GLES2Node version and so skips the overrides.
    GLES2Node::setSelectable(false);
    BPRailwayTerrain::deselect();
    GameAppIF::appNotifyEvent(GameAppIF::kEventSelectionChanged, this, nullptr);
}

// Goes straight to the GLES2Node setter, past whatever the railway terrain does with the flag.
void GameAppTerrainNode::setSelectable(bool flag) { GLES2Node::setSelectable(flag); }

void GameAppTerrainNode::dragEnd(GLES2Renderer *renderer, GLKVector3 point) {
    // A drag on a terrain that is not selectable is dropped whole. Otherwise the base class
    // finishes the drag first, and the structures are asked to place themselves after it.
    if (isSelectable()) {
        BPRailwayTerrain::dragEnd(renderer, point);
        GameAppStructureNode::requestTerrainPlacementForAll();
    }
}

void GameAppTerrainNode::setupOnGLThread() {
    if (!_pendingArchive.empty()) {
        std::string item;
        // Swapping empties _pendingArchive before the item is applied, so a second set-up does not
        // put the terrain back to its stored placement and heights. This runs before the base
        // set-up, which then starts from the item's mesh.
        item.swap(_pendingArchive);
        unarchive(reinterpret_cast<const uint8_t *>(item.data()), (int64_t)item.size());
    }
    BPRailwayTerrain::setupOnGLThread();
    // An unselected terrain comes out of set-up not selectable, the same state that deselect
    // leaves.
    if (!isSelected()) {
        GLES2Node::setSelectable(false);
    }
}

void GameAppTerrainNode::drawGL(GLES2Renderer *renderer, GLKMatrix4 parentMatrix) {
    GLES2 *gl = GLES2::GetGLThreadInstance();
    // The node shows in edit mode and stays out of the shadow map. GameAppTerrainProxy draws in
    // the opposite case, outside edit mode.
    if (!isSetUp() || renderer == nullptr || !renderer->isEditMode() || renderer->isDrawingShadowMap() ||
        gl == nullptr) {
        return;
    }
    // The texture matrix and unit parameters belong to the shared GL state, so they are saved here
    // and put back after the drawing; otherwise the next node would draw with this terrain's
    // values.
    GLKMatrix4 savedMatrix = gl->getTextureMatrix();
    int savedUnits[4];
    gl->getTextureUnitParams(savedUnits);
    // Every preset draws in mode 4 with the record's layer heights; only its
    // texture paths differ, and a drawing builds none of them.
    static const PresetRecord record;
    float s = getScale();
    float savedBoundary[4];
    bool boundarySet = false;
    // The zero test guards the divisions below. Dividing the first three heights by the scale
    // offsets the node's scaling: at scale 2 the heights 1, 3 and 10 become 0.5, 1.5 and 5. The
    // fourth value, 0.5, is passed unscaled.
    if (record.mode == 4 && s != 0.0f) {
        gl->getMultiTextureHeightBoundary(savedBoundary);
        gl->setMultiTextureHeightBoundary(record.heights[0] / s, record.heights[1] / s, record.heights[2] / s,
                                          record.heights[3]);
        // The texture matrix takes the node's scale too, so a terrain drawn at twice the size has
        // its texture coordinates multiplied by 2.
        gl->setTextureMatrix(GLKMatrix4MakeScale(s, s, s));
        boundarySet = true;
    }
    BPRailwayTerrain::drawGL(renderer, parentMatrix);
    if (boundarySet) {
        gl->setMultiTextureHeightBoundary(savedBoundary[0], savedBoundary[1], savedBoundary[2], savedBoundary[3]);
    }
    gl->setTextureMatrix(savedMatrix);
    gl->setTextureUnitParams(savedUnits[0], savedUnits[1], savedUnits[2], savedUnits[3]);
}

// ---- the "trrn" item ----

bool GameAppTerrainNode::parseItem(const uint8_t *bytes, int64_t length, ParsedItem &out) {
    const GameAppItemRecord::Reader record(bytes, length);
    // The whole fixed header must be present before any field is read. On a false answer the
    // output may be partly filled, so callers must throw it away.
    if (!record.holds(kItemHeaderSize)) {
        return false;
    }
    CMISC_FAIL_IF_MSG(!record.hasTag(TerrainItem::kTag), "the terrain item is not tagged \"trrn\"", false);
    int64_t itemSize = record.getInt(GameAppItemRecord::ItemHead::kLength);
    // The length stored in the item, not the buffer's, bounds the blocks below; it may be smaller
    // than the buffer but not larger.
    if (itemSize < kItemHeaderSize || itemSize > length) {
        return false;
    }
    GameAppItemRecord::getGrid(record, TerrainItem::kGrid, out);
    out.mode = record.getInt(TerrainItem::kMode);
    // getGrid has just filled these from the record. One NaN or infinity among them refuses the
    // item, before it can reach a node's placement or size.
    const float numbers[] = {out.position.x, out.position.y, out.position.z, out.rotation.x, out.rotation.y,
                             out.rotation.z, out.rotation.w, out.scale,      out.size.x,     out.size.y,
                             out.size.z,     out.textureScale.x, out.textureScale.y};
    for (float v : numbers) {
        if (!std::isfinite(v)) {
            return false;
        }
    }
    // The upper limit also keeps the sizes small: 1024 by 1024 cells give 1025 * 1025 = 1,050,625
    // points, or 12,607,500 bytes a block.
    if (out.columns < 1 || out.rows < 1 || out.columns > kMaxGrid || out.rows > kMaxGrid) {
        return false;
    }
    // A grid has one more point than cells each way: 20 by 20 cells make 21 * 21 = 441 points.
    // Each point takes three 4-byte floats, so both blocks must then be 5,292 bytes.
    const int64_t points = (int64_t)(out.columns + 1) * (out.rows + 1);
    int64_t offset1 = record.getInt(TerrainItem::kVerticesOffset);
    int64_t size1 = record.getInt(TerrainItem::kVerticesSize);
    int64_t count1 = record.getInt(TerrainItem::kVerticesCount);
    int64_t offset2 = record.getInt(TerrainItem::kNormalsOffset);
    int64_t size2 = record.getInt(TerrainItem::kNormalsSize);
    int64_t count2 = record.getInt(TerrainItem::kNormalsCount);
    CMISC_FAIL_IF_MSG(count1 != points || count2 != points || size1 != 12 * points || size2 != 12 * points,
                      "the terrain item's blocks do not hold one entry per grid point", false);
    // Each offset is checked against the item's size before it is subtracted from it, so the room
    // left is never negative. Offsets below the header size are refused, which keeps the blocks
    // out of the header.
    if (offset1 < kItemHeaderSize || offset1 > itemSize || size1 > itemSize - offset1 || offset2 < kItemHeaderSize ||
        offset2 > itemSize || size2 > itemSize - offset2) {
        return false;
    }
    out.vertices.resize((size_t)points);
    out.normals.resize((size_t)points);
    const GameAppItemRecord::Vector vertices{offset1};
    const GameAppItemRecord::Vector normals{offset2};
    for (int64_t i = 0; i < points; i++) {
        const GLKVector3 a = record.getVector(vertices[i]);
        const GLKVector3 b = record.getVector(normals[i]);
        for (int k = 0; k < 3; k++) {
            // Both vectors are tested component by component, so one bad number anywhere in the
            // mesh refuses the whole item.
            if (!std::isfinite(a.v[k]) || !std::isfinite(b.v[k])) {
                return false;
            }
            out.vertices[(size_t)i].v[k] = a.v[k];
            out.normals[(size_t)i].v[k] = b.v[k];
        }
    }
    return true;
}

bool GameAppTerrainNode::archive(std::string &out) {
    const std::vector<GLKVector3> &vertices = getVertices();
    const std::vector<GLKVector3> &normals = getNormals();
    const int64_t points = (int64_t)(getColumnCount() + 1) * (getRowCount() + 1);
    // A node without a complete mesh, such as one made from a refused item, is not written; the
    // output is left untouched then.
    if (getColumnCount() < 1 || getRowCount() < 1 || vertices.empty() || (int64_t)vertices.size() != points ||
        (int64_t)normals.size() != points) {
        return false;
    }
    // For 20 by 20 cells a block is 5,292 bytes: the vertices start at 172, the normals at 5,464,
    // and the item ends at 10,756. parseItem checks these same sizes, so the two must change
    // together.
    const int32_t blockSize = (int32_t)(12 * points);
    GLKVector3 corner = getOriginCorner();
    GLKVector2 textureScale = getTextureScale();
    // The head, then the vertices' and the normals' blocks.
    out.assign((size_t)(kItemHeaderSize + 2 * blockSize), '\0');
    GameAppItemRecord::Writer item(reinterpret_cast<uint8_t *>(out.data()), (int64_t)out.size());
    item.putTag(TerrainItem::kTag);
    item.putInt(GameAppItemRecord::ItemHead::kLength, (uint32_t)(kItemHeaderSize + 2 * blockSize));
    item.putPose(TerrainItem::kPose, getPosition(), getRotation(), getScale());
    item.putInt(TerrainItem::kMode, (uint32_t)getTerrainMode());
    item.putVector(TerrainItem::kSize, getSize());
    item.putInt(TerrainItem::kColumns, (uint32_t)getColumnCount());
    item.putInt(TerrainItem::kRows, (uint32_t)getRowCount());
    // The corner's height is written as 0; x and z are the node's own.
    item.putVector(TerrainItem::kCorner, GLKVector3Make(corner.x, 0.0f, corner.z));
    item.putFloat(TerrainItem::kTextureScale[0], textureScale.x);
    item.putFloat(TerrainItem::kTextureScale[1], textureScale.y);
    item.putInt(TerrainItem::kVerticesOffset, kItemHeaderSize);
    item.putInt(TerrainItem::kVerticesSize, (uint32_t)blockSize);
    item.putInt(TerrainItem::kVerticesCount, (uint32_t)points);
    item.putInt(TerrainItem::kNormalsOffset, (uint32_t)(kItemHeaderSize + blockSize));
    item.putInt(TerrainItem::kNormalsSize, (uint32_t)blockSize);
    item.putInt(TerrainItem::kNormalsCount, (uint32_t)points);
    const GameAppItemRecord::Vector vertexBlock{kItemHeaderSize};
    const GameAppItemRecord::Vector normalBlock{kItemHeaderSize + blockSize};
    for (size_t i = 0; i < vertices.size(); i++) {
        item.putVector(vertexBlock[(int64_t)i], vertices[i]);
    }
    for (size_t i = 0; i < normals.size(); i++) {
        item.putVector(normalBlock[(int64_t)i], normals[i]);
    }
    return true;
}

bool GameAppTerrainNode::unarchive(const uint8_t *bytes, int64_t length) {
    ParsedItem item;
    // The item and its grid are both checked before the first setter runs, so a refused item
    // leaves the node as it was.
    if (!parseItem(bytes, length, item)) {
        return false;
    }
    // The grid of a node is fixed when it is made: an item of another grid
    // is refused.
    if (item.columns != getColumnCount() || item.rows != getRowCount()) {
        return false;
    }
    setPosition(item.position);
    setRotation(item.rotation);
    setScale(item.scale);
    // The placement is already set at this point, and the answer is whether the new mesh was
    // taken.
    return resetHeightMesh(item.vertices, item.normals);
}

// ---- the module ----

std::string GameAppTerrainNode::getHeightMapFile(bool advance) {
    int &index = heightMapIndex();
    // Advancing steps 0, 1, 2, 3 and then back to 0. Without advancing the index stays, except
    // that one out of range is put back to 0 and stored.
    if (advance) {
        index = index >= 3 ? 0 : index + 1;
    } else if (index < 0 || index > 3) {
        index = 0;
    }
    return kHeightMaps[index];
}

int GameAppTerrainNode::getPresetIndex() { return presetIndex(); }

void GameAppTerrainNode::selectPresetIndex(int index) {
    // An index out of range is ignored and the current preset stays, whereas setPresetIndex falls
    // back to 0.
    if (index >= 0 && index <= 3) {
        presetIndex() = index;
    }
}

int GameAppTerrainNode::setPresetIndex(int index) {
    // Used for the number read from a layout: 7 or -1 becomes preset 0, and the index really
    // stored is answered.
    presetIndex() = index >= 0 && index <= 3 ? index : 0;
    return presetIndex();
}

// The index is not checked here or in buildPresetRecord, so whoever writes the shared value must
// keep it within 0 to 3.
const GameAppTerrainNode::Preset &GameAppTerrainNode::getCurrentPreset() { return kPresets[presetIndex()]; }

void GameAppTerrainNode::buildPresetRecord(PresetRecord &record) {
    record.paths.clear();
    const Preset &preset = kPresets[presetIndex()];
    std::string &base = baseTexture();
    // The first use with no base texture stores the preset's own one in the shared value. From
    // then on that path is kept, also across preset changes, until setTerrainBaseTexture replaces
    // it.
    if (base.empty()) {
        base = texturePath(preset[0]);
    }
    record.paths.push_back(base);
    record.paths.push_back(texturePath(preset[1]));
    record.paths.push_back(texturePath(preset[2]));
    record.paths.push_back(texturePath("1003.png"));
    // The first preset gives five paths and the other three give four. The order of the paths is
    // the order of the texture layers.
    if (preset[3][0] != '\0') {
        record.paths.push_back(texturePath(preset[3]));
    }
    record.mode = 4;
    record.textureMatrix = GLKMatrix4Identity;
    record.heights[0] = 1.0f;
    record.heights[1] = 3.0f;
    record.heights[2] = 10.0f;
    record.heights[3] = 0.5f;
}

void GameAppTerrainNode::getPresetRecord(PresetRecord &out) { buildPresetRecord(out); }

void GameAppTerrainNode::setTerrainBaseTexture(const std::string &path) {
    // An empty path is ignored, so the base texture cannot be cleared this way.
    if (!path.empty()) {
        baseTexture() = path;
    }
}

std::string GameAppTerrainNode::getTerrainBaseTexture() { return baseTexture(); }

void GameAppTerrainNode::setTerrainBaseTextureFromGround(GameAppTextureNode::GameAppTextureGround *ground) {
    if (ground == nullptr) {
        return;
    }
    std::string path = ground->getTextureFilePath();
    if (!path.empty()) {
        setTerrainBaseTexture(path);
    }
}

void GameAppTerrainNode::selectNextTerrainPreset(GameAppTextureNode::GameAppTextureGround *ground) {
    int &index = presetIndex();
    // Moves the shared choice on, 3 going back to 0, and takes the ground's texture as the base.
    // The terrains show it after applyTerrainPresetToAllTerrains.
    index = index >= 3 ? 0 : index + 1;
    setTerrainBaseTextureFromGround(ground);
}

void GameAppTerrainNode::applyTerrainTextures(GLES2Node *surface, int mode) {
    PresetRecord record;
    getPresetRecord(record);
    if (surface == nullptr || !GLES2Object::isLiveObject(surface)) {
        return;
    }
    if (record.paths.empty()) {
        surface->removeNodeTexture();
    } else {
        std::vector<std::string> normals;
        // When the search for normal maps fails, the list is emptied so that no partial result
        // reaches the node texture.
        if (!GameAppTextureNode::findNormalMapFiles(record.paths, normals)) {
            normals.clear();
        }
        // Mode 0 means no texture at all, so an earlier one is taken off the surface.
        if (mode != 0) {
            surface->setNodeTexture(new GLES2NodeTexture(record.paths, normals, mode));
        } else {
            surface->removeNodeTexture();
        }
    }
    if (dynamic_cast<BPCollisionBody *>(surface) != nullptr) {
        surface->setColor(1.0f, 1.0f, 1.0f, 1.0f);
    }
}

void GameAppTerrainNode::applyTerrainPresetToSurface(GLES2Node *surface) {
    if (surface == nullptr) {
        return;
    }
    PresetRecord record;
    getPresetRecord(record);
    // The textures come first, then the shader that reads them. buildPresetRecord sets mode 4, so
    // a GameAppVTFTerrainNode gets the vertex texture shader and any other surface the RGB
    // multi-texture one.
    applyTerrainTextures(surface, record.mode);
    if (record.mode < 2) {
        setNodeShaderId(surface, GLES2ShaderId::kNone);
    } else if (record.mode == 3 || record.mode == 4) {
        setNodeShaderId(surface, dynamic_cast<GameAppVTFTerrainNode *>(surface) != nullptr
                                     ? GLES2ShaderId::kVertexTexture
                                     : GLES2ShaderId::kMultiTextureRGB);
    }
}

void GameAppTerrainNode::applyTerrainPresetToAllTerrains() {
    std::vector<BPRailwayTerrain *> terrains;
    BPRailwayTerrain::getTerrainList(terrains);
    for (BPRailwayTerrain *terrain : terrains) {
        applyTerrainPresetToSurface(terrain);
    }
}

void GameAppTerrainNode::setNodeShaderId(GLES2Node *node, GLES2ShaderId shaderId) {
    if (node == nullptr) {
        return;
    }
    // kNone takes the node's shader away; otherwise each call makes a new shader object for this
    // node.
    node->setShader(shaderId == GLES2ShaderId::kNone ? nullptr : new GLES2NodeShader(shaderId));
}

void GameAppTerrainNode::rebuildTerrainsAroundTracks() {
    std::vector<BPRailwayTerrain *> terrains;
    BPRailwayTerrain::getTerrainList(terrains);
    for (BPRailwayTerrain *terrain : terrains) {
        auto *node = dynamic_cast<GameAppTerrainNode *>(terrain);
        // The list holds railway terrains of other classes too, which the cast leaves out; a node
        // no longer live is not rebuilt.
        if (node != nullptr && GLES2Object::isLiveObject(node)) {
            node->rebuildTerrain();
        }
    }
}

GameAppTerrainNode *GameAppTerrainNode::createDefaultTerrain() {
    std::string path = texturePath(getHeightMapFile(false).c_str());
    CMISC_REPORT_IF(!CFileUtil::IsExistPath(path.c_str()), "the height map does not exist");
    // Makes a terrain just when none is registered, and answers null otherwise. A missing height
    // map is reported but does not stop the creation. The node is not added to a world here, so
    // that is left to the caller.
    if (getFirstTerrain() != nullptr) {
        return nullptr;
    }
    auto *node = GLES2Object::create<GameAppTerrainNode>(path.c_str(), BPRailwayTerrain::kModeFollowTracks,
                                                         GLKVector3Make(0.0f, 0.01f, 0.0f),
                                                         GLKVector3Make(100.0f, 50.0f, 100.0f));
    applyTerrainPresetToSurface(node);
    return node;
}

bool GameAppTerrainNode::loadNextHeightMapIntoTerrain() {
    // The shared index advances before the terrain is looked up, so it moves on even when there is
    // none and false is answered.
    std::string file = getHeightMapFile(true);
    BPRailwayTerrain *terrain = getFirstTerrain();
    if (terrain == nullptr) {
        return false;
    }
    return terrain->reloadHeightImage(texturePath(file.c_str()).c_str(), GLKVector2Make(0.0f, 0.0f),
                                      GLKVector2Make(1.0f, 1.0f));
}

BPRailwayTerrain *GameAppTerrainNode::getFirstTerrain() { return BPRailwayTerrain::getTerrainAt(0); }

float GameAppTerrainNode::getWorldHalfSize(BPWorld *world) {
    auto *gameWorld = dynamic_cast<GLES2World *>(world);
    // A world that is null or not a GLES2World gets the fixed half size of 30.
    return gameWorld != nullptr ? gameWorld->getWorldSize() * 0.5f : 30.0f;
}

// ---- the "Trrn" section ----

bool GameAppTerrainNode::archiveTerrainSection(BPWorld *world, std::string &out) {
    if (world == nullptr) {
        return false;
    }
    std::string items;
    int count = 0;
    std::vector<BPRailwayTerrain *> terrains;
    BPRailwayTerrain::getTerrainList(terrains);
    for (BPRailwayTerrain *terrain : terrains) {
        auto *node = dynamic_cast<GameAppTerrainNode *>(terrain);
        std::string item;
        // Terrains of other worlds, and those archive refuses, are skipped and not counted, so the
        // count written in the header matches the items that follow it.
        if (node != nullptr && node->getWorld() == world && node->archive(item)) {
            items += item;
            count++;
        }
    }
    out.clear();
    // The items were gathered first because the header needs their total size and count. A world
    // without terrains still gets a section, with no items and the current preset.
    GameAppItemRecord::SectionWriter section(out, TerrainSection::kTag, kSectionHeaderSize);
    out += items;
    GameAppItemRecord::Writer head = section.finishItems((int64_t)items.size(), (uint32_t)count);
    head.putInt(TerrainSection::kPresetIndex, (uint32_t)presetIndex());
    return true;
}

bool GameAppTerrainNode::parseSection(const uint8_t *bytes, int64_t length, int32_t *presetIndex,
                                      std::vector<std::pair<int64_t, int64_t>> &items) {
    // The list is empty after any refusal. The caller's preset number is written just on success.
    items.clear();
    const GameAppItemRecord::Reader section(bytes, length);
    if (!section.holds(kSectionHeaderSize) || !section.hasTag(TerrainSection::kTag) ||
        section.getInt(GameAppItemRecord::SectionHead::kHeadSize) != kSectionHeaderSize) {
        return false;
    }
    int64_t first = section.getInt(ItemList::kFirstItem);
    int64_t itemBytes = section.getInt(ItemList::kItemBytes);
    int64_t count = section.getInt(ItemList::kItemCount);
    if (count < 0 || first < kSectionHeaderSize || first > length || itemBytes < 0 || itemBytes > length - first) {
        return false;
    }
    int64_t offset = first;
    const int64_t end = first + itemBytes;
    std::vector<std::pair<int64_t, int64_t>> found;
    for (int64_t i = 0; i < count; i++) {
        // Eight bytes must remain before an item's length is read. Requiring a length of at least
        // 8 also makes the walk advance, so a huge count ends in a refusal once the bytes run out.
        // With items of 8 and 12 bytes from 88, the places are 88 and 96 and the end is 108.
        if (offset > end - 8) {
            return false;
        }
        int64_t size = section.at(offset).getInt(GameAppItemRecord::ItemHead::kLength);
        if (size < 8 || size > end - offset) {
            return false;
        }
        found.emplace_back(offset, size);
        offset += size;
    }
    if (presetIndex != nullptr) {
        *presetIndex = section.getInt(TerrainSection::kPresetIndex);
    }
    // The places go out after the whole list has passed, so a caller never sees half a list.
    items.swap(found);
    return true;
}

bool GameAppTerrainNode::unarchiveTerrainSection(BPWorld *world, const uint8_t *bytes, int64_t length) {
    auto *gameWorld = dynamic_cast<GLES2World *>(world);
    std::vector<std::pair<int64_t, int64_t>> items;
    int32_t preset = 0;
    if (gameWorld == nullptr || !parseSection(bytes, length, &preset, items)) {
        return false;
    }
    // The preset is set before the loop because each new node is given its textures from it.
    setPresetIndex(preset);
    bool all = true;
    const GameAppItemRecord::Reader section(bytes, length);
    for (const auto &place : items) {
        const GameAppItemRecord::Reader record = section.at(place.first, place.second);
        // An item of another kind ends the list: nothing after it is read.
        if (!record.hasTag(TerrainItem::kTag)) {
            CMISC_REPORT("a terrain section item is not tagged \"trrn\"; the items after it are not read");
            break;
        }
        ParsedItem item;
        // Parsing here decides whether a node is made at all; the constructor reads the same bytes
        // again. One refused item turns the answer false, but the items after it are still loaded.
        if (parseItem(record.data(), record.length(), item)) {
            auto *node = GLES2Object::create<GameAppTerrainNode>(record.data(), record.length());
            applyTerrainPresetToSurface(node);
            gameWorld->addNode(node);
        } else {
            all = false;
        }
    }
    return all;
}
