// The water and ground surfaces the texture node makes: their textures, set-up
// and drawing.
#include "game/terrain/GameAppTextureNode.h"
#include "game/terrain/GameAppTextureNodeInternal.h"

#include "game/world/GameAppBPWorld.h"
#include "game/base/GameAppItemRecord.h"
#include "game/base/GameAppResourseManager.h"
#include "game/terrain/GameAppTerrainNode.h"
#include "game/terrain/GameAppVTFTerrainNode.h"

#include "core/CFileUtil.h"
#include "core/CGLESFrameBuffer.h"
#include "core/CGLESKeptTexture.h"
#include "core/CGLESShader.h"
#include "core/CGLESTexture.h"
#include "core/CGLESTextureManager.h"
#include "core/CGLESVertexBuffer.h"
#include "core/CGLESVertexBufferManager.h"
#include "core/CMisc.h"
#include "core/GLES2.h"
#include "core/GLES2Capability.h"
#include "core/GLES2MathUtil.h"
#include "core/GLES2Shader.h"
#include "geometry/CGLESRect2D.h"
#include "geometry/CGLESSphere.h"
#include "platform/Platform.h"
#include "render/GLES2Renderer.h"
#include "scene/GLES2LightNode.h"
#include "scene/GLES2NodeShader.h"
#include "scene/GLES2NodeTexture.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>

