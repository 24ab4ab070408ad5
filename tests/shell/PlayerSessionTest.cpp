// A player's session in the real window, with input through the X server:
// round_01 at start, the lighting panel, help from F1 in both areas, track,
// house, block and figure added in the edit area, the wheel, Undo, Save As,
// quit; then a second start that reopens the layout from the file list.
// The two starts run in two processes of their own over one home folder.
// Also the bridge sample with a locomotive added on a clicked piece, and what
// the window says about changes and undo after an undo and after a save.
#include "core/CFileUtil.h"
#include "shell/DocumentTestSupport.h"
#include "shell/ShellTestSupport.h"
#include "shell/ShellWindowFixture.h"

#include "shell/AppFileViewWindowController.h"
#include "shell/CNSButton.h"
#include "shell/CNSSlider.h"
#include "shell/CNSView.h"
#include "shell/ControlSpeedViewController.h"
#include "shell/GameAppDelegate.h"
#include "shell/GameAppGLLayer.h"
#include "shell/GameAppGLLayerView.h"
#include "shell/GameAppPreferencePanelViewController.h"
#include "shell/GameAppWindowController.h"
#include "shell/HelpViewWindowController.h"
#include "shell/LightingViewController.h"
#include "shell/ShellScheduler.h"
#include "shell/SpeedMaterView.h"
#include "shell/Misc.h"

#include "game/render/GameAppBPRenderer.h"
#include "geometry/CGLESGeometryPath.h"
#include "game/world/GameAppBPWorld.h"
#include "game/structures/GameAppBlockNode.h"
#include "game/structures/GameAppCharacterNode.h"
#include "game/document/GameAppDocument.h"
#include "game/facade/GameAppIF.h"
#include "game/base/GameAppResourseManager.h"
#include "game/structures/GameAppStructureNode.h"
#include "game/track/GameAppSwitchNode.h"
#include "game/track/GameAppTrackNode.h"
#include "game/track/GameAppTrackNodeExtend.h"
#include "game/trains/GameAppTrainNode.h"
#include "game/terrain/GameAppVTFTerrainNode.h"
#include "platform/Platform.h"
#include "railway/BPRailwayTrack.h"
#include "railway/BPRailwayTrain.h"
#include "scene/GLES2Node.h"
#include "scene/GLES2World.h"
#include "support/LogCapture.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <thread>
#include <vector>

namespace player_session_test {

namespace {

constexpr const char *kTestName = "PlayerSession.PlaysEditsSavesAndReopens";

// The session's window, smaller than the first window's 1550 x 800: its 3D
// view of about 650 x 580 beside the side column has room for the lighting
// panel to be dragged about in it.
constexpr int kWindowWidth = 1100;
constexpr int kWindowHeight = 600;
// About the least width the side column leaves the window (a 3D view of
// some 340 x 580): for the sessions that read the window's state and none of
// its pixels, each frame costs half as much as in the wide window.
constexpr int kNarrowWindowWidth = 800;

// One start of the program: the delegate's window with the real 3D view, on
// a pinned media clock that moves a thirtieth of a second per drawn frame.
class Session {
public:
    explicit Session(int windowWidth = kWindowWidth) {
        _application = Gtk::Application::create("org.tinplate.PlayerSession", Gio::APPLICATION_NON_UNIQUE);
        _application->register_application();
        Platform::SetMediaTime(_now);
        GameAppDelegate::registerNibs();
        _delegate.emplace();
        _delegate->applicationDidFinishLaunching();
        _application->add_window(*_delegate->window());
        controller().installAccelerators();
        controller().setQuitHandler([this] { ++quits; });
        _delegate->window()->move(0, 0);
        // The session's checks follow the view's size, and each of its
        // frames costs less than half as much in software GL as one of the
        // first window (ShellFirstFrame draws a 1280 x 800 view).
        _delegate->window()->resize(windowWidth, kWindowHeight);
    }
    ~Session() {
        _delegate.reset();
        ShellTestSupport::PumpPending();
        Platform::ResetMediaTime();
    }

    GameAppWindowController &controller() { return *_delegate->windowController(); }
    Gtk::Window &window() { return *_delegate->window(); }
    GameAppGLLayer &layer() { return *_delegate->glLayerView()->layer(); }
    Gtk::Widget &view() { return _delegate->glLayerView()->widget(); }
    Display *display() { return gdk_x11_display_get_xdisplay(window().get_display()->gobj()); }

    bool started() {
        return ShellTestSupport::PumpUntil([&] { return layer().isRunning() && window().get_mapped(); }) &&
               frames(3);
    }
    // Draws that many frames, moving the media clock with each.
    bool frames(int count) {
        for (int i = 0; i < count; ++i) {
            _now += 1.0 / 30.0;
            Platform::SetMediaTime(_now);
            const uint64_t next = layer().frameCount() + 1;
            if (!ShellTestSupport::PumpUntil([&] { return layer().frameCount() >= next; })) return false;
        }
        return true;
    }
    bool run(double seconds) { return frames(static_cast<int>(seconds * 30.0)); }
    // Lets that much media time pass for the window alone, a tenth of a
    // second at a time, while the engine's frame is held.
    bool whileHeld(double seconds) {
        for (int i = 0; i < static_cast<int>(seconds * 10.0); ++i) {
            _now += 0.1;
            Platform::SetMediaTime(_now);
            ShellTestSupport::PumpPending();
            ShellScheduler::shared().runDue();
        }
        return true;
    }
    // Lets that much media time pass in frames a tenth of a second apart:
    // for waits on the shell's timers alone, which run on the media clock.
    bool wait(double seconds) {
        for (int i = 0; i < static_cast<int>(seconds * 10.0); ++i) {
            _now += 0.1;
            Platform::SetMediaTime(_now);
            const uint64_t next = layer().frameCount() + 1;
            if (!ShellTestSupport::PumpUntil([&] { return layer().frameCount() >= next; })) return false;
        }
        return true;
    }
    // Frames until the condition holds (at most `seconds` of media time).
    bool runUntil(const std::function<bool()> &done, double seconds = 10.0) {
        for (int i = 0; i < static_cast<int>(seconds * 30.0); ++i) {
            if (done()) return true;
            if (!frames(1)) return false;
        }
        return done();
    }

    // The screen point of a widget's point.
    void screenPoint(Gtk::Widget &widget, int x, int y, int &sx, int &sy) {
        Gtk::Widget *top = widget.get_toplevel();
        int tx = 0, ty = 0;
        widget.translate_coordinates(*top, x, y, tx, ty);
        int ox = 0, oy = 0;
        top->get_window()->get_origin(ox, oy);
        sx = ox + tx;
        sy = oy + ty;
    }
    void pointerTo(Gtk::Widget &widget, int x, int y) {
        int sx, sy;
        screenPoint(widget, x, y, sx, sy);
        XTestFakeMotionEvent(display(), -1, sx, sy, CurrentTime);
        XFlush(display());
    }
    void press(bool down) {
        XTestFakeButtonEvent(display(), 1, down ? True : False, CurrentTime);
        XFlush(display());
    }
    // A click in the middle of a widget once GTK has laid it out on the
    // screen (a column that has just come is not placed yet).
    bool click(Gtk::Widget &widget) {
        if (!ShellTestSupport::PumpUntil(
                [&] { return widget.get_is_drawable() && widget.get_allocated_width() > 1; }))
            return false;
        pointerTo(widget, widget.get_allocated_width() / 2, widget.get_allocated_height() / 2);
        press(true);
        press(false);
        return frames(3);
    }
    bool key(KeySym symbol) {
        const KeyCode code = XKeysymToKeycode(display(), symbol);
        XTestFakeKeyEvent(display(), code, True, CurrentTime);
        XTestFakeKeyEvent(display(), code, False, CurrentTime);
        XFlush(display());
        return frames(3);
    }
    // A key pressed with modifiers held, as a shortcut arrives.
    bool chord(std::initializer_list<KeySym> modifiers, KeySym symbol, int frameCount) {
        for (KeySym m : modifiers) XTestFakeKeyEvent(display(), XKeysymToKeycode(display(), m), True, CurrentTime);
        const KeyCode code = XKeysymToKeycode(display(), symbol);
        XTestFakeKeyEvent(display(), code, True, CurrentTime);
        XTestFakeKeyEvent(display(), code, False, CurrentTime);
        for (KeySym m : modifiers) XTestFakeKeyEvent(display(), XKeysymToKeycode(display(), m), False, CurrentTime);
        XFlush(display());
        return frames(frameCount);
    }
    // The engine's mode and the side column are those of the area (1 play, 2 edit).
    bool areaShown(int area) {
        const GameAppWindowController::Outlets &o = controller().outlets();
        return GameAppIF::appIsEditMode() == (area == 2) && (area == 2 ? o.editView : o.playView)->get_visible();
    }
    bool activate() {
        window().present();
        return ShellTestSupport::PumpUntil([&] { return window().is_active(); });
    }

    // What X shows of the whole window (RGB, top row first), also written
    // to the test output folder.
    std::vector<uint8_t> picture(const std::string &name) { return pictureOf(window(), name); }
    // The same of another window (an alert).
    std::vector<uint8_t> pictureOf(Gtk::Window &shown, const std::string &name) {
        GdkWindow *gdkWindow = shown.get_window()->gobj();
        Display *x = gdk_x11_display_get_xdisplay(gdk_window_get_display(gdkWindow));
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(x, gdk_x11_window_get_xid(gdkWindow), &attributes)) return {};
        XImage *image = XGetImage(x, gdk_x11_window_get_xid(gdkWindow), 0, 0, attributes.width, attributes.height,
                                  AllPlanes, ZPixmap);
        if (!image) return {};
        std::vector<uint8_t> rgb(static_cast<size_t>(attributes.width) * attributes.height * 3);
        for (int j = 0; j < attributes.height; ++j)
            for (int i = 0; i < attributes.width; ++i) {
                const unsigned long p = XGetPixel(image, i, j);
                uint8_t *o = &rgb[(static_cast<size_t>(j) * attributes.width + i) * 3];
                o[0] = (p >> 16) & 0xff;
                o[1] = (p >> 8) & 0xff;
                o[2] = p & 0xff;
            }
        XDestroyImage(image);
        WriteTestPng(name, rgb, attributes.width, attributes.height);
        return rgb;
    }

