/*
 * Lays a single pipe along a whole line of joined pieces, so that the line is set up and drawn as
 * one node. rebuildProxy copies the pieces' paths into one compound path; buffer set-up then adds
 * coarse copies and cuts the triangles into parts, and drawGL sets the fields by which the draw
 * calls choose among them. The static methods find, create and drop proxies through a shared map
 * keyed by piece. The copied paths do not follow later changes, so code that alters a line must
 * refresh or replace its proxy.
 */
#include "railway/BPRailwayTrackProxy.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "core/CGLESVertexBuffer.h"
#include "core/CGLESVertexBufferManager.h"
#include "core/CLiveRegistry.h"
#include "core/CMisc.h"
#include "core/GLES2.h"
#include "geometry/CGLESCompoundPath.h"
#include "render/GLES2Renderer.h"
#include "scene/GLES2NodeTexture.h"
#include "scene/GLES2World.h"
#include "railway/BPRailwayTrack.h"

namespace {

// Turning this off stops new proxies from being made and refreshes from running; proxies that
// exist already stay in the map and can still be found.
std::atomic<bool> g_proxy_enabled{true};
// This one governs drawing and the building of geometry, not whether proxies exist.
std::atomic<bool> g_proxy_drawing{true};

// The first-track map: a line's first piece to the proxy laid along it.
std::map<BPRailwayTrack *, BPRailwayTrackProxy *> &firstTrackMap() {
    // Allocated once and never deleted, so a proxy destroyed late in the program's exit can still
    // take its entries out.
    static auto *instance = new std::map<BPRailwayTrack *, BPRailwayTrackProxy *>;
    return *instance;
}

CLiveRegistry<BPRailwayTrackProxy> &liveProxies() { return CLiveRegistry<BPRailwayTrackProxy>::shared(); }

} // namespace

// ---- construction ----

BPRailwayTrackProxy::BPRailwayTrackProxy(BPRailwayTrack *track, bool deferred)
    : BPRailwayPathPipe(GLKVector3Make(0, 0, 0)) {
    const bool live = BPRailwayTrack::isValidTrack(track);
    CMISC_REPORT_IF(!live, "a proxy for a piece that is not live");
    liveProxies().enter(this, getObjectId());
    if (live) {
        _first_track = track->getFirstTrack();
        _first_track_id = _first_track->getObjectId();
        _last_track = track->getLastTrack();
        // This replaces an entry another proxy may hold for the same piece. The key is also noted
        // in _map_keys, because _first_track can change in a rebuild and the destructor must still
        // find the entries it made.
        firstTrackMap()[_first_track] = this;
        _map_keys.push_back(_first_track);
    }
    // Laid and handed to set-up (now, or through the set-up list), and put on
    // the set-up list again either way.
    rebuildProxy(deferred);
    GLES2Node::addToPendingSetupList(this);
    GLES2NodeTextureNames names;
    if (live && track->copyTextureNames(names)) setNodeTexture(new GLES2NodeTexture(names));
    setupProxyCollision();
    if (!isProxyDrawing()) setVisible(false);
}

BPRailwayTrackProxy::~BPRailwayTrackProxy() {
    // Its entries (an entry since given to another proxy stays).
    std::map<BPRailwayTrack *, BPRailwayTrackProxy *> &map = firstTrackMap();
    for (BPRailwayTrack *key : _map_keys) {
        auto it = map.find(key);
        if (it != map.end() && it->second == this) map.erase(it);
    }
    liveProxies().remove(this);
    GLES2Node::removeFromPendingSetupList(this);
}

bool BPRailwayTrackProxy::isFirstTrackLive() const {
    // The address alone is not enough: a new piece may be allocated where the old one stood, and
    // the id tells them apart.
    return BPRailwayTrack::isValidTrack(_first_track) && GLES2Object::isLiveObject(_first_track, _first_track_id);
}

