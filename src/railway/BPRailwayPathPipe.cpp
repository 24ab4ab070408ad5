/*
 * Builds a railway track along a path, turning one mutex-guarded parameter block into
 * cross-section records, ties, lane positions and tunnel tubes. resetNode chooses the records by
 * track type. setupPipeVertexBuffer leaves the segments to the base class and then appends the
 * ties as a named range, which drawVertexBuffer later draws by the same name. When the segments
 * cannot be drawn, a pipe with a valid path queues itself for set-up again. Special times and lane
 * structures are worked out on first use, and resetNode drops them.
 */
#include "railway/BPRailwayPathPipe.h"

#include "core/CGLESVertexBuffer.h"
#include "core/CGLESVertexBufferManager.h"
#include "core/CMisc.h"
#include "core/GLES2.h"
#include "geometry/CGLESGeometryPath.h"
#include "geometry/CGLESGeometryPathFrame.h"
#include "scene/GLES2NodeMaterial.h"

#include <cmath>
#include <mutex>

namespace {

// Guards sParameters. It is not recursive, so no function here may call another parameter reader
// while holding it; the longer methods therefore take a copy first and work on that.
std::mutex sParameterLock;
BPRailwayParam sParameters;

// A record from the segment defaults with the values every builder shares.
BPPathPipeParam makeRecord(bool collidable, GLKVector2 size, GLKVector2 offset, const float *colour) {
    BPPathPipeParam record;
    record.kind = 0;
    record.hidden = 0;
    record.collides = collidable ? 1 : 0;
    record.outline_count = 4;
    record.smooth_normals = 0;
    record.width = size.x;
    record.height = size.y;
    record.offset_x = offset.x;
    record.offset_y = offset.y;
    for (int i = 0; i < 3; i++) record.color[i] = colour[i];
    return record;
}

// Leaves texture_scale alone; callers that need a scale of 1 set it themselves.
void copyTextureValues(BPPathPipeParam &record, const BPRailwayParam &param) {
    for (int i = 0; i < 2; i++) record.texture_repeat[i] = param.texture_repeat[i];
    for (int i = 0; i < 4; i++) record.texture_rect[i] = param.texture_rect[i];
}

GLKVector3 along(GLKVector3 p, GLKVector3 d, float amount) {
    return GLKVector3Add(p, GLKVector3MultiplyScalar(d, amount));
}

} // namespace

// ---- the rail parameter block ----

void BPRailwayPathPipe::getParameters(BPRailwayParam &out) {
    {
        std::lock_guard<std::mutex> lock(sParameterLock);
        out = sParameters;
    }
    // The density is derived from the type on the copy, so whatever tie_density setParameters
    // stored never reaches a caller: type 0 gives 1, every other type 0.
    out.tie_density = out.type == 0 ? 1.0f : 0.0f;
}

BPRailwayParam BPRailwayPathPipe::parameters() {
    BPRailwayParam copy;
    getParameters(copy);
    return copy;
}

float BPRailwayPathPipe::trackWidth() {
    std::lock_guard<std::mutex> lock(sParameterLock);
    return sParameters.track_width;
}

void BPRailwayPathPipe::setParameters(const BPRailwayParam &param) {
    std::lock_guard<std::mutex> lock(sParameterLock);
    sParameters = param;
}

// resetNode turns the type into segment records, so a pipe that already has its records keeps them
// until they are built again, whereas ties read the type each time their vertices are made.
void BPRailwayPathPipe::setParameterType(int32_t type) {
    std::lock_guard<std::mutex> lock(sParameterLock);
    sParameters.type = type;
}

float BPRailwayPathPipe::getLaneWidth() {
    const BPRailwayParam param = BPRailwayPathPipe::parameters();
    return param.lane_count >= 2 ? param.track_width / static_cast<float>(param.lane_count) : param.track_width;
}

