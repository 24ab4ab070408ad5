#include "formats/KMZ.h"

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
    _kml.reset();
    _folder.clear();
    _archivePath.clear();
    _entries.clear();
    _link.clear();
    if (archivePath == nullptr || model == nullptr) return false;
    _archivePath = archivePath;
    if (!unzip(archivePath, _entries, folder)) return false;

    std::string document = findEntry("doc.kml");
    if (document.empty()) return false;
    _kml = std::make_unique<KML>();
    if (!_kml->load(document.c_str())) {
        _kml.reset();
        return false;
    }
    const char *href = _kml->getLinkHref();
    if (href == nullptr) return false;
    _link = href;
    // The link is read like an image name: a path inside the package.
    if (!Collada::isPathInsideRoot(_folder, _folder, _link)) return false;
    std::string modelPath = _folder + "/" + _link;
    if (Collada::loadModel(modelPath.c_str(), model, _folder.c_str()) == nullptr) return false;
    model->setFilePath(archivePath);
    return true;
}

bool KMZ::unzip(const char *archivePath, std::vector<std::string> &entries, const char *folder) {
    if (listZipFile(archivePath, entries) != 0 || folder == nullptr) return false;
    _folder = folder;
    return unzipToFolder(archivePath, folder) == 0;
}

std::string KMZ::findEntry(const char *name) const {
    if (name == nullptr) return std::string();
    for (const std::string &entry : _entries)
        if (entry == name) return _folder + "/" + entry;
    return std::string();
}

bool KMZ::isKmzPath(const char *path) {
    if (path == nullptr) return false;
    size_t length = std::strlen(path);
    return length >= 4 && std::strcmp(path + length - 4, ".kmz") == 0;
}
