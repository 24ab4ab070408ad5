// The terrain node's set-up on the GL thread, its frame (update and the
// draws: plain, stencil-masked, into the reflection) and its uniforms.
#include "game/terrain/GameAppVTFTerrainNode.h"

#include "game/world/GameAppBPWorld.h"
#include "game/base/GameAppIFServices.h"
#include "game/terrain/GameAppTerrainNode.h"
#include "game/track/GameAppTrackNode.h"

#include "core/CGLESFrameBuffer.h"
#include "core/CGLESShader.h"
#include "core/CGLESVertexBuffer.h"
#include "core/CMisc.h"
#include "core/GLES2.h"
#include "core/GLES2Shader.h"
#include "core/GLES2ShaderManager.h"
#include "geometry/CGLESGeometry.h"
#include "geometry/CGLESPlaneMesh.h"
#include "render/GLES2Renderer.h"
#include "scene/GLES2NodeStencil.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

// ---- set-up and frame ----

void GameAppVTFTerrainNode::setupOnGLThread() {
    // The archive is swapped out of the member before it is read, so a second set-up doesn't apply
    // it again. It comes ahead of the base set-up and the frame buffers, and the base level is
    // worked out from the position and size as they stand after it.
    if (!_pendingArchive.empty()) {
        std::string item;
        item.swap(_pendingArchive);
        unarchive(reinterpret_cast<const uint8_t *>(item.data()), (int64_t)item.size());
        _baseLevel = calcBaseLevel(getPosition(), getSize());
    }
    BPPlaneSurface::setupOnGLThread();
    setupFrameBuffers();
    // A stencil given to the node earlier is kept; the default passes where the stencil equals 1.
    if (getStencil() == nullptr) {
        setStencil(new GLES2NodeStencil(GL_EQUAL, 1));
    }
    GameAppTerrainNode::setNodeShaderId(this, GLES2ShaderId::kVertexTexture);
    setColor(1.0f, 1.0f, 1.0f, 1.0f);
    // A terrain with no tool in hand can't be picked. selectForEditing lifts this when a tool is
    // chosen.
    if (!isSelected()) {
        GLES2Node::setSelectable(false);
    }
    GameAppBPWorld *world = GameAppIF::getWorld();
    // Tunnels are fitted to the world's own terrain, so another terrain node being set up leaves
    // them alone.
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

void GameAppVTFTerrainNode::update(GLES2Renderer *renderer, float timeStep) {
    BPPlaneSurface::update(renderer, timeStep);
    // Catches ground changes that didn't come through a read-back, and tunnels that have changed
    // since the shape was built. While edits wait the rebuild is put off, as a read-back among
    // them sets up the physics itself.
    if (isSetUp() && !hasPendingEdits() &&
        (_groundShapeVersion != _heightImageVersion || _groundShapeTunnels != GameAppTrackNode::getTunnelGeneration())) {
        setupPhysics();
    }
    // Goes ahead of the queue because strokes to the tracks need the limit masks and paint nothing
    // without them.
    updateTrackMasks();
    processEditQueue();
}

bool GameAppVTFTerrainNode::isRendererEditing(GLES2Renderer *renderer) const {
    return renderer != nullptr && renderer->isEditMode();
}

void GameAppVTFTerrainNode::drawGL(GLES2Renderer *renderer, GLKMatrix4 parentMatrix) {
    // Ground already drawn ahead of the other nodes this frame is not drawn a second time.
    if (!isSetUp() || _drawnAhead) {
        return;
    }
    CGLESVertexBuffer *buffer = getVertexBuffer();
    // Without a usable vertex buffer the mesh is rebuilt and this draw is skipped; a later one
    // finds the new buffer.
    if (buffer == nullptr || !buffer->isValidVBO()) {
        rebuildPlaneMesh();
        if (CMisc::IsTracing()) CMisc::Log("GameAppVTFTerrainNode::drawGL", "==GameAppVTFTerrainNode::drawGL() 1");
        return;
    }
    // Outside edit mode the tool and the wire frame are put down, but not
    // for the frames of a capture (a save's thumbnail) that gives edit mode
    // back: they are drawn without them and the player finds them in hand.
    if (!isRendererEditing(renderer) && !(renderer != nullptr && renderer->isScreenshotEditModeOwed())) {
        if (_wireframe) {
            _wireframe = false;
            // The wire frame hid the water: put down, it shows it again.
            auto *world = dynamic_cast<GameAppBPWorld *>(getWorld());
            if (GLES2Node *water = world != nullptr ? world->getWaterNode() : nullptr) {
                water->setVisible(true);
            }
        }
        if (_editMode != kEditModeNone) {
            // This queues the change, so _editMode keeps the tool until the queue runs. Asking
            // again on the draws in between adds nothing, since one tool change waits at a time.
            setEditMode(kEditModeNone);
        }
    }
    _depthPass = 0;
    BPPlaneSurface::drawGL(renderer, parentMatrix);
}

// Goes straight to the base class, past this class's drawGL: neither the _drawnAhead test nor the
// putting down of the tool applies to the stencil pass.
void GameAppVTFTerrainNode::drawInStencilPass(GLES2Renderer *renderer, GLKMatrix4 parentMatrix) {
    if (renderer != nullptr && renderer->isStencilPassEnabled() && isSetUp()) {
        BPPlaneSurface::drawGL(renderer, parentMatrix);
    }
}

// Binds the height texture and the hole mask if they have no texture unit yet. It has to come
// before setTerrainUniforms, which passes their unit numbers to the shader.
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

// Goes by the textures' own units and not by the two flags, so a texture that was bound before the
// draw is unbound as well.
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
    // drawVertexBufferObject gets no renderer as an argument and finds it here. It is cleared at
    // the end of the draw, and with it null the whole mesh is drawn.
    _drawRenderer = renderer;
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
    // No current frame buffer object means the screen, which is taken to have a stencil.
    const bool targetHasStencil = target == nullptr || target->isWithStencil();
    // The stencil pass itself must not be masked by the marks it is making, so it takes the plain
    // way below.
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

// Gives one box per block of mesh cells, from the mirror plane at height 0 up to the highest
// ground in the block, so that the reflection can skip blocks out of its view. The boxes are kept
// until the ground version changes. It returns false if the heights aren't known or the node is
// scaled or turned; the caller then draws the whole mesh.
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
        // Rounds up so that a last, partial block counts: if a block were 16 cells, 100 columns
        // would give (100 + 15) / 16 = 7 blocks, the last one 4 cells wide.
        const int across = (columns + kReflectionBlock - 1) / kReflectionBlock;
        const int down = (rows + kReflectionBlock - 1) / kReflectionBlock;
        // A width of -1 marks a block with no ground above the mirror plane.
        // drawVertexBufferObject leaves out blocks of negative width without testing them against
        // the view.
        _reflectionBlocks.assign((size_t)across * (size_t)down,
                                 {GLKVector3Make(0, 0, 0), GLKVector3Make(-1.0f, 0.0f, 0.0f)});
        for (int blockRow = 0; blockRow < down; blockRow++) {
            // Mesh rows run from the smallest z; texel rows from the largest.
            const float z0 = near + cellZ * (float)(blockRow * kReflectionBlock) - margin.y;
            const float z1 = near + cellZ * (float)std::min((blockRow + 1) * kReflectionBlock, rows) + margin.y;
            // The larger z gives the smaller texel row, hence r0 from z1. With top at 50, texels
            // of 1 and h = 100, a block from z = -50 to -34 covers rows 84 to 100, and the clamp
            // brings the last to 99.
            const int r0 = std::clamp((int)std::floor((top - z1) / texelZ), 0, h - 1);
            const int r1 = std::clamp((int)std::floor((top - z0) / texelZ), 0, h - 1);
            for (int blockColumn = 0; blockColumn < across; blockColumn++) {
                // The margin widens both the box and the texels searched, so neighbouring blocks
                // overlap a little. Too large a box costs some drawing; too small a one would
                // leave holes in the reflection.
                const float x0 = left + cellX * (float)(blockColumn * kReflectionBlock) - margin.x;
                const float x1 = left + cellX * (float)std::min((blockColumn + 1) * kReflectionBlock, columns) + margin.x;
                const int c0 = std::clamp((int)std::floor((x0 - left) / texelX), 0, w - 1);
                const int c1 = std::clamp((int)std::floor((x1 - left) / texelX), 0, w - 1);
                // Starting at 0 means ground at or below the mirror plane doesn't count, and such
                // a block keeps its marker.
                float highest = 0.0f;
                for (int row = r0; row <= r1; row++) {
                    for (int column = c0; column <= c1; column++) {
                        highest = std::max(highest, p.y + s.y * _heightImage->getColor(column, row).x);
                    }
                }
                if (highest > 0.0f) {
                    // The box stands on height 0: with p.y = -2, s.y = 20 and a highest texel of
                    // 0.25 the ground reaches 3, so the box is 3 high and centred at 1.5.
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

// Gives the drawn height at each corner of the mesh grid, one more corner than cells both ways,
// row after row. It has the same conditions and the same caching by ground version as
// getReflectionBlocks. Corners whose height isn't certain hold NaN, so callers must test for it.
bool GameAppVTFTerrainNode::getCornerHeights(const std::vector<float> *&heights) {
    const int columns = getColumnCount();
    const int rows = getRowCount();
    if (!areDrawnHeightsKnown() || !isPlacedUnscaledUnturned() || columns <= 0 || rows <= 0) {
        return false;
    }
    const uint64_t version = getGroundVersion();
    const size_t count = (size_t)(columns + 1) * (size_t)(rows + 1);
    // The size is compared as well, because readers index by the current column and row counts.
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
            // Texel rows run against z: with h = 256 and s.z = 100, a corner 25 from the near edge
            // lies at 256 - 64 = 192.
            const float rowF = (float)h - (float)h * ((float)row * grid.cellZ) / s.z;
            const int r0 = std::clamp((int)std::floor(rowF - kEdge), 0, h - 1);
            const int r1 = std::clamp((int)std::floor(rowF + kEdge), 0, h - 1);
            for (int column = 0; column <= columns; column++) {
                const float columnF = (float)w * ((float)column * grid.cellX) / s.x;
                // Looks a little to either side of the corner. At columnF = 10.0005 the two floors
                // give 9 and 10, so both texels count; at 10.5 both give 10.
                const int c0 = std::clamp((int)std::floor(columnF - kEdge), 0, w - 1);
                const int c1 = std::clamp((int)std::floor(columnF + kEdge), 0, w - 1);
                const float value = _heightImage->getColor(c0, r0).x;
                bool one = true;
                // Compares up to four texels. The height is stored if they agree exactly;
                // otherwise the corner stays NaN and the cells around it are drawn.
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

// Answers true just for a cell that can be left out of the reflection. The first digit of a
// height's name counts along x and the second along z, so h10 is the corner at x0 + cellX, z0.
bool GameAppVTFTerrainNode::isCellHiddenFromMirror(const GLKVector3 &eye, float x0, float z0, float cellX,
                                                   float cellZ, float h00, float h10, float h01, float h11) {
    // An unknown corner keeps the cell: drawing too much is harmless, leaving out a visible cell
    // is not.
    if (!std::isfinite(h00) || !std::isfinite(h10) || !std::isfinite(h01) || !std::isfinite(h11)) {
        return false;
    }
    // The four corners must all be below the plane. A cell that crosses it still shows in part.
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
        // The margin grows with the two lengths, so it is an angle of about 0.006 degrees whatever
        // the size of the cell or the distance. For a level cell of 1 by 1 at height 0 the normal
        // is (0, 1, 0); an eye 5 below gives -5, far beyond the margin, so the cell faces away.
        return side > -1.0e-4f * GLKVector3Length(normal) * GLKVector3Length(toEye);
    };
    const GLKVector3 v00 = GLKVector3Make(x0, h00, z0), v10 = GLKVector3Make(x1, h10, z0);
    const GLKVector3 v01 = GLKVector3Make(x0, h01, z1), v11 = GLKVector3Make(x1, h11, z1);
    return !facesEye(v00, v01, v10) && !facesEye(v10, v01, v11);
}

// In a culled reflection draw this sends the GPU just the runs of cells that may show. Blocks are
// tested against the view first, then single cells of the shown blocks against the eye. Whatever
// doesn't fit, be it a wire frame, another thread or unknown heights, goes to the base class and
// draws the whole buffer.
bool GameAppVTFTerrainNode::drawVertexBufferObject(bool wireframe, CGLESVertexBuffer *buffer) {
    const int columns = getColumnCount();
    const int rows = getRowCount();
    const std::vector<std::pair<GLKVector3, GLKVector3>> *blocks = nullptr;
    if (wireframe || _drawRenderer == nullptr || !_drawRenderer->isReflectionCulling() || !GLES2::IsGLThread() ||
        !isResolvedVertexBuffer(buffer) || columns <= 0 || rows <= 0 ||
        buffer->getVertexCount() != (int64_t)columns * rows * 6 || !buffer->hasVBONames() ||
        !getReflectionBlocks(blocks)) {
        return BPPlaneSurface::drawVertexBufferObject(wireframe, buffer);
    }
    _reflectionShown.resize(blocks->size());
    for (size_t i = 0; i < blocks->size(); i++) {
        const auto &[centre, size] = (*blocks)[i];
        _reflectionShown[i] = size.x >= 0.0f && _drawRenderer->isBoxReflectionShown(centre, size) ? 1 : 0;
    }
    // A cell whose triangles all turn their backs to the mirrored eye (the
    // mirror puts it under the plane, so the level ground above it among
    // them) or lie under the mirror plane gives the picture nothing: known
    // for an eye at a point with back faces culled.
    const std::vector<float> *corners = nullptr;
    GLKVector3 eye = GLKVector3Make(0.0f, 0.0f, 0.0f);
    GLES2 *gl = GLES2::GetGLThreadInstance();
    // An entry m[11] of 0 means a parallel projection, which has no eye point to test against.
    // Without culling, or with the other winding in front, triangles turned away could still be
    // seen.
    if (gl != nullptr && gl->glIsEnabled(GL_CULL_FACE) && gl->getFrontFace() == GL_CCW &&
        gl->getProjectionMatrix().m[11] != 0.0f && getCornerHeights(corners)) {
        bool invertible = false;
        const GLKMatrix4 eyeToWorld = GLKMatrix4Invert(gl->getViewMatrix(), &invertible);
        // The last column of the inverted view matrix is the eye's place in the world.
        eye = GLKVector3Make(eyeToWorld.m[12], eyeToWorld.m[13], eyeToWorld.m[14]);
        if (!invertible || !std::isfinite(eye.x) || !std::isfinite(eye.y) || !std::isfinite(eye.z)) {
            // Without a usable eye the cell test is dropped, and the blocks shown are drawn whole.
            corners = nullptr;
        }
    }
    const GroundGrid grid = groundGrid();
    // Row by row of the grid, the cells of the blocks shown, neighbours joined.
    const int across = (columns + kReflectionBlock - 1) / kReflectionBlock;
    _reflectionFirsts.clear();
    _reflectionCounts.clear();
    auto addCells = [&](int row, int c0, int c1) {
        // The product is taken in 64 bits before it is narrowed. With 100 columns, cells 16 to 32
        // of row 2 start at (200 + 16) * 6 = 1296 and count 96 vertices.
        const GLint first = (GLint)(((int64_t)row * columns + c0) * 6);
        const GLsizei count = (GLsizei)((c1 - c0) * 6);
        // A run that begins where the last one ended is added to it: after 1296 with 96 vertices,
        // one starting at 1392 joins. The end of one row meets the start of the next in the same
        // way, so fully shown ground becomes a single run. This relies on cells being added in
        // rising order.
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
                // Corner rows are one longer than cell rows: with 100 columns, the cell at row 2,
                // column 5 has its corners at 207, 208, 308 and 309.
                const size_t at = (size_t)row * (columns + 1) + column;
                if (!isCellHiddenFromMirror(eye, grid.x0 + grid.cellX * (float)column, z0, grid.cellX, grid.cellZ,
                                            (*corners)[at], (*corners)[at + 1], (*corners)[at + columns + 1],
                                            (*corners)[at + columns + 2])) {
                    addCells(row, column, column + 1);
                }
            }
        }
    }
    // With nothing to show no draw call is made, yet the result is still true, since an empty
    // reflection is a finished draw.
    if (!_reflectionFirsts.empty()) {
        buffer->drawVertexRuns(GL_TRIANGLES, _reflectionFirsts.data(), _reflectionCounts.data(),
                               (GLsizei)_reflectionFirsts.size());
    }
    return true;
}

void GameAppVTFTerrainNode::drawPlain(GLES2Renderer *renderer, bool wireframe, GLKMatrix4 worldMatrix) {
    // Set before the uniforms, because setTerrainUniforms passes the depth pass on and
    // useTerrainProgram chooses the program by it.
    _depthPass = 0;
    _drawnWhole = !wireframe;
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
    // The stencil can be written only when the operation changes it, so a pass that just tests
    // leaves the marks as they were.
    GLES2::getInstance()->setStencilWriteMask(onDepthPass == GL_KEEP ? 0 : 0xFF);
    glStencilFunc(GL_EQUAL, reference, 0xFF);
    // The stencil changes only where both tests pass; a mouth hidden behind nearer ground keeps
    // its mark. The masks and functions set here stay set, and drawStencilMasked puts them back at
    // its end.
    glStencilOp(GL_KEEP, GL_KEEP, onDepthPass);
    glDepthMask(depthWrites ? GL_TRUE : GL_FALSE);
    glDepthFunc(depthFunction);
    world->drawTunnelMouths(renderer);
}

} // namespace

// Tells whether the ground inside the tube the eye is in can be cut by the depths in the hole
// mask. That needs a mask with a tube's inside in it and a far distance above 0; the test is
// written so that NaN fails too.
bool GameAppVTFTerrainNode::cutsTubeInside() const {
    GLES2 *gl = GLES2::GetGLThreadInstance();
    if (!_tubeInsideInMask || _holeMaskFrameBuffer == nullptr || gl == nullptr || !(_holeMaskZFar > 0.0f)) {
        return false;
    }
    // Only for the camera the mask was drawn with.
    GLKMatrix4 mask;
    _holeMaskFrameBuffer->getProjectionViewMatrix(mask);
    const GLKMatrix4 now = GLKMatrix4Multiply(gl->getProjectionMatrix(), gl->getViewMatrix());
    // The matrices must match bit for bit. Depths drawn from another view would cut the ground in
    // the wrong places, so the smallest camera difference turns the cut off.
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
    // Writes the mouths' depth and keeps the stencil at 2, so the second pass can find the same
    // pixels again.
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
    // With both ends of the range at 1, whatever is drawn lands on the far plane. The depth test
    // has to let everything pass, as the mouth's nearer depth is still there. The range must go
    // back to 0 to 1 straight after, or later draws would be flattened too.
    glDepthRange(1.0, 1.0);
    drawMarkedMouths(world, renderer, 3, GL_KEEP, GL_ALWAYS, true);
    glDepthRange(0.0, 1.0);

    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // Sent again with the depth pass back at 0, so that the tube cut doesn't stay on in the
    // shader.
    setTerrainUniforms(renderer);
    gl->glDisable(GL_STENCIL_TEST);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    // Stencil writes are shut off so that nodes drawn after the ground can't disturb the marks.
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
// Uniforms are found by their exact spelling, so this name can't be changed here without the
// shader.
const CGLESUniformName kVtfHeightMinMax("u_vtf_heigh_min_max");
const CGLESUniformName kDepthUnit("u_depth_unit");
const CGLESUniformName kDepthFunc("u_depth_func");
const CGLESUniformName kDepthMatrix("u_depth_projectionViewMatrix");

bool isTerrainProgram(const GLES2Shader *program) {
    return program != nullptr && (program->getShaderId() == GLES2ShaderId::kVertexTexture ||
                                  program->getShaderId() == GLES2ShaderId::kVertexTexturePlain);
}

// Gives null unless one of the two terrain programs is in use. The setters below rely on this to
// avoid sending terrain uniforms to another shader.
GLES2Shader *currentTerrainProgram() {
    GLES2 *gl = GLES2::GetGLThreadInstance();
    if (gl == nullptr || !gl->isInitialized()) {
        return nullptr;
    }
    GLES2Shader *program = gl->getCurrentShader();
    return isTerrainProgram(program) ? program : nullptr;
}
} // namespace

bool GameAppVTFTerrainNode::isWireframeShown(GLES2Renderer *renderer) const {
    return _wireframe && isRendererEditing(renderer);
}

GLKVector4 GameAppVTFTerrainNode::getWireframeColour(GLES2Renderer *renderer) const {
    // Outside edit mode neither the tool nor the wire frame shows: on the
    // frame after Play, before the tool's put-down (queued) lands, and on the
    // frames of a save's thumbnail, which keep both for the player.
    const bool wireframe = isWireframeShown(renderer);
    // An alpha of 0 means no grid lines. useTerrainProgram reads it that way and may then choose
    // the plainer program.
    if (_editMode == kEditModeNone || !isRendererEditing(renderer)) {
        return wireframe ? GLKVector4Make(1.0f, 1.0f, 1.0f, 1.0f) : GLKVector4Make(1.0f, 1.0f, 1.0f, 0.0f);
    }
    GLKVector4 colour = getModeColour(_editMode);
    // A tool with a clear colour of its own would hide the wire frame the player has switched on,
    // so the lines are made opaque.
    if (colour.w == 0.0f && wireframe) {
        colour.w = 1.0f;
    }
    return colour;
}

// Swaps between the two terrain programs according to what this draw has to show. If another kind
// of program is in use, it is left in place and returned.
GLES2Shader *GameAppVTFTerrainNode::useTerrainProgram(GLES2Renderer *renderer) {
    GLES2 *gl = GLES2::GetGLThreadInstance();
    GLES2Shader *program = gl != nullptr ? gl->getCurrentShader() : nullptr;
    if (!isTerrainProgram(program)) {
        return program;
    }
    // Most draws show the ground alone: no grid line (its colour clear), no
    // marker ring and no tube cut. Those take the program that leaves them
    // out, which draws the same ground at a lower cost a fragment.
    float position[4];
    float colour[4];
    float radius = 0.0f;
    float lineWidth = 0.0f;
    gl->getEditMarker(position, colour, &radius, &lineWidth);
    // A marker radius above 0 still in the GL state counts as a ring to draw, even when this
    // terrain has no painting tool in hand.
    const bool marker = (isPaintingMode(_editMode) && isRendererEditing(renderer)) || radius > 0.0f;
    const bool plain =
        !isWireframeShown(renderer) && _depthPass != 1 && !marker && getWireframeColour(renderer).w == 0.0f;
    GLES2Shader *wanted =
        GLES2ShaderManager::GetShader(plain ? GLES2ShaderId::kVertexTexturePlain : GLES2ShaderId::kVertexTexture);
    // If the wanted program is missing or can't be put in use, the draw goes on with the current
    // one.
    if (wanted != nullptr && wanted != program && gl->useShader(wanted)) {
        return wanted;
    }
    return program;
}

void GameAppVTFTerrainNode::setTerrainUniforms(GLES2Renderer *renderer) {
    GLES2 *gl = GLES2::GetGLThreadInstance();
    if (gl == nullptr || !gl->isInitialized()) {
        return;
    }
    // The program is chosen first because uniform values belong to the program in use; set before
    // the switch, they would go to the other one.
    GLES2Shader *program = useTerrainProgram(renderer);
    if (program == nullptr) {
        return;
    }
    // Without a hole mask the shader gets unit -1 and an identity matrix, so values from an
    // earlier draw don't linger. The far distance is sent for the tube cut alone.
    auto depthUniforms = [&]() {
        int unit = -1;
        GLKMatrix4 projectionView = GLKMatrix4Identity;
        if (_holeMaskFrameBuffer != nullptr) {
            CGLESTexture *texture = _holeMaskFrameBuffer->getTexture(0);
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
    // Other programs lack the terrain's own uniforms, so the height texture and grid values are
    // not sent to them.
    if (!isTerrainProgram(program)) {
        depthUniforms();
        setEditMarkerUniforms();
        return;
    }
    if (renderer != nullptr) {
        renderer->setupGBufferUniforms(program);
    }
    GLKVector3 size = getSize();
    if (_baseLevel > 0.0f) {
        // The texture bands are set out from the height of the level ground: a base level of 0.1
        // with a height of 50 gives b = 5 and boundaries at 5.05, 7 and 15. With a base level of 0
        // the boundaries stay as they were.
        float b = _baseLevel * size.y;
        gl->setMultiTextureHeightBoundary(b + 0.05f, b + 2.0f, b + 10.0f, 0.5f);
    }
    // At least 1, so the cell size sent below isn't a division by zero while the mesh has no
    // columns or rows.
    int columns = std::max(getColumnCount(), 1);
    int rows = std::max(getRowCount(), 1);
    program->setUniform3fv(kVtfWidth, 1, size.v);
    program->setUniform2f(kVtfMeshWidth, size.x / (float)columns, size.z / (float)rows);
    const float minPos[3] = {-size.x * 0.5f, 0.0f, -size.z * 0.5f};
    program->setUniform3fv(kVtfMinPos, 1, minPos);
    int unit = -1;
    CGLESTexture *height = getHeightTexture();
    if (height != nullptr) {
        // Inside drawContents the texture is normally bound by now; this covers one that still has
        // no unit. If there is no texture the shader is told -1.
        if (height->getBindTextureUnit() < 0 && height->bindTexture(-1)) {
            _heightTextureBoundHere = true;
        }
        unit = height->getBindTextureUnit();
    }
    program->setUniform1i(kVtfSamplerUnit, unit);
    program->setUniform1f(kVtfLineWidth, 0.2f);
    const GLKVector4 colour = getWireframeColour(renderer);
    program->setUniform4fv(kVtfWireframeColour, 1, colour.v);
    program->setUniform1i(kVtfWireframeOnly, isWireframeShown(renderer) ? 1 : 0);
    depthUniforms();
    // The brush's ring shows in edit mode only.
    if (isRendererEditing(renderer)) {
        setEditMarkerUniforms();
    }
}

void GameAppVTFTerrainNode::resetTerrainUniforms() { clearEditMarkerUniforms(); }

void GameAppVTFTerrainNode::setEditMarkerUniforms() {
    GLES2 *gl = GLES2::GetGLThreadInstance();
    if (currentTerrainProgram() == nullptr || !isPaintingMode(_editMode)) {
        return;
    }
    GLKVector4 colour = getModeColour(_editMode);
    // Shows the strength of the brush as the width of its ring: a step of 1/255 gives 0.2, 5.5/255
    // gives 0.6 and 10/255 gives 1.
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
    gl->getEditMarker(position, colour, &radius, &lineWidth);
    // The place and colour are written back unchanged and just the radius and line width go to 0.
    // A radius left standing would make useTerrainProgram keep the dearer program for later draws.
    gl->setEditMarker(position[0], position[1], position[2], colour[0], colour[1], colour[2], colour[3], 0.0f, 0.0f);
}

// Takes effect only while a terrain program is in use, so it has to be called after the program is
// chosen. The range goes to the shader even when the flag is off.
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
    // The single value fills both the lowest and the highest place, and the last component tells
    // the shader whether to use them.
    const float v[4] = {value, value, 0.0f, flag ? 1.0f : 0.0f};
    program->setUniform4fv(kVtfHeightMinMax, 1, v);
}

// Makes a mesh for a part of the terrain with as many columns and rows as the whole, so its cells
// are finer: a quarter of the width gives cells a quarter as wide.
CGLESPlaneMesh *GameAppVTFTerrainNode::createDetailMesh(GLKVector2 min, GLKVector2 max) {
    const char *base = getVertexBufferName();
    if (base == nullptr) {
        return nullptr;
    }
    char suffix[160];
    // The bounds are part of the name, so a repeated call for the same part finds the mesh already
    // made. They are written to six decimals, and bounds that differ by less may share a mesh.
    std::snprintf(suffix, sizeof suffix, "_detail_%f_%f_%f_%f", (double)min.x, (double)min.y, (double)max.x,
                  (double)max.y);
    std::string name = std::string(base) + suffix;
    if (auto *shared = dynamic_cast<CGLESPlaneMesh *>(CGLESGeometry::findNameGeometry(name))) {
        return shared;
    }
    GLKVector3 size = getSize();
    GLKVector2 extent = GLKVector2Make(max.x - min.x, max.y - min.y);
    // An empty or reversed range is refused here, before its extent is divided by below.
    if (extent.x <= 0.0f || extent.y <= 0.0f) {
        return nullptr;
    }
    GLKVector2 scale = getMeshScale();
    // The scale grows as the part shrinks: 25 out of a width of 100 multiplies it by 4.
    scale.x *= size.x / extent.x;
    scale.y *= size.z / extent.y;
    return new CGLESPlaneMesh(name.c_str(), getColumnCount(), getRowCount(),
                              GLKVector3Make(extent.x, size.y, extent.y), scale);
}
