/*
 * Gives typed setters for a fixed set of uniforms, whose locations are looked up once per program
 * and kept in _locations. programChanged() fills that table from a list of names whose order is
 * the order of the Uniform enum, and the setters index it by enum value. Most setters reach GL
 * through four small send helpers, which do nothing if the uniform has no location or this shader
 * is not current. Values are not stored for later, so the shader has to be made current before
 * they are set. The constructor and destructor keep the shader manager's register in step.
 */
#include "core/GLES2Shader.h"

#include "core/GLES2.h"
#include "core/GLES2ShaderManager.h"

#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

// The index is the only link between a name and its Uniform value, so a name added, removed or
// moved here needs the same change in the enum and in the assertion in the constructor.
const char *const GLES2Shader::UniformNames[43] = {"u_frameBufferSize",
                                                   "u_modelviewProjectionMatrix",
                                                   "u_projectionMatrix",
                                                   "u_modelviewMatrix",
                                                   "u_viewMatrix",
                                                   "u_modelMatrix",
                                                   "u_transposeInvertModelViewMatrix",
                                                   "u_transposeInvertModelMatrix",
                                                   "u_transposeInvertViewMatrix",
                                                   "u_textureMatrix",
                                                   "u_textureNormalMatrix",
                                                   "u_textureRGBPositionMatrix",
                                                   "u_texture_unit",
                                                   "u_shadowMatrix",
                                                   "u_shadow_texture",
                                                   "u_shadow_texture_ext",
                                                   "u_cameraEyePos",
                                                   "u_zfar",
                                                   "u_color",
                                                   "u_fill_color",
                                                   "u_depthColorZfar",
                                                   "u_clipdistance_enable_count",
                                                   "u_clipdistance_plane",
                                                   "u_lightParams",
                                                   "u_light_count",
                                                   "u_materialParam",
                                                   "u_gbuffer_textureArray",
                                                   "u_gbuffer_viewMatrix",
                                                   "u_gbuffer_projectionMatrix",
                                                   "u_gbuffer_projectionViewMatrix",
                                                   "u_gbuffer_transposeInvertViewMatrix",
                                                   "u_gbuffer_zNear",
                                                   "u_gbuffer_zFar",
                                                   "u_gbuffer_world_coordinate",
                                                   "u_enableCapArray",
                                                   "u_intnumArray",
                                                   "u_enableMaterialEmission",
                                                   "u_distant_view_transparent",
                                                   "u_multiTexture_height_boundary",
                                                   "u_edit_marker_pos",
                                                   "u_edit_marker_color",
                                                   "u_edit_marker_radius",
                                                   "u_edit_marker_lineWidth"};

namespace {

// setLightParams addresses these members by offset 0 to 10, so the order here and the order of its
// sends must stay the same.
const char *const kLightMemberNames[GLES2Shader::LightMemberCount] = {"enabled",
                                                                      "position",
                                                                      "diffuse",
                                                                      "ambient",
                                                                      "specular",
                                                                      "spotDirection",
                                                                      "spotExponent",
                                                                      "spotCutoff",
                                                                      "constantAttenuation",
                                                                      "linearAttenuation",
                                                                      "quadraticAttenuation"};

// The names of the uniforms found at link time, in the order of GLES2Shader::Uniform.
const std::vector<std::string> &locatedUniformNames() {
    // Built on the first call and kept for the life of the program, so later lookups use the same
    // strings.
    static const std::vector<std::string> names = [] {
        // The 43 plain names take positions 0 to 42, and the members of structs and arrays follow.
        std::vector<std::string> list(std::begin(GLES2Shader::UniformNames), std::end(GLES2Shader::UniformNames));
        // GL gives each member of a uniform struct its own location, so the members are looked up
        // by their full names. They take positions 43 to 47.
        for (const char *member : {"emission", "ambient", "diffuse", "specular", "shininess"}) {
            list.push_back(std::string("u_materialParam.") + member);
        }
        // Positions 48 to 55, one for each unit that setTextureUnit accepts.
        for (int i = 0; i < 8; ++i) list.push_back("u_texture_unit[" + std::to_string(i) + "]");
        // Positions 56 to 61, one for each index that setClipDistancePlane accepts.
        for (int i = 0; i < 6; ++i) list.push_back("u_clipdistance_plane[" + std::to_string(i) + "]");
        // Eleven members for each of four lights, positions 62 to 105. The diffuse colour of light
        // 2 is at 62 + 2 * 11 + 2 = 86.
        for (int light = 0; light < 4; ++light) {
            for (const char *member : kLightMemberNames) {
                list.push_back("u_lightParams[" + std::to_string(light) + "]." + member);
            }
        }
        return list;
    }();
    return names;
}

} // namespace

