// Pointer events reach the engine from GDK and from the X server itself: a
// drag across the empty layout turns the camera, a click hits the item drawn
// under it. The wheel zooms or scales the selected item, and the preferences
// reach the engine when loaded.
#include "shell/ShellFacadeFixture.h"
#include "shell/ShellTestSupport.h"
#include "shell/ShellWindowFixture.h"
#include "support/ScratchFolder.h"

#include "shell/GameAppPreferences.h"

#include "shell/GameAppGLLayerView.h"
#include "shell/GameAppRenderer.h"

#include "game/render/GameAppBPRenderer.h"
#include "game/facade/GameAppIF.h"
#include "game/terrain/GameAppVTFTerrainNode.h"
#include "platform/Platform.h"

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <cmath>
#include <iterator>
#include <utility>
#include <vector>

#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>

namespace {

// The user's turn of the camera.
GLKMatrix4 cameraTurn() {
    GameAppIF::WorldLock lock;
    GameAppBPRenderer *renderer = GameAppIF::getRenderer();
    return renderer ? renderer->getUserRotateMatrix() : GLKMatrix4Identity;
}

bool moved(const GLKMatrix4 &a, const GLKMatrix4 &b) {
    float sum = 0;
    for (int i = 0; i < 16; ++i) sum += std::fabs(a.m[i] - b.m[i]);
    return sum > 1e-3f;
}

} // namespace