    int quits = 0;

private:
    Glib::RefPtr<Gtk::Application> _application;
    std::optional<GameAppDelegate> _delegate;
    double _now = 100.0;
};

// A home and configuration folder of the test's own, for one start.
struct ScratchHome {
    ScratchFolder folder;
    ScopedEnv home{"HOME", (folder.path() + "/home").c_str()};
    ScopedEnv config{"XDG_CONFIG_HOME", (folder.path() + "/config").c_str()};
};

// The button of that label in a widget tree, or null.
Gtk::Widget *findButton(Gtk::Widget &root, const std::string &label) {
    if (auto *button = dynamic_cast<Gtk::Button *>(&root); button && button->get_label() == label && button->is_visible())
        return button;
    if (auto *container = dynamic_cast<Gtk::Container *>(&root))
        for (Gtk::Widget *child : container->get_children())
            if (Gtk::Widget *found = findButton(*child, label)) return found;
    return nullptr;
}

template <class T> int countOf() {
    GameAppIF::WorldLock lock;
    GameAppBPWorld *world = GameAppIF::getWorld();
    int count = 0;
    if (world && world->getRootNode())
        for (GLES2Node *node : world->getRootNode()->getChildren())
            if (dynamic_cast<T *>(node)) ++count;
    return count;
}

size_t trackCount() {
    GameAppIF::WorldLock lock;
    return BPRailwayTrack::getTrackList().size();
}

GLES2Node *selectedNode() {
    GameAppIF::WorldLock lock;
    GameAppBPRenderer *renderer = GameAppIF::getRenderer();
    return renderer ? renderer->getSelectedNode() : nullptr;
}

std::string documentPath() {
    GameAppIF::WorldLock lock;
    const char *path = GameAppIF::appGetDocumentFilePath();
    return path ? path : "";
}

bool helpShown(GameAppWindowController &controller) {
    return controller.helpWindow() && controller.helpWindow()->window().get_visible();
}

// Where a world point is drawn in the view, in its points (y from the top).
bool viewPointOf(GLKVector3 point, float width, float height, int &x, int &y) {
    GameAppIF::WorldLock lock;
    GameAppBPRenderer *renderer = GameAppIF::getRenderer();
    if (!renderer) return false;
    const GLES2RendererCamera camera = renderer->getCamera();
    GLKMatrix4 projection, view;
    if (!renderer->getProjectionMatrix(camera, projection)) return false;
    renderer->getViewMatrix(camera, view);
    const GLKVector4 clip =
        GLKMatrix4MultiplyVector4(GLKMatrix4Multiply(projection, view), GLKVector4Make(point.x, point.y, point.z, 1));
    if (clip.w <= 0) return false;
    x = static_cast<int>((clip.x / clip.w * 0.5f + 0.5f) * width);
    y = static_cast<int>((0.5f - clip.y / clip.w * 0.5f) * height);
    return x >= 0 && y >= 0 && x < width && y < height;
}

// The horizontal footprint of a node's world bounds.
struct Footprint {
    float x0, x1, z0, z1;
};
Footprint footprintOf(GLES2Node *node) {
    GameAppIF::WorldLock lock;
    GLKVector3 centre{}, size{};
    node->getWorldBounds(&centre, &size);
    return {centre.x - size.x / 2, centre.x + size.x / 2, centre.z - size.z / 2, centre.z + size.z / 2};
}
bool overlap(const Footprint &a, const Footprint &b) {
    return a.x0 < b.x1 && b.x0 < a.x1 && a.z0 < b.z1 && b.z0 < a.z1;
}

// Where the current train stands, and whether there is one.
bool currentTrainPosition(GLKVector3 &out) {
    GameAppIF::WorldLock lock;
    GameAppTrainNode *train = GameAppTrainNode::getCurrentTrain();
    if (!train) return false;
    out = train->getPosition();
    return true;
}

// The current train's speed as the window reads it (play area only).
float shownSpeed() {
    float speed = 0.0f;
    return GameAppIF::appUserControl(GameAppUserControl::kCurrentSpeed, &speed) ? speed : 0.0f;
}

// The first start on the sample it opens, as soon as the window names it in
// its title: the engine has the layout open and the window has taken note.
void openFirstSample(Session &session) {
    ASSERT_TRUE(session.started());
    ASSERT_TRUE(session.runUntil([&] {
        return documentPath().find("round_01") != std::string::npos &&
               std::string(session.window().get_title()) == "round_01.tpe";
    })) << documentPath() << ", titled " << session.window().get_title();
}

// The first start's second of play on the sample it opens (the speed panel
// has read the trains by then).
void playFirstSample(Session &session) {
    ASSERT_NO_FATAL_FAILURE(openFirstSample(session));
    ASSERT_TRUE(session.run(1.0));
    ASSERT_NE(std::string::npos, documentPath().find("round_01")) << documentPath();
}

// The first sample opened, then the window's Edit button clicked.
void editFirstSample(Session &session) {
    ASSERT_NO_FATAL_FAILURE(openFirstSample(session));
    ASSERT_TRUE(session.activate());
    Gtk::Widget *edit = findButton(*session.controller().window().get_child(), "Edit");
    ASSERT_NE(nullptr, edit);
    ASSERT_TRUE(session.click(*edit));
    ASSERT_TRUE(session.runUntil([&] { return session.areaShown(2); }));
}

// The first sample in the edit area, changed by one Straight from the side
// column; *tracks is its count of pieces before.
void editFirstSampleAddingAStraight(Session &session, size_t *tracks) {
    ASSERT_NO_FATAL_FAILURE(editFirstSample(session));
    *tracks = trackCount();
    Gtk::Widget *straight = findButton(*session.controller().window().get_child(), "Straight");
    ASSERT_NE(nullptr, straight);
    ASSERT_TRUE(session.click(*straight));
    ASSERT_TRUE(session.runUntil([&] { return trackCount() == *tracks + 1 && GameAppIF::appIsDocumentModified(); }));
}

void firstStart() {
    Session session;
    ASSERT_NO_FATAL_FAILURE(playFirstSample(session));
    GameAppWindowController &controller = session.controller();
    Gtk::Widget &side = *controller.window().get_child();
    const size_t tracksAtStart = trackCount();

    // The lighting panel opens under its button and stays while the pointer crosses it.
    Gtk::Widget *light = findButton(side, "Light");
    ASSERT_NE(nullptr, light);
    session.picture("PlayerSession_Start.png");
    ASSERT_TRUE(session.click(*light));
    LightingViewController *lighting = controller.lightingPanel();
    ASSERT_TRUE(lighting && lighting->isVisibleView());
    CNSView &panel = lighting->panel();
    const int x0 = panel.frameX(), y0 = panel.frameY();
    session.picture("PlayerSession_LightingPanel.png");
    for (int tag = 0; tag < LightingViewController::kParameterCount; ++tag) {
        Gtk::Widget &slider = lighting->sliderWithTag(tag)->widget();
        for (int step = 0; step <= 4; ++step) {
            session.pointerTo(slider, slider.get_allocated_width() * step / 4, slider.get_allocated_height() / 2);
            ASSERT_TRUE(session.frames(1));
        }
    }
    EXPECT_TRUE(lighting->isVisibleView());
    EXPECT_EQ(x0, panel.frameX()) << "the pointer passing over moved nothing";
    EXPECT_EQ(y0, panel.frameY());
    // Held on its background, it follows the pointer.
    session.pointerTo(panel.widget(), panel.frameWidth() / 2, 4);
    session.press(true);
    ASSERT_TRUE(session.frames(1));
    session.pointerTo(panel.widget(), panel.frameWidth() / 2 - 20, 4 + 30);
    ASSERT_TRUE(session.frames(1));
    session.press(false);
    ASSERT_TRUE(session.frames(2));
    EXPECT_EQ(x0 - 20, panel.frameX());
    EXPECT_EQ(y0 + 30, panel.frameY());
    // One click on its button closes it.
    ASSERT_TRUE(session.click(*light));
    EXPECT_FALSE(lighting->isVisibleView());

    // F1 shows the help in the play area.
    ASSERT_TRUE(session.activate());
    ASSERT_TRUE(session.key(XK_F1));
    ASSERT_TRUE(ShellTestSupport::PumpUntil([&] { return helpShown(controller); })) << "help in the play area";
    controller.helpWindow()->window().hide();

    // The edit area: F1 again, and the preferences open there.
    Gtk::Widget *edit = findButton(side, "Edit");
    ASSERT_NE(nullptr, edit);
    ASSERT_TRUE(session.click(*edit));
    ASSERT_TRUE(session.runUntil([&] { return session.areaShown(2); }));
    ASSERT_EQ(2, controller.gameInfoViewState());
    ASSERT_TRUE(session.activate());
    ASSERT_TRUE(session.key(XK_F1));
    ASSERT_TRUE(ShellTestSupport::PumpUntil([&] { return helpShown(controller); })) << "help in the edit area";
    controller.helpWindow()->window().hide();
    ASSERT_TRUE(session.activate());
    controller.perform("doPreference");
    ASSERT_TRUE(session.frames(3));
    ASSERT_NE(nullptr, controller.preferencePanel());
    EXPECT_TRUE(controller.preferencePanel()->view().get_mapped()) << "the preferences show in the edit area";
    session.picture("PlayerSession_PreferencesInEdit.png");
    controller.perform("doPreference");
    ASSERT_TRUE(session.frames(2));
    EXPECT_FALSE(controller.preferencePanel()->isVisibleView());

    // A straight at the view centre, and a curve joined by its arrow.
    Gtk::Widget *straight = findButton(side, "Straight");
    ASSERT_NE(nullptr, straight);
    ASSERT_TRUE(session.click(*straight));
    ASSERT_TRUE(session.runUntil([&] { return trackCount() == tracksAtStart + 1; }));
    auto *piece = dynamic_cast<GameAppTrackNode *>(selectedNode());
    ASSERT_NE(nullptr, piece);
    ASSERT_TRUE(session.run(0.5)); // the arrows come with the piece's next refresh
    int ax = -1, ay = -1;
    {
        GLKVector3 centre{};
        float radius = 0;
        GameAppIF::WorldLock lock;
        GameAppTrackNode::GameAppTrackExtend *arrow = piece->getExtend(0, 2);
        ASSERT_NE(nullptr, arrow) << "the arrows of end 0";
        ASSERT_TRUE(arrow->getWorldBoundingSphere(&centre, &radius));
        ASSERT_TRUE(viewPointOf(centre, session.view().get_allocated_width(), session.view().get_allocated_height(),
                                ax, ay));
    }
    session.pointerTo(session.view(), ax, ay);
    session.press(true);
    session.press(false);
    ASSERT_TRUE(session.runUntil([&] { return trackCount() == tracksAtStart + 2; })) << "the arrow added a curve";
    ASSERT_TRUE(session.run(1.0));
    EXPECT_EQ(tracksAtStart + 2, trackCount()) << "the curve stays";
    {
        GameAppIF::WorldLock lock;
        EXPECT_TRUE(GLES2Object::isLiveObject(piece));
        EXPECT_TRUE(piece->isEndLinked(0) || piece->isEndLinked(1)) << "the curve is joined to the straight";
    }

    // The Structure tab: a house, a block and a figure, none inside another.
    Gtk::Widget *structureTab = findButton(side, "Structure");
    ASSERT_NE(nullptr, structureTab);
    ASSERT_TRUE(session.click(*structureTab));
    session.picture("PlayerSession_StructureTab.png");
    std::vector<GLES2Node *> added;
    for (const char *name : {"House", "Block", "Figure"}) {
        SCOPED_TRACE(name);
        Gtk::Widget *button = findButton(side, name);
        ASSERT_NE(nullptr, button);
        GLES2Node *before = selectedNode();
        ASSERT_TRUE(session.click(*button));
        ASSERT_TRUE(session.runUntil([&] { return selectedNode() != before && selectedNode() != nullptr; }));
        added.push_back(selectedNode());
    }
    ASSERT_TRUE(session.run(0.5));
    EXPECT_EQ(1, countOf<GameAppBlockNode>());
    EXPECT_EQ(1, countOf<GameAppCharacterNode>());
    for (size_t i = 0; i < added.size(); ++i)
        for (size_t j = i + 1; j < added.size(); ++j)
            EXPECT_FALSE(overlap(footprintOf(added[i]), footprintOf(added[j]))) << i << " and " << j;

    // A press on the figure takes it, and the pointer held down drags it.
    GLES2Node *figure = added.back();
    {
        GameAppIF::WorldLock lock;
        GameAppIF::getRenderer()->setSelectedNode(nullptr);
    }
    ASSERT_TRUE(session.frames(2));
    int fx = -1, fy = -1;
    GLKVector3 figureAt{};
    {
        GLKVector3 centre{}, size{};
        {
            GameAppIF::WorldLock lock;
            figure->getWorldBounds(&centre, &size);
            figureAt = figure->getPosition();
        }
        ASSERT_TRUE(viewPointOf(centre, session.view().get_allocated_width(), session.view().get_allocated_height(),
                                fx, fy));
    }
    session.pointerTo(session.view(), fx, fy);
    session.press(true);
    ASSERT_TRUE(session.frames(2));
    EXPECT_EQ(figure, selectedNode()) << "the press at (" << fx << ", " << fy << ") took the figure";
    for (int step = 1; step <= 6; ++step) {
        session.pointerTo(session.view(), fx + 8 * step, fy);
        ASSERT_TRUE(session.frames(1));
    }
    session.press(false);
    ASSERT_TRUE(session.frames(3));
    {
        GameAppIF::WorldLock lock;
        const GLKVector3 now = figure->getPosition();
        EXPECT_GT(std::hypot(now.x - figureAt.x, now.z - figureAt.z), 2.0f) << "the drag moved the figure";
    }
    EXPECT_EQ(figure, selectedNode()) << "still selected after the drag";
    session.picture("PlayerSession_FigureDragged.png");

    // The wheel, away from the player, brings the layout closer.
    {
        GameAppIF::WorldLock lock;
        GameAppIF::getRenderer()->setSelectedNode(nullptr);
    }
    // The window sees no selection once a frame has published it.
    ASSERT_TRUE(session.frames(2));
    const float zoom = GameAppIF::appGetZoomScale();
    session.pointerTo(session.view(), session.view().get_allocated_width() / 2, session.view().get_allocated_height() / 2);
    XTestFakeButtonEvent(session.display(), 4, True, CurrentTime);
    XTestFakeButtonEvent(session.display(), 4, False, CurrentTime);
    XFlush(session.display());
    ASSERT_TRUE(session.runUntil([&] { return GameAppIF::appGetZoomScale() != zoom; }));
    EXPECT_GT(GameAppIF::appGetZoomScale(), zoom) << "closer";

    // Undo puts the figure back where it was added, and once more takes it away.
    controller.perform("doUndoFile");
    ASSERT_TRUE(session.run(0.5));
    controller.perform("doUndoFile");
    ASSERT_TRUE(session.runUntil([] { return countOf<GameAppCharacterNode>() == 0; })) << "undone";

    // Save As under a name of the player's.
    const int viewWidth = session.view().get_allocated_width();
    controller.perform("doSaveAsFile");
    Gtk::MessageDialog *dialog = nullptr;
    for (Gtk::Window *top : Gtk::Window::list_toplevels())
        if (auto *d = dynamic_cast<Gtk::MessageDialog *>(top); d && d->get_visible()) dialog = d;
    ASSERT_NE(nullptr, dialog);
    for (Gtk::Widget *child : dialog->get_message_area()->get_children())
        if (auto *entry = dynamic_cast<Gtk::Entry *>(child)) entry->set_text("Session");
    dialog->response(GameAppWindowController::kAlertFirstButton);
    const std::string saved = Platform::DocumentsFolder() + "/Session.tpe";
    ASSERT_TRUE(session.runUntil([&] { return !controller.infoMessage().empty(); }));
    EXPECT_EQ("Saved file Session.tpe", controller.infoMessage());
    EXPECT_TRUE(Misc::isExistFile(saved.c_str()));
    ASSERT_TRUE(session.wait(3.0)); // the thumbnail is taken
    EXPECT_EQ("Saved file Session.tpe", controller.infoMessage()) << "still shown 3 s later";
    EXPECT_EQ(viewWidth, session.view().get_allocated_width()) << "the message leaves the 3D view as it was";
    session.picture("PlayerSession_Saved.png");

    controller.perform("doQuit");
    EXPECT_EQ(1, session.quits) << "saved: quitting asks nothing";
}

void secondStart() {
    Session session;
    ASSERT_TRUE(session.started());
    ASSERT_TRUE(session.run(1.0));
    GameAppWindowController &controller = session.controller();
    const std::string saved = Platform::DocumentsFolder() + "/Session.tpe";
    EXPECT_EQ(saved, documentPath()) << "the remembered layout opens at start";
    const size_t tracks = trackCount();
    const int structures = countOf<GameAppStructureNode>();

    // A new layout, then the saved one again from the list.
    controller.perform("doNewFile");
    ASSERT_TRUE(session.runUntil([] { return trackCount() == 0; }));
    ControlSpeedViewController *speed = controller.speedPanel();
    ASSERT_NE(nullptr, speed);
    speed->speedSliderView()->setDoubleValue(speed->speedSliderView()->minValue());
    controller.perform("doOpenFile");
    ASSERT_TRUE(session.frames(3));
    AppFileViewWindowController *list = controller.fileListWindow();
    ASSERT_TRUE(list && list->window().get_visible());
    ASSERT_TRUE(ShellTestSupport::PumpUntil([&] { return list->window().get_mapped(); }));
    int row = -1;
    for (int i = 0; i < list->numberOfRowsInTableView(); ++i)
        if (list->rowView(i) && list->rowView(i)->nameField().get_text() == "Session.tpe") row = i;
    ASSERT_GE(row, 0);
    Gtk::Widget &rowWidget = list->rowView(row)->widget();
    ASSERT_TRUE(session.frames(2));
    session.pointerTo(rowWidget, rowWidget.get_allocated_width() / 2, rowWidget.get_allocated_height() / 2);
    session.press(true);
    session.press(false);
    session.press(true);
    session.press(false);
    ASSERT_TRUE(session.runUntil([&] { return documentPath() == saved && trackCount() == tracks; }))
        << "the double-click opened the layout";
    ASSERT_TRUE(session.run(1.0));
    EXPECT_FALSE(list->window().get_visible());
    EXPECT_EQ(structures, countOf<GameAppStructureNode>());
    EXPECT_EQ(1, countOf<GameAppBlockNode>());
    EXPECT_EQ(1, controller.gameInfoViewState());

    // The play controls follow the layout's trains.
    float consists = 0;
    GameAppIF::appUserControl(GameAppUserControl::kConsistCount, &consists);
    EXPECT_EQ(consists > 1.0f, controller.outlets().playChangeTrainButton->isEnabled());
    CNSSlider &slider = *speed->speedSliderView();
    EXPECT_NEAR(slider.minValue() + 0.5 * (slider.maxValue() - slider.minValue()), slider.doubleValue(), 1e-3)
        << "the slider stands at the trains' speed ratio";
    session.picture("PlayerSession_Reopened.png");
}

} // namespace

