// The game renderer's part in the water's reflection: where the water shows
// on the screen, and which nodes the reflection pass may leave out because
// the water never shows their mirrored image (the water lies only where the
// terrain is below its waves), down to the tiles of the reflection picture
// the water reads.
#include "game/render/GameAppBPRenderer.h"

#include "core/GLES2MathUtil.h"
#include "game/world/GameAppBPWorld.h"
#include "game/terrain/GameAppTextureNode.h"
#include "game/terrain/GameAppVTFTerrainNode.h"
#include "scene/GLES2Node.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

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
