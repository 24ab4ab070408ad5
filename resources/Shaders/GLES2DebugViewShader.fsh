#version 100
APP_INCLUDE_FILE "GLES2ShaderCommon.glsl"
// Debug view program: shows the texture on unit 0 opaque, tinted by the
// colour. A G-buffer attachment is decoded into visible colours first: normals
// from -1..1, positions from -100..100 and depth are brought into 0..1;
// diffuse and albedo are shown as stored.
varying vec2 v_texcoord;

uniform int u_debugview_decode_position;
uniform int u_debugview_decode_normal;
uniform int u_debugview_decode_depth;
uniform int u_debugview_decode_diffuse;
uniform int u_debugview_decode_albedo;

void main()
{
    vec3 texel = texture2D(u_texture_unit[0], v_texcoord).rgb;
    if (u_debugview_decode_normal != 0) {
        texel = texel * 0.5 + 0.5;
    } else if (u_debugview_decode_position != 0) {
        texel = clamp(texel * 0.005 + 0.5, 0.0, 1.0);
    } else if (u_debugview_decode_depth != 0) {
        texel = vec3(clamp(texel.r, 0.0, 1.0));
    } else if (u_debugview_decode_diffuse != 0 || u_debugview_decode_albedo != 0) {
        texel = clamp(texel, 0.0, 1.0);
    }
    gl_FragColor = vec4(texel * u_color.rgb, 1.0);
}
