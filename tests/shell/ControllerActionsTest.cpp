// The main window's editing side: item files, the controls kept in step
// with the engine, menu validation, the event hook and the keys, and the
// terrain tools.
#include "shell/ControllerTestFixture.h"

#include "game/world/GameAppBPWorld.h"

#include "shell/CNSButton.h"
#include "shell/CNSSegmentedControl.h"
#include "shell/CNSSlider.h"
#include "shell/CNSThumbnailViewController.h"
#include "shell/DocumentTestSupport.h"
#include "shell/GameAppPreferencePanelViewController.h"
#include "shell/LightingViewController.h"
#include "shell/ShellTestSupport.h"
#include "shell/ShellText.h"

#include "shell/HelpViewWindowController.h"
#include "shell/GameAppButton.h"

#include "railway/BPRailwayTrain.h"
#include "support/LogCapture.h"

#include <clocale>
#include <functional>
#include <gdk/gdkkeysyms.h>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

using documenttest::trackCount;

class Items : public ControllerTest {};

// One exported piece feeds the whole test: its bytes are imported as written, then padded, cut and
// altered. The value of trackCount() against `before` tells whether a piece was added, so it must
// rise by one for the good file and stay there for the others.
TEST_F(Items, ExportImportAndTheSizeCap) {
    editArea();
    ASSERT_TRUE(GameAppIF::appIsEditMode());
    // Export needs a selected item (EachActionsState finds doExportItem off without one). Adding
    // the piece leaves it selected, which the check of the selected kind confirms before the panel
    // is opened.
    ASSERT_TRUE(GameAppIF::appAddTrackItem(0));
    frameAfter(0.02);
    ASSERT_EQ(0, GameAppIF::appGetSelectedItemKind());

    // Export through the save panel.
    _controller->perform("doExportItem");
    // The action hands back no dialog, so the chooser is looked up among the toplevel windows. If
    // several were visible the last one found would be taken.
    Gtk::FileChooserDialog *chooser = nullptr;
    for (Gtk::Window *window : Gtk::Window::list_toplevels())
        if (auto *dialog = dynamic_cast<Gtk::FileChooserDialog *>(window); dialog && dialog->get_visible())
            chooser = dialog;
    ASSERT_NE(nullptr, chooser);
    const std::string item = _documents + "/piece.itm";
    chooser->set_filename(item);
    // The file does not exist yet, so its name is also put into the save panel's entry by itself,
    // besides the folder and name given by set_filename.
    chooser->set_current_name("piece.itm");
    // The chooser takes up a new folder asynchronously, so get_filename may not give the path at
    // once. The result of the wait is not tested here; the comparison after it reports both paths
    // if the wait ran out.
    ShellTestSupport::PumpUntil([&] { return chooser->get_filename() == item; });
    EXPECT_EQ(item, chooser->get_filename());
    chooser->response(Gtk::RESPONSE_ACCEPT);
    // The chooser looks at the folder before it answers.
    ShellTestSupport::PumpUntil([&] { return CFileUtil::IsExistFile(item.c_str()); });
    std::string bytes;
    CFileUtil::ReadFileToString(item.c_str(), bytes);
    // An assertion, since the later files are built on this size: the large file is padded by
    // 102400 - 268 = 102132 bytes, and the cut one keeps the first 100 of the 268.
    ASSERT_EQ(268u, bytes.size());
    // The length 4 is given because the text holds zero bytes; without it the string would end at
    // the first one and be empty.
    EXPECT_EQ(std::string("\0\0\0\1", 4), bytes.substr(0, 4)) << "a track item starts with version word 1";

    // Import adds a piece, and says nothing.
    const size_t before = trackCount();
    _controller->callbackImportItem(item);
    advance(0.3);
    EXPECT_EQ(before + 1, trackCount());
    EXPECT_EQ(nullptr, alert());

    // A file larger than any item is refused unread.
    const std::string large = _documents + "/large.itm";
    // The file begins with the valid item and is filled with zeros to exactly 102400 bytes, so its
    // length is what sets it apart from the file that was just imported.
    const std::string big = bytes + std::string(100 * 1024 - bytes.size(), '\0');
    CFileUtil::WriteFile(large.c_str(), big.data(), static_cast<long>(big.size()));
    // The capture spans the import call alone. The refusal must therefore be logged before
    // callbackImportItem returns; a message written later, during advance, would be missed.
    LogCapture::Start();
    _controller->callbackImportItem(large);
    const std::string log = LogCapture::Stop();
    advance(0.3);
    EXPECT_NE(std::string::npos, log.find("doImportItem file too large"));
    EXPECT_EQ(before + 1, trackCount());
    EXPECT_EQ("Could not import item large.itm", alertText());
    // The alert is answered before the next import, because the loop below waits for alert() to
    // become non-null and an old alert would end that wait at once.
    answer(0);

    // Whatever holds no item adds nothing and tells the player so, once.
    struct Damage {
        const char *name;
        std::string bytes;
    };
    // Four ways to hold no item: the first 100 of 268 bytes, 200 equal bytes, nothing at all, and
    // the intact body of 264 bytes behind a version word of 0x63 (99) instead of 1.
    const Damage damages[] = {
        {"cut.itm", bytes.substr(0, 100)},
        {"noise.itm", std::string(200, '\x5a')},
        {"empty.itm", std::string()},
        {"unknown.itm", std::string("\0\0\0\x63", 4) + bytes.substr(4)},
    };
    for (const Damage &damage : damages) {
        SCOPED_TRACE(damage.name);
        const std::string path = _documents + "/" + damage.name;
        CFileUtil::WriteFile(path.c_str(), damage.bytes.data(), static_cast<long>(damage.bytes.size()));
        _controller->callbackImportItem(path);
        // The wait ends as soon as an alert stands, or after 0.5 at the latest; in that case the
        // text comparison fails.
        advance(0.5, [] { return alert() != nullptr; });
        EXPECT_EQ(std::string("Could not import item ") + damage.name, alertText());
        answer(0);
        // Time for a second alert to come up after the first was answered. Without it the check
        // for null could pass merely because the second was still on its way.
        advance(0.3);
        EXPECT_EQ(nullptr, alert()) << "one alert";
        // The one piece above `before` is the good import from earlier, so the number must not
        // move in any round.
        EXPECT_EQ(before + 1, trackCount());
    }
}

class Controls : public ControllerTest {};

