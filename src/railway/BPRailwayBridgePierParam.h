// The parameter record of a bridge under a railway pipe: which pier and girder
// shapes stand there and every size they are built from. A plain record,
// copied whole; a layout stores it as its bytes.
#pragma once

#include <cstdint>

#include "platform/GLKMath.h"

struct BPRailwayBridgePierParam {
    int32_t pier_kind = 0;   // 0 no piers, 1..12 the pier shapes
    int32_t girder_kind = 0; // 0 no girders, 1..7 the girder shapes; 2, 4 and 7 are arches
    float girder_width = 0.0f;
    float pier_length = 0.0f;   // along the track
    float girder_height = 0.0f; // also the spacing of girder and tower levels
    float pier_width = 0.0f;    // across the track
    float pier_taper = 1.0f;    // foot factor of cylinders, columns and towers
    float pier_spacing = 0.0f;  // the longest path length between two piers
    int32_t segment_count = 0;  // sides of cylinders, columns and pier bars
    float texture_scale[2] = {1.0f, 1.0f};
    float bar_scale = 0.0f; // bar thickness over the larger pier size
    int32_t ring_segments = 0;
    int32_t span_segments = 0; // a span has span_segments + 1 cross-sections
    float min_height = 0.0f;   // nothing of the bracing is built at or below it
    uint8_t skip_steep = 0;

    BPRailwayBridgePierParam() = default;
    // The width goes to both girder_width and pier_width; size is
    // (pier_length, girder_height). The values are normalised.
    BPRailwayBridgePierParam(int32_t pierKind, int32_t girderKind, int32_t segmentCount, int32_t ringSegments,
                             int32_t spanSegments, GLKVector2 size, float width, float taper, float spacing,
                             GLKVector2 textureScale, float barScale, bool skipSteep);

    // Square piers have four sides, arch girders at least eight, any other at
    // least four; straight-sided piers have no taper; min_height starts at 0.
    void normalize();

    static bool isArchGirderKind(int32_t kind) { return kind == 2 || kind == 4 || kind == 7; }
};
