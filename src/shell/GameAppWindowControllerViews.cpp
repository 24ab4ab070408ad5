// The main window's contents as the controller builds them: the menu bar
// and its actions, the 3D view, and the side column with the play area and
// the edit area (its tabs, pages and terrain tools).
#include "shell/GameAppWindowController.h"

#include "shell/AppFileViewWindowController.h"
#include "shell/CNSButton.h"
#include "shell/CNSThumbnailViewController.h"
#include "shell/ControlSpeedViewController.h"
#include "shell/LightingViewController.h"
#include "shell/Misc.h"
#include "shell/CNSSegmentedControl.h"
#include "shell/CNSSlider.h"
#include "shell/GameAppButton.h"
#include "shell/GameAppGLLayerView.h"
#include "shell/GameAppPreferencePanelViewController.h"
#include "shell/HelpViewWindowController.h"
#include "shell/ShellScheduler.h"
#include "shell/ShellText.h"

#include "game/facade/GameAppIF.h"

#include <algorithm>

namespace {

using C = GameAppWindowController;

// One line of a menu. action is the bare method name; buildMenu and installAccelerators put "win."
// before it. accelerator is a GTK key string such as "<Control>n", or null for an item without a
// shortcut.
struct MenuItem {
    const char *action; // null: a new section
    const char *title;
    const char *accelerator;
};

// A top-level menu: its title on the bar and its items in the order shown, with section breaks
// among them.
struct MenuEntry {
    const char *title;
    std::vector<MenuItem> items;
};

// The one table behind both the menu model and the shortcuts, built on the first call and kept for
// the life of the program. Each action name here must also be in actionTable(): GTK finds an
// action by its name alone, so an item whose name has no match shows greyed out and does nothing.
const std::vector<MenuEntry> &menus() {
    static const std::vector<MenuEntry> table = {
        {ShellText::Key("File"),
         {{"doNewFile", ShellText::Key("New"), "<Control>n"},
          {"doOpenFile", ShellText::Key("Open…"), "<Control>o"},
          {"doOpenSample", ShellText::Key("Open Sample…"), nullptr},
          {nullptr, nullptr, nullptr},
          {"doSaveFile", ShellText::Key("Save"), "<Control>s"},
          {"doSaveAsFile", ShellText::Key("Save As…"), "<Shift><Control>s"},
          {"doSaveThumbnail", ShellText::Key("Save Thumbnail…"), nullptr},
          {nullptr, nullptr, nullptr},
          {"doImportItem", ShellText::Key("Import Item…"), nullptr},
          {"doExportItem", ShellText::Key("Export Item…"), nullptr},
          {nullptr, nullptr, nullptr},
          {"doClose", ShellText::Key("Close"), "<Control>w"},
          {"doQuit", ShellText::Key("Quit"), "<Control>q"}}},
        {ShellText::Key("Edit"),
         {{"doUndoFile", ShellText::Key("Undo"), "<Control>z"},
          {"doRedoFile", ShellText::Key("Redo"), "<Shift><Control>z"},
          {nullptr, nullptr, nullptr},
          {"doCut", ShellText::Key("Cut"), "<Control>x"},
          {"doCopy", ShellText::Key("Copy"), "<Control>c"},
          {"doPaste", ShellText::Key("Paste"), "<Control>v"},
          {"doDelete", ShellText::Key("Delete"), "Delete"},
          {nullptr, nullptr, nullptr},
          {"doPreference", ShellText::Key("Preferences…"), "<Control>comma"}}},
        {ShellText::Key("Help"),
         {{"doAbout", ShellText::Key("About Tinplate"), nullptr},
          {"doHelp", ShellText::Key("Tinplate Help"), "F1"}}},
    };
    return table;
}

// The track pieces of the track page: piece type and title.
struct Piece {
    // The number set as the button's tag, by which the shared action method can tell the pieces
    // apart. It does not follow the position in the table: "Lap counter" stands second among the
    // track pieces but carries 7.
    int tag;
    const char *title;
};
// Table order is button order, filled in lines of three: the 17 pieces take six lines, the last
// with two. An entry can be moved freely as long as it keeps its tag.
const Piece kTrackPieces[] = {
    {0, ShellText::Key("Straight")},      {7, ShellText::Key("Lap counter")},  {8, ShellText::Key("Crossing")},
    {1, ShellText::Key("Curve 90°")},     {10, ShellText::Key("Curve 60°")},   {11, ShellText::Key("Curve 45°")},
    {12, ShellText::Key("Curve 30°")},    {13, ShellText::Key("Arc 90°")},     {14, ShellText::Key("Arc 60°")},
    {15, ShellText::Key("Arc 45°")},      {16, ShellText::Key("Arc 30°")},     {9, ShellText::Key("Guard rail")},
    {5, ShellText::Key("S curve")},       {6, ShellText::Key("Small S curve")}, {4, ShellText::Key("Spline")},
    {2, ShellText::Key("Loop")},          {3, ShellText::Key("Twist")},
};
// Two ranges of tags, 0 to 2 and 100 to 102, go to the same method, doAddSwitchItem, so a new
// entry must not repeat a number from either range.
const Piece kSwitches[] = {
    {0, ShellText::Key("Switch")},        {1, ShellText::Key("Stopper")},      {2, ShellText::Key("Stopper 2")},
    {100, ShellText::Key("Signal")},      {101, ShellText::Key("Level crossing")}, {102, ShellText::Key("Marker crossing")},
};
// Block and Figure are not in this table although they share its grid: they have action methods of
// their own and are added after these four.
const Piece kStructures[] = {
    {0, ShellText::Key("House")}, {1, ShellText::Key("Building")}, {2, ShellText::Key("Tree")}, {3, ShellText::Key("Shape")},
};
const Piece kTrains[] = {
    {0, ShellText::Key("Locomotive")},
    {1, ShellText::Key("Car")},
};

} // namespace

