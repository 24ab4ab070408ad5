// Editing the layout: placing new items, the items of every kind, and what
// is done to the selected item (remove, rotate, duplicate, flip, bridges and
// tunnels).
#include "game/facade/GameAppIFInternal.h"

#include "core/CMisc.h"
#include "geometry/CGLESGeometryPath.h"
#include "game/render/GameAppBPRenderer.h"
#include "game/world/GameAppBPWorld.h"
#include "game/structures/GameAppBlockNode.h"
#include "game/track/GameAppBridgeNode.h"
#include "game/football/GameAppFootballPlayerNode.h"
#include "game/document/GameAppDocument.h"
#include "game/structures/GameAppStructureNode.h"
#include "game/track/GameAppSwitchNode.h"
#include "game/terrain/GameAppTerrainNode.h"
#include "game/track/GameAppTrackNode.h"
#include "game/trains/GameAppTrainNode.h"
#include "game/terrain/GameAppVTFTerrainNode.h"
#include "game/base/GameAppValues.h"
#include "railway/BPRailwayPathPipe.h"
#include "railway/BPRailwayTrack.h"
#include "railway/BPRailwayTrackBandingBand.h"
#include "railway/BPRailwayTrackSwitch.h"
#include "railway/BPRailwayTrain.h"
#include "scene/GLES2Node.h"
#include "scene/GLES2Object.h"

#include <cmath>
#include <set>
#include <vector>

