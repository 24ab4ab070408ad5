// The figures and blocks of a world that stand on the VTF terrain's ground,
// followed across a change of its heights as the structures are: taken
// while the terrain still answers the old heights, then set with their feet
// on the new ground where it moved under them. A body the new ground rises
// over is lifted onto it as well, so that nothing is left buried in a hill
// (or, with the physics on, falls through it). A body whose ground did not
// change stays exactly where it is, however it rests.
#pragma once

#include <cstdint>
#include <vector>

class GLES2Node;
class GLES2World;
class GameAppVTFTerrainNode;

class GameAppGroundBodies {
public:
    // How far above the ground a foot still stands on it.
    static constexpr float kStandingGap = 0.1f;
    // A smaller change of the ground under a body leaves it where it is.
    static constexpr float kMovedGround = 1.0e-3f;

    // The figures and blocks of the world with the ground under each, as the
    // terrain draws it now.
    void collect(GLES2World *world, const GameAppVTFTerrainNode *terrain);
    // Each collected body still live whose ground moved under its footprint
    // and whose foot stood on the old ground, or lies under the new ground,
    // stands on the new ground, at rest. Answers how many were moved.
    int standOnNewGround(const GameAppVTFTerrainNode *terrain);

    // Points of a footprint the ground is taken at: its centre and corners.
    static constexpr int kFootprintPoints = 5;

    // The foot (lowest point) of a node and the drawn ground under its
    // footprint: at its centre and the corners of its box; false for a node
    // without bounds.
    static bool footAndGround(const GLES2Node *node, const GameAppVTFTerrainNode *terrain, float *foot,
                              float ground[kFootprintPoints]);

private:
    struct Body {
        GLES2Node *node;
        int64_t id;
        float foot;
        float ground[kFootprintPoints];
    };
    std::vector<Body> _bodies;
};
