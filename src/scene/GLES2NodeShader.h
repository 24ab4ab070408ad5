// Shader part of an object: the id of the registered program it is drawn with.
#pragma once

#include <cstdint>

class GLES2Shader;

class GLES2NodeShader {
public:
    explicit GLES2NodeShader(int32_t shaderId) : _shaderId(shaderId) {}
    virtual ~GLES2NodeShader() = default;

    int32_t getShaderId() const { return _shaderId; }
    void setShaderId(int32_t shaderId) { _shaderId = shaderId; }
    // The program registered under the id (built on first request); null when none.
    GLES2Shader *getShaderProgram() const;

    static void setShaderEnabled(bool flag);
    static bool isShaderEnabled();

private:
    int32_t _shaderId;
};
