// The main window controller's areas, edit tabs, panels, editing, view,
// train, game and terrain actions, keys, menu validation and the event hook.
#include "shell/GameAppWindowController.h"

#include "shell/CNSButton.h"
#include "shell/CNSThumbnailViewController.h"
#include "shell/CNSView.h"
#include "shell/ControlSpeedViewController.h"
#include "shell/LightingViewController.h"
#include "shell/CNSSegmentedControl.h"
#include "shell/CNSSlider.h"
#include "shell/GameAppPreferencePanelViewController.h"
#include "shell/Misc.h"
#include "shell/ShellScheduler.h"

#include "core/CFileUtil.h"
#include "game/facade/GameAppIF.h"
#include "game/base/GameAppResourseManager.h"

#include <gdk/gdkkeysyms.h>

#include <algorithm>
#include <cmath>

namespace {

// The edit tabs the segments of the edit panel show, in segment order.
constexpr GameAppEditTab kSegmentEditTabs[4] = {GameAppEditTab::kTracks, GameAppEditTab::kStructures,
                                                GameAppEditTab::kTrains, GameAppEditTab::kTerrain};

// The segment that shows the tab; the first for a tab no segment shows.
int segmentOfEditTab(GameAppEditTab tab) {
    // The table holds four tabs, so a tab missing from it falls through to segment 0.
    // enterGameInfoArea uses this lookup to turn the engine's current tab into the segment number
    // updateEditTabView expects, and updateEditTabView goes the other way by indexing the same
    // table. Reordering the table therefore changes both directions together.
    for (int segment = 0; segment < 4; segment++) {
        if (kSegmentEditTabs[segment] == tab) return segment;
    }
    return 0;
}

} // namespace

void GameAppWindowController::perform(Action action, const ActionSender &sender) {
    (this->*action)(sender);
    // An action can change what may be undone, pasted or saved, so the enabled states are worked
    // out again after each action that runs through here.
    validateMenuItems();
}

// Looks the name up in the action table and hands the method to the other overload, so named
// actions get the same menu refresh. A name the table does not hold does nothing, without an
// error.
void GameAppWindowController::perform(const std::string &actionName, const ActionSender &sender) {
    for (const ActionEntry &entry : actionTable())
        if (actionName == entry.name) {
            perform(entry.method, sender);
            return;
        }
}

// The flag tells the engine whether the size is final: windowDidResize passes false for each step
// of a resize, windowDidEndLiveResize passes true once it has settled.
void GameAppWindowController::updateViewSize(bool flag) {
    int width = 0, height = 0;
    _window.get_size(width, height);
    GameAppIF::appUpdateViewSize(flag, static_cast<float>(width), static_cast<float>(height));
}

void GameAppWindowController::windowDidResize() {
    updateViewSize(false);
    // GTK tells no end of a live resize: it is the size holding still.
    const uint64_t resize = ++_resizeCount;
    // Each resize starts its own timer holding the count it saw, and only the timer whose count is
    // still the latest ends the resize. With resizes 5, 6 and 7 in quick succession, the timers of
    // 5 and 6 find the count at 7 and do nothing; the timer of 7 reports the end. The alive()
    // token ties the timer to this controller, which the callback reaches through its captured
    // pointer.
    ShellScheduler::shared().after(
        kResizeSettleSeconds,
        [this, resize] {
            if (resize == _resizeCount) windowDidEndLiveResize();
        },
        alive());
}

void GameAppWindowController::windowDidEndLiveResize() { updateViewSize(true); }

// ---- menu validation ----

bool GameAppWindowController::isMainWindow() { return _window.get_visible() && _window.is_active(); }

