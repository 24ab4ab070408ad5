// The bridge under a railway pipe: piers standing on the ground plane wherever
// the track runs above it, and girders spanning between them, in the shapes
// and sizes of one parameter record. The builder is static and works on any
// record and any open vertex buffer; the structure uses it for its own buffer,
// once per bridge interval of its pipe.
#pragma once

#include "physics/BPPathPipeStructure.h"
#include "railway/BPRailwayBridgePierParam.h"

#include <cstdint>
#include <vector>

class BPRailwayPathPipe;
class CGLESVertexBuffer;
class GLES2Node;

class BPRailwayBridgePier : public BPPathPipeStructure {
public:
    // The width goes to both girder_width and pier_width; size is
    // (pier_length, girder_height); the record is normalised.
    BPRailwayBridgePier(BPPathPipe *pipe, int32_t pierKind, int32_t girderKind, int32_t segmentCount,
                        int32_t ringSegments, int32_t spanSegments, GLKVector2 size, float width, float taper,
                        float spacing, GLKVector2 textureScale, float barScale, bool skipSteep);
    // The record is taken as it is.
    BPRailwayBridgePier(BPPathPipe *pipe, const BPRailwayBridgePierParam &param);
    ~BPRailwayBridgePier() override;

    const char *getClassName() const override { return "BPRailwayBridgePier"; }

    void addStructureVertices(CGLESVertexBuffer *buffer, float startTime, float endTime) override;
    // Releases the buffer and queues the node to build its geometry anew
    // under a new name.
    virtual void rebuildStructure();
    // The stretches of the pipe where its rail is above the ground, sampled
    // at whole times, as (start, end) pairs; kept on first use, and from then
    // on the structure's intervals.
    virtual void getBridgeTimes(BPPathPipe *pipe, const BPRailwayBridgePierParam &param, std::vector<float> &out);

    const BPRailwayBridgePierParam &getParam() const { return _param; }

    // ---- the builder ----
    // Piers and girders over start..end of a live railway pipe node.
    static void buildBridgeStructure(GLES2Node *node, const BPRailwayBridgePierParam &param, CGLESVertexBuffer *buffer,
                                     float startTime, float endTime);
    // The height of the girders' top edge over the track, along its normal.
    static float getGirderOffset(const BPRailwayBridgePierParam &param);
    // The pipe times the piers stand at: both ends, and steps between them no
    // longer than the pier spacing. Empty when the track is not high enough.
    static void calcPierTimes(const BPRailwayPathPipe *pipe, const BPRailwayBridgePierParam &param, float startTime,
                              float endTime, std::vector<float> &out);
    // One outline per kept span (four points per cross-section: p0 and p3 the
    // top corners, p1 and p2 below them), its highest track point, and the
    // points the piers stand under (one more than the outlines).
    static void calcSpanOutlines(const BPRailwayPathPipe *pipe, const BPRailwayBridgePierParam &param,
                                 const std::vector<float> &pierTimes, float offset,
                                 std::vector<std::vector<GLKVector3>> &outlines, std::vector<GLKVector3> &topPoints,
                                 std::vector<GLKVector3> &pierPoints);
    static void calcSpanOutline(const BPRailwayPathPipe *pipe, const BPRailwayBridgePierParam &param, float startTime,
                                float endTime, float offset, bool arch, std::vector<GLKVector3> &out);
    static void addPiers(const BPRailwayPathPipe *pipe, const BPRailwayBridgePierParam &param,
                         CGLESVertexBuffer *buffer, const std::vector<GLKVector3> &pierPoints,
                         const std::vector<float> &pierTimes);
    static void addGirders(const BPRailwayBridgePierParam &param, CGLESVertexBuffer *buffer,
                           const std::vector<std::vector<GLKVector3>> &outlines,
                           const std::vector<GLKVector3> &topPoints);

    // ---- the shapes ----
    // One pier under the point, standing on the ground, turned to the track.
    static void addPierVertices(const BPRailwayBridgePierParam &param, CGLESVertexBuffer *buffer, GLKVector3 point,
                                float tangentX, float tangentZ, float binormalX, float binormalZ);
    static void addColumnPierVertices(const BPRailwayBridgePierParam &param, CGLESVertexBuffer *buffer, int sides,
                                      GLKVector2 size, float depth, GLKVector3 centre, GLKQuaternion rotation,
                                      float taper, GLKVector2 textureScale);
    static void addFramePierVertices(const BPRailwayBridgePierParam &param, CGLESVertexBuffer *buffer, int sides,
                                     GLKVector2 size, float depth, GLKVector3 centre, GLKQuaternion rotation,
                                     GLKVector2 textureScale);
    // The rear face's edges outside first..last (the edge range of
    // CGLESGeometryFrame::addRectFrameRangeVertices).
    static void addBentPierVertices(const BPRailwayBridgePierParam &param, CGLESVertexBuffer *buffer, int sides,
                                    GLKVector2 size, float depth, GLKVector3 centre, GLKQuaternion rotation, int first,
                                    int last, GLKVector2 textureScale);
    static void addPostPierVertices(const BPRailwayBridgePierParam &param, CGLESVertexBuffer *buffer, int sides,
                                    GLKVector2 size, float depth, GLKVector3 centre, GLKQuaternion rotation,
                                    GLKVector2 textureScale);
    static void addLadderPierVertices(const BPRailwayBridgePierParam &param, CGLESVertexBuffer *buffer, int sides,
                                      GLKVector2 size, float depth, GLKVector3 centre, GLKQuaternion rotation,
                                      GLKVector2 textureScale);
    static void addTowerPierVertices(const BPRailwayBridgePierParam &param, CGLESVertexBuffer *buffer, int sides,
                                     GLKVector2 size, float depth, GLKVector3 centre, GLKQuaternion rotation,
                                     float taper, float levelHeight, GLKVector2 textureScale);
    // The girders of one span: frames, then bars, each on its own copy of
    // the outline.
    static void addGirderSpan(const BPRailwayBridgePierParam &param, CGLESVertexBuffer *buffer,
                              const std::vector<GLKVector3> &outline, GLKVector3 topPoint);
    static void addGirderFrames(const BPRailwayBridgePierParam &param, CGLESVertexBuffer *buffer,
                                std::vector<GLKVector3> outline, float textureOffset);
    static void addGirderBars(const BPRailwayBridgePierParam &param, CGLESVertexBuffer *buffer,
                              std::vector<GLKVector3> outline, GLKVector3 topPoint, float textureOffset);
    static float getBarRadius(const BPRailwayBridgePierParam &param);

    // Counts of sides, segments and levels stop here.
    static constexpr int32_t MAX_COUNT = 256;
    // A bridge stops adding pieces once its buffer holds this many vertices.
    static constexpr size_t MAX_VERTICES = 1000000;
    // The most piers one bridge interval gets.
    static constexpr int32_t MAX_PIERS_PER_INTERVAL = 1024;

protected:
    BPRailwayBridgePierParam _param;
};
