#version 100
#define APP_VERTEX_SHADER 1
APP_INCLUDE_FILE "GLES2ShaderCommon.glsl"
// Editable terrain program: the flat grid is lifted by the height texture.
// Channel 0 of the texel under a vertex (column from x, row from z, both
// clamped to the texture) gives the height above the bottom of the range:
// size.y * c. The normal comes from the neighbouring texels.
uniform vec3 u_vtf_width;
uniform vec2 u_vtf_mesh_width;
uniform vec3 u_vtf_min_pos;
uniform int u_vtf_sampler_unit;

varying vec2 v_texcoord;
varying vec3 v_lightScale;
varying vec3 v_lightAdd;
varying vec3 v_ambientScale;
varying vec3 v_ambientAdd;
varying vec3 v_eyePosition;
varying vec3 v_worldPosition;
varying vec3 v_localPosition;

#if __VERSION__ >= 130
float vtfTexel(ivec2 texel)
{
    if (u_vtf_sampler_unit == 0) return texelFetch(u_texture_unit[0], texel, 0).r;
    if (u_vtf_sampler_unit == 1) return texelFetch(u_texture_unit[1], texel, 0).r;
    if (u_vtf_sampler_unit == 2) return texelFetch(u_texture_unit[2], texel, 0).r;
    if (u_vtf_sampler_unit == 3) return texelFetch(u_texture_unit[3], texel, 0).r;
    if (u_vtf_sampler_unit == 4) return texelFetch(u_texture_unit[4], texel, 0).r;
    if (u_vtf_sampler_unit == 5) return texelFetch(u_texture_unit[5], texel, 0).r;
    if (u_vtf_sampler_unit == 6) return texelFetch(u_texture_unit[6], texel, 0).r;
    if (u_vtf_sampler_unit == 7) return texelFetch(u_texture_unit[7], texel, 0).r;
    return 0.0;
}

ivec2 vtfTextureSize()
{
    if (u_vtf_sampler_unit == 0) return textureSize(u_texture_unit[0], 0);
    if (u_vtf_sampler_unit == 1) return textureSize(u_texture_unit[1], 0);
    if (u_vtf_sampler_unit == 2) return textureSize(u_texture_unit[2], 0);
    if (u_vtf_sampler_unit == 3) return textureSize(u_texture_unit[3], 0);
    if (u_vtf_sampler_unit == 4) return textureSize(u_texture_unit[4], 0);
    if (u_vtf_sampler_unit == 5) return textureSize(u_texture_unit[5], 0);
    if (u_vtf_sampler_unit == 6) return textureSize(u_texture_unit[6], 0);
    if (u_vtf_sampler_unit == 7) return textureSize(u_texture_unit[7], 0);
    return ivec2(1, 1);
}

// The height (0..1) of the texel under a local (x, z): column from x, row
// from z, as the height queries choose it.
float vtfHeightAt(vec2 local, ivec2 size)
{
    vec2 t = (local - u_vtf_min_pos.xz) / max(u_vtf_width.xz, vec2(0.0001));
    ivec2 texel = ivec2(floor(t * vec2(size)));
    texel = clamp(texel, ivec2(0), size - ivec2(1));
    return vtfTexel(texel);
}
#endif

void main()
{
    vec4 position = a_position;
    vec3 normal = a_normal;
#if __VERSION__ >= 130
    if (u_vtf_sampler_unit >= 0 && u_vtf_sampler_unit < 8) {
        ivec2 size = vtfTextureSize();
        vec2 step = u_vtf_width.xz / vec2(size);
        float h = vtfHeightAt(position.xz, size);
        float hx0 = vtfHeightAt(position.xz - vec2(step.x, 0.0), size);
        float hx1 = vtfHeightAt(position.xz + vec2(step.x, 0.0), size);
        float hz0 = vtfHeightAt(position.xz - vec2(0.0, step.y), size);
        float hz1 = vtfHeightAt(position.xz + vec2(0.0, step.y), size);
        position.y = u_vtf_width.y * h;
        vec3 dx = vec3(2.0 * step.x, u_vtf_width.y * (hx1 - hx0), 0.0);
        vec3 dz = vec3(0.0, u_vtf_width.y * (hz1 - hz0), 2.0 * step.y);
        normal = normalize(cross(dz, dx));
    }
#endif
    vec3 eyePosition = (u_modelviewMatrix * position).xyz;
    vec3 eyeNormal = (u_transposeInvertModelViewMatrix * vec4(normal, 0.0)).xyz;
    appLightingWithAmbient(eyePosition, eyeNormal, v_lightScale, v_lightAdd, v_ambientScale, v_ambientAdd);
    v_eyePosition = eyePosition;
    v_texcoord = (u_textureMatrix * vec4(a_texcoord, 0.0, 1.0)).xy;
    v_worldPosition = (u_modelMatrix * position).xyz;
    appClipDistances(v_worldPosition);
    v_localPosition = position.xyz;
    gl_Position = u_modelviewProjectionMatrix * position;
}
