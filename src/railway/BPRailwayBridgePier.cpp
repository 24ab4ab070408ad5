/*
 * Builds the bridge under a raised railway track as vertices: piers standing on the ground plane y
 * = 0 and girders running between them. The node first splits its pipe into time intervals where
 * the rail is above ground and keeps that list. For one interval the builder then places pier
 * times, cuts a row of four-point cross-sections for each span between two piers, and derives the
 * pier points from those spans, so the order of these steps is fixed. Piers and girders are drawn
 * last, in shapes chosen by pier_kind and girder_kind, and both stop adding parts once the buffer
 * reaches its vertex limit.
 */
#include "railway/BPRailwayBridgePier.h"

#include "railway/BPRailwayPathPipe.h"

#include "core/CGLESVertexBuffer.h"
#include "core/CGLESVertexBufferManager.h"
#include "core/CMisc.h"
#include "core/GLES2MathUtil.h"
#include "geometry/CGLESCube.h"
#include "geometry/CGLESCylinder.h"
#include "geometry/CGLESGeometryFrame.h"
#include "geometry/CGLESGeometryPathFrame.h"
#include "scene/GLES2Object.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

const float kPi = static_cast<float>(M_PI);
const GLKVector2 kNoFractions = {{0.0f, 0.0f}};
const GLKVector3 kUp = {{0.0f, 1.0f, 0.0f}};

// A count taken from a record: at most MAX_COUNT.
int clampCount(int32_t count) { return std::min(count, BPRailwayBridgePier::MAX_COUNT); }

// The whole number of times a level fits (the integer part of value), 0 for
// no value, at most MAX_COUNT.
int levelCount(double value) {
    // The negated test also catches NaN, which would otherwise reach the cast below.
    if (!(value >= 0.0)) return 0;
    // Compared before the cast, because converting a double beyond the range of int is undefined.
    if (value >= BPRailwayBridgePier::MAX_COUNT) return BPRailwayBridgePier::MAX_COUNT;
    return static_cast<int>(value);
}

// Callers ask this between parts, not inside them, so the part that crosses the limit is still
// finished and the list can end somewhat above MAX_VERTICES.
bool isFull(const CGLESVertexBuffer *buffer) {
    return buffer->getVertexList().size() >= BPRailwayBridgePier::MAX_VERTICES;
}

// Moves a point straight up or down. Legs, rungs and side rails are made this way, which keeps
// them exactly above one another whatever the track's tilt.
GLKVector3 atHeight(GLKVector3 p, float y) { return GLKVector3Make(p.x, y, p.z); }

GLKVector3 midpoint(GLKVector3 a, GLKVector3 b) { return GLKVector3MultiplyScalar(GLKVector3Add(a, b), 0.5f); }

// A point of the pier's own frame (x along the track, z across), turned and
// moved onto the pier's place on the ground.
GLKVector3 placePoint(GLKVector3 local, GLKQuaternion rotation, GLKVector3 centre) {
    // The turn comes before the move, so the pier spins about its own axis and not about the world
    // origin. Only x and z of centre are added: local.y already is the height above ground, while
    // centre.y is half the pier's height.
    const GLKVector3 p = GLKQuaternionRotateVector3(rotation, local);
    return GLKVector3Make(p.x + centre.x, p.y, p.z + centre.z);
}

// The rear face of a pier of size (W, H) and depth D: Q0 top and Q1 ground on
// the +z side, Q2 ground and Q3 top on the -z side, at x = -W/2 (or +W/2 for
// the front face).
void pierFace(GLKVector2 size, float depth, GLKVector3 centre, GLKQuaternion rotation, float side, GLKVector3 *out) {
    // For size (2, 10), depth 4 and side -1 the local corners are (-1, 10, 2), (-1, 0, 2), (-1, 0,
    // -2) and (-1, 10, -2). Users rely on this order: 0 to 1 and 3 to 2 are the legs, 3 to 0 is
    // the top edge.
    const float x = side * size.x * 0.5f, h = size.y, z = depth * 0.5f;
    out[0] = placePoint(GLKVector3Make(x, h, z), rotation, centre);
    out[1] = placePoint(GLKVector3Make(x, 0.0f, z), rotation, centre);
    out[2] = placePoint(GLKVector3Make(x, 0.0f, -z), rotation, centre);
    out[3] = placePoint(GLKVector3Make(x, h, -z), rotation, centre);
}

void addBar(CGLESVertexBuffer *buffer, int sides, GLKVector3 from, GLKVector3 to, float radius, GLKVector2 texture,
            const GLKVector3 *up = nullptr) {
    CGLESGeometryFrame::addBarVertices(buffer, sides, sides > 4, up, -1, from, to, radius, texture, kNoFractions,
                                       kNoFractions, 0.0f);
}

// A full ring of count straight bars round the vertical axis through centre.
void addRing(CGLESVertexBuffer *buffer, int count, int sides, GLKVector3 centre, GLKQuaternion rotation, float radius,
             float firstAngle, float barRadius, GLKVector2 texture) {
    // The last angle lies one full turn below the first, so the ring closes on itself. Count sets
    // the corners of the ring, sides the cross-section of its bars.
    CGLESGeometryFrame::addArcFrameVertices(buffer, count, sides, sides > 4, centre, kUp, rotation, radius, firstAngle,
                                            firstAngle - 2.0f * kPi, barRadius, texture, kNoFractions, kNoFractions);
}

GLKVector2 girderTexture(const BPRailwayBridgePierParam &param) {
    // The texture scale grows with pier_length and not with the girder's own size: a pier_length
    // of 2 and a scale of 0.5 give 2.4 x 0.5 = 1.2.
    const float f = 1.2f * param.pier_length;
    return GLKVector2Make(f * param.texture_scale[0], f * param.texture_scale[1]);
}