void BPRailwayTrackProxy::rebuildProxy(bool deferred) {
    // The old path goes first; a proxy whose first piece is gone keeps none.
    setPath(nullptr);
    _excluded_ranges.clear();
    if (isFirstTrackLive()) {
        BPRailwayTrack *first = _first_track->getFirstTrack();
        // The line may have been joined or reversed since the last build, so its first piece is
        // asked for afresh. The map keeps the old key; findProxyOfTrack therefore looks up the
        // pieces of the line and not just the first.
        _first_track = first;
        _first_track_id = first->getObjectId();
        _last_track = first->getLastTrack();
        auto compound = std::make_unique<CGLESCompoundPath>(first->calcTimeUnit());
        float start = 0.0f;
        BPRailwayTrack::forEachOfLine(first, [&](BPRailwayTrack *t) {
            if (t->getPath() == nullptr) return true;
            // The part is a clone placed by the piece's own position and rotation, so the proxy
            // owns its path and does not share the piece's.
            compound->addPathPart(t->getPath()->clone(), t->getPosition(), t->getRotation());
            const float e = t->getEndTime();
            // Excluded ranges are in the proxy's time, which is the sum of the end times so far.
            // With three pieces of end time 1, a second piece drawn without the proxy gives the
            // range 1 to 2. It still adds to start, or the ranges after it would slip.
            if (t->isDrawnWithoutProxy()) _excluded_ranges.emplace_back(start, start + e);
            start += e;
            return true;
        });
        setPath(compound.release());
    }
    rebuildDebugFrames();
    releaseVertexBuffer();
    // Built at once only where GL may be used; elsewhere the set-up list does it.
    if (!deferred && GLES2::GetGLThreadInstance() != nullptr) setupAtOnce();
}

void BPRailwayTrackProxy::setupProxyCollision() {
    setCollisionFilter(1, -1);
    setShapeType(0);
}

// ---- node overrides ----

void BPRailwayTrackProxy::update(GLES2Renderer *renderer, float timeStep) {
    BPRailwayPathPipe::update(renderer, timeStep);
    // A proxy can outlive its first piece until this check runs, which is why other methods test
    // isFirstTrackLive before they walk the line.
    if (isFirstTrackLive()) return;
    // Nothing of this proxy is touched after it has handed itself over.
    GLES2World *world = getWorld();
    if (world != nullptr) {
        world->removeNode(this);
    } else {
        delete this;
    }
}

void BPRailwayTrackProxy::drawGL(GLES2Renderer *renderer, GLKMatrix4 parentMatrix) {
    if (renderer == nullptr || !isProxyDrawing() || renderer->isEditMode()) return;
    // A whole line may pass the reflection's test by one piece near the
    // water: then its parts are tested one by one.
    if (renderer->isReflectionCulling() && GLES2::IsGLThread() && !_parts.empty()) {
        // A set _partRenderer is what tells drawPipeVertices to test the parts; it is cleared
        // after the draw so that a later draw without reflection culling is not filtered.
        _partRenderer = renderer;
        _partMatrix = GLKMatrix4Multiply(parentMatrix, getModelMatrix(true));
    }
    // The light's depth map and the water's mirrored picture show the line
    // too small for the bends the coarse copy leaves out.
    const GLES2 *gl = GLES2::GetGLThreadInstance();
    _drawnDetail = Detail::Full;
    if (!_coarseRanges.empty() && gl != nullptr) {
        if (renderer->isDrawingShadowMap()) {
            // The direction towards the light: the light's view's back axis.
            const GLKMatrix4 view = gl->getViewMatrix();
            // In a column-major view matrix m[6] is the y component of the back axis, so a large
            // value means a light high overhead. The shadow ranges are made with kUpFacing and are
            // used just for such a light; a lower one gets the reflection ranges.
            _drawnDetail = view.m[6] > kLightAbove ? Detail::ShadowMap : Detail::Reflection;
        } else if (gl->isReducedDetail()) {
            _drawnDetail = Detail::Reflection;
        }
    }
    GLES2Node::drawGL(renderer, parentMatrix);
    _partRenderer = nullptr;
    _drawnDetail = Detail::Full;
}

