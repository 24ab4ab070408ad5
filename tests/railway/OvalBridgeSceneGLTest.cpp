// The railway end to end: the oval with one straight raised onto a bridge, a
// terrain ridge cut down to the low straight, and a locomotive with a coach
// running one lap; then the scene from near the train and from above, written
// as pictures and measured: rails along the track, an even lit ground, the
// models' own colours where the cars stand.
#include "railway/TrainTestUtil.h"

#include "core/GLES2.h"
#include "railway/BPRailwayBridgePier.h"
#include "railway/BPRailwayTerrain.h"
#include "railway/BPRailwayTrackProxy.h"
#include "support/TestPicture.h"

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

const std::string kTrainModels =
    std::string(TINPLATE_SOURCE_RESOURCES) + "3dmodels/3dmodels_data/3dmodels_train/model/";

// A picture read back from the target, rows bottom first (GL order).
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
    const uint8_t *at(int x, int y) const { return rgba.data() + (static_cast<size_t>(y) * width + x) * 4; }
    bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
};

// Rails are grey: the three channels close together, neither dark nor white.
bool isRailGrey(const uint8_t *p) {
    const int hi = std::max({p[0], p[1], p[2]}), lo = std::min({p[0], p[1], p[2]});
    return hi - lo < 20 && lo > 50;
}

// The tank engine's boiler green (0.106, 0.369, 0.228 lit) and the coach's
// maroon sides (0.612, 0.110, 0.110 lit).
bool isEngineGreen(const uint8_t *p) { return p[1] > p[0] + 25 && p[1] > p[2] + 12 && p[1] < 140; }
bool isCoachMaroon(const uint8_t *p) { return p[0] > 70 && p[0] > 2 * p[1] + 20 && p[0] > 2 * p[2] + 20; }

// Luminance standard deviation over a square of pixels around a point.
double luminanceDeviation(const Picture &picture, int cx, int cy, int half) {
    double sum = 0.0, squares = 0.0;
    int count = 0;
    for (int y = cy - half; y <= cy + half; y++) {
        for (int x = cx - half; x <= cx + half; x++) {
            if (!picture.inside(x, y)) continue;
            const uint8_t *p = picture.at(x, y);
            const double l = 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
            sum += l;
            squares += l * l;
            count++;
        }
    }
    if (count == 0) return 1e9;
    const double mean = sum / count;
    return std::sqrt(std::max(0.0, squares / count - mean * mean));
}

// How many pixels of a square around a point pass a test.
template <class Test> int countAround(const Picture &picture, int cx, int cy, int half, Test &&test) {
    int count = 0;
    for (int y = cy - half; y <= cy + half; y++) {
        for (int x = cx - half; x <= cx + half; x++) {
            if (picture.inside(x, y) && test(picture.at(x, y))) count++;
        }
    }
    return count;
}

} // namespace

