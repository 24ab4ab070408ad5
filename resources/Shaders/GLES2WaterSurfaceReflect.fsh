#version 100
APP_INCLUDE_FILE "GLES2ShaderCommon.glsl"
// Water reflection program: what an enabled clip plane cuts away (in the
// mirrored picture, everything under the water line) is dropped; the rest
// is lit as the default program lights it.
varying vec2 v_texcoord;
varying vec3 v_lightScale;
varying vec3 v_lightAdd;
varying vec3 v_ambientScale;
varying vec3 v_ambientAdd;
varying vec3 v_eyePosition;
varying vec3 v_worldPosition;

void main()
{
    if (appIsClipped(v_worldPosition)) {
        discard;
    }
    vec4 base = appBaseColor(v_texcoord);
    vec3 scale = v_lightScale;
    vec3 add = v_lightAdd;
    if (appIsInShadow(v_eyePosition)) {
        scale = v_ambientScale;
        add = v_ambientAdd;
    }
    gl_FragColor = vec4(clamp(base.rgb * scale + add, 0.0, 1.0), base.a);
}