// Besides the base class's vertices, this prepares what drawPipeVertices looks up: the coarse
// ranges and the parts. Both lists are cleared first, so a null buffer leaves none from an earlier
// build.
bool BPRailwayTrackProxy::setupPipeVertexBuffer(CGLESVertexBuffer *buffer) {
    const bool ok = BPRailwayPathPipe::setupPipeVertexBuffer(buffer);
    _parts.clear();
    _coarseRanges.clear();
    _coarseStart = 0;
    if (buffer == nullptr) return ok;
    // The copies must be added before the vertex list and the ranges are read below, so that the
    // coarse triangles are cut into parts as well.
    addCoarseCopy(buffer);
    const std::vector<CGLESVertexBuffer::Vertex> &vertices = buffer->getVertexList();
    const auto total = static_cast<int64_t>(vertices.size());
    CGLESVertexBuffer::Range range;
    for (int index = 0; buffer->getRangeAt(index, &range); index++) {
        if (range.mode != GL_TRIANGLES || range.start < 0 || range.end > total) continue;
        // The box starts inside out, so the first triangle's corners replace both limits.
        GLKVector3 lo = GLKVector3Make(FLT_MAX, FLT_MAX, FLT_MAX), hi = GLKVector3Make(-FLT_MAX, -FLT_MAX, -FLT_MAX);
        int64_t first = range.start;
        auto close = [&](int64_t end) {
            if (end <= first) return;
            const GLKVector3 size = GLKVector3Subtract(hi, lo);
            _parts.push_back(Part{first, end - first, GLKVector3Add(lo, GLKVector3MultiplyScalar(size, 0.5f)), size});
        };
        for (int64_t v = range.start; v + 3 <= range.end; v += 3) {
            GLKVector3 triangleLo = GLKVector3Make(FLT_MAX, FLT_MAX, FLT_MAX);
            GLKVector3 triangleHi = GLKVector3Make(-FLT_MAX, -FLT_MAX, -FLT_MAX);
            for (int64_t k = v; k < v + 3; k++) {
                const float *p = vertices[static_cast<size_t>(k)].position;
                triangleLo = GLKVector3Minimum(triangleLo, GLKVector3Make(p[0], p[1], p[2]));
                triangleHi = GLKVector3Maximum(triangleHi, GLKVector3Make(p[0], p[1], p[2]));
            }
            const GLKVector3 newLo = GLKVector3Minimum(lo, triangleLo), newHi = GLKVector3Maximum(hi, triangleHi);
            // A part closes before the triangle that would stretch it too far in x or z; height
            // does not count. If the limit were 10, a part 9 wide that the next triangle would
            // widen to 11 ends there, and that triangle starts the next part. The test v > first
            // lets a single oversized triangle form a part of its own.
            if (v > first && (newHi.x - newLo.x > kPartExtent || newHi.z - newLo.z > kPartExtent)) {
                close(v);
                first = v;
                lo = triangleLo;
                hi = triangleHi;
            } else {
                lo = newLo;
                hi = newHi;
            }
        }
        // Vertices beyond the last whole triangle are left out: a range from 0 to 100 closes at
        // 99.
        close(range.end - (range.end - range.start) % 3);
    }
    // Ranges come in name order, not in the order they lie in the buffer;
    // a draw finds its parts by position.
    std::sort(_parts.begin(), _parts.end(), [](const Part &a, const Part &b) { return a.first < b.first; });
    return ok;
}

// Appends simplified copies of the segments behind the full vertices and records which full range
// each pair of copies stands in for. The order matters: _coarseStart is taken before anything is
// added, and so marks where the full detail ends.
void BPRailwayTrackProxy::addCoarseCopy(CGLESVertexBuffer *buffer) {
    _coarseStart = static_cast<int64_t>(buffer->getVertexList().size());
    auto rangeOf = [&](const std::string &name, int64_t *first, int64_t *count) {
        CGLESVertexBuffer::Range range;
        if (!buffer->getRange(name, &range) || range.mode != GL_TRIANGLES) return false;
        *first = range.start;
        *count = range.end - range.start;
        return true;
    };
    for (int i = 0; i < getSegmentCount(); i++) {
        std::string full;
        createMarkerName(i, full);
        const std::string coarse = "coarse_" + full;
        const std::string shadow = "shadow_" + full;
        CoarseRange range;
        if (!rangeOf(full, &range.fullFirst, &range.fullCount)) continue;
        addCoarseSegmentVertices(buffer, i, coarse, kCoarseTolerance, kPartExtent * 0.5f, 1.0f);
        addCoarseSegmentVertices(buffer, i, shadow, kCoarseTolerance, kPartExtent * 0.5f, kUpFacing);
        // A segment is entered only when both copies exist, since a draw may ask for either. One
        // without an entry is drawn in full detail.
        if (rangeOf(coarse, &range.reflectionFirst, &range.reflectionCount) &&
            rangeOf(shadow, &range.shadowFirst, &range.shadowCount)) {
            _coarseRanges.push_back(range);
        }
    }
    const std::string ties = getTiePartName();
    const std::string shadowTies = "shadow_" + ties;
    CoarseRange range;
    if (rangeOf(ties, &range.fullFirst, &range.fullCount)) {
        addTieRange(buffer, shadowTies, kUpFacing);
        // The ties have no separate reflection copy: the reflection draws their full range, and
        // just the shadow map gets a range of its own.
        range.reflectionFirst = range.fullFirst;
        range.reflectionCount = range.fullCount;
        if (rangeOf(shadowTies, &range.shadowFirst, &range.shadowCount)) _coarseRanges.push_back(range);
    }
    // drawPipeVertices searches this list by binary search on fullFirst.
    std::sort(_coarseRanges.begin(), _coarseRanges.end(),
              [](const CoarseRange &a, const CoarseRange &b) { return a.fullFirst < b.fullFirst; });
}

