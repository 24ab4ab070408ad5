// Game track pieces drawn for real: a piece draws only in a game world once it
// is set up, a line outside edit mode is drawn by its proxy, the guard-rail
// curve shows its rails in both modes, and a car crossing a two-lane crossing
// ends on the other lane. Pictures of an oval with a guard-rail curve and a
// crossing go to the test output folder.
#include "game/GameTrackTestUtil.h"

#include "game/world/GameAppBPWorld.h"
#include "game/track/GameAppCrossTrackNode.h"
#include "game/track/GameAppGuardrailTrackNode.h"
#include "game/track/GameAppLapCounterTrackNode.h"
#include "game/track/GameAppTrackIterator.h"
#include "game/trains/GameAppTrainNode.h"

#include "core/CGLESTextureManager.h"
#include "core/CGLESVertexBufferManager.h"
#include "formats/GLModelCache.h"
#include "geometry/CGLESGeometry.h"
#include "geometry/CGLESGeometryPath.h"
#include "railway/BPRailwayTrackProxy.h"
#include "render/GLES2Renderer.h"
#include "scene/GLES2NodeTexture.h"
#include "scene/GLES2World.h"
#include "support/ColladaFixtures.h"
#include "support/GLTestFixture.h"
#include "support/TestPicture.h"
#include "support/LogCapture.h"
#include "support/ScratchFolder.h"

#include <algorithm>
#include <cstdlib>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr float h = 0.375f;
constexpr int kSide = 256;
constexpr float kFovY = 60.0f;

// A picture read back from the target, rows bottom first (GL order).
struct Picture : SquarePicture<kSide> {
    // The clear colour: grey in edit mode, the renderer's blue in play.
    uint8_t background[3] = {0, 0, 255};
    // Anything but the colour the target was cleared to.
    bool drawn(int x, int y) const {
        const uint8_t *p = at(x, y);
        return std::abs(p[0] - background[0]) + std::abs(p[1] - background[1]) + std::abs(p[2] - background[2]) > 30;
    }
    bool drawnNear(int x, int y, int reach) const {
        for (int dy = -reach; dy <= reach; dy++) {
            for (int dx = -reach; dx <= reach; dx++) {
                if (inside(x + dx, y + dy) && drawn(x + dx, y + dy)) return true;
            }
        }
        return false;
    }
    int drawnCount() const {
        int count = 0;
        for (int y = 0; y < kSide; y++) {
            for (int x = 0; x < kSide; x++) count += drawn(x, y) ? 1 : 0;
        }
        return count;
    }
};

// Where a world point lands for a camera looking straight down from `height`
// above `centre` with screen-up along -z (pixel units, bottom-left origin).
struct TopView {
    GLKVector3 centre;
    float height;
    void pixel(GLKVector3 p, int *x, int *y) const {
        const float depth = centre.y + height - p.y;
        const float half = depth * std::tan(kFovY * 0.5f * (float)M_PI / 180.0f);
        *x = (int)std::lround((0.5f + 0.5f * (p.x - centre.x) / half) * kSide - 0.5f);
        *y = (int)std::lround((0.5f - 0.5f * (p.z - centre.z) / half) * kSide - 0.5f);
    }
};

