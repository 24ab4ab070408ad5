// Zip packages written with minizip for the package reader's tests and fuzz
// seeds: plain entries, Unix links and entries whose declared size is not
// their data's.
#pragma once

#include "support/ColladaFixtures.h"

#include <minizip/zip.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace PackageFixtures {

struct Entry {
    enum Kind { File, Link, DeclaredSize };
    std::string name;
    std::string data; // a link's target for Link
    Kind kind = File;
    uint64_t declaredSize = 0; // DeclaredSize: the size written in the records
};

// Writes the entries in order as a zip file; false when minizip fails.
inline bool writeZip(const std::string &path, const std::vector<Entry> &entries) {
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    if (zip == nullptr) return false;
    bool ok = true;
    for (const Entry &entry : entries) {
        zip_fileinfo info{};
        const auto *bytes = reinterpret_cast<const Bytef *>(entry.data.data());
        const auto size = static_cast<unsigned>(entry.data.size());
        if (entry.kind == Entry::DeclaredSize) {
            // Stored raw: the records carry the declared size and the CRC of
            // the real bytes.
            ok = ok &&
                 zipOpenNewFileInZip2_64(zip, entry.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, 0, 0, 1, 0) ==
                     ZIP_OK &&
                 zipWriteInFileInZip(zip, bytes, size) == ZIP_OK &&
                 zipCloseFileInZipRaw64(zip, entry.declaredSize, crc32(0, bytes, size)) == ZIP_OK;
            continue;
        }
        unsigned long madeBy = 0;
        if (entry.kind == Entry::Link) {
            madeBy = (3 << 8) | 20;
            info.external_fa = static_cast<unsigned long>(S_IFLNK | 0777) << 16;
        }
        ok = ok &&
             zipOpenNewFileInZip4_64(zip, entry.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                     Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr, 0, madeBy, 0,
                                     0) == ZIP_OK &&
             zipWriteInFileInZip(zip, bytes, size) == ZIP_OK && zipCloseFileInZip(zip) == ZIP_OK;
    }
    return zipClose(zip, nullptr) == ZIP_OK && ok;
}

// A "doc.kml" whose first link names href.
inline std::string kmlLinking(const std::string &href) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<kml xmlns=\"http://www.opengis.net/kml/2.2\"><Document><Placemark><name>m</name><Model>"
           "<Location><longitude>0</longitude></Location><Link><href>" +
           href + "</href></Link></Model></Placemark></Document></kml>\n";
}

// The textured model of the fixtures, its image named by imagePath.
inline std::string modelWithImage(const std::string &imagePath) {
    std::string xml = ColladaFixtures::texturedPhong();
    const std::string from = "textures/checker.png";
    xml.replace(xml.find(from), from.size(), imagePath);
    return xml;
}

// doc.kml + models/m.dae (image "../images/t.png") + images/t.png.
inline std::vector<Entry> modelPackage(const std::string &png = ColladaFixtures::checkerPng()) {
    return {{"doc.kml", kmlLinking("models/m.dae")},
            {"models/", ""},
            {"models/m.dae", modelWithImage("../images/t.png")},
            {"images/t.png", png}};
}

} // namespace PackageFixtures
