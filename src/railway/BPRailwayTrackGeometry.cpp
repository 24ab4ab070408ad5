// The piece's shape: its three pick parts (their outlines, triangles, centres
// and radii), the marker ranges of its vertex buffer, its drawing and picking,
// and the makers of the paths pieces are laid on.
#include "railway/BPRailwayTrack.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "core/CGLESVertexBuffer.h"
#include "core/CGLESVertexBufferManager.h"
#include "core/CMisc.h"
#include "core/GLES2.h"
#include "core/GLES2MathUtil.h"
#include "geometry/CGLESBezierPath.h"
#include "geometry/CGLESCirclePath.h"
#include "geometry/CGLESGeometryPathFrame.h"
#include "render/GLES2Renderer.h"
#include "scene/GLES2NodeTexture.h"
#include "railway/BPRailwayTrackDummyDragTrack.h"
#include "railway/BPRailwayTrackInternal.h"
#include "railway/BPRailwayTrackIterator.h"
#include "railway/BPRailwayTrackProxy.h"
#include "railway/BPRailwayTrackTube.h"

using namespace BPRailwayTrackInternal;

namespace {

GLKVector3 trackMidpoint(GLKVector3 a, GLKVector3 b) { return GLKVector3MultiplyScalar(GLKVector3Add(a, b), 0.5f); }

// The first three names are line ranges and the last three solid ranges, each in part order: end
// 0, end 1, middle. Code elsewhere relies on this by using 3 + part for the solid range, so the
// order must not change.
const std::string kMarkerNames[6] = {"marker_frame_0",    "marker_frame_1",    "marker_frame_track",
                                     "marker_boundary_0", "marker_boundary_1", "marker_boundary_track"};

// The rebuilds gathered on this thread, while a RebuildOnce lives on it.
thread_local std::vector<std::pair<BPRailwayTrack *, int64_t>> *t_gatheredRebuilds = nullptr;

} // namespace

// ---- rebuilding once ----

BPRailwayTrack::RebuildOnce::RebuildOnce() : _outermost(t_gatheredRebuilds == nullptr) {
    // Only the outermost instance collects. Rebuilds asked for within a nested one go into the
    // same outer list and run when that one ends.
    if (_outermost) t_gatheredRebuilds = &_pieces;
}

BPRailwayTrack::RebuildOnce::~RebuildOnce() {
    if (!_outermost) return;
    // Collecting is switched off before the loop, or each rebuildGeometry call below would put the
    // piece back on a list instead of rebuilding it.
    t_gatheredRebuilds = nullptr;
    // A piece is taken only while the object at its address is still the one
    // listed.
    std::set<int64_t> done;
    for (const auto &[track, id] : _pieces) {
        // The set of ids makes a piece that asked several times get one rebuild: three changes to
        // its path cost the work of one.
        if (done.insert(id).second && isValidTrack(track) && GLES2Object::isLiveObject(track, id)) {
            track->rebuildGeometry();
        }
    }
}

// ---- parts ----

void BPRailwayTrack::makePartDefaults(BPRailwayPartParam &out) {
    BPRailwayParam param;
    BPRailwayPathPipe::getParameters(param);
    const float w = BPRailwayPathPipe::getLaneWidth();
    out.outline_count = 4;
    // The box scales with the lane width, apart from its own width, which follows the track. With
    // a lane width of 10 it is 4 high and raised by 2.
    out.offset_y = 0.2f * w;
    out.width = 1.25f * param.track_width;
    out.height = 0.4f * w;
}

void BPRailwayTrack::getPartDefaults(BPRailwayPartParam &out) const { makePartDefaults(out); }

const char *BPRailwayTrack::getMarkerName(int index) {
    if (index < 0 || index > 5) CMISC_FAIL_MSG("no marker of that index", "");
    return kMarkerNames[index].c_str();
}

void BPRailwayTrack::makePathPartOutline(CGLESGeometryPath *path, GLKVector3 *out, const BPRailwayPartParam *param,
                                         float time) {
    CMISC_FAIL_IF_MSG(path == nullptr || out == nullptr, "no path to outline or no points to fill");
    BPRailwayPartParam defaults;
    if (param == nullptr) {
        makePartDefaults(defaults);
        param = &defaults;
    }
    // Times outside the path are drawn in to its ends, so a caller that overshoots through
    // rounding gets the end section rather than a point off the path.
    const float t = std::min(std::max(time, 0.0f), path->getEndTime());
    // The part tubes are always boxes of four points.
    CGLESGeometryPathFrame::getPathFrameOutline(path, 4, out, t, 0.0f, GLKVector2Make(param->width, param->height));
    for (int i = 0; i < 4; i++) out[i].y += param->offset_y;
}

