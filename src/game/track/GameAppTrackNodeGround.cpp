// How a track piece lies on the VTF terrain: a new piece where it lands, a
// carried piece (and the line it belongs to) wherever the pointer takes it.
#include "game/track/GameAppTrackNode.h"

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

bool GameAppTrackNode::fitHeightsToGround(const GameAppVTFTerrainNode *terrain, bool lower) {
    CGLESGeometryPath *path = getPath();
    if (terrain == nullptr || path == nullptr || !(getEndTime() > 0.0f)) return false;
    const float bed = getMinimumHeight();
    bool changed = false;
    if (dynamic_cast<CGLESBezierPath *>(path) != nullptr) {
        // A straight or curve follows the slope between its ends.
        for (int end = 0; end < 2; end++) {
            const float time = end == 0 ? 0.0f : getEndTime();
            const float rise = groundUnderBedAt(terrain, time) + bed - getWorldTimePosition(time).y;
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
    // a piece that may come down first sinks until it touches the ground.
    for (int round = 0; round < 4; round++) {
        const float rise = groundOverBed(terrain);
        const bool sink = lower && round == 0 && rise < -kHeightSlack;
        if (!(rise > kHeightSlack) && !sink) break;
        path->addStartHeight(rise);
        path->addEndHeight(rise);
        changed = true;
    }
    if (changed) {
        rebuildGeometry();
        releaseVertexBuffer();
    }
    return changed;
}

GameAppVTFTerrainNode *GameAppTrackNode::getGroundTerrain() const {
    if (GLES2Capability::GetGLVersion() < 3.0f) return nullptr;
    auto *world = dynamic_cast<GameAppBPWorld *>(getWorld());
    return world != nullptr ? dynamic_cast<GameAppVTFTerrainNode *>(world->getTerrainNode()) : nullptr;
}

void GameAppTrackNode::dragMove(GLES2Renderer *renderer, GLKVector3 from, GLKVector3 to) {
    const GLKVector3 before = getPosition();
    BPRailwayPathTrack::dragMove(renderer, from, to);
    // Only a carry moves the piece itself; an end edit reshapes it in place.
    if (GLKVector3AllEqualToVector3(before, getPosition())) return;
    _carried = true;
    layCarriedLineOnGround();
}

bool GameAppTrackNode::layCarriedLineOnGround() {
    const GameAppVTFTerrainNode *terrain = getGroundTerrain();
    if (terrain == nullptr) return false;
    BPRailwayTrack *first = getFirstTrack();
    BPRailwayTrack *last = getLastTrack();
    // A switch's lines keep the heights the switch joins them at.
    if (BPRailwayTrackSwitch::getSwitchOfTrack(first, nullptr) != nullptr ||
        BPRailwayTrackSwitch::getSwitchOfTrack(last, nullptr) != nullptr) {
        return false;
    }
    std::vector<GameAppTrackNode *> line;
    BPRailwayTrack::forEachOfLine(first, [&line](BPRailwayTrack *t) {
        auto *piece = dynamic_cast<GameAppTrackNode *>(t);
        if (piece == nullptr) return false;
        line.push_back(piece);
        return true;
    });
    if (line.empty()) return false;
    bool changed = false;
    if (line.size() == 1 && line.front() == this) {
        // A lone piece lies on the ground as a new one does.
        changed = fitHeightsToGround(terrain, true);
    } else {
        // A line keeps its shape: the whole of it rises or sinks until it
        // touches the ground where the ground stands highest under it, not
        // counting the pieces that run through a tunnel of their own.
        float rise = -std::numeric_limits<float>::infinity();
        for (GameAppTrackNode *piece : line) {
            if (!piece->isTunnelKept()) rise = std::max(rise, piece->groundOverBed(terrain));
        }
        if (std::fabs(rise) > kHeightSlack && std::isfinite(rise)) {
            for (GameAppTrackNode *piece : line) {
                CGLESGeometryPath *path = piece->getPath();
                if (path == nullptr) continue;
                path->addStartHeight(rise);
                path->addEndHeight(rise);
                piece->rebuildGeometry();
                piece->releaseVertexBuffer();
            }
            changed = true;
        }
    }
    if (!changed) return false;
    for (GameAppTrackNode *piece : line) {
        piece->rebuildAccessories();
        piece->layoutExtends();
    }
    BPRailwayTrackProxy::refreshProxyOfTrack(first, true);
    return true;
}
