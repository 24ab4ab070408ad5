#version 100
APP_INCLUDE_FILE "GLES2ShaderCommon.glsl"
// Occlusion program: how much of the hemisphere above each surface point of
// the G-buffer is hidden by nearby surfaces. Samples of the kernel texture
// (non-negative offsets, growing along the kernel) are spread over the
// hemisphere around the world normal, turned by the noise vector, scaled by
// u_ssao_radius, and projected with the G-buffer camera; a probe counts as
// hidden when the surface stored at its pixel lies nearer to the eye than the
// probe and higher above the point's surface, within the radius. The result is a grey level that never
// falls below u_ssao_ambient; points without a surface are not occluded.
uniform float u_ssao_radius;
uniform float u_ssao_ambient;
uniform int u_ssao_samplingKernel_texture_unit;
uniform int u_ssao_texNoise_texture_unit;
uniform float u_ssao_kernelSize;
uniform float u_ssao_noiseSize;
uniform int u_gbuffer_position_texture_unit;
uniform int u_gbuffer_normal_texture_unit;

varying vec2 v_texcoord;

const int kMaxSamples = 32;

void main()
{
    vec2 texcoord = appScreenTexcoord();
    vec3 normal = appTextureAt(u_gbuffer_normal_texture_unit, texcoord).xyz;
    float count = min(u_ssao_kernelSize, float(kMaxSamples));
    if (dot(normal, normal) < 0.25 || count < 1.0 || u_ssao_radius <= 0.0) {
        gl_FragColor = vec4(1.0);
        return;
    }
    normal = normalize(normal);
    vec3 position = appTextureAt(u_gbuffer_position_texture_unit, texcoord).xyz;
    vec3 noise = vec3(0.0, 0.0, 1.0);
    if (u_ssao_noiseSize > 0.0) {
        noise = appTextureAt(u_ssao_texNoise_texture_unit, vec2(0.5 / u_ssao_noiseSize)).xyz * 2.0 - 1.0;
    }
    vec3 tangent = noise - normal * dot(noise, normal);
    if (dot(tangent, tangent) < 1e-4) {
        tangent = abs(normal.x) < 0.9 ? cross(normal, vec3(1.0, 0.0, 0.0)) : cross(normal, vec3(0.0, 1.0, 0.0));
    }
    tangent = normalize(tangent);
    vec3 bitangent = cross(normal, tangent);

    float depth = (u_gbuffer_viewMatrix * vec4(position, 1.0)).z;
    float stride = max(floor(u_ssao_kernelSize / count), 1.0);
    float hidden = 0.0;
    float taken = 0.0;
    for (int i = 0; i < kMaxSamples; i++) {
        if (float(i) >= count) {
            break;
        }
        float index = float(i) * stride;
        vec3 k = appTextureAt(u_ssao_samplingKernel_texture_unit, vec2((index + 0.5) / u_ssao_kernelSize, 0.5)).xyz;
        float len = length(k);
        // Kernel offsets lie in one octant: spread them over the whole hemisphere.
        vec3 d = vec3(k.xy * 2.0 - 1.0, k.z);
        d = dot(d, d) > 1e-8 ? normalize(d) * len : vec3(0.0, 0.0, len);
        vec3 probe = position + (tangent * d.x + bitangent * d.y + normal * d.z) * u_ssao_radius;
        vec4 clip = u_gbuffer_projectionViewMatrix * vec4(probe, 1.0);
        if (clip.w <= 0.0) {
            continue;
        }
        vec2 at = clip.xy / clip.w * 0.5 + 0.5;
        if (at.x < 0.0 || at.x > 1.0 || at.y < 0.0 || at.y > 1.0) {
            continue;
        }
        taken += 1.0;
        vec3 stored = appTextureAt(u_gbuffer_position_texture_unit, at).xyz;
        vec3 storedNormal = appTextureAt(u_gbuffer_normal_texture_unit, at).xyz;
        if (dot(storedNormal, storedNormal) < 0.25) {
            continue;
        }
        float storedDepth = (u_gbuffer_viewMatrix * vec4(stored, 1.0)).z;
        float sampleDepth = (u_gbuffer_viewMatrix * vec4(probe, 1.0)).z;
        // Hidden: the surface seen there is nearer to the eye and rises above
        // the probe (a flat neighbourhood never hides its own probes, however
        // coarse the G-buffer is).
        bool nearer = storedDepth >= sampleDepth + 0.02 * u_ssao_radius;
        bool above = dot(stored - position, normal) > dot(probe - position, normal) + 0.05 * u_ssao_radius;
        float near = smoothstep(0.0, 1.0, u_ssao_radius / max(abs(depth - storedDepth), 1e-4));
        hidden += nearer && above ? near : 0.0;
    }
    float open = taken > 0.0 ? 1.0 - hidden / taken : 1.0;
    float level = max(open, clamp(u_ssao_ambient, 0.0, 1.0));
    gl_FragColor = vec4(vec3(level), 1.0);
}
