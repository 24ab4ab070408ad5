// What the terrain node's own files share; only GameAppVTFTerrainNode*.cpp
// include it.
#pragma once

class CGLESTexture;

namespace GameAppVTFTerrainNodeInternal {

// The paint filter's blend modes the terrain paints with.
constexpr int kBlendCopy = 1;     // the source replaces the destination
constexpr int kBlendAdd = 3;      // added by the source's alpha
constexpr int kBlendSubtract = 4; // the destination less the source
constexpr int kBlendMax = 5;      // the larger of the two
constexpr int kBlendMin = 6;      // the smaller of the two

// The brush image that strokes and track masks paint with: loaded once and
// kept in the texture registry.
CGLESTexture *brushTexture();

} // namespace GameAppVTFTerrainNodeInternal
