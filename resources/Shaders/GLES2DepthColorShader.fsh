#version 100
APP_INCLUDE_FILE "GLES2ShaderCommon.glsl"
// Depth colour program: grey level = eye depth / u_depthColorZfar (0 near, 1 far).
varying float v_depth;

void main()
{
    float depth = u_depthColorZfar > 0.0 ? clamp(v_depth / u_depthColorZfar, 0.0, 1.0) : 1.0;
    gl_FragColor = vec4(depth, depth, depth, 1.0);
}
