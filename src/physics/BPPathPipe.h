// A static rigid body laid along a path. Each segment record is an outline of
// a few points swept along the path: into one named range of the pipe's vertex
// buffer for drawing, and into convex hulls of one compound shape for
// collisions. The pipe also answers path questions in local and world terms;
// iterators, structures and cars move along it.
#pragma once

#include "physics/BPRigidBody.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class CGLESGeometryPath;
class CGLESVertexBuffer;
class btCompoundShape;

// One segment of a pipe, copied by value into the pipe's list.
struct BPPathPipeParam {
    int32_t kind = 0;
    float radius = 0.5f;
    float width = 1.0f;
    float height = 1.0f;
    float offset_x = 0.0f;
    float offset_y = 0.0f;
    float color[3] = {1.0f, 1.0f, 1.0f};
    float texture_repeat[2] = {1.0f, 1.0f};
    float texture_rect[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    uint8_t hidden = 0;
    uint8_t collides = 1;
    // 4 a rectangle, 3 a triangle, 5 or more a circle (height <= 0) or an arch.
    int32_t outline_count = 4;
    uint8_t smooth_normals = 0;
    uint8_t no_caps = 0;
    uint8_t caps_only = 0;
    // Negative: the path start / end.
    float start_time = -1.0f;
    float end_time = -1.0f;
    float thickness = -1.0f;
    uint8_t textured = 0;
    float texture_scale[2] = {1.0f, 1.0f};
    // Only this outline edge gets a side face; -1 all of them.
    int32_t edge_index = -1;

    // The largest outline a sweep takes.
    static constexpr int32_t MAX_OUTLINE_COUNT = 64;
};

class BPPathPipe : public BPRigidBody {
public:
    explicit BPPathPipe(GLKVector3 position);
    // Takes the path (owned from here on) and copies the segments.
    BPPathPipe(CGLESGeometryPath *path, const std::vector<BPPathPipeParam> &segments, bool uprightFrame,
               GLKVector3 position, float sampleDensity);
    ~BPPathPipe() override;

    const char *getClassName() const override { return "BPPathPipe"; }

    void setupOnGLThread() override;
    void drawVertexBuffer(bool lines) override;
    void setupPhysics() override;

    // ---- drawing ----
    // A negative filter draws every segment not hidden; otherwise the segments
    // of that kind, hidden or not.
    virtual bool drawSegments(bool lines, int kindFilter);

    // ---- path forwarding (defaults without a path) ----
    virtual bool isLoop() const;
    virtual bool getPathFlag() const;
    virtual void pipeHook() {}
    virtual GLKVector3 getGeometrySize() const { return _geometry_size; }
    virtual GLKVector3 getGeometryCenter() const { return _geometry_center; }
    virtual GLKVector3 getGeometryMin() const { return _geometry_min; }
    virtual GLKVector3 getGeometryMax() const { return _geometry_max; }
    // Height extremes in local space, sampled on first demand.
    virtual GLKVector3 getHighestPoint() const;
    virtual GLKVector3 getLowestPoint() const;
    virtual GLKVector3 getStartPosition() const;
    virtual GLKVector3 getPositionAtTimeOne() const;
    virtual GLKVector3 getEndPosition() const;
    virtual float getHighestPointTime() const;
    virtual float getLowestPointTime() const;
    // Local positions at the whole times 0, 1, 2, ... up to the end time.
    virtual int collectSamplePositions(std::vector<GLKVector3> &out) const;
    virtual bool isNearPath(GLKVector3 worldPosition) const;
    // One wrap on a loop, then clamped to 0..end time.
    virtual float getNormalizeTime(float time) const;
    virtual GLKVector3 getWorldTimePosition(float time) const;
    virtual GLKVector3 getNearestWorldPosition(GLKVector3 worldPosition, float searchStep, float acceptDistance) const;
    virtual float getNearestTime(GLKVector3 worldPosition, float searchStep, float acceptDistance) const;
    virtual bool isValidPath() const;
    virtual float getPathLength() const;
    virtual float calcTimeUnit() const;
    virtual GLKVector3 getTimePosition(float time) const;
    virtual GLKVector3 getTimeNormal(float time) const;
    virtual GLKVector3 getTimeBinormal(float time) const;
    virtual GLKVector3 getTimeTangent(float time) const;
    virtual GLKQuaternion getTimeQuaternion(float time) const;
    virtual float getEndTime() const;
    virtual float calcSampledLength(bool horizontal, float fromTime, float toTime, float step) const;
    virtual float getHeightRange(float &lowestTime, float &highestTime, float fromTime, float toTime, float step) const;
    virtual float getTimeLength(float time) const;
    virtual float getTimeAfterDistance(float time, float distance) const;
    virtual bool moveTimeByDistance(float time, float distance, float &outTime, float &outDistance) const;

    // ---- segments ----
    virtual bool getSegment(int index, BPPathPipeParam &out) const;
    virtual int getSegmentCount() const { return static_cast<int>(_segments.size()); }
    virtual bool getSegmentFlag(int index) const;
    virtual void setSegmentFlag(int index, uint8_t flag);

