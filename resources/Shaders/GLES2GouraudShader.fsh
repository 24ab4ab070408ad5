#version 100
APP_INCLUDE_FILE "GLES2ShaderCommon.glsl"
// Gouraud program: the interpolated lighting applied to the base colour.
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
    vec3 lit = appIsInShadow(v_eyePosition) ? base.rgb * v_ambientScale + v_ambientAdd
                                            : base.rgb * v_lightScale + v_lightAdd;
    gl_FragColor = vec4(clamp(lit, 0.0, 1.0), base.a);
}