// The frame spacing of girder kind 6 in cross-sections; 1 (every one) when
// the spacing is less than one girder width.
int girderFrameStep(const BPRailwayBridgePierParam &param) {
    // The result is at least 1 on every path, because callers use it as the divisor of a
    // remainder. A spacing of 10 and a width of 4 give a ratio of 2.5, so a step of 2.
    if (!(param.girder_width > 0.0f)) return 1;
    const double ratio = static_cast<double>(param.pier_spacing) / param.girder_width;
    if (!(ratio >= 1.0)) return 1;
    // Very large ratios are cut off before the cast to int, which could not hold them.
    return ratio >= 1.0e6 ? 1000000 : static_cast<int>(ratio);
}

bool isPassedOver(const BPRailwayBridgePierParam &param, const GLKVector3 *section) {
    // Judged by corner 0 alone, one of the two top corners. A height that is not a number counts
    // as passed over too.
    return !(section[0].y > param.min_height);
}

} // namespace

// ---------------------------------------------------------------- the node

BPRailwayBridgePier::BPRailwayBridgePier(BPPathPipe *pipe, int32_t pierKind, int32_t girderKind, int32_t segmentCount,
                                         int32_t ringSegments, int32_t spanSegments, GLKVector2 size, float width,
                                         float taper, float spacing, GLKVector2 textureScale, float barScale,
                                         bool skipSteep)
    : BPPathPipeStructure(pipe), _param(pierKind, girderKind, segmentCount, ringSegments, spanSegments, size, width,
                                        taper, spacing, textureScale, barScale, skipSteep) {}

BPRailwayBridgePier::BPRailwayBridgePier(BPPathPipe *pipe, const BPRailwayBridgePierParam &param)
    : BPPathPipeStructure(pipe), _param(param) {}

BPRailwayBridgePier::~BPRailwayBridgePier() = default;

// Hands one interval to the builder together with this node's pipe and record. The builder works
// from these arguments and the shared rail parameters and reads no member of the node.
void BPRailwayBridgePier::addStructureVertices(CGLESVertexBuffer *buffer, float startTime, float endTime) {
    buildBridgeStructure(getPathPipe(), _param, buffer, startTime, endTime);
}

void BPRailwayBridgePier::rebuildStructure() {
    const std::string &old = getVertexBufferNameString();
    // The old buffer is released while its name is still at hand. The fresh unique name then takes
    // its place, and the node is queued so that its setup runs again.
    if (!old.empty()) CGLESVertexBufferManager::ReleaseVertexBuffer(old);
    std::string name;
    GLES2Object::makeUniqueName("BPPathPipeStructure", name);
    assignVertexBufferName(name);
    GLES2Node::addToPendingSetupList(this);
}

void BPRailwayBridgePier::getBridgeTimes(BPPathPipe *pipe, const BPRailwayBridgePierParam &param,
                                         std::vector<float> &out) {
    out.clear();
    // Once a list is stored it is returned before pipe and param are looked at. The early returns
    // below store nothing, so a call without a usable pipe does not fix an empty result for later
    // calls.
    if (_structure_times) {
        out = *_structure_times;
        return;
    }
    // The live check has to come before the dynamic_cast, which would read the type of an object
    // that may already be deleted.
    if (pipe == nullptr || !GLES2Object::isLiveObject(pipe)) return;
    const BPRailwayPathPipe *rail = dynamic_cast<const BPRailwayPathPipe *>(pipe);
    if (rail == nullptr) return;
    const float end = rail->getEndTime();
    if (end >= 0.0f) {
        // Walks the whole times and notes each change between raised and not raised. With rail
        // heights 0, 1, 2, 0, 1, 1 at times 0 to 5 and an end of 5.5, the list becomes 1, 3, 4,
        // 5.5: two intervals, 1 to 3 and 4 to 5.5.
        bool inside = false;
        // Whole times while a float still counts them one by one.
        for (int64_t i = 0; i <= (int64_t{1} << 24) && static_cast<float>(i) <= end; i++) {
            const float t = static_cast<float>(i);
            const float y = rail->getRailWorldPosition(t).y;
            // For a unit normal, y below 0.5 means that the track is tilted more than 60 degrees
            // from level. With skip_steep set, such a stretch ends the interval just as touching
            // the ground does.
            const bool steep = param.skip_steep != 0 && rail->getTimeNormal(t).y < 0.5f;
            if (inside && (y <= 0.0f || steep)) {
                out.push_back(t);
                inside = false;
            } else if (!inside && y > 0.0f && !steep) {
                out.push_back(t);
                inside = true;
            }
        }
        // Closes an interval still open at the end of the pipe, which keeps the list in start and
        // end pairs.
        if (inside) out.push_back(end);
    }
    _structure_times = std::make_unique<std::vector<float>>(out);
    CMISC_REPORT_IF(_structure_times->size() % 2 != 0, "the structure times do not pair into intervals");
}

// ---------------------------------------------------------------- the builder

void BPRailwayBridgePier::buildBridgeStructure(GLES2Node *node, const BPRailwayBridgePierParam &param,
                                               CGLESVertexBuffer *buffer, float startTime, float endTime) {
    // Liveness is tested before the cast below touches the object. A node that is not a railway
    // pipe leaves the buffer unchanged.
    if (node == nullptr || buffer == nullptr || !GLES2Object::isLiveObject(node)) return;
    const BPRailwayPathPipe *pipe = dynamic_cast<const BPRailwayPathPipe *>(node);
    if (pipe == nullptr) return;
    CMISC_REPORT_IF(!(startTime < endTime), "the bridge's interval is empty or reversed");
    const float offset = getGirderOffset(param);
    std::vector<float> pierTimes;
    // Each step feeds the next: times give spans, spans give pier points. An interval too low for
    // a bridge yields no times, so everything after it gets empty lists and adds nothing.
    calcPierTimes(pipe, param, startTime, endTime, pierTimes);
    std::vector<std::vector<GLKVector3>> outlines;
    std::vector<GLKVector3> topPoints, pierPoints;
    calcSpanOutlines(pipe, param, pierTimes, offset, outlines, topPoints, pierPoints);
    // Kind 0 switches off piers or girders separately. The spans are worked out in either case,
    // since the pier points come from them.
    if (param.pier_kind != 0) addPiers(pipe, param, buffer, pierPoints, pierTimes);
    if (param.girder_kind != 0) addGirders(param, buffer, outlines, topPoints);
    if (isFull(buffer)) CMisc::Log("BPRailwayBridgePier", "vertex limit reached, the rest of the bridge is left out");
}