float BPRailwayPathPipe::getLaneOffset(int lane) {
    const BPRailwayParam param = BPRailwayPathPipe::parameters();
    if (param.lane_count < 2) return 0.0f;
    const float width = param.track_width / static_cast<float>(param.lane_count);
    // Centre of the lane across the track, with lanes counted from 0. A track width of 6 with 3
    // lanes gives a lane width of 2 and offsets of -2, 0 and 2. The index is not checked against
    // the lane count.
    return static_cast<float>(lane) * width + (width * 0.5f - param.track_width * 0.5f);
}

float BPRailwayPathPipe::getMinimumTrackHeight() {
    const BPRailwayParam param = BPRailwayPathPipe::parameters();
    return param.type == 0 ? param.rail_size * 0.5f + param.tie_size : 0.0f;
}

// ---- construction ----

BPRailwayPathPipe::BPRailwayPathPipe(CGLESGeometryPath *path, bool uprightFrame, GLKVector3 position)
    : BPPathPipe(position) {
    // Named with its class because no override of a derived class can run during construction; a
    // derived class has to do its own reset.
    BPRailwayPathPipe::resetNode();
    setPath(path);
    _upright_frame = uprightFrame ? 1 : 0;
}

BPRailwayPathPipe::BPRailwayPathPipe(GLKVector3 position) : BPPathPipe(position) { BPRailwayPathPipe::resetNode(); }

BPRailwayPathPipe::~BPRailwayPathPipe() { deleteStructures(); }

// ---- node overrides ----

void BPRailwayPathPipe::update(GLES2Renderer *renderer, float timeStep) { BPPathPipe::update(renderer, timeStep); }

void BPRailwayPathPipe::resetNode() {
    // The records depend on the parameter block as it is now, so the block has to be set before a
    // pipe is constructed or reset.
    buildSegmentParams(_segments, isCollisionEnabled());
    _sample_density = BPRailwayPathPipe::parameters().time_unit;
    _structures.clear();
    // A negative time means not worked out yet; the getters below test for it and calculate on
    // demand.
    _valley_time = -1.0f;
    _descent_start_time = -1.0f;
    _climb_start_time = -1.0f;
}

void BPRailwayPathPipe::setupOnGLThread() {
    setupMaterial();
    BPPathPipe::setupOnGLThread();
}

void BPRailwayPathPipe::renewVertexBuffer(bool keepBody) {
    if (!keepBody) setBPObject(nullptr);
    if (!getVertexBufferNameString().empty()) {
        // The old buffer is released while its name is still known. Once the new name is assigned,
        // this node could no longer find it.
        CGLESVertexBufferManager::ReleaseVertexBuffer(getVertexBufferNameString());
    }
    std::string name;
    createUniqueName(name);
    assignVertexBufferName(name);
    GLES2Node::addToPendingSetupList(this);
}

void BPRailwayPathPipe::setupMaterial() {
    GLES2MaterialParameters record = {
        {0.0f, 0.0f, 0.0f, 0.0f}, {0.1f, 0.1f, 0.1f, 1.0f}, {0.9f, 0.9f, 0.9f, 1.0f}, {1.0f, 1.0f, 1.0f, 1.0f}, 64.0f};
    setMaterial(new GLES2NodeMaterial(record));
}

bool BPRailwayPathPipe::setupPipeVertexBuffer(CGLESVertexBuffer *buffer) {
    const bool ok = BPPathPipe::setupPipeVertexBuffer(buffer);
    // Ties are appended whatever the base class returned, and the result speaks for the segments
    // alone.
    addTieVertices(buffer);
    return ok;
}

