// Gouraud program, fragment stage: the interpolated lighting applied to the
// base colour (see GLES2GouraudVertex.glsl for the variants).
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
#ifndef APP_NO_CLIP
    if (appIsClipped(v_worldPosition)) {
        discard;
    }
#endif
    vec4 base = appBaseColor(v_texcoord);
#ifdef APP_NO_SHADOW
    vec3 lit = base.rgb * v_lightScale + v_lightAdd;
#else
    vec3 lit = appIsInShadow(v_eyePosition) ? base.rgb * v_ambientScale + v_ambientAdd
                                            : base.rgb * v_lightScale + v_lightAdd;
#endif
    gl_FragColor = vec4(clamp(lit, 0.0, 1.0), base.a);
}
