// The editable landscape of the game world (GL 3 or later): a plane of
// columns x rows cells lifted in the vertex shader (program 7) by a height
// texture. The heights live on the GPU in an edit frame buffer that brush
// strokes, clears and track fits paint into; a CPU copy (the height image,
// rows from the largest z) answers height queries. Edits are queued by any
// thread and run on the drawing thread during the node's update. The node
// writes and reads its "vtrn" item, kept in an archive cache.
#pragma once

#include "game/base/GameAppItemRecord.h"
#include "physics/BPPlaneSurface.h"

#include "core/CGLESTexture.h"
#include "core/CPthreadMutex.h"

#include <epoxy/gl.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class BPWorld;
class btCollisionShape;
class CGLESFrameBuffer;
class CGLESPlaneMesh;
class GameAppGroundBodies;

class GameAppVTFTerrainNode : public BPPlaneSurface {
public:
    typedef CGLESTexture::CGLESTextureImage HeightImage;

    // A brush, clear, fit, upload, read-back or mode request waiting for the
    // drawing thread; copied by value.
    struct EditCommand {
        int32_t type = 0;
        double time = 0.0;
        double delay = 0.0;
        int32_t argument = 0;
        float point[3] = {0.0f, 0.0f, 0.0f};
        float radius = 0.0f;
        float step = 0.0f;
        uint8_t flag = 0;
    };
    static constexpr int kCommandEditMode = 1;
    static constexpr int kCommandClear = 2;
    static constexpr int kCommandStroke = 3;
    static constexpr int kCommandFit = 4;
    static constexpr int kCommandUpload = 5;
    static constexpr int kCommandReadBack = 6;

    // The edit modes (getEditMode, setEditMode): what the pointer does to
    // the terrain, and the kinds of stroke painted into its heights.
    enum EditMode : int {
        kEditModeNone = 0,          // no editing; the terrain is not selected
        kEditModeMove = 1,          // a drag moves the whole terrain
        kEditModeRaise = 2,         // heights move toward the top of the range
        kEditModeLower = 3,         // down, but not below ground level
        kEditModeDig = 4,           // down to the bottom of the range
        kEditModeRaiseToTracks = 5, // up, but not above the tracks near one
        kEditModeLowerToTracks = 6, // down, but not below the tracks near one nor ground level
        // No modes of the node: the two passes of a fit to the tracks (the
        // fit command's argument), painted as a stroke of a mode is.
        kEditPassCut = 7,  // the ground down to just under the tracks
        kEditPassFill = 8, // the ground up to just under the tracks
    };
    // The painting modes: only in them does a drag paint strokes and resize
    // the brush, and is the brush marker drawn.
    static constexpr bool isPaintingMode(int mode) {
        return mode >= kEditModeRaise && mode <= kEditModeLowerToTracks;
    }
    // The modes the pointer takes the terrain in: to move it or to paint it.
    static constexpr bool isPointerMode(int mode) { return mode == kEditModeMove || isPaintingMode(mode); }

    static constexpr int kItemHeaderSize = 216;
    static constexpr int kNamesBlockSize = 1024;
    static constexpr int kSectionHeaderSize = 88;
    static constexpr int kLayerTextureCount = 17;
    static constexpr int kMaxGrid = 1024;
    static constexpr int kMaxImageSide = 2048;

    GameAppVTFTerrainNode();
    GameAppVTFTerrainNode(int32_t columns, int32_t rows, GLKVector3 position, GLKVector3 size,
                          GLKVector2 textureScale);
    GameAppVTFTerrainNode(int32_t columns, int32_t rows, const char *heightImagePath, GLKVector3 position,
                          GLKVector3 size, GLKVector2 textureScale);
    GameAppVTFTerrainNode(const uint8_t *item, int64_t length);
    ~GameAppVTFTerrainNode() override;

