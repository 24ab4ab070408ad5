// Editable terrain program, fragment stage: the three layers of the node's composite
// texture (strips stacked along t, unit in u_intnumArray[4]) chosen by the
// height above the bottom of the range: layer 1 in pits and pond beds (below
// the first boundary less the band), layer 0 from there, layer 1 again from the second,
// layer 2 from the third, each change spread over the fourth value. Grid
// lines, the edit marker ring (radius u_edit_marker_radius / 2 around the
// marker, the square a stroke paints) and, in depth pass 1, the ground
// within a tunnel's tube seen from inside it cut away. With APP_TERRAIN_PLAIN
// defined, the ground alone: no grid lines, marker ring nor tube cut, for the
// draws that show none of them.
uniform vec3 u_vtf_width;
#ifndef APP_TERRAIN_PLAIN
uniform vec2 u_vtf_mesh_width;
uniform vec3 u_vtf_min_pos;
uniform float u_vtf_wireframe_line_width;
uniform vec4 u_vtf_wireframe_color;
uniform int u_vtf_wireframe_only;
uniform int u_depth_unit;
uniform int u_depth_func;
uniform mat4 u_depth_projectionViewMatrix;
#endif

varying vec2 v_texcoord;
varying vec3 v_lightScale;
varying vec3 v_lightAdd;
varying vec3 v_ambientScale;
varying vec3 v_ambientAdd;
varying vec3 v_eyePosition;
varying vec3 v_worldPosition;
varying vec3 v_localPosition;

const float kStripCount = 3.0;
const float kStripMargin = 1.0 / 512.0;

vec4 vtfStrip(int unit, vec2 t, float strip)
{
    float v = clamp(t.y, kStripMargin, 1.0 - kStripMargin);
    return appTextureAt(unit, vec2(t.x, (strip + v) / kStripCount));
}

vec4 vtfLayerColor(vec2 texcoord, float height)
{
    int unit = u_intnumArray[4];
    if (unit < 0) {
        return u_color;
    }
    vec2 t = fract(texcoord);
    int layers = u_intnumArray[1];
    vec4 b = u_multiTexture_height_boundary;
    float band = max(b.w, 0.0001) * 0.5;
    vec4 layer0 = vtfStrip(unit, t, 0.0);
    vec4 layer1 = layers > 1 ? vtfStrip(unit, t, 1.0) : layer0;
    vec4 layer2 = layers > 2 ? vtfStrip(unit, t, 2.0) : layer1;
    // Ground level lies just under the first boundary: it is layer 0 whole.
    float ground = b.x - b.w;
    vec4 color = mix(layer1, layer0, smoothstep(ground - band, ground + band, height));
    color = mix(color, layer1, smoothstep(b.y - band, b.y + band, height));
    color = mix(color, layer2, smoothstep(b.z - band, b.z + band, height));
    return u_color * color;
}

#ifndef APP_TERRAIN_PLAIN
// 1 on a grid line of the mesh, 0 elsewhere.
float vtfGridLine()
{
    vec2 cell = max(u_vtf_mesh_width, vec2(0.0001));
    vec2 p = (v_localPosition.xz - u_vtf_min_pos.xz) / cell;
    vec2 d = min(fract(p), 1.0 - fract(p)) * cell;
    return min(d.x, d.y) < u_vtf_wireframe_line_width * 0.5 ? 1.0 : 0.0;
}

// In depth pass 1 the eye is inside a tunnel's tube, and the hole mask
// holds for each texel how far (eye depth / u_depthColorZfar) its ray runs
// inside the tube, 1 where it does not start there (and along the hairline
// seams between the tube's rings). Ground nearer than that lies within the
// tube. The mask is coarser than the picture: of the four texels around the
// point (each read at its centre, unblended) the farthest is taken, and the
// ground up to a twentieth beyond it is left out too, so that no ground
// shows along the walls nor through the hairline seams of the drawn tube
// (what lies just behind a wall is hidden by it).
bool vtfInsideTube(vec2 uv, float depth)
{
    const float kTexels = 512.0;
    vec2 first = floor(uv * kTexels - 0.5);
    float leaves = 0.0;
    for (int i = 0; i < 4; i++) {
        vec2 texel = first + vec2(i == 1 || i == 3 ? 1.0 : 0.0, i >= 2 ? 1.0 : 0.0);
        float ray = appTextureAt(u_depth_unit, (clamp(texel, 0.0, kTexels - 1.0) + 0.5) / kTexels).r;
        if (ray < 0.999) {
            leaves = max(leaves, ray);
        }
    }
    return depth / u_depthColorZfar < leaves * 1.05;
}
#endif

void main()
{
    if (appIsClipped(v_worldPosition)) {
        discard;
    }
#ifndef APP_TERRAIN_PLAIN
    if (u_depth_func == 1 && u_depth_unit >= 0 && u_depthColorZfar > 0.0) {
        vec4 p = u_depth_projectionViewMatrix * vec4(v_worldPosition, 1.0);
        if (p.w > 0.0) {
            vec2 uv = p.xy / p.w * 0.5 + 0.5;
            if (uv.x >= 0.0 && uv.x <= 1.0 && uv.y >= 0.0 && uv.y <= 1.0 && vtfInsideTube(uv, p.w)) {
                discard;
            }
        }
    }
    float line = vtfGridLine();
    if (u_vtf_wireframe_only != 0 && line < 0.5) {
        discard;
    }
#endif
    vec4 base = vtfLayerColor(v_texcoord, v_localPosition.y);
    vec3 lit = appIsInShadow(v_eyePosition) ? base.rgb * v_ambientScale + v_ambientAdd
                                            : base.rgb * v_lightScale + v_lightAdd;
    vec3 color = clamp(lit, 0.0, 1.0);
#ifndef APP_TERRAIN_PLAIN
    color = mix(color, u_vtf_wireframe_color.rgb, line * u_vtf_wireframe_color.a);
    if (u_edit_marker_radius > 0.0) {
        float d = length(v_worldPosition.xz - u_edit_marker_pos.xz);
        float ring = abs(d - u_edit_marker_radius * 0.5);
        if (ring < max(u_edit_marker_lineWidth, 0.05) * 0.5) {
            color = mix(color, u_edit_marker_color.rgb, u_edit_marker_color.a);
        }
    }
#endif
    appWriteFragment(vec4(color, 1.0), vec4(base.rgb, 1.0), v_worldPosition, appGroundNormal(v_worldPosition));
}
