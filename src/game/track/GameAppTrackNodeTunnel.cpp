/*
 * Gives a track piece its tunnels: it finds where the ground covers the rails, builds the tube's
 * buffers, draws them and tests points and rays against them. Ground heights sampled along the
 * path become time ranges, and setTunnelRanges merges these into one stretch, for which it makes
 * two tunnel objects, one for drawing and one for picking. Their buffers are built later, on the
 * first draw or the first ray, because that needs the GL thread. Bounds and the point test work in
 * the piece's own space, the terrain search in world space. The tunnel kind and the kept flag live
 * in the piece and outlast the tunnel objects, which are replaced at each change.
 */
#include "game/track/GameAppTrackNodeAccessory.h"

#include "game/world/GameAppBPWorld.h"
#include "game/base/GameAppResourseManager.h"
#include "game/terrain/GameAppVTFTerrainNode.h"

#include "core/CGLESTextureManager.h"
#include "core/CGLESVertexBuffer.h"
#include "core/CGLESVertexBufferManager.h"
#include "core/GLES2.h"
#include "core/GLES2Capability.h"
#include "railway/BPRailwayTerrain.h"
#include "railway/BPRailwayTrack.h"
#include "render/GLES2Renderer.h"
#include "scene/GLES2Object.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>

namespace {

constexpr int kTubeAttributeMask = 274;
// Draw modes with the values of GL_TRIANGLES and GL_LINES; the mode also tells drawVertexBuffer
// whether to light the surface.
constexpr int kTubeTriangles = 4;
constexpr int kTubeLines = 1;
constexpr float kTubePi = 3.14159265f;
// The clickable tube is sampled at least this far apart.
constexpr float kTubeSampling = 10.0f;
// The most steps a point's nearest place along a tube is looked for among.
constexpr int kTubeHoldSteps = 400;
// Where two pieces' tubes meet, their ends lie up to a few hundredths of a
// unit apart: a point that far past an end is still held.
constexpr float kTubeSeam = 0.1f;
// Counts the changes of every piece's tunnels.
std::atomic<uint64_t> g_tunnelGeneration{1};

} // namespace

// ---- the tunnel ----

GameAppTrackNode::GameAppTrackTunnel::GameAppTrackTunnel(GameAppTrackNode *owner, int kind, float startTime,
                                                         float endTime)
    : GameAppTrackAccessory(owner), _start(startTime), _end(endTime), _kind(kind) {}

// The release has to happen here: once the base destructor runs, this class's names are gone and
// its override can no longer be reached.
GameAppTrackNode::GameAppTrackTunnel::~GameAppTrackTunnel() { GameAppTrackTunnel::releaseVertexBuffer(); }

// An empty name means that no buffer was made under it. Clearing each name after its release makes
// a second call skip it, and lets draw() see that the tunnel has to be built again.
void GameAppTrackNode::GameAppTrackTunnel::releaseVertexBuffer() {
    GameAppTrackAccessory::releaseVertexBuffer();
    for (CGLESKeptVertexBuffer &kept : _kept_pass_buffers) kept.forget();
    for (std::string *name : {&_stencil_tube_name, &_stencil_cross_section_name, &_clickable_name, &_wireframe_name}) {
        if (name->empty()) continue;
        CGLESVertexBufferManager::ReleaseVertexBuffer(*name);
        name->clear();
    }
}

namespace {
// The tube's outline and its sweep, for every kind of tunnel.
void fillTubeRecord(BPRailwayTunnelParam &record) {
    // All sizes follow the track width. With a width of 2 the roof's half circle has its centre
    // 5.5 above the path and a radius of 4, so its top is at 9.5. The height of 6 plus rail and
    // sleeper reaches down from that centre, which puts the foot 0.5 plus rail and sleeper below
    // the path. The width of 8 is twice the radius, so the straight sides meet the half circle.
    // holdsPoint relies on these relations.
    const BPRailwayParam rail = BPRailwayPathPipe::parameters();
    const float w = rail.track_width;
    record = BPRailwayTunnelParam();
    record.offset[0] = 0.0f;
    record.offset[1] = 2.75f * w;
    record.width = 4.0f * w;
    record.height = 0.25f * w + 2.75f * w + rail.rail_size + rail.tie_size;
    record.radius = 2.0f * w;
    record.segment_length = 2.0f * w;
    record.outline_count = 8.0f;
    record.smooth_normals = 0;
    record.thickness = 0.25f * w;
    record.caps_only = 0;
    record.texture_repeat[0] = 1.0f;
    record.texture_repeat[1] = 1.0f;
}
} // namespace

