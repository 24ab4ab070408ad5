// How a track piece lies on the VTF terrain: a new piece where it lands, a
// carried piece (and the line it belongs to) wherever the pointer takes it.
#include "game/track/GameAppTrackNode.h"

#include "game/track/GameAppTrackNodeAccessory.h"

#include "game/world/GameAppBPWorld.h"
#include "game/terrain/GameAppVTFTerrainNode.h"

#include "core/GLES2Capability.h"
#include "geometry/CGLESBezierPath.h"
#include "railway/BPRailwayPathPipe.h"
#include "railway/BPRailwayTrackProxy.h"
#include "railway/BPRailwayTrackSwitch.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

constexpr int kGroundSamples = 96;
constexpr float kHeightSlack = 1.0e-3f;
// A bed standing at most this far over the ground still lies on it: the
// ground drawn between the samples, and a piece raised onto a bump that the
// pointer has carried it off, are not a height the player gave it.
constexpr float kLyingSlack = 0.05f;

} // namespace

float GameAppTrackNode::groundUnderBedAt(const GameAppVTFTerrainNode *terrain, float time) const {
    BPRailwayParam param;
    BPRailwayPathPipe::getParameters(param);
    const float halfWidth = 0.5f * param.track_width;
    // Where the terrain has no heights it lies flat at its base level.
    const float flat = terrain->getPosition().y + terrain->getSize().y * terrain->getBaseLevel();
    const GLKVector3 p = getWorldTimePosition(time);
    const GLKVector3 t = GLKQuaternionRotateVector3(getRotation(), getTimeTangent(time));
    GLKVector3 side = GLKVector3Make(-t.z, 0.0f, t.x);
    const float length = GLKVector3Length(side);
    side = length > 0.0f ? GLKVector3MultiplyScalar(side, 1.0f / length) : GLKVector3Make(0.0f, 0.0f, 0.0f);
    float ground = -std::numeric_limits<float>::infinity();
    for (float across : {-halfWidth, 0.0f, halfWidth}) {
        const GLKVector3 q = GLKVector3Add(p, GLKVector3MultiplyScalar(side, across));
        ground = std::max(ground, terrain->getDrawnHeightAt(q.x, q.z, flat));
    }
    // A piece is never laid lower than on the level ground: over a pit dug
    // below it, it stands at the level as it was made.
    return std::max(ground, 0.0f);
}

float GameAppTrackNode::groundOverBed(const GameAppVTFTerrainNode *terrain) const {
    float worst = -std::numeric_limits<float>::infinity();
    const float bed = getMinimumHeight();
    for (int i = 0; i <= kGroundSamples; i++) {
        const float time = getEndTime() * (float)i / (float)kGroundSamples;
        worst = std::max(worst, groundUnderBedAt(terrain, time) + bed - getWorldTimePosition(time).y);
    }
    return worst;
}

GameAppTrackNode::GroundLift GameAppTrackNode::measureGroundLift(const GameAppVTFTerrainNode *terrain) const {
    GroundLift lift;
    if (terrain == nullptr || getPath() == nullptr || !(getEndTime() > 0.0f)) return lift;
    const float clearance = -groundOverBed(terrain);
    if (!(clearance > kLyingSlack)) return lift;
    lift.clearance = clearance;
    const float bed = getMinimumHeight();
    for (int end = 0; end < 2; end++) {
        const float time = end == 0 ? 0.0f : getEndTime();
        lift.ends[end] = std::max(0.0f, getWorldTimePosition(time).y - bed - groundUnderBedAt(terrain, time));
    }
    return lift;
}

bool GameAppTrackNode::fitHeightsToGround(const GameAppVTFTerrainNode *terrain, bool lower) {
    return fitHeightsToGround(terrain, lower, GroundLift{});
}