// How far the girder is shifted from the path along the track's normal; calcSpanOutline applies
// it. It depends on the shared rail parameters as well as on the bridge's own record.
float BPRailwayBridgePier::getGirderOffset(const BPRailwayBridgePierParam &param) {
    BPRailwayParam rail;
    BPRailwayPathPipe::getParameters(rail);
    if (param.pier_kind == 11 || param.pier_kind == 12 || param.girder_kind == 1 || param.girder_kind == 2) {
        return -rail.rail_size;
    }
    // A block without lanes is taken as one lane.
    const float lanes = static_cast<float>(std::max(rail.lane_count, 1));
    // Half of one lane's share of the track width below the path, corrected by rail_offset: a
    // width of 4 on 2 lanes with a rail_offset of 0.25 gives -1 + 0.25 = -0.75.
    return -0.5f * rail.track_width / lanes + rail.rail_offset;
}

void BPRailwayBridgePier::calcPierTimes(const BPRailwayPathPipe *pipe, const BPRailwayBridgePierParam &param,
                                        float startTime, float endTime, std::vector<float> &out) {
    out.clear();
    if (pipe == nullptr || !(startTime < endTime)) return;
    // The length is sampled in time steps of 0.1. It only decides how many piers there are; their
    // places are spread evenly in time, not in distance.
    const float length = pipe->calcSampledLength(true, startTime, endTime, 0.1f);
    BPRailwayParam rail;
    BPRailwayPathPipe::getParameters(rail);
    // The track has to rise above this height for a bridge to be built. A rail_size of 0.5, a
    // rail_offset of 0.2 and a tie_size of 0.3 give 1.5; if both ends and the pipe's highest point
    // are no higher, the list stays empty.
    const float h = 2.0f * rail.rail_size + rail.rail_offset + rail.tie_size;
    if (!(pipe->getRailWorldPosition(startTime).y > h) && !(pipe->getRailWorldPosition(endTime).y > h) &&
        !(pipe->getHighestPoint().y > h)) {
        return;
    }
    out.push_back(startTime);
    // A spacing of 0 or less puts piers at the interval's ends only.
    if (param.pier_spacing > 0.0f && length > param.pier_spacing) {
        // Piers stand no closer than the sampling step of the length, and
        // there are at most MAX_PIERS_PER_INTERVAL of them.
        const double ratio = static_cast<double>(length) / param.pier_spacing;
        // One pier per 0.1 of length plus one, or MAX_PIERS_PER_INTERVAL if that is smaller.
        const double limit = std::min<double>(MAX_PIERS_PER_INTERVAL, length / 0.1 + 1.0);
        // The comparison is made in double before any cast, so a tiny spacing with a huge ratio
        // takes the limit and never overflows int. A length of 25 and a spacing of 10 give a ratio
        // of 2.5 and n = 3, so three equal time steps, each covering less than the wanted spacing
        // on a track of even speed.
        const int n = ratio + 1.0 >= limit ? static_cast<int>(limit) : static_cast<int>(ratio) + 1;
        const float step = (endTime - startTime) / static_cast<float>(n);
        float t = startTime + step;
        for (int k = 0; k < n && t <= endTime; k++, t += step) out.push_back(pipe->getNormalizeTime(t));
    }
    // A single time makes no span, so the interval's end is added and a short bridge still has a
    // pier at either end.
    if (out.size() == 1) out.push_back(endTime);
}

