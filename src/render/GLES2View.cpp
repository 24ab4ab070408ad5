/*
 * Lays out and draws a flat overlay view and tracks a single press on it. updateLayout() turns
 * alignment, margins and size into a rectangle measured from the top-left corner; drawGL() binds
 * the texture and has drawContents() stretch a unit square over that rectangle, turning y upwards
 * on the way. That square is one vertex buffer shared by the views that do not override
 * getVertexBuffer(). Touches pass through began, moved and ended, and the latter two are accepted
 * only while the view is enabled and pressed. The constructors enter the view in the manager's
 * registry and the destructor takes it out.
 */
#include "render/GLES2View.h"

#include "core/CGLESTexture.h"
#include "core/CGLESKeptVertexBuffer.h"
#include "core/CGLESTextureManager.h"
#include "core/CGLESVertexBuffer.h"
#include "core/CGLESVertexBufferManager.h"
#include "core/CMisc.h"
#include "core/GLES2.h"
#include "geometry/CGLESRect2D.h"
#include "render/GLES2ViewManager.h"

namespace {
// Rotation is kept in radians, while rotate() is given degrees.
constexpr double kRadiansToDegrees = 57.29577951308232;
} // namespace

GLES2View::GLES2View(int tag, const char *imageName, const GLKVector2 *size, int alignH, int alignV,
                     GLKVector2 screenSize, GLKVector2 marginLeftTop, GLKVector2 marginRightBottom) {
    // initView() has to come first because it clears the image name. Called from a constructor, it
    // runs this class's version even when a derived class overrides it.
    initView(tag, size, alignH, alignV, screenSize, marginLeftTop, marginRightBottom);
    setImageName(imageName);
    GLES2ViewManager::RegisterView(this);
}

GLES2View::GLES2View(int tag, CGLESTexture *texture, const GLKVector2 *size, int alignH, int alignV,
                     GLKVector2 screenSize, GLKVector2 marginLeftTop, GLKVector2 marginRightBottom) {
    initView(tag, size, alignH, alignV, screenSize, marginLeftTop, marginRightBottom);
    // Set after initView(), which resets the texture pointer to null.
    _texture = texture;
    GLES2ViewManager::RegisterView(this);
}

GLES2View::~GLES2View() {
    // In a destructor this calls the base version only, so a derived class with buffers of its own
    // must release them in its own destructor.
    releaseVertexBuffer();
    GLES2ViewManager::UnregisterView(this);
}

void GLES2View::initView(int tag, const GLKVector2 *size, int alignH, int alignV, GLKVector2 screenSize,
                         GLKVector2 marginLeftTop, GLKVector2 marginRightBottom) {
    // One unsigned comparison checks both ends: -1 becomes 0 and 9999 becomes 10000, which pass,
    // while -2 wraps to a huge number and 10000 gives 10001, which are reported.
    CMISC_REPORT_IF((unsigned)(tag + 1) >= 10001u, "view tag outside -1..9999");
    setObjectType(tag);
    _imageName.clear();
    _image.forget();
    _texture = nullptr;
    _vertexBufferName.clear();
    _screenSize = screenSize;
    GLKVector2 extent = size != nullptr ? *size : screenSize;
    // The rectangle starts at the origin and holds only the size; alignment and margins count from
    // the first updateLayout().
    _rect = GLKVector4Make(0.0f, 0.0f, extent.x, extent.y);
    _rotation = 0.0f;
    _fullScreen = false;
    _scale = 1.0f;
    _margin = GLKVector4Make(marginLeftTop.x, marginLeftTop.y, marginRightBottom.x, marginRightBottom.y);
    _alignH = alignH;
    _alignV = alignV;
    _color = GLKVector4Make(1.0f, 1.0f, 1.0f, 1.0f);
    _shadowColor = GLKVector4Make(0.0f, 0.0f, 0.0f, 0.5f);
    _shadowOffset = GLKVector2Make(0.0f, 0.0f);
    _enabled = false;
    _pressed = false;
    _touchCallback = nullptr;
}

void GLES2View::getAlignment(int *alignH, int *alignV) const {
    if (alignH != nullptr) {
        *alignH = _alignH;
    }
    if (alignV != nullptr) {
        *alignV = _alignV;
    }
}

void GLES2View::setAlignment(int alignH, int alignV) {
    _alignH = alignH;
    _alignV = alignV;
    updateLayout();
}

void GLES2View::setMargin(float left, float top, float right, float bottom) {
    _margin = GLKVector4Make(left, top, right, bottom);
    updateLayout();
}

void GLES2View::setEnabled(bool enabled) {
    // touchesEnded() clears the press only on an enabled view, so disabling one in mid-press would
    // leave it pressed for good.
    if (!_pressed) {
        _enabled = enabled;
    }
}

// ---- layout ----