void BPRailwayTrack::collectPathOutlineQuads(CGLESGeometryPath *path, int count, std::vector<GLKVector3> &out,
                                             const BPRailwayPartParam *param, float startTime, float endTime,
                                             const GLKMatrix4 *matrix) {
    // The count is of intervals, so one more station than that is produced: 5 intervals give 6
    // sections, or 24 points. Points are appended, which lets a caller join several stretches, but
    // also means it must clear the list itself.
    if (path == nullptr || count < 1) return;
    GLKVector3 quad[4];
    for (int i = 0; i <= count; i++) {
        const float t = startTime + static_cast<float>(i) * (endTime - startTime) / static_cast<float>(count);
        makePathPartOutline(path, quad, param, t);
        for (const GLKVector3 &p : quad) out.push_back(matrix != nullptr ? transformPoint(*matrix, p) : p);
    }
}

void BPRailwayTrack::getPartOutline(GLKVector3 *out, const BPRailwayPartParam *param, float time) const {
    CMISC_FAIL_IF_MSG(getPath() == nullptr || out == nullptr, "no path to outline or no points to fill");
    BPRailwayPartParam defaults;
    if (param == nullptr) {
        getPartDefaults(defaults);
        param = &defaults;
    }
    makePathPartOutline(getPath(), out, param, time);
}

void BPRailwayTrack::collectOutlineQuads(int count, std::vector<GLKVector3> &out, bool world,
                                         const BPRailwayPartParam *param, float startTime, float endTime) const {
    if (getPath() == nullptr || count < 1) return;
    BPRailwayPartParam defaults;
    if (param == nullptr) {
        getPartDefaults(defaults);
        param = &defaults;
    }
    // The points are in the path's frame unless world places are asked for, in which case the
    // model matrix is read once and used for the whole run.
    const GLKMatrix4 m = getModelMatrix(true);
    collectPathOutlineQuads(getPath(), count, out, param, startTime, endTime, world ? &m : nullptr);
}

void BPRailwayTrack::collectWorldOutlineQuads(int count, std::vector<GLKVector3> &out, const BPRailwayPartParam *param,
                                              float startTime, float endTime) const {
    collectOutlineQuads(count, out, true, param, startTime, endTime);
}

void BPRailwayTrack::collectLocalOutlineQuads(int count, std::vector<GLKVector3> &out, const BPRailwayPartParam *param,
                                              float startTime, float endTime) const {
    collectOutlineQuads(count, out, false, param, startTime, endTime);
}

void BPRailwayTrack::clearPartLists() {
    for (int i = 0; i < 3; i++) {
        _part_outlines[i].clear();
        _part_triangles[i].clear();
    }
}

// Takes two opposite corners of a box, one from each of its end sections, so the sphere has the
// box's long diagonal as its diameter. A box of 3 by 4 by 12 has a diagonal of 13 and gets a
// radius of 6.5.
void BPRailwayTrack::setPartCenterRadius(int part, GLKVector3 a, GLKVector3 b) {
    _part_centers[part] = trackMidpoint(a, b);
    _part_radii[part] = 0.5f * GLKVector3Distance(a, b);
}