GLES2Shader::GLES2Shader(GLES2ShaderId shaderId, const char *name) : CGLESShader(shaderId, name) {
    // Checks only the last of the plain names; two names swapped in the middle would still compile
    // and send values to the wrong uniforms.
    static_assert(UniformEditMarkerLineWidth == 42, "the first uniforms follow UniformNames");
    // -1 is GL's own mark for a uniform that is not there, so the send helpers do nothing until
    // programChanged() has run.
    for (GLint &location : _locations) location = -1;
    GLES2ShaderManager::getInstance()->registerShader(this);
}

// Locations belong to one linked program, so they must be read again after each link; old ones
// could point at other uniforms. A name the program does not use gets -1, and its setter then has
// no effect.
void GLES2Shader::programChanged() {
    const std::vector<std::string> &names = locatedUniformNames();
    for (int i = 0; i < UniformCount; ++i) _locations[i] = getUniformLocation(names[i].c_str());
}

// Undoes the registration made in the constructor, so the manager is told before the object is
// gone.
GLES2Shader::~GLES2Shader() { GLES2ShaderManager::getInstance()->unregisterShader(this); }

// Loads the program, then describes one interleaved vertex format to GL. glVertexAttribPointer
// records the array buffer bound at that moment, so the vertex buffer must be bound before this
// call. If loading fails, the attributes are not touched.
bool GLES2Shader::loadProgramWithVertexLayout(const char *vertexPath, const char *fragmentPath) {
    if (!loadProgramFromFiles(vertexPath, fragmentPath)) return false;
    // The layout goes into the default array, never into one the engine keeps bound.
    if (GLES2 *gl = GLES2::getInstance()) gl->unbindVertexArray();
    // Eleven floats of 4 bytes: three, three, two and three for attributes 0 to 3. A change to one
    // part moves the offsets after it and this total.
    const GLsizei stride = 44;
    glEnableVertexAttribArray(0);
    // With a buffer bound, the last argument is a byte offset into it, not an address.
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void *>(0));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void *>(12));
    glEnableVertexAttribArray(2);
    // Two floats from byte 24, so the next attribute starts at 24 + 8 = 32 and ends at 44, the
    // stride.
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void *>(24));
    glEnableVertexAttribArray(3);
    glVertexAttribPointer(3, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void *>(32));
    return true;
}

void GLES2Shader::sendMatrix(Uniform uniform, const GLKMatrix4 &matrix) {
    // GL's uniform calls act on the program in use, so sending while another shader is current
    // would write to that shader's uniforms instead.
    if (_locations[uniform] >= 0 && isCurrent()) sendMatrix4(_locations[uniform], matrix.m);
}

void GLES2Shader::sendVector4(Uniform uniform, float x, float y, float z, float w) {
    const float v[4] = {x, y, z, w};
    // The 1 counts vectors, not floats: one vec4 made of the four values.
    if (_locations[uniform] >= 0 && isCurrent()) sendUniform(_locations[uniform], UniformKind::Float4, 1, v);
}

void GLES2Shader::sendInt(Uniform uniform, int value) {
    // Also the way to set samplers, which GL accepts only as integers.
    if (_locations[uniform] >= 0 && isCurrent()) sendUniform(_locations[uniform], UniformKind::Int1, 1, &value);
}

void GLES2Shader::sendFloat(Uniform uniform, float value) {
    if (_locations[uniform] >= 0 && isCurrent()) sendUniform(_locations[uniform], UniformKind::Float1, 1, &value);
}

void GLES2Shader::setFrameBufferSize(float width, float height) {
    const float v[2] = {width, height};
    // There is no helper for two-component values, so the same two conditions are tested here.
    if (hasUniform(UniformFrameBufferSize) && isCurrent()) {
        sendUniform(_locations[UniformFrameBufferSize], UniformKind::Float2, 1, v);
    }
}

