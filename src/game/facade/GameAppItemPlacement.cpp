// The search for room for a new item, and what it remembers between the
// items of one frame.
#include "game/base/GameAppItemPlacement.h"

#include "game/render/GameAppBPRenderer.h"
#include "game/world/GameAppBPWorld.h"
#include "game/structures/GameAppStructureNode.h"
#include "game/track/GameAppSwitchNode.h"
#include "game/terrain/GameAppVTFTerrainNode.h"
#include "physics/BPBlock.h"
#include "physics/BPModelBody.h"
#include "railway/BPRailwayTrack.h"
#include "railway/BPRailwayTrackProxy.h"
#include "railway/BPRailwayTrackSwitch.h"
#include "scene/GLES2Node.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

namespace {

constexpr float kTrackClearance = 3.5f;     // half the rail bed and a margin
// A model's bounds come with its set-up on the drawing thread: until then it
// counts as wide as the size it is fitted to with a margin for eaves and
// arms, or, without one (a block), as a house (15 x 15 with its eaves,
// corner to corner).
constexpr float kModelItemRadius = 12.0f;
constexpr float kFittedMargin = 1.5f;
constexpr float kFittedGrowth = 2.0f;
// How far in from the view's edges a new item's footprint must stay, as a
// share of the half view.
constexpr float kInSight = 0.9f;
constexpr float kFullTurn = 6.2831853f;

// The size a structure from an item will be fitted to, when it still waits
// for its set-up: the item's, not the placeholder's.
bool pendingFitSize(const GLES2Node *node, GLKVector3 *fitSize) {
    const auto *structure = dynamic_cast<const GameAppStructureNode *>(node);
    return structure != nullptr && !structure->isSetUp() && structure->getPendingItemPlace(nullptr, fitSize);
}

// The radius of the circle that holds the node's footprint.
float footprintRadius(const GLES2Node *node) {
    GLKVector3 centre{}, size{};
    float radius = 0.0f;
    GLKVector3 pending{};
    const bool fromItem = pendingFitSize(node, &pending);
    if (!fromItem && node->getWorldBounds(&centre, &size)) {
        radius = 0.5f * std::hypot(size.x, size.z);
    }
    if (node->isSetUp()) {
        return radius;
    }
    float reach = radius;
    if (const auto *model = dynamic_cast<const BPModelBody *>(node)) {
        const GLKVector3 fitted = fromItem ? pending : model->getFitSize();
        reach = fitted.x > 0.0f && fitted.z > 0.0f ? 0.5f * std::hypot(fitted.x, fitted.z) + kFittedMargin
                                                   : kModelItemRadius;
    } else if (dynamic_cast<const BPBlock *>(node) != nullptr) {
        reach = kModelItemRadius;
    }
    return std::max(radius, reach);
}

// Where a new item covers the ground: circles of one radius about points
// given from its position. An item has one, about the middle of its bounds; a
// track piece has one every eighth of its way, as wide as the rail bed; a
// switch one every eighth of each of its branch pieces, taken from the end
// at the switch (its pieces follow it there as it enters the world).
// What the view must show of it is less wide (the rails, not the margin kept
// beside them) and stands up to its top: the top of an item's bounds over
// its middle, the top of a switch's tallest model (a lever, a signal post).
struct Footprint {
    std::vector<GLKVector3> offsets;
    float radius = 0.0f;
    float drawnRadius = 0.0f;
    GLKVector3 top{}; // from the position
    float topRadius = 0.0f;
    // The points the eye must see past the items around: those of the
    // footprint, twice as close along rails (a tree's shade falls between
    // points an eighth of a piece apart).
    std::vector<GLKVector3> seen;
    // Whether it lays rails (a piece, a switch's branches).
    bool rails = false;
};
constexpr int kSeenSteps = 16;

// The points along a piece from its start to its end, as offsets on the
// ground from `origin`: each is seen, every second one covers ground.
void addPiecePoints(const BPRailwayTrack *track, GLKVector3 origin, Footprint &footprint) {
    const float end = track->getEndTime();
    for (int k = 0; k <= kSeenSteps; k++) {
        const GLKVector3 p = track->getWorldTimePosition(end * (float)k / (float)kSeenSteps);
        const GLKVector3 offset = GLKVector3Make(p.x - origin.x, 0.0f, p.z - origin.z);
        footprint.seen.push_back(offset);
        if (k % (kSeenSteps / 8) == 0) {
            footprint.offsets.push_back(offset);
        }
    }
}

void addSwitchFootprint(const BPRailwayTrackSwitch *sw, Footprint &footprint) {
    for (int side = 0; side < 4; side++) {
        for (int index = 0; index < sw->getBranchTrackCount(side); index++) {
            BPRailwayTrack *track = nullptr;
            int end = -1;
            if (!sw->getBranchTrack(side, index, &track, &end) || !BPRailwayTrack::isValidTrack(track) ||
                !track->isValidPath()) {
                continue;
            }
            const GLKVector3 joint = track->getWorldTimePosition(end == 1 ? track->getEndTime() : 0.0f);
            addPiecePoints(track, joint, footprint);
        }
    }
}

// Half the width of the ties under the rails.
float railBedHalfWidth() {
    BPRailwayPartParam part;
    BPRailwayTrack::makePartDefaults(part);
    return 0.5f * part.width;
}

Footprint footprintOf(const GLES2Node *node) {
    Footprint footprint;
    const GLKVector3 position = node->getPosition();
    if (const auto *sw = dynamic_cast<const BPRailwayTrackSwitch *>(node)) {
        addSwitchFootprint(sw, footprint);
        if (!footprint.offsets.empty()) {
            footprint.radius = kTrackClearance;
            footprint.drawnRadius = railBedHalfWidth();
            footprint.rails = true;
            if (const auto *item = dynamic_cast<const GameAppSwitchNode *>(sw)) {
                // A lever or a post: about a track width across.
                footprint.top = item->getStandingTop();
                footprint.topRadius = item->getTrackWidth();
            }
            return footprint;
        }
    }
    if (const auto *track = dynamic_cast<const BPRailwayTrack *>(node); track != nullptr && track->isValidPath()) {
        addPiecePoints(track, position, footprint);
        footprint.radius = kTrackClearance;
        footprint.drawnRadius = railBedHalfWidth();
        footprint.rails = true;
        return footprint;
    }
    footprint.radius = footprintRadius(node);
    footprint.drawnRadius = footprint.radius;
    GLKVector3 centre{}, size{}, fitted{};
    const bool fromItem = pendingFitSize(node, &fitted);
    if (!fromItem && node->getWorldBounds(&centre, &size)) {
        footprint.offsets.push_back(GLKVector3Make(centre.x - position.x, 0.0f, centre.z - position.z));
    } else {
        // Fitted about its position once set up.
        footprint.offsets.push_back(GLKVector3Make(0.0f, 0.0f, 0.0f));
    }
    // How tall it stands: as its bounds once set up. Until then a model counts
    // as twice as tall as the box it is fitted to (the scale it ends at grows
    // it: a house fitted 10 high stands 15 to 18), and no taller than
    // its footprint is wide (a figure fitted to a tall box is only as tall as
    // its width allows); anything else as tall as its footprint's radius.
    float height = size.y;
    if (!node->isSetUp()) {
        const auto *model = dynamic_cast<const BPModelBody *>(node);
        if (model != nullptr && !fromItem) {
            fitted = model->getFitSize();
        }
        height = model != nullptr || fromItem ? std::min(kFittedGrowth * fitted.y, 2.0f * footprint.radius)
                                              : std::max(height, footprint.radius);
    }
    const GLKVector3 middle = footprint.offsets.front();
    footprint.seen = footprint.offsets;
    footprint.top = GLKVector3Make(middle.x, height, middle.z);
    return footprint;
}

// What a new item keeps clear of, gathered once for its search: the circles
// of the items already there and of those placed this frame (still queued),
// and the rails in the world or queued for it, as points along their way
// (with the piece turned as it lies) in a circle that holds them.
struct Surroundings {
    std::vector<GameAppItemPlacement::PlacedFootprint> items;
    // The same items as drawn, as boxes the view may be blocked by.
    struct Box {
        GLKVector3 lo, hi;
    };
    std::vector<Box> screens;
    struct Rails {
        float x, z, radius;
        size_t first, count; // of `way`
    };
    std::vector<Rails> rails;
    std::vector<GLKVector3> way;
    // The drawn ground and the water's level over it (none without water).
    const GameAppVTFTerrainNode *terrain = nullptr;
    float waterLevel = -FLT_MAX;
};

// How far apart the points along a piece's way lie at most: the rails
// between two of them keep within half of this of the nearer one.
constexpr float kWayStep = 1.0f;

void addRails(Surroundings &around, const BPRailwayTrack *track) {
    if (!track->isValidPath()) {
        return;
    }
    const float end = track->getEndTime();
    if (!(end > 0.0f) || !std::isfinite(end)) {
        return;
    }
    // The piece's length from a coarse pass sets the points of the fine one.
    constexpr int kCoarse = 32;
    float length = 0.0f;
    GLKVector3 last = track->getWorldTimePosition(0.0f);
    for (int k = 1; k <= kCoarse; k++) {
        const GLKVector3 p = track->getWorldTimePosition(end * (float)k / (float)kCoarse);
        length += GLKVector3Distance(p, last);
        last = p;
    }
    const int steps = std::clamp(static_cast<int>(std::ceil(length / kWayStep)), kCoarse, 4096);
    Surroundings::Rails rails{0.0f, 0.0f, 0.0f, around.way.size(), 0};
    float lo[2] = {FLT_MAX, FLT_MAX}, hi[2] = {-FLT_MAX, -FLT_MAX};
    for (int k = 0; k <= steps; k++) {
        const GLKVector3 p = track->getWorldTimePosition(end * (float)k / (float)steps);
        around.way.push_back(p);
        lo[0] = std::min(lo[0], p.x), hi[0] = std::max(hi[0], p.x);
        lo[1] = std::min(lo[1], p.z), hi[1] = std::max(hi[1], p.z);
    }
    rails.count = around.way.size() - rails.first;
    rails.x = 0.5f * (lo[0] + hi[0]);
    rails.z = 0.5f * (lo[1] + hi[1]);
    rails.radius = 0.5f * std::hypot(hi[0] - lo[0], hi[1] - lo[1]);
    around.rails.push_back(rails);
}

// How far the waves lift the water over its level.
constexpr float kWaveLift = 0.5f;
// How far the ground under a new piece's rails may rise over their bed, the
// height of the ground at the piece's position.
constexpr float kBedStep = 0.5f;

Surroundings surroundingsOf(GameAppBPWorld *world, const GLES2Node *node,
                            const std::vector<GameAppItemPlacement::PlacedFootprint> &recentPlacements,
                            const std::vector<BPRailwayTrack *> &queuedTracks) {
    Surroundings around;
    around.items = recentPlacements;
    if (GLES2Node *root = world->getRootNode()) {
        for (GLES2Node *other : root->getChildren()) {
            // A line's proxy runs along rails that are gathered below as they lie.
            if (other == node || dynamic_cast<BPRailwayTrack *>(other) != nullptr ||
                dynamic_cast<BPRailwayTrackProxy *>(other) != nullptr) {
                continue;
            }
            GLKVector3 centre{}, size{};
            if (!other->getWorldBounds(&centre, &size)) {
                continue;
            }
            const float reach = footprintRadius(other);
            // Ground, water, sky and terrain span the layout: no item stands beside them.
            if (reach > 0.0f && reach <= 60.0f) {
                around.items.push_back({centre.x, centre.z, reach});
                const GLKVector3 half = GLKVector3MultiplyScalar(size, 0.5f);
                around.screens.push_back({GLKVector3Subtract(centre, half), GLKVector3Add(centre, half)});
            }
        }
    }
    around.terrain = dynamic_cast<const GameAppVTFTerrainNode *>(world->getTerrainNode());
    if (const GLES2Node *water = world->getWaterNode(); water != nullptr && around.terrain != nullptr) {
        around.waterLevel = water->getPosition().y + kWaveLift;
    }
    // A new piece is joined to none of the rails there, so it keeps beside
    // them as an item does.
    for (BPRailwayTrack *track : BPRailwayTrack::getTrackList()) {
        const bool queued = std::find(queuedTracks.begin(), queuedTracks.end(), track) != queuedTracks.end();
        if (track != node && (track->getWorld() != nullptr || queued)) {
            addRails(around, track);
        }
    }
    return around;
}

bool isClearForItem(const Surroundings &around, GLKVector3 at, float radius) {
    for (const GameAppItemPlacement::PlacedFootprint &item : around.items) {
        if (std::hypot(item.x - at.x, item.z - at.z) < item.radius + radius) {
            return false;
        }
    }
    const float gap = radius + kTrackClearance + 0.5f * kWayStep;
    for (const Surroundings::Rails &rails : around.rails) {
        if (std::hypot(rails.x - at.x, rails.z - at.z) >= rails.radius + gap) {
            continue;
        }
        for (size_t k = rails.first; k < rails.first + rails.count; k++) {
            if (std::hypot(around.way[k].x - at.x, around.way[k].z - at.z) < gap) {
                return false;
            }
        }
    }
    return true;
}

// Whether the item at `at` stands on dry, open ground: none of the ground
// under an item lies under the water's level; a piece (or a switch's
// branches) has its position out of the water and lies as on level ground,
// the ground under its rails and beside them nowhere above its bed (`bed`,
// the ground at its position) by more than a small step.
bool isOnOpenGround(const Surroundings &around, const Footprint &footprint, GLKVector3 at, float bed) {
    if (around.terrain == nullptr) {
        return true;
    }
    auto dry = [&](float x, float z) { return around.terrain->getDrawnHeightAt(x, z, bed) >= around.waterLevel; };
    if (footprint.rails) {
        // Its rails may cross low ground as a bridge would; what stands at
        // its position (a lever, a post) keeps out of the water.
        auto level = [&](float x, float z) { return around.terrain->getDrawnHeightAt(x, z, bed) <= bed + kBedStep; };
        if (!dry(at.x, at.z)) {
            return false;
        }
        const float r = footprint.drawnRadius;
        for (const GLKVector3 &offset : footprint.seen) {
            const float x = at.x + offset.x, z = at.z + offset.z;
            if (!level(x, z) || !level(x - r, z) || !level(x + r, z) || !level(x, z - r) || !level(x, z + r)) {
                return false;
            }
        }
        return true;
    }
    // An item's base: the square inside its footprint's circle, by a 5 x 5
    // grid of points.
    for (const GLKVector3 &offset : footprint.offsets) {
        const float half = footprint.radius * 0.70710678f;
        for (int i = 0; i <= 4; i++) {
            for (int j = 0; j <= 4; j++) {
                if (!dry(at.x + offset.x + half * (0.5f * (float)i - 1.0f),
                          at.z + offset.z + half * (0.5f * (float)j - 1.0f))) {
                    return false;
                }
            }
        }
    }
    return true;
}

// The matrix that takes a world point to the view's clip space, as the frame
// draws it; false when the renderer has none yet.
bool viewProjection(GameAppBPRenderer *renderer, GLKMatrix4 &out) {
    const GLES2RendererCamera camera = renderer->getCamera();
    GLKMatrix4 projection, view;
    if (!renderer->getProjectionMatrix(camera, projection)) {
        return false;
    }
    renderer->getViewMatrix(camera, view);
    out = GLKMatrix4Multiply(projection, view);
    return true;
}

// Whether the footprint (a circle on the ground at `at`) is drawn inside the
// view, clear of its edges (inside the share of the half view).
bool isInSight(const GLKMatrix4 &toClip, GLKVector3 at, float radius, float share = kInSight) {
    const GLKVector3 points[5] = {at, GLKVector3Make(at.x - radius, at.y, at.z), GLKVector3Make(at.x + radius, at.y, at.z),
                                  GLKVector3Make(at.x, at.y, at.z - radius), GLKVector3Make(at.x, at.y, at.z + radius)};
    for (const GLKVector3 &p : points) {
        const GLKVector4 clip = GLKMatrix4MultiplyVector4(toClip, GLKVector4MakeWithVector3(p, 1.0f));
        if (!(clip.w > 0.0f) || std::fabs(clip.x) > share * clip.w || std::fabs(clip.y) > share * clip.w) {
            return false;
        }
    }
    return true;
}

// Whether the line from `from` to `to` passes through the box.
bool crossesBox(GLKVector3 from, GLKVector3 to, const Surroundings::Box &box) {
    float enter = 0.0f, leave = 1.0f;
    for (int axis = 0; axis < 3; axis++) {
        const float start = from.v[axis], span = to.v[axis] - from.v[axis];
        const float lo = box.lo.v[axis], hi = box.hi.v[axis];
        if (std::fabs(span) < 1e-6f) {
            if (start < lo || start > hi) {
                return false;
            }
            continue;
        }
        float t0 = (lo - start) / span, t1 = (hi - start) / span;
        if (t0 > t1) {
            std::swap(t0, t1);
        }
        enter = std::max(enter, t0);
        leave = std::min(leave, t1);
        if (enter > leave) {
            return false;
        }
    }
    return true;
}

// Whether the eye sees the point past the items around.
bool isUnscreened(const Surroundings &around, GLKVector3 eye, GLKVector3 point) {
    return std::none_of(around.screens.begin(), around.screens.end(),
                        [&](const Surroundings::Box &box) { return crossesBox(eye, point, box); });
}

// The ground at the middle of the view: where the line of sight through the
// look-at point meets the terrain (on raised ground, before that point), else
// the look-at point.
GLKVector3 groundAtViewCentre(GameAppBPRenderer *renderer, GameAppBPWorld *world, GLKVector3 lookAt) {
    auto *terrain = dynamic_cast<GameAppVTFTerrainNode *>(world->getTerrainNode());
    if (terrain == nullptr || !terrain->getHeightAt(nullptr, lookAt.x, lookAt.z)) {
        return lookAt;
    }
    const GLKVector3 eye = renderer->getWorldEyePosition().eye;
    const GLKVector3 through = GLKVector3Add(eye, GLKVector3MultiplyScalar(GLKVector3Subtract(lookAt, eye), 4.0f));
    GLKVector3 hit = lookAt;
    return terrain->intersectRay(&hit, nullptr, eye, through) ? hit : lookAt;
}

// How much of a new item the view must show where it is put: the searches
// take these in turn, so that it lands wholly in sight when the view has
// clear room for it, else with its middle in sight and what stands up from
// it (a house, a lever, a signal post) inside the view, else with its middle
// in sight, else anywhere clear on the ground.
enum class Sight { kWhole, kStanding, kMiddle, kAnywhere };

// The ground under (x, z): the drawn terrain where there is one, else the
// given height (that of the view centre).
float groundHeightAt(GameAppBPWorld *world, float x, float z, float height) {
    auto *terrain = dynamic_cast<GameAppVTFTerrainNode *>(world->getTerrainNode());
    return terrain != nullptr ? terrain->getDrawnHeightAt(x, z, height) : height;
}

// How high above the ground a line of sight to a new item ends: just above
// it, so that a piece is seen from its rails down to its bed.
constexpr float kSightLift = 0.25f;

// How many times nearer the eye a spot with only the middle of new rails in
// sight must be to win over a spot where the view shows them whole: there
// they are drawn this many times larger.
constexpr float kNearerSight = 1.5f;

} // namespace

