// What a car draws besides its body (wheels axle by axle, cab meters) and
// the steam smoke puffs.
#include "game/GameTrainTestUtil.h"

#include <gtest/gtest.h>

#include "core/CFileUtil.h"
#include "core/CGLESTextureManager.h"
#include "core/GLES2.h"
#include "core/GLES2ShaderManager.h"
#include "core/PngImageUtil.h"
#include "render/GLES2Renderer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace train_wheels_gl_test {

namespace {

// One recorded wheel call. The order in the list is the draw order, which the axle test relies on
// when it turns an index into an axle and a side.
struct DrawnWheel {
    float radius;
    GLKVector3 point;
};

// A car that notes the wheels and meters it draws.
class RecordingTrain : public GameAppTrainNode {
public:
    using GameAppTrainNode::GameAppTrainNode;
    // Records the radius and the position and does not call the base, so no wheel reaches the GL
    // target. The model, the matrix and the last vector are ignored.
    void drawWheelModel(GLModel *, const GLKMatrix4 &, float radius, GLKVector3 point, GLKVector3) override {
        wheels.push_back({radius, point});
    }
    // Counts calls instead of drawing, which also keeps meters out of the pictures taken of this
    // car.
    void drawGLCabMeters() override { meterDraws++; }
    // Forwards to the real rods while the switch is on. Turning it off gives the same car in the
    // same place without rods, so two pictures can be compared pixel by pixel.
    void drawGLSideRods() override {
        if (rods) GameAppTrainNode::drawGLSideRods();
    }
    std::vector<DrawnWheel> wheels;
    int meterDraws = 0;
    bool rods = true;
};

} // namespace

class TrainWheels : public GameTrainGLTest {
protected:
    // Makes a car on the track, hands it to the world and runs once so that it is set up. A null
    // model stays null for the constructor rather than becoming an empty path. The returned
    // pointer is good until the car is deleted from the world.
    RecordingTrain *recordingOn(BPRailwayTrack *track, int type, const char *model = nullptr) {
        const std::string path = model != nullptr ? modelPath(model) : std::string();
        auto *car = GLES2Object::create<RecordingTrain>(type, track, model != nullptr ? path.c_str() : nullptr,
                                                        GLKVector3Make(0, 0, 0));
        _world->addNode(car);
        run(1);
        return car;
    }
};

TEST_F(TrainWheels, AxlesOfWagonsAndTankEngines) {
    BPRailwayTrack *track = _tracks.straight(0, 100);
    struct Case {
        const char *name;
        int type;
        const char *model;
        std::vector<float> axles;
        float radius;
        bool rods;
    } cases[] = {
        {"wagon", 4, nullptr, {2.1f, -2.1f}, 0.74375f, false},
        {"tank engine", 0, "steam_tank_01.dae", {2.1f, 0.0f}, 0.875f, true},
    };
    for (const Case &k : cases) {
        RecordingTrain *car = recordingOn(track, k.type, k.model);
        car->drawGLWheelModelAll();
        // Two wheels an axle, so two axles give four. This has to be an ASSERT because the loop
        // below indexes the axle list by i / 2, and extra wheels would read past its end.
        ASSERT_EQ(car->wheels.size(), 2 * k.axles.size()) << k.name;
        for (size_t i = 0; i < car->wheels.size(); i++) {
            const DrawnWheel &w = car->wheels[i];
            // Wheels come in pairs, axle by axle: for the tank engine 0 and 1 sit at x 2.1, 2 and
            // 3 at x 0. Within a pair the even index is the side at z -1.25 and the odd one the
            // side at 1.25.
            EXPECT_NEAR(w.point.x, k.axles[i / 2], 1e-5f) << k.name << " wheel " << i;
            EXPECT_NEAR(w.point.z, i % 2 == 0 ? -1.25f : 1.25f, 1e-5f) << k.name << " wheel " << i;
            EXPECT_NEAR(w.radius, k.radius, 1e-5f) << k.name << " wheel " << i;
        }
        // The rods column doubles as the expected smoke: the tank engine has it, the wagon does
        // not.
        EXPECT_EQ(car->hasSmoke(), k.rods) << k.name;
        // The next case puts its car on the same track, so this one has to leave first.
        _world->deleteNode(car);
    }
}

