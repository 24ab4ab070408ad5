#version 100
APP_INCLUDE_FILE "GLES2ShaderCommon.glsl"
// Phong program: fixed-function lighting per fragment.
varying vec2 v_texcoord;
varying vec3 v_eyePosition;
varying vec3 v_eyeNormal;
varying vec3 v_worldPosition;

void main()
{
    if (appIsClipped(v_worldPosition)) {
        discard;
    }
    vec3 scale;
    vec3 add;
    vec3 ambientScale;
    vec3 ambientAdd;
    appLightingWithAmbient(v_eyePosition, v_eyeNormal, scale, add, ambientScale, ambientAdd);
    if (appIsInShadow(v_eyePosition)) {
        scale = ambientScale;
        add = ambientAdd;
    }
    vec4 base = appBaseColor(v_texcoord);
    gl_FragColor = vec4(clamp(base.rgb * scale + add, 0.0, 1.0), base.a);
}
