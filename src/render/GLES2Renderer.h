// The per-frame renderer. Once a frame the platform layer calls updateGL
// (view size, frame time, camera, key input) and drawGL (the world through
// the pass list, then the overlay views). It also holds the state the scene
// graph reads while it draws, culls and places cameras: view type, zoom, the
// current camera, the view size, the view frustum, edit mode and whether
// nodes may be drawn. Passes, filters and the overlay views live in headers
// of their own; this one stays small because the scene graph includes it.
#pragma once

#include "core/CPthreadMutex.h"
#include "platform/GLKMath.h"
#include "render/GLES2RenderIds.h"
#include "render/GLES2ViewType.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CGLESFrameBuffer;
class CGLESGeometry;
class CGLESTexture;
class CGLESVertexBuffer;
class GLES2;
class GLES2DebugView;
class GLES2Frustum;
class GLES2Node;
class GLES2RendererFilter;
class GLES2RendererPass;
class GLES2ShadowCasterCache;
class GLES2Shader;
class GLES2World;

// The renderer's camera record, copied whole.
struct GLES2RendererCamera {
    GLKVector3 eye;
    GLKVector3 direction; // from the eye toward the target
    GLKVector3 up;
    float extra;
    float fovY; // degrees
    float zNear;
    float zFar;
    float viewportWidth;
    float viewportHeight;
};

// The first nine floats of the camera: eye, direction and up.
struct GLES2RendererCameraPosition {
    GLKVector3 eye;
    GLKVector3 direction;
    GLKVector3 up;
};

// One attachment of a frame buffer the renderer makes: internal format,
// format, type, filter and wrap (the GL enums).
struct GLES2RendererAttachment {
    uint32_t internalFormat;
    uint32_t format;
    uint32_t type;
    uint32_t filter;
    uint32_t wrap;
};

class GLES2Renderer {
public:
    static constexpr int kKeyCount = 26;

    // Owns a frame buffer; one already deleted elsewhere is left alone.
    struct FrameBufferDeleter {
        void operator()(CGLESFrameBuffer *frameBuffer) const;
    };
    using FrameBufferPtr = std::unique_ptr<CGLESFrameBuffer, FrameBufferDeleter>;

    GLES2Renderer();
    virtual ~GLES2Renderer();

    GLES2Renderer(const GLES2Renderer &) = delete;
    GLES2Renderer &operator=(const GLES2Renderer &) = delete;