TEST(PlayerSession, PlaysEditsSavesAndReopens) {
    if (!getenv("TINPLATE_SHELL_CHILD")) {
        // Both starts share one home, in processes of their own.
        ScratchFolder folder;
        setenv("TINPLATE_SESSION_HOME", folder.path().c_str(), 1);
        ShellTestSupport::RunInOwnProcess(kTestName, "TINPLATE_SESSION_PHASE", "1");
        if (!HasFailure()) ShellTestSupport::RunInOwnProcess(kTestName, "TINPLATE_SESSION_PHASE", "2");
        unsetenv("TINPLATE_SESSION_HOME");
        return;
    }
    const char *home = getenv("TINPLATE_SESSION_HOME");
    const char *phase = getenv("TINPLATE_SESSION_PHASE");
    ASSERT_TRUE(home && phase);
    ScopedEnv homeEnv("HOME", (std::string(home) + "/home").c_str());
    ScopedEnv config("XDG_CONFIG_HOME", (std::string(home) + "/config").c_str());
    if (std::string(phase) == "1")
        firstStart();
    else
        secondStart();
}

// Edit, then Play: the trains that ran before run again, and the speed
// panel shows it (the meter off its stop, the slider where it was).
TEST(PlayerSession, TrainsRunAgainAfterEditThenPlay) {
    if (ShellTestSupport::RunInOwnProcess("PlayerSession.TrainsRunAgainAfterEditThenPlay")) return;
    ScratchHome home;
    Session session(kNarrowWindowWidth);
    ASSERT_NO_FATAL_FAILURE(playFirstSample(session));
    GameAppWindowController &controller = session.controller();
    Gtk::Widget &side = *controller.window().get_child();
    ASSERT_TRUE(session.runUntil([] { return shownSpeed() > 0.0f; })) << "round_01's train runs at start";
    ControlSpeedViewController *speed = controller.speedPanel();
    ASSERT_NE(nullptr, speed);
    CNSSlider &slider = *speed->speedSliderView();
    const double sliderBefore = slider.doubleValue();

    Gtk::Widget *edit = findButton(side, "Edit");
    ASSERT_NE(nullptr, edit);
    ASSERT_TRUE(session.click(*edit));
    ASSERT_TRUE(session.runUntil([&] { return session.areaShown(2); }));
    ASSERT_TRUE(session.run(0.5));
    Gtk::Widget *play = findButton(side, "Play");
    ASSERT_NE(nullptr, play);
    ASSERT_TRUE(session.click(*play));
    ASSERT_TRUE(session.runUntil([&] { return session.areaShown(1); }));
    ASSERT_EQ(1, controller.gameInfoViewState());

    // Play, until the train has moved and runs and the meter shows it (two
    // seconds at most).
    GLKVector3 from{}, to{};
    ASSERT_TRUE(currentTrainPosition(from));
    const auto running = [&] {
        return currentTrainPosition(to) && GLKVector3Distance(from, to) > 0.5f && shownSpeed() > 0.0f &&
               speed->speedMaterView()->calcHandAngle() != SpeedMaterView::handAngle(0.0f, 1.0f);
    };
    session.runUntil(running, 2.0);
    ASSERT_TRUE(currentTrainPosition(to));
    struct Seen {
        const char *name;
        bool holds;
    };
    const Seen seen[] = {
        {"the train moved", GLKVector3Distance(from, to) > 0.5f},
        {"the window reads a speed", shownSpeed() > 0.0f},
        {"the meter's needle is off its stop",
         speed->speedMaterView()->calcHandAngle() != SpeedMaterView::handAngle(0.0f, 1.0f)},
        {"the slider stands where it stood", slider.doubleValue() == sliderBefore},
    };
    for (const Seen &s : seen) EXPECT_TRUE(s.holds) << s.name;
    session.picture("PlayerSession_PlayAfterEdit.png");
}

// The bridge sample edited as a player does it: Edit, the Train tab, a click
// on a track piece, the red locomotive's thumbnail, Play. The rails are drawn
// in play as before the edit.
TEST(PlayerSession, BridgeRailsStayAfterALocomotiveOnAClickedPiece) {
    if (ShellTestSupport::RunInOwnProcess("PlayerSession.BridgeRailsStayAfterALocomotiveOnAClickedPiece")) return;
    ScratchHome home;
    Session session;
    ASSERT_NO_FATAL_FAILURE(openFirstSample(session));
    GameAppWindowController &controller = session.controller();
    Gtk::Widget &side = *controller.window().get_child();
    session.controller().openFile(Platform::ResourceFolder() + "/sample/sample_data/bridge_01.tpe");
    ASSERT_TRUE(session.runUntil([] { return documentPath().find("bridge_01") != std::string::npos; }));
    // The trains stand still, so that the two play pictures differ only by
    // what the edit changed.
    GameAppIF::appSetTrainsActive(false);
    ASSERT_TRUE(session.run(1.0));
    const std::vector<uint8_t> before = session.picture("PlayerSession_BridgePlayBefore.png");

    Gtk::Widget *edit = findButton(side, "Edit");
    ASSERT_NE(nullptr, edit);
    ASSERT_TRUE(session.click(*edit));
    ASSERT_TRUE(session.runUntil([&] { return session.areaShown(2); }));
    Gtk::Widget *trainTab = findButton(side, "Train");
    ASSERT_NE(nullptr, trainTab);
    ASSERT_TRUE(session.click(*trainTab));
    ASSERT_TRUE(session.run(0.5));
    // A point of the view whose pick is a track piece.
    const int width = session.view().get_allocated_width(), height = session.view().get_allocated_height();
    int cx = -1, cy = -1;
    {
        GameAppIF::WorldLock lock;
        const GLKVector2 size = GLKVector2Make((float)width, (float)height);
        for (int y = height / 4; y < height && cx < 0; y += 6) {
            for (int x = 8; x < width && cx < 0; x += 6) {
                GLES2Node *node = nullptr;
                GLKVector3 point{};
                if (GameAppIF::getRenderer()->hitTest(size, GLKVector2Make((float)x, (float)y), GameAppIF::getWorld(),
                                                      &node, &point) &&
                    dynamic_cast<GameAppTrackNode *>(node) != nullptr) {
                    cx = x;
                    cy = y;
                }
            }
        }
    }
    ASSERT_GE(cx, 0);
    session.pointerTo(session.view(), cx, cy);
    session.press(true);
    session.press(false);
    ASSERT_TRUE(session.runUntil([] { return dynamic_cast<GameAppTrackNode *>(selectedNode()) != nullptr; }));
    const int trains = countOf<GameAppTrainNode>();
    std::string thumbnails;
    GameAppResourseManager::getThumbnailDirPath(2, thumbnails);
    controller.callbackSelectThumbnailFile(thumbnails + "/steam_saddle_01.png");
    ASSERT_TRUE(session.runUntil([&] { return countOf<GameAppTrainNode>() == trains + 1; }));
    ASSERT_TRUE(session.run(0.5));
    session.picture("PlayerSession_BridgeEdit.png");

    Gtk::Widget *play = findButton(side, "Play");
    ASSERT_NE(nullptr, play);
    ASSERT_TRUE(session.click(*play));
    ASSERT_TRUE(session.runUntil([&] { return session.areaShown(1); }));
    GameAppIF::appSetTrainsActive(false);
    ASSERT_TRUE(session.run(1.0));
    const std::vector<uint8_t> after = session.picture("PlayerSession_BridgePlayAfter.png");
    ASSERT_EQ(before.size(), after.size());
    size_t changed = 0;
    for (size_t i = 0; i + 2 < before.size(); i += 3) {
        int worst = 0;
        for (int c = 0; c < 3; c++) worst = std::max(worst, std::abs((int)before[i + c] - (int)after[i + c]));
        if (worst > 40) changed++;
    }
    // The new locomotive and its shadow change about 0.5 % of the window;
    // the rails gone change about 3 %.
    EXPECT_LT(changed * 100, before.size() / 3);
}

