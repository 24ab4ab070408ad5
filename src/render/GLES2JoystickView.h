// An on-screen analogue stick in the overlay: a round base and a knob taken
// from one image, a stick that follows the touch inside the circle of radius
// 0.5 (view-relative units: the view spans -0.5..0.5 on both axes, y up) and
// springs back to the centre on release, an optional keyboard control through
// the renderer's key state, and the stick as a direction, an angle, a
// magnitude and a world direction on the ground relative to the camera.
// Presses, moves and releases reach the view's touch callback.
#pragma once

#include "render/GLES2View.h"
#include "render/GLES2ViewType.h"

#include <cstdint>

class GLES2JoystickView : public GLES2View {
public:
    // Names of the base's and the knob's six vertices in the view's buffer.
    static constexpr const char *kBaseRange = "joystick_00";
    static constexpr const char *kKnobRange = "joystick_01";

    // Texture rectangles are left, top, right, bottom; the knob size is in overlay units.
    GLES2JoystickView(int tag, const char *imagePath, const GLKVector2 *size, int alignH, int alignV,
                      GLKVector2 screenSize, GLKVector2 marginLeftTop, GLKVector2 marginRightBottom,
                      GLKVector4 baseTexRect, GLKVector4 knobTexRect, GLKVector2 knobSize);

    // Made on the first call (which returns null), handed out from the next.
    CGLESVertexBuffer *getVertexBuffer() override;
    bool createVertexBuffer() override;
    void onUpdate(GLES2Renderer *renderer, double seconds) override;
    // Strictly inside the circle of radius 0.5 around the centre.
    bool hitTest(GLKVector2 point) const override;

    // ---- virtual operations, in slot order ----
    // True while pressed or while key control is enabled and active. The
    // direction is twice the stick (-1..1), the angle in radians from straight
    // up, positive to the right; all zero at the centre.
    virtual bool getStickState(GLKVector2 *direction, float *angle, float *magnitude) const;
    virtual bool getStickDirection(GLKVector2 *direction) const;
    // The stick as a horizontal vector along the camera's heading when pushed up.
    virtual bool getWorldDirection(GLKVector3 *out) const;
    // The camera direction seen at the last update, flattened and normalised
    // ((0, 0, 0) for none or straight down).
    virtual GLKVector3 getCameraDirection() const;
    virtual GLES2ViewType getCameraViewType() const { return _cameraViewType; }
    virtual void setKeyControlEnabled(bool enabled) { _keyControlEnabled = enabled; }
    virtual bool isKeyControlEnabled() const { return _keyControlEnabled; }
    virtual void resetTouchPoints();
    // Reads the renderer's key state into keys (kKeyCount entries).
    virtual void updateKeyControl(GLES2Renderer *renderer, int32_t *keys);
    // Moves the knob's vertices by the view-relative offset.
    virtual void moveKnob(float dx, float dy);

    // ---- plain accessors ----
    GLKVector2 getStick() const { return _stick; }
    bool isKeyControlActive() const { return _keyControlActive; }
    // The point made view-relative.
    GLKVector2 toViewRelative(GLKVector2 point) const;

private:
    bool isSteered() const { return isPressed() || (_keyControlEnabled && _keyControlActive); }
    // Moves the knob to s (clamped to the circle) and keeps it as the stick.
    void moveStickTo(GLKVector2 s);

    bool _keyControlEnabled = false;
    bool _keyControlActive = false;
    GLKVector4 _baseTexRect;
    GLKVector4 _knobTexRect;
    GLKVector2 _knobSize;
    GLKVector2 _stick = {{0.0f, 0.0f}};
    GLKVector3 _cameraDirection = {{0.0f, 0.0f, 0.0f}};
    GLES2ViewType _cameraViewType = GLES2ViewType::kOverview;
    CGLESVertexBuffer *_buffer = nullptr;
    int64_t _bufferLiveId = -1;
};
