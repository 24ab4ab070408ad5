// The controller of the one main window: documents (new, open, save, save
// as, the save-changes guard, close and quit, title, item files, thumbnails,
// about, help), the play and edit areas beside the 3D view, the edit tabs,
// terrain tools and accessory buttons kept in step with the engine, every
// editing, view, train and game action, the arrow keys, the menu bar and its
// validation, and the engine's event hook. Delayed follow-ups all run through
// the shell's scheduler on the media clock.
#pragma once

#include "game/base/GameAppIFCodes.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Gtk {
class Box;
class Fixed;
class MessageDialog;
class ScrolledWindow;
class Widget;
class Window;
}
namespace Gio {
class Menu;
class SimpleActionGroup;
}
namespace Glib {
template <class T> class RefPtr;
}
class CNSButton;
class CNSSegmentedControl;
class CNSSlider;
class AppFileViewWindowController;
class CNSThumbnailViewController;
class ControlSpeedViewController;
class GameAppButton;
class LightingViewController;
class GameAppGLLayerView;
class GameAppPreferencePanelViewController;
class HelpViewWindowController;
class GLES2Node;

// Who sent an action: a menu item (or a key), a button, a slider or a
// segmented control, with the control's tag and value.
struct ActionSender {
    enum Kind { kMenuItem, kButton, kSlider, kSegmentedControl };
    Kind kind = kMenuItem;
    int tag = 0;
    bool highlighted = false; // a press-and-release button while pressed
    double value = 0.0, minValue = 0.0, maxValue = 1.0;
    int selectedSegment = -1;

    static ActionSender menuItem() { return ActionSender(); }
    static ActionSender button(int tag, bool highlighted = false);
    static ActionSender slider(int tag, double value, double minValue, double maxValue);
    static ActionSender segment(int selected);
    static ActionSender of(const CNSButton &button);
    static ActionSender of(const GameAppButton &button);
    static ActionSender of(const CNSSlider &slider);
    static ActionSender of(const CNSSegmentedControl &control);
};

class GameAppWindowController {
public:
    using Action = void (GameAppWindowController::*)(const ActionSender &);
    // The action methods by name, in menu order (the names of the window's actions).
    struct ActionEntry {
        const char *name;
        Action method;
    };
    static const std::vector<ActionEntry> &actionTable();

    // Alert answers: the buttons in their order, and Escape or closing.
    enum { kAlertFirstButton = 1000, kAlertSecondButton = 1001, kAlertThirdButton = 1002 };

    // The controls of the two areas (owned by the controller).
    struct Outlets {
        Gtk::Box *editView = nullptr, *playView = nullptr;
        Gtk::Fixed *playPanels = nullptr; // the panels of the play area
        Gtk::ScrolledWindow *sideScroll = nullptr; // the side column's scroller
        CNSSegmentedControl *editTabSegment = nullptr;
        Gtk::Box *editTabTrainView = nullptr, *editTabTrackView = nullptr, *editTabStructureView = nullptr,
                 *editTabTerrainView = nullptr;
        Gtk::Box *editThumbnailView = nullptr;
        CNSButton *editTabTerrainMode_moveble = nullptr, *editTabTerrainMode_dig = nullptr,
                  *editTabTerrainMode_dent = nullptr, *editTabTerrainMode_bump = nullptr,
                  *editTabTerrainMode_bump_max = nullptr, *editTabTerrainMode_dent_min = nullptr;
        CNSButton *editTabTerrainThumbnail[4] = {nullptr, nullptr, nullptr, nullptr};
        CNSSlider *editTerrainBrushSlider = nullptr, *editTerrainHeightStepSlider = nullptr;
        GameAppButton *editTerrainRaiseButton = nullptr, *editTerrainLowerButton = nullptr;
        CNSButton *editToucheMoveButton = nullptr, *playToucheMoveButton = nullptr;
        CNSButton *editTrackBridgeButton = nullptr, *editTrackTrussButton = nullptr, *editTrackTunnelButton = nullptr;
        Gtk::Box *playControlSpeedBaseView = nullptr;
        CNSButton *playChangeTrainButton = nullptr;
        CNSButton *editUndoButton = nullptr, *editRedoButton = nullptr;
        CNSButton *editFlipButton = nullptr;
    };

    // The key-state record, cleared on every key press.
    struct KeyDownBool {
        uint32_t up = 0, down = 0, rotateleft = 0, rotateright = 0, stepleft = 0, stepright = 0, run = 0, jump = 0,
                 standup = 0, crouchdown = 0;
        uint32_t custom_action[16] = {};
    };

    // Builds the window's contents (menu bar, the 3D view when given, the
    // side column), installs the event hook and loads the panels.
    GameAppWindowController(Gtk::Window &window, GameAppGLLayerView *glLayerView);
    ~GameAppWindowController();
    GameAppWindowController(const GameAppWindowController &) = delete;
    GameAppWindowController &operator=(const GameAppWindowController &) = delete;

