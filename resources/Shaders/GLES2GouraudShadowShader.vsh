#version 100
#define APP_VERTEX_SHADER 1
#define APP_NO_CLIP 1
APP_INCLUDE_FILE "GLES2ShaderCommon.glsl"
// The default program for frames without clip planes: the same lighting and
// shadow, no clip test.
APP_INCLUDE_FILE "GLES2GouraudVertex.glsl"
