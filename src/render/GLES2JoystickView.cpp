/*
 * Turns touches or held keys into a stick position inside a circle and keeps a knob quad in step
 * with it. Each update reads the keys, picks touch before keyboard before springing back, and
 * moves the knob's vertices by the difference between the new and the old stick. The stick and the
 * knob's place in the buffer must therefore change together, which moveStickTo takes care of. The
 * getters derive direction, angle and ground direction from the stick and the last camera
 * direction stored.
 */
#include "render/GLES2JoystickView.h"

#include "core/CGLESVertexBuffer.h"
#include "core/CGLESVertexBufferManager.h"
#include "core/CMisc.h"
#include "core/GLES2MathUtil.h"
#include "geometry/CGLESRect2D.h"
#include "render/GLES2Renderer.h"

#include <cmath>

namespace {
// Half the view's extent, since view-relative coordinates run from -0.5 to 0.5.
constexpr float kRadius = 0.5f;

// v scaled down to the circle's radius when it lies outside.
GLKVector2 clampToCircle(GLKVector2 v) {
    // Keeps the direction and shortens only the length: (0.6, 0.8) has length 1 and becomes (0.3,
    // 0.4). The zero vector is returned as it is, without a division.
    float length = GLKVector2Length(v);
    return length > kRadius ? GLKVector2MultiplyScalar(v, kRadius / length) : v;
}
} // namespace

GLES2JoystickView::GLES2JoystickView(int tag, const char *imagePath, const GLKVector2 *size, int alignH, int alignV,
                                     GLKVector2 screenSize, GLKVector2 marginLeftTop, GLKVector2 marginRightBottom,
                                     GLKVector4 baseTexRect, GLKVector4 knobTexRect, GLKVector2 knobSize)
    : GLES2View(tag, imagePath, size, alignH, alignV, screenSize, marginLeftTop, marginRightBottom),
      _baseTexRect(baseTexRect), _knobTexRect(knobTexRect), _knobSize(knobSize) {
    setEnabled(true);
}

GLKVector2 GLES2JoystickView::toViewRelative(GLKVector2 point) const {
    GLKVector4 r = getRect();
    float width = r.z - r.x;
    float height = r.w - r.y;
    if (width == 0.0f || height == 0.0f) {
        return GLKVector2Make(0.0f, 0.0f);
    }
    // Flips y, which grows downwards in the rectangle. With the rectangle (100, 200, 300, 400),
    // the point (250, 250) gives x = 150/200 - 0.5 = 0.25 and y = 1 - 50/200 - 0.5 = 0.25.
    return GLKVector2Make((point.x - r.x) / width - 0.5f, 1.0f - (point.y - r.y) / height - 0.5f);
}

// Each axis is scaled by its own extent, so in a view that is not square the circle covers an
// ellipse on screen.
bool GLES2JoystickView::hitTest(GLKVector2 point) const { return GLKVector2Length(toViewRelative(point)) < kRadius; }

// ---- the vertex buffer: base and knob ----

CGLESVertexBuffer *GLES2JoystickView::getVertexBuffer() {
    if (getVertexBufferName().empty()) {
        std::string name;
        makeUniqueName("CGLESVertexBuffer", name);
        setVertexBufferName(name);
        _buffer = nullptr;
    }
    // The cached pointer is used only while the manager confirms it together with its live id;
    // otherwise the buffer is looked up by name again.
    if (_buffer != nullptr && CGLESVertexBufferManager::IsLiveVertexBuffer(_buffer, _bufferLiveId)) {
        return _buffer;
    }
    CGLESVertexBuffer *buffer = CGLESVertexBufferManager::FindVertexBuffer(getVertexBufferName());
    if (buffer == nullptr) {
        return createVertexBuffer() ? CGLESVertexBufferManager::FindVertexBuffer(getVertexBufferName()) : nullptr;
    }
    _buffer = buffer;
    _bufferLiveId = CGLESVertexBufferManager::GetLiveVertexBufferId(buffer);
    return buffer;
}

