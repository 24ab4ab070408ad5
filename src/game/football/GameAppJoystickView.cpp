/*
 * Puts a hidden flag in front of the base joystick: while set, drawing is skipped and a new touch
 * is refused.
 */
#include "game/football/GameAppJoystickView.h"

void GameAppJoystickView::drawGL(GLES2Renderer *renderer) {
    if (!_hidden) {
        GLES2JoystickView::drawGL(renderer);
    }
}

bool GameAppJoystickView::touchesBegan(const std::vector<GLKVector2> &touches, GLKVector2 viewSize,
                                       GLES2ViewManager *manager) {
    return !_hidden && GLES2JoystickView::touchesBegan(touches, viewSize, manager);
}
