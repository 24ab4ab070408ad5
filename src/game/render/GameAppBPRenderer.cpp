/*
 * Adapts the general renderer to the railway game: cameras for each view type, rules for picking
 * and dragging nodes, edit cursors and the place of the sound listener. Pointer events go to the
 * overlay views first, and only those the views leave alone reach the scene through the base
 * class. Edit mode and the edit tab together decide what canSelectNode and canEditNode accept.
 * beginNodeDrag records where a node stood, and updateNodeDrag compares against that record, so
 * the two must run in that order. Camera directions here are not unit vectors: eye plus direction
 * is the point looked at, and both the automatic turn and the move cursor depend on it.
 */
#include "game/render/GameAppBPRenderer.h"

#include "core/CGLESFrameBuffer.h"
#include "core/CGLESTexture.h"
#include "core/CMisc.h"
#include "core/GLES2.h"
#include "core/GLES2SaveRestoreShader.h"
#include "core/GLES2Shader.h"
#include "core/GLES2ShaderManager.h"
#include "core/OpenALManager.h"
#include "formats/GLModel.h"
#include "formats/GLModelCache.h"
#include "game/world/GameAppBPWorld.h"
#include "game/structures/GameAppBlockNode.h"
#include "game/structures/GameAppCharacterNode.h"
#include "game/base/GameAppResourseManager.h"
#include "game/structures/GameAppStructureNode.h"
#include "game/terrain/GameAppTerrainNode.h"
#include "game/terrain/GameAppTextureNode.h"
#include "game/track/GameAppTrackNode.h"
#include "game/trains/GameAppTrainNode.h"
#include "game/terrain/GameAppVTFTerrainNode.h"
#include "physics/BPModelLink.h"
#include "railway/BPRailwayTerrain.h"
#include "railway/BPRailwayTrack.h"
#include "railway/BPRailwayTrackSwitch.h"
#include "render/GLES2ViewManager.h"
#include "scene/GLES2Node.h"
#include "scene/GLES2Object.h"

#include <cmath>
#include <string>

namespace {

// At this rate a full turn takes 72 seconds.
constexpr float kAutoRotateDegreesPerSecond = 5.0f;
constexpr float kOrthoExtent = 200.0f;
// findCursorModel compares these names by address, not by text, so callers must pass these very
// constants to get the cached model.
const char *const kMoveCursor = "cursor_move_01.dae";
const char *const kRotateCursor = "cursor_rotate_01.dae";
const char *const kUpDownCursor = "cursor_updown_01.dae";

const GLKVector3 kGreen = {{0.0f, 1.0f, 0.0f}};
const GLKVector3 kOrange = {{1.0f, 0.5f, 0.0f}};
const GLKVector3 kCursorSize = {{10.0f, 10.0f, 10.0f}};

// A range test on the enum's order: a view type inserted between the two ends would count as
// followed too.
bool isFollowedView(GLES2ViewType viewType) {
    return viewType >= GLES2ViewType::kFrontChase && viewType <= GLES2ViewType::kChase;
}

} // namespace

GameAppBPRenderer::GameAppBPRenderer() {
    // The texture node gets a callback instead of knowing this class. A null renderer answers
    // false, because dynamic_cast of null gives null.
    GameAppTextureNode::setGameRendererTest(
        [](const GLES2Renderer *renderer) { return dynamic_cast<const GameAppBPRenderer *>(renderer) != nullptr; });
    setDefaultRenderFlags();
    setBackgroundColor(0.0f, 0.0f, 0.0f, 1.0f);
    _autoRotate = false;
    _autoRotation = GLKQuaternionIdentity;
    _editTab = GameAppEditTab::kNone;
    // Takes the defaults as they are; the near, far and angle adjustments for each view type are
    // made in resetCamera.
    setCamera(getDefaultCamera(getViewType()));
    setStencilPassEnabled(true);
}

GameAppBPRenderer::~GameAppBPRenderer() = default;

// ---- flags, tabs and shaders ----