namespace {
// Start of a span of the given length inside 0..total by an alignment.
float alignedStart(int alignment, float total, float length, float before, float after) {
    // With total 800, length 200, before 10 and after 20 the start is 10, 300 or 580 for alignment
    // 0, 1 or 2. Centring ignores both margins, and an unknown alignment starts at 0.
    switch (alignment) {
    case 0: return before;
    case 1: return (total - length) / 2.0f;
    case 2: return total - after - length;
    default: return 0.0f;
    }
}
} // namespace

void GLES2View::updateLayout() {
    float width = _rect.z - _rect.x;
    float height = _rect.w - _rect.y;
    // Without a width or height, as when the view was made before the screen size was known, the
    // view fills the screen inside its margins.
    if (width == 0.0f || height == 0.0f || _fullScreen) {
        width = _screenSize.x - _margin.x - _margin.z;
        height = _screenSize.y - _margin.y - _margin.w;
    }
    // The negated test also catches NaN; the old rectangle then stays.
    if (!(_screenSize.x > 0.0f) || !(_screenSize.y > 0.0f)) {
        return;
    }
    float x0 = alignedStart(_alignH, _screenSize.x, width, _margin.x, _margin.z);
    float y0 = alignedStart(_alignV, _screenSize.y, height, _margin.y, _margin.w);
    GLKVector4 rect = GLKVector4Make(x0, y0, x0 + width, y0 + height);
    if (_scale > 0.0f) {
        rect = GLKVector4MultiplyScalar(rect, _scale);
    }
    _rect = rect;
}

void GLES2View::updateViewSize(GLES2Renderer *, float width, float height, bool force) {
    if (!(width > 0.0f) || !(height > 0.0f)) {
        return;
    }
    // With force the layout is redone even for an unchanged size.
    if (force || width != _screenSize.x || height != _screenSize.y) {
        _screenSize = GLKVector2Make(width, height);
        updateLayout();
    }
}

void GLES2View::updateGL(GLES2Renderer *renderer, double seconds) {
    if (_enabled) {
        onUpdate(renderer, seconds);
    }
}

// ---- drawing ----

bool GLES2View::bindTexture(GLES2Renderer *) {
    // Both textures go to unit 0, so a valid given texture replaces the named image and its result
    // decides. With neither the answer stays false and drawGL() draws nothing.
    bool bound = false;
    if (!_imageName.empty()) {
        bound = CGLESTextureManager::BindTextureAndEnable(
            _image.find(_imageName, CGLESTextureManager::GetMaxTextureSize()), 0);
    }
    if (CGLESTexture::IsValidTexture(_texture)) {
        bound = _texture->bindTexture(0);
    }
    return bound;
}

void GLES2View::unbindTexture(GLES2Renderer *) {
    if (CGLESTexture *image = _image.kept()) {
        image->unBindTexture();
    }
    if (CGLESTexture::IsValidTexture(_texture)) {
        _texture->unBindTexture();
    }
}

