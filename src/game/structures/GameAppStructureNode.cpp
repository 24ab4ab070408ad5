/*
 * Builds scenery bodies from a model path, a type, saved item bytes, an item file or another
 * structure, and keeps them set on the ground. Constructors that start from an item only park its
 * bytes in _pendingItem; setupOnGLThread later applies them through unarchiveItem, loads the model
 * and takes the node out of its world when there is nothing to show. The constructors enter the
 * node in a shared live registry, which the world-wide ground placement walks. Placement runs in
 * stages: a global flag, then a flag per node, then the move in that node's next update. Saving
 * reverses the item path through archiveItem.
 */
#include "game/structures/GameAppStructureNode.h"

#include "core/CFileUtil.h"
#include "core/CGLESVertexBuffer.h"
#include "core/CGLESVertexBufferManager.h"
#include "core/CLiveRegistry.h"
#include "core/CMisc.h"
#include "core/GLES2.h"
#include "core/GLES2Capability.h"
#include "game/world/GameAppBPWorld.h"
#include "game/base/GameAppIFServices.h"
#include "game/base/GameAppItemRecord.h"
#include "game/base/GameAppItemRecordLayouts.h"
#include "game/base/GameAppResourseManager.h"
#include "game/trains/GameAppTrainNode.h"
#include "game/terrain/GameAppVTFTerrainNode.h"
#include "game/base/GameAppValues.h"
#include "railway/BPRailwayTerrain.h"
#include "render/GLES2Renderer.h"
#include "scene/GLES2World.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace {

const char *const kStructureUnsupportedSection = "Error not supperted format : dataType=%c%c%c%c\n";

// Rows are type - 1 and columns are the variant. The range checks in getModelFilePathByType and
// the counter's modulo 3 in getNextModelFilePath repeat this 4 by 3 shape, so all three must
// change together.
const char *const kModelTable[4][3] = {
    {"toy_structure_house_01.dae", "toy_structure_house_02.dae", "toy_structure_house_03.dae"},
    {"toy_structure_building_01.dae", "toy_structure_building_02.dae", "emmision_test.dae"},
    {"tree_05.dae", "tree_06.dae", "tree_07.dae"},
    {"cube_01.dae", "cube_02.dae", "icosphere_01.dae"},
};
// The tree a nameless tree item stands for.
const char *const kDefaultTree = "tree_06.dae";

CLiveRegistry<GameAppStructureNode> &liveStructureNodes() { return CLiveRegistry<GameAppStructureNode>::shared(); }

// In seconds, compared with media time in recordTrainContact.
constexpr double kContactSoundGap = 2.0;
constexpr float kLightRange = 15.0f;

namespace ModelItem = GameAppItemRecord::ModelItem;
namespace StructureItem = GameAppItemRecord::StructureItem;

} // namespace

// ---- construction ----

GameAppStructureNode::GameAppStructureNode(const char *modelPath, int32_t shapeType, bool randomRotation,
                                           GLKVector3 position, GLKVector3 fitSize, float mass)
    : BPModelBody(modelPath, shapeType, position, fitSize, mass), _type(kTypeModelFile),
      _randomRotation(randomRotation) {
    registerStructure();
}

// Virtual calls made from a constructor stop at this class, so a subclass's own
// getNextModelFilePath or applyCollisionFilter is not the one that runs here. An unknown type
// leaves the path empty, and the node is still registered.
GameAppStructureNode::GameAppStructureNode(int type, int32_t shapeType, bool randomRotation, GLKVector3 position,
                                           GLKVector3 fitSize, float mass)
    : BPModelBody(nullptr, shapeType, position, fitSize, mass), _type(type), _randomRotation(randomRotation) {
    std::string path;
    getNextModelFilePath(type, path);
    setModelPath(path);
    registerStructure();
}

