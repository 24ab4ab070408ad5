#version 100
APP_INCLUDE_FILE "GLES2ShaderCommon.glsl"
// Depth-of-field program: the sharp picture inside the focus band and the
// blurred one outside it. A point's depth is its distance along the viewing
// direction (eye toward the look-at point) measured from the look-at point;
// between the focus limits the picture stays sharp, from there to the range
// limits it turns fully blurred. Pixels without a stored position (the
// background) keep the sharp picture, so that what lies in focus does not
// bleed into the background around it.
uniform float u_dof_range_min_z;
uniform float u_dof_range_max_z;
uniform float u_dof_range_focus_min_z;
uniform float u_dof_range_focus_max_z;
uniform vec3 u_dof_world_camera_eye_pos;
uniform vec3 u_dof_world_camera_at_pos;
uniform int u_dof_position_texture_unit;
uniform int u_dof_albedo_texture_unit;
uniform int u_dof_albedo_blur_texture_unit;

varying vec2 v_texcoord;

void main()
{
    vec2 texcoord = appScreenTexcoord();
    vec3 sharp = appTextureAt(u_dof_albedo_texture_unit, texcoord).rgb;
    vec3 blurred = appTextureAt(u_dof_albedo_blur_texture_unit, texcoord).rgb;
    vec3 position = appTextureAt(u_dof_position_texture_unit, texcoord).xyz;
    vec3 view = u_dof_world_camera_at_pos - u_dof_world_camera_eye_pos;
    float focusDistance = length(view);
    float amount = 0.0;
    if (focusDistance > 0.0 && position != vec3(0.0)) {
        float z = dot(position - u_dof_world_camera_eye_pos, view / focusDistance) - focusDistance;
        float low = u_dof_range_focus_min_z;
        float high = u_dof_range_focus_max_z;
        if (z < low) {
            amount = clamp((low - z) / max(low - u_dof_range_min_z, 1e-4), 0.0, 1.0);
        } else if (z > high) {
            amount = clamp((z - high) / max(u_dof_range_max_z - high, 1e-4), 0.0, 1.0);
        } else {
            amount = 0.0;
        }
    }
    gl_FragColor = vec4(mix(sharp, blurred, amount), 1.0);
}
