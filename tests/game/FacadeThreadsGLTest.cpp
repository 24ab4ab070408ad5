// The window's thread and the drawing thread at once: the drawing thread runs
// frames (update and draw) with the GL context current on it, while this
// thread edits through the facade the way the shell's buttons and menus do.
#include "game/GameFacadeFixture.h"
#include "support/LogCapture.h"
#include "support/TwoThreadStress.h"

#include <gtest/gtest.h>

#include <string>

using namespace gamefacadetest;

namespace {

class FacadeThreads : public GameFacadeTest {
protected:
    void SetUp() override {
        GameFacadeTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        startRenderer();
        ASSERT_TRUE(GameAppIF::appSetEditMode(true, false));
        frameAfter(0.01);
    }
};

} // namespace

TEST_F(FacadeThreads, EditingFromTheWindowThreadWhileFramesRun) {
    // This thread holds the GL context and draws, as the drawing thread does;
    // the other thread edits the way the shell's buttons and menus do, over
    // and over for as long as the frames run.
    LogCapture::Start();
    const double start = _time;
    int presetIndex = 0;
    int frames = 0;
    runAlongside(
        300,
        [&](int i) {
            frameAt(start + (i + 1) / 60.0, true);
            frames++;
        },
        [&](int round) {
            switch (round % 12) {
            case 0: GameAppIF::appAddTrackItem(round % 3); break;
            case 1: GameAppIF::appRotateSelectedItem(); break;
            case 2: GameAppIF::appAddBlockItem(); break;
            case 3: GameAppIF::appAddStructureItem(round % 5); break;
            case 4: GameAppIF::appRemoveSelectedItem(); break;
            case 5: GameAppIF::appUndo(); break;
            case 6: GameAppIF::appChangeGroundTexture(&presetIndex); break;
            case 7: GameAppIF::appChangeSkyboxTexture(); break;
            case 8: GameAppIF::appRedo(); break;
            case 9: GameAppIF::appDuplicateSelectedItem(); break;
            case 10:
                GameAppIF::appCopy();
                GameAppIF::appPaste();
                break;
            default:
                (void)GameAppIF::appGetSelectedItemKind();
                (void)GameAppIF::appCanUndo();
                (void)GameAppIF::appCanPaste();
                (void)GameAppIF::appIsDocumentModified();
                (void)GameAppIF::appGetZoomScale();
                break;
            }
            std::this_thread::yield();
        },
        120.0);
    const std::string log = LogCapture::Stop();

    EXPECT_GT(frames, 0);
    EXPECT_EQ(log.find("==Error"), std::string::npos) << log;
    // The edits reached the world, and it still draws afterwards.
    frameAfter(0.5, true);
    EXPECT_GT(world()->getRootNode()->getChildren().size(), 0u);
    expectNoGLError();
}
