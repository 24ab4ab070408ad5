// The game torn down and set up again in another GL context, as when the
// view's window is made anew: what the first context held (shader programs,
// buffers, textures, the GL state's mirror) must not be taken for the second's.
#include "game/GameFacadeFixture.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

using namespace gamefacadetest;

namespace {

class ContextRenewal : public PlayPictureTest {
protected:
    ContextRenewal() {
        _viewWidth = 320;
        _viewHeight = 180;
        // The test destroys its context and makes another.
        _ownContext = true;
    }
    // The context and its target go; a new context with a new target is
    // made current on this thread, which stays the GL thread.
    void renewContext() {
        _target.reset();
        _gl.destroy();
        std::string why;
        ASSERT_TRUE(_gl.create(&why)) << why;
        GLES2::getInstance()->setGLThread();
        _target = std::make_unique<GLTestTarget>(_viewWidth, _viewHeight);
    }
};

TEST_F(ContextRenewal, ASampleDrawsAsBeforeAfterTeardownAndSetUpInANewContext) {
    const std::string sample = std::string(GameAppIF::appGetSampleDirPath()) + "/round_02.tpe";
    startRenderer();
    const std::vector<uint8_t> first = playPicture(sample, "ContextRenewalFirst");

    GameAppIF::appTearDownGL();
    renewContext();
    ASSERT_FALSE(HasFatalFailure());
    GameAppIF::appSetupGL();
    startRenderer();
    LogCapture::Start();
    const std::vector<uint8_t> second = playPicture(sample, "ContextRenewalSecond");
    const std::string printed = LogCapture::Stop();

    // Any GL error in the new context fails the test through its debug
    // output; the engine reports none either ("Error" lines, "glerror=").
    EXPECT_EQ(printed.find("rror"), std::string::npos) << printed;
    // The track, the ground and the train of round_02 cover most of the
    // picture's 57,600 pixels; the two pictures differ in none beyond rounding.
    EXPECT_LT(changedPixels(first, second), 100u);
}

} // namespace