void BPRailwayBridgePier::calcSpanOutlines(const BPRailwayPathPipe *pipe, const BPRailwayBridgePierParam &param,
                                           const std::vector<float> &pierTimes, float offset,
                                           std::vector<std::vector<GLKVector3>> &outlines,
                                           std::vector<GLKVector3> &topPoints, std::vector<GLKVector3> &pierPoints) {
    outlines.clear();
    topPoints.clear();
    pierPoints.clear();
    if (pipe == nullptr) return;
    const bool arch = BPRailwayBridgePierParam::isArchGirderKind(param.girder_kind);
    for (size_t i = 0; i + 1 < pierTimes.size(); i++) {
        const float a = pierTimes[i], b = pierTimes[i + 1];
        CMISC_REPORT_IF(!(a <= b), "the pier times are out of order");
        // A steep pier at either end drops the whole span, for a unit normal beyond 60 degrees.
        // Dropped spans leave no entry in outlines or topPoints.
        if (param.skip_steep != 0 && (pipe->getTimeNormal(a).y < 0.5f || pipe->getTimeNormal(b).y < 0.5f)) continue;
        float lowest = a, highest = a;
        // The range is returned as times, not heights; the time of the highest place is turned
        // into a point on the next line. addGirderBars hangs its levels from that point.
        pipe->getHeightRange(lowest, highest, a, b, 0.1f);
        const GLKVector3 top = pipe->getWorldTimePosition(highest);
        std::vector<GLKVector3> outline;
        calcSpanOutline(pipe, param, a, b, offset, arch, outline);
        // An empty outline must not be kept: the arch levelling and the pier points below read its
        // first and last cross-section without asking.
        if (outline.empty()) continue;
        // Pushed together with the outline, so that index i means the same span in both lists.
        topPoints.push_back(top);
        outlines.push_back(std::move(outline));
    }
    CMISC_REPORT_IF(topPoints.size() != outlines.size(), "the spans and their top points do not match");

    if (arch) {
        // Neighbouring arches meet at one foot height: the last two
        // cross-sections of one and the first two of the next.
        for (size_t j = 1; j < outlines.size(); j++) {
            std::vector<GLKVector3> &before = outlines[j - 1];
            std::vector<GLKVector3> &after = outlines[j];
            std::vector<GLKVector3 *> sections;
            const size_t nb = before.size() / 4, na = after.size() / 4;
            // A span with a single cross-section gives just that one, which keeps nb - 2 from
            // wrapping round as an unsigned number.
            for (size_t k = nb >= 2 ? nb - 2 : 0; k < nb; k++) sections.push_back(&before[k * 4]);
            for (size_t k = 0; k < std::min<size_t>(2, na); k++) sections.push_back(&after[k * 4]);
            // Corner 1 stands for both feet, since corners 1 and 2 share one height. Feet at 3 and
            // 2 before the joint and 2.4 and 3.4 after it all become 10.8 / 4 = 2.7.
            float sum = 0.0f;
            for (const GLKVector3 *s : sections) sum += s[1].y;
            const float foot = sum / static_cast<float>(sections.size());
            for (GLKVector3 *s : sections) s[1].y = s[2].y = foot;
        }
    }

    // Neighbouring spans share a pier, so each span gives its start and only the last one gives
    // its end as well: three spans make four piers. This has to follow the levelling above,
    // because an arch pier reaches up to the levelled feet while other piers reach to the middle
    // of the top edge.
    for (size_t j = 0; j < outlines.size(); j++) {
        const GLKVector3 *first = &outlines[j][0];
        pierPoints.push_back(arch ? midpoint(first[1], first[2]) : midpoint(first[0], first[3]));
        if (j + 1 == outlines.size()) {
            const GLKVector3 *last = &outlines[j][outlines[j].size() - 4];
            pierPoints.push_back(arch ? midpoint(last[1], last[2]) : midpoint(last[0], last[3]));
        }
    }
    CMISC_REPORT_IF(!(pierPoints.size() == outlines.size() + 1 || pierPoints.empty()),
                    "the spans and their piers do not match");
}

void BPRailwayBridgePier::calcSpanOutline(const BPRailwayPathPipe *pipe, const BPRailwayBridgePierParam &param,
                                          float startTime, float endTime, float offset, bool arch,
                                          std::vector<GLKVector3> &out) {
    out.clear();
    CMISC_REPORT_IF(!(startTime <= endTime), "the span's times are reversed");
    // clampCount limits only from above, so a negative count is still possible and is turned away
    // on the next line.
    const int n = clampCount(param.span_segments);
    if (pipe == nullptr || n < 0) return;
    const float a = startTime, b = endTime;
    const float w = param.girder_width, gh = param.girder_height;
    out.reserve(static_cast<size_t>(n + 1) * 4);
    for (int i = 0; i <= n; i++) {
        // No segments: one cross-section at the span's start.
        float theta = 0.0f, t = a;
        if (n > 0 && arch) {
            // Equal steps of angle instead of time crowd the cross-sections at the feet, where the
            // arch curves down fastest. From 0 to 8 with 4 segments the times are 0, 1.17, 4, 6.83
            // and 8.
            theta = static_cast<float>(i) * kPi / static_cast<float>(n);
            t = (a + b) * 0.5f - std::cos(theta) * (b - a) * 0.5f;
        } else if (n > 0) {
            t = a + static_cast<float>(i) * (b - a) / static_cast<float>(n);
        }
        const GLKVector3 N = pipe->getTimeNormal(t);
        // Looser than the limit of 0.5 at the piers: a span between two acceptable piers loses
        // only those cross-sections that are much steeper, so its outline may hold fewer than n +
        // 1 of them.
        if (param.skip_steep != 0 && N.y < 0.25f) continue;
        // Shifts the frame from the path along the normal by the girder offset less half the
        // girder height, and adds the pipe's own position.
        const GLKVector3 extra = GLKVector3Add(pipe->getPosition(), GLKVector3MultiplyScalar(N, offset - gh * 0.5f));
        GLKVector3 p[4];
        CGLESGeometryPathFrame::PathFrame frame;
        const bool ok = CGLESGeometryPathFrame::calcPathFrameOutline(
            pipe->getPath(), 4, p, &frame, false, t, w * 0.5f, GLKVector2Make(w, gh), GLKVector2Make(0, 0), extra);
        CMISC_REPORT_IF(!ok, "a span cross-section has no frame; it is left out");
        if (!ok) continue;
        // Below corner 0 the arch leaves w / 8 at its crown and w / 8 + w / 2 at its feet: for a
        // width of 4 that is 0.5 in the middle and 2.5 at the ends. Other girders reach down to
        // the ground at 0.
        const float bottom = arch ? p[0].y - w / 8.0f - (w * 0.5f) * (1.0f - std::sin(theta)) : 0.0f;
        // Both top corners get their mean height, which levels the girder across a banked track.
        // The bottom is computed first because it is measured from corner 0 as the frame gave it.
        const float top = (p[0].y + p[3].y) * 0.5f;
        p[0].y = top;
        p[3].y = top;
        // The lower corners of the frame are replaced by points straight below the upper ones, so
        // the side faces stand vertical even where the track slopes.
        p[1] = atHeight(p[0], bottom);
        p[2] = atHeight(p[3], bottom);
        out.insert(out.end(), p, p + 4);
    }
}