void BPRailwayPathPipe::drawVertexBuffer(bool lines) {
    const bool drawn = drawSegments(lines, -1);
    drawDebugFrames();
    if (!drawn) {
        // Set up again; a path that cannot make geometry would only keep the
        // set-up list (and with it the physics step) busy.
        if (isValidPath()) GLES2Node::addToPendingSetupList(this);
        return;
    }
    if (lines) return;
    CGLESVertexBuffer *buffer = resolveVertexBuffer();
    GLES2 *gl = GLES2::GetGLThreadInstance();
    // Every early return comes before pushMatrix, which keeps it paired with popMatrix below.
    if (buffer == nullptr || !buffer->hasVBONames() || gl == nullptr) return;
    const BPRailwayParam param = BPRailwayPathPipe::parameters();
    gl->pushMatrix();
    gl->glColor4f(param.tie_color[0], param.tie_color[1], param.tie_color[2], 1.0f);
    // The slot after the segments' own.
    drawCachedRange(buffer, _segments.size(), getTiePartName());
    gl->popMatrix();
}

// ---- special times ----

float BPRailwayPathPipe::getValleyTime() {
    // calcValleyTime passes on a negative highest-point time, and such a result is not kept: the
    // next call calculates again.
    if (_valley_time < 0.0f) _valley_time = calcValleyTime();
    return _valley_time;
}

float BPRailwayPathPipe::getDescentStartTime() {
    if (_descent_start_time < 0.0f) _descent_start_time = calcDescentStartTime();
    return _descent_start_time;
}

float BPRailwayPathPipe::getClimbStartTime() {
    if (_climb_start_time >= 0.0f) return _climb_start_time;
    const float valley = getValleyTime();
    // One time unit before the valley, or the end time if there is no room for that: a valley at 7
    // gives 6, a valley at 1 or earlier gives the end time.
    _climb_start_time = valley > 1.0f ? valley - 1.0f : getEndTime();
    return _climb_start_time;
}

// Walks back from the highest point in whole steps and keeps the time of the lowest sample. From
// 4.5 it looks at 4.5, 3.5, 2.5, 1.5 and 0.5, so time 0 itself is sampled only when the highest
// point lies at a whole time. Among equally low samples the one nearest the highest point wins, as
// the test is strict.
float BPRailwayPathPipe::calcValleyTime() {
    const float h = getHighestPointTime();
    if (h < 0.0f) return h;
    float lowest = getTimePosition(h).y;
    float kept = h;
    for (float w = h; w >= 0.0f; w -= 1.0f) {
        const float y = getTimePosition(w).y;
        if (y < lowest) {
            lowest = y;
            kept = w;
        }
        // For a very large float such as 1e9, or for infinity, subtracting 1 changes nothing, and
        // the loop would never end without this.
        if (!(w - 1.0f < w)) break;
    }
    return kept;
}

// Tries ten times from the highest point on, 0.1 apart, and takes the first where the tangent
// points down. For a highest point at 4 these are 4.0 to 4.9; if none descends, the highest
// point's own time is returned.
float BPRailwayPathPipe::calcDescentStartTime() {
    const float h = getHighestPointTime();
    for (int i = 0; i < 10; i++) {
        const float t = h + 0.1f * static_cast<float>(i);
        if (getTimeTangent(t).y < 0.0f) return t;
    }
    return h;
}

// ---- lanes ----

CGLESGeometryPath *BPRailwayPathPipe::getStructure(int index) {
    // Created on first use, and again after the list has been cleared. The list keeps ownership,
    // so callers must not hold the returned pointer across resetNode or deleteStructures.
    if (_structures.empty()) createStructures();
    if (index < 0 || index >= static_cast<int>(_structures.size())) return nullptr;
    return _structures[static_cast<size_t>(index)].get();
}

void BPRailwayPathPipe::deleteStructures() { _structures.clear(); }

GLKVector3 BPRailwayPathPipe::getLanePosition(int lane, float time) {
    CGLESGeometryPath *structure = getStructure(lane);
    if (structure != nullptr) return structure->getTimePosition(time);
    // Without a path of its own, a lane is the centre line shifted sideways along the binormal.
    // The tangent, binormal and quaternion getters fall back to the pipe's values unshifted, since
    // a shift does not alter a direction.
    return along(getTimePosition(time), getTimeBinormal(time), getLaneOffset(lane));
}