// Sent as given: the product is not worked out from the separate matrices, and setting those does
// not update it.
void GLES2Shader::setModelviewProjectionMatrix(const GLKMatrix4 &matrix) {
    sendMatrix(UniformModelviewProjectionMatrix, matrix);
}

void GLES2Shader::setProjectionMatrix(const GLKMatrix4 &matrix) { sendMatrix(UniformProjectionMatrix, matrix); }
void GLES2Shader::setViewMatrix(const GLKMatrix4 &matrix) { sendMatrix(UniformViewMatrix, matrix); }
void GLES2Shader::setModelMatrix(const GLKMatrix4 &matrix) { sendMatrix(UniformModelMatrix, matrix); }
void GLES2Shader::setModelviewMatrix(const GLKMatrix4 &matrix) { sendMatrix(UniformModelviewMatrix, matrix); }

// Nothing is inverted or transposed here; the caller passes the finished matrix and must send a
// new one when the model matrix changes.
void GLES2Shader::setTransposeInvertModelMatrix(const GLKMatrix4 &matrix) {
    sendMatrix(UniformTransposeInvertModelMatrix, matrix);
}

void GLES2Shader::setTransposeInvertModelViewMatrix(const GLKMatrix4 &matrix) {
    sendMatrix(UniformTransposeInvertModelViewMatrix, matrix);
}

void GLES2Shader::setTransposeInvertViewMatrix(const GLKMatrix4 &matrix) {
    sendMatrix(UniformTransposeInvertViewMatrix, matrix);
}

void GLES2Shader::setTextureMatrix(const GLKMatrix4 &matrix) { sendMatrix(UniformTextureMatrix, matrix); }
void GLES2Shader::setTextureNormalMatrix(const GLKMatrix4 &matrix) { sendMatrix(UniformTextureNormalMatrix, matrix); }

void GLES2Shader::setTextureRGBPositionMatrix(const GLKMatrix4 &matrix) {
    sendMatrix(UniformTextureRGBPositionMatrix, matrix);
}

void GLES2Shader::setCameraEyePos(float x, float y, float z) {
    const float v[3] = {x, y, z};
    // Three components, so like the frame buffer size it makes its own checks instead of using a
    // helper.
    if (hasUniform(UniformCameraEyePos) && isCurrent()) {
        sendUniform(_locations[UniformCameraEyePos], UniformKind::Float3, 1, v);
    }
}

// Separate from setDepthColorZFar, which feeds a different uniform; a new far distance needed by
// both has to be set twice.
void GLES2Shader::setZFar(float zFar) { sendFloat(UniformZFar, zFar); }

void GLES2Shader::setColor(float r, float g, float b, float a) { sendVector4(UniformColor, r, g, b, a); }

void GLES2Shader::setDepthColorZFar(float zFar) { sendFloat(UniformDepthColorZFar, zFar); }

void GLES2Shader::setClipDistanceEnableCount(int count) {
    if (count > 5) return;
    sendInt(UniformClipDistanceEnableCount, count);
}

// Relies on the planes having consecutive enum values. The range check matters because index 6
// would land on the first member of light 0.
void GLES2Shader::setClipDistancePlane(int index, float a, float b, float c, float d) {
    if (index < 0 || index > 5) return;
    sendVector4(static_cast<Uniform>(UniformClipDistancePlane0 + index), a, b, c, d);
}

// Element n of the sampler array is given the value n, so each sampler reads the texture unit with
// its own number. Units outside 0 to 7 are ignored.
void GLES2Shader::setTextureUnit(int unit) {
    if (unit < 0 || unit > 7) return;
    sendInt(static_cast<Uniform>(UniformTextureUnit0 + unit), unit);
}