// Decides by action name whether a menu item can be used now. The order of the tests matters: quit
// and help are answered before the main-window test, everything below it is off while another
// window is in front. A name that matches no test is disabled, so a new menu action needs its own
// line here to become usable.
bool GameAppWindowController::validateUserInterfaceItem(const std::string &action) {
    if (action == "doQuit") return true;
    // Help opens in every mode, from the menu and F1 as from the button.
    if (action == "doHelp") return true;
    if (!isMainWindow()) return false;
    static const char *const always[] = {"doNewFile", "doOpenFile",  "doOpenSample",   "doClose",
                                         "doSaveAsFile", "doAbout", "doPreference", "doSaveThumbnail"};
    for (const char *name : always)
        if (action == name) return true;
    // A layout read in part is saved to a new file, changed or not.
    if (action == "doSaveFile") return GameAppIF::appIsDocumentModified() || GameAppIF::appIsDocumentReadInPart();
    // The clipboard works on the layout while it is built.
    if (action == "doCut" || action == "doCopy" || action == "doDelete")
        return GameAppIF::appCanCopy() && GameAppIF::appIsEditMode();
    if (action == "doPaste") return GameAppIF::appCanPaste() && GameAppIF::appIsEditMode();
    if (action == "doUndoFile") return GameAppIF::appCanUndo();
    if (action == "doRedoFile") return GameAppIF::appCanRedo();
    // Only selected items of kind 0 or 1 can be exported; any other value, such as a negative one,
    // leaves the item grey. Import needs edit mode alone, since it does not depend on a selection.
    if (action == "doExportItem") {
        const int kind = GameAppIF::appGetSelectedItemKind();
        return (kind == 0 || kind == 1) && GameAppIF::appIsEditMode();
    }
    if (action == "doImportItem") return GameAppIF::appIsEditMode();
    return false;
}

// Walks the action table and copies the answer of validateUserInterfaceItem into the GIO action of
// the same name. Table entries with no simple action in the group are passed over, and without a
// group nothing is refreshed, the side column's buttons included.
void GameAppWindowController::validateMenuItems() {
    Glib::RefPtr<Gio::SimpleActionGroup> group = actionGroup();
    if (!group) return;
    for (const ActionEntry &entry : actionTable()) {
        auto action = Glib::RefPtr<Gio::SimpleAction>::cast_dynamic(group->lookup_action(entry.name));
        if (action) action->set_enabled(validateUserInterfaceItem(entry.name));
    }
    // The side column's Undo and Redo are grey when their menu items are; the
    // column can be clicked while another window is in front, so they do not
    // follow the menu's main-window rule.
    if (_outlets.editUndoButton) _outlets.editUndoButton->setEnabled(GameAppIF::appCanUndo());
    if (_outlets.editRedoButton) _outlets.editRedoButton->setEnabled(GameAppIF::appCanRedo());
}

// Reads the state validateMenuItems last stored in the group; it does not evaluate the rules
// again, so the answer is as old as the last refresh.
bool GameAppWindowController::isActionEnabled(const std::string &actionName) {
    Glib::RefPtr<Gio::SimpleActionGroup> group = actionGroup();
    return group && group->get_action_enabled(actionName);
}

// ---- the event hook ----

int GameAppWindowController::eventCallback(unsigned int code, GLES2Node *node, void *) {
    // Called on the drawing thread under the world lock: only posts.
    if (code != GameAppIF::kEventSelectionChanged || node == nullptr) return 0;
    // The posted task looks the controller up when it runs instead of capturing one, because the
    // window may be gone by then. In that case liveController() gives null and the task ends
    // quietly.
    ShellScheduler::shared().post([] {
        if (GameAppWindowController *controller = liveController()) {
            controller->updateControl();
            controller->validateMenuItems();
        }
    });
    return 0;
}

// ---- keys ----

bool GameAppWindowController::sendUserControl(GameAppUserControl code, float value) {
    // The facade gets the address of a copy, so whatever it writes back does not reach the value
    // recorded below. _lastUserControl keeps what was sent, together with whether it was accepted,
    // and is filled in for refused controls too.
    float record = value;
    const bool accepted = GameAppIF::appUserControl(code, &record);
    _lastUserControl.code = code;
    _lastUserControl.value = value;
    _lastUserControl.accepted = accepted;
    return accepted;
}

bool GameAppWindowController::keyDown(unsigned keyval) {
    keyDownBool_touchedFlg = KeyDownBool();
    // Escape counts as handled only if a panel was open to be closed; otherwise false is returned
    // and the key is left to whoever handles it next.
    if (keyval == GDK_KEY_Escape) return closeOpenPanels();
    // The arrow keys work as held controls: a press sends 1 here and the release sends 0 from
    // keyUp. Both report the key as handled even when the engine refuses the control, so the two
    // halves must stay paired for each key.
    if (keyval == GDK_KEY_Down) {
        sendUserControl(GameAppUserControl::kArrowDown, 1.0f);
        return true;
    }
    if (keyval == GDK_KEY_Up) {
        sendUserControl(GameAppUserControl::kArrowUp, 1.0f);
        return true;
    }
    return false;
}

