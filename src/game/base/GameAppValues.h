// The game's own values: what the player's last actions leave behind for the
// next ones. The turn of the next placed item and what the search for its
// room remembers, the next block kind and figure team, the houses' next
// models, the current train, ball, figure and smoke node, the football match,
// the terrain's texture preset, the bridge type, the surroundings' texture
// names, the scene's settings and the overlay's layout. The facade makes one
// set with the game and keeps it for the process: the values carry over from
// layout to layout and the game never resets them. A test puts a fresh set in
// place (GameAppIF::useGameValues) to start as a new process does.
//
// The engine's registries of live objects (tracks, trains, structures, lap
// counters, bridges, figures) and its counters for unique names stay with
// their classes: they belong to the objects, not to the game's play.
#pragma once

#include "game/base/GameAppItemPlacement.h"
#include "scene/GLES2Object.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <string>

class GameAppCharacterNode;
class GameAppFootballNode;
class GameAppTerrainProxy;
class GameAppTrainNode;
class GLES2Node;

// A node held weakly: known only while its object id still matches.
template <class Node> class GameAppWeakNode {
public:
    // The node while it lives, else null (and forgotten).
    Node *live() {
        if (_node != nullptr && !GLES2Object::isLiveObject(_node, _id)) {
            clear();
        }
        return _node;
    }
    // The node as it was set, without the liveness check (compared only).
    Node *peek() const { return _node; }
    void set(Node *node) {
        _node = node;
        _id = node != nullptr ? node->getObjectId() : 0;
    }
    void clear() {
        _node = nullptr;
        _id = 0;
    }
    // Forgets the node when it is the one held (its destructor's call).
    void clearIf(const Node *node) {
        if (_node == node) {
            clear();
        }
    }

private:
    Node *_node = nullptr;
    int64_t _id = 0;
};

// The football match's record.
struct GameAppFootballGameState {
    double startTime = 0.0;
    double length = 180.0;
    int32_t ownScore = 0;
    int32_t opponentScore = 0;
    bool running = false;
};

// How a team of figures stands: keepers, defenders and forwards.
struct GameAppFootballFormation {
    int keepers = 1;
    int defenders = 3;
    int forwards = 3;
};

struct GameAppValues {
    // ---- placing new items (under the world lock) ----
    // The angle (radians) each placed item turns on from the one before.
    float placementAngle = 0.0f;
    // Where new items go, and what its search remembers between them.
    GameAppItemPlacement itemPlacement;
    // The next block kind, cycling 0, 1, 2.
    int nextBlockKind = 0;
    // The next figure's team: a goalkeeper of team 0, then of team 1, in turn.
    int nextFigureTeam = 0;
    // The next model of each house type 1..4, cycling 0, 1, 2.
    int houseVariants[4] = {0, 0, 0, 0};
    // Every structure is to be put back on the terrain at the next chance.
    std::atomic<bool> structurePlacementPending{false};

    // ---- the nodes the game follows (drawing thread, under the world lock) ----
    // The car the camera follows and whose speed the displays show.
    GameAppWeakNode<GameAppTrainNode> currentTrain;
    // The ball of the match: the first one made while none lives.
    GameAppWeakNode<GameAppFootballNode> ball;
    // The figure the player steers.
    GameAppWeakNode<GameAppCharacterNode> controlledFigure;
    // The node that draws every train's smoke: the first one made while none lives.
    GameAppWeakNode<GLES2Node> smokeNode;
    // The first terrain proxy made while none lives; its destructor clears it.
    GameAppTerrainProxy *terrainProxy = nullptr;

    // ---- the football match ----
    GameAppFootballGameState match;
    // 0 the small court, 1 the large one.
    uint8_t courtSize = 0;
    GameAppFootballFormation formation;

    // ---- the ground ----
    // The terrain's height map 0..3 and texture preset 0..3.
    int terrainHeightMap = 0;
    int terrainPreset = 0;
    // The first texture of every preset: the ground's, or the preset's own
    // first until the ground gives one.
    std::string terrainBaseTexture;
    // The current ground, sky and water texture names, by category.
    std::map<int, std::string> textureNames;
    // The bridge type the track's bridges take (read by the window too).
    std::atomic<int> bridgeType{0};

    // ---- settings ----
    // The scene's two integer settings, read through the game controls.
    std::atomic<int32_t> sceneSettings[2] = {0, 0};
    // The overlay's smaller text (the drawing thread and the facade's setter).
    bool compactLayout = false;
};

namespace GameAppIF {

// The game's values in use: the facade's own, or a test's.
GameAppValues &gameValues();
// Puts VALUES in place of the facade's own (null gives the facade's back).
// Only while no frame runs and no other thread calls in.
void useGameValues(GameAppValues *values);

} // namespace GameAppIF
