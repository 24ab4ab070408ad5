// Include expansion of a shader source: the input is the source, its include
// lines name files in a small shader folder of our own.
#include "core/GLES2ShaderManager.h"
#include "platform/Platform.h"

#include <cstdio>
#include <string>

#include <sys/stat.h>

namespace {

bool prepareFolder() {
    const std::string folder = Platform::TemporaryFolder() + "shaders/";
    if (mkdir(folder.c_str(), 0700) != 0) return false;
    const char *common = "#define LIGHT_COUNT 2\nvarying vec3 vNormal;\n";
    FILE *file = fopen((folder + "GLES2ShaderCommon.glsl").c_str(), "w");
    if (!file) return false;
    fputs(common, file);
    fclose(file);
    GLES2ShaderManager::SetShaderFolderPath(folder.c_str());
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool ready = prepareFolder();
    if (!ready) return 0;
    const std::string source(reinterpret_cast<const char *>(data), size);
    GLES2ShaderManager::ExpandIncludes(source);
    return 0;
}
