#version 100
APP_INCLUDE_FILE "GLES2ShaderCommon.glsl"
// Deferred lighting program: the light one light volume adds to the surface
// points it covers. Position and normal come from the G-buffer at this
// pixel; the light is a point, spot or directional light in world space. A
// point or spot light fades with its attenuation and reaches nothing beyond
// four attenuation distances (the volume's radius); a spot light lights only
// inside its cone. Pixels without a surface get nothing.
uniform LightParam u_deferred_lighting_lightParam;
uniform float u_deferred_lighting_attenuationDistance;
uniform float u_deferred_lighting_spotDirectionCosTheata;
uniform int u_gbuffer_position_texture_unit;
uniform int u_gbuffer_normal_texture_unit;

void main()
{
    vec2 texcoord = appScreenTexcoord();
    vec3 normal = appTextureAt(u_gbuffer_normal_texture_unit, texcoord).xyz;
    if (dot(normal, normal) < 0.25 || u_deferred_lighting_lightParam.enabled < 0.5) {
        discard;
    }
    normal = normalize(normal);
    vec3 position = appTextureAt(u_gbuffer_position_texture_unit, texcoord).xyz;
    vec4 lightPosition = u_deferred_lighting_lightParam.position;
    vec3 l;
    float attenuation = 1.0;
    if (lightPosition.w == 0.0) {
        l = normalize(lightPosition.xyz);
    } else {
        vec3 toLight = lightPosition.xyz / lightPosition.w - position;
        float d = length(toLight);
        l = d > 0.0 ? toLight / d : normal;
        float k = u_deferred_lighting_lightParam.constantAttenuation +
                  u_deferred_lighting_lightParam.linearAttenuation * d +
                  u_deferred_lighting_lightParam.quadraticAttenuation * d * d;
        attenuation = k > 0.0 ? 1.0 / k : 1.0;
        float reach = 4.0 * u_deferred_lighting_attenuationDistance;
        if (reach > 0.0) {
            attenuation *= 1.0 - smoothstep(0.75 * reach, reach, d);
        }
        float cosTheta = u_deferred_lighting_spotDirectionCosTheata;
        vec3 spotDirection = u_deferred_lighting_lightParam.spotDirection;
        if (cosTheta < 1.0 && dot(spotDirection, spotDirection) > 0.0) {
            float spotCos = dot(-l, normalize(spotDirection));
            attenuation *= spotCos < cosTheta ? 0.0
                                              : pow(max(spotCos, 0.0), u_deferred_lighting_lightParam.spotExponent);
        }
    }
    float nDotL = max(dot(normal, l), 0.0);
    vec3 light = u_deferred_lighting_lightParam.diffuse.rgb * (nDotL * attenuation) +
                 u_deferred_lighting_lightParam.ambient.rgb * attenuation;
    gl_FragColor = vec4(clamp(light, 0.0, 1.0), 1.0);
}
