// The render layer's numbers by name: the renderer's frame buffers, render
// flags, G-buffer roles, shadow modes and filter kinds (the shader programs'
// ids are the shader manager's, core/GLES2ShaderId.h). The values are the
// numbers the renderer, the preferences and saved settings use, so they
// never change.
#pragma once

#include "core/GLES2ShaderId.h"

// The renderer's off-screen frame buffers.
enum eFBOType : int {
    eFBOType_display = 1,
    eFBOType_shadowmap = 2,
    eFBOType_gbuffer = 3,
    eFBOType_screenshot = 4,
    eFBOType_blur = 5,
    eFBOType_ssao = 6,
    eFBOType_dof = 7,
    eFBOType_light = 8,
    eFBOType_emission = 9,
    eFBOType_reflect = 10,
};

// Render flags: bit i of the renderer's flag mask (isRenderFlag). The mask
// itself stays a plain integer; getRenderFlags and setRenderFlags hand it whole.
enum class GLES2RenderFlag : int {
    kShadows = 0,          // the shadow map pass and shadowed drawing
    kPhysics = 1,          // the world steps its physics (read by the game)
    kDebugViews = 2,       // the debug texture views over the picture
    kDeferred = 3,         // deferred shading through the G-buffer
    kSSAO = 4,             // screen-space ambient occlusion
    kDeferredDiffuse = 5,  // the lit colour in the deferred composition
    kDeferredAlbedo = 6,   // the material colour in the deferred composition
    kDepthOfField = 7,     // depth of field
    kDeferredLighting = 8, // the lamps' light and the glow of the deferred picture
    kLightingPanel = 9,    // on while the lighting panel shows; the renderer reads nothing of it
    kWaterReflection = 10, // the water reflection pass
    // Flags kFirstGL3..kLastGL3 count only with GL 3 or later.
    kFirstGL3 = kDeferred,
    kLastGL3 = kDeferredLighting,
};

// What a G-buffer texture holds, as the frame buffer records it per
// attachment; bindGBufferTexture binds both position and both normal codes
// alike. The renderer's G-buffer stores kGBufferRoles.
namespace GLES2GBufferRole {
constexpr int kAlbedo = 1;  // the material colour
constexpr int kDiffuse = 2; // the lit colour (bound to no G-buffer uniform)
constexpr int kPosition = 5;
constexpr int kWorldPosition = 6;
constexpr int kNormal = 7;
constexpr int kWorldNormal = 8;
constexpr int kDepth = 10; // also bound as the diffuse unit
constexpr int kCount = 4;
constexpr int kGBufferRoles[kCount] = {kAlbedo, kWorldPosition, kWorldNormal, kDiffuse};
} // namespace GLES2GBufferRole

// Shadow modes, handed to the shaders as the GL state's first integer parameter.
namespace GLES2ShadowMode {
constexpr int kOff = 0;
constexpr int kSecondUnit = 1; // the map is sampled through the second shadow texture unit
constexpr int kFirstUnit = 2;  // through the first
constexpr int kDefault = 3;    // through the first; a renderer's mode unless switched off
} // namespace GLES2ShadowMode

// Kinds of the renderer's post-process filters (getRendererFilter).
namespace GLES2FilterKind {
constexpr int kBlur = 1;
constexpr int kSSAO = 2;
constexpr int kDepthOfField = 3;
constexpr int kPaint = 4;
constexpr int kCombineTexture = 5;
} // namespace GLES2FilterKind
