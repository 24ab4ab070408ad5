#version 100
#define APP_VERTEX_SHADER 1
APP_INCLUDE_FILE "GLES2ShaderCommon.glsl"
// Water reflection program: the scene lit per vertex as the default program
// lights it, with the world position kept for the clip planes.
varying vec2 v_texcoord;
varying vec3 v_lightScale;
varying vec3 v_lightAdd;
varying vec3 v_ambientScale;
varying vec3 v_ambientAdd;
varying vec3 v_eyePosition;
varying vec3 v_worldPosition;

void main()
{
    vec4 world = u_modelMatrix * a_position;
    vec3 eyePosition = (u_modelviewMatrix * a_position).xyz;
    vec3 eyeNormal = (u_transposeInvertModelViewMatrix * vec4(a_normal, 0.0)).xyz;
    appLightingWithAmbient(eyePosition, eyeNormal, v_lightScale, v_lightAdd, v_ambientScale, v_ambientAdd);
    v_eyePosition = eyePosition;
    v_worldPosition = world.xyz;
    appClipDistances(v_worldPosition);
    v_texcoord = (u_textureMatrix * vec4(a_texcoord, 0.0, 1.0)).xy;
    gl_Position = u_modelviewProjectionMatrix * a_position;
}