// Recomputes everything derived from the path: the time ranges of the three parts, their outlines,
// spheres and triangles. Call it after each change of the path, as picking, snapping and the
// marker ranges read these stored results. The vertex buffer is not touched here.
void BPRailwayTrack::rebuildGeometry() {
    if (getPath() == nullptr) return;
    // While a RebuildOnce lives on this thread the request is only noted, so the part lists keep
    // their old contents until it ends. The id is stored with the address because the piece may be
    // deleted before then.
    if (t_gatheredRebuilds != nullptr) {
        t_gatheredRebuilds->emplace_back(this, getObjectId());
        return;
    }
    BPRailwayParam param;
    BPRailwayPathPipe::getParameters(param);
    const float e = getEndTime();
    const float w = BPRailwayPathPipe::getLaneWidth();
    // Length of an end part along the path: half a lane width with a single lane, a quarter
    // otherwise. For a lane width of 4 that is 2 or 1.
    const float d = param.lane_count == 1 ? w * 0.5f : w * 0.25f;
    const float g = getTimeAfterDistance(0.0f, d);
    const float a = getTimeAfterDistance(e, -d);
    // The earlier of two candidates starts the last part, so it lasts at least as long as the
    // first one in path time. With an end time of 10 and g at 1, a value of 9.2 for a gives 9,
    // while 8.5 gives 8.5.
    const float h = std::min(e - g, a);
    _part_times[0] = {0.0f, g};
    _part_times[1] = {h, e};
    _part_times[2] = {g, h};
    // The outlines below are partly built by appending, so old points must be gone first.
    clearPartLists();

    GLKVector3 q0[4], q1[4], q2[4], q3[4];
    getPartOutline(q0, nullptr, 0.0f);
    getPartOutline(q1, nullptr, g);
    _part_outlines[0].assign(q0, q0 + 4);
    _part_outlines[0].insert(_part_outlines[0].end(), q1, q1 + 4);
    setPartCenterRadius(0, q0[0], q1[2]);
    const float l0 = GLKVector3Distance(q0[0], q1[0]);
    CMISC_REPORT_IF(std::isnan(_part_radii[0]) || std::isnan(_part_centers[0].x), "the end part's sphere came out NaN");
    CMISC_REPORT_IF(!(h < e && std::fabs(g - (e - h)) < 1e-4f), "the two end parts are not of one length");

    getPartOutline(q2, nullptr, h);
    getPartOutline(q3, nullptr, e);
    // If the last part came out shorter than the first, its inner section is replaced by the end
    // section pushed straight back along the end tangent by the first part's length. Both ends
    // then offer a pick area of similar size. The stored part times stay as they were.
    if (l0 > GLKVector3Distance(q2[0], q3[0])) {
        const GLKVector3 back = GLKVector3MultiplyScalar(getTimeTangent(e), l0);
        for (int i = 0; i < 4; i++) q2[i] = GLKVector3Subtract(q3[i], back);
        CMISC_REPORT_IF(!(GLKVector3Distance(q2[0], q3[0]) > 0.0f), "the end part at end 1 has no length");
    }
    _part_outlines[1].assign(q2, q2 + 4);
    _part_outlines[1].insert(_part_outlines[1].end(), q3, q3 + 4);
    setPartCenterRadius(1, q2[0], q3[2]);

    const int n = _middle_outline_count;
    // A negative count means the piece has no middle part: its outline stays empty and its radius
    // is zero, so it can't be picked there.
    if (n < 0) {
        _part_centers[2] = GLKVector3Make(0.0f, 0.0f, 0.0f);
        _part_radii[2] = 0.0f;
    } else {
        std::vector<GLKVector3> centres;
        centres.reserve(static_cast<size_t>(n) + 1);
        GLKVector3 quad[4];
        for (int i = 0; i <= n; i++) {
            // The first and last stations use g and h themselves rather than computed values, so
            // the middle starts and stops at the stored part times without rounding drift. Testing
            // i == 0 first also avoids dividing by zero when the count is 0.
            const float t = i == 0 ? g : (i == n ? h : g + static_cast<float>(i) * (h - g) / static_cast<float>(n));
            getPartOutline(quad, nullptr, t);
            _part_outlines[2].insert(_part_outlines[2].end(), quad, quad + 4);
            centres.push_back(trackMidpoint(quad[0], quad[2]));
        }
        // Picks the middle station, or the point between the two middle ones. With 4 intervals
        // both indexes are 2; with 5 they are 2 and 3.
        _part_centers[2] =
            trackMidpoint(centres[static_cast<size_t>(n / 2)], centres[static_cast<size_t>(n / 2 + n % 2)]);
        float sum = 0.0f;
        // Half the length of the line through the section centres, so a curved part is measured
        // along its bend and not straight across. Two steps of 3 give a radius of 3.
        for (size_t i = 1; i < centres.size(); i++) sum += GLKVector3Distance(centres[i - 1], centres[i]);
        _part_radii[2] = 0.5f * sum;
    }
    for (int i = 0; i < 3; i++) {
        if (BPRailwayTrackTube::getQuadCount(_part_outlines[i]) != 0) {
            BPRailwayTrackTube::makeBoxTubeTriangles(_part_outlines[i], _part_triangles[i]);
        }
    }
}

float BPRailwayTrack::getPartRadius(int part) const { return part >= 0 && part < 3 ? _part_radii[part] : 0.0f; }

