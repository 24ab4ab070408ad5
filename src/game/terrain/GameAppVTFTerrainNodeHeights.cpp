// The terrain node's heights: the CPU copy of the height field, the
// questions other nodes ask of it (heights, ground above or below a level,
// the pointer's ray) and the physics shape made from it.
#include "game/terrain/GameAppVTFTerrainNode.h"

#include "game/track/GameAppTrackNode.h"
#include "game/track/GameAppTrackNodeAccessory.h"
#include "physics/BPObject.h"
#include "physics/BPWorld.h"

#include "core/CFileUtil.h"
#include "railway/BPRailwayPathPipe.h"

#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace {

// A whole number of cells from a quotient that may lie far beyond the int
// range (the cells can be very much smaller than what is measured in them),
// or be no number: held within [low, high] while still a float.
int cellIndex(float quotient, int low, int high) {
    return std::isnan(quotient) ? low : (int)std::clamp(quotient, (float)low, (float)high);
}

} // namespace

// ---- heights ----

bool GameAppVTFTerrainNode::areDrawnHeightsKnown() {
    return _heightImage != nullptr && _heightImage->hasData() && !hasPendingEdits() && _editMode == kEditModeNone &&
           _heightImage->getWidth() > 0 && _heightImage->getHeight() > 0 && getSize().y >= 0.0f;
}

GLKVector2 GameAppVTFTerrainNode::getHeightMargin() const {
    // The mesh between its vertices runs straight from one height to the
    // next, so a texel moves the ground up to a cell around it.
    const GLKVector3 s = getSize();
    const float texelX = s.x / (float)_heightImage->getWidth();
    const float texelZ = s.z / (float)_heightImage->getHeight();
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
    return GLKVector4Make(x0 + texelX * (float)minColumn - margin.x, zFar - texelZ * (float)(maxRow + 1) - margin.y,
                          x0 + texelX * (float)(maxColumn + 1) + margin.x, zFar - texelZ * (float)minRow + margin.y);
}

bool GameAppVTFTerrainNode::isPlacedUnscaledUnturned() {
    const GLKQuaternion q = getRotation();
    return getScale() == 1.0f && q.x == 0.0f && q.y == 0.0f && q.z == 0.0f;
}

uint64_t GameAppVTFTerrainNode::getGroundVersion() {
    Placement now{};
    now.position = getPosition();
    now.size = getSize();
    now.rotation = getRotation();
    now.scale = getScale();
    now.columns = getColumnCount();
    now.rows = getRowCount();
    if (std::memcmp(&now, &_placement, sizeof now) != 0) {
        _placement = now;
        _placementVersion++;
    }
    // Both counts only grow: their sum grows with either.
    return _heightImageVersion + _placementVersion;
}

GameAppVTFTerrainNode::TexelRange GameAppVTFTerrainNode::findTexelsBeyondLevel(float level, bool below) const {
    const GLKVector3 p = getPosition();
    const GLKVector3 s = getSize();
    const int w = _heightImage->getWidth();
    const int h = _heightImage->getHeight();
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
    slot->bounds = r.maxColumn < 0 ? GLKVector4Make(1.0f, 1.0f, -1.0f, -1.0f)
                                   : getTexelRangeBounds(r.minColumn, r.maxColumn, r.minRow, r.maxRow);
    slot->version = version;
    slot->level = level;
    slot->used = ++_groundBoundsUses;
    bounds = slot->bounds;
    return true;
}