void BPRailwayTrackProxy::drawPipeOutlines(CGLESVertexBuffer *buffer) {
    // Stops at the end of the full detail, or the outlines of the coarse copies would be drawn
    // over the same line.
    if (_coarseStart > 0) {
        buffer->drawWireframeVertices(0, _coarseStart);
    } else {
        BPRailwayPathPipe::drawPipeOutlines(buffer);
    }
}

// First swaps the requested range for a coarse one if the draw calls for it, then draws it whole
// or, under reflection culling, just the parts whose boxes show. The swap has to come first,
// because the parts are looked up by the start of the range that is really drawn.
void BPRailwayTrackProxy::drawPipeVertices(CGLESVertexBuffer *buffer, int mode, int64_t first, int64_t count) {
    if (_drawnDetail != Detail::Full) {
        auto coarse = std::lower_bound(_coarseRanges.begin(), _coarseRanges.end(), first,
                                       [](const CoarseRange &r, int64_t value) { return r.fullFirst < value; });
        // The start and the count must both match a recorded range; any other request keeps its
        // full detail.
        if (coarse != _coarseRanges.end() && coarse->fullFirst == first && coarse->fullCount == count) {
            const bool shadow = _drawnDetail == Detail::ShadowMap;
            first = shadow ? coarse->shadowFirst : coarse->reflectionFirst;
            count = shadow ? coarse->shadowCount : coarse->reflectionCount;
        }
    }
    if (_partRenderer == nullptr || mode != GL_TRIANGLES) {
        BPRailwayPathPipe::drawPipeVertices(buffer, mode, first, count);
        return;
    }
    auto part = std::lower_bound(_parts.begin(), _parts.end(), first,
                                 [](const Part &p, int64_t value) { return p.first < value; });
    const int64_t end = first + count;
    // Without a part starting exactly here the range was not cut, or is a piece of one, so it is
    // drawn untested.
    if (part == _parts.end() || part->first != first) {
        BPRailwayPathPipe::drawPipeVertices(buffer, mode, first, count);
        return;
    }
    // Neighbouring parts that show go in one draw.
    const float *m = _partMatrix.m;
    int64_t runFirst = -1, runEnd = -1;
    for (; part != _parts.end() && part->first >= first && part->first < end; ++part) {
        const GLKVector3 c = part->centre;
        const GLKVector3 h = GLKVector3MultiplyScalar(part->size, 0.5f);
        const GLKVector3 centre = GLKVector3Make(m[0] * c.x + m[4] * c.y + m[8] * c.z + m[12],
                                                 m[1] * c.x + m[5] * c.y + m[9] * c.z + m[13],
                                                 m[2] * c.x + m[6] * c.y + m[10] * c.z + m[14]);
        // The absolute matrix entries give the upright box that encloses the turned one. A box 4
        // by 2 in plan, turned by 45 degrees about y, has half sizes 2 and 1 and becomes 2 *
        // (0.707 * 2 + 0.707 * 1), about 4.24, both ways.
        const GLKVector3 size = GLKVector3Make(
            2.0f * (std::fabs(m[0]) * h.x + std::fabs(m[4]) * h.y + std::fabs(m[8]) * h.z),
            2.0f * (std::fabs(m[1]) * h.x + std::fabs(m[5]) * h.y + std::fabs(m[9]) * h.z),
            2.0f * (std::fabs(m[2]) * h.x + std::fabs(m[6]) * h.y + std::fabs(m[10]) * h.z));
        if (!_partRenderer->isBoxReflectionShown(centre, size)) continue;
        // A gap ends the run. With parts of 30 vertices at 0, 30, 60 and 90 and the third hidden,
        // the first two grow into one run of 60; the part at 90 does not meet its end, so that run
        // is drawn and a new one starts. The last run is drawn after the loop.
        if (part->first != runEnd) {
            if (runEnd > runFirst) buffer->drawVertices(mode, runFirst, runEnd - runFirst);
            runFirst = part->first;
        }
        // A part may reach past the requested range, so the run is cut off at its end.
        runEnd = std::min(part->first + part->count, end);
    }
    if (runEnd > runFirst) buffer->drawVertices(mode, runFirst, runEnd - runFirst);
}

