/*
 * Remembers the current shader and switches to the given one; restore() runs at destruction, or at
 * once if the switch fails, and clears the saved pointer so it switches back once.
 */
#include "core/GLES2SaveRestoreShader.h"

#include "core/GLES2.h"
#include "core/GLES2ShaderManager.h"

GLES2SaveRestoreShader::GLES2SaveRestoreShader(GLES2Shader *shader) {
    GLES2 *gl = GLES2::GetGLThreadInstance();
    if (gl == nullptr) return;
    _savedShader = GLES2ShaderManager::GetCurrentShader();
    _valid = gl->useShader(shader);
    if (!_valid) restore();
}

GLES2SaveRestoreShader::~GLES2SaveRestoreShader() { restore(); }

void GLES2SaveRestoreShader::restore() {
    if (!_savedShader) return;
    GLES2 *gl = GLES2::GetGLThreadInstance();
    if (gl != nullptr) gl->useShader(_savedShader);
    _savedShader = nullptr;
}
