/*
 * Resolves a stored shader id to its program at each request and holds the process-wide switch for
 * shader parts.
 */
#include "scene/GLES2NodeShader.h"

#include "core/GLES2ShaderManager.h"

#include <atomic>

namespace {
std::atomic<bool> shaderSwitch{true};
}

GLES2Shader *GLES2NodeShader::getShaderProgram() const { return GLES2ShaderManager::GetShader(_shaderId); }

void GLES2NodeShader::setShaderEnabled(bool flag) { shaderSwitch = flag; }

bool GLES2NodeShader::isShaderEnabled() { return shaderSwitch; }
