// libFuzzer target for the COLLADA reader: the bytes become a ".dae" file in
// the process's private temporary folder, which is read into a model that
// is then measured and searched.

#include "formats/Collada.h"
#include "formats/GLModel.h"
#include "platform/Platform.h"

#include <libxml/xmlerror.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

void quiet(void *, const char *, ...) {}
void quietStructured(void *, xmlErrorPtr) {}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const std::string path = [] {
        // libxml2's own parse messages would drown the fuzzer's output.
        xmlSetGenericErrorFunc(nullptr, quiet);
        xmlSetStructuredErrorFunc(nullptr, quietStructured);
        return Platform::TemporaryFolder() + "collada_fuzz.dae";
    }();
    FILE *file = fopen(path.c_str(), "wb");
    if (file == nullptr) return 0;
    bool written = fwrite(data, 1, size, file) == size;
    if (fclose(file) != 0 || !written) return 0;

    GLModel model;
    if (Collada::loadModel(path.c_str(), &model) == nullptr) return 0;
    model.computeBounds();
    std::vector<GLModel::Item *> triangles;
    model.findTrianglesItems(triangles);
    model.getFitScale(false, 1, 1, 1);
    model.getFitScale(true, 1, 1, 1);
    return 0;
}