    // The live controller (main thread), or null.
    static GameAppWindowController *liveController();
    // Registers the window builders of the controller's panels.
    static void registerNibs();
    // Folders: Documents ("" when unknown) and the facade's sample folder.
    static std::string getDocumentsDirPath();
    static std::string getSampleDirPath();

    Gtk::Window &window() { return _window; }
    // Raises the window, then the windows shown for it (alerts, dialogs,
    // the file list and their own alerts) above it.
    void presentWindow();
    const Outlets &outlets() const { return _outlets; }
    Gtk::Widget &menuBar();
    Glib::RefPtr<Gio::SimpleActionGroup> actionGroup();
    // Keyboard shortcuts of the menu items, on the application.
    void installAccelerators();
    // What quitApp does (default: quit the running application).
    void setQuitHandler(std::function<void()> handler) { _quitHandler = std::move(handler); }
    int gameInfoViewState() const { return _gameInfoViewState; }

    // Runs an action as the user would: the action, then menu validation.
    void perform(Action action, const ActionSender &sender);
    void perform(const std::string &actionName, const ActionSender &sender = ActionSender::menuItem());

    // ---- documents ----
    void doNewFile(const ActionSender &sender);
    void doOpenFile(const ActionSender &sender);
    void doOpenSample(const ActionSender &sender);
    void doSaveFile(const ActionSender &sender);
    void doSaveAsFile(const ActionSender &sender);
    void doClose(const ActionSender &sender);
    void doQuit(const ActionSender &sender);
    bool windowShouldClose();
    bool confirmCloseWindow();
    void quitApp();
    void newFile();
    void openSampleFileList();
    void openDocumentsFileList();
    void openFileListWindow(int segment);
    void callbackOpenFile(const std::string &path);
    // Queues the open and, once the engine answered, notes the layout or
    // says that it could not be opened (the layout shown stays as it was).
    void openFile(const std::string &path);
    // Steps 5 to 7 of an open that the engine took: title, preferences,
    // thumbnail and recent documents (also for the layout opened at start).
    void noteOpenedFile(const std::string &path);
    // A layout file was deleted: it is no longer remembered nor recent, and
    // when it was the open layout's, the layout stays shown, untitled and
    // modified.
    void forgetDeletedLayout(const std::string &path);
    // The start-up open: `path` was handed to the engine with `ticket`;
    // `unopenable` names a launch file or remembered layout passed over as
    // no file. A layout that cannot open is named in one alert and
    // `fallback` (what a plain start opens, for a launch file) opens in its
    // place, else the first-start sample.
    void noteStartupDocument(const std::string &path, int ticket, const std::string &unopenable,
                             const std::string &fallback = std::string());
    // Queues the save; `followUp` runs after a save that succeeded (never
    // after a failed one), at least 2.0 s after the request.
    void saveFile(const std::string &path, bool showMessage, std::function<void()> followUp);
    // `afterThumbnail` runs once the saved layout's thumbnail is written (or
    // none is taken).
    void callbackSaveFile(const std::string &path, bool showMessage, std::function<void()> afterThumbnail = nullptr);
    void messageSaveFile(const std::string &path, std::function<void()> completion);
    // The in-window message shown now ("" when none); it goes by itself.
    std::string infoMessage() const;
    // The save-changes guard: runs the command at once when the layout is
    // unmodified, else asks Save, Discard or Cancel.
    void checkSaveFileWithMessage(std::function<void()> command);
    // Queues the thumbnail of a saved or opened layout; its capture ticket,
    // 0 when none is taken.
    int callbackSaveThumbnail(const std::string &path);
    std::string getSaveAsFileName();
    // The file the save-as dialog saves for a typed name.
    std::string saveAsFilePath(const std::string &typedName);
    void setWindowTitleFilePath(const char *path);
    void setWindowTitleCStr(const char *title);
    void windowDidBecomeMain();
    void doExportItem(const ActionSender &sender);
    void callbackExportItem(const std::string &path);
    void doImportItem(const ActionSender &sender);
    void callbackImportItem(const std::string &path);
    void doSaveThumbnail(const ActionSender &sender);
    void doScreenshot(const ActionSender &sender);
    void callbackScreenShot(const std::string &path);
    void doPageSetup(const ActionSender &) {}
    void doPrint(const ActionSender &) {}
    // The open dialog for layouts, starting in the sample folder (0), the
    // Documents folder (1) or neither; a chosen layout is opened.
    void openFilePanel(int segment);
    // Prints the image file through the print dialog; a file inside the
    // temporary folder is removed once the printing has ended.
    void callbackPrintImage(const char *path);
    void doAbout(const ActionSender &sender);
    // What the about box shows, in the user's language.
    struct AboutContent {
        std::string title, programName, version, comments, copyright;
        std::string logoIconName; // the icon theme's name, or "" when the logo is a file
        std::string logoFile;     // the logo read from the build tree, or ""
    };
    static AboutContent aboutContent();
    void doHelp(const ActionSender &sender);
    HelpViewWindowController *helpWindow() const { return _help.get(); }
    static void moveCenterWindow(Gtk::Window &window, Gtk::Window *parent);