// The shape, unit box, origin and mass given to the base are placeholders: unarchiveItem sets them
// from the item at set-up. Null or empty data leaves no pending item, and set-up then takes the
// branch for a fresh structure.
GameAppStructureNode::GameAppStructureNode(const uint8_t *data, int64_t length)
    : BPModelBody(nullptr, 2, GLKVector3Make(0, 0, 0), GLKVector3Make(1, 1, 1), -1.0f) {
    if (data != nullptr && length > 0) {
        _pendingItem.assign(reinterpret_cast<const char *>(data), (size_t)length);
    }
    registerStructure();
}

GameAppStructureNode::GameAppStructureNode(const char *itemFilePath)
    : BPModelBody(nullptr, 2, GLKVector3Make(0, 0, 0), GLKVector3Make(1, 1, 1), -1.0f) {
    struct stat info;
    // The size cap is tested before the read, so an oversized file is never loaded into memory.
    // Anything that is not a regular file, such as a folder, is passed over.
    if (itemFilePath != nullptr && ::stat(itemFilePath, &info) == 0 && S_ISREG(info.st_mode) && info.st_size >= 41 &&
        info.st_size <= kMaxItemFileSize) {
        std::string bytes;
        long read = CFileUtil::ReadFileToString(itemFilePath, bytes);
        // Both the reported count and the string must match the size seen by stat, so a short read
        // or a file that changed in between leaves no pending item.
        if (read == (long)info.st_size && (int64_t)bytes.size() == (int64_t)info.st_size) {
            _pendingItem.swap(bytes);
        }
    }
    registerStructure();
}

// A copy is a save followed by a load: the source writes itself as an item and this node reads it
// at its own set-up. The two share no model or state afterwards, and a null source gives a node
// without an item.
GameAppStructureNode::GameAppStructureNode(const GameAppStructureNode *source, GLKVector3 offset)
    : BPModelBody(nullptr, 2, GLKVector3Make(0, 0, 0), GLKVector3Make(1, 1, 1), -1.0f), _placementOffset(offset) {
    std::string item;
    if (source != nullptr && source->archiveItem(item)) {
        _pendingItem.swap(item);
    }
    registerStructure();
}

// Leaving the registry here keeps later walks from reaching a destroyed node.
GameAppStructureNode::~GameAppStructureNode() { liveStructureNodes().remove(this); }

void GameAppStructureNode::registerStructure() {
    applyCollisionFilter();
    liveStructureNodes().enter(this, getObjectId());
}

void GameAppStructureNode::applyCollisionFilter() {
    setCollisionFilter(2, -1);
    // recordTrainContact returns at once for a body that does not record contacts, so the train
    // sound depends on this.
    setContactRecording(true);
}

// ---- registry ----

bool GameAppStructureNode::isLiveStructureNode(const void *node) { return liveStructureNodes().contains(node); }

// Replaces what out held. The result is a list of plain pointers taken at one moment, so a caller
// that keeps it must ask isLiveStructureNode before using an entry later.
void GameAppStructureNode::collectStructureNodes(std::vector<GameAppStructureNode *> &out) {
    out = liveStructureNodes().snapshot();
}

void GameAppStructureNode::requestTerrainPlacementForAll() {
    // Only raises a flag, so this needs no walk over the nodes. applyPendingTerrainPlacement hands
    // the request on to them.
    GameAppIF::gameValues().structurePlacementPending.store(true);
}

void GameAppStructureNode::applyPendingTerrainPlacement() {
    // The exchange reads and clears the flag in one step, before the walk. A request that comes in
    // during the walk raises it again and is served by the next call instead of being lost.
    if (!GameAppIF::gameValues().structurePlacementPending.exchange(false)) {
        return;
    }
    liveStructureNodes().forEach([](GameAppStructureNode *node, int64_t) { node->_terrainPlacementRequested = true; });
}

