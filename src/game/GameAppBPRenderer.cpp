#include "game/GameAppBPRenderer.h"

#include "core/CGLESFrameBuffer.h"
#include "core/CGLESTexture.h"
#include "core/CMisc.h"
#include "core/GLES2.h"
#include "core/GLES2MathUtil.h"
#include "core/GLES2SaveRestoreShader.h"
#include "core/GLES2Shader.h"
#include "core/GLES2ShaderManager.h"
#include "core/OpenALManager.h"
#include "formats/GLModel.h"
#include "formats/GLModelCache.h"
#include "game/GameAppBPWorld.h"
#include "game/GameAppBlockNode.h"
#include "game/GameAppCharacterNode.h"
#include "game/GameAppResourseManager.h"
#include "game/GameAppStructureNode.h"
#include "game/GameAppTerrainNode.h"
#include "game/GameAppTextureNode.h"
#include "game/GameAppTrackNode.h"
#include "game/GameAppTrainNode.h"
#include "game/GameAppVTFTerrainNode.h"
#include "physics/BPModelLink.h"
#include "railway/BPRailwayTerrain.h"
#include "railway/BPRailwayTrack.h"
#include "railway/BPRailwayTrain.h"
#include "railway/BPRailwayTrackSwitch.h"
#include "render/GLES2ViewManager.h"
#include "scene/GLES2Node.h"
#include "scene/GLES2Object.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>

namespace {

constexpr float kAutoRotateDegreesPerSecond = 5.0f;
constexpr float kEyeClearance = 5.0f;
// How far over the ground the chase and front eyes stand at least, and in
// how many steps along the line to the car a place for them is looked for.
constexpr float kChaseEyeOverGround = 1.0f;
constexpr int kGroundSteps = 32;
// How far in from a tube's walls the chase and front eyes stand at least
// where they are let into it: nearer, the near plane cut the wall open.
constexpr float kChaseEyeInTube = 0.5f;
// Nearer a tunnel's tube than kTubeEyeNear, the chase and front eyes
// follow the car into the tube; over kTubeEyeApproach farther out they go
// over to that from the eye the other rules give, a part for each unit the
// car comes nearer. Along the line to the car the ground and the tube are
// looked at in steps of kTubeEyeStep, and where the line clears again the
// eye goes back out by kTubeEyeLetOut a frame at most.
constexpr float kTubeEyeApproach = 20.0f;
constexpr float kTubeEyeNear = 10.0f;
constexpr float kTubeEyeStep = 0.5f;
constexpr float kTubeEyeLetOut = 0.5f;
// The places the followed car passed are kept this far apart; the line from
// the chase eye to the car stays no lower under any of them than
// kTrailUnderCar. A car that moved farther than kTrailBreak in a frame was
// put down elsewhere: its trail starts afresh.
constexpr float kTrailSpacing = 0.5f;
constexpr float kTrailUnderCar = 1.0f;
constexpr float kTrailBreak = 10.0f;
constexpr float kOrthoExtent = 200.0f;
constexpr int kCursorShaderId = 503;
const char *const kMoveCursor = "cursor_move_01.dae";
const char *const kRotateCursor = "cursor_rotate_01.dae";
const char *const kUpDownCursor = "cursor_updown_01.dae";

const GLKVector3 kGreen = {{0.0f, 1.0f, 0.0f}};
const GLKVector3 kOrange = {{1.0f, 0.5f, 0.0f}};
const GLKVector3 kCursorSize = {{10.0f, 10.0f, 10.0f}};

bool isFollowedView(int viewType) { return viewType >= 2 && viewType <= 7; }

// How far short of a structure's box the chase and front cameras stop, and
// how far beyond the followed car's half length their eye stays at least.
constexpr float kStructureClearance = 0.5f;
constexpr float kChaseEyeCarClearance = 1.0f;
// The part of the way back out that a pulled-in eye goes each frame.
constexpr float kChaseEyeLetOut = 0.5f;
// A let-out eye this near its full distance is back.
constexpr float kChaseEyeBackTolerance = 1e-3f;
// A car leaning further than this (the y of its up) has no roof the chase
// eye rises over.
constexpr float kRiseOverCarLeast = 0.3f;
// Halvings of the rise that brings the followed car into sight over the
// train's other cars, and how far over the line to them the eye then goes.
constexpr int kRiseSearchSteps = 16;
constexpr float kChaseEyeLineClearance = 0.25f;
// The deck of a track piece as the chase eye keeps off it: half the track's
// width, the rails and sleepers over and under its middle line, and the
// length of the stretches it is looked at in, with the most of them one
// piece is cut into.
constexpr float kDeckHalfWidth = 1.25f;
constexpr float kDeckHalfDepth = 0.3f;
constexpr float kDeckStep = 0.5f;
constexpr int kDeckStepsMost = 1024;
// Halvings of the lift that takes the line to the car clear of a track piece,
// and how many times its nearest distance from the car the eye keeps rather
// than coming in front of a piece.
constexpr int kLiftSearchSteps = 10;
constexpr float kCloseUp = 2.0f;
// The most the lift grows in one frame: a piece coming into the line
// swung the picture round at once.
constexpr float kLiftStepMost = 3.0f;

bool pointInBox(GLKVector3 point, GLKVector3 centre, GLKVector3 half) {
    for (int axis = 0; axis < 3; axis++) {
        if (!(std::fabs(point.v[axis] - centre.v[axis]) < half.v[axis])) {
            return false;
        }
    }
    return true;
}

// Where along from + t * line (0 <= t <= 1) the segment enters the box of
// the centre and half size; false when it misses the box or starts inside it.
bool segmentEntersBox(GLKVector3 from, GLKVector3 line, GLKVector3 centre, GLKVector3 half, float *enter) {
    if (pointInBox(from, centre, half)) {
        return false;
    }
    float first = 0.0f;
    float last = 1.0f;
    for (int axis = 0; axis < 3; axis++) {
        const float low = centre.v[axis] - half.v[axis];
        const float high = centre.v[axis] + half.v[axis];
        const float start = from.v[axis];
        if (std::fabs(line.v[axis]) < FLT_EPSILON) {
            if (start <= low || start >= high) {
                return false;
            }
            continue;
        }
        float a = (low - start) / line.v[axis];
        float b = (high - start) / line.v[axis];
        if (a > b) {
            std::swap(a, b);
        }
        first = std::max(first, a);
        last = std::min(last, b);
        if (first > last) {
            return false;
        }
    }
    *enter = first;
    return true;
}

} // namespace

GameAppBPRenderer::GameAppBPRenderer() {
    setDefaultRenderFlags();
    setBackgroundColor(0.0f, 0.0f, 0.0f, 1.0f);
    _autoRotate = false;
    _autoRotation = GLKQuaternionIdentity;
    _editTab = 0;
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

bool GameAppBPRenderer::isRenderFlag(int flag) {
    return IsAlwaysOnFlag(flag) || GLES2Renderer::isRenderFlag(flag);
}

int GameAppBPRenderer::getEditTab() const { return _editTab; }

void GameAppBPRenderer::setEditTab(int tab) { _editTab = tab; }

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
    int defaultId = GLES2ShaderManager::GetDefaultShaderId();
    if (gl->getCurrentShader() != nullptr && gl->getCurrentShaderId() != defaultId) {
        gl->setCurrentShaderId(defaultId);
    }
}

bool GameAppBPRenderer::isGLVersionAtLeast3() { return GLES2Renderer::isGLVersionAtLeast3(); }