void GameAppBPRenderer::setDefaultRenderFlags() {
    setRenderFlag(GLES2RenderFlag::kShadows, true);
    setRenderFlag(GLES2RenderFlag::kPhysics, false);
    setRenderFlag(GLES2RenderFlag::kWaterReflection, true);
}

// An always-on flag answers true whatever was stored for it, so switching it off with
// setRenderFlag does not show here.
bool GameAppBPRenderer::isRenderFlag(GLES2RenderFlag flag) {
    return IsAlwaysOnFlag(flag) || GLES2Renderer::isRenderFlag(flag);
}

GameAppEditTab GameAppBPRenderer::getEditTab() const { return _editTab; }

void GameAppBPRenderer::setEditTab(GameAppEditTab tab) { _editTab = tab; }

// Every call drops the turn made so far, even one that repeats the current setting, so a rotation
// starts from the default camera position of the view type.
void GameAppBPRenderer::setAutoRotate(bool on) {
    _autoRotate = on;
    _autoRotation = GLKQuaternionIdentity;
}

bool GameAppBPRenderer::isShadowDepthShader() {
    GLES2 *gl = GLES2::getInstance();
    return gl != nullptr && gl->isShadowDepthShaderCurrent();
}

void GameAppBPRenderer::useDefaultShader(GLES2World *world) {
    GLES2Renderer::useDefaultShader(world);
    GLES2 *gl = GLES2::GetGLThreadInstance();
    if (gl == nullptr) {
        return;
    }
    GLES2ShaderId defaultId = GLES2ShaderManager::GetDefaultShaderId();
    // The base call may leave another shader current. The id is changed only when a shader is
    // current and differs from the default.
    if (gl->getCurrentShader() != nullptr && gl->getCurrentShaderId() != defaultId) {
        gl->setCurrentShaderId(defaultId);
    }
}

bool GameAppBPRenderer::isGLVersionAtLeast3() { return GLES2Renderer::isGLVersionAtLeast3(); }

void GameAppBPRenderer::collectVisibleNodes(GLES2World *world, std::vector<GLES2Node *> &out) {
    GLES2Renderer::collectVisibleNodes(world, out);
}

// ---- view types and cameras ----

float GameAppBPRenderer::getDefaultFarZ(GLES2ViewType viewType) { return GLES2Renderer::getDefaultFarZ(viewType); }

GLES2RendererCamera GameAppBPRenderer::getDefaultCamera(GLES2ViewType viewType) {
    return GLES2Renderer::getDefaultCamera(viewType);
}

void GameAppBPRenderer::applyCameraView(const GLES2RendererCamera &camera) { GLES2Renderer::applyCameraView(camera); }

GLES2RendererCameraPosition GameAppBPRenderer::getDefaultCameraPosition(GLES2ViewType viewType) {
    GLES2RendererCameraPosition position = GLES2Renderer::getDefaultCameraPosition(viewType);
    if (viewType == GLES2ViewType::kOverview) {
        // The overview: from (0, 75, 75) at the origin.
        position.eye = GLKVector3Make(0.0f, 75.0f, 75.0f);
        // The length matters as well as the heading: (0, 75, 75) + (0, -75, -75) is the origin,
        // the point the automatic turn circles.
        position.direction = GLKVector3Make(0.0f, -75.0f, -75.0f);
        position.up = GLKVector3Make(0.0f, 1.0f, 0.0f);
    }
    return position;
}

void GameAppBPRenderer::setViewType(GLES2ViewType viewType) {
    GLES2Renderer::setViewType(viewType);
    setTouchMoveMode(isTouchMoveMode());
    // The type is read back, not taken from the argument, so the follow camera matches the type
    // the base class settled on.
    const GLES2ViewType current = getViewType();
    setFollowCamera(current == GLES2ViewType::kFrontChase || current == GLES2ViewType::kChase);
}

void GameAppBPRenderer::setFollowCamera(bool on) {
    _followCameraOn = on;
    GLES2Renderer::setFollowCamera(on);
}