bool GameAppStructureNode::isTerrainPlacementPending(const GLES2World *world) {
    // The global flag is looked at first because a request still waiting there has not reached any
    // node's own flag. It counts for whichever world is asked about.
    if (GameAppIF::gameValues().structurePlacementPending.load()) {
        return true;
    }
    bool pending = false;
    liveStructureNodes().forEach([&](GameAppStructureNode *node, int64_t) {
        pending = pending || (node->_terrainPlacementRequested && node->getWorld() == world);
    });
    return pending;
}

// ---- model paths ----

const char *GameAppStructureNode::getStructureModelFilePath(const char *name, std::string &out) const {
    out.clear();
    // The plain-name test comes before the path is built, since names also arrive from saved
    // items. The returned pointer belongs to out and holds only until out is changed or destroyed.
    if (name == nullptr || !GameAppResourseManager::isPlainName(name, std::strlen(name))) {
        return out.c_str();
    }
    std::string path;
    GameAppResourseManager::getModelFilePath(GameAppResourseManager::kModelKindStructure, name, path);
    if (!path.empty() && CFileUtil::IsExistFile(path.c_str())) {
        out.swap(path);
    }
    return out.c_str();
}

const char *GameAppStructureNode::getNextModelFilePath(int type, std::string &out) const {
    int variant = 0;
    if (type >= 1 && type <= 4) {
        // Every caller holds the facade's world lock.
        int &counter = GameAppIF::gameValues().houseVariants[type - 1];
        // The present value is used first and then advanced, so a type's calls give variants 0, 1,
        // 2 and 0 again. The counter moves even when the chosen file turns out not to exist.
        variant = counter;
        counter = (counter + 1) % 3;
    }
    return getModelFilePathByType(type, variant, out);
}

const char *GameAppStructureNode::getModelFilePathByType(int type, int variant, std::string &out) const {
    if (type < 1 || type > 4 || variant < 0 || variant > 2) {
        out.clear();
        return out.c_str();
    }
    // Type 3 with variant 1 reads row 2, column 1, which is tree_06.dae. The result is still empty
    // when that file is not in the model folder.
    return getStructureModelFilePath(kModelTable[type - 1][variant], out);
}

// ---- items ----

void GameAppStructureNode::setPlacementOffset(float x, float y, float z) {
    _placementOffset = GLKVector3Make(x, y, z);
}

void GameAppStructureNode::getStructureModelMatrix(GLKMatrix4 &out, const BPModelBody *body) const {
    out = body != nullptr ? body->getModelMatrix(true) : GLKMatrix4Identity;
}

bool GameAppStructureNode::archiveItem(std::string &out) const {
    if (!_pendingItem.empty()) {
        // Not applied yet: the item as it came, so a layout saved before its
        // first frame loses nothing.
        out = _pendingItem;
        // The placement offset is not part of these bytes; it is added when the item is applied.
        return true;
    }
    std::string name;
    if (!getModelPath().empty()) {
        // Only the file name is saved, without its folder, and unarchiveItem looks it up in the
        // structure model folder. A model picked from elsewhere is therefore found again only if
        // that folder holds a file of the same name.
        CFileUtil::GetLastPathComponent(getModelPath().c_str(), name);
    }
    // Zeroed first, so that head bytes no put call fills are the same in every save.
    uint8_t bytes[kItemHeadSize] = {};
    GameAppItemRecord::Writer head(bytes, kItemHeadSize);
    head.putTag(StructureItem::kTag);
    GameAppItemRecord::putModelHead(head, kItemHeadSize, name, getFitSize(), getMass());
    GLKVector3 p = getPosition();
    GLKQuaternion q = getRotation();
    // Must run before putPose: it may swap the body's pose for the one last read, which keeps
    // repeated saving and loading from drifting.
    _storedPose.pickForWriting(p, q);
    head.putPose(ModelItem::kPose, p, q, getScale());
    head.putInt(ModelItem::kShapeType, (uint32_t)getShapeType());
    head.putInt(StructureItem::kType, (uint32_t)_type);
    head.putInt(StructureItem::kTransparent, isTransparent() ? 1u : 0u);
    // The name follows the fixed head directly and has no terminator. With tree_06.dae, 11 bytes
    // long, the item is 140 + 11 = 151 bytes.
    out.assign(reinterpret_cast<const char *>(bytes), kItemHeadSize);
    out += name;
    return true;
}