GLKVector3 BPRailwayTrack::getPartCenter(int part) const {
    if (part < 0 || part > 2) return GLKVector3Make(0.0f, 0.0f, 0.0f);
    // Centres are stored in the piece's frame and turned into the world on each call, so moving
    // the piece needs no rebuild.
    return transformPoint(getModelMatrix(true), _part_centers[part]);
}

std::pair<float, float> BPRailwayTrack::getPartTimes(int part) const {
    return part >= 0 && part < 3 ? _part_times[part] : std::pair<float, float>(0.0f, 0.0f);
}

const std::vector<GLKVector3> &BPRailwayTrack::getPartOutlinePoints(int part) const {
    // One lasting empty list serves indexes out of range, since a reference to a temporary would
    // be dead on return.
    static const std::vector<GLKVector3> none;
    return part >= 0 && part < 3 ? _part_outlines[part] : none;
}

const std::vector<GLKVector3> &BPRailwayTrack::getPartTriangleList(int part) const {
    static const std::vector<GLKVector3> none;
    return part >= 0 && part < 3 ? _part_triangles[part] : none;
}

void BPRailwayTrack::getBoundingTriangles(std::vector<GLKVector3> &out) const {
    // A box has 12 triangles, hence 36 points; the list is sized first because the call below
    // writes through the raw pointer.
    out.assign(36, GLKVector3Make(0.0f, 0.0f, 0.0f));
    getWorldBoundingBoxTriangles(out.data());
}

void BPRailwayTrack::getPartTriangles(int end, std::vector<GLKVector3> &out) const {
    if (!validEnd(end) || getPath() == nullptr) return;
    const float e = getEndTime();
    // The box covers a tenth of the path's time at the chosen end, not the stored part range. With
    // an end time of 20 that is 0 to 2 or 18 to 20. The points are in the piece's frame.
    const float a = end == 0 ? 0.0f : 0.1f * e;
    const float b = end == 0 ? 0.1f * e : e;
    GLKVector3 corners[8];
    getPartOutline(corners, nullptr, a);
    getPartOutline(corners + 4, nullptr, b);
    out.assign(36, GLKVector3Make(0.0f, 0.0f, 0.0f));
    convertBoxCornersToTriangles(corners, out.data());
}

// Writes the stored part outlines and triangles as named ranges, so rebuildGeometry must have run
// for the current path. A range the buffer refuses to open is skipped, and endRange is called only
// for one that was opened.
void BPRailwayTrack::addPartMarkerVertices(CGLESVertexBuffer *buffer) {
    if (buffer == nullptr) return;
    for (int i = 0; i < 3; i++) {
        if (!buffer->beginRange(kMarkerNames[i], GL_LINES)) continue;
        BPRailwayTrackTube::addOutlineEdgeVertices(buffer, _part_outlines[i]);
        buffer->endRange();
    }
    for (int i = 0; i < 3; i++) {
        if (!buffer->beginRange(kMarkerNames[3 + i], GL_TRIANGLES)) continue;
        BPRailwayTrackTube::addTriangleVertices(buffer, _part_triangles[i]);
        buffer->endRange();
    }
}

CGLESVertexBuffer *BPRailwayTrack::makeTubeVertexBuffer(BPRailwayTrack *track, const char *name,
                                                        const BPRailwayPartParam *param, bool wireframe,
                                                        float startTime, float endTime, float segmentLength) {
    if (!isValidTrack(track) || name == nullptr || !track->isValidPath() || !(segmentLength > 0.0f)) return nullptr;
    // An existing buffer of that name is neither reused nor replaced; the caller gets null and has
    // to look it up itself.
    if (CGLESVertexBufferManager::FindVertexBuffer(name) != nullptr) return nullptr;
    const float e = track->getEndTime();
    // The stretch's share of the path time is turned into a length and divided by the segment
    // length. A path 20 long cut every 0.5 gives 40, and half of its time range gives 20.
    const double stations = static_cast<double>(endTime - startTime) / e * track->getPathLength() / segmentLength;
    // At least five intervals; a tube finer than its path's samples gains nothing.
    const double cap = std::max(5.0, static_cast<double>(track->getPathLength()) * 16.0);
    // The value is limited while still a double, because converting a NaN or a huge number to int
    // is undefined. For a path 20 long the result lies between 5 and 320, and a NaN ends up as 5.
    const int n = static_cast<int>(std::min(std::max(std::isnan(stations) ? 0.0 : stations, 5.0), cap));
    std::vector<GLKVector3> outline;
    // The points are in the piece's own frame, so whoever draws this buffer must apply the piece's
    // model matrix.
    track->collectLocalOutlineQuads(n, outline, param, startTime, endTime);
    CGLESVertexBuffer *buffer = CGLESVertexBufferManager::CreateVertexBuffer(name, 274, true, false);
    if (buffer == nullptr) return nullptr;
    if (wireframe) {
        if (buffer->beginRange("marker_wireframe_0", GL_LINES)) {
            BPRailwayTrackTube::addOutlineEdgeVertices(buffer, outline);
            buffer->endRange();
        }
    } else {
        std::vector<GLKVector3> triangles;
        BPRailwayTrackTube::makeBoxTubeTriangles(outline, triangles);
        if (buffer->beginRange("marker_solid_0", GL_TRIANGLES)) {
            BPRailwayTrackTube::addTriangleVertices(buffer, triangles);
            buffer->endRange();
        }
    }
    // Set up only after the range has been closed, so the buffer already holds its vertices.
    CGLESVertexBufferManager::SetupVertexBuffer(name);
    return buffer;
}

