/*
 * Keeps a terrain whose heights live in a texture: edits, draws, queries and stores it. Edit
 * requests wait in a locked queue, at most one per type, until update runs them on the GL thread
 * and paints them into the edit frame buffer. A read-back then copies that buffer into the height
 * image and raises its version, which makes the physics body and the cached bounds refresh. Height
 * queries thus answer from the last image, not from strokes still waiting to be read back. Set-up
 * comes before drawing and editing, because it creates the frame buffers.
 */
#include "game/GameAppVTFTerrainNode.h"

#include "game/GameAppBPWorld.h"
#include "game/GameAppGroundBodies.h"
#include "game/GameAppIFServices.h"
#include "game/GameAppItemRecord.h"
#include "game/GameAppResourseManager.h"
#include "game/GameAppStructureNode.h"
#include "game/GameAppTerrainNode.h"
#include "game/GameAppTextureNode.h"
#include "game/GameAppTrackNode.h"
#include "game/GameAppTrackNodeAccessory.h"
#include "physics/BPObject.h"
#include "physics/BPWorld.h"

#include "core/CFileUtil.h"
#include "core/CGLESFrameBuffer.h"
#include "core/CGLESShader.h"
#include "core/CGLESTextureManager.h"
#include "core/CGLESVertexBuffer.h"
#include "core/CMisc.h"
#include "core/GLES2.h"
#include "core/GLES2Capability.h"
#include "core/GLES2Shader.h"
#include "core/PngImageUtil.h"
#include "geometry/CGLESGeometry.h"
#include "geometry/CGLESPlaneMesh.h"
#include "platform/Platform.h"
#include "railway/BPRailwayPathPipe.h"
#include "railway/BPRailwayTrack.h"
#include "render/GLES2PaintFilter.h"
#include "render/GLES2Renderer.h"
#include "scene/GLES2NodeShader.h"
#include "scene/GLES2NodeStencil.h"
#include "scene/GLES2NodeTexture.h"

#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace {

constexpr int kTerrainShaderId = 7;
constexpr uint32_t kVTFTerrainSectionTag = 0x5654726E; // "VTrn"
constexpr uint32_t kVTFTerrainItemTag = 0x7674726E;    // "vtrn"
constexpr int kNameSlot = 256;
// A name of 254 bytes leaves two zero bytes in its 256-byte slot, so the reader's search for the
// end of the name stops inside the slot.
constexpr int kMaxNameLength = 254;
constexpr int kMaskSize = 512;
constexpr int kHoleMaskSize = 512;
constexpr const char *kBrushFile = "terrain_edit_brush_01.png";

// The order matters: nextLayerTexture steps through it, and entry 0 stands in for names that are
// not found. Layouts store the file names, not these indices.
const char *const kLayerTextures[GameAppVTFTerrainNode::kLayerTextureCount] = {
    "terrain_texture/grass_000308.jpg", "terrain_texture/R0020451.jpg", "terrain_texture/R0020453.jpg",
    "terrain_texture/R0020484.jpg",     "terrain_texture/R0017573.jpg", "terrain_texture/0002.png",
    "terrain_texture/0008.png",         "terrain_texture/R0020458.jpg", "terrain_texture/R0020459.jpg",
    "terrain_texture/R0016947.jpg",     "terrain_texture/1031.png",     "terrain_texture/1004.png",
    "terrain_texture/1006.png",         "terrain_texture/1000.png",     "terrain_texture/2000.png",
    "terrain_texture/2002.png",         "terrain_texture/R0020340.jpg",
};
// The first three are the default layers taken by setDefaultLayerTextures and unarchive.
const char *const kDefaultFiles[4] = {"terrain_texture/grass_000308.jpg", "terrain_texture/1031.png",
                                      "terrain_texture/R0020484.jpg", "water_texture/water_texture_02.png"};

// ---- big-endian helpers ----
using GameAppItemRecord::appendFloat;
using GameAppItemRecord::appendInt;
void putZeros(std::string &out, size_t count) { out.append(count, '\0'); }
using GameAppItemRecord::getFloat;
using GameAppItemRecord::getInt;

using GameAppItemRecord::baseName;

CGLESTexture *brushTexture() {
    static std::string path;
    if (path.empty()) {
        GameAppResourseManager::getTextureFilePath(kBrushFile, path);
    }
    // The path is kept after the first call, but the texture is looked up by name each time, so no
    // texture pointer is held here between frames.
    return CGLESTextureManager::LoadNameTexture(path.c_str(), 0);
}

CGLESFrameBuffer *newColourFrameBuffer(int width, int height, const CGLESTextureParams &params) {
    auto *frameBuffer = new CGLESFrameBuffer(width, height, false, params);
    // A buffer that fails its check or has no colour texture is deleted here, so a caller gets
    // either a usable buffer, which it then owns, or null.
    if (!CGLESFrameBuffer::IsValidFrameBuffer(frameBuffer) || frameBuffer->getTexture(0) == nullptr) {
        delete frameBuffer;
        return nullptr;
    }
    return frameBuffer;
}

bool finiteAll(std::initializer_list<float> values) {
    for (float v : values) {
        if (!std::isfinite(v)) {
            return false;
        }
    }
    return true;
}

std::atomic<long long> sUniqueNameCounter{0};

} // namespace

// ---- construction ----

GameAppVTFTerrainNode::GameAppVTFTerrainNode()
    : BPPlaneSurface(60, 60, GLKVector3Make(300.0f, 50.0f, 300.0f), GLKVector3Make(0.0f, -10.0f, 0.0f),
                     GLKQuaternionIdentity,
                     GameAppTextureNode::calcPlaneTextureScale(60, GLKVector2Make(300.0f, 300.0f))),
      _editQueueLock("GameAppVTFTerrainNode") {
    _editPoint = getPosition();
    _baseLevel = calcBaseLevel(getPosition(), getSize());
    initEditState();
}

// The texture scale passed in is ignored: the base gets one worked out from the column count and
// the size, so that a cell shows the same share of the texture on each grid.
GameAppVTFTerrainNode::GameAppVTFTerrainNode(int32_t columns, int32_t rows, GLKVector3 position, GLKVector3 size,
                                             GLKVector2)
    : BPPlaneSurface(columns, rows, size, position, GLKQuaternionIdentity,
                     GameAppTextureNode::calcPlaneTextureScale(columns, GLKVector2Make(size.x, size.z))),
      _editQueueLock("GameAppVTFTerrainNode") {
    _editPoint = position;
    _baseLevel = calcBaseLevel(position, size);
    initEditState();
}

// Takes the geometry from the constructor above and the heights from an image file. A file that
// cannot be read leaves the terrain without heights. No upload is queued, because
// createEditFrameBuffer uploads the image it finds at set-up.
GameAppVTFTerrainNode::GameAppVTFTerrainNode(int32_t columns, int32_t rows, const char *heightImagePath,
                                             GLKVector3 position, GLKVector3 size, GLKVector2 textureScale)
    : GameAppVTFTerrainNode(columns, rows, position, size, textureScale) {
    CFileUtil::FileInfo info;
    if (heightImagePath != nullptr && CFileUtil::GetFileInfo(heightImagePath, info)) {
        std::unique_ptr<HeightImage> image(HeightImage::NewImageWithFile(heightImagePath, 0));
        if (image != nullptr && image->hasData()) {
            _heightImage = std::move(image);
            _heightImageVersion++;
        }
    }
}

// Only copies the item's bytes; setupOnGLThread parses them once GL can be used. Null or an item
// shorter than its header is ignored.
GameAppVTFTerrainNode::GameAppVTFTerrainNode(const uint8_t *item, int64_t length)
    : BPPlaneSurface(), _editQueueLock("GameAppVTFTerrainNode") {
    initEditState();
    if (item != nullptr && length >= kItemHeaderSize) {
        _pendingArchive.assign(reinterpret_cast<const char *>(item), (size_t)length);
    }
}

void GameAppVTFTerrainNode::initEditState() {
    _editQueue.clear();
    _brushRadius = 15.5f;
    // Heights run from 0 to 1 of size.y: on a terrain 50 high this step is about 1.08 units.
    _heightStep = 5.5f / 255.0f;
    setDrawLayer(-1);
    // The drawn surface rises above the flat plane the bounds describe.
    setFrustumCullingDisabled(true);
    setDefaultLayerTextures();
}

GameAppVTFTerrainNode::~GameAppVTFTerrainNode() {
    _heightImage.reset();
    releaseEditFrameBuffer();
    releaseHoleMaskFrameBuffer();
    releaseTrackMasks();
    clearEditQueue();
}

// ---- class-level ----

bool GameAppVTFTerrainNode::isVTFTerrainAvailable() { return GLES2Capability::GetGLVersion() >= 3.0f; }

// The colour value that puts the ground at world height 0, solved from position.y + size.y * level
// = 0. A node at -10 with a height of 50 gives 10 / 50 = 0.2. A node at or above 0, or a size
// without height, gives 0, which is the node's own level.
float GameAppVTFTerrainNode::calcBaseLevel(GLKVector3 position, GLKVector3 size) {
    return position.y < 0.0f && size.y > 0.0f ? -position.y / size.y : 0.0f;
}

bool GameAppVTFTerrainNode::getTerrainHeightAt(const GameAppVTFTerrainNode *node, float *out, float x, float z) {
    if (out != nullptr) {
        *out = 0.0f;
    }
    // A null node is allowed and reads as ground at 0 with a false result, so callers need not
    // look for a terrain first.
    return node != nullptr && node->getHeightAt(out, x, z);
}

GLKVector3 GameAppVTFTerrainNode::getTerrainSurfacePosition(const GameAppVTFTerrainNode *node, float x, float y,
                                                            float z) {
    return node != nullptr ? node->getSurfacePosition(x, y, z) : GLKVector3Make(x, y, z);
}

float GameAppVTFTerrainNode::convertRatioToRange(float t, float min, float max) {
    // Written as a negated range test so that NaN fails it too.
    if (!(t >= 0.0f && t <= 1.0f)) {
        CMisc::Assert(false, __FILE__, __LINE__);
    }
    float v = min + (max - min) * t;
    // If execution goes on after the assertion, the result still stays in the range: a ratio of
    // 1.2 over 1 to 30 comes to 35.8 and is cut to 30.
    return std::min(std::max(v, min), max);
}

// Matches by substring, so a bare file name finds its entry with the folder in front; the first
// match wins. A null or empty name gives -1, but a name that is not in the table gives 0, so an
// unknown texture turns into the first one instead of failing.
int GameAppVTFTerrainNode::findLayerTextureIndex(const char *name) {
    if (name == nullptr || name[0] == '\0') {
        return -1;
    }
    for (int i = 0; i < kLayerTextureCount; i++) {
        if (std::strstr(kLayerTextures[i], name) != nullptr) {
            return i;
        }
    }
    return 0;
}

// Built on first use, one path per table entry in the table's order, so an index into the table is
// also an index into this list.
const std::vector<std::string> &GameAppVTFTerrainNode::getLayerTexturePaths() {
    static const std::vector<std::string> paths = [] {
        std::vector<std::string> list;
        for (const char *file : kLayerTextures) {
            std::string path;
            GameAppResourseManager::getTextureFilePath(file, path);
            list.push_back(path);
        }
        return list;
    }();
    return paths;
}

// The pointer leads into a static string that the next call overwrites: copy the result before
// asking again. An index outside 0 to 3, or a file that does not exist, gives an empty string.
const char *GameAppVTFTerrainNode::getDefaultTextureFile(int index) {
    static std::string result;
    result.clear();
    if (index >= 0 && index <= 3) {
        std::string path;
        GameAppResourseManager::getTextureFilePath(kDefaultFiles[index], path);
        if (CFileUtil::IsExistPath(path.c_str())) {
            result = path;
        }
    }
    return result.c_str();
}

bool GameAppVTFTerrainNode::loadNextHeightMap(GameAppVTFTerrainNode *node) {
    if (!isVTFTerrainAvailable()) {
        return false;
    }
    std::string file = GameAppTerrainNode::getHeightMapFile(true);
    if (node == nullptr) {
        return false;
    }
    std::string path;
    GameAppResourseManager::getTextureFilePath(file.c_str(), path);
    // The result of the load is not passed on: true from this function means only that a load was
    // tried.
    node->loadHeightImage(path.c_str());
    return true;
}

void GameAppVTFTerrainNode::applyTerrainPreset(GLES2Node *surface) {
    if (isVTFTerrainAvailable()) {
        GameAppTerrainNode::applyTerrainPresetToSurface(surface);
        // The preset's textures lie outside the layer table: the terrain
        // keeps which preset they are, so that its layout can name it.
        if (auto *terrain = dynamic_cast<GameAppVTFTerrainNode *>(surface)) {
            terrain->_layerPreset = GameAppTerrainNode::getPresetIndex();
            // The stored item carries the preset's number, so an item cached before this change
            // would name the wrong one.
            terrain->clearArchiveCache();
        }
    }
}

// A mode without a colour of its own gets alpha 0, which setTerrainUniforms looks for when the
// wireframe is on.
GLKVector4 GameAppVTFTerrainNode::getModeColour(int mode) {
    switch (mode) {
    case 1: return GLKVector4Make(1.0f, 1.0f, 1.0f, 1.0f);
    case 2:
    case 5: return GLKVector4Make(0.0f, 1.0f, 0.0f, 1.0f);
    case 4: return GLKVector4Make(0.4f, 1.0f, 1.0f, 1.0f);
    case 3:
    case 6: return GLKVector4Make(1.0f, 0.5f, 0.0f, 1.0f);
    default: return GLKVector4Make(1.0f, 1.0f, 1.0f, 0.0f);
    }
}

// Turns an edit mode into the paint filter's blend number. Modes 2 and 5 share one, and 3, 4 and 6
// another; 5 and 6 get a second pass against a track mask in runStroke. Modes 7 and 8 give 6 and
// 5, the same pair runFitToTracks uses.
int GameAppVTFTerrainNode::getStrokeBlendMode(int mode) {
    switch (mode) {
    case 2:
    case 5: return 3;
    case 3:
    case 4:
    case 6: return 4;
    case 7: return 6;
    case 8: return 5;
    default: return 1;
    }
}

// ---- selection and pointer ----

void GameAppVTFTerrainNode::select() {
    // Returning here keeps the notification to one per actual change; deselect does the same.
    if (isSelected()) {
        return;
    }
    // The selectable flag decides here; the pointer asks isSelectable, which
    // follows the edit mode.
    if (!GLES2Node::isSelectable()) {
        return;
    }
    setSelected(true);
    GameAppIF::appNotifyEvent(4, this, nullptr);
}

void GameAppVTFTerrainNode::deselect() {
    if (!isSelected()) {
        return;
    }
    BPPlaneSurface::deselect();
    // Losing the selection ends the editing as well, which is why runEditMode only has to call
    // deselect for mode 0.
    _editMode = 0;
    GameAppIF::appNotifyEvent(4, this, nullptr);
}

// Modes 2 to 6 are the brush modes: the pointer picks the terrain and a drag paints on it. In mode
// 1 a drag moves the whole node instead, see isDraggable.
bool GameAppVTFTerrainNode::isSelectable() const { return _editMode >= 2 && _editMode <= 6; }

bool GameAppVTFTerrainNode::isDraggable() const { return _editMode == 1; }

void GameAppVTFTerrainNode::dragBegin(GLES2Renderer *renderer, GLKVector3 point) {
    _editedByDrag = false;
    BPPlaneSurface::dragBegin(renderer, point);
    // The moves that follow add only pointer differences to this point, so it has to start at the
    // spot touched.
    _editPoint = point;
}

void GameAppVTFTerrainNode::dragMove(GLES2Renderer *renderer, GLKVector3 previous, GLKVector3 current) {
    if (_editMode == 1) {
        BPPlaneSurface::dragMove(renderer, previous, current);
        return;
    }
    if (_editMode >= 2 && _editMode <= 6) {
        _editPoint = GLKVector3Add(_editPoint, GLKVector3Subtract(current, previous));
        // A move without length asks for no stroke. Moves that arrive while a stroke is still
        // waiting shift the edit point but add no second stroke, since the queue holds one command
        // per type; the waiting stroke keeps the point it was queued with.
        if (GLKVector3Distance(previous, current) > 0.0f) {
            editHeight(_editMode);
            _editedByDrag = true;
        }
    }
}

void GameAppVTFTerrainNode::dragEnd(GLES2Renderer *renderer, GLKVector3 point) {
    BPPlaneSurface::dragEnd(renderer, point);
    if (_editMode >= 2 && _editMode <= 6) {
        // The structures go onto the painted ground when its heights are
        // read back (runReadBack); until then the queries answer the old ones.
        requestReadBack(true);
    } else {
        // Nothing was painted, so the heights at hand are current and the structures can be placed
        // without waiting for a read-back.
        GameAppStructureNode::requestTerrainPlacementForAll();
    }
}

void GameAppVTFTerrainNode::scaleBy(float factor) {
    if (_editMode >= 2 && _editMode <= 6) {
        // In a brush mode the call resizes the brush instead of the terrain. The factor is a
        // relative change: 0.1 takes a radius of 15.5 to 17.05, and 1 would give 31 and is cut to
        // 30.
        _brushRadius = std::min(std::max((factor + 1.0f) * _brushRadius, 1.0f), 30.0f);
        return;
    }
    BPPlaneSurface::scaleBy(factor);
}

