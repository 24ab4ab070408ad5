// Scene-graph node: a place in a tree, a transform (position, rotation,
// uniform scale), lights, attachments, drawing flags, a draw layer and the
// name of the shared vertex buffer it draws. Every drawable thing derives
// from it. New nodes wait on a program-wide list for their one-time set-up
// on the GL thread.
#pragma once

#include "scene/GLES2Object.h"
#include "platform/GLKMath.h"

#include <atomic>
#include <string>
#include <utility>
#include <vector>

class GLES2World;
class GLES2Renderer;
class GLES2LightNode;
class GLES2NodeAttachment;
class CGLESVertexBuffer;
class CGLESGeometry;
struct GLES2RendererCameraPosition;

class GLES2Node : public GLES2Object {
public:
    GLES2Node();
    GLES2Node(int32_t type, GLKVector3 position, GLKQuaternion rotation, float scale);
    // Detaches the node from a live parent, deletes its children, lights and
    // the attachments it still holds.
    ~GLES2Node() override;

    const char *getClassName() const override { return "GLES2Node"; }

    // ---- tree ----
    virtual bool findChild(const GLES2Node *node) const;
    virtual bool addChild(GLES2Node *node);
    virtual bool removeChild(GLES2Object *object);
    virtual void removeAllChildren();
    virtual void setParent(GLES2Node *node);
    // Updates live children (walking a copy of the list), lights and
    // attachments, then purges removed attachments. The renderer may be null.
    virtual void update(GLES2Renderer *renderer, float timeStep);
    void update(float timeStep) { update(nullptr, timeStep); }
    // Counts the changes of the children list: a walk that keeps its own
    // list of children knows from it whether that list still holds.
    uint64_t getChildrenRevision() const { return _childrenRevision; }

    // ---- transform ----
    virtual GLKMatrix4 getModelMatrix(bool withTranslation = true) const;
    virtual GLKVector3 getPosition() const;
    virtual GLKQuaternion getRotation() const;
    virtual float getScale() const;
    virtual GLKVector3 getXAxis() const;
    virtual GLKVector3 getYAxis() const;
    virtual GLKVector3 getZAxis() const;
    virtual float getAngleX() const;
    virtual float getAngleY() const;
    virtual float getAngleZ() const;
    virtual float getAngleAroundAxis(GLKVector3 axis, GLKVector3 reference) const;
    virtual GLKVector3 getRotatedReferenceInPlane(GLKVector3 axis, GLKVector3 reference) const;
    // The signed angle (right-handed about the axis, in -pi..pi) by which the
    // node's rotation turns the reference vector, both taken in the plane
    // perpendicular to the axis; 0 for a zero axis or a reference along it.
    virtual float getRotationAngle(GLKVector3 axis, GLKVector3 reference) const;
    // The node's rotation applied to the vector, its part along the axis
    // removed, normalised; (0, 0, 0) when nothing is left.
    virtual GLKVector3 getPlaneDirection(GLKVector3 axis, GLKVector3 vector) const;
    virtual void setPosition(float x, float y, float z);
    void setPosition(GLKVector3 position) { setPosition(position.x, position.y, position.z); }
    virtual void translate(GLKVector3 delta);
    virtual void setRotation(GLKQuaternion rotation);
    virtual void rotate(GLKQuaternion rotation);
    virtual void setScale(float scale);

    // ---- drawing ----
    virtual void drawGL(GLES2Renderer *renderer, GLKMatrix4 parentMatrix);
    virtual void drawShadowCasterGL(GLES2Renderer *renderer, GLKMatrix4 parentMatrix);
    virtual void drawWireframe(GLES2Renderer *renderer, GLKMatrix4 matrix);
    virtual void drawGLWhenRendererAllows(GLES2Renderer *renderer, GLKMatrix4 matrix);
    virtual void drawChildren(GLES2Renderer *renderer, bool wireframe, GLKMatrix4 worldMatrix);
    virtual void drawContents(GLES2Renderer *renderer, bool wireframe, GLKMatrix4 worldMatrix);
    virtual void drawVertexBuffer(bool wireframe);
    virtual bool drawVertexBufferObject(bool wireframe, CGLESVertexBuffer *buffer);
    virtual void drawNamedVertexBuffer(bool wireframe, const char *name);
    virtual void drawBounds(GLKMatrix4 matrix);
    virtual void drawBoundingBox(GLKMatrix4 matrix);
    virtual void drawBoundingSphere(GLKMatrix4 matrix);
    virtual void drawSelectionBox(GLES2Renderer *renderer, GLKMatrix4 matrix);

    // ---- world bounds (optional parent matrix: null means none) ----
    virtual bool getWorldBoundingBox(GLKVector3 *centre, GLKVector3 *size, const GLKMatrix4 *parent = nullptr) const;
    virtual bool getScaledBoundingBox(GLKVector3 *centre, GLKVector3 *size, const GLKMatrix4 *parent = nullptr) const;
    virtual bool transformBoundingBox(GLKVector3 *centre, GLKVector3 *size, GLKMatrix4 matrix,
                                      const GLKMatrix4 *parent = nullptr) const;
    virtual GLKVector3 getWorldBoundsSize(const GLKMatrix4 *parent = nullptr) const;
    virtual bool getWorldBounds(GLKVector3 *centre, GLKVector3 *size, const GLKMatrix4 *parent = nullptr) const;
    virtual bool getWorldBoundingBoxTriangles(GLKVector3 *triangles, const GLKMatrix4 *parent = nullptr) const;
    virtual bool getWorldBoundingSphere(GLKVector3 *centre, float *radius, const GLKMatrix4 *parent = nullptr) const;