void GameAppBPRenderer::collectVisibleNodes(GLES2World *world, std::vector<GLES2Node *> &out) {
    GLES2Renderer::collectVisibleNodes(world, out);
}

// ---- view types and cameras ----

float GameAppBPRenderer::getDefaultFarZ(int viewType) { return GLES2Renderer::getDefaultFarZ(viewType); }

GLES2RendererCamera GameAppBPRenderer::getDefaultCamera(int viewType) {
    return GLES2Renderer::getDefaultCamera(viewType);
}

void GameAppBPRenderer::applyCameraView(const GLES2RendererCamera &camera) { GLES2Renderer::applyCameraView(camera); }

bool GameAppBPRenderer::getWaterScreenBound(GLES2World *world, const GLKMatrix4 &projectionView, GLKVector4 &rect) {
    auto *game = dynamic_cast<GameAppBPWorld *>(world);
    auto *water = game != nullptr ? dynamic_cast<GameAppTextureNode::GameAppTextureWater *>(game->getWaterNode())
                                  : nullptr;
    if (water == nullptr || !water->isSetUp()) {
        return false;
    }
    switch (water->getScreenBound(projectionView, rect)) {
    case GameAppTextureNode::GameAppTextureWater::Shows::everywhere: return false;
    case GameAppTextureNode::GameAppTextureWater::Shows::nowhere: rect = GLKVector4Make(0, 0, 0, 0); return true;
    case GameAppTextureNode::GameAppTextureWater::Shows::within: return true;
    }
    return false;
}

namespace {

// The waves lift and lower the water by this much at most (as the water's
// own screen bound takes them).
constexpr float kReflectionWave = 0.5f;
// The water program moves where it reads its reflection, in 0..1 of the
// picture, by the distortion map's (d1 + d2 - 1) * 0.015 with d1, d2 in 0..1,
// and by 0.01 of its tilted normal's x and z; that normal is
// normalize(r, g + 1.5, b) with r, g, b in -1..1, which leans sideways by at
// most 1 / sqrt(1.25). Twice that sum in device coordinates.
constexpr float kReflectionRipple = 2.0f * (0.015f + 0.01f * 0.8944272f);

} // namespace

bool GameAppBPRenderer::prepareReflectionCulling(GLES2World *world, const GLKMatrix4 &projectionView,
                                                 const GLKMatrix4 &mirroredProjectionView, GLKVector2 pictureSize) {
    _reflectionTerrain = nullptr;
    auto *game = dynamic_cast<GameAppBPWorld *>(world);
    auto *water = game != nullptr ? dynamic_cast<GameAppTextureNode::GameAppTextureWater *>(game->getWaterNode())
                                  : nullptr;
    auto *terrain = game != nullptr ? dynamic_cast<GameAppVTFTerrainNode *>(game->getTerrainNode()) : nullptr;
    if (water == nullptr || !water->isSetUp() || terrain == nullptr || !terrain->isSetUp() || !terrain->isVisible()) {
        return false;
    }
    // Only water inside the terrain, all of it before the eye, is told apart.
    GLKVector4 bound;
    if (water->getScreenBound(projectionView, bound) != GameAppTextureNode::GameAppTextureWater::Shows::within) {
        return false;
    }
    bool invertible = false;
    _reflectionInverse = GLKMatrix4Invert(projectionView, &invertible);
    if (!invertible || !(pictureSize.x >= 1.0f) || !(pictureSize.y >= 1.0f)) {
        return false;
    }
    // Beyond the ripples, a texel more: the filtered read reaches half a texel
    // past its point, and a triangle's pixels lie up to half a pixel out.
    _reflectionReach =
        GLKVector2Make(kReflectionRipple + 2.0f / pictureSize.x, kReflectionRipple + 2.0f / pictureSize.y);
    _reflectionMirroredProjectionView = mirroredProjectionView;
    _reflectionLevel = water->getPosition().y;
    _reflectionTerrain = terrain;
    // The low ground is counted here, not in the first node's test.
    terrain->hasGroundBelowLevelWithin(_reflectionLevel + kReflectionWave, GLKVector4Make(0, 0, 0, 0));
    findReflectionReadTiles(water, projectionView, pictureSize);
    return true;
}

void GameAppBPRenderer::findReflectionReadTiles(GameAppTextureNode::GameAppTextureWater *water,
                                                const GLKMatrix4 &projectionView, GLKVector2 pictureSize) {
    _reflectionReadBoxes.clear();
    const int *scissor = getReflectionScissor();
    const std::vector<std::pair<int64_t, int64_t>> *runs = nullptr;
    if (scissor[2] <= 0 || scissor[3] <= 0 || !water->getOpenCellRuns(runs)) {
        return;
    }
    // Tiles on the picture's own grid (a multiple of the rasteriser's 4 x 4
    // blocks), so that two boxes side by side share no block.
    const int left = scissor[0] / kReflectionTile * kReflectionTile;
    const int bottom = scissor[1] / kReflectionTile * kReflectionTile;
    const int right = scissor[0] + scissor[2];
    const int top = scissor[1] + scissor[3];
    const int across = (right - left + kReflectionTile - 1) / kReflectionTile;
    const int down = (top - bottom + kReflectionTile - 1) / kReflectionTile;
    _reflectionTiles.assign((size_t)across * (size_t)down, 0);
    // Each open cell, between its lowest and highest waves, where the camera
    // shows it, upside down, widened by the ripples and the filtered read
    // (as for the nodes) and a pixel more.
    const float reachX = _reflectionReach.x * 0.5f * pictureSize.x + 1.0f;
    const float reachY = _reflectionReach.y * 0.5f * pictureSize.y + 1.0f;
    const float level = water->getPosition().y;
    for (const GLKVector4 &area : water->getOpenCellAreas()) {
        GLKVector4 rect = GLKVector4Make(1.0f, 1.0f, 0.0f, 0.0f);
        if (!GLES2MathUtil::AddBoxToScreenRect(projectionView, GLKVector3Make(area.x, level - kReflectionWave, area.y),
                                               GLKVector3Make(area.z, level + kReflectionWave, area.w), rect)) {
            return; // a cell the camera cannot bound: the whole scissor
        }
        if (!(rect.x <= rect.z) || !(rect.y <= rect.w)) {
            continue; // nearer than the near plane
        }
        const float x0 = rect.x * pictureSize.x - reachX - (float)left;
        const float x1 = rect.z * pictureSize.x + reachX - (float)left;
        const float y0 = (1.0f - rect.w) * pictureSize.y - reachY - (float)bottom;
        const float y1 = (1.0f - rect.y) * pictureSize.y + reachY - (float)bottom;
        if (!(x1 >= 0.0f) || !(y1 >= 0.0f) || !(x0 < (float)(right - left)) || !(y0 < (float)(top - bottom))) {
            continue;
        }
        const int c0 = std::clamp((int)std::floor(x0 / (float)kReflectionTile), 0, across - 1);
        const int c1 = std::clamp((int)std::floor(x1 / (float)kReflectionTile), 0, across - 1);
        const int r0 = std::clamp((int)std::floor(y0 / (float)kReflectionTile), 0, down - 1);
        const int r1 = std::clamp((int)std::floor(y1 / (float)kReflectionTile), 0, down - 1);
        for (int row = r0; row <= r1; row++) {
            std::fill(_reflectionTiles.begin() + (ptrdiff_t)row * across + c0,
                      _reflectionTiles.begin() + (ptrdiff_t)row * across + c1 + 1, 1);
        }
    }
    // Runs of tiles along each row, kept to the scissor; a run the row below
    // had over the same columns grows up instead.
    _reflectionBelowRuns.clear();
    for (int row = 0; row < down; row++) {
        _reflectionRowRuns.clear();
        const int y = std::max(bottom + row * kReflectionTile, scissor[1]);
        const int height = std::min(bottom + (row + 1) * kReflectionTile, top) - y;
        for (int column = 0; column < across;) {
            if (_reflectionTiles[(size_t)row * across + column] == 0) {
                column++;
                continue;
            }
            int end = column;
            while (end < across && _reflectionTiles[(size_t)row * across + end] != 0) end++;
            const int x = std::max(left + column * kReflectionTile, scissor[0]);
            const int width = std::min(left + end * kReflectionTile, right) - x;
            size_t at = _reflectionReadBoxes.size();
            for (size_t box : _reflectionBelowRuns) {
                if (_reflectionReadBoxes[box] == x && _reflectionReadBoxes[box + 2] == width) {
                    at = box;
                    break;
                }
            }
            if (at < _reflectionReadBoxes.size()) {
                _reflectionReadBoxes[at + 3] += height;
            } else {
                const int added[4] = {x, y, width, height};
                _reflectionReadBoxes.insert(_reflectionReadBoxes.end(), added, added + 4);
            }
            _reflectionRowRuns.push_back(at);
            column = end;
        }
        _reflectionBelowRuns.swap(_reflectionRowRuns);
    }
}