// ---- set-up and frame ----

void GameAppVTFTerrainNode::setupOnGLThread() {
    // The stored item goes in before the base class sets up, so that its grid and size are in
    // place by then. There is no edit frame buffer yet, so a direct clear inside unarchive does
    // nothing, and a queued upload waits for a later update. setupFrameBuffers fills the new
    // buffer from whatever state is left here.
    if (!_pendingArchive.empty()) {
        std::string item;
        item.swap(_pendingArchive);
        unarchive(reinterpret_cast<const uint8_t *>(item.data()), (int64_t)item.size());
        // unarchive sets the level only for a node below 0; this gives all others their 0 before
        // the new frame buffer is filled with it.
        _baseLevel = calcBaseLevel(getPosition(), getSize());
    }
    BPPlaneSurface::setupOnGLThread();
    setupFrameBuffers();
    if (getStencil() == nullptr) {
        setStencil(new GLES2NodeStencil(GL_EQUAL, 1));
    }
    GameAppTerrainNode::setNodeShaderId(this, kTerrainShaderId);
    setColor(1.0f, 1.0f, 1.0f, 1.0f);
    // Outside editing the terrain is not to be picked. selectForEditing switches the flag on again
    // before it selects the node.
    if (!isSelected()) {
        GLES2Node::setSelectable(false);
    }
    GameAppBPWorld *world = GameAppIF::getWorld();
    // A terrain that is not the world's current one leaves the tunnels alone.
    if (world != nullptr && world->getTerrainNode() == this) {
        GameAppTrackNode::fitAllTunnelsToTerrain();
    }
}

bool GameAppVTFTerrainNode::beginDraw() {
    if (!isSetUp()) {
        return false;
    }
    return BPPlaneSurface::beginDraw();
}

namespace {

// The heights live as long as the shape that reads them.
struct GroundHeights {
    std::vector<float> heights;
    // Per cell, first row first: NaN where the ground is whole, else the
    // height (in the field's own frame) of a tunnel's floor that takes the
    // ground's place there.
    std::vector<float> openings;
};

// GroundHeights has to stay the first base. Bases are built in the order they are listed, and the
// heightfield's constructor is given heights.data(), a pointer the library keeps without copying
// the values. In the other order that pointer would be taken from a vector not yet built. The
// order also lets the vector outlive the heightfield at destruction.
class GroundShape : private GroundHeights, public btHeightfieldTerrainShape {
public:
    GroundShape(int columns, int rows, std::vector<float> &&values, std::vector<float> &&open, float lowest,
                float highest)
        : GroundHeights{std::move(values), std::move(open)},
          btHeightfieldTerrainShape(columns, rows, heights.data(), 1.0f, lowest, highest, 1, PHY_FLOAT, false),
          _columns(columns - 1), _rows(rows - 1) {}

    // Within a tunnel's opening the ground's triangles lie flat at the
    // tube's floor: what rolls into the mouth goes on into the tube.
    void processAllTriangles(btTriangleCallback *callback, const btVector3 &aabbMin,
                             const btVector3 &aabbMax) const override {
        // Without openings the library walks the triangles directly and saves a call for each of
        // them.
        if (openings.empty()) {
            btHeightfieldTerrainShape::processAllTriangles(callback, aabbMin, aabbMax);
            return;
        }
        struct Opened : btTriangleCallback {
            const GroundShape *shape;
            btTriangleCallback *next;
            void processTriangle(btVector3 *triangle, int part, int index) override {
                // The centre decides for the whole triangle. Both triangles of a cell have their
                // centre inside that cell, so a cell is either flattened or left as it is, and no
                // triangle is split between two answers.
                const btVector3 centre = (triangle[0] + triangle[1] + triangle[2]) / 3.0f;
                const float floor = shape->openingAt(centre);
                if (std::isnan(floor)) {
                    next->processTriangle(triangle, part, index);
                    return;
                }
                // The flattening is done on a copy; the triangle handed in by the library is left
                // unchanged.
                btVector3 flat[3] = {triangle[0], triangle[1], triangle[2]};
                for (btVector3 &v : flat) v.setY(floor);
                next->processTriangle(flat, part, index);
            }
        } opened;
        opened.shape = this;
        opened.next = callback;
        btHeightfieldTerrainShape::processAllTriangles(&opened, aabbMin, aabbMax);
    }

    // Finds the cell under a point in the field's own frame. The library centres the grid on its
    // origin, so half the cell count is added: with 60 cells of 5, x = -150 gives -30 + 30 = 0 and
    // x = 149 gives 29.8 + 30, cell 59. A point off the grid counts as whole ground. Call it only
    // when openings is not empty.
    float openingAt(const btVector3 &local) const {
        const btVector3 &scale = getLocalScaling();
        const int column = (int)std::floor(local.x() / scale.x() + (float)_columns * 0.5f);
        const int row = (int)std::floor(local.z() / scale.z() + (float)_rows * 0.5f);
        if (column < 0 || row < 0 || column >= _columns || row >= _rows) return NAN;
        return openings[(size_t)row * (size_t)_columns + (size_t)column];
    }

private:
    // Counts of cells, one less than the counts of corners handed to the constructor, because
    // openings has one entry per cell.
    int _columns, _rows;
};

// The x-z rectangle a body's shape covers, for waking what lies over it.
bool groundAabb(btCollisionObject *object, btVector3 &low, btVector3 &high) {
    if (object == nullptr || object->getCollisionShape() == nullptr) {
        return false;
    }
    object->getCollisionShape()->getAabb(object->getWorldTransform(), low, high);
    return true;
}

// Wakes the dynamic bodies over either rectangle: what rested on the old
// ground must settle on the new one (or fall where it is gone).
void wakeBodiesOver(btDiscreteDynamicsWorld *dynamics, const btVector3 *lows, const btVector3 *highs, int count) {
    btCollisionObjectArray &objects = dynamics->getCollisionObjectArray();
    for (int i = 0; i < objects.size(); i++) {
        btCollisionObject *object = objects[i];
        if (object->isStaticOrKinematicObject()) {
            continue;
        }
        btVector3 low, high;
        groundAabb(object, low, high);
        for (int k = 0; k < count; k++) {
            // Only x and z are compared, so a body is woken at whatever height it is over the
            // rectangle.
            if (low.x() <= highs[k].x() && high.x() >= lows[k].x() && low.z() <= highs[k].z() &&
                high.z() >= lows[k].z()) {
                object->activate(true);
                break;
            }
        }
    }
}

} // namespace

// The mesh's cells in world units, with x0 and z0 at the corner of smallest x and z. A plane 300
// wide around 0 with 60 columns has cells of 5 starting at -150. Counts below 1 are raised to 1 so
// that the divisions hold.
GameAppVTFTerrainNode::GroundGrid GameAppVTFTerrainNode::groundGrid() const {
    const int columns = std::max(getColumnCount(), 1);
    const int rows = std::max(getRowCount(), 1);
    const GLKVector3 s = getSize();
    const GLKVector3 c = getPlanePosition();
    return {columns, rows, s.x / (float)columns, s.z / (float)rows, c.x - s.x * 0.5f, c.z - s.z * 0.5f};
}

// Builds the collision shape from the height image, with one sample at each corner of the drawn
// mesh. The heightfield becomes the child of a compound shape whose origin is the node's position.
// Returns null when the heights span no finite range, and setupPhysics then keeps the body it has.
btCollisionShape *GameAppVTFTerrainNode::createGroundField() const {
    const GroundGrid grid = groundGrid();
    const int columns = grid.columns, rows = grid.rows;
    const float cellX = grid.cellX, cellZ = grid.cellZ;
    const GLKVector3 c = getPlanePosition();
    // One height for each corner of the drawn mesh's cells, first row first.
    std::vector<float> heights((size_t)(columns + 1) * (size_t)(rows + 1));
    float lowest = FLT_MAX, highest = -FLT_MAX;
    for (int row = 0; row <= rows; row++) {
        for (int column = 0; column <= columns; column++) {
            float height = c.y;
            getHeightAt(&height, grid.x0 + (float)column * cellX, grid.z0 + (float)row * cellZ);
            heights[(size_t)row * (size_t)(columns + 1) + (size_t)column] = height;
            lowest = std::min(lowest, height);
            highest = std::max(highest, height);
        }
    }
    // An infinite height makes the range infinite and ends here, before a shape is made from it.
    if (!(highest - lowest < FLT_MAX)) {
        return nullptr;
    }
    // The drawn ground leaves the tunnels' openings out; so does its body.
    std::vector<float> openings = findTunnelOpenings(grid, heights, lowest, highest);
    // The library puts the middle of the height range at the field's origin, so the floors are
    // shifted by the same middle: in a range of 0 to 20 a floor at 4 becomes -6. The range must be
    // the one findTunnelOpenings has just widened, so this cannot move above that call.
    if (!openings.empty()) {
        for (float &floor : openings) {
            if (!std::isnan(floor)) floor -= (lowest + highest) * 0.5f;
        }
    }
    // The library centres the field between its lowest and highest point;
    // the body stays where the node is (the node follows its body), with
    // the field placed inside it.
    btHeightfieldTerrainShape *field =
        new GroundShape(columns + 1, rows + 1, std::move(heights), std::move(openings), lowest, highest);
    // The field is made with a spacing of one between samples and stretched to the cell size here;
    // heights are in world units already and keep a factor of 1.
    field->setLocalScaling(btVector3(cellX, 1.0f, cellZ));
    const GLKVector3 p = getPosition();
    // A child's place is given in the body's frame, so the world difference between the node and
    // the field's centre is first turned back by the node's rotation.
    const GLKVector3 offset = GLKQuaternionRotateVector3(
        GLKQuaternionInvert(getRotation()), GLKVector3Make(c.x - p.x, (lowest + highest) * 0.5f - p.y, c.z - p.z));
    btCompoundShape *shape = new btCompoundShape(false);
    shape->addChildShape(btTransform(btQuaternion::getIdentity(), btVector3(offset.x, offset.y, offset.z)), field);
    // Scaled as a scale set later scales it.
    const float scale = getScale();
    if (scale != 1.0f) {
        shape->setLocalScaling(btVector3(scale, scale, scale));
    }
    return shape;
}

// Walks along each tunnel in short steps and opens the cells whose centre lies within the tube's
// width and whose ground passes between its floor and roof. The result has one floor height per
// cell in world units, NaN where the ground stays, or is empty when no cell opens. lowest and
// highest are widened to take in the floors, because the shape's bounds have to cover the
// flattened triangles too.
std::vector<float> GameAppVTFTerrainNode::findTunnelOpenings(const GroundGrid &grid, const std::vector<float> &heights,
                                                              float &lowest, float &highest) const {
    std::vector<float> openings;
    std::vector<GameAppTrackNode *> pieces;
    GameAppTrackNode::collectTracksWithTunnels(pieces);
    const int columns = grid.columns, rows = grid.rows;
    const float cellX = grid.cellX, cellZ = grid.cellZ;
    const float x0 = grid.x0, z0 = grid.z0;
    auto corner = [&](int column, int row) { return heights[(size_t)row * (size_t)(columns + 1) + (size_t)column]; };
    for (GameAppTrackNode *piece : pieces) {
        // Tracks of another world, or without a valid path, open nothing in this ground.
        if (piece->getWorld() != getWorld() || !piece->isValidPath()) continue;
        for (const GameAppTrackNode::GameAppTrackTunnel *tunnel : piece->getTunnels()) {
            BPRailwayTunnelParam tube;
            std::vector<std::string> textures;
            tunnel->getStructureParameters(tube, textures);
            // The tube's cross-section above and below the rails (the
            // floor's underside, under the track bed, and the roof's top),
            // and half its width.
            const float floor = tube.offset[1] - tube.height;
            const float roof = tube.offset[1] + tube.radius;
            const float half = tube.width * 0.5f;
            const float from = tunnel->getStartTime(), to = tunnel->getEndTime();
            // The tunnel's part of the track length, by its part of the time range: on a track 100
            // long that ends at time 4, a tunnel from 1 to 2 is 25 long. The lower bound on the
            // end time avoids a division by zero.
            const float length = piece->getPathLength() * (to - from) / std::max(piece->getEndTime(), 1.0e-6f);
            // A step of a quarter of the smaller cell side keeps the walk from jumping over a
            // cell: 25 units on cells of 5 make 20 steps. The upper limit bounds the work for an
            // extreme length.
            const int steps = std::clamp((int)std::ceil(length / (std::min(cellX, cellZ) * 0.25f)), 1, 100000);
            const float dt = (to - from) / (float)steps;
            for (int k = 0; k <= steps; k++) {
                const float t = from + dt * (float)k;
                const GLKVector3 p = piece->getWorldTimePosition(t);
                // The direction is taken from a step ahead and a step back, both held inside the
                // tunnel, so it follows a bend and still exists at the two ends.
                const GLKVector3 ahead = GLKVector3Subtract(piece->getWorldTimePosition(std::min(t + dt, to)),
                                                            piece->getWorldTimePosition(std::max(t - dt, from)));
                GLKVector2 along = GLKVector2Make(ahead.x, ahead.z);
                // Where the track has no horizontal extent there is no direction to measure a side
                // distance from.
                if (!(GLKVector2Length(along) > 0.0f)) continue;
                along = GLKVector2Normalize(along);
                // The stretch this sample stands for along the track; none
                // beyond the mouths.
                const float reachStep = GLKVector2Length(GLKVector2Make(ahead.x, ahead.z)) * 0.5f;
                const float back = k == 0 ? 0.0f : reachStep, forth = k == steps ? 0.0f : reachStep;
                // The cells within half the tube's width of the sample, cut to the grid. A sample
                // outside the terrain leaves the first index above the last, and the loops do not
                // run.
                const int c0 = std::max(0, (int)std::floor((p.x - half - x0) / cellX));
                const int c1 = std::min(columns - 1, (int)std::floor((p.x + half - x0) / cellX));
                const int r0 = std::max(0, (int)std::floor((p.z - half - z0) / cellZ));
                const int r1 = std::min(rows - 1, (int)std::floor((p.z + half - z0) / cellZ));
                for (int row = r0; row <= r1; row++) {
                    for (int column = c0; column <= c1; column++) {
                        const GLKVector2 d = GLKVector2Make(x0 + ((float)column + 0.5f) * cellX - p.x,
                                                            z0 + ((float)row + 0.5f) * cellZ - p.z);
                        // along has length 1, so the dot product is the distance ahead of or
                        // behind the sample and the cross product the distance to its side.
                        const float a = GLKVector2DotProduct(d, along);
                        const float side = std::fabs(d.x * along.y - d.y * along.x);
                        if (a < -back || a > forth || side > half) continue;
                        // Open where the ground runs through the tube: a
                        // corner above its floor and one below its roof.
                        const float h[4] = {corner(column, row), corner(column + 1, row), corner(column, row + 1),
                                            corner(column + 1, row + 1)};
                        const float high = std::max({h[0], h[1], h[2], h[3]});
                        const float low = std::min({h[0], h[1], h[2], h[3]});
                        if (!(high > p.y + floor && low < p.y + roof)) continue;
                        // Filled only at the first opened cell: an empty vector is how the callers
                        // learn that there are no openings at all.
                        if (openings.empty()) openings.assign((size_t)columns * (size_t)rows, NAN);
                        float &cell = openings[(size_t)row * (size_t)columns + (size_t)column];
                        // A cell reached by several samples or tubes takes the lowest floor among
                        // them.
                        cell = std::isnan(cell) ? p.y + floor : std::min(cell, p.y + floor);
                        lowest = std::min(lowest, cell);
                        highest = std::max(highest, cell);
                    }
                }
            }
        }
    }
    return openings;
}