TEST_F(TrainWheels, AMissingOffsetIsReportedAndTheRestDrawn) {
    RecordingTrain *car = recordingOn(_tracks.straight(0, 100), 4);
    // The wagon has two axles; dropping the last offset leaves one offset for two axles. The
    // getter must return a reference for this to reach the car itself.
    car->getTrainWheelInfo()._wheelAxleOffset.pop_back();
    LogCapture::Start();
    car->drawGLWheelModelAll();
    // The whole captured text is compared, so the message must come once for the draw and not once
    // for each wheel left out.
    EXPECT_EQ(LogCapture::Stop(), "Error GameAppTrainNode::drawGLWheelModelAll() : "
                                  "trainWheelInfo._wheelAxleOffset.size[1] != axleCountSum[2]\n");
    // The axle that still has its offset is drawn with both wheels.
    EXPECT_EQ(car->wheels.size(), 2u);
}

// The needles rest at -120. At speed 5 of 10 the middle one moves by 135 to 15, while the first
// moves by 202.5 to 82.5 and the last by 54 to -66. With a top speed of zero the needles must stay
// at rest although the car has a speed.
TEST_F(TrainWheels, MeterNeedlesAndWhoDrawsThem) {
    BPRailwayTrack *track = _tracks.straight(0, 100);
    RecordingTrain *loco = recordingOn(track, 1);
    struct Case {
        const char *name;
        float speed;
        float top;
        float angles[3];
    } cases[] = {
        {"standing", 0.0f, 10.0f, {-120, -120, -120}},
        {"half speed", 5.0f, 10.0f, {82.5f, 15.0f, -66.0f}},
        {"no top speed", 5.0f, 0.0f, {-120, -120, -120}},
    };
    // Set once before the loop, so the cases differ only in speed and top speed.
    loco->setSpeedRatio(1.0f);
    for (const Case &k : cases) {
        loco->setTargetSpeed(k.top);
        loco->setSpeed(k.speed);
        float angles[3];
        loco->getCabMeterNeedleAngles(angles);
        for (int i = 0; i < 3; i++) EXPECT_NEAR(angles[i], k.angles[i], 1e-4f) << k.name << " meter " << i;
    }
    // The last case left speed 5 and top speed 0. The locomotive is brought to a stand before the
    // second one is coupled to it.
    loco->setSpeed(0.0f);
    loco->setTargetSpeed(10.0f);

    // Of two locomotives in one consist only the driving one draws meters.
    auto *second = GLES2Object::create<RecordingTrain>(1, static_cast<BPRailwayTrain *>(loco), nullptr,
                                                       GLKVector3Make(0, 0, 0));
    _world->addNode(second);
    run(1);
    // The second engine was made with the first as the car in front of it, so it must now be its
    // rear neighbour. Without the coupling both would lead a train of their own and the counts
    // below would mean nothing.
    ASSERT_EQ(loco->getRearTrain(), second);
    // Each car is drawn once directly, not through the world. The counters are not reset
    // beforehand, so a draw during the earlier runs would show up as a count above 1.
    loco->drawGL(_renderer.get(), GLKMatrix4Identity);
    second->drawGL(_renderer.get(), GLKMatrix4Identity);
    EXPECT_EQ(loco->meterDraws, 1);
    EXPECT_EQ(second->meterDraws, 0);
}

class SteamSmoke : public GameTrainGLTest {};

// Both cars puff into one shared node, so its list holds the puffs of the two together. Ten steps
// of 0.1 make one second and should give four puffs; the owner check then shows that the standing
// engine added none of them.
TEST_F(SteamSmoke, MovingSteamCarsPuffFourTimesASecond) {
    BPRailwayTrack *track = _tracks.straight(0, 200);
    const std::string tank = modelPath("steam_tank_01.dae");
    GameAppTrainNode *moving = trainOn(0, track, tank.c_str());
    GameAppTrainNode *standing = trainOn(0, _tracks.line(GLKVector3Make(0, 0, 30), GLKVector3Make(200, 0, 30)),
                                         tank.c_str());
    ASSERT_TRUE(moving->hasSmoke());
    ASSERT_TRUE(standing->hasSmoke());
    GameAppTrainNode::SLSmokeNode *smoke = GameAppTrainNode::getSmokeNode();
    ASSERT_NE(smoke, nullptr);
    moving->setSpeedRatio(1.0f);
    // The qualified name calls this base version directly, without virtual dispatch to an override
    // in a derived class.
    moving->BPPathPipeCar::start(5.0f);
    moving->setSpeed(5.0f);
    runTimed(10, 0.1f);
    ASSERT_EQ(smoke->getPuffs().size(), 4u);
    for (GameAppTrainNode::SLSmoke *puff : smoke->getPuffs()) EXPECT_EQ(puff->owner, moving);
}

