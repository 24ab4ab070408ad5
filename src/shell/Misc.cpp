/*
 * Gathers stateless helpers around the system's clock, files and MIME database, plus one piece of
 * shared state, the table of window builders. Builders enter the table through registerNib and are
 * run on demand by loadObjFromNibNamed, so registration has to come first. The file helpers treat
 * a null path as a failure and report trouble through their return value.
 */
#include "shell/Misc.h"

#include "core/CFileUtil.h"

#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <map>
#include <mutex>
#include <sys/utsname.h>

namespace {

// The lock and the table live inside functions so that they are made on first use, whatever the
// order in which static objects are set up.
std::mutex &nibLock() {
    static std::mutex lock;
    return lock;
}

std::map<std::string, Misc::NibBuilder> &nibTable() {
    static std::map<std::string, Misc::NibBuilder> table;
    return table;
}

} // namespace

float Misc::getOSVersion() {
    utsname name{};
    if (uname(&name) != 0) return 0.0f;
    int major = 0, minor = 0;
    // One number is enough: a release with a major part alone keeps minor at 0. "6.8.0" gives 6 +
    // 0.8.
    if (sscanf(name.release, "%d.%d", &major, &minor) < 1) return 0.0f;
    return static_cast<float>(major) + static_cast<float>(minor) / 10.0f;
}

std::string Misc::getLocalTimeStr(const time_t *date) { return getLocalTimeStr(date, "yyyy-MM-dd HH:mm:ss"); }

// Walks the format in runs of equal letters. "yyyy-MM" is a run of four "y", a "-" that is copied,
// and a run of two "M", giving for example "2024-03". Except for "y" the length of a run does not
// change the width, so "M" and "MM" both give two digits. A null format gives an empty string.
std::string Misc::getLocalTimeStr(const time_t *date, const char *format) {
    using namespace std::chrono;
    // The clock is read once, so the seconds and the milliseconds belong to the same moment. A
    // date passed in has whole seconds, hence 0 milliseconds.
    auto now = system_clock::now();
    time_t t = date ? *date : system_clock::to_time_t(now);
    int millis = date ? 0 : static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
    tm local{};
    localtime_r(&t, &local);
    std::string out;
    if (!format) return out;
    const std::string f = format;
    char buffer[16];
    size_t i = 0;
    while (i < f.size()) {
        char c = f[i];
        size_t run = 1;
        while (i + run < f.size() && f[i + run] == c) ++run;
        // A value left at -1 marks a character that is no format letter; its run is copied
        // unchanged.
        int value = -1, width = 2;
        switch (c) {
        case 'y':
            value = run == 2 ? (local.tm_year + 1900) % 100 : local.tm_year + 1900;
            width = run == 2 ? 2 : 4;
            break;
        case 'M': value = local.tm_mon + 1; break;
        case 'd': value = local.tm_mday; break;
        case 'H': value = local.tm_hour; break;
        case 'm': value = local.tm_min; break;
        case 's': value = local.tm_sec; break;
        case 'S':
            value = millis;
            width = 3;
            break;
        default: break;
        }
        if (value >= 0) {
            snprintf(buffer, sizeof buffer, "%0*d", width, value);
            out += buffer;
        } else {
            out.append(run, c);
        }
        i += run;
    }
    return out;
}

std::string Misc::hwMachine() {
    utsname name{};
    if (uname(&name) != 0) return std::string();
    return name.machine;
}

int64_t Misc::currentTimeMillis() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

bool Misc::isExistFile(const char *path) {
    CFileUtil::FileInfo info;
    return path && CFileUtil::GetFileInfo(path, info) && !info._is_directory;
}

bool Misc::isExistDir(const char *path) {
    CFileUtil::FileInfo info;
    return path && CFileUtil::GetFileInfo(path, info) && info._is_directory;
}

std::string Misc::canonicalPath(const std::string &path) {
    char buffer[PATH_MAX];
    if (path.empty() || !realpath(path.c_str(), buffer)) return std::string();
    return buffer;
}