void GameAppTrackNode::GameAppTrackTunnel::getStructureParameters(BPRailwayTunnelParam &record,
                                                                  std::vector<std::string> &textures) const {
    fillTubeRecord(record);
    textures.clear();
    // The kinds share one shape; only kind 1 gets a brick texture and its own repeat. With a track
    // width of 2 the repeat is 0.7 * 4 = 2.8 and 4 * 0.2 * pi / 8, about 0.31. When no path is
    // found the list stays empty.
    if (_kind == 1) {
        record.texture_repeat[0] = 0.7f * record.segment_length;
        record.texture_repeat[1] = record.radius * 0.2f * kTubePi / record.outline_count;
        std::string path;
        GameAppResourseManager::getModelTextureFilePath(0, "brick_01_00.png", path);
        if (!path.empty()) textures.push_back(path);
    }
}

// The cached boxes are dropped first, even when the owner is gone, because they were measured on
// the old buffers. Each further buffer gets a fresh unique name, since the build methods refuse a
// name that is already in use.
void GameAppTrackNode::GameAppTrackTunnel::rebuild() {
    _mouthBoundsKnown = false;
    _tubeBoundsKnown = false;
    if (getLiveOwner() == nullptr) return;
    setup();
    BPRailwayTunnelParam record;
    std::vector<std::string> textures;
    getStructureParameters(record, textures);
    _textures.clear();
    for (CGLESKeptTexture &kept : _kept_textures) kept.forget();
    if (!textures.empty()) addTexture(textures[0]);

    buildStructureBuffer(_name, record, true, true, false);

    // The stencil shapes are the same tube with walls of no thickness: first the outer skin alone,
    // then only the caps at the mouths. Both are built with keep set, and getTubeBounds and
    // getMouthBounds read their vertices back.
    BPRailwayTunnelParam stencil = record;
    stencil.thickness = 0.0f;
    stencil.caps_only = 0;
    GLES2Object::makeUniqueName("GameAppTrackTunnel_stencilTube", _stencil_tube_name);
    buildStructureBuffer(_stencil_tube_name, stencil, true, false, true);

    stencil.caps_only = 1;
    GLES2Object::makeUniqueName("GameAppTrackTunnel_stencilCrossSection", _stencil_cross_section_name);
    buildStructureBuffer(_stencil_cross_section_name, stencil, false, true, true);

    // The two pick shapes take the unchanged record, so they span the same stretch as the visible
    // tube.
    GLES2Object::makeUniqueName("GameAppTrackTunnel_clickableTunnelVertexBufferName", _clickable_name);
    buildTubeBuffer(_clickable_name, record, false);
    GLES2Object::makeUniqueName("GameAppTrackTunnel_clickableWireFrameVertexBufferName", _wireframe_name);
    buildTubeBuffer(_wireframe_name, record, true);
}

bool GameAppTrackNode::GameAppTrackTunnel::buildStructureBuffer(const std::string &name,
                                                                const BPRailwayTunnelParam &record, bool outer,
                                                                bool inner, bool keep) {
    GameAppTrackNode *owner = getLiveOwner();
    // An existing buffer is never filled a second time: a name already registered gives false,
    // just as an empty name or a missing owner does.
    if (owner == nullptr || name.empty() || CGLESVertexBufferManager::FindVertexBuffer(name) != nullptr) return false;
    CGLESVertexBuffer *buffer = CGLESVertexBufferManager::CreateVertexBuffer(name, kTubeAttributeMask, keep, false);
    if (buffer == nullptr) return false;
    if (!buffer->beginRange(name + "00", kTubeTriangles)) {
        // Without this the name would stay registered with nothing in it, and each later build
        // under it would be refused.
        CGLESVertexBufferManager::ReleaseVertexBuffer(name);
        return false;
    }
    BPRailwayPathPipe::buildTunnelStructure(owner, record, buffer, outer, inner, _start, _end);
    buffer->endRange();
    return CGLESVertexBufferManager::SetupVertexBuffer(name);
}