    // ---- virtual operations, in slot order ----
    virtual GLES2 *getGLES2();
    virtual void drawGL(GLES2World *world);
    virtual bool setupGL(int width, int height);
    virtual void updateGL(GLES2World *world, int width, int height);
    virtual void updateViewSize(bool force, int width, int height);
    virtual void setNeedsUpdateViewSize();
    virtual GLES2RendererCameraPosition getCameraPosition() const;
    virtual void setCameraPosition(const GLES2RendererCameraPosition &position);
    virtual GLES2RendererCameraPosition getWorldEyePosition() const;
    virtual void clearCameraOffset();
    virtual float getDefaultFovY(GLES2ViewType viewType);
    virtual GLKVector2 getDefaultViewportSize(GLES2ViewType viewType);
    virtual float getDefaultNearZ(GLES2ViewType viewType);
    virtual float getDefaultFarZ(GLES2ViewType viewType);
    virtual GLES2RendererCameraPosition getDefaultCameraPosition(GLES2ViewType viewType);
    virtual GLES2RendererCamera getDefaultCamera(GLES2ViewType viewType);
    virtual GLES2RendererCamera getCamera() const;
    virtual void setCamera(const GLES2RendererCamera &camera);
    virtual float getViewFovY(const GLES2RendererCamera &camera) const;
    virtual GLES2RendererCameraPosition copyCameraPosition() const;
    virtual float getCameraMinHeight(const GLES2RendererCamera &camera, GLES2World *world);
    virtual void followCameraTarget(const GLES2RendererCamera &previous, GLES2RendererCamera &current, float dt);
    virtual void updateCamera(float dt);
    virtual bool getProjectionMatrix(const GLES2RendererCamera &camera, GLKMatrix4 &out);
    virtual void getViewMatrix(const GLES2RendererCamera &camera, GLKMatrix4 &out);
    // Where the world's water can show in the picture drawn with the given
    // projection and view, as (x0, y0, x1, y1) in 0..1; an empty rectangle
    // when nowhere. False when any pixel may show water.
    virtual bool getWaterScreenBound(GLES2World *, const GLKMatrix4 &, GLKVector4 &) { return false; }
    virtual void resetCamera();
    virtual void applyCurrentCamera();
    virtual void applyCameraProjection(const GLES2RendererCamera &camera);
    virtual void applyCameraView(const GLES2RendererCamera &camera);
    virtual void setupDrawBuffers(const GLES2RendererCamera &camera, CGLESFrameBuffer *frameBuffer);
    virtual void clearGL(uint32_t mask, int stencil, float red, float green, float blue, float alpha, float depth);
    virtual void refreshCamera();
    virtual void ensureDefaultLight(GLES2World *world);
    virtual void setMaterialEmission(bool on);
    virtual bool isMaterialEmission() const;
    virtual void applyUserRotate(GLES2World *world, float dt);
    virtual bool updateKeyInput(GLES2World *world, const int32_t *keys, float dt);
    virtual void updateFrameTime();
    virtual void resetFrameTime();
    virtual double getFrameDeltaTime();
    virtual double getLastFrameTime() const;
    virtual void renderWorld(GLES2World *world);
    virtual void drawWorldForward(GLES2World *world, CGLESFrameBuffer *frameBuffer);
    virtual void draw3DWorld(GLES2World *world, CGLESFrameBuffer *frameBuffer, bool deferred);
    virtual bool drawFrameBufferImage(CGLESFrameBuffer *source, CGLESFrameBuffer *target, uint32_t clearMask,
                                      bool reversed, int drawBufferCount, const uint32_t *drawBuffers);
    virtual bool drawTextureImage(CGLESTexture *texture, CGLESFrameBuffer *target, uint32_t clearMask, bool reversed,
                                  int drawBufferCount, const uint32_t *drawBuffers);
    virtual bool drawFillColor(CGLESFrameBuffer *target, uint32_t clearMask, float red, float green, float blue,
                               float alpha);
    virtual bool drawFrameBufferQuad(CGLESFrameBuffer *target, uint32_t clearMask, bool reversed, int drawBufferCount,
                                     const uint32_t *drawBuffers);
    virtual void drawScreenshot3D(GLES2World *world);
    virtual void drawStencil(GLES2World *world, CGLESFrameBuffer *frameBuffer);
    virtual void drawShadowMap(GLES2World *world);
    virtual void drawDebugTextures(GLES2World *world);
    virtual void drawDebugTextureGrid();
    virtual void drawDebugOverlay(float alpha);
    virtual void addDebugViews(float x, float y, float width, float height, float alpha, CGLESFrameBuffer *frameBuffer,
                               int tag);
    virtual void addDebugView(float x, float y, float width, float height, float alpha, CGLESFrameBuffer *frameBuffer,
                              int textureIndex, int tag);
    virtual void addDebugTextureView(float x, float y, float width, float height, float alpha, CGLESTexture *texture,
                                     int tag);
    virtual bool isShadowEnabled() const;
    virtual void setShadowEnabled(bool on);
    virtual int getShadowMode();
    virtual int getDefaultShadowMode() const;
    virtual bool setupShadowUniforms();
    virtual bool bindShadowTexture();
    virtual void releaseShadowMap();
    virtual void drawWorldNodes(GLES2World *world);
    virtual void drawAfterWorld(GLES2World *world, float alpha);
    virtual void drawCursor(GLES2World *world);
    virtual void drawShadowMapPass(GLES2World *world, CGLESFrameBuffer *frameBuffer);
    virtual void drawShadowDepth(GLES2World *world, GLES2RendererCamera camera, bool orthographic,
                                 CGLESFrameBuffer *frameBuffer);
    // The world's nodes into the bound shadow map, keeping what stands still
    // from one frame to the next (GLES2ShadowCasterCache).
    void drawShadowCasters(GLES2World *world, CGLESFrameBuffer *frameBuffer);
    virtual void drawStencilPass(GLES2World *world, CGLESFrameBuffer *frameBuffer);
    virtual void drawGBufferPass(GLES2World *world, CGLESFrameBuffer *frameBuffer, const int *roles);
    virtual bool drawSSAOPass(CGLESFrameBuffer *gbuffer, CGLESFrameBuffer *ssao);
    virtual bool drawDOFPass(CGLESFrameBuffer *source, CGLESFrameBuffer *gbuffer, CGLESFrameBuffer *dof);
    virtual void drawLightPass(CGLESFrameBuffer *gbuffer, CGLESFrameBuffer *light);
    virtual bool copyFrameBuffer(CGLESFrameBuffer *from, CGLESFrameBuffer *to);
    // Clears the whole target, then draws the world; with drawBox (x, y,
    // width, height) the drawing is kept to that box by the scissor test,
    // which is left on.
    virtual void drawWorldToFrameBuffer(GLES2World *world, CGLESFrameBuffer *frameBuffer,
                                        const GLES2RendererCamera &camera, uint32_t extraClearMask,
                                        const int *drawBox = nullptr);
    virtual bool applyDOFFilter(CGLESFrameBuffer *frameBuffer, bool twice);
    virtual void drawEditMarkers(GLES2World *world);
    virtual void drawOriginAxis(GLES2World *world);
    virtual void drawTargetAxis(GLES2World *world);
    virtual void drawDragAxis(GLES2World *world);
    virtual void drawDragGuides(GLES2World *world);
    virtual void drawLightMarker(GLES2World *world);
    virtual void drawBasePlaneAtCamera(GLES2World *world);
    virtual void drawBasePlane(float size, int divisions, GLKVector3 centre, bool frameOnly);
    virtual void drawPinMarker(GLKVector3 position, GLKVector4 colour, float size, GLES2World *world,
                               bool keepDepthTest);
    virtual void drawQuadMarker(GLKVector3 position, GLKVector4 colour, float size, GLKQuaternion rotation,
                                bool outline, bool keepDepthTest);
    virtual void drawAxis(GLKVector3 position, float size, GLES2World *world, bool withCones);
    virtual GLKMatrix4 getUserRotateMatrix() const;
    virtual GLKMatrix4 getInverseUserRotateMatrix() const;
    virtual GLKMatrix4 getRotationAboutTarget(const GLKMatrix4 &rotation) const;
    virtual GLKVector3 transformByInverseUserRotate(GLKVector3 point);
    virtual GLKVector3 projectPointByRotation(GLKVector3 centre, GLKQuaternion rotation, GLKVector3 point);
    virtual void addCameraRotation(float yawDegrees, float pitchDegrees);
    virtual bool isTouchMoveMode() const;
    virtual void setTouchMoveMode(bool on);
    virtual bool isDrawing() const;
    virtual bool isDrawingShadowMap() const;
    // The world marks each node's draws while the shadow map is drawn, so
    // that the part of the map that does not move can be kept between frames.
    void beginShadowCaster(const GLES2Node *node);
    void endShadowCaster();
    // How many nodes the shadow map kept from earlier frames holds.
    int getKeptShadowCasterCount() const;
    virtual bool isDrawingStencil() const;
    // True while the world is drawn into the G-buffer.
    virtual bool isDrawingGBuffer() const;
    virtual bool isStencilPassEnabled() const;
    virtual bool isForwardRendering();
    virtual bool isDeferredRendering();
    virtual bool isGLVersionAtLeast3();
    virtual void setCameraViewportSize(GLES2World *world, float width, float height);
    virtual void getCameraViewportSize(GLES2World *world, float *width, float *height);
    // Touches and picking from another thread. hitTest, hitTestTouches,
    // intersectNodeFromEye, touchesBegan, touchesMoved and touchesEnded read
    // (and the touches also select, drag and move) the world's nodes, whose
    // positions the drawing thread's update writes in the physics step. A
    // caller on any thread but the drawing thread holds the world's lock
    // around each call: the lock its owner (the game facade) holds around
    // every update and draw. The camera state a pick needs is copied under
    // the camera lock, so nothing more is needed; canSelectNode and
    // canEditNode read only the node and the edit mode, under the same lock.
    virtual bool touchesBegan(GLKVector2 viewSize, const std::vector<GLKVector2> &points, GLES2World *world,
                              GLES2Node **outNode);
    virtual bool touchesMoved(GLKVector2 viewSize, const std::vector<GLKVector2> &points, GLES2World *world,
                              GLES2Node **outNode);
    virtual bool touchesEnded(GLKVector2 viewSize, const std::vector<GLKVector2> &points, GLES2World *world,
                              GLES2Node **outNode);
    virtual bool hitTestTouches(GLKVector2 viewSize, const std::vector<GLKVector2> &points, GLES2World *world,
                                GLES2Node **outNode, GLKVector3 *outPoint);
    // Values above 8 are ignored.
    virtual void setViewType(GLES2ViewType viewType);
    virtual void setFollowCamera(bool on);
    virtual GLES2ViewType getDefaultViewType() const;
    virtual void getViewTypeList(std::vector<GLES2ViewType> &out);
    virtual bool isViewTypeAvailable(GLES2ViewType viewType);
    virtual GLKVector2 getViewSize() const;
    virtual GLKVector2 getViewportSize() const;
    virtual GLKVector2 getRenderSize() const;
    virtual float getViewportScale() const;
    virtual int getDisplayQuality() const;
    virtual void setDisplayQuality(int quality);
    virtual float getQualityScale() const;
    virtual void setQualityScale(float scale);
    virtual void setKeyState(const int32_t *keys);
    virtual void getKeyState(int32_t *out);
    virtual bool isNodeInFrustum(const GLES2Node *node, bool sphere) const;
    // Planes (a x + b y + c z + d >= 0 inside, unit normal) that narrow the
    // view test of the drawing thread for one pass, to a scissored part of the
    // picture or the side of a clip plane that is kept; at most
    // kMaxViewCullPlanes, and none once cleared. With `only` the planes stand
    // in for the camera's view volume and test the nodes' unrotated world
    // bounds (a pass drawn from another eye than the camera's).
    static constexpr int kMaxViewCullPlanes = 18;
    void setViewCullPlanes(const GLKVector4 *planes, int count, bool only = false);
    void clearViewCullPlanes() {
        _viewCullPlaneCount = 0;
        _viewCullPlanesOnly = false;
    }
    int getViewCullPlaneCount() const { return _viewCullPlaneCount; }
    // The water reflection pass draws the world from the camera mirrored in
    // the plane y = 0 (mirroredProjectionView) into a picture that the water
    // reads at its own pixels of the camera's picture (projectionView) turned
    // upside down (the mirrored camera stands upright); pictureSize is that
    // picture's size in pixels. prepareReflectionCulling answers whether this renderer can tell which
    // nodes can show in the water; while setReflectionCulling is on, the
    // drawing thread's view test also asks isNodeReflectionShown of each node
    // it finds in view and of each node drawn without a view test. Here
    // nothing is told and every node can show.
    virtual bool prepareReflectionCulling(GLES2World *, const GLKMatrix4 &projectionView,
                                          const GLKMatrix4 &mirroredProjectionView, GLKVector2 pictureSize) {
        (void)projectionView;
        (void)mirroredProjectionView;
        (void)pictureSize;
        return false;
    }
    virtual bool isNodeReflectionShown(const GLES2Node *) const { return true; }
    // The same question of a world box (centre, size), for the parts of one
    // node's mesh.
    virtual bool isBoxReflectionShown(const GLKVector3 &, const GLKVector3 &) const { return true; }
    // The part of the reflection picture its pass draws (x, y, width,
    // height in pixels), set by that pass before it prepares the culling.
    void setReflectionScissor(int x, int y, int width, int height) {
        _reflectionScissor[0] = x;
        _reflectionScissor[1] = y;
        _reflectionScissor[2] = width;
        _reflectionScissor[3] = height;
    }
    const int *getReflectionScissor() const { return _reflectionScissor; }
    // While reflection culling is on: boxes (x, y, width, height in pixels
    // of the reflection picture, inside its scissor, four ints each) outside
    // which the water reads none of the picture; their count, 0 when that is
    // not known (the whole scissor may be read).
    virtual int getReflectionReadBoxes(const int *&boxes) const {
        boxes = nullptr;
        return 0;
    }
    void setReflectionCulling(bool on) { _reflectionCulling = on; }
    bool isReflectionCulling() const { return _reflectionCulling; }
    // The four planes of the part (x0, y0, x1, y1) in 0..1 of the picture
    // drawn with projectionView, into planes[0..3].
    static void makeScreenRectPlanes(const GLKMatrix4 &projectionView, GLKVector4 rect, GLKVector4 *planes);
    // False when the sphere lies wholly behind one of the planes (each
    // (a, b, c, d) keeps the side where ax + by + cz + d >= 0).
    static bool isSphereInsidePlanes(const GLKVector4 *planes, int count, GLKVector3 centre, float radius);
    // The planes bounding where a shadow caster can stand: inside the
    // light's box (lightProjectionView, six planes) and inside the camera's
    // view volume (viewProjectionView) swept towards the light along
    // towardLight: the view's faces that face the light and the planes along
    // the light through the edges where they meet the others. Returns the
    // count written into planes (at most kMaxViewCullPlanes).
    static int makeShadowCasterPlanes(const GLKMatrix4 &viewProjectionView, const GLKMatrix4 &lightProjectionView,
                                      GLKVector3 towardLight, GLKVector4 *planes);
    virtual bool hitTest(GLKVector2 viewSize, GLKVector2 point, GLES2World *world, GLES2Node **outNode,
                         GLKVector3 *outPoint);
    virtual bool canSelectNode(GLES2Node *node);
    virtual bool canEditNode(GLES2Node *node);
    virtual void resetTouchState();
    virtual void beginTouchState();
    virtual void moveTouchState();
    virtual void decideTouchState(GLKVector2 viewSize, GLKVector2 previous, GLKVector2 current, GLKVector3 through);
    virtual int getTouchState();
    virtual int getTouchStateOf();
    virtual bool intersectNodeFromEye(GLES2Node *node, GLKVector3 end, GLKVector3 *outHit, bool flag);
    virtual bool intersectNodeRay(GLES2Node *node, GLKVector3 start, GLKVector3 end, GLKVector3 *outHit, bool flag);
    virtual GLES2Node *getSelectedNode();
    virtual bool setSelectedNode(GLES2Node *node);
    virtual void beginNodeDrag(GLES2Node *node);
    virtual bool updateNodeDrag();
    virtual GLES2Node *getDraggingNode();
    virtual bool getDragPosition(GLKVector3 *out);
    virtual bool getTouchPoint(GLKVector2 *out);
    virtual bool isEditMode() const { return _editMode; }
    virtual void setEditMode(bool on) { _editMode = on; }
    virtual CGLESFrameBuffer *findFrameBuffer(int id);
    virtual void requestScreenshot(int width, int height);
    virtual void clearScreenshot();
    virtual bool getScreenshot(int *width, int *height, int *bytesPerPixel, const uint8_t **data, size_t *size,
                               double *time, bool *editMode);
    // Whether edit mode was on before the captures requested since the last
    // call; the answer is given once, to whoever puts edit mode back.
    virtual bool takeScreenshotEditMode();
    // Whether a capture turned edit mode off and has not yet given it back:
    // the player is still editing, though the frames are drawn as in play.
    bool isScreenshotEditModeOwed() const { return _screenshotEditMode; }
    virtual void getGBufferAttachments(std::vector<GLES2RendererAttachment> &out);
    virtual int getGBufferTextureRoles(int *roles);
    virtual bool storeCameraMatrices(CGLESFrameBuffer *frameBuffer);
    virtual bool bindGBufferTexture(CGLESFrameBuffer *frameBuffer, GLES2Shader *shader);
    virtual void unbindGBufferTexture(CGLESFrameBuffer *frameBuffer, GLES2Shader *shader);
    virtual void setupGBufferMatrices(CGLESFrameBuffer *gbuffer, GLES2Shader *shader);
    virtual void setupFrameBufferSizeUniform(CGLESFrameBuffer *frameBuffer, GLES2Shader *shader);
    virtual void setupRendererPass(CGLESFrameBuffer *target, bool deferred);
    virtual void disposeRendererPass();
    virtual void excuteRendererPass(GLES2World *world);
    virtual void disposeAllFrameBuffers();
    virtual void disposeFrameBuffer(int id);
    virtual void unbindAllFrameBufferTextures();
    virtual int getDefaultRenderFlags() const;
    virtual int getRenderFlags();
    virtual bool isRenderFlag(GLES2RenderFlag flag);
    virtual void setRenderFlag(GLES2RenderFlag flag, bool on);
    virtual void setRenderFlags(int mask);
    virtual void setupGBufferUniforms(GLES2Shader *shader);
    virtual void useDefaultShader(GLES2World *world);
    virtual void prepareFrameBuffers();
    virtual void releaseSizedFrameBuffers();
    // Only the sized buffers whose size or kind no longer fits the view.
    void releaseResizedFrameBuffers();
    virtual CGLESFrameBuffer *createFrameBuffer(int id);
    virtual void getFrameBufferParam(int id, int *width, int *height, std::vector<GLES2RendererAttachment> &attachments,
                                     bool *stencil);
    virtual const char *getFrameBufferTypeName(int id);
    virtual GLES2RendererFilter *getRendererFilter(int kind);
    virtual GLES2RendererFilter *findRendererFilter(int kind);
    virtual void disposeRendererFilter(int kind);
    virtual void disposeAllRendererFilters();
    virtual void setDrawLayerRange(int first, int last);
    virtual void resetDrawLayerRange();
    virtual bool lockCamera();
    virtual void unlockCamera();
    virtual void applyTouchMovement(GLKVector2 viewSize, GLKVector2 previous, GLKVector2 current);
    virtual bool pickNodeAt(GLKVector2 viewSize, GLKVector2 point, GLES2World *world, GLES2Node **outNode,
                            GLKVector3 *outPoint);
    virtual bool updateDrag(GLKVector2 viewSize, GLKVector2 previous, GLKVector2 current, GLKVector3 from,
                            GLKVector3 *outPoint);
    virtual GLKVector4 makeDragPlane(GLKVector3 point, int kind);
    virtual void collectVisibleNodes(GLES2World *world, std::vector<GLES2Node *> &out);
    virtual bool dragNodeOnVerticalPlane(GLKVector2 viewSize, GLKVector2 previous, GLKVector2 current, GLKVector3 from,
                                         GLES2Node *node, GLKVector3 *outPoint);
    virtual bool dragNodeOnGroundPlane(GLKVector2 viewSize, GLKVector2 previous, GLKVector2 current, GLKVector3 from,
                                       GLES2Node *node, GLKVector3 *outPoint);
    virtual bool computeDragPoint(GLKVector2 viewSize, GLKVector2 point, GLKVector3 base, GLES2Node *node, int kind,
                                  GLKVector3 *outPoint);
    virtual bool getTouchRay(GLKVector2 viewSize, GLKVector2 point, GLKVector3 *outNear, GLKVector3 *outFar);
    virtual bool intersectTouchRayPlane(GLKVector2 viewSize, GLKVector2 point, GLKVector4 plane, GLKVector3 *outPoint);
    virtual float getTouchDistance(GLKVector2 viewSize, const std::vector<GLKVector2> &points);
    virtual void setDragLimit(float limit);
    // Whether nodes drawn through drawGLWhenRendererAllows are drawn; a game
    // renderer allows it.
    virtual bool isNodeDrawAllowed() const { return _nodeDrawAllowed; }
    // The camera at a new view size (or a forced size update): the renderer
    // starts its camera again at a forced one; a game renderer keeps the
    // view the player has and follows the new aspect.
    virtual void fitCameraToViewSize(bool force);

