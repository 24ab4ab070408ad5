#version 100
#define APP_VERTEX_SHADER 1
APP_INCLUDE_FILE "GLES2ShaderCommon.glsl"
// Gouraud program (the default): fixed-function lighting per vertex.
APP_INCLUDE_FILE "GLES2GouraudVertex.glsl"