void BPRailwayBridgePier::addPiers(const BPRailwayPathPipe *pipe, const BPRailwayBridgePierParam &param,
                                   CGLESVertexBuffer *buffer, const std::vector<GLKVector3> &pierPoints,
                                   const std::vector<float> &pierTimes) {
    if (buffer == nullptr) return;
    for (size_t i = 0; i < pierPoints.size() && !isFull(buffer); i++) {
        // Without a pipe or a time for this pier the axes fall back to x along the track and z
        // across, for which addPierVertices applies no turn.
        GLKVector3 tangent = GLKVector3Make(1, 0, 0), binormal = GLKVector3Make(0, 0, 1);
        if (pipe != nullptr && i < pierTimes.size()) {
            tangent = pipe->getTimeTangent(pierTimes[i]);
            binormal = pipe->getTimeBinormal(pierTimes[i]);
        }
        addPierVertices(param, buffer, pierPoints[i], tangent.x, tangent.z, binormal.x, binormal.z);
    }
}

void BPRailwayBridgePier::addGirders(const BPRailwayBridgePierParam &param, CGLESVertexBuffer *buffer,
                                     const std::vector<std::vector<GLKVector3>> &outlines,
                                     const std::vector<GLKVector3> &topPoints) {
    if (buffer == nullptr) return;
    for (size_t i = 0; i < outlines.size() && i < topPoints.size() && !isFull(buffer); i++) {
        // Index i pairs a span with its highest point; calcSpanOutlines keeps the two lists in
        // step.
        addGirderSpan(param, buffer, outlines[i], topPoints[i]);
    }
}

// ---------------------------------------------------------------- piers

float BPRailwayBridgePier::getBarRadius(const BPRailwayBridgePierParam &param) {
    // Bar thickness follows the larger side of the pier: sides of 2 and 3 with a bar_scale of 0.1
    // give a radius of 0.15. Girders use the same radius, so both match.
    return std::max(param.pier_width, param.pier_length) * param.bar_scale * 0.5f;
}

void BPRailwayBridgePier::addPierVertices(const BPRailwayBridgePierParam &param, CGLESVertexBuffer *buffer,
                                          GLKVector3 point, float tangentX, float tangentZ, float binormalX,
                                          float binormalZ) {
    // The point's height is the pier's height, since piers stand on y = 0. A point at or below the
    // ground makes no pier.
    const float H = point.y;
    if (buffer == nullptr || !(H > 0.0f)) return;
    // The pier's length lies along the track, its local x, and its width across it, its local z.
    const float W = param.pier_length, D = param.pier_width;
    const float r = getBarRadius(param);
    const GLKVector3 centre = GLKVector3Make(point.x, H * 0.5f, point.z);
    const GLKVector2 size = GLKVector2Make(W, H);
    const GLKVector2 texture = GLKVector2Make(param.texture_scale[0], param.texture_scale[1]);

    // Turned to the track unless it runs close to the x axis.
    GLKQuaternion rotation = GLKQuaternionIdentity;
    // Horizontal lengths only, so piers turn about the vertical and never lean. A tangent straight
    // up has length 0 and must not be divided by; the binormal is tried in its place.
    const float hl = std::hypot(tangentX, tangentZ);
    const float bl = std::hypot(binormalX, binormalZ);
    // A cosine of 0.9 is about 26 degrees: a track closer than that to the x axis, in either
    // direction, is not turned by its tangent.
    if (hl > 0.0f && std::fabs(tangentX / hl) < 0.9f) {
        rotation = GLES2MathUtil::GetRotationQuaternion(GLKVector3Make(1, 0, 0),
                                                        GLKVector3Make(tangentX / hl, 0.0f, tangentZ / hl));
    } else if (bl > 0.0f && std::fabs(binormalZ / bl) < 0.9f) {
        rotation = GLES2MathUtil::GetRotationQuaternion(GLKVector3Make(0, 0, 1),
                                                        GLKVector3Make(binormalX / bl, 0.0f, binormalZ / bl));
    }

    // The solid and bent shapes need a pier higher than it is wide or deep. Under an arch a solid
    // pier may be lower, because it ends at the arch's feet and not at the track.
    const bool tall = H > std::max(D, W);
    const bool arch = BPRailwayBridgePierParam::isArchGirderKind(param.girder_kind);
    const bool bent = H > param.min_height && tall;
    // A solid section without width or depth has nothing to show.
    const bool solid = (tall || arch) && W > 0.0f && D > 0.0f;
    const int sides = clampCount(param.segment_count);
    switch (param.pier_kind) {
    case 1:
    case 2:
        if (solid) {
            CGLESCylinder::addCylinderVertices(buffer, sides, 0, false, param.pier_kind == 2, GLKVector3Make(W, H, D),
                                               centre, rotation, param.pier_taper, texture);
        }
        break;
    case 3:
        if (solid) CGLESCube::addCubeVertices(buffer, GLKVector3Make(W, H, D), centre, rotation, texture);
        break;
    case 4:
    case 5:
        // Lower than one bar's thickness there is no room for a column of bars.
        if (H > 2.0f * r) {
            addColumnPierVertices(param, buffer, sides, size, D, centre, rotation, param.pier_taper, texture);
        }
        break;
    case 6: addFramePierVertices(param, buffer, sides, size, D, centre, rotation, texture); break;
    case 7:
        if (bent) addBentPierVertices(param, buffer, sides, size, D, centre, rotation, 1, 1, texture);
        break;
    case 8:
        if (bent) addBentPierVertices(param, buffer, sides, size, D, centre, rotation, -1, -1, texture);
        break;
    case 9:
        if (bent) addLadderPierVertices(param, buffer, sides, size, D, centre, rotation, texture);
        break;
    case 10:
        addTowerPierVertices(param, buffer, sides, size, D, centre, rotation, param.pier_taper, param.girder_height,
                             texture);
        break;
    case 11:
    case 12:
        if (bent) addPostPierVertices(param, buffer, sides, size, D, centre, rotation, texture);
        break;
    default: break;
    }
}