bool GameAppTrackNode::GameAppTrackTunnel::buildTubeBuffer(const std::string &name, const BPRailwayTunnelParam &record,
                                                           bool wireframe) {
    GameAppTrackNode *owner = getLiveOwner();
    if (owner == nullptr || name.empty() || CGLESVertexBufferManager::FindVertexBuffer(name) != nullptr) return false;
    // A four-sided box stands in for the round outline. Its height is the whole tunnel from foot
    // to roof top: with a track width of 2, and leaving out rail and sleeper, 6 + 4 = 10, with an
    // offset of 5 and a width of 8.
    const float h = record.height + record.radius;
    BPRailwayPartParam tube;
    tube.outline_count = 4;
    tube.offset_y = h * 0.5f;
    tube.width = 4.0f * BPRailwayPathPipe::parameters().track_width;
    tube.height = h;
    return BPRailwayTrack::makeTubeVertexBuffer(owner, name.c_str(), &tube, wireframe, _start, _end, kTubeSampling) !=
           nullptr;
}

const std::string &GameAppTrackNode::GameAppTrackTunnel::getPickName(bool wireframe) const {
    return wireframe ? _wireframe_name : _clickable_name;
}

// Hands out the member string itself, not a copy, because keptBufferFor recognises a name by its
// address. The empty string is static so that the reference stays valid after the call.
const std::string &GameAppTrackNode::GameAppTrackTunnel::getVertexBufferName(int pass) const {
    static const std::string none;
    switch (pass) {
    case 0: return _name;
    case 1: return _stencil_tube_name;
    case 2: return _stencil_cross_section_name;
    case 3: return _clickable_name;
    case 4: return _wireframe_name;
    default: return none;
    }
}

CGLESKeptVertexBuffer *GameAppTrackNode::GameAppTrackTunnel::keptBufferFor(const std::string &name) const {
    // Addresses are compared, not text: a string with equal contents held elsewhere gets null, and
    // drawVertexBuffer then uses a lookup of its own.
    if (&name == &_name) return &_kept_buffer;
    for (int pass = 1; pass < kPassCount; pass++) {
        if (&name == &getVertexBufferName(pass)) return &_kept_pass_buffers[pass];
    }
    return nullptr;
}

// Only the tunnel and its two stencil shapes count; the clickable and wireframe buffers are not
// looked at.
bool GameAppTrackNode::GameAppTrackTunnel::isBuilt() const {
    for (const std::string *name : {&_name, &_stencil_tube_name, &_stencil_cross_section_name}) {
        if (findDrawableBuffer(*name, *keptBufferFor(*name)) == nullptr) return false;
    }
    return true;
}