bool GameAppWindowController::keyUp(unsigned keyval) {
    if (keyval == GDK_KEY_Down) {
        sendUserControl(GameAppUserControl::kArrowDown, 0.0f);
        return true;
    }
    if (keyval == GDK_KEY_Up) {
        sendUserControl(GameAppUserControl::kArrowUp, 0.0f);
        return true;
    }
    return false;
}

// ---- areas, tabs and panels ----

void GameAppWindowController::doMenu(const ActionSender &) {
    GameAppIF::appPlayButtonSound();
    if (GameAppIF::appIsEditMode()) GameAppIF::appToggleEditMode();
}

void GameAppWindowController::doPlayGame(const ActionSender &) {
    GameAppIF::appPlayButtonSound();
    if (!GameAppIF::appIsEditMode()) GameAppIF::appToggleEditMode();
}

void GameAppWindowController::doEdit(const ActionSender &sender) {
    playButtonSound(sender);
    GameAppIF::appToggleEditMode();
}

void GameAppWindowController::doBack(const ActionSender &) {
    // Before the first area has been entered, or in any state other than play (1) and edit (2),
    // there is nothing to switch between.
    if (_gameInfoViewState != 1 && _gameInfoViewState != 2) return;
    // The button goes to the area other than the one whose column the player
    // sees: a second click on Edit while its picture is still coming asks for
    // the edit area again, which was asked for already.
    switchGameInfoView(_outlets.editView->get_visible() ? 1 : 2);
}

void GameAppWindowController::doEditTab(const ActionSender &sender) {
    if (sender.kind != ActionSender::kSegmentedControl) return;
    GameAppIF::appPlayButtonSound();
    // The segment number goes to updateEditTabView unchecked, which turns anything outside 0 to 3
    // into segment 0.
    updateEditTabView(sender.selectedSegment);
}

void GameAppWindowController::doView(const ActionSender &sender) {
    playButtonSound(sender);
    GameAppIF::appChangeView();
    updateControl();
}

void GameAppWindowController::doToucheMove(const ActionSender &sender) {
    if (sender.kind != ActionSender::kButton) return;
    GameAppIF::appPlayButtonSound();
    GameAppIF::appSetTouchMoveMode(!GameAppIF::appIsTouchMoveMode());
    // Reads the mode back from the engine, so the hand buttons in both columns show what was
    // really set, not what was asked for.
    updateControl();
}

void GameAppWindowController::doLight(const ActionSender &sender) {
    if (sender.kind != ActionSender::kButton) return;
    GameAppIF::appPlayButtonSound();
    if (!_lightingViewController) return;
    LightingViewController::AlignRect alignment;
    alignment.top = 1;
    alignment.right = 1;
    // The button toggles: the wish is the opposite of the current visibility and is read before
    // showView changes it.
    const bool show = !_lightingViewController->isVisibleView();
    _lightingViewController->showView(show, &alignment);
    CNSView &panel = _lightingViewController->panel();
    // Must come after showView: the x position is read from the panel once it has been aligned and
    // is kept, while the vertical position is replaced by the common top edge of the panels.
    if (show) panel.setFrameOrigin(panel.frameX(), panelTopEdge());
}

// Closes the lighting and the preference panel if they are open, and tells whether at least one
// was. keyDown passes this result on, so one press of Escape closes both.
bool GameAppWindowController::closeOpenPanels() {
    bool closed = false;
    if (_lightingViewController && _lightingViewController->isVisibleView()) {
        _lightingViewController->showView(false, nullptr);
        closed = true;
    }
    if (_preferencePanelViewController && _preferencePanelViewController->isVisibleView()) {
        _preferencePanelViewController->showView(false, nullptr);
        closed = true;
    }
    return closed;
}