    const char *getClassName() const override { return "GameAppVTFTerrainNode"; }
    bool beginDraw() override;
    void update(GLES2Renderer *renderer, float timeStep) override;
    void drawGL(GLES2Renderer *renderer, GLKMatrix4 parentMatrix) override;
    void drawContents(GLES2Renderer *renderer, bool wireframe, GLKMatrix4 worldMatrix) override;
    virtual void drawInStencilPass(GLES2Renderer *renderer, GLKMatrix4 parentMatrix);
    void select() override;
    void deselect() override;
    bool isSelectable() const override;
    bool isDraggable() const override;
    void dragBegin(GLES2Renderer *renderer, GLKVector3 point) override;
    void dragMove(GLES2Renderer *renderer, GLKVector3 previous, GLKVector3 current) override;
    void dragEnd(GLES2Renderer *renderer, GLKVector3 point) override;
    void scaleBy(float factor) override;
    void setupOnGLThread() override;
    // The ground's collision shape: the drawn heights, not the flat plane
    // under them, so that what falls lands on the ground it is seen on; with
    // no heights, a plane at the level the flat ground is drawn at. Made again
    // whenever the heights change.
    void setupPhysics() override;

    // ---- edit marker and layers ----
    virtual void setEditMarkerUniforms();
    virtual void clearEditMarkerUniforms();
    virtual bool setLayerTextureIndex(int layer, int index);
    virtual int getLayerTextureIndex(int layer) const;
    virtual bool setLayerTextureFile(int layer, const char *name);
    virtual bool getLayerTextureFile(int layer, std::string &out) const;
    virtual void setLayerTextures(const std::vector<std::string> &names);
    virtual void setDefaultLayerTextures();
    virtual bool nextLayerTexture(int layer);
    virtual bool isEditedByDrag() const { return _editedByDrag; }

    // ---- heights ----
    virtual bool loadHeightImage(const char *path);
    // The height of the terrain at (x, z) into out; answers whether it has one.
    virtual bool getHeightAt(float *out, float x, float z) const;
    virtual GLKVector3 getSurfacePosition(float x, float y, float z) const;
    // The height of the ground as the mesh draws it at (x, z): its vertices
    // stand on the heights under them and the ground runs straight between
    // them. The given height where the terrain has none.
    float getDrawnHeightAt(float x, float z, float height) const;
    // The pointer's ray meets the drawn ground, not the flat base under it
    // (flat at the base level while the heights are not known here).
    bool intersectRay(GLKVector3 *hitPoint, float *distance, GLKVector3 from, GLKVector3 to) override;
    virtual CGLESFrameBuffer *getEditFrameBuffer() const { return _editFrameBuffer.get(); }
    virtual int getEditMode() const { return _editMode; }
    // The mode the node is in once its queued mode change has run.
    int getRequestedEditMode();
    virtual void setEditMode(int mode);
    virtual float getBrushRadius() const { return _brushRadius; }
    virtual void setBrushRadius(float radius) { _brushRadius = radius; }
    virtual float getHeightStep() const { return _heightStep; }
    virtual void setHeightStep(float step) { _heightStep = step; }
    virtual void setWireframe(bool flag) { _wireframe = flag; }
    virtual bool isWireframe() const { return _wireframe; }
    virtual void editHeight(int mode);
    virtual void clearHeight(bool readBack, bool queued);

    // ---- the "vtrn" item ----
    virtual bool archive(std::string &out);
    virtual bool unarchive(const uint8_t *bytes, int64_t length);

