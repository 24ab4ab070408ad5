// Small process-wide helpers of the desktop shell: system facts, times, file
// checks, MIME types, the table of window builders ("nibs") and the z-order
// of a panel among its siblings.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Gtk {
class Widget;
}

class Misc {
public:
    Misc() = delete;

    // One top-level object a window builder makes, named by its class.
    struct NibObject {
        std::string className;
        std::shared_ptr<void> object;
    };
    using NibBuilder = std::function<std::vector<NibObject>()>;

    // major + minor / 10 of the running kernel; 0 when unknown.
    static float getOSVersion();
    // The date (now when null) as "yyyy-MM-dd HH:mm:ss" in local time.
    static std::string getLocalTimeStr(const time_t *date);
    // The date (now when null) in local time; the format uses the letters
    // yyyy, yy, MM, dd, HH, mm, ss, SSS.
    static std::string getLocalTimeStr(const time_t *date, const char *format);
    static std::string hwMachine();
    static int64_t currentTimeMillis();

    // Something exists at the path and it is not a folder.
    static bool isExistFile(const char *path);
    static bool isExistDir(const char *path);
    // The file lies inside the folder: both resolved, and a folder whose name
    // only begins like the other's does not count.
    static bool isPathInsideFolder(const std::string &file, const std::string &folder);
    // The path resolved (links, "." and ".."), or "" when it does not exist.
    static std::string canonicalPath(const std::string &path);
    // Modification time (seconds since 1970), or none when isExistFile is false.
    static std::optional<int64_t> fileModificationDate(const char *path);
    static bool moveFileFromPath(const char *src, const char *dst);
    static bool removeFile(const char *path);
    // The MIME type for a path's or a file-name extension's kind, or "" when
    // the system knows none.
    static std::string getFileMIMEType(const char *path);
    static std::string getMIMEType(const char *extension);

    // Window builders, each keyed by its nib name. loadObjFromNibNamed runs
    // the builder and returns the first top-level object whose class is
    // exactly className, or null (the owner is not used).
    static void registerNib(const std::string &nibName, NibBuilder builder);
    static std::shared_ptr<void> loadObjFromNibNamed(const char *nibName, const char *className, void *owner);
    template <class T> static std::shared_ptr<T> loadObjFromNibNamed(const char *nibName, const char *className) {
        return std::static_pointer_cast<T>(loadObjFromNibNamed(nibName, className, nullptr));
    }

    // Puts the widget on top of its siblings (removed and added again at the
    // same place); null or a widget without a parent: nothing.
    static void bringViewToFront(Gtk::Widget *view);
};