void BPRailwayBridgePier::addColumnPierVertices(const BPRailwayBridgePierParam &param, CGLESVertexBuffer *buffer,
                                                int sides, GLKVector2 size, float depth, GLKVector3 centre,
                                                GLKQuaternion rotation, float taper, GLKVector2 textureScale) {
    const float H = size.y;
    // The larger side sets the radius at the top, so the column is round even when width and
    // length differ.
    const float v = std::max(depth, size.x) * 0.5f;
    // Without a size there is no column and no ring.
    if (buffer == nullptr || !(v > 0.0f) || sides <= 0) return;
    const float r = getBarRadius(param);
    // Half of one side's angle. Staves and rings both start from it, so ring corners fall on the
    // staves; sides of 0 or less are refused above because of this division.
    const float first = kPi / static_cast<float>(sides);
    // Staves from the top ring to the foot ring, each as wide as its share of
    // the top ring.
    const float stave = v * std::sin(first);
    CGLESGeometryFrame::addArcSweepVertices(buffer, GLKVector2Make(v, taper * v), sides, 4, false, H, centre, kUp,
                                            rotation, first, first - 2.0f * kPi, stave, textureScale, kNoFractions,
                                            kNoFractions);
    const int rings = clampCount(param.ring_segments);
    // At least one step, so a pier lower than v still gets its top ring at k = 0.
    const int count = std::max(1, levelCount(static_cast<double>(H) / v));
    for (int k = 0; k <= count && !isFull(buffer); k++) {
        // Rings are one top radius apart, from the top down. For H = 10 and v = 2 they stand at
        // 10, 8, 6, 4 and 2; the last, at 0, fails the test below.
        const float y = H - static_cast<float>(k) * v;
        if (!(y > 2.0f * r)) continue;
        // Follows the staves linearly from v at the top to taper * v at the ground. With H = 10, v
        // = 2 and a taper of 1.5, the ring for k = 3 at height 4 has the radius 2 + 0.6 x 1 = 2.6.
        const float radius = v + (static_cast<float>(k) * v / H) * (taper * v - v);
        addRing(buffer, sides, rings, atHeight(centre, y), rotation, radius, first, r, textureScale);
    }
}

void BPRailwayBridgePier::addFramePierVertices(const BPRailwayBridgePierParam &param, CGLESVertexBuffer *buffer,
                                               int sides, GLKVector2 size, float depth, GLKVector3 centre,
                                               GLKQuaternion rotation, GLKVector2 textureScale) {
    (void)sides;
    if (buffer == nullptr) return;
    const float H = size.y;
    const float r = getBarRadius(param);
    GLKVector3 rear[4], front[4];
    pierFace(size, depth, centre, rotation, -1.0f, rear);
    pierFace(size, depth, centre, rotation, 1.0f, front);
    CGLESGeometryFrame::addBoxFrameVertices(buffer, rear, front, 2.0f * r, textureScale, kNoFractions, kNoFractions);
    // Half the larger side. The rings are squares of side 2s, spaced 2s apart.
    const float s = std::max(depth, size.x) * 0.5f;
    if (!(s > 0.0f)) return;
    const int rings = clampCount(param.ring_segments);
    // The loop runs to count + 1, so for H = 10 and s = 1 it tries heights 8, 6, 4, 2 and 0. Those
    // not above min_height are left out.
    const int count = levelCount(static_cast<double>(H) / (2.0 * s) - 1.0);
    for (int k = 1; k <= count + 1 && !isFull(buffer); k++) {
        const float y = H - 2.0f * s * static_cast<float>(k);
        if (!(y > param.min_height)) continue;
        // Four bars starting at 45 degrees make a square; its corners are s times the square root
        // of 2 from the centre, which puts its sides at distance s.
        addRing(buffer, 4, rings, atHeight(centre, y), rotation, s * std::sqrt(2.0f), kPi / 4.0f, r, textureScale);
    }
}

void BPRailwayBridgePier::addBentPierVertices(const BPRailwayBridgePierParam &param, CGLESVertexBuffer *buffer,
                                              int sides, GLKVector2 size, float depth, GLKVector3 centre,
                                              GLKQuaternion rotation, int first, int last, GLKVector2 textureScale) {
    if (buffer == nullptr) return;
    GLKVector3 rear[4];
    // The whole pier is one flat frame in the face at x = -W/2. first and last are handed on
    // unchanged to select the range of that frame.
    pierFace(size, depth, centre, rotation, -1.0f, rear);
    CGLESGeometryFrame::addRectFrameRangeVertices(buffer, rear, sides, sides > 4, first, last,
                                                  2.0f * getBarRadius(param), textureScale, kNoFractions, kNoFractions);
}

void BPRailwayBridgePier::addPostPierVertices(const BPRailwayBridgePierParam &param, CGLESVertexBuffer *buffer,
                                              int sides, GLKVector2 size, float depth, GLKVector3 centre,
                                              GLKQuaternion rotation, GLKVector2 textureScale) {
    // The same flat face is used for both calls, which differ only in the range they pass.
    addBentPierVertices(param, buffer, sides, size, depth, centre, rotation, 1, -1, textureScale);
    addBentPierVertices(param, buffer, sides, size, depth, centre, rotation, 3, 1, textureScale);
}

