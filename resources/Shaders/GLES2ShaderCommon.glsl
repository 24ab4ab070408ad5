// Common part of every engine shader, inserted by the include marker line of
// each source. The sources are written in OpenGL ES 2 words; when the
// version line has been rewritten to 130 or more, those words are mapped to
// their desktop GLSL forms here. A vertex source defines APP_VERTEX_SHADER
// before the include.
#define APP_OPENGL_VERSION  2
#define DEVICE_DESKTOP      0
#define ANDROID_DEVICE   1
#define DEVICE_RENDERER_Adreno  0

#if __VERSION__ >= 130
#ifdef APP_VERTEX_SHADER
#define attribute in
#define varying out
#else
#define varying in
// A program that writes several colour attachments defines
// APP_FRAGMENT_OUTPUTS and declares its own outputs; one that also draws
// into the G-buffer defines APP_GBUFFER_OUTPUTS and writes through
// appWriteFragment.
#if !defined(APP_FRAGMENT_OUTPUTS) && !defined(APP_GBUFFER_OUTPUTS)
out vec4 app_FragColor;
#define gl_FragColor app_FragColor
#endif
#endif
#define texture2D texture
#endif

#ifdef GL_ES
precision highp float;
#endif

// Vertex attributes: position 0, normal 1, texture coordinate 2 (bound at
// link time) and the tangent at location 3.
#ifdef APP_VERTEX_SHADER
attribute vec4 a_position;
attribute vec3 a_normal;
attribute vec2 a_texcoord;
#if __VERSION__ >= 330
layout(location = 3) in vec3 a_tangent;
#else
attribute vec3 a_tangent;
#endif
#endif

// One emulated GL light (the 25-float light record).
struct LightParam {
    float enabled;
    vec4 position;
    vec4 diffuse;
    vec4 ambient;
    vec4 specular;
    vec3 spotDirection;
    float spotExponent;
    float spotCutoff;
    float constantAttenuation;
    float linearAttenuation;
    float quadraticAttenuation;
};

// The material record (17 floats).
struct MaterialParam {
    vec4 emission;
    vec4 ambient;
    vec4 diffuse;
    vec4 specular;
    float shininess;
};

// The engine's uniform vocabulary, declared once here for every program (a
// program does not declare these again). Unused ones cost nothing.
uniform vec2 u_frameBufferSize;
uniform mat4 u_modelviewProjectionMatrix;
uniform mat4 u_projectionMatrix;
uniform mat4 u_modelviewMatrix;
uniform mat4 u_viewMatrix;
uniform mat4 u_modelMatrix;
uniform mat4 u_transposeInvertModelViewMatrix;
uniform mat4 u_transposeInvertModelMatrix;
uniform mat4 u_transposeInvertViewMatrix;
uniform mat4 u_textureMatrix;
uniform mat4 u_textureNormalMatrix;
uniform mat4 u_textureRGBPositionMatrix;
uniform sampler2D u_texture_unit[8];
uniform mat4 u_shadowMatrix;
uniform sampler2D u_shadow_texture;
uniform sampler2D u_shadow_texture_ext;
uniform vec3 u_cameraEyePos;
uniform float u_zfar;
uniform vec4 u_color;
uniform vec4 u_fill_color;
uniform float u_depthColorZfar;
uniform int u_clipdistance_enable_count;
uniform vec4 u_clipdistance_plane[6];
uniform LightParam u_lightParams[4];
uniform int u_light_count;
uniform MaterialParam u_materialParam;
uniform sampler2D u_gbuffer_textureArray[4];
uniform mat4 u_gbuffer_viewMatrix;
uniform mat4 u_gbuffer_projectionMatrix;
uniform mat4 u_gbuffer_projectionViewMatrix;
uniform mat4 u_gbuffer_transposeInvertViewMatrix;
uniform float u_gbuffer_zNear;
uniform float u_gbuffer_zFar;
uniform int u_gbuffer_world_coordinate;
// 0: GL_BLEND, 1: GL_LIGHTING, 2: GL_TEXTURE_2D
uniform int u_enableCapArray[3];
uniform int u_intnumArray[12];
uniform int u_enableMaterialEmission;
uniform vec4 u_distant_view_transparent;
uniform vec4 u_multiTexture_height_boundary;
uniform vec4 u_edit_marker_pos;
uniform vec4 u_edit_marker_color;
uniform float u_edit_marker_radius;
uniform float u_edit_marker_lineWidth;