    virtual void fitToTracks(bool cut);
    virtual CGLESFrameBuffer *getRaiseLimitMask() const { return _raiseLimitMask.get(); }
    virtual CGLESFrameBuffer *getLowerLimitMask() const { return _lowerLimitMask.get(); }
    virtual void invalidateTrackMasks() { _masksInvalid = true; }
    virtual void updateTrackMasks();
    virtual void releaseTrackMasks();
    virtual CGLESFrameBuffer *getHoleMaskFrameBuffer() const { return _holeMaskFrameBuffer.get(); }
    virtual void setupFrameBuffers();
    virtual void setTerrainUniforms(GLES2Renderer *renderer);
    virtual void resetTerrainUniforms();
    virtual void setInvisibleRangeUniforms(bool flag, GLKVector2 min, GLKVector2 max);
    virtual void setHeightRangeUniform(bool flag, float value);
    virtual CGLESPlaneMesh *createDetailMesh(GLKVector2 min, GLKVector2 max);
    virtual void drawStencilMasked(GLES2Renderer *renderer, bool wireframe, GLKMatrix4 worldMatrix);
    // Into the water reflection only the blocks of the grid (kReflectionBlock
    // cells a side) whose ground rises above the mirror plane and whose
    // mirror image can meet the water are drawn, in one multi-draw.
    bool drawVertexBufferObject(bool wireframe, CGLESVertexBuffer *buffer) override;
    static constexpr int kReflectionBlock = 6;
    // The blocks' boxes of ground above the plane y = 0, block row by block
    // row from the smallest z (size.x below 0: no ground above the plane);
    // false when the heights drawn are not known here.
    bool getReflectionBlocks(const std::vector<std::pair<GLKVector3, GLKVector3>> *&blocks);
    // Per corner of the mesh's cells ((columns + 1) x (rows + 1), row by row
    // from the smallest z), the world height the vertex program puts it at;
    // NaN where the corner lies on the edge between texels of different
    // heights. False when the heights drawn are not known here.
    bool getCornerHeights(const std::vector<float> *&heights);
    // Whether a cell of the mesh gives the mirrored picture nothing: both its
    // triangles turn their backs to the eye (at a point, in world space) or
    // lie wholly under the mirror plane y = 0. False for a corner whose
    // height is not known.
    static bool isCellHiddenFromMirror(const GLKVector3 &eye, float x0, float z0, float cellX, float cellZ,
                                       float h00, float h10, float h01, float h11);
    virtual void drawPlain(GLES2Renderer *renderer, bool wireframe, GLKMatrix4 worldMatrix);
    // Whether this frame's stencil marks tunnel openings; without any the
    // terrain is drawn once, with no stencil test.
    void setOpeningsInStencil(bool openings) { _openingsInStencil = openings; }
    bool hasOpeningsInStencil() const { return _openingsInStencil; }
    // Set by the world's hole mask pass each frame: whether its mask holds,
    // for an eye inside a tunnel's tube, how far each pixel's ray runs inside
    // the tube (as a fraction of zFar) instead of the mouths seen from
    // outside, so that the ground drawn for that camera leaves out what lies
    // within the tube.
    void setTubeInsideInMask(bool inside, float zFar) {
        _tubeInsideInMask = inside;
        _holeMaskZFar = zFar;
    }
    bool hasTubeInsideInMask() const { return _tubeInsideInMask; }
    // True when the ground drawn now, with the current camera, leaves out
    // the tube's inside recorded in the mask.
    bool cutsTubeInside() const;
    // The x-z rectangle (min x, min z, max x, max z) outside which the ground
    // stands above the level everywhere, so that a surface at that level is
    // hidden under it there; widened by a mesh cell and a texel. Empty (min
    // above max) when the ground is above the level everywhere. False when
    // the heights drawn are not known here (no image yet, or edits not yet
    // read back) or the terrain is scaled or turned.
    bool getGroundBelowLevelBounds(float level, GLKVector4 &bounds);
    // How many times those bounds were found by reading the heights.
    uint64_t getGroundBelowLevelScans() const { return _groundBoundsScans; }
    // For a grid of columns x rows cells from (x0, z0) to (x1, z1), row by
    // row from z0, one flag a cell: 1 where the ground as the mesh draws it
    // may lie below the level somewhere over the cell (a corner of a mesh
    // cell it meets stands below the level), or the cell reaches beyond the
    // terrain. False when the heights are not known (as above).
    bool getGroundBelowLevelCells(float level, GLKVector4 area, int columns, int rows, std::vector<uint8_t> &open);
    // Counts the changes of the heights drawn.
    uint64_t getHeightImageVersion() const { return _heightImageVersion; }
    // Whether the ground lies below the level anywhere in the rectangle
    // (x0, z0, x1, z1) of the world, widened as those bounds are; false
    // outside the terrain. True when the heights drawn are not known here.
    // The first question after a change of the heights or the level counts
    // the low texels once; later ones read four sums.
    bool hasGroundBelowLevelWithin(float level, const GLKVector4 &rect);
    // The world box of the ground above the level: the texels that stand
    // above it, widened as those bounds are, from the level up to the
    // highest of them. Empty (size 0) when no ground stands above the level.
    // False when the heights drawn are not known here.
    bool getGroundAboveLevelBox(float level, GLKVector3 &centre, GLKVector3 &size);
    // Counts the changes of where the ground lies: its heights, and its
    // place, size, scale, turn or grid (however they were set).
    uint64_t getGroundVersion();
    // Whether the terrain is drawn at scale 1 and turned about no axis: the
    // ground rectangles and boxes found from the heights hold only then.
    bool isPlacedUnscaledUnturned();
    // Whether this terrain, drawn whole and opaque, fills every pixel of the
    // picture drawn with projectionView but its tunnel openings (the view's
    // four corner rays meet its lowest level inside its rectangle, their near
    // ends above the ground), so that nothing behind it can show elsewhere.
    bool coversView(const GLKMatrix4 &projectionView);
    // Whether the terrain has been drawn whole (no wireframe; tunnel
    // openings may be cut) since the last reset; coversView answers only then.
    void resetDrawnWhole() { _drawnWhole = false; }
    bool isDrawnWhole() const { return _drawnWhole; }
    // Set while the world's nodes are drawn after the terrain was drawn ahead
    // of them in the same pass: its draw then does nothing.
    void setDrawnAhead(bool ahead) { _drawnAhead = ahead; }