    // ---- plain operations ----
    GLES2ViewType getViewType() const { return _viewType; }
    float getCameraZoom() const { return _cameraZoom.load(std::memory_order_relaxed); }
    // Kept within 0.5 to 4.0; may be called from any thread.
    void setCameraZoom(float zoom);
    // Pending user rotation (degrees) and pan (fractions of the view), written
    // by input on any thread and taken by the next frame; each access holds
    // the camera lock.
    float getPendingRotateH();
    void setPendingRotateH(float degrees);
    void addUserRotateH(float degrees);
    float getPendingRotateV();
    void setPendingRotateV(float degrees);
    void addUserRotateV(float degrees);
    float getPendingPanX();
    void setPendingPanX(float fraction);
    void addPendingPanX(float fraction);
    float getPendingPanY();
    void setPendingPanY(float fraction);
    void addPendingPanY(float fraction);
    // The yaw and pitch the user rotation is made of (radians).
    float getCameraYawOffset() const { return _cameraYawOffset; }
    float getCameraPitchOffset() const { return _cameraPitchOffset; }
    GLKVector3 getCameraPanOffset() const { return _cameraPanOffset; }
    // When on (the default), two or more points make a pinch; when off, any
    // number of points is one finger (the first point).
    void setMultiTouchGestures(bool on) { _multiTouchGestures = on; }
    // A press is down and has not moved more than 10 points.
    bool isTouchDown() const { return _touchDown; }
    bool isDragging() const { return _dragging; }
    GLKMatrix4 getUserRotationMatrix() const;
    GLKMatrix4 getInverseUserRotation() const;
    void setViewSize(float width, float height);
    GLES2Frustum *getFrustum() const { return _frustum.get(); }
    GLKQuaternion getUserRotation() const { return _userRotation; }
    void setUserRotation(GLKQuaternion rotation);
    // The point the user rotation turns about: the eye for view types 3 to 6,
    // else the target.
    GLKVector3 getCameraCentre() const;
    void setBackgroundColor(float red, float green, float blue, float alpha);
    void setStencilPassEnabled(bool on) { _stencilPassEnabled = on; }
    int getDrawLayerFirst() const { return _drawLayerRange[0]; }
    int getDrawLayerLast() const { return _drawLayerRange[1]; }
    void getPassClassNames(std::vector<const char *> &out) const;
    // The pass list as the last frame built it, for tools that run or
    // measure one pass at a time.
    size_t getPassCount() const { return _passList.size(); }
    GLES2RendererPass *getPass(size_t index) const {
        return index < _passList.size() ? _passList[index].get() : nullptr;
    }

