// The cameras that follow a train, on the first sample layout with its train
// running: the cab looks ahead along the track, the chase camera from behind
// looks the way the train runs, the one from the front looks back at it.
// Each view's picture goes to the test output folder.
#include "game/GameFacadeFixture.h"

#include "game/GameAppTextureNode.h"
#include "game/GameAppTrainNode.h"

#include "core/PngImageUtil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace gamefacadetest;

namespace {

int noonHour() { return 12; }

class FollowCameras : public GameFacadeTest {
protected:
    FollowCameras() {
        _viewWidth = 480;
        _viewHeight = 270;
    }
    void SetUp() override {
        GameFacadeTest::SetUp();
        if (HasFatalFailure()) return;
        GameAppTextureNode::setLocalHourFunction(noonHour);
        GameAppTextureNode::clearCurrentTextureNames();
        document()->setNight(false);
    }
    void TearDown() override {
        if (world() != nullptr) {
            GameAppIF::WorldLock lock;
            world()->deleteAllNodes();
        }
        GLES2Node::setCameraTargetNode(nullptr);
        GameAppTextureNode::setLocalHourFunction(nullptr);
        GameFacadeTest::TearDown();
    }
    void step(bool draw = false) { frameAfter(1.0 / 30.0, draw); }
    void settle() {
        step();
        for (int i = 0; i < 200 && !GLES2Node::isPendingSetupListEmpty(); i++) step();
        ASSERT_TRUE(GLES2Node::isPendingSetupListEmpty());
        for (int i = 0; i < 30; i++) step();
    }
    // The target as a PNG in the test output folder, top row first.
    void picture(const std::string &name) {
        _target->bind();
        const std::vector<uint8_t> bottomUp = readPixels(0, 0, _viewWidth, _viewHeight);
        std::vector<uint8_t> rgba(bottomUp.size());
        const size_t row = (size_t)_viewWidth * 4;
        for (int y = 0; y < _viewHeight; y++) {
            std::copy_n(&bottomUp[(size_t)(_viewHeight - 1 - y) * row], row, &rgba[(size_t)y * row]);
        }
        const std::string path = std::string(TINPLATE_TEST_OUTPUT) + name + ".png";
        EXPECT_TRUE(PngImageUtil::WritePngFile(path.c_str(), rgba.data(), _viewWidth, _viewHeight, 4));
    }
};

TEST_F(FollowCameras, EachViewLooksTheWayItsNameSays) {
    startRenderer();
    ASSERT_TRUE(GameAppIF::appSetEditMode(false, false));
    const std::string round = Platform::ResourceFolder() + "/sample/sample_data/round_01.tpe";
    ASSERT_TRUE(GameAppIF::appOpenDocument(round.c_str(), false));
    settle();
    ASSERT_NE(GameAppTrainNode::getCurrentTrain(), nullptr);

    struct Case {
        const char *name;
        int view;
        float lowest;  // of the cosine between the view and the motion
        float highest;
    };
    const Case cases[] = {{"FollowCameraCab", 3, 0.9f, 1.0f},
                          {"FollowCameraBehind", 7, 0.9f, 1.0f},
                          {"FollowCameraAhead", 2, -1.0f, -0.9f}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        GameAppIF::setViewType(c.view);
        // The renderer takes its frame time from the frames it draws.
        for (int i = 0; i < 20; i++) step(true);
        ASSERT_EQ(renderer()->getViewType(), c.view);
        GLES2Node *followed = GLES2Node::getCameraTargetNode();
        ASSERT_NE(followed, nullptr);
        const GLKVector3 before = followed->getPosition();
        step(true);
        const GLKVector3 motion = GLKVector3Subtract(followed->getPosition(), before);
        ASSERT_GT(GLKVector3Length(motion), 0.01f) << "the train runs";
        const GLES2RendererCamera camera = renderer()->getCamera();
        const float cosine =
            GLKVector3DotProduct(GLKVector3Normalize(camera.direction), GLKVector3Normalize(motion));
        EXPECT_GE(cosine, c.lowest);
        EXPECT_LE(cosine, c.highest);
        picture(c.name);
    }
}

} // namespace