    // ---- geometry and shapes ----
    // Sweeps one outline from start to end in steps: side faces (sides), end
    // frames at the start and the end (caps), one ring per step.
    virtual bool sweepSegmentVertices(bool sides, bool caps, CGLESVertexBuffer *buffer, const BPPathPipeParam &segment,
                                      float startTime, float endTime, float step);
    // The same rings as sweepSegmentVertices, fewer of them: a ring is left
    // out where every point of its outline lies within tolerance of the face
    // drawn past it between the rings kept on either side, and no face spans
    // more than maxSpan between the centres of its two rings. A run broken by
    // an excluded range or an outline that cannot be placed keeps its ends.
    // Side faces whose normal's y exceeds upFacing are left out (a value of
    // 1 or more keeps them all; a segment with a wall thickness keeps all).
    bool sweepCoarseSegmentVertices(bool sides, bool caps, CGLESVertexBuffer *buffer, const BPPathPipeParam &segment,
                                    float startTime, float endTime, float step, float tolerance, float maxSpan,
                                    float upFacing);
    // addSegmentVertices through the coarse sweep, into a range of that name.
    bool addCoarseSegmentVertices(CGLESVertexBuffer *buffer, int index, const std::string &name, float tolerance,
                                  float maxSpan, float upFacing);
    virtual void createUniqueName(std::string &out) const;
    virtual void createMarkerName(int index, std::string &out) const;
    virtual void onPathGeometryBuilt() {}
    virtual void calcHeightExtremes() const;
    virtual void buildPathGeometry();
    virtual bool setupPipeVertexBuffer(CGLESVertexBuffer *buffer);
    virtual bool addSegmentVertices(CGLESVertexBuffer *buffer, int index);
    virtual btCompoundShape *addPathPipeCollisionShape();
    virtual bool addSegmentCollisionShape(btCompoundShape *compound, const BPPathPipeParam &segment, float startTime,
                                          float endTime, float step);
    virtual void addConvexHullShape(btCompoundShape *compound, int count, const GLKVector3 *outlineA,
                                    const GLKVector3 *outlineB);
    // A sweep makes one ring of vertices per sample step, and at most this
    // many however long the path: a step never shrinks below end time / this.
    static constexpr int kMaxSampleCount = 4096;
    virtual float getUnitTimeStep() const;
    virtual float getSampleStep() const;
    virtual GLKVector3 getSegmentOffset(int kind, float time) const;
    virtual bool isTimeInExcludedRange(int kind, float time) const;

    // ---- debug frames: normal, binormal and tangent at whole times ----
    virtual void setupDebugFrames();
    virtual void rebuildDebugFrames();
    virtual void releaseDebugFrames();
    virtual void drawDebugFrames();

    // ---- plain accessors ----
    CGLESGeometryPath *getPath() const { return _path.get(); }
    float getSampleDensity() const { return _sample_density; }
    bool isUprightFrame() const { return _upright_frame != 0; }
    const std::string &getDebugVertexBufferName() const { return _debug_vertex_buffer_name; }

protected:
    // Draws the range of that name of the pipe's buffer. The range is looked
    // up once and kept under the slot number while the buffer and the name
    // stay the same, so that drawing does no lookup by name.
    void drawCachedRange(CGLESVertexBuffer *buffer, size_t slot, const std::string &name);
    // Draws count vertices of the buffer from first: the whole run here; a
    // pipe may leave parts of it out.
    virtual void drawPipeVertices(CGLESVertexBuffer *buffer, int mode, int64_t first, int64_t count);
    // The outline of every triangle of the buffer (the wireframe); a pipe
    // whose buffer also holds other forms of its geometry outlines one.
    virtual void drawPipeOutlines(CGLESVertexBuffer *buffer);
    // Replaces the owned path (the old one is deleted).
    void setPath(CGLESGeometryPath *path);
    void setSegments(const std::vector<BPPathPipeParam> &segments);

    std::string _debug_vertex_buffer_name;
    std::vector<BPPathPipeParam> _segments;
    float _sample_density = 1.0f;
    uint8_t _upright_frame = 0;
    std::vector<std::pair<float, float>> _excluded_ranges;
    std::unique_ptr<CGLESGeometryPath> _path;

private:
    // The outline of a segment at a time (local space); false when it cannot
    // be placed.
    bool calcSegmentOutline(const BPPathPipeParam &segment, float normalizedTime, GLKVector3 *out) const;
    // Walks a segment's sweep from start to end in steps: visit(a, b, okA, okB,
    // atStart, last) gets the outlines at both ends of each step (b is carried
    // into the next step as its a) and whether each could be placed; the last
    // step ends exactly at the end time. gap() is called for each step inside
    // an excluded range. False when the step is too small for the span.
    template <typename Gap, typename Visit>
    bool walkSweepSteps(const BPPathPipeParam &segment, float startTime, float endTime, float step, const char *caller,
                        Gap &&gap, Visit &&visit) const;
    // The marker name of a segment, kept so that drawing builds no strings.
    const std::string &markerNameOf(int index);

    GLKVector3 _geometry_size = {{0.0f, 0.0f, 0.0f}};
    GLKVector3 _geometry_center = {{0.0f, 0.0f, 0.0f}};
    GLKVector3 _geometry_min = {{0.0f, 0.0f, 0.0f}};
    GLKVector3 _geometry_max = {{0.0f, 0.0f, 0.0f}};
    mutable GLKVector3 _highest_point;
    mutable GLKVector3 _lowest_point;
    mutable float _highest_point_time;
    mutable float _lowest_point_time;
    std::vector<std::string> _marker_names;
    struct CachedRange {
        std::string name;
        int mode = 0;
        int64_t first = 0;
        int64_t count = 0;
        bool found = false;
    };
    std::vector<CachedRange> _range_cache;
    const CGLESVertexBuffer *_range_cache_buffer = nullptr;
    uint64_t _range_cache_generation = 0;
    CGLESVertexBuffer *_debug_vertex_buffer = nullptr;
};