bool GameAppStructureNode::getPendingItemPlace(GLKVector3 *position, GLKVector3 *fitSize) const {
    const GameAppItemRecord::Reader item(reinterpret_cast<const uint8_t *>(_pendingItem.data()),
                                         (int64_t)_pendingItem.size());
    // Without a waiting item the reader has length 0 and fails here, so no separate test for
    // emptiness is needed.
    if (!item.holds(kItemHeadSize) || !item.hasTag(StructureItem::kTag)) {
        return false;
    }
    const GLKVector3 at = item.getVector(ModelItem::kPose.position());
    const GLKVector3 fit = item.getVector(ModelItem::kFitSize);
    if (!GameAppItemRecord::isFinite(at) || !GameAppItemRecord::isWorldSized(fit)) {
        return false;
    }
    // Written only after both values passed, so the caller's variables keep their contents on
    // false. Either pointer may be null.
    if (position != nullptr) *position = at;
    if (fitSize != nullptr) *fitSize = fit;
    return true;
}

bool GameAppStructureNode::leaveWorld() {
    GLES2World *world = getWorld();
    if (world == nullptr) {
        return false;
    }
    world->removeNode(this);
    return true;
}

bool GameAppStructureNode::isItemInsideWorld(const uint8_t *data) {
    const char *const reader = "GameAppStructureNode::unarchiveItem";
    // The caller holds the item's head.
    const GameAppItemRecord::Reader item(data, kItemHeadSize);
    // The position is tested first and a failure there ends the test, so a bad item is reported
    // for one reason only.
    return GameAppItemRecord::checkInsideWorld(item.getVector(ModelItem::kPose.position()), reader, "structure") &&
           GameAppItemRecord::checkWorldSized(item.getVector(ModelItem::kFitSize), reader, "structure");
}

bool GameAppStructureNode::unarchiveItem(const uint8_t *data, int64_t length) {
    const GameAppItemRecord::Reader item(data, length);
    // This has to come first: isItemInsideWorld below takes a full head for granted and is not
    // told the real length.
    if (!item.holds(kItemHeadSize) || !item.hasTag(StructureItem::kTag)) {
        return false;
    }
    const int64_t nameOffset = item.getCount(ModelItem::kNameOffset);
    const int64_t nameLength = item.getCount(ModelItem::kNameLength);
    GLKVector3 fit = item.getVector(ModelItem::kFitSize);
    GLKVector3 position = item.getVector(ModelItem::kPose.position());
    float scale = item.getFloat(ModelItem::kPose.scale());
    // This test and the name test below come before the first setter, which is what leaves the
    // node unchanged when an item is refused for its contents.
    if (!std::isfinite(scale) || !isItemInsideWorld(data)) {
        return false;
    }
    // The name must lie inside the item.
    if (nameLength > 0 && (nameOffset < kItemHeadSize || nameOffset > length || nameLength > length - nameOffset)) {
        return false;
    }
    // From here on the item is accepted and the setters run. The only refusal left is a model that
    // cannot be found.
    GLKQuaternion rotation = GameAppItemRecord::cleanRotation(item.getRotation(ModelItem::kPose.rotation()));

    setFitSize(fit);
    setShapeType(item.getInt(ModelItem::kShapeType));
    setMass(item.getFloat(ModelItem::kMass));
    // Set before the model is chosen, because the default tree below depends on the item's type
    // and not on the one the node had.
    _type = item.getInt(StructureItem::kType);
    setTransparent(item.getInt(StructureItem::kTransparent) != 0);

    std::string path;
    if (nameLength > 0) {
        const uint8_t *bytes = item.getBytes({nameOffset, nameLength});
        std::string name(reinterpret_cast<const char *>(bytes), (size_t)nameLength);
        // A name that is not plain stands for no file at all.
        if (GameAppResourseManager::isPlainName(name)) {
            getStructureModelFilePath(name.c_str(), path);
        }
        // Runs with an empty path too, when the name is not plain or has no file. That clears any
        // earlier model, so the test below refuses the item instead of showing the old one.
        setModelPath(path);
    } else if (_type == kTypeTree && getModelPath().empty()) {
        getStructureModelFilePath(kDefaultTree, path);
        setModelPath(path);
    }
    // A subclass that builds its own model needs no file, so an empty path is no failure for it.
    if (getModelPath().empty() && !hasProceduralModel()) {
        leaveWorld();
        return false;
    }
    setPosition(position);
    setRotation(rotation);
    setScale(scale);
    // Keeps the pose exactly as it was read, for archiveItem to write back.
    _storedPose.store(position, rotation);
    return true;
}

