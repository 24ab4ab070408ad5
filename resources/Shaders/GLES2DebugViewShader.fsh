#version 100
APP_INCLUDE_FILE "GLES2ShaderCommon.glsl"
// Debug view program: shows the texture on unit 0 opaque, tinted by the colour.
varying vec2 v_texcoord;

void main()
{
    vec4 texel = texture2D(u_texture_unit[0], v_texcoord);
    gl_FragColor = vec4(texel.rgb * u_color.rgb, 1.0);
}
