// The game's on-screen stick: the overlay joystick, which the score and round
// screens add hidden under tag 4. It can be hidden as a whole (then it draws
// nothing and takes no touch) and remembers when its stick last moved.
#pragma once

#include "render/GLES2JoystickView.h"

class GameAppJoystickView : public GLES2JoystickView {
public:
    using GLES2JoystickView::GLES2JoystickView;

    const char *getClassName() const override { return "GameAppJoystickView"; }

    void drawGL(GLES2Renderer *renderer) override;
    bool touchesBegan(const std::vector<GLKVector2> &touches, GLKVector2 viewSize, GLES2ViewManager *manager) override;

    bool isHidden() const { return _hidden; }
    void setHidden(bool hidden) { _hidden = hidden; }
    // Media time of the last stick movement; 0 after a press or a release.
    double getLastMoveTime() const { return _lastMoveTime; }
    void setLastMoveTime(double seconds) { _lastMoveTime = seconds; }

private:
    bool _hidden = false;
    double _lastMoveTime = 0.0;
};
