// What the terrain node's own files share; only GameAppVTFTerrainNode*.cpp
// include it.
#pragma once

class CGLESTexture;

namespace GameAppVTFTerrainNodeInternal {

// The brush image that strokes and track masks paint with: loaded once and
// kept in the texture registry.
CGLESTexture *brushTexture();

} // namespace GameAppVTFTerrainNodeInternal