GLKVector3 BPRailwayPathPipe::getLaneTangent(int lane, float time) {
    CGLESGeometryPath *structure = getStructure(lane);
    return structure != nullptr ? structure->getTimeTangent(time) : getTimeTangent(time);
}

// Taken from the pipe for every lane, even one that has its own structure.
GLKVector3 BPRailwayPathPipe::getLaneNormal(int /*lane*/, float time) { return getTimeNormal(time); }

GLKVector3 BPRailwayPathPipe::getLaneBinormal(int lane, float time) {
    CGLESGeometryPath *structure = getStructure(lane);
    return structure != nullptr ? structure->getTimeBinormal(time) : getTimeBinormal(time);
}

GLKQuaternion BPRailwayPathPipe::getLaneQuaternion(int lane, float time) {
    CGLESGeometryPath *structure = getStructure(lane);
    return structure != nullptr ? structure->getTimeQuaternion(time) : getTimeQuaternion(time);
}

GLKVector3 BPRailwayPathPipe::getRailWorldPosition(float time) const {
    return along(getWorldTimePosition(time), getTimeNormal(time), BPRailwayPathPipe::parameters().rail_offset);
}

// Looks for path points within reach of the query, measured on the ground plane without height.
// Mode 0 takes the first one along the path, mode 1 the lowest below the query, mode 2 the highest
// above it. In modes 1 and 2 the result can be true while out still holds the query, when points
// are near but none lies on the wanted side.
bool BPRailwayPathPipe::findNearPathPoint(GLKVector3 *out, int mode, GLKVector3 query, float radius) const {
    if (out != nullptr) *out = query;
    const float end = getEndTime();
    // NaN and negative ends fail the first test. An infinite end has to be refused too, because
    // the loop below would keep counting towards it.
    if (!(end >= 0.0f) || !std::isfinite(end)) return false;
    // A track 4 wide and a radius of 1 give a reach of 3; a point at exactly 3 does not count.
    const float reach = BPRailwayPathPipe::parameters().track_width * 0.5f + radius;
    GLKVector3 best = query;
    bool near = false;
    // Counted in an integer because a float counter stops growing at 2^24, where adding 1 no
    // longer changes it.
    for (int64_t i = 0; static_cast<float>(i) <= end; i++) {
        const GLKVector3 p = getWorldTimePosition(static_cast<float>(i));
        const float dx = p.x - query.x;
        const float dz = p.z - query.z;
        if (!(std::sqrt(dx * dx + dz * dz) < reach)) continue;
        near = true;
        if (mode == 0) {
            best = p;
            break;
        }
        // best starts as the query, so the first comparison is against the query's own height.
        if ((mode == 1 && p.y < best.y) || (mode == 2 && p.y > best.y)) best = p;
    }
    if (out != nullptr) *out = best;
    return near;
}

// ---- cross-sections ----

void BPRailwayPathPipe::buildSegmentParams(std::vector<BPPathPipeParam> &segments, bool collidable) {
    switch (BPRailwayPathPipe::parameters().type) {
    case 0: addRailSegmentParams(segments, collidable); break;
    case 1: addWalledBedSegmentParams(segments, collidable); break;
    case 2: addBandSegmentParams(segments, collidable); break;
    case 3: addLaneSegmentParams(segments, collidable); break;
    // The builders above clear the list before filling it; an unknown type only reports and leaves
    // the list as it was.
    default: CMISC_REPORT("a track type without cross-sections"); break;
    }
}

void BPRailwayPathPipe::addRailSegmentParams(std::vector<BPPathPipeParam> &segments, bool collidable) {
    const BPRailwayParam p = BPRailwayPathPipe::parameters();
    segments.clear();
    const float w = p.track_width, s = p.rail_size, o = p.rail_offset;
    for (float side : {-1.0f, 1.0f}) {
        segments.push_back(
            makeRecord(collidable, GLKVector2Make(s, s), GLKVector2Make(side * w * 0.5f, o), p.rail_color));
    }
}

