#version 100
#define APP_VERTEX_SHADER 1
APP_INCLUDE_FILE "GLES2ShaderCommon.glsl"
// Phong program: eye-space position and normal for lighting per fragment.
varying vec2 v_texcoord;
varying vec3 v_eyePosition;
varying vec3 v_eyeNormal;
varying vec3 v_worldPosition;

void main()
{
    v_eyePosition = (u_modelviewMatrix * a_position).xyz;
    v_eyeNormal = (u_transposeInvertModelViewMatrix * vec4(a_normal, 0.0)).xyz;
    v_texcoord = (u_textureMatrix * vec4(a_texcoord, 0.0, 1.0)).xy;
    v_worldPosition = (u_modelMatrix * a_position).xyz;
    appClipDistances(v_worldPosition);
    gl_Position = u_modelviewProjectionMatrix * a_position;
}
