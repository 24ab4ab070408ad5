// A group of loose blocks built in one go: a random pile, a ring tower of
// bricks or blocks, a tapering dome or a twisted stack of boards. Every block
// is a rigid body of its own, so the structure collapses and tumbles; the
// group passes collision settings on to all of them.
#pragma once

#include "physics/BPNodeGroup.h"

#include <cstdint>

class BPBlockStructure : public BPNodeGroup {
public:
    BPBlockStructure(GLKVector3 position, GLKQuaternion rotation, float scale);
    ~BPBlockStructure() override;

    const char *getClassName() const override { return "BPBlockStructure"; }

    using BPNodeGroup::update;
    // Runs only once the group has been set up.
    void update(GLES2Renderer *renderer, float timeStep) override;
    // Marks the group as set up; the blocks set themselves up.
    void setupOnGLThread() override;
    int actionPhysics() override { return 0; }
    virtual void setupStructure() {}

    // Each builder makes a structure at the position (identity rotation,
    // scale 1) and fills it; the caller adds it to a world. A null colour
    // gives every block its own random colour.
    static BPBlockStructure *createRandomPile(int32_t count, GLKVector3 position);
    // Mode: a block type, or 25 for a random shape per block.
    static BPBlockStructure *createBlockPile(int32_t count, int32_t mode, GLKVector3 position, float size);
    static BPBlockStructure *createBrickTower(int32_t rows, const GLKVector3 *colour, GLKVector3 position,
                                              float radius);
    static BPBlockStructure *createBlockTower(int32_t rows, const GLKVector3 *colour, GLKVector3 position,
                                              float radius);
    static BPBlockStructure *createDome(int32_t rows, const GLKVector3 *colour, GLKVector3 position, float radius);
    static BPBlockStructure *createSpiralStack(int32_t count, const GLKVector3 *colour, GLKVector3 position);

    // Fill functions; nothing for a null structure, a count of 0 or less, or
    // a block width or depth of 0 or less.
    static void buildRingWall(BPBlockStructure *structure, int32_t rows, const GLKVector3 *colour, float radius,
                              GLKVector2 blockSize, float depth, float gap);
    static void buildDome(BPBlockStructure *structure, int32_t rows, const GLKVector3 *colour, float radius,
                          GLKVector2 blockSize, float depth);
    static void buildSpiralStack(BPBlockStructure *structure, int32_t count, const GLKVector3 *colour,
                                 GLKVector2 blockSize, float height);
};