bool GameAppTrackNode::fitHeightsToGround(const GameAppVTFTerrainNode *terrain, bool lower, const GroundLift &lift) {
    CGLESGeometryPath *path = getPath();
    if (terrain == nullptr || path == nullptr || !(getEndTime() > 0.0f)) return false;
    const float bed = getMinimumHeight();
    bool changed = false;
    const bool endsFollow = dynamic_cast<CGLESBezierPath *>(path) != nullptr;
    if (endsFollow) {
        // A straight or curve follows the slope between its ends, each as
        // high over the ground under it as it stood.
        for (int end = 0; end < 2; end++) {
            const float time = end == 0 ? 0.0f : getEndTime();
            const float rise = groundUnderBedAt(terrain, time) + bed + lift.ends[end] - getWorldTimePosition(time).y;
            if (!(rise > kHeightSlack) && !(lower && rise < -kHeightSlack)) continue;
            if (end == 0) {
                path->addStartHeight(rise);
            } else {
                path->addEndHeight(rise);
            }
            changed = true;
        }
    }
    // Then the whole piece rises by what the ground still stands over it
    // (heights add along the other paths' own shape: a few rounds at most);
    // any other piece that may come down first sinks until it touches the
    // ground, or until it stands as high over it as it stood. (A straight or
    // a curve has its height over the ground at its ends.)
    const float keep = endsFollow ? 0.0f : lift.clearance;
    for (int round = 0; round < 4; round++) {
        const float rise = groundOverBed(terrain) + keep;
        const bool sink = lower && !endsFollow && round == 0 && rise < -kHeightSlack;
        if (!(rise > kHeightSlack) && !sink) break;
        raiseWhole(rise);
        changed = true;
    }
    if (changed) {
        rebuildGeometry();
        releaseVertexBuffer();
    }
    return changed;
}

void GameAppTrackNode::layAsNewOnGround(const GameAppVTFTerrainNode *terrain) {
    CGLESGeometryPath *path = getPath();
    if (path != nullptr && getEndTime() > 0.0f) {
        // The heights it was given where it came from go: it stands where a
        // new piece stands before it meets the ground.
        const float level = getMinimumHeight();
        if (dynamic_cast<CGLESBezierPath *>(path) != nullptr) {
            path->setStartHeight(level);
            path->setEndHeight(level);
        } else {
            const float lower = std::min(path->getTimePosition(0.0f).y, path->getTimePosition(getEndTime()).y);
            if (lower != level) raiseWhole(level - lower);
        }
        rebuildGeometry();
        releaseVertexBuffer();
    }
    fitHeightsToGround(terrain);
    // No tunnel of where it came from: until it finds the ground under it
    // at its set-up it has none.
    _tunnel_kept = false;
    setTunnelRanges({});
    fitTunnelsWhereLinked();
}

GameAppVTFTerrainNode *GameAppTrackNode::getGroundTerrain() const { return groundTerrainOf(this); }

GameAppVTFTerrainNode *GameAppTrackNode::groundTerrainOf(const GLES2Node *node) {
    if (node == nullptr || GLES2Capability::GetGLVersion() < 3.0f) return nullptr;
    auto *world = dynamic_cast<GameAppBPWorld *>(node->getWorld());
    return world != nullptr ? dynamic_cast<GameAppVTFTerrainNode *>(world->getTerrainNode()) : nullptr;
}

void GameAppTrackNode::dragBegin(GLES2Renderer *renderer, GLKVector3 point) {
    BPRailwayPathTrack::dragBegin(renderer, point);
    measureCarriedGroup(getGroundTerrain(), this, _carried);
}

void GameAppTrackNode::dragMove(GLES2Renderer *renderer, GLKVector3 from, GLKVector3 to) {
    const GLKVector3 before = getPosition();
    BPRailwayPathTrack::dragMove(renderer, from, to);
    // Only a carry moves the piece itself; an end edit reshapes it in place.
    if (GLKVector3AllEqualToVector3(before, getPosition())) return;
    _carried.carried = true;
    layCarriedLineOnGround();
}

bool GameAppTrackNode::layCarriedLineOnGround() { return layCarriedGroupOnGround(getGroundTerrain(), this, _carried); }

namespace {

// A lone piece with no switch: it lies on the ground as a new piece does.
bool isLoneCarry(const GLES2Node *node, const GameAppTrackNode::CarriedGroup &group) {
    return group.pieces.size() == 1 && group.switches.empty() && group.pieces.front() == node;
}

} // namespace

