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

// The sky over the whole view (u_waterreflect_sky on): the sky sphere
// (centred on the world's origin, radius u_waterreflect_sky_eye.w) where the
// ray from the eye (u_waterreflect_sky_eye.xyz) through this pixel leaves
// it, coloured as the sphere's own texture coordinates colour it: each
// hemisphere a disc, the pole at the middle, its rim at the equator
// (u_waterreflect_sky_disc: the texture scale and the disc's rim factor).
// Where that point lies beyond the far plane the sphere is cut away.
uniform int u_waterreflect_sky;
uniform vec4 u_waterreflect_sky_eye;
uniform vec2 u_waterreflect_sky_disc;
varying vec4 v_skyFar;

vec4 skyColor()
{
    vec3 eye = u_waterreflect_sky_eye.xyz;
    float radius = u_waterreflect_sky_eye.w;
    vec3 toFar = v_skyFar.xyz / v_skyFar.w - eye;
    float farDistance = length(toFar);
    vec3 d = toFar / max(farDistance, 1e-20);
    float b = dot(eye, d);
    float c = dot(eye, eye) - radius * radius;
    float t = -b + sqrt(max(b * b - c, 0.0));
    if (t > farDistance) {
        discard;
    }
    vec3 p = eye + d * t;
    if (appIsClipped(p)) {
        discard;
    }
    vec3 n = p / radius;
    const float pi = 3.14159265358979;
    float polar = acos(clamp(n.y, -1.0, 1.0));
    polar = min(polar, pi - polar);
    float rho = (polar / pi) * 0.5 * (1.0 + u_waterreflect_sky_disc.y);
    float across = length(n.xz);
    vec2 around = across > 0.0 ? n.xz / across : vec2(0.0, 1.0);
    vec2 texcoord = vec2(0.5) - rho * around / u_waterreflect_sky_disc.x;
    vec4 base = appBaseColor(texcoord);
    return vec4(clamp(base.rgb, 0.0, 1.0), base.a);
}

void main()
{
    if (u_waterreflect_sky != 0) {
        gl_FragColor = skyColor();
        return;
    }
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
