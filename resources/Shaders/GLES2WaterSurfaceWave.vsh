#version 100
#define APP_VERTEX_SHADER 1
APP_INCLUDE_FILE "GLES2ShaderCommon.glsl"
// Water surface program: the plane rolls in slow waves along x + z; the
// scrolled texture coordinate, the unscrolled one (for the effect maps), the
// world position and the lighting of the default program go on to the
// fragment stage.
uniform float u_waterwave_time;
uniform float u_waterwave_mesh_width;
uniform float u_waterwave_a;
uniform float u_waterwave_k;

varying vec2 v_texcoord;
varying vec2 v_mapTexcoord;
varying vec3 v_worldPosition;
varying vec3 v_lightScale;
varying vec3 v_lightAdd;

void main()
{
    // One wave every 2 / (k * mesh width) units; a full period every 0.05
    // of the wave time.
    float phase = u_waterwave_k * u_waterwave_mesh_width * (a_position.x + a_position.z) +
                  u_waterwave_time * 40.0 * u_waterwave_k;
    vec4 position = a_position;
    position.y += u_waterwave_a * 0.2 * sin(phase);
    vec3 eyePosition = (u_modelviewMatrix * position).xyz;
    vec3 eyeNormal = (u_transposeInvertModelViewMatrix * vec4(a_normal, 0.0)).xyz;
    appLighting(eyePosition, eyeNormal, v_lightScale, v_lightAdd);
    v_worldPosition = (u_modelMatrix * position).xyz;
    v_texcoord = (u_textureMatrix * vec4(a_texcoord, 0.0, 1.0)).xy;
    v_mapTexcoord = a_texcoord;
    gl_Position = u_modelviewProjectionMatrix * position;
}
