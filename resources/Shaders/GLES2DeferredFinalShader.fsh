#version 100
APP_INCLUDE_FILE "GLES2ShaderCommon.glsl"
// Deferred final program: the picture composed from the deferred buffers,
// each read at this pixel and left out when its unit is -1.
//   diffuse (the lit colour of the G-buffer) is the picture; without it the
//     albedo stands in, unlit;
//   lighting (the light pass) adds its light, tinted by the albedo (-1 by
//     day, when the light pass draws no lamp and its buffer is black);
//   occlusion (SSAO) darkens it;
//   emission (the blurred glow) brightens it where the glow reaches beyond
//     the picture.
uniform int u_deferred_final_albedo_texture_unit;
uniform int u_deferred_final_diffuse_texture_unit;
uniform int u_deferred_final_lighting_texture_unit;
uniform int u_deferred_final_ssao_texture_unit;
uniform int u_deferred_final_emission_texture_unit;

varying vec2 v_texcoord;

void main()
{
    vec2 texcoord = appScreenTexcoord();
    bool hasAlbedo = u_deferred_final_albedo_texture_unit >= 0;
    bool hasDiffuse = u_deferred_final_diffuse_texture_unit >= 0;
    bool hasLighting = u_deferred_final_lighting_texture_unit >= 0;
    // The albedo is read only where it shows: in place of the diffuse or
    // under the light pass's light.
    vec3 albedo = vec3(1.0);
    if (hasAlbedo && (hasLighting || !hasDiffuse)) {
        albedo = appTextureAt(u_deferred_final_albedo_texture_unit, texcoord).rgb;
    }
    vec3 colour = vec3(0.0);
    if (hasDiffuse) {
        colour = appTextureAt(u_deferred_final_diffuse_texture_unit, texcoord).rgb;
    } else if (hasAlbedo) {
        colour = albedo;
    }
    if (hasLighting) {
        colour += albedo * appTextureAt(u_deferred_final_lighting_texture_unit, texcoord).rgb;
    }
    if (u_deferred_final_ssao_texture_unit >= 0) {
        colour *= appTextureAt(u_deferred_final_ssao_texture_unit, texcoord).r;
    }
    if (u_deferred_final_emission_texture_unit >= 0) {
        vec3 glow = appTextureAt(u_deferred_final_emission_texture_unit, texcoord).rgb;
        colour += max(glow - colour, vec3(0.0)) * 0.5;
    }
    gl_FragColor = vec4(clamp(colour, 0.0, 1.0), 1.0);
}