    // ---- camera and direction ----
    virtual GLKVector3 getCameraDirection(const GLES2Renderer *renderer) const;
    virtual GLES2RendererCameraPosition getCameraLookAt(const GLES2Renderer *renderer) const;
    virtual void setCameraOffset(GLKVector3 offset) { _cameraOffset = offset; }
    virtual void setDirection(GLKVector3 direction);
    virtual GLKVector3 getDirection() const { return _direction; }
    GLKVector3 getCameraOffset() const { return _cameraOffset; }

    // ---- colour ----
    virtual GLKVector4 getColor() const;
    virtual void setColor(float r, float g, float b, float a);
    virtual void setColorRGB(float r, float g, float b);

    // ---- selection ----
    virtual void select();
    virtual void deselect();
    virtual bool isSelected() const;
    virtual bool isSelectable() const { return _selectable; }
    virtual void setSelectable(bool flag);

    // ---- flags ----
    virtual bool isAlwaysDrawn() const { return _alwaysDrawn; }
    virtual void setAlwaysDrawn(bool flag) { _alwaysDrawn = flag; }
    virtual bool isShadowCastingDisabled() const { return _shadowCastingDisabled; }
    virtual void setShadowCastingDisabled(bool flag) { _shadowCastingDisabled = flag; }
    virtual bool isTransparent() const { return _transparent; }
    virtual void setTransparent(bool flag) { _transparent = flag; }
    virtual int32_t getDrawLayer() const { return _drawLayer; }
    virtual void setDrawLayer(int32_t layer);

    virtual GLKVector3 getWorldBoundsCenter() const;
    virtual int getChildCount(bool recursive = false) const;
    virtual bool isInView(const GLES2Renderer *renderer) const;
    virtual bool isFrustumCullingDisabled() const { return _frustumCullingDisabled; }
    virtual void setFrustumCullingDisabled(bool flag) { _frustumCullingDisabled = flag; }

    // ---- picking and pointer hooks ----
    virtual bool intersectRay(GLKVector3 *hitPoint, float *distance, GLKVector3 from, GLKVector3 to);
    virtual bool isDraggable() const { return true; }
    virtual bool clickBegin(GLES2Renderer *renderer, GLKVector3 point);
    virtual void clickEnd(GLES2Renderer *, GLKVector3) {}
    virtual void dragBegin(GLES2Renderer *, GLKVector3) {}
    virtual void dragMove(GLES2Renderer *renderer, GLKVector3 previous, GLKVector3 current);
    virtual void dragEnd(GLES2Renderer *, GLKVector3) {}
    virtual void touchBegin(GLES2Renderer *, GLKVector3) {}
    virtual void touchMove(GLES2Renderer *renderer, GLKVector3 previous, GLKVector3 current);
    virtual void touchEnd(GLES2Renderer *, GLKVector3) {}
    virtual void scaleBy(float factor);
    virtual int getDragMode(const GLES2Renderer *renderer) const;
    virtual int getDragOption() const { return 0; }
    void setDragMode(int mode) { _dragMode = mode; }

    // ---- set-up ----
    virtual void notifyChildSetUp(GLES2Node *child);
    virtual bool isSetUp() const { return _setUp.load(std::memory_order_acquire); }
    // Asks the processor for what a section's walk reads of this node, ahead
    // of the walk reaching it: every line of the node's own state (its flags,
    // transform, buffer and material pointer) and the first line after it,
    // where a derived node's own flags begin.
    void prefetchDrawState() const {
        const char *first = reinterpret_cast<const char *>(this);
        for (size_t offset = 0; offset < sizeof(GLES2Node) + 64; offset += 64) {
            __builtin_prefetch(first + offset);
        }
    }
    // Asks the processor for the node's place, turn and scale alone, ahead of
    // a walk that reads nothing else of the node's own state.
    void prefetchTransform() const {
        __builtin_prefetch(&_position);
        __builtin_prefetch(&_scale);
    }
    virtual void releaseVertexBuffer();

    // ---- attachments ----
    virtual void setAttachment(GLES2NodeAttachment *attachment);
    virtual void addAttachment(GLES2NodeAttachment *attachment);
    virtual void removeAttachment(GLES2NodeAttachment *attachment);
    virtual void removeAllAttachments();
    virtual const std::vector<GLES2NodeAttachment *> &getAttachments() const { return _attachments; }
    void purgeRemovedAttachments();

    // ---- lights ----
    virtual GLES2LightNode *getLight(int index) const;
    virtual void addLight(GLES2LightNode *light);
    virtual void removeLight(GLES2LightNode *light);
    virtual void removeAllLights();
    virtual void updateLights();

