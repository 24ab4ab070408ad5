/*
 * Builds the game's track pieces, keeps their bridges, tunnels, arrows and collision ribbon in
 * step with the path as it is edited, and writes and reads the pieces as fixed-size records. Path
 * changes made here go through replacePath, which drops the old structures first, so callers
 * rebuild the accessories afterwards. The path's class and the track kind together choose the
 * record form; a spline also keeps the points it runs through, since those are stored. A section
 * holds the records and then one pair of neighbour places per piece. Reading it makes the nodes,
 * links them, and then aligns the line heights until nothing moves.
 */
#include "game/track/GameAppTrackNode.h"

#include "game/world/GameAppBPWorld.h"
#include "game/track/GameAppCrossTrackNode.h"
#include "game/track/GameAppGuardrailTrackNode.h"
#include "game/base/GameAppIFServices.h"
#include "game/base/GameAppItemRecord.h"
#include "game/base/GameAppItemRecordLayouts.h"
#include "game/track/GameAppLapCounterTrackNode.h"
#include "game/track/GameAppTrackNodeAccessory.h"
#include "game/terrain/GameAppVTFTerrainNode.h"

#include "core/CMisc.h"
#include "core/GLES2MathUtil.h"
#include "geometry/CGLESBezierPath.h"
#include "geometry/CGLESCirclePath.h"
#include "geometry/CGLESGeometryPathFrame.h"
#include "geometry/CGLESLinePath.h"
#include "geometry/CGLESSplinePath.h"
#include "physics/BPObject.h"
#include "platform/Platform.h"
#include "railway/BPRailwayTrackProxy.h"
#include "render/GLES2Renderer.h"
#include "railway/BPRailwayPathPipe.h"
#include "scene/GLES2NodeLink.h"
#include "scene/GLES2World.h"

#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <typeinfo>
#include <unordered_map>

