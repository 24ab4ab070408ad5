// KMZ - a ".kmz" or ".zip" model package: unpacked into a folder, its
// top-level "doc.kml" names the COLLADA file that is read into the model.
#pragma once

#include "formats/XmlFile.h"

#include <memory>
#include <string>
#include <vector>

class GLModel;
class KML;

class KMZ : public XmlFile {
public:
    KMZ();
    ~KMZ() override;

    // A reader for one load: load, then destroyed.
    static bool loadModel(const char *archivePath, GLModel *model, const char *folder);
    // Unpacks the archive (or the archive path with ".zip" added) into the
    // folder and reads the model its "doc.kml" links to, the images confined
    // to the folder; the model's file path becomes the archive path.
    bool load(const char *archivePath, GLModel *model, const char *folder);
    // Lists the archive's entries, then unpacks it into the folder.
    bool unzip(const char *archivePath, std::vector<std::string> &entries, const char *folder);
    // folder + "/" + name when a top-level entry is named exactly name; else
    // empty.
    std::string findEntry(const char *name) const;
    // True when the path ends with ".kmz" (case-sensitive).
    static bool isKmzPath(const char *path);

    KML *getKML() const { return _kml.get(); }
    const std::string &getArchivePath() const { return _archivePath; }
    const std::string &getFolder() const { return _folder; }
    const std::vector<std::string> &getEntries() const { return _entries; }
    const std::string &getLink() const { return _link; }

private:
    std::unique_ptr<KML> _kml;
    std::string _archivePath;
    std::string _folder;
    std::vector<std::string> _entries;
    std::string _link;
};