class OvalBridgeSceneGLTest : public TrainGLTest {
protected:
    void SetUp() override {
        TrainGLTest::SetUp();
        _slope = BPPathPipeCar::getSlopeAcceleration();
        // The lap is timed by distance: no slope pulls on the train.
        BPPathPipeCar::setSlopeAcceleration(0.0f);
        // A layout's world has no physics ground plane: the terrain is the
        // ground (a plane at its height would fight with its flat parts).
        _world->deleteNode(_world->getGroundNode());
        ASSERT_EQ(_world->getGroundNode(), nullptr);
    }
    // A car of the shipped models on the track, set up at once.
    BPRailwayTrain *modelCarOn(const char *model, BPRailwayTrack *track) {
        BPRailwayTrain *car = add(new BPRailwayTrain((kTrainModels + model).c_str(), track, nullptr,
                                                     GLKVector3Make(0, 0, 0), 1.0f, GLKVector3Make(1, 0, 0)));
        run(1);
        return car;
    }
    BPRailwayTrain *modelCarBehind(const char *model, BPRailwayTrain *front) {
        BPRailwayTrain *car = add(new BPRailwayTrain((kTrainModels + model).c_str(), front, nullptr,
                                                     GLKVector3Make(0, 0, 0), 1.0f, GLKVector3Make(1, 0, 0)));
        run(1);
        return car;
    }
    // One frame seen by the camera (set after the frame's camera update,
    // which rebuilds the default view), read back and written to a picture.
    Picture shoot(GLTestTarget &target, const GLES2RendererCamera &camera, const char *name) {
        target.bind();
        _renderer->updateGL(_world.get(), kWidth, kHeight);
        _renderer->setCamera(camera);
        _renderer->drawGL(_world.get());
        target.bind();
        Picture picture;
        picture.width = kWidth;
        picture.height = kHeight;
        picture.rgba.resize(static_cast<size_t>(kWidth) * kHeight * 4);
        glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, picture.rgba.data());
        WriteTestPicture(name, picture.rgba, kWidth, kHeight);
        return picture;
    }
    // Where a world point lands in the picture seen by the camera.
    std::pair<int, int> pixelOf(const GLES2RendererCamera &camera, GLKVector3 point) {
        GLKMatrix4 projection, view;
        _renderer->getProjectionMatrix(camera, projection);
        _renderer->getViewMatrix(camera, view);
        const GLKVector3 ndc = GLKMatrix4MultiplyAndProjectVector3(GLKMatrix4Multiply(projection, view), point);
        return {static_cast<int>((ndc.x + 1) * 0.5f * kWidth), static_cast<int>((ndc.y + 1) * 0.5f * kHeight)};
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
    // Grass, so that grey rails and the cars' colours stand out on it.
    terrain->setColor(0.42f, 0.6f, 0.3f, 1.0f);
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

    // A tank engine and a coach, one lap at speed 5.
    BPRailwayTrain *lead = modelCarOn("steam_tank_01.dae", oval[0]);
    BPRailwayTrain *coach = modelCarBehind("toy_train_02.dae", lead);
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

    // The pictures, through the forward passes.
    GLTestTarget target(kWidth, kHeight);
    ASSERT_TRUE(target.isComplete());
    _renderer->setBackgroundColor(0.55f, 0.75f, 0.95f, 1);
    ASSERT_TRUE(_renderer->setupGL(kWidth, kHeight));
    EXPECT_FALSE(_renderer->isDeferredRendering());
    target.bind();
    _renderer->updateGL(_world.get(), kWidth, kHeight);
    const GLES2RendererCamera base = _renderer->getCamera();
    const GLKVector3 up = GLKVector3Make(0, 1, 0);
    // The middle of the oval, and the way out of it past the low straight.
    const GLKVector3 middle = GLKVector3MultiplyScalar(GLKVector3Add(lowMiddle, highMiddle), 0.5f);
    const GLKVector3 outward = GLKVector3Normalize(GLKVector3Make(lowMiddle.x - middle.x, 0, lowMiddle.z - middle.z));
    const GLKVector3 along = GLKVector3CrossProduct(up, outward);

    // From above and outside the low straight, the whole oval in view.
    GLES2RendererCamera overview = base;
    overview.eye =
        GLKVector3Add(middle, GLKVector3Add(GLKVector3MultiplyScalar(outward, 62), GLKVector3Make(0, 58, 0)));
    overview.direction = GLKVector3Subtract(middle, overview.eye);
    overview.up = up;
    const Picture above = shoot(target, overview, "oval_bridge_overview.png");
    // Both rails along every piece: a grey pixel at (or next to) each point
    // of each rail line, half the track's width to either side of its middle.
    BPRailwayParam rails;
    BPRailwayPathPipe::getParameters(rails);
    int samples = 0, railed = 0;
    for (BPRailwayTrack *piece : oval) {
        for (int i = 1; i < 10; i++) {
            const float time = piece->getEndTime() * i / 10.0f;
            const GLKVector3 at = piece->getRailWorldPosition(time);
            const GLKVector3 next = piece->getRailWorldPosition(time + 0.01f * piece->getEndTime());
            const GLKVector3 side = GLKVector3Normalize(GLKVector3CrossProduct(GLKVector3Subtract(next, at), up));
            for (float half : {-0.5f, 0.5f}) {
                const auto [x, y] =
                    pixelOf(overview, GLKVector3Add(at, GLKVector3MultiplyScalar(side, half * rails.track_width)));
                if (!above.inside(x, y)) continue;
                samples++;
                if (countAround(above, x, y, 1, isRailGrey) > 0) railed++;
            }
        }
    }
    EXPECT_GE(samples, 100);
    EXPECT_GE(railed, samples * 8 / 10) << railed << " of " << samples;
    // Flat lit ground inside the oval on both sides of the ridge, away from
    // the track, reads even (no plane fighting with it).
    double roughest = 0.0;
    for (float offset : {-20.0f, -12.0f, 12.0f, 20.0f}) {
        for (float across : {-10.0f, 8.0f}) {
            const GLKVector3 ground = GLKVector3Add(middle, GLKVector3Add(GLKVector3MultiplyScalar(along, offset),
                                                                          GLKVector3MultiplyScalar(outward, across)));
            const auto [x, y] = pixelOf(overview, ground);
            ASSERT_TRUE(above.inside(x, y)) << offset << ", " << across;
            EXPECT_EQ(countAround(above, x, y, 8, isRailGrey), 0) << offset << ", " << across;
            roughest = std::max(roughest, luminanceDeviation(above, x, y, 8));
        }
    }
    EXPECT_LT(roughest, 1.0);

    // Beside the train, from outside the oval, a little ahead of the engine.
    const GLKVector3 engine = lead->getPosition();
    const GLKVector3 train = GLKVector3MultiplyScalar(GLKVector3Add(engine, coach->getPosition()), 0.5f);
    const GLKVector3 ahead = GLKVector3Normalize(GLKVector3Subtract(engine, coach->getPosition()));
    GLES2RendererCamera near = base;
    near.eye = GLKVector3Add(
        train, GLKVector3Add(GLKVector3MultiplyScalar(outward, 22),
                             GLKVector3Add(GLKVector3MultiplyScalar(ahead, 5), GLKVector3Make(0, 6.5f, 0))));
    near.direction = GLKVector3Subtract(train, near.eye);
    near.up = up;
    const Picture close = shoot(target, near, "oval_bridge_near.png");
    const auto [engineX, engineY] = pixelOf(near, engine);
    const auto [coachX, coachY] = pixelOf(near, coach->getPosition());
    EXPECT_GT(countAround(close, engineX, engineY, 40, isEngineGreen), 400);
    EXPECT_GT(countAround(close, coachX, coachY, 40, isCoachMaroon), 400);
    // The engine is not the coach's colour and the coach not the engine's.
    EXPECT_LT(countAround(close, engineX, engineY, 12, isCoachMaroon), 20);
}

