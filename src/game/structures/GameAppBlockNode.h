// A toy building block the user drops into the world: a textured cube, a
// textured ball or a two-coloured polyhedron, each a physics body that falls
// and tumbles. Its kind chooses body type, size, texture and face colours. It
// is saved as a 68-byte "blck" item, and all blocks of a world together as
// the layout's "Blck" section.
#pragma once

#include "game/base/GameAppItemRecord.h"
#include "physics/BPBlock.h"

#include <cstdint>
#include <string>
#include <vector>

class GameAppBPWorld;

class GameAppBlockNode : public BPBlock {
public:
    static constexpr int kItemSize = 68;
    static constexpr int kSectionHeaderSize = 40;
    static constexpr int kKindBox = 0;
    static constexpr int kKindBall = 1;
    static constexpr int kKindPolyhedron = 2;
    // How far a new block starts above where it is placed: 0.75 of its height.
    static constexpr float kLiftFactor = 0.75f;

    // A new block of the kind: it starts lifted above the position with a
    // random rotation at set-up.
    GameAppBlockNode(int kind, GLKVector3 position, float mass);
    // A block read from a "blck" item (data may be null): it keeps the saved
    // position, rotation and scale. Data shorter than an item gives a kind-0
    // block at the origin.
    GameAppBlockNode(const uint8_t *data, int64_t length);
    ~GameAppBlockNode() override;

    const char *getClassName() const override { return "GameAppBlockNode"; }

    void drawVertexBuffer(bool wireframe) override;
    void setupOnGLThread() override;
    // Sound 3 when a train runs into the block, as the structures do.
    void recordContact(BPNode *other) override;

    // ---- virtual operations, in slot order ----
    // out becomes the node's 68-byte item.
    virtual bool archiveItem(std::string &out) const;
    // False for null data, a short item, another tag or a non-finite
    // position or scale (the node is then unchanged).
    virtual bool unarchiveItem(const uint8_t *data, int64_t length);
    virtual void applyCollisionFilter();
    virtual void applyKindAppearance();
    // One colour of the ten-colour table, picked with rand().
    virtual GLKVector3 pickRandomColor() const;
    // Draws the buffer part by part in the face colours; false without the
    // GL state or the buffer.
    virtual bool drawWithFaceColors(bool wireframe);

    // A new block that no physics step will drop (the step is off) is set
    // down at set-up standing upright on the ground under its position,
    // instead of lifted and turned at random to fall and tumble.
    void setRestOnGround(bool flag) { _restOnGround = flag; }

    int getKind() const { return _kind; }
    bool isFromItem() const { return _fromItem; }
    const std::vector<GLKVector3> &getFaceColors() const { return _faceColors; }
    // The table colour at index (0..9, wrapped), components 0..1.
    static GLKVector3 GetRandomColor(int index);

    // ---- the "Blck" section ----
    static bool archiveBlockSection(GameAppBPWorld *world, std::string &out);
    static bool unarchiveBlockSection(GameAppBPWorld *world, const uint8_t *data, int64_t length);

private:
    int _kind = 0;
    // Blocks read from an item keep their saved place: no lift, no new rotation.
    bool _fromItem = false;
    bool _placed = false;
    bool _restOnGround = false;
    std::vector<GLKVector3> _faceColors;
    // The pose last read from an item or fixed at set-up. The body hands its
    // pose back through a matrix, a few bits off; while the block stands
    // where it was put, the item keeps these exact values, so a layout saved
    // again without change is saved byte for byte the same.
    GameAppItemRecord::StoredPose _storedPose;
    GameAppItemRecord::LiveCount<GameAppBlockNode> _liveCount;
};
