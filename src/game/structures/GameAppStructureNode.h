// A placed scenery model: a house, a building, a tree, a test shape or any
// model file the user picks. It loads its model through the model body, fits
// it into a box, rests it on the terrain, rings a sound when a train runs
// into it, and is saved as a "strc" item; all structures of a world together
// make the layout's "Strc" section. Every live structure is listed, so that
// the world can put them all back on the ground after the terrain changed.
#pragma once

#include "game/base/GameAppItemRecord.h"
#include "physics/BPModelBody.h"

#include <cstdint>
#include <string>
#include <vector>

class GameAppBPWorld;

class GameAppStructureNode : public BPModelBody {
public:
    static constexpr int kItemHeadSize = 140;
    static constexpr int kSectionHeaderSize = 40;
    // The biggest item file the item-file constructor reads.
    static constexpr int64_t kMaxItemFileSize = 64 * 1024;
    // Structure types: 0 from a model file, an item or a copy; 1 house,
    // 2 building, 3 tree, 4 test shape.
    static constexpr int kTypeModelFile = 0;
    static constexpr int kTypeHouse = 1;
    static constexpr int kTypeBuilding = 2;
    static constexpr int kTypeTree = 3;
    static constexpr int kTypeTestShape = 4;

    // A structure of a model file (type 0).
    GameAppStructureNode(const char *modelPath, int32_t shapeType, bool randomRotation, GLKVector3 position,
                         GLKVector3 fitSize, float mass);
    // A structure of the type's next model variant.
    GameAppStructureNode(int type, int32_t shapeType, bool randomRotation, GLKVector3 position, GLKVector3 fitSize,
                         float mass);
    // A structure to be read from a "strc" item at set-up (data may be null).
    GameAppStructureNode(const uint8_t *data, int64_t length);
    // A structure to be read from an item file: nothing is kept from a file
    // that is missing, shorter than 41 bytes or bigger than the item cap.
    explicit GameAppStructureNode(const char *itemFilePath);
    // A copy of the source, moved by the offset once it is set up.
    GameAppStructureNode(const GameAppStructureNode *source, GLKVector3 offset);
    ~GameAppStructureNode() override;

    const char *getClassName() const override { return "GameAppStructureNode"; }

    using BPModelBody::update;
    void update(GLES2Renderer *renderer, float timeStep) override;
    void drawGL(GLES2Renderer *renderer, GLKMatrix4 parentMatrix) override;
    void select() override;
    void deselect() override;
    bool clickBegin(GLES2Renderer *renderer, GLKVector3 point) override;
    void dragEnd(GLES2Renderer *renderer, GLKVector3 point) override;
    void scaleBy(float factor) override;
    void setupOnGLThread() override;
    void recordContact(BPNode *other) override;

    // ---- virtual operations, in slot order ----
    virtual void setPlacementOffset(float x, float y, float z);
    // The model matrix of body, with its model's own upright turn.
    virtual void getStructureModelMatrix(GLKMatrix4 &out, const BPModelBody *body) const;
    // out becomes the node's "strc" item (while an item waits for set-up,
    // that item as it came).
    virtual bool archiveItem(std::string &out) const;
    // Applies a "strc" item. False for null or short data, another tag, a
    // non-finite scale, a position outside the world or a fit size larger
    // than the world (the node is then unchanged);
    // false too when the model cannot be found: in a world the node's removal
    // is queued, outside one its maker deletes it.
    virtual bool unarchiveItem(const uint8_t *data, int64_t length);
    virtual void requestTerrainPlacement() { _terrainPlacementRequested = true; }
    // Sets the structure down on the ground under it.
    virtual void placeOnTerrain();
    // The full path of a plain name in the structure model folder when that
    // file exists; else empty.
    virtual const char *getStructureModelFilePath(const char *name, std::string &out) const;
    // The path of the type's next variant (types 1..4 advance their counter).
    virtual const char *getNextModelFilePath(int type, std::string &out) const;
    virtual const char *getModelFilePathByType(int type, int variant, std::string &out) const;
    virtual bool hasProceduralModel() const { return false; }
    virtual const char *getProceduralModelName() const { return ""; }
    virtual void buildProceduralModel() {}
    virtual void applyCollisionFilter();

    int getStructureType() const { return _type; }
    bool isRandomRotation() const { return _randomRotation; }
    bool hasPendingItem() const { return !_pendingItem.empty(); }
    // The position and fit size the waiting item gives; false without one
    // or for one that is short, of another tag, not finite there or fitted
    // larger than the world.
    bool getPendingItemPlace(GLKVector3 *position, GLKVector3 *fitSize) const;
    // Whether a "strc" item of at least kItemHeadSize bytes stands inside the
    // world and is fitted no larger than it; prints the reader's error line
    // naming the item when not.
    static bool isItemInsideWorld(const uint8_t *data);
    GLKVector3 getPlacementOffset() const { return _placementOffset; }
    bool isTerrainPlacementRequested() const { return _terrainPlacementRequested; }

    // ---- the registry of live structures ----
    static bool isLiveStructureNode(const void *node);
    static void collectStructureNodes(std::vector<GameAppStructureNode *> &out);
    static void requestTerrainPlacementForAll();
    static void applyPendingTerrainPlacement();
    // True while a world-wide placement waits or a structure in the world
    // still has its terrain-placement flag (its next update moves it).
    static bool isTerrainPlacementPending(const GLES2World *world);
    // The ground under (x, z) that things are set down on: the world's VTF
    // terrain with GL 3 or later, else the highest railway terrain; 0 where
    // neither answers.
    static float getGroundHeightAt(GLES2World *world, float x, float z);

    // ---- the "Strc" section ----
    static bool archiveStructureSection(GameAppBPWorld *world, std::string &out);
    static bool unarchiveStructureSection(GameAppBPWorld *world, const uint8_t *data, int64_t length);

    // The contact sound of the scenery: sound 3 when a train runs into body,
    // at most once in 2 seconds for the same train; the contact is noted.
    static void recordTrainContact(BPCollisionBody *body, BPNode *other);

private:
    void registerStructure();
    // Queues the node's removal from its world; false outside one.
    bool leaveWorld();

    int _type = 0;
    bool _randomRotation = false;
    bool _terrainPlacementRequested = false;
    std::string _pendingItem;
    GLKVector3 _placementOffset = {{0.0f, 0.0f, 0.0f}};
    // The pose last read from an item, written back exactly while the body
    // has not moved it (the body hands it back through a matrix, a few bits off).
    GameAppItemRecord::StoredPose _storedPose;
};
