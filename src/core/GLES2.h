// The engine's one OpenGL state object. It keeps the fixed-function state of
// OpenGL ES 1.x (matrices and a model-matrix stack, lights, material, colour,
// enabled capabilities, clip planes) and the auxiliary values of the engine's
// shaders, and writes every change into the current engine shader as uniforms.
// It also records the one thread that may call OpenGL.
#pragma once

#include "core/GLES2ShaderId.h"
#include "platform/GLKMath.h"

#include <epoxy/gl.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class CGLESFrameBuffer;
class GLES2Shader;

// One light: the layout of a light node's parameters and of one element of the
// shaders' u_lightParams array (25 floats).
struct GLES2LightParameters {
    float _enabled;     // 1.0 on, 0.0 off
    float _position[4]; // GL_POSITION
    float _diffuse[4];  // GL_DIFFUSE
    float _ambient[4];  // GL_AMBIENT
    float _specular[4]; // GL_SPECULAR
    float _spotDirection[3];
    float _spotExponent;
    float _spotCutoff; // degrees
    float _constantAttenuation;
    float _linearAttenuation;
    float _quadraticAttenuation;
};
static_assert(sizeof(GLES2LightParameters) == 25 * sizeof(float), "light record is 25 floats");

// A material: the layout of a node's material and of u_materialParam (17 floats).
struct GLES2MaterialParameters {
    float _emission[4];
    float _ambient[4];
    float _diffuse[4];
    float _specular[4];
    float _shininess;
};
static_assert(sizeof(GLES2MaterialParameters) == 17 * sizeof(float), "material record is 17 floats");

class GLES2 {
public:
    enum MatrixType { MatrixModel = 0, MatrixView = 1, MatrixProjection = 2, MatrixTexture = 3 };

    virtual ~GLES2();
    virtual void initialize();

    // Life cycle.
    static GLES2 *getInstance() {
        GLES2 *instance = s_instance.load();
        return instance != nullptr ? instance : makeInstance();
    }
    // The instance if there is one; never makes it.
    static GLES2 *PeekInstance() { return s_instance.load(); }
    static void DestroyInstance();
    bool isInitialized() const { return _initialized.load(); }
    void setInitialized(bool initialized) { _initialized = initialized; }
    bool setupShaders(const char *shaderFolderPath, GLES2ShaderId defaultShaderId,
                      const std::vector<GLES2ShaderId> &shaderIds);
    // The context goes: forgets that the shaders were set up in it and what
    // this object mirrors of its state (enabled capabilities, winding, the
    // shadow frame buffer), so that a set-up in another context starts as a
    // fresh one does. Matrices, lights and material stay.
    void forgetContext();

    // GL-thread guard.
    void setGLThread();
    void clearGLThread();
    uint32_t getGLThread() const;
    bool checkGLThread(const char *file, int line, bool withAssert = false) const;
    static bool IsGLThread();
    // The GL state object when this is the GL thread and (unless told
    // otherwise) its shaders are set up; null otherwise. Never creates it.
    static GLES2 *GetGLThreadInstance(bool mustBeInitialized = true);
    // Whether a GL state exists with its GL thread marked, so that work left
    // for that thread will be done. Never creates the state.
    static bool HasGLThread();

    // Shader switching.
    bool useShader(GLES2Shader *shader);
    bool setCurrentShaderId(GLES2ShaderId shaderId);
    GLES2Shader *getCurrentShader();
    GLES2ShaderId getCurrentShaderId();
    GLES2ShaderId getDefaultShaderId();
    void setDefaultShaderId(GLES2ShaderId shaderId);
    GLuint getCurrentProgram();
    bool isShadowDepthShaderCurrent();
    // A picture seen only blurred and small (the water's reflection): a model
    // whose coarse copy differs from it by less than a pixel there draws
    // that copy, and parts too small to show are left out.
    void setReducedDetail(bool on) { _reducedDetail = on; }
    bool isReducedDetail() const { return _reducedDetail; }
    // The pixels of the current target that a length spans seen from the eye
    // at the given distance from a point (both in the current model space,
    // the distance towards the eye): infinity where that is not known (no
    // target, no perspective, the eye that close).
    float getPixelsAcross(const GLKVector3 &point, float length, float nearer = 0.0f) const;
    void updateShaderUniforms();
    void updateMatrixUniforms();