    // ---- areas, tabs and panels ----
    void updateViewSize(bool flag);
    // The 3D view's size changes: each change passes the size on at once;
    // once the size has held still for kResizeSettleSeconds, the renderer
    // remakes its frame buffers at it (the end of a live resize).
    void windowDidResize();
    void windowDidEndLiveResize();
    // The window closes or moves to another screen: nothing to do for either.
    void windowWillClose() {}
    void windowDidChangeScreen() {}
    // The menus come whole from the action table: nothing to add at launch.
    void setupAppMenu() {}
    static constexpr double kResizeSettleSeconds = 0.2;
    void updateControl();
    // Why a layout could not be saved at that path, as the player can mend it.
    static std::string saveFailureReason(const std::string &path);
    // The play controls that follow the layout: "Next train" and the speed
    // slider (also every half second, as an opened layout lands).
    void updatePlayControls();
    // Both Hand boxes show the mode the next drag in the view uses.
    void updateToucheMoveButtons();
    bool validateUserInterfaceItem(const std::string &actionName);
    // Applies validateUserInterfaceItem to every action of the menu bar.
    void validateMenuItems();
    bool isActionEnabled(const std::string &actionName);
    bool isMainWindow();
    // Arrow keys (GDK key values) drive the train; Escape closes the open
    // panels. True when the key was taken.
    bool keyDown(unsigned keyval);
    // Hides the lighting and preferences panels; true when one was open.
    bool closeOpenPanels();
    bool keyUp(unsigned keyval);
    const KeyDownBool &keyState() const { return keyDownBool_touchedFlg; }
    void doMenu(const ActionSender &sender);
    void doPlayGame(const ActionSender &sender);
    void doEdit(const ActionSender &sender);
    void doBack(const ActionSender &sender);
    void doEditTab(const ActionSender &sender);
    void doView(const ActionSender &sender);
    void doToucheMove(const ActionSender &sender);
    void doLight(const ActionSender &sender);
    void doPreference(const ActionSender &sender);
    void doChangeTrain(const ActionSender &sender);
    // Where a panel opened at the top stands: below the first row of
    // buttons of the area shown, so the button that opened it stays free.
    int panelTopEdge();
    GameAppPreferencePanelViewController *preferencePanel() const { return _preferencePanelViewController.get(); }
    LightingViewController *lightingPanel() const { return _lightingViewController.get(); }
    ControlSpeedViewController *speedPanel() const { return _playControlSpeedViewController.get(); }
    CNSThumbnailViewController *thumbnailBrowser() const { return _editThumbnailViewController.get(); }
    // The layout file list last opened (null before the first).
    AppFileViewWindowController *fileListWindow() const { return _fileListWindowController.get(); }

    // ---- editing ----
    void doUndoFile(const ActionSender &sender);
    void doRedoFile(const ActionSender &sender);
    void doCut(const ActionSender &sender);
    void doCopy(const ActionSender &sender);
    void doPaste(const ActionSender &sender);
    void doDelete(const ActionSender &sender);
    void doRemove(const ActionSender &sender);
    void doRotate(const ActionSender &sender);
    void doDuplicate(const ActionSender &sender);
    void doFlip(const ActionSender &sender);
    void doBridge(const ActionSender &sender);
    void doTrussBridge(const ActionSender &sender);
    void doTunnel(const ActionSender &sender);
    void doGroundTexture(const ActionSender &sender);
    void doSkyboxTexture(const ActionSender &sender);
    void doAddBlockItem(const ActionSender &sender);
    void doAddStructureItem(const ActionSender &sender);
    void doAddTrackItem(const ActionSender &sender);
    void doAddTrainItem(const ActionSender &sender);
    void doAddSwitchItem(const ActionSender &sender);
    void doAddTerrainItem(const ActionSender &sender);
    void doAddCharacterItem(const ActionSender &sender);

    // ---- terrain ----
    void doEditTerrainMode(const ActionSender &sender);
    void doEditTerrainSlider(const ActionSender &sender);
    void doEditTerrainHight(const ActionSender &sender);
    void doEditTerrainTexture(const ActionSender &sender);
    void doChangeEditTerrainWireFrame(const ActionSender &sender);
    void doAdjustEditTerrainTrack(const ActionSender &sender);
    void doClearEditTerrain(const ActionSender &sender);
    // The height codes passed to the terrain so far (newest last).
    const std::vector<int> &terrainHeightCodes() const { return _terrainHeightCodes; }

