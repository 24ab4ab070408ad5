#version 100
APP_INCLUDE_FILE "GLES2ShaderCommon.glsl"
// Terrain program: the layers of the bound composite texture (three RGB
// strips stacked along t; its unit in u_intnumArray[4], the number of names
// in [1], the terrain's texture mode in [2]) blended by world height.
// Mode 4: layer k takes over from layer k - 1 around height boundary k
// (k = 1, 2) over a band of the fourth boundary value; the lowest layer also
// covers everything below the first boundary. Mode 3: the lowest layer at the
// coordinates the texture RGB-position matrix gave. Without a composite the
// program draws like the default one.
varying vec2 v_texcoord;
varying vec3 v_lightScale;
varying vec3 v_lightAdd;
varying vec3 v_ambientScale;
varying vec3 v_ambientAdd;
varying vec3 v_eyePosition;
varying vec3 v_worldPosition;

const float kStripCount = 3.0;
// Keeps a strip's samples off its neighbours under linear filtering.
const float kStripMargin = 1.0 / 512.0;

vec4 appStripColor(int unit, vec2 t, float strip)
{
    float v = clamp(t.y, kStripMargin, 1.0 - kStripMargin);
    return appTextureAt(unit, vec2(t.x, (strip + v) / kStripCount));
}

vec4 appTerrainColor(vec2 texcoord, float height)
{
    int unit = u_intnumArray[4];
    if (unit < 0 || u_enableCapArray[2] == 0) {
        return appBaseColor(texcoord);
    }
    if (u_intnumArray[2] == 3) {
        return u_color * appStripColor(unit, clamp(texcoord, 0.0, 1.0), 0.0);
    }
    vec2 t = fract(texcoord);
    int layers = u_intnumArray[1];
    vec4 b = u_multiTexture_height_boundary;
    float band = max(b.w, 0.0001);
    vec4 color = appStripColor(unit, t, 0.0);
    if (layers > 1) {
        color = mix(color, appStripColor(unit, t, 1.0), smoothstep(b.y - band * 0.5, b.y + band * 0.5, height));
    }
    if (layers > 2) {
        color = mix(color, appStripColor(unit, t, 2.0), smoothstep(b.z - band * 0.5, b.z + band * 0.5, height));
    }
    return u_color * color;
}

void main()
{
    if (appIsClipped(v_worldPosition)) {
        discard;
    }
    vec4 base = appTerrainColor(v_texcoord, v_worldPosition.y);
    vec3 lit = appIsInShadow(v_eyePosition) ? base.rgb * v_ambientScale + v_ambientAdd
                                            : base.rgb * v_lightScale + v_lightAdd;
    gl_FragColor = vec4(clamp(lit, 0.0, 1.0), base.a);
}