bool GameAppVTFTerrainNode::getGroundBelowLevelCells(float level, GLKVector4 area, int columns, int rows,
                                                     std::vector<uint8_t> &open) {
    GLKVector4 bounds;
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
        const int j0 = cellIndex(std::floor((z0 - grid.z0) / grid.cellZ + 1.0e-3f), 0, grid.rows);
        const int j1 = cellIndex(std::ceil((z1 - grid.z0) / grid.cellZ - 1.0e-3f), 0, grid.rows);
        for (int column = 0; column < columns; column++) {
            const float x0 = area.x + cellX * (float)column;
            const float x1 = area.x + cellX * (float)(column + 1);
            uint8_t &flag = open[(size_t)row * columns + column];
            if (!(x0 >= grid.x0 - slackX) || !(x1 <= right + slackX) || !(z0 >= grid.z0 - slackZ) ||
                !(z1 <= far + slackZ)) {
                flag = 1;
                continue;
            }
            const int i0 = cellIndex(std::floor((x0 - grid.x0) / grid.cellX + 1.0e-3f), 0, grid.columns);
            const int i1 = cellIndex(std::ceil((x1 - grid.x0) / grid.cellX - 1.0e-3f), 0, grid.columns);
            // Corners i0..i1 by j0..j1.
            const int32_t count = below[(size_t)(j1 + 1) * stride + i1 + 1] - below[(size_t)j0 * stride + i1 + 1] -
                                  below[(size_t)(j1 + 1) * stride + i0] + below[(size_t)j0 * stride + i0];
            flag = count > 0 ? 1 : 0;
        }
    }
    return true;
}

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
    if (_belowLevelVersion != version || _belowLevelLevel != level ||
        _belowLevelSums.size() != stride * ((size_t)h + 1)) {
        _belowLevelSums.assign(stride * ((size_t)h + 1), 0);
        for (int row = 0; row < h; row++) {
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
    const uint32_t below = _belowLevelSums[r1 * stride + c1] + _belowLevelSums[r0 * stride + c0] -
                           _belowLevelSums[r0 * stride + c1] - _belowLevelSums[r1 * stride + c0];
    return below > 0;
}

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

bool GameAppVTFTerrainNode::coversView(const GLKMatrix4 &projectionView) {
    // A wireframe or an edit mode lets the picture through (tunnel openings
    // are left to the caller); heights not read back yet are not known here.
    if (!_drawnWhole || isTransparent() || _wireframe || _editMode != kEditModeNone ||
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
        const GLKVector4 n = GLKMatrix4MultiplyVector4(inverse, GLKVector4Make(x, y, -1.0f, 1.0f));
        const GLKVector4 f = GLKMatrix4MultiplyVector4(inverse, GLKVector4Make(x, y, 1.0f, 1.0f));
        if (!(n.w > 0.0f) || !(f.w > 0.0f)) {
            return false;
        }
        const GLKVector3 nearPoint = GLKVector3Make(n.x / n.w, n.y / n.w, n.z / n.w);
        const GLKVector3 farPoint = GLKVector3Make(f.x / f.w, f.y / f.w, f.z / f.w);
        if (!inside(nearPoint) || !(nearPoint.y > getDrawnHeightAt(nearPoint.x, nearPoint.z, flat)) ||
            !(farPoint.y < low)) {
            return false;
        }
        const float t = (nearPoint.y - low) / (nearPoint.y - farPoint.y);
        const GLKVector3 hit = GLKVector3Add(nearPoint, GLKVector3MultiplyScalar(GLKVector3Subtract(farPoint, nearPoint), t));
        if (!inside(hit)) {
            return false;
        }
    }
    return true;
}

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
    const float u0 = std::min(std::floor(u), (float)columns - 1.0f);
    const float v0 = std::min(std::floor(v), (float)rows - 1.0f);
    const float fu = u - u0;
    const float fv = v - v0;
    float h[4] = {height, height, height, height};
    for (int k = 0; k < 4; k++) {
        const float cx = c.x - s.x * 0.5f + (u0 + (float)(k & 1)) * cellX;
        const float cz = c.z - s.z * 0.5f + (v0 + (float)(k >> 1)) * cellZ;
        float at = 0.0f;
        if (getHeightAt(&at, cx, cz)) {
            h[k] = at;
        }
    }
    return (h[0] * (1.0f - fu) + h[1] * fu) * (1.0f - fv) + (h[2] * (1.0f - fu) + h[3] * fu) * fv;
}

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
    for (float t = enter + step;; t += step) {
        const float at = std::min(t, leave);
        if (!above(at)) {
            float a = previous;
            float b = at;
            for (int i = 0; i < 24; i++) {
                const float m = 0.5f * (a + b);
                (above(m) ? a : b) = m;
            }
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

bool GameAppVTFTerrainNode::loadHeightImage(const char *path) {
    if (path == nullptr || !CFileUtil::IsExistPath(path)) {
        return false;
    }
    releaseHeightImage();
    CFileUtil::FileInfo info;
    if (CFileUtil::GetFileInfo(path, info)) {
        std::unique_ptr<HeightImage> image(HeightImage::NewImageWithFile(path, 0));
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
    _heightImageVersion++;
}

// ---- the physics shape ----

namespace {

// The heights live as long as the shape that reads them.
struct GroundHeights {
    std::vector<float> heights;
    // Per cell, first row first: NaN where the ground is whole, else the
    // height (in the field's own frame) of a tunnel's floor that takes the
    // ground's place there.
    std::vector<float> openings;
};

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
        if (openings.empty()) {
            btHeightfieldTerrainShape::processAllTriangles(callback, aabbMin, aabbMax);
            return;
        }
        struct Opened : btTriangleCallback {
            const GroundShape *shape;
            btTriangleCallback *next;
            void processTriangle(btVector3 *triangle, int part, int index) override {
                const btVector3 centre = (triangle[0] + triangle[1] + triangle[2]) / 3.0f;
                const float floor = shape->openingAt(centre);
                if (std::isnan(floor)) {
                    next->processTriangle(triangle, part, index);
                    return;
                }
                btVector3 flat[3] = {triangle[0], triangle[1], triangle[2]};
                for (btVector3 &v : flat) v.setY(floor);
                next->processTriangle(flat, part, index);
            }
        } opened;
        opened.shape = this;
        opened.next = callback;
        btHeightfieldTerrainShape::processAllTriangles(&opened, aabbMin, aabbMax);
    }

    float openingAt(const btVector3 &local) const {
        const btVector3 &scale = getLocalScaling();
        const int column = (int)std::floor(local.x() / scale.x() + (float)_columns * 0.5f);
        const int row = (int)std::floor(local.z() / scale.z() + (float)_rows * 0.5f);
        if (column < 0 || row < 0 || column >= _columns || row >= _rows) return NAN;
        return openings[(size_t)row * (size_t)_columns + (size_t)column];
    }

private:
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
            if (low.x() <= highs[k].x() && high.x() >= lows[k].x() && low.z() <= highs[k].z() &&
                high.z() >= lows[k].z()) {
                object->activate(true);
                break;
            }
        }
    }
}

} // namespace