class GameTrackGLTest : public GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        BPRailwayPathPipe::getParameters(_saved);
        BPRailwayPathPipe::setParameterType(0);
        _target = std::make_unique<GLTestTarget>(kSide, kSide);
        _renderer = std::make_unique<GLES2Renderer>();
        _renderer->setBackgroundColor(0, 0, 1, 1);
        ASSERT_TRUE(_renderer->setupGL(kSide, kSide));
    }
    void TearDown() override {
        _world.reset();
        _plain.reset();
        _target.reset();
        _renderer.reset();
        BPRailwayTrackProxy::setProxyEnabled(true);
        BPRailwayTrackProxy::setProxyDrawing(true);
        GLModelCache::destroyAllModels();
        CGLESGeometry::destroyAllGeometry();
        CGLESVertexBufferManager::PurgeReleasedVertexBuffers();
        CGLESTextureManager::DeleteAllTextures();
        BPRailwayPathPipe::setParameters(_saved);
        GLTest::TearDown();
    }

    GameAppBPWorld *gameWorld() {
        _world = std::make_unique<GameAppBPWorld>();
        _world->initialize();
        _world->setupDefaultLight();
        return _world.get();
    }
    void run(GLES2World *world, int frames) {
        for (int i = 0; i < frames; i++) world->update(_renderer.get(), 1.0f / 60.0f);
    }

    // One frame of the world seen from straight above, optionally written out.
    Picture shoot(GLES2World *world, bool editMode, const TopView &view, const char *name = nullptr) {
        GLES2RendererCamera camera = _renderer->getCamera();
        camera.eye = GLKVector3Add(view.centre, GLKVector3Make(0, view.height, 0));
        camera.direction = GLKVector3Make(0, -1, 0);
        camera.up = GLKVector3Make(0, 0, -1);
        return shootWith(world, editMode, camera, name);
    }
    Picture shootWith(GLES2World *world, bool editMode, GLES2RendererCamera camera, const char *name) {
        _renderer->setEditMode(editMode);
        camera.fovY = kFovY;
        camera.zNear = 1.0f;
        camera.zFar = 500.0f;
        camera.viewportWidth = kSide;
        camera.viewportHeight = kSide;
        _target->bind();
        _renderer->updateGL(world, kSide, kSide);
        _renderer->setCamera(camera);
        _renderer->drawGL(world);
        _target->bind();
        Picture picture;
        if (editMode) std::fill_n(picture.background, 3, (uint8_t)128);
        picture.rgba.resize((size_t)kSide * kSide * 4);
        glReadPixels(0, 0, kSide, kSide, GL_RGBA, GL_UNSIGNED_BYTE, picture.rgba.data());
        if (name != nullptr) WriteTestPicture(name, picture.rgba, kSide, kSide);
        return picture;
    }

    // A straight plain piece of the given length along +x, centred at 0.
    static GameAppTrackNode *straight(float length) {
        const GLKVector3 a = V3(-0.5f * length, h, 0), b = V3(0.5f * length, h, 0);
        const GLKVector3 mid = V3(0, h, 0);
        return GameAppTrackNode::createBezierTrackNode(false, a, mid, mid, b);
    }
    // Joins the pieces into one line in order, closed into a ring unless asked.
    static void join(const std::vector<GameAppTrackNode *> &pieces, bool close) {
        for (size_t i = 1; i < pieces.size(); i++) BPRailwayTrack::joinLines(pieces[i], 0, pieces[i - 1], 1);
        if (close) BPRailwayTrack::joinLines(pieces.front(), 0, pieces.back(), 1);
    }
    static GLKVector3 middleOf(const std::vector<GameAppTrackNode *> &pieces) {
        GLKVector3 lo = V3(1e9f, 0, 1e9f), hi = V3(-1e9f, 0, -1e9f);
        for (GameAppTrackNode *p : pieces) {
            for (float f : {0.0f, 0.5f, 1.0f}) {
                const GLKVector3 q = worldPoint(p, f * p->getPath()->getEndTime());
                lo = V3(std::min(lo.x, q.x), 0, std::min(lo.z, q.z));
                hi = V3(std::max(hi.x, q.x), 0, std::max(hi.z, q.z));
            }
        }
        return GLKVector3MultiplyScalar(GLKVector3Add(lo, hi), 0.5f);
    }
    static GLKVector3 worldPoint(GameAppTrackNode *piece, float t) {
        return GLKVector3Add(piece->getPosition(),
                             GLKQuaternionRotateVector3(piece->getRotation(), piece->getPath()->getTimePosition(t)));
    }
    static GLKVector3 worldBinormal(GameAppTrackNode *piece, float t) {
        return GLKQuaternionRotateVector3(piece->getRotation(), piece->getPath()->getTimeBinormal(t));
    }

    BPRailwayParam _saved;
    std::unique_ptr<GLES2Renderer> _renderer;
    std::unique_ptr<GLTestTarget> _target;
    std::unique_ptr<GameAppBPWorld> _world;
    std::unique_ptr<GLES2World> _plain;
};

using GameTrackNode = GameTrackGLTest;

TEST_F(GameTrackNode, DrawsInEditModeOnlyInAGameWorldAfterSetUp) {
    const TopView view{V3(0, 0, 0), 20.0f};
    int cx = 0, cy = 0, ex = 0, ey = 0;
    view.pixel(V3(0, h, 0), &cx, &cy);
    view.pixel(V3(0, h, 2.0f), &ex, &ey);

    // A plain scene world: the piece is set up but draws nothing at all.
    _plain = std::make_unique<GLES2World>();
    _plain->initialize();
    _plain->setupDefaultLight();
    GameAppTrackNode *lonely = GameAppTrackNode::createTrackNode(0);
    _plain->addNode(lonely);
    run(_plain.get(), 2);
    ASSERT_TRUE(lonely->isSetUp());
    EXPECT_EQ(0, shoot(_plain.get(), true, view, "track-piece-plain-world.png").drawnCount());
    _plain.reset();

    GameAppBPWorld *world = gameWorld();
    GameAppTrackNode *piece = GameAppTrackNode::createTrackNode(0);
    world->addNode(piece);
    run(world, 2);
    ASSERT_TRUE(piece->isSetUp());
    const Picture picture = shoot(world, true, view, "track-piece-edit.png");
    // The rails run along x through the middle: drawn across the track's
    // width, nothing two units to the side.
    EXPECT_TRUE(picture.drawnNear(cx, cy, 6));
    EXPECT_FALSE(picture.drawn(ex, ey));
    for (int x = 0; x < kSide; x += 16) EXPECT_FALSE(picture.drawn(x, ey)) << x;
}