    void updateFPS();
    float getFPS() const { return (float)_fps; }
    float getAverageFPS() const { return (float)_averageFps; }

    static double GetMediaTime();
    static float GetMaxAverageFPS() { return (float)s_maxAverageFps; }
    static void SetScreenScale(float scale);
    static float GetScreenScale() { return s_screenScale; }

protected:
    void setNodeDrawAllowed(bool flag) { _nodeDrawAllowed = flag; }
    // Hands picking the camera, the user rotation and the frustum as they are now.
    void storePickState();

    // Touch state the editing aids read: the current press has moved the
    // camera; a node drag is in progress; the current drag point.
    bool _cameraTouchMoved = false;
    bool _dragging = false;
    GLKVector3 _dragPoint = {{0.0f, 0.0f, 0.0f}};

private:
    // What picking needs of the camera, the user rotation and the frustum.
    // The drawing thread refreshes it under the camera lock whenever one of
    // them changes, so that a hit test from another thread works on one
    // consistent copy.
    struct PickState {
        bool frustumValid = false;
        bool orthographic = false;
        GLKVector3 frustumEye = {{0.0f, 0.0f, 0.0f}};
        GLKVector3 forward = {{0.0f, 0.0f, -1.0f}};
        GLKVector3 up = {{0.0f, 1.0f, 0.0f}};
        GLKVector3 right = {{1.0f, 0.0f, 0.0f}};
        GLKVector2 planeSize = {{0.0f, 0.0f}}; // at distance 100
        GLKVector3 centre = {{0.0f, 0.0f, 0.0f}};
        GLKQuaternion rotation = {{0.0f, 0.0f, 0.0f, 1.0f}};
        GLES2RendererCamera camera{};
        GLES2ViewType viewType = GLES2ViewType::kOverview;
    };

