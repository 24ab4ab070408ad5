/*
 * Fills a bridge record from separate arguments, then normalises side count, taper and minimum
 * height to suit the record's own shape kinds.
 */
#include "railway/BPRailwayBridgePierParam.h"

BPRailwayBridgePierParam::BPRailwayBridgePierParam(int32_t pierKind, int32_t girderKind, int32_t segmentCount,
                                                   int32_t ringSegments, int32_t spanSegments, GLKVector2 size,
                                                   float width, float taper, float spacing, GLKVector2 textureScale,
                                                   float barScale, bool skipSteep)
    : pier_kind(pierKind), girder_kind(girderKind), girder_width(width), pier_length(size.x), girder_height(size.y),
      pier_width(width), pier_taper(taper), pier_spacing(spacing),
      segment_count(segmentCount), texture_scale{textureScale.x, textureScale.y}, bar_scale(barScale),
      ring_segments(ringSegments), span_segments(spanSegments), skip_steep(skipSteep ? 1 : 0) {
    normalize();
}

void BPRailwayBridgePierParam::normalize() {
    // Pier kind 3 is tested first, so it keeps four sides even under girder kind 2. With another
    // pier, girder kind 2 turns 6 sides into 8, while girder kind 1 leaves 6 alone.
    if (pier_kind == 3) {
        segment_count = 4;
    } else if (girder_kind == 2 && segment_count < 8) {
        segment_count = 8;
    } else if (segment_count < 4) {
        segment_count = 4;
    }
    if (pier_kind == 2 || pier_kind == 3) pier_taper = 1.0f;
    min_height = 0.0f;
}
