#version 100
APP_INCLUDE_FILE "GLES2ShaderCommon.glsl"
// Minimum program: the current colour, textured while GL_TEXTURE_2D is on.
varying vec2 v_texcoord;

void main()
{
    gl_FragColor = appBaseColor(v_texcoord);
}