int GameAppBPRenderer::getReflectionReadBoxes(const int *&boxes) const {
    if (!isReflectionCulling() || _reflectionTerrain == nullptr || _reflectionReadBoxes.empty()) {
        boxes = nullptr;
        return 0;
    }
    boxes = _reflectionReadBoxes.data();
    return (int)(_reflectionReadBoxes.size() / 4);
}

bool GameAppBPRenderer::isNodeReflectionShown(const GLES2Node *node) const {
    GLKVector3 centre, size;
    if (_reflectionTerrain == nullptr || node == nullptr) {
        return true;
    }
    if (node == _reflectionTerrain) {
        // Of the terrain only the ground above the mirror plane is drawn.
        if (!_reflectionTerrain->getGroundAboveLevelBox(0.0f, centre, size)) {
            return true;
        }
        if (size.x <= 0.0f) {
            return false;
        }
    } else if (node->isFrustumCullingDisabled() || !node->getWorldBounds(&centre, &size, nullptr)) {
        return true; // drawn beyond its bounds
    }
    return isBoxReflectionShown(centre, size);
}

bool GameAppBPRenderer::isBoxReflectionShown(const GLKVector3 &centre, const GLKVector3 &size) const {
    if (_reflectionTerrain == nullptr) {
        return true;
    }
    // The part of the mirrored picture the node covers: its box's corners
    // before the eye, and where its edges pass the eye's plane.
    GLKVector4 clip[8];
    for (int corner = 0; corner < 8; corner++) {
        const GLKVector4 p = GLKVector4Make(centre.x + size.x * (corner & 1 ? 0.5f : -0.5f),
                                            centre.y + size.y * (corner & 2 ? 0.5f : -0.5f),
                                            centre.z + size.z * (corner & 4 ? 0.5f : -0.5f), 1.0f);
        clip[corner] = GLKMatrix4MultiplyVector4(_reflectionMirroredProjectionView, p);
    }
    const float kNearW = 1.0e-3f;
    float u0 = FLT_MAX, v0 = FLT_MAX, u1 = -FLT_MAX, v1 = -FLT_MAX;
    auto cover = [&](const GLKVector4 &c) {
        u0 = std::min(u0, c.x / c.w);
        u1 = std::max(u1, c.x / c.w);
        v0 = std::min(v0, c.y / c.w);
        v1 = std::max(v1, c.y / c.w);
    };
    for (int corner = 0; corner < 8; corner++) {
        const GLKVector4 &a = clip[corner];
        if (!std::isfinite(a.w)) {
            return true;
        }
        if (a.w > kNearW) {
            cover(a);
        }
        for (int axis = 1; axis < 8; axis <<= 1) {
            const GLKVector4 &b = clip[corner | axis];
            if ((corner & axis) == 0 && (a.w > kNearW) != (b.w > kNearW)) {
                const float t = (kNearW - a.w) / (b.w - a.w);
                cover(GLKVector4Make(a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), 0.0f, kNearW));
            }
        }
    }
    if (!(u0 <= u1) || !(v0 <= v1)) {
        return false; // wholly behind the eye
    }
    u0 = std::max(u0 - _reflectionReach.x, -1.0f);
    v0 = std::max(v0 - _reflectionReach.y, -1.0f);
    u1 = std::min(u1 + _reflectionReach.x, 1.0f);
    v1 = std::min(v1 + _reflectionReach.y, 1.0f);
    if (!(u0 <= u1) || !(v0 <= v1)) {
        return false; // off the picture
    }
    // The same part of the camera's picture, upside down (the mirrored camera
    // stands upright), traced back to the water between its lowest and
    // highest waves.
    GLKVector4 rect = GLKVector4Make(FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX);
    for (int corner = 0; corner < 4; corner++) {
        const float u = corner & 1 ? u1 : u0;
        const float v = -(corner & 2 ? v1 : v0);
        const GLKVector4 n = GLKMatrix4MultiplyVector4(_reflectionInverse, GLKVector4Make(u, v, -1.0f, 1.0f));
        const GLKVector4 f = GLKMatrix4MultiplyVector4(_reflectionInverse, GLKVector4Make(u, v, 1.0f, 1.0f));
        if (!(std::fabs(n.w) > 1.0e-6f) || !(std::fabs(f.w) > 1.0e-6f)) {
            return true;
        }
        const GLKVector3 near = GLKVector3Make(n.x / n.w, n.y / n.w, n.z / n.w);
        const GLKVector3 far = GLKVector3Make(f.x / f.w, f.y / f.w, f.z / f.w);
        for (float level : {_reflectionLevel - kReflectionWave, _reflectionLevel + kReflectionWave}) {
            // A ray that does not come down onto the water from above it
            // leaves the part unbounded.
            if (!(near.y > level) || !(far.y < near.y)) {
                return true;
            }
            const float t = (level - near.y) / (far.y - near.y);
            const float x = near.x + t * (far.x - near.x);
            const float z = near.z + t * (far.z - near.z);
            rect = GLKVector4Make(std::min(rect.x, x), std::min(rect.y, z), std::max(rect.z, x), std::max(rect.w, z));
        }
    }
    return _reflectionTerrain->hasGroundBelowLevelWithin(_reflectionLevel + kReflectionWave, rect);
}

GLES2RendererCameraPosition GameAppBPRenderer::getDefaultCameraPosition(int viewType) {
    GLES2RendererCameraPosition position = GLES2Renderer::getDefaultCameraPosition(viewType);
    if (viewType == 0) {
        // The overview: from (0, 75, 75) at the origin.
        position.eye = GLKVector3Make(0.0f, 75.0f, 75.0f);
        position.direction = GLKVector3Make(0.0f, -75.0f, -75.0f);
        position.up = GLKVector3Make(0.0f, 1.0f, 0.0f);
    }
    return position;
}

void GameAppBPRenderer::setViewType(int32_t viewType) {
    GLES2Renderer::setViewType(viewType);
    setTouchMoveMode(isTouchMoveMode());
    int current = getViewType();
    setFollowCamera(current == 2 || current == 7);
}