// Owns what the window shows, except the 3D view and the panels loaded in awakeFromNib. The raw
// pointers here and those that buildSideColumn puts in _outlets point at objects owned by this
// struct, so they are good only as long as it lives. Members are destroyed in reverse order of
// declaration: the button and slider wrappers go before the boxes their widgets were packed in.
struct GameAppWindowController::Widgets {
    Gtk::Box column{Gtk::ORIENTATION_VERTICAL, 0};
    Gtk::Box row{Gtk::ORIENTATION_HORIZONTAL, 0};
    Gtk::ScrolledWindow sideScroll;
    Gtk::Box side{Gtk::ORIENTATION_VERTICAL, 0};
    Glib::RefPtr<Gio::Menu> menu;
    Glib::RefPtr<Gio::SimpleActionGroup> actions;
    std::unique_ptr<Gtk::MenuBar> menuBar;
    // Plain widgets created through make(). The wrapper classes below have lists of their own
    // because they are not held as Gtk::Widget; their GTK part is reached through widget().
    std::vector<std::unique_ptr<Gtk::Widget>> owned;
    std::vector<std::unique_ptr<CNSButton>> buttons;
    std::vector<std::unique_ptr<GameAppButton>> pressButtons;
    std::vector<std::unique_ptr<CNSSlider>> sliders;
    std::unique_ptr<CNSSegmentedControl> tabs;
    // The first row of buttons of each area: panels open below it.
    Gtk::Widget *playTopRow = nullptr, *editTopRow = nullptr;
    Gtk::InfoBar *infoBar = nullptr;
    Gtk::Label *infoLabel = nullptr;
    // The play area and the edit area's rows and tab pages: each asks for
    // the width of the widest, shown or not, so the column keeps one width
    // whatever the area and tab (see holdColumnWidth).
    std::vector<Gtk::Widget *> sameWidth;

    // Creates a widget that lives as long as this struct and returns a plain pointer to it. The
    // pointer stays good when the list grows, since only the unique_ptr moves and not the widget.
    // Callers must not delete it.
    template <class T, class... A> T *make(A &&...args) {
        auto widget = std::make_unique<T>(std::forward<A>(args)...);
        T *raw = widget.get();
        owned.push_back(std::move(widget));
        return raw;
    }
};

namespace {
// The controller constructed last, or null once that one is destroyed.
GameAppWindowController *s_liveController = nullptr;
} // namespace

GameAppWindowController *GameAppWindowController::liveController() { return s_liveController; }

// The order matters. buildMenu creates _widgets and the menu bar, which buildSideColumn then packs
// into the window while it fills _outlets. awakeFromNib comes last because it puts its panels into
// those outlets and measures the finished column. updateGameInfoView(1) therefore runs before the
// three panel controllers are loaded.
GameAppWindowController::GameAppWindowController(Gtk::Window &window, GameAppGLLayerView *layerView)
    : _window(window), glLayerView(layerView) {
    buildMenu();
    buildSideColumn();
    updateGameInfoView(1);
    GameAppIF::appSetEventCallback(&GameAppWindowController::eventCallback);
    s_liveController = this;
    awakeFromNib();
}

GameAppWindowController::~GameAppWindowController() {
    // If another controller has been constructed since, the live pointer and the event callback
    // belong to that one, and clearing them here would cut it off from the game's events.
    if (s_liveController == this) {
        s_liveController = nullptr;
        GameAppIF::appSetEventCallback(nullptr);
    }
    // The window's contents go with the controller.
    if (_widgets) _window.remove();
}

