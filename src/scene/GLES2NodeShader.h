// Shader part of an object: the id of the registered program it is drawn with.
#pragma once

#include "core/GLES2ShaderId.h"

class GLES2Shader;

class GLES2NodeShader {
public:
    explicit GLES2NodeShader(GLES2ShaderId shaderId) : _shaderId(shaderId) {}
    virtual ~GLES2NodeShader() = default;

    GLES2ShaderId getShaderId() const { return _shaderId; }
    void setShaderId(GLES2ShaderId shaderId) { _shaderId = shaderId; }
    // The program registered under the id (built on first request); null when none.
    GLES2Shader *getShaderProgram() const;

    static void setShaderEnabled(bool flag);
    static bool isShaderEnabled();

private:
    GLES2ShaderId _shaderId;
};
