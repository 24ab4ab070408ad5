#version 100
#define APP_VERTEX_SHADER 1
APP_INCLUDE_FILE "GLES2ShaderCommon.glsl"
// Depth colour program: passes the eye-space distance along the view axis.
varying float v_depth;

void main()
{
    v_depth = -(u_modelviewMatrix * a_position).z;
    gl_Position = u_modelviewProjectionMatrix * a_position;
}