namespace {

// The shown buttons of a widget tree, in the order they are laid out.
void shownButtons(Gtk::Widget &root, std::vector<Gtk::Button *> &out) {
    if (!root.get_visible()) return;
    if (auto *button = dynamic_cast<Gtk::Button *>(&root)) {
        out.push_back(button);
        return;
    }
    if (auto *container = dynamic_cast<Gtk::Container *>(&root))
        for (Gtk::Widget *child : container->get_children()) shownButtons(*child, out);
}

} // namespace

// Each button of the Train tab, clicked in the edit area of the first
// sample, puts one car in the world that is still there once it is set up.
TEST(PlayerSession, EveryTrainTabButtonAddsACar) {
    if (ShellTestSupport::RunInOwnProcess("PlayerSession.EveryTrainTabButtonAddsACar")) return;
    ScratchHome home;
    Session session(kNarrowWindowWidth);
    ASSERT_NO_FATAL_FAILURE(editFirstSample(session));
    ASSERT_GT(trackCount(), 0u);
    GameAppWindowController &controller = session.controller();
    Gtk::Widget *trainTab = findButton(*controller.window().get_child(), "Train");
    ASSERT_NE(nullptr, trainTab);
    ASSERT_TRUE(session.click(*trainTab));
    ASSERT_TRUE(session.frames(3));
    session.picture("PlayerSession_TrainTab.png");
    std::vector<Gtk::Button *> buttons;
    shownButtons(*controller.outlets().editTabTrainView, buttons);
    ASSERT_FALSE(buttons.empty());
    for (Gtk::Button *button : buttons) {
        SCOPED_TRACE(std::string(button->get_label()));
        const int cars = countOf<GameAppTrainNode>();
        ASSERT_TRUE(session.click(*button));
        // The call runs with the next frame, the new car's set-up with a later one.
        ASSERT_TRUE(session.run(0.5));
        EXPECT_EQ(cars + 1, countOf<GameAppTrainNode>());
    }
    session.picture("PlayerSession_TrainTabCars.png");
}

namespace {

// The view rectangles (x0, y0, x1, y1 in window pixels) of the track
// pieces' extender arrows the view shows.
std::vector<std::array<int, 4>> arrowRects(Session &session) {
    std::vector<std::array<int, 4>> rects;
    const int width = session.view().get_allocated_width();
    const int height = session.view().get_allocated_height();
    int ox = 0, oy = 0;
    session.view().translate_coordinates(*session.view().get_toplevel(), 0, 0, ox, oy);
    GameAppIF::WorldLock lock;
    for (GLES2Node *node : GameAppIF::getWorld()->getRootNode()->getChildren()) {
        auto *track = dynamic_cast<GameAppTrackNode *>(node);
        for (int end = 0; track && end < 2; ++end)
            for (int slot = 0; slot < 3; ++slot) {
                GameAppTrackNode::GameAppTrackExtend *arrow = track->getExtend(end, slot);
                GLKVector3 centre{}, size{};
                if (!arrow || !arrow->isVisible() || !arrow->getWorldBounds(&centre, &size)) continue;
                std::array<int, 4> rect = {width, height, -1, -1};
                bool shown = true;
                for (int corner = 0; corner < 8 && shown; ++corner) {
                    const GLKVector3 p = GLKVector3Make(centre.x + size.x * ((corner & 1) ? 0.5f : -0.5f),
                                                        centre.y + size.y * ((corner & 2) ? 0.5f : -0.5f),
                                                        centre.z + size.z * ((corner & 4) ? 0.5f : -0.5f));
                    int x = 0, y = 0;
                    shown = viewPointOf(p, (float)width, (float)height, x, y);
                    rect = {std::min(rect[0], x + ox), std::min(rect[1], y + oy), std::max(rect[2], x + ox),
                            std::max(rect[3], y + oy)};
                }
                if (shown) rects.push_back(rect);
            }
    }
    return rects;
}

// Grey pixels (all three channels within 24 of each other, neither dark nor
// white) in the rectangles of an RGB picture `width` pixels wide.
int greyPixelsIn(const std::vector<uint8_t> &rgb, int width, const std::vector<std::array<int, 4>> &rects) {
    int count = 0;
    for (const auto &rect : rects)
        for (int y = rect[1]; y <= rect[3]; ++y)
            for (int x = rect[0]; x <= rect[2]; ++x) {
                const size_t at = ((size_t)y * width + x) * 3;
                if (x < 0 || y < 0 || at + 2 >= rgb.size()) continue;
                const int r = rgb[at], g = rgb[at + 1], b = rgb[at + 2];
                const int high = std::max({r, g, b}), low = std::min({r, g, b});
                count += high - low <= 24 && high >= 70 && high <= 215;
            }
    return count;
}

// A frame the drawing thread holds open, inside its update, while asked to.
std::atomic<bool> s_holdFrame{false};
std::atomic<bool> s_frameHeld{false};

void holdFrame() {
    if (!s_holdFrame.load()) return;
    s_frameHeld = true;
    // A minute at most, should the window's thread wait for the frame.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (s_holdFrame.load() && std::chrono::steady_clock::now() < end) std::this_thread::yield();
    s_frameHeld = false;
}

// The engine's own history (not the window's record): how many snapshots
// undo and redo have reopened, the snapshot index, how many snapshots there
// are, and whether the layout has settled (nothing of its world queued or to
// set up, no step unwritten: what undo and redo wait for; a node outside the
// world, such as a line's stand-in an edit left behind, is none of it). A
// wait on the index alone is met too early: the stroke's own snapshot is
// index 1 before its undo has run, and index 0 holds before the stroke's
// release has even reached the engine.
struct History {
    uint64_t reopens = 0;
    int index = -1;
    size_t snapshots = 0;
    bool settled = false;
    bool operator==(const History &other) const {
        return reopens == other.reopens && index == other.index && snapshots == other.snapshots &&
               settled == other.settled;
    }
};

std::ostream &operator<<(std::ostream &out, const History &h) {
    return out << "reopens " << h.reopens << ", index " << h.index << " of " << h.snapshots
               << (h.settled ? ", settled" : ", not settled");
}

History engineHistory() {
    GameAppIF::WorldLock lock;
    GameAppDocument *document = GameAppIF::getDocument();
    if (!document) return {};
    return {document->getSnapshotLoadCount(), document->getSnapshotIndex(), document->getSnapshotPaths().size(),
            !document->isSettling() && !document->isStepUnwritten()};
}

// Whether the terrain tab marks the Bump tool (and only it) as the active one.
bool bumpMarked(GameAppWindowController &controller) {
    const auto &o = controller.outlets();
    CNSButton *tools[] = {o.editTabTerrainMode_moveble, o.editTabTerrainMode_bump, o.editTabTerrainMode_dent,
                          o.editTabTerrainMode_dig, o.editTabTerrainMode_bump_max, o.editTabTerrainMode_dent_min};
    for (CNSButton *tool : tools)
        if (tool && tool->backgroundImageName().empty() != (tool != o.editTabTerrainMode_bump)) return false;
    return true;
}

} // namespace

// On the first sample in the edit area's Terrain tab, with the Move tool the
// tab puts down: a drag over the view carries the whole terrain along with
// the pointer, and the view stays where it was. The move is a step to undo.
TEST(PlayerSession, TheTerrainTabsMoveCarriesTheTerrain) {
    if (ShellTestSupport::RunInOwnProcess("PlayerSession.TheTerrainTabsMoveCarriesTheTerrain")) return;
    ScratchHome home;
    Session session;
    ASSERT_NO_FATAL_FAILURE(editFirstSample(session));
    Gtk::Widget *terrainTab = findButton(*session.controller().window().get_child(), "Terrain");
    ASSERT_NE(nullptr, terrainTab);
    ASSERT_TRUE(session.click(*terrainTab));
    ASSERT_TRUE(session.runUntil([] { return GameAppIF::appGetEditTerrainMode() == 1; })) << "the Move tool";
    ASSERT_TRUE(session.run(0.5));
    auto terrainPlace = [] {
        GameAppIF::WorldLock lock;
        GameAppVTFTerrainNode *terrain = GameAppIF::appGetVTFTerrainNode();
        return terrain != nullptr ? terrain->getPosition() : GLKVector3Make(NAN, NAN, NAN);
    };
    auto eye = [] {
        GameAppIF::WorldLock lock;
        return GameAppIF::getRenderer()->getCamera().eye;
    };
    const GLKVector3 before = terrainPlace();
    const GLKVector3 eyeBefore = eye();
    const int steps = engineHistory().index;
    session.picture("PlayerSession_TerrainMoveBefore.png");
    // From the lower middle of the view, on the ground before the track,
    // 120 points to the right.
    const int width = session.view().get_allocated_width();
    const int height = session.view().get_allocated_height();
    const int x = width / 3, y = height * 7 / 8;
    session.pointerTo(session.view(), x, y);
    ASSERT_TRUE(session.frames(1));
    session.press(true);
    ASSERT_TRUE(session.frames(1));
    for (int i = 1; i <= 6; ++i) {
        session.pointerTo(session.view(), x + 20 * i, y);
        ASSERT_TRUE(session.frames(1));
    }
    session.press(false);
    ASSERT_TRUE(session.runUntil([&] { return engineHistory().index == steps + 1 && engineHistory().settled; }))
        << engineHistory();
    const GLKVector3 after = terrainPlace();
    EXPECT_GT(std::hypot(after.x - before.x, after.z - before.z), 5.0f)
        << "the terrain went from (" << before.x << ", " << before.z << ") to (" << after.x << ", " << after.z << ")";
    EXPECT_EQ(after.y, before.y) << "over the ground plane";
    const GLKVector3 eyeAfter = eye();
    EXPECT_TRUE(GLKVector3AllEqualToVector3(eyeBefore, eyeAfter)) << "the view did not turn";
    EXPECT_EQ(GameAppIF::appGetEditTerrainMode(), 1) << "Move stays chosen";
    CNSButton *undo = session.controller().outlets().editUndoButton;
    ASSERT_NE(nullptr, undo);
    EXPECT_TRUE(session.runUntil([undo] { return undo->isEnabled(); })) << "Undo offers the move back";
    // Frames for the side column to be drawn as it stands now.
    ASSERT_TRUE(session.frames(2));
    session.picture("PlayerSession_TerrainMoveAfter.png");
}