// The tab is set in the engine alone, then doBack has to carry it to the segment control and the
// pages. It also writes back to the engine: kNone and kAny have no segment of their own, so they
// end as segment 0 and the engine then reports kTracks.
TEST_F(Controls, EditTabOfTheEngineSelectsTheSegment) {
    // The engine's tab, the segment that shows it and the tab that segment sets.
    struct Case {
        GameAppEditTab tab;
        int segment;
        GameAppEditTab shown;
    };
    const Case cases[] = {
        {GameAppEditTab::kNone, 0, GameAppEditTab::kTracks},
        {GameAppEditTab::kAny, 0, GameAppEditTab::kTracks},
        {GameAppEditTab::kTracks, 0, GameAppEditTab::kTracks},
        {GameAppEditTab::kStructures, 1, GameAppEditTab::kStructures},
        {GameAppEditTab::kTrains, 2, GameAppEditTab::kTrains},
        {GameAppEditTab::kTerrain, 3, GameAppEditTab::kTerrain},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.tab));
        // Each round starts from the play area, so that doBack really enters the edit area and has
        // to read the engine's tab afresh instead of finding the last round's page still there.
        playArea();
        GameAppIF::appSetEditTab(c.tab, false);
        _controller->doBack(ActionSender::button(0));
        EXPECT_EQ(2, _controller->gameInfoViewState());
        EXPECT_EQ(c.segment, _controller->outlets().editTabSegment->selectedSegment());
        // Only the first and last pages are looked at. For segments 1 and 2 both lines expect a
        // hidden page, so a page left over from another tab is noticed.
        EXPECT_EQ(c.segment == 0, _controller->outlets().editTabTrackView->get_visible());
        EXPECT_EQ(c.segment == 3, _controller->outlets().editTabTerrainView->get_visible());
        EXPECT_EQ(c.shown, GameAppIF::appGetEditTab());
    }
}

// Most steps change the engine directly and then call updateControl(), which brings the buttons
// into line with it. The order matters: a button read before that call may still show the earlier
// state.
TEST_F(Controls, ButtonsFollowTheEngine) {
    const GameAppWindowController::Outlets &o = _controller->outlets();
    editArea();
    EXPECT_FALSE(o.editTrackBridgeButton->isEnabled());
    ASSERT_TRUE(GameAppIF::appAddTrackItem(0));
    frameAfter(0.02);
    _controller->updateControl();
    EXPECT_TRUE(o.editTrackBridgeButton->isEnabled());
    EXPECT_TRUE(o.editTrackTrussButton->isEnabled());
    EXPECT_TRUE(o.editTrackTunnelButton->isEnabled());
    // Enabled and visible are separate states: the tunnel button is enabled for the selected piece
    // and yet not shown.
    EXPECT_FALSE(o.editTrackTunnelButton->widget().get_visible());

    // Next train needs two consists.
    ASSERT_TRUE(GameAppIF::appAddTrainItem(0));
    frameAfter(0.02);
    playArea();
    _controller->updateControl();
    EXPECT_FALSE(o.playChangeTrainButton->isEnabled()) << "one consist";
    editArea();
    BPRailwayTrain::setSelectedTrain(nullptr); // the next car starts a consist of its own
    ASSERT_TRUE(GameAppIF::appAddTrackItem(0));
    frameAfter(0.02);
    ASSERT_TRUE(GameAppIF::appAddTrainItem(0));
    frameAfter(0.02);
    playArea();
    float consists = 0;
    GameAppIF::appUserControl(GameAppUserControl::kConsistCount, &consists);
    _controller->updateControl();
    EXPECT_EQ(consists > 1.0f, o.playChangeTrainButton->isEnabled());
    // The comparison before this would also hold with one consist and a grey button. Pinning the
    // count to 2 makes it mean that the button is enabled.
    EXPECT_EQ(2.0f, consists);

    // Touch-move: a button toggles it, a menu item does not.
    _controller->perform(&GameAppWindowController::doToucheMove, ActionSender::menuItem());
    // The picture is still the one for touch-move off, so the menu sender changed nothing. The
    // same action sent by a button switches it in the next step.
    EXPECT_EQ("icon_button_world_rotate_01.png", o.playToucheMoveButton->backgroundImageName());
    _controller->perform(&GameAppWindowController::doToucheMove, ActionSender::button(0));
    EXPECT_TRUE(GameAppIF::appIsTouchMoveMode());
    EXPECT_EQ("icon_button_hand_01.png", o.playToucheMoveButton->backgroundImageName());
    // Both areas have a button for the one engine flag, so a toggle in the play area must also
    // reach the edit area's button, or it would show the wrong state when the player goes back.
    EXPECT_EQ("icon_button_hand_01.png", o.editToucheMoveButton->backgroundImageName());
    EXPECT_TRUE(o.playToucheMoveButton->state());
    EXPECT_TRUE(o.editToucheMoveButton->state());

    // The light button toggles the lighting panel and its marker flag.
    playArea();
    ASSERT_NE(nullptr, _controller->lightingPanel());
    _controller->perform(&GameAppWindowController::doLight, ActionSender::button(0));
    frameAfter(0.02);
    EXPECT_TRUE(_controller->lightingPanel()->isVisibleView());
    EXPECT_TRUE(GameAppIF::appIsRenderFlag(GLES2RenderFlag::kLightingPanel));
    _controller->perform(&GameAppWindowController::doLight, ActionSender::button(0));
    frameAfter(0.02);
    EXPECT_FALSE(_controller->lightingPanel()->isVisibleView());
    EXPECT_FALSE(GameAppIF::appIsRenderFlag(GLES2RenderFlag::kLightingPanel));

    // The structure tab points the thumbnail browser at the structure pictures.
    editArea();
    _controller->perform(&GameAppWindowController::doEditTab, ActionSender::segment(1));
    std::string structures;
    // The expected folder is asked of the resource manager, not spelled out, so the test holds
    // wherever the resources lie.
    GameAppResourseManager::getThumbnailDirPath(1, structures);
    ASSERT_NE(nullptr, _controller->thumbnailBrowser());
    EXPECT_EQ(structures, _controller->thumbnailBrowser()->getDirectory());
    EXPECT_TRUE(o.editThumbnailView->get_visible());
    _controller->perform(&GameAppWindowController::doEditTab, ActionSender::segment(0));
    EXPECT_FALSE(o.editThumbnailView->get_visible());

    // Only the active terrain tool wears the marker.
    editArea();
    // The order is that of the mode codes, code 1 being tools[0]. Code 4 is thus the dig button,
    // the one PlayAndEditAreas selects with button(4). A tool put elsewhere in the array would be
    // checked against the wrong code.
    CNSButton *tools[] = {o.editTabTerrainMode_moveble, o.editTabTerrainMode_bump,     o.editTabTerrainMode_dent,
                          o.editTabTerrainMode_dig,     o.editTabTerrainMode_bump_max, o.editTabTerrainMode_dent_min};
    for (int code = 1; code <= 6; ++code) {
        SCOPED_TRACE(code);
        tools[code - 1]->performClick();
        advance(0.02);
        // All six are checked after each click, so a marker that was not taken away is found too:
        // at code 2, tools[0] must be back to an empty picture name.
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(i == code - 1 ? "icon_button_selected_background.png" : "", tools[i]->backgroundImageName()) << i;
    }
}