// The box is in the piece's own space. It is measured once and kept until rebuild(); on failure
// min and max stay untouched and nothing is remembered, so a call made before the buffers exist
// can succeed later.
bool GameAppTrackNode::GameAppTrackTunnel::getMouthBounds(int end, GLKVector3 &min, GLKVector3 &max) const {
    if (end < 0 || end > 1) return false;
    if (!_mouthBoundsKnown) {
        GameAppTrackNode *owner = getLiveOwner();
        CGLESKeptVertexBuffer *kept = keptBufferFor(_stencil_cross_section_name);
        CGLESVertexBuffer *buffer =
            owner != nullptr && kept != nullptr ? findDrawableBuffer(_stencil_cross_section_name, *kept) : nullptr;
        if (buffer == nullptr || buffer->getVertexCount() <= 0) return false;
        // Each vertex belongs to the mouth at the nearer end of the stretch.
        const GLKVector3 ends[2] = {owner->getTimePosition(_start), owner->getTimePosition(_end)};
        bool found[2] = {false, false};
        CGLESVertexBuffer::Vertex vertex;
        for (int64_t i = 0; i < buffer->getVertexCount() && buffer->getVertexBufferData(i, &vertex); i++) {
            const GLKVector3 p = GLKVector3MakeWithArray(vertex.position);
            // A vertex equally far from both ends goes to the start's mouth. With ends at x = 0
            // and x = 30, a vertex at x = 1 belongs to mouth 0.
            const int near = GLKVector3Distance(p, ends[0]) <= GLKVector3Distance(p, ends[1]) ? 0 : 1;
            // The first vertex of a mouth replaces whatever the box held, so values from an
            // earlier build don't widen it.
            _mouthMin[near] = found[near] ? GLKVector3Minimum(_mouthMin[near], p) : p;
            _mouthMax[near] = found[near] ? GLKVector3Maximum(_mouthMax[near], p) : p;
            found[near] = true;
        }
        if (!found[0] && !found[1]) return false;
        // A stretch with one mouth only gives the other an empty box at it.
        for (int i = 0; i < 2; i++) {
            // The empty box is a single point, the lower corner of the mouth that was found, so
            // joining both boxes in getTubeBounds adds nothing to the real one.
            if (!found[i]) _mouthMin[i] = _mouthMax[i] = _mouthMin[1 - i];
        }
        _mouthBoundsKnown = true;
    }
    min = _mouthMin[end];
    max = _mouthMax[end];
    return true;
}

bool GameAppTrackNode::GameAppTrackTunnel::getTubeBounds(GLKVector3 &min, GLKVector3 &max) const {
    if (!_tubeBoundsKnown) {
        GLKVector3 mouthMin[2], mouthMax[2];
        CGLESKeptVertexBuffer *kept = keptBufferFor(_stencil_tube_name);
        // The order of the tests matters: the tube's buffer is only looked up once both mouth
        // calls have succeeded, so the mouth boxes below are filled whenever they are read.
        CGLESVertexBuffer *buffer = getLiveOwner() != nullptr && kept != nullptr && getMouthBounds(0, mouthMin[0], mouthMax[0]) &&
                                            getMouthBounds(1, mouthMin[1], mouthMax[1])
                                        ? findDrawableBuffer(_stencil_tube_name, *kept)
                                        : nullptr;
        if (buffer == nullptr || buffer->getVertexCount() <= 0) return false;
        _tubeMin = GLKVector3Minimum(mouthMin[0], mouthMin[1]);
        _tubeMax = GLKVector3Maximum(mouthMax[0], mouthMax[1]);
        CGLESVertexBuffer::Vertex vertex;
        for (int64_t i = 0; i < buffer->getVertexCount() && buffer->getVertexBufferData(i, &vertex); i++) {
            const GLKVector3 p = GLKVector3MakeWithArray(vertex.position);
            _tubeMin = GLKVector3Minimum(_tubeMin, p);
            _tubeMax = GLKVector3Maximum(_tubeMax, p);
        }
        _tubeBoundsKnown = true;
    }
    min = _tubeMin;
    max = _tubeMax;
    return true;
}