void BPRailwayBridgePier::addLadderPierVertices(const BPRailwayBridgePierParam &param, CGLESVertexBuffer *buffer,
                                                int sides, GLKVector2 size, float depth, GLKVector3 centre,
                                                GLKQuaternion rotation, GLKVector2 textureScale) {
    if (buffer == nullptr) return;
    const float H = size.y;
    const float r = getBarRadius(param);
    GLKVector3 q[4];
    pierFace(size, depth, centre, rotation, -1.0f, q);
    // Two legs and a thinner top bar; the rungs below use the thinner radius as well.
    addBar(buffer, sides, q[0], q[1], r, textureScale);
    addBar(buffer, sides, q[3], q[2], r, textureScale);
    addBar(buffer, sides, q[3], q[0], r * 0.5f, textureScale);
    // Rungs one pier width apart; none without a width.
    if (!(depth > 0.0f)) return;
    for (int k = 1; k <= MAX_COUNT && !isFull(buffer); k++) {
        const float y = H - depth * static_cast<float>(k);
        // Heights only fall from here on, so the first rung that is too low ends the ladder. With
        // H = 10, a depth of 3 and a min_height of 2, rungs stand at 7 and 4.
        if (!(y > param.min_height)) break;
        addBar(buffer, sides, atHeight(q[3], y), atHeight(q[0], y), r * 0.5f, textureScale);
    }
}

void BPRailwayBridgePier::addTowerPierVertices(const BPRailwayBridgePierParam &param, CGLESVertexBuffer *buffer,
                                               int sides, GLKVector2 size, float depth, GLKVector3 centre,
                                               GLKQuaternion rotation, float taper, float levelHeight,
                                               GLKVector2 textureScale) {
    (void)sides;
    if (buffer == nullptr) return;
    const float W = size.x, H = size.y, D = depth;
    const float r = getBarRadius(param);
    const float g = levelHeight;
    // Without a level height the foot is as wide as the top.
    const float t = g > 0.0f ? std::max(1.0f, H / g * taper) : 1.0f;
    // Posts 0 and 1 stand on the +z face, 2 and 3 on the -z face.
    const float xs[4] = {-1.0f, 1.0f, -1.0f, 1.0f};
    // The signs put posts 2k and 2k + 1 on one face, which the bracing below relies on.
    const float zs[4] = {1.0f, 1.0f, -1.0f, -1.0f};
    GLKVector3 top[4], foot[4];
    for (int k = 0; k < 4; k++) {
        top[k] = placePoint(GLKVector3Make(xs[k] * W * 0.5f, H, zs[k] * D * 0.5f), rotation, centre);
        // Only x is spread by t, so the tower widens along the track and keeps its depth. H = 20,
        // a level height of 5 and a taper of 0.5 give t = 2, a foot twice as long as the top.
        foot[k] = placePoint(GLKVector3Make(xs[k] * t * W * 0.5f, 0.0f, zs[k] * D * 0.5f), rotation, centre);
        addBar(buffer, 4, top[k], foot[k], r, textureScale);
    }
    // Walks round the top rectangle. Plain order 0, 1, 2, 3 would run a bar diagonally from post 1
    // to post 2.
    const int around[5] = {0, 1, 3, 2, 0};
    for (int k = 0; k < 4; k++) addBar(buffer, 4, top[around[k]], top[around[k + 1]], r, textureScale);
    if (!(g > 0.0f)) return;
    // The -z face first, then the +z face.
    for (int face : {1, 0}) {
        const int a = face * 2, b = face * 2 + 1;
        // The levels are measured along the slanted posts, so their ends stay on the posts. The
        // drop in height per level is at most g.
        const GLKVector3 da = GLKVector3Normalize(GLKVector3Subtract(foot[a], top[a]));
        const GLKVector3 db = GLKVector3Normalize(GLKVector3Subtract(foot[b], top[b]));
        GLKVector3 a1 = GLKVector3Add(top[a], GLKVector3MultiplyScalar(da, g));
        GLKVector3 a2 = GLKVector3Add(top[a], GLKVector3MultiplyScalar(da, 2.0f * g));
        GLKVector3 b1 = GLKVector3Add(top[b], GLKVector3MultiplyScalar(db, g));
        GLKVector3 b2 = GLKVector3Add(top[b], GLKVector3MultiplyScalar(db, 2.0f * g));
        // Bracing covers the upper half only. With upright posts, H = 20 and g = 4, the crossbars
        // stand at 16 and 12.
        for (int level = 0; level < MAX_COUNT && a1.y > H * 0.5f && !isFull(buffer); level++) {
            addBar(buffer, 4, a1, b1, r, textureScale);
            // A cross reaches down to the next level, which is no lower than a1.y - g; the test
            // therefore keeps its lower ends above min_height too.
            if (a1.y - g > param.min_height) {
                addBar(buffer, 4, a1, b2, r * 0.5f, textureScale);
                addBar(buffer, 4, a2, b1, r * 0.5f, textureScale);
            }
            a1 = GLKVector3Add(a1, GLKVector3MultiplyScalar(da, g));
            a2 = GLKVector3Add(a2, GLKVector3MultiplyScalar(da, g));
            b1 = GLKVector3Add(b1, GLKVector3MultiplyScalar(db, g));
            b2 = GLKVector3Add(b2, GLKVector3MultiplyScalar(db, g));
        }
    }
}

// ---------------------------------------------------------------- girders

void BPRailwayBridgePier::addGirderSpan(const BPRailwayBridgePierParam &param, CGLESVertexBuffer *buffer,
                                        const std::vector<GLKVector3> &outline, GLKVector3 topPoint) {
    // Frames lie in or sweep over the cross-sections, bars join one to the next. Both read the
    // same outline, and girder_kind decides what either of them adds.
    addGirderFrames(param, buffer, outline, 0.0f);
    addGirderBars(param, buffer, outline, topPoint, 0.0f);
}

