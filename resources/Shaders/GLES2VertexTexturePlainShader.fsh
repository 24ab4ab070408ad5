#version 100
#define APP_GBUFFER_OUTPUTS 1
#define APP_TERRAIN_PLAIN 1
APP_INCLUDE_FILE "GLES2ShaderCommon.glsl"
// The terrain program for draws without grid lines, marker ring or tube cut:
// the same ground, less work a fragment.
APP_INCLUDE_FILE "GLES2VertexTextureFragment.glsl"