// Tells whether a point in the piece's own space lies inside the hollow of the tube, at least
// inset away from walls and floor. The box test comes first, as it spares most far points the
// search along the path.
bool GameAppTrackNode::GameAppTrackTunnel::holdsPoint(GLKVector3 local, float inset) const {
    GameAppTrackNode *owner = getLiveOwner();
    GLKVector3 min, max;
    if (owner == nullptr || !getTubeBounds(min, max) || local.x < min.x - kTubeSeam || local.y < min.y - kTubeSeam ||
        local.z < min.z - kTubeSeam || local.x > max.x + kTubeSeam || local.y > max.y + kTubeSeam ||
        local.z > max.z + kTubeSeam) {
        return false;
    }
    const float endTime = owner->getEndTime();
    const float pathLength = owner->getPathLength();
    // Written as negated comparisons so that a NaN fails them too.
    if (!(endTime > 0.0f) || !(pathLength > 0.0f) || !(_end > _start)) return false;
    // The nearest point of the tube's stretch of the middle line, first
    // among steps of about a unit, then among tenths of a step about it.
    const int steps = std::clamp((int)std::ceil((_end - _start) / endTime * pathLength), 1, kTubeHoldSteps);
    // A stretch covering half the end time of a path 60 long gets 30 steps of about one unit. Past
    // 400 units the count stays at 400 and the steps grow longer.
    float step = (_end - _start) / (float)steps;
    float nearest = _start;
    float nearestDistance = FLT_MAX;
    for (int i = 0; i <= steps; i++) {
        const float t = _start + step * (float)i;
        const float d = GLKVector3Distance(owner->getTimePosition(t), local);
        if (d < nearestDistance) {
            nearestDistance = d;
            nearest = t;
        }
    }
    // The centre is fixed before the loop, since nearest changes inside it. Ten tenths to each
    // side reach as far as the neighbouring coarse steps.
    const float around = nearest;
    step *= 0.1f;
    for (int i = -10; i <= 10; i++) {
        // The clamp keeps the search on the tube, so a point beyond a mouth ends up at exactly
        // that mouth's time, which the test for the mouths depends on.
        const float t = std::clamp(around + step * (float)i, _start, _end);
        const float d = GLKVector3Distance(owner->getTimePosition(t), local);
        if (d < nearestDistance) {
            nearestDistance = d;
            nearest = t;
        }
    }
    // Past either mouth (by more than a seam) the point is outside.
    const GLKVector3 from = GLKVector3Subtract(local, owner->getTimePosition(nearest));
    const GLKVector3 along = GLKVector3Normalize(owner->getTimeTangent(nearest));
    const float ahead = GLKVector3DotProduct(from, along);
    // At the start mouth a point 0.05 outside is still held and one 0.2 outside is not. Between
    // the mouths this test rejects nothing.
    if ((nearest <= _start && ahead < -kTubeSeam) || (nearest >= _end && ahead > kTubeSeam)) return false;
    // The outline: straight sides the tube's width apart, from its foot
    // under the rails up to the middle of its roof's half circle; the walls
    // are as thick as the record says, inwards from it.
    BPRailwayTunnelParam record;
    fillTubeRecord(record);
    const float across = GLKVector3DotProduct(from, GLKVector3Normalize(owner->getTimeBinormal(nearest)));
    // Height is counted from the centre of the roof's half circle, so it is negative between the
    // straight walls.
    const float up = GLKVector3DotProduct(from, GLKVector3Normalize(owner->getTimeNormal(nearest))) - record.offset[1];
    const float radius = record.radius - record.thickness - inset;
    // With a track width of 2 and an inset of 0.5 the free radius is 4 - 0.5 - 0.5 = 3. An inset
    // that uses up the whole radius leaves no room, and no point is held.
    if (!(radius > 0.0f) || std::fabs(across) > radius || up < record.thickness + inset - record.height) return false;
    // Below the centre the sideways test above is enough; over it the circle decides. With a
    // radius of 3, a point 2 across and 2 up is inside (8 against 9), one 2 across and 2.5 up is
    // outside (10.25).
    return up <= 0.0f || across * across + up * up <= radius * radius;
}

void GameAppTrackNode::GameAppTrackTunnel::draw(GLES2Renderer *, int pass) {
    if (getLiveOwner() == nullptr || pass < 0 || pass >= kPassCount) return;
    const std::string &name = getVertexBufferName(pass);
    // The first draw only builds the buffers; the tunnel shows from the next call on.
    if (name.empty()) {
        rebuild();
        return;
    }
    const bool lines = pass == 4;
    const GLKVector3 colour = lines ? GLKVector3Make(0.0f, 1.0f, 0.0f) : GLKVector3Make(1.0f, 1.0f, 1.0f);
    drawVertexBuffer(name, lines ? kTubeLines : kTubeTriangles, pass == 0, colour);
}