// Sends a whole light through the location table, without building names. An index outside 0 to 3
// is ignored, as it would step out of the block of light locations.
void GLES2Shader::setLightParams(int index, const GLES2LightParameters &light) {
    if (index < 0 || index > 3 || !isCurrent()) return;
    // Each light takes LightMemberCount entries in a row, so light 3 starts 33 entries after light
    // 0.
    const GLint *location = &_locations[UniformLight0 + index * LightMemberCount];
    // The flag is sent as a float uniform, so it is converted first.
    const float enabled = static_cast<float>(static_cast<int>(light._enabled));
    // Single locations are not tested for -1 as in the send helpers; GL itself ignores a uniform
    // sent to -1.
    sendUniform(location[0], UniformKind::Float1, 1, &enabled);
    sendUniform(location[1], UniformKind::Float4, 1, light._position);
    sendUniform(location[2], UniformKind::Float4, 1, light._diffuse);
    sendUniform(location[3], UniformKind::Float4, 1, light._ambient);
    sendUniform(location[4], UniformKind::Float4, 1, light._specular);
    // The direction has three components, where the position and the colours have four; the kind
    // must match the shader's declaration or GL rejects the call.
    sendUniform(location[5], UniformKind::Float3, 1, light._spotDirection);
    sendUniform(location[6], UniformKind::Float1, 1, &light._spotExponent);
    sendUniform(location[7], UniformKind::Float1, 1, &light._spotCutoff);
    sendUniform(location[8], UniformKind::Float1, 1, &light._constantAttenuation);
    sendUniform(location[9], UniformKind::Float1, 1, &light._linearAttenuation);
    sendUniform(location[10], UniformKind::Float1, 1, &light._quadraticAttenuation);
}

// For light structs that are not in the location table: the members are found by name, at the cost
// of building eleven strings per call. A null or empty prefix does nothing.
void GLES2Shader::setLightParamsByName(const char *prefix, const GLES2LightParameters &light) {
    if (!prefix || !*prefix) return;
    std::string base = prefix;
    // Both forms of prefix work: "lamp" and "lamp." each lead to "lamp.enabled".
    if (base.back() != '.') base += '.';
    auto name = [&base](const char *member) { return base + member; };
    // The temporary string lives until the end of this statement, so the pointer from c_str() is
    // good for the call but must not be kept.
    setUniform1f(name("enabled").c_str(), static_cast<float>(static_cast<int>(light._enabled)));
    setUniform4fv(name("position").c_str(), 1, light._position);
    setUniform4fv(name("diffuse").c_str(), 1, light._diffuse);
    setUniform4fv(name("ambient").c_str(), 1, light._ambient);
    setUniform4fv(name("specular").c_str(), 1, light._specular);
    setUniform3fv(name("spotDirection").c_str(), 1, light._spotDirection);
    setUniform1f(name("spotExponent").c_str(), light._spotExponent);
    setUniform1f(name("spotCutoff").c_str(), light._spotCutoff);
    setUniform1f(name("constantAttenuation").c_str(), light._constantAttenuation);
    setUniform1f(name("linearAttenuation").c_str(), light._linearAttenuation);
    setUniform1f(name("quadraticAttenuation").c_str(), light._quadraticAttenuation);
}

void GLES2Shader::setLightCount(int count) { sendInt(UniformLightCount, count); }

// Sends the five material values together; the single setters below replace one of them and leave
// the others as the program has them.
void GLES2Shader::setMaterialParam(const GLES2MaterialParameters &material) {
    if (!isCurrent()) return;
    sendUniform(_locations[UniformMaterialEmission], UniformKind::Float4, 1, material._emission);
    sendUniform(_locations[UniformMaterialAmbient], UniformKind::Float4, 1, material._ambient);
    sendUniform(_locations[UniformMaterialDiffuse], UniformKind::Float4, 1, material._diffuse);
    sendUniform(_locations[UniformMaterialSpecular], UniformKind::Float4, 1, material._specular);
    // The send takes a pointer to the values, so a single float is passed by address.
    sendUniform(_locations[UniformMaterialShininess], UniformKind::Float1, 1, &material._shininess);
}

// Goes to the same location as the emission in setMaterialParam, so whichever is called last wins.
void GLES2Shader::setMaterialEmission(float r, float g, float b, float a) {
    sendVector4(UniformMaterialEmission, r, g, b, a);
}
void GLES2Shader::setMaterialAmbient(float r, float g, float b, float a) {
    sendVector4(UniformMaterialAmbient, r, g, b, a);
}
void GLES2Shader::setMaterialDiffuse(float r, float g, float b, float a) {
    sendVector4(UniformMaterialDiffuse, r, g, b, a);
}
void GLES2Shader::setMaterialSpecular(float r, float g, float b, float a) {
    sendVector4(UniformMaterialSpecular, r, g, b, a);
}
void GLES2Shader::setMaterialShininess(float shininess) { sendFloat(UniformMaterialShininess, shininess); }