class ValidationTable : public ControllerTest {};

TEST_F(ValidationTable, EachActionsState) {
    // The window must be the active one first, since with another window active the actions other
    // than Quit and Help are off, as the end of this test checks.
    ASSERT_TRUE(activateWindow());
    // Validates before each question, so the answer follows from the state of this moment and not
    // from an earlier validation.
    auto enabled = [&](const char *name) {
        _controller->validateMenuItems();
        return _controller->isActionEnabled(name);
    };
    EXPECT_TRUE(enabled("doQuit"));
    EXPECT_TRUE(enabled("doHelp")) << "help opens from the menu and F1";
    for (const char *name : {"doNewFile", "doOpenFile", "doOpenSample", "doClose", "doSaveAsFile", "doAbout",
                             "doPreference", "doSaveThumbnail"})
        EXPECT_TRUE(enabled(name)) << name;

    // Save depends on the modified flag, while Save As was found enabled above without setting it.
    document()->setModified(false);
    EXPECT_FALSE(enabled("doSaveFile"));
    document()->setModified(true);
    EXPECT_TRUE(enabled("doSaveFile"));

    playArea();
    EXPECT_FALSE(enabled("doImportItem"));
    EXPECT_FALSE(enabled("doExportItem"));
    editArea();
    EXPECT_TRUE(enabled("doImportItem"));
    EXPECT_FALSE(enabled("doExportItem")) << "nothing selected";
    EXPECT_FALSE(enabled("doCopy"));
    ASSERT_TRUE(GameAppIF::appAddTrackItem(0));
    frameAfter(0.02);
    EXPECT_TRUE(enabled("doExportItem"));
    for (const char *name : {"doCut", "doCopy", "doDelete"}) EXPECT_EQ(GameAppIF::appCanCopy(), enabled(name)) << name;
    EXPECT_TRUE(GameAppIF::appCanCopy());
    // The first round compares with the clipboard and history as they stand after one edit, the
    // second after a copy and an undo, so the equalities are tested in more than one state. The
    // expected values come from the engine rather than being fixed.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(GameAppIF::appCanPaste(), enabled("doPaste"));
        EXPECT_EQ(GameAppIF::appCanUndo(), enabled("doUndoFile"));
        EXPECT_EQ(GameAppIF::appCanRedo(), enabled("doRedoFile"));
        // Copy fills the clipboard; an undo step makes a redo.
        _controller->perform("doCopy");
        frameAfter(0.6);
        frameAfter(0.6);
        // Undo is performed only when the engine has a step to take back.
        if (GameAppIF::appCanUndo()) _controller->perform("doUndoFile");
        frameAfter(0.6);
        frameAfter(0.6);
    }
    EXPECT_TRUE(enabled("doPaste"));
    // The clipboard works on the layout being built: in the play area none of
    // its items is offered, though the clipboard still holds the piece.
    playArea();
    for (const char *name : {"doCut", "doCopy", "doDelete", "doPaste"}) EXPECT_FALSE(enabled(name)) << name;
    EXPECT_TRUE(GameAppIF::appCanPaste());
    editArea();
    EXPECT_TRUE(enabled("doPaste"));

    // Another window active: all but Quit off.
    Gtk::Window other;
    other.show();
    other.present();
    // The X server reports the change of focus asynchronously, so the main window may still count
    // as active just after present().
    ASSERT_TRUE(ShellTestSupport::PumpUntil([&] { return !_window->is_active(); }));
    EXPECT_TRUE(enabled("doQuit"));
    EXPECT_TRUE(enabled("doHelp"));
    // The loop runs over the action table itself, so an action added there later must be off here
    // as well, or be excepted like doQuit and doHelp.
    for (const auto &entry : GameAppWindowController::actionTable())
        if (std::string(entry.name) != "doQuit" && std::string(entry.name) != "doHelp") {
            EXPECT_FALSE(enabled(entry.name)) << entry.name;
        }
    other.hide();
}