// Lets the base class reset the camera, then overwrites the depth range, in most view types the
// field of view, and the viewport extents. Eye and direction stay as the base class left them.
void GameAppBPRenderer::resetCamera() {
    _chaseCamera.reset();
    if (!isViewTypeAvailable(getViewType())) {
        // Setting the type resets the camera again, now with a listed type.
        GLES2Renderer::setViewType(getDefaultViewType());
        // The nested reset has already done the work below for the new type, so the outer call
        // stops here.
        if (isViewTypeAvailable(getViewType())) {
            return;
        }
    }
    _autoRotation = GLKQuaternionIdentity;
    GLES2Renderer::resetCamera();
    GLES2ViewType viewType = getViewType();
    GLES2RendererCamera camera = getCamera();
    GLES2RendererCamera defaults = getDefaultCamera(viewType);
    float fov = defaults.fovY;
    switch (viewType) {
    case GLES2ViewType::kOverview:
    case GLES2ViewType::kFrontChase:
    case GLES2ViewType::kOffset:
        camera.zNear = 0.1f;
        camera.zFar = getDefaultFarZ(viewType);
        camera.fovY = fov;
        break;
    case GLES2ViewType::kTop:
        // A negative near plane works only with a parallel projection; it keeps things behind the
        // eye's plane in the picture. The field of view is not touched for this type.
        camera.zNear = -1000.0f;
        camera.zFar = 1000.0f;
        break;
    case GLES2ViewType::kCabFront:
    case GLES2ViewType::kCabBack:
    case GLES2ViewType::kCabRight:
    case GLES2ViewType::kCabLeft:
        camera.zNear = 0.1f;
        camera.zFar = 1000.0f;
        camera.fovY = fov * 2.0f;
        break;
    case GLES2ViewType::kChase:
        camera.zNear = 0.1f;
        camera.zFar = 1000.0f;
        camera.fovY = fov * 1.5f;
        break;
    default:
        // An unknown type is reported and gets the default depth range. It returns before the
        // viewport extents are computed, so those stay as the base reset left them.
        CMisc::Print("Error unknown viewType = %d\n", static_cast<int>(viewType));
        camera.zNear = defaults.zNear;
        camera.zFar = defaults.zFar;
        setCamera(camera);
        return;
    }
    GLKVector2 size = getRenderSize();
    camera.viewportWidth = kOrthoExtent;
    // The width is fixed and the height follows the picture's shape: 1600 x 900 gives 200 * 900 /
    // 1600 = 112.5. A width of zero gives a square instead of a division by zero.
    camera.viewportHeight = size.x > 0.0f ? kOrthoExtent * size.y / size.x : kOrthoExtent;
    setCamera(camera);
}

void GameAppBPRenderer::fitCameraToViewSize(bool) {
    const GLKVector2 size = getViewSize();
    // The negated comparisons turn away NaN as well as zero and negative sizes, before the
    // division below. The camera then keeps its old extents.
    if (!(size.x > 0.0f) || !(size.y > 0.0f)) {
        return;
    }
    GLES2RendererCamera camera = getCamera();
    camera.viewportWidth = kOrthoExtent;
    camera.viewportHeight = kOrthoExtent * size.y / size.x;
    setCamera(camera);
}

// The lowest height allowed for an eye at x, z: the ground height plus kEyeClearance. With GL 3
// the ground comes from the world's terrain node, otherwise from the static railway terrain. Where
// neither can answer, the ground counts as 0 and the result is the clearance alone.
float GameAppBPRenderer::getTerrainMinHeightAt(GLES2World *world, float x, float z) {
    float height = 0.0f;
    if (isGLVersionAtLeast3()) {
        GameAppBPWorld *gameWorld = dynamic_cast<GameAppBPWorld *>(world);
        GameAppVTFTerrainNode *terrain =
            gameWorld != nullptr ? dynamic_cast<GameAppVTFTerrainNode *>(gameWorld->getTerrainNode()) : nullptr;
        // A world of another class, a missing terrain node or one of another class all arrive here
        // as null. The height is set again after a failed query because the query had its address
        // and may have written to it.
        if (terrain == nullptr || !GameAppVTFTerrainNode::getTerrainHeightAt(terrain, &height, x, z)) {
            height = 0.0f;
        }
    } else if (!BPRailwayTerrain::getMaxHeightAt(&height, x, z)) {
        height = 0.0f;
    }
    return height + kEyeClearance;
}

