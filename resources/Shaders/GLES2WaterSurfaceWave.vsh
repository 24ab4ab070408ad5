#version 100
#define APP_VERTEX_SHADER 1
APP_INCLUDE_FILE "GLES2ShaderCommon.glsl"
// Water surface program: the plane rolls in slow waves along x + z; the
// scrolled texture coordinate, the unscrolled one (for the effect maps), the
// world position and the lighting of the default program go on to the
// fragment stage.
uniform float u_waterwave_time;
uniform float u_waterwave_mesh_width;
uniform float u_waterwave_a;
uniform float u_waterwave_k;

// The ground the water lies in, when the water's grid is the ground's cell
// for cell: its height texture's unit (-1: none), its rectangle (min x,
// min z, size x, size z), its base height, height range and the water's
// highest wave. Both surfaces run straight between the same corners, so
// the water's triangles are cut where the ground stands above that wave,
// where the ground hides them, before any of their pixels are shaded.
uniform int u_waterwave_ground_unit;
uniform vec4 u_waterwave_ground_rect;
uniform vec3 u_waterwave_ground_level;

varying vec2 v_texcoord;
varying vec2 v_mapTexcoord;
varying vec3 v_worldPosition;
varying vec3 v_lightScale;
varying vec3 v_lightAdd;

#if __VERSION__ >= 130
float groundTexel(ivec2 texel)
{
    if (u_waterwave_ground_unit == 0) return texelFetch(u_texture_unit[0], texel, 0).r;
    if (u_waterwave_ground_unit == 1) return texelFetch(u_texture_unit[1], texel, 0).r;
    if (u_waterwave_ground_unit == 2) return texelFetch(u_texture_unit[2], texel, 0).r;
    if (u_waterwave_ground_unit == 3) return texelFetch(u_texture_unit[3], texel, 0).r;
    if (u_waterwave_ground_unit == 4) return texelFetch(u_texture_unit[4], texel, 0).r;
    if (u_waterwave_ground_unit == 5) return texelFetch(u_texture_unit[5], texel, 0).r;
    if (u_waterwave_ground_unit == 6) return texelFetch(u_texture_unit[6], texel, 0).r;
    if (u_waterwave_ground_unit == 7) return texelFetch(u_texture_unit[7], texel, 0).r;
    return 0.0;
}

ivec2 groundTextureSize()
{
    if (u_waterwave_ground_unit == 0) return textureSize(u_texture_unit[0], 0);
    if (u_waterwave_ground_unit == 1) return textureSize(u_texture_unit[1], 0);
    if (u_waterwave_ground_unit == 2) return textureSize(u_texture_unit[2], 0);
    if (u_waterwave_ground_unit == 3) return textureSize(u_texture_unit[3], 0);
    if (u_waterwave_ground_unit == 4) return textureSize(u_texture_unit[4], 0);
    if (u_waterwave_ground_unit == 5) return textureSize(u_texture_unit[5], 0);
    if (u_waterwave_ground_unit == 6) return textureSize(u_texture_unit[6], 0);
    if (u_waterwave_ground_unit == 7) return textureSize(u_texture_unit[7], 0);
    return ivec2(1, 1);
}

// How far the ground at this corner lies below the highest wave (negative
// where it stands above). The ground's corner takes the texel under it; a
// corner on the edge between texels takes the lowest of them, however the
// ground's own program rounds.
float groundClearance(vec4 position)
{
    if (u_waterwave_ground_unit < 0 || u_waterwave_ground_unit >= 8) {
        return 1.0;
    }
    ivec2 size = groundTextureSize();
    vec2 t = ((u_modelMatrix * position).xz - u_waterwave_ground_rect.xy) /
             max(u_waterwave_ground_rect.zw, vec2(0.0001)) * vec2(size);
    ivec2 low = clamp(ivec2(floor(t - vec2(0.001))), ivec2(0), size - ivec2(1));
    ivec2 high = clamp(ivec2(floor(t + vec2(0.001))), ivec2(0), size - ivec2(1));
    float h = min(min(groundTexel(low), groundTexel(high)),
                  min(groundTexel(ivec2(low.x, high.y)), groundTexel(ivec2(high.x, low.y))));
    return u_waterwave_ground_level.z - (u_waterwave_ground_level.x + u_waterwave_ground_level.y * h);
}
#endif

void main()
{
    // One wave every 2 / (k * mesh width) units; a full period every 0.05
    // of the wave time.
    float phase = u_waterwave_k * u_waterwave_mesh_width * (a_position.x + a_position.z) +
                  u_waterwave_time * 40.0 * u_waterwave_k;
    vec4 position = a_position;
    position.y += u_waterwave_a * 0.2 * sin(phase);
    vec3 eyePosition = (u_modelviewMatrix * position).xyz;
    vec3 eyeNormal = (u_transposeInvertModelViewMatrix * vec4(a_normal, 0.0)).xyz;
    appLighting(eyePosition, eyeNormal, v_lightScale, v_lightAdd);
    v_worldPosition = (u_modelMatrix * position).xyz;
    v_texcoord = (u_textureMatrix * vec4(a_texcoord, 0.0, 1.0)).xy;
    v_mapTexcoord = a_texcoord;
    gl_Position = u_modelviewProjectionMatrix * position;
#if __VERSION__ >= 130
    gl_ClipDistance[0] = groundClearance(a_position);
#endif
}