// ---- drawing and picking ----

bool BPRailwayTrack::copyTextureNames(GLES2NodeTextureNames &out) const {
    const GLES2NodeTexture *texture = getNodeTexture();
    if (texture == nullptr) return false;
    texture->copyTextureNamesTo(out);
    return true;
}

bool BPRailwayTrack::isDrawnWithoutProxy() const { return !BPRailwayTrackProxy::isProxyDrawing(); }

// The first matching state decides, so the order of the tests is the priority: a linked end under
// the pointer shows red, not orange or blue. A partner found by the drag comes before a merely
// near end, and the search for such an end runs only when the cheaper tests have failed.
GLKVector4 BPRailwayTrack::getEndMarkerColor(GLES2Renderer *, int end) const {
    const GLKVector4 red = GLKVector4Make(1.0f, 0.0f, 0.0f, 1.0f);
    const GLKVector4 orange = GLKVector4Make(1.0f, 0.5f, 0.0f, 1.0f);
    const GLKVector4 blue = GLKVector4Make(0.0f, 0.0f, 1.0f, 1.0f);
    const GLKVector4 green = GLKVector4Make(0.0f, 1.0f, 0.0f, 1.0f);
    const GLKVector4 violet = GLKVector4Make(0.5f, 0.0f, 1.0f, 1.0f);
    if (isEndUnderPointer(end)) return red;
    if (isEndLinked(end)) return canEditLinkAt(end) ? orange : blue;
    if (hasEndObject(end)) return green;
    BPRailwayTrack *other = nullptr;
    int otherEnd = -1;
    if (BPRailwayTrackIterator::findNearEndDefault(const_cast<BPRailwayTrack *>(this), end, &other, &otherEnd)) {
        return violet;
    }
    return canReshapeEnd(end) ? green : blue;
}

void BPRailwayTrack::drawEndBoundaries(GLES2Renderer *renderer) {
    GLES2 *gl = GLES2::GetGLThreadInstance();
    CGLESVertexBuffer *buffer = getVertexBuffer();
    if (gl == nullptr || renderer == nullptr || !renderer->canEditNode(this) ||
        !CGLESVertexBufferManager::IsValidVertexBuffer(buffer)) {
        return;
    }
    // Lighting would shade the plain marker colours. White and lighting are put back at the end,
    // or whatever is drawn next would be tinted and unlit.
    gl->glDisable(GL_LIGHTING);
    for (int end = 0; end < 2; end++) {
        const GLKVector4 c = getEndMarkerColor(renderer, end);
        gl->glColor4f(c.x, c.y, c.z, c.w);
        buffer->drawRangesContaining(kMarkerNames[3 + end]);
    }
    gl->glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    gl->glEnable(GL_LIGHTING);
}

namespace {

// Draws an outline under the matrix, between a push and a pop of the model matrix.
void drawOutlineUnder(GLES2 *gl, BPRailwayTrack::DummyDragTrack *track, const GLKMatrix4 &parentMatrix) {
    // A missing outline is no error, so the callers need not check for one. The return comes
    // before the push, which keeps push and pop in balance.
    if (track == nullptr) return;
    gl->pushMatrix();
    gl->multMatrix(parentMatrix);
    track->drawOutline();
    gl->popMatrix();
}

} // namespace