void GameAppTrackNode::GameAppTrackTunnel::drawVertexBuffer(const std::string &name, int mode, bool textured,
                                                            GLKVector3 colour) {
    GameAppTrackNode *owner = getLiveOwner();
    // A name other than the tunnel's own is looked up each time.
    CGLESKeptVertexBuffer once;
    CGLESKeptVertexBuffer *kept = keptBufferFor(name);
    CGLESVertexBuffer *buffer = findDrawableBuffer(name, kept != nullptr ? *kept : once);
    GLES2 *gl = GLES2::GetGLThreadInstance();
    // Leaves before the matrix is pushed, so push and pop stay paired.
    if (owner == nullptr || buffer == nullptr || gl == nullptr) return;
    const bool lines = mode == kTubeLines;
    gl->pushMatrix();
    // The vertices are in the piece's own space, so the owner's matrix places them.
    gl->multMatrix(owner->getModelMatrix());
    gl->glColor4f(colour.x, colour.y, colour.z, 1.0f);
    if (lines) {
        gl->glDisable(GL_LIGHTING);
        glLineWidth(1.0f);
    }
    if (textured && bindTextures()) gl->glEnable(GL_TEXTURE_2D);
    // Into the shadow map the tube goes with the faces turned towards the
    // sun, not those turned away as everything else: the roof's outside is
    // what shades the inside. With the sun's side culled, the inside's own
    // far faces would cast its shadow, and where the sun grazes one of them
    // the face beside it stays lit: a bright seam along the tube. The faces
    // turned away always lie behind one turned towards the sun (the sun
    // cannot shine in through the open floor), so drawing them too would
    // change no depth and only shade their pixels again.
    const bool shadowDepth = gl->isShadowDepthShaderCurrent();
    if (shadowDepth) glCullFace(GL_BACK);
    buffer->draw(mode);
    // Puts back the culling of front faces that the rest of the shadow pass draws with.
    if (shadowDepth) glCullFace(GL_FRONT);
    if (textured) unbindTextures();
    if (lines) gl->glEnable(GL_LIGHTING);
    // Colour and lighting are set back as well, since GL state would otherwise carry over to
    // whatever is drawn next.
    gl->glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    gl->popMatrix();
}

// ---- the piece's tunnels ----

void GameAppTrackNode::setTunnelType(int kind) {
    // Setting the same kind again keeps the present tunnel and its stretch. A new kind goes
    // through rebuildTunnels, which spans the whole piece.
    if (kind == _tunnel_kind) return;
    _tunnel_kind = kind;
    rebuildTunnels();
}

void GameAppTrackNode::nextTunnelType() {
    static const int kCycle[] = {0, 1, 100, 200};
    const int count = (int)(sizeof kCycle / sizeof kCycle[0]);
    int next = _tunnel_kind;
    for (int i = 0; i < count; i++) {
        // The comparison is with the piece's present kind, not with next, so the loop advances one
        // place only: 0, 1, 100, 200 and back to 0. A kind outside the list stays as it is.
        if (kCycle[i] == _tunnel_kind) next = kCycle[(i + 1) % count];
    }
    // The player's tunnel stays on flat ground.
    _tunnel_kept = next != 0;
    setTunnelType(next);
}

void GameAppTrackNode::rebuildTunnels() {
    // Releasing leaves the kind alone, so it can still be read on the next line.
    releaseTunnels();
    if (_tunnel_kind != 0) setTunnelRange(0.0f, getEndTime());
}

void GameAppTrackNode::setTunnelRange(float from, float to) { setTunnelRanges({from, to}); }