    // ---- the edit queue ----
    virtual void requestReadBack(bool queue);
    virtual void requestUpload(bool queue);
    virtual void requestClear(bool readBack, bool queue);
    virtual void requestFitToTracks(bool cut);
    virtual void requestStroke(int mode);
    virtual void requestEditMode(int mode);
    // Queues a command of the type at the edit point with the brush's radius and step.
    void queueBrushCommand(int type, int mode);
    virtual bool runFitToTracks(const EditCommand &command);
    virtual bool runStroke(const EditCommand &command);
    virtual bool runClear(const EditCommand &command);
    virtual bool runReadBack(const EditCommand &command);
    virtual bool runUpload(const EditCommand &command);
    virtual bool runEditMode(const EditCommand &command);
    virtual void processEditQueue();
    virtual void queueEditCommand(const EditCommand &command);
    virtual void clearEditQueue();

    // ---- frame buffers and painting (GL thread) ----
    // A track mask of the mode or pass it serves: kEditModeRaiseToTracks
    // (the raise limit), kEditModeLowerToTracks (the lower limit),
    // kEditPassCut or kEditPassFill.
    virtual CGLESFrameBuffer *createTrackMask(int type);
    virtual void createDefaultEditFrameBuffer();
    virtual void createEditFrameBuffer(int width, int height, int channels);
    virtual void releaseEditFrameBuffer();
    virtual bool copyTextureToFrameBuffer(CGLESFrameBuffer *frameBuffer, CGLESTexture *texture);
    virtual void getBrushRect(CGLESFrameBuffer *frameBuffer, GLKVector2 *frameSize, GLKVector2 *centre,
                              GLKVector2 *size, GLKVector3 point, float radius) const;
    virtual bool paintBrushAt(CGLESFrameBuffer *frameBuffer, CGLESTexture *brush, int mode,
                              const GLKMatrix4 *textureMatrix, const float colour[4], GLKVector3 point, float radius);
    virtual bool paintTextureOver(CGLESFrameBuffer *frameBuffer, CGLESTexture *texture, int blendMode);
    virtual bool fillFrameBufferColour(CGLESFrameBuffer *frameBuffer, const float colour[4]);
    virtual CGLESTexture *getHeightTexture() const;
    virtual CGLESTexture *loadTextureFromFile(const char *path, HeightImage **image);
    virtual CGLESTexture *createTextureFromImage(const HeightImage *image);
    virtual CGLESTexture *createTextureFromPixels(int width, int height, int channels, const void *pixels);
    virtual void releaseHeightImage();
    virtual float getBaseLevel() const { return _baseLevel; }
    virtual void createHoleMaskFrameBuffer();
    virtual void releaseHoleMaskFrameBuffer();
    virtual void createUniqueName(std::string &out);
    virtual void updateArchiveCache();
    virtual void clearArchiveCache() { _archiveCache.clear(); }
    virtual void setArchiveCache(const std::string &bytes) { _archiveCache = bytes; }
    virtual bool getArchiveCache(std::string &out) const;