void GameAppItemPlacement::beginItem(GameAppBPWorld *world, GLES2Node *node) {
    // Items placed earlier that are in the world by now speak for themselves.
    if (world->isAddQueueEmpty()) {
        _recentPlacements.clear();
        _queuedTracks.clear();
    }
    if (auto *track = dynamic_cast<BPRailwayTrack *>(node)) {
        _queuedTracks.push_back(track);
    }
}

GLKVector3 GameAppItemPlacement::placeItem(GameAppBPWorld *world, GameAppBPRenderer *renderer, GLES2Node *node,
                                           GLKVector3 lookAt, GLKVector3 offset, float angle) {
    const GLKVector3 base = groundAtViewCentre(renderer, world, lookAt);
    GLKVector3 at = roomForItem(world, renderer, node, base, GLKVector3Add(base, offset), angle);
    at.y = groundHeightAt(world, at.x, at.z, base.y);
    if (auto *sw = dynamic_cast<BPRailwayTrackSwitch *>(node)) {
        // Its branch pieces go along now and count as queued rails, so
        // that an item placed before they reach the world keeps clear of
        // them where they lie.
        sw->moveWithTracks(at);
        std::vector<BPRailwayTrack *> branches;
        sw->getTracks(branches);
        _queuedTracks.insert(_queuedTracks.end(), branches.begin(), branches.end());
    } else {
        notePlacement(node, at);
        node->setPosition(at.x, at.y, at.z);
    }
    return at;
}

