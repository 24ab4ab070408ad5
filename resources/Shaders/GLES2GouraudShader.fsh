#version 100
APP_INCLUDE_FILE "GLES2ShaderCommon.glsl"
// Gouraud program: the interpolated lighting applied to the base colour.
APP_INCLUDE_FILE "GLES2GouraudFragment.glsl"
