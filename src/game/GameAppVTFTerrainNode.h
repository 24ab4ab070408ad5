// The editable landscape of the game world (GL 3 or later): a plane of 60 x 60
// cells over 300 x 50 x 300 units whose base level lies on y = 0. Until its
// height editing exists it is flat at height 0, owns no frame buffers and
// draws nothing.
#pragma once

#include "physics/BPPlaneSurface.h"

class CGLESFrameBuffer;

class GameAppVTFTerrainNode : public BPPlaneSurface {
public:
    GameAppVTFTerrainNode();
    ~GameAppVTFTerrainNode() override;

    const char *getClassName() const override { return "GameAppVTFTerrainNode"; }
    void drawGL(GLES2Renderer *renderer, GLKMatrix4 parentMatrix) override;

    // The height of the terrain at (x, z) into out; answers whether it has one.
    virtual bool getHeightAt(float *out, float x, float z) const;
    virtual void clearHeight(bool readBack, bool queued);
    virtual CGLESFrameBuffer *getHoleMaskFrameBuffer() const { return nullptr; }
    virtual float getBaseLevel() const { return _baseLevel; }

    // The base level of a terrain: the colour level of world height 0.
    static float calcBaseLevel(GLKVector3 position, GLKVector3 size);
    // Height 0 first, then the node's answer; false for a null node.
    static bool getTerrainHeightAt(const GameAppVTFTerrainNode *node, float *out, float x, float z);

private:
    float _baseLevel = 0.0f;
};