void GameAppTrackNode::setTunnelRanges(const std::vector<float> &ranges) {
    releaseTunnels();
    // Fewer than two values means no tunnel, and the kind goes back to 0 with it. That is why
    // restoreShape sets the kind again after passing an empty list.
    if (ranges.size() < 2) {
        _tunnel_kind = 0;
        return;
    }
    // A piece that had no kind gets the brick tunnel when the terrain calls for one.
    if (_tunnel_kind == 0) _tunnel_kind = 1;
    // The ranges merge into one tunnel from the first start to the last end.
    const float start = std::max(0.0f, ranges.front());
    // The index picks the end of the last whole pair: with five values it is 3, and the odd fifth
    // is ignored. The clamps keep the stretch on the path.
    const float end = std::min(getEndTime(), ranges[(ranges.size() / 2) * 2 - 1]);
    // The piece owns both objects, and releaseTunnels deletes them. Each builds buffers under its
    // own names.
    _tunnels.push_back(new GameAppTrackTunnel(this, _tunnel_kind, start, end));
    _pick_tunnel = new GameAppTrackTunnel(this, _tunnel_kind, start, end);
    g_tunnelGeneration++;
}

void GameAppTrackNode::releaseTunnels() {
    // Counts only when there was something to remove. Replacing a tunnel therefore counts twice,
    // once here and once in setTunnelRanges, so compare the number for change only.
    if (_pick_tunnel != nullptr || !_tunnels.empty()) g_tunnelGeneration++;
    delete _pick_tunnel;
    _pick_tunnel = nullptr;
    for (GameAppTrackTunnel *tunnel : _tunnels) delete tunnel;
    _tunnels.clear();
}

// One counter serves all pieces: a changed value says that some tunnel changed, not which.
uint64_t GameAppTrackNode::getTunnelGeneration() { return g_tunnelGeneration; }

// Takes a world point, of which only x and z matter. Without ground there it returns false and
// still writes 0, and the tunnel search uses that 0 as the ground's height.
bool GameAppTrackNode::getTerrainHeight(GLKVector3 point, float *height) {
    float h = 0.0f;
    bool found = false;
    if (GLES2Capability::GetGLVersion() >= 3.0f) {
        auto *world = dynamic_cast<GameAppBPWorld *>(getWorld());
        auto *terrain = world != nullptr ? dynamic_cast<GameAppVTFTerrainNode *>(world->getTerrainNode()) : nullptr;
        found = terrain != nullptr && GameAppVTFTerrainNode::getTerrainHeightAt(terrain, &h, point.x, point.z);
        // Set back so that a failed lookup can't leave a value of its own in the result.
        if (!found) h = 0.0f;
    } else {
        found = BPRailwayTerrain::getMaxHeightAt(&h, point.x, point.z);
        if (!found) h = 0.0f;
    }
    if (height != nullptr) *height = h;
    return found;
}

namespace {
// Ground covers the track only where it rises over the rail heads: ground
// level with the sleepers, or a brush's faint edge beside the line, is no
// hill to tunnel through.
bool groundCoversTrack(float groundHeight, GLKVector3 pathPoint) {
    BPRailwayParam param;
    BPRailwayPathPipe::getParameters(param);
    // With rails 0.2 and sleepers 0.3 high, ground must stand more than 0.5 over the path; at
    // exactly 0.5 it doesn't cover it.
    return groundHeight > pathPoint.y + param.rail_size + param.tie_size;
}
} // namespace

bool GameAppTrackNode::isUnderTerrain(int samples) {
    const float T = getEndTime();
    if (!(T >= 0.0f) || samples <= 0 || !isValidPath()) return false;
    // Both ends are included, so 10 samples test 11 points, and the first covered one settles it.
    for (int k = 0; k <= samples; k++) {
        const GLKVector3 p = getWorldTimePosition(T * (float)k / (float)samples);
        float h = 0.0f;
        getTerrainHeight(p, &h);
        if (groundCoversTrack(h, p)) return true;
    }
    return false;
}