// Gives the node a static body: a heightfield when heights are known, otherwise an endless level
// plane. update calls this again once the height version or the tunnel generation differs from the
// numbers noted here.
void GameAppVTFTerrainNode::setupPhysics() {
    // Like the older terrain: every group meets it.
    setCollisionFilter(1, -1);
    // These heights are taken, whatever comes of them: a field that cannot be
    // made is not tried again each frame.
    _groundShapeVersion = _heightImageVersion;
    _groundShapeTunnels = GameAppTrackNode::getTunnelGeneration();
    const GLKVector3 s = getSize();
    const bool hasHeights = _heightImage != nullptr && _heightImage->hasData() && s.x > 0.0f && s.z > 0.0f;
    btCollisionShape *shape = hasHeights ? createGroundField() : nullptr;
    if (shape == nullptr && hasHeights && getBPObject() != nullptr) {
        // Heights that give no field: the ground there stays as it was.
        return;
    }
    const GLKVector3 p = getPosition();
    const GLKQuaternion q = getRotation();
    if (shape == nullptr) {
        // No heights: the ground is drawn flat at the base level above the
        // node, and the body's plane lies there too.
        float level = s.y * getBaseLevel() * getScale();
        if (!std::isfinite(level)) {
            level = 0.0f;
        }
        shape = new btStaticPlaneShape(btVector3(0.0f, 1.0f, 0.0f), level);
    }
    btDefaultMotionState *motion =
        new btDefaultMotionState(btTransform(btQuaternion(q.x, q.y, q.z, q.w), btVector3(p.x, p.y, p.z)));
    // Mass 0 makes the body static in the library, so its inertia can stay zero.
    btRigidBody::btRigidBodyConstructionInfo info(0.0f, motion, shape, btVector3(0.0f, 0.0f, 0.0f));
    btRigidBody *body = new btRigidBody(info);

    // The new body takes the old one's place in the simulation at once, so
    // that no step runs without ground, and what lay on the old ground wakes.
    BPObject *old = getBPObject();
    BPWorld *joined = BPObject::isLive(old) ? old->getJoinedWorld() : nullptr;
    btVector3 lows[2], highs[2];
    int boxes = 0;
    // The old ground's extent has to be measured now, because setBPObject below puts the new body
    // in its place.
    if (joined != nullptr && groundAabb(old->getCollisionObject(), lows[boxes], highs[boxes])) {
        boxes++;
    }
    setBPObject(new BPObject(this, body, shape, false));
    // The new body is joined here only if the old one was in a simulation. On a first set-up
    // joined is null and the body is just stored.
    if (joined != nullptr && joined->getDynamicsWorld() != nullptr && getBPObject()->addToWorld(joined)) {
        if (groundAabb(body, lows[boxes], highs[boxes])) {
            boxes++;
        }
        // The flat plane's box is practically unbounded, so a change to or from it wakes all
        // dynamic bodies of the world, not only those near the terrain.
        wakeBodiesOver(joined->getDynamicsWorld(), lows, highs, boxes);
    }
}

void GameAppVTFTerrainNode::update(GLES2Renderer *renderer, float timeStep) {
    BPPlaneSurface::update(renderer, timeStep);
    // While edits wait, the body stays as it is: rebuilding the whole field between the strokes of
    // a drag would cost much and be out of date at once.
    if (isSetUp() && !hasPendingEdits() &&
        (_groundShapeVersion != _heightImageVersion || _groundShapeTunnels != GameAppTrackNode::getTunnelGeneration())) {
        setupPhysics();
    }
    // The masks come before the queue so that a stroke of mode 5 or 6 finds them. If it finds
    // none, runStroke marks them invalid and the next update makes them here.
    updateTrackMasks();
    processEditQueue();
}

bool GameAppVTFTerrainNode::isRendererEditing(GLES2Renderer *renderer) const {
    return renderer != nullptr && renderer->isEditMode();
}

void GameAppVTFTerrainNode::drawGL(GLES2Renderer *renderer, GLKMatrix4 parentMatrix) {
    // Ground that was already drawn ahead of the other nodes is not drawn a second time.
    if (!isSetUp() || _drawnAhead) {
        return;
    }
    CGLESVertexBuffer *buffer = getVertexBuffer();
    if (buffer == nullptr || !buffer->isValidVBO()) {
        // Without a usable vertex buffer the mesh is rebuilt and this frame goes without ground;
        // drawing starts with a later call.
        rebuildPlaneMesh();
        if (CMisc::IsTracing()) CMisc::Log("GameAppVTFTerrainNode::drawGL", "==GameAppVTFTerrainNode::drawGL() 1");
        return;
    }
    if (!isRendererEditing(renderer)) {
        if (_wireframe) {
            _wireframe = false;
        }
        // Once the renderer has left its edit mode, the terrain's own mode has to end too.
        // setEditMode only queues the change, so this may be asked again in the following frames
        // until an update has run it.
        if (_editMode != 0) {
            setEditMode(0);
        }
    }
    _depthPass = 0;
    BPPlaneSurface::drawGL(renderer, parentMatrix);
}

void GameAppVTFTerrainNode::drawInStencilPass(GLES2Renderer *renderer, GLKMatrix4 parentMatrix) {
    if (renderer != nullptr && renderer->isStencilPassEnabled() && isSetUp()) {
        // Goes straight to the base class, so neither the drawn-ahead test nor the mode reset of
        // drawGL applies in this pass.
        BPPlaneSurface::drawGL(renderer, parentMatrix);
    }
}

void GameAppVTFTerrainNode::bindDrawTextures() {
    _heightTextureBoundHere = false;
    _holeMaskBoundHere = false;
    CGLESTexture *height = getHeightTexture();
    if (height != nullptr && height->getBindTextureUnit() < 0 && height->bindTexture(-1)) {
        _heightTextureBoundHere = true;
    }
    CGLESTexture *hole = _holeMaskFrameBuffer != nullptr ? _holeMaskFrameBuffer->getTexture(0) : nullptr;
    if (hole != nullptr && hole->getBindTextureUnit() < 0 && hole->bindTexture(-1)) {
        _holeMaskBoundHere = true;
    }
}

void GameAppVTFTerrainNode::unbindDrawTextures() {
    CGLESTexture *height = getHeightTexture();
    if (height != nullptr && height->getBindTextureUnit() >= 0) {
        height->unBindTexture();
    }
    CGLESTexture *hole = _holeMaskFrameBuffer != nullptr ? _holeMaskFrameBuffer->getTexture(0) : nullptr;
    if (hole != nullptr && hole->getBindTextureUnit() >= 0) {
        hole->unBindTexture();
    }
    _heightTextureBoundHere = false;
    _holeMaskBoundHere = false;
}

void GameAppVTFTerrainNode::drawContents(GLES2Renderer *renderer, bool wireframe, GLKMatrix4 worldMatrix) {
    GLES2 *gl = GLES2::GetGLThreadInstance();
    if (!isSetUp() || gl == nullptr) {
        return;
    }
    // Kept only while this call runs: drawVertexBufferObject, reached through the base class, gets
    // no renderer as an argument and reads it from here.
    _drawRenderer = renderer;
    // The textures are bound before the uniforms are set, since those carry the texture units.
    bindDrawTextures();
    // The layers are the ground's colour: lit by the lights alone, with no
    // material colour added on top.
    GLES2MaterialParameters savedMaterial = gl->getMaterial();
    GLES2MaterialParameters matte = savedMaterial;
    for (int i = 0; i < 3; i++) {
        matte._ambient[i] = 0.0f;
        matte._diffuse[i] = 0.0f;
        matte._specular[i] = 0.0f;
    }
    gl->setMaterial(matte);
    setTerrainUniforms(renderer);
    glBlendFunc(GL_ONE, GL_ZERO);
    gl->glDisable(GL_BLEND);
    gl->setIntnum2(4);
    // The openings are cut only where the stencil marks their mouths: without
    // openings, or into a target with no stencil (the reflection), the
    // terrain is drawn plain.
    CGLESFrameBuffer *target = CGLESFrameBuffer::GetCurrentFrameBuffer();
    // No current frame buffer object means the default target, which is taken to have a stencil.
    const bool targetHasStencil = target == nullptr || target->isWithStencil();
    if (renderer != nullptr && renderer->isStencilPassEnabled() && !renderer->isDrawingStencil()) {
        if (_openingsInStencil && targetHasStencil) {
            drawStencilMasked(renderer, wireframe, worldMatrix);
        } else {
            // The node's own test for 1 would find an unmarked stencil.
            gl->glDisable(GL_STENCIL_TEST);
            drawPlain(renderer, wireframe, worldMatrix);
        }
    } else {
        drawPlain(renderer, wireframe, worldMatrix);
    }
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    gl->setMaterial(savedMaterial);
    resetTerrainUniforms();
    unbindDrawTextures();
    _drawRenderer = nullptr;
}

// Gives one box for each block of mesh cells, reaching from the mirror plane at height 0 up to the
// highest texel that can affect the block. A block with nothing above 0 keeps a width of -1, which
// drawVertexBufferObject takes as not shown. The boxes are kept until the ground version changes.
// False means that the heights are not known or the node is turned or scaled, and the caller then
// draws everything.
bool GameAppVTFTerrainNode::getReflectionBlocks(const std::vector<std::pair<GLKVector3, GLKVector3>> *&blocks) {
    const int columns = getColumnCount();
    const int rows = getRowCount();
    if (!areDrawnHeightsKnown() || !isPlacedUnscaledUnturned() || columns <= 0 || rows <= 0) {
        return false;
    }
    const uint64_t version = getGroundVersion();
    if (_reflectionBlocksVersion != version || _reflectionBlocks.empty()) {
        const GLKVector3 p = getPosition();
        const GLKVector3 s = getSize();
        const GLKVector3 c = getPlanePosition();
        const int w = _heightImage->getWidth();
        const int h = _heightImage->getHeight();
        const float texelX = s.x / (float)w;
        const float texelZ = s.z / (float)h;
        const GLKVector2 margin = getHeightMargin();
        const float left = c.x - s.x * 0.5f;
        const float near = c.z - s.z * 0.5f;
        const float top = c.z + s.z * 0.5f;
        const float cellX = s.x / (float)columns;
        const float cellZ = s.z / (float)rows;
        // Rounded up, so that a part block at the edge gets a box too: 60 columns in blocks of 8
        // would make 8 blocks, the last one 4 wide.
        const int across = (columns + kReflectionBlock - 1) / kReflectionBlock;
        const int down = (rows + kReflectionBlock - 1) / kReflectionBlock;
        _reflectionBlocks.assign((size_t)across * (size_t)down,
                                 {GLKVector3Make(0, 0, 0), GLKVector3Make(-1.0f, 0.0f, 0.0f)});
        for (int blockRow = 0; blockRow < down; blockRow++) {
            // Mesh rows run from the smallest z; texel rows from the largest.
            const float z0 = near + cellZ * (float)(blockRow * kReflectionBlock) - margin.y;
            const float z1 = near + cellZ * (float)std::min((blockRow + 1) * kReflectionBlock, rows) + margin.y;
            // The larger z gives the smaller row. Margins aside, on 300 units from -150 to 150 and
            // 256 rows, z from 100 to 150 covers rows 0 to 42.
            const int r0 = std::clamp((int)std::floor((top - z1) / texelZ), 0, h - 1);
            const int r1 = std::clamp((int)std::floor((top - z0) / texelZ), 0, h - 1);
            for (int blockColumn = 0; blockColumn < across; blockColumn++) {
                const float x0 = left + cellX * (float)(blockColumn * kReflectionBlock) - margin.x;
                const float x1 = left + cellX * (float)std::min((blockColumn + 1) * kReflectionBlock, columns) + margin.x;
                const int c0 = std::clamp((int)std::floor((x0 - left) / texelX), 0, w - 1);
                const int c1 = std::clamp((int)std::floor((x1 - left) / texelX), 0, w - 1);
                float highest = 0.0f;
                for (int row = r0; row <= r1; row++) {
                    for (int column = c0; column <= c1; column++) {
                        highest = std::max(highest, p.y + s.y * _heightImage->getColor(column, row).x);
                    }
                }
                if (highest > 0.0f) {
                    _reflectionBlocks[(size_t)blockRow * across + blockColumn] = {
                        GLKVector3Make((x0 + x1) * 0.5f, highest * 0.5f, (z0 + z1) * 0.5f),
                        GLKVector3Make(x1 - x0, highest, z1 - z0)};
                }
            }
        }
        _reflectionBlocksVersion = version;
    }
    blocks = &_reflectionBlocks;
    return true;
}

// Gives the world height at each corner of the mesh, first row first. A corner that lies on the
// edge between texels of different height is NaN, since it is not known which of them the vertex
// program reads; isCellHiddenFromMirror keeps a cell with such a corner.
bool GameAppVTFTerrainNode::getCornerHeights(const std::vector<float> *&heights) {
    const int columns = getColumnCount();
    const int rows = getRowCount();
    if (!areDrawnHeightsKnown() || !isPlacedUnscaledUnturned() || columns <= 0 || rows <= 0) {
        return false;
    }
    const uint64_t version = getGroundVersion();
    const size_t count = (size_t)(columns + 1) * (size_t)(rows + 1);
    if (_cornerHeightsVersion != version || _cornerHeights.size() != count) {
        const GLKVector3 p = getPosition();
        const GLKVector3 s = getSize();
        const int w = _heightImage->getWidth();
        const int h = _heightImage->getHeight();
        const GroundGrid grid = groundGrid();
        // A corner within a thousandth of a texel of a texel edge may take
        // either texel, however the vertex program rounds it.
        const float kEdge = 1.0e-3f;
        _cornerHeights.assign(count, std::numeric_limits<float>::quiet_NaN());
        for (int row = 0; row <= rows; row++) {
            // Image rows run against z. With 60 mesh rows and 256 image rows, mesh row 15 gives
            // 256 - 64 = 192, exactly on an edge, so rows 191 and 192 are both read and have to
            // agree. Mesh row 0 gives 256 and is clamped to the last row.
            const float rowF = (float)h - (float)h * ((float)row * grid.cellZ) / s.z;
            const int r0 = std::clamp((int)std::floor(rowF - kEdge), 0, h - 1);
            const int r1 = std::clamp((int)std::floor(rowF + kEdge), 0, h - 1);
            for (int column = 0; column <= columns; column++) {
                const float columnF = (float)w * ((float)column * grid.cellX) / s.x;
                const int c0 = std::clamp((int)std::floor(columnF - kEdge), 0, w - 1);
                const int c1 = std::clamp((int)std::floor(columnF + kEdge), 0, w - 1);
                const float value = _heightImage->getColor(c0, r0).x;
                bool one = true;
                for (int r = r0; r <= r1 && one; r++) {
                    for (int c = c0; c <= c1 && one; c++) {
                        one = _heightImage->getColor(c, r).x == value;
                    }
                }
                if (one) {
                    _cornerHeights[(size_t)row * (columns + 1) + column] = p.y + s.y * value;
                }
            }
        }
        _cornerHeightsVersion = version;
    }
    heights = &_cornerHeights;
    return true;
}

// True only when the cell can add nothing to the reflection. Each doubt, such as a corner of
// unknown height, answers false, which costs one cell drawn too many; a wrong true would leave a
// hole in the mirrored ground.
bool GameAppVTFTerrainNode::isCellHiddenFromMirror(const GLKVector3 &eye, float x0, float z0, float cellX,
                                                   float cellZ, float h00, float h10, float h01, float h11) {
    if (!std::isfinite(h00) || !std::isfinite(h10) || !std::isfinite(h01) || !std::isfinite(h11)) {
        return false;
    }
    // The triangles run straight between their corners, so with all four below the mirror plane no
    // part of the cell reaches above it.
    if (h00 < 0.0f && h10 < 0.0f && h01 < 0.0f && h11 < 0.0f) {
        return true;
    }
    // The mesh's two triangles of a cell, counter-clockwise seen from above:
    // (00, 01, 10) and (10, 01, 11). A triangle faces the eye when the eye
    // lies on the side its normal points to; one seen nearly edge on is
    // kept.
    const float x1 = x0 + cellX;
    const float z1 = z0 + cellZ;
    auto facesEye = [&](GLKVector3 a, GLKVector3 b, GLKVector3 c) {
        const GLKVector3 normal = GLKVector3CrossProduct(GLKVector3Subtract(b, a), GLKVector3Subtract(c, a));
        const GLKVector3 toEye = GLKVector3Subtract(eye, a);
        const float side = GLKVector3DotProduct(normal, toEye);
        // The limit is scaled by both lengths, which makes it a limit on the angle: it means the
        // same for small and large cells and for a near and a far eye.
        return side > -1.0e-4f * GLKVector3Length(normal) * GLKVector3Length(toEye);
    };
    const GLKVector3 v00 = GLKVector3Make(x0, h00, z0), v10 = GLKVector3Make(x1, h10, z0);
    const GLKVector3 v01 = GLKVector3Make(x0, h01, z1), v11 = GLKVector3Make(x1, h11, z1);
    return !facesEye(v00, v01, v10) && !facesEye(v10, v01, v11);
}