// On the station sample in the edit area's terrain tab: a Bump stroke dragged
// by the cars, Ctrl+Z pressed with the release while its heights are still to
// be read back, then redo and undo in turn from the keyboard. Each of them
// reopens a snapshot and makes the track pieces' arrows anew; the plain yellow
// arrows stay yellow, with nothing of the texture the frame's last drawing
// left bound (the frame counter's font) drawn over them.
TEST(PlayerSession, TerrainStrokeUndoRedoDrawsNoStrayTexture) {
    if (ShellTestSupport::RunInOwnProcess("PlayerSession.TerrainStrokeUndoRedoDrawsNoStrayTexture")) return;
    ScratchFolder folder;
    ScopedEnv homeEnv("HOME", (folder.path() + "/home").c_str());
    ScopedEnv config("XDG_CONFIG_HOME", (folder.path() + "/config").c_str());
    Session session;
    ASSERT_NO_FATAL_FAILURE(openFirstSample(session));
    GameAppWindowController &controller = session.controller();
    Gtk::Widget &side = *controller.window().get_child();
    const std::string sample = Platform::ResourceFolder() + "/sample/sample_data/station_01.tpe";
    ASSERT_TRUE(GameAppIF::appOpenDocument(sample.c_str(), true));
    ASSERT_TRUE(session.runUntil([] { return documentPath().find("station_01") != std::string::npos; }));
    ASSERT_TRUE(session.run(1.0));

    Gtk::Widget *edit = findButton(side, "Edit");
    ASSERT_NE(nullptr, edit);
    ASSERT_TRUE(session.click(*edit));
    ASSERT_TRUE(session.runUntil([&] { return session.areaShown(2); }));
    Gtk::Widget *terrainTab = findButton(side, "Terrain");
    ASSERT_NE(nullptr, terrainTab);
    // The tab and its Bump tool are clicked while a frame is in progress: the
    // tab's Move and then the Bump reach the terrain before its next update,
    // and the terrain takes the tool picked last, the one the tab marks.
    s_holdFrame = true;
    GameAppIF::setFrameHook(&holdFrame);
    ASSERT_TRUE(ShellTestSupport::PumpUntil([] { return s_frameHeld.load(); }));
    Gtk::Widget &bump = controller.outlets().editTabTerrainMode_bump->widget();
    for (Gtk::Widget *tool : {terrainTab, &bump}) {
        ASSERT_TRUE(ShellTestSupport::PumpUntil([&] { return tool->get_is_drawable() && tool->get_allocated_width() > 1; }));
        session.pointerTo(*tool, tool->get_allocated_width() / 2, tool->get_allocated_height() / 2);
        session.press(true);
        session.press(false);
        XSync(session.display(), False);
        ShellTestSupport::PumpPending();
    }
    ASSERT_TRUE(ShellTestSupport::PumpUntil([&] { return bumpMarked(controller); }));
    EXPECT_TRUE(s_frameHeld.load()) << "both clicks were taken while the frame was held";
    s_holdFrame = false;
    ASSERT_TRUE(ShellTestSupport::PumpUntil([] { return !s_frameHeld.load(); }));
    GameAppIF::setFrameHook(nullptr);
    ASSERT_TRUE(session.run(1.0));
    {
        GameAppIF::WorldLock lock;
        GameAppVTFTerrainNode *terrain = GameAppIF::appGetVTFTerrainNode();
        ASSERT_NE(nullptr, terrain);
        EXPECT_EQ(terrain->getEditMode(), 2) << "the terrain took the Bump";
    }
    // The sliders stand where the terrain's brush is: halfway along, as 15.5
    // lies in 1 .. 30 and 5.5/255 in 1/255 .. 10/255.
    for (CNSSlider *slider :
         {controller.outlets().editTerrainBrushSlider, controller.outlets().editTerrainHeightStepSlider})
        EXPECT_NEAR(0.5, (slider->doubleValue() - slider->minValue()) / (slider->maxValue() - slider->minValue()),
                    1e-3);
    const int windowWidth = session.window().get_window()->get_width();
    const std::vector<std::array<int, 4>> arrows = arrowRects(session);
    ASSERT_FALSE(arrows.empty()) << "the station's open track ends show their arrows";
    const int greyBefore = greyPixelsIn(session.picture("PlayerSession_TerrainBefore.png"), windowWidth, arrows);

    // Before the stroke the history holds its base alone.
    const uint64_t reopensBefore = engineHistory().reopens;
    ASSERT_TRUE(session.runUntil([&] { return engineHistory() == History{reopensBefore, 0, 1, true}; }))
        << engineHistory();

    // Just below the middle of the cars standing by the station.
    const int width = session.view().get_allocated_width();
    const int height = session.view().get_allocated_height();
    int x = -1, y = -1;
    {
        GameAppIF::WorldLock lock;
        GLKVector3 sum = GLKVector3Make(0, 0, 0);
        const std::vector<BPRailwayTrain *> cars = BPRailwayTrain::getTrainList();
        ASSERT_FALSE(cars.empty());
        for (BPRailwayTrain *car : cars) sum = GLKVector3Add(sum, car->getPosition());
        const GLKVector3 middle = GLKVector3DivideScalar(sum, (float)cars.size());
        ASSERT_TRUE(viewPointOf(middle, (float)width, (float)height, x, y));
    }
    y += height / 20;
    session.pointerTo(session.view(), x, y);
    ASSERT_TRUE(session.frames(1));
    session.press(true);
    ASSERT_TRUE(session.frames(1));
    for (int i = 1; i <= 6; ++i) {
        session.pointerTo(session.view(), x + 6 * i, y);
        ASSERT_TRUE(session.frames(1));
    }
    // The release and Ctrl+Z arrive while a frame is in progress: the engine
    // has not seen the stroke end when the window decides on the key.
    s_holdFrame = true;
    GameAppIF::setFrameHook(&holdFrame);
    ASSERT_TRUE(ShellTestSupport::PumpUntil([] { return s_frameHeld.load(); }));
    session.press(false);
    ASSERT_TRUE(session.chord({XK_Control_L}, XK_z, 0));
    XSync(session.display(), False);
    ShellTestSupport::PumpPending();
    const bool undoAsked = GameAppIF::appCanRedo();
    s_holdFrame = false;
    ASSERT_TRUE(ShellTestSupport::PumpUntil([] { return !s_frameHeld.load(); }));
    GameAppIF::setFrameHook(nullptr);
    EXPECT_TRUE(undoAsked) << "the window took the Ctrl+Z: it shows the stroke as undone";
    // The stroke's step is written and the one Ctrl+Z reopens the base.
    uint64_t reopens = reopensBefore + 1;
    ASSERT_TRUE(session.runUntil([&] { return engineHistory() == History{reopens, 0, 2, true}; }))
        << "the one Ctrl+Z took the stroke back: " << engineHistory();
    EXPECT_EQ(GameAppIF::appGetEditTerrainMode(), 2) << "Bump stays chosen";
    struct Step {
        const char *name;
        bool undo;
    };
    // The first undo is the one above; each of the others is pressed as soon
    // as the one before has reopened its layout.
    const Step steps[] = {{"undo1", true},  {"redo1", false}, {"undo2", true}, {"redo2", false},
                          {"undo3", true},  {"redo3", false}, {"undo4", true}, {"redo4", false}};
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        if (&step != &steps[0]) {
            if (step.undo)
                ASSERT_TRUE(session.chord({XK_Control_L}, XK_z, 1));
            else
                ASSERT_TRUE(session.chord({XK_Control_L, XK_Shift_L}, XK_z, 1));
            ++reopens;
            ASSERT_TRUE(session.runUntil([&] { return engineHistory() == History{reopens, step.undo ? 0 : 1, 2, true}; }))
                << engineHistory();
        }
        ASSERT_TRUE(session.frames(2));
        EXPECT_EQ(GameAppIF::appGetEditTerrainMode(), 2) << "Bump stays chosen";
        EXPECT_TRUE(bumpMarked(controller)) << "the Bump button is the one marked";
        const std::vector<uint8_t> picture = session.picture(std::string("PlayerSession_Terrain_") + step.name + ".png");
        const int grey = greyPixelsIn(picture, windowWidth, arrows);
        // At most 100 more in a view of 1280 x 800 (more than the first
        // window's): no larger a share of this one.
        EXPECT_LE(grey, greyBefore + 100 * width * height / (1280 * 800)) << "grey pixels on the arrows";
    }
    // Undo and redo pressed a frame apart, then undo, redo and undo: each
    // takes effect, in turn.
    const struct {
        const char *name;
        std::vector<bool> undos;
        int index;
    } quick[] = {{"undo redo", {true, false}, 1}, {"undo redo undo", {true, false, true}, 0}};
    for (const auto &keys : quick) {
        SCOPED_TRACE(keys.name);
        for (bool undo : keys.undos) {
            if (undo)
                ASSERT_TRUE(session.chord({XK_Control_L}, XK_z, 1));
            else
                ASSERT_TRUE(session.chord({XK_Control_L, XK_Shift_L}, XK_z, 1));
        }
        reopens += keys.undos.size();
        ASSERT_TRUE(session.runUntil([&] { return engineHistory() == History{reopens, keys.index, 2, true}; }))
            << engineHistory();
    }
    // Past an undo's delay nothing more is reopened: no key was taken twice.
    ASSERT_TRUE(session.frames(6));
    EXPECT_EQ(engineHistory(), (History{reopens, 0, 2, true}));
}

// In the edit area with a step to redo: a click on the view that moves the
// pointer a pixel between press and release edits nothing, so Ctrl+Shift+Z
// pressed before the engine has seen that release still redoes.
TEST(PlayerSession, AClickThatEditsNothingLeavesCtrlShiftZToRedo) {
    if (ShellTestSupport::RunInOwnProcess("PlayerSession.AClickThatEditsNothingLeavesCtrlShiftZToRedo")) return;
    ScratchHome home;
    Session session(kNarrowWindowWidth);
    ASSERT_NO_FATAL_FAILURE(editFirstSample(session));
    GameAppWindowController &controller = session.controller();
    const uint64_t reopens = engineHistory().reopens;
    ASSERT_TRUE(session.runUntil([&] { return engineHistory() == History{reopens, 0, 1, true}; })) << engineHistory();
    controller.perform(&GameAppWindowController::doAddBlockItem, ActionSender::button(0));
    ASSERT_TRUE(session.runUntil([&] { return engineHistory() == History{reopens, 1, 2, true}; })) << engineHistory();
    ASSERT_TRUE(session.chord({XK_Control_L}, XK_z, 1));
    ASSERT_TRUE(session.runUntil([&] { return engineHistory() == History{reopens + 1, 0, 2, true}; }))
        << engineHistory();
    ASSERT_TRUE(session.frames(2));

    // The click and the key arrive while a frame is in progress.
    s_holdFrame = true;
    GameAppIF::setFrameHook(&holdFrame);
    ASSERT_TRUE(ShellTestSupport::PumpUntil([] { return s_frameHeld.load(); }));
    const int x = session.view().get_allocated_width() / 2, y = 6;
    session.pointerTo(session.view(), x, y);
    session.press(true);
    session.pointerTo(session.view(), x + 1, y);
    session.press(false);
    XSync(session.display(), False);
    ShellTestSupport::PumpPending();
    ASSERT_TRUE(session.chord({XK_Control_L, XK_Shift_L}, XK_z, 0));
    XSync(session.display(), False);
    ShellTestSupport::PumpPending();
    s_holdFrame = false;
    ASSERT_TRUE(ShellTestSupport::PumpUntil([] { return !s_frameHeld.load(); }));
    GameAppIF::setFrameHook(nullptr);
    EXPECT_TRUE(session.runUntil([&] { return engineHistory() == History{reopens + 2, 1, 2, true}; }))
        << "the redo was taken: " << engineHistory();
}

