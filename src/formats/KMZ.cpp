/*
 * Turns a packed model into a GLModel in one run: the archive is listed and unpacked into a
 * folder, the document at its top level is parsed for a link, and the linked file goes to the
 * Collada reader. The steps depend on each other through the members, with the folder and entry
 * list needed by the lookup and the link by the model path, so their order is fixed. A failed step
 * ends the load with false.
 */
#include "formats/KMZ.h"

#include "core/CFileUtil.h"
#include "core/CMisc.h"
#include "formats/Collada.h"
#include "formats/GLModel.h"
#include "formats/GLModelCache.h"
#include "formats/KML.h"
#include "formats/ZipArchive.h"

#include <cstring>

KMZ::KMZ() = default;

KMZ::~KMZ() = default;

bool KMZ::loadModel(const char *archivePath, GLModel *model, const char *folder) {
    KMZ reader;
    return reader.load(archivePath, model, folder);
}

bool KMZ::load(const char *archivePath, GLModel *model, const char *folder) {
    // Cleared before the arguments are checked, so a call refused for a null argument also leaves
    // nothing of the load before it.
    _kml.reset();
    _folder.clear();
    _archivePath.clear();
    _entries.clear();
    _link.clear();
    if (archivePath == nullptr || model == nullptr) return false;
    _archivePath = archivePath;
    if (!unzip(archivePath, _entries, folder)) return false;

    std::string document = findEntry("doc.kml");
    CMISC_FAIL_IF_MSG(document.empty(), "a model package without its doc.kml", false);
    _kml = std::make_unique<KML>();
    if (!_kml->load(document.c_str())) {
        _kml.reset();
        CMISC_FAIL_MSG("a model package whose doc.kml is not read", false);
    }
    const char *href = _kml->getLinkHref();
    CMISC_FAIL_IF_MSG(href == nullptr, "a model package whose doc.kml links no model", false);
    _link = href;
    // The link is read like an image name: a path inside the package.
    CMISC_FAIL_IF_MSG(!Collada::isPathInsideRoot(_folder, _folder, _link),
                      "a model package whose doc.kml links a model outside it", false);
    std::string modelPath = _folder + "/" + _link;
    if (Collada::loadModel(modelPath.c_str(), model, _folder.c_str()) == nullptr) return false;
    model->setFilePath(archivePath);
    return true;
}

bool KMZ::unzip(const char *archivePath, std::vector<std::string> &entries, const char *folder) {
    // A package that is not there is an ordinary answer (callers ask again
    // while they wait for one): only one that is there and unreadable says so.
    if (!CFileUtil::IsExistFile(archivePath) && !CFileUtil::IsExistFile((std::string(archivePath) + ".zip").c_str()))
        return false;
    CMISC_FAIL_IF_MSG(listZipFile(archivePath, entries) != 0, "a model package that is no readable zip archive", false);
    // A null folder is refused only after the listing, so the entry list is already filled when
    // this fails.
    if (folder == nullptr) return false;
    _folder = folder;
    return unzipToFolder(archivePath, folder) == 0;
}

std::string KMZ::findEntry(const char *name) const {
    if (name == nullptr) return std::string();
    // Whole names are compared, so an entry "files/doc.kml" does not answer for "doc.kml".
    for (const std::string &entry : _entries)
        if (entry == name) return _folder + "/" + entry;
    return std::string();
}

bool KMZ::isKmzPath(const char *path) {
    if (path == nullptr) return false;
    size_t length = std::strlen(path);
    return length >= 4 && std::strcmp(path + length - 4, ".kmz") == 0;
}
