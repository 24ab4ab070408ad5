#include "core/GLES2Shader.h"

#include "core/GLES2ShaderManager.h"

#include <cstdio>
#include <string>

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

const char *const kTextureUnitNames[8] = {"u_texture_unit[0]", "u_texture_unit[1]", "u_texture_unit[2]",
                                          "u_texture_unit[3]", "u_texture_unit[4]", "u_texture_unit[5]",
                                          "u_texture_unit[6]", "u_texture_unit[7]"};

} // namespace

GLES2Shader::GLES2Shader(int shaderId, const char *name) : CGLESShader(shaderId, name) {
    GLES2ShaderManager::getInstance()->registerShader(this);
}

GLES2Shader::~GLES2Shader() { GLES2ShaderManager::getInstance()->unregisterShader(this); }

bool GLES2Shader::loadProgramWithVertexLayout(const char *vertexPath, const char *fragmentPath) {
    if (!loadProgramFromFiles(vertexPath, fragmentPath)) return false;
    const GLsizei stride = 44;
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void *>(0));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void *>(12));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void *>(24));
    glEnableVertexAttribArray(3);
    glVertexAttribPointer(3, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void *>(32));
    return true;
}

void GLES2Shader::sendMatrix(const char *name, const GLKMatrix4 &matrix) {
    setUniformMatrix4fv(name, 1, false, matrix.m);
}

void GLES2Shader::setFrameBufferSize(float width, float height) { setUniform2f("u_frameBufferSize", width, height); }

void GLES2Shader::setModelviewProjectionMatrix(const GLKMatrix4 &matrix) {
    sendMatrix("u_modelviewProjectionMatrix", matrix);
}

void GLES2Shader::setProjectionMatrix(const GLKMatrix4 &matrix) { sendMatrix("u_projectionMatrix", matrix); }
void GLES2Shader::setViewMatrix(const GLKMatrix4 &matrix) { sendMatrix("u_viewMatrix", matrix); }
void GLES2Shader::setModelMatrix(const GLKMatrix4 &matrix) { sendMatrix("u_modelMatrix", matrix); }
void GLES2Shader::setModelviewMatrix(const GLKMatrix4 &matrix) { sendMatrix("u_modelviewMatrix", matrix); }

void GLES2Shader::setTransposeInvertModelMatrix(const GLKMatrix4 &matrix) {
    sendMatrix("u_transposeInvertModelMatrix", matrix);
}

void GLES2Shader::setTransposeInvertModelViewMatrix(const GLKMatrix4 &matrix) {
    sendMatrix("u_transposeInvertModelViewMatrix", matrix);
}

void GLES2Shader::setTransposeInvertViewMatrix(const GLKMatrix4 &matrix) {
    sendMatrix("u_transposeInvertViewMatrix", matrix);
}

void GLES2Shader::setTextureMatrix(const GLKMatrix4 &matrix) { sendMatrix("u_textureMatrix", matrix); }
void GLES2Shader::setTextureNormalMatrix(const GLKMatrix4 &matrix) { sendMatrix("u_textureNormalMatrix", matrix); }

void GLES2Shader::setTextureRGBPositionMatrix(const GLKMatrix4 &matrix) {
    sendMatrix("u_textureRGBPositionMatrix", matrix);
}

void GLES2Shader::setCameraEyePos(float x, float y, float z) {
    const float v[3] = {x, y, z};
    setUniform3fv("u_cameraEyePos", 1, v);
}

void GLES2Shader::setZFar(float zFar) { setUniform1f("u_zfar", zFar); }

void GLES2Shader::setColor(float r, float g, float b, float a) {
    const float v[4] = {r, g, b, a};
    setUniform4fv("u_color", 1, v);
}

void GLES2Shader::setDepthColorZFar(float zFar) { setUniform1f("u_depthColorZfar", zFar); }

void GLES2Shader::setClipDistanceEnableCount(int count) {
    if (count > 5) return;
    setUniform1i("u_clipdistance_enable_count", count);
}

void GLES2Shader::setClipDistancePlane(int index, float a, float b, float c, float d) {
    if (index < 0 || index > 5) return;
    char name[64];
    snprintf(name, sizeof name, "u_clipdistance_plane[%d]", index);
    const float v[4] = {a, b, c, d};
    setUniform4fv(name, 1, v);
}

void GLES2Shader::setTextureUnit(int unit) {
    if (unit < 0 || unit > 7) return;
    setUniform1i(kTextureUnitNames[unit], unit);
}

void GLES2Shader::setLightParams(int index, const GLES2LightParameters &light) {
    if (index < 0 || index > 3) return;
    char prefix[64];
    snprintf(prefix, sizeof prefix, "u_lightParams[%d].", index);
    setLightParamsByName(prefix, light);
}

