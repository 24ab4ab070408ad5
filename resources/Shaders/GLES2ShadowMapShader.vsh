#version 100
#define APP_VERTEX_SHADER 1
APP_INCLUDE_FILE "GLES2ShaderCommon.glsl"
// Shadow map program: position from the light's point of view.
void main()
{
    gl_Position = u_modelviewProjectionMatrix * a_position;
}
