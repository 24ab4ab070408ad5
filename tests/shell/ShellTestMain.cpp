// The shell's test program: its own X server, the MIME data of the source
// tree (both shared with the tests it runs again in child processes), a
// private configuration folder, then GTK and the tests.
#include "shell/XvfbDisplay.h"
#include "shell/ShellTestSupport.h"

#include "shell/ShellText.h"

#include "core/CFileUtil.h"
#include "platform/Platform.h"

#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <gtkmm.h>
#include <string>

#include <X11/Xlib.h>

int main(int argc, char **argv) {
    testing::InitGoogleTest(&argc, argv);
    XInitThreads();
    // A test run in a process of its own (ShellTestSupport::RunInOwnProcess)
    // uses its parent's X server and MIME data, named in its environment:
    // the parent waits for it and draws nothing meanwhile, and each child
    // is spared a server's start and a MIME database's build.
    const char *parentServer = getenv("TINPLATE_SHELL_CHILD") ? getenv("TINPLATE_SHELL_SERVER") : nullptr;
    const char *shownDisplay = getenv("DISPLAY");
    const bool onParentServer =
        parentServer && *parentServer && shownDisplay && std::string(shownDisplay) == parentServer;
    XvfbDisplay display;
    if (!onParentServer) {
        if (!display.start()) {
            fprintf(stderr, "shell_tests: Xvfb did not start\n");
            return 1;
        }
        setenv("TINPLATE_SHELL_SERVER", display.name().c_str(), 1);
        // GIO learns the program's MIME types from a private data folder.
        const std::string data = Platform::TemporaryFolder() + "xdg-data";
        CFileUtil::MakeDirectories((data + "/mime/packages").c_str());
        CFileUtil::CopyFile((ShellTestSupport::SourceDir() + "/data/tinplate.xml").c_str(),
                            (data + "/mime/packages/tinplate.xml").c_str());
        const std::string update = "update-mime-database '" + data + "/mime' >/dev/null 2>&1";
        if (system(update.c_str()) != 0) fprintf(stderr, "shell_tests: update-mime-database failed\n");
        const char *dirs = getenv("XDG_DATA_DIRS");
        const std::string dataDirs = data + ":" + (dirs && *dirs ? dirs : "/usr/local/share:/usr/share");
        setenv("XDG_DATA_DIRS", dataDirs.c_str(), 1);
    }
    // Preferences and documents of the tests stay out of the user's folders.
    setenv("XDG_CONFIG_HOME", (Platform::TemporaryFolder() + "config").c_str(), 1);
    setenv("TINPLATE_RESOURCES", (ShellTestSupport::SourceDir() + "/resources").c_str(), 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    setenv("ALSOFT_DRIVERS", "null", 0);
    gtk_init(&argc, &argv);
    Gtk::Main::init_gtkmm_internals();
    ShellText::Setup();
    int result = RUN_ALL_TESTS();
    return result;
}
