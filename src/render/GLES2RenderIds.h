// The render layer's numbers by name: the renderer's frame buffers, render
// flags, shader programs, G-buffer roles, shadow modes and filter kinds. The
// values are the numbers the renderer, the shader manager, the preferences
// and saved settings use, so they never change.
#pragma once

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

// Render flags: bit i of the renderer's flag mask (isRenderFlag(i)).
namespace GLES2RenderFlag {
constexpr int kShadows = 0;          // the shadow map pass and shadowed drawing
constexpr int kPhysics = 1;          // the world steps its physics (read by the game)
constexpr int kDebugViews = 2;       // the debug texture views over the picture
constexpr int kDeferred = 3;         // deferred shading through the G-buffer
constexpr int kSSAO = 4;             // screen-space ambient occlusion
constexpr int kDeferredDiffuse = 5;  // the lit colour in the deferred composition
constexpr int kDeferredAlbedo = 6;   // the material colour in the deferred composition
constexpr int kDepthOfField = 7;     // depth of field
constexpr int kDeferredLighting = 8; // the lamps' light and the glow of the deferred picture
constexpr int kLightingPanel = 9;    // on while the lighting panel shows; the renderer reads nothing of it
constexpr int kWaterReflection = 10; // the water reflection pass
// Flags kFirstGL3..kLastGL3 count only with GL 3 or later.
constexpr int kFirstGL3 = kDeferred;
constexpr int kLastGL3 = kDeferredLighting;
} // namespace GLES2RenderFlag

// Program ids of the shader manager.
namespace GLES2ShaderId {
constexpr int kMinimum = 0; // draws a texture as it is (frame-buffer copies, the display)
constexpr int kGouraud = 1; // the default program
constexpr int kPhong = 2;
constexpr int kDepthColor = 3;
constexpr int kShadowDepth = 4; // the light's depth into the shadow map
constexpr int kMultiTextureRGB = 6;
constexpr int kVertexTexture = 7;
constexpr int kWaterWave = 8;
constexpr int kWaterReflect = 9;
constexpr int kGouraudNoClip = 10;   // Gouraud without the clip test
constexpr int kGouraudNoShadow = 11; // Gouraud without the clip test and the shadow lookup
constexpr int kVertexTexturePlain = 12;
constexpr int kGBuffer = 401;
constexpr int kDeferredLighting = 402;
constexpr int kDeferredFinal = 403;
constexpr int kGlow = 500;
constexpr int kBlur = 501;
constexpr int kPaint = 502;
constexpr int kFillColor = 503; // one colour: fills, stencil content, cursors and markers
constexpr int kCombineTexture = 504;
constexpr int kSSAO = 505;
constexpr int kSSAOBlur = 506;
constexpr int kDepthOfField = 507;
constexpr int kDebugView = 600;
} // namespace GLES2ShaderId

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
