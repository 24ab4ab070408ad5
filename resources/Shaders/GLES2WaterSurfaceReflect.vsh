#version 100
#define APP_VERTEX_SHADER 1
APP_INCLUDE_FILE "GLES2ShaderCommon.glsl"
// Water reflection program: the scene lit per vertex as the default program
// lights it, with the world position kept for the clip planes.
// While u_waterreflect_sky is on, the draw is the sky over the whole view: a
// rectangle from (-1, -1) to (1, 1) on the far plane, each corner carrying
// the world point of the far plane behind it (u_waterreflect_sky_unproject
// takes clip space to the world); the fragment stage finds the sky there.
// The clipper keeps only the part of the view whose far points lie on the
// kept side of u_waterreflect_sky_keep (a plane taken with the homogeneous
// far point): a bound on where the sky can lie above the clip plane.
uniform int u_waterreflect_sky;
uniform mat4 u_waterreflect_sky_unproject;
uniform vec4 u_waterreflect_sky_keep;
varying vec4 v_skyFar;
varying vec2 v_texcoord;
varying vec3 v_lightScale;
varying vec3 v_lightAdd;
varying vec3 v_ambientScale;
varying vec3 v_ambientAdd;
varying vec3 v_eyePosition;
varying vec3 v_worldPosition;

void main()
{
    if (u_waterreflect_sky != 0) {
        vec4 corner = vec4(a_position.xy, 1.0, 1.0);
        v_skyFar = u_waterreflect_sky_unproject * corner;
        v_texcoord = vec2(0.0);
        v_lightScale = vec3(1.0);
        v_lightAdd = vec3(0.0);
        v_ambientScale = vec3(1.0);
        v_ambientAdd = vec3(0.0);
        v_eyePosition = vec3(0.0);
        v_worldPosition = vec3(0.0);
        // The fragment stage cuts at the planes, where the sky lies.
#if __VERSION__ >= 130
        gl_ClipDistance[0] = dot(u_waterreflect_sky_keep, v_skyFar);
        gl_ClipDistance[1] = 1.0;
        gl_ClipDistance[2] = 1.0;
        gl_ClipDistance[3] = 1.0;
        gl_ClipDistance[4] = 1.0;
        gl_ClipDistance[5] = 1.0;
#endif
        gl_Position = corner;
        return;
    }
    v_skyFar = vec4(0.0);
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