// Joins each action name to the method it runs. buildMenu makes one action per entry, and the
// names must be spelled as in menus(). An entry may stand here without a menu item, but a menu
// item does not work without its entry.
const std::vector<GameAppWindowController::ActionEntry> &GameAppWindowController::actionTable() {
    static const std::vector<ActionEntry> table = {
        {"doNewFile", &C::doNewFile},       {"doOpenFile", &C::doOpenFile},
        {"doOpenSample", &C::doOpenSample}, {"doSaveFile", &C::doSaveFile},
        {"doSaveAsFile", &C::doSaveAsFile}, {"doSaveThumbnail", &C::doSaveThumbnail},
        {"doImportItem", &C::doImportItem}, {"doExportItem", &C::doExportItem},
        {"doClose", &C::doClose},           {"doQuit", &C::doQuit},
        {"doUndoFile", &C::doUndoFile},     {"doRedoFile", &C::doRedoFile},
        {"doCut", &C::doCut},               {"doCopy", &C::doCopy},
        {"doPaste", &C::doPaste},           {"doDelete", &C::doDelete},
        {"doPreference", &C::doPreference}, {"doAbout", &C::doAbout},
        {"doHelp", &C::doHelp},
    };
    return table;
}

Gtk::Widget &GameAppWindowController::menuBar() { return *_widgets->menuBar; }

// Gives an empty reference if the menu has not been built, so a caller should check the result
// before using it.
Glib::RefPtr<Gio::SimpleActionGroup> GameAppWindowController::actionGroup() {
    return _widgets ? _widgets->actions : Glib::RefPtr<Gio::SimpleActionGroup>();
}

// Registers the classes that can be loaded by name. awakeFromNib asks for three of them, the
// thumbnail, speed and lighting controllers, and leaves out one that comes back null.
void GameAppWindowController::registerNibs() {
    GameAppPreferencePanelViewController::registerNib();
    CNSThumbnailViewController::registerNib();
    ControlSpeedViewController::registerNib();
    LightingViewController::registerNib();
    AppFileViewWindowController::registerNib();
}

// Turns actionTable() into a group of actions and menus() into a menu model, then makes the menu
// bar from the model. It also creates _widgets, so it has to run before anything else that touches
// the widgets.
void GameAppWindowController::buildMenu() {
    _widgets = std::make_unique<Widgets>();
    _widgets->actions = Gio::SimpleActionGroup::create();
    for (const ActionEntry &entry : actionTable()) {
        // The pointer to the method is copied so that the closure carries its own value. perform()
        // is told that the sender is a menu item, where the buttons pass themselves and with that
        // their tag.
        const Action method = entry.method;
        _widgets->actions->add_action(entry.name, [this, method] { perform(method, ActionSender::menuItem()); });
    }
    // The group's prefix must agree with the "win." put before the names below: the entry
    // "doSaveFile" is reached as "win.doSaveFile", from the menu and from its shortcut alike.
    _window.insert_action_group("win", _widgets->actions);
    _widgets->menu = Gio::Menu::create();
    for (const MenuEntry &entry : menus()) {
        auto submenu = Gio::Menu::create();
        auto section = Gio::Menu::create();
        for (const MenuItem &item : entry.items) {
            // A null action closes the section gathered so far and begins a new one; GTK draws a
            // separator between sections. The File menu's three breaks give four sections.
            if (!item.action) {
                submenu->append_section(section);
                section = Gio::Menu::create();
                continue;
            }
            section->append(ShellText::Localized(item.title), std::string("win.") + item.action);
        }
        // The last section has no break after it, so it is added here. Without this line Close and
        // Quit would be missing from the File menu, and Help, which has no breaks, would be empty.
        submenu->append_section(section);
        _widgets->menu->append_submenu(ShellText::Localized(entry.title), submenu);
    }
    _widgets->menuBar = std::make_unique<Gtk::MenuBar>(_widgets->menu);
}

// Shortcuts belong to the application and not to the window, so this does nothing until the window
// has been added to one. Call it after that; calling it again only sets the same keys once more.
void GameAppWindowController::installAccelerators() {
    Glib::RefPtr<Gtk::Application> application = _window.get_application();
    if (!application) return;
    for (const MenuEntry &entry : menus())
        for (const MenuItem &item : entry.items)
            if (item.action && item.accelerator)
                application->set_accel_for_action(std::string("win.") + item.action, item.accelerator);
}