void GameAppWindowController::doPreference(const ActionSender &sender) {
    playButtonSound(sender);
    // The panel is built on the first click and kept for later ones. If loading fails the pointer
    // stays null, so the next click tries again.
    if (!_preferencePanelViewController) {
        _preferencePanelViewController = Misc::loadObjFromNibNamed<GameAppPreferencePanelViewController>(
            "GameAppPreferencePanelViewController", "GameAppPreferencePanelViewController");
        if (!_preferencePanelViewController) return;
        _outlets.playPanels->put(_preferencePanelViewController->view(), 0, 0);
        // A freshly placed panel is hidden first, so that the toggle below sees it as closed and
        // the very first click opens it.
        _preferencePanelViewController->showView(false, nullptr);
    }
    const bool show = !_preferencePanelViewController->isVisibleView();
    GameAppPreferencePanelViewController::AlignRect alignment;
    alignment.top = 1;
    alignment.left = 1;
    // Run again at each opening, not just after loading, and before the panel is shown, so its
    // setup is repeated each time the player opens it.
    if (show) _preferencePanelViewController->viewDidLoad();
    _preferencePanelViewController->showView(show, &alignment);
    CNSView &panel = _preferencePanelViewController->panel();
    if (show) panel.setFrameOrigin(panel.frameX(), panelTopEdge());
}

void GameAppWindowController::doChangeTrain(const ActionSender &) {
    // Goes straight to the facade and not through sendUserControl, so a train change leaves
    // _lastUserControl as it was. The click is heard only if the engine accepted the change.
    if (GameAppIF::appUserControl(GameAppUserControl::kNextTrain, nullptr)) GameAppIF::appPlayButtonSound();
}

// ---- editing ----

namespace {

// Gives the button sound only for an edit the engine reports as done, so a refused action stays
// silent. The callers pass the facade call itself as the argument, which means it has already run
// when this is entered.
void soundWhen(bool happened) {
    if (happened) GameAppIF::appPlayButtonSound();
}

} // namespace

void GameAppWindowController::doUndoFile(const ActionSender &) {
    if (GameAppIF::appCanUndo()) GameAppIF::appUndo();
}

void GameAppWindowController::doRedoFile(const ActionSender &) {
    if (GameAppIF::appCanRedo()) GameAppIF::appRedo();
}

void GameAppWindowController::doCut(const ActionSender &) { GameAppIF::appCut(); }
void GameAppWindowController::doCopy(const ActionSender &) { GameAppIF::appCopy(); }
void GameAppWindowController::doPaste(const ActionSender &) { GameAppIF::appPaste(); }
// Makes the same facade call as doRemove below; the difference is that the delete command stays
// silent, while doRemove clicks when something was removed.
void GameAppWindowController::doDelete(const ActionSender &) { GameAppIF::appRemoveSelectedItem(); }
void GameAppWindowController::doRemove(const ActionSender &) { soundWhen(GameAppIF::appRemoveSelectedItem()); }
void GameAppWindowController::doRotate(const ActionSender &) { soundWhen(GameAppIF::appRotateSelectedItem()); }
void GameAppWindowController::doDuplicate(const ActionSender &) { soundWhen(GameAppIF::appDuplicateSelectedItem()); }

void GameAppWindowController::doFlip(const ActionSender &sender) {
    // The tag picks one of two flips: 0 passes false, any other number passes true.
    soundWhen(GameAppIF::appFlipSelectedItem(sender.tag != 0));
}

void GameAppWindowController::doBridge(const ActionSender &) { soundWhen(GameAppIF::appAddBridge()); }
void GameAppWindowController::doTrussBridge(const ActionSender &) { soundWhen(GameAppIF::appAddTrussBridge()); }
void GameAppWindowController::doTunnel(const ActionSender &) { soundWhen(GameAppIF::appAddTunnel()); }

void GameAppWindowController::doGroundTexture(const ActionSender &) {
    soundWhen(GameAppIF::appChangeGroundTexture(nullptr));
}

void GameAppWindowController::doSkyboxTexture(const ActionSender &) { soundWhen(GameAppIF::appChangeSkyboxTexture()); }
void GameAppWindowController::doAddBlockItem(const ActionSender &) { soundWhen(GameAppIF::appAddBlockItem()); }

void GameAppWindowController::doAddStructureItem(const ActionSender &sender) {
    // A negative tag stands for no item and is ignored, here and in the other add actions that
    // test the tag; otherwise the tag is handed on as the item's number.
    if (sender.tag >= 0) soundWhen(GameAppIF::appAddStructureItem(sender.tag));
}