// ---- set-up ----

void GameAppStructureNode::setupOnGLThread() {
    // The type is still the constructor's here. An item applied below can replace both the type
    // and the transparency.
    if (_type == kTypeTree) {
        setTransparent(true);
    }
    if (!_pendingItem.empty()) {
        std::string item;
        // Emptied before the item is applied, so that from now on archiveItem describes the live
        // node and hasPendingItem is false, even when the item is refused.
        item.swap(_pendingItem);
        if (!unarchiveItem(reinterpret_cast<const uint8_t *>(item.data()), (int64_t)item.size())) {
            // A refused item leaves nothing to show.
            if (getModelPath().empty() && !hasProceduralModel()) {
                leaveWorld();
            }
            return;
        }
        if (GLKVector3Length(_placementOffset) > 0.0f) {
            GLKVector3 p = GLKVector3Add(getPosition(), _placementOffset);
            setPosition(p);
            // The stored position moves along with the body; otherwise it would still name the
            // source's place.
            _storedPose.position = p;
        }
        if (!getModelPath().empty()) {
            // The model is loaded and fitted around the origin, then put back.
            GameAppItemRecord::setUpAtOrigin(*this, [this] { BPModelBody::setupOnGLThread(); });
            // At the item's scale the model may stand wider or taller than
            // the world: set down on the ground, its middle would lie outside
            // the world, where no item is read from.
            if (!GameAppItemRecord::checkWorldSized(getWorldBoundsSize(), "GameAppStructureNode::unarchiveItem",
                                                    "structure")) {
                leaveWorld();
                return;
            }
        } else if (hasProceduralModel()) {
            buildProceduralModel();
            // Repeated after the build because unarchiveItem has just set the transparency from
            // the item, which may have turned it off.
            if (_type == kTypeTree) {
                setTransparent(true);
            }
        }
    } else {
        if (!getModelPath().empty()) {
            BPModelBody::setupOnGLThread();
        } else if (hasProceduralModel()) {
            buildProceduralModel();
            if (_type == kTypeTree) {
                setTransparent(true);
            }
        }
        if (_randomRotation) {
            GLKVector3 p = getPosition();
            // Raises the body by half its height, so the given y marks its foot: with y = 0 and a
            // height of 6 the middle goes to 3. It is done before the turn, while the bounds are
            // still those of the upright model.
            setPosition(p.x, p.y + getWorldBoundsSize().y * 0.5f, p.z);
            constexpr float kTurn = 2.0f * 3.14159265358979f;
            // Gives one of 180 steps of 2 degrees, from 0 to 358. A draw of 45 is 45 / 180 = 0.25
            // of a turn, or 90 degrees.
            float a = (float)(std::rand() % 180) / 180.0f * kTurn;
            float b = (float)(std::rand() % 180) / 180.0f * kTurn;
            float c = (float)(std::rand() % 180) / 180.0f * kTurn;
            // The sum of the three axis turns, made a unit turn.
            GLKQuaternion sum = GLKQuaternionMake(std::sin(a * 0.5f), std::sin(b * 0.5f), std::sin(c * 0.5f),
                                                  std::cos(a * 0.5f) + std::cos(b * 0.5f) + std::cos(c * 0.5f));
            // The sum is not of unit length and must be cleaned before use. With all three angles
            // 0 it is (0, 0, 0, 3), which becomes no turn at all.
            setRotation(GameAppItemRecord::cleanRotation(sum));
        }
        if (!getModelPath().empty()) {
            // The fitted scale plus one.
            scaleBy(1.0f / getScale());
        }
    }
    // The model-file constructor takes its path unchecked, so a path without a file is caught
    // here.
    if (!getModelPath().empty() && !CFileUtil::IsExistFile(getModelPath().c_str())) {
        leaveWorld();
    }
    addModelLights(nullptr, kLightRange);
}

