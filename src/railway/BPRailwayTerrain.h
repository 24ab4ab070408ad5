// The ground the railway stands on: a height surface that every part of the
// system can ask for the ground height at a point, and that can cut itself
// down to the tracks. In terrain mode 1 its mesh is lowered wherever a track
// runs below the ground, so that no track is buried. Every terrain is entered
// in one program-wide registry.
#pragma once

#include "physics/BPHeightSurface.h"

#include <cstdint>
#include <vector>

class BPRailwayPathPipe;

class BPRailwayTerrain : public BPHeightSurface {
public:
    // Mode 1 follows the tracks; any other mode is a plain height surface.
    static constexpr int32_t kModeFollowTracks = 1;

    // Not queued for set-up: a subclass fills it and queues it.
    BPRailwayTerrain();
    BPRailwayTerrain(int32_t columns, int32_t rows, const std::vector<float> &heights, int32_t mode, GLKVector2 size,
                     float sizeZ, GLKVector2 centre, float centreZ, GLKVector2 textureScale);
    BPRailwayTerrain(int32_t columns, int32_t rows, const char *imagePath, int32_t mode, GLKVector2 size, float sizeZ,
                     GLKVector2 imageStart, GLKVector2 imageEnd, GLKVector2 centre, float centreZ,
                     GLKVector2 textureScale);
    BPRailwayTerrain(int32_t columns, int32_t rows, const std::vector<GLKVector3> &vertices,
                     const std::vector<GLKVector3> &normals, int32_t mode, GLKVector2 size, float sizeZ,
                     GLKVector2 textureScale);
    ~BPRailwayTerrain() override;

    const char *getClassName() const override { return "BPRailwayTerrain"; }

    void setRotation(GLKQuaternion rotation) override;
    void rotate(GLKQuaternion rotation) override;
    void dragEnd(GLES2Renderer *renderer, GLKVector3 point) override;
    // Releases mesh and buffer and queues a new set-up.
    void releaseVertexBuffer() override;
    // In mode 1 the mesh is cut down to the tracks.
    CGLESHeightMesh *createHeightMesh() override;

    virtual int32_t getTerrainMode() const { return _terrain_mode; }
    // Cuts the ground again at the next set-up (after tracks changed).
    virtual void rebuildTerrain();
    // out = the query point, lowered to the lowest sample of the pipes within
    // reach of it when that is below it; true when it was lowered.
    virtual bool lowerToTracks(const std::vector<BPRailwayPathPipe *> &pipes, GLKVector3 *out, GLKVector3 query,
                               float radius) const;

    // ---- the registry ----
    static bool isValidTerrain(const void *terrain);
    static void getTerrainList(std::vector<BPRailwayTerrain *> &out);
    static BPRailwayTerrain *getTerrainAt(int index);
    // The highest world height of the terrains covering (x, z), never below
    // 0; false when none covers it.
    static bool getMaxHeightAt(float *height, float x, float z);
    static GLKVector3 getTerrainPoint(float x, float z);

    // The radius the cut adds to half the track width: 2 lane widths.
    static float getCutRadius();
    // The horizontal reach of the cut from each track sample.
    static float getCutReach();

protected:
    // The pipes the cut follows: every track proxy whose first piece lives.
    virtual void collectTrackPipes(std::vector<BPRailwayPathPipe *> &out) const;

private:
    void enterRegistry();
    // Deletes the mesh and releases the node's buffer.
    void releaseMeshAndBuffer();

    int32_t _terrain_mode = 0;
};
