#version 100
#define APP_VERTEX_SHADER 1
APP_INCLUDE_FILE "GLES2ShaderCommon.glsl"
// Blur program: the full-view rectangle with its texture coordinate.
varying vec2 v_texcoord;

void main()
{
    v_texcoord = (u_textureMatrix * vec4(a_texcoord, 0.0, 1.0)).xy;
    gl_Position = u_modelviewProjectionMatrix * a_position;
}