// The vector given to a puff is an offset from its owner. Starting 1 above the car, the puff is 2
// above it after one second, so it rises 1 a second; its size goes from 2.0 to 2.5. An alpha of
// 0.85 fits a loss of 0.15 a second from 1.0, which runs out at 6.67 s, between the last two
// steps.
TEST_F(SteamSmoke, PuffsRiseGrowTurnFadeAndDie) {
    GameAppTrainNode *car = freeTrain(4, nullptr, GLKVector3Make(0, 0, 0));
    const GLKVector3 start = car->getPosition();
    GameAppTrainNode::SLSmoke puff(car, GLKVector3Make(0, 1, 0));
    EXPECT_FLOAT_EQ(puff.size, 2.0f);
    struct Step {
        const char *name;
        double until;
        bool alive;
    } steps[] = {{"one second", 1.0, true}, {"6.5 s", 6.5, true}, {"6.7 s", 6.7, false}};
    double age = 0.0;
    bool alive = true;
    for (const Step &s : steps) {
        // The age carries over from step to step, so 6.5 continues from 1.0. Ten additions of 0.1
        // give slightly less than 1.0 in floating point; without the 1e-9 of slack an eleventh
        // update would run and the values checked below would be off. A dead puff is not updated
        // again.
        while (age < s.until - 1e-9 && alive) {
            age += 0.1;
            // The clock advances by the same 0.1 that update() is given, so both agree on the
            // puff's age.
            Platform::SetMediaTime(100.0 + age);
            alive = puff.update(0.1f);
        }
        EXPECT_EQ(alive, s.alive) << s.name;
        if (s.until == 1.0) {
            EXPECT_NEAR(puff.position.y, start.y + 2.0f, 1e-4f);
            EXPECT_NEAR(puff.size, 2.5f, 1e-5f);
            EXPECT_NEAR(puff.alpha, 0.85f, 1e-5f);
            EXPECT_NEAR(puff.angle, 0.3927f, 1e-4f);
        }
    }

    // Far from a live owner a puff goes at once; an owner gone leaves it be.
    GameAppTrainNode::SLSmoke far(car, GLKVector3Make(51, 0, 0));
    // With a step of only 0.01 the puff cannot have faded out, so the distance of 51 is what ends
    // it.
    EXPECT_FALSE(far.update(0.01f));
    // Made while the car still lives, at the same distance as the puff before. The one difference
    // is that the owner is deleted before the update, so the distance rule no longer applies.
    GameAppTrainNode::SLSmoke orphan(car, GLKVector3Make(51, 0, 0));
    _world->deleteNode(car);
    EXPECT_TRUE(orphan.update(0.01f));

    GameAppTrainNode::SLSmokeNode *shared = GameAppTrainNode::getSmokeNode();
    ASSERT_NE(shared, nullptr);
    const size_t before = shared->getPuffs().size();
    shared->addPuff(car, GLKVector3Make(0, 0, 0));
    EXPECT_EQ(shared->getPuffs().size(), before) << "a dead train adds nothing";
    {
        // Neither making a second node nor destroying it at the end of this block may replace or
        // clear the shared one.
        GameAppTrainNode::SLSmokeNode second;
        EXPECT_EQ(GameAppTrainNode::getSmokeNode(), shared);
    }
    EXPECT_EQ(GameAppTrainNode::getSmokeNode(), shared);
}