void GameAppBPRenderer::setFollowCamera(bool on) {
    _followCameraOn = on;
    GLES2Renderer::setFollowCamera(on);
}

void GameAppBPRenderer::resetCamera() {
    _chaseEyeDistance = -1.0f;
    _chaseEyeRise = 0.0f;
    _chaseEyeLift = 0.0f;
    _tubeEyeDistance = -1.0f;
    _tubeEyeRise = 0.0f;
    _trailCount = 0;
    if (!isViewTypeAvailable(getViewType())) {
        // Setting the type resets the camera again, now with a listed type.
        GLES2Renderer::setViewType(getDefaultViewType());
        if (isViewTypeAvailable(getViewType())) {
            return;
        }
    }
    _autoRotation = GLKQuaternionIdentity;
    GLES2Renderer::resetCamera();
    int viewType = getViewType();
    GLES2RendererCamera camera = getCamera();
    GLES2RendererCamera defaults = getDefaultCamera(viewType);
    float fov = defaults.fovY;
    switch (viewType) {
    case 0:
    case 2:
    case 8:
        camera.zNear = 0.1f;
        camera.zFar = getDefaultFarZ(viewType);
        camera.fovY = fov;
        break;
    case 1:
        camera.zNear = -1000.0f;
        camera.zFar = 1000.0f;
        break;
    case 3:
    case 4:
    case 5:
    case 6:
        camera.zNear = 0.1f;
        camera.zFar = 1000.0f;
        camera.fovY = fov * 2.0f;
        break;
    case 7:
        camera.zNear = 0.1f;
        camera.zFar = 1000.0f;
        camera.fovY = fov * 1.5f;
        break;
    default:
        CMisc::Print("Error unknown viewType = %d\n", viewType);
        camera.zNear = defaults.zNear;
        camera.zFar = defaults.zFar;
        setCamera(camera);
        return;
    }
    GLKVector2 size = getRenderSize();
    camera.viewportWidth = kOrthoExtent;
    camera.viewportHeight = size.x > 0.0f ? kOrthoExtent * size.y / size.x : kOrthoExtent;
    setCamera(camera);
}