    // The GL state object when it exists and is initialised, on any thread.
    static GLES2 *ReadyGLES2();
    // The user rotation quaternion of a yaw and pitch (radians) for the view type.
    GLKQuaternion computeUserRotation(float yaw, float pitch) const;
    // Sets the frustum from the camera under the camera lock.
    void setFrustumFromCamera(const GLES2RendererCamera &camera, bool projection, bool lookAt);
    static GLES2RendererCameraPosition WorldEyeOf(const PickState &state);
    PickState copyPickState();
    // The touch ray of the state, both ends turned into the world.
    static bool PickRay(const PickState &state, GLKVector2 viewSize, GLKVector2 point, GLKVector3 *outNear,
                        GLKVector3 *outFar);
    static GLKVector3 InverseRotate(const PickState &state, GLKVector3 point);
    static GLKVector4 PickDragPlane(const PickState &state, GLKVector3 point, int kind);
    static bool IntersectPickRayPlane(const PickState &state, GLKVector2 viewSize, GLKVector2 point, GLKVector4 plane,
                                      GLKVector3 *outPoint);
    // Clears the position and normal attachments of a G-buffer to zero.
    void clearGeometryAttachments(CGLESFrameBuffer *frameBuffer);
    // Whether anything reads the G-buffer's texture of the role this frame;
    // while nothing does it is neither cleared nor written.
    bool isGBufferTextureRead(int role);
    // The slot's live aid buffer, else the one registered under the name;
    // when there is none it is made (axis parts of the length and, for a
    // grid size above 0, the grid part) and none is returned this time.
    CGLESVertexBuffer *prepareAidBuffer(CGLESVertexBuffer *&slot, const char *name, float axisLength, float gridSize,
                                        int divisions, GLKVector3 centre);
    // Lays a new debug view out at its margin, scale 1 and the alpha, and
    // queues it for adding to the overlay.
    void queueDebugView(GLES2DebugView *view, float alpha);