TEST(Pointer, DragsFromGdkAndFromXTurnTheCamera) {
    if (ShellTestSupport::RunInOwnProcess("Pointer.DragsFromGdkAndFromXTurnTheCamera")) return;
    ShellWindowFixture fixture(640, 400);
    ASSERT_TRUE(fixture.showAndWaitForFrames(4));
    ASSERT_TRUE(GameAppIF::appIsSetupGL());
    GdkWindow *window = fixture.view().widget().get_window()->gobj();

    const GLKMatrix4 start = cameraTurn();
    ShellTestSupport::SendButton(window, GDK_BUTTON_PRESS, 320, 100);
    for (int i = 1; i <= 5; ++i) ShellTestSupport::SendMotion(window, 320 + 30 * i, 100 + 4 * i);
    ShellTestSupport::SendButton(window, GDK_BUTTON_RELEASE, 470, 120);
    ASSERT_TRUE(fixture.waitForFrames(fixture.layer().frameCount() + 3));
    const GLKMatrix4 afterGdk = cameraTurn();
    EXPECT_TRUE(moved(start, afterGdk)) << "the GDK drag turned the camera";

    // The same through the X server: XTest moves the real pointer.
    Display *display = gdk_x11_display_get_xdisplay(gdk_window_get_display(window));
    int originX = 0, originY = 0;
    gdk_window_get_origin(window, &originX, &originY);
    XTestFakeMotionEvent(display, -1, originX + 320, originY + 100, CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    for (int i = 1; i <= 5; ++i) XTestFakeMotionEvent(display, -1, originX + 320 - 30 * i, originY + 100 + 4 * i, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XFlush(display);
    ASSERT_TRUE(ShellTestSupport::PumpUntil([&] { return moved(afterGdk, cameraTurn()); }))
        << "the X drag turned the camera";
    fixture.close();
}

// ---- the wheel and the preferences on the headless facade ----

namespace {

// A selectable item of the layout, four units wide.
class WheelBox : public GLES2Node {
public:
    WheelBox() : GLES2Node(0, GLKVector3Make(0, 0, 0), GLKQuaternionIdentity, 1.0f) { setSelectable(true); }
    bool getBoundingBox(GLKVector3 *centre, GLKVector3 *size) const override {
        *centre = GLKVector3Make(0, 0, 0);
        *size = GLKVector3Make(4, 4, 4);
        return true;
    }
};

// One notch of the view's wheel handler: toward the user is deltaY -3.
constexpr double kNotchTowardUser = -3.0;
constexpr double kNotchAway = 3.0;

class Wheel : public ShellFacadeTest {
protected:
    void TearDown() override {
        if (renderer() != nullptr) renderer()->setSelectedNode(nullptr);
        GameAppIF::appSetZoomScale(1.0f);
        ShellFacadeTest::TearDown();
    }
    GameAppRenderer _bridge;
};

} // namespace

TEST_F(Wheel, ZoomsWithoutASelectionWithinItsLimits) {
    struct Case {
        const char *name;
        float start;
        double deltaY;
        int steps;
        float zoom;
    };
    const Case cases[] = {
        {"one notch away from the user", 1.0f, kNotchAway, 1, 1.03f},
        {"200 notches away hold at 4", 1.0f, kNotchAway, 200, 4.0f},
        {"200 notches toward the user hold at 0.5", 1.0f, kNotchTowardUser, 200, 0.5f},
        {"a smooth 0.3 is inside the dead zone", 1.0f, kNotchAway * 0.3, 1, 1.0f},
        {"a smooth -1 is a notch", 2.0f, kNotchAway * -1.0, 1, 1.97f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        GameAppIF::appSetZoomScale(c.start);
        for (int i = 0; i < c.steps; ++i) _bridge.scrollWheel(c.deltaY);
        EXPECT_NEAR(c.zoom, GameAppIF::appGetZoomScale(), 1e-4);
    }
    EXPECT_NEAR(1.97f, _bridge.lastZoomScale(), 1e-4) << "the last zoom the wheel set";
}

TEST_F(Wheel, ScalesTheSelectedItemInEditModeOnly) {
    auto *box = new WheelBox;
    world()->addNodeNow(box);
    GameAppIF::appSetZoomScale(1.0f);
    const float before = box->getScale();

    setEditMode(false);
    renderer()->setSelectedNode(box);
    _bridge.scrollWheel(kNotchTowardUser);
    EXPECT_FLOAT_EQ(before, box->getScale()) << "outside edit mode the item stays";
    GameAppIF::appSetZoomScale(1.0f);

    setEditMode(true);
    renderer()->setSelectedNode(box);
    _bridge.scrollWheel(kNotchAway);
    EXPECT_NEAR(before * 1.03f, box->getScale(), 1e-5);
    EXPECT_FLOAT_EQ(1.0f, GameAppIF::appGetZoomScale()) << "the zoom is kept";
    renderer()->setSelectedNode(nullptr);
    world()->deleteNode(box);
    setEditMode(false);
}

TEST_F(Wheel, OneGestureOverTwoItemsMakesOneSnapshot) {
    auto *a = new WheelBox;
    auto *b = new WheelBox;
    world()->addNodeNow(a);
    world()->addNodeNow(b);
    setEditMode(true);
    frameAfter(1.0); // any earlier gesture is committed
    document()->setModified(false);
    const size_t snapshots = document()->getSnapshotPaths().size();

    renderer()->setSelectedNode(a);
    _bridge.scrollWheel(kNotchTowardUser);
    renderer()->setSelectedNode(b);
    _bridge.scrollWheel(kNotchTowardUser); // another item: A's gesture ends unrecorded
    _bridge.scrollWheel(kNotchTowardUser);
    frameAfter(0.3);
    EXPECT_FALSE(document()->isModified()) << "0.3 s after the last step";
    frameAfter(0.3);
    EXPECT_TRUE(document()->isModified()) << "0.6 s after the last step";
    frameAfter(0.02);
    EXPECT_EQ(snapshots + 1, document()->getSnapshotPaths().size());
    frameAfter(1.0);
    EXPECT_EQ(snapshots + 1, document()->getSnapshotPaths().size()) << "one snapshot for the gesture";

    renderer()->setSelectedNode(nullptr);
    world()->deleteNode(a);
    world()->deleteNode(b);
    setEditMode(false);
}

// The desktop's wheel, as GDK reports it, against what a player sees: up
// (away from the user) brings the layout closer and a selected item larger.
TEST_F(Wheel, UpComesCloserAsOnThisDesktop) {
    auto *box = new WheelBox;
    world()->addNodeNow(box);
    struct Case {
        const char *name;
        int direction;
        double smoothDeltaY;
        int sign; // +1 closer (or larger), -1 farther (or smaller)
    };
    const Case cases[] = {
        {"wheel up", GDK_SCROLL_UP, 0.0, +1},
        {"wheel down", GDK_SCROLL_DOWN, 0.0, -1},
        {"smooth up", GDK_SCROLL_SMOOTH, -1.0, +1},
        {"smooth down", GDK_SCROLL_SMOOTH, 1.0, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const double deltaY = GameAppGLLayerView::wheelDeltaY(c.direction, c.smoothDeltaY);
        setEditMode(false);
        renderer()->setSelectedNode(nullptr);
        GameAppIF::appSetZoomScale(2.0f);
        _bridge.scrollWheel(deltaY);
        EXPECT_EQ(c.sign, GameAppIF::appGetZoomScale() > 2.0f ? 1 : -1) << "zoom";
        GameAppIF::appSetZoomScale(1.0f);

        setEditMode(true);
        renderer()->setSelectedNode(box);
        const float before = box->getScale();
        _bridge.scrollWheel(deltaY);
        EXPECT_EQ(c.sign, box->getScale() > before ? 1 : -1) << "the selected item's scale";
    }
    renderer()->setSelectedNode(nullptr);
    world()->deleteNode(box);
    setEditMode(false);
    EXPECT_EQ(0.0, GameAppGLLayerView::wheelDeltaY(GDK_SCROLL_LEFT, 0.0)) << "sideways does nothing";
}

class PreferencesPush : public ShellFacadeTest {
protected:
    PreferencesPush() : _config("XDG_CONFIG_HOME", _folder.path().c_str()) {}
    ScratchFolder _folder;
    ScopedEnv _config;
};

TEST_F(PreferencesPush, LoadingPushesFlagsAndQualityIntoTheEngine) {
    const int qualityBefore = GameAppIF::appGetDisplayQuality();
    bool flagsBefore[GameAppPreferences::kRenderFlagCount];
    for (int i = 0; i < GameAppPreferences::kRenderFlagCount; ++i)
        flagsBefore[i] = GameAppIF::appIsRenderFlag(static_cast<GLES2RenderFlag>(i));

    for (int quality : {0, 3}) {
        SCOPED_TRACE(quality);
        {
            GameAppPreferences stored;
            for (int i = 0; i < GameAppPreferences::kRenderFlagCount; ++i) stored.setRenderDebugTypeFlg(i, i == 7);
            stored.setDisplayQuality(quality);
            ASSERT_TRUE(stored.savePreferences());
        }
        GameAppPreferences loaded;
        loaded.loadPreferences();
        frameAfter(0.02); // the flags travel through the request queue
        EXPECT_EQ(quality, GameAppIF::appGetDisplayQuality());
        EXPECT_TRUE(GameAppIF::appIsRenderFlag(GLES2RenderFlag::kDepthOfField));
        EXPECT_FALSE(GameAppIF::appIsRenderFlag(GLES2RenderFlag::kShadows));
        // Reading back from the engine gives the same values.
        loaded.setDisplayQuality(2);
        loaded.getGameAppIF();
        EXPECT_EQ(quality, loaded.displayQuality());
    }
    GameAppIF::appSetDisplayQuality(qualityBefore);
    GameAppIF::appSetRenderFlags(flagsBefore, GameAppPreferences::kRenderFlagCount);
    frameAfter(0.02);
}

// ---- picking through the window: where a box is drawn is where it is hit ----

namespace {

// A selectable box of the layout, two units wide, standing where it is put.
class PickBox : public GLES2Node {
public:
    explicit PickBox(GLKVector3 at) : GLES2Node(0, at, GLKQuaternionIdentity, 1.0f) { setSelectable(true); }
    bool getBoundingBox(GLKVector3 *centre, GLKVector3 *size) const override {
        *centre = GLKVector3Make(0, 0, 0);
        *size = GLKVector3Make(2, 2, 2);
        return true;
    }
};

GLES2Node *selectedNode() {
    GameAppIF::WorldLock lock;
    GameAppBPRenderer *renderer = GameAppIF::getRenderer();
    return renderer ? renderer->getSelectedNode() : nullptr;
}

void deselect() {
    GameAppIF::WorldLock lock;
    if (GameAppBPRenderer *renderer = GameAppIF::getRenderer()) renderer->setSelectedNode(nullptr);
}

// Where the facade's renderer saw the press that is down now.
bool touchPoint(GLKVector2 &out) {
    GameAppIF::WorldLock lock;
    GameAppBPRenderer *renderer = GameAppIF::getRenderer();
    return renderer && renderer->getTouchPoint(&out);
}

} // namespace

TEST(Pointer, ABoxInTheUpperHalfIsHitWhereItIsDrawn) {
    if (ShellTestSupport::RunInOwnProcess("Pointer.ABoxInTheUpperHalfIsHitWhereItIsDrawn")) return;
    constexpr int W = 640, H = 400;
    ShellWindowFixture fixture(W, H);
    ASSERT_TRUE(fixture.showAndWaitForFrames(4));
    GameAppIF::appSetEditMode(true, false);
    ASSERT_TRUE(fixture.waitForFrames(fixture.layer().frameCount() + 2));
    GdkWindow *window = fixture.view().widget().get_window()->gobj();

    // The box stands on the ground where the ray through (W/2, H/4) meets it.
    PickBox *box = nullptr;
    {
        GameAppIF::WorldLock lock;
        GameAppBPRenderer *renderer = GameAppIF::getRenderer();
        ASSERT_NE(nullptr, renderer);
        const GLKVector2 size = GLKVector2Make(W, H);
        GLKVector3 ground;
        ASSERT_TRUE(renderer->intersectTouchRayPlane(size, GLKVector2Make(W / 2.0f, H / 4.0f),
                                                     GLKVector4Make(0, 1, 0, 0), &ground))
            << "the upper half looks at the ground";
        box = new PickBox(ground);
        GameAppIF::getWorld()->addNodeNow(box);
    }
    ASSERT_TRUE(fixture.waitForFrames(fixture.layer().frameCount() + 2));

    struct Case {
        const char *name;
        double x, y;
        bool hit;
    };
    const Case cases[] = {
        {"on the box", W / 2.0, H / 4.0, true},
        {"below it, in the lower half", W / 2.0, 3 * H / 4.0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        deselect();
        ShellTestSupport::SendButton(window, GDK_BUTTON_PRESS, c.x, c.y);
        ShellTestSupport::SendButton(window, GDK_BUTTON_RELEASE, c.x, c.y);
        ASSERT_TRUE(fixture.waitForFrames(fixture.layer().frameCount() + 2));
        EXPECT_EQ(c.hit ? static_cast<GLES2Node *>(box) : nullptr, selectedNode());
    }

    // The corners reach the facade as the view's points, y from the top.
    for (const GLKVector2 corner : {GLKVector2Make(0, 0), GLKVector2Make(0, H)}) {
        SCOPED_TRACE(testing::Message() << "corner (" << corner.x << ", " << corner.y << ")");
        ShellTestSupport::SendButton(window, GDK_BUTTON_PRESS, corner.x, corner.y);
        ASSERT_TRUE(fixture.waitForFrames(fixture.layer().frameCount() + 2));
        GLKVector2 seen = GLKVector2Make(-1, -1);
        EXPECT_TRUE(touchPoint(seen));
        EXPECT_FLOAT_EQ(corner.x, seen.x);
        EXPECT_FLOAT_EQ(corner.y, seen.y);
        ShellTestSupport::SendButton(window, GDK_BUTTON_RELEASE, corner.x, corner.y);
        ASSERT_TRUE(fixture.waitForFrames(fixture.layer().frameCount() + 2));
    }

    // A click through the X server hits the box too.
    deselect();
    Display *display = gdk_x11_display_get_xdisplay(gdk_window_get_display(window));
    int originX = 0, originY = 0;
    gdk_window_get_origin(window, &originX, &originY);
    XTestFakeMotionEvent(display, -1, originX + W / 2, originY + H / 4, CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XFlush(display);
    EXPECT_TRUE(ShellTestSupport::PumpUntil([&] { return selectedNode() == box; })) << "the X click hit the box";

    deselect();
    {
        GameAppIF::WorldLock lock;
        GameAppIF::getWorld()->deleteNode(box);
    }
    GameAppIF::appSetEditMode(false, false);
    fixture.close();
}

// ---- the terrain brush through the window: it lands under the pointer ----

namespace {

// Where the frame draws a world point in the view, in the pointer's points
// (y from the top).
GLKVector2 drawnAt(GLKVector3 point, int width, int height) {
    GameAppIF::WorldLock lock;
    GameAppBPRenderer *renderer = GameAppIF::getRenderer();
    const GLES2RendererCamera camera = renderer->getCamera();
    GLKMatrix4 projection, view;
    renderer->getProjectionMatrix(camera, projection);
    renderer->getViewMatrix(camera, view);
    const GLKVector4 clip =
        GLKMatrix4MultiplyVector4(GLKMatrix4Multiply(projection, view), GLKVector4MakeWithVector3(point, 1.0f));
    return GLKVector2Make((clip.x / clip.w + 1.0f) * 0.5f * (float)width, (1.0f - clip.y / clip.w) * 0.5f * (float)height);
}

// The terrain's edit point, set down on its ground.
bool editPointOnGround(GLKVector3 &out) {
    GameAppIF::WorldLock lock;
    GameAppVTFTerrainNode *terrain = GameAppIF::appGetVTFTerrainNode();
    if (terrain == nullptr) return false;
    out = terrain->getEditPoint();
    return terrain->getHeightAt(&out.y, out.x, out.z);
}

// A new layout in edit mode on the Terrain tab with the Bump brush chosen.
void chooseTheBumpBrush(ShellWindowFixture &fixture) {
    GameAppIF::appNewDocument(true);
    ASSERT_TRUE(fixture.waitForFrames(fixture.layer().frameCount() + 6));
    GameAppIF::appSetEditMode(true, false);
    GameAppIF::appSetEditTab(GameAppEditTab::kTerrain, true);
    ASSERT_TRUE(fixture.waitForFrames(fixture.layer().frameCount() + 3));
    GameAppIF::appSetEditTerrainMode(2); // Bump
    ASSERT_TRUE(ShellTestSupport::PumpUntil([] { return GameAppIF::appGetEditTerrainMode() == 2; }));
    ASSERT_TRUE(fixture.waitForFrames(fixture.layer().frameCount() + 2));
}

void leaveTheTerrainTab(ShellWindowFixture &fixture) {
    GameAppIF::appSetEditTerrainMode(0);
    GameAppIF::appSetEditTab(GameAppEditTab::kNone, true);
    GameAppIF::appSetEditMode(false, false);
    ASSERT_TRUE(fixture.waitForFrames(fixture.layer().frameCount() + 2));
    fixture.close();
}

// How far from the point (x, y) the frame draws the terrain's edit point
// (set down on the ground with onGround, else as it stands: the ground's
// heights are known once a stroke has read them back), in the view's points;
// far off without one.
double brushDistanceFrom(double x, double y, int width, int height, bool onGround = true) {
    GLKVector3 edit;
    if (onGround) {
        if (!editPointOnGround(edit)) return 1e9;
    } else {
        GameAppIF::WorldLock lock;
        GameAppVTFTerrainNode *terrain = GameAppIF::appGetVTFTerrainNode();
        if (terrain == nullptr) return 1e9;
        edit = terrain->getEditPoint();
    }
    const GLKVector2 seen = drawnAt(edit, width, height);
    return std::hypot(seen.x - x, seen.y - y);
}

// The grabbed window with a white cross at (x, y), written as NAME.
void writeGrabWithCross(ShellWindowFixture &fixture, double x, double y, const char *name) {
    std::vector<uint8_t> rgb;
    int width = 0, height = 0;
    if (!fixture.grabX(rgb, width, height)) return;
    for (int d = -8; d <= 8; d++) {
        for (const auto &[px, py] : {std::pair{(int)x + d, (int)y}, std::pair{(int)x, (int)y + d}}) {
            if (px < 0 || py < 0 || px >= width || py >= height || std::abs(d) < 3) continue;
            uint8_t *p = &rgb[((size_t)py * width + px) * 3];
            p[0] = p[1] = p[2] = 255;
        }
    }
    WriteTestPng(name, rgb, width, height);
}

} // namespace

TEST(Pointer, TheTerrainBrushLandsUnderThePointer) {
    if (ShellTestSupport::RunInOwnProcess("Pointer.TheTerrainBrushLandsUnderThePointer")) return;
    constexpr int W = 640, H = 400;
    ShellWindowFixture fixture(W, H);
    ASSERT_TRUE(fixture.showAndWaitForFrames(4));
    chooseTheBumpBrush(fixture);
    if (testing::Test::HasFatalFailure()) return;
    GdkWindow *window = fixture.view().widget().get_window()->gobj();

    struct Case {
        const char *name;
        double x, y;
    };
    const Case cases[] = {
        {"view centre", W / 2.0, H / 2.0},
        {"upper left", W * 0.25, H * 0.3},
        {"lower right", W * 0.75, H * 0.8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ShellTestSupport::SendButton(window, GDK_BUTTON_PRESS, c.x, c.y);
        ASSERT_TRUE(fixture.waitForFrames(fixture.layer().frameCount() + 2));
        ShellTestSupport::SendButton(window, GDK_BUTTON_RELEASE, c.x, c.y);
        ASSERT_TRUE(fixture.waitForFrames(fixture.layer().frameCount() + 2));
        EXPECT_LE(brushDistanceFrom(c.x, c.y, W, H), 3.0);
    }
    // A white cross where the last press was.
    const Case &last = cases[std::size(cases) - 1];
    writeGrabWithCross(fixture, last.x, last.y, "TerrainBrushUnderPointer.png");
    leaveTheTerrainTab(fixture);
}

// On the Terrain tab the brush's ring follows the pointer passing over the
// view with no button down, from GTK and from the X server: it stands on the
// ground under the pointer, and nothing is painted.
TEST(Pointer, TheTerrainBrushRingFollowsThePointerWithoutAButton) {
    if (ShellTestSupport::RunInOwnProcess("Pointer.TheTerrainBrushRingFollowsThePointerWithoutAButton")) return;
    constexpr int W = 640, H = 400;
    ShellWindowFixture fixture(W, H);
    ASSERT_TRUE(fixture.showAndWaitForFrames(4));
    chooseTheBumpBrush(fixture);
    if (testing::Test::HasFatalFailure()) return;
    GdkWindow *window = fixture.view().widget().get_window()->gobj();
    Display *display = gdk_x11_display_get_xdisplay(gdk_window_get_display(window));
    int originX = 0, originY = 0;
    gdk_window_get_origin(window, &originX, &originY);

    struct Case {
        const char *name;
        bool fromX;
        double x, y;
    };
    const Case cases[] = {
        {"upper left, from GTK", false, W * 0.25, H * 0.3},
        {"lower right, from GTK", false, W * 0.75, H * 0.8},
        {"left of the middle, from X", true, W * 0.3, H * 0.55},
        {"upper right, from X", true, W * 0.8, H * 0.35},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.fromX) {
            XTestFakeMotionEvent(display, -1, originX + (int)c.x, originY + (int)c.y, CurrentTime);
            XFlush(display);
        } else {
            ShellTestSupport::SendHover(window, c.x, c.y);
        }
        // A few frames bring it: the budget is kept small.
        EXPECT_TRUE(ShellTestSupport::PumpUntil([&] { return brushDistanceFrom(c.x, c.y, W, H, false) <= 3.0; }, 600))
            << "the ring stands " << brushDistanceFrom(c.x, c.y, W, H, false) << " points from the pointer";
    }
    ASSERT_TRUE(fixture.waitForFrames(fixture.layer().frameCount() + 2));
    EXPECT_FALSE(GameAppIF::appIsDocumentModified()) << "passing over painted nothing";
    const Case &last = cases[std::size(cases) - 1];
    writeGrabWithCross(fixture, last.x, last.y, "TerrainBrushRingFollowsHover.png");
    // A press there puts the brush on the ground where the ring stood.
    const auto editPoint = [] {
        GameAppIF::WorldLock lock;
        return GameAppIF::appGetVTFTerrainNode()->getEditPoint();
    };
    const GLKVector3 hovered = editPoint();
    ShellTestSupport::SendButton(window, GDK_BUTTON_PRESS, last.x, last.y);
    ASSERT_TRUE(fixture.waitForFrames(fixture.layer().frameCount() + 2));
    ShellTestSupport::SendButton(window, GDK_BUTTON_RELEASE, last.x, last.y);
    ASSERT_TRUE(fixture.waitForFrames(fixture.layer().frameCount() + 2));
    EXPECT_LT(GLKVector3Distance(hovered, editPoint()), 0.05f);

    // With the view turned, the ring still stands under the pointer.
    GameAppIF::appAddUserRotateH(35.0f);
    GameAppIF::appAddUserRotateV(10.0f);
    ASSERT_TRUE(fixture.waitForFrames(fixture.layer().frameCount() + 40)) << "the turn eases in over some frames";
    for (const GLKVector2 at : {GLKVector2{{W * 0.3f, H * 0.4f}}, GLKVector2{{W * 0.7f, H * 0.7f}}}) {
        SCOPED_TRACE(testing::Message() << "turned view at " << at.x << ", " << at.y);
        ShellTestSupport::SendHover(window, at.x, at.y);
        EXPECT_TRUE(ShellTestSupport::PumpUntil([&] { return brushDistanceFrom(at.x, at.y, W, H, false) <= 3.0; }, 600))
            << "the ring stands " << brushDistanceFrom(at.x, at.y, W, H, false) << " points from the pointer";
    }
    leaveTheTerrainTab(fixture);
}