// Fixed-function lighting in eye space, with the material colour following
// the current colour (as GL_COLOR_MATERIAL does): the base colour (the
// current colour, with the texture) is what a surface gives back of the
// lights' ambient and diffuse light, so the lit colour is base * scale + add,
// where scale sums the lights' ambient and diffuse terms and add is the
// material's specular highlight plus, when enabled, its emission. A node's
// material reaches the base as the current colour (its diffuse colour), so
// its ambient and diffuse members are not added again: a white material would
// count its light twice and wash out to white. The ambient pair is the same
// without the diffuse and specular terms: what a point in shadow keeps.
void appLightingWithAmbient(vec3 eyePosition, vec3 eyeNormal, out vec3 scale, out vec3 add,
                            out vec3 ambientScale, out vec3 ambientAdd)
{
    scale = vec3(1.0);
    add = vec3(0.0);
    ambientScale = vec3(1.0);
    ambientAdd = vec3(0.0);
    if (u_enableCapArray[1] == 0) {
        return;
    }
    vec3 n = normalize(eyeNormal);
    vec3 v = normalize(-eyePosition);
    vec3 ambientSum = vec3(0.0);
    vec3 diffuseSum = vec3(0.0);
    vec3 specularSum = vec3(0.0);
    // The lights in use come first: the loop ends at the count (the same for
    // every vertex of a draw), and a light that is off costs one test.
    for (int i = 0; i < 4; i++) {
        if (i >= u_light_count) {
            break;
        }
        if (u_lightParams[i].enabled < 0.5) {
            continue;
        }
        vec4 lightPosition = u_viewMatrix * u_lightParams[i].position;
        vec3 l;
        float attenuation = 1.0;
        if (u_lightParams[i].position.w == 0.0) {
            l = normalize(lightPosition.xyz);
        } else {
            vec3 toLight = lightPosition.xyz - eyePosition;
            float d = length(toLight);
            l = d > 0.0 ? toLight / d : vec3(0.0, 0.0, 1.0);
            float k = u_lightParams[i].constantAttenuation + u_lightParams[i].linearAttenuation * d +
                      u_lightParams[i].quadraticAttenuation * d * d;
            attenuation = k > 0.0 ? 1.0 / k : 1.0;
        }
        float cutoff = u_lightParams[i].spotCutoff;
        // Only a spot light (the same for the whole draw) turns its direction into eye space.
        if (cutoff > 0.0 && cutoff < 180.0) {
            vec3 spotDirection = (u_viewMatrix * vec4(u_lightParams[i].spotDirection, 0.0)).xyz;
            if (length(spotDirection) > 0.0) {
                float spotCos = dot(-l, normalize(spotDirection));
                if (spotCos < cos(radians(cutoff))) {
                    attenuation = 0.0;
                } else {
                    attenuation *= pow(max(spotCos, 0.0), u_lightParams[i].spotExponent);
                }
            }
        }
        float nDotL = max(dot(n, l), 0.0);
        ambientSum += u_lightParams[i].ambient.rgb * attenuation;
        diffuseSum += u_lightParams[i].diffuse.rgb * (nDotL * attenuation);
        if (nDotL > 0.0) {
            float nDotH = max(dot(n, normalize(l + v)), 0.0);
            specularSum += u_lightParams[i].specular.rgb *
                           (pow(nDotH, max(u_materialParam.shininess, 1.0)) * attenuation);
        }
    }
    scale = ambientSum + diffuseSum;
    add = u_materialParam.specular.rgb * specularSum;
    ambientScale = ambientSum;
    if (u_enableMaterialEmission != 0) {
        add += u_materialParam.emission.rgb;
        ambientAdd += u_materialParam.emission.rgb;
    }
}

void appLighting(vec3 eyePosition, vec3 eyeNormal, out vec3 scale, out vec3 add)
{
    vec3 ambientScale;
    vec3 ambientAdd;
    appLightingWithAmbient(eyePosition, eyeNormal, scale, add, ambientScale, ambientAdd);
}

#ifndef APP_VERTEX_SHADER
// True while shadows are on (u_intnumArray[0] not 0) and the eye-space point
// lies behind the depth the shadow map holds for it. Mode 1 reads the second
// shadow texture, the other modes the first.
bool appIsInShadow(vec3 eyePosition)
{
    if (u_intnumArray[0] == 0) {
        return false;
    }
    vec4 p = u_shadowMatrix * vec4(eyePosition, 1.0);
    if (p.w <= 0.0) {
        return false;
    }
    vec3 c = p.xyz / p.w;
    if (c.x < 0.0 || c.x > 1.0 || c.y < 0.0 || c.y > 1.0 || c.z > 1.0) {
        return false;
    }
    float stored = u_intnumArray[0] == 1 ? texture2D(u_shadow_texture_ext, c.xy).r : texture2D(u_shadow_texture, c.xy).r;
    return c.z - 0.0005 > stored;
}
#endif

// True when a world-space point lies on the cut-away side of an enabled clip plane.
bool appIsClipped(vec3 worldPosition)
{
    // Usually no plane is on: one test for the whole draw.
    if (u_clipdistance_enable_count <= 0) {
        return false;
    }
    for (int i = 0; i < 6; i++) {
        if (i < u_clipdistance_enable_count && dot(u_clipdistance_plane[i], vec4(worldPosition, 1.0)) < 0.0) {
            return true;
        }
    }
    return false;
}