// Ctrl+S twice at once on an edited layout: both saves draw a thumbnail, and
// once both are written the view is the edit view again.
TEST(PlayerSession, TwoQuickSavesLeaveTheEditView) {
    if (ShellTestSupport::RunInOwnProcess("PlayerSession.TwoQuickSavesLeaveTheEditView")) return;
    ScratchHome home;
    Session session(kNarrowWindowWidth);
    size_t tracks = 0;
    ASSERT_NO_FATAL_FAILURE(editFirstSampleAddingAStraight(session, &tracks));

    ASSERT_TRUE(session.chord({XK_Control_L}, XK_s, 0));
    ASSERT_TRUE(session.chord({XK_Control_L}, XK_s, 1));
    ASSERT_TRUE(session.runUntil([] { return !GameAppIF::appIsDocumentModified(); }));
    const std::string saved = documentPath();
    const char *thumbnailPath = GameAppIF::appGetThumbnailPath(saved.c_str(), false);
    const std::string thumbnail = thumbnailPath ? thumbnailPath : "";
    ASSERT_FALSE(thumbnail.empty()) << saved;
    ASSERT_TRUE(session.runUntil([&] { return CFileUtil::IsExistFile(thumbnail.c_str()); }));
    ASSERT_TRUE(session.run(2.0)); // a later thumbnail, had the second save asked for one
    session.picture("PlayerSession_AfterTwoQuickSaves.png");
    GameAppIF::WorldLock lock;
    EXPECT_TRUE(GameAppIF::getRenderer()->isEditMode());
}


// The alert shown now, or null.
Gtk::MessageDialog *shownAlert() {
    for (Gtk::Window *top : Gtk::Window::list_toplevels())
        if (auto *dialog = dynamic_cast<Gtk::MessageDialog *>(top); dialog && dialog->get_visible()) return dialog;
    return nullptr;
}

// What the window says about changes and undo in the edit area of the first
// sample. A Straight added and taken back with Ctrl+Z is still a change: Undo
// is grey, Redo lit, and Open Sample asks before it replaces the layout. Once
// the Straight is back and Ctrl+S has saved it, the history starts at the
// saved layout: Undo and Redo are grey, Ctrl+Z takes nothing away from what
// is on disk, and Open Sample asks nothing.
TEST(PlayerSession, AnUndoneEditStillAsksAndASaveStartsTheHistory) {
    if (ShellTestSupport::RunInOwnProcess("PlayerSession.AnUndoneEditStillAsksAndASaveStartsTheHistory")) return;
    ScratchHome home;
    Session session(kNarrowWindowWidth);
    ASSERT_NO_FATAL_FAILURE(editFirstSample(session));
    GameAppWindowController &controller = session.controller();
    Gtk::Widget &side = *controller.window().get_child();
    CNSButton *undo = controller.outlets().editUndoButton;
    CNSButton *redo = controller.outlets().editRedoButton;
    ASSERT_TRUE(undo && redo);
    const auto buttonsAre = [&](bool undoLit, bool redoLit) {
        return undo->isEnabled() == undoLit && redo->isEnabled() == redoLit &&
               controller.isActionEnabled("doUndoFile") == undoLit &&
               controller.isActionEnabled("doRedoFile") == redoLit;
    };
    const std::string sample = documentPath();
    const size_t tracks = trackCount();
    const uint64_t reopens = engineHistory().reopens;
    ASSERT_TRUE(session.runUntil([&] { return engineHistory() == History{reopens, 0, 1, true}; })) << engineHistory();
    ASSERT_FALSE(GameAppIF::appIsDocumentModified());

    // One Straight, taken back with Ctrl+Z.
    Gtk::Widget *straight = findButton(side, "Straight");
    ASSERT_NE(nullptr, straight);
    ASSERT_TRUE(session.click(*straight));
    ASSERT_TRUE(session.runUntil(
        [&] { return trackCount() == tracks + 1 && engineHistory() == History{reopens, 1, 2, true}; }))
        << engineHistory();
    ASSERT_TRUE(session.activate());
    ASSERT_TRUE(session.chord({XK_Control_L}, XK_z, 1));
    ASSERT_TRUE(session.runUntil(
        [&] { return trackCount() == tracks && engineHistory() == History{reopens + 1, 0, 2, true}; }))
        << "undone: " << engineHistory();
    EXPECT_TRUE(session.runUntil([&] { return buttonsAre(false, true); })) << "Undo grey, Redo lit";
    EXPECT_TRUE(GameAppIF::appIsDocumentModified()) << "an undone edit still counts as a change";
    session.picture("PlayerSession_EditUndone.png");
    controller.perform("doOpenSample");
    ASSERT_TRUE(session.frames(2));
    EXPECT_EQ(documenttest::kGuardText, shownAlert() ? shownAlert()->property_text().get_value() : "")
        << "Open Sample asks first";
    ASSERT_NE(nullptr, shownAlert());
    shownAlert()->response(GameAppWindowController::kAlertThirdButton); // Cancel
    ASSERT_TRUE(session.frames(2));
    EXPECT_EQ(nullptr, shownAlert());
    EXPECT_EQ(sample, documentPath()) << "Cancel keeps the layout";

    // Ctrl+Shift+Z brings the Straight back, and Ctrl+S saves it.
    ASSERT_TRUE(session.activate());
    ASSERT_TRUE(session.chord({XK_Control_L, XK_Shift_L}, XK_z, 1));
    ASSERT_TRUE(session.runUntil(
        [&] { return trackCount() == tracks + 1 && engineHistory() == History{reopens + 2, 1, 2, true}; }))
        << "redone: " << engineHistory();
    ASSERT_TRUE(session.chord({XK_Control_L}, XK_s, 1));
    ASSERT_TRUE(session.runUntil([] { return !GameAppIF::appIsDocumentModified(); })) << "saved";
    const std::string saved = documentPath();
    ASSERT_NE(sample, saved) << "the sample is saved as a layout of the player's";
    ASSERT_TRUE(CFileUtil::IsExistFile(saved.c_str())) << saved;
    const std::string bytes = documenttest::readAll(saved);
    EXPECT_TRUE(session.runUntil([&] { return engineHistory() == History{reopens + 2, 0, 1, true}; }))
        << "the history starts at the save: " << engineHistory();
    EXPECT_TRUE(session.runUntil([&] { return buttonsAre(false, false); })) << "Undo and Redo grey after the save";

    // Ctrl+Z after the save: past an undo's delay nothing is reopened.
    ASSERT_TRUE(session.activate());
    ASSERT_TRUE(session.chord({XK_Control_L}, XK_z, 1));
    ASSERT_TRUE(session.run(0.5));
    EXPECT_EQ(reopens + 2, engineHistory().reopens);
    EXPECT_EQ(tracks + 1, trackCount()) << "the saved Straight stays";
    EXPECT_FALSE(GameAppIF::appIsDocumentModified());
    EXPECT_TRUE(buttonsAre(false, false));
    EXPECT_EQ(bytes, documenttest::readAll(saved)) << "the file is as saved";
    EXPECT_EQ(std::string(CFileUtil::LastPathComponent(saved.c_str())), std::string(session.window().get_title()));
    session.picture("PlayerSession_SavedThenCtrlZ.png");
    controller.perform("doOpenSample");
    ASSERT_TRUE(session.frames(2));
    EXPECT_EQ(nullptr, shownAlert()) << "a saved layout is replaced without a question";
    ASSERT_NE(nullptr, controller.fileListWindow());
    EXPECT_TRUE(controller.fileListWindow()->window().get_visible()) << "the sample list is open";
}

// A changed layout discarded for a new one: the alert closes and the window is
// active again before the drawing thread has replaced the layout. The title
// changes with the layout shown, to "Untitled", and the discarded file's name
// does not come back with the window's focus.
TEST(PlayerSession, ADiscardedLayoutsNameDoesNotComeBackWithTheWindowsFocus) {
    if (ShellTestSupport::RunInOwnProcess("PlayerSession.ADiscardedLayoutsNameDoesNotComeBackWithTheWindowsFocus"))
        return;
    ScratchHome home;
    Session session(kNarrowWindowWidth);
    size_t tracks = 0;
    ASSERT_NO_FATAL_FAILURE(editFirstSampleAddingAStraight(session, &tracks));
    GameAppWindowController &controller = session.controller();
    const std::string sampleName = session.window().get_title();
    ASSERT_NE(std::string("Untitled"), sampleName);
    // Back in the play area, the changed layout is replaced by a new one.
    controller.perform(&GameAppWindowController::doBack, ActionSender::button(0));
    ASSERT_TRUE(session.runUntil([&] { return session.areaShown(1); }));

    controller.perform("doNewFile");
    ASSERT_TRUE(session.frames(1));
    ASSERT_NE(nullptr, shownAlert());
    EXPECT_EQ(documenttest::kGuardText, shownAlert()->property_text().get_value());
    // While the engine is busy with a frame, the window goes on showing the
    // layout it shows: its title and the play area.
    s_holdFrame = true;
    GameAppIF::setFrameHook(&holdFrame);
    ASSERT_TRUE(ShellTestSupport::PumpUntil([] { return s_frameHeld.load(); }));
    shownAlert()->response(GameAppWindowController::kAlertSecondButton); // Discard
    controller.windowDidBecomeMain(); // the focus coming back from the alert
    ShellTestSupport::PumpPending();
    EXPECT_EQ(sampleName, std::string(session.window().get_title()));
    EXPECT_EQ(1, controller.gameInfoViewState());
    s_holdFrame = false;
    ASSERT_TRUE(ShellTestSupport::PumpUntil([] { return !s_frameHeld.load(); }));
    GameAppIF::setFrameHook(nullptr);
    ASSERT_TRUE(session.runUntil([&] { return std::string(session.window().get_title()) == "Untitled"; }));
    EXPECT_EQ(0u, trackCount()) << "the title changed with the layout";
    EXPECT_EQ(2, controller.gameInfoViewState());
    controller.windowDidBecomeMain();
    EXPECT_EQ(std::string("Untitled"), std::string(session.window().get_title())) << "once the new layout is in";
}

namespace {

// The camera and the player's turn of it.
struct CameraNow {
    GLES2RendererCamera camera;
    GLKQuaternion turn;
};
CameraNow currentCamera() {
    GameAppIF::WorldLock lock;
    GameAppBPRenderer *renderer = GameAppIF::getRenderer();
    return {renderer->getCamera(), renderer->getUserRotation()};
}

bool rendererPans() {
    GameAppIF::WorldLock lock;
    return GameAppIF::getRenderer()->isTouchMoveMode();
}

// What a drag across an empty corner of the view did to the camera: 1 it
// moved the camera along (its way of looking kept), 2 it turned it, 0 neither.
int dragOverTheView(Session &session) {
    const CameraNow before = currentCamera();
    const int x = 30, y = 30;
    session.pointerTo(session.view(), x, y);
    session.press(true);
    if (!session.frames(1)) return 0;
    for (int step = 1; step <= 5; ++step) {
        session.pointerTo(session.view(), x + 12 * step, y + 6 * step);
        if (!session.frames(1)) return 0;
    }
    session.press(false);
    if (!session.frames(3)) return 0;
    const CameraNow after = currentCamera();
    const float sameTurn = std::fabs(before.turn.x * after.turn.x + before.turn.y * after.turn.y +
                                     before.turn.z * after.turn.z + before.turn.w * after.turn.w);
    const float sameWay = GLKVector3DotProduct(GLKVector3Normalize(before.camera.direction),
                                               GLKVector3Normalize(after.camera.direction));
    if (sameTurn < 0.99999f || sameWay < 0.9999f) return 2;
    const GLKVector3 targetBefore = GLKVector3Add(before.camera.eye, before.camera.direction);
    const GLKVector3 targetAfter = GLKVector3Add(after.camera.eye, after.camera.direction);
    return GLKVector3Distance(targetBefore, targetAfter) > 0.1f ? 1 : 0;
}

// Clicks a widget or a point of the view while a frame is held, as a click
// lands while the drawing thread is busy.
void clickDuringAFrame(Session &session, Gtk::Widget &widget, int x, int y) {
    s_holdFrame = true;
    GameAppIF::setFrameHook(&holdFrame);
    ASSERT_TRUE(ShellTestSupport::PumpUntil([] { return s_frameHeld.load(); }));
    session.pointerTo(widget, x, y);
    session.press(true);
    session.press(false);
    XSync(session.display(), False);
    ShellTestSupport::PumpPending();
}

void releaseTheFrame() {
    s_holdFrame = false;
    ASSERT_TRUE(ShellTestSupport::PumpUntil([] { return !s_frameHeld.load(); }));
    GameAppIF::setFrameHook(nullptr);
}

} // namespace