    // Deferred uploads. While a drawing walk runs (a world or a node drawing
    // itself and its children), changes of the matrices, the colour and the
    // material are only marked, and the next draw sends the marked ones that
    // the current program uses, once; outside a walk every change is sent at
    // once. Walks nest. Inside a walk the program in use is the one the engine
    // last switched to: a walk must not switch programs behind the engine's back.
    void beginDeferredUploads();
    void endDeferredUploads();
    bool isDeferringUploads() const { return _deferredUploadDepth > 0; }
    // Sends the marked changes into the current program; every vertex-buffer
    // draw calls it first.
    void uploadPendingUniforms() {
        if (_pendingUniforms != 0) uploadPending(_pendingUniforms);
    }
    // Vertex arrays. Inside a walk the array of the last draw stays bound, so
    // that the next draw of the same buffer binds nothing; the walk's end, and
    // anything that binds buffers or deletes arrays, puts 0 back first. Only
    // the vertex buffers bind arrays; outside a walk a draw leaves 0 bound.
    void bindVertexArray(GLuint vao) {
        if (vao != _boundVertexArray) {
            glBindVertexArray(vao);
            _boundVertexArray = vao;
        }
    }
    void endVertexArrayDraw() {
        if (_deferredUploadDepth <= 0) unbindVertexArray();
    }
    void unbindVertexArray() {
        if (_boundVertexArray != 0) {
            glBindVertexArray(0);
            _boundVertexArray = 0;
        }
    }
    // Defers uploads for a scope.
    class DeferredUploads {
    public:
        explicit DeferredUploads(GLES2 *gl) : _gl(gl) {
            if (_gl) _gl->beginDeferredUploads();
        }
        ~DeferredUploads() {
            if (_gl) _gl->endDeferredUploads();
        }
        DeferredUploads(const DeferredUploads &) = delete;
        DeferredUploads &operator=(const DeferredUploads &) = delete;

    private:
        GLES2 *_gl;
    };

    // Matrices.
    void pushMatrix();
    void popMatrix();
    void loadIdentity(int type);
    void loadIdentityViewModel();
    void loadMatrix(int type, const GLKMatrix4 &matrix);
    void multMatrix(const GLKMatrix4 &matrix);
    void multMatrixOfType(int type, const GLKMatrix4 &matrix);
    void translate(float x, float y, float z);
    void rotate(float angleDegrees, float x, float y, float z);
    void scale(float x, float y, float z);
    void ortho(float left, float right, float bottom, float top, float zNear, float zFar);
    void perspective(float fovyDegrees, float aspect, float zNear, float zFar);
    void lookAt(float eyeX, float eyeY, float eyeZ, float centerX, float centerY, float centerZ, float upX, float upY,
                float upZ);
    void setProjectionMatrix(const GLKMatrix4 &matrix);
    GLKMatrix4 getProjectionMatrix() const { return _projectionMatrix; }
    void setViewMatrix(const GLKMatrix4 &matrix);
    GLKMatrix4 getViewMatrix() const { return _viewMatrix; }
    GLKMatrix4 getModelMatrix() const { return _modelMatrix; }
    GLKMatrix4 getModelviewMatrix() const;
    void setTextureMatrix(const GLKMatrix4 &matrix) {
        _textureMatrix = matrix;
        _pendingUniforms |= PendingTexture;
    }
    GLKMatrix4 getTextureMatrix() const { return _textureMatrix; }
    void resetTextureMatrix();
    void setTextureNormalMatrix(const GLKMatrix4 &matrix) {
        _textureNormalMatrix = matrix;
        _pendingUniforms |= PendingTexture;
    }
    GLKMatrix4 getTextureNormalMatrix() const { return _textureNormalMatrix; }
    void resetTextureNormalMatrix();
    void setTextureRGBPositionMatrix(const GLKMatrix4 &matrix) {
        _textureRGBPositionMatrix = matrix;
        _pendingUniforms |= PendingTexture;
    }
    GLKMatrix4 getTextureRGBPositionMatrix() const { return _textureRGBPositionMatrix; }
    void resetTextureRGBPositionMatrix();
    float getZNear() const { return _zNear; }
    float getZFar() const { return _zFar; }
    size_t getMatrixStackDepth() const { return _matrixStack.size(); }

    // Matrix makers (GLKit conventions; the rotation angle in degrees).
    static GLKMatrix4 makeIdentityMatrix();
    static GLKMatrix4 makeTranslationMatrix(float x, float y, float z);
    static GLKMatrix4 makeRotationMatrix(float angleDegrees, float x, float y, float z);
    static GLKMatrix4 makeScaleMatrix(float x, float y, float z);