void GameAppTrackNode::measureCarriedGroup(const GameAppVTFTerrainNode *terrain, GLES2Node *node, CarriedGroup &group) {
    group.carried = false;
    group.lift = GroundLift{};
    if (terrain == nullptr) return;
    collectTrackGroup(node, group.pieces, &group.switches);
    if (isLoneCarry(node, group)) {
        group.lift = group.pieces.front()->measureGroundLift(terrain);
    } else {
        group.lift.clearance = groundClearanceOf(terrain, group.pieces);
    }
}

bool GameAppTrackNode::layCarriedGroupOnGround(const GameAppVTFTerrainNode *terrain, GLES2Node *node,
                                               CarriedGroup &group) {
    if (terrain == nullptr) return false;
    // The group is walked again each step (a piece may have gone meanwhile)
    // into the storage of the steps before.
    collectTrackGroup(node, group.pieces, &group.switches);
    if (group.pieces.empty()) return false;
    bool changed = false;
    if (isLoneCarry(node, group)) {
        // A lone piece lies on the ground as a new one does, or stands as
        // high over it as it stood.
        changed = group.pieces.front()->fitHeightsToGround(terrain, true, group.lift);
    } else {
        // A line, or a switch with its lines, keeps its shape: the whole of
        // it rises or sinks until it stands as high over the ground where
        // the ground comes closest as it stood (touching it, for one that
        // lay on it), the switches standing with their rails.
        changed = layTrackGroupOnGround(terrain, group.pieces, &group.switches, group.lift.clearance);
    }
    if (!changed) return false;
    for (GameAppTrackNode *piece : group.pieces) {
        piece->rebuildAccessories();
        piece->layoutExtends();
        if (piece->getFirstTrack() == piece) BPRailwayTrackProxy::refreshProxyOfTrack(piece, true);
    }
    return true;
}

void GameAppTrackNode::fitCarriedGroupTunnels(GLES2Node *node, CarriedGroup &group, const GameAppTrackNode *skip) {
    collectTrackGroup(node, group.pieces, &group.switches);
    for (GameAppTrackNode *piece : group.pieces) {
        if (piece != skip) piece->fitTunnelsToTerrain();
    }
}

// ---- track groups on the ground ----

void GameAppTrackNode::collectTrackGroup(GLES2Node *node, std::vector<GameAppTrackNode *> &pieces,
                                         std::vector<BPRailwayTrackSwitch *> *switches) {
    pieces.clear();
    if (switches != nullptr) switches->clear();
    // Each line once, from its first piece; then the switches at its ends
    // and their branch lines, as far as they reach.
    auto addLine = [&pieces](BPRailwayTrack *track) {
        if (!BPRailwayTrack::isValidTrack(track)) return false;
        BPRailwayTrack *first = track->getFirstTrack();
        auto *firstPiece = dynamic_cast<GameAppTrackNode *>(first);
        if (firstPiece != nullptr && std::find(pieces.begin(), pieces.end(), firstPiece) != pieces.end()) return false;
        BPRailwayTrack::forEachOfLine(first, [&pieces](BPRailwayTrack *t) {
            auto *piece = dynamic_cast<GameAppTrackNode *>(t);
            if (piece == nullptr) return false;
            pieces.push_back(piece);
            return true;
        });
        return true;
    };
    if (auto *track = dynamic_cast<BPRailwayTrack *>(node)) {
        addLine(track);
    }
    if (switches == nullptr) return;
    if (auto *sw = dynamic_cast<BPRailwayTrackSwitch *>(node)) {
        switches->push_back(sw);
    }
    // Walks the switches found so far, adding their branch lines and the
    // switches at those lines' far ends; the lists only grow.
    size_t nextPiece = 0, nextSwitch = 0;
    while (nextPiece < pieces.size() || nextSwitch < switches->size()) {
        for (; nextPiece < pieces.size(); nextPiece++) {
            BPRailwayTrack *piece = pieces[nextPiece];
            if (piece->getFirstTrack() != piece && piece->getLastTrack() != piece) continue;
            BPRailwayTrackSwitch *sw = BPRailwayTrackSwitch::getSwitchOfTrack(piece, nullptr);
            if (sw != nullptr && std::find(switches->begin(), switches->end(), sw) == switches->end()) {
                switches->push_back(sw);
            }
        }
        for (; nextSwitch < switches->size(); nextSwitch++) {
            BPRailwayTrackSwitch *sw = (*switches)[nextSwitch];
            for (int side = 0; side < 4; side++) {
                for (int index = 0; index < sw->getBranchTrackCount(side); index++) {
                    BPRailwayTrack *branch = nullptr;
                    if (sw->getBranchTrack(side, index, &branch, nullptr)) addLine(branch);
                }
            }
        }
    }
}

