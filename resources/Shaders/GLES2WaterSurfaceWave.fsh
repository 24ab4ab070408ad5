#version 100
#define APP_GBUFFER_OUTPUTS 1
APP_INCLUDE_FILE "GLES2ShaderCommon.glsl"
// Water surface program: the node texture under the scrolled texture matrix,
// mixed with the reflection picture (a screen-sized texture) shifted by the
// distortion map as the wave time runs, brightened where the normal map
// turns the surface toward the camera. A unit of -1 drops its term.
uniform float u_waterwave_time;
uniform float u_waterwave_alpha;
uniform int u_waterwave_reflect_texture_unit;
uniform int u_waterwave_normal_texture_unit;
uniform int u_waterwave_dudvmap_texture_unit;
uniform vec3 u_waterwave_camera_position;
uniform vec3 u_waterwave_camera_vec;

varying vec2 v_texcoord;
varying vec2 v_mapTexcoord;
varying vec3 v_worldPosition;
varying vec3 v_lightScale;
varying vec3 v_lightAdd;

void main()
{
    vec4 base = appBaseColor(v_texcoord);
    vec3 colour = clamp(base.rgb * v_lightScale + v_lightAdd, 0.0, 1.0);

    // Two drifting reads of the distortion map give the ripple offset.
    vec2 drift = vec2(u_waterwave_time * 6.0, u_waterwave_time * 4.0);
    vec2 offset = vec2(0.0);
    if (u_waterwave_dudvmap_texture_unit >= 0) {
        vec2 d1 = appTextureAt(u_waterwave_dudvmap_texture_unit, v_mapTexcoord * 6.0 + drift).rg;
        vec2 d2 = appTextureAt(u_waterwave_dudvmap_texture_unit, v_mapTexcoord * 6.0 - drift.yx).rg;
        offset = (d1 + d2 - 1.0) * 0.015;
    }

    // Surface normal in world space: straight up, tilted by the normal map.
    vec3 normal = vec3(0.0, 1.0, 0.0);
    if (u_waterwave_normal_texture_unit >= 0) {
        vec3 n = appTextureAt(u_waterwave_normal_texture_unit, v_mapTexcoord * 6.0 + drift + offset).rgb;
        normal = normalize(vec3(n.r * 2.0 - 1.0, n.b * 2.0 - 1.0 + 1.5, n.g * 2.0 - 1.0));
    }

    if (u_waterwave_reflect_texture_unit >= 0) {
        // The mirrored camera stands upright under the water: its picture is
        // this one's upside down, so a pixel reads its mirror row.
        vec2 mirrored = appScreenTexcoord();
        mirrored.y = 1.0 - mirrored.y;
        // The reflection is half the picture's size and wraps round at its
        // edges: a read stays three quarters of its texel inside them, where
        // the filtered read takes nothing from the other side.
        vec2 inset = min(1.5 / max(u_frameBufferSize, vec2(1.0)), vec2(0.5));
        vec2 screen = clamp(mirrored + offset + normal.xz * 0.01, inset, 1.0 - inset);
        // Water mirrors a little darker and bluer than what it shows, and
        // more of it toward the horizon than straight down.
        vec3 reflection = appTextureAt(u_waterwave_reflect_texture_unit, screen).rgb * vec3(0.88, 0.92, 0.96);
        vec3 toEye = u_waterwave_camera_position - v_worldPosition;
        float down = length(toEye) > 0.0 ? abs(normalize(toEye).y) : 1.0;
        colour = mix(colour, reflection, mix(0.8, 0.6, down));
    }

    if (u_waterwave_normal_texture_unit >= 0) {
        // A glint where the surface mirrors the view ray back to the eye.
        vec3 toEye = u_waterwave_camera_position - v_worldPosition;
        vec3 view = length(toEye) > 0.0 ? normalize(toEye) : -u_waterwave_camera_vec;
        float facing = max(dot(normal, view), 0.0);
        colour += vec3(0.25) * pow(facing, 16.0);
    }
    float alpha = u_waterwave_alpha * base.a;
    appWriteFragment(vec4(clamp(colour, 0.0, 1.0), alpha), vec4(colour, alpha), v_worldPosition, normal);
}
