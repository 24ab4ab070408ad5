// The terrain node's construction, its class-level functions and its
// selection and pointer hooks. The rest of the node lives beside it by job:
// heights and the physics shape (…Heights), set-up and drawing (…Frame), the
// edit queue and its commands (…Edits), frame buffers, painting and layers
// (…FrameBuffers), and the "vtrn" item with the "VTrn" section (…Item).
#include "game/terrain/GameAppVTFTerrainNode.h"

#include "game/terrain/GameAppGroundBodies.h"
#include "game/base/GameAppIFServices.h"
#include "game/base/GameAppResourseManager.h"
#include "game/structures/GameAppStructureNode.h"
#include "game/terrain/GameAppTerrainNode.h"
#include "game/track/GameAppTrackNode.h"
#include "game/terrain/GameAppTextureNode.h"
#include "game/terrain/GameAppVTFTerrainNodeInternal.h"

#include "core/CFileUtil.h"
#include "core/CGLESFrameBuffer.h"
#include "core/CMisc.h"
#include "core/GLES2Capability.h"
#include "scene/GLES2World.h"

#include <algorithm>
#include <cstring>

namespace {

// The order matters: an index into this table is what findLayerTextureIndex answers and the order
// getLayerTexturePaths keeps, and entry 0 is also the answer for an unknown name. The count must
// stay equal to kLayerTextureCount, since a missing entry would be a null pointer passed to
// strstr.
const char *const kLayerTextures[GameAppVTFTerrainNode::kLayerTextureCount] = {
    "terrain_texture/grass_000308.jpg", "terrain_texture/R0020451.jpg", "terrain_texture/R0020453.jpg",
    "terrain_texture/R0020484.jpg",     "terrain_texture/R0017573.jpg", "terrain_texture/0002.png",
    "terrain_texture/0008.png",         "terrain_texture/R0020458.jpg", "terrain_texture/R0020459.jpg",
    "terrain_texture/R0016947.jpg",     "terrain_texture/1031.png",     "terrain_texture/1004.png",
    "terrain_texture/1006.png",         "terrain_texture/1000.png",     "terrain_texture/2000.png",
    "terrain_texture/2002.png",         "terrain_texture/R0020340.jpg",
};
// Indexed by getDefaultTextureFile. The first three also stand in the layer table; the water's
// does not, so findLayerTextureIndex would answer 0 for it.
const char *const kDefaultFiles[4] = {"terrain_texture/grass_000308.jpg", "terrain_texture/1031.png",
                                      "terrain_texture/R0020484.jpg", "water_texture/water_texture_02.png"};

} // namespace

using namespace GameAppVTFTerrainNodeInternal;

// ---- construction ----

GameAppVTFTerrainNode::GameAppVTFTerrainNode()
    : BPPlaneSurface(60, 60, GLKVector3Make(300.0f, 50.0f, 300.0f), GLKVector3Make(0.0f, -10.0f, 0.0f),
                     GLKQuaternionIdentity,
                     GameAppTextureNode::calcPlaneTextureScale(60, GLKVector2Make(300.0f, 300.0f))),
      _editQueueLock("GameAppVTFTerrainNode") {
    _editPoint = getPosition();
    // With the defaults above, height -10 and size 50, the base level is 10 / 50 = 0.2.
    _baseLevel = calcBaseLevel(getPosition(), getSize());
    initEditState();
}

// The last parameter is unnamed because its value is not used: the texture scale is worked out
// from the columns and the x-z size. The base class takes size before position, the reverse of the
// order here.
GameAppVTFTerrainNode::GameAppVTFTerrainNode(int32_t columns, int32_t rows, GLKVector3 position, GLKVector3 size,
                                             GLKVector2)
    : BPPlaneSurface(columns, rows, size, position, GLKQuaternionIdentity,
                     GameAppTextureNode::calcPlaneTextureScale(columns, GLKVector2Make(size.x, size.z))),
      _editQueueLock("GameAppVTFTerrainNode") {
    _editPoint = position;
    _baseLevel = calcBaseLevel(position, size);
    initEditState();
}