// The lap counter's face (a yellow band with "LAP" between rows of black
// and white squares) lies on the ties between its rails, in edit mode and in
// play: yellow along the middle of the piece, black and white squares beside
// the rails. A plain straight shows only its brown ties and the ground there.
TEST_F(GameTrackNode, TheLapCounterShowsItsOwnTexture) {
    struct Colours {
        int yellow = 0, black = 0, white = 0;
    };
    const auto coloursAlong = [](const Picture &picture, const TopView &view, float z) {
        Colours found;
        for (float x = -4.5f; x <= 4.5f; x += 0.125f) {
            int px = 0, py = 0;
            view.pixel(V3(x, 0.0f, z), &px, &py);
            const uint8_t *p = picture.at(px, py);
            found.yellow += p[0] > 150 && p[1] > 120 && p[2] < 80 ? 1 : 0;
            found.black += p[0] < 50 && p[1] < 50 && p[2] < 50 ? 1 : 0;
            found.white += p[0] > 170 && p[1] > 170 && p[2] > 170 ? 1 : 0;
        }
        return found;
    };
    struct Case {
        const char *name;
        int type;
        bool editMode;
        bool face;
    };
    const Case cases[] = {{"lap-counter-edit", 7, true, true},
                          {"lap-counter-play", 7, false, true},
                          {"plain-straight-edit", 0, true, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        GameAppBPWorld *world = gameWorld();
        GameAppTrackNode *piece = GameAppTrackNode::createTrackNode(c.type);
        world->addNode(piece);
        if (c.face) {
            ASSERT_NE(dynamic_cast<GameAppLapCounterTrackNode *>(piece), nullptr);
            ASSERT_NE(piece->getNodeTexture(), nullptr);
            const std::vector<std::string> names = piece->getNodeTexture()->getTextureNames();
            ASSERT_EQ(names.size(), 1u);
            EXPECT_NE(names[0].find("3dmodels_track/texture/lapCounter_00.png"), std::string::npos) << names[0];
        }
        run(world, 1);
        BPRailwayTrack::rebuildTrackProxies(world, false);
        run(world, 2);
        ASSERT_TRUE(piece->isSetUp());
        const TopView view{middleOf({piece}), 8.0f};
        const Picture picture = shoot(world, c.editMode, view, (std::string(c.name) + ".png").c_str());
        // The middle of the track, and half-way from it to either rail.
        const Colours middle = coloursAlong(picture, view, 0.0f);
        const Colours besideLeft = coloursAlong(picture, view, -0.85f);
        const Colours besideRight = coloursAlong(picture, view, 0.85f);
        if (c.face) {
            EXPECT_GT(middle.yellow, 30) << "of 73 points along the middle";
            for (const Colours &beside : {besideLeft, besideRight}) {
                EXPECT_GT(beside.black, 15);
                EXPECT_GT(beside.white, 15);
            }
        } else {
            EXPECT_EQ(middle.yellow, 0);
        }
        _world.reset();
    }
}

// The oval of the pictures: a crossing, two quarter curves of which the
// second has guard rails, a lap counter and a straight, two quarter curves.
std::vector<GameAppTrackNode *> pictureOval(GameAppBPWorld *world) {
    std::vector<GameAppTrackNode *> oval = {
        GameAppTrackNode::createTrackNode(8),
        GameAppTrackNode::createTrackNode(1),
        GameAppTrackNode::createTrackNode(9),
        GameAppTrackNode::createTrackNode(7),
        GameAppTrackNode::createBezierTrackNode(false, V3(-5, h, 0), V3(0, h, 0), V3(0, h, 0), V3(5, h, 0)),
        GameAppTrackNode::createTrackNode(1),
        GameAppTrackNode::createTrackNode(1),
    };
    BPRailwayTrackProxy::setProxyEnabled(false);
    for (size_t i = 1; i < oval.size(); i++) BPRailwayTrack::joinLines(oval[i], 0, oval[i - 1], 1);
    BPRailwayTrack::joinLines(oval.front(), 0, oval.back(), 1);
    for (GameAppTrackNode *piece : oval) world->addNode(piece);
    BPRailwayTrackProxy::setProxyEnabled(true);
    return oval;
}

TEST_F(GameTrackNode, OutsideEditModeTheLineIsDrawnByItsProxy) {
    GameAppBPWorld *world = gameWorld();
    std::vector<GameAppTrackNode *> oval = pictureOval(world);
    run(world, 2);
    ASSERT_TRUE(BPRailwayTrack::isValidTrack(oval.back()));
    EXPECT_FALSE(oval[0]->isEndFree(0)) << "the ring is closed";
    const TopView view{middleOf(oval), 55.0f};
    // The middle of the curve after the crossing: a plain piece.
    int px = 0, py = 0;
    view.pixel(worldPoint(oval[1], 0.5f * oval[1]->getPath()->getEndTime()), &px, &py);

    shoot(world, true, view, "oval-edit.png");
    EXPECT_TRUE(shoot(world, true, view).drawnNear(px, py, 2));
    const Picture bare = shoot(world, false, view);

    BPRailwayTrack::rebuildTrackProxies(world, false);
    run(world, 2);
    std::vector<BPRailwayTrackProxy *> proxies;
    ASSERT_EQ(1, BPRailwayTrackProxy::getProxies(proxies));
    EXPECT_EQ(oval[0], proxies[0]->getProxyFirstTrack()) << "the closed line is keyed by its oldest piece";
    const Picture play = shoot(world, false, view, "oval-play.png");
    // The plain curve shows in play only through the proxy.
    EXPECT_TRUE(play.differsNear(bare, px, py, 1));

    GLES2RendererCamera camera = _renderer->getCamera();
    camera.eye = GLKVector3Add(view.centre, V3(-35, 30, 45));
    camera.direction = GLKVector3Subtract(view.centre, camera.eye);
    camera.up = V3(0, 1, 0);
    shootWith(world, true, camera, "oval-edit-oblique.png");
    shootWith(world, false, camera, "oval-play-oblique.png");
    // Near the crossing and the guard-rail curve.
    const GLKVector3 target = worldPoint(oval[2], 0.5f * oval[2]->getPath()->getEndTime());
    const GLKVector3 outward = GLKVector3Normalize(GLKVector3Subtract(target, view.centre));
    camera.eye = GLKVector3Add(GLKVector3Add(target, GLKVector3MultiplyScalar(outward, 9.0f)), V3(0, 5, 0));
    camera.direction = GLKVector3Subtract(target, camera.eye);
    shootWith(world, true, camera, "oval-crossing-guardrail-edit.png");
    shootWith(world, false, camera, "oval-crossing-guardrail-play.png");
}

TEST_F(GameTrackNode, ALineWithASplinePieceHasAProxyOverItsWholeLength) {
    GameAppBPWorld *world = gameWorld();
    GameAppTrackNode *spline = GameAppTrackNode::createTrackNode(4);
    GameAppTrackNode *after = straight(10.0f);
    BPRailwayTrackProxy::setProxyEnabled(false);
    ASSERT_TRUE(BPRailwayTrack::joinLines(after, 0, spline, 1));
    world->addNode(spline);
    world->addNode(after);
    BPRailwayTrackProxy::setProxyEnabled(true);
    run(world, 1);
    LogCapture::Start();
    BPRailwayTrack::rebuildTrackProxies(world, false);
    run(world, 2);
    const std::string log = LogCapture::Stop();
    EXPECT_EQ(std::string::npos, log.find("Assert failed")) << log;
    std::vector<BPRailwayTrackProxy *> proxies;
    ASSERT_EQ(1, BPRailwayTrackProxy::getProxies(proxies));
    ASSERT_NE(nullptr, proxies[0]->getPath());
    // The proxy's path runs over both pieces: the spline's part is not lost.
    const float whole = spline->getPath()->getEndTime() + after->getPath()->getEndTime();
    EXPECT_NEAR(whole, proxies[0]->getPath()->getEndTime(), 0.01f);
    const GLKVector3 end = worldPoint(after, after->getPath()->getEndTime());
    const GLKVector3 proxyEnd = GLKVector3Add(
        proxies[0]->getPosition(),
        GLKQuaternionRotateVector3(proxies[0]->getRotation(),
                                   proxies[0]->getPath()->getTimePosition(proxies[0]->getPath()->getEndTime())));
    EXPECT_V3_NEAR(end, proxyEnd, 0.05f);
}

using GuardRail = GameTrackGLTest;

TEST_F(GuardRail, RailsShowBesideTheCurveInEditModeAndInPlay) {
    // The same quarter curve with and without guard rails, side by side in
    // turn: the rail points beside the curve's middle are drawn only by the
    // guard-rail piece.
    for (bool editMode : {true, false}) {
        SCOPED_TRACE(editMode ? "edit" : "play");
        std::vector<Picture> pictures;
        std::vector<GLKVector3> rails;
        GLKVector3 middle = V3(0, 0, 0);
        for (int type : {9, 1}) {
            GameAppBPWorld *world = gameWorld();
            GameAppTrackNode *piece = GameAppTrackNode::createTrackNode(type);
            world->addNode(piece);
            run(world, 1);
            BPRailwayTrack::rebuildTrackProxies(world, false);
            run(world, 2);
            const float t = 0.5f * piece->getPath()->getEndTime();
            middle = worldPoint(piece, t);
            const GLKVector3 b = worldBinormal(piece, t);
            rails.clear();
            for (float side : {1.55f, -1.55f}) {
                rails.push_back(GLKVector3Add(GLKVector3Add(middle, GLKVector3MultiplyScalar(b, side)), V3(0, 0.5f, 0)));
            }
            const TopView view{middle, 10.0f};
            pictures.push_back(shoot(world, editMode, view,
                                     type == 9 ? (editMode ? "guardrail-edit.png" : "guardrail-play.png") : nullptr));
            _world.reset();
        }
        const TopView view{middle, 10.0f};
        for (const GLKVector3 &rail : rails) {
            int x = 0, y = 0;
            view.pixel(rail, &x, &y);
            EXPECT_TRUE(pictures[0].differsNear(pictures[1], x, y, 1)) << x << "," << y;
        }
        // Everywhere else the two pieces look the same: two units beyond the
        // rails nothing differs.
        int x = 0, y = 0;
        view.pixel(GLKVector3Add(middle, GLKVector3MultiplyScalar(GLKVector3Subtract(rails[0], middle), 2.0f)), &x, &y);
        EXPECT_FALSE(pictures[0].differsNear(pictures[1], x, y, 1));
    }
}

using CrossingRun = GameTrackGLTest;

TEST_F(CrossingRun, ACarEnteringOnLaneZeroLeavesOnLaneOne) {
    BPRailwayParam param;
    BPRailwayPathPipe::getParameters(param);
    param.lane_count = 2;
    param.track_width = 2.5f;
    BPRailwayPathPipe::setParameters(param);
    ScratchFolder scratch;
    const std::string model = scratch.write("car.dae", ColladaFixtures::box(8, 3, 2.5f));

    GameAppBPWorld *world = gameWorld();
    GameAppTrackNode *first = straight(20.0f);
    GameAppTrackNode *cross = GameAppTrackNode::createTrackNode(8);
    GameAppTrackNode *last = straight(20.0f);
    first->setPosition(-20.0f, 0.0f, 0.0f);
    last->setPosition(20.0f, 0.0f, 0.0f);
    // Each piece's start joins the end of the one before it.
    ASSERT_TRUE(BPRailwayTrack::linkTracks(cross, 0, first, 1));
    ASSERT_TRUE(BPRailwayTrack::linkTracks(last, 0, cross, 1));
    for (GameAppTrackNode *piece : {first, cross, last}) world->addNode(piece);
    run(world, 2);

    auto *car = new GameAppTrainNode(0, first, model.c_str(), V3(0, 0, 0));
    world->addNode(car);
    run(world, 2);
    ASSERT_EQ(0, car->getLaneIndex());
    auto *iterator = dynamic_cast<GameAppTrackIterator *>(car->getIterator());
    ASSERT_NE(nullptr, iterator);
    ASSERT_TRUE(iterator->setPathPipe(first, false, 1.0f));
    // Over the first straight and the crossing, then into the last straight.
    for (int i = 0; i < 60 && iterator->getPathPipe() != last; i++) iterator->move(nullptr, 1.0f);
    ASSERT_EQ(last, iterator->getPathPipe());
    EXPECT_EQ(1, car->getLaneIndex());
    iterator->move(nullptr, 10.0f);
    ASSERT_EQ(last, iterator->getPathPipe());
    const GLKVector3 onLane = iterator->getLaneWorldPosition(car->getLaneIndex());
    const GLKVector3 centre = worldPoint(last, iterator->getTime());
    EXPECT_NEAR(0.625f, std::fabs(onLane.z - centre.z), 0.01f);
    EXPECT_NEAR(centre.x, onLane.x, 0.01f);
}

} // namespace