// Only shown while an end is selected, even if the outline still exists. The identity matrix adds
// nothing, so the outline's points are taken in the frame the caller has current.
void BPRailwayTrack::drawPickupDragTrack() {
    GLES2 *gl = GLES2::GetGLThreadInstance();
    if (gl != nullptr && isAnyEndSelected()) drawOutlineUnder(gl, _pickup_drag_track.get(), GLKMatrix4Identity);
}

void BPRailwayTrack::drawTransformDragTracks() {
    GLES2 *gl = GLES2::GetGLThreadInstance();
    if (gl == nullptr || !isAnyEndDraggable()) return;
    drawOutlineUnder(gl, _transform_drag_track.get(), GLKMatrix4Identity);
    drawOutlineUnder(gl, _neighbour_transform_drag_track.get(), GLKMatrix4Identity);
}

void BPRailwayTrack::drawLinkDragTracks() {
    GLES2 *gl = GLES2::GetGLThreadInstance();
    if (gl == nullptr) return;
    // The test is made at the ends of the whole line, not of this piece, because a partner is
    // recorded on the terminal pieces. The outlines themselves are this piece's own.
    const bool atStart = getFirstTrack()->hasEndObject(0);
    const bool atEnd = getLastTrack()->hasEndObject(1);
    if (atStart) drawOutlineUnder(gl, _link_drag_tracks[0].get(), GLKMatrix4Identity);
    if (atEnd) drawOutlineUnder(gl, _link_drag_tracks[1].get(), GLKMatrix4Identity);
}

void BPRailwayTrack::drawGL(GLES2Renderer *renderer, GLKMatrix4 parentMatrix) {
    // While a proxy draws, the piece leaves its drawing to it, except in edit mode, where pieces
    // must be seen singly. A null renderer counts as not editing.
    if (!isDrawnWithoutProxy() && (renderer == nullptr || !renderer->isEditMode())) return;
    BPRailwayPathPipe::drawGL(renderer, parentMatrix);
    GLES2 *gl = GLES2::GetGLThreadInstance();
    if (gl == nullptr || renderer == nullptr || !renderer->canEditNode(this)) return;
    drawPickupDragTrack();
    drawTransformDragTracks();
    drawLinkDragTracks();
    // The end markers are stored in the piece's frame and need its matrix. The drag outlines above
    // were drawn before this push so that the matrix does not apply to them.
    gl->pushMatrix();
    gl->multMatrix(GLKMatrix4Multiply(parentMatrix, getModelMatrix(true)));
    drawEndBoundaries(renderer);
    gl->popMatrix();
}

void BPRailwayTrack::drawSelectionBox(GLES2Renderer *renderer, GLKMatrix4 matrix) {
    if (renderer == nullptr || !isSelected() || !renderer->canEditNode(this) || renderer->getSelectedNode() != this) {
        return;
    }
    // A missing outline is created now and first drawn by a later call, so the selection shows up
    // slightly late rather than not at all.
    if (!_selected_drag_track) {
        createSelectedDragTrack();
        return;
    }
    GLES2 *gl = GLES2::GetGLThreadInstance();
    if (gl != nullptr) drawOutlineUnder(gl, _selected_drag_track.get(), matrix);
}

// Tests the ray against the triangles of the three parts and stops at the first hit. The ends come
// before the middle, so an end wins where both lie under the pointer. A hit also records the part
// as selected, which clicks and drags rely on afterwards, so this is more than a query.
bool BPRailwayTrack::intersectRay(GLKVector3 *hitPoint, float *distance, GLKVector3 from, GLKVector3 to) {
    const GLKVector3 along = GLKVector3Subtract(to, from);
    // Written as a negated test so that a ray of no length and one with NaN coordinates both miss
    // instead of being normalised.
    if (!(GLKVector3Length(along) > 0.0f)) return false;
    const GLKVector3 d = GLKVector3Normalize(along);
    GLKVector3 centre;
    float radius = 0.0f;
    if (!getWorldBoundingSphere(&centre, &radius)) centre = getPosition();
    // Twice the distance to the piece's centre: seen from 10 units away, the reach is 20. The
    // piece's position stands in when it has no bounding sphere.
    const float reach = 2.0f * GLKVector3Distance(from, centre);
    const GLKMatrix4 m = getModelMatrix(true);
    for (int part = 0; part < 3; part++) {
        const std::vector<GLKVector3> &tris = _part_triangles[part];
        for (size_t i = 0; i + 2 < tris.size(); i += 3) {
            const GLKVector3 p0 = transformPoint(m, tris[i]);
            const GLKVector3 p1 = transformPoint(m, tris[i + 1]);
            const GLKVector3 p2 = transformPoint(m, tris[i + 2]);
            // This is the counter-clockwise normal turned round, so a positive product with the
            // ray means the triangle faces the ray's start. Faces seen from behind and triangles
            // without area are skipped.
            const GLKVector3 n = GLKVector3CrossProduct(GLKVector3Subtract(p0, p1), GLKVector3Subtract(p2, p1));
            if (!(GLKVector3DotProduct(n, d) > 0.0f)) continue;
            GLKVector3 hit;
            if (!GLES2MathUtil::IntersectSegmentTriangle(from, to, p0, p1, p2, &hit, reach)) continue;
            if (hitPoint != nullptr) *hitPoint = hit;
            if (distance != nullptr) *distance = GLKVector3Distance(hit, from);
            setSelectedTrackPart(this, part);
            return true;
        }
    }
    return false;
}