// Draws the whole mesh through the base class, except while a culled reflection is drawn: then
// only the cells that can show in the mirror are sent, as runs of vertices. The choice is made in
// two steps, first by block with the boxes and then by cell with the corner heights.
bool GameAppVTFTerrainNode::drawVertexBufferObject(bool wireframe, CGLESVertexBuffer *buffer) {
    const int columns = getColumnCount();
    const int rows = getRowCount();
    const std::vector<std::pair<GLKVector3, GLKVector3>> *blocks = nullptr;
    // The run arithmetic below relies on six vertices per cell, row after row. A buffer with
    // another vertex count, one that is not ready, or ground without known heights is left to the
    // base class.
    if (wireframe || _drawRenderer == nullptr || !_drawRenderer->isReflectionCulling() || !GLES2::IsGLThread() ||
        !isResolvedVertexBuffer(buffer) || columns <= 0 || rows <= 0 ||
        buffer->getVertexCount() != (int64_t)columns * rows * 6 || !buffer->hasVBONames() ||
        !getReflectionBlocks(blocks)) {
        return BPPlaneSurface::drawVertexBufferObject(wireframe, buffer);
    }
    _reflectionShown.resize(blocks->size());
    for (size_t i = 0; i < blocks->size(); i++) {
        const auto &[centre, size] = (*blocks)[i];
        // A negative width marks a block with nothing above the mirror plane; it is not even
        // tested.
        _reflectionShown[i] = size.x >= 0.0f && _drawRenderer->isBoxReflectionShown(centre, size) ? 1 : 0;
    }
    // A cell whose triangles all turn their backs to the mirrored eye (the
    // mirror puts it under the plane, so the level ground above it among
    // them) or lie under the mirror plane gives the picture nothing: known
    // for an eye at a point with back faces culled.
    const std::vector<float> *corners = nullptr;
    GLKVector3 eye = GLKVector3Make(0.0f, 0.0f, 0.0f);
    GLES2 *gl = GLES2::GetGLThreadInstance();
    // Element 11 of the projection is 0 for a parallel projection, which has no eye point to test
    // against. Without corner heights, or if the view matrix below cannot be inverted, whole
    // blocks are drawn.
    if (gl != nullptr && gl->glIsEnabled(GL_CULL_FACE) && gl->getFrontFace() == GL_CCW &&
        gl->getProjectionMatrix().m[11] != 0.0f && getCornerHeights(corners)) {
        bool invertible = false;
        const GLKMatrix4 eyeToWorld = GLKMatrix4Invert(gl->getViewMatrix(), &invertible);
        // The inverse of the view matrix carries the eye's world position in its last column.
        eye = GLKVector3Make(eyeToWorld.m[12], eyeToWorld.m[13], eyeToWorld.m[14]);
        if (!invertible || !std::isfinite(eye.x) || !std::isfinite(eye.y) || !std::isfinite(eye.z)) {
            corners = nullptr;
        }
    }
    const GroundGrid grid = groundGrid();
    // Row by row of the grid, the cells of the blocks shown, neighbours joined.
    const int across = (columns + kReflectionBlock - 1) / kReflectionBlock;
    _reflectionFirsts.clear();
    _reflectionCounts.clear();
    auto addCells = [&](int row, int c0, int c1) {
        const GLint first = (GLint)(((int64_t)row * columns + c0) * 6);
        const GLsizei count = (GLsizei)((c1 - c0) * 6);
        // A run that starts where the last one ended is joined to it, so that fewer draws are
        // needed. Cells 3 and 4 of row 0 give first 18 and count 12; cells 5 to 7 then start at 30
        // and bring the count to 30. The last cell of a row joins the first of the next in the
        // same way.
        if (!_reflectionFirsts.empty() && _reflectionFirsts.back() + _reflectionCounts.back() == first) {
            _reflectionCounts.back() += count;
        } else {
            _reflectionFirsts.push_back(first);
            _reflectionCounts.push_back(count);
        }
    };
    for (int row = 0; row < rows; row++) {
        const size_t blockRow = (size_t)(row / kReflectionBlock) * (size_t)across;
        for (int blockColumn = 0; blockColumn < across; blockColumn++) {
            if (_reflectionShown[blockRow + (size_t)blockColumn] == 0) {
                continue;
            }
            const int c0 = blockColumn * kReflectionBlock;
            const int c1 = std::min(c0 + kReflectionBlock, columns);
            if (corners == nullptr) {
                addCells(row, c0, c1);
                continue;
            }
            const float z0 = grid.z0 + grid.cellZ * (float)row;
            for (int column = c0; column < c1; column++) {
                // A row has one corner more than it has cells, so the two corners on the far side
                // of a cell are columns + 1 entries further on.
                const size_t at = (size_t)row * (columns + 1) + column;
                if (!isCellHiddenFromMirror(eye, grid.x0 + grid.cellX * (float)column, z0, grid.cellX, grid.cellZ,
                                            (*corners)[at], (*corners)[at + 1], (*corners)[at + columns + 1],
                                            (*corners)[at + columns + 2])) {
                    addCells(row, column, column + 1);
                }
            }
        }
    }
    // With no run left the ground does not show in the mirror at all. Nothing is drawn then, and
    // the base class is not asked to draw it whole.
    if (!_reflectionFirsts.empty()) {
        buffer->drawVertexRuns(GL_TRIANGLES, _reflectionFirsts.data(), _reflectionCounts.data(),
                               (GLsizei)_reflectionFirsts.size());
    }
    return true;
}

void GameAppVTFTerrainNode::drawPlain(GLES2Renderer *renderer, bool wireframe, GLKMatrix4 worldMatrix) {
    _depthPass = 0;
    // coversView asks for this: a wireframe leaves gaps and cannot hide what lies behind it.
    _drawnWhole = !wireframe;
    // The uniforms carry _depthPass, so they are sent again after it has been set.
    setTerrainUniforms(renderer);
    BPPlaneSurface::drawContents(renderer, wireframe, worldMatrix);
}

namespace {

// The mouths the stencil pass marked, with colour writes off, where the
// stencil equals reference; onDepthPass is the stencil operation where they
// pass the depth test.
void drawMarkedMouths(GameAppBPWorld *world, GLES2Renderer *renderer, GLint reference, GLenum onDepthPass,
                      GLenum depthFunction, bool depthWrites) {
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    GLES2::getInstance()->glEnable(GL_STENCIL_TEST);
    // Where the marks are only tested the write mask is 0, so the pass leaves them as they were.
    GLES2::getInstance()->setStencilWriteMask(onDepthPass == GL_KEEP ? 0 : 0xFF);
    glStencilFunc(GL_EQUAL, reference, 0xFF);
    glStencilOp(GL_KEEP, GL_KEEP, onDepthPass);
    glDepthMask(depthWrites ? GL_TRUE : GL_FALSE);
    glDepthFunc(depthFunction);
    world->drawTunnelMouths(renderer);
}

} // namespace

bool GameAppVTFTerrainNode::cutsTubeInside() const {
    GLES2 *gl = GLES2::GetGLThreadInstance();
    if (!_tubeInsideInMask || _holeMaskFrameBuffer == nullptr || gl == nullptr || !(_holeMaskZFar > 0.0f)) {
        return false;
    }
    // Only for the camera the mask was drawn with.
    GLKMatrix4 mask;
    _holeMaskFrameBuffer->getProjectionViewMatrix(mask);
    const GLKMatrix4 now = GLKMatrix4Multiply(gl->getProjectionMatrix(), gl->getViewMatrix());
    // The matrices are compared byte for byte: after the smallest move of the camera the mask's
    // pixels no longer fit, and the cut is left out for this draw.
    return std::memcmp(mask.m, now.m, sizeof mask.m) == 0;
}

void GameAppVTFTerrainNode::drawStencilMasked(GLES2Renderer *renderer, bool wireframe, GLKMatrix4 worldMatrix) {
    GLES2 *gl = GLES2::GetGLThreadInstance();
    auto *world = dynamic_cast<GameAppBPWorld *>(getWorld());
    if (gl == nullptr || renderer == nullptr || renderer->isDrawingStencil() || renderer->isDrawingShadowMap() ||
        world == nullptr) {
        gl->glDisable(GL_STENCIL_TEST);
        drawPlain(renderer, wireframe, worldMatrix);
        return;
    }
    // The ground is drawn once, with no stencil test. Where the stencil pass
    // marked a mouth (2) the mouth's depth goes first, so that only ground in
    // front of it is drawn; where no ground was, that depth goes back to the
    // far plane, so that the inside of the tunnel shows through the opening.
    // Whatever was drawn before at those pixels would lose its depth: the
    // world draws the ground ahead of every other node.
    glEnable(GL_DEPTH_TEST);
    // Writes depth only. The marks stay at 2, because the passes after the ground look for them
    // again.
    drawMarkedMouths(world, renderer, 2, GL_KEEP, GL_LESS, true);

    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    gl->glDisable(GL_STENCIL_TEST);
    // Seen from inside a tube, the ground that lies within it (between the
    // eye and where its ray leaves the tube) is left out: the tube's inside
    // and the train show there.
    _depthPass = cutsTubeInside() ? 1 : 0;
    _drawnWhole = !wireframe;
    setTerrainUniforms(renderer);
    BPPlaneSurface::drawContents(renderer, wireframe, worldMatrix);
    _depthPass = 0;

    // A mouth still at its own depth had no ground in front of it: 3 there,
    // then the far depth.
    drawMarkedMouths(world, renderer, 2, GL_INCR, GL_LEQUAL, false);
    // With a range of 1 to 1 each fragment gets the far depth wherever the mouth lies, and
    // GL_ALWAYS lets it replace the nearer depth stored there. The next line but one must restore
    // the range, or everything drawn later would land on the far plane.
    glDepthRange(1.0, 1.0);
    drawMarkedMouths(world, renderer, 3, GL_KEEP, GL_ALWAYS, true);
    glDepthRange(0.0, 1.0);

    // From here on the state changed for the mouths is put back: colour and depth writes on,
    // stencil test and stencil writes off, and the usual depth test.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    setTerrainUniforms(renderer);
    gl->glDisable(GL_STENCIL_TEST);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    gl->setStencilWriteMask(0);
    glDepthFunc(GL_LESS);
}

// ---- uniforms ----

namespace {
const CGLESUniformName kVtfWidth("u_vtf_width");
const CGLESUniformName kVtfMeshWidth("u_vtf_mesh_width");
const CGLESUniformName kVtfMinPos("u_vtf_min_pos");
const CGLESUniformName kVtfSamplerUnit("u_vtf_sampler_unit");
const CGLESUniformName kVtfLineWidth("u_vtf_wireframe_line_width");
const CGLESUniformName kVtfWireframeColour("u_vtf_wireframe_color");
const CGLESUniformName kVtfWireframeOnly("u_vtf_wireframe_only");
const CGLESUniformName kVtfInvisibleDraw("u_vtf_invisible_draw");
const CGLESUniformName kVtfInvisibleMin("u_vtf_invisible_min_pos");
const CGLESUniformName kVtfInvisibleMax("u_vtf_invisible_max_pos");
// The spelling has to be the one the shader declares, since uniforms are found by name.
const CGLESUniformName kVtfHeightMinMax("u_vtf_heigh_min_max");
const CGLESUniformName kDepthUnit("u_depth_unit");
const CGLESUniformName kDepthFunc("u_depth_func");
const CGLESUniformName kDepthMatrix("u_depth_projectionViewMatrix");

// Null unless the terrain's own shader is in use, so the setters built on it do nothing while
// another program is bound.
GLES2Shader *currentTerrainProgram() {
    GLES2 *gl = GLES2::GetGLThreadInstance();
    if (gl == nullptr || !gl->isInitialized()) {
        return nullptr;
    }
    GLES2Shader *program = gl->getCurrentShader();
    return program != nullptr && program->getShaderId() == kTerrainShaderId ? program : nullptr;
}
} // namespace

// Sends the terrain's size, mesh, height texture and edit state to the program in use. A program
// other than the terrain's gets only the depth uniforms, as the marker setter ignores it. Call it
// again after a change of _depthPass and while the textures are bound.
void GameAppVTFTerrainNode::setTerrainUniforms(GLES2Renderer *renderer) {
    GLES2 *gl = GLES2::GetGLThreadInstance();
    if (gl == nullptr || !gl->isInitialized()) {
        return;
    }
    GLES2Shader *program = gl->getCurrentShader();
    if (program == nullptr) {
        return;
    }
    auto depthUniforms = [&]() {
        int unit = -1;
        GLKMatrix4 projectionView = GLKMatrix4Identity;
        if (_holeMaskFrameBuffer != nullptr) {
            CGLESTexture *texture = _holeMaskFrameBuffer->getTexture(0);
            // The unit stays -1 when there is no mask or its texture is not bound.
            unit = texture != nullptr ? texture->getBindTextureUnit() : -1;
            _holeMaskFrameBuffer->getProjectionViewMatrix(projectionView);
        }
        program->setUniform1i(kDepthUnit, unit);
        program->setUniform1i(kDepthFunc, _depthPass);
        program->setUniformMatrix4fv(kDepthMatrix, 1, projectionView.m);
        if (_depthPass == 1) {
            program->setDepthColorZFar(_holeMaskZFar);
        }
    };
    if (program->getShaderId() != kTerrainShaderId) {
        depthUniforms();
        setEditMarkerUniforms();
        return;
    }
    if (renderer != nullptr) {
        renderer->setupGBufferUniforms(program);
    }
    GLKVector3 size = getSize();
    if (_baseLevel > 0.0f) {
        float b = _baseLevel * size.y;
        // The boundaries are heights above the node. With a base level of 0.2 and a height of 50,
        // world height 0 lies at 10 and the boundaries at 10.05, 12 and 20. A terrain with base
        // level 0 leaves the values that are already set.
        gl->setMultiTextureHeightBoundary(b + 0.05f, b + 2.0f, b + 10.0f, 0.5f);
    }
    int columns = std::max(getColumnCount(), 1);
    int rows = std::max(getRowCount(), 1);
    program->setUniform3fv(kVtfWidth, 1, size.v);
    program->setUniform2f(kVtfMeshWidth, size.x / (float)columns, size.z / (float)rows);
    const float minPos[3] = {-size.x * 0.5f, 0.0f, -size.z * 0.5f};
    program->setUniform3fv(kVtfMinPos, 1, minPos);
    int unit = -1;
    CGLESTexture *height = getHeightTexture();
    if (height != nullptr) {
        if (height->getBindTextureUnit() < 0 && height->bindTexture(-1)) {
            _heightTextureBoundHere = true;
        }
        unit = height->getBindTextureUnit();
    }
    program->setUniform1i(kVtfSamplerUnit, unit);
    program->setUniform1f(kVtfLineWidth, 0.2f);
    GLKVector4 colour;
    if (_editMode == 0) {
        colour = _wireframe ? GLKVector4Make(1.0f, 1.0f, 1.0f, 1.0f) : GLKVector4Make(1.0f, 1.0f, 1.0f, 0.0f);
    } else if (isRendererEditing(renderer)) {
        colour = getModeColour(_editMode);
        // A mode without its own colour would bring alpha 0, so the wireframe gets full alpha
        // here.
        if (colour.w == 0.0f && _wireframe) {
            colour.w = 1.0f;
        }
    } else {
        colour = GLKVector4Make(1.0f, 1.0f, 1.0f, 1.0f);
    }
    program->setUniform4fv(kVtfWireframeColour, 1, colour.v);
    program->setUniform1i(kVtfWireframeOnly, _wireframe ? 1 : 0);
    depthUniforms();
    setEditMarkerUniforms();
}

void GameAppVTFTerrainNode::resetTerrainUniforms() { clearEditMarkerUniforms(); }

void GameAppVTFTerrainNode::setEditMarkerUniforms() {
    GLES2 *gl = GLES2::GetGLThreadInstance();
    if (currentTerrainProgram() == nullptr || _editMode < 2 || _editMode > 6) {
        return;
    }
    GLKVector4 colour = getModeColour(_editMode);
    // Shows the height step as line thickness: steps from 1/255 to 10/255 run evenly from 0.2 to
    // 1. The initial 5.5/255 lies halfway and gives 0.6.
    float lineWidth = (_heightStep - 1.0f / 255.0f) / (9.0f / 255.0f) * 0.8f + 0.2f;
    gl->setEditMarker(_editPoint.x, _editPoint.y, _editPoint.z, colour.x, colour.y, colour.z, colour.w, _brushRadius,
                      lineWidth);
}

void GameAppVTFTerrainNode::clearEditMarkerUniforms() {
    GLES2 *gl = GLES2::GetGLThreadInstance();
    if (currentTerrainProgram() == nullptr) {
        return;
    }
    float position[4];
    float colour[4];
    float radius = 0.0f;
    float lineWidth = 0.0f;
    // Radius and line width go to 0 while position and colour are written back as they were read,
    // so only the marker's extent is cleared.
    gl->getEditMarker(position, colour, &radius, &lineWidth);
    gl->setEditMarker(position[0], position[1], position[2], colour[0], colour[1], colour[2], colour[3], 0.0f, 0.0f);
}

void GameAppVTFTerrainNode::setInvisibleRangeUniforms(bool flag, GLKVector2 min, GLKVector2 max) {
    GLES2Shader *program = currentTerrainProgram();
    if (program == nullptr) {
        return;
    }
    program->setUniform1i(kVtfInvisibleDraw, flag ? 1 : 0);
    program->setUniform2f(kVtfInvisibleMin, min.x, min.y);
    program->setUniform2f(kVtfInvisibleMax, max.x, max.y);
}

void GameAppVTFTerrainNode::setHeightRangeUniform(bool flag, float value) {
    GLES2Shader *program = currentTerrainProgram();
    if (program == nullptr) {
        return;
    }
    const float v[4] = {value, value, 0.0f, flag ? 1.0f : 0.0f};
    program->setUniform4fv(kVtfHeightMinMax, 1, v);
}

// Makes a mesh for a part of the terrain with the full number of cells, and so with finer ones.
// The rectangle is part of the name, which lets a second request for the same part find the mesh
// already made. Null means that the terrain has no buffer name or the rectangle is empty.
CGLESPlaneMesh *GameAppVTFTerrainNode::createDetailMesh(GLKVector2 min, GLKVector2 max) {
    const char *base = getVertexBufferName();
    if (base == nullptr) {
        return nullptr;
    }
    char suffix[160];
    std::snprintf(suffix, sizeof suffix, "_detail_%f_%f_%f_%f", (double)min.x, (double)min.y, (double)max.x,
                  (double)max.y);
    std::string name = std::string(base) + suffix;
    if (auto *shared = dynamic_cast<CGLESPlaneMesh *>(CGLESGeometry::findNameGeometry(name))) {
        return shared;
    }
    GLKVector3 size = getSize();
    GLKVector2 extent = GLKVector2Make(max.x - min.x, max.y - min.y);
    if (extent.x <= 0.0f || extent.y <= 0.0f) {
        return nullptr;
    }
    GLKVector2 scale = getMeshScale();
    // The same number of cells covers less ground, so the scale grows by the same ratio: half the
    // width doubles scale.x.
    scale.x *= size.x / extent.x;
    scale.y *= size.z / extent.y;
    return new CGLESPlaneMesh(name.c_str(), getColumnCount(), getRowCount(),
                              GLKVector3Make(extent.x, size.y, extent.y), scale);
}