    // GL wrappers.
    GLenum glGetError(const char *label, int param = 0, const char *file = nullptr, int line = 0);
    GLenum getGLError();
    void glGetFloatv(GLenum name, GLfloat *params);
    void glFrontFace(GLenum mode);
    // The winding last set with glFrontFace (GL is not asked).
    GLenum getFrontFace() const { return _frontFace; }
    bool isCullFaceFront();

    // Colour and material.
    void glColor4f(float r, float g, float b, float a);
    void glColor4fv(const float *rgba);
    void getColor(float rgba[4]) const;
    void setMaterial(const GLES2MaterialParameters &material);
    // Puts back a material saved before an object drew. Inside a walk it is
    // only noted: when the next object sets the material still in effect,
    // nothing changes and nothing is sent; anything else puts it back first.
    void restoreMaterial(const GLES2MaterialParameters &material);
    GLES2MaterialParameters getMaterial() const {
        return (_pendingUniforms & PendingMaterialRestore) ? _materialToRestore : _material;
    }
    void glMaterialfv(GLenum face, GLenum name, const GLfloat *values);
    void initDefaultMaterial();
    void restoreDefaultMaterial();
    void updateColorMaterialUniforms();
    void setEnableMaterialEmission(bool enable);
    bool isEnableMaterialEmission() const { return _enableMaterialEmission; }

    // Lights (index 0 to 3).
    void setLight(int index, const GLES2LightParameters &light);
    GLES2LightParameters getLight(int index) const;
    void setLightCount(int count);
    int getLightCount() const { return _lightCount; }
    void glLightfv(GLenum light, GLenum name, const GLfloat *values);
    void glGetLightfv(GLenum light, GLenum name, GLfloat *values) const;
    void setDefaultLight(int index, const GLES2LightParameters &light);
    void setDefaultLights(const std::vector<GLES2LightParameters> &lights);
    GLES2LightParameters getDefaultLight(int index) const;
    void resetLights();
    void updateLightUniforms();
    void updateLightCountUniform();

    // Capabilities.
    void glEnable(GLenum capability);
    void glDisable(GLenum capability);
    bool glIsEnabled(GLenum capability);
    void updateCapUniforms();
    // The stencil test and the stencil write mask, remembered as they are
    // set here so that a draw can put them back without asking GL: every
    // change of either goes through glEnable / glDisable and this setter.
    bool isStencilTestEnabled();
    void setStencilWriteMask(GLuint mask);
    GLuint getStencilWriteMask();

    // Clip planes.
    void setClipPlaneCount(int count);
    int getClipPlaneCount() const { return _clipPlaneCount; }
    void setClipPlane(int index, float a, float b, float c, float d);
    void getClipPlane(int index, float plane[4]) const;
    // Sends the planes to the current program, and turns the clipper's
    // distances 0..count-1 on while that program writes them (the programs
    // that hold the clip-plane uniforms), off otherwise: what the planes cut
    // away is then not rasterized at all. Switching programs here does the
    // same.
    void updateClipPlaneUniforms();
    // How many of the clipper's distances are on (by updateClipPlaneUniforms).
    int getClipDistancesOn() const { return _clipDistancesOn; }

    // Integer parameter array (u_intnumArray).
    void setIntnum0(int value);
    // The shadow mode is the first entry of the integer parameter array.
    void setShadowMode(int mode) { setIntnum0(mode); }
    void setIntnum1(int value);
    void setIntnum2(int value);
    void setIntnum3(int value);
    void setIntnum4(int value);
    void setIntnum4To7(int v4, int v5, int v6, int v7);
    void setTextureUnitParam(int unit);
    void setTextureUnitParams(int u0, int u1, int u2, int u3);
    void getTextureUnitParams(int units[4]) const;
    int getIntnum(int index) const;
    void updateIntnumUniforms();

    // G-buffer texture units (u_gbuffer_textureArray).
    void setGBufferTextureUnits(int u0, int u1, int u2, int u3);
    void setGBufferTextureUnit(int index, int unit);
    void setGBufferTextureUnitArray(const int *units, int count);
    void setGBufferTextureUnitsFromFrameBuffer(CGLESFrameBuffer *frameBuffer);
    void getGBufferTextureUnits(int units[4]) const;
    void updateGBufferTextureUnitUniforms();

