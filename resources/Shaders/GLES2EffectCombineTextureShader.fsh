#version 100
APP_INCLUDE_FILE "GLES2ShaderCommon.glsl"
// Combine program: two textures made into one. Mode 0 multiplies them,
// mode 1 adds them (clamped), any other mode copies the first.
uniform int u_combine_texture_0_unit;
uniform int u_combine_texture_1_unit;
uniform int u_combine_mode;

varying vec2 v_texcoord;

void main()
{
    vec4 a = appTextureAt(u_combine_texture_0_unit, v_texcoord);
    vec4 b = appTextureAt(u_combine_texture_1_unit, v_texcoord);
    if (u_combine_mode == 0) {
        gl_FragColor = a * b;
    } else if (u_combine_mode == 1) {
        gl_FragColor = clamp(a + b, 0.0, 1.0);
    } else {
        gl_FragColor = a;
    }
}