void GLES2Shader::setLightParamsByName(const char *prefix, const GLES2LightParameters &light) {
    if (!prefix || !*prefix) return;
    std::string base = prefix;
    if (base.back() != '.') base += '.';
    auto name = [&base](const char *member) { return base + member; };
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

void GLES2Shader::setLightCount(int count) { setUniform1i("u_light_count", count); }

void GLES2Shader::sendMaterialMember(const char *member, float r, float g, float b, float a) {
    const float v[4] = {r, g, b, a};
    setUniform4fv((std::string("u_materialParam") + member).c_str(), 1, v);
}

void GLES2Shader::setMaterialParam(const GLES2MaterialParameters &material) {
    setUniform4fv("u_materialParam.emission", 1, material._emission);
    setUniform4fv("u_materialParam.ambient", 1, material._ambient);
    setUniform4fv("u_materialParam.diffuse", 1, material._diffuse);
    setUniform4fv("u_materialParam.specular", 1, material._specular);
    setUniform1f("u_materialParam.shininess", material._shininess);
}

void GLES2Shader::setMaterialEmission(float r, float g, float b, float a) {
    sendMaterialMember(".emission", r, g, b, a);
}
void GLES2Shader::setMaterialAmbient(float r, float g, float b, float a) { sendMaterialMember(".ambient", r, g, b, a); }
void GLES2Shader::setMaterialDiffuse(float r, float g, float b, float a) { sendMaterialMember(".diffuse", r, g, b, a); }
void GLES2Shader::setMaterialSpecular(float r, float g, float b, float a) {
    sendMaterialMember(".specular", r, g, b, a);
}
void GLES2Shader::setMaterialShininess(float shininess) { setUniform1f("u_materialParam.shininess", shininess); }

void GLES2Shader::setShadowTexture(int unit) { setUniform1i("u_shadow_texture", unit); }
void GLES2Shader::setShadowTextureExt(int unit) { setUniform1i("u_shadow_texture_ext", unit); }
void GLES2Shader::setShadowMatrix(const GLKMatrix4 &matrix) { sendMatrix("u_shadowMatrix", matrix); }

void GLES2Shader::setGBufferTextureArray(const int units[4]) {
    if (!units) return;
    setUniform1iv("u_gbuffer_textureArray", 4, units);
    bool world = false;
    for (int i = 0; i < 4; ++i) {
        if (units[i] == 6 || units[i] == 8) world = true;
    }
    setUniform1i("u_gbuffer_world_coordinate", world ? 1 : 0);
}

void GLES2Shader::setGBufferViewMatrix(const GLKMatrix4 &matrix) { sendMatrix("u_gbuffer_viewMatrix", matrix); }

void GLES2Shader::setGBufferProjectionMatrix(const GLKMatrix4 &matrix) {
    sendMatrix("u_gbuffer_projectionMatrix", matrix);
}

void GLES2Shader::setGBufferProjectionViewMatrix(const GLKMatrix4 &matrix) {
    sendMatrix("u_gbuffer_projectionViewMatrix", matrix);
}

void GLES2Shader::setGBufferTransposeInvertViewMatrix(const GLKMatrix4 &matrix) {
    sendMatrix("u_gbuffer_transposeInvertViewMatrix", matrix);
}

void GLES2Shader::setGBufferZNearZFar(float zNear, float zFar) {
    setUniform1f("u_gbuffer_zNear", zNear);
    setUniform1f("u_gbuffer_zFar", zFar);
}

void GLES2Shader::setEnableCapArray(int count, const int *values) {
    (void)count; // the array always has three entries
    setUniform1iv("u_enableCapArray", 3, values);
}

void GLES2Shader::setIntnumArray(int count, const int *values) {
    (void)count; // the array always has twelve entries
    setUniform1iv("u_intnumArray", 12, values);
}

void GLES2Shader::setEnableMaterialEmission(bool enable) { setUniform1i("u_enableMaterialEmission", enable ? 1 : 0); }

void GLES2Shader::setDistantViewTransparent(float v0, float v1, float v2, float v3) {
    const float v[4] = {v0, v1, v2, v3};
    setUniform4fv("u_distant_view_transparent", 1, v);
}

void GLES2Shader::setMultiTextureHeightBoundary(float v0, float v1, float v2, float v3) {
    const float v[4] = {v0, v1, v2, v3};
    setUniform4fv("u_multiTexture_height_boundary", 1, v);
}

void GLES2Shader::setEditMarker(float x, float y, float z, float r, float g, float b, float a, float radius,
                                float lineWidth) {
    const float position[4] = {x, y, z, 1.0f};
    const float color[4] = {r, g, b, a};
    setUniform4fv("u_edit_marker_pos", 1, position);
    setUniform4fv("u_edit_marker_color", 1, color);
    setUniform1f("u_edit_marker_radius", radius);
    setUniform1f("u_edit_marker_lineWidth", lineWidth);
}

void GLES2Shader::setFillColor(float r, float g, float b, float a) {
    const float v[4] = {r, g, b, a};
    setUniform4fv("u_fill_color", 1, v);
}