// A proxy made at once (not through the set-up list) is drawn: its two rails
// show where they lie, seen from straight above, with the sky between them.
TEST_F(OvalBridgeSceneGLTest, AProxyMadeAtOnceDrawsItsRails) {
    // The proxy comes first, so that the piece finds it when it is set up.
    BPRailwayTrack *piece = inWorld(_tracks.straight(-10.0f, 10.0f));
    ASSERT_TRUE(BPRailwayTrackProxy::createProxy(_world.get(), piece, false));
    run(1);
    std::vector<BPRailwayTrackProxy *> proxies;
    BPRailwayTrackProxy::getProxies(proxies);
    ASSERT_EQ(proxies.size(), 1u);
    GLTestTarget target(kWidth, kHeight);
    ASSERT_TRUE(target.isComplete());
    _renderer->setBackgroundColor(0, 0, 1, 1);
    ASSERT_TRUE(_renderer->setupGL(kWidth, kHeight));
    target.bind();
    _renderer->updateGL(_world.get(), kWidth, kHeight);
    GLES2RendererCamera above = _renderer->getCamera();
    above.eye = GLKVector3Make(0, 30, 0);
    above.direction = GLKVector3Make(0, -30, 0);
    above.up = GLKVector3Make(0, 0, -1);
    const Picture picture = shoot(target, above, "track_proxy_rails.png");
    BPRailwayParam rails;
    BPRailwayPathPipe::getParameters(rails);
    int railed = 0;
    for (float x : {-6.0f, -3.0f, 0.0f, 3.0f, 6.0f}) {
        for (float z : {-0.5f * rails.track_width, 0.5f * rails.track_width}) {
            const auto [rx, ry] = pixelOf(above, GLKVector3Make(x, 0, z));
            if (countAround(picture, rx, ry, 1, isRailGrey) > 0) railed++;
        }
        // Between the rails, off the sleepers' ends, lies no rail.
        const auto [mx, my] = pixelOf(above, GLKVector3Make(x, 0, 0));
        EXPECT_FALSE(isRailGrey(picture.at(mx, my))) << x;
    }
    EXPECT_EQ(railed, 10);
}