namespace GameAppTextureNode {

namespace {

// Set by the game renderer when it is made; a renderer may be made on
// another thread than the one that draws.
std::atomic<GameRendererTest> gGameRendererTest{nullptr};

// False until setGameRendererTest has stored a test, so the ground, which asks here before it
// draws, draws nothing until then. The pointer is loaded once into a local, so the null check and
// the call see the same value even if another thread stores a new test in between.
bool isGameRenderer(const GLES2Renderer *renderer) {
    GameRendererTest test = gGameRendererTest.load(std::memory_order_relaxed);
    return test != nullptr && test(renderer);
}

} // namespace

// ---- water ----

GameAppTextureWater::GameAppTextureWater(int32_t columns, int32_t rows, GLKVector3 size, GLKVector2 textureScale)
    : BPPlaneSurface(columns, rows, size, GLKVector3Make(0.0f, -1.0f, 0.0f), GLKQuaternionIdentity, textureScale) {
    setTransparent(true);
    setDrawLayer(-1);
}

GameAppTextureWater::~GameAppTextureWater() = default;

// Null, not an empty string, while no water texture has been set. The pointer is into the member
// string, so it holds only until setWaterTexture next changes that string.
const char *GameAppTextureWater::getTextureFileName() const {
    return _textureFileName.empty() ? nullptr : _textureFileName.c_str();
}

// The name only picks an entry of kWaterTextures; one that is not found there falls back to the
// first entry. A null or empty name, or an entry that resolves to no path, returns false and
// leaves the present texture as it was.
bool GameAppTextureWater::setWaterTexture(const char *name) {
    if (name == nullptr || name[0] == '\0') {
        return false;
    }
    int index = findWaterTextureIndex(name);
    std::string path;
    GameAppResourseManager::getTextureFilePath(kWaterTextures[index < 0 ? 0 : index], path);
    if (path.empty()) {
        return false;
    }
    bool result = addTextureName(0, path.c_str());
    // Only the part after the last slash is kept: a path ending in
    // "water_texture/water_texture_01.png" is stored as "water_texture_01.png". setupOnGLThread
    // takes a non-empty value as a sign that a texture was already chosen.
    size_t slash = path.rfind('/');
    _textureFileName = slash == std::string::npos ? path : path.substr(slash + 1);
    return result;
}

// Steps on from the name held in texture slot 0, wrapping at the end: 0 to 1, 1 to 2, 2 to 0. A
// name that is not in the table counts as index 0, so the next one is 1. With no name in the slot
// there is nothing to step from, and it returns false.
bool GameAppTextureWater::selectNextWaterTexture() {
    std::string current;
    if (!getTextureName(0, current) || current.empty()) {
        return false;
    }
    size_t slash = current.rfind('/');
    std::string last = slash == std::string::npos ? current : current.substr(slash + 1);
    int index = findWaterTextureIndex(last.c_str());
    if (index < 0) {
        index = 0;
    }
    int next = index + 1 < kWaterCount ? index + 1 : 0;
    return setWaterTexture(kWaterTextures[next]);
}

// Width and depth replace the mesh size only while both are above zero; otherwise getSize()
// stands. The mesh is not rebuilt for it: drawGL stretches the grid, and the bounds and cell tests
// here work with the same replaced size.
void GameAppTextureWater::setDrawSize(float width, float height, float depth) {
    _drawSize = GLKVector3Make(width, height, depth);
}

// Both offsets grow at the same rate, so the texture slides along its diagonal: time steps adding
// up to 100 move it by 1 on each axis. Nothing shows until drawGL turns the offsets into a texture
// matrix.
void GameAppTextureWater::update(GLES2Renderer *, float timeStep) {
    _scroll.x += 0.01f * timeStep;
    _scroll.y += 0.01f * timeStep;
}

void GameAppTextureWater::setupOnGLThread() {
    BPPlaneSurface::setupOnGLThread();
    // A texture chosen before set-up is kept; only a surface without one gets the first of the
    // table.
    if (_textureFileName.empty()) {
        setWaterTexture(kWaterTextures[0]);
        prepareTextures();
    }
    // drawGL compares the current program with this shader id before it sets the wave uniforms or
    // binds the normal, dudv and reflection textures, so another shader here would draw without
    // them.
    setShader(new GLES2NodeShader(GLES2ShaderId::kWaterWave));
}

// Tells how much of the target the water can reach. rect is written only for Shows::within, as
// left, bottom, right and top fractions from 0 to 1. Whatever cannot be worked out answers
// everywhere, which costs some filling but never cuts visible water away; nowhere makes drawGL
// skip the surface, so it must be certain.
GameAppTextureWater::Shows GameAppTextureWater::getScreenBound(const GLKMatrix4 &projectionView, GLKVector4 &rect) {
    auto *world = dynamic_cast<GameAppBPWorld *>(getWorld());
    auto *terrain = world != nullptr ? dynamic_cast<GameAppVTFTerrainNode *>(world->getTerrainNode()) : nullptr;
    if (terrain == nullptr || !terrain->isSetUp() || !terrain->isVisible() || isScaledOrTurned()) {
        return Shows::everywhere;
    }
    // The waves lift the surface by a tenth at most.
    const float kWave = 0.5f;
    const GLKVector3 position = getPosition();
    GLKVector4 ground;
    // The level asked for is the top of the wave margin, not the resting height, so ground that
    // only a crest could rise above still counts as open. Water at height 10 asks for ground below
    // 10.5, and the box projected further down spans 9.5 to 10.5.
    if (!terrain->getGroundBelowLevelBounds(position.y + kWave, ground)) {
        return Shows::everywhere;
    }
    // Beyond the terrain nothing hides the water.
    const GLKVector3 size = _drawSize.x > 0.0f && _drawSize.z > 0.0f ? _drawSize : getSize();
    const GLKVector3 terrainCentre = terrain->getPlanePosition();
    const GLKVector3 terrainSize = terrain->getSize();
    const float kSlack = 0.01f;
    // Water reaching past the terrain's edge has no ground over it there, so the terrain's bounds
    // say nothing about that part. With a terrain 100 wide centred on 0, water 102 wide on the
    // same centre reaches 51, past 50.01, and gives everywhere; water exactly 100 wide passes, the
    // slack absorbing rounding.
    if (position.x - size.x * 0.5f < terrainCentre.x - terrainSize.x * 0.5f - kSlack ||
        position.x + size.x * 0.5f > terrainCentre.x + terrainSize.x * 0.5f + kSlack ||
        position.z - size.z * 0.5f < terrainCentre.z - terrainSize.z * 0.5f - kSlack ||
        position.z + size.z * 0.5f > terrainCentre.z + terrainSize.z * 0.5f + kSlack) {
        return Shows::everywhere;
    }
    // The overlap of the open ground with the water's own rectangle; ground holds least x, least
    // z, greatest x and greatest z. Open ground from -20 to 5 under water from 0 to 50 leaves 0 to
    // 5. Edges that merely touch still count as an overlap.
    const float x0 = std::max(ground.x, position.x - size.x * 0.5f);
    const float z0 = std::max(ground.y, position.z - size.z * 0.5f);
    const float x1 = std::min(ground.z, position.x + size.x * 0.5f);
    const float z1 = std::min(ground.w, position.z + size.z * 0.5f);
    if (x0 > x1 || z0 > z1) {
        return Shows::nowhere;
    }
    // Starts inside out, least values 1 and greatest 0, so it is empty until the box's corners
    // widen it.
    GLKVector4 box = GLKVector4Make(1.0f, 1.0f, 0.0f, 0.0f);
    if (!GLES2MathUtil::AddBoxToScreenRect(projectionView, GLKVector3Make(x0, position.y - kWave, z0),
                                           GLKVector3Make(x1, position.y + kWave, z1), box)) {
        return Shows::everywhere; // a camera that cannot bound it
    }
    // Clamping to the target also finds boxes wholly off screen: one lying from 1.2 to 1.5 across
    // leaves u0 at 1 or more and u1 at 1, so the test below answers nowhere.
    const float u0 = std::max(box.x, 0.0f);
    const float v0 = std::max(box.y, 0.0f);
    const float u1 = std::min(box.z, 1.0f);
    const float v1 = std::min(box.w, 1.0f);
    if (u0 >= u1 || v0 >= v1) {
        return Shows::nowhere;
    }
    rect = GLKVector4Make(u0, v0, u1, v1);
    return Shows::within;
}

// The bounds and cell tests treat the water as an axis-aligned rectangle around its position,
// which holds only without scale or rotation. The quaternion's w need not be looked at: with x, y
// and z all zero a unit quaternion is no rotation, whether w is 1 or -1.
bool GameAppTextureWater::isScaledOrTurned() const {
    const GLKQuaternion q = getRotation();
    return getScale() != 1.0f || q.x != 0.0f || q.y != 0.0f || q.z != 0.0f;
}

// Finds the cells the ground leaves open, as runs of first vertex and vertex count in the
// unindexed grid. True with an empty list means no cell is open; false means it cannot be told,
// and the caller draws the whole grid. runs points at a member that the next rebuild overwrites,
// so it must not be kept beyond the draw.
bool GameAppTextureWater::getOpenCellRuns(const std::vector<std::pair<int64_t, int64_t>> *&runs) {
    auto *world = dynamic_cast<GameAppBPWorld *>(getWorld());
    auto *terrain = world != nullptr ? dynamic_cast<GameAppVTFTerrainNode *>(world->getTerrainNode()) : nullptr;
    const int columns = getColumnCount();
    const int rows = getRowCount();
    if (terrain == nullptr || !terrain->isSetUp() || !terrain->isVisible() || columns <= 0 || rows <= 0 ||
        isScaledOrTurned()) {
        return false;
    }
    // The waves lift the surface by a tenth at most.
    const float kWave = 0.5f;
    const GLKVector3 position = getPosition();
    const GLKVector3 size = _drawSize.x > 0.0f && _drawSize.z > 0.0f ? _drawSize : getSize();
    const GLKVector4 area = GLKVector4Make(position.x - size.x * 0.5f, position.z - size.z * 0.5f,
                                           position.x + size.x * 0.5f, position.z + size.z * 0.5f);
    const float level = position.y + kWave;
    GLKVector4 bounds;
    if (!terrain->getGroundBelowLevelBounds(level, bounds)) {
        return false;
    }
    // A terrain moved, scaled or turned (edit mode drags and scales it) or
    // a new one at the same address finds the runs again.
    const uint64_t groundVersion = terrain->getGroundVersion();
    // The list is rebuilt only when something it was made from has changed: terrain, ground
    // version, level, area or grid. The area is compared byte by byte, so the worst a differently
    // written equal value can cause is one needless rebuild.
    if (!_runsKnown || _runsTerrainId != terrain->getObjectId() || _runsVersion != groundVersion ||
        _runsLevel != level || std::memcmp(&_runsArea, &area, sizeof area) != 0 || _runsColumns != columns ||
        _runsRows != rows) {
        // Cleared before the work and set again only at its end, so a query that fails midway
        // cannot leave half-built runs to be taken for good ones on the next call.
        _runsKnown = false;
        _openRuns.clear();
        if (!terrain->getGroundBelowLevelCells(level, area, columns, rows, _openCells)) {
            return false;
        }
        // Cells come row by row, six vertices each.
        _openAreas.clear();
        const float cellX = (area.z - area.x) / (float)columns;
        const float cellZ = (area.w - area.y) / (float)rows;
        for (int row = 0; row < rows; row++) {
            const float z0 = area.y + cellZ * (float)row;
            for (int column = 0; column < columns; column++) {
                if (_openCells[(size_t)row * columns + column] == 0) {
                    continue;
                }
                const float x0 = area.x + cellX * (float)column;
                // Open neighbours in one row grow into a single rectangle. The column test stops
                // the last cell of a row from joining the first of the next, which lies at the
                // other side of the water.
                if (column > 0 && _openCells[(size_t)row * columns + column - 1] != 0 && !_openAreas.empty()) {
                    _openAreas.back().z = x0 + cellX;
                } else {
                    _openAreas.push_back(GLKVector4Make(x0, z0, x0 + cellX, z0 + cellZ));
                }
                // In a grid 4 columns wide, row 1 column 2 is cell 6 and starts at vertex 36.
                // Unlike the areas, runs may join across a row's end, since the vertices go on
                // without a gap: the cells at vertices 18 and 24 become one run of 12.
                const int64_t first = ((int64_t)row * columns + column) * 6;
                if (!_openRuns.empty() && _openRuns.back().first + _openRuns.back().second == first) {
                    _openRuns.back().second += 6;
                } else {
                    _openRuns.emplace_back(first, 6);
                }
            }
        }
        // The same runs as GL takes them, for one draw of all of them.
        _runFirsts.clear();
        _runCounts.clear();
        // Both arrays stay in step with _openRuns, entry for entry; drawVertexBufferObject
        // compares the sizes before it uses them.
        for (const auto &[first, count] : _openRuns) {
            _runFirsts.push_back((GLint)first);
            _runCounts.push_back((GLsizei)count);
        }
        _runsTerrainId = terrain->getObjectId();
        _runsVersion = groundVersion;
        _runsLevel = level;
        _runsArea = area;
        _runsColumns = columns;
        _runsRows = rows;
        _runsKnown = true;
    }
    runs = &_openRuns;
    return true;
}

// Lends the ground's height texture to the water program so the water can be cut where the ground
// covers it. Returns the texture unit, or -1 for no cutting. When bound comes back non-null the
// caller has to unbind it after the draw, and only then may it enable the clip distance.
int GameAppTextureWater::bindGroundForCutting(GLES2Shader *program, CGLESTexture *&bound) {
    static const CGLESUniformName kGroundUnit("u_waterwave_ground_unit");
    static const CGLESUniformName kGroundRect("u_waterwave_ground_rect");
    static const CGLESUniformName kGroundLevel("u_waterwave_ground_level");
    bound = nullptr;
    int unit = -1;
    // On a grid that is the ground's cell for cell each water triangle lies
    // over one ground triangle. The ground hides the water only while it is
    // drawn whole and opaque, and is taken to, as for the open cells, only
    // while its heights are known here (not while they are being edited);
    // they are read where it draws them from.
    auto *world = dynamic_cast<GameAppBPWorld *>(getWorld());
    auto *terrain = world != nullptr ? dynamic_cast<GameAppVTFTerrainNode *>(world->getTerrainNode()) : nullptr;
    GLKVector4 below;
    // The bounds themselves are not used here; the call only asks whether the ground's heights are
    // known.
    const bool hides = terrain != nullptr && terrain->isSetUp() && terrain->isVisible() && !terrain->isTransparent() &&
                       !terrain->isWireframe() && terrain->getGroundBelowLevelBounds(getPosition().y, below);
    CGLESTexture *height = hides ? terrain->getHeightTexture() : nullptr;
    GLKVector4 rect = GLKVector4Make(0.0f, 0.0f, 1.0f, 1.0f);
    // A height texture already bound elsewhere is left alone, so the caller's unbinding ends only
    // a binding made here. bindTexture stands last in the chain so that nothing is bound when
    // another condition fails. The version test is there because clip distances came to desktop
    // OpenGL with 3.0.
    if (_cutByGround && height != nullptr && height->getBindTextureUnit() < 0 &&
        GLES2Capability::GetGLVersion() >= 3.0f && isOnGroundGrid(terrain, rect) && height->bindTexture(-1)) {
        bound = height;
        unit = height->getBindTextureUnit();
    }
    // Set even when it is -1, because a uniform keeps its value in the program and a unit from an
    // earlier draw would otherwise still be in force.
    program->setUniform1i(kGroundUnit, unit);
    if (unit >= 0) {
        const GLKVector3 base = terrain->getPosition();
        const GLKVector3 size = terrain->getSize();
        // The waves lift the surface by a tenth at most; a tenth more keeps
        // the ground's own depth test deciding where the two nearly meet.
        const float kHighestWave = 0.2f;
        // The ground's base height, its vertical extent and the height to cut at: water resting at
        // 3 sends 3.2 as the last.
        const float level[3] = {base.y, size.y, getPosition().y + kHighestWave};
        program->setUniform4fv(kGroundRect, 1, rect.v);
        program->setUniform3fv(kGroundLevel, 1, level);
    }
    return unit;
}

// True when water and terrain have the same cell counts, centre and extent, so that their cells
// coincide. rect then holds least x, least z, width and depth, not a greatest corner as the other
// bounds here do. It is left untouched on false.
bool GameAppTextureWater::isOnGroundGrid(GameAppVTFTerrainNode *terrain, GLKVector4 &rect) {
    if (terrain == nullptr || isScaledOrTurned() || !terrain->isPlacedUnscaledUnturned() ||
        terrain->getColumnCount() != getColumnCount() || terrain->getRowCount() != getRowCount() ||
        getColumnCount() <= 0 || getRowCount() <= 0) {
        return false;
    }
    const GLKVector3 position = getPosition();
    const GLKVector3 size = _drawSize.x > 0.0f && _drawSize.z > 0.0f ? _drawSize : getSize();
    const GLKVector3 centre = terrain->getPlanePosition();
    const GLKVector3 extent = terrain->getSize();
    // The same corners to a thousandth of a cell.
    const float slackX = extent.x / (float)getColumnCount() * 1.0e-3f;
    // A terrain 100 deep with 50 rows has cells of 2, so the slack is 0.002. The counts were
    // checked above, so neither division is by zero.
    const float slackZ = extent.z / (float)getRowCount() * 1.0e-3f;
    // Written as "not within" rather than "greater than" so that a NaN, for which every comparison
    // is false, is refused too.
    if (!(std::fabs(position.x - centre.x) <= slackX) || !(std::fabs(position.z - centre.z) <= slackZ) ||
        !(std::fabs(size.x - extent.x) <= slackX) || !(std::fabs(size.z - extent.z) <= slackZ)) {
        return false;
    }
    rect = GLKVector4Make(centre.x - extent.x * 0.5f, centre.z - extent.z * 0.5f, extent.x, extent.z);
    return true;
}

// Draws just the runs that drawGL has put in _drawRuns, and leaves the rest to the base class: no
// runs, wireframe, or a buffer whose vertex count is not six per cell. The last matters because
// the runs are vertex positions in the full grid and would pick wrong triangles in any other
// layout.
bool GameAppTextureWater::drawVertexBufferObject(bool wireframe, CGLESVertexBuffer *buffer) {
    const int64_t vertices = (int64_t)getRowCount() * (int64_t)getColumnCount() * 6;
    if (_drawRuns == nullptr || wireframe || buffer == nullptr || buffer->getVertexCount() != vertices ||
        !(buffer == resolveVertexBuffer() ? buffer->hasVBONames()
                                          : CGLESVertexBufferManager::IsValidVertexBuffer(buffer))) {
        return BPPlaneSurface::drawVertexBufferObject(wireframe, buffer);
    }
    // The prepared arrays belong to _openRuns alone, so another list is drawn run by run. An empty
    // list draws nothing and still returns true, as the surface is then fully hidden.
    if (_drawRuns == &_openRuns && _runFirsts.size() == _openRuns.size()) {
        buffer->drawVertexRuns(GL_TRIANGLES, _runFirsts.data(), _runCounts.data(), (GLsizei)_runFirsts.size());
        return true;
    }
    for (const auto &[first, count] : *_drawRuns) {
        buffer->drawVertices(GL_TRIANGLES, first, count);
    }
    return true;
}

// Draws the water in one pass between beginDraw and endDraw. The light, texture matrix, model
// matrix and material it changes are saved first and put back before it ends, and the textures it
// binds are released, so a new early return after beginDraw has to undo whatever was set by then.
void GameAppTextureWater::drawGL(GLES2Renderer *renderer, GLKMatrix4 parentMatrix) {
    static KeptTexture keptNormal;
    static KeptTexture keptDudv;
    static const CGLESUniformName kTime("u_waterwave_time");
    static const CGLESUniformName kMeshWidth("u_waterwave_mesh_width");
    static const CGLESUniformName kA("u_waterwave_a");
    static const CGLESUniformName kK("u_waterwave_k");
    static const CGLESUniformName kAlpha("u_waterwave_alpha");
    static const CGLESUniformName kReflectUnit("u_waterwave_reflect_texture_unit");
    static const CGLESUniformName kNormalUnit("u_waterwave_normal_texture_unit");
    static const CGLESUniformName kDudvUnit("u_waterwave_dudvmap_texture_unit");
    static const CGLESUniformName kCameraPosition("u_waterwave_camera_position");
    static const CGLESUniformName kCameraVec("u_waterwave_camera_vec");

    GLES2 *gl = GLES2::GetGLThreadInstance();
    if (renderer == nullptr || gl == nullptr || gl->isShadowDepthShaderCurrent()) {
        return;
    }
    GLES2Shader *current = gl->getCurrentShader();
    // While the reflection program is current the water leaves itself out of that pass.
    if (current == nullptr || current->getShaderId() == GLES2ShaderId::kWaterReflect) {
        return;
    }
    // Only where the ground leaves the water open: nowhere, no draw; else
    // the fragments are kept to that part of the target.
    GLKVector4 bound;
    const Shows shows = getScreenBound(GLKMatrix4Multiply(gl->getProjectionMatrix(), gl->getViewMatrix()), bound);
    if (shows == Shows::nowhere) {
        return;
    }
    // Also serves as the flag for the scissor: null means none was set, and the end of the method
    // then leaves the scissor test alone.
    CGLESFrameBuffer *boundTarget = shows == Shows::within ? CGLESFrameBuffer::GetCurrentFrameBuffer() : nullptr;
    GLES2::DeferredUploads deferred(gl);
    beginDraw();
    // beginDraw has already run, so this exit needs its own endDraw.
    if (getNodeTexture() == nullptr) {
        endDraw();
        return;
    }
    // Only the cells the ground leaves open, however far the bound reaches
    // (they do not depend on the camera).
    _drawRuns = nullptr;
    // Null makes drawVertexBufferObject fall back to the whole grid, so a failed search costs
    // speed and not water.
    if (!_openCellsOnly || !getOpenCellRuns(_drawRuns)) {
        _drawRuns = nullptr;
    }
    if (boundTarget != nullptr) {
        scissorTo(boundTarget, bound);
    }
    GLES2LightParameters light = gl->getLight(0);
    GLES2LightParameters dark = light;
    // The water is drawn without ambient light from light 0; the untouched copy in light is put
    // back at the end.
    dark._ambient[0] = dark._ambient[1] = dark._ambient[2] = 0.0f;
    dark._ambient[3] = 1.0f;
    gl->setLight(0, dark);
    gl->glEnable(GL_BLEND);
    GLKMatrix4 savedTextureMatrix = gl->getTextureMatrix();
    gl->setTextureMatrix(GLKMatrix4MakeTranslation(_scroll.x, _scroll.y, 0.0f));

    gl->pushMatrix();
    GLKVector3 size = getSize();
    // A mesh 100 wide with a draw width of 250 is stretched by 2.5. Height keeps the factor 1, so
    // the stretch does not make the waves taller. The tests for sizes above zero also guard the
    // divisions.
    if (_drawSize.x > 0.0f && _drawSize.z > 0.0f && size.x > 0.0f && size.z > 0.0f &&
        (_drawSize.x != size.x || _drawSize.z != size.z)) {
        gl->scale(_drawSize.x / size.x, 1.0f, _drawSize.z / size.z);
    }
    CGLESFrameBuffer *reflect = renderer->findFrameBuffer(kReflectFrameBuffer);
    CGLESTexture *reflectTexture = reflect != nullptr ? reflect->getTexture(0) : nullptr;
    CGLESTexture *normal = nullptr;
    CGLESTexture *dudv = nullptr;
    CGLESTexture *ground = nullptr;
    int groundUnit = -1;
    // The program in use now is the node's (pushed by beginDraw).
    GLES2Shader *program = gl->getCurrentShader();
    if (program != nullptr && program->getShaderId() == GLES2ShaderId::kWaterWave) {
        CGLESFrameBuffer *target = CGLESFrameBuffer::GetCurrentFrameBuffer();
        GLKVector2 renderSize = renderer->getRenderSize();
        if (renderSize.x > 0.0f && renderSize.y > 0.0f) {
            renderer->setupFrameBufferSizeUniform(target, program);
        }
        renderer->setupGBufferUniforms(program);
        // A unit stays -1 when its texture is missing or will not bind, and is sent to the program
        // like that, replacing the unit of an earlier draw.
        int normalUnit = -1;
        int dudvUnit = -1;
        int reflectUnit = -1;
        // The kept textures are static, so every water surface shares them. While a file is
        // missing, get returns null and looks again at the next draw.
        normal = keptNormal.get(kWaterNormalMap, 256);
        if (normal != nullptr && normal->bindTexture(-1)) {
            normalUnit = normal->getBindTextureUnit();
        }
        dudv = keptDudv.get(kWaterDudvMap, 256);
        if (dudv != nullptr && dudv->bindTexture(-1)) {
            dudvUnit = dudv->getBindTextureUnit();
        }
        if (reflectTexture != nullptr && reflectTexture->bindTexture(-1)) {
            reflectUnit = reflectTexture->getBindTextureUnit();
        }
        double now = Platform::MediaTime();
        // Time counts from this surface's first draw. The subtraction is done in double before
        // narrowing to float, which keeps the fine steps that a large clock value would lose; a
        // difference of 1000 is sent as 2.
        if (_startTime == 0.0) {
            _startTime = now;
        }
        GLES2RendererCameraPosition eye = renderer->getWorldEyePosition();
        GLKVector3 direction = eye.direction;
        // A zero direction is passed on as it is, since normalising it would divide by zero.
        if (GLKVector3Length(direction) > 0.0f) {
            direction = GLKVector3Normalize(direction);
        }
        program->setUniform1f(kTime, (float)((now - _startTime) / 500.0));
        program->setUniform1f(kMeshWidth, 0.25f);
        program->setUniform1f(kA, 0.5f);
        program->setUniform1f(kK, 3.1415927f);
        program->setUniform1f(kAlpha, 0.5f);
        program->setUniform1i(kReflectUnit, reflectUnit);
        program->setUniform1i(kNormalUnit, normalUnit);
        program->setUniform1i(kDudvUnit, dudvUnit);
        program->setUniform3fv(kCameraPosition, 1, eye.eye.v);
        program->setUniform3fv(kCameraVec, 1, direction.v);
        groundUnit = bindGroundForCutting(program, ground);
    }
    GLES2MaterialParameters savedMaterial = gl->getMaterial();
    GLES2MaterialParameters shiny = savedMaterial;
    shiny._specular[0] = shiny._specular[1] = shiny._specular[2] = shiny._specular[3] = 1.0f;
    shiny._shininess = 64.0f;
    gl->setMaterial(shiny);
    // Enabled for this one draw only. Left on, it would also apply to later programs, and OpenGL
    // leaves the result undefined for those that write no clip distance.
    if (groundUnit >= 0) {
        glEnable(GL_CLIP_DISTANCE0);
    }
    BPPlaneSurface::drawGL(renderer, parentMatrix);
    if (groundUnit >= 0) {
        glDisable(GL_CLIP_DISTANCE0);
    }
    gl->setMaterial(savedMaterial);
    // ground is non-null only if bindGroundForCutting bound it for this draw.
    if (ground != nullptr && ground->getBindTextureUnit() >= 0) {
        ground->unBindTexture();
    }
    // No unit stays held into the passes that follow.
    if (reflectTexture != nullptr && reflectTexture->getBindTextureUnit() >= 0) {
        reflectTexture->unBindTexture();
    }
    if (normal != nullptr && normal->getBindTextureUnit() >= 0) {
        normal->unBindTexture();
    }
    if (dudv != nullptr && dudv->getBindTextureUnit() >= 0) {
        dudv->unBindTexture();
    }
    gl->popMatrix();
    gl->setTextureMatrix(savedTextureMatrix);
    gl->setLight(0, light);
    if (boundTarget != nullptr) {
        gl->glDisable(GL_SCISSOR_TEST);
    }
    // The runs count only during this draw; cleared, a buffer drawn by any other route gets the
    // whole grid.
    _drawRuns = nullptr;
    endDraw();
}

// ---- ground ----

GameAppTextureGround::GameAppTextureGround(int32_t columns, int32_t rows, GLKVector3 size, GLKVector2 textureScale)
    : BPPlaneSurface(columns, rows, size, GLKVector3Make(0.0f, 0.0f, 0.0f), GLKQuaternionIdentity, textureScale) {
    applyCollisionFilter();
    setDrawLayer(-1);
}

GameAppTextureGround::~GameAppTextureGround() = default;

void GameAppTextureGround::applyCollisionFilter() { setCollisionFilter(1, -1); }

GLKVector2 GameAppTextureGround::getTextureScale() const { return getMeshScale(); }

// The scale comes from the finer side of the grid: 10 columns by 20 rows passes 20, along with the
// width and depth.
GLKVector2 GameAppTextureGround::calcTextureScale() const {
    GLKVector3 size = getSize();
    return calcPlaneTextureScale(std::max(getColumnCount(), getRowCount()), GLKVector2Make(size.x, size.z));
}

// Empty both when no name is set and when the named file does not exist, so a caller cannot tell
// the two apart from the result.
std::string GameAppTextureGround::getTextureFilePath() const {
    if (_textureName.empty()) {
        return std::string();
    }
    std::string path;
    GameAppResourseManager::getTextureFilePath(_textureName.c_str(), path);
    return fileExists(path) ? path : std::string();
}

// Leaves _textureName as it is. drawGL relies on that: a name without a node texture tells it that
// the texture has still to be put back.
void GameAppTextureGround::setPlainColor(float r, float g, float b) {
    removeNodeTexture();
    setColor(r, g, b, 1.0f);
}

// An empty name changes nothing. With a texture the colour is set to white so that no earlier
// plain colour tints it; a missing file gives plain pink instead. The node texture then stays
// null, so drawGL tries the name again at its next draw.
void GameAppTextureGround::applyTexture(const std::string &name) {
    if (name.empty()) {
        return;
    }
    std::string path;
    GameAppResourseManager::getTextureFilePath(name.c_str(), path);
    if (fileExists(path)) {
        setNodeTexture(new GLES2NodeTexture({path}, {std::string()}, 1));
        setColor(1.0f, 1.0f, 1.0f, 1.0f);
    } else {
        setPlainColor(1.0f, 0.75f, 0.8f);
    }
}

// Records the name even when it is empty or its file is missing, and an empty one turns the ground
// pink without touching the mesh scale.
void GameAppTextureGround::setGroundTexture(const std::string &name) {
    _textureName = name;
    if (name.empty()) {
        setPlainColor(1.0f, 0.75f, 0.8f);
        return;
    }
    GLKVector2 now = getTextureScale();
    GLKVector2 wanted = calcTextureScale();
    // A changed scale needs the node set up again, and set-up calls this method once more. The new
    // scale is stored before the node is queued, so the second pass finds both values equal and
    // does not queue it again.
    if (now.x != wanted.x || now.y != wanted.y) {
        setMeshScale(wanted);
        GLES2Node::addToPendingSetupList(this);
    }
    applyTexture(name);
}

// Passing null takes the test away, and the ground then stops drawing.
void setGameRendererTest(GameRendererTest test) { gGameRendererTest.store(test); }

void GameAppTextureGround::setupOnGLThread() {
    // Comes before the base set-up so that the mesh scale and texture are already chosen when that
    // runs.
    setGroundTexture(getCurrentGroundTextureName());
    BPPlaneSurface::setupOnGLThread();
}

// Draws only for renderers that pass the registered test, and never into the shadow depth pass. It
// also swaps the ground between plain grey for the top view in edit mode and its texture for
// everything else.
void GameAppTextureGround::drawGL(GLES2Renderer *renderer, GLKMatrix4 parentMatrix) {
    GLES2 *gl = GLES2::GetGLThreadInstance();
    if (gl == nullptr || gl->isShadowDepthShaderCurrent() || !isGameRenderer(renderer)) {
        return;
    }
    if (renderer->isEditMode() && renderer->getViewType() == GLES2ViewType::kTop) {
        // The texture's presence marks the switch as still to be made, so the grey is set once on
        // entering the view and not at every draw.
        if (getNodeTexture() != nullptr) {
            setPlainColor(0.5f, 0.5f, 0.5f);
        }
    } else if (!_textureName.empty() && getNodeTexture() == nullptr) {
        // Undoes the grey after the top view is left. The shader goes as well, so that none from
        // the untextured state carries over.
        applyTexture(_textureName);
        removeShader();
    }
    gl->pushMatrix();
    BPPlaneSurface::drawGL(renderer, parentMatrix);
    gl->popMatrix();
    if (renderer->isEditMode() && !gl->isShadowDepthShaderCurrent()) {
        gl->glColor4f(0.0f, 0.2f, 1.0f, 1.0f);
        GLKVector3 p = getPosition();
        // The edit-mode plane lies 0.1 above the ground, since at the same height the two would
        // compete for the same depth.
        renderer->drawBasePlane(10.0f, 1, GLKVector3Make(p.x, p.y + 0.1f, p.z), false);
    }
}

} // namespace GameAppTextureNode