namespace {

// The path as a Bézier path, or null; asked of the path itself rather than
// found by a search of its class, since every piece written asks it.
const CGLESBezierPath *trackBezierOf(const CGLESGeometryPath *path) {
    // The static_cast holds only while isBezier() answers true for CGLESBezierPath and classes
    // derived from it; a different path class answering true would be read as the wrong type.
    return path != nullptr && path->isBezier() ? static_cast<const CGLESBezierPath *>(path) : nullptr;
}

// The writer and the reader both refuse a spline outside 2 to 13 points, which keeps the index
// into the record's point slots between 0 and 12.
constexpr int kMinSplinePoints = 2;
constexpr int kMaxSplinePoints = 13;
// Alignment passes a read section may take to settle.
constexpr int kMaxAlignPasses = 8;
// The quarter-circle handle of radius 20, scaled linearly with the angle.
constexpr double kQuarterHandle = 11.045695304870605;
constexpr double kHalfPi = 1.5707963267948966;

// Lifts the height alone, and only upwards: with h at 2, a point at y 0.5 goes to 2 while one at y
// 7 stays at 7.
GLKVector3 raised(GLKVector3 p, float h) { return GLKVector3Make(p.x, std::max(p.y, h), p.z); }

namespace TrackItem = GameAppItemRecord::TrackItem;
namespace TrackSection = GameAppItemRecord::TrackSection;
namespace LinkPair = GameAppItemRecord::LinkPair;

// The readers ask this before they raise a point: std::max keeps its first argument when the
// comparison is false, so a NaN height would pass through the raising unchanged.
bool isFiniteVector(GLKVector3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

bool isLineTag(int32_t tag) { return tag == BPRailwayPathTrack::kKindStraight; }
bool isArcTag(int32_t tag) {
    return tag == BPRailwayPathTrack::kKindArc || tag == BPRailwayPathTrack::kKindArc2 ||
           tag == BPRailwayPathTrack::kKindArc3;
}
// A test of the span between the lowest and the highest kind. unarchiveItem still picks out the
// forms it can read and answers false for the rest.
bool isKnownTag(int32_t tag) {
    return tag >= BPRailwayPathTrack::kKindStraight && tag <= BPRailwayPathTrack::kKindFree;
}

} // namespace

// ---- construction ----

GameAppTrackNode::GameAppTrackNode(int32_t tag, CGLESGeometryPath *path) : BPRailwayPathTrack(tag, path) {
    initialise();
}

GameAppTrackNode::GameAppTrackNode(int32_t tag, CGLESGeometryPath *path, int pieceKind)
    : BPRailwayPathTrack(tag, path) {
    initialise();
    _piece_kind = pieceKind;
}

// Copies placement, track kind, kept spline points and shape. The path is cloned, so the two
// pieces can be edited and deleted apart. The piece kind, the scale, the bridge and tunnel kinds
// and the links are not carried over.
GameAppTrackNode::GameAppTrackNode(const GameAppTrackNode &source, float x, float y, float z)
    : BPRailwayPathTrack(source.getTrackKind(), nullptr) {
    initialise();
    GLKVector3 position = source.getPosition();
    if (x != 0.0f || y != 0.0f || z != 0.0f) {
        position = GLKVector3Add(position, GLKVector3Make(x, y, z));
    }
    setPosition(position);
    setRotation(source.getRotation());
    // The points lie in the piece's own space, like the path, so the shift added to the position
    // above must not be added to them again.
    _spline_points = source._spline_points;
    CGLESGeometryPath *path = source.getPath() != nullptr ? source.getPath()->clone() : nullptr;
    if (path != nullptr) {
        setPath(path);
        setupPath(getPath());
        rebuildGeometry();
    }
}

// Kind 0 is what lets unarchiveItem take the form from the record. A record that cannot be read is
// not reported: the piece is then left without a path, which a caller can test with getPath().
GameAppTrackNode::GameAppTrackNode(const uint8_t *bytes, int64_t length) : BPRailwayPathTrack(0, nullptr) {
    initialise();
    if (bytes != nullptr && length > 0) {
        unarchiveItem(bytes, length);
    }
}

void GameAppTrackNode::initialise() {
    setCollisionFilter(1, -1);
    // A track piece has no node texture of its own (getNodeTextureNames).
}

GameAppTrackNode::~GameAppTrackNode() {
    releaseBridge();
    releaseTrussBridge();
    releaseIllumination();
    releaseTunnels();
}

void GameAppTrackNode::InitializeClass() {
    static std::once_flag once;
    // The once flag lets later calls, from whichever thread, leave alone a parameter type that was
    // chosen after the first one.
    std::call_once(once, [] { BPRailwayPathPipe::setParameterType(0); });
}

// Either output may be null when the caller does not need it. When there is no selected part, or
// it belongs to a track that is not a game piece, the answer is false and both outputs keep their
// values.
bool GameAppTrackNode::getSelectedTrackNode(GameAppTrackNode **node, int *part) {
    BPRailwayTrack *track = nullptr;
    int index = 0;
    if (!BPRailwayTrack::getSelectedTrackPart(&track, &index)) return false;
    GameAppTrackNode *piece = dynamic_cast<GameAppTrackNode *>(track);
    if (piece == nullptr) return false;
    if (node != nullptr) *node = piece;
    if (part != nullptr) *part = index;
    return true;
}

// ---- overrides ----

void GameAppTrackNode::update(GLES2Renderer *renderer, float timeStep) {
    BPRailwayPathTrack::update(renderer, timeStep);
    // Outside edit mode neither the arrows nor the time stamp change, so a return to edit mode
    // after more than 0.3 seconds refreshes the arrows on its first update.
    if (renderer == nullptr || !renderer->isEditMode()) return;
    const double now = Platform::MediaTime();
    // The first update in edit mode (a piece just made or reopened by an
    // undo) shows the arrows at once, as the piece it stands for showed them.
    if (_last_arrow_refresh == 0.0 || now - _last_arrow_refresh > 0.3) {
        updateExtends();
        setUpNewExtends();
        _last_arrow_refresh = now;
    }
}

void GameAppTrackNode::drawGL(GLES2Renderer *renderer, GLKMatrix4 parentMatrix) {
    // Nothing is drawn, not even by the base class, before the piece is set up or while it stands
    // in a world that is not a GameAppBPWorld.
    if (!isSetUp() || dynamic_cast<GameAppBPWorld *>(getWorld()) == nullptr) return;
    drawBridge(renderer);
    drawTrussBridge(renderer);
    drawTunnels(renderer);
    BPRailwayPathTrack::drawGL(renderer, parentMatrix);
}

void GameAppTrackNode::drawSelectionBox(GLES2Renderer *renderer, GLKMatrix4 matrix) {
    BPRailwayPathTrack::drawSelectionBox(renderer, matrix);
    // The outline of the tunnel the piece is picked by.
    if (_pick_tunnel != nullptr && isSelected() && renderer != nullptr && renderer->canEditNode(this) &&
        renderer->getSelectedNode() == this) {
        _pick_tunnel->draw(renderer, 4);
    }
}

bool GameAppTrackNode::intersectRay(GLKVector3 *hitPoint, float *distance, GLKVector3 from, GLKVector3 to) {
    // The arrows come first, then the piece itself, then its tunnel.
    if (intersectExtends(hitPoint, distance, from, to)) return true;
    // The first test that hits ends the search, so an arrow wins even over a rail that lies nearer
    // along the ray; distances are not compared between the three.
    if (BPRailwayPathTrack::intersectRay(hitPoint, distance, from, to)) return true;
    return intersectPickTunnel(hitPoint, distance, from, to);
}

void GameAppTrackNode::clickEnd(GLES2Renderer *renderer, GLKVector3 point) {
    BPRailwayPathTrack::clickEnd(renderer, point);
    extendFromPickedArrow(renderer);
}

void GameAppTrackNode::dragEnd(GLES2Renderer *renderer, GLKVector3 point) {
    BPRailwayPathTrack::dragEnd(renderer, point);
    BPRailwayTrackProxy::refreshProxyOfTrack(this, false);
    // A piece the player moved fits its tunnels to the ground where it lies
    // now, and so does the rest of a line, and of the switches and their
    // lines, carried with it.
    _tunnel_kept = false;
    fitTunnelsToTerrain();
    // Done only after a drag that carried other pieces. The mark is cleared next, so a later drag
    // of this piece alone does not fit the old group again.
    if (_carried.carried) fitCarriedGroupTunnels(this, _carried, this);
    _carried.carried = false;
    layoutExtends();
    // The ends of the line may have been carried along, so their arrows are placed again too. This
    // piece was done just above, and the cast turns a missing end or another kind of track into
    // null.
    for (BPRailwayTrack *end : {getFirstTrack(), getLastTrack()}) {
        GameAppTrackNode *piece = dynamic_cast<GameAppTrackNode *>(end);
        if (piece != nullptr && piece != this) piece->layoutExtends();
    }
}

// The structures follow the turned path first. The kept mark is then cleared before the fitting,
// because a tunnel kept for the old direction says nothing about the ground the piece covers now.
void GameAppTrackNode::rotate(float angle) {
    BPRailwayPathTrack::rotate(angle);
    rebuildAccessories();
    layoutExtends();
    _tunnel_kept = false;
    fitTunnelsToTerrain();
}

void GameAppTrackNode::applyPathFlag(bool flag) {
    // Tested before the base class is called, so a piece that cannot take the flag keeps its
    // structures and its tunnel mark untouched.
    if (!canApplyPathFlag()) return;
    BPRailwayPathTrack::applyPathFlag(flag);
    rebuildAccessories();
    layoutExtends();
    _tunnel_kept = false;
    fitTunnelsToTerrain();
}

// Rebuilds the structures along the changed path, but unlike rotate and applyPathFlag it neither
// clears the kept mark nor fits the tunnels to the ground.
void GameAppTrackNode::moveEndBy(int end, GLKVector3 delta) {
    BPRailwayPathTrack::moveEndBy(end, delta);
    rebuildAccessories();
    layoutExtends();
}

bool GameAppTrackNode::restoreEndDrawnAtRead(int end) {
    // When the base class restores nothing the shape is unchanged, and the costly rebuild of the
    // structures is left out.
    if (!BPRailwayPathTrack::restoreEndDrawnAtRead(end)) return false;
    rebuildAccessories();
    layoutExtends();
    return true;
}

void GameAppTrackNode::select() {
    // A second select of the same piece returns here, so the selection event goes out once per
    // change. It is sent after the base class has done its part, as in deselect.
    if (isSelected()) return;
    BPRailwayPathTrack::select();
    GameAppIF::appNotifyEvent(GameAppIF::kEventSelectionChanged, this, nullptr);
}

void GameAppTrackNode::deselect() {
    if (!isSelected()) return;
    BPRailwayPathTrack::deselect();
    GameAppIF::appNotifyEvent(GameAppIF::kEventSelectionChanged, this, nullptr);
}

void GameAppTrackNode::setEndHeight(int end, float height) {
    if (isSplinePiece() && isEndLinked(end) && getPath() != nullptr) {
        // A spline is rebuilt through its kept points with the new end height.
        std::vector<GLKVector3> points = _spline_points;
        // The points are edited in a copy: if no valid spline runs through them, takeSplinePoints
        // refuses and the piece keeps its old points and path. front() and back() need at least
        // one kept point.
        GLKVector3 &point = end == 0 ? points.front() : points.back();
        // With a minimum height of 1, a request for 0.2 puts the end at 1. The other points keep
        // their heights, so the spline bends to reach the new end.
        point.y = std::max(height, getMinimumHeight());
        takeSplinePoints(points);
    } else {
        BPRailwayPathTrack::setEndHeight(end, height);
    }
    // Needed after either branch: replacePath, which the spline branch ends in, calls
    // deleteStructures, and without this the piece would stay without its bridge and tunnels.
    rebuildAccessories();
    layoutExtends();
}

void GameAppTrackNode::alignFreeToPrevious(BPRailwayTrack *previous) {
    BPRailwayEndFrame frame;
    // Pieces that are not splines, and splines with no path or no previous end to follow, have no
    // kept points to carry, so the base class does the whole work.
    if (!isSplinePiece() || getPath() == nullptr || previous == nullptr || !previous->getEndFrame(1, frame)) {
        BPRailwayPathTrack::alignFreeToPrevious(previous);
        return;
    }
    // The path is turned about its start onto the way out of the previous
    // piece and moved onto its end; the kept points are carried the same
    // way, and the path is built through them again.
    const GLKVector3 start = getTimePosition(0.0f);
    // Start and turn are measured before the base class moves the path; afterwards the old tangent
    // is gone and the kept points could no longer be brought along.
    const GLKQuaternion turn = GLES2MathUtil::GetRotationQuaternion(getTimeTangent(0.0f), frame.tangent);
    BPRailwayPathTrack::alignFreeToPrevious(previous);
    const GLKVector3 laid = getTimePosition(0.0f);
    std::vector<GLKVector3> points;
    points.reserve(_spline_points.size());
    for (const GLKVector3 &p : _spline_points) {
        // Each point is taken relative to the old start, turned, and set down from the new one.
        // With the old start at the origin, a turn taking +x to -z and a new start at (5, 0, 5),
        // the point (10, 0, 0) becomes (5, 0, -5).
        points.push_back(GLKVector3Add(laid, GLKQuaternionRotateVector3(turn, GLKVector3Subtract(p, start))));
    }
    takeSplinePoints(points);
}

void GameAppTrackNode::rebuildAccessories() {
    rebuildBridge();
    rebuildTrussBridge();
    rebuildTunnels();
    resetIllumination();
}

void GameAppTrackNode::resetCollisionFilter() { setCollisionFilter(1, -1); }

// Takes over the path it is given. A null path is refused before anything is dropped, so the piece
// keeps its shape. The accessories are not rebuilt here; that is left to the caller.
bool GameAppTrackNode::replacePath(CGLESGeometryPath *path) {
    if (path == nullptr) return false;
    // The structures go while the path they were built along is still in place. setupPath and
    // rebuildGeometry then have to follow setPath, as both work from the new path.
    deleteStructures();
    setPath(path);
    setupPath(path);
    rebuildGeometry();
    releaseVertexBuffer();
    return true;
}

// Makes the new spline before touching the piece. An invalid one is deleted and false returned,
// with the old path and points still in agreement; on success both change together.
bool GameAppTrackNode::takeSplinePoints(const std::vector<GLKVector3> &points) {
    CGLESSplinePath *path = new CGLESSplinePath(points, BPRailwayPathPipe::parameters().time_unit);
    if (!path->isValid()) {
        delete path;
        return false;
    }
    _spline_points = points;
    return replacePath(path);
}

// Moves the piece up by height alone, keeping its shape: a spline through its points, another path
// by the same rise at both ends. No minimum height is applied and no accessories are rebuilt, so a
// caller that needs either must do it.
void GameAppTrackNode::raiseWhole(float rise) {
    if (isSplinePiece()) {
        std::vector<GLKVector3> points = _spline_points;
        for (GLKVector3 &p : points) p.y += rise;
        takeSplinePoints(points);
    } else if (CGLESGeometryPath *path = getPath()) {
        path->addStartHeight(rise);
        path->addEndHeight(rise);
    }
}

void GameAppTrackNode::fitTunnelsWhereLinked() {
    // Linking moved the piece to the other piece's end: it tunnels through
    // the ground that covers it there, as a reopened layout fits it, once it
    // is in the world and the ground under it is known.
    if (isSetUp()) {
        fitTunnelsToTerrain();
    } else {
        _fit_tunnels_on_setup = true;
    }
}

void GameAppTrackNode::setupOnGLThread() {
    BPRailwayPathTrack::setupOnGLThread();
    // Honours a fit that fitTunnelsWhereLinked had to put off. It waits for the base set-up, and
    // the mark is cleared so that a second set-up does not repeat it.
    if (_fit_tunnels_on_setup) {
        _fit_tunnels_on_setup = false;
        fitTunnelsToTerrain();
    }
}

// ---- collision ribbon ----

void GameAppTrackNode::setupPhysics() {
    if (!isCollisionEnabled() || getPath() == nullptr) return;
    std::vector<GLKVector3> points;
    for (int i = 0; i < getSegmentCount(); i++) {
        BPPathPipeParam segment;
        if (!getSegment(i, segment) || !segment.collides) continue;
        // A negative time stands for an open end: a segment with start -1 and end -1 covers the
        // path from 0 to its end time.
        const float from = segment.start_time < 0.0f ? 0.0f : segment.start_time;
        const float to = segment.end_time < 0.0f ? getPath()->getEndTime() : segment.end_time;
        // The step is a quarter of the segment's end time, not of its own length: a segment from 0
        // to 8 and one from 6 to 8 both step by 2.
        addCollisionRibbon(points, i, from, to, to * 0.25f);
    }
    // With no triangles, as when no segment collides, the piece gets no body at all instead of an
    // empty mesh.
    if (points.empty()) return;
    btCollisionShape *shape = BPNode::createTriangleMeshShape(points);
    btRigidBody *body = shape != nullptr ? BPNode::createRigidBody(this, shape, 0.0f) : nullptr;
    BPObject *object = wrapBody(shape, body);
    if (object != nullptr) setBPObject(object);
}

// Appends a flat strip of triangles for one segment. It walks the path by step, outlines the
// four-cornered cross-section at both ends of each stretch, and joins the edge between corners 3
// and 0. False means the segment has no four-point outline or that an outline could not be worked
// out; points already appended stay.
bool GameAppTrackNode::addCollisionRibbon(std::vector<GLKVector3> &points, int index, float from, float to,
                                          float step) {
    BPPathPipeParam segment;
    if (getPath() == nullptr || !getSegment(index, segment) || segment.outline_count != 4) return false;
    // A zero-length path gives no step: no quads.
    if (!std::isfinite(step) || !(step > 0.0f) || !std::isfinite(from) || !std::isfinite(to)) return true;
    const GLKVector2 size = GLKVector2Make(segment.width, segment.height);
    const GLKVector2 offset = GLKVector2Make(segment.offset_x, segment.offset_y);
    auto outline = [&](float t, GLKVector3 *out) {
        CGLESGeometryPathFrame::PathFrame frame;
        return CGLESGeometryPathFrame::calcPathFrameOutline(getPath(), 4, out, &frame, false, getNormalizeTime(t),
                                                            segment.radius, size, offset,
                                                            GLKVector3Make(0.0f, 0.0f, 0.0f));
    };
    // A quad is kept only when its four sides are each longer than one unit. This leaves out
    // slivers, and also a quad whose two cross-sections fall on the same place.
    auto longer = [](GLKVector3 a, GLKVector3 b) { return GLKVector3Distance(a, b) > 1.0f; };
    GLKVector3 a[4];
    GLKVector3 b[4];
    bool okA = false;
    // Set when the near cross-section has to be worked out anew: at the start, and after an
    // excluded stretch, where the last outline lies before the gap and would otherwise be bridged
    // across it.
    bool fresh = true;
    bool ok = true;
    for (int k = 0;; k++) {
        // Worked out from k each time instead of added up, so rounding does not grow along the
        // path. The negated test below also ends the loop for a NaN time.
        const float t = from + (float)k * step;
        if (!(t <= to)) break;
        if (isTimeInExcludedRange(segment.kind, t)) {
            fresh = true;
            continue;
        }
        if (fresh) {
            okA = outline(t, a);
            fresh = false;
        }
        const bool okB = outline(t + step, b);
        if (okA && okB) {
            if (longer(a[3], a[0]) && longer(b[3], b[0]) && longer(a[3], b[3]) && longer(a[0], b[0])) {
                // Two triangles per quad, (a3, a0, b0) and (a3, b0, b3), six points in the same
                // winding, so four kept quads add 24 points.
                points.insert(points.end(), {a[3], a[0], b[0], a[3], b[0], b[3]});
            }
        } else {
            ok = false;
        }
        // The far cross-section becomes the near one of the next stretch, together with its
        // result. A failed outline therefore leaves out both quads that touch it.
        std::copy(b, b + 4, a);
        okA = okB;
    }
    return ok;
}

// ---- every live piece ----

void GameAppTrackNode::setBridgeTypeOfAllTracks(int kind, bool onlyWhereNone) {
    for (BPRailwayTrack *track : BPRailwayTrack::getTrackList()) {
        GameAppTrackNode *piece = dynamic_cast<GameAppTrackNode *>(track);
        if (piece == nullptr) continue;
        // Kind 0 means no bridge. With onlyWhereNone set, a piece that already has one keeps its
        // own kind; otherwise the kind given replaces it.
        if (!onlyWhereNone || piece->getBridgeType() == 0) piece->setBridgeType(kind);
    }
}

void GameAppTrackNode::setTunnelTypeOfAllTracks(int kind, bool onlyWhereNone) {
    for (BPRailwayTrack *track : BPRailwayTrack::getTrackList()) {
        GameAppTrackNode *piece = dynamic_cast<GameAppTrackNode *>(track);
        if (piece == nullptr) continue;
        if (!onlyWhereNone || piece->getTunnelType() == 0) piece->setTunnelType(kind);
    }
}

// The list is emptied first, so what the caller had in it is lost, and the number returned is the
// size of the new list. The pointers are borrowed from the track list.
int GameAppTrackNode::collectTracksWithTunnels(std::vector<GameAppTrackNode *> &out) {
    out.clear();
    for (BPRailwayTrack *track : BPRailwayTrack::getTrackList()) {
        GameAppTrackNode *piece = dynamic_cast<GameAppTrackNode *>(track);
        if (piece != nullptr && piece->hasTunnels()) out.push_back(piece);
    }
    return (int)out.size();
}

void GameAppTrackNode::fitAllTunnelsToTerrain() {
    for (BPRailwayTrack *track : BPRailwayTrack::getTrackList()) {
        if (GameAppTrackNode *piece = dynamic_cast<GameAppTrackNode *>(track)) piece->fitTunnelsToTerrain();
    }
}

// Has to run once the ground has been read. Earlier, findTunnelRanges would find no cover over a
// piece, and a tunnel made by the ground would be marked as the player's. The ranges themselves
// are scratch here; only whether there are some counts.
void GameAppTrackNode::fitAllTunnelsAfterReading() {
    std::vector<float> ranges;
    for (BPRailwayTrack *track : BPRailwayTrack::getTrackList()) {
        GameAppTrackNode *piece = dynamic_cast<GameAppTrackNode *>(track);
        if (piece == nullptr) continue;
        // A tunnel written where no terrain covers the piece was the player's.
        piece->_tunnel_kept =
            piece->_tunnel_kind != 0 && !piece->findTunnelRanges(ranges, BPRailwayPathPipe::parameters().track_width);
        // The mark has to be set before this call, since the fitting is what it is meant to guide.
        piece->fitTunnelsToTerrain();
    }
}

// ---- factory ----

GameAppTrackNode *GameAppTrackNode::createTrackNode(int type) {
    const float h = BPRailwayTrack::getMinimumHeight();
    const GLKVector3 origin = GLKVector3Make(0.0f, 0.0f, 0.0f);
    const GLKVector3 along = GLKVector3Make(1.0f, 0.0f, 0.0f);
    // Lays an arc of radius 20 from the origin, leaving along +x and bending to -z about (0, 0,
    // -20). For a quarter turn s is 1 and c is 0, so it ends at (20, 0, -20) with its second
    // handle at (20, 0, -8.954).
    auto bezierArc = [](bool guardRail, double angle) {
        // For 60 degrees the handle is two thirds of the quarter's, about 7.364, and the arc ends
        // at (17.32, 0, -10).
        const double j = std::fabs(angle) / kHalfPi * kQuarterHandle;
        const float s = (float)std::sin(angle);
        const float c = (float)std::cos(angle);
        const GLKVector3 p3 = GLKVector3Make(20.0f * s, 0.0f, 20.0f * c - 20.0f);
        const GLKVector3 e = GLKVector3Make(c, 0.0f, -s);
        return createBezierTrackNode(guardRail, GLKVector3Make(0.0f, 0.0f, 0.0f), GLKVector3Make((float)j, 0.0f, 0.0f),
                                     GLKVector3Subtract(p3, GLKVector3MultiplyScalar(e, (float)j)), p3);
    };
    switch (type) {
    case 0:
        // The inner control points lie past each other, but all four are on one line and the curve
        // still runs forward throughout, so this is a straight of about 28.28 units.
        return createBezierTrackNode(false, GLKVector3Make(-14.142136f, h, 0.0f), GLKVector3Make(7.071068f, h, 0.0f),
                                     GLKVector3Make(-7.071068f, h, 0.0f), GLKVector3Make(14.142136f, h, 0.0f));
    case 1:
        return bezierArc(false, kHalfPi);
    case 2:
        return createLoopTrackNode(GLKVector3Make(0.0f, h, 0.0f), 20.0f);
    case 3:
        return createTwistTrackNode(GLKVector3Make(-20.0f, h, 0.0f), GLKVector3Make(20.0f, h, 0.0f));
    case 4:
        return createSplineCurveTrackNode(origin, 40.0f, 20.0f);
    case 5:
        return createSCurveTrackNode(origin, 40.0f, 20.0f);
    case 6:
        return createSCurveTrackNode(origin, 20.0f, 10.0f);
    case 7:
        return createLapCounterTrackNode(GLKVector3Make(-5.0f, h, 0.0f), GLKVector3Make(5.0f, h, 0.0f));
    case 8:
        return createCrossTrackNode(GLKVector3Make(-10.0f, h, 0.0f), GLKVector3Make(10.0f, h, 0.0f));
    case 9:
        // The same quarter curve as type 1, but made as a guard-rail piece.
        return bezierArc(true, kHalfPi);
    // Types 10, 11 and 12 turn by 60, 45 and 30 degrees.
    case 10:
        return bezierArc(false, 1.0471976);
    case 11:
        return bezierArc(false, 0.7853982);
    case 12:
        return bezierArc(false, 0.5235988);
    // Types 13 to 16 turn by 90, 60, 45 and 30 degrees like the curves above, but on a circle
    // path, so they are written as arcs and not by control points.
    case 13:
        return createArcTrackNode(origin, along, 20.0f, 1.5707964f);
    case 14:
        return createArcTrackNode(origin, along, 20.0f, 1.0471976f);
    case 15:
        return createArcTrackNode(origin, along, 20.0f, 0.7853982f);
    case 16:
        return createArcTrackNode(origin, along, 20.0f, 0.5235988f);
    default:
        return nullptr;
    }
}

// A Bézier curve stays within the hull of its control points, so raising all four keeps the whole
// track at or above the minimum height, not just its ends. Both classes carry the same form; the
// piece kind is what tells them apart when a section is read.
GameAppTrackNode *GameAppTrackNode::createBezierTrackNode(bool guardRail, GLKVector3 p0, GLKVector3 p1, GLKVector3 p2,
                                                          GLKVector3 p3) {
    const float h = BPRailwayTrack::getMinimumHeight();
    CGLESBezierPath *path = new CGLESBezierPath(raised(p0, h), raised(p1, h), raised(p2, h), raised(p3, h),
                                                BPRailwayPathPipe::parameters().time_unit);
    if (guardRail) return new GameAppGuardrailTrackNode(kKindFree, path);
    return new GameAppTrackNode(kKindFree, path);
}

// The direction is used as it comes, so it should be level and of unit length. The vertical is
// both the frame's up and the axis, with depth and height 0, which keeps the arc flat.
GameAppTrackNode *GameAppTrackNode::createArcTrackNode(GLKVector3 start, GLKVector3 direction, float radius,
                                                       float angle) {
    const float h = BPRailwayTrack::getMinimumHeight();
    const GLKVector3 up = GLKVector3Make(0.0f, 1.0f, 0.0f);
    // The third frame vector: direction x up.
    const GLKVector3 side = GLKVector3CrossProduct(direction, up);
    CGLESCirclePath *path = new CGLESCirclePath(raised(start, h), direction, up, side, radius, angle, up, 0.0f, 0.0f,
                                                BPRailwayPathPipe::parameters().time_unit);
    return new GameAppTrackNode(kKindArc, path);
}

// One full turn (2 pi) about the z axis, starting along +x and rising. The depth of two track
// widths, 8 for a track width of 4, sets the way out beside the way in, so that the loop does not
// run into itself.
GameAppTrackNode *GameAppTrackNode::createLoopTrackNode(GLKVector3 start, float radius) {
    const BPRailwayParam param = BPRailwayPathPipe::parameters();
    const float h = BPRailwayTrack::getMinimumHeight();
    CGLESCirclePath *path =
        new CGLESCirclePath(raised(start, h), GLKVector3Make(1.0f, 0.0f, 0.0f), GLKVector3Make(0.0f, 1.0f, 0.0f),
                            GLKVector3Make(0.0f, 0.0f, 1.0f), radius, 6.2831855f, GLKVector3Make(0.0f, 0.0f, 1.0f),
                            2.0f * param.track_width, 0.0f, param.time_unit);
    return new GameAppTrackNode(kKindArc2, path);
}

// The piece runs along +x from start whatever the direction of end: only the distance between the
// two raised points is used, as the depth of one full turn about x. From -20 to 20 that makes 40
// units.
GameAppTrackNode *GameAppTrackNode::createTwistTrackNode(GLKVector3 start, GLKVector3 end) {
    const BPRailwayParam param = BPRailwayPathPipe::parameters();
    const float h = BPRailwayTrack::getMinimumHeight();
    const GLKVector3 s = raised(start, h);
    const GLKVector3 e = raised(end, h);
    CGLESCirclePath *path = new CGLESCirclePath(
        s, GLKVector3Make(1.0f, 0.0f, 0.0f), GLKVector3Make(0.0f, 1.0f, 0.0f), GLKVector3Make(0.0f, 0.0f, 1.0f),
        4.0f * param.track_width, 6.2831855f, GLKVector3Make(1.0f, 0.0f, 0.0f), GLKVector3Distance(s, e), 0.0f,
        param.time_unit);
    return new GameAppTrackNode(kKindArc3, path);
}

GameAppTrackNode *GameAppTrackNode::createSplineCurveTrackNode(GLKVector3 c, float length, float width) {
    const float y = std::max(c.y, BPRailwayTrack::getMinimumHeight());
    // With length 40 and width 20 about the origin, x takes -20, -10, 0, 10 and 20 while z takes
    // 10, 9, 0, -9 and -10. The 0.9 keeps the outer stretches nearly parallel to x, so the bend
    // falls in the middle.
    const std::vector<GLKVector3> points = {
        GLKVector3Make(c.x - length / 2.0f, y, c.z + width / 2.0f),
        GLKVector3Make(c.x - length / 4.0f, y, c.z + 0.9f * width / 2.0f),
        GLKVector3Make(c.x, y, c.z),
        GLKVector3Make(c.x + length / 4.0f, y, c.z - 0.9f * width / 2.0f),
        GLKVector3Make(c.x + length / 2.0f, y, c.z - width / 2.0f),
    };
    return createSplineTrackNode(points);
}

GameAppTrackNode *GameAppTrackNode::createSplineTrackNode(const std::vector<GLKVector3> &points) {
    const float h = BPRailwayTrack::getMinimumHeight();
    // The points are kept as raised, not as passed in, so that the stored points and the path
    // built through them agree when the piece is written or rebuilt.
    std::vector<GLKVector3> kept;
    kept.reserve(points.size());
    for (const GLKVector3 &p : points) kept.push_back(raised(p, h));
    CGLESSplinePath *path = new CGLESSplinePath(kept, BPRailwayPathPipe::parameters().time_unit);
    // Splines are written and read under kKindUnused, so this kind must not be given to another
    // form.
    GameAppTrackNode *node = new GameAppTrackNode(kKindUnused, path);
    node->_spline_points = kept;
    return node;
}

GameAppTrackNode *GameAppTrackNode::createSCurveTrackNode(GLKVector3 c, float length, float width) {
    const float y = std::max(c.y, BPRailwayTrack::getMinimumHeight());
    // Each handle has the same z as its own end, so the piece leaves and arrives along x. With
    // length 40 and width 20 it goes from (-20, -10) to (20, 10) in x and z, with handles at (10,
    // -10) and (-10, 10).
    return createBezierTrackNode(false, GLKVector3Make(c.x - length / 2.0f, y, c.z - width / 2.0f),
                                 GLKVector3Make(c.x + length / 4.0f, y, c.z - width / 2.0f),
                                 GLKVector3Make(c.x - length / 4.0f, y, c.z + width / 2.0f),
                                 GLKVector3Make(c.x + length / 2.0f, y, c.z + width / 2.0f));
}

GameAppTrackNode *GameAppTrackNode::createLapCounterTrackNode(GLKVector3 start, GLKVector3 end) {
    const float h = BPRailwayTrack::getMinimumHeight();
    CGLESBezierPath *path = BPRailwayTrack::makeStraightPath(raised(start, h), raised(end, h));
    // No path means no piece, so the caller has to be ready for null. createCrossTrackNode answers
    // the same way.
    if (path == nullptr) return nullptr;
    return new GameAppLapCounterTrackNode(kKindFree, path);
}

GameAppTrackNode *GameAppTrackNode::createCrossTrackNode(GLKVector3 start, GLKVector3 end) {
    const float h = BPRailwayTrack::getMinimumHeight();
    CGLESBezierPath *path = BPRailwayTrack::makeStraightPath(raised(start, h), raised(end, h));
    if (path == nullptr) return nullptr;
    return new GameAppCrossTrackNode(kKindFree, path);
}

// Needs two points that are still apart once raised, and not one straight above the other;
// otherwise one of the two normalisations has no direction to work with.
GameAppTrackNode *GameAppTrackNode::createLineTrackNode(GLKVector3 start, GLKVector3 end) {
    const float h = BPRailwayTrack::getMinimumHeight();
    const GLKVector3 s = raised(start, h);
    const GLKVector3 e = raised(end, h);
    const GLKVector3 tangent = GLKVector3Normalize(GLKVector3Subtract(e, s));
    // For a line along (1, 0, 0) side is (0, 0, 1) and up is (0, 1, 0). On a slope up leans back
    // with the track, because it is taken from side and tangent and not from the vertical.
    const GLKVector3 side = GLKVector3Normalize(GLKVector3CrossProduct(tangent, GLKVector3Make(0.0f, 1.0f, 0.0f)));
    const GLKVector3 up = GLKVector3CrossProduct(side, tangent);
    CGLESLinePath *path = new CGLESLinePath(s, e, tangent, up, side, 0.0f, BPRailwayPathPipe::parameters().time_unit);
    return new GameAppTrackNode(kKindStraight, path);
}

// ---- items ----

void GameAppTrackNode::archiveItemHeader(uint8_t *record, int32_t tag) const {
    // Clearing comes first because the form writers fill only their own fields and
    // archiveTrackSection uses one buffer for many pieces. Leftovers would make equal pieces
    // differ, and the settling test in unarchiveTrackSection compares whole sections byte by byte.
    std::memset(record, 0, kItemSize);
    GameAppItemRecord::Writer item(record, kItemSize);
    item.putInt(TrackItem::kVersion, 1);
    item.putInt(TrackItem::kForm, (uint32_t)tag);
    item.putPose(TrackItem::kPose, getPosition(), getRotation(), getScale());
    item.putInt(TrackItem::kPieceKind, (uint32_t)_piece_kind);
    item.putInt(TrackItem::kBridgeKind, (uint32_t)_bridge_kind);
    item.putInt(TrackItem::kTunnelKind, (uint32_t)_tunnel_kind);
    item.putInt(TrackItem::kTrussBridgeKind, (uint32_t)_truss_bridge_kind);
}

// takeReadPath calls this after its checks have passed, so a refused record does not move the
// piece. The kinds are stored directly; no bridge or tunnel is built here.
void GameAppTrackNode::applyItemHeader(const ItemHeader &header) {
    setPosition(header.position);
    setRotation(header.rotation);
    setScale(header.scale);
    _piece_kind = header.pieceKind;
    _bridge_kind = header.bridgeKind;
    _tunnel_kind = header.tunnelKind;
    _truss_bridge_kind = header.trussBridgeKind;
}

// Fills out only when the record has exactly the item's length and a form within the known span.
// It does not judge the values themselves; poseRefusal does that later.
bool GameAppTrackNode::parseTrackItemHeader(const uint8_t *bytes, int64_t length, ItemHeader &out) {
    const GameAppItemRecord::Reader item(bytes, length);
    if (!item.holds(kItemSize) || length != kItemSize) return false;
    const int32_t tag = item.getInt(TrackItem::kForm);
    if (!isKnownTag(tag)) return false;
    out.version = item.getInt(TrackItem::kVersion);
    out.tag = tag;
    out.position = item.getVector(TrackItem::kPose.position());
    // A zero rotation is no turn; the reader refuses one of no sensible length.
    const GLKQuaternion stored = item.getRotation(TrackItem::kPose.rotation());
    // The length is taken before the rotation is cleaned, because poseRefusal has to judge what
    // was stored and the cleaned one would hide a bad length.
    out.storedTurnLength = GLKQuaternionLength(stored);
    out.rotation = GameAppItemRecord::cleanRotation(stored);
    out.scale = item.getFloat(TrackItem::kPose.scale());
    out.pieceKind = item.getInt(TrackItem::kPieceKind);
    out.bridgeKind = item.getInt(TrackItem::kBridgeKind);
    out.tunnelKind = item.getInt(TrackItem::kTunnelKind);
    out.trussBridgeKind = item.getInt(TrackItem::kTrussBridgeKind);
    return true;
}

// Replaces what out held, while archiveTrackSection appends. When the piece cannot be written, out
// is left as it was.
bool GameAppTrackNode::archiveItem(std::string &out) const {
    uint8_t record[kItemSize];
    if (!archiveRecord(record)) return false;
    out.assign(reinterpret_cast<const char *>(record), kItemSize);
    return true;
}

bool GameAppTrackNode::archiveRecord(uint8_t *record) const {
    CGLESGeometryPath *path = getPath();
    if (path == nullptr) return false;
    bool written = false;
    // The path's class is asked before the kind. A line that was read carries the straight kind
    // but runs on the Bézier path of makeSlopePath, so it is written back by its control points
    // and not by its two ends.
    if (trackBezierOf(path) != nullptr) {
        written = archiveBezierItem(record);
    } else if (isArcTag(getTrackKind())) {
        written = archiveArcItem(record);
    } else if (getTrackKind() == kKindUnused) {
        written = archiveSplineItem(record);
    } else if (isLineTag(getTrackKind())) {
        written = archiveLineItem(record);
    }
    return written;
}

bool GameAppTrackNode::archiveLineItem(uint8_t *record) const {
    CGLESGeometryPath *path = getPath();
    if (path == nullptr) return false;
    archiveItemHeader(record, kKindStraight);
    GameAppItemRecord::Writer item(record, kItemSize);
    item.putVector(TrackItem::kLineStart, path->getTimePosition(0.0f));
    item.putVector(TrackItem::kLineEnd, path->getTimePosition(path->getEndTime()));
    return true;
}

bool GameAppTrackNode::archiveArcItem(uint8_t *record) const {
    const CGLESCirclePath *circle = dynamic_cast<const CGLESCirclePath *>(getPath());
    if (circle == nullptr) return false;
    // The axis type is added to the first arc kind to give the form, 0 to 2 for the three arc
    // kinds, so their numbers have to stay consecutive and in this order.
    const int axisType = circle->getAxisType();
    if (axisType < 0 || axisType > 2) return false;
    archiveItemHeader(record, kKindArc + axisType);
    // The frame the circle was made from, so that it reopens as the same arc.
    GLKVector3 start, tangent, normal, binormal;
    circle->getStartFrame(start, tangent, normal, binormal);
    const float radius = circle->getRadius();
    const float sweep = circle->getRadian();
    GLKVector3 centre;
    // A flat arc has its centre along the binormal, the other arcs along the normal, and the
    // sweep's sign chooses the side. A flat arc from (0, 1, 0) with binormal (0, 0, 1), radius 20
    // and a positive sweep has it at (0, 1, -20). unarchiveArcItem reads the centre only when
    // there is no start frame.
    if (axisType == 0) {
        centre = GLKVector3Add(start, GLKVector3MultiplyScalar(binormal, sweep > 0.0f ? -radius : radius));
    } else {
        centre = GLKVector3Add(start, GLKVector3MultiplyScalar(normal, sweep > 0.0f ? radius : -radius));
    }
    GameAppItemRecord::Writer item(record, kItemSize);
    item.putVector(TrackItem::kArcCentre, centre);
    item.putVector(TrackItem::kArcStart, start);
    item.putVector(TrackItem::kArcTangent, tangent);
    item.putVector(TrackItem::kArcNormal, normal);
    item.putVector(TrackItem::kArcBinormal, binormal);
    item.putVector(TrackItem::kArcAxis, circle->getAxis());
    item.putFloat(TrackItem::kArcRadius, radius);
    item.putFloat(TrackItem::kArcSweep, sweep);
    item.putFloat(TrackItem::kArcDepth, circle->getDepth());
    item.putFloat(TrackItem::kArcHeight, circle->getHeight());
    return true;
}

bool GameAppTrackNode::archiveBezierItem(uint8_t *record) const {
    const CGLESBezierPath *bezier = trackBezierOf(getPath());
    if (bezier == nullptr) return false;
    archiveItemHeader(record, kKindFree);
    GLKVector3 p[4];
    bezier->getControlPoints(p[0], p[1], p[2], p[3]);
    GameAppItemRecord::Writer item(record, kItemSize);
    for (int i = 0; i < 4; i++) item.putVector(TrackItem::kControlPoints[i], p[i]);
    return true;
}

// Writes the kept points, not samples of the path, so the spline is rebuilt from the same input.
// With too few or too many points it answers false before the record is touched.
bool GameAppTrackNode::archiveSplineItem(uint8_t *record) const {
    const int n = (int)_spline_points.size();
    if (n < kMinSplinePoints || n > kMaxSplinePoints || getPath() == nullptr) return false;
    archiveItemHeader(record, kKindUnused);
    GameAppItemRecord::Writer item(record, kItemSize);
    item.putInt(TrackItem::kSplinePointCount, (uint32_t)n);
    for (int i = 0; i < n; i++) item.putVector(TrackItem::kSplinePoints[i], _spline_points[(size_t)i]);
    return true;
}

bool GameAppTrackNode::unarchiveItem(const uint8_t *bytes, int64_t length) {
    if (bytes == nullptr || length != kItemSize) return false;
    // A node made without a kind takes the form the record names. One that has a kind keeps it,
    // and the reader chosen by that kind turns away a record of another family.
    if (getTrackKind() == 0) {
        ItemHeader header;
        if (!parseTrackItemHeader(bytes, length, header)) return false;
        setTrackKind(header.tag);
    }
    const int32_t tag = getTrackKind();
    if (isArcTag(tag)) return unarchiveArcItem(bytes);
    if (tag == kKindFree) return unarchiveBezierItem(bytes);
    if (tag == kKindUnused) return unarchiveSplineItem(bytes);
    if (isLineTag(tag)) return unarchiveLineItem(bytes);
    return false;
}

namespace {

// The scales a read piece may carry, and the largest kind number (piece,
// bridge, tunnel or truss bridge) either way: every kind the game gives is
// far below it.
constexpr float kSmallestPieceScale = 1.0f / 1024.0f;
// Both bounds are allowed themselves, and the test that uses them is negated, so a scale for which
// no comparison holds is refused as well.
constexpr float kLargestPieceScale = 1024.0f;
constexpr int32_t kLargestKindNumber = 99999;

// Why a read item's pose, kinds or points keep it out of the world; null when
// they do not.
const char *poseRefusal(const GameAppTrackNode::ItemHeader &header, const std::vector<GLKVector3> &points) {
    if (!GameAppItemRecord::isInsideWorld(header.position)) return "lies outside the world";
    if (!std::isfinite(header.scale)) return "has a scale that is not a number";
    // A piece is never scaled (it keeps 1); the bounds leave room for any
    // scale a hand-made file may mean and refuse what only junk holds.
    if (!(header.scale >= kSmallestPieceScale && header.scale <= kLargestPieceScale)) {
        return "has a scale no piece can take";
    }
    // Every rotation written is one of unit length, or none at all (zero).
    const float turn = header.storedTurnLength;
    // Zero has to match exactly; a length of 0.3 is refused while 0.7 passes. The negation turns
    // away a NaN length too.
    if (!(turn == 0.0f || (turn >= 0.5f && turn <= 2.0f))) return "has a rotation no piece can take";
    for (int32_t kind : {header.pieceKind, header.bridgeKind, header.tunnelKind, header.trussBridgeKind}) {
        if (kind < -kLargestKindNumber || kind > kLargestKindNumber) return "has a kind no piece can carry";
    }
    if (!std::all_of(points.begin(), points.end(), GameAppItemRecord::isInsideWorld)) {
        return "has a point outside the world";
    }
    return nullptr;
}

void printRefusal(int32_t tag, const char *refusal) {
    // The form number is four characters packed with the first in the highest byte: 0x41424344
    // would print as ABCD. The unsigned copy keeps the shifts free of sign bits.
    const uint32_t bits = (uint32_t)tag;
    CMisc::Print("Error GameAppTrackNode::unarchiveItem track piece %c%c%c%c %s\n", (int)(bits >> 24 & 0xFF),
                 (int)(bits >> 16 & 0xFF), (int)(bits >> 8 & 0xFF), (int)(bits & 0xFF), refusal);
}

} // namespace

// Takes over the path in every outcome: a refused one is deleted, an accepted one goes to
// replacePath. Callers must not use or delete it afterwards, and may pass null, which is refused
// as making no path.
bool GameAppTrackNode::takeReadPath(const ItemHeader &header, const std::vector<GLKVector3> &points,
                                    CGLESGeometryPath *path) {
    const char *refusal = path == nullptr ? "makes no path" : poseRefusal(header, points);
    // Written as a negation so that a length that is not a number is refused along with one that
    // is too great.
    if (refusal == nullptr && !(path->getLength() <= kMaxPieceLength)) {
        refusal = "is longer than 1000 units";
    } else if (refusal == nullptr) {
        // The stored points need not be where the built path ends, so both ends are tested in the
        // world: scaled, turned, then moved. A local end at (10, 0, 0) with scale 2, no turn and
        // position (5, 0, 5) lies at (25, 0, 5).
        for (float t : {0.0f, path->getEndTime()}) {
            const GLKVector3 local = GLKVector3MultiplyScalar(path->getTimePosition(t), header.scale);
            const GLKVector3 end = GLKVector3Add(header.position, GLKQuaternionRotateVector3(header.rotation, local));
            if (!GameAppItemRecord::isInsideWorld(end)) refusal = "reaches outside the world";
        }
    }
    if (refusal != nullptr) {
        printRefusal(header.tag, refusal);
        delete path;
        return false;
    }
    // The pose, the kinds and the path change only from here on, after the last reason to refuse.
    applyItemHeader(header);
    return replacePath(path);
}

bool GameAppTrackNode::unarchiveLineItem(const uint8_t *bytes) {
    ItemHeader header;
    if (!parseTrackItemHeader(bytes, kItemSize, header) || !isLineTag(header.tag)) return false;
    const GameAppItemRecord::Reader item(bytes, kItemSize);
    const GLKVector3 start = item.getVector(TrackItem::kLineStart);
    const GLKVector3 end = item.getVector(TrackItem::kLineEnd);
    if (!isFiniteVector(start) || !isFiniteVector(end)) return false;
    const GLKVector3 base = GLKVector3Make(0.0f, BPRailwayTrack::getMinimumHeight(), 0.0f);
    // The path may come back null for ends that make none; takeReadPath turns that away, so it is
    // not tested here.
    CGLESBezierPath *path = BPRailwayTrack::makeSlopePath(base, start, end);
    if (!takeReadPath(header, {start, end}, path)) return false;
    // A stored line is swept in an upright frame.
    _upright_frame = 1;
    return true;
}

bool GameAppTrackNode::unarchiveArcItem(const uint8_t *bytes) {
    ItemHeader header;
    if (!parseTrackItemHeader(bytes, kItemSize, header) || !isArcTag(header.tag)) return false;
    const float h = BPRailwayTrack::getMinimumHeight();
    const GameAppItemRecord::Reader item(bytes, kItemSize);
    const GLKVector3 start = item.getVector(TrackItem::kArcStart);
    const GLKVector3 tangent = item.getVector(TrackItem::kArcTangent);
    const GLKVector3 normal = item.getVector(TrackItem::kArcNormal);
    const GLKVector3 binormal = item.getVector(TrackItem::kArcBinormal);
    const GLKVector3 axis = item.getVector(TrackItem::kArcAxis);
    const float radius = item.getFloat(TrackItem::kArcRadius);
    const float sweep = item.getFloat(TrackItem::kArcSweep);
    const float depth = item.getFloat(TrackItem::kArcDepth);
    const float secondDepth = item.getFloat(TrackItem::kArcHeight);
    // Every stored number is tested before the path is made, since the circle is built from them
    // directly and one bad component would spread through the whole sweep.
    if (!isFiniteVector(start) || !isFiniteVector(tangent) || !isFiniteVector(normal) || !isFiniteVector(binormal) ||
        !isFiniteVector(axis) || !std::isfinite(radius) || !std::isfinite(sweep) || !std::isfinite(depth) ||
        !std::isfinite(secondDepth)) {
        return false;
    }
    GLKVector3 first = raised(start, h);
    GLKVector3 direction = tangent;
    GLKVector3 up = normal;
    GLKVector3 side = binormal;
    float arcRadius = radius;
    if (direction.x == 0.0f && direction.y == 0.0f && direction.z == 0.0f) {
        // An item without a start frame (the older form): the frame comes
        // from the centre and the start point, level, turning by the sweep.
        const GLKVector3 centre = item.getVector(TrackItem::kArcCentre);
        if (!isFiniteVector(centre)) return false;
        // Works out the first point, the frame and the radius from the centre and the start, in
        // place of the stored ones. It fails when the two give no level direction between them.
        if (!BPRailwayTrack::levelArcFrame(centre, start, h, sweep, first, direction, up, side, arcRadius)) {
            printRefusal(header.tag, "has its centre straight above, below or on its start");
            return false;
        }
    }
    // A stored arc reopens as the same arc.
    CGLESCirclePath *path = new CGLESCirclePath(first, direction, up, side, arcRadius, sweep, axis, depth, secondDepth,
                                                BPRailwayPathPipe::parameters().time_unit);
    // Deleted here because takeReadPath, which would otherwise own the path, is not reached.
    if (!path->isValid()) {
        delete path;
        return false;
    }
    // Both the stored start and the one really used are tested against the world, as raising or
    // the older form can make them differ.
    return takeReadPath(header, {start, first}, path);
}

bool GameAppTrackNode::unarchiveBezierItem(const uint8_t *bytes) {
    ItemHeader header;
    if (!parseTrackItemHeader(bytes, kItemSize, header) || header.tag != kKindFree) return false;
    const GameAppItemRecord::Reader item(bytes, kItemSize);
    GLKVector3 p[4];
    for (int i = 0; i < 4; i++) {
        p[i] = item.getVector(TrackItem::kControlPoints[i]);
        if (!isFiniteVector(p[i])) return false;
    }
    if (!isFiniteVector(header.position)) return false;
    const float y = header.position.y;
    // With a stored height of 3, a minimum of 1 and ends at y 0 and 2, the ends become 3 and 5 and
    // each handle takes the height of its own end. Since the node's height is then 0, writing and
    // reading the piece again does not add it twice.
    if (y != 0.0f) {
        // The stored height goes into the control points; the node stays at 0.
        const float h = BPRailwayTrack::getMinimumHeight();
        p[0].y = std::max(p[0].y + y, h);
        p[3].y = std::max(p[3].y + y, h);
        p[1].y = p[0].y;
        p[2].y = p[3].y;
        header.position.y = 0.0f;
    }
    CGLESBezierPath *path = BPRailwayTrack::makeBezierPath(p[0], p[1], p[2], p[3]);
    return takeReadPath(header, {p[0], p[1], p[2], p[3]}, path);
}

bool GameAppTrackNode::unarchiveSplineItem(const uint8_t *bytes) {
    ItemHeader header;
    if (!parseTrackItemHeader(bytes, kItemSize, header) || header.tag != kKindUnused) return false;
    const GameAppItemRecord::Reader item(bytes, kItemSize);
    const int32_t n = item.getInt(TrackItem::kSplinePointCount);
    // The count comes from the record and drives the loop below, so it is held to the slots the
    // record has before the first one is read.
    if (n < kMinSplinePoints || n > kMaxSplinePoints) return false;
    std::vector<GLKVector3> points;
    for (int32_t i = 0; i < n; i++) {
        points.push_back(item.getVector(TrackItem::kSplinePoints[i]));
        if (!isFiniteVector(points.back())) return false;
    }
    // Points far out make a spline far longer than any piece: refused before
    // the spline is built and resampled along its whole length.
    if (const char *refusal = poseRefusal(header, points)) {
        printRefusal(header.tag, refusal);
        return false;
    }
    CGLESSplinePath *path = new CGLESSplinePath(points, BPRailwayPathPipe::parameters().time_unit);
    if (!path->isValid()) {
        delete path;
        return false;
    }
    if (!takeReadPath(header, points, path)) return false;
    // Kept only once the path is accepted, so points and path stay a pair. takeReadPath does not
    // store them, and without them the piece could not be written again.
    _spline_points = points;
    return true;
}

// ---- section ----

namespace {

// The innermost scope open on this thread. Each scope remembers the one around it, so they must
// end in the reverse order of their making and on the thread that made them.
thread_local GameAppTrackNode::ReadPlaces *tReadPlaces = nullptr;

} // namespace

GameAppTrackNode::ReadPlaces::ReadPlaces() : _outer(tReadPlaces) { tReadPlaces = this; }

GameAppTrackNode::ReadPlaces::~ReadPlaces() { tReadPlaces = _outer; }

const GameAppTrackNode::ReadPlaces *GameAppTrackNode::ReadPlaces::current() {
    // Gives null until a track section has been read within the innermost scope; an outer scope
    // that has been filled is not asked instead.
    return tReadPlaces != nullptr && tReadPlaces->_read ? tReadPlaces : nullptr;
}

// Turns a piece's place in the section that was read into its place in a section written now. The
// two differ once a piece is refused or removed: if the piece at place 1 was not readable, the one
// at place 2 can come out as 1. The answer is -1 when the piece is gone or cannot be written.
int32_t GameAppTrackNode::ReadPlaces::writtenIndexOf(int64_t place) const {
    if (place < 0 || place >= (int64_t)_pieces.size()) return -1;
    const auto &[piece, id] = _pieces[(size_t)place];
    // The id is checked along with the address, because a new object can be given the address of a
    // deleted one.
    if (piece == nullptr || !GLES2Object::isLiveObject(piece, id)) return -1;
    // The index is built at the first question and kept, so many questions cost one walk of the
    // tracks. Pieces made after that are not in it.
    if (!_indexed) {
        makeWrittenTrackIndexMap(_written, _writtenIndex);
        _indexed = true;
    }
    auto found = _writtenIndex.find(piece);
    return found != _writtenIndex.end() ? found->second : -1;
}

int GameAppTrackNode::makeWrittenTrackIndexMap(std::vector<GameAppTrackNode *> &written,
                                               std::map<BPRailwayTrack *, int> &out) {
    written.clear();
    out.clear();
    std::string item;
    // Has to walk the same list and leave out the same pieces as archiveTrackSection; otherwise
    // the numbers here would point at other records than the ones written.
    for (BPRailwayTrack *track : BPRailwayTrack::getTrackList()) {
        GameAppTrackNode *piece = dynamic_cast<GameAppTrackNode *>(track);
        if (piece == nullptr || !piece->archiveItem(item)) continue;
        out[track] = (int)written.size();
        written.push_back(piece);
    }
    return (int)written.size();
}

bool GameAppTrackNode::archiveTrackSection(GLES2World *world, std::string &out) {
    if (world == nullptr) return false;
    // The section is appended to out: the items go straight after the
    // header's room, the link pairs after them; the header is filled in last.
    const size_t start = out.size();
    const std::vector<BPRailwayTrack *> tracks = BPRailwayTrack::getTrackList();
    // The pieces written, by address, each with its place in the section: a
    // neighbour is looked up here by its address alone, so only a live,
    // written piece is ever found.
    // Kept from one save to the next, as the document keeps its buffers.
    thread_local std::vector<std::pair<const void *, uint32_t>> indexRoom;
    std::vector<std::pair<const void *, uint32_t>> &index = indexRoom;
    index.clear();
    index.reserve(tracks.size());
    // Each written piece's neighbours, taken while the piece is at hand.
    thread_local std::vector<std::pair<const void *, const void *>> neighbours;
    neighbours.clear();
    neighbours.reserve(tracks.size());
    // The header's room, filled in last; then each item as it is made. The
    // items are appended into the room the caller reserved rather than into
    // a resized string, which would zero every byte only to have it written
    // again at once.
    GameAppItemRecord::SectionWriter section(out, TrackSection::kTag, kSectionHeaderSize);
    uint8_t record[kItemSize];
    // The pieces lie all over the heap and the walk waits mostly for memory:
    // the lines it reads of the piece some places ahead are asked for early,
    // the path and link they point to (and the piece's own kinds, once its
    // class is there to be told) a little later.
    constexpr size_t kPieceAhead = 8;
    constexpr size_t kPartsAhead = 4;
    for (size_t at = 0; at < tracks.size(); at++) {
        BPRailwayTrack *track = tracks[at];
        if (at + kPieceAhead < tracks.size()) tracks[at + kPieceAhead]->prefetchPieceLines();
        if (at + kPartsAhead < tracks.size()) {
            const BPRailwayTrack *soon = tracks[at + kPartsAhead];
            soon->prefetchPathAndLink();
            if (typeid(*soon) == typeid(GameAppTrackNode)) {
                __builtin_prefetch(&static_cast<const GameAppTrackNode *>(soon)->_piece_kind);
            }
        }
        // Most pieces are plain ones: their class is told without a search.
        GameAppTrackNode *piece = typeid(*track) == typeid(GameAppTrackNode) ? static_cast<GameAppTrackNode *>(track)
                                                                             : dynamic_cast<GameAppTrackNode *>(track);
        if (piece == nullptr) continue;
        // An unwritable piece takes no place: it enters neither the index nor the neighbours, so
        // later pieces move up by one and links to it are written as none.
        if (!piece->archiveRecord(record)) {
            CMisc::Print("Error GameAppTrackNode::archiveTrackSection unwritable track\n");
            continue;
        }
        out.append(reinterpret_cast<const char *>(record), kItemSize);
        // The place is the size of neighbours before this piece is added, so this line has to come
        // before the next one. Until it is sorted, index[i] is the piece at place i.
        index.emplace_back(track, (uint32_t)neighbours.size());
        neighbours.emplace_back(piece->getLinkedTrackAddress(0), piece->getLinkedTrackAddress(1));
    }
    // Pieces laid one after another are neighbours in the list as well: the
    // written pieces on either side are asked first, the sorted index (made
    // on first need) only for the others.
    bool sorted = false;
    // Gives the place of a neighbour, or 0xFFFFFFFF for none, which the reader gets back as -1. A
    // neighbour that was not written is answered as none too.
    auto placeOf = [&index, &sorted](const void *neighbour, uint32_t self) -> uint32_t {
        if (neighbour == nullptr) return 0xFFFFFFFFu;
        // The look to either side works only before the sort, while position and place are the
        // same. Afterwards the place has to be taken from the entry itself.
        if (!sorted) {
            if (self > 0 && index[self - 1].first == neighbour) return self - 1;
            if (self + 1 < index.size() && index[self + 1].first == neighbour) return self + 1;
            // Ordered with std::less because a plain < between pointers to unrelated objects has
            // no guaranteed order; the search below must use the same ordering.
            std::sort(index.begin(), index.end(),
                      [](const auto &a, const auto &b) { return std::less<const void *>()(a.first, b.first); });
            sorted = true;
        }
        auto found = std::lower_bound(index.begin(), index.end(), neighbour, [](const auto &entry, const void *key) {
            return std::less<const void *>()(entry.first, key);
        });
        return found != index.end() && found->first == neighbour ? found->second : 0xFFFFFFFFu;
    };
    // Measured from start, because out may already hold other sections before this one.
    const size_t itemBytes = out.size() - start - kSectionHeaderSize;
    const size_t links = out.size();
    // The pairs go in by batches, as the items did: no byte zeroed first.
    constexpr int kBatchPairs = 64;
    uint8_t batch[LinkPair::kSize * kBatchPairs];
    int inBatch = 0;
    for (uint32_t self = 0; self < (uint32_t)neighbours.size(); self++) {
        GameAppItemRecord::Writer pair(batch + LinkPair::kSize * inBatch, LinkPair::kSize);
        pair.putInt(LinkPair::kFirst, placeOf(neighbours[self].first, self));
        pair.putInt(LinkPair::kSecond, placeOf(neighbours[self].second, self));
        inBatch++;
        // Flushes a full batch and also the last, partly filled one: 130 pieces go out as 64, 64
        // and 2 pairs.
        if (inBatch == kBatchPairs || self + 1 == (uint32_t)neighbours.size()) {
            out.append(reinterpret_cast<const char *>(batch), (size_t)(LinkPair::kSize * inBatch));
            inBatch = 0;
        }
    }
    const size_t linkBytes = out.size() - links;
    const uint32_t n = (uint32_t)neighbours.size();
    // Fetched after the last append, since a growing string can move its bytes. With no pieces the
    // section is still written, with counts of 0.
    GameAppItemRecord::Writer header = section.finish();
    header.putInt(TrackSection::kPieceCount, n);
    header.putInt(TrackSection::kItemOffset, kSectionHeaderSize);
    header.putInt(TrackSection::kItemBytes, (uint32_t)itemBytes);
    header.putInt(TrackSection::kLinkCount, n);
    // Offsets count from the start of the section, not of the document, so the section can be read
    // wherever it lies.
    header.putInt(TrackSection::kLinkOffset, (uint32_t)(kSectionHeaderSize + itemBytes));
    header.putInt(TrackSection::kLinkBytes, (uint32_t)linkBytes);
    return true;
}

void GameAppTrackNode::convertOldTrackItem(const uint8_t *oldItem, uint8_t *item) {
    // What is not copied below stays zero, including the version, so an arc left without a start
    // tangent is later framed from its centre and start point.
    std::memset(item, 0, kItemSize);
    const GameAppItemRecord::Reader from(oldItem, kOldItemSize);
    GameAppItemRecord::Writer to(item, kItemSize);
    // Version 0; form, position, rotation and scale as they are (big-endian).
    to.putBytes(TrackItem::kOldFormAndPose, from.getBytes(GameAppItemRecord::OldTrackItem::kFormAndPose));
    to.putBytes(TrackItem::kOldPoints, from.getBytes(GameAppItemRecord::OldTrackItem::kPoints));
    to.putVector(TrackItem::kArcAxis, GLKVector3Make(0.0f, 1.0f, 0.0f));
    to.putBytes(TrackItem::kOldRadiusSweepDepth, from.getBytes(GameAppItemRecord::OldTrackItem::kRadiusSweepDepth));
    to.putBytes(TrackItem::kOldHeight, from.getBytes(GameAppItemRecord::OldTrackItem::kHeight));
}

// Reads a section in steps that depend on each other: all pieces first, then the links between
// them, then the alignment, and the proxies last. A refused piece does not stop the rest. True
// means that at least one piece was read.
bool GameAppTrackNode::unarchiveTrackSection(GLES2World *world, const uint8_t *bytes, int64_t length) {
    const GameAppItemRecord::Reader section(bytes, length);
    if (world == nullptr || !section.holds(kSectionHeaderSize)) return false;
    // A section refused as a whole leaves out every piece it holds (at
    // least one is counted); one without pieces leaves out nothing.
    if (!section.hasTag(TrackSection::kTag) ||
        section.getInt(GameAppItemRecord::SectionHead::kHeadSize) != kSectionHeaderSize) {
        GameAppItemRecord::noteSkippedItem();
        return false;
    }
    const int64_t n = section.getInt(TrackSection::kPieceCount);
    if (n <= 0) {
        if (n < 0) GameAppItemRecord::noteSkippedItem();
        return false;
    }
    const int64_t itemOffset = section.getCount(TrackSection::kItemOffset);
    const int64_t itemSize = section.getCount(TrackSection::kItemBytes);
    // The offset is tested first and then subtracted from the length, so a huge stored size cannot
    // overflow a sum and slip through.
    if (itemOffset > length || itemSize > length - itemOffset) {
        GameAppItemRecord::noteSkippedItem();
        return false;
    }
    int itemLength = 0;
    // The record size is told from the byte count alone: it has to be exactly n items of the
    // present size or n of the old one, and anything else is refused as a whole.
    if (itemSize == n * kItemSize) {
        itemLength = kItemSize;
    } else if (itemSize == n * kOldItemSize) {
        itemLength = kOldItemSize;
    } else {
        GameAppItemRecord::noteSkippedItem();
        return false;
    }
    int64_t linkCount = section.getInt(TrackSection::kLinkCount);
    const int64_t linkOffset = section.getCount(TrackSection::kLinkOffset);
    // Bad link data does not cost the pieces: they are read without links. A list that is cut
    // short is used as far as whole pairs go.
    if (linkCount < 0 || linkOffset > length) linkCount = 0;
    linkCount = std::min(linkCount, (length - std::min(linkOffset, length)) / LinkPair::kSize);

    // One slot per record, left null for a piece that is not read, so the places named by the link
    // pairs still find the right nodes.
    std::vector<GameAppTrackNode *> nodes((size_t)n, nullptr);
    // Each node's item as it was read (old items converted).
    std::vector<std::string> readItems((size_t)n);
    bool anyRead = false;
    uint8_t converted[kItemSize];
    // Read, linked and levelled, each piece's pick outlines are built once,
    // when this ends.
    BPRailwayTrack::RebuildOnce once;
    for (int64_t i = 0; i < n; i++) {
        const uint8_t *item = section.getBytes({itemOffset + i * itemLength, itemLength});
        if (itemLength == kOldItemSize) {
            convertOldTrackItem(item, converted);
            item = converted;
        }
        const GameAppItemRecord::Reader head(item, kItemSize);
        const int32_t tag = head.getInt(TrackItem::kForm);
        const int32_t kind = head.getInt(TrackItem::kPieceKind);
        GameAppTrackNode *node = nullptr;
        if (tag == kKindStraight || isArcTag(tag) || tag == kKindUnused) {
            if (kind == ePieceLapCounter || kind == ePieceCross) continue;
            node = new GameAppTrackNode(tag, nullptr);
        } else if (tag == kKindFree) {
            // The class has to be chosen from the record's kind before the node is made, because
            // reading the record fills a node but cannot change its class.
            if (kind == ePieceGuardrail) {
                node = new GameAppGuardrailTrackNode(tag, nullptr);
            } else if (kind == ePieceCross) {
                node = new GameAppCrossTrackNode(tag, nullptr);
            } else if (kind == ePieceLapCounter) {
                node = new GameAppLapCounterTrackNode(tag, nullptr);
            } else {
                node = new GameAppTrackNode(tag, nullptr);
            }
        } else {
            // No piece of this system has that form.
            GameAppItemRecord::noteSkippedItem();
            continue;
        }
        // The node is read before it joins the world, so a refused one can simply be deleted; its
        // slot stays null and links to it are passed over.
        if (!node->unarchiveItem(item, kItemSize)) {
            CMisc::Print("Error GameAppTrackNode::unarchiveTrackSection unreadable track\n");
            GameAppItemRecord::noteSkippedItem();
            delete node;
            continue;
        }
        node->setSelectable(true);
        world->addNodeNow(node);
        nodes[(size_t)i] = node;
        readItems[(size_t)i].assign(reinterpret_cast<const char *>(item), kItemSize);
        anyRead = true;
    }
    // Turns -1, a place past the end and a refused piece alike into null, so the linking below
    // needs one test.
    auto nodeAt = [&nodes](int32_t index) -> GameAppTrackNode * {
        return index >= 0 && (size_t)index < nodes.size() ? nodes[(size_t)index] : nullptr;
    };
    // Linking waits until the nodes exist, since a pair may name a piece that comes later in the
    // section. End 0 takes the first place of the pair and end 1 the second.
    for (int64_t j = 0; j < linkCount && j < n; j++) {
        GameAppTrackNode *node = nodes[(size_t)j];
        if (node == nullptr) continue;
        const GameAppItemRecord::Reader pair = section.at(linkOffset + LinkPair::kSize * j, LinkPair::kSize);
        if (GameAppTrackNode *prev = nodeAt(pair.getInt(LinkPair::kFirst))) node->linkTrack(0, prev);
        if (GameAppTrackNode *next = nodeAt(pair.getInt(LinkPair::kSecond))) node->linkTrack(1, next);
    }
    // Snapping a free end onto another reshapes that piece, which can move its
    // far end off a neighbour aligned before: the alignment runs again until
    // a pass moves nothing, so that what is read and written reads back the same.
    std::string before;
    std::string after;
    // Written after the linking and before the first pass, so that a layout which needs no
    // alignment is seen as settled at once.
    archiveTrackSection(world, before);
    const BPRailwayTrack::JointsAsRead joints;
    bool settled = false;
    for (int pass = 0; pass < kMaxAlignPasses && !settled; pass++) {
        BPRailwayTrack::normalizeLineHeights();
        after.clear();
        archiveTrackSection(world, after);
        // Whole sections are compared, links included. A move too small to change a stored number
        // counts as settled.
        settled = after == before;
        // This pass's result becomes the next one's reference, and both strings keep their
        // storage.
        before.swap(after);
    }
    if (!settled) {
        // Ends that chase each other round a ring (a line whose last end
        // snaps onto its own first) move a little on every pass and every
        // reading: the pieces stay as they were read, which reads back the same.
        for (size_t i = 0; i < nodes.size(); i++) {
            if (nodes[i] != nullptr) {
                // The nodes already have their kinds and links; this puts back pose, kinds and
                // path from the bytes kept when each was read, undoing the passes above.
                nodes[i]->unarchiveItem(reinterpret_cast<const uint8_t *>(readItems[i].data()), kItemSize);
            }
        }
    }
    // Done last because the proxies stand for the final shapes, whether settled or put back.
    BPRailwayTrack::rebuildTrackProxies(world, false);
    if (tReadPlaces != nullptr) {
        tReadPlaces->_pieces.clear();
        for (GameAppTrackNode *node : nodes) {
            // A null entry keeps the place of a record that gave no piece, so places here match
            // the section as it was read. The id is what writtenIndexOf later checks for life.
            tReadPlaces->_pieces.emplace_back(node, node != nullptr ? node->getObjectId() : -1);
        }
        tReadPlaces->_read = true;
    }
    return anyRead;
}