    const HeightImage *getHeightImage() const { return _heightImage.get(); }
    GLKVector3 getEditPoint() const { return _editPoint; }
    void setEditPoint(GLKVector3 point) { _editPoint = point; }
    int getDepthPass() const { return _depthPass; }
    // The waiting commands (a copy taken under the queue lock).
    std::vector<EditCommand> getQueuedCommands();
    // True while a set-up terrain in a world holds commands that its next
    // updates run (their heights are not yet in the archive).
    bool hasPendingEdits();

    // ---- class-level ----
    static bool isVTFTerrainAvailable();
    // The base level of a terrain: the colour level of world height 0.
    static float calcBaseLevel(GLKVector3 position, GLKVector3 size);
    // Height 0 first, then the node's answer; false for a null node.
    static bool getTerrainHeightAt(const GameAppVTFTerrainNode *node, float *out, float x, float z);
    static GLKVector3 getTerrainSurfacePosition(const GameAppVTFTerrainNode *node, float x, float y, float z);
    static float convertRatioToRange(float t, float min, float max);
    // The index of the first entry of the layer texture table whose file
    // contains the name; -1 for an empty name. A name that no entry contains
    // answers entry 0, the table's first texture, which the layers then show.
    static int findLayerTextureIndex(const char *name);
    static const std::vector<std::string> &getLayerTexturePaths();
    // The full path of default layer file 0..3 (3: the water's), empty when
    // the file is missing or for another index.
    static std::string getDefaultTextureFile(int index);
    static bool loadNextHeightMap(GameAppVTFTerrainNode *node);
    static void applyTerrainPreset(GLES2Node *surface);
    // The terrain texture preset this terrain's layers start from (-1 when
    // they were all set by name); a layer stepped since names its own file.
    int getLayerPreset() const { return _layerPreset; }
    // The colour of an edit mode (alpha 0 for none).
    static GLKVector4 getModeColour(int mode);
    // The paint blend of a stroke's mode.
    static int getStrokeBlendMode(int mode);

    // The "VTrn" section of the layout document.
    static bool archiveVTFTerrainSection(BPWorld *world, std::string &out);
    static bool unarchiveVTFTerrainSection(BPWorld *world, const uint8_t *bytes, int64_t length);

