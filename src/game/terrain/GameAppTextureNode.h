// The surroundings of the game world: the process-wide current ground, sky
// and water texture names and their "Txtr"/"Watr" sections, the ground and
// water planes, the sky sphere that follows the local hour, the normal-map
// lookup and the texture scale of a plane mesh.
#pragma once

#include "physics/BPPlaneSurface.h"

#include <epoxy/gl.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class BPWorld;
class CGLESFrameBuffer;
class CGLESTexture;
class CGLESVertexBuffer;
class GLES2Renderer;
class GLES2Shader;
class GameAppVTFTerrainNode;

namespace GameAppTextureNode {

class GameAppTextureGround;

// Keys of the current texture names.
typedef int TextureCategory;
constexpr TextureCategory kCategoryGround = 0;
constexpr TextureCategory kCategorySky = 1;
constexpr TextureCategory kCategoryWater = 2;

// One (category, name) entry of a texture-name section.
typedef std::pair<TextureCategory, std::string> TextureNameEntry;

// ---- tables and current names ----
const char *selectTableEntry(const char *const *table, int count, int index);
const char *getGroundTextureTableName(int index);
const char *getSkyTextureTableName(int index);
const char *getWaterTextureTableName(int index);
int getGroundTextureCount();
int getSkyTextureCount();
int getWaterTextureCount();
// Normal map and distortion map of the water.
const char *getWaterNormalMapName();
const char *getWaterDudvMapName();

std::string getCurrentTextureName(TextureCategory category);
void setCurrentTextureName(TextureCategory category, const std::string &name);
// Forgets every current name, as a new process starts without any.
void clearCurrentTextureNames();
std::string getCurrentTextureNameOrDefault(TextureCategory category, const char *const *table, int count);
void setCurrentTextureFromTable(TextureCategory category, const char *const *table, int count, int index);
void setCurrentTextureToFirst(TextureCategory category, const char *const *table, int count);
void selectNextTexture(TextureCategory category, const char *const *table, int count);

// ---- sky ----
// The local hour (0..23). The hour source can be replaced (null restores
// the clock's own); the drawn sky follows it.
typedef int (*LocalHourFunction)();
void setLocalHourFunction(LocalHourFunction function);
int getLocalHour();

void setSkyTextureByIndex(int index);
void setSkyTextureName(const std::string &name);
void resetSkyTexture();
void selectNextSkyTexture();
int getCurrentSkyTextureIndex();
const char *getSkyTextureNameForLocalTime();
GLKVector2 getSkySphereTextureScale();
// "SkyBox_Sphere_%f_%f" of a scale pair.
std::string getSkySphereGeometryName(GLKVector2 scale);
// The sphere of the current scale, made on first use (GL thread).
CGLESVertexBuffer *getSkySphereVertexBuffer();
void drawSkyUnlessEditing(GLES2Renderer *renderer, BPWorld *world);
void drawSky(BPWorld *world);
// The sky where it is drawn as one rectangle over the view (the water's
// reflection) only within boxes (x, y, width, height in pixels, four ints
// each), the scissor set back to restore (the same form) afterwards; drawn
// as drawSky draws it otherwise.
void drawSkyInBoxes(BPWorld *world, const int *boxes, int boxCount, const int *restore);
// The sky kept to rect (u0, v0, u1, v1: fractions of the current frame
// buffer from its lower left corner); nothing when rect is empty, the whole
// sky when no frame buffer is bound.
void drawSkyWithin(BPWorld *world, const GLKVector4 &rect);
// The scissor test on, kept to rect (as above) of target widened by a pixel.
void scissorTo(CGLESFrameBuffer *target, const GLKVector4 &rect);

// ---- ground ----
void ensureGroundTextureName();
// The ground draws only in the game's own renderer; the game renderer tells
// how to know it when it is made (until then the ground draws in none).
typedef bool (*GameRendererTest)(const GLES2Renderer *renderer);
void setGameRendererTest(GameRendererTest test);
std::string getCurrentGroundTextureName();
int getCurrentGroundTextureIndex();
void setGroundTextureByIndex(int index, GameAppTextureGround *ground);
void setGroundTextureName(const std::string &name, GameAppTextureGround *ground);
void resetGroundTexture(GameAppTextureGround *ground);
void selectNextGroundTexture(GameAppTextureGround *ground);
void applyGroundTexture(GameAppTextureGround *ground);
GameAppTextureGround *createTextureGround(int32_t columns, int32_t rows, GLKVector3 size);

// The texture scale of a plane of n cells across a size (width, depth):
// 0.25 n / width and 0.25 n / depth. Gives the ground its default name.
GLKVector2 calcPlaneTextureScale(int32_t cells, GLKVector2 size);

// The "_NRM.png" (else "_NRM.jpg") beside an existing texture file.
bool findNormalMapFile(const std::string &path, std::string &out);
// One answer per path (empty where none); true when any was found.
bool findNormalMapFiles(const std::vector<std::string> &paths, std::vector<std::string> &out);

// ---- sections ----
bool archiveTextureNameSection(const char *tag, const std::vector<TextureNameEntry> &entries, std::string &out);
// Refuses (false, outputs untouched) a section whose header or any entry or
// name reaches past length.
bool parseTextureNameSection(const uint8_t *data, int64_t length, std::string &tagOut,
                             std::vector<TextureNameEntry> &entriesOut);
bool archiveTextureSection(BPWorld *world, std::string &out);
bool unarchiveTextureSection(BPWorld *world, const uint8_t *data, int64_t length);
bool archiveWaterSection(BPWorld *world, std::string &out);
bool unarchiveWaterSection(BPWorld *world, const uint8_t *data, int64_t length);

// The water table entry containing name; -1 for none or an empty name.
int findWaterTextureIndex(const char *name);

class GameAppTextureWater : public BPPlaneSurface {
public:
    // A transparent plane at (0, -1, 0) in draw layer -1.
    GameAppTextureWater(int32_t columns, int32_t rows, GLKVector3 size, GLKVector2 textureScale);
    ~GameAppTextureWater() override;