namespace {

// Side in pixels of the square target. The picture buffers, the row arithmetic and the centre
// pixel at 80, 80 derive from it.
constexpr int kSide = 160;

// One frame of the world seen by the camera, written to a picture; the
// pixels read back, rows from the bottom.
std::vector<uint8_t> shoot(GLES2Renderer *renderer, GLES2World *world, GLTestTarget &target,
                           const GLES2RendererCamera &camera, const char *name) {
    // The camera is set after updateGL, so nothing the update does to it reaches the drawing. The
    // target is bound again after drawGL because glReadPixels reads whichever framebuffer is bound
    // at that moment.
    target.bind();
    renderer->updateGL(world, kSide, kSide);
    renderer->setCamera(camera);
    renderer->drawGL(world);
    target.bind();
    // A row is 160 * 4 = 640 bytes, a multiple of four, so the default pack alignment adds no
    // padding between rows.
    std::vector<uint8_t> rgba(static_cast<size_t>(kSide) * kSide * 4);
    glReadPixels(0, 0, kSide, kSide, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    std::vector<uint8_t> rows(rgba.size());
    const size_t rowBytes = static_cast<size_t>(kSide) * 4;
    // GL delivers the bottom row first while a PNG starts at the top, so row 0 is copied to byte
    // 159 * 640 = 101760. The flipped copy serves the file alone; the caller gets the GL order.
    for (int row = 0; row < kSide; row++) {
        std::copy_n(rgba.begin() + static_cast<std::ptrdiff_t>(row * rowBytes), rowBytes,
                    rows.begin() + static_cast<std::ptrdiff_t>((kSide - 1 - row) * rowBytes));
    }
    std::string png;
    PngImageUtil::EncodePngData(rows.data(), (long)rows.size(), kSide, kSide, 4, png);
    const std::string path = std::string(TINPLATE_TEST_OUTPUT) + name;
    CFileUtil::WriteFile(path.c_str(), png.data(), (long)png.size());
    return rgba;
}

// Readies the renderer for pictures of the world on the target, cleared to
// a dark blue.
bool startPictures(GLES2Renderer *renderer, GLES2World *world, GLTestTarget &target) {
    // False means that the target or the renderer could not be set up, and callers stop the test
    // on it.
    if (!target.isComplete()) return false;
    renderer->setBackgroundColor(0.1f, 0.2f, 0.6f, 1);
    if (!renderer->setupGL(kSide, kSide)) return false;
    target.bind();
    renderer->updateGL(world, kSide, kSide);
    return true;
}

// Row y counts from the bottom, matching what shoot() returns. For 80, 80 the offset is (80 * 160
// + 80) * 4 = 51520. There is no range check, and the pointer lives no longer than the vector.
const uint8_t *pixelAt(const std::vector<uint8_t> &rgba, int x, int y) {
    return rgba.data() + (static_cast<size_t>(y) * kSide + x) * 4;
}

} // namespace

TEST_F(SteamSmoke, APuffInFrontOfTheCameraIsDrawn) {
    // The test's own resource root needs the smoke picture in place before anything draws a puff.
    CFileUtil::CopyFile((Platform::ResourceFolder() + "/3dmodels/3dmodels_data/3dmodels_train/texture/smoke.png").c_str(),
                        (_root / (std::string(kTextureFolder) + "smoke.png")).c_str());
    GameAppTrainNode *car = freeTrain(4);
    GameAppTrainNode::SLSmokeNode *smoke = GameAppTrainNode::getSmokeNode();
    ASSERT_NE(smoke, nullptr);
    run(1);
    GLTestTarget target(kSide, kSide);
    ASSERT_TRUE(startPictures(_renderer.get(), _world.get(), target));
    GLES2RendererCamera camera = _renderer->getCamera();
    // Looking along -z at a point 5 above the car, 10 away.
    const GLKVector3 above = GLKVector3Add(car->getPosition(), GLKVector3Make(0, 5, 0));
    camera.eye = GLKVector3Add(above, GLKVector3Make(0, 0, 10));
    camera.direction = GLKVector3Make(0, 0, -1);
    camera.up = GLKVector3Make(0, 1, 0);
    // Taken before the puff is added, with the camera used for the second picture, so the puff is
    // the intended difference between the two.
    const std::vector<uint8_t> empty = shoot(_renderer.get(), _world.get(), target, camera, "smoke_none.png");
    // The same offset as the point the camera looks at, which puts the puff in the middle of the
    // picture.
    smoke->addPuff(car, GLKVector3Make(0, 5, 0));
    const std::vector<uint8_t> puffed = shoot(_renderer.get(), _world.get(), target, camera, "smoke_puff.png");
    const uint8_t *before = pixelAt(empty, kSide / 2, kSide / 2);
    const uint8_t *after = pixelAt(puffed, kSide / 2, kSide / 2);
    // Red is the weakest channel of the dark blue background, about 26 of 255, so light smoke
    // shows clearly there.
    EXPECT_GT(after[0], before[0] + 10) << "the light puff brightens the middle";

    // The node drawn again with the camera of that frame: with the scene's
    // shader the puff shows; while the shadow-map depth shader is current
    // nothing is drawn.
    GLES2 *gl = GLES2::GetGLThreadInstance();
    ASSERT_NE(gl, nullptr);
    if (GLES2ShaderManager::GetShader(GLES2ShaderId::kShadowDepth) == nullptr)
        GLES2ShaderManager::getInstance()->loadShaders({GLES2ShaderId::kShadowDepth});
    const GLKVector3 target3 = GLKVector3Add(camera.eye, camera.direction);
    struct Case {
        const char *name;
        GLES2ShaderId shader;
        bool drawn;
    } cases[] = {{"scene shader", gl->getDefaultShaderId(), true},
                 {"shadow depth shader", GLES2ShaderId::kShadowDepth, false}};
    for (const Case &k : cases) {
        // The node is drawn by hand here, without the renderer's frame, so the loop has to supply
        // the clear, the shader and the matrices itself. The aspect is 1 because the target is
        // square.
        target.bind();
        glClearColor(0.1f, 0.2f, 0.6f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        ASSERT_TRUE(gl->setCurrentShaderId(k.shader)) << k.name;
        gl->setProjectionMatrix(GLKMatrix4MakePerspective(GLKMathDegreesToRadians(camera.fovY), 1.0f, 0.5f, 100.0f));
        gl->setViewMatrix(GLKMatrix4MakeLookAt(camera.eye.x, camera.eye.y, camera.eye.z, target3.x, target3.y,
                                               target3.z, 0, 1, 0));
        gl->loadIdentity(GLES2::MatrixModel);
        smoke->drawGL(_renderer.get(), GLKMatrix4Identity);
        glFinish();
        uint8_t centre[4] = {0, 0, 0, 0};
        glReadPixels(kSide / 2, kSide / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, centre);
        // 26, 51 and 153 are the clear colour 0.1, 0.2, 0.6 times 255. The margin of 10 over the
        // three channels absorbs rounding.
        const int change = std::abs(centre[0] - 26) + std::abs(centre[1] - 51) + std::abs(centre[2] - 153);
        EXPECT_EQ(change > 10, k.drawn) << k.name << ": " << (int)centre[0] << "," << (int)centre[1] << ","
                                        << (int)centre[2];
    }
    // The last case leaves the depth shader current, so the default one is put back.
    gl->setCurrentShaderId(gl->getDefaultShaderId());
}

TEST_F(TrainWheels, SideRodsShowBesideATankEngineBetweenItsDrivingAxles) {
    // The car draws its body and rods only (the recording car draws no
    // wheels and no meters), seen from straight above each rod line in turn,
    // with and without its rods.
    // The track joins the world: a piece never set up holds every frame back.
    RecordingTrain *car = recordingOn(inWorld(_tracks.straight(0, 100)), 0, "steam_tank_01.dae");
    // The smoke node the car made is set up on the next frame.
    run(1);
    ASSERT_EQ(GLES2Node::getPendingSetupCount(), 0u);
    ASSERT_TRUE(car->hasSmoke());
    GLTestTarget target(kSide, kSide);
    ASSERT_TRUE(startPictures(_renderer.get(), _world.get(), target));
    const GLKMatrix4 carMatrix = car->getCarMatrix(true, nullptr, nullptr);
    auto world = [&](float x, float z) {
        // Rod height: the driving wheel's centre, relative to the body.
        const float y = 1.0f - car->getCenterOffset().y;
        return GLKMatrix4MultiplyVector3WithTranslation(carMatrix, GLKVector3Make(x, y, z));
    };
    constexpr float kHeight = 15.0f;
    constexpr float kFov = 20.0f;
    for (float side : {-1.5f, 1.5f}) {
        SCOPED_TRACE(side);
        const GLKVector3 below = world(1.05f, side);
        GLES2RendererCamera camera = _renderer->getCamera();
        // Looking straight down with -z as up, the picture's right is +x and its top is -z. That
        // is why pixelOf adds along x but subtracts along z.
        camera.eye = GLKVector3Add(below, GLKVector3Make(0, kHeight, 0));
        camera.direction = GLKVector3Make(0, -1, 0);
        camera.up = GLKVector3Make(0, 0, -1);
        camera.fovY = kFov;
        camera.zNear = 1.0f;
        camera.zFar = 100.0f;
        car->rods = true;
        const std::vector<uint8_t> with = shoot(_renderer.get(), _world.get(), target, camera,
                                                side < 0 ? "tank_rods_left.png" : "tank_rods_right.png");
        car->rods = false;
        const std::vector<uint8_t> without = shoot(_renderer.get(), _world.get(), target, camera,
                                                   side < 0 ? "tank_no_rods_left.png" : "tank_no_rods_right.png");
        // Half the width seen at rod height: 15 * tan(10 degrees) is about 2.645, or roughly 30
        // pixels a unit. The aimed point gives 0.5 * 160 - 0.5 = 79.5, which rounds to pixel 80.
        // The formula holds for points at rod height, which is what world() returns.
        const float half = kHeight * std::tan(0.5f * kFov * (float)M_PI / 180.0f);
        auto pixelOf = [&](GLKVector3 p, int *x, int *y) {
            *x = (int)std::lround((0.5f + 0.5f * (p.x - below.x) / half) * kSide - 0.5f);
            *y = (int)std::lround((0.5f - 0.5f * (p.z - below.z) / half) * kSide - 0.5f);
        };
        // Sums the change over the three colour channels, so small shading differences stay below
        // the limit of 30.
        auto differs = [&](int x, int y) {
            const uint8_t *p = pixelAt(with, x, y);
            const uint8_t *q = pixelAt(without, x, y);
            return std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) > 30;
        };
        // Grey rod pixels all along between the axles at 2.1 and 0 (the
        // crank moves the rod by at most 0.3 along the car).
        for (float along : {0.35f, 0.7f, 1.05f, 1.4f, 1.75f}) {
            // The sampled places keep 0.35 from either axle, just more than the crank's 0.3, so
            // the rod covers them at whatever angle the wheels stand.
            int x = 0, y = 0;
            pixelOf(world(along, side), &x, &y);
            bool grey = false;
            // One row of slack either way allows for rounding. The pixel must change with the
            // rods, have nearly equal channels and be brighter than 40, so a dark shadow does not
            // pass as a rod.
            for (int dy = -1; dy <= 1 && !grey; dy++) {
                const uint8_t *p = pixelAt(with, x, y + dy);
                grey = differs(x, y + dy) && std::abs(p[0] - p[1]) < 24 && std::abs(p[1] - p[2]) < 24 && p[0] > 40;
            }
            EXPECT_TRUE(grey) << "at " << along;
        }
        // Nothing behind the rear driving axle, nor further out.
        for (GLKVector3 p : {world(-2.5f, side), world(1.05f, side * 1.4f)}) {
            int x = 0, y = 0;
            pixelOf(p, &x, &y);
            for (int dy = -2; dy <= 2; dy++) EXPECT_FALSE(differs(x, y + dy)) << x << "," << y + dy;
        }
    }
}

namespace {

// A car drawing only its cab meters, as the renderer draws its body.
class MetersOnlyTrain : public GameAppTrainNode {
public:
    using GameAppTrainNode::GameAppTrainNode;
    // The renderer asks for the body and gets the meters, so they are drawn with the state it sets
    // up for a body. The empty wheel override keeps the picture to the faces.
    void drawBody(GLES2Renderer *, GLKMatrix4) override { drawGLCabMeters(); }
    void drawWheels(GLES2Renderer *, GLKMatrix4) override {}
};

} // namespace

TEST_F(TrainWheels, MeterFacesAreDrawnAgainAfterTheirTexturesWereDeleted) {
    // One colour a face (none the colour of the panel): yellow, green, blue.
    const char *names[3] = {"1002.png", "1003.png", "1004.png"};
    const uint8_t colours[3][3] = {{230, 230, 20}, {20, 230, 20}, {20, 20, 230}};
    std::string paths[3];
    for (int i = 0; i < 3; i++) {
        std::vector<uint8_t> pixels;
        // Appends three bytes for each of the 256 pixels, making one solid colour that is easy to
        // recognise once lit.
        for (int p = 0; p < 16 * 16; p++) pixels.insert(pixels.end(), colours[i], colours[i] + 3);
        paths[i] = _root / (std::string(kTextureFolder) + names[i]);
        ASSERT_TRUE(PngImageUtil::WritePngFile(paths[i].c_str(), pixels.data(), 16, 16, 3));
    }
    auto *car = GLES2Object::create<MetersOnlyTrain>(1, static_cast<const char *>(nullptr), GLKVector3Make(0, 0, 0));
    _world->addNode(car);
    run(1);
    GLTestTarget target(kSide, kSide);
    ASSERT_TRUE(startPictures(_renderer.get(), _world.get(), target));
    // startPictures() chose a dark blue, which the blue test below would count: 153 is more than 2
    // * 51 + 8 = 110. Black matches none of the three tests.
    _renderer->setBackgroundColor(0, 0, 0, 1);
    // The middle meter of the panel, seen square on from its face side.
    const GLKMatrix4 carMatrix = car->getCarMatrix(true, nullptr, nullptr);
    const GLKVector3 middle = GLKMatrix4MultiplyVector3WithTranslation(carMatrix, GLKVector3Make(-2.0f, -0.75f, 0.22f));
    // A direction must not be shifted by the car's place, hence the multiplication without
    // translation, unlike the point above.
    const GLKVector3 facing =
        GLKVector3Normalize(GLKMatrix4MultiplyVector3(carMatrix, GLKVector3Make(-1.0f, 0.0f, 1.0f)));
    GLES2RendererCamera camera = _renderer->getCamera();
    // The eye stands 1.2 in front of the face and looks back along the same line.
    camera.eye = GLKVector3Add(middle, GLKVector3MultiplyScalar(facing, 1.2f));
    camera.direction = GLKVector3Negate(facing);
    camera.up = GLKVector3Make(0, 1, 0);
    camera.fovY = 40.0f;
    camera.zNear = 0.1f;
    camera.zFar = 50.0f;
    const std::vector<uint8_t> faces = shoot(_renderer.get(), _world.get(), target, camera, "cab_meter_faces.png");
    int counts[3] = {0, 0, 0};
    for (int y = 0; y < kSide; y++) {
        for (int x = 0; x < kSide; x++) {
            const int r = pixelAt(faces, x, y)[0], g = pixelAt(faces, x, y)[1], b = pixelAt(faces, x, y)[2];
            // The tests compare channels with each other rather than with fixed levels, so a face
            // dimmed by lighting still counts. Full yellow passes the first, as 230 exceeds 2 * 20
            // + 8 = 48, and fails the green one, where 230 would have to exceed 468.
            counts[0] += std::min(r, g) > 2 * b + 8 ? 1 : 0;
            counts[1] += g > 2 * std::max(r, b) + 8 ? 1 : 0;
            counts[2] += b > 2 * std::max(r, g) + 8 ? 1 : 0;
        }
    }
    for (int c = 0; c < 3; c++) EXPECT_GT(counts[c], 20) << "face " << names[c];

    // The textures deleted: the next drawing loads them again.
    for (const std::string &path : paths) ASSERT_TRUE(CGLESTextureManager::DeleteNameTexture(path.c_str()));
    const std::vector<uint8_t> again = shoot(_renderer.get(), _world.get(), target, camera, "cab_meter_faces_again.png");
    // Compared byte for byte: a face still using a deleted texture would change pixels.
    EXPECT_EQ(faces, again);
    for (const std::string &path : paths) EXPECT_NE(CGLESTextureManager::FindNameTexture(path.c_str()), nullptr);
}

} // namespace train_wheels_gl_test