void BPRailwayTrackProxy::drawWireframe(GLES2Renderer *renderer, GLKMatrix4 matrix) {
    if (renderer == nullptr || !isProxyDrawing() || renderer->isEditMode()) return;
    GLES2Node::drawWireframe(renderer, matrix);
}

void BPRailwayTrackProxy::buildPathGeometry() {
    if (isProxyDrawing()) BPRailwayPathPipe::buildPathGeometry();
}

void BPRailwayTrackProxy::releaseVertexBuffer() {
    // The line keeps its collision body from a rebuild until set-up builds the
    // new one (setupPhysics replaces it); a proxy left without a path, or
    // without collision, has nothing to replace it and drops it now.
    renewVertexBuffer(isCollisionEnabled() && getPath() != nullptr);
}

// ---- program-wide switches ----

void BPRailwayTrackProxy::setProxyEnabled(bool flag) { g_proxy_enabled = flag; }

bool BPRailwayTrackProxy::isProxyEnabled() { return g_proxy_enabled; }

// Sets the flag and nothing else; a proxy made invisible by its constructor while drawing was off
// is not changed here.
void BPRailwayTrackProxy::setProxyDrawing(bool flag) { g_proxy_drawing = flag; }

bool BPRailwayTrackProxy::isProxyDrawing() { return g_proxy_drawing; }

// ---- registry ----

bool BPRailwayTrackProxy::isValidProxy(const void *proxy) { return liveProxies().contains(proxy); }

// Counts map entries, not proxies: one registered under two pieces counts twice, and one whose
// first piece is gone still counts, though getProxies leaves it out.
int BPRailwayTrackProxy::getProxyCount() { return static_cast<int>(firstTrackMap().size()); }

int BPRailwayTrackProxy::getProxies(std::vector<BPRailwayTrackProxy *> &out) {
    out.clear();
    for (const auto &entry : firstTrackMap()) {
        if (entry.second->isFirstTrackLive()) out.push_back(entry.second);
    }
    return static_cast<int>(out.size());
}

// Matches the exact key and creates nothing; a piece further along the line gives null unless it
// was registered itself.
BPRailwayTrackProxy *BPRailwayTrackProxy::findProxyByFirstTrack(const BPRailwayTrack *track) {
    const std::map<BPRailwayTrack *, BPRailwayTrackProxy *> &map = firstTrackMap();
    auto it = map.find(const_cast<BPRailwayTrack *>(track));
    return it != map.end() ? it->second : nullptr;
}

BPRailwayTrackProxy *BPRailwayTrackProxy::findProxyOfTrack(BPRailwayTrack *track, bool deferred) {
    if (!BPRailwayTrack::isValidTrack(track)) return nullptr;
    BPRailwayTrack *first = track->getFirstTrack();
    // The proxy is keyed by a piece of this line: its first piece, or for a
    // closed line (which starts at whichever piece it is asked from) any
    // piece of the ring. The line's own pieces are looked up in the map, so
    // the cost follows the line and not the number of lines in the world;
    // where several keys qualify, the lowest wins, as in a walk of the map.
    const std::map<BPRailwayTrack *, BPRailwayTrackProxy *> &map = firstTrackMap();
    BPRailwayTrackProxy *found = nullptr;
    BPRailwayTrack *foundKey = nullptr;
    if (!map.empty()) {
        BPRailwayTrack::forEachOfLine(first, [&](BPRailwayTrack *t) {
            auto it = map.find(t);
            // std::less gives pointers to unrelated objects a defined order, which the plain
            // operator does not promise.
            if (it != map.end() && (foundKey == nullptr || std::less<BPRailwayTrack *>()(t, foundKey)) && it->second->isFirstTrackLive()) {
                found = it->second;
                foundKey = t;
            }
            return true;
        });
    }
    if (found != nullptr) return found;
    return ensureProxyOfLine(first->getWorld(), first, deferred);
}

