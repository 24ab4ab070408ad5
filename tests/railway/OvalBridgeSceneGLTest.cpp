// The railway end to end: the oval with one straight raised onto a bridge, a
// terrain ridge cut down to the low straight, and a three-car train running
// one lap, then one frame of the scene written as a picture.
#include "railway/TrainTestUtil.h"

#include "core/GLES2.h"
#include "core/PngImageUtil.h"
#include "railway/BPRailwayBridgePier.h"
#include "railway/BPRailwayTerrain.h"
#include "railway/BPRailwayTrackProxy.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr float kHigh = 4.0f;
constexpr float kRidge = 2.0f;
constexpr float kSpeed = 5.0f;
constexpr int kWidth = 640;
constexpr int kHeight = 360;

// The piece of the line at a distance from its start, and the time there.
BPRailwayTrack *pieceAt(const std::vector<BPRailwayTrack *> &line, float distance, float *length) {
    float before = 0.0f;
    for (BPRailwayTrack *piece : line) {
        const float size = piece->getTimeLength(piece->getEndTime());
        if (distance < before + size) return piece;
        before += size;
    }
    *length = before;
    return nullptr;
}

} // namespace

class OvalBridgeSceneGLTest : public TrainGLTest {
protected:
    void SetUp() override {
        TrainGLTest::SetUp();
        _slope = BPPathPipeCar::getSlopeAcceleration();
        // The lap is timed by distance: no slope pulls on the train.
        BPPathPipeCar::setSlopeAcceleration(0.0f);
    }
    void TearDown() override {
        BPPathPipeCar::setSlopeAcceleration(_slope);
        BPRailwayTrackProxy::clearProxies(_world.get(), false);
        TrainGLTest::TearDown();
    }
    float _slope = 0.0f;
};