// The Hand box in the edit area shows what the next drag does, from the
// moment the window takes a click, and changes only with the player's click
// or with the camera View chooses: the second view (from above) pans, the
// overview turns. A click on a piece leaves it as it is.
TEST(PlayerSession, TheHandBoxShowsWhatTheNextDragDoes) {
    if (ShellTestSupport::RunInOwnProcess("PlayerSession.TheHandBoxShowsWhatTheNextDragDoes")) return;
    ScratchHome home;
    Session session(kNarrowWindowWidth);
    ASSERT_NO_FATAL_FAILURE(editFirstSample(session));
    GameAppWindowController &controller = session.controller();
    CNSButton &hand = *controller.outlets().editToucheMoveButton;
    Gtk::Widget *view = findButton(*controller.window().get_child(), "View");
    ASSERT_NE(nullptr, view);
    ASSERT_FALSE(hand.state());
    EXPECT_EQ(2, dragOverTheView(session)) << "at the start a drag turns the view";

    enum Click { kView, kHand, kPiece };
    struct Step {
        const char *name;
        Click click;
        bool pans;
    };
    const Step steps[] = {
        {"View: from above", kView, true},      {"a piece clicked", kPiece, true},
        {"View: the overview", kView, false},   {"a piece clicked in the overview", kPiece, false},
        {"Hand ticked", kHand, true},           {"a piece clicked with Hand", kPiece, true},
        {"Hand unticked", kHand, false},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        if (step.click == kPiece) {
            int x = -1, y = -1;
            GLKVector3 centre{};
            {
                GameAppIF::WorldLock lock;
                ASSERT_FALSE(BPRailwayTrack::getTrackList().empty());
                centre = BPRailwayTrack::getTrackList().front()->getPosition();
            }
            ASSERT_TRUE(viewPointOf(centre, session.view().get_allocated_width(),
                                    session.view().get_allocated_height(), x, y));
            ASSERT_NO_FATAL_FAILURE(clickDuringAFrame(session, session.view(), x, y));
        } else {
            Gtk::Widget &button = step.click == kView ? *view : hand.widget();
            ASSERT_NO_FATAL_FAILURE(clickDuringAFrame(session, button, button.get_allocated_width() / 2,
                                                      button.get_allocated_height() / 2));
        }
        EXPECT_EQ(step.pans, hand.state()) << "while the frame is held";
        ASSERT_NO_FATAL_FAILURE(releaseTheFrame());
        ASSERT_TRUE(session.frames(3));
        EXPECT_EQ(step.pans, hand.state()) << "once the engine took the click";
        EXPECT_EQ(step.pans, rendererPans());
        EXPECT_EQ(step.pans ? "icon_button_hand_01.png" : "icon_button_world_rotate_01.png",
                  hand.backgroundImageName());
        EXPECT_EQ(step.pans ? 1 : 2, dragOverTheView(session));
        EXPECT_EQ(step.pans, hand.state()) << "after the drag";
    }

    // On the Terrain tab Hand puts the tool down and gives it back.
    Gtk::Widget *terrainTab = findButton(*controller.window().get_child(), "Terrain");
    ASSERT_NE(nullptr, terrainTab);
    ASSERT_TRUE(session.click(*terrainTab));
    ASSERT_TRUE(session.click(controller.outlets().editTabTerrainMode_bump->widget()));
    ASSERT_TRUE(session.runUntil([] { return GameAppIF::appGetEditTerrainMode() == 2; }));
    struct Tool {
        const char *name;
        int mode;
        bool hand;
    };
    for (const Tool &tool : {Tool{"Hand ticked", 1, true}, Tool{"Hand unticked", 2, false}}) {
        SCOPED_TRACE(tool.name);
        ASSERT_TRUE(session.click(hand.widget()));
        EXPECT_EQ(tool.hand, hand.state());
        EXPECT_EQ(tool.mode, GameAppIF::appGetEditTerrainMode()) << "as the window shows it";
        ASSERT_TRUE(session.frames(3));
        // The terrain takes a tool in its own update once the clock has moved
        // past the ask: it is waited for in frames.
        EXPECT_TRUE(session.runUntil([&] {
            GameAppIF::WorldLock lock;
            return GameAppIF::appGetVTFTerrainNode()->getEditMode() == tool.mode;
        })) << "the terrain took the tool";
        EXPECT_EQ(tool.mode, GameAppIF::appGetEditTerrainMode()) << "as the window shows it, once taken";
        EXPECT_EQ(tool.mode == 2, bumpMarked(controller));
    }
}

// Flip is offered for a curve standing on its own and mirrors it: from the
// same start, leaving the same way, it turns to the other side. A straight,
// a loop, a spline and a piece joined into the oval offer no Flip. Nothing is
// printed.
TEST(PlayerSession, FlipTurnsALoneCurveTheOtherWay) {
    if (ShellTestSupport::RunInOwnProcess("PlayerSession.FlipTurnsALoneCurveTheOtherWay")) return;
    ScratchHome home;
    Session session(kNarrowWindowWidth);
    ASSERT_NO_FATAL_FAILURE(editFirstSample(session));
    GameAppWindowController &controller = session.controller();
    Gtk::Widget &side = *controller.window().get_child();
    CNSButton &flip = *controller.outlets().editFlipButton;

    // A piece of the oval, joined at both ends.
    GameAppTrackNode *oval = nullptr;
    {
        GameAppIF::WorldLock lock;
        for (BPRailwayTrack *track : BPRailwayTrack::getTrackList())
            if (auto *piece = dynamic_cast<GameAppTrackNode *>(track); piece && piece->isLinked()) oval = piece;
        ASSERT_NE(nullptr, oval);
        GameAppIF::getRenderer()->setSelectedNode(oval);
    }
    ASSERT_TRUE(session.frames(3));
    controller.updateControl();
    EXPECT_FALSE(flip.isEnabled()) << "a joined piece";

    // A switch's curved rail belongs to its switch and offers no Flip either.
    struct Case {
        const char *button;
        bool flips;
        size_t pieces = 1;
    };
    const Case cases[] = {
        {"Curve 90°", true}, {"Arc 45°", true}, {"S curve", true},  {"Straight", false},
        {"Loop", false},     {"Spline", false}, {"Switch", false, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.button);
        Gtk::Widget *button = findButton(side, c.button);
        ASSERT_NE(nullptr, button);
        const size_t tracks = trackCount();
        ASSERT_TRUE(session.click(*button));
        ASSERT_TRUE(session.runUntil([&] { return trackCount() == tracks + c.pieces && selectedNode() != nullptr; }));
        if (auto *item = dynamic_cast<GameAppSwitchNode *>(selectedNode())) {
            GameAppIF::WorldLock lock;
            std::vector<BPRailwayTrack *> rails;
            item->getTracks(rails);
            for (BPRailwayTrack *rail : rails)
                if (rail->getPath()->canFlip()) GameAppIF::getRenderer()->setSelectedNode(rail);
        }
        ASSERT_TRUE(session.frames(2));
        controller.updateControl();
        auto *piece = dynamic_cast<GameAppTrackNode *>(selectedNode());
        ASSERT_NE(nullptr, piece);
        EXPECT_EQ(c.flips, flip.isEnabled());
        if (!c.flips) continue;
        GLKVector3 start{}, way{}, end{};
        auto readEnds = [&] {
            GameAppIF::WorldLock lock;
            const CGLESGeometryPath *path = piece->getPath();
            start = path->getTimePosition(0.0f);
            way = path->getTimeTangent(0.0f);
            way.y = 0.0f;
            way = GLKVector3Normalize(way);
            end = path->getTimePosition(path->getEndTime());
        };
        readEnds();
        const GLKVector3 startBefore = start, endBefore = end;
        auto across = [&](GLKVector3 p) { return way.x * (p.z - startBefore.z) - way.z * (p.x - startBefore.x); };
        auto along = [&](GLKVector3 p) { return way.x * (p.x - startBefore.x) + way.z * (p.z - startBefore.z); };
        session.picture(std::string("PlayerSession_FlipBefore_") + c.button + ".png");
        LogCapture::Start();
        ASSERT_TRUE(session.click(flip.widget()));
        ASSERT_TRUE(session.runUntil([&] {
            readEnds();
            return GLKVector3Distance(end, endBefore) > 1.0f;
        })) << "the piece turned";
        ASSERT_TRUE(session.frames(3));
        EXPECT_EQ("", LogCapture::Stop());
        session.picture(std::string("PlayerSession_FlipAfter_") + c.button + ".png");
        readEnds();
        EXPECT_NEAR(0.0f, GLKVector3Distance(start, startBefore), 1e-3f) << "the start stays";
        EXPECT_NEAR(along(endBefore), along(end), 0.2f);
        EXPECT_NEAR(-across(endBefore), across(end), 0.2f) << "the end lies on the other side";
        EXPECT_GT(std::fabs(across(end)), 1.0f);
        EXPECT_TRUE(GameAppIF::appIsDocumentModified());
    }
}

// What each update of the drawing thread found, while a test watches: the
// frame it was and whether the renderer was in edit mode by then (the frame
// draws what its update leaves).
std::atomic<bool> s_watchMode{false};
std::atomic<bool> s_wantEditMode{false};
std::atomic<uint64_t> s_heldFrame{0};
std::atomic<uint64_t> s_modeFrame{0};

void holdFrameAndWatchMode() {
    const uint64_t frame = GameAppIF::appGetFrameCount();
    if (s_watchMode.load() && s_modeFrame.load() == 0) {
        // The frame's draw goes ahead only once no node of the world waits
        // for its set-up.
        GameAppBPRenderer *renderer = GameAppIF::getRenderer();
        GameAppBPWorld *world = GameAppIF::getWorld();
        if (renderer != nullptr && renderer->isEditMode() == s_wantEditMode.load() && world != nullptr &&
            !world->hasNodesWaitingForSetup())
            s_modeFrame = frame;
    }
    if (s_holdFrame.load()) s_heldFrame = frame;
    holdFrame();
}

