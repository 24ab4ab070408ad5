#version 100
APP_INCLUDE_FILE "GLES2ShaderCommon.glsl"
// Blur program: one direction of a separable Gaussian blur. The texture on
// unit u_blur_texture_unit is sampled along u_blur_step (in texels) out to
// u_blur_radius texels on either side; the weights fall to about 1/8 at the
// radius. A radius below one texel leaves the picture nearly as it was.
uniform float u_blur_radius;
uniform int u_blur_texture_unit;
uniform vec2 u_blur_step;

varying vec2 v_texcoord;

void main()
{
#if __VERSION__ >= 130
    vec2 texel = 1.0 / vec2(textureSize(u_texture_unit[0], 0));
#else
    vec2 texel = 1.0 / max(u_frameBufferSize, vec2(1.0));
#endif
    vec2 stride = u_blur_step * texel;
    float radius = clamp(u_blur_radius, 0.0, 32.0);
    float sigma = max(radius * 0.5, 0.3);
    float k = -0.5 / (sigma * sigma);
    vec3 sum = appTextureAt(u_blur_texture_unit, v_texcoord).rgb;
    float total = 1.0;
    for (int i = 1; i <= 32; i++) {
        float d = float(i);
        if (d > radius + 0.5) {
            break;
        }
        float w = exp(k * d * d);
        sum += w * (appTextureAt(u_blur_texture_unit, v_texcoord + stride * d).rgb +
                    appTextureAt(u_blur_texture_unit, v_texcoord - stride * d).rgb);
        total += 2.0 * w;
    }
    gl_FragColor = vec4(sum / total, 1.0);
}
