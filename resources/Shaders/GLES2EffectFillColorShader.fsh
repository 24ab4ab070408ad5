#version 100
APP_INCLUDE_FILE "GLES2ShaderCommon.glsl"
// Fill colour program: every fragment gets u_fill_color.

void main()
{
    gl_FragColor = u_fill_color;
}