// ---- heights ----

bool GameAppVTFTerrainNode::areDrawnHeightsKnown() {
    return _heightImage != nullptr && _heightImage->hasData() && !hasPendingEdits() && _editMode == 0 &&
           _heightImage->getWidth() > 0 && _heightImage->getHeight() > 0 && getSize().y >= 0.0f;
}

GLKVector2 GameAppVTFTerrainNode::getHeightMargin() const {
    // The mesh between its vertices runs straight from one height to the
    // next, so a texel moves the ground up to a cell around it.
    const GLKVector3 s = getSize();
    const float texelX = s.x / (float)_heightImage->getWidth();
    const float texelZ = s.z / (float)_heightImage->getHeight();
    // On 300 units with 256 texels and 60 columns the margin is 1.17 + 5, about 6.17. A plane
    // without columns counts as one cell.
    return GLKVector2Make(texelX + (getColumnCount() > 0 ? s.x / (float)getColumnCount() : s.x),
                          texelZ + (getRowCount() > 0 ? s.z / (float)getRowCount() : s.z));
}

GLKVector4 GameAppVTFTerrainNode::getTexelRangeBounds(int minColumn, int maxColumn, int minRow, int maxRow) const {
    // Texel (column, row) covers x from x0 + column * s.x / w, z from the far
    // edge down (row 0 at the largest z), as getHeightAt reads it.
    const GLKVector3 s = getSize();
    const GLKVector3 c = getPlanePosition();
    const float x0 = c.x - s.x * 0.5f;
    const float zFar = c.z + s.z * 0.5f;
    const float texelX = s.x / (float)_heightImage->getWidth();
    const float texelZ = s.z / (float)_heightImage->getHeight();
    const GLKVector2 margin = getHeightMargin();
    // The result holds the smallest x and z, then the largest x and z. Rows run against z, so the
    // last row gives the smallest z; the + 1 takes in the far side of the last texel.
    return GLKVector4Make(x0 + texelX * (float)minColumn - margin.x, zFar - texelZ * (float)(maxRow + 1) - margin.y,
                          x0 + texelX * (float)(maxColumn + 1) + margin.x, zFar - texelZ * (float)minRow + margin.y);
}

bool GameAppVTFTerrainNode::isPlacedUnscaledUnturned() {
    const GLKQuaternion q = getRotation();
    // For a unit quaternion a zero vector part already means no turn, so w need not be looked at.
    return getScale() == 1.0f && q.x == 0.0f && q.y == 0.0f && q.z == 0.0f;
}

// One number for both the heights and the node's placement; each cache stores it and is rebuilt
// when it differs. A moved, turned or resized node is noticed only here, by comparing with the
// placement seen at the last call.
uint64_t GameAppVTFTerrainNode::getGroundVersion() {
    Placement now{};
    now.position = getPosition();
    now.size = getSize();
    now.rotation = getRotation();
    now.scale = getScale();
    now.columns = getColumnCount();
    now.rows = getRowCount();
    // A difference in the bytes alone, such as 0 against -0, also counts as a change; it costs one
    // rebuild of the caches and nothing more.
    if (std::memcmp(&now, &_placement, sizeof now) != 0) {
        _placement = now;
        _placementVersion++;
    }
    // Both counts only grow: their sum grows with either.
    return _heightImageVersion + _placementVersion;
}

// Scans the whole image for texels strictly below the level, or strictly above it, and returns the
// smallest rectangle around them with the greatest height found, which never falls under the
// level. It is slow on large images, so its callers cache the result by ground version.
GameAppVTFTerrainNode::TexelRange GameAppVTFTerrainNode::findTexelsBeyondLevel(float level, bool below) const {
    const GLKVector3 p = getPosition();
    const GLKVector3 s = getSize();
    const int w = _heightImage->getWidth();
    const int h = _heightImage->getHeight();
    // The minimum starts past the last texel and the maximum at -1, so the first hit sets both. A
    // maxColumn still at -1 tells the callers that nothing was found.
    TexelRange range{w, -1, h, -1, level};
    for (int row = 0; row < h; row++) {
        for (int column = 0; column < w; column++) {
            const float height = p.y + s.y * _heightImage->getColor(column, row).x;
            if (below ? height < level : height > level) {
                range.minColumn = std::min(range.minColumn, column);
                range.maxColumn = std::max(range.maxColumn, column);
                range.minRow = std::min(range.minRow, row);
                range.maxRow = std::max(range.maxRow, row);
                range.highest = std::max(range.highest, height);
            }
        }
    }
    return range;
}

// Gives the rectangle that holds all the ground below a level, widened by the height margin.
// Several levels are remembered at once, each in its own entry, so questions about different
// levels do not push each other out until the entries run short; then the one unused for longest
// is replaced.
bool GameAppVTFTerrainNode::getGroundBelowLevelBounds(float level, GLKVector4 &bounds) {
    if (!areDrawnHeightsKnown()) {
        return false;
    }
    // The rectangles here are the unscaled, unturned ones.
    if (!isPlacedUnscaledUnturned()) {
        return false;
    }
    const uint64_t version = getGroundVersion();
    // An entry never filled has never been used.
    GroundBoundsEntry *slot = &_groundBounds[0];
    for (GroundBoundsEntry &entry : _groundBounds) {
        if (entry.used != 0 && entry.version == version && entry.level == level) {
            entry.used = ++_groundBoundsUses;
            bounds = entry.bounds;
            return true;
        }
        if (entry.used < slot->used) slot = &entry;
    }
    const TexelRange r = findTexelsBeyondLevel(level, true);
    _groundBoundsScans++;
    // No ground below the level is a valid answer: the rectangle then has its minimum at 1 and its
    // maximum at -1, so it holds no point.
    slot->bounds = r.maxColumn < 0 ? GLKVector4Make(1.0f, 1.0f, -1.0f, -1.0f)
                                   : getTexelRangeBounds(r.minColumn, r.maxColumn, r.minRow, r.maxRow);
    slot->version = version;
    slot->level = level;
    slot->used = ++_groundBoundsUses;
    bounds = slot->bounds;
    return true;
}

// Marks with 1 each cell of a grid over area where the ground may lie below the level, and with 0
// each one where it surely stays above. It first sums up the mesh corners below the level, then
// counts the corners around each cell with four look-ups, however large the cell is. False means
// that nothing is known, and open is then left untouched.
bool GameAppVTFTerrainNode::getGroundBelowLevelCells(float level, GLKVector4 area, int columns, int rows,
                                                     std::vector<uint8_t> &open) {
    GLKVector4 bounds;
    // The bounds are not used further. The call serves as the test that the heights are known and
    // the node is neither turned nor scaled.
    if (columns <= 0 || rows <= 0 || !getGroundBelowLevelBounds(level, bounds)) {
        return false;
    }
    const GLKVector3 p = getPosition();
    const GLKVector3 s = getSize();
    const int w = _heightImage->getWidth();
    const int h = _heightImage->getHeight();
    const GroundGrid grid = groundGrid();
    if (!(s.x > 0.0f) || !(s.z > 0.0f) || !(grid.cellX > 0.0f) || !(grid.cellZ > 0.0f)) {
        return false;
    }
    // The drawn ground runs straight between the corners of its mesh's
    // cells, each corner at the height of the texel under it: above a cell
    // whose every corner stands above the level, the ground does too. A
    // corner on the edge between texels takes the lower of them, however
    // the vertex program rounds. Corners below the level, summed over the
    // corners from the first row and column to each (one more row and column
    // of zeros).
    const size_t stride = (size_t)grid.columns + 2;
    std::vector<int32_t> below(stride * ((size_t)grid.rows + 2), 0);
    const float kEdge = 1.0e-3f;
    for (int row = 0; row <= grid.rows; row++) {
        const float rowF = (float)h - (float)h * ((float)row * grid.cellZ) / s.z;
        const int r0 = std::clamp((int)std::floor(rowF - kEdge), 0, h - 1);
        const int r1 = std::clamp((int)std::floor(rowF + kEdge), 0, h - 1);
        for (int column = 0; column <= grid.columns; column++) {
            const float columnF = (float)w * ((float)column * grid.cellX) / s.x;
            const int c0 = std::clamp((int)std::floor(columnF - kEdge), 0, w - 1);
            const int c1 = std::clamp((int)std::floor(columnF + kEdge), 0, w - 1);
            float lowest = FLT_MAX;
            for (int r = r0; r <= r1; r++) {
                for (int c = c0; c <= c1; c++) {
                    lowest = std::min(lowest, p.y + s.y * _heightImage->getColor(c, r).x);
                }
            }
            const int32_t here = lowest < level ? 1 : 0;
            // The sum above and the sum to the left both contain the part above and to the left,
            // so that part is taken off once.
            below[(size_t)(row + 1) * stride + column + 1] = here + below[(size_t)row * stride + column + 1] +
                                                             below[(size_t)(row + 1) * stride + column] -
                                                             below[(size_t)row * stride + column];
        }
    }
    const float cellX = (area.z - area.x) / (float)columns;
    const float cellZ = (area.w - area.y) / (float)rows;
    // A hair beyond the terrain's edge still counts as on it.
    const float slackX = grid.cellX * 1.0e-3f;
    const float slackZ = grid.cellZ * 1.0e-3f;
    const float right = grid.x0 + s.x;
    const float far = grid.z0 + s.z;
    open.assign((size_t)columns * (size_t)rows, 0);
    for (int row = 0; row < rows; row++) {
        const float z0 = area.y + cellZ * (float)row;
        const float z1 = area.y + cellZ * (float)(row + 1);
        // The mesh rows whose cells the water cell meets, edges included.
        // A cell's edge within a thousandth of a mesh cell of a row of
        // corners is taken to lie on it.
        const int j0 = std::clamp((int)std::floor((z0 - grid.z0) / grid.cellZ + 1.0e-3f), 0, grid.rows);
        // The small shift keeps rounding from pulling in another row. With cells of 5 from the
        // terrain's edge, a water cell from 5 to 15 takes corner rows 1 to 3; an end that came out
        // as 15.0001 would otherwise reach row 4.
        const int j1 = std::clamp((int)std::ceil((z1 - grid.z0) / grid.cellZ - 1.0e-3f), 0, grid.rows);
        for (int column = 0; column < columns; column++) {
            const float x0 = area.x + cellX * (float)column;
            const float x1 = area.x + cellX * (float)(column + 1);
            uint8_t &flag = open[(size_t)row * columns + column];
            // A cell that reaches past the terrain has no ground over part of it and counts as
            // open. The negated tests send NaN the same way.
            if (!(x0 >= grid.x0 - slackX) || !(x1 <= right + slackX) || !(z0 >= grid.z0 - slackZ) ||
                !(z1 <= far + slackZ)) {
                flag = 1;
                continue;
            }
            const int i0 = std::clamp((int)std::floor((x0 - grid.x0) / grid.cellX + 1.0e-3f), 0, grid.columns);
            const int i1 = std::clamp((int)std::ceil((x1 - grid.x0) / grid.cellX - 1.0e-3f), 0, grid.columns);
            // Corners i0..i1 by j0..j1.
            const int32_t count = below[(size_t)(j1 + 1) * stride + i1 + 1] - below[(size_t)j0 * stride + i1 + 1] -
                                  below[(size_t)(j1 + 1) * stride + i0] + below[(size_t)j0 * stride + i0];
            // One low corner is enough, since the ground slopes from it into the cell.
            flag = count > 0 ? 1 : 0;
        }
    }
    return true;
}

// Answers true whenever it cannot tell, so false means that no ground below the level can lie in
// the rectangle. Unlike getGroundBelowLevelCells it answers false for a rectangle wholly off the
// terrain, where there is no ground at all.
bool GameAppVTFTerrainNode::hasGroundBelowLevelWithin(float level, const GLKVector4 &rect) {
    if (!std::isfinite(rect.x) || !std::isfinite(rect.y) || !std::isfinite(rect.z) || !std::isfinite(rect.w) ||
        !std::isfinite(level) || !areDrawnHeightsKnown() || !isPlacedUnscaledUnturned()) {
        return true;
    }
    const uint64_t version = getGroundVersion();
    const GLKVector3 p = getPosition();
    const GLKVector3 s = getSize();
    const GLKVector3 c = getPlanePosition();
    const int w = _heightImage->getWidth();
    const int h = _heightImage->getHeight();
    if (!(s.x > 0.0f) || !(s.z > 0.0f)) {
        return true;
    }
    const size_t stride = (size_t)w + 1;
    // The table holds the sums for one level only: questions that alternate between two levels
    // would rebuild it each time.
    if (_belowLevelVersion != version || _belowLevelLevel != level ||
        _belowLevelSums.size() != stride * ((size_t)h + 1)) {
        _belowLevelSums.assign(stride * ((size_t)h + 1), 0);
        for (int row = 0; row < h; row++) {
            // The count of low texels so far in this row; added to the sum of the rows above, it
            // gives the entry without a second subtraction.
            uint32_t line = 0;
            for (int column = 0; column < w; column++) {
                line += p.y + s.y * _heightImage->getColor(column, row).x < level ? 1 : 0;
                _belowLevelSums[(size_t)(row + 1) * stride + column + 1] =
                    _belowLevelSums[(size_t)row * stride + column + 1] + line;
            }
        }
        _belowLevelVersion = version;
        _belowLevelLevel = level;
    }
    // The texels whose widened bounds meet the rectangle.
    const float texelX = s.x / (float)w;
    const float texelZ = s.z / (float)h;
    const GLKVector2 margin = getHeightMargin();
    const float marginX = margin.x;
    const float marginZ = margin.y;
    const float x0 = c.x - s.x * 0.5f;
    const float zFar = c.z + s.z * 0.5f;
    // The indices stay floats until the test below has passed, so a rectangle far away cannot
    // overflow the conversion to an integer.
    const float firstColumn = std::floor((rect.x - marginX - x0) / texelX);
    const float lastColumn = std::floor((rect.z + marginX - x0) / texelX);
    const float firstRow = std::floor((zFar - (rect.w + marginZ)) / texelZ);
    const float lastRow = std::floor((zFar - (rect.y - marginZ)) / texelZ);
    if (!(firstColumn <= lastColumn) || !(firstRow <= lastRow) || lastColumn < 0.0f || lastRow < 0.0f ||
        firstColumn >= (float)w || firstRow >= (float)h) {
        return false;
    }
    const size_t c0 = (size_t)std::max(firstColumn, 0.0f);
    const size_t c1 = (size_t)std::min(lastColumn, (float)(w - 1)) + 1;
    const size_t r0 = (size_t)std::max(firstRow, 0.0f);
    const size_t r1 = (size_t)std::min(lastRow, (float)(h - 1)) + 1;
    // The ends c1 and r1 lie one past the last texel, so the four sums leave exactly the texels of
    // the rectangle.
    const uint32_t below = _belowLevelSums[r1 * stride + c1] + _belowLevelSums[r0 * stride + c0] -
                           _belowLevelSums[r0 * stride + c1] - _belowLevelSums[r1 * stride + c0];
    return below > 0;
}

// Gives a box around all the ground above a level, from the level up to the highest texel, with
// the height margin on its sides. Only the last level asked for is remembered.
bool GameAppVTFTerrainNode::getGroundAboveLevelBox(float level, GLKVector3 &centre, GLKVector3 &size) {
    if (!areDrawnHeightsKnown() || !std::isfinite(level) || !isPlacedUnscaledUnturned()) {
        return false;
    }
    const uint64_t version = getGroundVersion();
    if (_aboveLevelVersion == version && _aboveLevelLevel == level) {
        centre = _aboveLevelCentre;
        size = _aboveLevelSize;
        return true;
    }
    const TexelRange above = findTexelsBeyondLevel(level, false);
    const int minColumn = above.minColumn, maxColumn = above.maxColumn, minRow = above.minRow, maxRow = above.maxRow;
    const float highest = above.highest;
    // Nothing above the level is a known answer and not a failure: the box has no size, lies at
    // the plane's centre on the level, and the function still returns true.
    if (maxColumn < 0) {
        const GLKVector3 c = getPlanePosition();
        _aboveLevelCentre = GLKVector3Make(c.x, level, c.z);
        _aboveLevelSize = GLKVector3Make(0.0f, 0.0f, 0.0f);
    } else {
        const GLKVector4 r = getTexelRangeBounds(minColumn, maxColumn, minRow, maxRow);
        _aboveLevelCentre = GLKVector3Make((r.x + r.z) * 0.5f, (level + highest) * 0.5f, (r.y + r.w) * 0.5f);
        _aboveLevelSize = GLKVector3Make(r.z - r.x, highest - level, r.w - r.y);
    }
    _aboveLevelVersion = version;
    _aboveLevelLevel = level;
    centre = _aboveLevelCentre;
    size = _aboveLevelSize;
    return true;
}