namespace GameAppIF {

bool isEditReady() {
    GameAppBPRenderer *renderer = state().renderer;
    return state().ready.load() && renderer != nullptr && renderer->isEditMode() && GameAppIF::getWorld() != nullptr;
}

void markModified() {
    if (GameAppDocument *document = documentState().document) {
        document->setModified(true);
    }
}

// Deletes a switch item that never reached a world, with its branch pieces.
GLES2Node *liveSelectedNode() {
    GameAppBPRenderer *renderer = state().renderer;
    GLES2Node *node = renderer != nullptr ? renderer->getSelectedNode() : nullptr;
    return GLES2Object::isLiveObject(node) ? node : nullptr;
}

namespace {

// The turn of the placement angle from one placed item to the next.
constexpr float kPlacementStep = 0.5235988f;

void deleteSwitchItem(GameAppSwitchNode *node) {
    std::vector<BPRailwayTrack *> tracks;
    node->getTracks(tracks);
    delete node;
    for (BPRailwayTrack *track : tracks) {
        if (BPRailwayTrack::isValidTrack(track) && track->getWorld() == nullptr) {
            delete track;
        }
    }
}

} // namespace

float getPlacementAngle() {
    WorldLock lock;
    return gameValues().placementAngle;
}

size_t getPlacementPointsVisited() {
    WorldLock lock;
    return gameValues().itemPlacement.getPointsVisited();
}

namespace {

// The middle of a piece's way over the ground: of the box its rails lie in.
GLKVector3 wayMiddle(const BPRailwayTrack *track) {
    GLKVector3 lo = GLKVector3Make(INFINITY, INFINITY, INFINITY);
    GLKVector3 hi = GLKVector3Make(-INFINITY, -INFINITY, -INFINITY);
    constexpr int kSteps = 16;
    for (int k = 0; k <= kSteps; k++) {
        const GLKVector3 p = track->getWorldTimePosition(track->getEndTime() * (float)k / (float)kSteps);
        lo = GLKVector3Minimum(lo, p);
        hi = GLKVector3Maximum(hi, p);
    }
    return GLKVector3MultiplyScalar(GLKVector3Add(lo, hi), 0.5f);
}

// The rails a piece or a switch lays.
std::vector<BPRailwayTrack *> railsOf(GLES2Node *node) {
    std::vector<BPRailwayTrack *> rails;
    if (auto *sw = dynamic_cast<BPRailwayTrackSwitch *>(node)) {
        sw->getTracks(rails);
    } else if (auto *track = dynamic_cast<BPRailwayTrack *>(node)) {
        rails.push_back(track);
    }
    return rails;
}

// A copied piece, or a new or copied switch with its branch pieces, laid on
// the ground as high over it as `lift` says (as its source stood).
void layCopyOnGround(GLES2Node *node, const GameAppTrackNode::GroundLift &lift) {
    GameAppVTFTerrainNode *terrain = appGetVTFTerrainNode();
    if (auto *piece = dynamic_cast<GameAppTrackNode *>(node)) {
        piece->fitHeightsToGround(terrain, true, lift);
    } else if (dynamic_cast<BPRailwayTrackSwitch *>(node) != nullptr) {
        std::vector<GameAppTrackNode *> pieces;
        std::vector<BPRailwayTrackSwitch *> switches;
        GameAppTrackNode::collectTrackGroup(node, pieces, &switches);
        GameAppTrackNode::layTrackGroupOnGround(terrain, pieces, &switches, lift.clearance);
    }
}

// A copied piece, or a copied switch with its branch pieces, moved over the
// ground by `shift`.
void moveCopyBy(GLES2Node *node, GLKVector3 shift) {
    if (auto *sw = dynamic_cast<BPRailwayTrackSwitch *>(node)) {
        sw->moveWithTracks(GLKVector3Add(sw->getPosition(), shift));
    } else if (auto *track = dynamic_cast<BPRailwayTrack *>(node)) {
        track->moveWithLinked(shift);
    }
}

// A copied piece or switch laid on the ground (see layCopyOnGround) where it
// was made, `aside` its source. Where it runs into other rails there or into
// what stands beside them (a signal post, a lever), or what it stands up
// itself stands on them, it goes the least way that clears them, no farther
// than six beds across, trying the way it went from its source first; with
// no clear place that near, it stays where it was made.
void layCopyBeside(GLES2Node *node, GLKVector3 aside, const GameAppTrackNode::GroundLift &lift) {
    layCopyOnGround(node, lift);
    const std::vector<BPRailwayTrack *> rails = railsOf(node);
    if (!GameAppItemPlacement::runsIntoOthers(rails)) {
        return;
    }
    GLKVector3 moved = GLKVector3Make(0.0f, 0.0f, 0.0f);
    GameAppItemPlacement::findClearShift(rails, aside, [&](GLKVector3 shift) {
        moveCopyBy(node, GLKVector3Subtract(shift, moved));
        moved = shift;
        layCopyOnGround(node, lift);
    });
}

// placeNewItem, or with `aside` given, a copied piece or switch laid beside
// its source (see layCopyBeside).
bool placeNewItemNear(GLES2Node *node, bool place, const GLKVector3 *aside, const GameAppTrackNode::GroundLift &lift);

} // namespace

bool placeNewItem(GLES2Node *node, bool place) {
    return placeNewItemNear(node, place, nullptr, GameAppTrackNode::GroundLift{});
}

namespace {

bool placeNewItemNear(GLES2Node *node, bool place, const GLKVector3 *aside, const GameAppTrackNode::GroundLift &lift) {
    WorldLock lock;
    GameAppBPRenderer *renderer = state().renderer;
    GameAppBPWorld *world = getWorld();
    if (!state().ready.load() || renderer == nullptr || world == nullptr || node == nullptr) {
        return false;
    }
    node->setSelectable(true);
    gameValues().itemPlacement.beginItem(world, node);
    if (aside != nullptr) {
        layCopyBeside(node, *aside, lift);
    } else if (place) {
        GLKVector3 offset = GLKVector3Make(0.0f, 0.0f, -20.0f);
        if (dynamic_cast<GameAppTrackNode *>(node) != nullptr) {
            BPRailwayParam param;
            BPRailwayPathPipe::getParameters(param);
            const float w = param.track_width;
            offset = GLKVector3Make(2.0f * w, 0.0f, 2.0f * w);
        }
        GameAppValues &values = gameValues();
        const float angle = values.placementAngle;
        const GLKQuaternion turn = GLKQuaternionMake(0.0f, std::sin(angle * 0.5f), 0.0f, std::cos(angle * 0.5f));
        offset = GLKQuaternionRotateVector3(turn, offset);
        values.placementAngle += kPlacementStep;
        const GLES2RendererCameraPosition camera = renderer->getCameraPosition();
        const GLKVector3 at = values.itemPlacement.placeItem(
            world, renderer, node, GLKVector3Add(camera.eye, camera.direction), offset, angle);
        if (auto *structure = dynamic_cast<GameAppStructureNode *>(node)) {
            GLKVector3 itemAt{};
            if (structure->getPendingItemPlace(&itemAt, nullptr)) {
                // The item's own position comes back at its set-up, and this
                // offset moves it from there to the place found; its set-up
                // then sets it down on the ground.
                structure->setPlacementOffset(at.x - itemAt.x, 0.0f, at.z - itemAt.z);
                structure->requestTerrainPlacement();
            } else {
                structure->setPlacementOffset(at.x, at.y, at.z);
            }
        }
    }
    world->addNode(node);
    if (dynamic_cast<BPRailwayTrain *>(node) != nullptr) {
        GLES2Node::setCameraTargetNode(node);
    }
    markModified();
    renderer->setSelectedNode(node);
    renderer->placeCursorOnNode(node);
    return true;
}

} // namespace

bool appAddTrackItem(int pieceType) {
    if (fromWindow()) {
        return shownEditReady() && pieceType >= 0 && pieceType <= 16 && queueCall(appAddTrackItem, pieceType);
    }
    WorldLock lock;
    if (!isEditReady()) {
        return false;
    }
    CMisc::Trace("==GameAppIF::appAddTrackItem (%d)\n", pieceType);
    GameAppTrackNode *piece = GameAppTrackNode::createTrackNode(pieceType);
    if (piece == nullptr) {
        return false;
    }
    if (!placeNewItem(piece, true)) {
        delete piece;
        return false;
    }
    GameAppTerrainNode::rebuildTerrainsAroundTracks();
    // On the VTF terrain the piece lies on the ground where it lands, whole
    // above it even where the ground slopes.
    piece->fitHeightsToGround(appGetVTFTerrainNode());
    piece->showExtends(0);
    return true;
}

GameAppSwitchNode *makeSwitchItem(int kind) {
    // The branch pieces of each kind as (x, z) control points, four a piece.
    struct Piece {
        float p[4][2];
    };
    static const Piece kSwitch[] = {{{{0, 0}, {-5, 0}, {-5, 0}, {-10, 0}}},
                                    {{{0, 0}, {10, 0}, {10, 0}, {20, 0}}},
                                    {{{0, 0}, {10, 0}, {10, 10}, {20, 10}}}};
    static const Piece kStopper[] = {{{{0, 0}, {5, 0}, {5, 0}, {10, 0}}}};
    static const Piece kSignal[] = {{{{0, 0}, {-10, 0}, {-10, 0}, {-20, 0}}},
                                    {{{0, 0}, {10, 0}, {10, 0}, {20, 0}}},
                                    {{{0, 0}, {0, -10}, {0, -10}, {0, -20}}},
                                    {{{0, 0}, {0, 10}, {0, 10}, {0, 20}}}};
    const Piece *pieces = nullptr;
    int count = 0;
    switch (kind) {
    case 0: pieces = kSwitch, count = 3; break;
    case 1:
    case 2: pieces = kStopper, count = 1; break;
    case 100: pieces = kSignal, count = 4; break;
    case 101:
    case 102: pieces = kSignal, count = 2; break;
    default: return nullptr;
    }
    GameAppSwitchNode *node = GameAppSwitchNode::create(kind, GLKVector3Make(0.0f, 0.0f, 0.0f));
    for (int i = 0; i < count; i++) {
        GLKVector3 p[4];
        for (int k = 0; k < 4; k++) {
            p[k] = GLKVector3Make(pieces[i].p[k][0], 0.0f, pieces[i].p[k][1]);
        }
        GameAppTrackNode *piece = GameAppTrackNode::createBezierTrackNode(false, p[0], p[1], p[2], p[3]);
        if (piece != nullptr && !node->attachTrackAtEnd(piece, 0)) {
            delete piece;
        }
    }
    node->updateColor();
    node->buildBand();
    return node;
}

bool appAddSwitchItem(int kind) {
    if (fromWindow()) {
        const bool known = kind == 0 || kind == 1 || kind == 2 || kind == 100 || kind == 101 || kind == 102;
        return queueCall(appAddSwitchItem, kind) && known && shownEditReady();
    }
    CMisc::Trace("==GameAppIF::appAddSwitchItem (%d)\n", kind);
    WorldLock lock;
    if (!isEditReady()) {
        return false;
    }
    GameAppSwitchNode *node = makeSwitchItem(kind);
    if (node == nullptr) {
        return false;
    }
    if (!placeNewItem(node, true)) {
        deleteSwitchItem(node);
        return false;
    }
    // On the VTF terrain its branch pieces lie on the ground where it
    // lands, as a new piece does.
    layCopyOnGround(node, GameAppTrackNode::GroundLift{});
    return true;
}

void findNewCarPlace(GLES2Node *selected, BPRailwayTrain *&front, BPRailwayTrack *&track) {
    front = dynamic_cast<BPRailwayTrain *>(selected);
    if (front == nullptr) {
        front = BPRailwayTrain::getSelectedTrain();
    }
    track = dynamic_cast<BPRailwayTrack *>(selected);
    if (track == nullptr) {
        GameAppTrackNode *piece = nullptr;
        if (GameAppTrackNode::getSelectedTrackNode(&piece, nullptr)) {
            track = piece;
        }
    }
    if (track == nullptr) {
        track = BPRailwayTrack::getCurrentTrack();
    }
}

namespace {

// A new car behind the selected train, else on the selected track, else on
// the current track, else free; it is placed like every new item.
bool addTrainCar(int trainType, const char *modelPath, GLES2Node *selected) {
    const GLKVector3 origin = GLKVector3Make(0.0f, 0.0f, 0.0f);
    GameAppTrainNode *car = nullptr;
    BPRailwayTrain *front = nullptr;
    BPRailwayTrack *track = nullptr;
    findNewCarPlace(selected, front, track);
    if (front != nullptr && BPRailwayTrain::isValidTrain(front)) {
        car = GLES2Object::create<GameAppTrainNode>(trainType, front, modelPath, origin);
    } else if (track != nullptr && BPRailwayTrack::isValidTrack(track)) {
        car = GLES2Object::create<GameAppTrainNode>(trainType, track, modelPath, origin);
    } else {
        car = GLES2Object::create<GameAppTrainNode>(trainType, modelPath, origin);
    }
    if (!placeNewItem(car, true)) {
        delete car;
        return false;
    }
    if (modelPath != nullptr && front == nullptr && track == nullptr) {
        car->checkOffTrack();
    }
    return true;
}

} // namespace

bool appAddTrainItem(int kind) {
    if (fromWindow()) {
        return shownEditReady() && queueCall(appAddTrainItem, kind);
    }
    WorldLock lock;
    if (!isEditReady()) {
        return false;
    }
    const int trainType = kind == 0 ? 1 : (kind == 1 ? 4 : 0);
    return addTrainCar(trainType, nullptr, nullptr);
}

GLES2Node *makeStructureItem(int type) {
    if (type < 0 || type > 3) {
        return nullptr;
    }
    const bool testShape = type == 3;
    const GLKVector3 size = testShape ? GLKVector3Make(5, 5, 5) : GLKVector3Make(15, 10, 15);
    auto *node = GLES2Object::create<GameAppStructureNode>(type + 1, 2, testShape, GLKVector3Make(0, 0, 0), size, 0.0f);
    if (type == 2) {
        node->setTransparent(true);
    }
    return node;
}

bool appAddStructureItem(int type) {
    if (fromWindow()) {
        return shownEditReady() && type >= 0 && type <= 3 && queueCall(appAddStructureItem, type);
    }
    WorldLock lock;
    if (!isEditReady()) {
        return false;
    }
    GLES2Node *node = makeStructureItem(type);
    if (node == nullptr) {
        return false;
    }
    if (!placeNewItem(node, true)) {
        delete node;
        return false;
    }
    static_cast<GameAppStructureNode *>(node)->requestTerrainPlacement();
    return true;
}

bool appAddModelItem(int kind, const char *path) {
    if (fromWindow()) {
        return shownEditReady() && path != nullptr && (kind == 1 || kind == 2) &&
               queueCall([kind, file = std::string(path)] { appAddModelItem(kind, file.c_str()); });
    }
    WorldLock lock;
    if (!isEditReady() || path == nullptr) {
        return false;
    }
    if (kind == 1) {
        auto *node = GLES2Object::create<GameAppStructureNode>(path, 2, false, GLKVector3Make(0, 0, 0),
                                                               GLKVector3Make(15, 10, 15), 0.1f);
        if (!placeNewItem(node, true)) {
            delete node;
            return false;
        }
        node->requestTerrainPlacement();
        return true;
    }
    if (kind == 2) {
        // A train car from the model file, behind or on the first selected node.
        return addTrainCar(0, path, GLES2Node::getFirstSelectedNode());
    }
    return false;
}

bool appAddBlockItem() {
    if (fromWindow()) {
        return shownEditReady() && queueCall(appAddBlockItem);
    }
    WorldLock lock;
    if (!isEditReady()) {
        return false;
    }
    int &nextKind = gameValues().nextBlockKind;
    const int kind = nextKind;
    nextKind = (nextKind + 1) % 3;
    auto *node = GLES2Object::create<GameAppBlockNode>(kind, GLKVector3Make(0, 0, 0), 0.1f);
    // Without the physics step nothing drops the block: it stands where it is put.
    node->setRestOnGround(!state().renderer->isRenderFlag(GLES2RenderFlag::kPhysics));
    if (!placeNewItem(node, true)) {
        delete node;
        return false;
    }
    return true;
}

bool appAddCharacterItem() {
    if (fromWindow()) {
        return shownEditReady() && queueCall(appAddCharacterItem);
    }
    WorldLock lock;
    if (!isEditReady()) {
        return false;
    }
    // Every figure is a keeper of its team, each with a keeper index of its
    // own so that no two hold one place.
    int &nextTeam = gameValues().nextFigureTeam;
    const int team = nextTeam;
    const int index = GameAppFootballPlayerNode::FindFreeIndex(team, 0);
    if (index < 0) {
        return false;
    }
    GameAppFootballPlayerNode *player = GameAppFootballPlayerNode::CreatePlayer(team, 0, index);
    if (player == nullptr) {
        return false;
    }
    nextTeam = 1 - team;
    player->setPlacedByUser(true);
    if (!placeNewItem(player, true)) {
        delete player;
        return false;
    }
    return true;
}

bool appAddTerrainItem() {
    if (fromWindow()) {
        queueCall(appAddTerrainItem);
        return false;
    }
    WorldLock lock;
    if (!isEditReady()) {
        return false;
    }
    GameAppVTFTerrainNode *terrain = appGetVTFTerrainNode();
    if (terrain == nullptr) {
        return false;
    }
    if (terrain->isSelected()) {
        GameAppVTFTerrainNode::loadNextHeightMap(terrain);
        terrain->select();
        markModified();
    } else {
        terrain->GLES2Node::setSelectable(true);
        terrain->select();
    }
    terrain->setEditMode(1);
    return false;
}

bool appRemoveSelectedItem() {
    if (fromWindow()) {
        const bool removable =
            shownEditReady() && readShown([](ShownState &v) {
                return v.editTab.value == GameAppEditTab::kTerrain ? v.hasTerrain : v.selected != nullptr;
            });
        return removable && queueCall(appRemoveSelectedItem);
    }
    WorldLock lock;
    if (!isEditReady()) {
        return false;
    }
    if (state().renderer->getEditTab() == GameAppEditTab::kTerrain) {
        return appClearEditTerrain();
    }
    GLES2Node *node = liveSelectedNode();
    if (node == nullptr) {
        return false;
    }
    state().renderer->setSelectedNode(nullptr);
    getWorld()->removeNode(node);
    markModified();
    return true;
}

bool appClearEditTerrain() {
    if (fromWindow()) {
        const bool clearable = readShown(
            [](ShownState &v) { return v.hasRenderer && v.hasTerrain && v.editTab.value == GameAppEditTab::kTerrain; });
        return clearable && queueCall(appClearEditTerrain);
    }
    WorldLock lock;
    GameAppVTFTerrainNode *terrain = appGetVTFTerrainNode();
    if (terrain == nullptr || state().renderer == nullptr ||
        state().renderer->getEditTab() != GameAppEditTab::kTerrain) {
        return false;
    }
    terrain->clearHeight(true, true);
    markModified();
    return true;
}

bool appRotateSelectedItem() {
    if (fromWindow()) {
        return shownEditReady() && readShown([](ShownState &v) { return v.selected != nullptr; }) &&
               queueCall(appRotateSelectedItem);
    }
    WorldLock lock;
    if (!isEditReady()) {
        return false;
    }
    GLES2Node *node = liveSelectedNode();
    if (node == nullptr) {
        return false;
    }
    bool moved = true;
    if (dynamic_cast<BPRailwayTrack *>(node) != nullptr || dynamic_cast<BPRailwayTrackSwitch *>(node) != nullptr) {
        constexpr float kQuarterTurn = 1.5707964f;
        GameAppVTFTerrainNode *terrain = appGetVTFTerrainNode();
        // The turned group: a piece's line, or a switch with its branch
        // lines and the switches beyond. It keeps clear of the rails around
        // as it turns, unless it ran into them before, and stands as high
        // over the ground as it stood.
        std::vector<GameAppTrackNode *> pieces;
        std::vector<BPRailwayTrackSwitch *> switches;
        GameAppTrackNode::collectTrackGroup(node, pieces, &switches);
        const std::vector<BPRailwayTrack *> rails(pieces.begin(), pieces.end());
        const bool ranInto = !rails.empty() && GameAppItemPlacement::railsRunIntoOthers(rails);
        GameAppTrackNode *lone = pieces.size() == 1 && switches.empty() ? pieces.front() : nullptr;
        GameAppTrackNode::GroundLift lift;
        if (lone != nullptr) {
            lift = lone->measureGroundLift(terrain);
        } else {
            lift.clearance = GameAppTrackNode::groundClearanceOf(terrain, pieces);
        }
        // As it is now, to put back when the turn is refused.
        std::vector<GameAppTrackNode::KeptShape> keptPieces;
        keptPieces.reserve(pieces.size());
        for (GameAppTrackNode *piece : pieces) keptPieces.push_back(piece->keepShape());
        struct KeptPose {
            GLKVector3 position;
            GLKQuaternion rotation;
        };
        std::vector<KeptPose> keptSwitches;
        for (BPRailwayTrackSwitch *sw : switches) keptSwitches.push_back({sw->getPosition(), sw->getRotation()});
        const GLKVector3 middle = lone != nullptr ? wayMiddle(lone) : GLKVector3Make(0.0f, 0.0f, 0.0f);
        auto layOnGround = [&] {
            if (lone != nullptr) {
                lone->fitHeightsToGround(terrain, true, lift);
                lone->layoutExtends();
                lone->fitTunnelsToTerrain();
            } else if (GameAppTrackNode::layTrackGroupOnGround(terrain, pieces, &switches, lift.clearance)) {
                for (GameAppTrackNode *piece : pieces) {
                    piece->rebuildAccessories();
                    piece->layoutExtends();
                    piece->fitTunnelsToTerrain();
                }
            }
        };
        std::set<const void *> visited;
        moved = BPRailwayTrack::rotateTrackGroup(node, visited, kQuarterTurn);
        if (lone != nullptr) {
            // A lone piece turns about its middle, where the player sees it.
            lone->moveWithLinked(GLKVector3Subtract(middle, wayMiddle(lone)));
        }
        layOnGround();
        if (!rails.empty() && !ranInto && GameAppItemPlacement::railsRunIntoOthers(rails)) {
            // No room for it turned where it is: it stays as it was, and
            // nothing changed.
            for (size_t i = 0; i < switches.size(); i++) {
                switches[i]->setRotation(keptSwitches[i].rotation);
                switches[i]->setPosition(keptSwitches[i].position);
            }
            for (size_t i = 0; i < pieces.size(); i++) pieces[i]->restoreShape(keptPieces[i]);
            BPRailwayTrack::updateTrackProxiesOfGroup(visited, false);
            return false;
        }
        // Only the lines of the turned group changed.
        BPRailwayTrack::updateTrackProxiesOfGroup(visited, false);
    } else {
        node->rotate(GLKQuaternionMake(0.0f, 0.7071068f, 0.0f, 0.7071068f));
    }
    markModified();
    return moved;
}

bool appDuplicateSelectedItem() {
    if (fromWindow()) {
        return shownEditReady() && readShown([](ShownState &v) { return v.selected != nullptr; }) &&
               queueCall(appDuplicateSelectedItem);
    }
    WorldLock lock;
    if (!isEditReady()) {
        return false;
    }
    GLES2Node *selected = liveSelectedNode();
    // A switch, or any of its rails, gives a whole new switch of its kind.
    if (auto *source = dynamic_cast<GameAppSwitchNode *>(BPRailwayTrackBandingBand::getControllerOfTrack(selected))) {
        BPRailwayParam param;
        BPRailwayPathPipe::getParameters(param);
        const float d = 2.0f * param.track_width;
        GameAppSwitchNode *copy = makeSwitchItem(source->getSwitchType());
        if (copy == nullptr) {
            return false;
        }
        copy->moveWithTracks(GLKVector3Add(source->getPosition(), GLKVector3Make(d, 0.0f, d)));
        const float angle = source->getRotationAngle(GLKVector3Make(0, 1, 0), GLKVector3Make(1, 0, 0));
        if (angle != 0.0f) {
            std::set<const void *> visited;
            BPRailwayTrack::rotateTrackGroup(copy, visited, angle);
        }
        // Its branch pieces stand as high over the ground as its source's.
        std::vector<GameAppTrackNode *> sourcePieces;
        std::vector<BPRailwayTrackSwitch *> sourceSwitches;
        GameAppTrackNode::collectTrackGroup(source, sourcePieces, &sourceSwitches);
        GameAppTrackNode::GroundLift lift;
        lift.clearance = GameAppTrackNode::groundClearanceOf(appGetVTFTerrainNode(), sourcePieces);
        const GLKVector3 aside = GLKVector3Make(d, 0.0f, d);
        if (!placeNewItemNear(copy, false, &aside, lift)) {
            deleteSwitchItem(copy);
            return false;
        }
        return true;
    }
    if (auto *source = dynamic_cast<GameAppStructureNode *>(selected)) {
        // The copy stands one bounds size away from its source.
        auto *copy = GLES2Object::create<GameAppStructureNode>(source, source->getWorldBoundsSize());
        if (!placeNewItem(copy, false)) {
            delete copy;
            return false;
        }
        source->requestTerrainPlacement();
        markModified();
        return true;
    }
    if (auto *track = dynamic_cast<GameAppTrackNode *>(selected)) {
        BPRailwayParam param;
        BPRailwayPathPipe::getParameters(param);
        const float d = 2.0f * param.track_width;
        auto *copy = new GameAppTrackNode(*track, d, 0.0f, d);
        // The copy lies beside its source (see layCopyBeside), as high over
        // the ground as its source.
        const GLKVector3 aside = GLKVector3Make(d, 0.0f, d);
        if (!placeNewItemNear(copy, false, &aside, track->measureGroundLift(appGetVTFTerrainNode()))) {
            delete copy;
            return false;
        }
        return true;
    }
    // Any other node is not duplicated.
    return false;
}

bool appCanFlipSelectedItem() {
    if (fromWindow()) {
        return shownEditReady() && readShown([](ShownState &v) { return v.selectedCanFlip; });
    }
    WorldLock lock;
    auto *track = isEditReady() ? dynamic_cast<GameAppTrackNode *>(liveSelectedNode()) : nullptr;
    return track != nullptr && track->canApplyPathFlag();
}

bool appFlipSelectedItem(bool end) {
    if (fromWindow()) {
        return shownEditReady() && readShown([](ShownState &v) { return v.selectedCanFlip; }) &&
               queueCall(appFlipSelectedItem, end);
    }
    WorldLock lock;
    if (!isEditReady()) {
        return false;
    }
    auto *track = dynamic_cast<GameAppTrackNode *>(liveSelectedNode());
    if (track == nullptr || !track->canApplyPathFlag()) {
        return false;
    }
    track->applyPathFlag(end);
    markModified();
    return true;
}

// The selected node when it is a track piece and editing is possible.
GameAppTrackNode *selectedTrackPiece() {
    if (!isEditReady()) {
        return nullptr;
    }
    return dynamic_cast<GameAppTrackNode *>(liveSelectedNode());
}

bool appAddBridge() {
    if (fromWindow()) {
        return shownEditReady() && readShown([](ShownState &v) { return v.selectedIsTrackPiece; }) &&
               queueCall(appAddBridge);
    }
    WorldLock lock;
    GameAppTrackNode *track = selectedTrackPiece();
    if (track == nullptr) {
        return false;
    }
    track->applyBridgeTypeToLine();
    markModified();
    return true;
}

bool appAddTrussBridge() {
    if (fromWindow()) {
        return shownEditReady() && readShown([](ShownState &v) { return v.selectedIsTrackPiece; }) &&
               queueCall(appAddTrussBridge);
    }
    WorldLock lock;
    GameAppTrackNode *track = selectedTrackPiece();
    if (track == nullptr) {
        return false;
    }
    track->nextTrussBridgeType();
    markModified();
    return true;
}

bool appAddTunnel() {
    if (fromWindow()) {
        return shownEditReady() && readShown([](ShownState &v) { return v.selectedIsTrackPiece; }) &&
               queueCall(appAddTunnel);
    }
    WorldLock lock;
    GameAppTrackNode *track = selectedTrackPiece();
    if (track == nullptr) {
        return false;
    }
    track->nextTunnelType();
    markModified();
    return true;
}

bool appChangeBridgeKind() {
    if (fromWindow()) {
        return queueCall(appChangeBridgeKind);
    }
    WorldLock lock;
    const int type = GameAppBridgeNode::getCurrentBridgeType();
    GameAppBridgeNode::setCurrentBridgeType(type >= 0 && type < 9 ? type + 1 : 0);
    GameAppBridgeNode::bridgeTypeChanged(GameAppIF::getWorld(), true);
    markModified();
    return true;
}

void appFitTunnelsToTerrain() {
    if (fromWindow()) {
        queueCall(appFitTunnelsToTerrain);
        return;
    }
    WorldLock lock;
    GameAppTrackNode::fitAllTunnelsToTerrain();
}

int appGetSelectedItemKind() {
    if (fromWindow()) {
        return readShown([](ShownState &v) { return v.itemKind; });
    }
    WorldLock lock;
    GLES2Node *node = GLES2Node::getFirstSelectedNode();
    if (node == nullptr || !GLES2Object::isLiveObject(node)) {
        return -1;
    }
    if (dynamic_cast<GameAppTrackNode *>(node) != nullptr) {
        return 0;
    }
    if (dynamic_cast<GameAppStructureNode *>(node) != nullptr) {
        return 1;
    }
    if (dynamic_cast<GameAppTrainNode *>(node) != nullptr) {
        return 2;
    }
    if (dynamic_cast<GameAppTerrainNode *>(node) != nullptr || dynamic_cast<GameAppVTFTerrainNode *>(node) != nullptr) {
        return 3;
    }
    return -1;
}


} // namespace GameAppIF