// The position for a new item: the ring's own when its footprint is clear,
// on the ground, wholly in sight and seen past the houses, trees and blocks
// around; else the position nearest the view centre whose footprint is clear
// and seen so, first wholly in sight, then standing in sight, searched on
// rings 5 units apart (points about 5 apart along each ring, each ring from
// the same angle on). Where the view shows no such room, the same without
// regard to what stands in front, then with its middle in sight, then
// anywhere on the ground. The ring's own only when the ground holds no clear
// room at all.
GLKVector3 GameAppItemPlacement::roomForItem(GameAppBPWorld *world, GameAppBPRenderer *renderer, const GLES2Node *node,
                                             GLKVector3 base, GLKVector3 first, float angle) {
    _pointsVisited = 0;
    const Footprint footprint = footprintOf(node);
    if (footprint.radius <= 0.0f) {
        return first;
    }
    // The middle of the footprint, from the node's position.
    GLKVector3 middle = GLKVector3Make(0.0f, 0.0f, 0.0f);
    for (const GLKVector3 &offset : footprint.offsets) {
        middle = GLKVector3Add(middle, GLKVector3DivideScalar(offset, (float)footprint.offsets.size()));
    }
    GLKMatrix4 toClip = GLKMatrix4Identity;
    const bool sighted = viewProjection(renderer, toClip);
    const float ground = world->getGroundHalfSize() - footprint.radius;
    // Whether the item may stand at `at` as far as the ground and the view go,
    // and whether its middle would be in sight there (a search in sight ends
    // where a whole ring is out of view).
    auto allowed = [&](GLKVector3 at, Sight sight, bool *seen) {
        if (sighted && sight != Sight::kAnywhere) {
            const bool middleSeen = isInSight(toClip, GLKVector3Add(at, middle), 0.0f);
            *seen = *seen || middleSeen;
            if (!middleSeen) {
                return false;
            }
        }
        for (const GLKVector3 &offset : footprint.offsets) {
            const GLKVector3 centre = GLKVector3Add(at, offset);
            if (std::fabs(centre.x) > ground || std::fabs(centre.z) > ground) {
                return false;
            }
            if (sighted && sight == Sight::kWhole && !isInSight(toClip, centre, footprint.drawnRadius)) {
                return false;
            }
        }
        // Its top, over the ground there: in sight with the rest of it, or at
        // least inside the view with its middle; what stands up (a house, a
        // lever, a signal post) is the item to the eye.
        if (sighted && (sight == Sight::kWhole || sight == Sight::kStanding)) {
            GLKVector3 top = GLKVector3Add(at, footprint.top);
            top.y = groundHeightAt(world, top.x, top.z, at.y) + footprint.top.y;
            const bool topInSight = sight == Sight::kWhole ? isInSight(toClip, top, footprint.topRadius)
                                                           : isInSight(toClip, top, 0.0f, 1.0f);
            if (!topInSight) {
                return false;
            }
        }
        return true;
    };
    const Surroundings around = surroundingsOf(world, node, _recentPlacements, _queuedTracks);
    // Whether the eye sees the item at `at` past the items around: its middle
    // and every point of its footprint (along a piece, from end to end; along
    // every branch of a switch), also where only its middle need be in sight:
    // a part that runs out of the view is still seen where the view shows it,
    // while a part behind a house is not seen at all.
    const GLKVector3 eye = renderer->getWorldEyePosition().eye;
    auto seenPast = [&](GLKVector3 at) {
        auto visible = [&](GLKVector3 offset) {
            const GLKVector3 p = GLKVector3Add(at, offset);
            const GLKVector3 q = GLKVector3Make(p.x, groundHeightAt(world, p.x, p.z, at.y) + kSightLift, p.z);
            // A point out of the view is not drawn, so nothing hides it: the
            // line of sight to it runs outside the view all the way.
            return (sighted && !isInSight(toClip, q, 0.0f, 1.0f)) || isUnscreened(around, eye, q);
        };
        if (!visible(middle)) {
            return false;
        }
        return std::all_of(footprint.seen.begin(), footprint.seen.end(), visible);
    };
    // Whether the footprint at `at` is clear; every search visits the points
    // in one order, so the answer for the n-th point is kept for the next.
    std::vector<int8_t> clearAnswers;
    auto isClear = [&](size_t n, GLKVector3 at) {
        if (n >= clearAnswers.size()) {
            clearAnswers.resize(n + 1, -1);
        }
        if (clearAnswers[n] < 0) {
            clearAnswers[n] = 1;
            for (const GLKVector3 &offset : footprint.offsets) {
                if (!isClearForItem(around, GLKVector3Add(at, offset), footprint.radius)) {
                    clearAnswers[n] = 0;
                    break;
                }
            }
            if (clearAnswers[n] == 1 &&
                !isOnOpenGround(around, footprint, at, groundHeightAt(world, at.x, at.z, base.y))) {
                clearAnswers[n] = 0;
            }
        }
        return clearAnswers[n] == 1;
    };
    // Whether the item may go to the n-th point `at` of a search: a screened
    // search also needs it seen past the items around. Past kMostPoints
    // points the search gives up (the ring's own point then), so that one add
    // never holds the frame for long in a crowded layout on wide ground. Every
    // point counts, also one the ground or the view refuses: a footprint
    // wider than the ground is refused everywhere.
    constexpr size_t kMostPoints = 4096; // rings out to about 180 units
    bool givenUp = false;
    auto fits = [&](size_t n, GLKVector3 at, Sight sight, bool screened, bool *seen) {
        ++_pointsVisited;
        if (n >= kMostPoints) {
            givenUp = true;
            return false;
        }
        return allowed(at, sight, seen) && isClear(n, at) && (!screened || seenPast(at));
    };
    // From here on the middle of the footprint goes to the searched point.
    const GLKVector3 start = GLKVector3Subtract(base, middle);
    // Past this distance from the view centre a ring lies wholly off the ground.
    const float farthest = std::hypot(std::fabs(start.x) + ground, std::fabs(start.z) + ground);
    constexpr float kRingGap = 5.0f;
    // The first point of the rings that fits, false when none does.
    auto searchRings = [&](Sight sight, bool screened, GLKVector3 *found) {
        size_t n = 1;
        bool seen = false;
        if (fits(n, start, sight, screened, &seen)) {
            *found = start;
            return true;
        }
        for (int ring = 1; kRingGap * (float)ring <= farthest; ++ring) {
            const float distance = kRingGap * (float)ring;
            const int steps = std::max(6, static_cast<int>(std::ceil(kFullTurn * distance / kRingGap)));
            seen = false;
            for (int step = 0; step < steps; ++step) {
                ++n;
                const float a = angle + kFullTurn * (float)step / (float)steps;
                const GLKQuaternion turn = GLKQuaternionMake(0.0f, std::sin(a * 0.5f), 0.0f, std::cos(a * 0.5f));
                const GLKVector3 at =
                    GLKVector3Add(start, GLKQuaternionRotateVector3(turn, GLKVector3Make(0, 0, -distance)));
                if (fits(n, at, sight, screened, &seen)) {
                    *found = at;
                    return true;
                }
                if (givenUp) {
                    return false;
                }
            }
            if (sight != Sight::kAnywhere && !seen) {
                break; // the view ends inside this ring
            }
        }
        return false;
    };
    bool seen = false;
    GLKVector3 found = first;
    // Where the item is seen: whole, then with its middle in sight. For rails
    // (a piece, a switch's branches), a spot wholly in sight only far back in
    // the view (past the houses the player looks at, where they are drawn
    // small) gives way to a spot with their middle in sight much nearer the
    // eye: the player finds them there at once, running out of the view.
    if (sighted) {
        if (fits(0, first, Sight::kWhole, true, &seen)) {
            return first;
        }
        GLKVector3 whole = first;
        const bool wholeFound = searchRings(Sight::kWhole, true, &whole);
        if (!givenUp && (footprint.rails || !wholeFound)) {
            auto fromEye = [&](GLKVector3 at) {
                const GLKVector3 p = GLKVector3Add(at, middle);
                return GLKVector3Distance(eye, GLKVector3Make(p.x, groundHeightAt(world, p.x, p.z, base.y), p.z));
            };
            GLKVector3 standing = first;
            if (searchRings(Sight::kStanding, true, &standing) &&
                (!wholeFound || kNearerSight * fromEye(standing) < fromEye(whole))) {
                return standing;
            }
        }
        if (wholeFound) {
            return whole;
        }
    }
    // No clear room is seen past the items: in sight, whatever may stand in
    // front of it, else anywhere on the ground. A search that gave up above
    // still has the clear points it had answered by then to pick from.
    givenUp = false;
    if (fits(0, first, Sight::kWhole, false, &seen)) {
        return first;
    }
    for (Sight sight : {Sight::kWhole, Sight::kStanding, Sight::kMiddle, Sight::kAnywhere}) {
        if (!sighted && sight != Sight::kAnywhere) {
            continue;
        }
        if (searchRings(sight, false, &found)) {
            return found;
        }
        if (givenUp) {
            return first;
        }
    }
    return first;
}

