// A shader source file read from the shader folder and rewritten for the GL
// at hand.
#include "FuzzInput.h"

#include "core/CGLESShader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string path = WriteFuzzInput(data, size, "input.vsh");
    if (path.empty()) return 0;
    std::string source = CGLESShader::readFile(path.c_str());
    CGLESShader::PreprocessSource(source);
    return 0;
}