void GameAppWindowController::doAddTrackItem(const ActionSender &sender) {
    if (sender.tag >= 0) soundWhen(GameAppIF::appAddTrackItem(sender.tag));
}

void GameAppWindowController::doAddTrainItem(const ActionSender &sender) {
    if (sender.tag >= 0) soundWhen(GameAppIF::appAddTrainItem(sender.tag));
}

void GameAppWindowController::doAddSwitchItem(const ActionSender &sender) {
    if (sender.tag >= 0) soundWhen(GameAppIF::appAddSwitchItem(sender.tag));
}

void GameAppWindowController::doAddTerrainItem(const ActionSender &sender) {
    if (sender.tag >= 0) soundWhen(GameAppIF::appAddTerrainItem());
}

void GameAppWindowController::doAddCharacterItem(const ActionSender &sender) {
    if (sender.tag < 0) return;
    // The same button has two meanings: in edit mode it adds a character to the layout and clicks
    // on success, outside edit mode it sends the character game control with value 0 and plays no
    // sound from here.
    if (GameAppIF::appIsEditMode())
        soundWhen(GameAppIF::appAddCharacterItem());
    else
        GameAppIF::appGameControlValue(GameAppGameControl::kCharacter, 0.0f);
}

// ---- terrain ----

void GameAppWindowController::doEditTerrainMode(const ActionSender &sender) {
    if (sender.kind != ActionSender::kButton) return;
    GameAppIF::appPlayButtonSound();
    GameAppIF::appSetEditTerrainMode(sender.tag);
    const int code = sender.tag;
    // The tool highlight is redrawn in a later task instead of inside the click. This post takes
    // no lifetime token as after() does, so the task checks the owner itself before touching the
    // controller. The tag is copied out first because the sender is a reference that need not
    // outlive the call.
    ShellScheduler::shared().post([this, code, owner = alive()] {
        if (owner.lock()) updateEditTerrainMode(code);
    });
}

void GameAppWindowController::doEditTerrainSlider(const ActionSender &sender) {
    // Refusing an empty or reversed range keeps the division below from dividing by zero.
    if (sender.kind != ActionSender::kSlider || sender.maxValue <= sender.minValue) return;
    // Turns the slider position into a ratio, whatever range the slider has: on a slider from 10
    // to 50, the value 30 gives (30 - 10) / (50 - 10) = 0.5. updateEditTerrainSliders does the
    // reverse when it puts the sliders back.
    const float ratio = static_cast<float>((sender.value - sender.minValue) / (sender.maxValue - sender.minValue));
    if (sender.tag == 1)
        GameAppIF::appSetEditTerrainBrushRadius(ratio);
    else if (sender.tag == 2)
        GameAppIF::appSetEditTerrainHeightStep(ratio);
}

void GameAppWindowController::doEditTerrainHight(const ActionSender &sender) {
    if (sender.kind != ActionSender::kButton) return;
    _terrainHeightCodes.push_back(sender.tag);
    GameAppIF::appEditTerrainHeight(sender.tag);
}

void GameAppWindowController::doEditTerrainTexture(const ActionSender &sender) {
    if (sender.kind != ActionSender::kButton) return;
    if (!GameAppIF::appChangeEditTerrainTexture(sender.tag)) return;
    const int slot = sender.tag;
    // The thumbnail is reloaded 0.05 seconds later, and only for the slot that changed. A refused
    // change has returned above, so it costs no reload.
    ShellScheduler::shared().after(0.05, [this, slot] { updateEditTerrainTableView(slot); }, alive());
}

void GameAppWindowController::doChangeEditTerrainWireFrame(const ActionSender &sender) {
    if (sender.kind == ActionSender::kButton) GameAppIF::appToggleEditTerrainWireFrame();
}

void GameAppWindowController::doAdjustEditTerrainTrack(const ActionSender &sender) {
    if (sender.kind == ActionSender::kButton) GameAppIF::appAdjustEditTerrainTrack(sender.tag != 0);
}

void GameAppWindowController::doClearEditTerrain(const ActionSender &) {
    if (GameAppIF::appRemoveSelectedItem()) GameAppIF::appClearEditTerrain();
}

// ---- trains and games ----