// Tells whether the ground covers every pixel of the picture taken with this matrix. It follows
// the rays through the four corners of the picture and asks that each starts above the ground
// inside the terrain and comes down to the lowest height still inside it. Any doubt answers false.
bool GameAppVTFTerrainNode::coversView(const GLKMatrix4 &projectionView) {
    // A wireframe or an edit mode lets the picture through (tunnel openings
    // are left to the caller); heights not read back yet are not known here.
    if (!_drawnWhole || isTransparent() || _wireframe || _editMode != 0 ||
        _heightImage == nullptr || !_heightImage->hasData() || hasPendingEdits()) {
        return false;
    }
    const GLKQuaternion q = getRotation();
    if (getScale() != 1.0f || q.x != 0.0f || q.y != 0.0f || q.z != 0.0f) {
        return false;
    }
    bool invertible = false;
    const GLKMatrix4 inverse = GLKMatrix4Invert(projectionView, &invertible);
    const GLKVector3 s = getSize();
    const GLKVector3 c = getPlanePosition();
    if (!invertible || !(s.x > 0.0f) || !(s.z > 0.0f)) {
        return false;
    }
    // Every drawn height lies at or above the lowest one. A ray from above
    // the ground to a point of that level inside the rectangle passes through
    // the ground on its way, and the rays through the picture's pixels lie
    // between those through its corners: the region they meet is convex.
    const uint64_t version = getGroundVersion();
    // The scan for the lowest height runs once per ground version, since this question may come
    // with each picture.
    if (_lowestHeightVersion != version) {
        float lowest = 1.0f;
        for (int row = 0; row < _heightImage->getHeight(); row++) {
            for (int column = 0; column < _heightImage->getWidth(); column++) {
                lowest = std::min(lowest, _heightImage->getColor(column, row).x);
            }
        }
        _lowestHeight = getPosition().y + s.y * std::max(lowest, 0.0f);
        _lowestHeightVersion = version;
    }
    const float low = _lowestHeight;
    const float flat = getPosition().y + s.y * getBaseLevel();
    const float x0 = c.x - s.x * 0.5f, x1 = c.x + s.x * 0.5f;
    const float z0 = c.z - s.z * 0.5f, z1 = c.z + s.z * 0.5f;
    auto inside = [&](GLKVector3 p) { return p.x > x0 && p.x < x1 && p.z > z0 && p.z < z1; };
    for (int corner = 0; corner < 4; corner++) {
        const float x = (corner & 1) != 0 ? 1.0f : -1.0f;
        const float y = (corner & 2) != 0 ? 1.0f : -1.0f;
        // The corner's two bits choose the sides of the picture; -1 and 1 in z are the near and
        // the far plane in clip space.
        const GLKVector4 n = GLKMatrix4MultiplyVector4(inverse, GLKVector4Make(x, y, -1.0f, 1.0f));
        const GLKVector4 f = GLKMatrix4MultiplyVector4(inverse, GLKVector4Make(x, y, 1.0f, 1.0f));
        // A point with w not above 0 has no usable place in front of the eye, so dividing by it
        // would mislead the tests below.
        if (!(n.w > 0.0f) || !(f.w > 0.0f)) {
            return false;
        }
        const GLKVector3 nearPoint = GLKVector3Make(n.x / n.w, n.y / n.w, n.z / n.w);
        const GLKVector3 farPoint = GLKVector3Make(f.x / f.w, f.y / f.w, f.z / f.w);
        // The near point has to lie over the terrain and above the drawn ground, and the far point
        // under the lowest height. Otherwise the ray could pass beside the ground or end before
        // it.
        if (!inside(nearPoint) || !(nearPoint.y > getDrawnHeightAt(nearPoint.x, nearPoint.z, flat)) ||
            !(farPoint.y < low)) {
            return false;
        }
        // How far along the ray the lowest level lies: from 30 down to -70 with the level at -10
        // it is 40 / 100 = 0.4. As the rectangle is convex, a ray with both ends inside stays over
        // the terrain in between.
        const float t = (nearPoint.y - low) / (nearPoint.y - farPoint.y);
        const GLKVector3 hit = GLKVector3Add(nearPoint, GLKVector3MultiplyScalar(GLKVector3Subtract(farPoint, nearPoint), t));
        if (!inside(hit)) {
            return false;
        }
    }
    return true;
}

// Reads the one texel under the point, without blending; getDrawnHeightAt gives the surface
// between the mesh corners. True means that there are heights, not that the point lies on the
// terrain: a point outside is answered too.
bool GameAppVTFTerrainNode::getHeightAt(float *out, float x, float z) const {
    if (_heightImage == nullptr || !_heightImage->hasData()) {
        if (out != nullptr) {
            *out = 0.0f;
        }
        return false;
    }
    GLKVector3 p = getPosition();
    GLKVector3 s = getSize();
    GLKVector3 c = getPlanePosition();
    float x0 = c.x - s.x * 0.5f;
    float z0 = c.z - s.z * 0.5f;
    float w = (float)_heightImage->getWidth();
    float h = (float)_heightImage->getHeight();
    // On 300 units around 0 with 256 texels, x = 0 reads column 128, and z = 75 reads row 256 -
    // 192 = 64, because rows run against z.
    float columnF = s.x != 0.0f ? w * (x - x0) / s.x : 0.0f;
    float rowF = s.z != 0.0f ? h - h * (z - z0) / s.z : 0.0f;
    // Truncated toward zero; far-off points stay inside int range, and a
    // point that is not a number reads the corner before the first texel.
    columnF = std::isnan(columnF) ? -1.0f : std::min(std::max(columnF, -1.0f), w + 1.0f);
    rowF = std::isnan(rowF) ? -1.0f : std::min(std::max(rowF, -1.0f), h + 1.0f);
    int column = (int)columnF;
    int row = (int)rowF;
    float colour = _heightImage->getColor(column, row).x;
    if (out != nullptr) {
        *out = p.y + s.y * colour;
    }
    return true;
}

GLKVector3 GameAppVTFTerrainNode::getSurfacePosition(float x, float y, float z) const {
    float height = 0.0f;
    if (getHeightAt(&height, x, z)) {
        return GLKVector3Make(x, height, z);
    }
    return GLKVector3Make(x, y, z);
}

// Gives the ground's height between the mesh corners. Points beyond the terrain are moved to its
// edge, and the height passed in stands for corners while no heights are loaded.
float GameAppVTFTerrainNode::getDrawnHeightAt(float x, float z, float height) const {
    // The mesh lifts its vertices to the heights under them and runs straight
    // between them: the drawn ground is the blend of the four corners of the
    // cell around the point.
    const GLKVector3 s = getSize();
    const GLKVector3 c = getPlanePosition();
    const int columns = std::max(getColumnCount(), 1);
    const int rows = std::max(getRowCount(), 1);
    const float cellX = s.x / (float)columns;
    const float cellZ = s.z / (float)rows;
    if (!(cellX > 0.0f) || !(cellZ > 0.0f)) {
        return height;
    }
    const float u = std::clamp((x - (c.x - s.x * 0.5f)) / cellX, 0.0f, (float)columns);
    const float v = std::clamp((z - (c.z - s.z * 0.5f)) / cellZ, 0.0f, (float)rows);
    // A point on the far edge belongs to the last cell: with 60 columns u = 60 gives cell 59 and a
    // fraction of 1, and no corner beyond the grid is read.
    const float u0 = std::min(std::floor(u), (float)columns - 1.0f);
    const float v0 = std::min(std::floor(v), (float)rows - 1.0f);
    const float fu = u - u0;
    const float fv = v - v0;
    float h[4] = {height, height, height, height};
    for (int k = 0; k < 4; k++) {
        // The low bit of k steps in x and the high bit in z, which is the order the blend below
        // expects.
        const float cx = c.x - s.x * 0.5f + (u0 + (float)(k & 1)) * cellX;
        const float cz = c.z - s.z * 0.5f + (v0 + (float)(k >> 1)) * cellZ;
        float at = 0.0f;
        if (getHeightAt(&at, cx, cz)) {
            h[k] = at;
        }
    }
    return (h[0] * (1.0f - fu) + h[1] * fu) * (1.0f - fv) + (h[2] * (1.0f - fu) + h[3] * fu) * fv;
}

// Finds the first point where the ray meets the drawn ground. The ray is cut to the box around the
// terrain, walked in short steps until it is under the ground, and the crossing is then narrowed
// down. A ray or terrain without extent goes to the base class. The outputs are written only on a
// hit, and each may be null.
bool GameAppVTFTerrainNode::intersectRay(GLKVector3 *hitPoint, float *distance, GLKVector3 from, GLKVector3 to) {
    const GLKVector3 ray = GLKVector3Subtract(to, from);
    const float length = GLKVector3Length(ray);
    const GLKVector3 s = getSize();
    if (!(length > 0.0f) || !(s.x > 0.0f) || !(s.z > 0.0f)) {
        return BPPlaneSurface::intersectRay(hitPoint, distance, from, to);
    }
    // Where the ray is over the terrain's rectangle and within its height
    // range (the ray runs on past its far end, as the base's test does).
    const GLKVector3 dir = GLKVector3DivideScalar(ray, length);
    const GLKVector3 c = getPlanePosition();
    const float low = getPosition().y;
    const float lo[3] = {c.x - s.x * 0.5f, low, c.z - s.z * 0.5f};
    const float hi[3] = {c.x + s.x * 0.5f, low + s.y, c.z + s.z * 0.5f};
    const float o[3] = {from.x, from.y, from.z};
    const float d[3] = {dir.x, dir.y, dir.z};
    float enter = 0.0f;
    float leave = FLT_MAX;
    for (int axis = 0; axis < 3; axis++) {
        // A ray parallel to these two sides is either between them all the way or misses the box;
        // dividing by so small a number is avoided.
        if (std::fabs(d[axis]) < 1e-9f) {
            if (o[axis] < lo[axis] || o[axis] > hi[axis]) {
                return false;
            }
            continue;
        }
        float t0 = (lo[axis] - o[axis]) / d[axis];
        float t1 = (hi[axis] - o[axis]) / d[axis];
        if (t0 > t1) {
            std::swap(t0, t1);
        }
        enter = std::max(enter, t0);
        leave = std::min(leave, t1);
    }
    if (!(enter <= leave)) {
        return false;
    }
    // Walk the ray in steps of a fraction of a mesh cell; the first step that
    // ends below the ground holds the crossing, found by halving the step.
    const float cell = std::min(s.x / (float)std::max(getColumnCount(), 1), s.z / (float)std::max(getRowCount(), 1));
    // A quarter of a cell rarely steps over a ridge, as the ground runs straight within a cell.
    // The lower limit of 0.05 keeps the number of steps down on very fine meshes.
    const float step = std::max(cell * 0.25f, 0.05f);
    // Until its heights are read back here the ground is drawn flat at the
    // base level (a new terrain's first frames).
    const float flat = low + s.y * getBaseLevel();
    auto above = [&](float t) {
        const GLKVector3 p = GLKVector3Add(from, GLKVector3MultiplyScalar(dir, t));
        return p.y > getDrawnHeightAt(p.x, p.z, flat);
    };
    float previous = enter;
    if (!above(previous)) {
        return false; // the ray starts under the ground
    }
    // The loop needs no end condition: the last step is cut to leave and returns there. leave is
    // finite, because a direction of length 1 is not parallel to all three pairs of sides.
    for (float t = enter + step;; t += step) {
        const float at = std::min(t, leave);
        if (!above(at)) {
            float a = previous;
            float b = at;
            // Each round halves the interval: after 24 of them a step of 1.25 is down to less than
            // a ten-millionth.
            for (int i = 0; i < 24; i++) {
                const float m = 0.5f * (a + b);
                (above(m) ? a : b) = m;
            }
            // b is the end at or below the ground, so the point reported does not float above it.
            const GLKVector3 hit = GLKVector3Add(from, GLKVector3MultiplyScalar(dir, b));
            if (hitPoint != nullptr) {
                *hitPoint = hit;
            }
            if (distance != nullptr) {
                *distance = b;
            }
            return true;
        }
        if (at >= leave) {
            return false;
        }
        previous = at;
    }
}

// True means that the file exists, not that its heights were taken. The old heights are dropped
// before the new ones are read.
bool GameAppVTFTerrainNode::loadHeightImage(const char *path) {
    if (path == nullptr || !CFileUtil::IsExistPath(path)) {
        return false;
    }
    releaseHeightImage();
    CFileUtil::FileInfo info;
    if (CFileUtil::GetFileInfo(path, info)) {
        std::unique_ptr<HeightImage> image(HeightImage::NewImageWithFile(path, 0));
        // An image that is too large or has another pixel size is not kept. The terrain then has
        // no image, and the upload queued below finds nothing to do and leaves the painted texture
        // as it is.
        if (image != nullptr && image->hasData() && image->getWidth() <= kMaxImageSide &&
            image->getHeight() <= kMaxImageSide &&
            (image->getBytesPerPixel() == 3 || image->getBytesPerPixel() == 4)) {
            _heightImage = std::move(image);
            _heightImageVersion++;
        }
        requestUpload(true);
    }
    return true;
}

void GameAppVTFTerrainNode::releaseHeightImage() {
    _heightImage.reset();
    // Losing the heights counts as a change as well; otherwise caches and body made from them
    // would still pass as current.
    _heightImageVersion++;
}

CGLESTexture *GameAppVTFTerrainNode::getHeightTexture() const {
    // The ground is drawn from the painted buffer, so strokes show before they are read back into
    // the height image.
    return _editFrameBuffer != nullptr ? _editFrameBuffer->getTexture(0) : nullptr;
}

// ---- edit requests ----

void GameAppVTFTerrainNode::setEditMode(int mode) { requestEditMode(mode); }

void GameAppVTFTerrainNode::editHeight(int mode) { requestStroke(mode); }

void GameAppVTFTerrainNode::clearHeight(bool readBack, bool queued) { requestClear(readBack, queued); }

void GameAppVTFTerrainNode::fitToTracks(bool cut) { requestFitToTracks(cut); }

void GameAppVTFTerrainNode::requestEditMode(int mode) { queueBrushCommand(kCommandEditMode, mode); }

void GameAppVTFTerrainNode::requestStroke(int mode) { queueBrushCommand(kCommandStroke, mode); }

// Point, radius and step are copied when the command is queued, so it runs with the brush as it
// was at the request, even if the pointer has moved on.
void GameAppVTFTerrainNode::queueBrushCommand(int type, int mode) {
    EditCommand command;
    command.type = type;
    command.time = Platform::MediaTime();
    command.argument = mode;
    command.point[0] = _editPoint.x;
    command.point[1] = _editPoint.y;
    command.point[2] = _editPoint.z;
    command.radius = _brushRadius;
    command.step = _heightStep;
    queueEditCommand(command);
}

void GameAppVTFTerrainNode::requestClear(bool readBack, bool queue) {
    EditCommand command;
    command.type = kCommandClear;
    command.time = Platform::MediaTime();
    command.flag = readBack ? 1 : 0;
    if (queue) {
        queueEditCommand(command);
    } else {
        // Runs at once and so has to be called on the GL thread. Without a frame buffer it does
        // nothing.
        runClear(command);
    }
}

void GameAppVTFTerrainNode::requestFitToTracks(bool cut) {
    EditCommand command;
    command.type = kCommandFit;
    command.time = Platform::MediaTime();
    // The numbers 7 and 8 are also the mask types createTrackMask takes for the two kinds of fit.
    command.argument = cut ? 7 : 8;
    queueEditCommand(command);
}

void GameAppVTFTerrainNode::requestUpload(bool queue) {
    EditCommand command;
    command.type = kCommandUpload;
    command.time = Platform::MediaTime();
    if (queue) {
        queueEditCommand(command);
    } else {
        runUpload(command);
    }
}

void GameAppVTFTerrainNode::requestReadBack(bool queue) {
    EditCommand command;
    command.type = kCommandReadBack;
    command.time = Platform::MediaTime();
    if (queue) {
        queueEditCommand(command);
    } else {
        runReadBack(command);
    }
}

// A command whose type is already waiting is dropped, and the earlier one stays with its own
// argument and brush. This keeps the queue down to one entry per type, which processEditQueue
// relies on for its fixed array.
void GameAppVTFTerrainNode::queueEditCommand(const EditCommand &command) {
    if (!_editQueueLock.lock()) {
        return;
    }
    bool waiting = false;
    for (const EditCommand &queued : _editQueue) {
        if (queued.type == command.type) {
            waiting = true;
            break;
        }
    }
    if (!waiting) {
        _editQueue.push_back(command);
    }
    _editQueueLock.unlock();
}

void GameAppVTFTerrainNode::clearEditQueue() {
    if (_editQueueLock.lock()) {
        _editQueue.clear();
        _editQueueLock.unlock();
    }
}

// The mode that will hold once the queue has run, for callers that ask straight after a request;
// _editMode itself changes only when the command runs.
int GameAppVTFTerrainNode::getRequestedEditMode() {
    int mode = _editMode;
    if (_editQueueLock.lock()) {
        for (const EditCommand &queued : _editQueue) {
            if (queued.type == kCommandEditMode) {
                mode = queued.argument;
            }
        }
        _editQueueLock.unlock();
    }
    return mode;
}

