// What the document tests read back where a player would find it: a file's
// bytes, the recent documents, the size of a thumbnail and the railway laid.
#pragma once

#include "core/CFileUtil.h"
#include "core/JpegImageUtil.h"
#include "game/facade/GameAppIF.h"
#include "railway/BPRailwayTrack.h"

#include <gtkmm.h>

#include <cstdlib>
#include <set>
#include <string>
#include <utility>

namespace documenttest {

// The save-changes guard's question.
inline constexpr const char *kGuardText = "This Layout has modified.\nDo you want to save this layout?";

inline std::string readAll(const std::string &path) {
    std::string bytes;
    CFileUtil::ReadFileToString(path.c_str(), bytes);
    return bytes;
}

inline bool isRecent(const std::string &path) {
    return Gtk::RecentManager::get_default()->has_item(Glib::filename_to_uri(path));
}

// The recent documents' addresses.
inline std::set<std::string> recentUris() {
    std::set<std::string> uris;
    for (const Glib::RefPtr<Gtk::RecentInfo> &info : Gtk::RecentManager::get_default()->get_items())
        uris.insert(info->get_uri());
    return uris;
}

// The size of a JPEG thumbnail (0 x 0 when there is none).
inline std::pair<int, int> jpegSize(const std::string &path) {
    int width = 0, height = 0, bytesPerPixel = 0;
    unsigned char *pixels = nullptr;
    if (!JpegImageUtil::LoadJpegFile(path.c_str(), &width, &height, &bytesPerPixel, &pixels)) return {0, 0};
    free(pixels);
    return {width, height};
}

// The track pieces of the layout shown.
inline size_t trackCount() {
    GameAppIF::WorldLock lock;
    return BPRailwayTrack::getTrackList().size();
}

} // namespace documenttest