float GameAppBPRenderer::getCameraMinHeight(const GLES2RendererCamera &camera, GLES2World *world) {
    return getTerrainMinHeightAt(world, camera.eye.x, camera.eye.z);
}

void GameAppBPRenderer::updateCamera(float dt) {
    // A step of zero or less also leaves the sound listener where it was.
    if (dt <= 0.0f) {
        return;
    }
    if (_autoRotate) {
        // A quaternion holds half the angle. A step of 0.1 s turns 0.5 degrees, so the sine and
        // cosine are taken of 0.25 degrees. The steps are multiplied up in _autoRotation, so the
        // speed does not depend on the frame rate.
        float angle = GLKMathDegreesToRadians(dt * kAutoRotateDegreesPerSecond);
        GLKQuaternion step = GLKQuaternionMake(0.0f, std::sin(angle / 2.0f), 0.0f, std::cos(angle / 2.0f));
        _autoRotation = GLKQuaternionMultiply(_autoRotation, step);
        // The turn is applied to the default position, not to the current camera, so a view the
        // user has moved is replaced while the rotation runs. In the overview, 18 s make 90
        // degrees: the arm (0, 75, 75) becomes (75, 75, 0), which is the new eye, and the
        // direction becomes (-75, -75, 0).
        GLES2RendererCameraPosition base = getDefaultCameraPosition(getViewType());
        GLKVector3 target = GLKVector3Add(base.eye, base.direction);
        GLKVector3 turned = GLKQuaternionRotateVector3(_autoRotation, GLKVector3Negate(base.direction));
        GLES2RendererCamera camera = getCamera();
        camera.eye = GLKVector3Add(target, turned);
        camera.direction = GLKVector3Negate(turned);
        camera.up = base.up;
        setCamera(camera);
    } else {
        GLES2Renderer::updateCamera(dt);
    }
    if (OpenALManager::getInstance() == nullptr) {
        return;
    }
    // Read again after the move above, so the listener gets this frame's camera and not the last
    // one's.
    GLES2RendererCamera camera = getCamera();
    GLES2RendererCameraPosition listener{camera.eye, camera.direction, camera.up};
    GLES2Node *target = GLES2Node::getCameraTargetNode();
    // In a followed view the sound is heard from the target node's own look-at position. Without a
    // target the camera serves as listener.
    if (isFollowedView(getViewType()) && target != nullptr) {
        listener = target->getCameraLookAt(this);
    }
    // The second argument is a point to look at, not a direction, hence the sum.
    OpenALManager::SetListener(listener.eye, GLKVector3Add(listener.eye, listener.direction), listener.up);
}

void GameAppBPRenderer::applyUserRotate(GLES2World *world, float dt) {
    GLES2Renderer::applyUserRotate(world, dt);
    GLES2RendererCamera camera{};
    // The camera is filled in and used only when the chase camera had to correct the eye. The pick
    // state is stored after setCamera so that it belongs to the corrected camera.
    if (_chaseCamera.keepEyeOutOfStructures(world, camera)) {
        setCamera(camera);
        storePickState();
    }
}

bool GameAppBPRenderer::updateKeyInput(GLES2World *, const int32_t *, float) { return false; }