void BPRailwayPathPipe::addWalledBedSegmentParams(std::vector<BPPathPipeParam> &segments, bool collidable) {
    const BPRailwayParam p = BPRailwayPathPipe::parameters();
    segments.clear();
    const float w = p.track_width, s = p.rail_size, o = p.rail_offset;
    static const float grey[3] = {0.5f, 0.5f, 0.5f};
    // With track width 4, rail size 0.5 and rail offset 1, the bed is 4 by 1 at offset 0, and the
    // walls are 1 by 2 at -2 and 2 across, 1.5 up.
    segments.push_back(makeRecord(collidable, GLKVector2Make(w, 2.0f * s), GLKVector2Make(0.0f, 0.0f), p.rail_color));
    for (float side : {-1.0f, 1.0f}) {
        segments.push_back(
            makeRecord(collidable, GLKVector2Make(2.0f * s, 4.0f * s), GLKVector2Make(side * w * 0.5f, o + s), grey));
    }
    for (BPPathPipeParam &record : segments) copyTextureValues(record, p);
}

void BPRailwayPathPipe::addBandSegmentParams(std::vector<BPPathPipeParam> &segments, bool collidable) {
    const BPRailwayParam p = BPRailwayPathPipe::parameters();
    segments.clear();
    BPPathPipeParam band = makeRecord(collidable, GLKVector2Make(p.track_width, p.rail_size),
                                      GLKVector2Make(0.0f, p.rail_offset), p.rail_color);
    copyTextureValues(band, p);
    band.texture_scale[0] = 1.0f;
    band.texture_scale[1] = 1.0f;
    segments.push_back(band);
}

void BPRailwayPathPipe::addLaneSegmentParams(std::vector<BPPathPipeParam> &segments, bool collidable) {
    const BPRailwayParam p = BPRailwayPathPipe::parameters();
    addBandSegmentParams(segments, collidable);
    // addBandSegmentParams has cleared the list and added one record, so the last entry is the
    // band.
    segments.back().textured = 1;
    static const float white[3] = {1.0f, 1.0f, 1.0f};
    static const float groove[3] = {0.25f, 0.25f, 0.25f};
    const float o = p.rail_offset;
    // Lanes count from 1 here so that kind 0 stays with the band, while getLaneOffset counts from
    // 0. With no lanes the body does not run, which also keeps the division by lane_count away
    // from zero.
    for (int lane = 1; lane <= p.lane_count; lane++) {
        const float c = getLaneOffset(lane - 1);
        const float g = 0.05f * (p.track_width / static_cast<float>(p.lane_count));
        // For a width of 6 and 3 lanes, g is 0.1. Lane 1 is centred at -2, so its white strips lie
        // at -2.1 and -1.9, and the 0.08 wide groove between them sits 0.025 lower.
        BPPathPipeParam strips[3] = {
            makeRecord(collidable, GLKVector2Make(g, 0.5f), GLKVector2Make(c - g, o + 0.1f), white),
            makeRecord(collidable, GLKVector2Make(g, 0.5f), GLKVector2Make(c + g, o + 0.1f), white),
            makeRecord(collidable, GLKVector2Make(0.8f * g, 0.5f), GLKVector2Make(c, o + 0.075f), groove)};
        for (BPPathPipeParam &record : strips) {
            record.kind = lane;
            // Overrides the collidable argument: of a lane track only the band can collide.
            record.collides = 0;
            record.textured = 0;
            copyTextureValues(record, p);
            record.texture_scale[0] = 1.0f;
            record.texture_scale[1] = 1.0f;
            record.edge_index = 3;
            segments.push_back(record);
        }
    }
}

// ---- ties ----

