// The path pipe that turns a track path into a railway: its segments are the
// cross-section of the track style in the program-wide rail parameter block,
// sleepers (ties) are added to its vertex buffer as one named part, and it
// answers positions, frames and special times along the track for each lane.
// It also sweeps the arched tube of a tunnel into another node's buffer.
#pragma once

#include "physics/BPPathPipe.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CGLESGeometryPath;
class CGLESVertexBuffer;

// The rail parameter block: one instance for the whole program, read and
// replaced whole.
struct BPRailwayParam {
    int32_t type = 0; // track style 0..3
    float track_width = 2.5f;
    float rail_size = 0.25f;
    float rail_offset = -0.0f;
    float rail_color[3] = {0.5f, 0.5f, 0.5f};
    float reserved0 = 0.0f;
    float texture_repeat[2] = {1.0f, 1.0f};
    float reserved1[2] = {0.0f, 0.0f};
    float texture_rect[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    int32_t lane_count = 1;
    float time_unit = 1.0f;
    float tie_density = 1.0f;
    float tie_color[3] = {0.47f, 0.2f, 0.06f};
    float tie_size = 0.25f;
    float reserved2 = 0.0f;
};
static_assert(sizeof(BPRailwayParam) == 24 * 4, "the rail block is 24 four-byte fields");

// The arched tube of a tunnel.
struct BPRailwayTunnelParam {
    float offset[2] = {0.0f, 0.0f};
    float width = 0.0f;
    float height = 0.0f;
    float radius = 0.0f;
    float segment_length = 0.0f;
    float outline_count = 0.0f;
    uint8_t smooth_normals = 0;
    float thickness = 0.0f;
    uint8_t caps_only = 0;
    float texture_repeat[2] = {1.0f, 1.0f};
};

class BPRailwayPathPipe : public BPPathPipe {
public:
    // Takes the path (owned).
    BPRailwayPathPipe(CGLESGeometryPath *path, bool uprightFrame, GLKVector3 position);
    // The path comes later from the subclass.
    explicit BPRailwayPathPipe(GLKVector3 position);
    ~BPRailwayPathPipe() override;

    const char *getClassName() const override { return "BPRailwayPathPipe"; }

    // ---- the rail parameter block ----
    // A copy; its tie density is 1 for style 0, else 0.
    static void getParameters(BPRailwayParam &out);
    // The same copy, returned.
    static BPRailwayParam parameters();
    // The block's track width.
    static float trackWidth();
    static void setParameters(const BPRailwayParam &param);
    static void setParameterType(int32_t type);
    // The lateral offset of a lane's centre from the track's centre line
    // (lane 0 on the binormal's negative side); 0 with fewer than two lanes.
    static float getLaneOffset(int lane);
    static float getLaneWidth();
    // Half the rail size plus the tie size for style 0, else 0.
    static float getMinimumTrackHeight();

    // ---- tunnels ----
    static void makeTunnelParams(BPRailwayTunnelParam &out);
    // Sweeps the tube over start..end of a railway pipe into the buffer (side
    // faces with sides, end frames with caps); false when nothing was swept.
    static bool buildTunnelStructure(GLES2Node *node, const BPRailwayTunnelParam &param, CGLESVertexBuffer *buffer,
                                     bool sides, bool caps, float startTime, float endTime);

    // ---- node overrides ----
    using BPPathPipe::update;
    void update(GLES2Renderer *renderer, float timeStep) override;
    // Segments from the rail block (collidable when collisions are enabled),
    // sample density from its time unit, no structures, special times unset.
    void resetNode() override;
    void setupOnGLThread() override;
    // A failed draw puts the node back on the set-up list.
    void drawVertexBuffer(bool lines) override;
    bool setupPipeVertexBuffer(CGLESVertexBuffer *buffer) override;

    // ---- special times, cached until the next reset ----
    virtual float getValleyTime();
    virtual float getClimbStartTime();
    virtual float getDescentStartTime();

    // ---- lanes ----
    virtual GLKVector3 getLanePosition(int lane, float time);
    virtual GLKVector3 getLaneTangent(int lane, float time);
    virtual GLKVector3 getLaneNormal(int lane, float time);
    virtual GLKVector3 getLaneBinormal(int lane, float time);
    virtual GLKQuaternion getLaneQuaternion(int lane, float time);
    // The lane's own path, or null (then the lane follows the pipe's path).
    virtual CGLESGeometryPath *getStructure(int index);
    virtual GLKVector3 getRailWorldPosition(float time) const;

    // ---- cross-sections ----
    virtual void buildSegmentParams(std::vector<BPPathPipeParam> &segments, bool collidable);
    virtual void addRailSegmentParams(std::vector<BPPathPipeParam> &segments, bool collidable);
    virtual void addWalledBedSegmentParams(std::vector<BPPathPipeParam> &segments, bool collidable);
    virtual void addBandSegmentParams(std::vector<BPPathPipeParam> &segments, bool collidable);
    virtual void addLaneSegmentParams(std::vector<BPPathPipeParam> &segments, bool collidable);
    virtual void setupMaterial();
    virtual const char *getTiePartName() const { return "RrailroadTie"; }
    virtual void addTieVertices(CGLESVertexBuffer *buffer);
    // The ties into a range of that name, each a box; the top face is left
    // out of a tie whose top's normal has a y above upFacing (a value of 1 or
    // more keeps every face).
    void addTieRange(CGLESVertexBuffer *buffer, const std::string &name, float upFacing);
    virtual float calcValleyTime();
    virtual float calcDescentStartTime();
    virtual void createStructures() {}
    virtual void deleteStructures();

    // The sample of the pipe's world positions at whole times that lies
    // within half the track width plus the radius of the query point (x and
    // z only). Mode 0 the first, 1 the lowest below the query, 2 the highest.
    bool findNearPathPoint(GLKVector3 *out, int mode, GLKVector3 query, float radius) const;

protected:
    // Drops the body and the buffer and names a new one (a released buffer may
    // stay registered until it is purged), then waits for set-up again. With
    // keepBody the body stays until set-up hands over the new one (its shape
    // owns its points, so it outlives the old path and buffer).
    void renewVertexBuffer(bool keepBody = false);

    std::vector<std::unique_ptr<CGLESGeometryPath>> _structures;
    float _valley_time = -1.0f;
    float _descent_start_time = -1.0f;
    float _climb_start_time = -1.0f;
};
