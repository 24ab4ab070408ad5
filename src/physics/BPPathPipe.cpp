/*
 * Sweeps outlines along a spline path to form a pipe, giving triangles to draw and convex hulls
 * for the segments that collide. setupOnGLThread fills a named vertex buffer from the path and the
 * segment list, then makes the compound shape and its body. Both kinds of sweep take their
 * outlines from calcSegmentOutline at times brought into range by getNormalizeTime, and both skip
 * the excluded ranges. Filled drawing finds a segment's vertices by a marker name made from its
 * index, so the order of the list must not change between building and drawing. Without a path the
 * queries answer with fixed defaults.
 */
#include "physics/BPPathPipe.h"

#include "physics/BPObject.h"

#include "core/CGLESVertexBuffer.h"
#include "core/CGLESVertexBufferManager.h"
#include "core/CMisc.h"
#include "core/GLES2.h"
#include "geometry/CGLESCube.h"
#include "geometry/CGLESGeometryFrame.h"
#include "geometry/CGLESGeometryPath.h"
#include "geometry/CGLESGeometryPathFrame.h"

#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

namespace {

// Shared by pipe names and debug buffer names, so the two never take the same number. It is
// atomic, so pipes made on different threads still get different names, which matters because
// vertex buffers are looked up by name.
std::atomic<int64_t> sPipeCounter{0};

std::string nextPipeName() {
    char text[64];
    std::snprintf(text, sizeof text, "BPPathPipe_%ld", static_cast<long>(sPipeCounter.fetch_add(1)));
    return text;
}

GLKVector3 zeroVector() { return GLKVector3Make(0.0f, 0.0f, 0.0f); }

// Steps one sweep may take: the sample cap with room for excluded ranges
// and rounding.
constexpr int64_t kMaxSweepPasses = 4 * static_cast<int64_t>(BPPathPipe::kMaxSampleCount);

// NaN and infinity fail the first test, zero and negative steps the second. The sweeps add the
// step to the time over and over, so none of these would bring them to their end.
bool isUsableStep(float step) { return std::isfinite(step) && step > 0.0f; }

// The sweeps keep outlines in arrays of MAX_OUTLINE_COUNT points, hence the upper limit. Zero is
// refused as well, because the coarse sweep divides by the count.
bool isUsableOutlineCount(int count) { return count >= 1 && count <= BPPathPipeParam::MAX_OUTLINE_COUNT; }

// Whole times 0, 1, 2, ... up to the end time, each handed to visit until it
// answers true; false when the end time is negative or not a number.
template <class Visit> bool forEachWholeTime(float endTime, Visit visit) {
    // The negated test also turns away NaN, for which every comparison is false. An infinite end
    // time would keep the loop below running without end.
    if (!(endTime >= 0.0f) || !std::isfinite(endTime)) return false;
    // The counter is an integer because a float stops growing at 16777216, where adding 1 no
    // longer changes it. An end time of 3.5 gives visits at 0, 1, 2 and 3, so the end itself is
    // visited only when it is a whole number.
    for (int64_t i = 0; static_cast<float>(i) <= endTime; i++) {
        if (visit(static_cast<float>(i))) return true;
    }
    return false;
}

} // namespace

// ---- construction ----