void BPRailwayPathPipe::addTieVertices(CGLESVertexBuffer *buffer) { addTieRange(buffer, getTiePartName(), 1.0f); }

// Adds the ties as boxes of two triangles per face, about one per unit of path length. Each is as
// wide as the track and tie_size both high and long. Types other than 0 get a range that is opened
// and closed empty.
void BPRailwayPathPipe::addTieRange(CGLESVertexBuffer *buffer, const std::string &name, float upFacing) {
    if (buffer == nullptr) return;
    const BPRailwayParam param = BPRailwayPathPipe::parameters();
    const float A = param.rail_size;
    const float B = param.rail_offset;
    const float W = param.track_width * 0.5f;
    const float G = param.tie_size * 0.5f;
    const float k = param.type == 0 ? 1.0f : 0.0f;
    const float E = getEndTime();
    const float L = getPathLength();
    if (!buffer->beginNamedRange(name, GL_TRIANGLES)) return;
    // Whole ties only, and no more than an int counts.
    const float kl = k * L;
    // A length of 12.7 gives 12 ties spread evenly over the whole time range. A length below 1
    // gives none, and NaN fails both comparisons and also gives none.
    const int N = kl >= 1.0f && kl < 1.0e7f ? static_cast<int>(kl) : 0;
    // An open path has no tie at its very end: with an end time of 20 and 10 ties the last stands
    // at 18. A loop gets one more, at 20 before normalising.
    const int count = N > 0 ? (isLoop() ? N + 1 : N) : 0;
    const float step = N > 0 ? 1.0f / static_cast<float>(N) : 0.0f;
    for (int i = 0; i < count; i++) {
        const float t = getNormalizeTime(static_cast<float>(i) * step * E);
        CGLESGeometryPathFrame::PathFrame frames[2];
        if (!CGLESGeometryPathFrame::getPathFramePair(_path.get(), frames, false, t, step, GLKVector2Make(0.0f, B),
                                                      GLKVector3Make(0.0f, 0.0f, 0.0f))) {
            // Only this tie is left out; the others keep their places, as each time comes from i.
            continue;
        }
        const GLKVector3 n = frames[0].normal, b = frames[0].binormal, d = frames[0].tangent;
        const GLKVector3 n2 = frames[1].normal, b2 = frames[1].binormal;
        const GLKVector3 c = along(frames[0].position, n, -A);
        // The back corners use the first frame's axes and the front corners the second's, so a tie
        // twists with the track. Both are measured from the same centre along the first tangent.
        auto back = [&](float u, float v) { return along(along(along(c, d, -G), n, u * G), b, v * W); };
        auto front = [&](float u, float v) { return along(along(along(c, d, G), n2, u * G), b2, v * W); };
        const GLKVector3 fpm = front(1, -1), fpp = front(1, 1), fmm = front(-1, -1), fmp = front(-1, 1);
        const GLKVector3 bpm = back(1, -1), bpp = back(1, 1), bmm = back(-1, -1), bmp = back(-1, 1);
        struct Face {
            GLKVector3 normal;
            GLKVector3 corners[6];
        };
        const Face faces[6] = {
            {n, {fpm, bpm, fpp, fpp, bpm, bpp}},
            {GLKVector3Negate(b), {fmm, bmm, fpm, fpm, bmm, bpm}},
            {GLKVector3Negate(n), {fmp, bmp, fmm, fmm, bmp, bmm}},
            {b, {fpp, bpp, fmp, fmp, bpp, bmp}},
            {GLKVector3Negate(d), {bpm, bmm, bpp, bmm, bmp, bpp}},
            {d, {fpp, fmp, fpm, fmp, fmm, fpm}},
        };
        // The top first.
        for (int f = 0; f < 6; f++) {
            const Face &face = faces[f];
            // At 1 or more the test is off and every face is built. With 0.5, a level tie, whose
            // normal has y 1, loses its top, while one tilted to y 0.3 keeps it.
            if (f == 0 && upFacing < 1.0f && GLKVector3Normalize(face.normal).y > upFacing) continue;
            buffer->setNormal(face.normal);
            for (const GLKVector3 &corner : face.corners) buffer->addVertex(corner);
        }
    }
    buffer->endNamedRange();
}