BPRailwayTrackProxy *BPRailwayTrackProxy::ensureProxyOfLine(GLES2World *world, BPRailwayTrack *first, bool deferred) {
    if (!isProxyEnabled()) return nullptr;
    BPRailwayTrackProxy *proxy = findProxyByFirstTrack(first);
    if (proxy != nullptr) return proxy;
    // The constructor enters the proxy in the map, so a second look-up fetches the one just
    // created.
    return createProxy(world, first, deferred) ? findProxyByFirstTrack(first) : nullptr;
}

bool BPRailwayTrackProxy::createProxy(GLES2World *world, BPRailwayTrack *first, bool deferred) {
    if (world == nullptr || !isProxyEnabled() || !BPRailwayTrack::isValidTrack(first)) return false;
    auto *proxy = new BPRailwayTrackProxy(first, deferred);
    if (deferred) {
        world->addNode(proxy);
    } else if (!world->addNodeNow(proxy)) {
        // The node was not taken, so it is still owned here; its destructor also removes the map
        // entry made by the constructor.
        delete proxy;
        return false;
    }
    return true;
}

void BPRailwayTrackProxy::dropProxy(GLES2World *world, BPRailwayTrackProxy *proxy, bool removeOnly) {
    if (removeOnly) {
        world->removeNode(proxy);
    } else {
        world->deleteNode(proxy);
    }
}

// The piece must be a key of the map, so callers pass a line's former first piece rather than any
// piece of it. Returns false if there is no world or no such proxy.
bool BPRailwayTrackProxy::removeProxyOfTrack(GLES2World *world, BPRailwayTrack *track, bool removeOnly) {
    BPRailwayTrackProxy *proxy = findProxyByFirstTrack(track);
    if (world == nullptr || proxy == nullptr) return false;
    dropProxy(world, proxy, removeOnly);
    return true;
}

// Renews a proxy only where the line has one under its first or last piece. The last is tried
// because reversing a line makes its old first piece the last. Whichever key is found, the new
// proxy is entered under the line's present first piece.
void BPRailwayTrackProxy::recreateProxyOfLine(GLES2World *world, BPRailwayTrack *track, bool deferred) {
    if (!isProxyEnabled() || !BPRailwayTrack::isValidTrack(track)) return;
    BPRailwayTrack *key = track->getFirstTrack();
    if (findProxyByFirstTrack(key) == nullptr) {
        key = track->getLastTrack();
        if (findProxyByFirstTrack(key) == nullptr) return;
    }
    removeProxyOfTrack(world, key, false);
    createProxy(world, key, deferred);
}

void BPRailwayTrackProxy::mergeProxiesOnLink(GLES2World *world, BPRailwayTrack *a, BPRailwayTrack *b, bool deferred) {
    // By now the two lines are one, and a and b are the pieces that came first in them before the
    // join. Their proxies are still keyed by those pieces, while the new proxy goes to the first
    // piece of the joined line.
    BPRailwayTrack *first = BPRailwayTrack::isValidTrack(a) ? a->getFirstTrack() : nullptr;
    removeProxyOfTrack(world, a, false);
    removeProxyOfTrack(world, b, false);
    if (first != nullptr) createProxy(world, first, deferred);
}

void BPRailwayTrackProxy::replaceProxies(GLES2World *world, BPRailwayTrack *a, BPRailwayTrack *b, BPRailwayTrack *c,
                                         bool flag, bool recreate) {
    // The flag serves two purposes: here it selects removal without deletion, and below it defers
    // the creation. Of the three pieces, a is never given a new proxy.
    for (BPRailwayTrack *t : {a, b, c}) {
        if (t != nullptr) removeProxyOfTrack(world, t, flag);
    }
    if (!recreate) return;
    for (BPRailwayTrack *t : {b, c}) {
        if (t != nullptr) createProxy(world, t, flag);
    }
}