// ---- vertex buffer ----

void BPRailwayTrack::releaseVertexBuffer() {
    renewVertexBuffer();
    deleteStructures();
}

bool BPRailwayTrack::setupPipeVertexBuffer(CGLESVertexBuffer *buffer) {
    // The markers go into the same buffer after the pipe's own vertices. The result reports only
    // whether the pipe was built, not whether the markers were added.
    const bool built = BPRailwayPathPipe::setupPipeVertexBuffer(buffer);
    addPartMarkerVertices(buffer);
    return built;
}

// ---- path makers ----

namespace {

float railTimeUnit() {
    // Each path maker takes its time unit from here, so the pieces' paths are made with the same
    // one.
    BPRailwayParam param;
    BPRailwayPathPipe::getParameters(param);
    return param.time_unit;
}

} // namespace

CGLESBezierPath *BPRailwayTrack::makeStraightPath(GLKVector3 start, GLKVector3 end) {
    // Both handles sit at the midpoint, which keeps the curve on the straight line: from 0 to 10
    // they are both at 5. The caller owns the new path.
    const GLKVector3 mid = trackMidpoint(start, end);
    return new CGLESBezierPath(start, mid, mid, end, railTimeUnit());
}

CGLESBezierPath *BPRailwayTrack::makeBezierPath(GLKVector3 p0, GLKVector3 p1, GLKVector3 p2, GLKVector3 p3) {
    return new CGLESBezierPath(p0, p1, p2, p3, railTimeUnit());
}

CGLESBezierPath *BPRailwayTrack::makeSlopePath(GLKVector3 base, GLKVector3 start, GLKVector3 end) {
    // Builds a slope centred on the origin in plan, level at both ends. With base height 0, a
    // start at (0, 1, 0) and an end at (6, 9, 0), the curve runs from (-3, 1, 0) to (3, 9, 0). Its
    // length is 10, so the handles lie 5 along, at (2, 1, 0) and (-2, 9, 0).
    const GLKVector3 d = GLKVector3Subtract(end, start);
    const float h = std::hypot(d.x, d.z);
    // Ends whose run or rise is not a finite float make no slope.
    if (!std::isfinite(h) || !std::isfinite(d.y) || !std::isfinite(base.y) || !std::isfinite(start.y)) {
        return nullptr;
    }
    const float y0 = std::max(base.y, start.y);
    const GLKVector3 s = GLKVector3Make(-d.x * 0.5f, y0, -d.z * 0.5f);
    const GLKVector3 f = GLKVector3Make(d.x * 0.5f, y0 + d.y, d.z * 0.5f);
    const float l = GLKVector3Distance(s, f);
    // Finite inputs can still overflow when added or squared, so the results are checked again
    // before a path is made from them.
    if (!std::isfinite(l) || !std::isfinite(f.y)) return nullptr;
    // A slope without horizontal run has no level direction: its handles stay at its ends.
    const GLKVector3 u = h > 0.0f ? GLKVector3Make(d.x / h, 0.0f, d.z / h) : GLKVector3Make(0.0f, 0.0f, 0.0f);
    return new CGLESBezierPath(s, GLKVector3Add(s, GLKVector3MultiplyScalar(u, l * 0.5f)),
                               GLKVector3Subtract(f, GLKVector3MultiplyScalar(u, l * 0.5f)), f, railTimeUnit());
}