TEST_F(OvalBridgeSceneGLTest, OvalBridgeScene) {
    std::vector<BPRailwayTrack *> oval = buildOval(_tracks);
    // The second straight and the touching ends of its neighbours at 4.
    BPRailwayTrack *high = oval[3];
    high->setEndHeight(0, kHigh);
    high->setEndHeight(1, kHigh);
    oval[2]->setEndHeight(1, kHigh);
    oval[4]->setEndHeight(0, kHigh);
    for (BPRailwayTrack *piece : oval) inWorld(piece);
    run(1);
    const GLKVector3 lowMiddle = oval[0]->getWorldTimePosition(oval[0]->getEndTime() * 0.5f);
    const GLKVector3 highMiddle = high->getWorldTimePosition(high->getEndTime() * 0.5f);
    ASSERT_NEAR(highMiddle.y, kHigh, 1e-3f);
    ASSERT_NEAR(lowMiddle.y, 0.0f, 1e-3f);

    // The bridge under the raised straight.
    auto *bridge = new BPRailwayBridgePier(high, 1, 1, 8, 6, 6, GLKVector2Make(1.5f, 1.0f), 3.0f, 1.2f, 8.0f,
                                           GLKVector2Make(1, 1), 0.2f, false);
    std::vector<float> times;
    bridge->getBridgeTimes(high, bridge->getParam(), times);
    EXPECT_EQ(times, (std::vector<float>{0.0f, high->getEndTime()}));
    _world->addNode(bridge);

    // A ridge 2 high along z through the middle of both straights, cut to
    // the tracks once they stand (through their proxy).
    ASSERT_TRUE(BPRailwayTrackProxy::createProxy(_world.get(), oval[0], false));
    const float midX = lowMiddle.x, midZ = (lowMiddle.z + highMiddle.z) * 0.5f;
    const int cells = 40;
    const float size = 100.0f;
    std::vector<float> heights;
    for (int row = 0; row <= cells; row++) {
        for (int column = 0; column <= cells; column++) {
            const float x = -size * 0.5f + size * static_cast<float>(column) / cells;
            heights.push_back(std::fabs(x) <= 5.0f ? kRidge : 0.0f);
        }
    }
    auto *terrain =
        new BPRailwayTerrain(cells, cells, heights, BPRailwayTerrain::kModeFollowTracks, GLKVector2Make(size, 1.0f),
                             size, GLKVector2Make(midX, 0.0f), midZ, GLKVector2Make(1, 1));
    _world->addNode(terrain);
    run(1);
    terrain->rebuildTerrain();
    run(2);
    EXPECT_LE(BPRailwayTerrain::getTerrainPoint(lowMiddle.x, lowMiddle.z).y, 0.385f);
    EXPECT_NEAR(BPRailwayTerrain::getTerrainPoint(highMiddle.x, highMiddle.z).y, kRidge, 1e-3f);
    EXPECT_NEAR(BPRailwayTerrain::getTerrainPoint(midX, midZ).y, kRidge, 1e-3f);

    // The bridge stands: piers down to the ground and a girder under the rails.
    CGLESVertexBuffer *bridgeBuffer = bridge->getVertexBuffer();
    ASSERT_NE(bridgeBuffer, nullptr);
    EXPECT_GT(bridgeBuffer->getVertexCount(), 0);
    GLKVector3 low, top;
    bridgeBuffer->getBoundingBox(&low, &top);
    EXPECT_NEAR(low.y, 0.0f, 0.01f);
    EXPECT_NEAR(top.y, kHigh + BPRailwayBridgePier::getGirderOffset(bridge->getParam()), 0.01f);

    // Three cars, one lap at speed 5.
    std::vector<BPRailwayTrain *> cars = consistOn(oval[0], 3);
    BPRailwayTrain *lead = cars[0];
    BPRailwayTrack *startTrack = nullptr;
    float startTime = 0.0f;
    ASSERT_TRUE(lead->getTrackPosition(&startTrack, &startTime, nullptr));
    const GLKVector3 startPlace = placeOf(lead);
    // The car's centre over its rail point, taken on the level.
    const float centreOffset = lead->getPosition().y - startTrack->getRailWorldPosition(startTime).y;
    float length = 0.0f;
    pieceAt(oval, 1.0e9f, &length);
    float startDistance = startTrack->getTimeLength(startTime);
    for (BPRailwayTrack *piece : oval) {
        if (piece == startTrack) break;
        startDistance += piece->getTimeLength(piece->getEndTime());
    }
    lead->start(kSpeed);
    lead->getFirstLocomotive()->setSpeed(kSpeed);
    const int frames = 400;
    const float step = length / (kSpeed * frames);
    int raisedFrames = 0;
    for (int frame = 1; frame <= frames; frame++) {
        run(1, step);
        BPRailwayTrack *track = nullptr;
        float time = 0.0f;
        ASSERT_TRUE(lead->getTrackPosition(&track, &time, nullptr)) << frame;
        if (frame % (frames / 4) == 0 && frame < frames) {
            const float travelled = std::fmod(startDistance + length * frame / frames, length);
            EXPECT_EQ(track, pieceAt(oval, travelled, &length)) << "quarter " << frame / (frames / 4);
        }
        if (track == high && time > 6.0f && time < high->getEndTime() - 6.0f) {
            raisedFrames++;
            EXPECT_NEAR(lead->getPosition().y, high->getRailWorldPosition(time).y + centreOffset, 0.05f) << frame;
        }
    }
    EXPECT_GT(raisedFrames, 0);
    EXPECT_LT(GLKVector3Distance(placeOf(lead), startPlace), 0.1f);

    // One frame of the forward passes, written and read back.
    GLTestTarget target(kWidth, kHeight);
    ASSERT_TRUE(target.isComplete());
    _renderer->setBackgroundColor(0, 0, 1, 1);
    ASSERT_TRUE(_renderer->setupGL(kWidth, kHeight));
    EXPECT_FALSE(_renderer->isDeferredRendering());
    // Seen from the overview camera.
    target.bind();
    _renderer->updateGL(_world.get(), kWidth, kHeight);
    _renderer->drawGL(_world.get());
    target.bind();
    std::vector<uint8_t> pixels(static_cast<size_t>(kWidth) * kHeight * 4);
    glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    // Rows from the top down, as a picture stores them.
    const size_t rowBytes = static_cast<size_t>(kWidth) * 4;
    for (int row = 0; row < kHeight / 2; row++) {
        std::swap_ranges(pixels.begin() + static_cast<std::ptrdiff_t>(row * rowBytes),
                         pixels.begin() + static_cast<std::ptrdiff_t>((row + 1) * rowBytes),
                         pixels.begin() + static_cast<std::ptrdiff_t>((kHeight - 1 - row) * rowBytes));
    }

    const std::string folder = TINPLATE_TEST_OUTPUT;
    mkdir(folder.c_str(), 0755);
    const std::string path = folder + "oval_bridge_lap.png";
    ASSERT_TRUE(PngImageUtil::WritePngFile(path.c_str(), pixels.data(), kWidth, kHeight, 4));
    int width = 0, height = 0, bytesPerPixel = 0;
    unsigned char *read = nullptr;
    ASSERT_EQ(PngImageUtil::ReadPngFile(path.c_str(), &width, &height, &bytesPerPixel, &read), 1);
    EXPECT_EQ(width, kWidth);
    EXPECT_EQ(height, kHeight);
    int drawn = 0;
    for (int i = 0; i < width * height; i++) {
        const unsigned char *p = read + static_cast<size_t>(i) * bytesPerPixel;
        if (p[0] > 30 || p[1] > 30 || p[2] < 200) drawn++;
    }
    std::free(read);
    EXPECT_GT(drawn, width * height / 20);
}
