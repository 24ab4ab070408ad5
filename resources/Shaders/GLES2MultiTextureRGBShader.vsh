#version 100
#define APP_VERTEX_SHADER 1
APP_INCLUDE_FILE "GLES2ShaderCommon.glsl"
// Terrain program: per-vertex lighting as the default program, the world
// height for the fragment's layer blend, and texture coordinates passed
// through the texture RGB-position matrix (identity unless a terrain sets it).
varying vec2 v_texcoord;
varying vec3 v_lightScale;
varying vec3 v_lightAdd;
varying vec3 v_ambientScale;
varying vec3 v_ambientAdd;
varying vec3 v_eyePosition;
varying vec3 v_worldPosition;

void main()
{
    vec3 eyePosition = (u_modelviewMatrix * a_position).xyz;
    vec3 eyeNormal = (u_transposeInvertModelViewMatrix * vec4(a_normal, 0.0)).xyz;
    appLightingWithAmbient(eyePosition, eyeNormal, v_lightScale, v_lightAdd, v_ambientScale, v_ambientAdd);
    v_eyePosition = eyePosition;
    v_texcoord = (u_textureRGBPositionMatrix * u_textureMatrix * vec4(a_texcoord, 0.0, 1.0)).xy;
    v_worldPosition = (u_modelMatrix * a_position).xyz;
    appClipDistances(v_worldPosition);
    gl_Position = u_modelviewProjectionMatrix * a_position;
}