GameAppVTFTerrainNode::GroundGrid GameAppVTFTerrainNode::groundGrid() const {
    const int columns = std::max(getColumnCount(), 1);
    const int rows = std::max(getRowCount(), 1);
    const GLKVector3 s = getSize();
    const GLKVector3 c = getPlanePosition();
    return {columns, rows, s.x / (float)columns, s.z / (float)rows, c.x - s.x * 0.5f, c.z - s.z * 0.5f};
}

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
    if (!(highest - lowest < FLT_MAX)) {
        return nullptr;
    }
    // The drawn ground leaves the tunnels' openings out; so does its body.
    std::vector<float> openings = findTunnelOpenings(grid, heights, lowest, highest);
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
    field->setLocalScaling(btVector3(cellX, 1.0f, cellZ));
    const GLKVector3 p = getPosition();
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
            const float length = piece->getPathLength() * (to - from) / std::max(piece->getEndTime(), 1.0e-6f);
            const int steps = cellIndex(std::ceil(length / (std::min(cellX, cellZ) * 0.25f)), 1, 100000);
            const float dt = (to - from) / (float)steps;
            for (int k = 0; k <= steps; k++) {
                const float t = from + dt * (float)k;
                const GLKVector3 p = piece->getWorldTimePosition(t);
                const GLKVector3 ahead = GLKVector3Subtract(piece->getWorldTimePosition(std::min(t + dt, to)),
                                                            piece->getWorldTimePosition(std::max(t - dt, from)));
                GLKVector2 along = GLKVector2Make(ahead.x, ahead.z);
                if (!(GLKVector2Length(along) > 0.0f)) continue;
                along = GLKVector2Normalize(along);
                // The stretch this sample stands for along the track; none
                // beyond the mouths.
                const float reachStep = GLKVector2Length(GLKVector2Make(ahead.x, ahead.z)) * 0.5f;
                const float back = k == 0 ? 0.0f : reachStep, forth = k == steps ? 0.0f : reachStep;
                const int c0 = cellIndex(std::floor((p.x - half - x0) / cellX), 0, columns);
                const int c1 = cellIndex(std::floor((p.x + half - x0) / cellX), -1, columns - 1);
                const int r0 = cellIndex(std::floor((p.z - half - z0) / cellZ), 0, rows);
                const int r1 = cellIndex(std::floor((p.z + half - z0) / cellZ), -1, rows - 1);
                for (int row = r0; row <= r1; row++) {
                    for (int column = c0; column <= c1; column++) {
                        const GLKVector2 d = GLKVector2Make(x0 + ((float)column + 0.5f) * cellX - p.x,
                                                            z0 + ((float)row + 0.5f) * cellZ - p.z);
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
                        if (openings.empty()) openings.assign((size_t)columns * (size_t)rows, NAN);
                        float &cell = openings[(size_t)row * (size_t)columns + (size_t)column];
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
    btRigidBody::btRigidBodyConstructionInfo info(0.0f, motion, shape, btVector3(0.0f, 0.0f, 0.0f));
    btRigidBody *body = new btRigidBody(info);

    // The new body takes the old one's place in the simulation at once, so
    // that no step runs without ground, and what lay on the old ground wakes.
    BPObject *old = getBPObject();
    BPWorld *joined = BPObject::isLive(old) ? old->getJoinedWorld() : nullptr;
    btVector3 lows[2], highs[2];
    int boxes = 0;
    if (joined != nullptr && groundAabb(old->getCollisionObject(), lows[boxes], highs[boxes])) {
        boxes++;
    }
    setBPObject(new BPObject(this, body, shape, false));
    if (joined != nullptr && joined->getDynamicsWorld() != nullptr && getBPObject()->addToWorld(joined)) {
        if (groundAabb(body, lows[boxes], highs[boxes])) {
            boxes++;
        }
        wakeBodiesOver(joined->getDynamicsWorld(), lows, highs, boxes);
    }
}
