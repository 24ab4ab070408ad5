#version 100
APP_INCLUDE_FILE "GLES2ShaderCommon.glsl"
// APP_INCLUDE_FILE "GLES2ShaderCommon.glsl"
APP_INCLUDE_FILE "../outside.glsl"
void main() { gl_Position = vec4(0.0); }