    // Other auxiliary values.
    void setDistantViewTransparent(float v0, float v1, float v2, float v3);
    void getDistantViewTransparent(float values[4]) const;
    void setMultiTextureHeightBoundary(float v0, float v1, float v2, float v3);
    void getMultiTextureHeightBoundary(float values[4]) const;
    void setEditMarker(float x, float y, float z, float r, float g, float b, float a, float radius, float lineWidth);
    void getEditMarker(float position[4], float color[4], float *radius, float *lineWidth) const;
    void setTextureUnitUniform(int unit);
    void setCameraEyePos(float x, float y, float z);

    // Shadow and depth textures.
    void setShadowFrameBuffer(CGLESFrameBuffer *frameBuffer) { _shadowFrameBuffer = frameBuffer; }
    CGLESFrameBuffer *getShadowFrameBuffer() const { return _shadowFrameBuffer; }
    int getShadowTextureUnit() const;
    int getShadowTextureExtUnit() const;
    void updateShadowUniforms();
    void setDepthTextureUniforms(CGLESFrameBuffer *frameBuffer, GLenum depthFunc);

protected:
    GLES2();

private:
    static inline std::atomic<GLES2 *> s_instance{nullptr};
    static GLES2 *makeInstance();

    // What changed since the last upload into the current program.
    enum : uint32_t {
        PendingModel = 1u << 0,
        PendingView = 1u << 1,
        PendingProjection = 1u << 2,
        PendingTexture = 1u << 3,   // the three texture matrices
        PendingFrontFace = 1u << 4, // the sign of the inverse-transposes
        PendingMatrices = (1u << 5) - 1,
        PendingColor = 1u << 5,
        PendingMaterial = 1u << 6,
        PendingColorMaterial = PendingColor | PendingMaterial,
        PendingMaterialRestore = 1u << 7, // _materialToRestore is the material
    };

    // The manager's current shader; inside a walk without asking GL whether its program still exists.
    GLES2Shader *currentShader();
    // The current engine shader when its program is the GL program in use, else null.
    GLES2Shader *uploadShader();
    // Marks changes; outside a walk sends everything marked in the same group at once.
    void markPending(uint32_t bits);
    void uploadPending(uint32_t bits);
    // Makes a noted restore the material in effect.
    void settleMaterial();
    void sendMatrices(GLES2Shader *shader, uint32_t bits);
    void applyMatrix(int type, const GLKMatrix4 &matrix, bool multiply);
    void sendLight(GLES2Shader *shader, int index);
    void sendIntnums();
    void resetFixedFunctionState();

    std::atomic<bool> _initialized{false};
    bool _reducedDetail = false;
    std::vector<GLKMatrix4> _matrixStack;
    GLKMatrix4 _projectionMatrix;
    GLKMatrix4 _viewMatrix;
    GLKMatrix4 _modelMatrix;
    GLKMatrix4 _textureMatrix;
    float _zNear = 0.0f;
    float _zFar = 0.0f;
    GLKMatrix4 _textureNormalMatrix;
    GLKMatrix4 _textureRGBPositionMatrix;

    GLES2LightParameters _defaultLights[4];
    GLES2LightParameters _lights[4];
    int _lightCount = 1;
    GLES2MaterialParameters _defaultMaterial;
    GLES2MaterialParameters _material;
    GLES2MaterialParameters _materialToRestore;
    float _color[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    CGLESFrameBuffer *_shadowFrameBuffer = nullptr;
    int _clipPlaneCount = 0;
    int _clipDistancesOn = 0;
    void applyClipDistances(GLES2Shader *shader);
    float _clipPlanes[6][4] = {};
    std::map<GLenum, bool> _capabilities;
    int _intnums[12] = {};
    int _gbufferTextureUnits[4] = {1, 5, 7, 10};
    bool _enableMaterialEmission = false;
    float _distantViewTransparent[4] = {};
    float _multiTextureHeightBoundary[4] = {0.05f, 2.0f, 10.0f, 0.5f};
    float _editMarkerPosition[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float _editMarkerColor[4] = {1.0f, 1.0f, 1.0f, 0.45f};
    float _editMarkerRadius = 0.0f;
    float _editMarkerLineWidth = 1.0f;

    uint32_t _pendingUniforms = 0;
    int _deferredUploadDepth = 0;
    GLuint _boundVertexArray = 0;
    GLenum _frontFace = GL_CCW;
    bool _stencilWriteMaskKnown = false;
    GLuint _stencilWriteMask = 0xFFFFFFFFu;

    std::atomic<uint32_t> _glThread{0};
};