float GameAppBPRenderer::getTerrainMinHeightAt(GLES2World *world, float x, float z) {
    float height = 0.0f;
    if (isGLVersionAtLeast3()) {
        GameAppBPWorld *gameWorld = dynamic_cast<GameAppBPWorld *>(world);
        GameAppVTFTerrainNode *terrain =
            gameWorld != nullptr ? dynamic_cast<GameAppVTFTerrainNode *>(gameWorld->getTerrainNode()) : nullptr;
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
    if (dt <= 0.0f) {
        return;
    }
    if (_autoRotate) {
        float angle = GLKMathDegreesToRadians(dt * kAutoRotateDegreesPerSecond);
        GLKQuaternion step = GLKQuaternionMake(0.0f, std::sin(angle / 2.0f), 0.0f, std::cos(angle / 2.0f));
        _autoRotation = GLKQuaternionMultiply(_autoRotation, step);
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
    GLES2RendererCamera camera = getCamera();
    GLES2RendererCameraPosition listener{camera.eye, camera.direction, camera.up};
    GLES2Node *target = GLES2Node::getCameraTargetNode();
    if (isFollowedView(getViewType()) && target != nullptr) {
        listener = target->getCameraLookAt(this);
    }
    OpenALManager::SetListener(listener.eye, GLKVector3Add(listener.eye, listener.direction), listener.up);
}

void GameAppBPRenderer::applyUserRotate(GLES2World *world, float dt) {
    GLES2Renderer::applyUserRotate(world, dt);
    keepChaseEyeOutOfStructures(world);
}

void GameAppBPRenderer::keepChaseEyeOutOfStructures(GLES2World *world) {
    // The chase and front cameras swing about the car they look at; a house
    // or tree between the car and the eye brings the eye in to its near side
    // instead of letting it into the structure. The eye comes in at once and
    // goes back out over a few frames, so a structure passing the line does
    // not throw the picture about. It never comes into the car: a structure
    // nearer the car than that, or round the car, leaves the eye where the
    // camera puts it. Where the eye would then stand in or on one of the
    // train's own cars, it rises over their roofs, at once, and comes down
    // again over a few frames.
    const int view = getViewType();
    GLES2Node *car = GLES2Node::getCameraTargetNode();
    if ((view != 2 && view != 7) || world == nullptr || world->getRootNode() == nullptr || car == nullptr) {
        _chaseEyeDistance = -1.0f;
        _chaseEyeRise = 0.0f;
        _chaseEyeLift = 0.0f;
        _tubeEyeDistance = -1.0f;
        _tubeEyeRise = 0.0f;
        return;
    }
    GLES2RendererCamera camera = getCamera();
    const GLKVector3 centre = GLKVector3Add(camera.eye, camera.direction);
    const GLES2RendererCameraPosition worldEye = getWorldEyePosition();
    GLKVector3 line = GLKVector3Subtract(worldEye.eye, centre);
    float length = GLKVector3Length(line);
    const GLKVector3 carSize = car->getWorldBoundsSize();
    const float nearestEye = 0.5f * std::max(carSize.x, carSize.z) + kChaseEyeCarClearance;
    if (!(length > nearestEye)) {
        _chaseEyeDistance = -1.0f;
        _chaseEyeRise = 0.0f;
        _chaseEyeLift = 0.0f;
        _tubeEyeDistance = -1.0f;
        _tubeEyeRise = 0.0f;
        return;
    }
    // A track piece that the line passes close to the car (in a loop the
    // track curves into the line just past the car): bringing the eye in
    // front of it would leave a close-up of the car, or put the eye in it,
    // so the eye goes up in the picture instead, as little as takes the line
    // clear of the piece there, a few units a frame at most, and comes back
    // over a few frames. A piece farther out, or one the eye would stand
    // within its clearance of, brings the eye in, as a structure does.
    const GLKVector3 pictureUp = GLKVector3Length(worldEye.up) > 0.0f ? GLKVector3Normalize(worldEye.up)
                                                                        : GLKVector3Make(0.0f, 1.0f, 0.0f);
    const float carReach = 0.5f * std::max(carSize.x, carSize.z);
    const float lift = liftOffTrack(world, centre, line, pictureUp, carReach, kCloseUp * nearestEye);
    // Where no lift clears the piece the eye keeps the lift it has: let
    // down, it went back through the track.
    if (lift >= _chaseEyeLift) {
        _chaseEyeLift = std::min(lift, _chaseEyeLift + kLiftStepMost);
    } else if (lift >= 0.0f) {
        // Down only as far as the line stays clear there: a piece that comes
        // back into the line a frame later threw the eye up and down.
        const float lower = _chaseEyeLift + (lift - _chaseEyeLift) * kChaseEyeLetOut;
        if (lower < kChaseEyeBackTolerance ||
            !(liftOffTrack(world, centre, GLKVector3Add(line, GLKVector3MultiplyScalar(pictureUp, lower)), pictureUp,
                           carReach, kCloseUp * nearestEye) > 0.0f)) {
            _chaseEyeLift = lower;
        }
    }
    if (_chaseEyeLift < kChaseEyeBackTolerance) {
        _chaseEyeLift = 0.0f;
    }
    if (_chaseEyeLift > 0.0f) {
        line = GLKVector3Add(line, GLKVector3MultiplyScalar(pictureUp, _chaseEyeLift));
        length = GLKVector3Length(line);
    }
    float nearest = 1.0f;
    bool carInside = false;
    for (GLES2Node *child : world->getRootNode()->getChildren()) {
        auto *structure = dynamic_cast<GameAppStructureNode *>(child);
        GLKVector3 boxCentre, size;
        if (structure == nullptr || !structure->isVisible() || !structure->getWorldBoundingBox(&boxCentre, &size)) {
            continue;
        }
        const GLKVector3 half = GLKVector3MultiplyScalar(size, 0.5f);
        float enter = 1.0f;
        if (pointInBox(centre, boxCentre, half)) {
            carInside = true;
        } else if (segmentEntersBox(centre, line, boxCentre, half, &enter)) {
            nearest = std::min(nearest, enter);
        }
    }
    if (!carInside) {
        nearest = std::min(nearest, trackCrossing(world, centre, line, carReach, kChaseEyeCarClearance));
    }
    float wanted = length;
    const float pulled = nearest * length - kStructureClearance;
    if (!carInside && nearest < 1.0f && pulled >= nearestEye) {
        wanted = pulled;
    }
    float shown = _chaseEyeDistance < 0.0f ? length : std::min(_chaseEyeDistance, length);
    shown = wanted < shown ? wanted : shown + (wanted - shown) * kChaseEyeLetOut;
    const bool pulledIn = shown < length - kChaseEyeBackTolerance;
    _chaseEyeDistance = pulledIn ? shown : -1.0f;
    if (!pulledIn) {
        shown = length;
    }
    const GLKVector3 eye = GLKVector3Add(centre, GLKVector3MultiplyScalar(line, shown / length));
    const float rise = riseOverTrain(car, eye);
    _chaseEyeRise = rise >= _chaseEyeRise ? rise : _chaseEyeRise + (rise - _chaseEyeRise) * kChaseEyeLetOut;
    if (_chaseEyeRise < kChaseEyeBackTolerance) {
        _chaseEyeRise = 0.0f;
    }
    GLKVector3 raised = GLKVector3Add(eye, GLKVector3Make(0.0f, _chaseEyeRise, 0.0f));
    const bool outOfGround = keepEyeOutOfGround(world, centre, nearestEye, raised);
    recordTrail(car, centre);
    const bool inTube = followIntoATube(world, car, centre, camera.eye, worldEye.eye, carReach, raised);
    if (!pulledIn && _chaseEyeRise == 0.0f && _chaseEyeLift == 0.0f && !outOfGround && !inTube) {
        return;
    }
    // The eye moves in the world along its line to the car and up; the car
    // stays the centre the user's turn is about, so the camera's own eye is
    // that point turned back by the user's turn about it.
    const GLKQuaternion turn = GLKQuaternionNormalize(getUserRotation());
    camera.eye = GLKVector3Add(centre, GLKQuaternionRotateVector3(turn, GLKVector3Subtract(raised, centre)));
    camera.direction = GLKVector3Subtract(centre, camera.eye);
    setCamera(camera);
    storePickState();
}

bool GameAppBPRenderer::keepEyeOutOfGround(GLES2World *world, GLKVector3 centre, float nearestEye, GLKVector3 &eye) {
    // The lowest eye height turns the view up over a rising ground, but the
    // turn eases in, and an eye that cuts a curve behind the car goes
    // through the hill beside a tunnel: there the picture was the hill's
    // top seen from inside it. Inside a tube the ground is not drawn, so the
    // eye may stand there. Otherwise it comes in along its line to the car
    // to the farthest point over the ground or in a tube, and where none is
    // farther from the car than the nearest the eye comes, it goes straight
    // up over the ground.
    const auto *gameWorld = dynamic_cast<const GameAppBPWorld *>(world);
    const auto clear = [&](GLKVector3 p) {
        return p.y >= getTerrainMinHeightAt(world, p.x, p.z) - kEyeClearance + kChaseEyeOverGround ||
               (gameWorld != nullptr && gameWorld->isWithinATube(p, kChaseEyeInTube));
    };
    if (clear(eye)) {
        return false;
    }
    const GLKVector3 line = GLKVector3Subtract(eye, centre);
    const float length = GLKVector3Length(line);
    for (int i = 1; i < kGroundSteps; i++) {
        const float part = 1.0f - (float)i / (float)kGroundSteps;
        if (part * length < nearestEye) {
            break;
        }
        const GLKVector3 in = GLKVector3Add(centre, GLKVector3MultiplyScalar(line, part));
        if (clear(in)) {
            eye = in;
            return true;
        }
    }
    eye.y = getTerrainMinHeightAt(world, eye.x, eye.z) - kEyeClearance + kChaseEyeOverGround;
    return true;
}

void GameAppBPRenderer::recordTrail(GLES2Node *car, GLKVector3 centre) {
    if (car != _trailCar || (_trailCount > 0 && GLKVector3Distance(_trail[_trailNewest], centre) > kTrailBreak)) {
        _trailCar = car;
        _trailCount = 0;
    }
    if (_trailCount > 0 && GLKVector3Distance(_trail[_trailNewest], centre) < kTrailSpacing) {
        return;
    }
    _trailNewest = (_trailNewest + 1) % kTrailLength;
    _trail[_trailNewest] = centre;
    _trailCount = std::min(_trailCount + 1, kTrailLength);
}

GLKVector3 GameAppBPRenderer::pointBackOnTrail(GLKVector3 centre, GLKVector3 pose, float wanted) const {
    // The way the car came, as far back as the eye stands from it, and where
    // the car passed over a crest the line from there to the car went
    // through the track under it: the point goes up as far as takes that
    // line no lower under any place the car passed than the car's middle
    // stands over its track.
    GLKVector3 from = centre, back = GLKVector3Add(centre, pose);
    float walked = 0.0f;
    int passed = 0;
    for (int k = 0; k < _trailCount; k++) {
        const GLKVector3 at = _trail[(_trailNewest - k + kTrailLength) % kTrailLength];
        const float step = GLKVector3Distance(from, at);
        if (walked + step >= wanted) {
            back = GLKVector3Lerp(from, at, step > 0.0f ? (wanted - walked) / step : 0.0f);
            walked = wanted;
            break;
        }
        walked += step;
        from = at;
        passed = k + 1;
    }
    if (walked < wanted) {
        // Past the oldest place kept, on along the camera's own line.
        back = GLKVector3Add(from, GLKVector3MultiplyScalar(GLKVector3Normalize(pose), wanted - walked));
    }
    float raise = 0.0f;
    walked = 0.0f;
    from = centre;
    for (int k = 0; k < passed; k++) {
        const GLKVector3 at = _trail[(_trailNewest - k + kTrailLength) % kTrailLength];
        walked += GLKVector3Distance(from, at);
        from = at;
        const float part = walked / wanted;
        if (part > 0.0f && part < 1.0f) {
            const float under = at.y - kTrailUnderCar - (centre.y + (back.y - centre.y) * part);
            raise = std::max(raise, under / part);
        }
    }
    back.y += raise;
    return back;
}

bool GameAppBPRenderer::followIntoATube(GLES2World *world, GLES2Node *car, GLKVector3 centre, GLKVector3 poseEye,
                                        GLKVector3 shownEye, float carReach, GLKVector3 &eye) {
    // Over and beside a tunnel the rules above gave an eye in the hill over
    // the car, or over the hill with the car hidden under it, and let it go
    // back out of the tube in one frame. Near a tube the eye follows the car
    // in: the chase eye on the way the car came, the front eye level with the
    // car ahead of it (a straight line along the car went into the tube's
    // floor at the foot of a slope, and into its wall where the tube curves,
    // and came in fast along it as the car turned), each turned as far
    // sideways as the player turned the view, and brought in along its line
    // to the car to where that line first meets the ground outside a tube,
    // so that nothing but the tube stands between them. The eye goes over
    // to it as the car comes nearer the tube, and back as it goes away, so
    // it never moves much more than the car does.
    const auto *gameWorld = dynamic_cast<const GameAppBPWorld *>(world);
    const GLKVector3 pose = GLKVector3Subtract(poseEye, centre);
    const float poseLength = GLKVector3Length(pose);
    const float apart = gameWorld != nullptr ? gameWorld->distanceToATube(centre) : FLT_MAX;
    const float blend = std::clamp((kTubeEyeApproach + kTubeEyeNear - apart) / kTubeEyeApproach, 0.0f, 1.0f);
    if (!(blend > 0.0f) || !(poseLength > carReach)) {
        _tubeEyeDistance = -1.0f;
        _tubeEyeRise = 0.0f;
        return false;
    }
    // The player's sideways turn, from the camera's own look to the one shown.
    GLKVector3 turned = GLKVector3Subtract(shownEye, centre);
    turned.y = 0.0f;
    const GLKVector3 flatPose = GLKVector3Make(pose.x, 0.0f, pose.z);
    GLKQuaternion turn = GLKQuaternionIdentity;
    if (GLKVector3Length(turned) > kChaseEyeBackTolerance && GLKVector3Length(flatPose) > kChaseEyeBackTolerance) {
        const GLKVector3 a = GLKVector3Normalize(flatPose), b = GLKVector3Normalize(turned);
        turn = GLKQuaternionMakeWithAngleAndAxis(std::atan2(a.z * b.x - a.x * b.z, GLKVector3DotProduct(a, b)), 0.0f,
                                                 1.0f, 0.0f);
    }
    const auto clear = [&](GLKVector3 p) {
        return gameWorld->isWithinATube(p, kChaseEyeInTube) ||
               p.y >= getTerrainMinHeightAt(world, p.x, p.z) - kEyeClearance + kChaseEyeOverGround;
    };
    // How far out along the line from the car it stays clear: its length
    // when it does all the way.
    const auto reachAlong = [&](GLKVector3 line) {
        const float length = GLKVector3Length(line);
        for (float d = kTubeEyeStep; d < length; d += kTubeEyeStep) {
            if (!clear(GLKVector3Add(centre, GLKVector3MultiplyScalar(line, d / length)))) {
                return d - kTubeEyeStep;
            }
        }
        return clear(GLKVector3Add(centre, line)) ? length : length - kTubeEyeStep;
    };
    GLKVector3 inTube;
    if (getViewType() == 7) {
        // Back along the trail, from as far as the eye stood a frame ago and
        // a let-out more, to the farthest place in sight of the car: where
        // the car comes round a bend out of the tube, the line from a place
        // in the tube to it goes through the hill beside the mouth, and that
        // place comes nearer the car as the car goes on, not at once.
        // The train's other cars are on that way too: the eye rises over
        // them as the other rules raise it, at once, and comes down over a
        // few frames.
        // Driven backward, the places the car passed lie ahead of it: an eye
        // there looked back at the car's front, and on the way over to it
        // went through the car. Only a place on the side of the car the
        // chase eye stands on is taken; with none the eye stays where the
        // other rules put it.
        float back = _tubeEyeDistance < 0.0f ? poseLength : std::min(poseLength, _tubeEyeDistance + kTubeEyeLetOut);
        const GLKVector3 onTrail = GLKVector3Subtract(pointBackOnTrail(centre, pose, back), centre);
        if (!(onTrail.x * flatPose.x + onTrail.z * flatPose.z > 0.0f)) {
            _tubeEyeDistance = -1.0f;
            _tubeEyeRise = 0.0f;
            return false;
        }
        GLKVector3 line = GLKQuaternionRotateVector3(turn, onTrail);
        const float rise = riseOverTrain(car, GLKVector3Add(centre, line));
        _tubeEyeRise = rise >= _tubeEyeRise ? rise : _tubeEyeRise + (rise - _tubeEyeRise) * kChaseEyeLetOut;
        while (true) {
            line.y += _tubeEyeRise;
            if (back <= carReach || reachAlong(line) >= GLKVector3Length(line)) {
                break;
            }
            back = std::max(carReach, back - kTubeEyeStep);
            line = GLKQuaternionRotateVector3(turn, GLKVector3Subtract(pointBackOnTrail(centre, pose, back), centre));
        }
        _tubeEyeDistance = back;
        inTube = GLKVector3Add(centre, line);
    } else {
        // Level with the car, brought in along the line to where it first
        // meets the ground.
        const GLKVector3 line = GLKQuaternionRotateVector3(turn, flatPose);
        const float length = GLKVector3Length(line);
        if (!(length > carReach)) {
            _tubeEyeDistance = -1.0f;
            return false;
        }
        const float reach = std::max(carReach, reachAlong(line));
        const float shown = _tubeEyeDistance < 0.0f ? reach : std::min(reach, _tubeEyeDistance + kTubeEyeLetOut);
        _tubeEyeDistance = shown;
        inTube = GLKVector3Add(centre, GLKVector3MultiplyScalar(line, shown / length));
    }
    // The way over from the other rules' eye may cross the train's cars:
    // the eye rises over them where it ends up.
    eye = GLKVector3Lerp(eye, inTube, blend);
    eye.y += riseOverTrain(car, eye);
    return true;
}

float GameAppBPRenderer::trackCrossing(GLES2World *world, GLKVector3 centre, GLKVector3 line, float carReach,
                                       float clearance) const {
    // Each track piece near the line is looked at as a row of short boxes
    // along its middle line, each in the track's own frame there (along, up
    // and across), as wide as the track and as deep as its rails and
    // sleepers, widened by the clearance given. In a loop, or where a line
    // climbs over another, the line from the car to the eye went through the
    // deck and the eye stood in the sleepers. Where the line goes in within
    // the car's reach, the car stands on that stretch.
    const float length = GLKVector3Length(line);
    const GLKVector3 end = GLKVector3Add(centre, line);
    const float reach = kDeckHalfWidth + kDeckHalfDepth + clearance + kDeckStep;
    const GLKVector3 half = GLKVector3Make(0.0f, kDeckHalfDepth + clearance, kDeckHalfWidth + clearance);
    float nearest = 1.0f;
    for (GLES2Node *child : world->getRootNode()->getChildren()) {
        auto *track = dynamic_cast<BPRailwayTrack *>(child);
        GLKVector3 boxCentre, size;
        if (track == nullptr || !track->isVisible() || !track->getWorldBoundingBox(&boxCentre, &size)) {
            continue;
        }
        bool apart = false;
        for (int axis = 0; axis < 3; axis++) {
            const float out = 0.5f * size.v[axis] + reach;
            apart = apart || boxCentre.v[axis] + out < std::min(centre.v[axis], end.v[axis]) ||
                    boxCentre.v[axis] - out > std::max(centre.v[axis], end.v[axis]);
        }
        const float endTime = track->getEndTime();
        const float pathLength = track->getPathLength();
        if (apart || !(endTime > 0.0f) || !(pathLength > 0.0f)) {
            continue;
        }
        const int steps = std::clamp((int)std::ceil(pathLength / kDeckStep), 1, kDeckStepsMost);
        const GLKQuaternion turn = track->getRotation();
        GLKVector3 stepHalf = half;
        stepHalf.x = 0.5f * pathLength / (float)steps;
        for (int i = 0; i <= steps; i++) {
            const float t = endTime * (float)i / (float)steps;
            const GLKVector3 at = track->getWorldTimePosition(t);
            const GLKVector3 along = GLKVector3Normalize(GLKQuaternionRotateVector3(turn, track->getTimeTangent(t)));
            const GLKVector3 up = GLKVector3Normalize(GLKQuaternionRotateVector3(turn, track->getTimeNormal(t)));
            const GLKVector3 across = GLKVector3Normalize(GLKQuaternionRotateVector3(turn, track->getTimeBinormal(t)));
            const GLKVector3 from = GLKVector3Subtract(centre, at);
            const GLKVector3 localFrom = GLKVector3Make(GLKVector3DotProduct(from, along), GLKVector3DotProduct(from, up),
                                                        GLKVector3DotProduct(from, across));
            const GLKVector3 localLine = GLKVector3Make(GLKVector3DotProduct(line, along), GLKVector3DotProduct(line, up),
                                                        GLKVector3DotProduct(line, across));
            float enter = 1.0f;
            if (segmentEntersBox(localFrom, localLine, GLKVector3Make(0.0f, 0.0f, 0.0f), stepHalf, &enter) &&
                enter * length > carReach) {
                nearest = std::min(nearest, enter);
            }
        }
    }
    return nearest;
}

float GameAppBPRenderer::liftOffTrack(GLES2World *world, GLKVector3 centre, GLKVector3 line, GLKVector3 up,
                                      float carReach, float closeUp) const {
    const auto heldUp = [&](float lift) {
        const GLKVector3 lifted = GLKVector3Add(line, GLKVector3MultiplyScalar(up, lift));
        return trackCrossing(world, centre, lifted, carReach, 0.0f) * GLKVector3Length(lifted) < closeUp;
    };
    if (!heldUp(0.0f)) {
        return 0.0f;
    }
    // Lifted by as much as the eye stands from the car the line leaves at an
    // eighth of a turn; where even that is held up no lift clears it.
    const float highest = GLKVector3Length(line);
    if (heldUp(highest)) {
        return -1.0f;
    }
    float low = 0.0f;
    float high = highest;
    for (int i = 0; i < kLiftSearchSteps; i++) {
        const float middle = 0.5f * (low + high);
        (heldUp(middle) ? low : high) = middle;
    }
    return high;
}

float GameAppBPRenderer::riseOverTrain(GLES2Node *followed, GLKVector3 eye) {
    auto *train = dynamic_cast<BPRailwayTrain *>(followed);
    if (train == nullptr || !BPRailwayTrain::collectConsist(train, _chaseConsist)) {
        return 0.0f;
    }
    // The followed car is in sight while the middle of its roof is: on level
    // track the line to it passes over the roofs of the cars behind it.
    const GLKVector3 sight = GLKVector3Add(
        train->getPosition(), GLKQuaternionRotateVector3(train->getOrientation(false),
                                                         GLKVector3Make(0.0f, 0.5f * train->getWorldBoundsSize().y, 0.0f)));
    // Each car's box in its own frame, widened by the clearances; an eye in
    // it, on it or under it rises to a car's height over the roof. A rise
    // over one car may bring the eye into a taller one beside it, so the cars
    // are looked at again until none holds the eye. Then nothing of the train
    // may stand between the eye and the followed car's roof: down a slope
    // the cars behind the locomotive stand higher than it, and an eye over
    // the locomotive looked at their undersides. The eye rises as little as
    // clears the line over them, and the cars are looked at again.
    float rise = 0.0f;
    for (size_t pass = 0; pass <= 2 * _chaseConsist.size(); pass++) {
        bool raised = false;
        for (BPRailwayTrain *car : _chaseConsist) {
            const GLKQuaternion orientation = car->getOrientation(false);
            const float upward = GLKQuaternionRotateVector3(orientation, GLKVector3Make(0.0f, 1.0f, 0.0f)).y;
            if (!(upward > kRiseOverCarLeast)) {
                continue; // a car on its side or upside down has no roof to rise over
            }
            const GLKVector3 at = GLKVector3Add(eye, GLKVector3Make(0.0f, rise, 0.0f));
            const GLKVector3 local = GLKQuaternionRotateVector3(GLKQuaternionInvert(orientation),
                                                               GLKVector3Subtract(at, car->getPosition()));
            const GLKVector3 half = GLKVector3MultiplyScalar(car->getWorldBoundsSize(), 0.5f);
            const float top = half.y + kChaseEyeCarClearance;
            if (std::fabs(local.x) < half.x + kStructureClearance && std::fabs(local.z) < half.z + kStructureClearance &&
                local.y < top) {
                // A car's height over its roof: close over the roofs the
                // picture is little but roof; from there it looks over the
                // wagons down at the followed car.
                rise += (std::max(3.0f * half.y, top) - local.y) / upward;
                raised = true;
            }
        }
        if (!raised) {
            const float clear = riseToSeeOverTrain(followed, sight, eye, rise);
            if (!(clear > rise)) {
                break;
            }
            rise = clear;
        }
    }
    return rise;
}

bool GameAppBPRenderer::trainHidesSight(GLES2Node *followed, GLKVector3 sight, GLKVector3 eye) const {
    for (BPRailwayTrain *car : _chaseConsist) {
        if (car == followed) {
            continue;
        }
        const GLKQuaternion orientation = car->getOrientation(false);
        if (!(GLKQuaternionRotateVector3(orientation, GLKVector3Make(0.0f, 1.0f, 0.0f)).y > kRiseOverCarLeast)) {
            continue;
        }
        const GLKQuaternion inverse = GLKQuaternionInvert(orientation);
        const GLKVector3 from = GLKQuaternionRotateVector3(inverse, GLKVector3Subtract(eye, car->getPosition()));
        const GLKVector3 line = GLKQuaternionRotateVector3(inverse, GLKVector3Subtract(sight, eye));
        const GLKVector3 half = GLKVector3MultiplyScalar(car->getWorldBoundsSize(), 0.5f);
        float enter = 1.0f;
        if (segmentEntersBox(from, line, GLKVector3Make(0.0f, 0.0f, 0.0f), half, &enter)) {
            return true;
        }
    }
    return false;
}

float GameAppBPRenderer::riseToSeeOverTrain(GLES2Node *followed, GLKVector3 sight, GLKVector3 eye, float rise) const {
    const auto raisedBy = [&](float r) { return GLKVector3Add(eye, GLKVector3Make(0.0f, r, 0.0f)); };
    if (!trainHidesSight(followed, sight, raisedBy(rise))) {
        return rise;
    }
    // Raised by as much again as the eye stands from the car, the line
    // leaves the followed car through its roof; where even that is hidden
    // the eye keeps its rise.
    const float highest = rise + 2.0f * GLKVector3Distance(eye, sight);
    if (trainHidesSight(followed, sight, raisedBy(highest))) {
        return rise;
    }
    float low = rise;
    float high = highest;
    for (int i = 0; i < kRiseSearchSteps; i++) {
        const float middle = 0.5f * (low + high);
        (trainHidesSight(followed, sight, raisedBy(middle)) ? low : high) = middle;
    }
    return high + kChaseEyeLineClearance;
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
    const float y = getRenderSize().y - kSize;
    CGLESFrameBuffer *const frameBuffers[] = {terrain->getEditFrameBuffer(), terrain->getRaiseLimitMask(),
                                              terrain->getLowerLimitMask(), terrain->getHoleMaskFrameBuffer()};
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
    if (GLES2ViewManager::getInstance()->touchesBegan(viewSize, points)) {
        return false;
    }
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

bool GameAppBPRenderer::canSelectNode(GLES2Node *node) {
    if (node == nullptr || !node->isSelectable()) {
        return false;
    }
    if (!isEditMode()) {
        return dynamic_cast<GameAppTrainNode *>(node) != nullptr || dynamic_cast<BPRailwayTrackSwitch *>(node) != nullptr;
    }
    switch (_editTab) {
    case 2:
    case 3:
    case 4:
        return dynamic_cast<GameAppTrainNode *>(node) != nullptr || dynamic_cast<GameAppTrackNode *>(node) != nullptr ||
               isSceneryItem(node);
    case 5:
        return dynamic_cast<GameAppTerrainNode *>(node) != nullptr ||
               dynamic_cast<GameAppVTFTerrainNode *>(node) != nullptr;
    default:
        return true;
    }
}

bool GameAppBPRenderer::canEditNode(GLES2Node *node) {
    if (node == nullptr || !isEditMode() || !node->isSelectable()) {
        return false;
    }
    switch (_editTab) {
    case 2:
        return dynamic_cast<GameAppTrackNode *>(node) != nullptr;
    case 3:
        return isSceneryItem(node);
    case 4:
        return dynamic_cast<GameAppTrainNode *>(node) != nullptr || dynamic_cast<GameAppTrackNode *>(node) != nullptr;
    case 5:
        return dynamic_cast<GameAppTerrainNode *>(node) != nullptr ||
               dynamic_cast<GameAppVTFTerrainNode *>(node) != nullptr;
    default:
        return true;
    }
}

void GameAppBPRenderer::beginNodeDrag(GLES2Node *node) {
    GLES2Renderer::beginNodeDrag(node);
    _dragStartPoint = GLKVector3Make(0.0f, 0.0f, 0.0f);
    _dragEndPoint = _dragStartPoint;
    _dragBeganNode = nullptr;
    _dragBeganNodeId = 0;
    if (node == nullptr || !GLES2Object::isLiveObject(node)) {
        return;
    }
    _dragBeganNode = node;
    _dragBeganNodeId = node->getObjectId();
    if (GameAppTrackNode *track = dynamic_cast<GameAppTrackNode *>(node)) {
        _dragStartPoint = track->getWorldTimePosition(0.0f);
        _dragEndPoint = track->getWorldTimePosition(track->getEndTime());
    }
}

bool GameAppBPRenderer::updateNodeDrag() {
    if (GLES2Renderer::updateNodeDrag()) {
        return true;
    }
    GLES2Node *selected = getSelectedNode();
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
    int viewType = getViewType();
    if (viewType != 0 && viewType != 1) {
        return;
    }
    GLES2Node *selected = getSelectedNode();
    if (selected != nullptr) {
        if (selected->getDragMode(this) != 0) {
            drawTrackCursor(world);
        }
    } else if (_cameraTouchMoved && !_dragging) {
        drawMoveCursor(world);
    }
}

void GameAppBPRenderer::drawMoveCursor(GLES2World *world) {
    GLES2RendererCamera camera = getCamera();
    GLKVector3 target = GLKVector3Add(camera.eye, camera.direction);
    drawCursorModel(world, isTouchMoveMode() ? kMoveCursor : kRotateCursor, true, target, kCursorSize, kGreen);
}

void GameAppBPRenderer::drawTrackCursor(GLES2World *world) {
    GLES2Node *selected = getSelectedNode();
    if (selected == nullptr) {
        return;
    }
    GLKVector3 pointer;
    bool hasPointer = getDragPosition(&pointer);
    if (GameAppTrackNode *track = dynamic_cast<GameAppTrackNode *>(selected)) {
        int dragKind = getTouchState();
        BPRailwayTrack *partTrack = nullptr;
        int end = -1;
        if (!BPRailwayTrack::getSelectedTrackPart(&partTrack, &end) || partTrack == nullptr || end < 0 ||
            !hasPointer) {
            return;
        }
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
            drawCursorModel(world, kMoveCursor, false, pointer, kCursorSize, kGreen);
        }
        return;
    }
    if (getNodeCursorPosition(&pointer)) {
        drawCursorModel(world, kMoveCursor, false, pointer, kCursorSize, kGreen);
    }
}

void GameAppBPRenderer::placeCursorOnNode(GLES2Node *node) { _cursorNodeId = node != nullptr ? node->getObjectId() : 0; }

bool GameAppBPRenderer::getNodeCursorPosition(GLKVector3 *out) {
    GLES2Node *selected = getSelectedNode();
    if (selected == nullptr || dynamic_cast<GameAppTrackNode *>(selected) != nullptr || !selected->isDraggable()) {
        return false;
    }
    GLKVector3 at;
    if (_cursorNodeId != 0 && selected->getObjectId() == _cursorNodeId) {
        at = selected->getPosition();
    } else if (!getDragPosition(&at)) {
        return false;
    }
    at.y += 10.0f;
    if (out != nullptr) {
        *out = at;
    }
    return true;
}

GLModel *GameAppBPRenderer::findCursorModel(const char *name) {
    for (CursorModel &slot : _cursorModels) {
        if (slot.name == nullptr) {
            slot.name = name;
            GameAppResourseManager::get3DModelFilePath(name, slot.path);
        }
        if (slot.name == name) return BPModelLink::findCachedModel(slot.path, slot.model, slot.checkedAt);
    }
    // Another name than the renderer's own: looked up each time.
    std::string path;
    GameAppResourseManager::get3DModelFilePath(name, path);
    return path.empty() ? nullptr : GLModelCache::getModel(path.c_str());
}

void GameAppBPRenderer::drawCursorModel(GLES2World *world, const char *modelName, bool keepDepthTest,
                                        GLKVector3 position, GLKVector3 size, GLKVector3 colour) {
    GLES2 *gl = GLES2::GetGLThreadInstance(true);
    if (modelName == nullptr || modelName[0] == '\0' || gl == nullptr) {
        return;
    }
    int defaultShaderId = GLES2ShaderManager::GetDefaultShaderId();
    {
        GLES2SaveRestoreShader shader(GLES2ShaderManager::GetShader(kCursorShaderId));
        if (shader.isValid()) {
            if (GLES2Shader *fill = GLES2ShaderManager::GetShader(kCursorShaderId)) {
                fill->setFillColor(colour.x, colour.y, colour.z, 1.0f);
            }
            gl->pushMatrix();
            gl->translate(position.x, position.y, position.z);
            GLModel *model = findCursorModel(modelName);
            if (model != nullptr) {
                gl->glDisable(GL_LIGHTING);
                if (!keepDepthTest) {
                    gl->glDisable(GL_DEPTH_TEST);
                }
                CGLESTexture::UnBindTextureUnit(0);
                gl->uploadPendingUniforms();
                model->drawFitted(nullptr, false, size.x, size.y, size.z);
                if (!keepDepthTest) {
                    gl->glEnable(GL_DEPTH_TEST);
                }
                gl->glEnable(GL_LIGHTING);
                gl->glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
            }
            gl->popMatrix();
        }
    }
    gl->setCurrentShaderId(defaultShaderId);
    drawAxis(GLKVector3Make(position.x, position.y + 1.0f, position.z), size.y, world, false);
}