bool GLES2JoystickView::createVertexBuffer() {
    const std::string &name = getVertexBufferName();
    if (name.empty()) {
        return false;
    }
    CGLESVertexBuffer *buffer = CGLESVertexBufferManager::FindVertexBuffer(name);
    if (buffer == nullptr) {
        buffer = CGLESVertexBufferManager::CreateVertexBuffer(name, CGLESVertexBuffer::FORMAT_CODE, true, 1);
        if (buffer == nullptr) {
            return false;
        }
        if (buffer->beginRange(kBaseRange, GL_TRIANGLES)) {
            CGLESRect2D::addQuadVertices(buffer, -0.5f, 0.5f, 0.5f, -0.5f, _baseTexRect.x, _baseTexRect.y,
                                         _baseTexRect.z, _baseTexRect.w);
            buffer->endRange();
        }
        GLKVector4 r = getRect();
        // Half the knob's size as a share of the view: a knob 60 wide in a view 200 wide gives
        // 60/200/2 = 0.15, so its quad runs from -0.15 to 0.15.
        float kw = r.z != r.x ? _knobSize.x / (r.z - r.x) / 2.0f : 0.0f;
        float kh = r.w != r.y ? _knobSize.y / (r.w - r.y) / 2.0f : 0.0f;
        if (buffer->beginRange(kKnobRange, GL_TRIANGLES)) {
            CGLESRect2D::addQuadVertices(buffer, -kw, kh, kw, -kh, _knobTexRect.x, _knobTexRect.y, _knobTexRect.z,
                                         _knobTexRect.w);
            buffer->endRange();
        }
        // A knob built away from the centre starts where the stick is.
        GLKVector2 stick = _stick;
        // The quad was just written at the centre, so the stick must say so too. Otherwise
        // moveStickTo would find no difference and leave the knob centred.
        _stick = GLKVector2Make(0.0f, 0.0f);
        // Has to come before moveStickTo, because moveKnob does nothing without a valid VBO and a
        // live cached buffer.
        CGLESVertexBufferManager::GenerateVBO(buffer);
        _buffer = buffer;
        _bufferLiveId = CGLESVertexBufferManager::GetLiveVertexBufferId(buffer);
        moveStickTo(stick);
        return false;
    }
    CGLESVertexBufferManager::GenerateVBO(buffer);
    return false;
}

void GLES2JoystickView::moveKnob(float dx, float dy) {
    CGLESVertexBuffer *buffer = _buffer;
    if (getVertexBufferName().empty() || buffer == nullptr ||
        !CGLESVertexBufferManager::IsLiveVertexBuffer(buffer, _bufferLiveId) || !buffer->isValidVBO()) {
        return;
    }
    CMISC_REPORT_IF(!buffer->isModifiable(), "joystick vertex buffer cannot be changed");
    int64_t total = 0;
    auto *memory = static_cast<CGLESVertexBuffer::Vertex *>(buffer->getVertexBufferMem(&total, nullptr));
    int mode = 0;
    int64_t first = 0;
    int64_t count = 0;
    // The range is checked against the buffer's total before any vertex is written.
    if (memory == nullptr || !buffer->getRangeInfo(kKnobRange, &mode, &first, &count) || first < 0 ||
        first + count > total) {
        return;
    }
    // Offsets add up in the vertices themselves, so dx and dy count from the knob's present place,
    // not from the centre.
    for (int64_t i = first; i < first + count; i++) {
        memory[i].position[0] += dx;
        memory[i].position[1] += dy;
    }
    buffer->updateVertexBufferMem();
}

void GLES2JoystickView::moveStickTo(GLKVector2 s) {
    s = clampToCircle(s);
    // Needs the old stick, so the new one is stored afterwards. From (0.1, 0) to (0.3, 0) the knob
    // moves by 0.2.
    moveKnob(s.x - _stick.x, s.y - _stick.y);
    _stick = s;
}

// ---- per frame ----

void GLES2JoystickView::resetTouchPoints() {
    GLKVector2 zero = GLKVector2Make(0.0f, 0.0f);
    setTouchPoints(zero, zero, zero);
}

void GLES2JoystickView::updateKeyControl(GLES2Renderer *renderer, int32_t *keys) {
    if (!_keyControlEnabled) {
        return;
    }
    bool held = false;
    // A hidden view counts as having no key held, so hiding it during key control ends that
    // control.
    if (renderer != nullptr && isVisible()) {
        renderer->getKeyState(keys);
        held = keys[0] == 1 || keys[1] == 1 || keys[4] == 1 || keys[5] == 1;
    }
    bool was = _keyControlActive;
    _keyControlActive = held;
    // Only a change is reported. The active flag is already updated, so a callback asking for the
    // stick state sees the new one, and the cleared touch points let the keyboard stick start at
    // the centre.
    if (held != was) {
        resetTouchPoints();
        notifyTouch(held ? kTouchBegan : kTouchEnded);
    }
}

