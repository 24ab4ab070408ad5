/*
 * Keeps the drawing state of a fixed-function style of OpenGL (matrices, colour, material, lights,
 * clip planes, integer parameters) and hands it to the current shader as uniforms. Values are
 * stored here and sent through uploadShader, which gives a shader only while its program is in
 * use; useShader sends the stored state again when it changes programs. Matrix, colour and
 * material changes are marked in _pendingUniforms, and between beginDeferredUploads and
 * endDeferredUploads they wait there for uploadPending. setupShaders has to succeed once per
 * context, and forgetContext makes it possible again.
 */
#include "core/GLES2.h"

#include "core/CFileUtil.h"
#include "core/CGLESFrameBuffer.h"
#include "core/CGLESTexture.h"
#include "core/CGLESTextureManager.h"
#include "core/CMisc.h"
#include "core/GLES2Capability.h"
#include "scene/GLES2LightNode.h"
#include "core/GLES2Shader.h"
#include "core/GLES2ShaderManager.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

// Serialises making and destroying the instance. Lookups such as IsGLThread read the atomic
// s_instance without it.
std::mutex s_instanceLock;

// The default light record from which the four default lights are made; the
// light node hands it out.
GLES2LightParameters defaultLightParameters() {
    GLES2LightParameters light{};
    GLES2LightNode::getDefaultLightParameters(light);
    return light;
}

// Ambient and diffuse are black with alpha 1, emission and specular are zero throughout, and the
// shininess is 64.
GLES2MaterialParameters defaultMaterialParameters() {
    GLES2MaterialParameters material{};
    material._ambient[3] = 1.0f;
    material._diffuse[3] = 1.0f;
    material._shininess = 64.0f;
    return material;
}

// The capabilities that OpenGL itself still has in the core profile.
bool isCoreCapability(GLenum capability) {
    // Names outside this list, such as GL_LIGHTING, would raise GL_INVALID_ENUM in a core profile,
    // so glEnable and glDisable only record them.
    switch (capability) {
    case GL_CULL_FACE:
    case GL_DEPTH_TEST:
    case GL_STENCIL_TEST:
    case GL_DITHER:
    case GL_BLEND:
    case GL_SCISSOR_TEST:
    case GL_POLYGON_OFFSET_FILL:
    case GL_SAMPLE_ALPHA_TO_COVERAGE:
    case GL_SAMPLE_COVERAGE: return true;
    default: return false;
    }
}

// glGetError hands back one recorded error per call, so it is called until none is left; otherwise
// an old error would be taken for one raised by a later call.
void dropGLErrors() {
    // Bounded: a lost context may report errors for ever.
    for (int i = 0; i < 32 && ::glGetError() != GL_NO_ERROR; ++i) {}
}

GLKMatrix4 identityMatrix() { return GLKMatrix4Identity; }

