#version 100
#define APP_VERTEX_SHADER 1
APP_INCLUDE_FILE "GLES2ShaderCommon.glsl"
// G-buffer program: the scene's vertices with their world position, world
// normal and the fixed-function lighting of the vertex.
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
    vec3 eyePosition = (u_modelviewMatrix * a_position).xyz;
    vec3 eyeNormal = (u_transposeInvertModelViewMatrix * vec4(a_normal, 0.0)).xyz;
    appLightingWithAmbient(eyePosition, eyeNormal, v_lightScale, v_lightAdd, v_ambientScale, v_ambientAdd);
    v_eyePosition = eyePosition;
    v_texcoord = (u_textureMatrix * vec4(a_texcoord, 0.0, 1.0)).xy;
    v_worldPosition = (u_modelMatrix * a_position).xyz;
    appClipDistances(v_worldPosition);
    v_worldNormal = (u_transposeInvertModelMatrix * vec4(a_normal, 0.0)).xyz;
    gl_Position = u_modelviewProjectionMatrix * a_position;
}