void GLES2View::setupBlend(GLES2Renderer *) {
    if (GLES2 *gl = GLES2::GetGLThreadInstance()) {
        gl->glEnable(GL_BLEND);
        // Plain alpha mixing: a source alpha of 0.25 gives a quarter of the source and three
        // quarters of what is already there.
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
}

void GLES2View::drawGL(GLES2Renderer *renderer) {
    GLES2 *gl = GLES2::GetGLThreadInstance();
    if (gl == nullptr || renderer == nullptr || !(_screenSize.x > 0.0f) || !(_screenSize.y > 0.0f) || !isVisible()) {
        return;
    }
    if (!bindTexture(renderer)) {
        return;
    }
    // Pushed only after the last early return, so that each push meets its pop.
    gl->pushMatrix();
    setupBlend(renderer);
    gl->multMatrix(getModelMatrix());
    // Textures given by pointer (frame buffers) have their first row at the
    // bottom: turn t over so that they show upright like loaded images.
    bool flip = CGLESTexture::IsValidTexture(_texture);
    GLKMatrix4 savedTextureMatrix = gl->getTextureMatrix();
    if (flip) {
        // Maps t to 1 - t, for example 0.25 to 0.75; s is unchanged.
        gl->setTextureMatrix(
            GLKMatrix4Multiply(GLKMatrix4MakeTranslation(0.0f, 1.0f, 0.0f), GLKMatrix4MakeScale(1.0f, -1.0f, 1.0f)));
    }
    drawContents(renderer);
    if (flip) {
        gl->setTextureMatrix(savedTextureMatrix);
    }
    gl->popMatrix();
    unbindTexture(renderer);
}

void GLES2View::drawContents(GLES2Renderer *) {
    GLES2 *gl = GLES2::GetGLThreadInstance();
    CGLESVertexBuffer *buffer = getVertexBuffer();
    if (gl == nullptr || buffer == nullptr) {
        return;
    }
    float width = _rect.z - _rect.x;
    float height = _rect.w - _rect.y;
    gl->pushMatrix();
    // Moves to the centre of the rectangle with y turned upwards: on a screen 600 high, a
    // rectangle from y 50 to 150 has its centre at 600 - 50 - 50 = 500.
    gl->translate(_rect.x + width / 2.0f, _screenSize.y - _rect.y - height / 2.0f, 0.0f);
    if (_rotation != 0.0f) {
        gl->rotate((float)(_rotation * kRadiansToDegrees), 0.0f, 0.0f, 1.0f);
    }
    // Scaling comes after the rotation in the calls, so the square is stretched first and then
    // turned about its centre without skewing.
    gl->scale(width, height, 1.0f);
    // The shadow is drawn first so that the view covers it.
    if (_shadowOffset.x != 0.0f || _shadowOffset.y != 0.0f) {
        gl->pushMatrix();
        gl->translate(_shadowOffset.x / _screenSize.x, -_shadowOffset.y / _screenSize.y, 0.0f);
        gl->glColor4f(_shadowColor.r, _shadowColor.g, _shadowColor.b, _shadowColor.a);
        gl->updateShaderUniforms();
        buffer->draw(GL_TRIANGLES);
        gl->popMatrix();
    }
    gl->glColor4f(_color.r, _color.g, _color.b, _color.a);
    gl->updateShaderUniforms();
    buffer->draw(GL_TRIANGLES);
    gl->popMatrix();
}

// ---- vertex buffers ----

CGLESVertexBuffer *GLES2View::getVertexBuffer() {
    // The rectangle every view shares, kept on the GL thread so that a frame
    // does not look it up by name.
    static CGLESKeptVertexBuffer common;
    CGLESVertexBuffer *buffer = common.kept();
    if (buffer == nullptr) {
        buffer = common.find(kCommonVertexBufferName);
    }
    if (buffer == nullptr) {
        buffer = CGLESVertexBufferManager::CreateVertexBuffer(kCommonVertexBufferName, CGLESVertexBuffer::FORMAT_CODE,
                                                              false, 0);
        if (buffer == nullptr) {
            return nullptr;
        }
        if (buffer->beginRange("01", GL_TRIANGLES)) {
            // Top edge at +0.5 (y grows upwards when drawn), t = 0 along it.
            CGLESRect2D::addRectVertices(buffer, -0.5f, 0.5f, 0.5f, -0.5f, GLKVector2Make(1.0f, 1.0f));
            buffer->endRange();
        }
    }
    // Checked for a found buffer as well as for one just filled.
    if (!CGLESVertexBufferManager::IsValidVertexBuffer(buffer)) {
        CGLESVertexBufferManager::GenerateVBO(buffer);
    }
    return buffer;
}

void GLES2View::releaseVertexBuffer() {
    // Only a buffer named through setVertexBufferName() is released; the base never names the
    // shared square here, so deleting one view leaves it to the others.
    if (!_vertexBufferName.empty()) {
        CGLESVertexBufferManager::ReleaseVertexBuffer(_vertexBufferName);
        _vertexBufferName.clear();
    }
}

// ---- touches ----

bool GLES2View::hitTest(GLKVector2 point) const {
    // A point on an edge shared by two neighbouring views hits neither.
    return _rect.x < point.x && point.x < _rect.z && _rect.y < point.y && point.y < _rect.w;
}

GLKVector2 GLES2View::convertToLocal(GLKVector2 point) const {
    return GLKVector2Make(point.x - _rect.x, point.y - _rect.y);
}

void GLES2View::notifyTouch(int phase) {
    if (_touchCallback) {
        _touchCallback(phase, this);
    }
}

bool GLES2View::touchesBegan(const std::vector<GLKVector2> &touches, GLKVector2, GLES2ViewManager *) {
    // A view that is pressed already keeps its press.
    if (!_enabled || _pressed || touches.empty() || !hitTest(touches[0])) {
        return false;
    }
    _pressed = true;
    // The points are in the same top-left coordinates as the rectangle.
    _touchStart = _touchLast = _touchCurrent = touches[0];
    notifyTouch(kTouchBegan);
    return true;
}

bool GLES2View::touchesMoved(const std::vector<GLKVector2> &touches, GLKVector2, GLES2ViewManager *) {
    // There is no hit test, so a drag that leaves the rectangle still belongs to this view.
    if (!_enabled || !_pressed || touches.empty()) {
        return false;
    }
    _touchLast = _touchCurrent = touches[0];
    notifyTouch(kTouchMoved);
    return true;
}

bool GLES2View::touchesEnded(const std::vector<GLKVector2> &touches, GLKVector2, GLES2ViewManager *) {
    if (!_enabled || !_pressed) {
        return false;
    }
    // The list may be empty at the end of a touch; the last known point then stands.
    if (!touches.empty()) {
        _touchLast = _touchCurrent = touches[0];
    }
    // The callback runs before the press is cleared: inside it isPressed() is still true and
    // setEnabled() has no effect.
    notifyTouch(kTouchEnded);
    _pressed = false;
    return true;
}