void GameAppItemPlacement::notePlacement(const GLES2Node *node, GLKVector3 at) {
    const Footprint footprint = footprintOf(node);
    if (footprint.radius <= 0.0f) {
        return;
    }
    for (const GLKVector3 &offset : footprint.offsets) {
        if (_recentPlacements.size() >= 32) {
            _recentPlacements.erase(_recentPlacements.begin());
        }
        _recentPlacements.push_back({at.x + offset.x, at.z + offset.z, footprint.radius});
    }
}

namespace {

// The rails of the pieces, and those of every other piece in the world.
void gatherRails(const std::vector<BPRailwayTrack *> &pieces, Surroundings &mine, Surroundings &others) {
    for (BPRailwayTrack *track : pieces) {
        addRails(mine, track);
    }
    for (BPRailwayTrack *track : BPRailwayTrack::getTrackList()) {
        if (track->getWorld() != nullptr && std::find(pieces.begin(), pieces.end(), track) == pieces.end()) {
            addRails(others, track);
        }
    }
}

// Whether `mine`, moved over the ground by (shiftX, shiftZ), runs into
// `others`, or comes nearer them side by side than `margin`. Beds side by
// side touch at twice their half width; one over the other runs clear once
// it stands a bed's width above.
bool railsMeet(const Surroundings &mine, const Surroundings &others, float shiftX, float shiftZ, float margin) {
    const float above = 2.0f * railBedHalfWidth();
    const float across = above + margin;
    for (const Surroundings::Rails &a : mine.rails) {
        for (const Surroundings::Rails &b : others.rails) {
            if (std::hypot(a.x + shiftX - b.x, a.z + shiftZ - b.z) >= a.radius + b.radius + across) {
                continue;
            }
            for (size_t i = a.first; i < a.first + a.count; i++) {
                const GLKVector3 p = mine.way[i];
                for (size_t k = b.first; k < b.first + b.count; k++) {
                    const GLKVector3 q = others.way[k];
                    if (std::hypot(p.x + shiftX - q.x, p.z + shiftZ - q.z) < across && std::fabs(p.y - q.y) < above) {
                        return true;
                    }
                }
            }
        }
    }
    return false;
}

// How many rings, a bed's width apart, findClearShift tries: right beside
// the pieces' place is no farther than six beds across, as far as a copied
// signal switch needs to clear its source's branches.
constexpr int kBesideRings = 6;

using Stand = GameAppSwitchNode::Stand;

// Adds what the switch item of the piece stands up, once for each item:
// `seen` holds the items added.
void addStandsOf(const BPRailwayTrack *track, std::vector<const GameAppSwitchNode *> &seen, std::vector<Stand> &out) {
    const auto *item = dynamic_cast<const GameAppSwitchNode *>(BPRailwayTrackSwitch::getSwitchOfTrack(track, nullptr));
    if (item == nullptr || std::find(seen.begin(), seen.end(), item) != seen.end()) {
        return;
    }
    seen.push_back(item);
    std::vector<Stand> stands;
    item->getStands(stands);
    out.insert(out.end(), stands.begin(), stands.end());
}

// What the switch items of the pieces stand up beside them; `seen` gets
// those items.
void gatherOwnStands(const std::vector<BPRailwayTrack *> &pieces, std::vector<Stand> &mine,
                     std::vector<const GameAppSwitchNode *> &seen) {
    mine.clear();
    seen.clear();
    for (const BPRailwayTrack *track : pieces) {
        addStandsOf(track, seen, mine);
    }
}

// The same, and what the switch items of every other piece in the world
// stand up beside theirs.
void gatherStands(const std::vector<BPRailwayTrack *> &pieces, std::vector<Stand> &mine, std::vector<Stand> &others) {
    std::vector<const GameAppSwitchNode *> seen;
    gatherOwnStands(pieces, mine, seen);
    for (const BPRailwayTrack *track : BPRailwayTrack::getTrackList()) {
        if (track->getWorld() != nullptr && std::find(pieces.begin(), pieces.end(), track) == pieces.end()) {
            addStandsOf(track, seen, others);
        }
    }
}

// How far the point lies from the way of the stand, over the ground.
float distanceOverGround(GLKVector3 p, const Stand &stand) {
    const float ax = stand.to.x - stand.from.x, az = stand.to.z - stand.from.z;
    const float px = p.x - stand.from.x, pz = p.z - stand.from.z;
    const float squared = ax * ax + az * az;
    const float t = squared > 0.0f ? std::clamp((px * ax + pz * az) / squared, 0.0f, 1.0f) : 0.0f;
    return std::hypot(px - t * ax, pz - t * az);
}

// Whether the rails come nearer a stand than its reach and half a bed (and
// `margin`) at a height where they meet it: from a bed's width under its foot
// (a tunnel under it runs clear) to a bed's width over its top (a bridge).
bool railsMeetStands(const Surroundings &rails, const std::vector<Stand> &stands, float margin) {
    const float bed = 2.0f * railBedHalfWidth();
    for (const Stand &stand : stands) {
        const float near = stand.reach + 0.5f * bed + margin;
        for (const Surroundings::Rails &piece : rails.rails) {
            if (distanceOverGround(GLKVector3Make(piece.x, 0.0f, piece.z), stand) >= piece.radius + near) {
                continue;
            }
            for (size_t i = piece.first; i < piece.first + piece.count; i++) {
                const GLKVector3 p = rails.way[i];
                if (p.y > stand.from.y - bed && p.y < stand.from.y + stand.height + bed &&
                    distanceOverGround(p, stand) < near) {
                    return true;
                }
            }
        }
    }
    return false;
}

// Whether the pieces' rails (`mine`) run into the others' rails or come
// nearer them than `margin` (see railsMeet), run into what stands beside
// the others or come nearer it than half that, or what the pieces' own items
// stand up runs into the others' rails so. Along rails whose points lie up
// to `margin` apart, that far holds them apart also between the points.
bool meetsOthers(const Surroundings &mine, const std::vector<Stand> &myStands, const Surroundings &others,
                 const std::vector<Stand> &otherStands, float margin) {
    return railsMeet(mine, others, 0.0f, 0.0f, margin) || railsMeetStands(mine, otherStands, 0.5f * margin) ||
           railsMeetStands(others, myStands, 0.5f * margin);
}

} // namespace