    std::vector<std::unique_ptr<GLES2RendererPass>> _passList;
    // What the pass list was made for (setupRendererPass).
    int _passListKey = -1;
    CGLESFrameBuffer *_passListTarget = nullptr;
    GLKVector2 _viewSize = {{0.0f, 0.0f}};
    bool _needsUpdateViewSize = false;
    GLKVector2 _viewportSize = {{0.0f, 0.0f}};
    GLES2ViewType _viewType = GLES2ViewType::kOverview;
    bool _followCamera = false;
    float _followRate = 0.5f;
    GLES2RendererCamera _camera;
    float _cameraYawOffset = 0.0f;
    float _cameraPitchOffset = 0.0f;
    // The part of the tilt that the lowest eye height added to the user's,
    // given back a degree a frame once the eye stays high enough without it.
    float _cameraPitchLift = 0.0f;
    // The turn and tilt a view that follows a node shows: they ease toward
    // the offsets, and the rotation is built from them each frame about the
    // axes of that frame's camera.
    float _shownYawOffset = 0.0f;
    float _shownPitchOffset = 0.0f;
    GLKQuaternion _userRotation = {{0.0f, 0.0f, 0.0f, 1.0f}};
    GLKVector3 _cameraPanOffset = {{0.0f, 0.0f, 0.0f}};
    GLES2RendererCameraPosition _baseCamera;
    std::unique_ptr<GLES2Frustum> _frustum;
    GLKVector4 _viewCullPlanes[kMaxViewCullPlanes];
    int _viewCullPlaneCount = 0;
    bool _viewCullPlanesOnly = false;
    bool _reflectionCulling = false;
    int _reflectionScissor[4] = {0, 0, 0, 0};
    int _shadowMode = GLES2ShadowMode::kDefault;
    bool _drawingStencil = false;
    bool _drawingShadowMap = false;
    std::unique_ptr<GLES2ShadowCasterCache> _shadowCasterCache;
    // Set while the shadow map's nodes are drawn.
    GLES2ShadowCasterCache *_shadowCasters = nullptr;
    bool _drawingGBuffer = false;
    bool _stencilPassEnabled = false;
    float _backgroundColor[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    std::map<int, FrameBufferPtr> _frameBuffers;
    std::map<int, std::unique_ptr<GLES2RendererFilter>> _rendererFilters;
    float _qualityScale = 1.0f;
    int _displayQuality = 2;
    int _screenshotWidth = 256;
    int _screenshotHeight = 256;
    double _screenshotTime = 0.0;
    bool _screenshotRequested = false;
    int _screenshotBytesPerPixel = 4;
    std::string _screenshotPixels;
    bool _screenshotEditMode = false;
    // A capture was drawn: the next update releases the size-dependent frame
    // buffers (and keeps the user's view).
    bool _releaseSizedFrameBuffersPending = false;
    // Found once and kept while they live (not owned).
    CGLESVertexBuffer *_axisBuffer = nullptr;
    CGLESVertexBuffer *_baseBuffer = nullptr;
    CGLESGeometry *_basePlaneMesh = nullptr;
    float _basePlaneMeshSize = 0.0f;
    int _basePlaneMeshDivisions = -1;
    std::atomic<float> _cameraZoom{1.0f};
    float _pendingRotateH = 0.0f;
    float _pendingRotateV = 0.0f;
    float _pendingPanX = 0.0f;
    float _pendingPanY = 0.0f;
    bool _touchMoveMode = false;
    bool _drawing = false;
    int _drawLayerRange[2] = {-1, 1};
    mutable CPthreadMutex _cameraMutex;
    // Touches and picking.
    bool _touchDown = false;
    bool _multiTouchGestures = true;
    bool _pinching = false;
    float _lastPinchDistance = 0.0f;
    GLKVector2 _touchStartPoint = {{0.0f, 0.0f}};
    GLKVector2 _touchPreviousPoint = {{0.0f, 0.0f}};
    GLKVector2 _touchCurrentPoint = {{0.0f, 0.0f}};
    GLKVector3 _clickGroundPoint = {{0.0f, 0.0f, 0.0f}};
    GLKVector3 _dragStartPoint = {{0.0f, 0.0f, 0.0f}};
    GLKVector3 _dragPreviousPoint = {{0.0f, 0.0f, 0.0f}};
    GLKVector2 _touchStateStartPoint = {{0.0f, 0.0f}};
    GLKVector3 _touchStateStartGround = {{0.0f, 0.0f, 0.0f}};
    GLKVector3 _touchStateLatestGround = {{0.0f, 0.0f, 0.0f}};
    int _touchState = 0;
    double _touchStateTime = 0.0;
    GLES2Node *_selectedNode = nullptr; // not owned; checked with its id
    int64_t _selectedNodeId = 0;
    GLES2Node *_draggedNode = nullptr; // not owned; checked with its id
    int64_t _draggedNodeId = 0;
    GLKVector3 _dragStartPosition = {{0.0f, 0.0f, 0.0f}};
    GLKQuaternion _dragStartRotation = {{0.0f, 0.0f, 0.0f, 1.0f}};
    float _dragStartScale = 1.0f;
    PickState _pickState;
    double _fpsLastTime = 0.0;
    int _fpsFrameCount = 0;
    double _fps = 0.0;
    double _averageFps = 0.0;
    int64_t _fpsSumFrames = 0;
    int64_t _fpsSumSeconds = 0;
    double _lastFrameTime = 0.0;
    double _frameDeltaTime = 0.0;
    int32_t _previousKeyState[kKeyCount] = {};
    int32_t _keyState[kKeyCount] = {};
    float _dragLimit = 200.0f;
    bool _editMode = false;
    bool _materialEmission = false;
    int _renderFlags = 0;
    CPthreadMutex _renderFlagMutex;
    bool _nodeDrawAllowed = false;

    static float s_screenScale;
    static double s_maxAverageFps;
};