// Says no while nothing could run the queue: before set-up, without a frame buffer or outside a
// world. Otherwise whatever waits for the edits to finish, such as the rebuild of the body in
// update, would be put off without end.
bool GameAppVTFTerrainNode::hasPendingEdits() {
    if (!isSetUp() || _editFrameBuffer == nullptr || getWorld() == nullptr || !_editQueueLock.lock()) {
        return false;
    }
    const bool pending = !_editQueue.empty();
    _editQueueLock.unlock();
    return pending;
}

std::vector<GameAppVTFTerrainNode::EditCommand> GameAppVTFTerrainNode::getQueuedCommands() {
    std::vector<EditCommand> copy;
    if (_editQueueLock.lock()) {
        copy = _editQueue;
        _editQueueLock.unlock();
    }
    return copy;
}

// Takes the commands that are due out of the queue and runs them in the order they were queued, so
// a read-back asked for after a stroke sees that stroke painted. Before set-up the queue is left
// as it is, and its commands run later.
void GameAppVTFTerrainNode::processEditQueue() {
    if (!isSetUp() || _editFrameBuffer == nullptr) {
        return;
    }
    // The queue holds at most one command per type: a fixed array, no allocation.
    EditCommand due[8];
    int dueCount = 0;
    if (!_editQueueLock.lock()) {
        return;
    }
    if (_editQueue.empty()) {
        _editQueueLock.unlock();
        return;
    }
    double now = Platform::MediaTime();
    for (size_t i = 0; i < _editQueue.size();) {
        const EditCommand &command = _editQueue[i];
        // A command is due when more than its delay has passed. The others keep their place; i
        // stays where it is after an erase, because the next command has moved into that slot.
        if (now - command.time > command.delay && dueCount < 8) {
            due[dueCount++] = command;
            _editQueue.erase(_editQueue.begin() + (long)i);
        } else {
            i++;
        }
    }
    // The lock is released before the commands run, since some of them queue new ones:
    // runFitToTracks asks for a read-back, and queueEditCommand takes this same lock.
    _editQueueLock.unlock();
    for (int i = 0; i < dueCount; i++) {
        const EditCommand &command = due[i];
        switch (command.type) {
        case kCommandEditMode: runEditMode(command); break;
        case kCommandClear: runClear(command); break;
        case kCommandStroke: runStroke(command); break;
        case kCommandFit: runFitToTracks(command); break;
        case kCommandUpload: runUpload(command); break;
        case kCommandReadBack: runReadBack(command); break;
        default: break;
        }
    }
}

// ---- running the commands (GL thread) ----

void GameAppVTFTerrainNode::selectForEditing() {
    // The flag comes first, because select returns without effect while it is off.
    GLES2Node::setSelectable(true);
    select();
}

bool GameAppVTFTerrainNode::runEditMode(const EditCommand &command) {
    if (!isSetUp()) {
        return false;
    }
    _editMode = command.argument;
    GLKVector3 centre;
    GLKVector3 size;
    // Brings the brush back over the terrain, whose bounds may have changed since the brush was
    // last used. Without known bounds the point stays where it is.
    if (getWorldBounds(&centre, &size)) {
        _editPoint.x = std::min(std::max(_editPoint.x, centre.x - size.x * 0.5f), centre.x + size.x * 0.5f);
        _editPoint.z = std::min(std::max(_editPoint.z, centre.z - size.z * 0.5f), centre.z + size.z * 0.5f);
    }
    if (_editMode == 0) {
        deselect();
    } else {
        selectForEditing();
    }
    return true;
}

bool GameAppVTFTerrainNode::runClear(const EditCommand &command) {
    if (_editFrameBuffer == nullptr) {
        return false;
    }
    // Flat ground is painted at the base level, not at 0, so that for a node below 0 it comes to
    // lie at world height 0.
    const float colour[4] = {_baseLevel, _baseLevel, _baseLevel, 1.0f};
    fillFrameBufferColour(_editFrameBuffer.get(), colour);
    // The read-back runs before the item is written, so that the item holds the flat heights and
    // not those from before.
    if (command.flag != 0) {
        requestReadBack(false);
        updateArchiveCache();
    }
    return true;
}

// Paints one dab of the brush into the height texture. The height image is not touched; it follows
// with the read-back that dragEnd queues.
bool GameAppVTFTerrainNode::runStroke(const EditCommand &command) {
    if (_editFrameBuffer == nullptr) {
        return false;
    }
    int mode = command.argument;
    // Without the masks nothing would hold the stroke to the tracks, so it paints nothing and only
    // asks for the masks; the next update makes them and later strokes work.
    if ((mode == 5 || mode == 6) && (_raiseLimitMask == nullptr || _lowerLimitMask == nullptr)) {
        invalidateTrackMasks();
        return true;
    }
    float s = std::max(command.step, 2.0f / 255.0f);
    GLKVector3 point = GLKVector3Make(command.point[0], command.point[1], command.point[2]);
    float r = command.radius;
    CGLESTexture *brush = brushTexture();
    float colour[4] = {1.0f, 1.0f, 1.0f, command.step};
    // The two groups match the two blends of getStrokeBlendMode: modes 3, 4 and 6 carry the step
    // in each channel, modes 2 and 5 paint white with the step as alpha.
    if (mode == 3 || mode == 4 || mode == 6) {
        colour[0] = colour[1] = colour[2] = colour[3] = s;
    } else if (mode == 2 || mode == 5) {
        colour[3] = s;
    }
    bool result = paintBrushAt(_editFrameBuffer.get(), brush, mode, nullptr, colour, point, r);
    // A second dab of the base level over the same spot sets the limit for mode 3, with the blend
    // that mode 6 uses for its limit mask.
    if (mode == 3) {
        const float ground[4] = {_baseLevel, _baseLevel, _baseLevel, 1.0f};
        paintBrushAt(_editFrameBuffer.get(), brush, 8, nullptr, ground, point, r);
    }
    // The first pass has painted freely; this one holds the result against the track heights in
    // the mask, within the brush's rectangle only.
    if (mode == 5 || mode == 6) {
        CGLESFrameBuffer *mask = mode == 5 ? _raiseLimitMask.get() : _lowerLimitMask.get();
        GLKVector2 frameSize;
        GLKVector2 centre;
        GLKVector2 size;
        getBrushRect(_editFrameBuffer.get(), &frameSize, &centre, &size, point, r);
        if (frameSize.x > 0.0f && frameSize.y > 0.0f) {
            // The mask spans the whole terrain, so its texture coordinates are cut down to the
            // part under the brush. In a frame 256 wide, a brush rectangle of 32 around 128 gives
            // a scale of 0.125 and a shift of 112 / 256 = 0.4375 in x.
            GLKMatrix4 matrix = GLKMatrix4Multiply(
                GLKMatrix4MakeTranslation((centre.x - size.x * 0.5f) / frameSize.x,
                                          -(centre.y + size.y * 0.5f) / frameSize.y, 0.0f),
                GLKMatrix4MakeScale(size.x / frameSize.x, size.y / frameSize.y, 1.0f));
            GLES2PaintFilter filter;
            result = filter.paintBrush(_editFrameBuffer.get(), mask->getTexture(0), mode == 5 ? 6 : 5, &matrix,
                                       centre.x, centre.y, size.x, size.y, colour);
        }
    }
    return result;
}

bool GameAppVTFTerrainNode::runFitToTracks(const EditCommand &command) {
    if (_editFrameBuffer == nullptr) {
        return false;
    }
    bool cut = command.argument == 7;
    // The mask is made afresh from the present tracks for each fit and freed after use, unlike the
    // two limit masks that are kept for the strokes.
    std::unique_ptr<CGLESFrameBuffer> mask(createTrackMask(cut ? 7 : 8));
    if (mask != nullptr) {
        paintTextureOver(_editFrameBuffer.get(), mask->getTexture(0), cut ? 6 : 5);
        mask.reset();
        updateArchiveCache();
    }
    // Queued and not run here, so queries and body follow the new ground at a later update.
    requestReadBack(true);
    return true;
}

bool GameAppVTFTerrainNode::runUpload(const EditCommand &) {
    if (_editFrameBuffer == nullptr || _heightImage == nullptr) {
        return false;
    }
    std::unique_ptr<CGLESTexture> texture(createTextureFromImage(_heightImage.get()));
    if (texture == nullptr) {
        return false;
    }
    CGLESTexture *current = getHeightTexture();
    // The buffer is replaced only when the size or the channels differ. createEditFrameBuffer then
    // fills the new one itself by coming back here through requestUpload(false), by which time the
    // buffer has the image's size and is only copied into.
    if (current == nullptr || current->getWidth() != texture->getWidth() ||
        current->getHeight() != texture->getHeight() || current->getBytesPerPixel() != texture->getBytesPerPixel()) {
        releaseEditFrameBuffer();
        createEditFrameBuffer(texture->getWidth(), texture->getHeight(), texture->getBytesPerPixel());
    }
    if (_editFrameBuffer != nullptr) {
        copyTextureToFrameBuffer(_editFrameBuffer.get(), texture.get());
    }
    texture.reset();
    updateArchiveCache();
    return true;
}

// Brings the painted heights back from GL into the height image and lets everything on the ground
// follow. The order counts: what stands on the ground is noted while the old heights still hold,
// then the image is replaced, and only then are tunnels, structures and bodies moved to the new
// ground.
bool GameAppVTFTerrainNode::runReadBack(const EditCommand &) {
    // The figures and blocks on the ground as it was, to follow it.
    GameAppGroundBodies standing;
    standing.collect(getWorld(), this);
    // The old image goes before the read, so a failed read leaves the terrain with no heights
    // instead of outdated ones.
    releaseHeightImage();
    if (_editFrameBuffer == nullptr) {
        return false;
    }
    int width = 0;
    int height = 0;
    int bytesPerPixel = 0;
    std::string bytes;
    if (_editFrameBuffer->readFrameBuffer(&width, &height, &bytesPerPixel, bytes)) {
        _heightImage.reset(HeightImage::NewImage(width, height, bytesPerPixel, bytes.data(), (int64_t)bytes.size()));
        _heightImageVersion++;
    }
    updateArchiveCache();
    if (_heightImage != nullptr && _heightImage->hasData()) {
        GameAppTrackNode::fitAllTunnelsToTerrain();
        GameAppStructureNode::requestTerrainPlacementForAll();
        standing.standOnNewGround(this);
        return true;
    }
    _heightImage.reset();
    _heightImageVersion++;
    return false;
}

// ---- frame buffers ----

void GameAppVTFTerrainNode::setupFrameBuffers() {
    if (_editFrameBuffer == nullptr) {
        createDefaultEditFrameBuffer();
    }
    if (_holeMaskFrameBuffer == nullptr) {
        createHoleMaskFrameBuffer();
    }
}

void GameAppVTFTerrainNode::createDefaultEditFrameBuffer() { createEditFrameBuffer(256, 256, 4); }

// Does nothing while a buffer exists; release the old one first to change its size. Three channels
// make an RGB buffer, any other number an RGBA one.
void GameAppVTFTerrainNode::createEditFrameBuffer(int width, int height, int channels) {
    if (_editFrameBuffer != nullptr) {
        return;
    }
    CGLESTextureParams params = channels == 3 ? CGLESTextureParams::RGB() : CGLESTextureParams::RGBA();
    params._filter = GL_LINEAR;
    params._wrap = GL_REPEAT;
    _editFrameBuffer.reset(newColourFrameBuffer(width, height, params));
    if (_editFrameBuffer == nullptr) {
        return;
    }
    // A new buffer holds no defined picture, so it is filled at once: from the image if there is
    // one, otherwise flat. The fill runs directly, as the queue would leave undefined ground for a
    // frame.
    if (_heightImage != nullptr) {
        requestUpload(false);
    } else {
        requestClear(false, false);
    }
}

void GameAppVTFTerrainNode::releaseEditFrameBuffer() { _editFrameBuffer.reset(); }

void GameAppVTFTerrainNode::createHoleMaskFrameBuffer() {
    // Takes an error left over from earlier GL calls, so that it is not charged to the buffer made
    // next.
    glGetError();
    _holeMaskFrameBuffer.reset(newColourFrameBuffer(kHoleMaskSize, kHoleMaskSize, CGLESTextureParams::FloatRed()));
}

void GameAppVTFTerrainNode::releaseHoleMaskFrameBuffer() { _holeMaskFrameBuffer.reset(); }

void GameAppVTFTerrainNode::updateTrackMasks() {
    if (!_masksInvalid) {
        return;
    }
    // The masks stay marked invalid, so a later update on the GL thread makes them.
    if (GLES2::GetGLThreadInstance() == nullptr) {
        return;
    }
    releaseTrackMasks();
    _raiseLimitMask.reset(createTrackMask(5));
    _lowerLimitMask.reset(createTrackMask(6));
    // Cleared even if a mask could not be made, so there is no new try each frame; a stroke of
    // mode 5 or 6 that misses a mask asks again.
    _masksInvalid = false;
}

void GameAppVTFTerrainNode::releaseTrackMasks() {
    _raiseLimitMask.reset();
    _lowerLimitMask.reset();
}