    // ---- trains and games ----
    void doUserControl(const ActionSender &sender);
    void doGameControl(const ActionSender &sender);
    // The last train command sent: code, value and the facade's answer.
    struct UserControlNote {
        GameAppUserControl code{};
        float value = 0.0f;
        bool accepted = false;
    };
    const UserControlNote &lastUserControl() const { return _lastUserControl; }

    // ---- refreshes ----
    // Shows the area and sets the engine's mode for it.
    void updateGameInfoView(int area);
    // Sets the engine's mode for the area at once and shows the area with
    // the first picture drawn in that mode (Edit and Play).
    void switchGameInfoView(int area);
    void updateEditTabView(int segment);
    void updateEditThumbnailTableView(int kind);
    void updateEditTerrainTableView(int slot);
    void updateEditTerrainMode(int code);
    // The brush size and height step sliders stand where the terrain's brush is.
    void updateEditTerrainSliders();
    void callbackSelectThumbnailFile(const std::string &path);

    // The engine's event hook (any thread): posts the refresh, never waits.
    static int eventCallback(unsigned int code, GLES2Node *node, void *data);

private:
    struct Widgets;
    void buildMenu();
    void buildSideColumn();
    void awakeFromNib();
    // Gives the side column the width of its widest area or tab.
    void holdColumnWidth();
    void playButtonSound(const ActionSender &sender);
    bool sendUserControl(GameAppUserControl code, float value);
    // A modal alert on the window with the buttons in order; the answer is
    // the button's index, or -1 for Escape or closing.
    Gtk::MessageDialog *showAlert(const std::string &message, const std::vector<const char *> &buttons,
                                  std::function<void(int)> answer, Gtk::Widget *accessory = nullptr);
    void alertCouldNotOpen(const std::string &path);
    // The answer of an open that took its file but left parts of it out.
    static constexpr int kOpenedInPart = 2;
    // Names the file and what its open left out.
    void alertReadInPart(const std::string &path);
    // Opens the first of the candidates not tried yet that the engine takes;
    // a new layout when none does.
    void openStartupFallback(std::vector<std::string> candidates, std::vector<std::string> tried);
    // Looks at a facade ticket every 0.1 s until it is answered (a ticket 0
    // answers -1 at once).
    void waitForTicket(int ticket, int (*result)(int), std::function<void(int)> answered);
    // Runs the work once a frame has drawn what `drawn` asks about (the
    // layout the engine put in place last, the requests queued so far),
    // looking about once a frame.
    void waitForDrawn(std::function<bool()> drawn, std::function<void()> work);
    void waitForLayoutDrawn(std::function<void()> work);
    // The area's side column, and the engine's side of it.
    void showGameInfoArea(int area);
    void enterGameInfoArea(int area);
    // Areas asked for so far: a column still waiting for its picture is not
    // shown once another was asked for.
    uint64_t _areasAsked = 0;
    // Whether the New or Open numbered so is still the latest one shown; if
    // so it becomes the one shown.
    bool takeLayoutShown(uint64_t number);
    uint64_t _layoutsAsked = 0;
    uint64_t _layoutShown = 0;
    static constexpr double kLayoutDrawnPollSeconds = 1.0 / 60.0;
    void alertCouldNotImport(const std::string &path);
    void waitForThumbnail(int ticket, uint64_t frames, int idlePolls, std::function<void()> work);
    std::weak_ptr<void> alive() const { return _alive; }
    void showInfoMessage(const std::string &text);

    Gtk::Window &_window;
    GameAppGLLayerView *glLayerView = nullptr; // the 3D view, not owned
    Outlets _outlets;
    KeyDownBool keyDownBool_touchedFlg;
    int _gameInfoViewState = -1;
    std::shared_ptr<CNSThumbnailViewController> _editThumbnailViewController;
    std::shared_ptr<ControlSpeedViewController> _playControlSpeedViewController;
    std::shared_ptr<LightingViewController> _lightingViewController;
    std::shared_ptr<GameAppPreferencePanelViewController> _preferencePanelViewController;
    std::shared_ptr<AppFileViewWindowController> _fileListWindowController;
    std::unique_ptr<HelpViewWindowController> _help;
    std::unique_ptr<Widgets> _widgets;
    std::function<void()> _quitHandler;
    std::vector<int> _terrainHeightCodes;
    UserControlNote _lastUserControl;
    // The 3D view's last allocated size, and the resizes seen so far.
    int _viewAllocation[2] = {0, 0};
    uint64_t _resizeCount = 0;
    int _infoMessageSerial = 0;
    // Work queued for later runs only while the controller lives.
    std::shared_ptr<int> _alive = std::make_shared<int>(0);
};