    virtual void resetNode();

    // ---- vertex buffer and local bounds ----
    virtual bool setVertexBufferName(const char *name);
    virtual const char *getVertexBufferName() const;
    virtual CGLESVertexBuffer *getVertexBuffer() const;
    virtual const std::string &getVertexBufferNameString() const { return _vertexBufferName; }
    virtual bool getBoundingBox(GLKVector3 *centre, GLKVector3 *size) const;
    virtual bool getBoundingBoxCorners(GLKVector3 *corners) const;
    virtual void getBoundingBoxTriangles(GLKVector3 *triangles) const;
    virtual bool getBoundingSphere(GLKVector3 *centre, float *radius) const;
    virtual bool convertBoxCornersToTriangles(const GLKVector3 *corners, GLKVector3 *triangles) const;

    virtual void setupOnGLThread() {}
    virtual bool isBoundsDrawingEnabled() const { return false; }
    virtual void drawBoundingBoxGeometry();
    virtual void drawBoundingSphereGeometry();
    virtual void drawBoundingVolume(bool box);
    virtual void drawWireGeometry(CGLESGeometry *geometry, GLKVector3 translation, GLKVector3 scale, float r, float g,
                                  float b, float lineWidth);
    virtual void setSelected(bool flag);

    // ---- plain accessors ----
    GLES2Node *getParent() const;
    const std::vector<GLES2Node *> &getChildren() const { return _children; }
    GLES2Node *getTopParent() const;
    int getDepth() const;
    void setWorld(GLES2World *world);
    GLES2World *getWorld() const;
    int getLightCount() const { return (int)_lights.size(); }

    // ---- program-wide state ----
    static void addToPendingSetupList(GLES2Node *node);
    static void removeFromPendingSetupList(GLES2Node *node);
    static bool isInPendingSetupList(GLES2Node *node);
    static bool isPendingSetupListEmpty();
    // Whether a node of WORLD waits for its set-up. Nodes outside every world
    // (made and never added, or taken out and kept) wait for ever, and do not
    // count for any world.
    static bool hasPendingSetupIn(const GLES2World *world);
    static size_t getPendingSetupCount();
    static void setupPendingNodes();
    // Sets this node up now, on the GL thread, as the set-up pass would: it
    // leaves the set-up list and, in a world, enters its section and draw
    // layer and counts as set up (so it is drawn again). A node outside a
    // world is entered by the world that takes it.
    void setupAtOnce();
    static void deselectAll();
    static GLES2Node *getFirstSelectedNode();
    static std::vector<GLES2Node *> getSelectedNodes();
    static void setCameraTargetNode(GLES2Node *node);
    static GLES2Node *getCameraTargetNode();

protected:
    // The part of update after the children: lights, attachments and the
    // purge of removed attachments.
    void updateLightsAndAttachments(float timeStep);

    // Names the buffer this node will build under its own name later: the
    // registry is not asked.
    void assignVertexBufferName(const std::string &name) {
        _vertexBufferName = name;
        _resolvedVertexBuffer = nullptr;
    }
    // The buffer registered under the vertex buffer name, found once and kept
    // while no buffer is destroyed.
    CGLESVertexBuffer *resolveVertexBuffer();
    // Whether the buffer is the one found under the node's own name, still live.
    bool isResolvedVertexBuffer(const CGLESVertexBuffer *buffer) const;

private:
    void setSetUpFlag(bool flag) { _setUp.store(flag, std::memory_order_release); }
    static void deliverQueuedDeselections();

    std::string _vertexBufferName;
    CGLESVertexBuffer *_resolvedVertexBuffer = nullptr;
    uint64_t _resolvedGeneration = 0;
    // While drawGL's call of drawContents runs: the model matrix drawGL made
    // (the node is in view). Drawing thread only.
    const GLKMatrix4 *_drawnModelMatrix = nullptr;
    // The set-up flag and the tree links are read by the drawing thread's
    // set-up pass while the main thread builds subtrees: atomic.
    std::atomic<bool> _setUp{false};
    std::atomic<GLES2World *> _world{nullptr};
    std::atomic<GLES2Node *> _parent{nullptr};
    std::vector<GLES2Node *> _children;
    uint64_t _childrenRevision = 0;
    // The copy of the children that update walks, kept between frames; in use
    // while the walk runs (a nested walk of the same node copies its own).
    std::vector<std::pair<GLES2Node *, int64_t>> _updateChildren;
    bool _updatingChildren = false;
    std::vector<GLES2LightNode *> _lights;
    GLKVector3 _position;
    GLKQuaternion _rotation;
    float _scale = 1.0f;
    GLKVector3 _cameraOffset;
    GLKVector3 _direction;
    bool _selectable = false;
    bool _alwaysDrawn = false;
    bool _shadowCastingDisabled = false;
    bool _frustumCullingDisabled = false;
    bool _transparent = false;
    int32_t _drawLayer = 0;
    int32_t _dragMode = 0;
    std::vector<GLES2NodeAttachment *> _attachments;
    std::vector<GLES2NodeAttachment *> _attachmentsToRemove;

    friend class GLES2World;
};