void GameAppBPRenderer::drawDebugTextures(GLES2World *world) {
    GLES2Renderer::drawDebugTextures(world);
    GLES2 *gl = GLES2::getInstance();
    auto *gameWorld = dynamic_cast<GameAppBPWorld *>(world);
    if (gl == nullptr || !gl->isInitialized() || !isRenderFlag(GLES2RenderFlag::kDebugViews) || gameWorld == nullptr) {
        return;
    }
    auto *terrain = dynamic_cast<GameAppVTFTerrainNode *>(gameWorld->getTerrainNode());
    if (terrain == nullptr) {
        return;
    }
    // The terrain's heights, its two track masks and its tunnel depths, in a
    // row along the bottom edge.
    constexpr float kSize = 200.0f;
    constexpr float kStep = 210.0f;
    // Measured from the top: a picture 1080 high puts the row at 880.
    const float y = getRenderSize().y - kSize;
    CGLESFrameBuffer *const frameBuffers[] = {terrain->getEditFrameBuffer(), terrain->getRaiseLimitMask(),
                                              terrain->getLowerLimitMask(), terrain->getHoleMaskFrameBuffer()};
    // Counts the buffers that exist, not the loop index. If the first is null, the second takes x
    // = 0 and the tag kDebugTagTerrain + 0, so a tag does not name a fixed buffer.
    int slot = 0;
    for (int i = 0; i < 4; i++) {
        CGLESFrameBuffer *frameBuffer = frameBuffers[i];
        if (frameBuffer == nullptr) {
            continue;
        }
        // A buffer takes its slot even without a texture; the depths are
        // shown only with a live one.
        if (i < 3 || CGLESTexture::IsValidTexture(frameBuffer->getTexture(0))) {
            addDebugView(kStep * (float)slot, y, kSize, kSize, 1.0f, frameBuffer, 0, kDebugTagTerrain + slot);
        }
        slot++;
    }
}

// ---- pointer events, picking and drags ----

bool GameAppBPRenderer::touchesBegan(GLKVector2 viewSize, const std::vector<GLKVector2> &points, GLES2World *world,
                                     GLES2Node **outNode) {
    // A press taken by an overlay view answers false and leaves outNode alone, while moves and
    // releases taken by a view answer true.
    if (GLES2ViewManager::getInstance()->touchesBegan(viewSize, points)) {
        return false;
    }
    // A cursor put on a node by placeCursorOnNode lasts until the next press that reaches the
    // scene; from then on the drag position places it.
    _cursorNodeId = 0;
    return GLES2Renderer::touchesBegan(viewSize, points, world, outNode);
}

bool GameAppBPRenderer::touchesMoved(GLKVector2 viewSize, const std::vector<GLKVector2> &points, GLES2World *world,
                                     GLES2Node **outNode) {
    if (GLES2ViewManager::getInstance()->touchesMoved(viewSize, points)) {
        return true;
    }
    return GLES2Renderer::touchesMoved(viewSize, points, world, outNode);
}

bool GameAppBPRenderer::touchesEnded(GLKVector2 viewSize, const std::vector<GLKVector2> &points, GLES2World *world,
                                     GLES2Node **outNode) {
    if (GLES2ViewManager::getInstance()->touchesEnded(viewSize, points)) {
        return true;
    }
    return GLES2Renderer::touchesEnded(viewSize, points, world, outNode);
}

// What the Structure tab adds: houses and other structures, toy blocks and
// figures. Each is selected on the track, structure and train tabs and taken
// and moved on the structure tab.
bool GameAppBPRenderer::isSceneryItem(const GLES2Node *node) {
    return dynamic_cast<const GameAppStructureNode *>(node) != nullptr ||
           dynamic_cast<const GameAppBlockNode *>(node) != nullptr ||
           dynamic_cast<const GameAppCharacterNode *>(node) != nullptr;
}

// On the Terrain tab the pointer takes the terrain. Hand puts the tool at
// Move, and a drag with Hand pans the view: the terrain is carried only by a
// Move the player picked.
bool GameAppBPRenderer::takesTerrainPointer(GLES2Node *node) const {
    if (auto *terrain = dynamic_cast<GameAppVTFTerrainNode *>(node)) {
        return !(isTouchMoveMode() && terrain->getEditMode() == GameAppVTFTerrainNode::kEditModeMove);
    }
    // The other terrain class has no Hand exception: the pointer always takes it.
    return dynamic_cast<GameAppTerrainNode *>(node) != nullptr;
}

