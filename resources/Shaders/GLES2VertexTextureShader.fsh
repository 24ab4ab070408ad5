#version 100
#define APP_GBUFFER_OUTPUTS 1
APP_INCLUDE_FILE "GLES2ShaderCommon.glsl"
APP_INCLUDE_FILE "GLES2VertexTextureFragment.glsl"
