#version 100
#define APP_VERTEX_SHADER 1
APP_INCLUDE_FILE "GLES2ShaderCommon.glsl"
// Fill colour program: transformed position only.
void main()
{
    gl_Position = u_modelviewProjectionMatrix * a_position;
}