BPPathPipe::BPPathPipe(GLKVector3 position) : BPRigidBody(2, position, GLKQuaternionIdentity, 1.0f, -1.0f) {
    assignVertexBufferName(nextPipeName());
    // These four values mean "not calculated yet". The getters for the extremes compare against
    // exactly these values and sample the path on first use, so a change here must be made there
    // too.
    _highest_point = GLKVector3Make(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    _lowest_point = GLKVector3Make(FLT_MAX, FLT_MAX, FLT_MAX);
    _highest_point_time = -FLT_MAX;
    _lowest_point_time = FLT_MAX;
}

// Only stores its arguments on top of the delegated constructor; the buffer and the body are made
// later, in setupOnGLThread. The pipe owns the path from here on.
BPPathPipe::BPPathPipe(CGLESGeometryPath *path, const std::vector<BPPathPipeParam> &segments, bool uprightFrame,
                       GLKVector3 position, float sampleDensity)
    : BPPathPipe(position) {
    setPath(path);
    setSegments(segments);
    _upright_frame = uprightFrame ? 1 : 0;
    _sample_density = sampleDensity;
}

BPPathPipe::~BPPathPipe() {
    if (getVertexBufferName() != nullptr) {
        releaseVertexBuffer();
        assignVertexBufferName(std::string());
    }
    // The debug lines live in a second buffer under a name of their own, so releasing the pipe's
    // buffer does not cover them.
    releaseDebugFrames();
}

// Takes ownership: the previous path is given up and the caller must not delete the new one.
// Geometry already built is not rebuilt, so set the path before setupOnGLThread.
void BPPathPipe::setPath(CGLESGeometryPath *path) { _path.reset(path); }

// The list is copied. Vertices and hulls are made from it once, during set-up, while drawing reads
// the colour, texture and hidden fields from it on each call.
void BPPathPipe::setSegments(const std::vector<BPPathPipeParam> &segments) { _segments = segments; }

// ---- set-up and drawing ----

void BPPathPipe::setupOnGLThread() {
    // Runs ahead of the base set-up so that the named buffer is already filled by then. The
    // collision shape does not need the buffer; it samples the path again.
    buildPathGeometry();
    BPRigidBody::setupOnGLThread();
    setupPhysics();
}

void BPPathPipe::drawVertexBuffer(bool lines) {
    // A filter of -1 means no filter, so each segment that is not hidden is drawn.
    drawSegments(lines, -1);
    drawDebugFrames();
}

const std::string &BPPathPipe::markerNameOf(int index) {
    // Fills the list up to the index asked for, so a name is formatted once and not on each draw.
    // The index must not be negative. Use the returned reference before asking for a higher index,
    // as growing the list may move the strings.
    while (static_cast<int>(_marker_names.size()) <= index) {
        std::string name;
        createMarkerName(static_cast<int>(_marker_names.size()), name);
        _marker_names.push_back(std::move(name));
    }
    return _marker_names[static_cast<size_t>(index)];
}

void BPPathPipe::drawCachedRange(CGLESVertexBuffer *buffer, size_t slot, const std::string &name) {
    if (buffer == nullptr) return;
    const uint64_t generation = CGLESVertexBufferManager::GetDestroyedGeneration();
    // The pointer alone is not enough as a key: a new buffer may be allocated at the address of a
    // destroyed one. The generation count tells the two apart, and a change in either empties the
    // cache.
    if (buffer != _range_cache_buffer || generation != _range_cache_generation) {
        _range_cache.clear();
        _range_cache_buffer = buffer;
        _range_cache_generation = generation;
    }
    if (_range_cache.size() <= slot) _range_cache.resize(slot + 1);
    CachedRange &entry = _range_cache[slot];
    // The lookup by name runs only when the slot holds another name. A failed lookup is remembered
    // too, through found, and is not tried again until the cache is emptied.
    if (entry.name != name) {
        entry.name = name;
        entry.found = buffer->getRangeInfo(name, &entry.mode, &entry.first, &entry.count);
    }
    if (entry.found) drawPipeVertices(buffer, entry.mode, entry.first, entry.count);
}

void BPPathPipe::drawPipeVertices(CGLESVertexBuffer *buffer, int mode, int64_t first, int64_t count) {
    buffer->drawVertices(mode, first, count);
}

void BPPathPipe::drawPipeOutlines(CGLESVertexBuffer *buffer) { buffer->drawTriangleOutlines(); }

bool BPPathPipe::drawSegments(bool lines, int kindFilter) {
    GLES2 *gl = GLES2::GetGLThreadInstance();
    if (gl == nullptr || getVertexBufferName() == nullptr) return false;
    CGLESVertexBuffer *buffer = resolveVertexBuffer();
    if (buffer == nullptr) return false;
    // A buffer without VBO names draws nothing, yet the answer is true; false is kept for a
    // missing GL instance, buffer name or buffer.
    if (!buffer->hasVBONames()) return true;
    if (lines) {
        glLineWidth(1.0f);
        gl->glDisable(GL_LIGHTING);
        // The line view outlines the whole buffer at once, so neither the hidden flags nor the
        // kind filter apply to it.
        drawPipeOutlines(buffer);
        gl->glEnable(GL_LIGHTING);
        return true;
    }
    for (size_t i = 0; i < _segments.size(); i++) {
        const BPPathPipeParam &segment = _segments[i];
        // With a filter of 0 or more only the kind decides, so a hidden segment of that kind is
        // drawn as well. Without a filter the hidden flag decides.
        const bool drawn = kindFilter < 0 ? segment.hidden == 0 : kindFilter == segment.kind;
        if (!drawn) continue;
        // Each segment draws its own range only: "marker_pipe_1" must not
        // also draw "marker_pipe_10".
        const std::string &name = markerNameOf(static_cast<int>(i));
        if (segment.textured != 0 && getNodeTexture() != nullptr) {
            gl->glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
            GLKMatrix4 scale = GLKMatrix4Identity;
            // The matrix holds the inverse of the scale: a texture_scale of 2 gives 0.5, so a
            // coordinate of 1 reads the texture at 0.5 and the image looks twice as large. Neither
            // scale may be 0.
            scale.m[0] = 1.0f / segment.texture_scale[0];
            scale.m[5] = 1.0f / segment.texture_scale[1];
            gl->setTextureMatrix(scale);
            bindTextures();
            // Texturing on for this segment: an untextured segment drawn
            // before it switched it off, and left so the texture never showed.
            const bool texturing = gl->glIsEnabled(GL_TEXTURE_2D);
            gl->glEnable(GL_TEXTURE_2D);
            drawCachedRange(buffer, i, name);
            // The texture matrix is GL state that outlasts this segment, so it goes back to
            // identity before anything else is drawn with a texture.
            gl->setTextureMatrix(GLKMatrix4Identity);
            unbindTextures();
            if (!texturing) gl->glDisable(GL_TEXTURE_2D);
        } else {
            gl->glDisable(GL_TEXTURE_2D);
            gl->glColor4f(segment.color[0], segment.color[1], segment.color[2], 1.0f);
            drawCachedRange(buffer, i, name);
            gl->glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
        }
    }
    return true;
}

// ---- path forwarding ----

bool BPPathPipe::isLoop() const { return _path ? _path->isLoop() : false; }

bool BPPathPipe::getPathFlag() const { return _path ? _path->getPathFlag() : false; }

bool BPPathPipe::isValidPath() const { return _path ? _path->getEndTime() > 0.0f : false; }

float BPPathPipe::getPathLength() const { return _path ? _path->getLength() : 0.0f; }

float BPPathPipe::calcTimeUnit() const { return _path ? _path->calcTimeUnit() : 0.0f; }

GLKVector3 BPPathPipe::getTimePosition(float time) const { return _path ? _path->getTimePosition(time) : zeroVector(); }

// Without a path the normal, binormal and tangent queries return the y, z and x axes. Together
// they still form a right-handed frame of unit vectors, so callers can build with them.
GLKVector3 BPPathPipe::getTimeNormal(float time) const {
    return _path ? _path->getTimeNormal(time) : GLKVector3Make(0.0f, 1.0f, 0.0f);
}

GLKVector3 BPPathPipe::getTimeBinormal(float time) const {
    return _path ? _path->getTimeBinormal(time) : GLKVector3Make(0.0f, 0.0f, 1.0f);
}

GLKVector3 BPPathPipe::getTimeTangent(float time) const {
    return _path ? _path->getTimeTangent(time) : GLKVector3Make(1.0f, 0.0f, 0.0f);
}

GLKQuaternion BPPathPipe::getTimeQuaternion(float time) const {
    return _path ? _path->getTimeQuaternion(time) : GLKQuaternionIdentity;
}

float BPPathPipe::getEndTime() const { return _path ? _path->getEndTime() : 0.0f; }

float BPPathPipe::calcSampledLength(bool horizontal, float fromTime, float toTime, float step) const {
    return _path ? _path->calcSampledLength(horizontal, fromTime, toTime, step) : 0.0f;
}

float BPPathPipe::getHeightRange(float &lowestTime, float &highestTime, float fromTime, float toTime,
                                 float step) const {
    // Without a path the result is 0 and neither output time is written, so callers should give
    // both a value first.
    return _path ? _path->getHeightRange(lowestTime, highestTime, fromTime, toTime, step) : 0.0f;
}

float BPPathPipe::getTimeLength(float time) const { return _path ? _path->getTimeLength(time) : 0.0f; }

float BPPathPipe::getTimeAfterDistance(float time, float distance) const {
    return _path ? _path->getTimeAfterDistance(time, distance) : 0.0f;
}

bool BPPathPipe::moveTimeByDistance(float time, float distance, float &outTime, float &outDistance) const {
    // On a missing path the answer is false and both outputs keep what they held before.
    return _path ? _path->moveTimeByDistance(time, distance, outTime, outDistance) : false;
}

// ---- segments ----

bool BPPathPipe::getSegment(int index, BPPathPipeParam &out) const {
    // An index out of range leaves out untouched. On success the caller gets a copy, so changes to
    // it do not reach the pipe.
    if (index < 0 || index >= getSegmentCount()) return false;
    out = _segments[static_cast<size_t>(index)];
    return true;
}

bool BPPathPipe::getSegmentFlag(int index) const {
    if (index < 0 || index >= getSegmentCount()) return false;
    return _segments[static_cast<size_t>(index)].hidden != 0;
}

void BPPathPipe::setSegmentFlag(int index, uint8_t flag) {
    if (index < 0 || index >= getSegmentCount()) return;
    // Only the stored flag changes. Filled drawing reads it for each segment every time, so no
    // vertices need to be rebuilt; the collision shape does not look at it.
    _segments[static_cast<size_t>(index)].hidden = flag;
}

// ---- points and queries ----

GLKVector3 BPPathPipe::getStartPosition() const { return getTimePosition(0.0f); }

GLKVector3 BPPathPipe::getPositionAtTimeOne() const { return getTimePosition(1.0f); }

// This point and the two above are in the path's own space; getWorldTimePosition adds the node's
// rotation and position.
GLKVector3 BPPathPipe::getEndPosition() const { return getTimePosition(getEndTime()); }

// Walks the path from 0 to its end in sample steps and keeps the highest and lowest points with
// their times. The comparisons are strict, so among points of equal height the earliest one stays.
// It is const because it only fills cached values.
void BPPathPipe::calcHeightExtremes() const {
    _highest_point = GLKVector3Make(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    _lowest_point = GLKVector3Make(FLT_MAX, FLT_MAX, FLT_MAX);
    _highest_point_time = -FLT_MAX;
    _lowest_point_time = FLT_MAX;
    const float end = getEndTime();
    const float step = getSampleStep();
    for (float t = 0.0f; t <= end; t += step) {
        const float n = getNormalizeTime(t);
        const GLKVector3 p = getTimePosition(n);
        if (p.y > _highest_point.y) {
            _highest_point = p;
            _highest_point_time = n;
        }
        if (p.y < _lowest_point.y) {
            _lowest_point = p;
            _lowest_point_time = n;
        }
        // A step that does not advance (end time 0) samples the start once.
        if (!isUsableStep(step) || !(t + step > t)) break;
    }
}

GLKVector3 BPPathPipe::getHighestPoint() const {
    // The first call pays for a walk along the whole path, which fills all four cached values;
    // later calls to any of these getters return at once.
    if (_highest_point.x == -FLT_MAX || _highest_point.y == -FLT_MAX) calcHeightExtremes();
    return _highest_point;
}

GLKVector3 BPPathPipe::getLowestPoint() const {
    if (_lowest_point.x == FLT_MAX || _lowest_point.y == FLT_MAX) calcHeightExtremes();
    return _lowest_point;
}

float BPPathPipe::getHighestPointTime() const {
    if (_highest_point_time == -FLT_MAX) calcHeightExtremes();
    return _highest_point_time;
}

float BPPathPipe::getLowestPointTime() const {
    if (_lowest_point_time == FLT_MAX) calcHeightExtremes();
    return _lowest_point_time;
}

// Brings a time into 0..end. A loop wraps by one length at most and the clamp catches the rest:
// with an end of 10, -2 becomes 8 and 12 becomes 2, but 25 becomes 15 and is cut to 10. An open
// path only clamps. NaN passes both clamps and is returned after a message.
float BPPathPipe::getNormalizeTime(float time) const {
    const float end = getEndTime();
    float x = time;
    if (isLoop()) {
        if (x < 0.0f) x = end + x;
        if (x > end) x = x - end;
    }
    if (x < 0.0f) x = 0.0f;
    if (x > end) x = end;
    if (std::isnan(x)) CMisc::Print("getNormalizeTime Error pt_time=NaN, time=%f\n", static_cast<double>(time));
    return x;
}

float BPPathPipe::getUnitTimeStep() const {
    // The number of samples is length times density, limited by kMaxSampleCount so that a long
    // path cannot ask for endless rings. A length of 200 at a density of 0.5 gives 100 samples,
    // hence a step of 0.01 of the path.
    const float product = std::min(getPathLength() * _sample_density, static_cast<float>(kMaxSampleCount));
    // A product that is zero, negative or NaN falls back to one step for the whole path, which
    // also avoids dividing by zero.
    return product > 0.0f ? 1.0f / product : 1.0f;
}

// Turns the fraction into path time: 0.01 with an end time of 50 gives 0.5. It is 0 without a
// path, and the sweeps refuse that step.
float BPPathPipe::getSampleStep() const { return getUnitTimeStep() * getEndTime(); }

GLKVector3 BPPathPipe::getWorldTimePosition(float time) const {
    // Rotation comes first, about the node's origin, and the position is added after it; the other
    // order would swing the position round as well.
    return GLKVector3Add(getPosition(), GLKQuaternionRotateVector3(getRotation(), getTimePosition(time)));
}

float BPPathPipe::getNearestTime(GLKVector3 worldPosition, float searchStep, float acceptDistance) const {
    if (!_path) return 0.0f;
    return _path->getNearestTime(GLKVector3Subtract(worldPosition, getPosition()), searchStep, acceptDistance);
}

GLKVector3 BPPathPipe::getNearestWorldPosition(GLKVector3 worldPosition, float searchStep, float acceptDistance) const {
    return getWorldTimePosition(getNearestTime(worldPosition, searchStep, acceptDistance));
}

bool BPPathPipe::isNearPath(GLKVector3 worldPosition) const {
    float radius = 0.0f;
    for (const BPPathPipeParam &segment : _segments) {
        // The reach is that of the widest segment including its sideways shift: a width of 4 with
        // an offset_x of -1 gives 2 + 1 = 3. Height and offset_y are not counted, and with no
        // segments the radius stays 0, so nothing is near.
        radius = std::max(radius, 0.5f * segment.width + std::fabs(segment.offset_x));
    }
    return forEachWholeTime(
        getEndTime(), [&](float t) { return radius > GLKVector3Distance(worldPosition, getWorldTimePosition(t)); });
}

// Gives points in path space at whole times only: an end time of 3.5 yields four points, the last
// at time 3. Without a path the end time is 0, so the list holds a single point at the origin.
int BPPathPipe::collectSamplePositions(std::vector<GLKVector3> &out) const {
    out.clear();
    forEachWholeTime(getEndTime(), [&](float t) {
        out.push_back(getTimePosition(t));
        return false;
    });
    return static_cast<int>(out.size());
}

// ---- names ----

void BPPathPipe::createUniqueName(std::string &out) const { out = nextPipeName(); }

void BPPathPipe::createMarkerName(int index, std::string &out) const {
    // The prefix takes 12 characters and an int at most 11, so 32 leaves room for the terminating
    // zero.
    char text[32];
    std::snprintf(text, sizeof text, "marker_pipe_%d", index);
    out = text;
}

// ---- geometry ----

void BPPathPipe::buildPathGeometry() {
    const char *name = getVertexBufferName();
    // A buffer already registered under this name ends the call, so a second set-up neither adds
    // the vertices twice nor measures the bounds again.
    if (!isValidPath() || name == nullptr || CGLESVertexBufferManager::FindVertexBuffer(name) != nullptr) return;
    CGLESVertexBuffer *buffer =
        CGLESVertexBufferManager::CreateVertexBuffer(name, CGLESVertexBuffer::FORMAT_CODE, false, false);
    if (buffer == nullptr) return;
    // The vertices must be complete before SetupVertexBuffer runs and before the bounds are read.
    // The result is not checked, so a segment that fails does not keep the others from being
    // shown.
    setupPipeVertexBuffer(buffer);
    CGLESVertexBufferManager::SetupVertexBuffer(name);
    buffer->getBounds(&_geometry_min, &_geometry_max);
    _geometry_size = GLKVector3Subtract(_geometry_max, _geometry_min);
    // Half the size added to the lower corner: corners (0, 0, 0) and (4, 2, 6) give the centre (2,
    // 1, 3).
    _geometry_center = GLKVector3Add(_geometry_min, GLKVector3MultiplyScalar(_geometry_size, 0.5f));
    onPathGeometryBuilt();
}

bool BPPathPipe::setupPipeVertexBuffer(CGLESVertexBuffer *buffer) {
    if (buffer == nullptr) return false;
    bool ok = true;
    for (int i = 0; i < getSegmentCount(); i++) {
        // A failed segment is noted but does not stop the loop, so later segments still get their
        // ranges.
        if (!addSegmentVertices(buffer, i)) ok = false;
    }
    return ok;
}

namespace {

// What a segment's sweep covers: the part of the path (a negative start or
// end runs from the path's start or to its end), its sides, and its end caps
// where the segment closes an open pipe or asks for caps alone.
struct SegmentSweep {
    float from = 0.0f;
    float to = 0.0f;
    bool sides = true;
    bool caps = false;
};

// With both times negative the segment covers the whole path, and counts as closed unless the path
// is a loop, whose ends meet. With a start time it counts as closed when its end time does not
// pass the path's end: on a path of 50, a segment 10..30 does and 10..60 does not.
SegmentSweep segmentSweep(const BPPathPipeParam &segment, float end, bool loop) {
    const float s = segment.start_time;
    const float e = segment.end_time;
    bool closed = false;
    if (s < 0.0f && e < 0.0f) {
        closed = !loop;
    } else if (s >= 0.0f) {
        closed = end >= e;
    }
    SegmentSweep sweep;
    // caps_only wins over no_caps: it asks for caps whatever the closed test said, and turns the
    // sides off in the line below.
    sweep.caps = (closed && segment.no_caps == 0) || segment.caps_only != 0;
    sweep.sides = segment.caps_only == 0;
    sweep.from = s >= 0.0f ? s : 0.0f;
    // An end time beyond the path is not cut here. getNormalizeTime handles the surplus ring by
    // ring, clamping on an open path and wrapping on a loop.
    sweep.to = e >= 0.0f ? e : end;
    return sweep;
}

} // namespace

bool BPPathPipe::addSegmentVertices(CGLESVertexBuffer *buffer, int index) {
    BPPathPipeParam segment;
    if (buffer == nullptr || !getSegment(index, segment)) return false;
    const SegmentSweep sweep = segmentSweep(segment, getEndTime(), isLoop());
    std::string name;
    // drawSegments looks the range up under this same name, so both sides must go on using
    // createMarkerName with the segment's index.
    createMarkerName(index, name);
    if (!buffer->beginNamedRange(name, GL_TRIANGLES)) return false;
    const bool ok =
        sweepSegmentVertices(sweep.sides, sweep.caps, buffer, segment, sweep.from, sweep.to, getSampleStep());
    // The range is closed after a failed sweep too; left open, it would still be open when the
    // next segment begins its own.
    buffer->endNamedRange();
    return ok;
}

// Same range and sweep limits as addSegmentVertices, but under a name chosen by the caller and
// with rings merged where the pipe is straight enough. The tolerance, the longest span and the
// limit on upward faces pass through unchanged.
bool BPPathPipe::addCoarseSegmentVertices(CGLESVertexBuffer *buffer, int index, const std::string &name,
                                          float tolerance, float maxSpan, float upFacing) {
    BPPathPipeParam segment;
    if (buffer == nullptr || !getSegment(index, segment)) return false;
    const SegmentSweep sweep = segmentSweep(segment, getEndTime(), isLoop());
    if (!buffer->beginNamedRange(name, GL_TRIANGLES)) return false;
    const bool ok = sweepCoarseSegmentVertices(sweep.sides, sweep.caps, buffer, segment, sweep.from, sweep.to,
                                               getSampleStep(), tolerance, maxSpan, upFacing);
    buffer->endNamedRange();
    return ok;
}

// Writes outline_count points to out, so the caller must have checked that count against its
// array. Sweeps for drawing and for collision both come through here, which keeps their shapes in
// step.
bool BPPathPipe::calcSegmentOutline(const BPPathPipeParam &segment, float normalizedTime, GLKVector3 *out) const {
    CGLESGeometryPathFrame::PathFrame frame;
    return CGLESGeometryPathFrame::calcPathFrameOutline(
        _path.get(), segment.outline_count, out, &frame, _upright_frame != 0, normalizedTime, segment.radius,
        GLKVector2Make(segment.width, segment.height), GLKVector2Make(segment.offset_x, segment.offset_y),
        getSegmentOffset(segment.kind, normalizedTime));
}

// Walks the span in steps and hands visit the outlines at both ends of each, or calls gap for an
// excluded step. Outline B of one step becomes A of the next, so a ring is calculated once and
// neighbouring faces share their points exactly. With a span of 0..10 and a step of 3 the pairs
// are 0-3, 3-6, 6-9 and 9-10. The pointers given to visit hold only during the call, since the
// arrays are used again.
template <typename Gap, typename Visit>
bool BPPathPipe::walkSweepSteps(const BPPathPipeParam &segment, float startTime, float endTime, float step,
                                const char *caller, Gap &&gap, Visit &&visit) const {
    GLKVector3 outlines[2][BPPathPipeParam::MAX_OUTLINE_COUNT] = {};
    GLKVector3 *a = outlines[0];
    GLKVector3 *b = outlines[1];
    bool carriedOk = false;
    bool skipped = false;
    float t = startTime;
    // Rings and skipped steps together; a step too small for the span ends
    // the sweep unfinished rather than filling memory.
    int64_t passes = 0;
    while (t <= endTime) {
        if (++passes > kMaxSweepPasses) {
            CMisc::Print("Error BPPathPipe::%s step %f too small for %f..%f\n", caller, (double)step,
                         (double)startTime, (double)endTime);
            return false;
        }
        // Only the time at the start of the step is tested. If the first step is skipped no visit
        // sees atStart, and if the walk runs out inside a gap none sees last, so the cap on that
        // side is not made.
        if (isTimeInExcludedRange(segment.kind, t)) {
            gap();
            t += step;
            skipped = true;
            continue;
        }
        // The ring that reaches the end stops exactly at it and is the last.
        float t1 = t + step;
        // The small margin absorbs rounding: with a step of 1 and an end of 10, a t1 of 9.99995
        // counts as the end. Without it a sliver of a ring would follow.
        const bool last = t1 >= endTime - 1.0e-4f * step;
        if (last) t1 = endTime;
        bool okA = carriedOk;
        // The first step has no carried outline, and after a gap the carried one belongs to a time
        // before the gap, so A must be calculated afresh in both cases.
        if (skipped || t == startTime) {
            okA = calcSegmentOutline(segment, getNormalizeTime(t), a);
            skipped = false;
        }
        const bool okB = calcSegmentOutline(segment, getNormalizeTime(t1), b);
        visit(static_cast<const GLKVector3 *>(a), static_cast<const GLKVector3 *>(b), okA, okB, t == startTime,
              last);
        // B is carried into the next step, also after a failure.
        std::swap(a, b);
        carriedOk = okB;
        if (last) break;
        t = t1;
    }
    return true;
}

bool BPPathPipe::sweepSegmentVertices(bool sides, bool caps, CGLESVertexBuffer *buffer, const BPPathPipeParam &segment,
                                      float startTime, float endTime, float step) {
    if (buffer == nullptr) return false;
    // A step that does not advance would never end the sweep; an outline the
    // stack arrays cannot hold is refused.
    if (!isUsableStep(step) || !isUsableOutlineCount(segment.outline_count)) return false;
    // An empty span counts as done, not as a failure. Equal times still pass and give one step of
    // no length.
    if (endTime < startTime) return true;
    const int count = segment.outline_count;
    const GLKVector2 repeat = GLKVector2Make(segment.texture_repeat[0], segment.texture_repeat[1]);
    const GLKVector2 rectA = GLKVector2Make(segment.texture_rect[0], segment.texture_rect[1]);
    const GLKVector2 rectB = GLKVector2Make(segment.texture_rect[2], segment.texture_rect[3]);
    bool ok = true;
    float ring = 0.0f;
    const bool walked = walkSweepSteps(
        segment, startTime, endTime, step, "sweepSegmentVertices", [] {},
        [&](const GLKVector3 *a, const GLKVector3 *b, bool okA, bool okB, bool atStart, bool last) {
            // A bad outline spoils both steps that use it; these are left out while the sweep goes
            // on, and the final result reports the failure.
            if (!(okA && okB)) {
                ok = false;
                return;
            }
            if (sides) {
                CGLESGeometryPathFrame::addFrameSweepVertices(buffer, count, a, b, segment.smooth_normals != 0,
                                                              segment.edge_index, segment.thickness, repeat, rectA,
                                                              rectB, ring);
            }
            // Counts the steps that had two good outlines, drawn or not, and is passed on as the
            // texture offset. Skipped and failed steps do not advance it.
            ring += 1.0f;
            if (caps) {
                // Caps close the two ends of the sweep, never the edges of a gap. When one step
                // covers the whole span it gets both caps.
                if (atStart) CGLESGeometryFrame::addOutlineFrameVertices(buffer, count, a, 0, segment.thickness, repeat);
                if (last) CGLESGeometryFrame::addOutlineFrameVertices(buffer, count, b, 1, segment.thickness, repeat);
            }
        });
    return walked && ok;
}

// Collects good rings into runs and writes each run with as few faces as the tolerance allows.
// Gaps and failed outlines end a run, so no face ever bridges a hole.
bool BPPathPipe::sweepCoarseSegmentVertices(bool sides, bool caps, CGLESVertexBuffer *buffer,
                                            const BPPathPipeParam &segment, float startTime, float endTime, float step,
                                            float tolerance, float maxSpan, float upFacing) {
    if (buffer == nullptr) return false;
    if (!isUsableStep(step) || !isUsableOutlineCount(segment.outline_count)) return false;
    if (endTime < startTime) return true;
    const int count = segment.outline_count;
    const auto n = static_cast<size_t>(count);
    const GLKVector2 repeat = GLKVector2Make(segment.texture_repeat[0], segment.texture_repeat[1]);
    const GLKVector2 rectA = GLKVector2Make(segment.texture_rect[0], segment.texture_rect[1]);
    const GLKVector2 rectB = GLKVector2Make(segment.texture_rect[2], segment.texture_rect[3]);
    // The rings of one unbroken run, outline after outline; the ring count
    // of the full sweep at its first face (the faces' texture offset), and
    // whether it began at the start time.
    std::vector<GLKVector3> run;
    float runRing = 0.0f;
    bool runAtStart = false;
    // Points into run, so the result is valid only until run grows or is cleared; it is used just
    // while a run is being written out.
    auto ringAt = [&](size_t r) { return &run[r * n]; };
    // Whether the rings between first and last all lie on the faces from
    // first to last.
    auto spans = [&](size_t first, size_t last) {
        const GLKVector3 *a = ringAt(first);
        const GLKVector3 *b = ringAt(last);
        // Limits the distance between the centres of the two outer rings, so even a perfectly
        // straight pipe is cut into pieces.
        if (GLKVector3Distance(CGLESGeometryFrame::calcPointsCenter(count, a),
                               CGLESGeometryFrame::calcPointsCenter(count, b)) > maxSpan) {
            return false;
        }
        for (size_t r = first + 1; r < last; r++) {
            const GLKVector3 *p = ringAt(r);
            for (size_t m = 0; m < n; m++) {
                const GLKVector3 ab = GLKVector3Subtract(b[m], a[m]);
                const float length2 = GLKVector3DotProduct(ab, ab);
                // Projects the point on the line between the matching outer points. With a at x =
                // 0, b at x = 10 and the point at (4, 0.1, 0), f is 40 / 100 = 0.4 and the
                // distance is 0.1, which passes a tolerance of 0.2. If a and b coincide, f is 0
                // and the distance to a is measured.
                float f = length2 > 0.0f ? GLKVector3DotProduct(GLKVector3Subtract(p[m], a[m]), ab) / length2 : 0.0f;
                f = std::min(std::max(f, 0.0f), 1.0f);
                // Negated so that a NaN distance also counts as too far and the ring is kept.
                if (!(GLKVector3Distance(p[m], GLKVector3Add(a[m], GLKVector3MultiplyScalar(ab, f))) <= tolerance)) {
                    return false;
                }
            }
        }
        return true;
    };
    // Writes out the collected run and empties it. A run holds at least two rings once begun, so
    // on an empty run this does nothing and extra calls do no harm.
    auto flush = [&](bool atEnd) {
        const size_t rings = run.size() / n;
        if (rings >= 2) {
            // Greedy: each face reaches as far as spans allows. Neighbouring rings are joined
            // without a test, so a single step longer than maxSpan is still drawn and the loop
            // always advances.
            for (size_t first = 0; first + 1 < rings;) {
                size_t last = first + 1;
                while (last + 1 < rings && spans(first, last + 1)) last++;
                // The y of a unit normal cannot exceed 1, so a limit of 1 or more filters nothing
                // and all faces go in one call. Segments with a thickness take this way as well
                // and are not filtered.
                if (sides && (upFacing >= 1.0f || segment.thickness > 0.0f)) {
                    CGLESGeometryPathFrame::addFrameSweepVertices(buffer, count, ringAt(first), ringAt(last),
                                                                  segment.smooth_normals != 0, segment.edge_index,
                                                                  segment.thickness, repeat, rectA, rectB,
                                                                  runRing + static_cast<float>(first));
                } else if (sides) {
                    // Face by face, each with the normal the sweep gives it.
                    const GLKVector3 *a = ringAt(first);
                    const GLKVector3 *b = ringAt(last);
                    for (int i = 0; i < count; i++) {
                        // A segment bound to one edge draws that edge only; the loop passes the
                        // edge number on to get a single face per call.
                        if (segment.edge_index >= 0 && segment.edge_index != i) continue;
                        const int i1 = (i + 1) % count;
                        // The order of the factors sets the side: an edge along +x with the sweep
                        // along -z gives y = +1, and with the sweep along +z gives y = -1.
                        const GLKVector3 normal =
                            GLKVector3CrossProduct(GLKVector3Normalize(GLKVector3Subtract(a[i1], a[i])),
                                                   GLKVector3Normalize(GLKVector3Subtract(b[i], a[i])));
                        // The product of two unit vectors is shorter than 1 unless they stand at
                        // right angles, so it is normalised before the test. With a limit of 0.5,
                        // a face whose normal has y = 0.9 is left out.
                        if (GLKVector3Normalize(normal).y > upFacing) continue;
                        CGLESGeometryPathFrame::addFrameSweepVertices(buffer, count, a, b, segment.smooth_normals != 0,
                                                                      i, segment.thickness, repeat, rectA, rectB,
                                                                      runRing + static_cast<float>(first));
                    }
                }
                // The last ring of one face is the first of the next, so merged faces meet without
                // a gap.
                first = last;
            }
            if (caps && runAtStart) {
                CGLESGeometryFrame::addOutlineFrameVertices(buffer, count, ringAt(0), 0, segment.thickness, repeat);
            }
            if (caps && atEnd) {
                CGLESGeometryFrame::addOutlineFrameVertices(buffer, count, ringAt(rings - 1), 1, segment.thickness,
                                                            repeat);
            }
        }
        run.clear();
    };
    bool ok = true;
    float ring = 0.0f;
    const bool walked = walkSweepSteps(
        segment, startTime, endTime, step, "sweepCoarseSegmentVertices", [&] { flush(false); },
        [&](const GLKVector3 *a, const GLKVector3 *b, bool okA, bool okB, bool atStart, bool last) {
            if (okA && okB) {
                if (run.empty()) {
                    // The first pair of a run brings both its rings; later pairs add only B,
                    // because their A is already the last ring stored.
                    run.insert(run.end(), a, a + n);
                    runRing = ring;
                    runAtStart = atStart;
                }
                run.insert(run.end(), b, b + n);
                ring += 1.0f;
            } else {
                ok = false;
                flush(false);
            }
            // An end cap needs a good last pair. After a failed one the run is already empty and
            // this call does nothing.
            if (last) flush(okA && okB);
        });
    // Rings collected since the last flush are dropped here; faces written before that stay in the
    // buffer.
    if (!walked) return false;
    flush(false);
    return ok;
}

// ---- collision shape ----

btCompoundShape *BPPathPipe::addPathPipeCollisionShape() {
    // The flag turns on Bullet's bounding-box tree over the children, so a query need not test
    // every hull of a long pipe.
    btCompoundShape *compound = new btCompoundShape(true);
    const char *className = getClassName();
    int counted = 0;
    for (int i = 0; i < getSegmentCount(); i++) {
        BPPathPipeParam segment;
        if (!getSegment(i, segment) || segment.collides == 0) continue;
        const float start = segment.start_time >= 0.0f ? segment.start_time : 0.0f;
        const float end = segment.end_time >= 0.0f ? segment.end_time : getEndTime();
        // Collision uses far longer steps than drawing. The step is a third of the end time, not
        // of the segment's own span: for 0..30 it is 10, with hulls starting at 0, 10, 20 and 30;
        // for 30..60 it is 20, with hulls starting at 30 and 50.
        const float step = end / 3.0f;
        CMisc::Trace("BPPathPipe::addPathPipeCollisionShape index[%d] %s\n", i,
                     className != nullptr ? className : "NULL");
        addSegmentCollisionShape(compound, segment, start, end, step);
        counted++;
    }
    // Null tells the caller that no segment collides. The compound has no children at this point,
    // so deleting it is enough.
    if (counted == 0) {
        delete compound;
        return nullptr;
    }
    return compound;
}

bool BPPathPipe::addSegmentCollisionShape(btCompoundShape *compound, const BPPathPipeParam &segment, float startTime,
                                          float endTime, float step) {
    if (compound == nullptr) return false;
    if (!isUsableStep(step) || !isUsableOutlineCount(segment.outline_count)) return false;
    GLKVector3 outlines[2][BPPathPipeParam::MAX_OUTLINE_COUNT] = {};
    GLKVector3 *a = outlines[0];
    GLKVector3 *b = outlines[1];
    bool ok = true;
    bool carriedOk = false;
    bool skipped = false;
    // The hulls keep whole steps: the last one may run past the end time,
    // where the normalised time makes it flat (open path) or wraps (loop).
    int64_t passes = 0;
    for (float t = startTime; t <= endTime;) {
        // Hulls made before this limit stay in the compound, although the result is false.
        if (++passes > kMaxSweepPasses) return false;
        if (isTimeInExcludedRange(segment.kind, t)) {
            t += step;
            skipped = true;
            continue;
        }
        const float t1 = t + step;
        bool okA = carriedOk;
        if (skipped || t == startTime) {
            okA = calcSegmentOutline(segment, getNormalizeTime(t), a);
            skipped = false;
        }
        const bool okB = calcSegmentOutline(segment, getNormalizeTime(t1), b);
        if (okA && okB) {
            addConvexHullShape(compound, segment.outline_count, a, b);
        } else {
            ok = false;
        }
        std::swap(a, b);
        carriedOk = okB;
        // For very large times a small step can vanish in rounding; stopping here avoids stacking
        // hulls on the same spot.
        if (!(t1 > t)) break;
        t = t1;
    }
    return ok;
}

void BPPathPipe::addConvexHullShape(btCompoundShape *compound, int count, const GLKVector3 *outlineA,
                                    const GLKVector3 *outlineB) {
    if (outlineA == nullptr || outlineB == nullptr) return;
    CMISC_FAIL_IF_MSG(compound == nullptr, "no compound shape to add the hull to");
    // Starts without points and gets two for each outline corner, so 8 corners give 16 points. A
    // convex hull is solid: any hollow in the outline or inside the pipe is filled for collision.
    btConvexHullShape *hull = new btConvexHullShape(nullptr, 0, 16);
    for (int i = 0; i < count; i++) {
        hull->addPoint(btVector3(outlineA[i].x, outlineA[i].y, outlineA[i].z), true);
        hull->addPoint(btVector3(outlineB[i].x, outlineB[i].y, outlineB[i].z), true);
    }
    btTransform identity;
    identity.setIdentity();
    // The points are already in the pipe's own space, hence the identity transform. A
    // btCompoundShape does not delete its children, so whoever frees the compound must free the
    // hulls too.
    compound->addChildShape(identity, hull);
}

// Zero keeps outlines where the path and the segment's own offsets put them. calcSegmentOutline
// asks again at each time, so a shift returned here may vary along the pipe.
GLKVector3 BPPathPipe::getSegmentOffset(int /*kind*/, float /*time*/) const { return zeroVector(); }

bool BPPathPipe::isTimeInExcludedRange(int /*kind*/, float time) const {
    for (const std::pair<float, float> &range : _excluded_ranges) {
        // The range shrinks by 1 at each end: 10..20 excludes times strictly between 11 and 19,
        // and a range no longer than 2 excludes nothing. The kind is ignored here.
        if (range.first + 1.0f < time && time < range.second - 1.0f) return true;
    }
    return false;
}

void BPPathPipe::setupPhysics() {
    if (!isCollisionEnabled()) return;
    const char *className = getClassName();
    CMisc::Trace("BPPathPipe::setupPhysics() [%s]\n", className != nullptr ? className : "NULL");
    btCompoundShape *shape = addPathPipeCollisionShape();
    // Without a shape no body is made, but wrapBody still runs with two nulls, so it has to accept
    // them.
    btRigidBody *body = shape != nullptr ? BPNode::createRigidBody(this, shape, 0.0f) : nullptr;
    BPObject *object = wrapBody(shape, body);
    if (object != nullptr) setBPObject(object);
}

// ---- debug frames ----

void BPPathPipe::setupDebugFrames() {
    // The buffer name doubles as the mark that set-up was tried. It stays set even when no buffer
    // could be made, so a new attempt needs releaseDebugFrames first.
    if (!isValidPath() || !_debug_vertex_buffer_name.empty()) return;
    createUniqueName(_debug_vertex_buffer_name);
    _debug_vertex_buffer_name += "_debug";
    if (CGLESVertexBufferManager::FindVertexBuffer(_debug_vertex_buffer_name) != nullptr) return;
    CGLESVertexBuffer *buffer = CGLESVertexBufferManager::CreateVertexBuffer(
        _debug_vertex_buffer_name, CGLESVertexBuffer::FORMAT_CODE, false, false);
    if (buffer == nullptr) return;
    static const char *const kinds[3] = {"normal", "binormal", "tangent"};
    for (int k = 0; k < 3; k++) {
        if (!buffer->beginNamedRange(kinds[k], GL_LINES)) continue;
        // Each of the three ranges walks the path again, since a named range must be filled in one
        // piece. Every whole time adds one line of two vertices, drawn from the path point along
        // the vector at twice its length.
        forEachWholeTime(getEndTime(), [&](float t) {
            const GLKVector3 p = getTimePosition(t);
            const GLKVector3 v = k == 0 ? getTimeNormal(t) : k == 1 ? getTimeBinormal(t) : getTimeTangent(t);
            buffer->addVertex(p);
            buffer->addVertex(GLKVector3Add(p, GLKVector3MultiplyScalar(v, 2.0f)));
            return false;
        });
        buffer->endNamedRange();
    }
    CGLESVertexBufferManager::SetupVertexBuffer(_debug_vertex_buffer_name);
    _debug_vertex_buffer = buffer;
}

// Clearing the name is what lets setupDebugFrames run again, and clearing the pointer stops the
// drawing.
void BPPathPipe::releaseDebugFrames() {
    if (_debug_vertex_buffer_name.empty()) return;
    CGLESVertexBufferManager::ReleaseVertexBuffer(_debug_vertex_buffer_name);
    _debug_vertex_buffer_name.clear();
    _debug_vertex_buffer = nullptr;
}

void BPPathPipe::rebuildDebugFrames() {
    // Debug lines that were never set up stay off; only existing ones are made anew, for instance
    // after the path has changed.
    if (_debug_vertex_buffer_name.empty()) return;
    releaseDebugFrames();
    setupDebugFrames();
}

void BPPathPipe::drawDebugFrames() {
    // The manager may have destroyed the buffer while this pointer was kept, so the liveness test
    // must come before the first call through it.
    if (_debug_vertex_buffer == nullptr || !CGLESVertexBufferManager::IsLiveVertexBuffer(_debug_vertex_buffer) ||
        !_debug_vertex_buffer->hasVBONames()) {
        return;
    }
    GLES2 *gl = GLES2::GetGLThreadInstance();
    if (gl == nullptr) return;
    // Static, so the names are not built again on each frame. They must match the range names used
    // in setupDebugFrames.
    static const std::string normal("normal"), binormal("binormal"), tangent("tangent");
    glLineWidth(3.0f);
    gl->glDisable(GL_LIGHTING);
    gl->glColor4f(1.0f, 0.0f, 0.0f, 1.0f);
    _debug_vertex_buffer->drawRange(normal);
    gl->glColor4f(0.0f, 1.0f, 0.0f, 1.0f);
    _debug_vertex_buffer->drawRange(binormal);
    gl->glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    _debug_vertex_buffer->drawRange(tangent);
    CGLESCube *cube = CGLESCube::getStandardGeometry();
    if (cube != nullptr) {
        const GLKVector3 node = getPosition();
        const GLKVector3 marks[2] = {GLKVector3Subtract(getTimePosition(0.0f), node),
                                     GLKVector3Subtract(getTimePosition(getEndTime() - 1.0f), node)};
        const float colours[2][3] = {{1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
        for (int i = 0; i < 2; i++) {
            gl->glColor4f(colours[i][0], colours[i][1], colours[i][2], 1.0f);
            gl->pushMatrix();
            gl->translate(marks[i].x, marks[i].y, marks[i].z);
            cube->drawWireframe();
            gl->popMatrix();
        }
    }
    // Puts back white, lighting and a line width of 1, so that the debug lines do not change how
    // later nodes are drawn.
    gl->glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    gl->glEnable(GL_LIGHTING);
    glLineWidth(1.0f);
}