// The delegated constructor first makes a complete flat terrain, so a null path, a missing file or
// an image without data simply leaves it flat.
GameAppVTFTerrainNode::GameAppVTFTerrainNode(int32_t columns, int32_t rows, const char *heightImagePath,
                                             GLKVector3 position, GLKVector3 size, GLKVector2 textureScale)
    : GameAppVTFTerrainNode(columns, rows, position, size, textureScale) {
    CFileUtil::FileInfo info;
    if (heightImagePath != nullptr && CFileUtil::GetFileInfo(heightImagePath, info)) {
        std::unique_ptr<HeightImage> image(HeightImage::NewImageWithFile(heightImagePath, 0));
        if (image != nullptr && image->hasData()) {
            _heightImage = std::move(image);
            // Results kept for an earlier height image are matched by this version, so it must
            // rise with each replacement.
            _heightImageVersion++;
        }
    }
}

// The item is only copied here, not parsed, so the caller may free its bytes afterwards. An item
// shorter than the 216-byte header is dropped and the pending archive stays empty.
GameAppVTFTerrainNode::GameAppVTFTerrainNode(const uint8_t *item, int64_t length)
    : BPPlaneSurface(), _editQueueLock("GameAppVTFTerrainNode") {
    initEditState();
    if (item != nullptr && length >= kItemHeaderSize) {
        _pendingArchive.assign(reinterpret_cast<const char *>(item), (size_t)length);
    }
}

// Shared by the constructors and run after the base class is built. Virtual calls made from here,
// such as setDefaultLayerTextures, reach this class's version and not an override in a derived
// class.
void GameAppVTFTerrainNode::initEditState() {
    _editQueue.clear();
    _brushRadius = 15.5f;
    // 5.5 steps of an 8-bit channel, about 0.0216 of the full height range.
    _heightStep = 5.5f / 255.0f;
    setDrawLayer(-1);
    // The drawn surface rises above the flat plane the bounds describe.
    setFrustumCullingDisabled(true);
    setDefaultLayerTextures();
}

// The frame buffers are let go through their release functions, which belong to the GL thread's
// work, so the node should be destroyed there.
GameAppVTFTerrainNode::~GameAppVTFTerrainNode() {
    _heightImage.reset();
    releaseEditFrameBuffer();
    releaseHoleMaskFrameBuffer();
    releaseTrackMasks();
    clearEditQueue();
}

// ---- class-level ----

bool GameAppVTFTerrainNode::isVTFTerrainAvailable() { return GLES2Capability::GetGLVersion() >= 3.0f; }

// Solves position.y + level * size.y = 0 for the level: a position of -20 with a size of 80 gives
// 0.25. A terrain whose bottom is at or above 0 answers 0, and the size test prevents a division
// by zero.
float GameAppVTFTerrainNode::calcBaseLevel(GLKVector3 position, GLKVector3 size) {
    return position.y < 0.0f && size.y > 0.0f ? -position.y / size.y : 0.0f;
}

bool GameAppVTFTerrainNode::getTerrainHeightAt(const GameAppVTFTerrainNode *node, float *out, float x, float z) {
    // Written before the node is looked at, so the caller's variable holds a value even when a
    // null node makes the answer false.
    if (out != nullptr) {
        *out = 0.0f;
    }
    return node != nullptr && node->getHeightAt(out, x, z);
}

GLKVector3 GameAppVTFTerrainNode::getTerrainSurfacePosition(const GameAppVTFTerrainNode *node, float x, float y,
                                                            float z) {
    return node != nullptr ? node->getSurfacePosition(x, y, z) : GLKVector3Make(x, y, z);
}

// Linear between the ends: 0.25 in 10..30 gives 15, while 1.2 gives 34 and is cut to 30. min must
// not exceed max, or the clamp always answers max.
float GameAppVTFTerrainNode::convertRatioToRange(float t, float min, float max) {
    // The test is written as a negation so that a NaN ratio, which fails both comparisons, is
    // reported too.
    CMISC_REPORT_IF(!(t >= 0.0f && t <= 1.0f), "ratio outside 0..1; the value is clamped");
    float v = min + (max - min) * t;
    return std::min(std::max(v, min), max);
}