bool GameAppItemPlacement::railsRunIntoOthers(const std::vector<BPRailwayTrack *> &pieces) {
    Surroundings mine;
    Surroundings others;
    gatherRails(pieces, mine, others);
    return railsMeet(mine, others, 0.0f, 0.0f, 0.0f);
}

bool GameAppItemPlacement::runsIntoOthers(const std::vector<BPRailwayTrack *> &pieces) {
    Surroundings mine;
    Surroundings others;
    gatherRails(pieces, mine, others);
    std::vector<Stand> myStands;
    std::vector<Stand> otherStands;
    gatherStands(pieces, myStands, otherStands);
    return meetsOthers(mine, myStands, others, otherStands, 0.0f);
}

bool GameAppItemPlacement::findClearShift(const std::vector<BPRailwayTrack *> &pieces, GLKVector3 toward,
                                          const std::function<void(GLKVector3)> &moveTo) {
    Surroundings mine;
    Surroundings others;
    gatherRails(pieces, mine, others);
    if (mine.way.empty()) {
        return false;
    }
    std::vector<Stand> myStands;
    std::vector<Stand> otherStands;
    gatherStands(pieces, myStands, otherStands);
    std::vector<const GameAppSwitchNode *> ownItems;
    const float gap = 2.0f * railBedHalfWidth();
    const float first = std::hypot(toward.x, toward.z) > 0.0f ? std::atan2(toward.x, toward.z) : 0.0f;
    // Clear of everything first; with nothing that near, what the pieces'
    // own item stands up may stand on other rails, from where they lay on.
    for (const bool ownStands : {true, false}) {
        for (int ring = ownStands ? 1 : 0; ring <= kBesideRings; ++ring) {
            const float distance = gap * (float)ring;
            const int steps = ring == 0 ? 1 : std::max(6, static_cast<int>(std::ceil(kFullTurn * distance / gap)));
            for (int step = 0; step < steps; ++step) {
                const float a = first + kFullTurn * (float)step / (float)steps;
                moveTo(GLKVector3Make(distance * std::sin(a), 0.0f, distance * std::cos(a)));
                // The pieces as laid there. The points along the rails lie up
                // to a step apart: this far apart at every point, the beds
                // lie apart everywhere between.
                mine.rails.clear();
                mine.way.clear();
                for (BPRailwayTrack *track : pieces) {
                    addRails(mine, track);
                }
                if (ownStands) {
                    gatherOwnStands(pieces, myStands, ownItems);
                } else {
                    myStands.clear();
                }
                if (!meetsOthers(mine, myStands, others, otherStands, kWayStep)) {
                    return true;
                }
            }
        }
    }
    moveTo(GLKVector3Make(0.0f, 0.0f, 0.0f));
    return false;
}