bool GameAppBPRenderer::canSelectNode(GLES2Node *node) {
    if (node == nullptr || !node->isSelectable()) {
        return false;
    }
    // Outside edit mode only trains and track switches can be picked.
    if (!isEditMode()) {
        return dynamic_cast<GameAppTrainNode *>(node) != nullptr || dynamic_cast<BPRailwayTrackSwitch *>(node) != nullptr;
    }
    switch (_editTab) {
    case GameAppEditTab::kTracks:
    case GameAppEditTab::kStructures:
    case GameAppEditTab::kTrains:
        // These three tabs share one rule that is wider than canEditNode's: on the tracks tab a
        // train can be selected but not edited.
        return dynamic_cast<GameAppTrainNode *>(node) != nullptr || dynamic_cast<GameAppTrackNode *>(node) != nullptr ||
               isSceneryItem(node);
    case GameAppEditTab::kTerrain: return takesTerrainPointer(node);
    default:
        return true;
    }
}

// Accepts a subset of what canSelectNode accepts in the same state. Keep it so when adding a tab
// or a node class, or a node could be edited that cannot be picked.
bool GameAppBPRenderer::canEditNode(GLES2Node *node) {
    if (node == nullptr || !isEditMode() || !node->isSelectable()) {
        return false;
    }
    switch (_editTab) {
    case GameAppEditTab::kTracks: return dynamic_cast<GameAppTrackNode *>(node) != nullptr;
    case GameAppEditTab::kStructures: return isSceneryItem(node);
    case GameAppEditTab::kTrains:
        return dynamic_cast<GameAppTrainNode *>(node) != nullptr || dynamic_cast<GameAppTrackNode *>(node) != nullptr;
    case GameAppEditTab::kTerrain: return takesTerrainPointer(node);
    default:
        return true;
    }
}

void GameAppBPRenderer::beginNodeDrag(GLES2Node *node) {
    GLES2Renderer::beginNodeDrag(node);
    // The record of the last drag is cleared before the node is checked, so a drag without a live
    // node cannot be compared with old points.
    _dragStartPoint = GLKVector3Make(0.0f, 0.0f, 0.0f);
    _dragEndPoint = _dragStartPoint;
    _dragBeganNode = nullptr;
    _dragBeganNodeId = 0;
    if (node == nullptr || !GLES2Object::isLiveObject(node)) {
        return;
    }
    _dragBeganNode = node;
    // The id is kept beside the pointer because a new object may get the address of a deleted one;
    // updateNodeDrag checks both before using the node.
    _dragBeganNodeId = node->getObjectId();
    if (GameAppTrackNode *track = dynamic_cast<GameAppTrackNode *>(node)) {
        _dragStartPoint = track->getWorldTimePosition(0.0f);
        _dragEndPoint = track->getWorldTimePosition(track->getEndTime());
    }
}

// Tells whether the drag has changed anything. The base class is asked first; the rest covers
// changes to terrain and tracks that it did not report.
bool GameAppBPRenderer::updateNodeDrag() {
    if (GLES2Renderer::updateNodeDrag()) {
        return true;
    }
    GLES2Node *selected = getSelectedNode();
    // If the selection has changed or the node has died since the drag began, the recorded points
    // say nothing about it.
    if (selected == nullptr || selected != _dragBeganNode ||
        !GLES2Object::isLiveObject(_dragBeganNode, _dragBeganNodeId)) {
        return false;
    }
    if (auto *terrain = dynamic_cast<GameAppVTFTerrainNode *>(selected)) {
        // A painting drag changes the heights, not the node's place.
        return terrain->isEditedByDrag();
    }
    if (GameAppTrackNode *track = dynamic_cast<GameAppTrackNode *>(selected)) {
        GLKVector3 start = track->getWorldTimePosition(0.0f);
        GLKVector3 end = track->getWorldTimePosition(track->getEndTime());
        // Reshaping can move one end and leave the other in place, so both are compared. If the
        // start stays and the end moves by 5, the distances are 0 and 5 and the track counts as
        // changed. There is no tolerance: the smallest difference is enough.
        return GLKVector3Distance(start, _dragStartPoint) > 0.0f || GLKVector3Distance(end, _dragEndPoint) > 0.0f;
    }
    return false;
}