void GameAppWindowController::doUserControl(const ActionSender &sender) {
    // A button's tag is the control's number.
    if (sender.tag >= 0) sendUserControl(static_cast<GameAppUserControl>(sender.tag), sender.highlighted ? 1.0f : 0.0f);
}

void GameAppWindowController::doGameControl(const ActionSender &sender) {
    if (sender.tag < 0) return;
    GameAppIFGameControlRecord record;
    // A button's tag is the control's number.
    soundWhen(GameAppIF::appGameControl(static_cast<GameAppGameControl>(sender.tag), &record));
}

// ---- refreshes ----

void GameAppWindowController::updatePlayControls() {
    // Starts at 0 so that the button is disabled if the facade leaves the value alone. Changing
    // trains needs a second one: a count of 1 disables the button, 2 enables it.
    float consists = 0.0f;
    GameAppIF::appUserControl(GameAppUserControl::kConsistCount, &consists);
    _outlets.playChangeTrainButton->setEnabled(consists > 1.0f);
    if (_playControlSpeedViewController) _playControlSpeedViewController->updateSpeedSlider();
}

// Switches areas at once, columns first, without waiting for the engine to draw.
// switchGameInfoView is the variant that holds the columns back until the new picture is there.
void GameAppWindowController::updateGameInfoView(int area) {
    if (area == _gameInfoViewState) {
        // The area stays, but an opened layout brings other trains.
        updateControl();
        return;
    }
    // Makes a column change still waiting in switchGameInfoView out of date; without this it could
    // later bring back the columns of an area that has been left.
    ++_areasAsked;
    showGameInfoArea(area);
    enterGameInfoArea(area);
}

void GameAppWindowController::switchGameInfoView(int area) {
    if (area == _gameInfoViewState) {
        updateControl();
        return;
    }
    // The request count is taken on both sides of entering the area to find the last request that
    // belongs to it. If it goes from 10 to 14, the columns wait until request 14 has been drawn,
    // so the side column and the 3D picture change together.
    const uint64_t before = GameAppIF::appGetRequestCount();
    enterGameInfoArea(area);
    const uint64_t asked = GameAppIF::appGetRequestCount();
    // Numbers the switches so that only the latest may change the columns. If switch 3 is still
    // waiting when switch 4 starts, the callback of 3 finds 4 in _areasAsked and does nothing.
    const uint64_t number = ++_areasAsked;
    auto show = [this, area, number] {
        if (number == _areasAsked) showGameInfoArea(area);
    };
    // An engine that took nothing in draws nothing of it.
    if (asked == before) {
        show();
        return;
    }
    waitForDrawn([asked] { return GameAppIF::appIsRequestDrawn(asked); }, show);
}

void GameAppWindowController::showGameInfoArea(int area) {
    // Exactly one column shows for area 1 or 2; any other area hides both.
    _outlets.playView->set_visible(area == 1);
    _outlets.editView->set_visible(area == 2);
}

// Moves the engine and the controller's state to the new area but leaves the two columns alone,
// since its callers decide when those change. During a delayed switch _gameInfoViewState is
// therefore already the new area while the old column is still visible.
void GameAppWindowController::enterGameInfoArea(int area) {
    if (area == 2) updateEditTabView(segmentOfEditTab(GameAppIF::appGetEditTab()));
    // Set before the engine calls, so asking for the same area again takes the short path in
    // updateGameInfoView and switchGameInfoView and does not reset camera and modes a second time.
    _gameInfoViewState = area;
    GameAppIF::appClearGameInfo();
    GameAppIF::appResetCameraView();
    GameAppIF::appSetAutoRotateCamera(false);
    GameAppIF::appSetTouchMoveMode(false);
    GameAppIF::appSetEditMode(area == 2, true);
    // The trains follow the new mode: the mode change stops them all, and
    // the facade drives them only outside edit mode.
    GameAppIF::appSetTrainsActive(area == 1);
    GameAppIF::appGameControlValue(GameAppGameControl::kGameInfo, area == 1 ? 1.0f : 0.0f);
    updateControl();
}