bool BPRailwayTrack::levelArcFrame(GLKVector3 centre, GLKVector3 start, float baseHeight, float sweep,
                                   GLKVector3 &first, GLKVector3 &direction, GLKVector3 &up, GLKVector3 &side,
                                   float &radius) {
    const GLKVector3 run = GLKVector3Make(start.x - centre.x, 0.0f, start.z - centre.z);
    const float length = GLKVector3Length(run);
    // A start straight above, below or on the centre gives no level way out.
    if (!(length > 0.0f)) return false;
    // Side points from the centre out to the start, and crossing up with it gives the direction of
    // travel. A start at (5, 0, 0) from a centre at the origin gives side (1, 0, 0) and direction
    // (0, 0, -1). A negative sweep turns both round.
    side = GLKVector3MultiplyScalar(run, 1.0f / length);
    if (sweep < 0.0f) side = GLKVector3Negate(side);
    up = GLKVector3Make(0.0f, 1.0f, 0.0f);
    direction = GLKVector3CrossProduct(up, side);
    first = GLKVector3Make(start.x - centre.x, std::max(baseHeight, start.y + (start.y - centre.y)),
                           start.z - centre.z);
    radius = GLKVector3Distance(centre, start);
    return true;
}

CGLESGeometryPath *BPRailwayTrack::makeArcPath(GLKVector3 base, GLKVector3 p1, GLKVector3 p2, GLKVector3 direction,
                                               GLKVector3 up, GLKVector3 side, GLKVector3 axis, float radius,
                                               float angle, float depth, float secondDepth) {
    GLKVector3 start = GLKVector3Make(p2.x, std::max(base.y, p2.y), p2.z);
    // A zero direction asks for the frame to be worked out here, with p1 as the arc's centre and
    // p2 as its start. The parameters are overwritten with the result, so the side, up and radius
    // passed in do not matter in that case. Null is returned when no level frame exists.
    if (direction.x == 0.0f && direction.y == 0.0f && direction.z == 0.0f &&
        !levelArcFrame(p1, p2, base.y, angle, start, direction, up, side, radius)) {
        return nullptr;
    }
    auto *circle =
        new CGLESCirclePath(start, direction, up, side, radius, angle, axis, depth, secondDepth, railTimeUnit());
    // An arc about a nearly upright axis, within about 26 degrees for a unit vector, is turned
    // into a Bezier path below. Other arcs stay circle paths, so callers can't count on getting a
    // Bezier path.
    if (GLKVector3DotProduct(axis, GLKVector3Make(0.0f, 1.0f, 0.0f)) <= 0.9f) return circle;
    const GLKVector3 q0 = circle->getTimePosition(0.0f);
    const GLKVector3 q3 = circle->getTimePosition(circle->getEndTime());
    // The arc's tangents exactly: the start direction given, and, as a
    // circular arc meets its chord at the same angle at both ends, that
    // direction mirrored about the chord (the path's own tangents are sampled
    // a little along the arc and would skew the curve).
    GLKVector3 t0 = circle->getTimeTangent(0.0f);
    GLKVector3 t1 = circle->getTimeTangent(circle->getEndTime());
    const GLKVector3 chord = GLKVector3Subtract(q3, q0);
    // Without a chord or a direction there is nothing to mirror about, and the sampled tangents
    // are used instead.
    if (GLKVector3Length(chord) > 0.0f && GLKVector3Length(direction) > 0.0f) {
        t0 = GLKVector3Normalize(direction);
        const GLKVector3 c = GLKVector3Normalize(chord);
        // Mirrors the start direction about the chord. For a quarter turn with t0 (1, 0, 0) and a
        // chord along (0.707, 0, 0.707), twice the projection is (1, 0, 1), and taking t0 away
        // leaves (0, 0, 1).
        t1 = GLKVector3Subtract(GLKVector3MultiplyScalar(c, 2.0f * GLKVector3DotProduct(c, t0)), t0);
    }
    // The usual handle length for a cubic curve standing in for a quarter circle: a radius of 10
    // gives about 5.52. The absolute value keeps the handles pointing forward when the radius is
    // negative.
    const float k = static_cast<float>(std::fabs(static_cast<double>(radius)) * 0.55228474983);
    // The ends and tangents were copied out above, so the circle is no longer needed. The caller
    // owns whichever path is returned.
    delete circle;
    return new CGLESBezierPath(q0, GLKVector3Add(q0, GLKVector3MultiplyScalar(t0, k)),
                               GLKVector3Subtract(q3, GLKVector3MultiplyScalar(t1, k)), q3, railTimeUnit());
}