// ---- per frame ----

void GameAppStructureNode::update(GLES2Renderer *renderer, float timeStep) {
    // The base step goes first, so the placement has the last word on this frame's position and
    // measures the body where that step left it.
    BPModelBody::update(renderer, timeStep);
    if (_terrainPlacementRequested) {
        placeOnTerrain();
        _terrainPlacementRequested = false;
    }
}

void GameAppStructureNode::placeOnTerrain() {
    GLKVector3 p = getPosition();
    GLKVector3 size = getWorldBoundsSize();
    // For a model whose up axis is z, the height is found in size.z. With a size of (4, 10, 6) on
    // ground at 2, the middle goes to 2 + 5 = 7, or to 2 + 3 = 5 when z is up.
    if (isModelZUp()) {
        std::swap(size.y, size.z);
    }
    // Never above the highest place an item is read at.
    const float y = std::min(getGroundHeightAt(getWorld(), p.x, p.z) + size.y * 0.5f, GameAppItemRecord::kWorldReach);
    setPosition(p.x, y, p.z);
}

float GameAppStructureNode::getGroundHeightAt(GLES2World *world, float x, float z) {
    float h = 0.0f;
    if (GLES2Capability::GetGLVersion() >= 3.0f) {
        auto *gameWorld = dynamic_cast<GameAppBPWorld *>(world);
        auto *terrain =
            gameWorld != nullptr ? dynamic_cast<GameAppVTFTerrainNode *>(gameWorld->getTerrainNode()) : nullptr;
        // Put back to 0 on failure, so the result does not depend on what a failed lookup left in
        // h.
        if (!GameAppVTFTerrainNode::getTerrainHeightAt(terrain, &h, x, z)) {
            h = 0.0f;
        }
    } else if (!BPRailwayTerrain::getMaxHeightAt(&h, x, z)) {
        h = 0.0f;
    }
    return h;
}

void GameAppStructureNode::drawGL(GLES2Renderer *renderer, GLKMatrix4 parentMatrix) {
    if (hasProceduralModel()) {
        // Calls the node's drawing directly and passes over the model body's, as a procedural
        // structure has no loaded model to draw.
        GLES2Node::drawGL(renderer, parentMatrix);
        return;
    }
    GLModel *model = getModel();
    CGLESVertexBuffer *buffer = model != nullptr ? model->getVertexBuffer() : nullptr;
    // The vertex buffer object is made on the first draw that finds it invalid, since this needs
    // the GL context that drawing has.
    if (buffer != nullptr && !buffer->isValidVBO()) {
        CGLESVertexBufferManager::GenerateVBOFromVertexBufferMem(buffer);
    }
    BPModelBody::drawGL(renderer, parentMatrix);
}

// ---- contacts ----

