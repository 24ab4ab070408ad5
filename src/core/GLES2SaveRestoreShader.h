// Scoped shader switch: makes a shader current for the length of a block and
// switches back to the one that was current before when it ends.
#pragma once

class GLES2Shader;

class GLES2SaveRestoreShader {
public:
    explicit GLES2SaveRestoreShader(GLES2Shader *shader);
    virtual ~GLES2SaveRestoreShader();
    GLES2SaveRestoreShader(const GLES2SaveRestoreShader &) = delete;
    GLES2SaveRestoreShader &operator=(const GLES2SaveRestoreShader &) = delete;

    bool isValid() const { return _valid; }

private:
    void restore();

    bool _valid = false;
    GLES2Shader *_savedShader = nullptr;
};