// The side column's Undo and Redo are grey exactly when the Edit menu's are.
TEST_F(ValidationTable, UndoAndRedoButtonsLookAsTheirMenuItems) {
    ASSERT_TRUE(activateWindow());
    const GameAppWindowController::Outlets &o = _controller->outlets();
    editArea();
    struct Case {
        const char *name;
        std::function<void()> step;
        bool undo;
        bool redo;
    };
    // The cases run in this order on one history, each step starting where the one before ended:
    // the redo needs the undo, and the undo needs the edit. They cannot be reordered or run alone.
    const Case cases[] = {
        {"fresh layout", [] {}, false, false},
        {"after an edit", [&] { ASSERT_TRUE(GameAppIF::appAddTrackItem(0)); }, true, false},
        {"after undoing it", [&] { _controller->perform("doUndoFile"); }, false, true},
        {"after redoing it", [&] { _controller->perform("doRedoFile"); }, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.step();
        // An undo or redo is queued: wait for the engine to report it.
        advance(2.0, [&] { return GameAppIF::appCanUndo() == c.undo && GameAppIF::appCanRedo() == c.redo; });
        // This one call has to settle both the menu actions and the side column's buttons; the
        // four checks below read them without another refresh.
        _controller->validateMenuItems();
        EXPECT_EQ(c.undo, _controller->isActionEnabled("doUndoFile"));
        EXPECT_EQ(c.redo, _controller->isActionEnabled("doRedoFile"));
        EXPECT_EQ(c.undo, o.editUndoButton->isEnabled());
        EXPECT_EQ(c.redo, o.editRedoButton->isEnabled());
    }
}

// An edit whose undo snapshot could not be written (its file's name taken)
// offers no undo: the Edit menu's Undo and the side column's button go grey
// without another edit, undo or redo.
TEST_F(ValidationTable, AnEditWhoseSnapshotFailedLeavesUndoGrey) {
    ASSERT_TRUE(activateWindow());
    const GameAppWindowController::Outlets &o = _controller->outlets();
    editArea();
    // The write of the layout's first snapshot must be over before writes are made to fail, or it
    // would be the base and not the piece's snapshot that is lost.
    advance(0.5);
    document()->waitForSaves(); // the base of the history written
    {
        // The braces bound the life of this object. It has to outlast the edit, the wait for the
        // write and the refresh, all of which belong to the failing case.
        gamefacadetest::FailingSnapshotWrites failing;
        ASSERT_TRUE(GameAppIF::appAddTrackItem(0));
        advance(0.5);
        document()->waitForSaves(); // the piece's snapshot failed
        advance(0.6);               // the window's own refresh
    }
    // validateMenuItems() is deliberately absent before this check: calling it would refresh the
    // state and hide a window that does not do so by itself. Comparing both values in one vector
    // shows the menu and the button together when one is wrong.
    EXPECT_EQ((std::vector<bool>{false, false}),
              (std::vector<bool>{_controller->isActionEnabled("doUndoFile"), o.editUndoButton->isEnabled()}));
    Glib::RefPtr<Gdk::Window> window = _window->get_window();
    Glib::RefPtr<Gdk::Pixbuf> picture = Gdk::Pixbuf::create(window, 0, 0, window->get_width(), window->get_height());
    ASSERT_TRUE(picture);
    picture->save(std::string(TINPLATE_TEST_OUTPUT) + "UndoGreyAfterFailedSnapshot.png", "png");
}

class Hook : public ControllerTest {};

TEST_F(Hook, SelectionEventsRefreshOnTheMainThreadAndKeysDriveTrains) {
    const GameAppWindowController::Outlets &o = _controller->outlets();
    // Declared outside the loop, so the node still exists when the main thread handles an event
    // that another thread has sent with its address.
    GLES2Node node;
    struct Case {
        const char *name;
        unsigned code;
        bool withNode;
        bool refreshes;
    };
    // Only code 4 together with a node may refresh the controls; the other two cases each lack one
    // of the two conditions.
    const Case cases[] = {{"code 4 with a node", 4, true, true},
                          {"code 4 without a node", 4, false, false},
                          {"code 1", 1, true, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Makes the button stale on purpose: it is drawn with the mode off, then the mode is
        // switched on without an update. From then on the picture tells whether a refresh has run,
        // since only a refresh can turn it into the hand.
        GameAppIF::appSetTouchMoveMode(false);
        _controller->updateControl();
        GameAppIF::appSetTouchMoveMode(true);
        std::thread drawing([&] { GameAppIF::appNotifyEvent(c.code, c.withNode ? &node : nullptr, nullptr); });
        // Joining first means the notification has returned. An unchanged picture then shows that
        // the work was put off to the main thread, and not merely that the other thread was slow.
        drawing.join();
        EXPECT_EQ("icon_button_world_rotate_01.png", o.playToucheMoveButton->backgroundImageName())
            << "nothing runs on the calling thread";
        // Lets the main loop run, which is where the refresh put off by the event takes place.
        advance(0.02);
        EXPECT_EQ(c.refreshes ? "icon_button_hand_01.png" : "icon_button_world_rotate_01.png",
                  o.playToucheMoveButton->backgroundImageName());
    }

    // Arrow keys from GDK: down sends code 2, pressed then released.
    auto key = [&](GdkEventType type, unsigned keyval) {
        GdkEvent *event = gdk_event_new(type);
        // gdk_event_free drops a reference on the event's window, so the event needs one of its
        // own; without it the main window's Gdk window would lose a reference with each key.
        event->key.window = GDK_WINDOW(g_object_ref(_window->get_window()->gobj()));
        event->key.keyval = keyval;
        event->key.time = GDK_CURRENT_TIME;
        // GTK 3 expects a key event to name its input device, which gdk_event_new does not fill
        // in.
        gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
        // The event is dispatched within this call, so the callers can read lastUserControl()
        // directly afterwards without running the main loop.
        gtk_main_do_event(event);
        gdk_event_free(event);
    };
    playArea();
    key(GDK_KEY_PRESS, GDK_KEY_Down);
    EXPECT_EQ(GameAppUserControl::kArrowDown, _controller->lastUserControl().code);
    // The value carries the key's state: 1 while pressed, 0 once released. The code stays the same
    // for both.
    EXPECT_EQ(1.0f, _controller->lastUserControl().value);
    EXPECT_TRUE(_controller->lastUserControl().accepted);
    key(GDK_KEY_RELEASE, GDK_KEY_Down);
    EXPECT_EQ(0.0f, _controller->lastUserControl().value);
    EXPECT_TRUE(_controller->lastUserControl().accepted);
    editArea();
    key(GDK_KEY_PRESS, GDK_KEY_Down);
    EXPECT_EQ(GameAppUserControl::kArrowDown, _controller->lastUserControl().code);
    // In the edit area the key is still recorded with its code; what differs from the play area is
    // that the control is not accepted.
    EXPECT_FALSE(_controller->lastUserControl().accepted) << "edit mode refuses it";
}

class EscapeKey : public ControllerTest {};

TEST_F(EscapeKey, ClosesTheOpenPanel) {
    struct Case {
        const char *name;
        void (GameAppWindowController::*open)(const ActionSender &);
        // A function and not a value, because it is asked twice, before and after Escape. The null
        // test in each covers a panel that has not been created.
        std::function<bool()> visible;
    };
    const Case cases[] = {
        {"lighting", &GameAppWindowController::doLight,
         [&] { return _controller->lightingPanel() && _controller->lightingPanel()->isVisibleView(); }},
        {"preferences", &GameAppWindowController::doPreference,
         [&] { return _controller->preferencePanel() && _controller->preferencePanel()->isVisibleView(); }},
    };
    playArea();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        _controller->perform(c.open, ActionSender::button(0));
        frameAfter(0.02);
        // The panel must be open before Escape is sent; otherwise the check that it is hidden
        // afterwards would pass with nothing closed.
        ASSERT_TRUE(c.visible());
        ShellTestSupport::SendKeyPress(_window->get_window()->gobj(), GDK_KEY_Escape);
        frameAfter(0.02);
        EXPECT_FALSE(c.visible());
    }
}

// The help window is a window of its own: the menu's Close and Quit keys
// still do what they say while it has the keyboard.
TEST_F(EscapeKey, CloseAndQuitKeysWorkInTheHelpWindow) {
    playArea();
    _controller->perform(&GameAppWindowController::doHelp, ActionSender::menuItem());
    HelpViewWindowController *help = _controller->helpWindow();
    ASSERT_NE(nullptr, help);
    // A window has no Gdk window until it is realized, and the key presses below are sent to that
    // Gdk window.
    ASSERT_TRUE(ShellTestSupport::PumpUntil([&] { return help->window().get_realized(); }));

    // The same two letters go first without and then with Control, so the modifier is shown to be
    // what makes them commands.
    ShellTestSupport::SendKeyPress(help->window().get_window()->gobj(), GDK_KEY_q);
    ShellTestSupport::SendKeyPress(help->window().get_window()->gobj(), GDK_KEY_w);
    EXPECT_EQ(0, _quits) << "plain letters are the page's";
    EXPECT_TRUE(help->window().get_visible());

    ShellTestSupport::SendKeyPress(help->window().get_window()->gobj(), GDK_KEY_q, GDK_CONTROL_MASK);
    EXPECT_EQ(1, _quits);
    EXPECT_TRUE(help->window().get_visible()) << "quitting is the main window's: it asks for the layout first";

    // This comes last because it hides the help window, to which the other keys had to be sent.
    ShellTestSupport::SendKeyPress(help->window().get_window()->gobj(), GDK_KEY_w, GDK_CONTROL_MASK);
    EXPECT_FALSE(help->window().get_visible());
    EXPECT_EQ(1, _quits) << "Close in the help window closes only the help";
}

class Terrain : public ControllerTest {};

TEST_F(Terrain, SlidersMapTheirRangeAndHeightButtonsSendTwice) {
    editArea();
    if (!GameAppIF::appGetVTFTerrainNode()) GTEST_SKIP() << "no editable terrain on this GL";
    struct Range {
        double minValue, maxValue;
    };
    // Ranges of different origin and width show that the position within the range counts, not the
    // raw value: -5 in {-5, 5} and 10 in {10, 1000} both give radius 1, while 5 and 1000 both give
    // 30.
    const Range ranges[] = {{0, 100}, {-5, 5}, {10, 1000}};
    for (const Range &r : ranges) {
        SCOPED_TRACE(r.maxValue);
        // The sender's first number selects the setting, 1 the brush radius and 2 the height step;
        // then come the value, the minimum and the maximum.
        _controller->perform(&GameAppWindowController::doEditTerrainSlider,
                             ActionSender::slider(1, r.minValue, r.minValue, r.maxValue));
        _controller->perform(&GameAppWindowController::doEditTerrainSlider,
                             ActionSender::slider(2, r.minValue, r.minValue, r.maxValue));
        EXPECT_FLOAT_EQ(1.0f, GameAppIF::appGetEditTerrainBrushRadius());
        // The height step runs from 1 to 10 in units of 1/255, so the slider's low end still gives
        // a step above zero.
        EXPECT_FLOAT_EQ(1.0f / 255.0f, GameAppIF::appGetEditTerrainHeightStep());
        _controller->perform(&GameAppWindowController::doEditTerrainSlider,
                             ActionSender::slider(1, r.maxValue, r.minValue, r.maxValue));
        _controller->perform(&GameAppWindowController::doEditTerrainSlider,
                             ActionSender::slider(2, r.maxValue, r.minValue, r.maxValue));
        EXPECT_FLOAT_EQ(30.0f, GameAppIF::appGetEditTerrainBrushRadius());
        EXPECT_FLOAT_EQ(10.0f / 255.0f, GameAppIF::appGetEditTerrainHeightStep());
    }
    // The window's own slider, dragged to its ends.
    auto &range = dynamic_cast<Gtk::Range &>(_controller->outlets().editTerrainBrushSlider->widget());
    // Setting the widget's value goes through its own change signal, so this also tests that the
    // slider is connected to the action, which the direct calls above pass by.
    range.set_value(range.get_adjustment()->get_upper());
    EXPECT_FLOAT_EQ(30.0f, GameAppIF::appGetEditTerrainBrushRadius());
    range.set_value(range.get_adjustment()->get_lower());
    EXPECT_FLOAT_EQ(1.0f, GameAppIF::appGetEditTerrainBrushRadius());

    // A height button's click: on press and on release.
    GameAppButton *raise = _controller->outlets().editTerrainRaiseButton;
    raise->mouseDown();
    raise->mouseUp();
    // One code for the press and one for the release, both 2. A click that sent only one, or two
    // different codes, fails here.
    EXPECT_EQ((std::vector<int>{2, 2}), _controller->terrainHeightCodes());
}

class ControllerPicture : public ControllerTest {};

TEST_F(ControllerPicture, PlayAndEditAreas) {
    _window->resize(300, 900);
    int draws = 0;
    // Counts the draws for `grab`. The handler returns false so that it does not stop the drawing,
    // and it is connected to run after the default handler.
    _window->signal_draw().connect([&](const Cairo::RefPtr<Cairo::Context> &) { return ++draws, false; }, true);
    auto grab = [&](const char *name) {
        // Waits for a height of 600, not the 900 asked for, and goes on even if that is not
        // reached, since the size granted is not the test's to decide.
        ShellTestSupport::PumpUntil([&] { return _window->get_allocated_height() >= 600; });
        // The window drawn as it is now.
        const int before = draws;
        _window->queue_draw();
        // A queued draw happens later in the main loop. The picture is read from the window
        // itself, so without this wait it could show the state before the last tab change.
        ShellTestSupport::PumpUntil([&] { return draws > before; });
        ShellTestSupport::PumpPending();
        Glib::RefPtr<Gdk::Window> window = _window->get_window();
        Glib::RefPtr<Gdk::Pixbuf> picture =
            Gdk::Pixbuf::create(window, 0, 0, window->get_width(), window->get_height());
        ASSERT_TRUE(picture);
        picture->save(std::string(TINPLATE_TEST_OUTPUT) + name, "png");
    };
    playArea();
    grab("ControllerPlayArea.png");
    editArea();
    // Both steps are needed for the picture: the segment control shows which tab is chosen, and
    // the action changes the page.
    _controller->outlets().editTabSegment->setSelectedSegment(3);
    _controller->perform(&GameAppWindowController::doEditTab, ActionSender::segment(3));
    advance(0.1);
    _controller->perform(&GameAppWindowController::doEditTerrainMode, ActionSender::button(4));
    advance(0.1);
    EXPECT_EQ("icon_button_selected_background.png",
              _controller->outlets().editTabTerrainMode_dig->backgroundImageName());
    grab("ControllerEditTerrain.png");
    EXPECT_TRUE(_controller->outlets().editTabTerrainView->get_visible());
    EXPECT_FALSE(_controller->outlets().playView->get_visible());

    // The structure tab: its buttons, then the model pictures right below them.
    const GameAppWindowController::Outlets &o = _controller->outlets();
    o.editTabSegment->setSelectedSegment(1);
    _controller->perform(&GameAppWindowController::doEditTab, ActionSender::segment(1));
    advance(0.1);
    grab("ControllerEditStructure.png");
    EXPECT_TRUE(o.editTabStructureView->get_visible());
    EXPECT_FALSE(o.editTabTrainView->get_visible());
    // Both tops are taken in the window's coordinates so that they can be subtracted. With a page
    // top of 100, a height of 200 and pictures at 306 the gap is 6, which passes; 13 would be an
    // empty band, and a negative gap an overlap.
    int pageTop = 0, picturesTop = 0, unused = 0;
    o.editTabStructureView->translate_coordinates(*_window, 0, 0, unused, pageTop);
    o.editThumbnailView->translate_coordinates(*_window, 0, 0, unused, picturesTop);
    const int gap = picturesTop - (pageTop + o.editTabStructureView->get_allocated_height());
    EXPECT_GE(gap, 0);
    EXPECT_LE(gap, 12) << "no empty band above the pictures";
    o.editTabSegment->setSelectedSegment(2);
    _controller->perform(&GameAppWindowController::doEditTab, ActionSender::segment(2));
    advance(0.1);
    EXPECT_TRUE(o.editTabTrainView->get_visible());
    EXPECT_FALSE(o.editTabStructureView->get_visible());
}

namespace {

// The widgets of a tree that show that text.
bool showsText(Gtk::Widget &root, const std::string &text) {
    // A label matches when it contains the text, a button only when its whole label equals it. A
    // button is also a container, so the descent reaches its inner label and can match a part
    // there too. A hidden parent does not stop the search; only the label's or button's own
    // visible flag is read.
    if (auto *label = dynamic_cast<Gtk::Label *>(&root); label && label->get_visible()) {
        if (std::string(label->get_text()).find(text) != std::string::npos) return true;
    }
    if (auto *button = dynamic_cast<Gtk::Button *>(&root); button && button->get_visible() && button->get_label() == text)
        return true;
    if (auto *container = dynamic_cast<Gtk::Container *>(&root))
        for (Gtk::Widget *child : container->get_children())
            if (showsText(*child, text)) return true;
    return false;
}

// The shown button of the tree with that label, or null.
Gtk::Widget *findButton(Gtk::Widget &root, const std::string &text) {
    // Searches depth first and returns the first exact match. The widget stays owned by the tree,
    // so the pointer is good only as long as the tree keeps it.
    if (auto *button = dynamic_cast<Gtk::Button *>(&root); button && button->get_visible() && button->get_label() == text)
        return button;
    if (auto *container = dynamic_cast<Gtk::Container *>(&root))
        for (Gtk::Widget *child : container->get_children())
            if (Gtk::Widget *found = findButton(*child, text)) return found;
    return nullptr;
}

} // namespace

TEST_F(ControllerPicture, StructureTabHasBlockAndFigureButtons) {
    editArea();
    _controller->perform(&GameAppWindowController::doEditTab, ActionSender::segment(1));
    for (const char *title : {"House", "Building", "Tree", "Shape", "Block", "Figure"})
        EXPECT_TRUE(showsText(*_controller->outlets().editTabStructureView, title)) << title;
    // The world's root node gets one child for each structure added, so the block and the figure
    // together must raise the count by exactly two.
    const size_t before = GameAppIF::getWorld()->getRootNode()->getChildren().size();
    _controller->perform(&GameAppWindowController::doAddBlockItem, ActionSender::button(0));
    _controller->perform(&GameAppWindowController::doAddCharacterItem, ActionSender::button(0));
    frameAfter(0.02);
    EXPECT_EQ(before + 2, GameAppIF::getWorld()->getRootNode()->getChildren().size());
}

class SideColumn : public ControllerTest {};

// In a window too low for the Terrain tab the column scrolls, with a bar of
// its own beside the buttons, down to the last row.
TEST_F(SideColumn, ScrollsToItsLastRowWithAVisibleBar) {
    editArea();
    _controller->perform(&GameAppWindowController::doEditTab, ActionSender::segment(3));
    _window->resize(420, 400);
    Gtk::ScrolledWindow *scroll = _controller->outlets().sideScroll;
    ASSERT_NE(nullptr, scroll);
    Gtk::Widget *content = scroll->get_child();
    // A resize is only a request, answered later. Measuring before the column has become low would
    // find the old layout, in which there may be nothing to scroll.
    ASSERT_TRUE(ShellTestSupport::PumpUntil([&] { return scroll->get_allocated_height() <= 400; }));
    Gtk::Widget *clear = findButton(*_controller->outlets().editTabTerrainView, "Clear");
    ASSERT_NE(nullptr, clear);
    auto adjustment = scroll->get_vadjustment();
    ASSERT_GT(adjustment->get_upper(), adjustment->get_page_size()) << "the tab fits: nothing to scroll";
    // The highest position an adjustment can take is its upper end less one page: with 700 of
    // content and a page of 400 it is 300, and the last row then stands at the foot.
    adjustment->set_value(adjustment->get_upper() - adjustment->get_page_size());
    ShellTestSupport::PumpPending();
    int x = 0, y = 0;
    // The foot of the button in the scrolled window's own coordinates, so it can be held against
    // that window's height whatever the column's place in the main window.
    ASSERT_TRUE(clear->translate_coordinates(*scroll, 0, clear->get_allocated_height(), x, y));
    // A bar that is not mapped counts as width 0, which fails the check below in the same way as a
    // missing one.
    const int barWidth = scroll->get_vscrollbar()->get_mapped() ? scroll->get_vscrollbar()->get_allocated_width() : 0;
    // The content and the bar together must fit into the column's width. A bar laid over the
    // buttons would be visible as well, but the sum would then be too large.
    EXPECT_TRUE(y <= scroll->get_allocated_height() && barWidth > 0 &&
                content->get_allocated_width() + barWidth <= scroll->get_allocated_width())
        << "last row's foot at " << y << " of " << scroll->get_allocated_height() << ", bar " << barWidth
        << ", content " << content->get_allocated_width() << " of " << scroll->get_allocated_width();
}

// The column keeps one width whichever tab or area it shows: the 3D view
// beside it does not jump when the player changes tab.
TEST_F(SideColumn, KeepsOneWidthOverTabsAndAreas) {
    Gtk::ScrolledWindow *scroll = _controller->outlets().sideScroll;
    ASSERT_NE(nullptr, scroll);
    struct Case {
        const char *name;
        std::function<void()> show;
    };
    // Returns the step to run later. The segment is captured by value, because the parameter is
    // gone by the time the step is called. Each step enters the edit area itself, so it also works
    // after the play area.
    auto tab = [&](int segment) {
        return [this, segment] {
            editArea();
            _controller->perform(&GameAppWindowController::doEditTab, ActionSender::segment(segment));
        };
    };
    // Track comes again after the play area, so a width that changes only once an area has been
    // left is caught as well.
    const Case cases[] = {{"Track", tab(0)},     {"Structure", tab(1)}, {"Train", tab(2)},
                          {"Terrain", tab(3)},   {"play area", [this] { playArea(); }}, {"Track again", tab(0)}};
    // The width the column asks for beside the 3D view, which takes the rest.
    std::vector<int> widths;
    for (const Case &c : cases) {
        c.show();
        ShellTestSupport::PumpPending();
        int least = 0, natural = 0;
        // The requested width is compared and not the allocated one, which would depend on what
        // the window has to give.
        scroll->get_preferred_width(least, natural);
        widths.push_back(natural);
        Glib::RefPtr<Gdk::Window> window = _window->get_window();
        Glib::RefPtr<Gdk::Pixbuf> picture = Gdk::Pixbuf::create(window, 0, 0, window->get_width(), window->get_height());
        ASSERT_TRUE(picture);
        picture->save(std::string(TINPLATE_TEST_OUTPUT) + "SideColumn_" + c.name + ".png", "png");
    }
    // The first case sets the measure for the others. Each round adds one width, so the index also
    // finds the name of the case.
    for (size_t i = 1; i < widths.size(); ++i) EXPECT_EQ(widths[0], widths[i]) << cases[i].name;
}

class AboutBox : public ControllerTest {};

// A counter inside the C library's gettext. Raising it makes gettext drop the translations it has
// cached, which a change of LANGUAGE within a running process does not do.
extern "C" int _nl_msg_cat_cntr;

TEST_F(AboutBox, ContentInEachLanguage) {
    // The version is the one the build file gives the project.
    std::string cmake;
    CFileUtil::ReadFileToString((ShellTestSupport::SourceDir() + "/CMakeLists.txt").c_str(), cmake);
    const size_t at = cmake.find("project(Tinplate VERSION ");
    ASSERT_NE(std::string::npos, at);
    // The version is what stands between the prefix and the next space: "project(Tinplate VERSION
    // 1.2.3 LANGUAGES" gives "1.2.3". The build file must therefore keep a space after the number;
    // a bracket right behind it would become part of the version.
    const size_t from = at + std::string("project(Tinplate VERSION ").size();
    const std::string version = cmake.substr(from, cmake.find(' ', from) - from);

    struct Case {
        const char *name, *language, *title, *comments, *copyright;
    };
    const Case cases[] = {
        {"english", "en", "About Tinplate", "Lay toy track, place buildings and run trains in 3D",
         "Copyright © 2026 the Tinplate developers"},
        {"japanese", "ja", "Tinplate について", "線路を敷き、建物を置いて、3D で列車を走らせます",
         "Copyright © 2026 Tinplate 開発者"},
    };
    // Copied into a string, because the pointer setlocale returns may be overwritten by the next
    // call, and the old name is needed at the end.
    const std::string previous = setlocale(LC_MESSAGES, nullptr);
    // gettext ignores LANGUAGE while the locale is plain "C", so the cases below need another one.
    ASSERT_NE(nullptr, setlocale(LC_MESSAGES, "C.UTF-8"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv language("LANGUAGE", c.language);
        // Must follow the change of LANGUAGE and come before the texts are read, or the second
        // case could get the first one's texts from the cache.
        ++_nl_msg_cat_cntr;
        const GameAppWindowController::AboutContent about = GameAppWindowController::aboutContent();
        EXPECT_EQ(c.title, about.title);
        EXPECT_EQ("Tinplate", about.programName);
        EXPECT_EQ(version, about.version);
        EXPECT_EQ(c.comments, about.comments);
        EXPECT_EQ(c.copyright, about.copyright);
    }
    // LANGUAGE has its former value again once the last round is over, so the cache is dropped
    // once more; otherwise later tests in this process could still be given Japanese texts.
    ++_nl_msg_cat_cntr;
    setlocale(LC_MESSAGES, previous.c_str());
}

TEST_F(AboutBox, ShowsTheProgramsOwnIcon) {
    _controller->perform("doAbout");
    Gtk::AboutDialog *about = nullptr;
    // The condition also stores the dialog it finds, so after the wait `about` points to a mapped
    // window and is not null.
    ASSERT_TRUE(ShellTestSupport::PumpUntil([&] {
        for (Gtk::Window *window : Gtk::Window::list_toplevels())
            if (auto *dialog = dynamic_cast<Gtk::AboutDialog *>(window); dialog && dialog->get_mapped()) about = dialog;
        return about != nullptr;
    }));
    EXPECT_EQ("Tinplate", about->get_program_name());
    EXPECT_EQ("About Tinplate", about->get_title());
    // The logo is the program's icon, 128 points square, not a missing-image sign.
    Glib::RefPtr<Gdk::Pixbuf> logo = about->get_logo();
    // An about dialog holds its logo either as a picture or as an icon name. In the second case
    // get_logo() is null, and the icon is loaded from the theme at the size compared below.
    if (!logo && !about->get_logo_icon_name().empty())
        logo = Gtk::IconTheme::get_default()->load_icon(about->get_logo_icon_name(), 128);
    ASSERT_TRUE(logo);
    const Glib::RefPtr<Gdk::Pixbuf> icon =
        Gdk::Pixbuf::create_from_file(ShellTestSupport::SourceDir() + "/data/icons/128x128/tinplate.png");
    EXPECT_EQ(icon->get_width(), logo->get_width());
    // The last row is left out, since a pixbuf's buffer need not be filled up to the full row
    // stride there. For 128 rows this compares 127.
    EXPECT_EQ(0, memcmp(icon->get_pixels(), logo->get_pixels(),
                        static_cast<size_t>(icon->get_rowstride()) * (icon->get_height() - 1)))
        << "the program's own picture";
    EXPECT_TRUE(showsText(*about, "Lay toy track, place buildings and run trains in 3D"));
    // Pixels can be read only from a window that is on the screen; the rounds that follow give it
    // time to draw its content.
    ShellTestSupport::PumpUntil([&] { return about->get_window() && about->get_window()->is_viewable(); });
    for (int i = 0; i < 20; ++i) advance(0.02);
    Glib::RefPtr<Gdk::Window> window = about->get_window();
    Glib::RefPtr<Gdk::Pixbuf> picture = Gdk::Pixbuf::create(window, 0, 0, window->get_width(), window->get_height());
    ASSERT_TRUE(picture);
    picture->save(std::string(TINPLATE_TEST_OUTPUT) + "AboutBox.png", "png");
    about->response(Gtk::RESPONSE_DELETE_EVENT);
    ShellTestSupport::PumpPending();
}

// Saving says so in the window, and the message goes by itself.
TEST_F(AboutBox, SavedMessageGoesByItself) {
    document()->setModified(true);
    _controller->perform("doSaveFile", ActionSender::button(0));
    advanceUntilSaved();
    EXPECT_EQ(nullptr, alert());
    const std::string shown = _controller->infoMessage();
    // Searching backwards from position 0 can only match at the very start, so this tests that the
    // message begins with these words, whatever file name follows.
    EXPECT_EQ(0u, shown.rfind("Saved file ", 0)) << shown;
    // The message has to be gone within this time; if it were made to stay longer, this wait would
    // have to grow with it.
    advance(4.5);
    EXPECT_EQ("", _controller->infoMessage());
}

namespace {

// The texts a page of the side column shows: its shown buttons' and labels'.
void shownTexts(Gtk::Widget &root, std::set<std::string> &out) {
    // Ends the descent at a hidden widget, so what lies inside a hidden row is not collected even
    // if its own flag says visible. showsText does not do this.
    if (!root.get_visible()) return;
    // A button's text comes up again as its inner label during the descent; the set keeps it once.
    if (auto *button = dynamic_cast<Gtk::Button *>(&root)) out.insert(button->get_label());
    if (auto *label = dynamic_cast<Gtk::Label *>(&root)) out.insert(label->get_text());
    if (auto *container = dynamic_cast<Gtk::Container *>(&root))
        for (Gtk::Widget *child : container->get_children()) shownTexts(*child, out);
}

// The texts a help page marks as labels in the section headed by `title`,
// up to the next heading; false when the page has no such section.
bool helpLabelsUnder(const std::string &page, const std::string &title, std::vector<std::string> &out) {
    // The heading is matched literally, tags included, so the title must already be in the
    // language of the page.
    const std::string heading = "<h3><span class=\"label\">" + title + "</span></h3>";
    const size_t start = page.find(heading);
    if (start == std::string::npos) return false;
    const size_t from = start + heading.size();
    // Searching starts behind the heading, or it would find itself. What ends the section is the
    // next tag beginning with "<h", of whatever level; with none left, the section runs to the end
    // of the page.
    const size_t end = page.find("<h", from);
    const std::string section = page.substr(from, end == std::string::npos ? std::string::npos : end - from);
    const std::regex label("<span class=\"label\">([^<]*)</span>");
    // The iterator refers to `section` and `label` without copying them, so both must be named
    // variables that outlive the loop. Matches are added to `out` in page order, and what it held
    // before stays.
    for (auto it = std::sregex_iterator(section.begin(), section.end(), label); it != std::sregex_iterator(); ++it)
        out.push_back((*it)[1].str());
    return true;
}

} // namespace

class HelpOfTheTabs : public ControllerTest {};

// What the help says of the Track, Structure and Train tabs names only
// buttons and headings the tab shows, in both languages.
TEST_F(HelpOfTheTabs, NamesOnlyWhatEachTabShows) {
    editArea();
    const GameAppWindowController::Outlets &o = _controller->outlets();
    struct Tab {
        const char *title;
        int segment;
        Gtk::Box *page;
    };
    const Tab tabs[] = {
        {"Track", 0, o.editTabTrackView}, {"Structure", 1, o.editTabStructureView}, {"Train", 2, o.editTabTrainView}};
    struct Language {
        const char *name, *language, *page;
    };
    const Language languages[] = {{"english", "en", "en/index.html"}, {"japanese", "ja", "jp/index.html"}};
    const std::string previous = setlocale(LC_MESSAGES, nullptr);
    ASSERT_NE(nullptr, setlocale(LC_MESSAGES, "C.UTF-8"));
    for (const Tab &tab : tabs) {
        SCOPED_TRACE(tab.title);
        // The tab has to be opened first, because shownTexts collects nothing from a hidden page.
        _controller->perform(&GameAppWindowController::doEditTab, ActionSender::segment(tab.segment));
        ASSERT_TRUE(tab.page->get_visible());
        // The column is built in English here: its texts are the keys.
        std::set<std::string> keys;
        shownTexts(*tab.page, keys);
        ASSERT_FALSE(keys.empty());
        for (const Language &language : languages) {
            SCOPED_TRACE(language.name);
            ScopedEnv chosen("LANGUAGE", language.language);
            ++_nl_msg_cat_cntr;
            std::set<std::string> shown;
            // The column is not rebuilt for each language; its English texts are translated here
            // instead, giving what a player would see on the tab in that language.
            for (const std::string &key : keys) shown.insert(ShellText::Localized(key.c_str()));
            std::string page;
            CFileUtil::ReadFileToString((ShellTestSupport::SourceDir() + "/resources/help/" + language.page).c_str(),
                                        page);
            std::vector<std::string> named;
            // The title is translated as well, since the section is headed by the tab's name in
            // the page's own language.
            ASSERT_TRUE(helpLabelsUnder(page, ShellText::Localized(tab.title), named));
            // A section without labels would let the loop below pass with nothing compared.
            EXPECT_FALSE(named.empty());
            // The check goes one way only: a name in the help must be on the tab, but a button the
            // help does not mention is no failure.
            for (const std::string &name : named) EXPECT_TRUE(shown.count(name)) << name << " is not on the tab";
        }
    }
    ++_nl_msg_cat_cntr;
    setlocale(LC_MESSAGES, previous.c_str());
}
