// Open and save dialogs shown beside a window without blocking it; the
// callback gets the chosen path, or "" when the user cancels.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace Gtk {
class Window;
}

class CNSOpenSavePanel {
public:
    CNSOpenSavePanel() = delete;
    using Callback = std::function<void(const std::string &path)>;

    // One file of the allowed extensions (upper case matches too), starting
    // in the folder when one is given. The path is logged as "absolutePath=%s".
    static void doOpenPanel(Gtk::Window *window, const char *dirPath, const char *title,
                            const std::vector<std::string> &allowedFileTypes, Callback callback);
    static void doSavePanel(Gtk::Window *window, const char *dirPath, const char *title, const char *fileName,
                            Callback callback);
};