int GameAppVTFTerrainNode::findLayerTextureIndex(const char *name) {
    if (name == nullptr || name[0] == '\0') {
        return -1;
    }
    for (int i = 0; i < kLayerTextureCount; i++) {
        // The name is searched for inside the entry, so a bare file name is enough: "1031.png"
        // gives 10. A partial name takes the first hit ("R0020" gives 1), and a name longer than
        // the entry can never match it.
        if (std::strstr(kLayerTextures[i], name) != nullptr) {
            return i;
        }
    }
    return 0;
}

const std::vector<std::string> &GameAppVTFTerrainNode::getLayerTexturePaths() {
    // Built once, on the first call, and safe when threads make that call together. The paths
    // found then are kept for the rest of the run.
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

std::string GameAppVTFTerrainNode::getDefaultTextureFile(int index) {
    std::string path;
    if (index >= 0 && index <= 3) {
        GameAppResourseManager::getTextureFilePath(kDefaultFiles[index], path);
        if (!CFileUtil::IsExistPath(path.c_str())) {
            path.clear();
        }
    }
    return path;
}

bool GameAppVTFTerrainNode::loadNextHeightMap(GameAppVTFTerrainNode *node) {
    if (!isVTFTerrainAvailable()) {
        return false;
    }
    // Asked for before the node is checked, so this call is made for a null node as well.
    std::string file = GameAppTerrainNode::getHeightMapFile(true);
    if (node == nullptr) {
        return false;
    }
    std::string path;
    GameAppResourseManager::getTextureFilePath(file.c_str(), path);
    node->loadHeightImage(path.c_str());
    // True means that a load was tried; the answer of loadHeightImage is not passed on.
    return true;
}

void GameAppVTFTerrainNode::applyTerrainPreset(GLES2Node *surface) {
    if (isVTFTerrainAvailable()) {
        GameAppTerrainNode::applyTerrainPresetToSurface(surface);
        // The preset's textures lie outside the layer table: the terrain
        // keeps which preset they are, so that its layout can name it.
        if (auto *terrain = dynamic_cast<GameAppVTFTerrainNode *>(surface)) {
            terrain->_layerPreset = GameAppTerrainNode::getPresetIndex();
            // The cached item was written with the earlier preset, so it is emptied to keep it
            // from being handed out again.
            terrain->clearArchiveCache();
        }
    }
}

GLKVector4 GameAppVTFTerrainNode::getModeColour(int mode) {
    switch (mode) {
    case kEditModeMove: return GLKVector4Make(1.0f, 1.0f, 1.0f, 1.0f);
    case kEditModeRaise:
    case kEditModeRaiseToTracks: return GLKVector4Make(0.0f, 1.0f, 0.0f, 1.0f);
    case kEditModeDig: return GLKVector4Make(0.4f, 1.0f, 1.0f, 1.0f);
    case kEditModeLower:
    case kEditModeLowerToTracks: return GLKVector4Make(1.0f, 0.5f, 0.0f, 1.0f);
    // Also reached by the two fit passes. The colour is white as for moving, so only alpha 0 tells
    // the two apart.
    default: return GLKVector4Make(1.0f, 1.0f, 1.0f, 0.0f);
    }
}

int GameAppVTFTerrainNode::getStrokeBlendMode(int mode) {
    switch (mode) {
    case kEditModeRaise:
    case kEditModeRaiseToTracks: return kBlendAdd;
    case kEditModeLower:
    case kEditModeDig:
    case kEditModeLowerToTracks: return kBlendSubtract;
    // Minimum and maximum move the ground one way only: in a cut, ground at 0.6 under a limit of
    // 0.4 becomes 0.4, while ground at 0.3 stays. A fill does the reverse.
    case kEditPassCut: return kBlendMin;
    case kEditPassFill: return kBlendMax;
    default: return kBlendCopy;
    }
}

// ---- selection and pointer ----

void GameAppVTFTerrainNode::select() {
    // A repeated call must not send the selection event again.
    if (isSelected()) {
        return;
    }
    // The selectable flag decides here; the pointer asks isSelectable, which
    // follows the edit mode.
    if (!GLES2Node::isSelectable()) {
        return;
    }
    setSelected(true);
    GameAppIF::appNotifyEvent(GameAppIF::kEventSelectionChanged, this, nullptr);
}

void GameAppVTFTerrainNode::deselect() {
    if (!isSelected()) {
        return;
    }
    BPPlaneSurface::deselect();
    // Set directly, not through the edit queue, so listeners to the event below already find the
    // mode gone and the pointer no longer takes the terrain.
    _editMode = kEditModeNone;
    GameAppIF::appNotifyEvent(GameAppIF::kEventSelectionChanged, this, nullptr);
}

bool GameAppVTFTerrainNode::isSelectable() const { return isPointerMode(_editMode); }

bool GameAppVTFTerrainNode::isDraggable() const { return _editMode == kEditModeMove; }

void GameAppVTFTerrainNode::dragBegin(GLES2Renderer *renderer, GLKVector3 point) {
    _editedByDrag = false;
    BPPlaneSurface::dragBegin(renderer, point);
    _editPoint = point;
    if (_editMode == kEditModeMove) {
        _moveStart = getPosition();
        _moveGrip = point;
        // Collected before the first move, while the bodies still stand on this ground; dragEnd
        // takes the list over.
        _carriedBodies = std::make_unique<GameAppGroundBodies>();
        _carriedBodies->collect(getWorld(), this);
    }
}

void GameAppVTFTerrainNode::dragMove(GLES2Renderer *renderer, GLKVector3 previous, GLKVector3 current) {
    if (_editMode == kEditModeMove) {
        // The grabbed point follows the pointer, as far as the terrain's
        // middle stays inside the world: it can never be carried out of
        // reach. (The pointer's way is taken from where the drag began, so
        // the grip comes back under it once it returns.)
        GLKVector3 to = GLKVector3Add(_moveStart, GLKVector3Subtract(current, _moveGrip));
        // Only the middle is limited: in a world 1000 wide, a target x of 620 becomes 500. Height
        // is left alone, and without a world there is no limit.
        if (GLES2World *world = getWorld()) {
            const float half = 0.5f * world->getWorldSize();
            to.x = std::min(std::max(to.x, -half), half);
            to.z = std::min(std::max(to.z, -half), half);
        }
        // The step given runs from where the terrain stands now to the limited target, not along
        // the pointer's own last step.
        BPPlaneSurface::dragMove(renderer, getPosition(), to);
        return;
    }
    if (isPaintingMode(_editMode)) {
        _editPoint = GLKVector3Add(_editPoint, GLKVector3Subtract(current, previous));
        // A pointer that has not moved paints nothing, so holding it still does not pile up
        // strokes.
        if (GLKVector3Distance(previous, current) > 0.0f) {
            editHeight(_editMode);
            _editedByDrag = true;
        }
    }
}

void GameAppVTFTerrainNode::dragEnd(GLES2Renderer *renderer, GLKVector3 point) {
    BPPlaneSurface::dragEnd(renderer, point);
    if (isPaintingMode(_editMode)) {
        // The structures go onto the painted ground when its heights are
        // read back (runReadBack); until then the queries answer the old ones.
        requestReadBack(true);
    } else {
        GameAppStructureNode::requestTerrainPlacementForAll();
    }
    // Taken out of the member before the test, so the list is freed at the end of the drag even
    // when nothing moved or the mode changed meanwhile.
    std::unique_ptr<GameAppGroundBodies> carried = std::move(_carriedBodies);
    if (_editMode == kEditModeMove && carried != nullptr && !GLKVector3AllEqualToVector3(_moveStart, getPosition())) {
        // The ground moved under everything on it: the tunnels fit the hills
        // where they are now, the collision ground follows the drawn one, and
        // the figures and blocks stand on the ground now under them.
        invalidateTrackMasks();
        GameAppTrackNode::fitAllTunnelsToTerrain();
        if (isSetUp()) {
            setupPhysics();
        }
        // Comes last because the bodies need the tunnels and the collision ground already in their
        // new place.
        carried->standOnNewGround(this);
    }
}

void GameAppVTFTerrainNode::scaleBy(float factor) {
    if (isPaintingMode(_editMode)) {
        // The factor is a relative change: 0.1 takes a radius of 15.5 to 17.05, 1 would give 31
        // and stops at 30, and -1 gives 0 and stops at 1.
        _brushRadius = std::min(std::max((factor + 1.0f) * _brushRadius, 1.0f), 30.0f);
        return;
    }
    BPPlaneSurface::scaleBy(factor);
}