// The value is the number of a texture unit, not the name of a texture; the texture itself must be
// bound to that unit separately.
void GLES2Shader::setShadowTexture(int unit) { sendInt(UniformShadowTexture, unit); }
void GLES2Shader::setShadowTextureExt(int unit) { sendInt(UniformShadowTextureExt, unit); }
void GLES2Shader::setShadowMatrix(const GLKMatrix4 &matrix) { sendMatrix(UniformShadowMatrix, matrix); }

// Sends four sampler units in one call and derives a second uniform from them, so the two cannot
// disagree.
void GLES2Shader::setGBufferTextureArray(const int units[4]) {
    if (!units || !isCurrent()) return;
    // The location of an array's plain name is that of its first element, and the count of 4 fills
    // the elements after it.
    sendUniform(_locations[UniformGBufferTextureArray], UniformKind::Int1, 4, units);
    bool world = false;
    for (int i = 0; i < 4; ++i) {
        // One entry of 6 or 8 is enough: {0, 1, 6, 3} sets the flag to 1, {0, 1, 2, 3} sets it to
        // 0.
        if (units[i] == 6 || units[i] == 8) world = true;
    }
    // Sent in both cases, because a uniform keeps its value in the program and a 1 from an earlier
    // call would otherwise remain.
    sendInt(UniformGBufferWorldCoordinate, world ? 1 : 0);
}

void GLES2Shader::setGBufferViewMatrix(const GLKMatrix4 &matrix) { sendMatrix(UniformGBufferViewMatrix, matrix); }

void GLES2Shader::setGBufferProjectionMatrix(const GLKMatrix4 &matrix) {
    sendMatrix(UniformGBufferProjectionMatrix, matrix);
}

void GLES2Shader::setGBufferProjectionViewMatrix(const GLKMatrix4 &matrix) {
    sendMatrix(UniformGBufferProjectionViewMatrix, matrix);
}

void GLES2Shader::setGBufferTransposeInvertViewMatrix(const GLKMatrix4 &matrix) {
    sendMatrix(UniformGBufferTransposeInvertViewMatrix, matrix);
}

// Two independent sends: a program that uses only one of the distances still gets that one.
void GLES2Shader::setGBufferZNearZFar(float zNear, float zFar) {
    sendFloat(UniformGBufferZNear, zNear);
    sendFloat(UniformGBufferZFar, zFar);
}

void GLES2Shader::setEnableCapArray(int count, const int *values) {
    (void)count; // the array always has three entries
    // Three integers are read whatever count says, so values must point to at least three. A null
    // pointer leaves the uniform as it was.
    if (values && isCurrent()) sendUniform(_locations[UniformEnableCapArray], UniformKind::Int1, 3, values);
}

void GLES2Shader::setIntnumArray(int count, const int *values) {
    (void)count; // the array always has twelve entries
    // As above but with twelve integers read, so a shorter array must be padded by the caller.
    if (values && isCurrent()) sendUniform(_locations[UniformIntnumArray], UniformKind::Int1, 12, values);
}

// Sent as an integer 1 or 0, which GL also accepts for a uniform declared bool.
void GLES2Shader::setEnableMaterialEmission(bool enable) { sendInt(UniformEnableMaterialEmission, enable ? 1 : 0); }

void GLES2Shader::setDistantViewTransparent(float v0, float v1, float v2, float v3) {
    sendVector4(UniformDistantViewTransparent, v0, v1, v2, v3);
}

void GLES2Shader::setMultiTextureHeightBoundary(float v0, float v1, float v2, float v3) {
    sendVector4(UniformMultiTextureHeightBoundary, v0, v1, v2, v3);
}

void GLES2Shader::setEditMarker(float x, float y, float z, float r, float g, float b, float a, float radius,
                                float lineWidth) {
    // The fourth component is fixed at 1, the homogeneous form of a point, so a matrix applied to
    // it would include its translation.
    sendVector4(UniformEditMarkerPos, x, y, z, 1.0f);
    sendVector4(UniformEditMarkerColor, r, g, b, a);
    sendFloat(UniformEditMarkerRadius, radius);
    sendFloat(UniformEditMarkerLineWidth, lineWidth);
}

// Independent of setColor, which writes another uniform; setting one leaves the other unchanged.
void GLES2Shader::setFillColor(float r, float g, float b, float a) { sendVector4(UniformFillColor, r, g, b, a); }
