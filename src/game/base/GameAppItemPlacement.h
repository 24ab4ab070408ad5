// Room for a new item. The placement ring puts consecutive items 20 units
// out and 30 degrees apart, about 10 units from each other: two houses (15
// wide) stand inside each other, and any of them may land on the rails or in
// a crowded layout behind the view's edge. A new item with a footprint of its
// own is moved to the clear point nearest the view centre: clear of the items
// already there (and of those placed this frame, still queued) and of every
// track, on the ground the world holds, and in sight where the view has room
// for it. The facade holds one, used under its world lock.
#pragma once

#include "platform/GLKMath.h"

#include <cstddef>
#include <functional>
#include <vector>

class BPRailwayTrack;
class GLES2Node;
class GameAppBPRenderer;
class GameAppBPWorld;

class GameAppItemPlacement {
public:
    // The ground a placed item covers, as a circle.
    struct PlacedFootprint {
        float x, z, radius;
    };

    // Takes in a node about to be queued into the world, placed or not: the
    // items placed earlier are forgotten once the world holds them all, and
    // a track piece counts as queued rails from now on.
    void beginItem(GameAppBPWorld *world, GLES2Node *node);
    // Puts the node where it goes for the ring's point `offset` from the
    // ground at the view centre (`lookAt`, the camera's look-at point) with
    // the ring's angle: at the room found for it, on the ground there (a
    // switch with its branch pieces). Answers that point.
    GLKVector3 placeItem(GameAppBPWorld *world, GameAppBPRenderer *renderer, GLES2Node *node, GLKVector3 lookAt,
                         GLKVector3 offset, float angle);
    // Whether the rails of the pieces run into those of any other piece in
    // the world: their beds overlap somewhere, at heights that meet (a piece
    // passing over on a bridge or under in a tunnel runs into nothing).
    static bool railsRunIntoOthers(const std::vector<BPRailwayTrack *> &pieces);
    // The same, or whether their rails run into what a switch item stands up
    // beside other rails (a lever, a stopper, a signal post, a crossing's
    // sign, posts and gates, a marker's box), or what the pieces' own switch
    // item stands up stands on other rails.
    static bool runsIntoOthers(const std::vector<BPRailwayTrack *> &pieces);
    // Moves the pieces, through `moveTo` (which lays them shifted over the
    // ground by its argument from where they lay at the call), to the
    // nearest shift where they, as then laid, run into nothing as
    // runsIntoOthers tells all along (their beds apart from other rails and
    // from what stands beside them also between the points it looks at): on
    // rings a bed's width apart, no farther than six beds across, each from
    // the way `toward` points on. With none that near, to the nearest such
    // shift, from where they lay on, where only what their own switch item
    // stands up may stand on other rails; with none of those either, they go
    // back where they lay (a shift of nothing) and false.
    static bool findClearShift(const std::vector<BPRailwayTrack *> &pieces, GLKVector3 toward,
                               const std::function<void(GLKVector3)> &moveTo);
    // How many points the last placement's searches for room visited, all told.
    size_t getPointsVisited() const { return _pointsVisited; }

private:
    GLKVector3 roomForItem(GameAppBPWorld *world, GameAppBPRenderer *renderer, const GLES2Node *node, GLKVector3 base,
                           GLKVector3 first, float angle);
    void notePlacement(const GLES2Node *node, GLKVector3 at);

    // The footprints of the items placed since the world last held them all.
    std::vector<PlacedFootprint> _recentPlacements;
    // Track pieces handed to the world and not yet in it: placed or not, they
    // already lie where their rails will be.
    std::vector<BPRailwayTrack *> _queuedTracks;
    size_t _pointsVisited = 0;
};