void GLES2JoystickView::onUpdate(GLES2Renderer *renderer, double) {
    int32_t keys[GLES2Renderer::kKeyCount] = {};
    updateKeyControl(renderer, keys);
    if (renderer != nullptr && (isPressed() || _keyControlActive)) {
        _cameraDirection = renderer->getWorldEyePosition().direction;
        _cameraViewType = renderer->getViewType();
    }
    if (isPressed()) {
        moveStickTo(toViewRelative(getTouchCurrentPoint()));
    } else if (_keyControlActive) {
        if (!_keyControlEnabled) {
            return;
        }
        GLKVector4 r = getRect();
        // The step is taken per update, not per second: a view 40 wide gives 40 * 0.5 * 0.005 =
        // 0.1. Opposite keys cancel out.
        float w = (r.z - r.x) * 0.5f * 0.005f;
        GLKVector2 p = getTouchCurrentPoint();
        p.y += (keys[0] == 1 ? w : 0.0f) - (keys[1] == 1 ? w : 0.0f);
        p.x += (keys[5] == 1 ? w : 0.0f) - (keys[4] == 1 ? w : 0.0f);
        // Clamping before storing keeps a held key from piling up travel beyond the rim, so the
        // opposite key takes effect at once.
        p = clampToCircle(p);
        // The touch point carries the keyboard's stick from update to update.
        setTouchPoints(getTouchStartPoint(), getTouchCurrentPoint(), p);
        moveStickTo(p);
        notifyTouch(kTouchMoved);
    } else if (_stick.x != 0.0f || _stick.y != 0.0f) {
        // Neither touch nor keys steer any more, so the knob goes back by exactly the offset it
        // had.
        moveKnob(-_stick.x, -_stick.y);
        _stick = GLKVector2Make(0.0f, 0.0f);
    }
}

// ---- the stick ----

bool GLES2JoystickView::getStickState(GLKVector2 *direction, float *angle, float *magnitude) const {
    if (!isSteered()) {
        return false;
    }
    // Doubling maps the radius 0.5 to 1: the stick (0.3, 0.4) becomes (0.6, 0.8) with magnitude 1.
    GLKVector2 d = GLKVector2MultiplyScalar(_stick, 2.0f);
    float m = GLKVector2Length(d);
    float a = 0.0f;
    if (m > 0.0f) {
        GLKQuaternion q = GLES2MathUtil::GetRotationQuaternion(GLKVector3Make(0.0f, 1.0f, 0.0f),
                                                               GLKVector3Make(d.x / m, d.y / m, 0.0f));
        a = GLKQuaternionAngle(q);
        // Turning from up to the right runs about negative z, so a positive z axis means left and
        // gets the minus sign: (1, 0) gives pi/2, (-1, 0) gives -pi/2.
        if (GLKQuaternionAxis(q).z > 0.0f) {
            a = -a;
        }
    }
    if (direction != nullptr) {
        *direction = d;
    }
    if (angle != nullptr) {
        *angle = a;
    }
    if (magnitude != nullptr) {
        *magnitude = m;
    }
    return true;
}

bool GLES2JoystickView::getStickDirection(GLKVector2 *direction) const {
    return getStickState(direction, nullptr, nullptr);
}

GLKVector3 GLES2JoystickView::getCameraDirection() const {
    GLKVector3 flat = GLKVector3Make(_cameraDirection.x, 0.0f, _cameraDirection.z);
    float length = GLKVector3Length(flat);
    return length > 0.0f ? GLKVector3DivideScalar(flat, length) : GLKVector3Make(0.0f, 0.0f, 0.0f);
}

bool GLES2JoystickView::getWorldDirection(GLKVector3 *out) const {
    GLKVector2 d;
    if (!getStickState(&d, nullptr, nullptr)) {
        return false;
    }
    // Stick up is world (0, 0, -1), stick right stays (1, 0, 0).
    static const GLKQuaternion q0 = GLKQuaternionMakeWithAngleAndAxis(-(float)M_PI / 2.0f, 1.0f, 0.0f, 0.0f);
    GLKVector3 c = getCameraDirection();
    // Turns world forward onto the camera's heading after q0 has laid the stick on the ground.
    // With heading (1, 0, 0), a stick pushed fully up becomes (0, 0, -1) and then (1, 0, 0).
    // Without a heading the world axes are used.
    GLKQuaternion q1 = GLKVector3Length(c) > 0.0f
                           ? GLES2MathUtil::GetRotationQuaternion(GLKVector3Make(0.0f, 0.0f, -1.0f), c)
                           : GLKQuaternionIdentity;
    if (out != nullptr) {
        *out = GLKQuaternionRotateVector3(GLKQuaternionMultiply(q1, q0), GLKVector3Make(d.x, d.y, 0.0f));
    }
    return true;
}