void BPRailwayBridgePier::addGirderFrames(const BPRailwayBridgePierParam &param, CGLESVertexBuffer *buffer,
                                          std::vector<GLKVector3> outline, float textureOffset) {
    if (buffer == nullptr) return;
    const size_t count = outline.size() / 4;
    const GLKVector2 texture = girderTexture(param);
    const float r = getBarRadius(param);
    const int kind = param.girder_kind;
    const int step = girderFrameStep(param);
    float ring = textureOffset;
    for (size_t i = 0; i < count && !isFull(buffer); i++) {
        GLKVector3 *p = &outline[i * 4];
        // Skipped cross-sections still count in i, so the rhythm of kind 6 does not shift where
        // the girder runs low.
        if (isPassedOver(param, p)) continue;
        const bool inner = i > 0 && i + 1 < count;
        switch (kind) {
        case 1:
        case 2:
            // A girder without width has no faces to show.
            if (!(param.girder_width > 0.0f)) return;
            if (i == 0) CGLESGeometryFrame::addOutlineFrameVertices(buffer, 4, p, 0, 0.0f, texture);
            // Only the low cross-section itself is passed over: the sweep into
            // a low next one (and the end face on it) is still made.
            if (i + 1 < count) {
                CGLESGeometryPathFrame::addFrameSweepVertices(buffer, 4, p, p + 4, true, -1, 0.0f, texture,
                                                              kNoFractions, kNoFractions, ring);
                // The distance covered so far is passed to the next sweep as its offset along the
                // girder, so each sweep starts where the one before it ended.
                ring += GLKVector3Distance(p[0], p[4]);
                if (i + 2 == count) CGLESGeometryFrame::addOutlineFrameVertices(buffer, 4, p + 4, 1, 0.0f, texture);
            }
            break;
        case 3:
        case 4:
            // Kind 4 leaves out the first and last cross-section, kind 3 draws them all.
            if (kind == 3 || inner) {
                const int sides = clampCount(param.ring_segments);
                CGLESGeometryFrame::addPolygonFrameVertices(buffer, 4, p, sides, sides > 4, r, texture, kNoFractions,
                                                            kNoFractions);
            }
            break;
        case 6:
        case 7:
            // Kind 6 frames two neighbouring cross-sections at every step, for a step of 3 the
            // numbers 0, 1, 3, 4, 6 and 7. They enclose the panels that addGirderBars fills with
            // side rails.
            if ((kind == 6 && i % static_cast<size_t>(step) <= 1) || (kind == 7 && inner)) {
                addBar(buffer, 4, p[0], p[1], r, texture);
                addBar(buffer, 4, p[3], p[2], r, texture);
                addBar(buffer, 4, p[0], p[3], r, texture);
            }
            break;
        default: break;
        }
    }
}

void BPRailwayBridgePier::addGirderBars(const BPRailwayBridgePierParam &param, CGLESVertexBuffer *buffer,
                                        std::vector<GLKVector3> outline, GLKVector3 topPoint, float textureOffset) {
    (void)textureOffset;
    const int kind = param.girder_kind;
    const size_t count = outline.size() / 4;
    // Kinds 1 and 2 are already closed by their sweep, and one cross-section alone has nothing to
    // join.
    if (buffer == nullptr || kind == 1 || kind == 2 || count < 2) return;
    const GLKVector2 texture = girderTexture(param);
    const float r = getBarRadius(param);
    const float g = param.girder_height;
    // All panels of the span measure their rail levels down from this one height, so the rails
    // line up from panel to panel even where the track slopes.
    const float Y = topPoint.y;
    const int step = girderFrameStep(param);
    for (size_t i = 0; i + 1 < count && !isFull(buffer); i++) {
        const GLKVector3 *A = &outline[i * 4];
        const GLKVector3 *B = A + 4;
        // Both ends must be above min_height, unlike the sweep of kinds 1 and 2, which may run
        // into a low cross-section.
        if (isPassedOver(param, A) || isPassedOver(param, B)) continue;
        // The chords' square sections face along the girder's up side.
        const GLKVector3 across = GLKVector3Normalize(GLKVector3Subtract(A[3], A[0]));
        for (int side : {0, 3}) {
            // Along the panel crossed with across the girder: this stays square to the chord when
            // the track climbs, where a fixed vertical would not.
            const GLKVector3 up =
                GLKVector3Normalize(GLKVector3CrossProduct(GLKVector3Subtract(B[side], A[side]), across));
            addBar(buffer, 4, A[side], B[side], r, texture, &up);
        }
        if (kind == 5) addBar(buffer, 4, A[0], A[3], r, texture);
        if (kind == 4 || kind == 7) {
            addBar(buffer, 4, A[1], B[1], r, texture);
            addBar(buffer, 4, A[2], B[2], r, texture);
        }
        // Kind 3 has rails in every panel, kind 6 only in the panel that starts each step, between
        // its two frames.
        const bool rails = kind == 3 || (kind == 6 && i % static_cast<size_t>(step) == 0);
        // Side rails need a level height.
        if (!rails || !(g > 0.0f) || !(A[1].y < Y - g)) continue;
        // Levels go down by g from one below the highest point. With Y = 12, g = 3 and the bottom
        // at 0 they are 9, 6 and 3.
        float U = Y - g;
        for (int level = 0; level < MAX_COUNT; level++) {
            // Lower levels cannot fit either once one of these bottom corners is reached, so the
            // loop ends here; A[1] is tested before the loop and again before each step down.
            if (!(A[2].y < U && B[1].y < U && B[2].y < U)) break;
            // A level above any of the top corners is skipped without ending the loop, since the
            // next one down may fit: where the top is at 8.5, the rail at 9 is left out and the
            // one at 6 is drawn.
            if (U < A[0].y && U < A[3].y && U < B[0].y && U < B[3].y) {
                for (int side : {0, 3}) {
                    addBar(buffer, 4, atHeight(A[side], U), atHeight(B[side], U), r, texture);
                    // The cross needs the level below it as well, so it is drawn only while that
                    // level is above min_height.
                    if (kind == 6 && U - g > param.min_height) {
                        addBar(buffer, 4, atHeight(A[side], U), atHeight(B[side], U - g), r * 0.5f, texture);
                        addBar(buffer, 4, atHeight(A[side], U - g), atHeight(B[side], U), r * 0.5f, texture);
                    }
                }
            }
            if (!(U - g > A[1].y)) break;
            U -= g;
        }
    }
}