    // What a "vtrn" item holds, checked without GL: false for an item the
    // reader refuses. The image is null when the block is absent or cannot
    // be used; names are empty when the names block is absent or outside.
    struct ParsedItem {
        GLKVector3 position = {{0.0f, 0.0f, 0.0f}};
        GLKQuaternion rotation = GLKQuaternionIdentity;
        float scale = 1.0f;
        GLKVector3 size = {{0.0f, 0.0f, 0.0f}};
        int32_t columns = 0;
        int32_t rows = 0;
        GLKVector2 textureScale = {{0.0f, 0.0f}};
        bool hasImageBlock = false;
        std::unique_ptr<HeightImage> image;
        bool hasNames = false;
        std::vector<std::string> names;
        // The terrain texture preset the layers were set from, or -1.
        int preset = -1;
    };
    static bool parseItem(const uint8_t *bytes, int64_t length, ParsedItem &out);
    // The first item of a "VTrn" section: offset and size inside the section;
    // false for a section the reader refuses or one without an item.
    static bool parseSection(const uint8_t *bytes, int64_t length, int64_t *itemOffset, int64_t *itemSize);
    // A height image from PNG or "txim" bytes; null unless 1..2048 a side
    // and 3 or 4 bytes per pixel.
    static HeightImage *decodeHeightImage(const uint8_t *bytes, int64_t length);

private:
    // The height field of the drawn ground at the node's scale, or null when
    // the heights give none.
    btCollisionShape *createGroundField() const;
    // The drawn mesh's grid of cells: their count, size and first corner.
    struct GroundGrid {
        int columns;
        int rows;
        float cellX, cellZ;
        float x0, z0;
    };
    GroundGrid groundGrid() const;
    // Per cell of the ground's grid (first row first), the floor height of
    // the tunnel whose opening the cell lies in, NaN elsewhere; empty when
    // no cell is open. Widens the given height range to the floors.
    std::vector<float> findTunnelOpenings(const GroundGrid &grid, const std::vector<float> &heights, float &lowest,
                                          float &highest) const;
    bool setLayerPath(int layer, const std::string &path, const std::string *normal);
    // The layer takes the table's texture at index, with its normal map.
    bool setLayerFromTable(int layer, int index);
    void initEditState();
    void selectForEditing();
    bool isRendererEditing(GLES2Renderer *renderer) const;
    // The colour of the grid lines as this draw shows them (alpha 0: none).
    GLKVector4 getWireframeColour(GLES2Renderer *renderer) const;
    // The wire frame as drawn: in edit mode only.
    bool isWireframeShown(GLES2Renderer *renderer) const;
    // With a terrain program current, makes current the one this draw needs
    // (the plain one where it shows no grid, marker nor tube cut) and
    // returns it; otherwise returns the current program.
    GLES2Shader *useTerrainProgram(GLES2Renderer *renderer);
    void bindDrawTextures();
    void unbindDrawTextures();