#ifdef APP_VERTEX_SHADER
// The distances of a world-space point from the enabled clip planes, for the
// clipper: what a plane cuts away is then never rasterized, where the
// fragment stage's own test (appIsClipped) would shade it and drop it. A
// program whose fragment stage tests appIsClipped calls this in its vertex
// stage: the GL state turns the clip distances on for exactly the programs
// that hold the clip-plane uniforms. A plane not enabled keeps everything.
void appClipDistances(vec3 worldPosition)
{
#if __VERSION__ >= 130
    vec4 p = vec4(worldPosition, 1.0);
    gl_ClipDistance[0] = u_clipdistance_enable_count > 0 ? dot(u_clipdistance_plane[0], p) : 1.0;
    gl_ClipDistance[1] = u_clipdistance_enable_count > 1 ? dot(u_clipdistance_plane[1], p) : 1.0;
    gl_ClipDistance[2] = u_clipdistance_enable_count > 2 ? dot(u_clipdistance_plane[2], p) : 1.0;
    gl_ClipDistance[3] = u_clipdistance_enable_count > 3 ? dot(u_clipdistance_plane[3], p) : 1.0;
    gl_ClipDistance[4] = u_clipdistance_enable_count > 4 ? dot(u_clipdistance_plane[4], p) : 1.0;
    gl_ClipDistance[5] = u_clipdistance_enable_count > 5 ? dot(u_clipdistance_plane[5], p) : 1.0;
#endif
}
#endif

// The current colour, times the texture on unit 0 while GL_TEXTURE_2D is on.
vec4 appBaseColor(vec2 texcoord)
{
    vec4 base = u_color;
    if (u_enableCapArray[2] != 0) {
        base *= texture2D(u_texture_unit[0], texcoord);
    }
    return base;
}

#ifndef APP_VERTEX_SHADER
// The texture bound on a unit (0 to 7) read at a texture coordinate; a unit
// outside that range reads as transparent black. The unit must be the same
// for the whole draw (a uniform).
vec4 appTextureAt(int unit, vec2 texcoord)
{
#if __VERSION__ >= 400
    if (unit < 0 || unit > 7) return vec4(0.0);
    return texture2D(u_texture_unit[unit], texcoord);
#else
    if (unit == 0) return texture2D(u_texture_unit[0], texcoord);
    if (unit == 1) return texture2D(u_texture_unit[1], texcoord);
    if (unit == 2) return texture2D(u_texture_unit[2], texcoord);
    if (unit == 3) return texture2D(u_texture_unit[3], texcoord);
    if (unit == 4) return texture2D(u_texture_unit[4], texcoord);
    if (unit == 5) return texture2D(u_texture_unit[5], texcoord);
    if (unit == 6) return texture2D(u_texture_unit[6], texcoord);
    if (unit == 7) return texture2D(u_texture_unit[7], texcoord);
    return vec4(0.0);
#endif
}

// The texture coordinate of this fragment in a frame-buffer-sized texture.
vec2 appScreenTexcoord()
{
    return gl_FragCoord.xy / max(u_frameBufferSize, vec2(1.0));
}

#ifdef APP_GBUFFER_OUTPUTS
// A node's own program draws into the G-buffer too: while u_gbuffer_pass is
// set it writes the four attachments (albedo, world position, unit world
// normal, lit colour) as the G-buffer program does, otherwise the lit colour
// alone. Every attachment is written, so none keeps an earlier frame's memory.
uniform int u_gbuffer_pass;
#if __VERSION__ >= 330
layout(location = 0) out vec4 app_FragOutput0;
layout(location = 1) out vec4 app_FragOutput1;
layout(location = 2) out vec4 app_FragOutput2;
layout(location = 3) out vec4 app_FragOutput3;
#else
#define app_FragOutput0 gl_FragData[0]
#define app_FragOutput1 gl_FragData[1]
#define app_FragOutput2 gl_FragData[2]
#define app_FragOutput3 gl_FragData[3]
#endif

void appWriteFragment(vec4 colour, vec4 albedo, vec3 position, vec3 normal)
{
    if (u_gbuffer_pass != 0) {
        vec3 n = dot(normal, normal) > 0.0 ? normalize(normal) : vec3(0.0, 1.0, 0.0);
        app_FragOutput0 = vec4(clamp(albedo.rgb, 0.0, 1.0), albedo.a);
        // Position and normal replace what lies under a blended surface.
        app_FragOutput1 = vec4(position, 1.0);
        app_FragOutput2 = vec4(n, 1.0);
        app_FragOutput3 = colour;
    } else {
        app_FragOutput0 = colour;
    }
}

// The normal of a ground-like surface (a height field, a water plane) from
// the change of its world position across the pixel, turned upward.
vec3 appGroundNormal(vec3 worldPosition)
{
    vec3 n = cross(dFdx(worldPosition), dFdy(worldPosition));
    if (dot(n, n) <= 0.0) return vec3(0.0, 1.0, 0.0);
    n = normalize(n);
    return n.y < 0.0 ? -n : n;
}
#endif
#endif