// ---- cursors ----

void GameAppBPRenderer::drawCursor(GLES2World *world) {
    GLES2 *gl = GLES2::GetGLThreadInstance(true);
    if (!isEditMode() || gl == nullptr) {
        return;
    }
    GLES2ViewType viewType = getViewType();
    if (viewType != GLES2ViewType::kOverview && viewType != GLES2ViewType::kTop) {
        return;
    }
    GLES2Node *selected = getSelectedNode();
    if (selected != nullptr) {
        // A selected node that is not in a drag mode shows no cursor, and the camera cursor is not
        // drawn in its place either.
        if (selected->getDragMode(this) != 0) {
            drawTrackCursor(world);
        }
    } else if (_cameraTouchMoved && !_dragging) {
        drawMoveCursor(world);
    }
}

void GameAppBPRenderer::drawMoveCursor(GLES2World *world) {
    GLES2RendererCamera camera = getCamera();
    // The point the camera looks at, around which the view moves or turns. The depth test stays on
    // here, so scenery in front can hide this cursor.
    GLKVector3 target = GLKVector3Add(camera.eye, camera.direction);
    drawCursorModel(world, isTouchMoveMode() ? kMoveCursor : kRotateCursor, true, target, kCursorSize, kGreen);
}

void GameAppBPRenderer::drawTrackCursor(GLES2World *world) {
    GLES2Node *selected = getSelectedNode();
    if (selected == nullptr) {
        return;
    }
    GLKVector3 pointer;
    // pointer has no value until this succeeds; the track branch checks hasPointer before drawing
    // with it.
    bool hasPointer = getDragPosition(&pointer);
    if (GameAppTrackNode *track = dynamic_cast<GameAppTrackNode *>(selected)) {
        int dragKind = getTouchState();
        BPRailwayTrack *partTrack = nullptr;
        int end = -1;
        if (!BPRailwayTrack::getSelectedTrackPart(&partTrack, &end) || partTrack == nullptr || end < 0 ||
            !hasPointer) {
            return;
        }
        // Asks about either end, while the inner test asks about the grabbed one. A track that can
        // be lifted only at its other end therefore shows no cursor, instead of falling through to
        // the green one for moving the whole track. Reshaping follows the same pattern.
        bool canLift = track->canEditLinkAt(0) || track->canEditLinkAt(1);
        if (dragKind == 2 && canLift) {
            if (track->canEditLinkAt(end)) {
                drawCursorModel(world, kUpDownCursor, false, pointer, kCursorSize, kOrange);
            }
        } else if (dragKind == 1 && track->canReshape()) {
            if (track->canReshapeEnd(end)) {
                drawCursorModel(world, kMoveCursor, false, pointer, kCursorSize, kOrange);
            }
        } else if (track->isDraggable()) {
            // Green stands for moving the whole track, orange for working on one end.
            drawCursorModel(world, kMoveCursor, false, pointer, kCursorSize, kGreen);
        }
        return;
    }
    // Overwrites pointer with the raised position over the node. A failure means there is nothing
    // to mark.
    if (getNodeCursorPosition(&pointer)) {
        drawCursorModel(world, kMoveCursor, false, pointer, kCursorSize, kGreen);
    }
}

// Keeps the id instead of the pointer, so a node deleted later leaves nothing dangling. Null takes
// the mark away, since 0 means no node.
void GameAppBPRenderer::placeCursorOnNode(GLES2Node *node) { _cursorNodeId = node != nullptr ? node->getObjectId() : 0; }

