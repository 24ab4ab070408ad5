// libFuzzer target for package unpacking: the bytes become a ".kmz" file in
// the process's private temporary folder, which is unpacked into a fresh
// folder there and read. Anything that appears in the temporary folder
// outside the unpack folder, or a changed current directory, aborts.

#include "FuzzInput.h"

#include "core/CMisc.h"
#include "formats/GLModel.h"
#include "formats/GLModelCache.h"
#include "formats/KMZ.h"

#include <dirent.h>
#include <libxml/xmlerror.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

namespace {

void quiet(void *, const char *, ...) {}
void quietStructured(void *, xmlErrorPtr) {}
void quietOutput(const char *) {}

std::set<std::string> listFolder(const std::string &path) {
    std::set<std::string> names;
    if (DIR *dir = opendir(path.c_str())) {
        while (struct dirent *entry = readdir(dir)) names.insert(entry->d_name);
        closedir(dir);
    }
    return names;
}

std::string currentDirectory() {
    char buffer[PATH_MAX];
    return getcwd(buffer, sizeof buffer) ? buffer : "";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const std::string temporary = [] {
        xmlSetGenericErrorFunc(nullptr, quiet);
        xmlSetStructuredErrorFunc(nullptr, quietStructured);
        CMisc::SetOutputFunction(quietOutput);
        return Platform::TemporaryFolder();
    }();
    const std::string input = WriteFuzzInput(data, size, "kmz_fuzz.kmz");
    if (input.empty()) return 0;
    const std::string folder = temporary + "kmz_fuzz_unpack.tmp";
    removeTempFolder(folder.c_str());
    const std::set<std::string> before = listFolder(temporary);
    const std::string cwd = currentDirectory();

    {
        GLModel model;
        KMZ::loadModel(input.c_str(), &model, folder.c_str());
    }

    for (const std::string &name : listFolder(temporary))
        if (before.count(name) == 0 && name != "kmz_fuzz_unpack.tmp") abort();
    if (currentDirectory() != cwd) abort();
    removeTempFolder(folder.c_str());
    return 0;
}
