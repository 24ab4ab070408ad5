// The main window resized: the 3D view's new size reaches the renderer, which
// remakes its frame buffers at it once the size holds still, so the engine's
// frames fill the whole view, as the drawing thread reads them back.
#include "shell/ShellTestSupport.h"
#include "shell/ShellWindowFixture.h"

#include "shell/GameAppGLLayer.h"
#include "shell/GameAppGLLayerView.h"
#include "shell/GameAppWindowController.h"
#include "shell/ShellScheduler.h"

#include "core/CGLESFrameBuffer.h"
#include "game/render/GameAppBPRenderer.h"
#include "game/facade/GameAppIF.h"
#include "platform/Platform.h"
#include "render/GLES2Renderer.h"

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

// The main window as the application builds it, on a pinned media clock.
class ResizedWindow {
public:
    ResizedWindow() {
        GameAppWindowController::registerNibs();
        _window.set_default_size(640 + 270, 400);
        _window.move(0, 0);
        _view.awakeFromNib();
        _view.widget().set_size_request(320, 240);
        _controller = std::make_unique<GameAppWindowController>(_window, &_view);
    }
    ~ResizedWindow() {
        _window.hide();
        _controller.reset();
        _window.remove();
        ShellTestSupport::PumpPending();
    }
    Gtk::Window &window() { return _window; }
    GameAppGLLayer &layer() { return *_view.layer(); }
    int viewWidth() { return _view.widget().get_allocated_width(); }
    int viewHeight() { return _view.widget().get_allocated_height(); }

    bool waitForFrames(uint64_t frames) {
        return ShellTestSupport::PumpUntil([&] { return layer().frameCount() >= frames; });
    }
    // Lets the settle delay of a resize pass and the engine follow.
    bool settle() {
        _time += 1.0;
        Platform::SetMediaTime(_time);
        ShellTestSupport::PumpPending();
        ShellScheduler::shared().runDue();
        return waitForFrames(layer().frameCount() + 4);
    }
    // The display frame buffer's size and the next frame's read-back.
    bool readBack(GameAppGLLayer::ReadBack &out, int &bufferWidth, int &bufferHeight) {
        layer().requestReadBack(layer().frameCount());
        bool got = false;
        ShellTestSupport::PumpUntil([&] { return (got = layer().waitReadBack(out, 0.01)); });
        if (got) {
            // The drawing thread is held after its frame: the renderer is still.
            GameAppIF::WorldLock lock;
            GameAppBPRenderer *renderer = GameAppIF::getRenderer();
            CGLESFrameBuffer *display = renderer ? renderer->findFrameBuffer(eFBOType_display) : nullptr;
            bufferWidth = display ? display->getWidth() : 0;
            bufferHeight = display ? display->getHeight() : 0;
        }
        layer().resumeAfterReadBack();
        return got;
    }

private:
    double _time = 100.0;
    Gtk::Window _window;
    GameAppGLLayerView _view;
    std::unique_ptr<GameAppWindowController> _controller;
};

struct ResizeStep {
    const char *name;
    const char *picture;
};

} // namespace

TEST(WindowResize, TheEnginesFramesFillTheResizedAndTheMaximisedView) {
    if (ShellTestSupport::RunInOwnProcess("WindowResize.TheEnginesFramesFillTheResizedAndTheMaximisedView")) return;
    Platform::SetMediaTime(100.0);
    {
        ResizedWindow main;
        main.window().show();
        ASSERT_TRUE(ShellTestSupport::PumpUntil([&] { return main.layer().isRunning() && main.window().get_mapped(); }));
        ASSERT_TRUE(main.waitForFrames(4));
        ASSERT_TRUE(main.settle());
        const int startWidth = main.viewWidth();
        const int startHeight = main.viewHeight();
        int windowWidth = 0, windowHeight = 0;
        main.window().get_size(windowWidth, windowHeight);

        const ResizeStep steps[] = {
            {"the window at 1.5 times its size", "WindowResize15.png"},
            {"the window maximised", "WindowResizeMaximised.png"},
        };
        for (const ResizeStep &step : steps) {
            SCOPED_TRACE(step.name);
            if (&step == &steps[0]) {
                main.window().resize(windowWidth * 3 / 2, windowHeight * 3 / 2);
            } else {
                // Under a window manager the window fills the screen; the
                // test's X server has none, so the window takes the screen's
                // size itself.
                main.window().maximize();
                Glib::RefPtr<Gdk::Screen> screen = main.window().get_screen();
                main.window().move(0, 0);
                main.window().resize(screen->get_width(), screen->get_height());
            }
            const int before = main.viewWidth();
            ASSERT_TRUE(ShellTestSupport::PumpUntil([&] { return main.viewWidth() > before; }));
            ASSERT_TRUE(main.settle());
            const int width = main.viewWidth();
            const int height = main.viewHeight();
            EXPECT_GT(width, startWidth);
            EXPECT_GT(height, startHeight);

            GameAppGLLayer::ReadBack back;
            int bufferWidth = 0, bufferHeight = 0;
            ASSERT_TRUE(main.readBack(back, bufferWidth, bufferHeight));
            EXPECT_EQ(width, back.width);
            EXPECT_EQ(height, back.height);
            EXPECT_EQ(width, bufferWidth) << "the renderer's frame buffers follow the view";
            EXPECT_EQ(height, bufferHeight);
            const std::vector<uint8_t> rgb = flippedRgb(back);
            WriteTestPng(step.picture, rgb, back.width, back.height);
            struct Corner {
                const char *name;
                int x, y;
            };
            for (const Corner &c : {Corner{"top left", 4, 4}, Corner{"top right", width - 5, 4},
                                    Corner{"bottom left", 4, height - 5}, Corner{"bottom right", width - 5, height - 5}}) {
                EXPECT_FALSE(IsClearGrey(&rgb[(static_cast<size_t>(c.y) * back.width + c.x) * 3])) << c.name;
            }
        }
    }
    Platform::ResetMediaTime();
}