// Brings the whole edit column in line with one tab: the segment, the four tab views, the
// thumbnails, the terrain tools, and last the engine's own tab. Values outside 0 to 3 select
// segment 0, which also keeps the table index in the last line within bounds.
void GameAppWindowController::updateEditTabView(int value) {
    const int segment = value >= 0 && value <= 3 ? value : 0;
    // The segment is set only when it differs, as it already does not when the player's own click
    // on it led here.
    if (segment != _outlets.editTabSegment->selectedSegment()) _outlets.editTabSegment->setSelectedSegment(segment);
    _outlets.editTabTrackView->set_visible(segment == 0);
    _outlets.editTabStructureView->set_visible(segment == 1);
    _outlets.editTabTrainView->set_visible(segment == 2);
    _outlets.editTabTerrainView->set_visible(value == 3);
    updateEditThumbnailTableView(segment);
    updateEditTerrainTableView(-1);
    updateEditTerrainMode(GameAppIF::appGetEditTerrainMode());
    updateEditTerrainSliders();
    GameAppIF::appSetEditTab(kSegmentEditTabs[segment], false);
}

void GameAppWindowController::updateEditThumbnailTableView(int kind) {
    // The thumbnail list belongs to structures (1) and trains (2). For tracks a folder is still
    // set while the list is hidden; for the terrain tab the folder stays empty and the list gets a
    // null directory.
    _outlets.editThumbnailView->set_visible(kind == 1 || kind == 2);
    std::string folder;
    if (kind >= 0 && kind <= 2) GameAppResourseManager::getThumbnailDirPath(kind, folder);
    if (!_editThumbnailViewController) return;
    _editThumbnailViewController->setFileSuffix(nullptr);
    _editThumbnailViewController->setDirectory(folder.empty() ? nullptr : folder.c_str());
}

// Turns a picked thumbnail into a model in the layout: the folder gives the kind, the file name
// gives the model. A picture called house.png in the folder of kind 1 leads to house.dae among the
// models of kind 1. If any step finds no match, the pick is ignored without a sound.
void GameAppWindowController::callbackSelectThumbnailFile(const std::string &path) {
    if (path.empty()) return;
    std::string picked;
    CFileUtil::GetDeletingLastPathComponent(path.c_str(), picked);
    // Both sides of the comparison are brought to canonical form, so different spellings of the
    // same folder still match. An empty result is never taken as a match.
    picked = Misc::canonicalPath(picked);
    // The kind whose thumbnail folder the picture lies in.
    int kind = -1;
    for (int candidate : {1, 2, 0}) {
        std::string folder;
        GameAppResourseManager::getThumbnailDirPath(candidate, folder);
        if (!picked.empty() && Misc::canonicalPath(folder) == picked) {
            kind = candidate;
            break;
        }
    }
    if (kind < 0) return;
    std::string name;
    CFileUtil::GetLastPathComponentWithoutExtension(path.c_str(), name);
    // The name becomes part of a model path below, so only names that isPlainName accepts go
    // further.
    if (!GameAppResourseManager::isPlainName(name)) return;
    std::string model;
    GameAppResourseManager::getModelFilePath(kind, (name + ".dae").c_str(), model);
    if (model.empty() || !Misc::isExistFile(model.c_str())) return;
    soundWhen(GameAppIF::appAddModelItem(kind, model.c_str()));
}

// Reloads the terrain texture pictures: a slot from 0 to 3 reloads that one, a negative slot
// reloads all four, and a slot above 3 matches none.
void GameAppWindowController::updateEditTerrainTableView(int slot) {
    for (int i = 0; i < 4; ++i) {
        if (slot >= 0 && slot != i) continue;
        const char *file = GameAppIF::appGetEditTerrainTextureFile(i);
        if (!file || !*file) continue;
        Glib::RefPtr<Gdk::Pixbuf> image;
        try {
            // Scales the picture to fit within 48 by 48 pixels and keeps its proportions, so a 96
            // by 48 image becomes 48 by 24. A file that cannot be read raises a Glib::Error; the
            // slot then keeps its present picture and the loop goes on.
            image = Gdk::Pixbuf::create_from_file(file, 48, 48, true);
        } catch (const Glib::Error &) {
            continue;
        }
        auto &button = dynamic_cast<Gtk::Button &>(_outlets.editTabTerrainThumbnail[i]->widget());
        // Gtk::manage hands the image over to the button that takes it in, so it needs no delete
        // here.
        auto *picture = Gtk::manage(new Gtk::Image(image));
        button.set_image(*picture);
        // GTK may hide images on buttons depending on the desktop's settings; this shows the
        // picture regardless.
        button.set_always_show_image(true);
    }
}

