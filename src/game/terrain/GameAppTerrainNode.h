// The terrain module of the game: the four height maps, the four terrain
// texture presets with the current one, the base texture the ground feeds,
// the preset record that becomes a terrain's multi-texture and the terrain
// shader choice; and the older terrain, a railway terrain read from layouts
// that carry a "Trrn" section.
#pragma once

#include "railway/BPRailwayTerrain.h"

#include "core/GLES2ShaderId.h"

#include <cstdint>
#include <string>
#include <vector>

class BPWorld;
class GLES2Node;

namespace GameAppTextureNode {
class GameAppTextureGround;
}

class GameAppTerrainNode : public BPRailwayTerrain {
public:
    // A terrain's texture record: full paths, multi-texture mode, texture
    // matrix and the four height parameters.
    struct PresetRecord {
        std::vector<std::string> paths;
        int32_t mode = 4;
        GLKMatrix4 textureMatrix = GLKMatrix4Identity;
        float heights[4] = {1.0f, 3.0f, 10.0f, 0.5f};
    };
    typedef const char *Preset[4];

    static constexpr int kItemHeaderSize = 172;
    static constexpr int kSectionHeaderSize = 88;
    static constexpr int kMaxGrid = 1024;

    // A terrain of 20 x 20 cells from a whole height image.
    GameAppTerrainNode(const char *imagePath, int32_t mode, GLKVector3 position, GLKVector3 size);
    // An empty terrain that applies the item at its set-up.
    GameAppTerrainNode(const uint8_t *item, int64_t length);
    ~GameAppTerrainNode() override;

    const char *getClassName() const override { return "GameAppTerrainNode"; }
    void drawGL(GLES2Renderer *renderer, GLKMatrix4 parentMatrix) override;
    void select() override;
    void deselect() override;
    void setSelectable(bool flag) override;
    void dragEnd(GLES2Renderer *renderer, GLKVector3 point) override;
    void setupOnGLThread() override;

    virtual bool archive(std::string &out);
    virtual bool unarchive(const uint8_t *bytes, int64_t length);
    virtual void applyCollisionFilter();

    // ---- the module ----
    static std::string getHeightMapFile(bool advance);
    static int getPresetCount() { return 4; }
    static int getPresetIndex();
    static void selectPresetIndex(int index);
    static int setPresetIndex(int index);
    static const Preset &getCurrentPreset();
    static void buildPresetRecord(PresetRecord &record);
    static void getPresetRecord(PresetRecord &out);
    static void setTerrainBaseTexture(const std::string &path);
    static std::string getTerrainBaseTexture();
    static void setTerrainBaseTextureFromGround(GameAppTextureNode::GameAppTextureGround *ground);
    static void selectNextTerrainPreset(GameAppTextureNode::GameAppTextureGround *ground);
    static void applyTerrainTextures(GLES2Node *surface, int mode);
    static void applyTerrainPresetToSurface(GLES2Node *surface);
    static void applyTerrainPresetToAllTerrains();
    static void setNodeShaderId(GLES2Node *node, GLES2ShaderId shaderId);
    static void rebuildTerrainsAroundTracks();
    static GameAppTerrainNode *createDefaultTerrain();
    static bool loadNextHeightMapIntoTerrain();
    static BPRailwayTerrain *getFirstTerrain();
    static float getWorldHalfSize(BPWorld *world);

    // The "Trrn" section of older layouts.
    static bool archiveTerrainSection(BPWorld *world, std::string &out);
    static bool unarchiveTerrainSection(BPWorld *world, const uint8_t *bytes, int64_t length);

    // What a "trrn" item holds, checked: false for an item the reader refuses.
    struct ParsedItem {
        GLKVector3 position = {{0.0f, 0.0f, 0.0f}};
        GLKQuaternion rotation = GLKQuaternionIdentity;
        float scale = 1.0f;
        int32_t mode = 0;
        GLKVector3 size = {{0.0f, 0.0f, 0.0f}};
        int32_t columns = 0;
        int32_t rows = 0;
        GLKVector2 textureScale = {{1.0f, 1.0f}};
        std::vector<GLKVector3> vertices;
        std::vector<GLKVector3> normals;
    };
    static bool parseItem(const uint8_t *bytes, int64_t length, ParsedItem &out);
    // The header of a "Trrn" section and the place of each item inside it;
    // false (nothing out) for a header or item list the reader refuses.
    static bool parseSection(const uint8_t *bytes, int64_t length, int32_t *presetIndex,
                             std::vector<std::pair<int64_t, int64_t>> &items);

private:
    explicit GameAppTerrainNode(const ParsedItem &item);

    std::string _pendingArchive;
};
