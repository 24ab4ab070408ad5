// A session in a terminal: starting on the sample layout, turning the camera,
// opening the layout again and quitting print no trace line unless tracing
// is asked for with TINPLATE_TRACE.
#include "shell/ShellTestSupport.h"
#include "shell/ShellWindowFixture.h"

#include "core/CFileUtil.h"
#include "game/facade/GameAppIF.h"
#include "support/OwnProcess.h"
#include "support/ScratchFolder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <gtkmm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const char *kSession = "TraceQuietness.ASessionPrintsTracesOnlyWhenAsked";

// The session itself, in the child: start, drag the camera down and about,
// open the sample again, quit. Only what it prints is read, so the view is
// small; a drag turns the camera by its length over the view's larger side,
// so the drag below turns it as one twice as long does in a view twice as
// large.
void runSession() {
    ShellWindowFixture fixture(320, 200);
    ASSERT_TRUE(fixture.showAndWaitForFrames(4));
    ASSERT_TRUE(GameAppIF::appIsSetupGL());
    GdkWindow *window = fixture.view().widget().get_window()->gobj();
    ShellTestSupport::SendButton(window, GDK_BUTTON_PRESS, 160, 50);
    for (int i = 1; i <= 20; ++i) {
        ShellTestSupport::SendMotion(window, 160 + 5 * i, 50 + 6 * i);
        ASSERT_TRUE(fixture.waitForFrames(fixture.layer().frameCount() + 1));
    }
    ShellTestSupport::SendButton(window, GDK_BUTTON_RELEASE, 260, 170);
    const std::string sample = std::string(GameAppIF::appGetSampleDirPath()) + "/round_01.tpe";
    ASSERT_TRUE(GameAppIF::appOpenDocument(sample.c_str(), false));
    ASSERT_TRUE(fixture.waitForFrames(fixture.layer().frameCount() + 10));
    fixture.close();
}

struct ChildRun {
    bool exited = false;
    std::string out, err;
};

// The test program again, running the session with its standard output and
// error in files; `trace` is TINPLATE_TRACE's value, or null for none.
ChildRun runChild(const std::string &folder, const char *trace) {
    const std::string outPath = folder + "/stdout", errPath = folder + "/stderr";
    OwnProcess process = OwnProcess::thisProgram("shell_tests", kSession);
    process.setEnv("TINPLATE_SHELL_CHILD", kSession).unsetEnv("TINPLATE_TRACE");
    if (trace) process.setEnv("TINPLATE_TRACE", trace);

    ChildRun run;
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0 || err < 0) return run;
    const int status = process.mapDescriptor(out, 1).mapDescriptor(err, 2).run();
    close(out);
    close(err);
    run.exited = OwnProcess::succeeded(status);
    CFileUtil::ReadFileToString(outPath.c_str(), run.out);
    CFileUtil::ReadFileToString(errPath.c_str(), run.err);
    return run;
}

} // namespace

TEST(TraceQuietness, ASessionPrintsTracesOnlyWhenAsked) {
    const char *child = getenv("TINPLATE_SHELL_CHILD");
    if (child && std::string(child) == kSession) {
        runSession();
        return;
    }
    struct Case {
        const char *name;
        const char *trace;
        bool traced;
    };
    const Case cases[] = {
        {"no variable", nullptr, false},
        {"switched off", "0", false},
        {"asked for", "1", true},
    };
    // Lines the session gives when traced: the draw-layer index on open and
    // quit, the overlay views' disposal and the drawing surface's release.
    const char *const traces[] = {"remove drawLayerNode[", "==GLES2ViewManager::disposeViewAll()",
                                  "==GameAppGLLayer releaseCGLContext"};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        const ChildRun run = runChild(folder.path(), c.trace);
        ASSERT_TRUE(run.exited) << run.err;
        for (const char *line : traces) {
            SCOPED_TRACE(line);
            EXPECT_EQ(std::string::npos, run.out.find(line));
            EXPECT_EQ(c.traced, run.err.find(line) != std::string::npos);
        }
        if (!c.traced) {
            EXPECT_EQ(std::string::npos, run.err.find("NG! saveUserRotateY=")) << run.err;
        }
    }
}