// Builds the window from the outside in: menu bar, 3D view, scrolling side column, then the play
// area and the edit area inside the column. The local helpers below create a control, pack it,
// hand its ownership to Widgets and connect it to perform(). The window's event handlers are
// connected last, when the widgets they lead to exist.
void GameAppWindowController::buildSideColumn() {
    Widgets &w = *_widgets;
    // Adds a button that runs an action method with itself as the sender. The tag tells apart
    // buttons that share a method; the others keep 0. The title goes to CNSButton as the key,
    // while pressButton and label call Localized themselves.
    auto button = [&](Gtk::Container &into, const char *title, Action action, int tag = 0,
                      CNSButton::Kind kind = CNSButton::kPushButton) {
        auto made = std::make_unique<CNSButton>(title, kind);
        made->setTag(tag);
        made->setAction([this, action](CNSButton &sender) { perform(action, ActionSender::of(sender)); });
        into.add(made->widget());
        CNSButton *raw = made.get();
        w.buttons.push_back(std::move(made));
        return raw;
    };
    // The same for a GameAppButton, which is given no title when it is made. The label is set on
    // the GTK button inside it, and the cast by reference throws std::bad_cast if its widget is
    // not a Gtk::Button.
    auto pressButton = [&](Gtk::Container &into, const char *title, Action action, int tag) {
        auto made = std::make_unique<GameAppButton>();
        made->setTag(tag);
        made->setAction([this, action](GameAppButton &sender) { perform(action, ActionSender::of(sender)); });
        auto &gtkButton = dynamic_cast<Gtk::Button &>(made->widget());
        gtkButton.set_label(ShellText::Localized(title));
        into.add(made->widget());
        GameAppButton *raw = made.get();
        w.pressButtons.push_back(std::move(made));
        return raw;
    };
    auto label = [&](Gtk::Box &into, const char *title) {
        auto *text = w.make<Gtk::Label>(ShellText::Localized(title));
        text->set_xalign(0);
        text->set_margin_top(6);
        into.pack_start(*text, Gtk::PACK_SHRINK);
    };
    // Equal cells, three to a line. Minimum and maximum are both 3 so that the number of columns
    // does not change with the width; a wider column only widens the cells. Selection is off
    // because the cells hold buttons and are not choices themselves.
    auto grid = [&](Gtk::Box &into) {
        auto *box = w.make<Gtk::FlowBox>();
        box->set_selection_mode(Gtk::SELECTION_NONE);
        box->set_max_children_per_line(3);
        box->set_min_children_per_line(3);
        box->set_homogeneous(true);
        into.pack_start(*box, Gtk::PACK_SHRINK);
        return box;
    };
    auto page = [&](Gtk::Box &into) {
        auto *box = w.make<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
        into.pack_start(*box, Gtk::PACK_SHRINK);
        return box;
    };

    // The window: menu bar over the 3D view and the side column.
    w.column.pack_start(*w.menuBar, Gtk::PACK_SHRINK);
    if (glLayerView) {
        w.row.pack_start(glLayerView->widget(), Gtk::PACK_EXPAND_WIDGET);
        // After the view has passed its new size to the drawing layer.
        std::weak_ptr<void> owner = alive();
        glLayerView->widget().signal_size_allocate().connect(
            [this, owner](Gtk::Allocation &allocation) {
                if (!owner.lock()) return;
                // GTK also allocates when nothing has changed in size, for instance after a new
                // layout of the window. Only a new width or height goes on to windowDidResize; a
                // change of position alone does not.
                if (allocation.get_width() == _viewAllocation[0] && allocation.get_height() == _viewAllocation[1])
                    return;
                _viewAllocation[0] = allocation.get_width();
                _viewAllocation[1] = allocation.get_height();
                windowDidResize();
            },
            true);
    }
    // With no scrolling sideways the column has to be as wide as its contents ask, which is why
    // holdColumnWidth can set its width through the members. Only the height can be cut off and
    // scrolled.
    w.sideScroll.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    // A column taller than the window shows a scroll bar of its own beside
    // the buttons: an overlay indicator, hidden until the pointer moves over
    // it, left the cut-off rows looking like the column's end.
    w.sideScroll.set_overlay_scrolling(false);
    _outlets.sideScroll = &w.sideScroll;
    // A lower limit for the width; -1 leaves the height to the window.
    w.sideScroll.set_size_request(270, -1);
    w.side.set_border_width(6);
    // The panels float over the whole side column, in either area (inside
    // the scroller, where their layer lets the pointer through to the
    // buttons except on the panels themselves).
    auto *overlay = w.make<Gtk::Overlay>();
    overlay->add(w.side);
    w.sideScroll.add(*overlay);
    _outlets.playPanels = w.make<Gtk::Fixed>();
    overlay->add_overlay(*_outlets.playPanels);
    overlay->set_overlay_pass_through(*_outlets.playPanels, true);
    // Messages that go by themselves show at the foot of the column.
    w.infoBar = w.make<Gtk::InfoBar>();
    w.infoBar->set_message_type(Gtk::MESSAGE_INFO);
    w.infoBar->set_valign(Gtk::ALIGN_END);
    // Its inner boxes ask to expand: the column keeps its width all the same.
    w.infoBar->set_hexpand(false);
    w.infoLabel = w.make<Gtk::Label>();
    w.infoLabel->set_line_wrap(true);
    w.infoLabel->set_max_width_chars(24);
    w.infoLabel->set_xalign(0);
    dynamic_cast<Gtk::Container *>(w.infoBar->get_content_area())->add(*w.infoLabel);
    overlay->add_overlay(*w.infoBar);
    overlay->set_overlay_pass_through(*w.infoBar, true);
    // Without a 3D view the column is the row's only child and takes all the width; beside a view
    // it takes just what it asks for and leaves the rest to the view.
    w.row.pack_start(w.sideScroll, glLayerView ? Gtk::PACK_SHRINK : Gtk::PACK_EXPAND_WIDGET);
    w.column.pack_start(w.row, Gtk::PACK_EXPAND_WIDGET);

    // The play area.
    _outlets.playView = w.make<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 0);
    w.side.pack_start(*_outlets.playView, Gtk::PACK_EXPAND_WIDGET);
    auto *play = w.make<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
    _outlets.playView->pack_start(*play, Gtk::PACK_EXPAND_WIDGET);
    {
        Gtk::FlowBox *row = grid(*play);
        w.playTopRow = row;
        // This Edit button and the Play button of the edit area run the same method, doBack, with
        // the same tag. The method has to tell from the controller's state which way to go.
        button(*row, ShellText::Key("Edit"), &C::doBack);
        button(*row, ShellText::Key("View"), &C::doView);
        _outlets.playToucheMoveButton = button(*row, ShellText::Key("Hand"), &C::doToucheMove, 0, CNSButton::kCheckBox);
        _outlets.playChangeTrainButton = button(*row, ShellText::Key("Next train"), &C::doChangeTrain);
        button(*row, ShellText::Key("Light"), &C::doLight);
        button(*row, ShellText::Key("Preferences"), &C::doPreference);
        button(*row, ShellText::Key("Help"), &C::doHelp);
        label(*play, ShellText::Key("Layout"));
        Gtk::FlowBox *files = grid(*play);
        button(*files, ShellText::Key("New"), &C::doNewFile);
        button(*files, ShellText::Key("Open"), &C::doOpenFile);
        button(*files, ShellText::Key("Samples"), &C::doOpenSample);
        button(*files, ShellText::Key("Save"), &C::doSaveFile);
        // An empty place for the speed control, which awakeFromNib puts in.
        _outlets.playControlSpeedBaseView = w.make<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 0);
        play->pack_start(*_outlets.playControlSpeedBaseView, Gtk::PACK_SHRINK);
    }

    // The edit area.
    _outlets.editView = w.make<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
    w.side.pack_start(*_outlets.editView, Gtk::PACK_EXPAND_WIDGET);
    Gtk::Box &edit = *_outlets.editView;
    {
        Gtk::FlowBox *row = grid(edit);
        w.editTopRow = row;
        button(*row, ShellText::Key("Play"), &C::doBack);
        _outlets.editUndoButton = button(*row, ShellText::Key("Undo"), &C::doUndoFile);
        _outlets.editRedoButton = button(*row, ShellText::Key("Redo"), &C::doRedoFile);
        button(*row, ShellText::Key("Rotate"), &C::doRotate);
        button(*row, ShellText::Key("Duplicate"), &C::doDuplicate);
        _outlets.editFlipButton = button(*row, ShellText::Key("Flip"), &C::doFlip, 0);
        button(*row, ShellText::Key("Remove"), &C::doRemove);
        button(*row, ShellText::Key("View"), &C::doView);
        _outlets.editToucheMoveButton = button(*row, ShellText::Key("Hand"), &C::doToucheMove, 0, CNSButton::kCheckBox);
    }
    w.tabs = std::make_unique<CNSSegmentedControl>(std::vector<std::string>{
        ShellText::Key("Track"), ShellText::Key("Structure"), ShellText::Key("Train"), ShellText::Key("Terrain")});
    // _outlets only borrows the control; w.tabs owns it.
    _outlets.editTabSegment = w.tabs.get();
    w.tabs->setAction([this](CNSSegmentedControl &sender) { perform(&C::doEditTab, ActionSender::of(sender)); });
    w.tabs->widget().set_margin_top(6);
    edit.pack_start(w.tabs->widget(), Gtk::PACK_SHRINK);

    _outlets.editTabTrackView = page(edit);
    {
        Gtk::FlowBox *pieces = grid(*_outlets.editTabTrackView);
        // One button per table entry, all with the same method, so adding a piece to the table is
        // enough to get its button here.
        for (const Piece &piece : kTrackPieces) button(*pieces, piece.title, &C::doAddTrackItem, piece.tag);
        label(*_outlets.editTabTrackView, ShellText::Key("Switches"));
        Gtk::FlowBox *switches = grid(*_outlets.editTabTrackView);
        for (const Piece &piece : kSwitches) button(*switches, piece.title, &C::doAddSwitchItem, piece.tag);
        label(*_outlets.editTabTrackView, ShellText::Key("Accessories"));
        Gtk::FlowBox *accessories = grid(*_outlets.editTabTrackView);
        _outlets.editTrackBridgeButton = button(*accessories, ShellText::Key("Bridge"), &C::doBridge);
        _outlets.editTrackTrussButton = button(*accessories, ShellText::Key("Truss"), &C::doTrussBridge);
        _outlets.editTrackTunnelButton = button(*accessories, ShellText::Key("Tunnel"), &C::doTunnel);
        button(*accessories, ShellText::Key("Ground"), &C::doGroundTexture);
        button(*accessories, ShellText::Key("Sky"), &C::doSkyboxTexture);
    }
    _outlets.editTabStructureView = page(edit);
    {
        Gtk::FlowBox *structures = grid(*_outlets.editTabStructureView);
        for (const Piece &piece : kStructures) button(*structures, piece.title, &C::doAddStructureItem, piece.tag);
        button(*structures, ShellText::Key("Block"), &C::doAddBlockItem);
        button(*structures, ShellText::Key("Figure"), &C::doAddCharacterItem);
    }
    _outlets.editTabTrainView = page(edit);
    {
        Gtk::FlowBox *trains = grid(*_outlets.editTabTrainView);
        for (const Piece &piece : kTrains) button(*trains, piece.title, &C::doAddTrainItem, piece.tag);
    }
    // A box of its own beside the tab pages, empty until awakeFromNib packs the picture list into
    // it.
    _outlets.editThumbnailView = page(edit);
    // The pictures' scroller asks for all the height there is; the page
    // keeps it right below the buttons instead of centred in the spare room.
    _outlets.editThumbnailView->set_vexpand(false);
    _outlets.editTabTerrainView = page(edit);
    {
        Gtk::Box &terrain = *_outlets.editTabTerrainView;
        label(terrain, ShellText::Key("Tools"));
        Gtk::FlowBox *tools = grid(terrain);
        // The six tools share doEditTerrainMode and differ by tags 1 to 6. Each button is also
        // kept in _outlets so that the controller can reach it later.
        _outlets.editTabTerrainMode_moveble = button(*tools, ShellText::Key("Move"), &C::doEditTerrainMode, 1);
        _outlets.editTabTerrainMode_bump = button(*tools, ShellText::Key("Bump"), &C::doEditTerrainMode, 2);
        _outlets.editTabTerrainMode_dent = button(*tools, ShellText::Key("Dent"), &C::doEditTerrainMode, 3);
        _outlets.editTabTerrainMode_dig = button(*tools, ShellText::Key("Dig"), &C::doEditTerrainMode, 4);
        _outlets.editTabTerrainMode_bump_max = button(*tools, ShellText::Key("Bump max"), &C::doEditTerrainMode, 5);
        _outlets.editTabTerrainMode_dent_min = button(*tools, ShellText::Key("Dent min"), &C::doEditTerrainMode, 6);
        // Both sliders run from 0 to 100 and share one method, which can tell them apart by the
        // tag: 1 for the brush size, 2 for the height step. The label is packed first so that it
        // stands above its slider.
        auto slider = [&](const char *title, int tag) {
            label(terrain, title);
            auto made = std::make_unique<CNSSlider>(0, 100);
            made->setTag(tag);
            made->setAction([this](CNSSlider &sender) { perform(&C::doEditTerrainSlider, ActionSender::of(sender)); });
            terrain.pack_start(made->widget(), Gtk::PACK_SHRINK);
            CNSSlider *raw = made.get();
            w.sliders.push_back(std::move(made));
            return raw;
        };
        _outlets.editTerrainBrushSlider = slider(ShellText::Key("Brush size"), 1);
        _outlets.editTerrainHeightStepSlider = slider(ShellText::Key("Height step"), 2);
        Gtk::FlowBox *height = grid(terrain);
        // Raise and Lower are GameAppButtons, unlike their neighbour Wire frame. They share one
        // method and carry the tags 2 and 3.
        _outlets.editTerrainRaiseButton = pressButton(*height, ShellText::Key("Raise"), &C::doEditTerrainHight, 2);
        _outlets.editTerrainLowerButton = pressButton(*height, ShellText::Key("Lower"), &C::doEditTerrainHight, 3);
        button(*height, ShellText::Key("Wire frame"), &C::doChangeEditTerrainWireFrame);
        label(terrain, ShellText::Key("Textures"));
        Gtk::FlowBox *textures = grid(terrain);
        const char *slots[] = {ShellText::Key("Layer 1"), ShellText::Key("Layer 2"), ShellText::Key("Layer 3"),
                               ShellText::Key("Water")};
        // The index serves as place in the outlet array, as tag and as number of the title, so the
        // order of slots must not change by itself: Layer 1 to Layer 3 are 0 to 2 and Water is 3.
        for (int i = 0; i < 4; ++i)
            _outlets.editTabTerrainThumbnail[i] = button(*textures, slots[i], &C::doEditTerrainTexture, i);
        Gtk::FlowBox *fit = grid(terrain);
        // One method does both fits: tag 1 cuts and tag 0 fills.
        button(*fit, ShellText::Key("Cut to track"), &C::doAdjustEditTerrainTrack, 1);
        button(*fit, ShellText::Key("Fill to track"), &C::doAdjustEditTerrainTrack, 0);
        button(*fit, ShellText::Key("Clear"), &C::doClearEditTerrain);
    }
    // Filled only now because the outlets must all be set: holdColumnWidth uses each entry without
    // a check for null. A new page or row of the column belongs in this list too, or it can change
    // the width when it is shown.
    w.sameWidth = {_outlets.playView,          w.editTopRow,
                   &w.tabs->widget(),          _outlets.editTabTrackView,
                   _outlets.editTabStructureView, _outlets.editTabTrainView,
                   _outlets.editThumbnailView, _outlets.editTabTerrainView};
    _window.add(w.column);
    w.column.show_all();
    // Set after show_all, which has just made everything visible once. From here on a show_all
    // from outside passes over both areas and the message bar, so it cannot bring back one that
    // the controller has hidden.
    _outlets.editView->set_no_show_all(true);
    _outlets.playView->set_no_show_all(true);
    w.infoBar->hide();
    w.infoBar->set_no_show_all(true);

    // The window's own events: closing asks the guard, arrows drive trains,
    // becoming active refreshes title and controls. The window may outlive
    // the controller (and is no longer active when it goes): each handler
    // first asks whether the controller still lives.
    std::weak_ptr<void> owner = alive();
    // True stops the close and false lets it go on, so the guard's answer is turned round. Once
    // the controller is gone the result is false and the window closes in the usual way. The last
    // argument connects the handler ahead of the default one.
    _window.signal_delete_event().connect(
        [this, owner](GdkEventAny *) { return owner.lock() && !windowShouldClose(); }, false);
    _window.signal_hide().connect([this, owner] {
        if (owner.lock()) windowWillClose();
    });
    _window.signal_screen_changed().connect([this, owner](const Glib::RefPtr<Gdk::Screen> &) {
        if (owner.lock()) windowDidChangeScreen();
    });
    // A shortcut is checked as it arrives: the menu's states are brought up
    // to date before the window looks for the action of a key (an undo just
    // after an edit must not meet the state of the moment before it).
    _window.signal_key_press_event().connect(
        [this, owner](GdkEventKey *event) {
            if (!owner.lock()) return false;
            validateMenuItems();
            return keyDown(event->keyval);
        },
        false);
    _window.signal_key_release_event().connect(
        [this, owner](GdkEventKey *event) { return owner.lock() && keyUp(event->keyval); }, false);
    // Fires on gaining and on losing the focus. Title and controls are refreshed only on gaining
    // it, the menu's states both times.
    _window.property_is_active().signal_changed().connect([this, owner] {
        if (!owner.lock()) return;
        if (_window.is_active()) windowDidBecomeMain();
        validateMenuItems();
    });
}

