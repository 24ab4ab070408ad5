#version 100
#define APP_FRAGMENT_OUTPUTS 1
APP_INCLUDE_FILE "GLES2ShaderCommon.glsl"
// G-buffer program: writes the four attachments of the G-buffer.
//   0 albedo: the base colour (current colour and texture), which the
//     forward programs light: the light pass's light is tinted by it;
//   1 position: the world position;
//   2 normal: the unit world normal;
//   3 diffuse: the lit colour as the forward program draws it (in shadow
//     while u_gbuffer_albedo_shadow is on), black while
//     u_gbuffer_albedo_diffuse is off; alpha is the base alpha.
// Lights beyond the main one reach the picture through the light pass while
// u_gbuffer_deferred_lighting is on; the renderer then draws this pass with
// the main light only.
uniform int u_gbuffer_enabled;
uniform int u_gbuffer_albedo_diffuse;
uniform int u_gbuffer_albedo_shadow;
uniform int u_gbuffer_deferred_lighting;

#if __VERSION__ >= 330
layout(location = 0) out vec4 app_GBufferAlbedo;
layout(location = 1) out vec4 app_GBufferPosition;
layout(location = 2) out vec4 app_GBufferNormal;
layout(location = 3) out vec4 app_GBufferDiffuse;
#else
#define app_GBufferAlbedo gl_FragData[0]
#define app_GBufferPosition gl_FragData[1]
#define app_GBufferNormal gl_FragData[2]
#define app_GBufferDiffuse gl_FragData[3]
#endif

varying vec2 v_texcoord;
varying vec3 v_lightScale;
varying vec3 v_lightAdd;
varying vec3 v_ambientScale;
varying vec3 v_ambientAdd;
varying vec3 v_eyePosition;
varying vec3 v_worldPosition;
varying vec3 v_worldNormal;

void main()
{
    if (appIsClipped(v_worldPosition)) {
        discard;
    }
    vec4 base = appBaseColor(v_texcoord);
    vec3 albedo = base.rgb;
    vec3 lit = vec3(0.0);
    if (u_gbuffer_albedo_diffuse != 0) {
        bool shadowed = u_gbuffer_albedo_shadow != 0 && appIsInShadow(v_eyePosition);
        lit = shadowed ? base.rgb * v_ambientScale + v_ambientAdd : base.rgb * v_lightScale + v_lightAdd;
    }
    vec3 normal = v_worldNormal;
    normal = dot(normal, normal) > 0.0 ? normalize(normal) : vec3(0.0, 1.0, 0.0);
    app_GBufferAlbedo = vec4(clamp(albedo, 0.0, 1.0), base.a);
    app_GBufferPosition = vec4(v_worldPosition, 1.0);
    app_GBufferNormal = vec4(normal, 0.0);
    app_GBufferDiffuse = vec4(clamp(lit, 0.0, 1.0), base.a);
}