void GameAppStructureNode::recordTrainContact(BPCollisionBody *body, BPNode *other) {
    if (body == nullptr || !body->isContactRecording() || dynamic_cast<GameAppTrainNode *>(other) == nullptr) {
        return;
    }
    double now = CMisc::GetMediaTime();
    // Another train rings at once. The same train rings again only when more than 2 seconds have
    // passed since its last noted contact: after 1.5 it stays silent, after 2.5 it sounds. The
    // test must precede the noting below, which replaces the values it reads.
    if (other != body->getLastContactNode() || now - body->getLastContactTime() > kContactSoundGap) {
        GameAppIF::appPlaySound(GameAppSound::kContact, nullptr);
    }
    // Named with its class to bypass virtual dispatch: a plain call on a structure would come back
    // through recordContact into this function without end.
    body->BPCollisionBody::recordContact(other);
}

void GameAppStructureNode::recordContact(BPNode *other) { recordTrainContact(this, other); }

// ---- selection and editing ----

void GameAppStructureNode::select() {
    // Returning early means listeners hear of real changes only, not of repeated selects. deselect
    // does the same.
    if (isSelected()) {
        return;
    }
    BPModelBody::select();
    GameAppIF::appNotifyEvent(GameAppIF::kEventSelectionChanged, this, nullptr);
}

void GameAppStructureNode::deselect() {
    if (!isSelected()) {
        return;
    }
    BPModelBody::deselect();
    GameAppIF::appNotifyEvent(GameAppIF::kEventSelectionChanged, this, nullptr);
}

bool GameAppStructureNode::clickBegin(GLES2Renderer *renderer, GLKVector3 point) {
    // Outside edit mode the click is not taken, so a structure cannot be picked up while the
    // layout is only being viewed.
    if (renderer == nullptr || !renderer->isEditMode()) {
        return false;
    }
    return BPModelBody::clickBegin(renderer, point);
}

void GameAppStructureNode::dragEnd(GLES2Renderer *renderer, GLKVector3 point) {
    BPModelBody::dragEnd(renderer, point);
    // The drop only sets the flag; the next update moves the structure onto the ground below its
    // new place.
    requestTerrainPlacement();
}

void GameAppStructureNode::scaleBy(float factor) {
    if (hasProceduralModel()) {
        BPRigidBody::scaleBy(factor);
        GLKVector3 p = getPosition();
        // Scaling keeps the middle in place, so the height is set again from the new bounds: a
        // scaled height of 6 puts the middle at 3 and the foot at 0.
        setPosition(p.x, getWorldBoundsSize().y * 0.5f, p.z);
        return;
    }
    BPModelBody::scaleBy(factor);
}

// ---- the "Strc" section ----

bool GameAppStructureNode::archiveStructureSection(GameAppBPWorld *world, std::string &out) {
    if (world == nullptr) {
        return false;
    }
    std::string items;
    // Every structure is in the registry: with none, the walk is skipped.
    uint32_t count =
        liveStructureNodes().size() == 0 ? 0 : GameAppItemRecord::archiveItems<GameAppStructureNode>(world, items);
    // Runs with a count of 0 as well, so a world without structures still gets its section.
    GameAppItemRecord::appendSection(out, GameAppItemRecord::StructureSection::kTag, kSectionHeaderSize, items, count);
    return true;
}

bool GameAppStructureNode::unarchiveStructureSection(GameAppBPWorld *world, const uint8_t *data, int64_t length) {
    // An item's name lies inside it.
    return GameAppItemRecord::unarchiveItems<GameAppStructureNode>(
        world, data, length, GameAppItemRecord::StructureSection::kTag, kSectionHeaderSize, StructureItem::kTag,
        kItemHeadSize, kStructureUnsupportedSection, [](const GameAppItemRecord::Reader &item) {
            // Bounds the name by what is left after the head: an item of 151 bytes may claim at
            // most 11. unarchiveItem later checks the offset as well.
            return item.getCount(ModelItem::kNameLength) <= item.length() - kItemHeadSize;
        });
}
