// The window does not wait for the drawing thread: the real window with its
// 3D view and side column, the drawing thread's frame held open inside the
// world lock by a frame hook. Clicking Edit (from play) or Play (from edit)
// is taken and the menu validates while a frame is still in progress (the
// frame counter has not moved when the handler returns); what the click
// queued reaches the engine within three frames, in order, and the side
// column shows the new area only with the first picture drawn in its mode.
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
// window's thread unscheduled for seconds never ends it early. It notes the
// first frames that saw the engine's mode, and its tab, as asked.
std::atomic<bool> s_holding{false};
std::atomic<bool> s_inFrame{false};
std::atomic<bool> s_release{false};
std::atomic<int> s_engineFrames{0};
std::atomic<bool> s_wantEdit{false};
std::atomic<GameAppEditTab> s_wantTab{GameAppEditTab::kNone};
std::atomic<int> s_firstModeFrame{-1}; // the first frame in the mode asked for
std::atomic<int> s_firstTabFrame{-1};  // the first frame in that mode with its tab

void slowFrame() {
    const int frame = ++s_engineFrames;
    if (GameAppBPRenderer *renderer = GameAppIF::getRenderer()) {
        const bool mode = renderer->isEditMode() == s_wantEdit.load();
        if (mode && s_firstModeFrame.load() < 0) s_firstModeFrame = frame;
        if (mode && renderer->getEditTab() == s_wantTab.load() && s_firstTabFrame.load() < 0) s_firstTabFrame = frame;
    }
    if (!s_holding.load()) return;
    s_inFrame = true;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!s_release.load() && std::chrono::steady_clock::now() < end) std::this_thread::yield();
    s_inFrame = false;
}

} // namespace

TEST(ShellResponsive, EditAndPlayAreTakenWhileAFrameIsInProgress) {
    if (ShellTestSupport::RunInOwnProcess("ShellResponsive.EditAndPlayAreTakenWhileAFrameIsInProgress")) return;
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

    struct Case {
        const char *name;
        int area;           // the area the click goes to
        GameAppEditTab tab; // the engine's tab there
    };
    const Case cases[] = {{"Edit from play", 2, GameAppEditTab::kTracks}, {"Play from edit", 1, GameAppEditTab::kNone}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const GameAppWindowController::Outlets &o = controller->outlets();
        Gtk::Box *shown = c.area == 2 ? o.editView : o.playView;
        Gtk::Box *left = c.area == 2 ? o.playView : o.editView;
        ASSERT_TRUE(left->get_visible());

        // The next frame is held open.
        s_wantEdit = c.area == 2;
        s_wantTab = c.tab;
        s_firstModeFrame = -1;
        s_firstTabFrame = -1;
        s_release = false;
        s_holding = true;
        GameAppIF::setFrameHook(&slowFrame);
        ASSERT_TRUE(ShellTestSupport::PumpUntil([] { return s_inFrame.load(); }));
        const int frameInProgress = s_engineFrames.load();
        const uint64_t counted = GameAppIF::appGetFrameCount();

        controller->perform(&GameAppWindowController::doBack, ActionSender::button(0));
        const bool columnKept = !shown->get_visible() && left->get_visible();
        const bool menuValidated = controller->validateUserInterfaceItem("doImportItem") ||
                                   !controller->validateUserInterfaceItem("doUndoFile");
        const bool sameFrame = s_inFrame.load() && GameAppIF::appGetFrameCount() == counted;

        EXPECT_TRUE(columnKept) << "the side column went ahead of the picture";
        EXPECT_TRUE(menuValidated);
        EXPECT_TRUE(sameFrame) << "the click and the menu waited for the frame in progress";
        EXPECT_EQ(c.area, controller->gameInfoViewState());
        EXPECT_EQ(c.area == 2, GameAppIF::appIsEditMode()) << "the window sees the mode it asked for at once";

        // The engine catches up within three frames, the mode before its tab;
        // the column comes only after a frame in the mode.
        s_holding = false;
        s_release = true;
        int modeFrameWhenShown = -1;
        ASSERT_TRUE(ShellTestSupport::PumpUntil([&] {
            if (shown->get_visible() && modeFrameWhenShown < 0) modeFrameWhenShown = s_firstModeFrame.load();
            return s_engineFrames.load() >= frameInProgress + 3 && shown->get_visible();
        })) << "the side column shows the area once it is drawn";
        GameAppIF::setFrameHook(nullptr);
        EXPECT_GT(s_firstModeFrame.load(), frameInProgress);
        EXPECT_LE(s_firstModeFrame.load(), frameInProgress + 3);
        EXPECT_GE(s_firstTabFrame.load(), s_firstModeFrame.load());
        EXPECT_LE(s_firstTabFrame.load(), frameInProgress + 3);
        EXPECT_GT(modeFrameWhenShown, frameInProgress) << "the column came before a frame in the mode";
        EXPECT_FALSE(left->get_visible());
    }

    window.hide();
    ShellTestSupport::PumpPending();
    controller.reset();
    window.remove();
}
