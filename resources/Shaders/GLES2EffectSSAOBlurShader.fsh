#version 100
APP_INCLUDE_FILE "GLES2ShaderCommon.glsl"
// Occlusion blur program: the occlusion on unit 0 averaged over a square of
// u_ssao_blurSize texels around each pixel (no blur below one texel). The
// source has the size of the frame buffer drawn into.
uniform float u_ssao_blurSize;

varying vec2 v_texcoord;

void main()
{
    vec2 texcoord = appScreenTexcoord();
    int reach = int(clamp(floor(u_ssao_blurSize * 0.5), 0.0, 8.0));
    if (reach == 0) {
        gl_FragColor = vec4(texture2D(u_texture_unit[0], texcoord).rgb, 1.0);
        return;
    }
    vec2 texel = 1.0 / max(u_frameBufferSize, vec2(1.0));
    vec3 sum = vec3(0.0);
    float total = 0.0;
    for (int y = -8; y <= 8; y++) {
        for (int x = -8; x <= 8; x++) {
            if (x < -reach || x > reach || y < -reach || y > reach) {
                continue;
            }
            sum += texture2D(u_texture_unit[0], texcoord + vec2(float(x), float(y)) * texel).rgb;
            total += 1.0;
        }
    }
    gl_FragColor = vec4(sum / total, 1.0);
}
