#include "scene/GLES2NodeStencil.h"

#include <epoxy/gl.h>

#include <atomic>

namespace {
std::atomic<bool> stencilSwitch{true};
}

GLES2NodeStencil::GLES2NodeStencil(int32_t function, int32_t reference) : _function(function), _reference(reference) {}

void GLES2NodeStencil::apply() {
    if (!isStencilEnabled() || !_enabled) {
        return;
    }
    glStencilMask(0);
    glEnable(GL_STENCIL_TEST);
    glStencilFunc((GLenum)_function, _reference, _mask);
}

void GLES2NodeStencil::saveState() {
    if (!isStencilEnabled()) {
        return;
    }
    _savedTestEnabled = glIsEnabled(GL_STENCIL_TEST) == GL_TRUE;
    GLint mask = 0;
    glGetIntegerv(GL_STENCIL_WRITEMASK, &mask);
    _savedWriteMask = mask;
}

void GLES2NodeStencil::restoreState() {
    if (!isStencilEnabled()) {
        return;
    }
    if (_savedTestEnabled) {
        glEnable(GL_STENCIL_TEST);
    } else {
        glDisable(GL_STENCIL_TEST);
    }
    glStencilMask((GLuint)_savedWriteMask);
}

void GLES2NodeStencil::setStencilEnabled(bool flag) { stencilSwitch = flag; }

bool GLES2NodeStencil::isStencilEnabled() { return stencilSwitch; }
