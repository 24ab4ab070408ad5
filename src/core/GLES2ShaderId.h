// The shader manager's program ids by name. The values are the keys the
// manager has always registered its programs under, so they never change.
#pragma once

#include <cstdint>

enum class GLES2ShaderId : int32_t {
    kNone = -1,   // no shader (the current or default id when there is none)
    kMinimum = 0, // draws a texture as it is (frame-buffer copies, the display)
    kGouraud = 1, // the default program
    kPhong = 2,
    kDepthColor = 3,
    kShadowDepth = 4, // the light's depth into the shadow map
    kMultiTextureRGB = 6,
    kVertexTexture = 7,
    kWaterWave = 8,
    kWaterReflect = 9,
    kGouraudNoClip = 10,      // Gouraud without the clip test
    kGouraudNoShadow = 11,    // Gouraud without the clip test and the shadow lookup
    kVertexTexturePlain = 12, // the same without grid lines, marker ring and tube cut
    kGBuffer = 401,
    kDeferredLighting = 402,
    kDeferredFinal = 403,
    kGlow = 500,
    kBlur = 501,
    kPaint = 502,
    kFillColor = 503, // one colour: fills, stencil content, cursors and markers
    kCombineTexture = 504,
    kSSAO = 505,
    kSSAOBlur = 506,
    kDepthOfField = 507,
    kDebugView = 600,
};
