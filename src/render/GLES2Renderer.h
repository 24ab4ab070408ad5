// The per-frame renderer. This holds the state the scene graph reads while it
// draws, culls and places cameras: view type, zoom, the current camera, the
// view size, the view frustum, edit mode and whether nodes may be drawn.
#pragma once

#include "platform/GLKMath.h"

#include <atomic>
#include <cstdint>

class GLES2Node;
class GLES2Frustum;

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

class GLES2Renderer {
public:
    GLES2Renderer();
    virtual ~GLES2Renderer();

    GLES2Renderer(const GLES2Renderer &) = delete;
    GLES2Renderer &operator=(const GLES2Renderer &) = delete;

    int32_t getViewType() const { return _viewType; }
    // Values above 8 are ignored.
    void setViewType(int32_t viewType);
    float getCameraZoom() const { return _cameraZoom; }
    // Kept within 0.5 to 4.0.
    void setCameraZoom(float zoom);

    virtual GLES2RendererCamera getCamera() const;
    virtual void setCamera(const GLES2RendererCamera &camera);
    virtual GLES2RendererCameraPosition getCameraPosition() const;
    virtual GLES2RendererCameraPosition copyCameraPosition() const;
    virtual GLES2RendererCameraPosition getWorldEyePosition() const;
    virtual GLKVector2 getRenderSize() const;
    virtual float getViewFovY(const GLES2RendererCamera &camera) const;
    virtual bool isNodeInFrustum(const GLES2Node *node, bool sphere) const;
    virtual bool isEditMode() const { return _editMode; }
    virtual bool isNodeDrawAllowed() const { return _nodeDrawAllowed; }

    void setEditMode(bool flag) { _editMode = flag; }

    // Render flags: bit i of a 32-bit mask (1 is physics stepping).
    virtual bool isRenderFlag(int index);
    virtual void setRenderFlag(int index, bool on);
    void setViewSize(float width, float height);
    GLKVector2 getViewSize() const { return _viewSize; }
    GLES2Frustum *getFrustum() const { return _frustum; }

    static GLES2RendererCamera getDefaultCamera();

protected:
    void setNodeDrawAllowed(bool flag) { _nodeDrawAllowed = flag; }

private:
    int32_t _viewType = 0;
    float _cameraZoom = 1.0f;
    GLES2RendererCamera _camera;
    GLKVector2 _viewSize;
    GLES2Frustum *_frustum = nullptr;
    bool _editMode = false;
    bool _nodeDrawAllowed = false;
    std::atomic<uint32_t> _renderFlags{0};
};
