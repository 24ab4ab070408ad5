#version 100
APP_INCLUDE_FILE "GLES2ShaderCommon.glsl"
// Shadow map program: the window depth, also written as colour.
void main()
{
    gl_FragColor = vec4(gl_FragCoord.z, gl_FragCoord.z, gl_FragCoord.z, 1.0);
}