    bool _editedByDrag = false;
    // Where the terrain stood when a drag that moves it began, the point the
    // pointer took it at, and the figures and blocks that stood on it then,
    // to follow it.
    GLKVector3 _moveStart = {{0.0f, 0.0f, 0.0f}};
    GLKVector3 _moveGrip = {{0.0f, 0.0f, 0.0f}};
    std::unique_ptr<GameAppGroundBodies> _carriedBodies;
    std::vector<EditCommand> _editQueue;
    CPthreadMutex _editQueueLock;
    int _editMode = 0;
    GLKVector3 _editPoint = {{0.0f, 0.0f, 0.0f}};
    float _brushRadius = 15.5f;
    float _heightStep = 5.5f / 255.0f;
    float _baseLevel = 0.0f;
    std::string _pendingArchive;
    std::string _archiveCache;
    // The pose last read from an item, written back exactly while the body
    // has not moved it (the body hands it back through a matrix, a few bits off).
    GameAppItemRecord::StoredPose _storedPose;
    int _layerPreset = -1;
    bool _wireframe = false;
    std::unique_ptr<CGLESFrameBuffer> _editFrameBuffer;
    std::unique_ptr<CGLESFrameBuffer> _raiseLimitMask;
    std::unique_ptr<CGLESFrameBuffer> _lowerLimitMask;
    bool _masksInvalid = false;
    std::unique_ptr<HeightImage> _heightImage;
    std::unique_ptr<CGLESFrameBuffer> _holeMaskFrameBuffer;
    int _depthPass = 0;
    bool _openingsInStencil = false;
    bool _tubeInsideInMask = false;
    float _holeMaskZFar = 0.0f;
    bool _drawnWhole = false;
    bool _drawnAhead = false;
    // Counts the changes of the height image; the ground bounds are kept
    // for one image and level.
    uint64_t _heightImageVersion = 1;
    // The height image version the collision shape was made for.
    uint64_t _groundShapeVersion = 0;
    // The tunnels the collision shape leaves open (their generation).
    uint64_t _groundShapeTunnels = 0;
    // Where the ground was last seen to lie, and the count of its moves.
    struct Placement {
        GLKVector3 position;
        GLKVector3 size;
        GLKQuaternion rotation;
        float scale;
        int32_t columns;
        int32_t rows;
    };
    Placement _placement{};
    uint64_t _placementVersion = 0;
    // The ground-below-level bounds for the last few levels asked (the water
    // asks for its surface and for its wave tops every frame), each for the
    // ground version it was found for; the oldest answer gives way.
    struct GroundBoundsEntry {
        uint64_t version = 0;
        uint64_t used = 0;
        float level = 0.0f;
        GLKVector4 bounds = {{0.0f, 0.0f, 0.0f, 0.0f}};
    };
    static constexpr int kGroundBoundsEntries = 4;
    GroundBoundsEntry _groundBounds[kGroundBoundsEntries];
    uint64_t _groundBoundsUses = 0;
    uint64_t _groundBoundsScans = 0;
    // The lowest height of the ground, for the ground version it was found for.
    uint64_t _lowestHeightVersion = 0;
    float _lowestHeight = 0.0f;
    // Whether the heights drawn are known here: an image read, no edits
    // pending, no edit mode.
    bool areDrawnHeightsKnown();
    // How far a texel moves the ground around it (x, z): itself and a mesh
    // cell, the mesh running straight from one height to the next.
    GLKVector2 getHeightMargin() const;
    // The world rectangle (x0, z0, x1, z1) of a range of texels, widened by
    // the height margin.
    GLKVector4 getTexelRangeBounds(int minColumn, int maxColumn, int minRow, int maxRow) const;
    // The columns and rows of the height image whose heights lie below a
    // level (below) or above it, and the highest of them (the level itself
    // when none is higher); maxColumn -1 when there is none.
    struct TexelRange {
        int minColumn, maxColumn, minRow, maxRow;
        float highest;
    };
    TexelRange findTexelsBeyondLevel(float level, bool below) const;
    // How many texels below the level lie above and left of each texel
    // corner ((width + 1) x (height + 1)), for one image version and level.
    std::vector<uint32_t> _belowLevelSums;
    // The box of the ground above a level, for one image version and level.
    uint64_t _aboveLevelVersion = 0;
    float _aboveLevelLevel = 0.0f;
    GLKVector3 _aboveLevelCentre = {{0.0f, 0.0f, 0.0f}};
    GLKVector3 _aboveLevelSize = {{0.0f, 0.0f, 0.0f}};
    uint64_t _belowLevelVersion = 0;
    float _belowLevelLevel = 0.0f;
    // The reflection blocks, for one ground version, and the draw's runs.
    std::vector<std::pair<GLKVector3, GLKVector3>> _reflectionBlocks;
    uint64_t _reflectionBlocksVersion = 0;
    std::vector<GLint> _reflectionFirsts;
    std::vector<GLsizei> _reflectionCounts;
    std::vector<uint8_t> _reflectionShown;
    std::vector<float> _cornerHeights;
    uint64_t _cornerHeightsVersion = 0;
    // Units taken for one draw, given back after it.
    bool _heightTextureBoundHere = false;
    bool _holeMaskBoundHere = false;
    GLES2Renderer *_drawRenderer = nullptr;
};
