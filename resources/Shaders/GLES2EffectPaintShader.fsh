#version 100
APP_INCLUDE_FILE "GLES2ShaderCommon.glsl"
// Paint program: the brush texture, placed by its texture matrix, times the
// brush colour. How it meets the picture underneath is the blend state's
// business, set by the paint filter.
uniform int u_paint_brush_texture_unit;
uniform int u_paint_brush_mode;
uniform vec4 u_paint_brush_color;
uniform mat4 u_paint_brush_texture_matrix;

varying vec2 v_texcoord;

void main()
{
    vec2 texcoord = (u_paint_brush_texture_matrix * vec4(v_texcoord, 0.0, 1.0)).xy;
    gl_FragColor = appTextureAt(u_paint_brush_texture_unit, texcoord) * u_paint_brush_color;
}