bool Misc::isPathInsideFolder(const std::string &file, const std::string &folder) {
    const std::string f = canonicalPath(file), d = canonicalPath(folder);
    if (f.empty() || d.empty()) return false;
    // The closing slash stops "/a/help2/x" from matching "/a/help", and the folder itself does not
    // count as inside. The root already ends in a slash.
    const std::string prefix = d == "/" ? d : d + "/";
    return f.compare(0, prefix.size(), prefix) == 0;
}

std::optional<int64_t> Misc::fileModificationDate(const char *path) {
    CFileUtil::FileInfo info;
    if (!path || !CFileUtil::GetFileInfo(path, info) || info._is_directory) return std::nullopt;
    return info._modification_time;
}

// Folders move by rename alone, as the copy takes files only. When the original cannot be removed
// after the copy, the result is false although the destination has been written.
bool Misc::moveFileFromPath(const char *src, const char *dst) {
    if (!src || !dst) return false;
    if (std::rename(src, dst) == 0) return true;
    // Another file system: copy, then remove the original.
    if (!isExistFile(src) || !CFileUtil::CopyFile(src, dst)) return false;
    return CFileUtil::RemoveFile(src);
}

bool Misc::removeFile(const char *path) { return path && CFileUtil::RemoveFile(path); }

std::string Misc::getFileMIMEType(const char *path) {
    if (!path) return std::string();
    std::string extension;
    CFileUtil::GetPathExtension(path, extension);
    return getMIMEType(extension.c_str());
}

// Asks GLib about an invented file name, "file.png" for "png", with no content to look at. An
// answer GLib calls uncertain counts as unknown and gives "". Both strings from GLib belong to the
// caller and are freed here.
std::string Misc::getMIMEType(const char *extension) {
    if (!extension || !*extension) return std::string();
    std::string name = std::string("file.") + extension;
    gboolean uncertain = FALSE;
    gchar *type = g_content_type_guess(name.c_str(), nullptr, 0, &uncertain);
    std::string out;
    if (type) {
        if (!uncertain) {
            gchar *mime = g_content_type_get_mime_type(type);
            if (mime) out = mime;
            g_free(mime);
        }
        g_free(type);
    }
    return out;
}

// A second registration under the same name replaces the first.
void Misc::registerNib(const std::string &nibName, NibBuilder builder) {
    std::lock_guard<std::mutex> guard(nibLock());
    nibTable()[nibName] = std::move(builder);
}

std::shared_ptr<void> Misc::loadObjFromNibNamed(const char *nibName, const char *className, void *) {
    if (!nibName || !className) return nullptr;
    NibBuilder builder;
    {
        std::lock_guard<std::mutex> guard(nibLock());
        auto it = nibTable().find(nibName);
        if (it == nibTable().end()) return nullptr;
        // The builder is copied so that it can run after the lock is released. The mutex is not
        // recursive, so a builder that registers or loads another nib would otherwise block
        // itself.
        builder = it->second;
    }
    // The builder runs anew on every call. The returned pointer shares ownership of the match; the
    // table keeps no hold on the built objects.
    for (NibObject &object : builder()) {
        if (object.className == className) return object.object;
    }
    return nullptr;
}

void Misc::bringViewToFront(Gtk::Widget *view) {
    if (!view) return;
    Gtk::Container *parent = view->get_parent();
    if (!parent) return;
    // A fixed parent keeps the place; other containers append again.
    auto *fixed = dynamic_cast<Gtk::Fixed *>(parent);
    // The place is a child property of the parent and is gone after the removal, so it is read
    // first.
    int x = 0, y = 0;
    if (fixed) {
        x = fixed->child_property_x(*view).get_value();
        y = fixed->child_property_y(*view).get_value();
    }
    // The parent may hold the last reference, so an extra one keeps the widget alive between
    // remove and put or add.
    view->reference();
    parent->remove(*view);
    if (fixed)
        fixed->put(*view, x, y);
    else
        parent->add(*view);
    view->unreference();
}