    const char *getClassName() const override { return "GameAppTextureWater"; }
    void update(GLES2Renderer *renderer, float timeStep) override;
    void drawGL(GLES2Renderer *renderer, GLKMatrix4 parentMatrix) override;
    void setupOnGLThread() override;

    // Null while no texture was set.
    virtual const char *getTextureFileName() const;
    virtual bool setWaterTexture(const char *name);
    virtual bool selectNextWaterTexture();
    virtual void setDrawSize(float width, float height, float depth);
    GLKVector3 getDrawSize() const { return _drawSize; }
    GLKVector2 getScrollOffset() const { return _scroll; }
    // Where this water can show, as a rectangle (x0, y0, x1, y1) in 0..1 of
    // the picture drawn with the given projection and view: the ground of
    // the world's terrain hides it outside the low ground. Everywhere when
    // that is not known (no terrain heights, a camera among the bounds).
    enum class Shows { everywhere, nowhere, within };
    Shows getScreenBound(const GLKMatrix4 &projectionView, GLKVector4 &rect);
    double getStartTime() const { return _startTime; }
    // The cells of the grid that the world's terrain leaves open (the ground
    // below the water somewhere in the cell), as runs along the grid's rows:
    // (first vertex, vertex count). False when that is not known (no terrain
    // heights, an edit under way) or the grid is not drawn cell by cell.
    bool getOpenCellRuns(const std::vector<std::pair<int64_t, int64_t>> *&runs);
    // The same open cells as rectangles (x0, z0, x1, z1) on the water's
    // plane, one for each run of neighbours along a row; as the last
    // getOpenCellRuns that answered true found them.
    const std::vector<GLKVector4> &getOpenCellAreas() const { return _openAreas; }
    // Whether the draw keeps to the open cells (the default) or draws the
    // whole grid; the picture is the same either way.
    void setOpenCellsOnly(bool only) { _openCellsOnly = only; }
    // Whether the water's triangles are cut where the ground stands above
    // its highest wave, before they are drawn (on by default).
    void setCutByGround(bool cut) { _cutByGround = cut; }
    // Whether the water lies on the terrain's grid, corner on corner (its
    // rectangle, min x, min z, size x, size z, into rect).
    bool isOnGroundGrid(GameAppVTFTerrainNode *terrain, GLKVector4 &rect);
    // The grid's open cells only, while the draw has found them.
    bool drawVertexBufferObject(bool wireframe, CGLESVertexBuffer *buffer) override;

private:
    // Whether the water is scaled or turned: its bounds are then not known.
    bool isScaledOrTurned() const;
    // While the open cells are drawn on the terrain's grid: the terrain's
    // height texture bound (into bound, for the caller to give back) and the
    // program told where the ground cuts the water; the unit, or -1 with
    // nothing cut.
    int bindGroundForCutting(GLES2Shader *program, CGLESTexture *&bound);
    // The open runs and what they were found for: the terrain (by its
    // identity number) and where its ground lies, the level, the area and
    // the grid.
    std::vector<std::pair<int64_t, int64_t>> _openRuns;
    // The runs' first vertices and counts side by side, for one draw.
    std::vector<GLint> _runFirsts;
    std::vector<GLsizei> _runCounts;
    std::vector<uint8_t> _openCells;
    std::vector<GLKVector4> _openAreas;
    int64_t _runsTerrainId = -1;
    uint64_t _runsVersion = 0;
    float _runsLevel = 0.0f;
    GLKVector4 _runsArea = {{0.0f, 0.0f, 0.0f, 0.0f}};
    int32_t _runsColumns = 0;
    int32_t _runsRows = 0;
    bool _runsKnown = false;
    bool _openCellsOnly = true;
    bool _cutByGround = true;
    const std::vector<std::pair<int64_t, int64_t>> *_drawRuns = nullptr;
    double _startTime = 0.0;
    std::string _textureFileName;
    GLKVector2 _scroll = {{0.0f, 0.0f}};
    GLKVector3 _drawSize = {{0.0f, 0.0f, 0.0f}};
    std::string _pathScratch;
};

class GameAppTextureGround : public BPPlaneSurface {
public:
    // A plane at the origin in draw layer -1, colliding with every group.
    GameAppTextureGround(int32_t columns, int32_t rows, GLKVector3 size, GLKVector2 textureScale);
    ~GameAppTextureGround() override;

    const char *getClassName() const override { return "GameAppTextureGround"; }
    void drawGL(GLES2Renderer *renderer, GLKMatrix4 parentMatrix) override;
    void setupOnGLThread() override;

    virtual void setGroundTexture(const std::string &name);
    virtual GLKVector2 getTextureScale() const;
    virtual std::string getTextureFilePath() const;
    virtual std::string getTextureFileName() const { return _textureName; }
    virtual void applyCollisionFilter();
    virtual void applyTexture(const std::string &name);
    virtual void setPlainColor(float r, float g, float b);
    virtual GLKVector2 calcTextureScale() const;

private:
    std::string _textureName;
};

} // namespace GameAppTextureNode