// Shows a message at the foot of the column; a new one replaces the text of the one before.
void GameAppWindowController::showInfoMessage(const std::string &text) {
    Widgets &w = *_widgets;
    w.infoLabel->set_text(text);
    w.infoBar->show();
    // The message goes 4 s after the last one came.
    const int serial = ++_infoMessageSerial;
    ShellScheduler::shared().after(
        4.0,
        [this, serial] {
            if (serial == _infoMessageSerial) _widgets->infoBar->hide();
        },
        alive());
}

// The text on show, or an empty string when the bar is hidden. The label keeps its old text after
// hiding, so visibility has to be asked first.
std::string GameAppWindowController::infoMessage() const {
    return _widgets && _widgets->infoBar->get_visible() ? std::string(_widgets->infoLabel->get_text()) : std::string();
}

// Finds the height at which a floating panel should begin: just below the first row of buttons of
// the area on show, measured in the coordinates of playPanels. State 2 picks the edit area's row,
// any other state the play area's.
int GameAppWindowController::panelTopEdge() {
    Gtk::Widget *row = _gameInfoViewState == 2 ? _widgets->editTopRow : _widgets->playTopRow;
    int x = 0, y = 0;
    // Positions mean something only for realized widgets with a common window. Until then the
    // answer is 0, the top of the column, so a caller that wants the real place must ask again
    // later.
    if (!row || !row->get_realized() || !_outlets.playPanels->get_realized() ||
        !row->translate_coordinates(*_outlets.playPanels, 0, row->get_allocated_height(), x, y))
        return 0;
    // Leaves 4 pixels below the row: a lower edge at 90 gives 94. A negative result is raised to
    // 0.
    return std::max(0, y + 4);
}