// ---- tunnels ----

void BPRailwayPathPipe::makeTunnelParams(BPRailwayTunnelParam &out) {
    const float w = BPRailwayPathPipe::parameters().track_width;
    // Back to the defaults first, so that nothing the caller had in the record survives in fields
    // not set below.
    out = BPRailwayTunnelParam();
    out.offset[0] = 0.0f;
    out.offset[1] = 0.0f;
    // All sizes follow the track width: a width of 4 gives a tunnel 8 wide and 6 high, with radius
    // 4, ring spacing 2 and thickness 1.
    out.width = 2.0f * w;
    out.height = 1.5f * w;
    out.radius = w;
    out.segment_length = 0.5f * w;
    out.outline_count = 16.0f;
    out.smooth_normals = 1;
    out.thickness = 0.25f * w;
    out.texture_repeat[0] = 1.0f;
    out.texture_repeat[1] = 1.0f;
    out.caps_only = 0;
}

bool BPRailwayPathPipe::buildTunnelStructure(GLES2Node *node, const BPRailwayTunnelParam &param,
                                             CGLESVertexBuffer *buffer, bool sides, bool caps, float startTime,
                                             float endTime) {
    BPRailwayPathPipe *pipe = dynamic_cast<BPRailwayPathPipe *>(node);
    // The cast yields null for a null node as well as for a node of another class, so both end
    // here.
    if (pipe == nullptr || buffer == nullptr) return false;
    const float E = pipe->getEndTime();
    const float L = pipe->getPathLength();
    // A pipe without time or a tube without a segment length has no steps.
    if (!(E > 0.0f) || !(param.segment_length > 0.0f)) return false;
    const float span = endTime - startTime;
    // The share of the path's time times its length, over the segment length: 5 of 20 time units
    // on a path 100 long with segments of 2.5 give 10 rings and a step of 0.5.
    const float rings = (span / E) * L / param.segment_length;
    // As many rings as a sweep makes at most, however long the tube.
    const float most = static_cast<float>(kMaxSampleCount);
    // Compared as a float before the cast, since converting a value too large for an int is
    // undefined. NaN fails both tests, becomes 0 and is raised to 2 below.
    int n = rings < most ? static_cast<int>(rings) : (rings >= most ? kMaxSampleCount : 0);
    if (n < 2) n = 2;
    const float step = span / static_cast<float>(n);
    BPPathPipeParam record;
    record.hidden = 0;
    // Counts the outline arrays cannot hold are refused by the sweep.
    const bool countFits = param.outline_count >= 1.0f && param.outline_count <= 1.0e6f;
    // The tunnel record holds its count as a float, so any fraction is cut off here; NaN fails the
    // range test and gives 0.
    record.outline_count = countFits ? static_cast<int32_t>(param.outline_count) : 0;
    record.smooth_normals = param.smooth_normals;
    record.no_caps = 0;
    record.caps_only = param.caps_only;
    record.width = param.width;
    record.height = param.height;
    record.radius = param.radius;
    record.offset_x = param.offset[0];
    record.offset_y = param.offset[1];
    record.texture_repeat[0] = param.texture_repeat[0];
    record.texture_repeat[1] = param.texture_repeat[1];
    record.start_time = startTime;
    record.end_time = endTime;
    record.thickness = param.thickness;
    record.textured = 0;
    record.texture_scale[0] = 1.0f;
    record.texture_scale[1] = 1.0f;
    // The record is a local one, passed straight to the sweep, so the pipe's own segment list
    // stays unchanged.
    return pipe->sweepSegmentVertices(sides, caps, buffer, record, startTime, endTime, step);
}
