#pragma once

#include <cstdint>

// How the camera is placed. The overview and the top view stand on their own;
// the others follow the camera-target node and fall back to the overview
// without one. The values are the numbers the renderer has always used.
enum class GLES2ViewType : int32_t {
    kOverview = 0,   // orbit and pan about a target
    kTop = 1,        // orthographic, straight down
    kFrontChase = 2, // the node's chase camera, turned about its axes the other way
    kCabFront = 3,   // from the node's own eye point, looking ahead
    kCabBack = 4,    // the same, looking back
    kCabRight = 5,   // the same, turned a quarter one way
    kCabLeft = 6,    // the same, turned a quarter the other way
    kChase = 7,      // behind the node, turned about its axes
    kOffset = 8,     // the overview offset from the node, looking at it
};