// Fills ranges with pairs of start and end times, one pair for each covered stretch, in path
// order. The coarse test with 11 points decides first whether the finer walk is made at all.
bool GameAppTrackNode::findTunnelRanges(std::vector<float> &ranges, float step) {
    ranges.clear();
    if (!isUnderTerrain(10) || !(step > 0.0f)) return false;
    const float L = getPathLength();
    const float T = getEndTime();
    const double count = std::floor((double)L / step) + 1.0;
    // Bounded sampling: a huge path is not walked in tiny steps.
    const int n = (int)std::min(std::max(10.0, std::isfinite(count) ? count : 10.0), 100000.0);
    // A path 25 long with a step of 2 gives 13 steps, so the step actually used is a little
    // shorter than asked for and fits the path evenly.
    const float e = T / (float)n;
    // Adding up n steps can round to just over the end time; the slack keeps the last sample from
    // being dropped for that.
    const float slack = T * 1.0e-5f;
    auto timeAt = [&](int k) { return (float)k * e; };
    auto below = [&](float t) {
        const GLKVector3 p = getWorldTimePosition(t);
        float h = 0.0f;
        getTerrainHeight(p, &h);
        return groundCoversTrack(h, p);
    };
    int k = 0;
    while (timeAt(k + 1) <= T + slack) {
        if (!below(timeAt(k))) {
            k++;
            continue;
        }
        // The mouth is put one step before the first covered sample, and the end at the first
        // uncovered one, so both stand clear of the hill. With T = 1 in ten steps and samples 0.3
        // to 0.5 covered, the range is 0.2 to 0.6.
        const float start = std::max(0.0f, timeAt(k) - e);
        int j = k + 1;
        while (timeAt(j) <= T + slack && below(std::min(timeAt(j), T))) j++;
        // A hill that reaches the end of the piece runs j past it; the range then stops at the end
        // time.
        const float end = std::min(timeAt(j), T);
        if (start < end) {
            ranges.push_back(start);
            ranges.push_back(end);
        }
        k = j;
    }
    return !ranges.empty();
}

void GameAppTrackNode::fitTunnelsToTerrain() {
    std::vector<float> ranges;
    // Ground over the rails comes first, even for a kept tunnel. Several hills share one tunnel:
    // ranges 0.2 to 0.4 and 0.6 to 0.9 become 0.2 to 0.9.
    if (findTunnelRanges(ranges, BPRailwayPathPipe::parameters().track_width)) {
        setTunnelRanges({ranges.front(), ranges.back()});
    } else if (_tunnel_kept && _tunnel_kind != 0) {
        // With no hill, a tunnel the player chose is laid over the whole piece instead of being
        // removed.
        rebuildTunnels();
    } else {
        setTunnelRanges({});
    }
}

void GameAppTrackNode::drawTunnels(GLES2Renderer *renderer) { drawTunnelsForPass(renderer, 0); }

void GameAppTrackNode::drawTunnelsForPass(GLES2Renderer *renderer, int pass) {
    if (!isSetUp()) return;
    for (GameAppTrackTunnel *tunnel : _tunnels) tunnel->draw(renderer, pass);
}

// Returns false for a miss and also when there is nothing to test. Either output may be null, and
// both are written only on a hit.
bool GameAppTrackNode::intersectPickTunnel(GLKVector3 *hitPoint, float *distance, GLKVector3 from, GLKVector3 to) {
    if (_pick_tunnel == nullptr) return false;
    // Drawing goes through _tunnels only, so the pick tunnel gets its buffers here, at the first
    // ray that needs them, and only where the thread has a GL instance.
    if (!_pick_tunnel->isBuilt() && GLES2::GetGLThreadInstance() != nullptr) _pick_tunnel->rebuild();
    const std::string &name = _pick_tunnel->getClickableName();
    CGLESVertexBuffer *buffer = name.empty() ? nullptr : CGLESVertexBufferManager::FindVertexBuffer(name);
    // The ray is tested against the vertices kept in memory, so a buffer without them can't be
    // picked.
    if (buffer == nullptr || !buffer->isKeepVertexBufferMem()) return false;
    GLKVector3 hit;
    float d = 0.0f;
    if (!buffer->intersectRay(getModelMatrix(true), &hit, &d, from, to)) return false;
    if (hitPoint != nullptr) *hitPoint = hit;
    if (distance != nullptr) *distance = d;
    return true;
}