// Transpose of the inverse of a matrix whose last row is (0, 0, 0, 1). With A
// its upper 3 x 3 (columns a0, a1, a2) and t its translation, the
// inverse-transpose of [A t; 0 1] is [A^-T 0; -(A^-1 t)^T 1], and A^-T has
// the columns a1 x a2, a2 x a0, a0 x a1 over the determinant a0 . (a1 x a2).
bool transposeInverseAffine(const GLKMatrix4 &matrix, GLKMatrix4 &result) {
    struct Vector {
        float x, y, z;
    };
    const auto cross = [](const Vector &a, const Vector &b) {
        return Vector{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    };
    const auto dot = [](const Vector &a, const Vector &b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
    const float *m = matrix.m;
    const Vector a0{m[0], m[1], m[2]};
    const Vector a1{m[4], m[5], m[6]};
    const Vector a2{m[8], m[9], m[10]};
    const Vector t{m[12], m[13], m[14]};
    const Vector c0 = cross(a1, a2);
    const Vector c1 = cross(a2, a0);
    const Vector c2 = cross(a0, a1);
    const float det = dot(a0, c0);
    // A singular matrix, or one whose determinant overflows, has no usable inverse. The false
    // return makes sendMatrices skip the upload, and the program keeps the matrix it had.
    if (det == 0.0f || !std::isfinite(det)) return false;
    const float s = 1.0f / det;
    // The elements are given column by column, so each line here is one column. A scale of 2 with
    // translation (4, 0, 0) has det 8 and c0 = (4, 0, 0), which makes the first column (0.5, 0, 0,
    // -2).
    result = GLKMatrix4Make(c0.x * s, c0.y * s, c0.z * s, -dot(c0, t) * s, //
                            c1.x * s, c1.y * s, c1.z * s, -dot(c1, t) * s, //
                            c2.x * s, c2.y * s, c2.z * s, -dot(c2, t) * s, //
                            0.0f, 0.0f, 0.0f, 1.0f);
    // Finite when no element has all its exponent bits set: adding one to a
    // full exponent carries into the sign bit.
    uint32_t words[12];
    // The first twelve floats are enough to check, as the last column is constant.
    memcpy(words, result.m, sizeof words);
    uint32_t carried = 0;
    // Infinity gives 0x7f800000 + 0x00800000 = 0x80000000 and sets the sign bit; the largest
    // finite exponent, 0x7f000000, gives 0x7f800000 and does not.
    for (uint32_t word : words) carried |= (word & 0x7f800000u) + 0x00800000u;
    return (carried & 0x80000000u) == 0;
}

// Transpose of the inverse, with the first three columns negated under GL_CW.
// Model, view and modelview matrices are affine and take the short way.
bool transposeInverse(const GLKMatrix4 &matrix, bool clockwise, GLKMatrix4 &result) {
    const float *m = matrix.m;
    // Storage is column by column, so these four elements are the bottom row.
    if (m[3] == 0.0f && m[7] == 0.0f && m[11] == 0.0f && m[15] == 1.0f) {
        if (!transposeInverseAffine(matrix, result)) return false;
    } else {
        bool invertible = false;
        GLKMatrix4 inverse = GLKMatrix4Invert(matrix, &invertible);
        if (!invertible) return false;
        result = GLKMatrix4Transpose(inverse);
    }
    if (clockwise) {
        // The twelve floats are the first three columns, so a direction (w = 0) multiplied by the
        // result comes out reversed.
        for (int i = 0; i < 12; ++i) result.m[i] = -result.m[i];
    }
    return true;
}

} // namespace

// ---------------------------------------------------------------------------
// Life cycle

GLES2::GLES2() { initialize(); }

GLES2::~GLES2() {
    GLES2 *self = this;
    // Clears the pointer only if it still names this object, so a newer instance is left in place.
    // The destructor must not take s_instanceLock: DestroyInstance holds it during the delete, and
    // the mutex is not recursive.
    s_instance.compare_exchange_strong(self, nullptr);
}

GLES2 *GLES2::makeInstance() {
    std::lock_guard<std::mutex> guard(s_instanceLock);
    GLES2 *instance = s_instance.load();
    if (!instance) {
        instance = new GLES2();
        // Stored only once the constructor has finished, so a lookup without the lock cannot find
        // a half-made object.
        s_instance.store(instance);
    }
    return instance;
}

void GLES2::DestroyInstance() {
    std::lock_guard<std::mutex> guard(s_instanceLock);
    // The pointer is taken out before the delete, so lookups from here on find no instance.
    // Without an instance the delete does nothing.
    GLES2 *instance = s_instance.exchange(nullptr);
    // Texture work left for the GL thread belongs to the context that goes with this state.
    CGLESTexture::DropPendingGLWork();
    delete instance;
}

// Only the stored values are set; nothing is marked or uploaded. The depth range stays 0 to 0
// until ortho or perspective is called.
void GLES2::initialize() {
    _projectionMatrix = identityMatrix();
    _viewMatrix = identityMatrix();
    _modelMatrix = identityMatrix();
    _textureMatrix = identityMatrix();
    _textureNormalMatrix = identityMatrix();
    _textureRGBPositionMatrix = identityMatrix();
    _zNear = 0.0f;
    _zFar = 0.0f;
    resetFixedFunctionState();
}

// Puts lights, material, colour and the auxiliary values back to their defaults without sending
// them; a program gets them with the next updateShaderUniforms. The matrices and the capabilities
// other than GL_LIGHTING stay as they are.
void GLES2::resetFixedFunctionState() {
    const GLES2LightParameters light = defaultLightParameters();
    for (int i = 0; i < 4; ++i) {
        _defaultLights[i] = light;
        // Each light starts with _enabled at 0, whatever the default record says.
        _defaultLights[i]._enabled = 0.0f;
        _lights[i] = _defaultLights[i];
    }
    _lightCount = 1;
    _defaultMaterial = defaultMaterialParameters();
    _material = _defaultMaterial;
    // A restore still waiting from before would otherwise put the old material back over the
    // default one at the next settleMaterial.
    _pendingUniforms &= ~PendingMaterialRestore;
    for (float &c : _color) c = 1.0f;
    _shadowFrameBuffer = nullptr;
    _clipPlaneCount = 0;
    memset(_clipPlanes, 0, sizeof _clipPlanes);
    memset(_intnums, 0, sizeof _intnums);
    const int units[4] = {1, 5, 7, 10};
    memcpy(_gbufferTextureUnits, units, sizeof units);
    _enableMaterialEmission = false;
    memset(_distantViewTransparent, 0, sizeof _distantViewTransparent);
    const float boundary[4] = {0.05f, 2.0f, 10.0f, 0.5f};
    memcpy(_multiTextureHeightBoundary, boundary, sizeof boundary);
    const float markerPosition[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    const float markerColor[4] = {1.0f, 1.0f, 1.0f, 0.45f};
    memcpy(_editMarkerPosition, markerPosition, sizeof markerPosition);
    memcpy(_editMarkerColor, markerColor, sizeof markerColor);
    _editMarkerRadius = 0.0f;
    _editMarkerLineWidth = 1.0f;
    _capabilities[GL_LIGHTING] = true;
}

bool GLES2::setupShaders(const char *shaderFolderPath, GLES2ShaderId defaultShaderId,
                         const std::vector<GLES2ShaderId> &shaderIds) {
    if (!shaderFolderPath) return false;
    // A second call succeeds without loading anything, even with other shader ids; forgetContext
    // has to come first for the shaders to be set up again.
    if (_initialized) return true;
    if (!CFileUtil::IsExistFilePath(shaderFolderPath)) return false;
    dropGLErrors();
    GLES2Capability::Refresh();
    _shadowFrameBuffer = nullptr;
    GLES2ShaderManager::SetShaderFolderPath(shaderFolderPath);
    GLES2ShaderManager *manager = GLES2ShaderManager::getInstance();
    manager->setDefaultShaderId(defaultShaderId);
    manager->loadShaders(shaderIds);
    CGLESTextureManager::ResetMaxTextureSize();
    // Set last, so that a call that returned early for a missing path or folder can be repeated.
    _initialized = true;
    return true;
}

// For a context that is going away: values remembered on behalf of GL are dropped or put back to
// GL's initial ones, while matrices, lights and material stay for the next context. Afterwards
// setupShaders does its full work again.
void GLES2::forgetContext() {
    _initialized = false;
    // GL names still waiting for deletion belong to the context that goes.
    CGLESTexture::DropPendingGLWork();
    _shadowFrameBuffer = nullptr;
    // With the table empty, glIsEnabled and isStencilTestEnabled ask the new context instead of
    // answering for the old one.
    _capabilities.clear();
    _capabilities[GL_LIGHTING] = true;
    // Counter-clockwise is the winding a new context starts with, so no query is needed.
    _frontFace = GL_CCW;
    _stencilWriteMaskKnown = false;
}

// ---------------------------------------------------------------------------
// GL-thread guard

void GLES2::setGLThread() { _glThread.store(CMisc::GetCurrentThreadId()); }

// Zero stands for no thread at all, and checkGLThread then fails for every caller.
void GLES2::clearGLThread() { _glThread.store(0); }

uint32_t GLES2::getGLThread() const { return _glThread.load(); }

// True only on the registered thread. With withAssert a failure is also logged with the caller's
// file and line, but the caller still has to act on the result.
bool GLES2::checkGLThread(const char *file, int line, bool withAssert) const {
    const uint32_t thread = _glThread.load();
    const bool result = thread != 0 && thread == CMisc::GetCurrentThreadId();
    if (withAssert) CMisc::Assert(result, file, line, "GL work off the GL thread");
    return result;
}

bool GLES2::IsGLThread() {
    GLES2 *instance = s_instance.load();
    return instance ? instance->checkGLThread(__FILE__, __LINE__, false) : false;
}

// Tells whether some thread is registered, not whether the caller runs on it; IsGLThread answers
// that.
bool GLES2::HasGLThread() {
    GLES2 *instance = s_instance.load();
    return instance != nullptr && instance->getGLThread() != 0;
}

// Gives null when there is no instance, when the caller is off the GL thread, or when setup is
// required and has not been done. The pointer is loaded once, so all the tests speak of the same
// object.
GLES2 *GLES2::GetGLThreadInstance(bool mustBeInitialized) {
    GLES2 *instance = s_instance.load();
    if (instance == nullptr || !instance->checkGLThread(__FILE__, __LINE__, false)) {
        return nullptr;
    }
    return (!mustBeInitialized || instance->isInitialized()) ? instance : nullptr;
}

// ---------------------------------------------------------------------------
// Shader switching

GLES2Shader *GLES2::currentShader() {
    return _deferredUploadDepth > 0 ? GLES2ShaderManager::PeekCurrentShader() : GLES2ShaderManager::GetCurrentShader();
}

// Uniform calls write to the program in use, so the current shader is returned only while its
// program is that one. On null a setter sends nothing, and what it stored goes out after the next
// program switch.
GLES2Shader *GLES2::uploadShader() {
    GLES2Shader *shader = currentShader();
    return (shader && shader->isCurrent()) ? shader : nullptr;
}

bool GLES2::useShader(GLES2Shader *shader) {
    if (!shader) return false;
    if (!GLES2ShaderManager::SetCurrentShader(shader)) return false;
    // When the program is in use already, nothing is sent again; the full upload below is for a
    // switch only.
    if (!shader->isCurrent()) {
        CGLESShader::UseProgram(shader->getProgram());
        // Needs both steps above: uploadShader gives null, and nothing would be sent, unless the
        // shader is the manager's current one and its program is in use.
        updateShaderUniforms();
        updateShadowUniforms();
    }
    return true;
}

void GLES2::beginDeferredUploads() {
    // Sections may nest, and only the outermost begin switches the trust on: after two begins and
    // one end the depth is 1 and uploads are still deferred.
    if (_deferredUploadDepth++ == 0) CGLESShader::SetCurrentProgramTrusted(true);
}

void GLES2::endDeferredUploads() {
    // An end without a begin is ignored; a negative depth would make the next begin miss its test
    // for 0.
    if (_deferredUploadDepth <= 0) return;
    if (--_deferredUploadDepth == 0) {
        // A restore put off during the section is settled here, so that _material is right for
        // code outside it. This only marks the material; it is sent with the next colour or
        // material upload.
        settleMaterial();
        CGLESShader::SetCurrentProgramTrusted(false);
        unbindVertexArray();
    }
}

// Outside a deferred section one change sends everything that waits in its group, so a matrix set
// to identity by loadIdentity, which only marks, goes out with the next matrix change. Inside a
// section the bits just gather.
void GLES2::markPending(uint32_t bits) {
    _pendingUniforms |= bits;
    if (_deferredUploadDepth > 0) return;
    uint32_t group = 0;
    if (bits & PendingMatrices) group |= PendingMatrices;
    if (bits & PendingColorMaterial) group |= PendingColorMaterial;
    uploadPending(group);
}

void GLES2::uploadPending(uint32_t bits) {
    // A waiting restore is settled first, because only then is it known whether the material
    // changes; the colour and material bits are added since settling may have just marked them.
    if (bits & PendingMaterialRestore) {
        settleMaterial();
        bits |= PendingColorMaterial;
    }
    const uint32_t sending = _pendingUniforms & bits;
    if (sending == 0) return;
    // Without a program in use the marks stay until one can take them.
    GLES2Shader *shader = uploadShader();
    if (!shader) return;
    _pendingUniforms &= ~sending;
    // The exact bits are passed on, so that only matrices touched by a change are computed.
    if (sending & PendingMatrices) sendMatrices(shader, sending);
    if (sending & PendingColor) shader->setColor(_color[0], _color[1], _color[2], _color[3]);
    if (sending & PendingMaterial) shader->setMaterialParam(_material);
}

bool GLES2::setCurrentShaderId(GLES2ShaderId shaderId) {
    if (!GLES2ShaderManager::SetCurrentShaderId(shaderId)) return false;
    GLES2Shader *shader = GLES2ShaderManager::GetCurrentShader();
    if (shader) shader->use();
    // The clip distances enabled in GL must match the new program. Without a shader the call is
    // still needed while some are on, to switch them off.
    if (shader || _clipDistancesOn > 0) applyClipDistances(shader);
    return true;
}

GLES2Shader *GLES2::getCurrentShader() { return GLES2ShaderManager::GetCurrentShader(); }

GLES2ShaderId GLES2::getCurrentShaderId() { return GLES2ShaderManager::GetCurrentShaderId(); }

GLES2ShaderId GLES2::getDefaultShaderId() { return GLES2ShaderManager::getInstance()->getDefaultShaderId(); }

void GLES2::setDefaultShaderId(GLES2ShaderId shaderId) {
    GLES2ShaderManager::getInstance()->setDefaultShaderId(shaderId);
}

// Gives 0, GL's name for no program, when there is no current shader.
GLuint GLES2::getCurrentProgram() {
    GLES2Shader *shader = getCurrentShader();
    return shader ? shader->getProgram() : 0;
}

bool GLES2::isShadowDepthShaderCurrent() { return getCurrentShaderId() == GLES2ShaderId::kShadowDepth; }

// Sends the whole stored state, since uniforms belong to a program and this one may have missed
// changes made while another was in use. In a deferred section the matrices, colour and material
// are only marked, while the rest goes out at once.
void GLES2::updateShaderUniforms() {
    GLES2Shader *shader = uploadShader();
    if (!shader) return;
    updateMatrixUniforms();
    updateClipPlaneUniforms();
    updateCapUniforms();
    updateIntnumUniforms();
    updateGBufferTextureUnitUniforms();
    updateLightUniforms();
    updateLightCountUniform();
    updateColorMaterialUniforms();
    CGLESTexture::SetShaderTextureUnits(shader);
    shader->setEnableMaterialEmission(_enableMaterialEmission);
    shader->setDistantViewTransparent(_distantViewTransparent[0], _distantViewTransparent[1],
                                      _distantViewTransparent[2], _distantViewTransparent[3]);
    shader->setMultiTextureHeightBoundary(_multiTextureHeightBoundary[0], _multiTextureHeightBoundary[1],
                                          _multiTextureHeightBoundary[2], _multiTextureHeightBoundary[3]);
    shader->setEditMarker(_editMarkerPosition[0], _editMarkerPosition[1], _editMarkerPosition[2], _editMarkerColor[0],
                          _editMarkerColor[1], _editMarkerColor[2], _editMarkerColor[3], _editMarkerRadius,
                          _editMarkerLineWidth);
}

void GLES2::updateMatrixUniforms() { markPending(PendingMatrices); }

// Only the matrices that changed and that the program uses are made and sent;
// the program keeps what it was given before.
void GLES2::sendMatrices(GLES2Shader *shader, uint32_t bits) {
    using U = GLES2Shader;
    const bool model = bits & PendingModel;
    const bool view = bits & PendingView;
    const bool projection = bits & PendingProjection;
    const bool winding = bits & PendingFrontFace;
    GLKMatrix4 modelview;
    bool haveModelview = false;
    // Makes the product at most once per call, and only if something below asks for it. The model
    // matrix stands on the right, so it acts on a point before the view does.
    auto getModelview = [&]() -> const GLKMatrix4 & {
        if (!haveModelview) {
            modelview = GLKMatrix4Multiply(_viewMatrix, _modelMatrix);
            haveModelview = true;
        }
        return modelview;
    };
    if ((model || view || projection) && shader->hasUniform(U::UniformModelviewProjectionMatrix)) {
        shader->setModelviewProjectionMatrix(GLKMatrix4Multiply(_projectionMatrix, getModelview()));
    }
    if (projection) shader->setProjectionMatrix(_projectionMatrix);
    if ((model || view) && shader->hasUniform(U::UniformModelviewMatrix)) shader->setModelviewMatrix(getModelview());
    if (model) shader->setModelMatrix(_modelMatrix);
    if (view) shader->setViewMatrix(_viewMatrix);

    const bool clockwise = _frontFace == GL_CW;
    GLKMatrix4 inverse;
    // The tests run from left to right, so the costly inverse is made only for a program that has
    // the uniform. A winding change alone is enough to resend it, because GL_CW negates its first
    // three columns.
    if ((model || view || winding) && shader->hasUniform(U::UniformTransposeInvertModelViewMatrix) &&
        transposeInverse(getModelview(), clockwise, inverse)) {
        shader->setTransposeInvertModelViewMatrix(inverse);
    }
    if ((model || winding) && shader->hasUniform(U::UniformTransposeInvertModelMatrix) &&
        transposeInverse(_modelMatrix, clockwise, inverse)) {
        shader->setTransposeInvertModelMatrix(inverse);
    }
    if ((view || winding) && shader->hasUniform(U::UniformTransposeInvertViewMatrix) &&
        transposeInverse(_viewMatrix, clockwise, inverse)) {
        shader->setTransposeInvertViewMatrix(inverse);
    }

    // The three texture matrices share one mark and are sent together.
    if (bits & PendingTexture) {
        shader->setTextureMatrix(_textureMatrix);
        shader->setTextureNormalMatrix(_textureNormalMatrix);
        shader->setTextureRGBPositionMatrix(_textureRGBPositionMatrix);
    }
}

// ---------------------------------------------------------------------------
// Matrices

void GLES2::pushMatrix() { _matrixStack.push_back(_modelMatrix); }

void GLES2::popMatrix() {
    // A pop without a push leaves the model matrix as it is and marks nothing.
    if (_matrixStack.empty()) return;
    _modelMatrix = _matrixStack.back();
    _matrixStack.pop_back();
    markPending(PendingModel);
}

// Multiplying puts the new matrix on the right, so it acts on points before what was there: after
// translate and then rotate, a point is turned first and moved second. An unknown type changes and
// marks nothing.
void GLES2::applyMatrix(int type, const GLKMatrix4 &matrix, bool multiply) {
    GLKMatrix4 *target = nullptr;
    uint32_t bit = 0;
    switch (type) {
    case MatrixModel: target = &_modelMatrix, bit = PendingModel; break;
    case MatrixView: target = &_viewMatrix, bit = PendingView; break;
    case MatrixProjection: target = &_projectionMatrix, bit = PendingProjection; break;
    case MatrixTexture: target = &_textureMatrix, bit = PendingTexture; break;
    default: return;
    }
    *target = multiply ? GLKMatrix4Multiply(*target, matrix) : matrix;
    markPending(bit);
}

// Marks the matrix without uploading it, even outside a deferred section. The program sees the
// identity only with a later upload of the matrices, so a load or multiply that follows costs one
// upload and not two.
void GLES2::loadIdentity(int type) {
    switch (type) {
    case MatrixModel: _modelMatrix = identityMatrix(), _pendingUniforms |= PendingModel; break;
    case MatrixView: _viewMatrix = identityMatrix(), _pendingUniforms |= PendingView; break;
    case MatrixProjection: _projectionMatrix = identityMatrix(), _pendingUniforms |= PendingProjection; break;
    case MatrixTexture: _textureMatrix = identityMatrix(), _pendingUniforms |= PendingTexture; break;
    default: break;
    }
}

void GLES2::loadIdentityViewModel() {
    _viewMatrix = identityMatrix();
    _modelMatrix = identityMatrix();
    // Marked but not uploaded, as in loadIdentity.
    _pendingUniforms |= PendingView | PendingModel;
}

void GLES2::loadMatrix(int type, const GLKMatrix4 &matrix) { applyMatrix(type, matrix, false); }

void GLES2::multMatrix(const GLKMatrix4 &matrix) { applyMatrix(MatrixModel, matrix, true); }

void GLES2::multMatrixOfType(int type, const GLKMatrix4 &matrix) { applyMatrix(type, matrix, true); }

void GLES2::translate(float x, float y, float z) { multMatrix(makeTranslationMatrix(x, y, z)); }

void GLES2::rotate(float angleDegrees, float x, float y, float z) {
    // Without an axis there is no rotation (and no NaN in the model matrix).
    if (x == 0.0f && y == 0.0f && z == 0.0f) return;
    multMatrix(makeRotationMatrix(angleDegrees, x, y, z));
}

void GLES2::scale(float x, float y, float z) { multMatrix(makeScaleMatrix(x, y, z)); }

void GLES2::ortho(float left, float right, float bottom, float top, float zNear, float zFar) {
    _projectionMatrix = GLKMatrix4MakeOrtho(left, right, bottom, top, zNear, zFar);
    // Kept beside the matrix because the depth range is not worked out from it again.
    _zNear = zNear;
    _zFar = zFar;
    markPending(PendingProjection);
}

void GLES2::perspective(float fovyDegrees, float aspect, float zNear, float zFar) {
    // GLKit takes the angle in radians: 60 degrees become about 1.047.
    _projectionMatrix = GLKMatrix4MakePerspective(fovyDegrees * static_cast<float>(M_PI) / 180.0f, aspect, zNear, zFar);
    _zNear = zNear;
    _zFar = zFar;
    markPending(PendingProjection);
}

void GLES2::lookAt(float eyeX, float eyeY, float eyeZ, float centerX, float centerY, float centerZ, float upX,
                   float upY, float upZ) {
    _viewMatrix = GLKMatrix4MakeLookAt(eyeX, eyeY, eyeZ, centerX, centerY, centerZ, upX, upY, upZ);
    markPending(PendingView);
    // Setting the view matrix by setViewMatrix does not send an eye position; only this way does
    // it go along.
    setCameraEyePos(eyeX, eyeY, eyeZ);
}

// Leaves _zNear and _zFar at the values of the last ortho or perspective call; they are not read
// out of the matrix.
void GLES2::setProjectionMatrix(const GLKMatrix4 &matrix) {
    _projectionMatrix = matrix;
    markPending(PendingProjection);
}

void GLES2::setViewMatrix(const GLKMatrix4 &matrix) {
    _viewMatrix = matrix;
    markPending(PendingView);
}

GLKMatrix4 GLES2::getModelviewMatrix() const { return GLKMatrix4Multiply(_viewMatrix, _modelMatrix); }

// Estimates how many pixels a length in model space covers at a point, taken closer to the eye by
// nearer (also in model space). Infinity stands for unknown: no target with a height, another kind
// of projection, or a point not in front of the eye.
float GLES2::getPixelsAcross(const GLKVector3 &point, float length, float nearer) const {
    const float unknown = INFINITY;
    const CGLESFrameBuffer *target = CGLESFrameBuffer::GetCurrentFrameBuffer();
    const GLKMatrix4 &projection = _projectionMatrix;
    // A perspective projection only (w grows with the distance).
    if (target == nullptr || target->getHeight() <= 0 || projection.m[11] != -1.0f || projection.m[15] != 0.0f ||
        !(projection.m[5] > 0.0f)) {
        return unknown;
    }
    const GLKMatrix4 modelview = getModelviewMatrix();
    float largest = 0.0f;
    // The longest of the first three columns is the greatest stretch that modelview gives to a
    // model axis, so a matrix that scales by (1, 3, 2) counts as 3.
    for (int c = 0; c < 3; ++c) {
        const float *column = &modelview.m[4 * c];
        largest = std::max(largest, std::sqrt(column[0] * column[0] + column[1] * column[1] + column[2] * column[2]));
    }
    const GLKVector4 eye = GLKMatrix4MultiplyVector4(modelview, GLKVector4Make(point.x, point.y, point.z, 1.0f));
    // The eye looks along negative z, so -eye.z is the distance in front of it; the allowance for
    // nearer is scaled into eye space before it is taken off.
    const float distance = -eye.z - largest * nearer;
    // projection.m[5] is the cotangent of half the field of view. With a stretch and length of 1,
    // a 90 degree view (m[5] = 1), a height of 1000 and a distance of 10 this gives 50 pixels.
    const float pixels = largest * length * projection.m[5] * 0.5f * (float)target->getHeight() / distance;
    return distance > 0.0f && std::isfinite(pixels) ? pixels : unknown;
}

void GLES2::resetTextureMatrix() { setTextureMatrix(identityMatrix()); }
void GLES2::resetTextureNormalMatrix() { setTextureNormalMatrix(identityMatrix()); }
void GLES2::resetTextureRGBPositionMatrix() { setTextureRGBPositionMatrix(identityMatrix()); }

GLKMatrix4 GLES2::makeIdentityMatrix() { return identityMatrix(); }

GLKMatrix4 GLES2::makeTranslationMatrix(float x, float y, float z) { return GLKMatrix4MakeTranslation(x, y, z); }

GLKMatrix4 GLES2::makeRotationMatrix(float angleDegrees, float x, float y, float z) {
    return GLKMatrix4MakeRotation(angleDegrees * static_cast<float>(M_PI) / 180.0f, x, y, z);
}

GLKMatrix4 GLES2::makeScaleMatrix(float x, float y, float z) { return GLKMatrix4MakeScale(x, y, z); }

// ---------------------------------------------------------------------------
// GL wrappers

GLenum GLES2::glGetError(const char *label, int param, const char *file, int line) {
    // Reading the error also clears it in GL, with or without a label. Without a label it is
    // returned but not printed.
    const GLenum error = ::glGetError();
    if (label && error != GL_NO_ERROR) {
        if (param != 0) {
            CMisc::Print("==GLES2::glGetError : %s param=%x : glerror=%x\n", label, static_cast<unsigned>(param),
                         error);
        } else {
            CMisc::Print("==GLES2::glGetError : %s : glerror=%x\n", label, error);
        }
        if (file) CMisc::Print("==GLES2::glGetError %s[%d]\n", file, line);
    }
    return error;
}

GLenum GLES2::getGLError() { return ::glGetError(); }

void GLES2::glGetFloatv(GLenum name, GLfloat *params) {
    if (!params) return;
    // This name is answered with the model matrix alone; getModelviewMatrix is the one that
    // multiplies the view in. params must have room for 16 floats.
    if (name == GL_MODELVIEW_MATRIX) {
        memcpy(params, _modelMatrix.m, sizeof _modelMatrix.m);
        return;
    }
    if (name == GL_PROJECTION_MATRIX) {
        memcpy(params, _projectionMatrix.m, sizeof _projectionMatrix.m);
        return;
    }
    CMisc::Print("Error glGetFloatv() not supported pname[%X]\n", name);
    // Queries whose answer is a list of any length could overrun the caller's 16 floats.
    if (name != GL_COMPRESSED_TEXTURE_FORMATS && name != GL_PROGRAM_BINARY_FORMATS &&
        name != GL_SHADER_BINARY_FORMATS) {
        ::glGetFloatv(name, params);
    }
    CMISC_FAIL_MSG("a float query this wrapper does not answer");
}

void GLES2::glFrontFace(GLenum mode) {
    ::glFrontFace(mode);
    // Remembered rather than read back at every upload; the inverse-transposes
    // follow with the next upload of the matrices.
    if ((mode == GL_CW || mode == GL_CCW) && mode != _frontFace) {
        // Reached only for the two real windings: any other mode is an error that leaves GL's
        // winding unchanged, so it must not be remembered.
        _frontFace = mode;
        _pendingUniforms |= PendingFrontFace;
    }
}

bool GLES2::isCullFaceFront() {
    // GL_BACK is GL's initial mode and stands if the query writes nothing.
    GLint mode = GL_BACK;
    glGetIntegerv(GL_CULL_FACE_MODE, &mode);
    return mode == GL_FRONT;
}

// ---------------------------------------------------------------------------
// Colour and material

void GLES2::glColor4f(float r, float g, float b, float a) {
    // Without a current shader the colour is dropped, not stored; glMaterialfv and glLightfv do
    // the same.
    if (!currentShader()) return;
    _color[0] = r;
    _color[1] = g;
    _color[2] = b;
    _color[3] = a;
    markPending(PendingColor);
}

void GLES2::glColor4fv(const float *rgba) {
    if (!rgba) return;
    glColor4f(rgba[0], rgba[1], rgba[2], rgba[3]);
}

void GLES2::getColor(float rgba[4]) const { memcpy(rgba, _color, sizeof _color); }

namespace {

// Bit for bit, as a byte compare would, but inline: this runs for every node drawn.
bool sameMaterial(const GLES2MaterialParameters &a, const GLES2MaterialParameters &b) {
    // The compare walks over 17 words, so a member added to the material must change this count
    // and the loop below, or the change would go unnoticed.
    static_assert(sizeof(GLES2MaterialParameters) == 17 * sizeof(uint32_t), "four colours and the shininess");
    const auto word = [](const GLES2MaterialParameters &material, int index) {
        uint32_t value;
        memcpy(&value, reinterpret_cast<const unsigned char *>(&material) + index * sizeof value, sizeof value);
        return value;
    };
    // Sixteen words in a loop the compiler makes a vector compare, then the last.
    uint32_t differ = word(a, 16) ^ word(b, 16);
    // Differences are gathered without a branch. Being bitwise, the compare calls 0 and -0
    // different, which costs no more than a needless upload.
    for (int i = 0; i < 16; ++i) differ |= word(a, i) ^ word(b, i);
    return differ == 0;
}

} // namespace

void GLES2::setMaterial(const GLES2MaterialParameters &material) {
    if (_pendingUniforms & PendingMaterialRestore) {
        // The new material takes the place of the one to be restored in either case below, so the
        // waiting restore is dropped.
        _pendingUniforms &= ~PendingMaterialRestore;
        // The material in effect is still the one the last object set.
        if (sameMaterial(_material, material)) {
            // Two objects in a row with the same material thus send it once: the first sets it,
            // its restore is put off, and the second finds it still in effect. The colour is
            // marked as on the normal path.
            markPending(PendingColor);
            return;
        }
    }
    _material = material;
    updateColorMaterialUniforms();
}

// In a deferred section the material is only noted, so that a setMaterial that follows can make
// the restore needless. There is one slot, and a later restore replaces an earlier one.
void GLES2::restoreMaterial(const GLES2MaterialParameters &material) {
    if (_deferredUploadDepth > 0) {
        _materialToRestore = material;
        _pendingUniforms |= PendingMaterialRestore;
        return;
    }
    setMaterial(material);
}

// Makes a waiting restore take effect. It marks but does not upload, so the caller has to see to
// that, and when the material is already the right one nothing is marked.
void GLES2::settleMaterial() {
    if (!(_pendingUniforms & PendingMaterialRestore)) return;
    _pendingUniforms &= ~PendingMaterialRestore;
    if (!sameMaterial(_material, _materialToRestore)) {
        _material = _materialToRestore;
        _pendingUniforms |= PendingColorMaterial;
    }
}

void GLES2::glMaterialfv(GLenum face, GLenum name, const GLfloat *values) {
    // Only GL_FRONT is taken; a call for GL_BACK or GL_FRONT_AND_BACK is ignored.
    if (face != GL_FRONT || !values) return;
    if (!currentShader()) return;
    // A waiting restore has to land first: otherwise the member would be changed in the previous
    // object's material and then lost when the restore overwrites it.
    settleMaterial();
    // The whole material goes out; the program skips the members it already holds.
    switch (name) {
    case GL_EMISSION: memcpy(_material._emission, values, 4 * sizeof(float)); break;
    case GL_AMBIENT: memcpy(_material._ambient, values, 4 * sizeof(float)); break;
    case GL_DIFFUSE: memcpy(_material._diffuse, values, 4 * sizeof(float)); break;
    case GL_SPECULAR: memcpy(_material._specular, values, 4 * sizeof(float)); break;
    case GL_SHININESS: _material._shininess = values[0]; break;
    default: return;
    }
    markPending(PendingMaterial);
}

void GLES2::initDefaultMaterial() {
    _pendingUniforms &= ~PendingMaterialRestore;
    // Builds the default material anew, whereas restoreDefaultMaterial goes back to the stored
    // one.
    _defaultMaterial = defaultMaterialParameters();
    for (float &c : _color) c = 1.0f;
    _material = _defaultMaterial;
    updateColorMaterialUniforms();
}

void GLES2::restoreDefaultMaterial() {
    _pendingUniforms &= ~PendingMaterialRestore;
    for (float &c : _color) c = 1.0f;
    _material = _defaultMaterial;
    updateColorMaterialUniforms();
}

void GLES2::updateColorMaterialUniforms() { markPending(PendingColorMaterial); }

void GLES2::setEnableMaterialEmission(bool enable) {
    _enableMaterialEmission = enable;
    // Sent at once even in a deferred section, since only matrices, colour and material can wait
    // as marks.
    if (GLES2Shader *shader = uploadShader()) shader->setEnableMaterialEmission(enable);
}

// ---------------------------------------------------------------------------
// Lights

void GLES2::sendLight(GLES2Shader *shader, int index) {
    if (shader) shader->setLightParams(index, _lights[index]);
}

// An index outside 0 to 3 is ignored. The light is stored even when no program is in use, and
// updateShaderUniforms sends all four later.
void GLES2::setLight(int index, const GLES2LightParameters &light) {
    if (index < 0 || index > 3) return;
    _lights[index] = light;
    sendLight(uploadShader(), index);
}

GLES2LightParameters GLES2::getLight(int index) const {
    // An index out of range gets the built-in default record, not one set by setDefaultLight.
    if (index < 0 || index > 3) return defaultLightParameters();
    return _lights[index];
}

void GLES2::setLightCount(int count) {
    _lightCount = count;
    updateLightCountUniform();
}

void GLES2::glLightfv(GLenum light, GLenum name, const GLfloat *values) {
    // The four names from GL_LIGHT0 on map to indexes 0 to 3, so GL_LIGHT0 + 2 is _lights[2]; any
    // other name is ignored.
    if (light < GL_LIGHT0 || light > GL_LIGHT0 + 3 || !values) return;
    if (!currentShader()) return;
    const int index = static_cast<int>(light - GL_LIGHT0);
    GLES2LightParameters &target = _lights[index];
    switch (name) {
    case GL_AMBIENT: memcpy(target._ambient, values, 4 * sizeof(float)); break;
    case GL_DIFFUSE: memcpy(target._diffuse, values, 4 * sizeof(float)); break;
    case GL_SPECULAR: memcpy(target._specular, values, 4 * sizeof(float)); break;
    case GL_POSITION:
        memcpy(target._position, values, 3 * sizeof(float));
        // Only x, y and z are read from the caller and w is fixed at 1, so the light is placed at
        // a point; a direction given with w = 0 is not kept as one.
        target._position[3] = 1.0f;
        break;
    case GL_SPOT_DIRECTION: memcpy(target._spotDirection, values, 3 * sizeof(float)); break;
    case GL_SPOT_EXPONENT: target._spotExponent = values[0]; break;
    case GL_SPOT_CUTOFF: target._spotCutoff = values[0]; break;
    case GL_CONSTANT_ATTENUATION: target._constantAttenuation = values[0]; break;
    case GL_LINEAR_ATTENUATION: target._linearAttenuation = values[0]; break;
    case GL_QUADRATIC_ATTENUATION: target._quadraticAttenuation = values[0]; break;
    // An unknown name changes nothing and so sends nothing.
    default: return;
    }
    sendLight(uploadShader(), index);
}

void GLES2::glGetLightfv(GLenum light, GLenum name, GLfloat *values) const {
    if (light < GL_LIGHT0 || light > GL_LIGHT0 + 3 || !values) return;
    const GLES2LightParameters &source = _lights[light - GL_LIGHT0];
    switch (name) {
    case GL_AMBIENT: memcpy(values, source._ambient, 4 * sizeof(float)); break;
    case GL_DIFFUSE: memcpy(values, source._diffuse, 4 * sizeof(float)); break;
    case GL_SPECULAR: memcpy(values, source._specular, 4 * sizeof(float)); break;
    // Three floats are written here and w is left out, while the colours above need room for four.
    case GL_POSITION: memcpy(values, source._position, 3 * sizeof(float)); break;
    case GL_SPOT_DIRECTION: memcpy(values, source._spotDirection, 3 * sizeof(float)); break;
    case GL_SPOT_EXPONENT: values[0] = source._spotExponent; break;
    case GL_SPOT_CUTOFF: values[0] = source._spotCutoff; break;
    case GL_CONSTANT_ATTENUATION: values[0] = source._constantAttenuation; break;
    case GL_LINEAR_ATTENUATION: values[0] = source._linearAttenuation; break;
    case GL_QUADRATIC_ATTENUATION: values[0] = source._quadraticAttenuation; break;
    default: break;
    }
}

// Changes only what resetLights copies from; the light in effect stays as it is.
void GLES2::setDefaultLight(int index, const GLES2LightParameters &light) {
    if (index < 0 || index > 3) return;
    _defaultLights[index] = light;
}

void GLES2::setDefaultLights(const std::vector<GLES2LightParameters> &lights) {
    // Lights beyond the fourth are ignored, and with fewer than four the remaining defaults keep
    // their values.
    for (size_t i = 0; i < lights.size() && i < 4; ++i) _defaultLights[i] = lights[i];
}

GLES2LightParameters GLES2::getDefaultLight(int index) const {
    if (index < 0 || index > 3) return defaultLightParameters();
    return _defaultLights[index];
}

// Copies without sending: the program sees the lights after updateLightUniforms and the count
// after updateLightCountUniform, or both with the next program switch.
void GLES2::resetLights() {
    for (int i = 0; i < 4; ++i) _lights[i] = _defaultLights[i];
    _lightCount = 1;
}

void GLES2::updateLightUniforms() {
    GLES2Shader *shader = uploadShader();
    if (!shader) return;
    for (int i = 0; i < 4; ++i) sendLight(shader, i);
}

void GLES2::updateLightCountUniform() {
    if (GLES2Shader *shader = uploadShader()) shader->setLightCount(_lightCount);
}

// ---------------------------------------------------------------------------
// Capabilities

void GLES2::glEnable(GLenum capability) {
    // The core capabilities cannot raise an error here, and this runs at
    // every draw: GL is not asked for one.
    if (isCoreCapability(capability)) {
        ::glEnable(capability);
    }
    // Recorded for every name, also those GL was not told about: GL_LIGHTING and GL_TEXTURE_2D
    // take effect only through the uniforms sent from this table.
    _capabilities[capability] = true;
    updateCapUniforms();
}

void GLES2::glDisable(GLenum capability) {
    // The core capabilities cannot raise an error here, and this runs at
    // every draw: GL is not asked for one.
    if (isCoreCapability(capability)) {
        ::glDisable(capability);
    }
    _capabilities[capability] = false;
    updateCapUniforms();
}

bool GLES2::isStencilTestEnabled() {
    // Asked of GL once in a new context, then remembered with the others.
    auto it = _capabilities.find(GL_STENCIL_TEST);
    if (it == _capabilities.end()) {
        // The answer is stored, so GL is asked again only after forgetContext has emptied the
        // table.
        it = _capabilities.emplace(GL_STENCIL_TEST, ::glIsEnabled(GL_STENCIL_TEST) == GL_TRUE).first;
    }
    return it->second;
}

void GLES2::setStencilWriteMask(GLuint mask) {
    ::glStencilMask(mask);
    // The mask is remembered so that getStencilWriteMask need not ask GL. A glStencilMask call
    // that bypasses this method would leave the remembered value wrong.
    _stencilWriteMask = mask;
    _stencilWriteMaskKnown = true;
}

GLuint GLES2::getStencilWriteMask() {
    if (!_stencilWriteMaskKnown) {
        GLint mask = 0;
        ::glGetIntegerv(GL_STENCIL_WRITEMASK, &mask);
        _stencilWriteMask = (GLuint)mask;
        _stencilWriteMaskKnown = true;
    }
    return _stencilWriteMask;
}

// The table answers first, and GL is asked only about core capabilities that have no entry. Unlike
// isStencilTestEnabled this does not store GL's answer; a name that is neither recorded nor core
// counts as off.
bool GLES2::glIsEnabled(GLenum capability) {
    auto it = _capabilities.find(capability);
    if (it != _capabilities.end()) return it->second;
    if (isCoreCapability(capability)) return ::glIsEnabled(capability) == GL_TRUE;
    return false;
}

void GLES2::updateCapUniforms() {
    GLES2Shader *shader = uploadShader();
    if (!shader) return;
    auto tableOnly = [this](GLenum capability) {
        auto it = _capabilities.find(capability);
        return it != _capabilities.end() && it->second;
    };
    // The place in the array carries the meaning: 0 is blending, 1 lighting and 2 texturing. GL
    // can only answer for the first, so the other two come from the table alone.
    const int values[3] = {glIsEnabled(GL_BLEND) ? 1 : 0, tableOnly(GL_LIGHTING) ? 1 : 0,
                           tableOnly(GL_TEXTURE_2D) ? 1 : 0};
    shader->setEnableCapArray(3, values);
}

// ---------------------------------------------------------------------------
// Clip planes

void GLES2::setClipPlaneCount(int count) {
    if (count < 0 || count > 5) return;
    // Only stored, like the planes themselves: updateClipPlaneUniforms sends the count and the
    // planes together once they are all set.
    _clipPlaneCount = count;
}

void GLES2::setClipPlane(int index, float a, float b, float c, float d) {
    if (index < 0 || index > 5) return;
    _clipPlanes[index][0] = a;
    _clipPlanes[index][1] = b;
    _clipPlanes[index][2] = c;
    _clipPlanes[index][3] = d;
}

void GLES2::getClipPlane(int index, float plane[4]) const {
    if (index < 0 || index > 5 || !plane) return;
    memcpy(plane, _clipPlanes[index], 4 * sizeof(float));
}

void GLES2::updateClipPlaneUniforms() {
    GLES2Shader *shader = uploadShader();
    if (!shader) {
        // No program to send them to: the distances still go off with the planes.
        if (_clipPlaneCount == 0) applyClipDistances(nullptr);
        return;
    }
    shader->setClipDistanceEnableCount(_clipPlaneCount);
    for (int i = 0; i < 6; ++i) {
        shader->setClipDistancePlane(i, _clipPlanes[i][0], _clipPlanes[i][1], _clipPlanes[i][2], _clipPlanes[i][3]);
    }    applyClipDistances(shader);
}

void GLES2::applyClipDistances(GLES2Shader *shader) {
    // Only a program that holds the plane uniforms writes the distances (a
    // program that reads no plane may write nothing, and GL leaves an
    // enabled distance it does not write undefined); the sources write them
    // from GLSL 1.30 on.
    int wanted = 0;
    if (shader != nullptr && _clipPlaneCount > 0 && shader->hasUniform(GLES2Shader::UniformClipDistanceEnableCount) &&
        GLES2Capability::GetGLSLVersion() >= 3.0f) {
        wanted = _clipPlaneCount;
    }
    // At most one of these loops does anything: going from 3 to 1 disables distances 1 and 2, and
    // going from 1 to 3 enables them.
    for (int i = wanted; i < _clipDistancesOn; ++i) ::glDisable(GL_CLIP_DISTANCE0 + i);
    for (int i = _clipDistancesOn; i < wanted; ++i) ::glEnable(GL_CLIP_DISTANCE0 + i);
    // Holds true only while no other code switches GL_CLIP_DISTANCE0 and those after it, because
    // the loops above trust this count.
    _clipDistancesOn = wanted;
}

// ---------------------------------------------------------------------------
// Integer parameters

void GLES2::sendIntnums() { updateIntnumUniforms(); }

void GLES2::setIntnum0(int value) {
    _intnums[0] = value;
    sendIntnums();
}
void GLES2::setIntnum1(int value) {
    _intnums[1] = value;
    sendIntnums();
}
void GLES2::setIntnum2(int value) {
    _intnums[2] = value;
    sendIntnums();
}
void GLES2::setIntnum3(int value) {
    _intnums[3] = value;
    sendIntnums();
}
void GLES2::setIntnum4(int value) {
    _intnums[4] = value;
    sendIntnums();
}

// Stores four values and sends once, where four single setters would send the whole array four
// times.
void GLES2::setIntnum4To7(int v4, int v5, int v6, int v7) {
    _intnums[4] = v4;
    _intnums[5] = v5;
    _intnums[6] = v6;
    _intnums[7] = v7;
    sendIntnums();
}

// Slots 8 to 11 of _intnums hold texture units. This sets the first and leaves the other three,
// while setTextureUnitParams sets all four.
void GLES2::setTextureUnitParam(int unit) {
    _intnums[8] = unit;
    sendIntnums();
}

void GLES2::setTextureUnitParams(int u0, int u1, int u2, int u3) {
    _intnums[8] = u0;
    _intnums[9] = u1;
    _intnums[10] = u2;
    _intnums[11] = u3;
    sendIntnums();
}

void GLES2::getTextureUnitParams(int units[4]) const {
    if (!units) return;
    // units must have room for four ints, which are copied from slots 8 to 11.
    memcpy(units, &_intnums[8], 4 * sizeof(int));
}

// An index outside 0 to 11 gives 0, which a caller cannot tell from a stored 0.
int GLES2::getIntnum(int index) const { return (index >= 0 && index < 12) ? _intnums[index] : 0; }

void GLES2::updateIntnumUniforms() {
    // All twelve values go out together, whichever of them changed.
    if (GLES2Shader *shader = uploadShader()) shader->setIntnumArray(12, _intnums);
}

// ---------------------------------------------------------------------------
// G-buffer texture units

void GLES2::setGBufferTextureUnits(int u0, int u1, int u2, int u3) {
    _gbufferTextureUnits[0] = u0;
    _gbufferTextureUnits[1] = u1;
    _gbufferTextureUnits[2] = u2;
    _gbufferTextureUnits[3] = u3;
    updateGBufferTextureUnitUniforms();
}

// Only stores the unit, unlike setGBufferTextureUnits; updateGBufferTextureUnitUniforms has to
// follow for the program in use to see it. Units outside 0 to 10 are ignored.
void GLES2::setGBufferTextureUnit(int index, int unit) {
    if (index < 0 || index > 3 || unit < 0 || unit > 10) return;
    _gbufferTextureUnits[index] = unit;
}

void GLES2::setGBufferTextureUnitArray(const int *units, int count) {
    // All four entries are written: {3, 4} with a count of 2 gives {3, 4, 0, 0}, and a null array
    // gives four zeros. Nothing is sent here.
    for (int i = 0; i < 4; ++i) _gbufferTextureUnits[i] = (units && i < count) ? units[i] : 0;
}

void GLES2::getGBufferTextureUnits(int units[4]) const {
    if (!units) return;
    memcpy(units, _gbufferTextureUnits, sizeof _gbufferTextureUnits);
}

void GLES2::updateGBufferTextureUnitUniforms() {
    if (GLES2Shader *shader = uploadShader()) shader->setGBufferTextureArray(_gbufferTextureUnits);
}

// ---------------------------------------------------------------------------
// Other auxiliary values

void GLES2::setDistantViewTransparent(float v0, float v1, float v2, float v3) {
    _distantViewTransparent[0] = v0;
    _distantViewTransparent[1] = v1;
    _distantViewTransparent[2] = v2;
    _distantViewTransparent[3] = v3;
    if (GLES2Shader *shader = uploadShader()) shader->setDistantViewTransparent(v0, v1, v2, v3);
}

void GLES2::getDistantViewTransparent(float values[4]) const {
    if (values) memcpy(values, _distantViewTransparent, sizeof _distantViewTransparent);
}

void GLES2::setMultiTextureHeightBoundary(float v0, float v1, float v2, float v3) {
    _multiTextureHeightBoundary[0] = v0;
    _multiTextureHeightBoundary[1] = v1;
    _multiTextureHeightBoundary[2] = v2;
    _multiTextureHeightBoundary[3] = v3;
    if (GLES2Shader *shader = uploadShader()) shader->setMultiTextureHeightBoundary(v0, v1, v2, v3);
}

void GLES2::getMultiTextureHeightBoundary(float values[4]) const {
    if (values) memcpy(values, _multiTextureHeightBoundary, sizeof _multiTextureHeightBoundary);
}

void GLES2::setEditMarker(float x, float y, float z, float r, float g, float b, float a, float radius,
                          float lineWidth) {
    _editMarkerPosition[0] = x;
    _editMarkerPosition[1] = y;
    _editMarkerPosition[2] = z;
    // The stored w is always 1; it is returned by getEditMarker but not passed to the shader.
    _editMarkerPosition[3] = 1.0f;
    _editMarkerColor[0] = r;
    _editMarkerColor[1] = g;
    _editMarkerColor[2] = b;
    _editMarkerColor[3] = a;
    _editMarkerRadius = radius;
    _editMarkerLineWidth = lineWidth;
    if (GLES2Shader *shader = uploadShader()) shader->setEditMarker(x, y, z, r, g, b, a, radius, lineWidth);
}

// Any pointer may be null when its value is not wanted; both arrays need room for four floats.
void GLES2::getEditMarker(float position[4], float color[4], float *radius, float *lineWidth) const {
    if (position) memcpy(position, _editMarkerPosition, sizeof _editMarkerPosition);
    if (color) memcpy(color, _editMarkerColor, sizeof _editMarkerColor);
    if (radius) *radius = _editMarkerRadius;
    if (lineWidth) *lineWidth = _editMarkerLineWidth;
}

// The unit is not stored, so updateShaderUniforms cannot repeat it; after a switch to another
// program it has to be given again.
void GLES2::setTextureUnitUniform(int unit) {
    if (GLES2Shader *shader = uploadShader()) shader->setTextureUnit(unit);
}

// The position is not stored either: with no program in use the call has no effect, and a program
// switched to later needs it given again.
void GLES2::setCameraEyePos(float x, float y, float z) {
    if (GLES2Shader *shader = uploadShader()) shader->setCameraEyePos(x, y, z);
}

// ---------------------------------------------------------------------------
// Shadow and depth textures

int GLES2::getShadowTextureUnit() const { return GLES2Capability::GetInteger(GL_MAX_TEXTURE_IMAGE_UNITS) - 1; }

// The shadow textures take the top two units: with 16 units the shadow texture gets 15 and this
// one 14. Other textures must stay below them.
int GLES2::getShadowTextureExtUnit() const { return GLES2Capability::GetInteger(GL_MAX_TEXTURE_IMAGE_UNITS) - 2; }

void GLES2::updateShadowUniforms() {
    // Without a valid shadow frame buffer the program's shadow uniforms stay as they were.
    if (!CGLESFrameBuffer::IsValidFrameBuffer(_shadowFrameBuffer)) return;
    GLES2Shader *shader = uploadShader();
    if (!shader) return;
    shader->setShadowTextureExt(getShadowTextureExtUnit());
    shader->setShadowTexture(getShadowTextureUnit());
    // View space -> the shadow map's texture coordinates and depth in 0..1.
    const GLKMatrix4 bias = {{0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 0.5f, 0, 0.5f, 0.5f, 0.5f, 1}};
    GLKMatrix4 projectionView;
    _shadowFrameBuffer->getProjectionViewMatrix(projectionView);
    const GLKMatrix4 inverseView = GLKMatrix4Invert(_viewMatrix, nullptr);
    // Read from right to left: view space back to the world, on into the shadow map's clip space,
    // then from -1..1 to 0..1. The result holds for the view matrix of this moment, so a later
    // change of view needs another call.
    shader->setShadowMatrix(GLKMatrix4Multiply(GLKMatrix4Multiply(bias, projectionView), inverseView));
}

void GLES2::setDepthTextureUniforms(CGLESFrameBuffer *frameBuffer, GLenum depthFunc) {
    GLES2Shader *shader = uploadShader();
    if (!shader) return;
    // Stays -1, with an identity matrix, when the frame buffer is not valid; a valid one without a
    // first texture also leaves -1 but still gives its matrix.
    int unit = -1;
    GLKMatrix4 projectionView = GLKMatrix4Identity;
    if (CGLESFrameBuffer::IsValidFrameBuffer(frameBuffer)) {
        if (CGLESTexture *texture = frameBuffer->getTexture(0)) unit = texture->getBindTextureUnit();
        frameBuffer->getProjectionViewMatrix(projectionView);
    }
    shader->setUniform1i("u_depth_unit", unit);
    shader->setUniform1i("u_depth_func", static_cast<int>(depthFunc));
    shader->setUniformMatrix4fv("u_depth_projectionViewMatrix", 1, false, projectionView.m);
}

void GLES2::setGBufferTextureUnitsFromFrameBuffer(CGLESFrameBuffer *frameBuffer) {
    if (!CGLESFrameBuffer::IsValidFrameBuffer(frameBuffer)) return;
    // Fills the stored units only; updateGBufferTextureUnitUniforms, or the next program switch,
    // sends them.
    frameBuffer->getGBufferTextureUnits(_gbufferTextureUnits, 4);
}