void GameAppWindowController::updateEditTerrainMode(int code) {
    // Indexed by the terrain mode. Modes 0 and 1 share the move button, which is why the clearing
    // loop can start at 1 and still reach each button once.
    CNSButton *tools[] = {_outlets.editTabTerrainMode_moveble,  _outlets.editTabTerrainMode_moveble,
                          _outlets.editTabTerrainMode_bump,     _outlets.editTabTerrainMode_dent,
                          _outlets.editTabTerrainMode_dig,      _outlets.editTabTerrainMode_bump_max,
                          _outlets.editTabTerrainMode_dent_min};
    for (int i = 1; i < 7; ++i) tools[i]->setBackgroundImageName(nullptr);
    // All highlights have been cleared by now, so a code outside 0 to 6 leaves no tool marked.
    if (code >= 0 && code <= 6) tools[code]->setBackgroundImageName("icon_button_selected_background.png");
}

void GameAppWindowController::updateEditTerrainSliders() {
    // The ranges the facade maps the sliders' ratios onto.
    struct Slider {
        CNSSlider *slider;
        float value, least, most;
    };
    const Slider sliders[] = {
        {_outlets.editTerrainBrushSlider, GameAppIF::appGetEditTerrainBrushRadius(), 1.0f, 30.0f},
        {_outlets.editTerrainHeightStepSlider, GameAppIF::appGetEditTerrainHeightStep(), 1.0f / 255.0f, 10.0f / 255.0f},
    };
    for (const Slider &s : sliders) {
        // No editable terrain (0): the slider stays where it is.
        if (!s.slider || !(s.value > 0.0f)) continue;
        // The reverse of the engine's mapping: a brush radius of 15.5 gives (15.5 - 1) / (30 - 1)
        // = 0.5, which on a slider from 0 to 100 is position 50. Clamping keeps a value outside
        // the range at the slider's end.
        const double ratio = std::clamp((s.value - s.least) / (s.most - s.least), 0.0f, 1.0f);
        const double low = s.slider->minValue(), high = s.slider->maxValue();
        const double position = low + (high - low) * ratio;
        // A slider the player has just moved already stands there.
        if (std::fabs(position - s.slider->doubleValue()) > (high - low) * 1e-4) s.slider->setDoubleValue(position);
    }
}

void GameAppWindowController::updateToucheMoveButtons() {
    const bool touchMove = GameAppIF::appIsTouchMoveMode();
    for (CNSButton *button : {_outlets.editToucheMoveButton, _outlets.playToucheMoveButton}) {
        const char *image = touchMove ? "icon_button_hand_01.png" : "icon_button_world_rotate_01.png";
        // Skips a button that is absent or already shows both the right state and the right image.
        // This refresh runs on each selection change, so unchanged buttons are not set again.
        if (!button || (button->state() == touchMove && button->backgroundImageName() == image)) continue;
        button->setBackgroundImageName(image);
        button->setState(touchMove);
    }
}

// Reads the current state from the engine and brings the controls of both columns in line with it.
// It runs after selection changes, view changes and area switches, and can be repeated freely
// because it takes its values from the engine instead of toggling anything.
void GameAppWindowController::updateControl() {
    updateToucheMoveButtons();
    updatePlayControls();
    // Kind 0 is a track, the one kind that can carry a bridge, truss or tunnel; with anything else
    // selected, or nothing, those buttons are disabled. Flipping has its own test because it does
    // not depend on this kind alone.
    const bool track = GameAppIF::appGetSelectedItemKind() == 0;
    _outlets.editFlipButton->setEnabled(GameAppIF::appCanFlipSelectedItem());
    _outlets.editTrackBridgeButton->setEnabled(track);
    _outlets.editTrackTrussButton->setEnabled(track);
    _outlets.editTrackTunnelButton->setEnabled(track);
    _outlets.editTrackTunnelButton->widget().set_visible(false);
    updateEditTerrainMode(GameAppIF::appGetEditTerrainMode());
    updateEditTerrainSliders();
    if (_lightingViewController) _lightingViewController->updateSliderValue();
}