namespace {

// The camera as the drawing thread holds it, with the player's turn, pan and zoom.
struct PlayersView {
    GLES2RendererCamera camera{};
    GLKQuaternion turn = GLKQuaternionIdentity;
    GLKVector3 pan{};
    float zoom = 0.0f;
};
float sameTurn(GLKQuaternion a, GLKQuaternion b) { return std::fabs(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w); }

PlayersView playersView() {
    GameAppIF::WorldLock lock;
    GameAppBPRenderer *renderer = GameAppIF::getRenderer();
    if (!renderer) return {};
    return {renderer->getCamera(), renderer->getUserRotation(), renderer->getCameraPanOffset(),
            renderer->getCameraZoom()};
}

} // namespace

// A player who turned and zoomed the view and then resizes the
// window goes on from the same view: only the picture's aspect follows the
// new size.
TEST(WindowResize, ThePlayersViewStaysAndOnlyItsAspectFollowsTheNewSize) {
    if (ShellTestSupport::RunInOwnProcess("WindowResize.ThePlayersViewStaysAndOnlyItsAspectFollowsTheNewSize")) return;
    Platform::SetMediaTime(100.0);
    {
        ResizedWindow main;
        main.window().show();
        ASSERT_TRUE(ShellTestSupport::PumpUntil([&] { return main.layer().isRunning() && main.window().get_mapped(); }));
        ASSERT_TRUE(main.waitForFrames(4));
        ASSERT_TRUE(main.settle());
        GameAppIF::appAddUserRotateH(35.0f);
        GameAppIF::appAddUserRotateV(-10.0f);
        GameAppIF::appSetZoomScale(1.75f);
        // The turn eases in over some frames; it has settled once two frames
        // apart show the same view.
        PlayersView before;
        ASSERT_TRUE(ShellTestSupport::PumpUntil([&] {
            if (!main.waitForFrames(main.layer().frameCount() + 10)) return false;
            const PlayersView now = playersView();
            const bool still = GLKVector3Distance(now.camera.eye, before.camera.eye) < 1e-4f &&
                               sameTurn(now.turn, before.turn) > 0.9999999f;
            before = now;
            return still;
        }));
        ASSERT_LT(sameTurn(before.turn, GLKQuaternionIdentity), 0.99f) << "turned";
        ASSERT_FLOAT_EQ(1.75f, before.zoom);
        GameAppGLLayer::ReadBack back;
        int bufferWidth = 0, bufferHeight = 0;
        ASSERT_TRUE(main.readBack(back, bufferWidth, bufferHeight));
        WriteTestPng("WindowResizeKeepsView_before.png", flippedRgb(back), back.width, back.height);

        int windowWidth = 0, windowHeight = 0;
        main.window().get_size(windowWidth, windowHeight);
        const int startWidth = main.viewWidth();
        main.window().resize(windowWidth * 3 / 2, windowHeight * 5 / 4);
        ASSERT_TRUE(ShellTestSupport::PumpUntil([&] { return main.viewWidth() > startWidth; }));
        ASSERT_TRUE(main.settle()); // the end of the live resize: a forced size update
        ASSERT_TRUE(main.waitForFrames(main.layer().frameCount() + 10));
        ASSERT_TRUE(main.readBack(back, bufferWidth, bufferHeight));
        WriteTestPng("WindowResizeKeepsView_after.png", flippedRgb(back), back.width, back.height);
        ASSERT_EQ(main.viewWidth(), bufferWidth) << "the frame buffers were made again at the new size";

        const PlayersView after = playersView();
        EXPECT_LT(GLKVector3Distance(before.camera.eye, after.camera.eye), 1e-3f);
        EXPECT_GT(GLKVector3DotProduct(GLKVector3Normalize(before.camera.direction),
                                       GLKVector3Normalize(after.camera.direction)),
                  0.99999f);
        EXPECT_GT(sameTurn(before.turn, after.turn), 0.99999f);
        EXPECT_LT(GLKVector3Distance(before.pan, after.pan), 1e-3f);
        EXPECT_FLOAT_EQ(before.zoom, after.zoom);
        // Width over height of the camera is the view's.
        EXPECT_NEAR(static_cast<float>(main.viewWidth()) / main.viewHeight(),
                    after.camera.viewportWidth / after.camera.viewportHeight, 0.01f);
        EXPECT_GT(std::fabs(after.camera.viewportWidth / after.camera.viewportHeight -
                            before.camera.viewportWidth / before.camera.viewportHeight),
                  0.05f)
            << "the aspect changed with the window";
    }
    Platform::ResetMediaTime();
}
