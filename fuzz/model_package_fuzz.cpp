// libFuzzer target for the "glMF" model package: the bytes are unpacked into
// the temporary folder and the model file they carry is loaded.

#include "core/CMisc.h"
#include "formats/GLModelCache.h"

#include <libxml/xmlerror.h>

#include <cstdint>
#include <string>

namespace {

void quiet(void *, const char *, ...) {}
void quietStructured(void *, xmlErrorPtr) {}
void quietOutput(const char *) {}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool once = [] {
        xmlSetGenericErrorFunc(nullptr, quiet);
        xmlSetStructuredErrorFunc(nullptr, quietStructured);
        CMisc::SetOutputFunction(quietOutput);
        return true;
    }();
    (void)once;
    std::string type, name, path;
    GLModel *model = nullptr;
    GLModelCache::unpackModelPackage(std::string(reinterpret_cast<const char *>(data), size), type, name, model, path);
    // Every input is read afresh.
    GLModelCache::destroyAllModels();
    return 0;
}
