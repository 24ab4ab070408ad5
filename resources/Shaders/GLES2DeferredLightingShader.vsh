#version 100
#define APP_VERTEX_SHADER 1
APP_INCLUDE_FILE "GLES2ShaderCommon.glsl"
// Deferred lighting program: the light's volume, placed in the scene.
void main()
{
    gl_Position = u_modelviewProjectionMatrix * a_position;
}
