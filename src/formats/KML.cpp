/*
 * Picks the linked model file out of a loaded XML tree; a later link is not tried when the first
 * has no usable href.
 */
#include "formats/KML.h"

#include <cstring>

const char *KML::getLinkHref() const {
    const Item *link = findItem("Link");
    if (link == nullptr) return nullptr;
    const Item *href = findItem("href", link);
    if (href == nullptr || href->value().empty()) return nullptr;
    return href->value().c_str();
}

bool KML::isKmlPath(const char *path) {
    if (path == nullptr) return false;
    size_t length = std::strlen(path);
    return length >= 4 && std::strcmp(path + length - 4, ".kml") == 0;
}