// Edit and Play clicked while a frame is held open: the very next frame is
// drawn in the other mode, with no frame between them for a call or a record
// to come round (on a slow machine each such frame is a quarter to half a
// second), and the column changes with that picture, not before it. A second
// click on the same button meanwhile (it is still the one shown) asks for the
// same area again and does not take the player back.
TEST(PlayerSession, EditAndPlayDrawTheOtherModeInTheFrameAfterTheClick) {
    if (ShellTestSupport::RunInOwnProcess("PlayerSession.EditAndPlayDrawTheOtherModeInTheFrameAfterTheClick")) return;
    ScratchHome home;
    Session session(kNarrowWindowWidth);
    ASSERT_NO_FATAL_FAILURE(playFirstSample(session));
    ASSERT_TRUE(session.activate());
    GameAppWindowController &controller = session.controller();
    Gtk::Widget &side = *controller.window().get_child();
    struct Case {
        const char *button;
        bool editMode;
        int clicks; // on the button, all while the frame is held
    };
    for (const Case &c : {Case{"Edit", true, 1}, Case{"Play", false, 1}, Case{"Edit", true, 2}, Case{"Play", false, 2},
                          Case{"Edit", true, 1}}) {
        SCOPED_TRACE(std::string(c.button) + " x" + std::to_string(c.clicks));
        Gtk::Widget *button = findButton(side, c.button);
        ASSERT_NE(nullptr, button);
        s_wantEditMode = c.editMode;
        s_modeFrame = 0;
        s_holdFrame = true;
        GameAppIF::setFrameHook(&holdFrameAndWatchMode);
        ASSERT_TRUE(ShellTestSupport::PumpUntil([] { return s_frameHeld.load(); }));
        const uint64_t held = s_heldFrame.load();
        Gtk::Box *shown = c.editMode ? controller.outlets().editView : controller.outlets().playView;
        Gtk::Box *left = c.editMode ? controller.outlets().playView : controller.outlets().editView;
        auto *gtkButton = dynamic_cast<Gtk::Button *>(button);
        ASSERT_NE(nullptr, gtkButton);
        int clicked = 0;
        sigc::connection counting = gtkButton->signal_clicked().connect([&] { ++clicked; });
        for (int i = 0; i < c.clicks; ++i) {
            session.pointerTo(*button, button->get_allocated_width() / 2, button->get_allocated_height() / 2);
            session.press(true);
            session.press(false);
            XSync(session.display(), False);
            ASSERT_TRUE(ShellTestSupport::PumpUntil([&] { return clicked == i + 1; }))
                << "click " << i + 1 << " is taken at once";
            EXPECT_EQ(c.editMode ? 2 : 1, controller.gameInfoViewState());
        }
        counting.disconnect();
        // A second of the window's own time while the engine is held: the
        // column still shows the mode the picture shows.
        ASSERT_TRUE(session.whileHeld(1.0));
        EXPECT_TRUE(s_frameHeld.load()) << "the click was taken while the frame was held";
        EXPECT_FALSE(shown->get_visible()) << "the column went ahead of the picture";
        EXPECT_TRUE(left->get_visible());
        s_watchMode = true;
        s_holdFrame = false;
        // The column changes once the frame in the other mode has been drawn.
        ASSERT_TRUE(session.runUntil([&] { return shown->get_visible(); }, 2.0));
        EXPECT_NE(0u, s_modeFrame.load()) << "the column changed before a frame in the other mode";
        EXPECT_FALSE(left->get_visible());
        s_watchMode = false;
        GameAppIF::setFrameHook(nullptr);
        EXPECT_EQ(held + 1, s_modeFrame.load())
            << "frames from the click to the other mode: " << s_modeFrame.load() - held;
        EXPECT_EQ(c.editMode, GameAppIF::appIsEditMode());
        ASSERT_TRUE(session.frames(3));
    }
}


namespace {

// Whether the renderer was in edit mode in the frame that put the last new
// or opened layout in place (the mode its first picture is drawn in).
std::atomic<int> s_layoutFrameEditMode{-1};

// Holds the frame in which a new or opened layout took the world's place,
// before it is drawn, while s_holdFrame is set.
void holdFrameOfANewLayout() {
    if (GameAppIF::appIsLayoutDrawn()) return;
    if (s_layoutFrameEditMode.load() < 0) s_layoutFrameEditMode = GameAppIF::appIsEditMode() ? 1 : 0;
    holdFrame();
}

} // namespace

// New and Open: the window's title and side column change with the picture
// of the layout they name, never while the old layout is still shown. The
// engine is held after it has put the new layout in place and before it has
// drawn it; the window, which never waits on a frame, goes on meanwhile.
TEST(PlayerSession, TheTitleAndColumnOfANewOrOpenedLayoutComeWithItsPicture) {
    if (ShellTestSupport::RunInOwnProcess("PlayerSession.TheTitleAndColumnOfANewOrOpenedLayoutComeWithItsPicture"))
        return;
    ScratchHome home;
    Session session(kNarrowWindowWidth);
    ASSERT_NO_FATAL_FAILURE(playFirstSample(session));
    GameAppWindowController &controller = session.controller();
    const std::string station = std::string(GameAppIF::appGetSampleDirPath()) + "/station_01.tpe";
    ASSERT_TRUE(CFileUtil::IsExistFile(station.c_str())) << station;
    struct Case {
        const char *name;
        std::string open; // "" for New
        const char *title;
        int area;
    };
    const std::string round = std::string(GameAppIF::appGetSampleDirPath()) + "/round_01.tpe";
    // The last opens in the edit area the new layout left.
    const Case cases[] = {{"opened layout", station, "station_01.tpe", 1},
                          {"new layout", "", "Untitled", 2},
                          {"opened from the edit area", round, "round_01.tpe", 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string oldTitle = session.window().get_title();
        const int oldArea = controller.gameInfoViewState();
        ASSERT_NE(oldTitle, c.title);
        Gtk::Box *oldColumn = oldArea == 2 ? controller.outlets().editView : controller.outlets().playView;
        Gtk::Box *column = c.area == 2 ? controller.outlets().editView : controller.outlets().playView;
        s_layoutFrameEditMode = -1;
        s_holdFrame = true;
        GameAppIF::setFrameHook(&holdFrameOfANewLayout);
        if (c.open.empty())
            controller.perform("doNewFile");
        else
            controller.openFile(c.open);
        ASSERT_TRUE(ShellTestSupport::PumpUntil([] { return s_frameHeld.load(); }));
        // A second of the window's own time passes while the engine is held.
        ASSERT_TRUE(session.whileHeld(1.0));
        const std::string name = c.open.empty() ? "new" : c.area == oldArea ? "open" : "open_from_edit";
        session.picture("PlayerSession_LayoutHeld_" + name + ".png");
        EXPECT_TRUE(s_frameHeld.load());
        EXPECT_EQ(oldTitle, session.window().get_title()) << "the old layout is still shown";
        EXPECT_EQ(oldArea, controller.gameInfoViewState());
        EXPECT_TRUE(oldColumn->get_visible());
        s_holdFrame = false;
        ASSERT_TRUE(ShellTestSupport::PumpUntil([] { return !s_frameHeld.load(); }));
        GameAppIF::setFrameHook(nullptr);
        ASSERT_TRUE(session.runUntil([&] { return session.window().get_title() == c.title; }, 5.0));
        EXPECT_TRUE(GameAppIF::appIsLayoutDrawn());
        EXPECT_EQ(c.area, controller.gameInfoViewState());
        EXPECT_TRUE(column->get_visible()) << "the column comes with the title";
        EXPECT_EQ(c.area == 2 ? 1 : 0, s_layoutFrameEditMode.load())
            << "the layout's first picture is drawn in the mode of the column that comes with it";
        session.picture("PlayerSession_LayoutShown_" + name + ".png");
        if (c.open.empty()) EXPECT_EQ(0u, trackCount());
        else EXPECT_LT(0u, trackCount());
        ASSERT_TRUE(session.run(1.0));
    }
}


// A layout file with some of its items past reading (junk over part of its
// track section) opens with what can be read, and the player is told: an
// alert names the file and how many items were left out. Save (Ctrl+S) then
// writes a new file beside it, right after the open as after an edit; the
// damaged file stays as it was.
TEST(PlayerSession, ALayoutReadInPartIsNamedInAnAlertAndSavedToANewFile) {
    if (ShellTestSupport::RunInOwnProcess("PlayerSession.ALayoutReadInPartIsNamedInAnAlertAndSavedToANewFile")) return;
    ScratchHome home;
    Session session(kNarrowWindowWidth);
    ASSERT_NO_FATAL_FAILURE(playFirstSample(session));
    GameAppWindowController &controller = session.controller();
    std::string bytes;
    ASSERT_GT(CFileUtil::ReadFileToString(
                  (std::string(GameAppIF::appGetSampleDirPath()) + "/station_01.tpe").c_str(), bytes),
              400);
    for (size_t i = 300; i < 364; ++i) bytes[i] = static_cast<char>(0xA5 ^ (i * 37));
    ASSERT_TRUE(CFileUtil::MakeDirectories(Platform::DocumentsFolder().c_str()));
    const std::string damaged = Platform::DocumentsFolder() + "/Damaged station.tpe";
    {
        std::ofstream out(damaged, std::ios::binary);
        out << bytes;
    }
    struct Case {
        const char *name;
        bool addStraight; // a Straight added in the edit area before the save
    };
    std::vector<std::string> savedFiles;
    for (const Case c : {Case{"saved as read", false}, Case{"saved after an edit", true}}) {
        SCOPED_TRACE(c.name);
        controller.openFile(damaged);
        ASSERT_TRUE(session.runUntil([] { return shownAlert() != nullptr; }, 5.0));
        Gtk::MessageDialog *alert = shownAlert();
        EXPECT_EQ("Parts of Damaged station.tpe could not be read.", alert->property_text().get_value());
        const std::string details = alert->property_secondary_text().get_value();
        EXPECT_EQ(0u, details.find("Items left out: ")) << details;
        EXPECT_NE(std::string::npos, details.find("Saving writes it to a new file")) << details;
        EXPECT_EQ("Damaged station.tpe", std::string(session.window().get_title())) << "what could be read is shown";
        if (!c.addStraight) {
            session.pictureOf(*alert, "PlayerSession_ReadInPartAlert.png");
            session.picture("PlayerSession_ReadInPart.png");
        }
        alert->response(GameAppWindowController::kAlertFirstButton);
        ASSERT_TRUE(session.frames(2));
        EXPECT_EQ(nullptr, shownAlert());
        EXPECT_LT(0u, trackCount()) << "the pieces that could be read";
        ASSERT_TRUE(session.activate());
        Gtk::Widget &side = *controller.window().get_child();
        if (c.addStraight) {
            Gtk::Widget *edit = findButton(side, "Edit");
            ASSERT_NE(nullptr, edit);
            ASSERT_TRUE(session.click(*edit));
            ASSERT_TRUE(session.runUntil([&] { return session.areaShown(2); }));
            const size_t tracks = trackCount();
            Gtk::Widget *straight = findButton(side, "Straight");
            ASSERT_NE(nullptr, straight);
            ASSERT_TRUE(session.click(*straight));
            ASSERT_TRUE(
                session.runUntil([&] { return trackCount() == tracks + 1 && GameAppIF::appIsDocumentModified(); }));
        } else {
            EXPECT_FALSE(GameAppIF::appIsDocumentModified());
        }
        // File > Save is offered as the alert says, and Ctrl+S writes the new file.
        controller.validateMenuItems();
        EXPECT_TRUE(controller.isActionEnabled("doSaveFile")) << "Save is grey";
        ASSERT_TRUE(session.chord({XK_Control_L}, XK_s, 1));
        ASSERT_TRUE(session.runUntil([&] { return documentPath() != damaged && !documentPath().empty(); }));
        const std::string saved = documentPath();
        EXPECT_EQ(0u, saved.rfind(Platform::DocumentsFolder() + "/Damaged station_", 0)) << saved;
        EXPECT_EQ(savedFiles.end(), std::find(savedFiles.begin(), savedFiles.end(), saved)) << "a file of its own";
        savedFiles.push_back(saved);
        ASSERT_TRUE(session.runUntil([&] { return CFileUtil::IsExistFile(saved.c_str()); }));
        EXPECT_EQ(bytes, documenttest::readAll(damaged)) << "the damaged file is as it was";
        ASSERT_TRUE(session.runUntil(
            [&] { return std::string(session.window().get_title()) == CFileUtil::LastPathComponent(saved.c_str()); }));
        // The new file holds the layout whole: nothing more to save.
        ASSERT_TRUE(session.runUntil([&] {
            controller.validateMenuItems();
            return !controller.isActionEnabled("doSaveFile");
        }));
        if (c.addStraight) {
            Gtk::Widget *play = findButton(side, "Play");
            ASSERT_NE(nullptr, play);
            ASSERT_TRUE(session.click(*play));
            ASSERT_TRUE(session.runUntil([&] { return controller.outlets().playView->get_visible(); }));
        }
    }
}

} // namespace player_session_test
