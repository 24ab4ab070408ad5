// The window does not wait for the drawing thread: the real window with its
// 3D view and side column, the drawing thread's frames stretched to 2 s by a
// frame hook that holds each frame open inside the world lock. Clicking Edit
// is taken and the menu validates while a frame is still in progress (the
// frame counter has not moved when the handler returns); what the click
// queued reaches the engine within three frames, in order, and the side
// column shows the edit area with the first picture drawn in edit mode.
#include "shell/ShellTestSupport.h"

#include "shell/GameAppGLLayer.h"
#include "shell/GameAppGLLayerView.h"
#include "shell/GameAppWindowController.h"

#include "game/render/GameAppBPRenderer.h"
#include "game/facade/GameAppIF.h"

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// The held frame: the hook marks that a frame is open and keeps it so until
// released. A safety bound of a minute ends it if the window's thread waited
// for the frame (then the checks below fail); a busy machine that leaves the
// window's thread unscheduled for seconds never ends it early. It notes
// the engine's edit mode and tab as each frame saw them after its requests.
std::atomic<bool> s_holding{false};
std::atomic<bool> s_inFrame{false};
std::atomic<bool> s_release{false};
std::atomic<int> s_engineFrames{0};
std::atomic<int> s_firstEditFrame{-1};   // the first frame with edit mode on
std::atomic<int> s_firstTabTwoFrame{-1}; // the first frame with edit tab 2 and edit mode on

void slowFrame() {
    const int frame = ++s_engineFrames;
    if (GameAppBPRenderer *renderer = GameAppIF::getRenderer()) {
        if (renderer->isEditMode() && s_firstEditFrame.load() < 0) s_firstEditFrame = frame;
        if (renderer->isEditMode() && renderer->getEditTab() == GameAppEditTab::kTracks &&
            s_firstTabTwoFrame.load() < 0)
            s_firstTabTwoFrame = frame;
    }
    if (!s_holding.load()) return;
    s_inFrame = true;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!s_release.load() && std::chrono::steady_clock::now() < end) std::this_thread::yield();
    s_inFrame = false;
}

} // namespace

TEST(ShellResponsive, EditIsTakenWhileAFrameIsInProgress) {
    if (ShellTestSupport::RunInOwnProcess("ShellResponsive.EditIsTakenWhileAFrameIsInProgress")) return;
    GameAppWindowController::registerNibs();
    Gtk::Window window;
    window.set_default_size(900, 600);
    GameAppGLLayerView view;
    view.awakeFromNib();
    view.widget().set_size_request(320, 240);
    auto controller = std::make_unique<GameAppWindowController>(window, &view);
    window.show_all();
    window.present();
    ASSERT_TRUE(ShellTestSupport::PumpUntil([&] { return view.layer() && view.layer()->frameCount() >= 8; }));
    ASSERT_TRUE(GameAppIF::appIsSetupGL());
    ASSERT_EQ(1, controller->gameInfoViewState());

    // Every frame from now on is slow; the next one is held open.
    s_release = false;
    s_holding = true;
    GameAppIF::setFrameHook(&slowFrame);
    ASSERT_TRUE(ShellTestSupport::PumpUntil([] { return s_inFrame.load(); }));
    const int frameInProgress = s_engineFrames.load();
    const uint64_t counted = GameAppIF::appGetFrameCount();

    controller->perform(&GameAppWindowController::doBack, ActionSender::button(0));
    const bool columnKept = !controller->outlets().editView->get_visible() &&
                            controller->outlets().playView->get_visible();
    const bool menuValidated = controller->validateUserInterfaceItem("doImportItem") ||
                               !controller->validateUserInterfaceItem("doUndoFile");
    const bool sameFrame = s_inFrame.load() && GameAppIF::appGetFrameCount() == counted;

    EXPECT_TRUE(columnKept) << "the side column went ahead of the picture";
    EXPECT_TRUE(menuValidated);
    EXPECT_TRUE(sameFrame) << "the click and the menu waited for the frame in progress";
    EXPECT_EQ(2, controller->gameInfoViewState());
    EXPECT_TRUE(GameAppIF::appIsEditMode()) << "the window sees the mode it asked for at once";

    // The engine catches up within three frames, the edit mode before its tab.
    s_holding = false;
    s_release = true;
    ASSERT_TRUE(ShellTestSupport::PumpUntil([&] { return s_engineFrames.load() >= frameInProgress + 3; }));
    GameAppIF::setFrameHook(nullptr);
    EXPECT_GT(s_firstEditFrame.load(), frameInProgress);
    EXPECT_LE(s_firstEditFrame.load(), frameInProgress + 3);
    EXPECT_GE(s_firstTabTwoFrame.load(), s_firstEditFrame.load());
    EXPECT_LE(s_firstTabTwoFrame.load(), frameInProgress + 3);
    ASSERT_TRUE(ShellTestSupport::PumpUntil([&] { return controller->outlets().editView->get_visible(); }))
        << "the side column shows the edit area once it is drawn";
    EXPECT_FALSE(controller->outlets().playView->get_visible());

    window.hide();
    ShellTestSupport::PumpPending();
    controller.reset();
    window.remove();
}