// Where the cursor of a selected node other than a track belongs. A null out only asks whether
// there is such a place.
bool GameAppBPRenderer::getNodeCursorPosition(GLKVector3 *out) {
    GLES2Node *selected = getSelectedNode();
    if (selected == nullptr || dynamic_cast<GameAppTrackNode *>(selected) != nullptr || !selected->isDraggable()) {
        return false;
    }
    GLKVector3 at;
    // A marked node shows the cursor at its own position without any drag. The mark counts only
    // while that same node is selected; otherwise the drag position is needed.
    if (_cursorNodeId != 0 && selected->getObjectId() == _cursorNodeId) {
        at = selected->getPosition();
    } else if (!getDragPosition(&at)) {
        return false;
    }
    // Lifts the cursor above the point: a node at height 3 gets it at 13.
    at.y += 10.0f;
    if (out != nullptr) {
        *out = at;
    }
    return true;
}

GLModel *GameAppBPRenderer::findCursorModel(const char *name) {
    for (CursorModel &slot : _cursorModels) {
        // Slots are given out in order of first use, and the file path is worked out once, when a
        // slot is taken. The new slot then matches in the test that follows.
        if (slot.name == nullptr) {
            slot.name = name;
            GameAppResourseManager::get3DModelFilePath(name, slot.path);
        }
        // The slot's model and check time are handed over with the path, so each cursor keeps its
        // own lookup state from frame to frame.
        if (slot.name == name) return BPModelLink::findCachedModel(slot.path, slot.model, slot.checkedAt);
    }
    // Another name than the renderer's own: looked up each time.
    std::string path;
    GameAppResourseManager::get3DModelFilePath(name, path);
    // No path gives no model, and drawCursorModel then draws just the axis.
    return path.empty() ? nullptr : GLModelCache::getModel(path.c_str());
}

void GameAppBPRenderer::drawCursorModel(GLES2World *world, const char *modelName, bool keepDepthTest,
                                        GLKVector3 position, GLKVector3 size, GLKVector3 colour) {
    GLES2 *gl = GLES2::GetGLThreadInstance(true);
    if (modelName == nullptr || modelName[0] == '\0' || gl == nullptr) {
        return;
    }
    GLES2ShaderId defaultShaderId = GLES2ShaderManager::GetDefaultShaderId();
    {
        // The inner block ends this object's life before the default shader id is set and the axis
        // is drawn, so neither happens while the fill shader is still held.
        GLES2SaveRestoreShader shader(GLES2ShaderManager::GetShader(GLES2ShaderId::kFillColor));
        if (shader.isValid()) {
            if (GLES2Shader *fill = GLES2ShaderManager::GetShader(GLES2ShaderId::kFillColor)) {
                fill->setFillColor(colour.x, colour.y, colour.z, 1.0f);
            }
            // The translation is confined by the matching popMatrix, which runs whether or not a
            // model was found.
            gl->pushMatrix();
            gl->translate(position.x, position.y, position.z);
            GLModel *model = findCursorModel(modelName);
            if (model != nullptr) {
                gl->glDisable(GL_LIGHTING);
                // Without the depth test the cursor shows through track and terrain in front of
                // it. It is switched on again right after the draw, so the caller is expected to
                // have had it on.
                if (!keepDepthTest) {
                    gl->glDisable(GL_DEPTH_TEST);
                }
                CGLESTexture::UnBindTextureUnit(0);
                // Must come after the colour, matrix and state changes and before the draw, so
                // that the model is drawn with them.
                gl->uploadPendingUniforms();
                model->drawFitted(nullptr, false, size.x, size.y, size.z);
                if (!keepDepthTest) {
                    gl->glEnable(GL_DEPTH_TEST);
                }
                gl->glEnable(GL_LIGHTING);
                // Puts the current colour back to white so that later drawing is not tinted.
                gl->glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
            }
            gl->popMatrix();
        }
    }
    gl->setCurrentShaderId(defaultShaderId);
    // Drawn even when the model or the fill shader is missing, so the place stays marked. It sits
    // 1 above the position: a cursor at height 10 has its axis at 11.
    drawAxis(GLKVector3Make(position.x, position.y + 1.0f, position.z), size.y, world, false);
}