BPRailwayTrackProxy *BPRailwayTrackProxy::refreshProxyOfTrack(BPRailwayTrack *track, bool deferred) {
    if (!isProxyEnabled()) return nullptr;
    // A line that has no proxy yet gets one here, so a refresh also serves lines that were just
    // formed.
    BPRailwayTrackProxy *proxy = findProxyOfTrack(track, deferred);
    if (proxy != nullptr) proxy->rebuildProxy(deferred);
    return proxy;
}

void BPRailwayTrackProxy::clearProxies(GLES2World *world, bool removeOnly) {
    if (world == nullptr) return;
    // Works on a snapshot, as dropping a proxy can change the registry, and checks each address
    // again in case it went along with an earlier one.
    for (BPRailwayTrackProxy *proxy : liveProxies().snapshot()) {
        if (isValidProxy(proxy)) dropProxy(world, proxy, removeOnly);
    }
}

void BPRailwayTrackProxy::registerProxy(BPRailwayTrackProxy *proxy, BPRailwayTrack *track) {
    if (proxy == nullptr || track == nullptr) return;
    // Adds a key and keeps the proxy's earlier ones. If the piece had another proxy, that one's
    // destructor will see the entry is no longer its own and leave it.
    firstTrackMap()[track] = proxy;
    proxy->_map_keys.push_back(track);
    liveProxies().enter(proxy, proxy->getObjectId());
}

// ---- time mapping ----

bool BPRailwayTrackProxy::getProxyPosition(BPRailwayTrack *track, BPRailwayTrackProxy **proxy, float *proxyTime,
                                           float trackTime) {
    // The outputs are reset before anything can fail. On a false return the proxy may still be
    // filled in, for instance when its path has no length, but the time stays 0.
    if (proxy != nullptr) *proxy = nullptr;
    if (proxyTime != nullptr) *proxyTime = 0.0f;
    BPRailwayTrackProxy *found = findProxyOfTrack(track, false);
    if (found == nullptr) return false;
    if (proxy != nullptr) *proxy = found;
    const float length = found->getPathLength();
    const float endTime = found->getEndTime();
    // Written as a negated comparison so that a NaN is refused along with zero and negative
    // values.
    if (!(length > 0.0f) || !(endTime > 0.0f) || !found->isFirstTrackLive()) return false;
    float before = 0.0f;
    bool met = false;
    BPRailwayTrack::forEachOfLine(found->getProxyFirstTrack(), [&](BPRailwayTrack *t) {
        if (t != track) {
            before += t->getPathLength();
            return true;
        }
        met = true;
        return false;
    });
    const float d = track->getPathLength();
    const float e = track->getEndTime();
    if (!met || !(e > 0.0f)) return false;
    CMISC_REPORT_IF(!(trackTime >= 0.0f && trackTime <= e), "the time lies outside the piece");
    // Time is carried over by distance, as pieces may cover different lengths per unit of time.
    // For pieces of length 10 and 30 and a proxy of length 40 and end time 4, time 1.5 of 3 on the
    // second piece is 10 + 15 = 25 along, which gives 4 * 25 / 40 = 2.5.
    if (proxyTime != nullptr) *proxyTime = endTime * ((before + d * trackTime / e) / length);
    return true;
}

bool BPRailwayTrackProxy::getTrackAtProxyTime(BPRailwayTrackProxy *proxy, BPRailwayTrack **track, float *trackTime,
                                              float proxyTime) {
    if (track != nullptr) *track = nullptr;
    if (trackTime != nullptr) *trackTime = 0.0f;
    if (!isValidProxy(proxy) || !proxy->isFirstTrackLive()) return false;
    const float length = proxy->getPathLength();
    const float endTime = proxy->getEndTime();
    if (!(length > 0.0f) || !(endTime > 0.0f)) return false;
    // The reverse of getProxyPosition: with the same numbers, time 2.5 of 4 is distance 25, which
    // lies 15 into the second piece and gives 15 / 30 * 3 = 1.5.
    const float w = length * (proxyTime / endTime);
    float u = 0.0f;
    bool found = false;
    BPRailwayTrack::forEachOfLine(proxy->getProxyFirstTrack(), [&](BPRailwayTrack *t) {
        const float d = t->getPathLength();
        // A piece of no length covers no distance of the line.
        if (d > 0.0f && u <= w && w <= u + d) {
            if (track != nullptr) *track = t;
            if (trackTime != nullptr) *trackTime = (w - u) / d * t->getEndTime();
            found = true;
            return false;
        }
        u += d;
        return true;
    });
    return found;
}
