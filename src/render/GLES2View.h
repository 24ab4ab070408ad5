// Base of every 2D overlay view drawn over the 3D picture: a rectangle laid
// out against the overlay's screen size from an alignment, margins and a size,
// drawn with a texture (an image loaded by name, or a texture it is given),
// taking touches while enabled. Overlay coordinates have their origin at the
// top-left corner with y growing downwards. Views are made and deleted only
// through GLES2ViewManager's queues; the tag is kept as the object type.
#pragma once

#include "core/CGLESKeptTexture.h"
#include "platform/GLKMath.h"
#include "scene/GLES2Object.h"

#include <functional>
#include <string>
#include <vector>

class CGLESTexture;
class CGLESVertexBuffer;
class GLES2Renderer;
class GLES2ViewManager;

class GLES2View : public GLES2Object {
public:
    // Touch phases given to the callback.
    enum { kTouchBegan = 1, kTouchMoved = 2, kTouchEnded = 3 };
    using TouchCallback = std::function<void(int phase, GLES2View *view)>;

    // Name of the shared unit square every plain view draws with.
    static constexpr const char *kCommonVertexBufferName = "GLES2View_common_vertex";

    // size may be null: the view then takes the whole screen size.
    GLES2View(int tag, const char *imageName, const GLKVector2 *size, int alignH, int alignV, GLKVector2 screenSize,
              GLKVector2 marginLeftTop, GLKVector2 marginRightBottom);
    GLES2View(int tag, CGLESTexture *texture, const GLKVector2 *size, int alignH, int alignV, GLKVector2 screenSize,
              GLKVector2 marginLeftTop, GLKVector2 marginRightBottom);
    ~GLES2View() override;

    const char *getClassName() const override { return "GLES2View"; }

    // ---- virtual operations, in slot order ----
    virtual const std::string &getImageName() const { return _imageName; }
    virtual CGLESTexture *getTexture() const { return _texture; }
    virtual void setTexture(CGLESTexture *texture) { _texture = texture; }
    // x0, y0, x1, y1.
    virtual GLKVector4 getRect() const { return _rect; }
    virtual void getAlignment(int *alignH, int *alignV) const;
    virtual void setAlignment(int alignH, int alignV);
    // left, top, right, bottom.
    virtual GLKVector4 getMargin() const { return _margin; }
    virtual void setMargin(float left, float top, float right, float bottom);
    virtual float getScale() const { return _scale; }
    // Takes effect at the next layout.
    virtual void setScale(float scale) { _scale = scale; }
    virtual void drawGL(GLES2Renderer *renderer);
    virtual void updateViewSize(GLES2Renderer *renderer, float width, float height, bool force);
    virtual void updateGL(GLES2Renderer *renderer, double seconds);
    virtual GLKVector4 getColor() const { return _color; }
    virtual GLKVector4 getShadowColor() const { return _shadowColor; }
    virtual GLKVector2 getShadowOffset() const { return _shadowOffset; }
    virtual void setColor(GLKVector4 colour) { _color = colour; }
    virtual void setShadowColor(GLKVector4 colour) { _shadowColor = colour; }
    virtual void setShadowOffset(GLKVector2 offset) { _shadowOffset = offset; }
    virtual bool isEnabled() const { return _enabled; }
    // Ignored while the view is pressed.
    virtual void setEnabled(bool enabled);
    // Only the first point of the list is used; the base ignores the rest.
    virtual bool touchesBegan(const std::vector<GLKVector2> &touches, GLKVector2 viewSize, GLES2ViewManager *manager);
    virtual bool touchesMoved(const std::vector<GLKVector2> &touches, GLKVector2 viewSize, GLES2ViewManager *manager);
    virtual bool touchesEnded(const std::vector<GLKVector2> &touches, GLKVector2 viewSize, GLES2ViewManager *manager);
    virtual void setTouchCallback(TouchCallback callback) { _touchCallback = std::move(callback); }
    virtual void initView(int tag, const GLKVector2 *size, int alignH, int alignV, GLKVector2 screenSize,
                          GLKVector2 marginLeftTop, GLKVector2 marginRightBottom);
    virtual void updateLayout();
    virtual GLKMatrix4 getModelMatrix() const { return GLKMatrix4Identity; }
    virtual void setupBlend(GLES2Renderer *renderer);
    virtual CGLESVertexBuffer *getVertexBuffer();
    // Builds the view's own buffer; false means nothing to draw this time.
    virtual bool createVertexBuffer() { return false; }
    virtual void releaseVertexBuffer();
    virtual void refreshVertexBuffer() { releaseVertexBuffer(); }
    virtual void drawContents(GLES2Renderer *renderer);
    virtual bool bindTexture(GLES2Renderer *renderer);
    virtual void unbindTexture(GLES2Renderer *renderer);
    virtual void onUpdate(GLES2Renderer *, double) {}
    // Strictly inside the rectangle.
    virtual bool hitTest(GLKVector2 point) const;
    virtual GLKVector2 convertToLocal(GLKVector2 point) const;

    // ---- plain accessors ----
    int getTag() const { return getObjectType(); }
    GLKVector2 getScreenSize() const { return _screenSize; }
    float getRotation() const { return _rotation; }
    void setRotation(float radians) { _rotation = radians; }
    bool isPressed() const { return _pressed; }
    bool isFullScreen() const { return _fullScreen; }
    GLKVector2 getTouchStartPoint() const { return _touchStart; }
    GLKVector2 getTouchLastPoint() const { return _touchLast; }
    GLKVector2 getTouchCurrentPoint() const { return _touchCurrent; }
    const std::string &getVertexBufferName() const { return _vertexBufferName; }

protected:
    void setFullScreen(bool on) { _fullScreen = on; }
    void setImageName(const char *name) {
        _imageName = name != nullptr ? name : "";
        _image.forget();
    }
    void setVertexBufferName(const std::string &name) { _vertexBufferName = name; }
    void setRect(GLKVector4 rect) { _rect = rect; }
    void setTouchPoints(GLKVector2 start, GLKVector2 last, GLKVector2 current) {
        _touchStart = start;
        _touchLast = last;
        _touchCurrent = current;
    }
    // Runs the callback, if any, for the phase.
    void notifyTouch(int phase);

private:
    GLKVector4 _margin = {{0.0f, 0.0f, 0.0f, 0.0f}};
    int _alignH = 0;
    int _alignV = 0;
    GLKVector2 _screenSize = {{0.0f, 0.0f}};
    GLKVector4 _rect = {{0.0f, 0.0f, 0.0f, 0.0f}};
    float _rotation = 0.0f;
    std::string _imageName;
    // The texture of the image file, kept so that a frame binds it without
    // looking it up by name.
    CGLESKeptTexture _image;
    CGLESTexture *_texture = nullptr;
    bool _fullScreen = false;
    float _scale = 1.0f;
    GLKVector4 _color = {{1.0f, 1.0f, 1.0f, 1.0f}};
    GLKVector4 _shadowColor = {{0.0f, 0.0f, 0.0f, 0.5f}};
    GLKVector2 _shadowOffset = {{0.0f, 0.0f}};
    std::string _vertexBufferName;
    bool _enabled = false;
    bool _pressed = false;
    GLKVector2 _touchStart = {{0.0f, 0.0f}};
    GLKVector2 _touchLast = {{0.0f, 0.0f}};
    GLKVector2 _touchCurrent = {{0.0f, 0.0f}};
    TouchCallback _touchCallback;
};
