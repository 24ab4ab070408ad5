// Gouraud program, vertex stage: fixed-function lighting per vertex. The
// programs that include it may define APP_NO_SHADOW (no shadow lookup: the
// ambient pair and the eye position are not passed on) and APP_NO_CLIP (no
// clip planes: the world position is not passed on).
varying vec2 v_texcoord;
varying vec3 v_lightScale;
varying vec3 v_lightAdd;
#ifndef APP_NO_SHADOW
varying vec3 v_ambientScale;
varying vec3 v_ambientAdd;
varying vec3 v_eyePosition;
#endif
#ifndef APP_NO_CLIP
varying vec3 v_worldPosition;
#endif

void main()
{
    vec3 eyePosition = (u_modelviewMatrix * a_position).xyz;
    vec3 eyeNormal = (u_transposeInvertModelViewMatrix * vec4(a_normal, 0.0)).xyz;
#ifdef APP_NO_SHADOW
    appLighting(eyePosition, eyeNormal, v_lightScale, v_lightAdd);
#else
    appLightingWithAmbient(eyePosition, eyeNormal, v_lightScale, v_lightAdd, v_ambientScale, v_ambientAdd);
    v_eyePosition = eyePosition;
#endif
    v_texcoord = (u_textureMatrix * vec4(a_texcoord, 0.0, 1.0)).xy;
#ifndef APP_NO_CLIP
    v_worldPosition = (u_modelMatrix * a_position).xyz;
    appClipDistances(v_worldPosition);
#endif
    gl_Position = u_modelviewProjectionMatrix * a_position;
}
