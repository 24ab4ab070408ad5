// Drawing set-up shared by the scene GL tests.
#pragma once

#include "core/GLES2.h"
#include "core/GLES2ShaderManager.h"

#include <gtest/gtest.h>

// Makes the default program current and looks down -z through the square
// (-1, -1)-(1, 1) (nearer points have larger z), with lighting as given.
inline void beginFlatDrawing(bool lighting) {
    GLES2 *gl = GLES2::getInstance();
    gl->useShader(GLES2ShaderManager::GetShader(GLES2ShaderId::kGouraud));
    ASSERT_NE(gl->getCurrentShader(), nullptr);
    gl->ortho(-1, 1, -1, 1, -10, 10);
    gl->setViewMatrix(GLKMatrix4Identity);
    gl->loadIdentity(GLES2::MatrixModel);
    if (lighting) {
        gl->glEnable(GL_LIGHTING);
    } else {
        gl->glDisable(GL_LIGHTING);
    }
}