// Loads the three panel controllers and puts their views into the places buildSideColumn left for
// them, then starts the regular refresh. One that is already there is not loaded again, and one
// that fails to load leaves its place empty.
void GameAppWindowController::awakeFromNib() {
    std::weak_ptr<void> owner = alive();
    if (!_editThumbnailViewController) {
        _editThumbnailViewController = Misc::loadObjFromNibNamed<CNSThumbnailViewController>(
            "CNSThumbnailViewController", "CNSThumbnailViewController");
        if (_editThumbnailViewController) {
            _outlets.editThumbnailView->pack_start(_editThumbnailViewController->view(), Gtk::PACK_SHRINK);
            _editThumbnailViewController->view().show_all();
            // The callback holds a weak owner, so a picture chosen after the controller has gone
            // does nothing. The menu is brought up to date at once because the choice can change
            // what is allowed.
            _editThumbnailViewController->setCallback([this, owner](const std::string &path) {
                if (!owner.lock()) return;
                callbackSelectThumbnailFile(path);
                validateMenuItems();
            });
        }
    }
    if (!_playControlSpeedViewController) {
        _playControlSpeedViewController = Misc::loadObjFromNibNamed<ControlSpeedViewController>(
            "ControlSpeedViewController", "ControlSpeedViewController");
        if (_playControlSpeedViewController) {
            _outlets.playControlSpeedBaseView->pack_start(_playControlSpeedViewController->view(), Gtk::PACK_SHRINK);
            _playControlSpeedViewController->view().show_all();
            _playControlSpeedViewController->startUpdateTimer();
        }
    }
    if (!_lightingViewController) {
        _lightingViewController =
            Misc::loadObjFromNibNamed<LightingViewController>("LightingViewController", "LightingViewController");
        if (_lightingViewController) {
            // The lighting panel sits in the floating layer and starts hidden; put() has to come
            // first so that the view has its place there.
            _outlets.playPanels->put(_lightingViewController->view(), 0, 0);
            _lightingViewController->showView(false, nullptr);
        }
    }
    // Twice a second the controls are matched to the game, whose state can change without any
    // button here being pressed. alive() ties the timer to the controller, as the closure itself
    // holds a bare this.
    ShellScheduler::shared().every(
        0.5,
        [this] {
            validateMenuItems();
            updatePlayControls();
            // A game event's camera sets Hand as a view type does.
            updateToucheMoveButtons();
            // A new or opened layout brings a terrain with its own brush.
            updateEditTerrainSliders();
        },
        alive());
    // Sets the menu's states now instead of leaving them to the timer, then fixes the width, which
    // has to wait until the panels above are packed.
    validateMenuItems();
    holdColumnWidth();
}

// Gives all members of sameWidth the natural width of the widest. With natural widths of 250, 310
// and 280 each one ends up asking for 310, so changing tab or area does not move the edge of the
// 3D view.
void GameAppWindowController::holdColumnWidth() {
    // Measured with the panels in place; a hidden widget is measured all
    // the same when asked directly.
    int widest = 0;
    for (Gtk::Widget *member : _widgets->sameWidth) {
        // Clears the width set by an earlier call. Left in place, it would count in the new
        // measurement and the column could grow but not shrink again.
        member->set_size_request(-1, -1);
        int least = 0, natural = 0;
        member->get_preferred_width(least, natural);
        widest = std::max(widest, natural);
    }
    // A second pass, since the widest is known only after all have been measured.
    for (Gtk::Widget *member : _widgets->sameWidth) member->set_size_request(widest, -1);
}
