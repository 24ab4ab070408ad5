// KML - a package's "doc.kml" read as a plain XML tree; the only question
// asked of it is which model file its first link names.
#pragma once

#include "formats/XmlFile.h"

class KML : public XmlFile {
public:
    KML() = default;
    ~KML() override = default;

    // The text of the first "href" below the first "Link", exactly as
    // written; null when there is no link, no href below it or an empty one.
    // Valid until the next load or the reader's end.
    const char *getLinkHref() const;
    // True when the path ends with ".kml" (case-sensitive).
    static bool isKmlPath(const char *path);
};