float GameAppTrackNode::groundClearanceOf(const GameAppVTFTerrainNode *terrain,
                                          const std::vector<GameAppTrackNode *> &pieces) {
    if (terrain == nullptr) return 0.0f;
    float over = -std::numeric_limits<float>::infinity();
    for (const GameAppTrackNode *piece : pieces) {
        if (!piece->isTunnelKept() && piece->getPath() != nullptr && piece->getEndTime() > 0.0f) {
            over = std::max(over, piece->groundOverBed(terrain));
        }
    }
    return std::isfinite(over) && -over > kLyingSlack ? -over : 0.0f;
}

bool GameAppTrackNode::layTrackGroupOnGround(const GameAppVTFTerrainNode *terrain,
                                             const std::vector<GameAppTrackNode *> &pieces,
                                             const std::vector<BPRailwayTrackSwitch *> *switches, float clearance) {
    if (terrain == nullptr) return false;
    // Where the ground comes closest, not counting the pieces that run
    // through a tunnel of their own.
    float over = -std::numeric_limits<float>::infinity();
    for (const GameAppTrackNode *piece : pieces) {
        if (!piece->isTunnelKept() && piece->getPath() != nullptr && piece->getEndTime() > 0.0f) {
            over = std::max(over, piece->groundOverBed(terrain));
        }
    }
    const float rise = over + clearance;
    if (!std::isfinite(rise) || !(std::fabs(rise) > kHeightSlack)) return false;
    for (GameAppTrackNode *piece : pieces) {
        if (piece->getPath() == nullptr) continue;
        piece->raiseWhole(rise);
        piece->rebuildGeometry();
        piece->releaseVertexBuffer();
    }
    if (switches != nullptr) {
        // A switch stands with the rails it joins, under their bed.
        for (BPRailwayTrackSwitch *sw : *switches) {
            BPRailwayTrack *branch = nullptr;
            int end = -1;
            for (int side = 0; side < 4 && branch == nullptr; side++) {
                if (sw->getBranchTrackCount(side) > 0 && !sw->getBranchTrack(side, 0, &branch, &end)) branch = nullptr;
            }
            if (!BPRailwayTrack::isValidTrack(branch) || (end != 0 && end != 1)) continue;
            const float joint = branch->getWorldTimePosition(end == 0 ? 0.0f : branch->getEndTime()).y;
            const GLKVector3 p = sw->getPosition();
            sw->setPosition(p.x, joint - branch->getMinimumHeight(), p.z);
        }
    }
    return true;
}

// ---- a piece as it was ----

GameAppTrackNode::KeptShape GameAppTrackNode::keepShape() const {
    KeptShape kept;
    if (const CGLESGeometryPath *path = getPath()) kept.path.reset(path->clone());
    kept.position = getPosition();
    kept.rotation = getRotation();
    kept.splinePoints = _spline_points;
    kept.tunnelKind = _tunnel_kind;
    kept.tunnelKept = _tunnel_kept;
    if (!_tunnels.empty()) {
        kept.hasTunnel = true;
        kept.tunnelFrom = _tunnels.front()->getStartTime();
        kept.tunnelTo = _tunnels.front()->getEndTime();
    }
    return kept;
}

void GameAppTrackNode::restoreShape(const KeptShape &kept) {
    if (kept.path != nullptr) {
        replacePath(kept.path->clone());
    }
    _spline_points = kept.splinePoints;
    setRotation(kept.rotation);
    setPosition(kept.position.x, kept.position.y, kept.position.z);
    removeSelectedDragTrack();
    rebuildBridge();
    rebuildTrussBridge();
    resetIllumination();
    _tunnel_kept = kept.tunnelKept;
    if (kept.hasTunnel) {
        _tunnel_kind = kept.tunnelKind;
        setTunnelRanges({kept.tunnelFrom, kept.tunnelTo});
    } else {
        setTunnelRanges({});
        _tunnel_kind = kept.tunnelKind;
    }
    layoutExtends();
}