// Paints the tracks' heights as overlapping dabs into a mask that spans the whole terrain. Types 5
// and 6 are the limits for strokes and use the track's own height. Types 7 and 8 are for fitting:
// 7 takes tracks lower than one track width as 0, and 8 goes half a track width below the track,
// but not under 0. The caller owns the mask; null means a wrong type or no GL.
CGLESFrameBuffer *GameAppVTFTerrainNode::createTrackMask(int type) {
    if (type < 5 || type > 8 || GLES2::GetGLThreadInstance() == nullptr) {
        return nullptr;
    }
    // Every paint below restores the binding it found.
    GLKVector3 s = getSize();
    GLKVector3 p = getPosition();
    float b = _baseLevel;
    float g = s.y * b;
    BPRailwayParam parameters;
    BPRailwayPathPipe::getParameters(parameters);
    float w = parameters.track_width;
    CGLESFrameBuffer *mask = newColourFrameBuffer(kMaskSize, kMaskSize, CGLESTextureParams::RGBA());
    if (mask == nullptr) {
        return nullptr;
    }
    bool low = type == 5 || type == 7;
    // Types 5 and 7 start from the top of the height range and types 6 and 8 from flat ground,
    // which is what stays where no track runs.
    const float fill[4] = {low ? 1.0f : b, low ? 1.0f : b, low ? 1.0f : b, 1.0f};
    fillFrameBufferColour(mask, fill);
    int blend = low ? 6 : 5;
    CGLESTexture *brush = brushTexture();
    if (brush != nullptr && s.x > 0.0f && s.z > 0.0f && s.y > 0.0f && w > 0.0f) {
        GLES2PaintFilter filter;
        // Six track widths converted to mask pixels: a width of 5 on 300 units gives 6 * 5 * 512 /
        // 300 = 51.2.
        float brushW = 6.0f * w * kMaskSize / s.x;
        float brushH = 6.0f * w * kMaskSize / s.z;
        for (BPRailwayTrack *track : BPRailwayTrack::getTrackList()) {
            if (track == nullptr) {
                continue;
            }
            float length = track->getPathLength();
            float end = track->getEndTime();
            // A track without a usable length or end time is passed over, as the loop below could
            // not end on it.
            if (end < 0.0f || !std::isfinite(end) || !std::isfinite(length)) {
                continue;
            }
            // Roughly one dab per track width. A track 100 long, 5 wide, with end time 4 gives
            // steps of 4 / 21, about 0.19; with dabs six widths across, neighbours overlap widely.
            float d = end / (length / w + 1.0f);
            // A step of 0 or NaN would keep the loop in place. With an end time of 0 the step
            // becomes 1, and a single dab is painted at the start.
            if (!(d > 0.0f)) {
                d = end > 0.0f ? end : 1.0f;
            }
            for (float t = 0.0f; t <= end; t += d) {
                GLKVector3 q = track->getWorldTimePosition(t);
                float cx = (q.x - p.x + s.x * 0.5f) / s.x * kMaskSize;
                // Counted from the far edge, because image rows run against z, as in getHeightAt.
                float cy = kMaskSize - (q.z - p.z + s.z * 0.5f) / s.z * kMaskSize;
                float y = q.y;
                if (type == 7) {
                    y = q.y < w ? 0.0f : q.y;
                } else if (type == 8) {
                    y = std::max(0.0f, q.y - w * 0.5f);
                }
                // Converts a world height to a colour, with g as the height of world zero above
                // the node. At y = 5, g = 10 and a size of 50 this is 0.3, then 0.2925 after the
                // factor, which keeps the ground a little under the track.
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

bool GameAppVTFTerrainNode::copyTextureToFrameBuffer(CGLESFrameBuffer *frameBuffer, CGLESTexture *texture) {
    if (frameBuffer == nullptr || texture == nullptr) {
        return false;
    }
    GLES2PaintFilter filter;
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float w = (float)frameBuffer->getWidth();
    float h = (float)frameBuffer->getHeight();
    // The paint restores the binding it found, so the frame buffer is left unbound.
    return filter.paintBrush(frameBuffer, texture, 1, nullptr, w * 0.5f, h * 0.5f, w, h, white);
}

// Turns a world point and a radius into a rectangle in the buffer's pixels. The outputs are set to
// zero first, so without usable bounds the caller finds an empty rectangle; runStroke tests for
// this before it divides. Each output may be null.
void GameAppVTFTerrainNode::getBrushRect(CGLESFrameBuffer *frameBuffer, GLKVector2 *frameSize, GLKVector2 *centre,
                                         GLKVector2 *size, GLKVector3 point, float radius) const {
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
    // The offset is written as a quaternion with w = 0 and turned back by the node's rotation,
    // which gives the point along the terrain's own axes even when the terrain is turned.
    GLKQuaternion offset = GLKQuaternionMake(point.x - c.x, 0.0f, point.z - c.z, 0.0f);
    GLKQuaternion l = GLKQuaternionMultiply(GLKQuaternionMultiply(GLKQuaternionInvert(q), offset), q);
    if (frameSize != nullptr) *frameSize = GLKVector2Make(W, H);
    // A point 75 to the right of the centre on 300 units lands at (150 + 75) / 300 * 256 = 192 in
    // a buffer 256 wide.
    if (centre != nullptr) *centre = GLKVector2Make((e.x * 0.5f + l.x) / e.x * W, (e.z * 0.5f + l.z) / e.z * H);
    if (size != nullptr) *size = GLKVector2Make(radius / e.x * W, radius / e.z * H);
}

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

// If image is given, the caller takes over the decoded picture and has to delete it; otherwise it
// is deleted here. The texture belongs to the caller in both cases.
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
    // A texture GL did not accept is deleted here, so the callers need only test for null.
    if (!CGLESTexture::IsValidTexture(texture) || !texture->isValidGLTexture()) {
        delete texture;
        return nullptr;
    }
    return texture;
}

void GameAppVTFTerrainNode::createUniqueName(std::string &out) {
    char text[64];
    // The counter is atomic, so each call gets its own number even when threads ask together.
    long long n = sUniqueNameCounter.fetch_add(1) + 1;
    std::snprintf(text, sizeof text, "GameAppVTFTerrainNode_%lld", n);
    out = text;
}

// ---- layers ----

bool GameAppVTFTerrainNode::setLayerPath(int layer, const std::string &path, const std::string *normal) {
    // The node texture takes the name at once, so that the next question
    // about the layer sees it; without one the name waits for the draw.
    GLES2NodeTexture *texture = getNodeTexture();
    if (texture != nullptr && texture->setTextureName(layer, path)) {
        // An empty name replaces the normal map of the texture the layer had before, which would
        // not fit the new one.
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
    return setLayerPath(layer, getLayerTexturePaths()[(size_t)index], nullptr);
}

int GameAppVTFTerrainNode::getLayerTextureIndex(int layer) const {
    std::string name;
    if (!getLayerTextureFile(layer, name)) {
        return -1;
    }
    // -1 is kept for a layer without a texture. A texture from outside the table, as a preset may
    // bring, comes back as 0.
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
    out = baseName(name);
    return true;
}

// Replaces all layers by textures from the table: each name is looked up, unknown ones become
// entry 0 and empty ones are left out. This also ends a preset, so a preset has to be applied
// after this call. If no name is left, the layers stay as they are.
void GameAppVTFTerrainNode::setLayerTextures(const std::vector<std::string> &names) {
    std::vector<std::string> paths;
    for (const std::string &name : names) {
        if (name.empty()) {
            continue;
        }
        int index = findLayerTextureIndex(name.c_str());
        paths.push_back(getLayerTexturePaths()[(size_t)std::max(index, 0)]);
    }
    clearArchiveCache();
    _layerPreset = -1;
    if (paths.empty()) {
        return;
    }
    // Three paths are filled up to four with an empty one.
    if (paths.size() == 3) {
        paths.push_back(std::string());
    }
    std::vector<std::string> normals;
    if (!GameAppTextureNode::findNormalMapFiles(paths, normals)) {
        normals.clear();
    }
    setNodeTexture(new GLES2NodeTexture(paths, normals, 4));
}

void GameAppVTFTerrainNode::setDefaultLayerTextures() {
    std::vector<std::string> names;
    for (int i = 0; i < 3; i++) {
        names.push_back(baseName(getDefaultTextureFile(i)));
    }
    setLayerTextures(names);
}

bool GameAppVTFTerrainNode::nextLayerTexture(int layer) {
    GLES2 *gl = GLES2::getInstance();
    if (gl == nullptr || !gl->isInitialized()) {
        return false;
    }
    int i = getLayerTextureIndex(layer);
    // Steps to the next entry and starts over after the last; a layer without a texture starts at
    // entry 0.
    return setLayerFromTable(layer, i < 0 ? 0 : (i < kLayerTextureCount - 1 ? i + 1 : 0));
}

// The index is not checked here, so callers pass one from inside the table. Unlike
// setLayerTextureIndex, this also looks for the normal map that belongs to the texture.
bool GameAppVTFTerrainNode::setLayerFromTable(int layer, int index) {
    const std::string &path = getLayerTexturePaths()[(size_t)index];
    std::string normal;
    bool hasNormal = GameAppTextureNode::findNormalMapFile(path, normal);
    return setLayerPath(layer, path, hasNormal ? &normal : nullptr);
}

// ---- the "vtrn" item ----

bool GameAppVTFTerrainNode::getArchiveCache(std::string &out) const {
    out.clear();
    if (_archiveCache.empty()) {
        return false;
    }
    out = _archiveCache;
    return true;
}

// The cache has to be emptied first, because archive hands back a filled one unchanged. The
// scratch copy is dropped: archive stores its result in the cache itself.
void GameAppVTFTerrainNode::updateArchiveCache() {
    clearArchiveCache();
    std::string scratch;
    archive(scratch);
}

// Writes the terrain as one item: a fixed header, the height image, then the names of the layers,
// with big-endian numbers and offsets counted from the item's start. A filled cache is returned as
// it is, so a change to anything stored here has to clear it. parseItem reads the same layout, and
// the two must change together.
bool GameAppVTFTerrainNode::archive(std::string &out) {
    if (!_archiveCache.empty()) {
        out = _archiveCache;
        return true;
    }
    std::string image;
    if (_heightImage != nullptr && _heightImage->hasData()) {
        image.clear();
        const int64_t pixels = _heightImage->getDataSize();
        appendInt(image, (int32_t)HeightImage::kMagic);
        appendInt(image, (int32_t)(HeightImage::kHeaderSize + pixels));
        appendInt(image, _heightImage->getWidth());
        appendInt(image, _heightImage->getHeight());
        appendInt(image, _heightImage->getBytesPerPixel());
        appendInt(image, HeightImage::kHeaderSize);
        appendInt(image, (int32_t)pixels);
        // Seven numbers and these 64 zeros make 92 bytes, which has to equal
        // HeightImage::kHeaderSize, given above as the place where the pixels start.
        putZeros(image, 64);
        image.append(reinterpret_cast<const char *>(_heightImage->getData()), (size_t)pixels);
    }
    std::string names;
    if (getNodeTexture() != nullptr) {
        // The block starts out as zeros, so short names end in zeros and unused slots read back as
        // empty names. Three layers are written; the reader takes four slots.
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
    appendInt(out, kItemHeaderSize);
    appendInt(out, (int32_t)image.size());
    appendInt(out, (int32_t)(kItemHeaderSize + image.size()));
    appendInt(out, (int32_t)names.size());
    // Zero for layers named in the names block; otherwise the preset's
    // number from 1 (a reader that knows no presets reads the names).
    appendInt(out, _layerPreset + 1);
    // The fields above take 100 bytes, and with these zeros the header has 216. This has to equal
    // kItemHeaderSize, which the image's offset is based on; a new field takes its bytes from
    // here.
    putZeros(out, 116);
    out += image;
    out += names;
    setArchiveCache(out);
    return true;
}

// Reads a height image either from PNG data or from the raw block archive writes, told apart by
// the PNG signature. Both must have sides from 1 to kMaxImageSide and 3 or 4 bytes per pixel. The
// caller owns the result; anything else gives null.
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
        if (length < HeightImage::kHeaderSize || (uint32_t)getInt(bytes, 0) != HeightImage::kMagic) {
            return nullptr;
        }
        // The fields are widened to 64 bits, so the product of width, height and pixel size below
        // cannot overflow before it is compared.
        int64_t blockSize = getInt(bytes, 4);
        int64_t w = getInt(bytes, 8);
        int64_t h = getInt(bytes, 12);
        int64_t b = getInt(bytes, 16);
        int64_t pixelOffset = getInt(bytes, 20);
        int64_t pixelBytes = getInt(bytes, 24);
        // The pixel count has to match the sides exactly, and the offset is checked before it is
        // subtracted from the length, so the block is known to hold all the pixels before a
        // pointer into it is used.
        if (blockSize != length || w < 1 || h < 1 || w > kMaxImageSide || h > kMaxImageSide || (b != 3 && b != 4) ||
            pixelBytes != w * h * b || pixelOffset < HeightImage::kHeaderSize || pixelOffset > length ||
            pixelBytes > length - pixelOffset) {
            return nullptr;
        }
        image.reset(HeightImage::NewImage((int)w, (int)h, (int)b, bytes + pixelOffset, pixelBytes));
    }
    if (image == nullptr || !image->hasData()) {
        return nullptr;
    }
    return image.release();
}

// Reads and checks an item without touching a node. Wrong geometry fails the whole item, but a
// height image that cannot be read does not: hasImageBlock is then true while image is null, and
// unarchive tells the cases apart by that.
bool GameAppVTFTerrainNode::parseItem(const uint8_t *bytes, int64_t length, ParsedItem &out) {
    if (bytes == nullptr || length < kItemHeaderSize || (uint32_t)getInt(bytes, 0) != kVTFTerrainItemTag) {
        return false;
    }
    out.position = GameAppItemRecord::getVector(bytes + 8);
    out.rotation = GameAppItemRecord::getQuaternion(bytes + 20);
    out.scale = getFloat(bytes, 36);
    out.size = GLKVector3Make(getFloat(bytes, 40), getFloat(bytes, 44), getFloat(bytes, 48));
    out.columns = getInt(bytes, 52);
    out.rows = getInt(bytes, 56);
    // The plane's centre, which archive writes at bytes 60 to 71, is passed over.
    out.textureScale = GLKVector2Make(getFloat(bytes, 72), getFloat(bytes, 76));
    // An infinite size would pass the test for being above 0, so all values are tested for being
    // finite first.
    if (!finiteAll({out.position.x, out.position.y, out.position.z, out.rotation.x, out.rotation.y, out.rotation.z,
                    out.rotation.w, out.scale, out.size.x, out.size.y, out.size.z, out.textureScale.x,
                    out.textureScale.y})) {
        return false;
    }
    if (!GameAppItemRecord::checkInsideWorld(out.position, "GameAppVTFTerrainNode::parseItem", "terrain")) {
        return false;
    }
    if (!(out.size.x > 0.0f && out.size.y > 0.0f && out.size.z > 0.0f) || out.columns < 1 || out.rows < 1 ||
        out.columns > kMaxGrid || out.rows > kMaxGrid) {
        return false;
    }
    int64_t imageOffset = getInt(bytes, 80);
    int64_t imageSize = getInt(bytes, 84);
    int64_t namesOffset = getInt(bytes, 88);
    int64_t namesSize = getInt(bytes, 92);
    out.hasImageBlock = imageSize >= 1;
    out.image.reset();
    // The offset is known to be within the length before the size is compared with what remains,
    // so no sum of two stored numbers can overflow.
    if (imageSize >= 1 && imageOffset >= kItemHeaderSize && imageOffset <= length && imageSize <= length - imageOffset) {
        out.image.reset(decodeHeightImage(bytes + imageOffset, imageSize));
    }
    const int32_t preset = getInt(bytes, 96);
    // Stored from 1, used from 0: a stored 1 is preset 0. Zero, or a number beyond the presets
    // known here, gives -1, and the layers then come from the names.
    out.preset = preset >= 1 && preset <= GameAppTerrainNode::getPresetCount() ? preset - 1 : -1;
    out.hasNames = false;
    out.names.clear();
    if (namesSize == kNamesBlockSize && namesOffset >= kItemHeaderSize && namesOffset <= length &&
        namesSize <= length - namesOffset) {
        out.hasNames = true;
        for (int slot = 0; slot < 4; slot++) {
            const char *start = reinterpret_cast<const char *>(bytes + namesOffset + slot * kNameSlot);
            size_t n = 0;
            // At most 255 bytes are taken from a slot, so a name without an ending zero does not
            // run into the next one.
            while (n < (size_t)kNameSlot - 1 && start[n] != '\0') {
                n++;
            }
            out.names.emplace_back(start, n);
        }
    }
    return true;
}

// Fills this terrain from an item, before or after set-up. An item that fails to parse changes
// nothing. True is returned only when the item brought readable heights; without them the grid,
// placement and layers are still taken over and the ground is made flat.
bool GameAppVTFTerrainNode::unarchive(const uint8_t *bytes, int64_t length) {
    ParsedItem item;
    if (!parseItem(bytes, length, item)) {
        return false;
    }
    // The mesh is rebuilt from the new grid at set-up (or at once when set up).
    BPPlaneSurface::setPlaneGrid(item.columns, item.rows, item.size);
    if (item.position.y < 0.0f) {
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
        // There were heights but they could not be read: the ground is cleared through the queue
        // and read back, so that the height image and the drawn ground agree.
        requestClear(true, true);
    }
    if (!item.hasNames) {
        std::vector<std::string> names;
        for (int i = 0; i < 3; i++) {
            names.push_back(baseName(getDefaultTextureFile(i)));
        }
        setLayerTextures(names);
    } else {
        setLayerTextures(item.names);
    }
    // This has to come after setLayerTextures, which resets the preset to none.
    if (item.preset >= 0 && isVTFTerrainAvailable()) {
        GameAppTerrainNode::selectPresetIndex(item.preset);
        applyTerrainPreset(this);
        // Layers stepped after the preset was laid keep their own files.
        for (int layer = 0; layer < 3 && layer < (int)item.names.size(); layer++) {
            std::string current;
            getLayerTextureFile(layer, current);
            if (!item.names[layer].empty() && item.names[layer] != current) {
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
    auto *terrain = dynamic_cast<GameAppVTFTerrainNode *>(gameWorld->getTerrainNode());
    if (terrain != nullptr) {
        // Dropped first, so that the item is written from the node's present state whatever was
        // cached before.
        terrain->clearArchiveCache();
        if (terrain->archive(item)) {
            count = 1;
        } else {
            item.clear();
        }
    }
    // A world without a terrain still gives a valid section, with a count of 0 and no item.
    // Reading such a section fails in parseSection, and the world is left as it is.
    out.clear();
    appendInt(out, (int32_t)kVTFTerrainSectionTag);
    appendInt(out, (int32_t)(kSectionHeaderSize + item.size()));
    appendInt(out, kSectionHeaderSize);
    // The header's size was written just before; this is the offset of the first item, which
    // starts right behind the header.
    appendInt(out, kSectionHeaderSize);
    appendInt(out, (int32_t)item.size());
    appendInt(out, count);
    // Six numbers and these 64 zeros make 88 bytes, which has to equal kSectionHeaderSize.
    putZeros(out, 64);
    out += item;
    return true;
}

// Finds the first item that carries the terrain's tag by stepping from item to item with their
// stored sizes. The two outputs are written only when one is found.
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
    int64_t offset = getInt(bytes, 12);
    // Only the first item is used; one with another tag is passed over.
    for (int64_t i = 0; i < count && i < 1024; i++) {
        // Tag and size take 8 bytes, which must be there before they are read.
        if (offset < kSectionHeaderSize || offset > length - 8) {
            return false;
        }
        int64_t size = getInt(bytes, offset + 4);
        // A size of at least 8 makes each step move on, so a damaged size of 0 cannot hold the
        // walk at one item.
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

// Reads a saved terrain into the world, into the terrain it has or else a new one. False means
// that no readable heights came in, though a terrain may have been added or flattened by then.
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
    // Parsed here only as a test, so that a bad item neither adds a terrain nor changes the one in
    // the world; unarchive parses it again for use.
    ParsedItem check;
    if (!parseItem(bytes + offset, size, check)) {
        return false;
    }
    // Looked up among the world's nodes (and cached): a terrain read earlier
    // is filled again, never joined by a second one.
    auto *terrain = dynamic_cast<GameAppVTFTerrainNode *>(gameWorld->findGameNode(GameAppBPWorld::kGameNodeTerrain));
    if (terrain == nullptr) {
        terrain = GLES2Object::create<GameAppVTFTerrainNode>();
        gameWorld->addNodeNow(terrain);
        gameWorld->findGameNode(GameAppBPWorld::kGameNodeTerrain);
    }
    bool result = terrain->unarchive(bytes + offset, size);
    // Also reached when the item simply had no height image. The clear runs at once with its
    // read-back; on a terrain not yet set up it finds no frame buffer and does nothing, and set-up
    // paints the ground then.
    if (!result) {
        terrain->requestClear(true, false);
    }
    return result;
}
