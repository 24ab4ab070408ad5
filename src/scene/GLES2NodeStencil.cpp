/*
 * Applies a stencil test around an object's drawing, in the order saveState, apply, draw,
 * restoreState. The test enable and write mask go through GLES2, so its record of them stays
 * right. Each step does nothing while the process-wide switch is off.
 */
#include "scene/GLES2NodeStencil.h"

#include "core/GLES2.h"

#include <epoxy/gl.h>

#include <atomic>

namespace {
std::atomic<bool> stencilSwitch{true};
}

GLES2NodeStencil::GLES2NodeStencil(int32_t function, int32_t reference) : _function(function), _reference(reference) {}

void GLES2NodeStencil::apply() {
    GLES2 *gl = GLES2::getInstance();
    if (!isStencilEnabled() || !_enabled || gl == nullptr) {
        return;
    }
    gl->setStencilWriteMask(0);
    gl->glEnable(GL_STENCIL_TEST);
    glStencilFunc((GLenum)_function, _reference, _mask);
}

// The state is the one GLES2 remembers: a draw asks GL nothing.
void GLES2NodeStencil::saveState() {
    GLES2 *gl = GLES2::getInstance();
    if (!isStencilEnabled() || gl == nullptr) {
        return;
    }
    _savedTestEnabled = gl->isStencilTestEnabled();
    _savedWriteMask = (int32_t)gl->getStencilWriteMask();
}

// Needs an earlier saveState: from the initial fields it would disable the test and set a write
// mask of 0.
void GLES2NodeStencil::restoreState() {
    GLES2 *gl = GLES2::getInstance();
    if (!isStencilEnabled() || gl == nullptr) {
        return;
    }
    if (_savedTestEnabled) {
        gl->glEnable(GL_STENCIL_TEST);
    } else {
        gl->glDisable(GL_STENCIL_TEST);
    }
    gl->setStencilWriteMask((GLuint)_savedWriteMask);
}

void GLES2NodeStencil::setStencilEnabled(bool flag) { stencilSwitch = flag; }

bool GLES2NodeStencil::isStencilEnabled() { return stencilSwitch; }
