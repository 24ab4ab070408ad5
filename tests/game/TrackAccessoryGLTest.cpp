// Track accessories drawn for real: a bridge is built on the first drawing and
// drawn from the second, follows a moved piece and is rebuilt for a turned
// one; bridge kinds spread along a line; truss kinds cycle; lamps stand at
// whole path units; tunnels fit the terrain, build their five buffers, draw
// in their passes and release their textures, and are picked through their
// roof. A picture of a bridge, a truss bridge and a tunnel goes to the test
// output folder.
#include "game/GameTrackTestUtil.h"

#include "game/world/GameAppBPWorld.h"
#include "game/track/GameAppBridgeNode.h"
#include "game/track/GameAppGuardrailTrackNode.h"
#include "game/track/GameAppTrackNodeAccessory.h"

#include "core/CGLESTexture.h"
#include "core/CGLESTextureManager.h"
#include "core/CGLESVertexBuffer.h"
#include "core/CGLESVertexBufferManager.h"
#include "core/GLES2.h"
#include "core/GLES2Capability.h"
#include "core/GLES2ShaderManager.h"
#include "formats/GLModelCache.h"
#include "geometry/CGLESGeometry.h"
#include "geometry/CGLESGeometryPath.h"
#include "railway/BPRailwayBridgePier.h"
#include "railway/BPRailwayTerrain.h"
#include "railway/BPRailwayTrackProxy.h"
#include "render/GLES2Renderer.h"
#include "scene/GLES2LightNode.h"
#include "support/GLTestFixture.h"
#include "support/TestPicture.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace track_accessory_gl_test {

namespace {

constexpr int kSide = 256;
constexpr float kFovY = 60.0f;

using Picture = SquarePicture<kSide>;

// A camera at `eye` looking along -z, up +y (pixel units, bottom-left origin).
struct FrontView {
    GLKVector3 eye;
    // Straight along -z unless given (pixel() holds only for that).
    GLKVector3 direction = {{0.0f, 0.0f, -1.0f}};
    void pixel(GLKVector3 p, int *x, int *y) const {
        const float half = (eye.z - p.z) * std::tan(kFovY * 0.5f * (float)M_PI / 180.0f);
        *x = (int)std::lround((0.5f + 0.5f * (p.x - eye.x) / half) * kSide - 0.5f);
        *y = (int)std::lround((0.5f + 0.5f * (p.y - eye.y) / half) * kSide - 0.5f);
    }
};

class AccessoryGLTest : public GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        BPRailwayPathPipe::getParameters(_saved);
        BPRailwayPathPipe::setParameterType(0);
        _target = std::make_unique<GLTestTarget>(kSide, kSide);
        _renderer = std::make_unique<GLES2Renderer>();
        _renderer->setBackgroundColor(0, 0, 1, 1);
        ASSERT_TRUE(_renderer->setupGL(kSide, kSide));
        _world = std::make_unique<GameAppBPWorld>();
        _world->initialize();
        _world->setupDefaultLight();
    }
    void TearDown() override {
        _world.reset();
        _target.reset();
        _renderer.reset();
        GLModelCache::destroyAllModels();
        CGLESGeometry::destroyAllGeometry();
        CGLESVertexBufferManager::PurgeReleasedVertexBuffers();
        CGLESTextureManager::DeleteAllTextures();
        BPRailwayPathPipe::setParameters(_saved);
        GLTest::TearDown();
    }
    void run(int frames) {
        for (int i = 0; i < frames; i++) _world->update(_renderer.get(), 1.0f / 60.0f);
    }
    GameAppTrackNode *add(GameAppTrackNode *piece) {
        _world->addNode(piece);
        return piece;
    }
    GameAppTrackNode *straight(float x0, float x1, float y, float z = 0.0f) {
        return add(GameAppTrackNode::createLineTrackNode(V3(x0, y, z), V3(x1, y, z)));
    }
    Picture shoot(const FrontView &view, bool editMode, const char *name = nullptr) {
        _renderer->setEditMode(editMode);
        _target->bind();
        _renderer->updateGL(_world.get(), kSide, kSide);
        // After the first updateGL, which replaces an earlier camera.
        GLES2RendererCamera camera = _renderer->getCamera();
        camera.eye = view.eye;
        camera.direction = GLKVector3Normalize(view.direction);
        camera.up = V3(0, 1, 0);
        camera.fovY = kFovY;
        camera.zNear = 1.0f;
        camera.zFar = 500.0f;
        camera.viewportWidth = kSide;
        camera.viewportHeight = kSide;
        _renderer->setCamera(camera);
        _renderer->drawGL(_world.get());
        _target->bind();
        Picture picture;
        picture.rgba.resize((size_t)kSide * kSide * 4);
        glReadPixels(0, 0, kSide, kSide, GL_RGBA, GL_UNSIGNED_BYTE, picture.rgba.data());
        if (name != nullptr) WriteTestPicture(name, picture.rgba, kSide, kSide);
        return picture;
    }
    // A plain terrain of 1.25-unit cells over x, z in -50..50 with the height
    // of each (x, z) point.
    BPRailwayTerrain *terrain(const std::function<float(float, float)> &height) {
        const int cells = 80;
        const float size = 100.0f;
        std::vector<float> heights;
        for (int row = 0; row <= cells; row++) {
            for (int column = 0; column <= cells; column++) {
                const float x = -size * 0.5f + size * (float)column / cells;
                const float z = -size * 0.5f + size * (float)row / cells;
                heights.push_back(height(x, z));
            }
        }
        auto *made = new BPRailwayTerrain(cells, cells, heights, 0, GLKVector2Make(size, 1.0f), size,
                                          GLKVector2Make(0, 0), 0.0f, GLKVector2Make(1, 1));
        _world->addNode(made);
        run(1);
        return made;
    }

    BPRailwayParam _saved;
    std::unique_ptr<GLES2Renderer> _renderer;
    std::unique_ptr<GLTestTarget> _target;
    std::unique_ptr<GameAppBPWorld> _world;
};

uint32_t bigEndianInt(const uint8_t *p) {
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | (uint32_t)p[3];
}

bool startsWith(const std::string &text, const std::string &prefix) {
    return text.size() > prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

using TrackAccessory = AccessoryGLTest;

TEST_F(TrackAccessory, ABridgeIsBuiltOnTheFirstDrawingDrawnFromTheSecondAndFollowsThePiece) {
    GameAppTrackNode *piece = straight(-20, 20, 10.0f);
    run(2);
    ASSERT_TRUE(piece->isSetUp());
    const FrontView view{V3(0, 6, 45)};
    const Picture plain = shoot(view, true);

    piece->setBridgeType(100);
    ASSERT_NE(nullptr, piece->getBridge());
    EXPECT_EQ(100, piece->getBridge()->getKind());
    const Picture first = shoot(view, true);
    const std::string name = piece->getBridge()->getVertexBufferName();
    EXPECT_TRUE(startsWith(name, "GameAppTrackAccessory_")) << name;
    EXPECT_NE(nullptr, CGLESVertexBufferManager::FindVertexBuffer(name));
    EXPECT_EQ(0, first.differingCount(plain));

    // Piers every 20 units from the first end: under x = -20, 0 and 20.
    const Picture second = shoot(view, true, "track-bridge-100.png");
    int px = 0, py = 0;
    view.pixel(V3(0, 3, 0), &px, &py);
    EXPECT_TRUE(second.differsNear(plain, px, py, 2));
    // Nothing stands between the piers near the ground.
    view.pixel(V3(-10, 0.5f, 0), &px, &py);
    EXPECT_FALSE(second.differsNear(plain, px, py, 0));

    // Moved: the same buffer, drawn at the new place.
    piece->setPosition(GLKVector3Add(piece->getPosition(), V3(10, 0, 0)));
    const Picture moved = shoot(view, true);
    EXPECT_EQ(name, piece->getBridge()->getVertexBufferName());
    view.pixel(V3(10, 3, 0), &px, &py);
    EXPECT_TRUE(moved.differsNear(plain, px, py, 2));
    view.pixel(V3(0, 3, 0), &px, &py);
    EXPECT_FALSE(moved.differsNear(plain, px, py, 0));

    // Turned: a new accessory with a new buffer.
    piece->rotate(0.5f);
    run(1);
    shoot(view, true);
    ASSERT_NE(nullptr, piece->getBridge());
    EXPECT_TRUE(startsWith(piece->getBridge()->getVertexBufferName(), "GameAppTrackAccessory_"));
    EXPECT_NE(name, piece->getBridge()->getVertexBufferName());
}

// A piece that counts how often its bridge kind is set.
class CountingPiece : public GameAppTrackNode {
public:
    explicit CountingPiece(CGLESGeometryPath *path) : GameAppTrackNode(kKindFree, path) {}
    void setBridgeType(int kind) override {
        sets++;
        GameAppTrackNode::setBridgeType(kind);
    }
    int sets = 0;
};

TEST_F(TrackAccessory, BridgeKindsSpreadAlongALineAndOverPiecesWithout) {
    std::vector<CountingPiece *> ring;
    for (int i = 0; i < 4; i++) {
        std::unique_ptr<GameAppTrackNode> quarter(GameAppTrackNode::createTrackNode(1));
        ring.push_back(new CountingPiece(quarter->getPath()->clone()));
    }
    for (size_t i = 1; i < ring.size(); i++) BPRailwayTrack::joinLines(ring[i], 0, ring[i - 1], 1);
    BPRailwayTrack::joinLines(ring.front(), 0, ring.back(), 1);
    for (CountingPiece *piece : ring) add(piece);
    run(2);
    ring[2]->applyBridgeTypeToLine();
    for (CountingPiece *piece : ring) {
        EXPECT_EQ(1, piece->sets);
        EXPECT_EQ(100, piece->getBridgeType());
    }
    // Setting the same kind again changes nothing.
    ring[0]->GameAppTrackNode::setBridgeType(100);
    EXPECT_EQ(100, ring[0]->getBridge()->getKind());

    // Only pieces without a bridge take the kind.
    GameAppTrackNode *other = straight(-20, 20, 4.0f, 60.0f);
    other->setBridgeType(200);
    GameAppTrackNode *bare = straight(-20, 20, 4.0f, 80.0f);
    GameAppTrackNode::setBridgeTypeOfAllTracks(101, true);
    EXPECT_EQ(200, other->getBridgeType());
    EXPECT_EQ(101, bare->getBridgeType());
    EXPECT_EQ(100, ring[1]->getBridgeType());
    GameAppTrackNode::setBridgeTypeOfAllTracks(0, false);
    EXPECT_EQ(0, other->getBridgeType());
    EXPECT_EQ(nullptr, other->getBridge());
}

TEST_F(TrackAccessory, EveryCatalogueKindBuildsFiniteVertices) {
    GameAppTrackNode *piece = straight(-20, 20, 12.0f);
    run(2);
    for (int kind : {100, 101, 200, 201, 300, 400, 401, 500, 501, 600, 601, 602, 0, 3}) {
        SCOPED_TRACE(kind);
        // Types up to 99 are mapped: 3 is kind 400.
        GameAppTrackNode::GameAppTrackBridge bridge(piece, kind);
        EXPECT_EQ(kind == 3 ? 400 : kind, bridge.getKind());
        CGLESVertexBuffer buffer("", CGLESVertexBuffer::FORMAT_CODE, true, 1);
        ASSERT_TRUE(buffer.beginRange("bridge", 4));
        BPRailwayBridgePier::buildBridgeStructure(piece, bridge.getRecord(), &buffer, 0.0f, piece->getEndTime());
        buffer.endRange();
        const std::vector<CGLESVertexBuffer::Vertex> &v = buffer.getVertexList();
        if (kind != 0) {
            EXPECT_FALSE(v.empty());
        }
        EXPECT_EQ(0u, v.size() % 3);
        for (const CGLESVertexBuffer::Vertex &p : v) {
            ASSERT_TRUE(std::isfinite(p.position[0]) && std::isfinite(p.position[1]) && std::isfinite(p.position[2]));
        }
    }
}

TEST_F(TrackAccessory, TrussKindsCycleWithTheirColoursAndNeedTwoPanels) {
    GameAppTrackNode *piece = straight(-20, 20, 4.0f);
    run(2);
    const int cycle[] = {0, 1, 2, 3, 4, 100, 101, 102, 103, 0};
    for (int i = 1; i < 10; i++) {
        piece->nextTrussBridgeType();
        EXPECT_EQ(cycle[i], piece->getTrussBridgeType());
        EXPECT_EQ(cycle[i] != 0, piece->getTrussBridge() != nullptr) << cycle[i];
    }
    piece->setTrussBridgeType(5);
    piece->nextTrussBridgeType();
    EXPECT_EQ(5, piece->getTrussBridgeType());

    struct Look {
        int kind, r, g, b, style;
    };
    for (const Look &look : {Look{1, 255, 0, 0, 1}, Look{2, 139, 0, 0, 1}, Look{3, 173, 255, 47, 1},
                             Look{4, 255, 250, 250, 1}, Look{100, 255, 45, 0, 2}, Look{101, 138, 43, 226, 2},
                             Look{102, 30, 144, 255, 2}, Look{103, 255, 250, 250, 2}, Look{7, 255, 0, 0, 1}}) {
        GameAppTrackNode::GameAppTrackTrussBridge truss(piece, look.kind);
        EXPECT_V3_NEAR(V3(look.r / 255.0f, look.g / 255.0f, look.b / 255.0f), truss.getColor(), 1e-6f);
        EXPECT_EQ(look.style, truss.getStyle()) << look.kind;
        ASSERT_FALSE(truss.getTextureNames().empty());
        EXPECT_NE(std::string::npos, truss.getTextureNames()[0].find("steel_01_00.png"));
    }

    // Too short for a truss: none is made (7.4), or it has no bars (exactly
    // two panels, 7.5), but the kind is kept and saved.
    GameAppTrackNode *shorter = straight(0, 7.4f, 4.0f, 30.0f);
    GameAppTrackNode *twoPanels = straight(0, 7.5f, 4.0f, -30.0f);
    run(1);
    shorter->setTrussBridgeType(1);
    twoPanels->setTrussBridgeType(1);
    shoot(FrontView{V3(0, 4, 60)}, true);
    EXPECT_EQ(nullptr, shorter->getTrussBridge());
    ASSERT_NE(nullptr, twoPanels->getTrussBridge());
    const std::string built = twoPanels->getTrussBridge()->getVertexBufferName();
    shoot(FrontView{V3(0, 4, 60)}, true);
    // An empty frame is not built again at every drawing.
    EXPECT_EQ(built, twoPanels->getTrussBridge()->getVertexBufferName());
    CGLESVertexBuffer *empty = CGLESVertexBufferManager::FindVertexBuffer(built);
    EXPECT_TRUE(empty == nullptr || empty->getVertexCount() == 0);
    for (GameAppTrackNode *piece : {shorter, twoPanels}) {
        std::string item;
        ASSERT_TRUE(piece->archiveItem(item));
        EXPECT_EQ(1u, bigEndianInt(reinterpret_cast<const uint8_t *>(item.data()) + 52));
    }
}

TEST_F(TrackAccessory, LampsStandAtWholeUnitsAndLightTheNightOutsideEditMode) {
    std::vector<float> times;
    GameAppTrackNode::GameAppTrackIllumination::getLampTimes(10.0f, 10.0f, times);
    EXPECT_EQ((std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8, 9}), times);
    GameAppTrackNode::GameAppTrackIllumination::getLampTimes(0.8f, 0.8f, times);
    EXPECT_EQ((std::vector<float>{0}), times);
    GameAppTrackNode::GameAppTrackIllumination::getLampTimes(1000.0f, 1000.0f, times);
    EXPECT_EQ(999u, times.size());

    GameAppTrackNode *piece = straight(-5, 5, 1.0f);
    run(2);
    _renderer->setEditMode(false);
    _renderer->setMaterialEmission(true);
    _renderer->setRenderFlag(GLES2RenderFlag::kDeferredLighting, false);
    piece->drawIllumination(_renderer.get());
    ASSERT_NE(nullptr, piece->getIllumination());
    EXPECT_EQ(0, piece->getLightCount());
    const std::string name = piece->getIllumination()->getVertexBufferName();
    ASSERT_FALSE(name.empty());
    CGLESVertexBuffer *buffer = CGLESVertexBufferManager::FindVertexBuffer(name);
    ASSERT_NE(nullptr, buffer);
    // Nine pairs of lamps: eighteen spheres of one size.
    EXPECT_EQ(0, buffer->getVertexCount() % 18);
    EXPECT_GT(buffer->getVertexCount(), 0);

    _renderer->setRenderFlag(GLES2RenderFlag::kDeferredLighting, true);
    piece->drawIllumination(_renderer.get());
    ASSERT_EQ(1, piece->getLightCount());
    GLES2LightNode *light = piece->getLight(0);
    EXPECT_FLOAT_EQ(30.0f, light->getAttenuationDistance());
    // The path's middle raised to 5.
    EXPECT_V3_NEAR(V3(0, 5, 0), light->getWorldPosition(), 1e-3f);
    // In edit mode nothing is drawn and nothing lit.
    _renderer->setEditMode(true);
    piece->getIllumination()->draw(_renderer.get());
    EXPECT_EQ(0, piece->getLightCount());
}

// ---- tunnels ----

class TrackTunnel : public AccessoryGLTest {
protected:
    void SetUp() override {
        AccessoryGLTest::SetUp();
        _savedVersion = GLES2Capability::GetString(GL_VERSION);
        GLES2Capability::SetString(GL_VERSION, "2.1");
    }
    void TearDown() override {
        GLES2Capability::SetString(GL_VERSION, _savedVersion.c_str());
        AccessoryGLTest::TearDown();
    }
    // A bridge, a truss bridge and a tunnel through a block of terrain, side
    // by side in front of dressedView().
    struct Dressed {
        GameAppTrackNode *bridge, *truss, *tunnel;
    };
    Dressed dressedLine() {
        terrain([](float x, float z) { return x > 14.0f && x < 36.0f && z > -60.0f ? 7.0f : 0.0f; });
        const Dressed line{straight(-45, -15, 10.0f, -5.0f), straight(-13, 12, 0.375f, -5.0f),
                           straight(15, 40, 0.375f, -5.0f)};
        run(2);
        line.bridge->setBridgeType(101);
        line.truss->setTrussBridgeType(100);
        line.tunnel->fitTunnelsToTerrain();
        return line;
    }
    static FrontView dressedView() { return FrontView{V3(0, 35, 70), V3(0, -0.45f, -1)}; }

    std::string _savedVersion;
};

TEST_F(TrackTunnel, KindsCycleAndRangesFitTheTerrain) {
    // Two ridges 3 high across x = -10 and x = 10.
    terrain([](float x, float) { return std::fabs(std::fabs(x) - 10.0f) <= 2.0f ? 3.0f : 0.0f; });
    GameAppTrackNode *piece = straight(-20, 20, 0.375f);
    run(2);
    float height = -1.0f;
    EXPECT_TRUE(piece->getTerrainHeight(V3(-10, 0, 0), &height));
    EXPECT_FLOAT_EQ(3.0f, height);
    piece->fitTunnelsToTerrain();
    ASSERT_EQ(1, piece->getTunnelCount());
    EXPECT_EQ(1, piece->getTunnelType());
    const float e = 40.0f / 17.0f;
    GameAppTrackNode::GameAppTrackTunnel *tunnel = piece->getTunnels()[0];
    // Path time 0 is x -20; the ridges span about x -12..-8 and 8..12.
    EXPECT_GE(tunnel->getStartTime(), 8.0f - e - 1.25f);
    EXPECT_LE(tunnel->getStartTime(), 8.0f);
    EXPECT_GE(tunnel->getEndTime(), 32.0f);
    EXPECT_LE(tunnel->getEndTime(), 32.0f + e + 1.25f);
    ASSERT_NE(nullptr, piece->getPickTunnel());
    EXPECT_FLOAT_EQ(tunnel->getStartTime(), piece->getPickTunnel()->getStartTime());

    // A ridge over the first sample starts the tunnel at 0, not before.
    GameAppTrackNode *atStart = straight(-10, 30, 0.375f, 20.0f);
    run(1);
    atStart->fitTunnelsToTerrain();
    ASSERT_EQ(1, atStart->getTunnelCount());
    EXPECT_EQ(0.0f, atStart->getTunnels()[0]->getStartTime());

    // A piece above the terrain loses a tunnel given by hand at the next fit.
    GameAppTrackNode *high = straight(-20, 20, 6.0f, -20.0f);
    run(1);
    high->setTunnelType(100);
    EXPECT_EQ(1, high->getTunnelCount());
    EXPECT_FLOAT_EQ(high->getEndTime(), high->getTunnels()[0]->getEndTime());
    high->dragEnd(_renderer.get(), high->getPosition());
    EXPECT_EQ(0, high->getTunnelCount());
    EXPECT_EQ(0, high->getTunnelType());
    EXPECT_EQ(nullptr, high->getPickTunnel());

    // The kind cycle; a kind outside it stays.
    const int cycle[] = {0, 1, 100, 200, 0};
    for (int i = 1; i < 5; i++) {
        high->nextTunnelType();
        EXPECT_EQ(cycle[i], high->getTunnelType());
        EXPECT_EQ(cycle[i] != 0, high->hasTunnels());
    }
    high->setTunnelType(5);
    high->nextTunnelType();
    EXPECT_EQ(5, high->getTunnelType());

    // A tunnel the player picked on open ground stays through other fits,
    // and goes once the piece is dragged or turned.
    for (const bool drag : {true, false}) {
        SCOPED_TRACE(drag ? "dragged" : "turned");
        high->setTunnelType(0);
        high->nextTunnelType();
        high->fitTunnelsToTerrain();
        EXPECT_EQ(1, high->getTunnelType());
        if (drag)
            high->dragEnd(_renderer.get(), high->getPosition());
        else
            high->rotate(0.0f);
        EXPECT_EQ(0, high->getTunnelType());
    }
    high->setTunnelType(5);

    std::vector<GameAppTrackNode *> withTunnels;
    EXPECT_EQ(3, GameAppTrackNode::collectTracksWithTunnels(withTunnels));
    EXPECT_EQ((std::vector<GameAppTrackNode *>{piece, atStart, high}), withTunnels);
}

TEST_F(TrackTunnel, OnlyGroundOverTheRailsMakesATunnel) {
    // A mound across x = 0 under a piece whose path runs at height 0.375;
    // the rails and sleepers stand 0.5 over it.
    struct Case {
        const char *name;
        float mound;
        int tunnels;
    };
    const Case cases[] = {{"level with the path", 0.375f, 0},
                          {"a faint rise beside the sleepers", 0.5f, 0},
                          {"just under the rail heads", 0.85f, 0},
                          {"over the rail heads", 1.0f, 1},
                          {"a hill", 3.0f, 1}};
    float z = -40.0f;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const float mound = c.mound;
        terrain([mound](float x, float) { return std::fabs(x) <= 3.0f ? mound : 0.0f; });
        GameAppTrackNode *piece = straight(-20, 20, 0.375f, z);
        z += 20.0f;
        run(1);
        piece->fitTunnelsToTerrain();
        EXPECT_EQ(c.tunnels, piece->getTunnelCount());
    }
}

TEST_F(TrackTunnel, RecordTexturesBuffersPassesAndPicking) {
    GameAppTrackNode *piece = straight(-20, 20, 0.375f);
    run(2);
    piece->setTunnelType(1);
    ASSERT_EQ(1, piece->getTunnelCount());
    GameAppTrackNode::GameAppTrackTunnel *tunnel = piece->getTunnels()[0];
    BPRailwayTunnelParam record;
    std::vector<std::string> textures;
    tunnel->getStructureParameters(record, textures);
    EXPECT_FLOAT_EQ(10.0f, record.width);
    EXPECT_FLOAT_EQ(8.0f, record.height);
    EXPECT_FLOAT_EQ(5.0f, record.radius);
    EXPECT_FLOAT_EQ(5.0f, record.segment_length);
    EXPECT_FLOAT_EQ(8.0f, record.outline_count);
    EXPECT_FLOAT_EQ(0.625f, record.thickness);
    EXPECT_FLOAT_EQ(0.0f, record.offset[0]);
    EXPECT_FLOAT_EQ(6.875f, record.offset[1]);
    EXPECT_FLOAT_EQ(3.5f, record.texture_repeat[0]);
    EXPECT_NEAR(0.3927f, record.texture_repeat[1], 1e-4f);
    ASSERT_EQ(1u, textures.size());
    EXPECT_NE(std::string::npos, textures[0].find("brick_01_00.png"));

    // The first drawing builds the five buffers.
    const FrontView view{V3(0, 4, 45)};
    shoot(view, true);
    EXPECT_TRUE(tunnel->isBuilt());
    ASSERT_EQ(2u, tunnel->getTextureNames().size());
    EXPECT_NE(std::string::npos, tunnel->getTextureNames()[1].find("brick_01_00_NRM.png"));
    const char *prefixes[] = {"GameAppTrackAccessory_", "GameAppTrackTunnel_stencilTube_",
                              "GameAppTrackTunnel_stencilCrossSection_",
                              "GameAppTrackTunnel_clickableTunnelVertexBufferName_",
                              "GameAppTrackTunnel_clickableWireFrameVertexBufferName_"};
    for (int pass = 0; pass < 5; pass++) {
        const std::string &name = tunnel->getVertexBufferName(pass);
        EXPECT_TRUE(startsWith(name, prefixes[pass])) << name;
        EXPECT_NE(nullptr, CGLESVertexBufferManager::FindVertexBuffer(name)) << name;
    }
    EXPECT_EQ(tunnel->getVertexBufferName(3), tunnel->getPickName(false));
    EXPECT_EQ(tunnel->getVertexBufferName(4), tunnel->getPickName(true));

    // Building into a taken name fails and leaves the buffer there.
    CGLESVertexBuffer *kept = CGLESVertexBufferManager::FindVertexBuffer(tunnel->getVertexBufferName(1));
    EXPECT_FALSE(tunnel->buildStructureBuffer(tunnel->getVertexBufferName(1), record, true, false, true));
    EXPECT_FALSE(tunnel->buildTubeBuffer(tunnel->getVertexBufferName(3), record, false));
    EXPECT_EQ(kept, CGLESVertexBufferManager::FindVertexBuffer(tunnel->getVertexBufferName(1)));

    // Pass 0 draws the textured tube and lets go of both textures.
    const Picture before = shoot(view, true, "track-tunnel-1.png");
    CGLESTexture *texture = CGLESTextureManager::FindNameTexture(tunnel->getTextureNames()[0].c_str());
    CGLESTexture *normal = CGLESTextureManager::FindNameTexture(tunnel->getTextureNames()[1].c_str());
    ASSERT_NE(nullptr, texture);
    ASSERT_NE(nullptr, normal);
    EXPECT_EQ(-1, texture->getBindTextureUnit());
    EXPECT_EQ(-1, normal->getBindTextureUnit());
    // The brick tube stands in front of the grey background.
    int px = 0, py = 0;
    view.pixel(V3(0, 4, 5), &px, &py);
    const uint8_t *brick = before.at(px, py);
    EXPECT_GT(brick[0], brick[2] + 20) << (int)brick[0] << " " << (int)brick[1] << " " << (int)brick[2];

    // Pass 4: green lines over an empty target.
    _target->bind();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    piece->drawTunnelsForPass(_renderer.get(), 4);
    Picture lines;
    lines.rgba.resize((size_t)kSide * kSide * 4);
    glReadPixels(0, 0, kSide, kSide, GL_RGBA, GL_UNSIGNED_BYTE, lines.rgba.data());
    int green = 0, other = 0;
    for (int y = 0; y < kSide; y++) {
        for (int x = 0; x < kSide; x++) {
            const uint8_t *p = lines.at(x, y);
            if (p[0] == 0 && p[1] == 0 && p[2] == 0) continue;
            (p[1] > 200 && p[0] < 60 && p[2] < 60 ? green : other)++;
        }
    }
    EXPECT_GT(green, 100);
    EXPECT_EQ(0, other);

    // A ray down through the roof picks the piece.
    GLKVector3 hit;
    float distance = 0.0f;
    EXPECT_TRUE(piece->intersectRay(&hit, &distance, V3(5, 30, 4.5f), V3(5, -30, 4.5f)));
    EXPECT_GT(hit.y, 5.0f);
    EXPECT_FALSE(piece->intersectRay(&hit, &distance, V3(5, 30, 9.0f), V3(5, -30, 9.0f)));
}

TEST_F(TrackTunnel, AGuardRailPieceDrawsNeitherTrussNorTunnel) {
    GameAppTrackNode *guard = add(GameAppTrackNode::createTrackNode(9));
    run(2);
    const FrontView view{V3(10, 4, 50)};
    const Picture plain = shoot(view, true);
    guard->setTunnelType(1);
    guard->setTrussBridgeType(1);
    shoot(view, true);
    const Picture dressed = shoot(view, true);
    EXPECT_EQ(0, dressed.differingCount(plain));
    EXPECT_EQ(1, guard->getTunnelType());
    EXPECT_EQ(1, guard->getTrussBridgeType());
}

TEST_F(TrackTunnel, PictureOfABridgeATrussBridgeAndATunnel) {
    ASSERT_TRUE(dressedLine().tunnel->hasTunnels());
    const FrontView view = dressedView();
    shoot(view, false);
    shoot(view, false);
    shoot(view, false, "track-accessories.png");
    shoot(view, true, "track-accessories-edit.png");
}

TEST_F(TrackTunnel, ReleasedBuffersAndDeletedTexturesAreFoundAgain) {
    const Dressed line = dressedLine();
    ASSERT_TRUE(line.tunnel->hasTunnels());
    GameAppTrackNode *bridge = line.bridge;
    GameAppTrackNode *truss = line.truss;
    GameAppTrackNode *tunnel = line.tunnel;
    const FrontView view = dressedView();
    shoot(view, false);
    shoot(view, false);
    const Picture built = shoot(view, false);
    const Picture bare = [&] {
        bridge->setBridgeType(0);
        truss->setTrussBridgeType(0);
        tunnel->setTunnelType(0);
        return shoot(view, false);
    }();
    bridge->setBridgeType(101);
    truss->setTrussBridgeType(100);
    tunnel->fitTunnelsToTerrain();
    shoot(view, false);
    shoot(view, false);
    ASSERT_EQ(0, shoot(view, false).differingCount(built));
    ASSERT_GT(built.differingCount(bare), 1000);

    auto accessories = [&] {
        return std::vector<GameAppTrackNode::GameAppTrackAccessory *>{bridge->getBridge(), truss->getTrussBridge(),
                                                                       tunnel->getTunnels()[0]};
    };
    auto purge = [] {
        // Later drawings meet new buffers, possibly at the old addresses.
        CGLESVertexBufferManager::PurgeReleasedVertexBuffers();
    };
    struct Case {
        const char *name;
        std::function<void()> lose;
    } cases[] = {
        {"bridge buffers released",
         [&] {
             for (GameAppTrackNode::GameAppTrackAccessory *accessory : {accessories()[0], accessories()[1]}) {
                 CGLESVertexBufferManager::ReleaseVertexBuffer(accessory->getVertexBufferName());
             }
             purge();
         }},
        {"tunnel rebuilt",
         [&] {
             tunnel->getTunnels()[0]->rebuild();
             purge();
         }},
        {"textures deleted",
         [&] {
             for (GameAppTrackNode::GameAppTrackAccessory *accessory : accessories()) {
                 ASSERT_FALSE(accessory->getTextureNames().empty());
                 for (const std::string &texture : accessory->getTextureNames()) {
                     CGLESTextureManager::DeleteNameTexture(texture.c_str());
                 }
             }
         }},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        k.lose();
        // A lost buffer is built again at the next drawing, drawn from the one after.
        shoot(view, false);
        shoot(view, false);
        const Picture again = shoot(view, false);
        EXPECT_EQ(0, again.differingCount(built));
        for (GameAppTrackNode::GameAppTrackAccessory *accessory : accessories()) {
            EXPECT_NE(nullptr, CGLESVertexBufferManager::FindVertexBuffer(accessory->getVertexBufferName()));
            for (const std::string &texture : accessory->getTextureNames()) {
                EXPECT_NE(nullptr, CGLESTextureManager::FindNameTexture(texture.c_str())) << texture;
            }
        }
    }
    shoot(view, false, "track-accessories-found-again.png");
}


// A tunnel goes into the light's depth map with its faces turned towards the
// light only: the faces turned away lie behind those, so the depth map is the
// one both sides give, for about half the shaded pixels.
constexpr GLES2ShaderId kShadowDepthProgram = GLES2ShaderId::kShadowDepth;

struct Drawn {
    GLuint64 invocations = 0;
    std::vector<uint8_t> rgba; // bottom row first
    std::vector<float> depth;  // the depth buffer, bottom row first
};

class TunnelDepthMap : public AccessoryGLTest {
protected:
    // The tube seen by a light at `eye`, drawn with the depth map's program
    // and its culling (the faces towards the light culled) over a white
    // picture: by the tunnel itself, or, for the reference, its buffer with
    // both sides.
    Drawn drawDepth(GameAppTrackNode *piece, GLKVector3 eye, bool bothSides) {
        GameAppTrackNode::GameAppTrackTunnel *tunnel = piece->getTunnels().front();
        CGLESVertexBuffer *buffer = CGLESVertexBufferManager::FindVertexBuffer(tunnel->getVertexBufferName(0));
        EXPECT_NE(buffer, nullptr);
        GLES2 *gl = GLES2::getInstance();
        _target->bind();
        glViewport(0, 0, kSide, kSide);
        glClearColor(1, 1, 1, 1);
        glClearDepth(1.0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        gl->glEnable(GL_DEPTH_TEST);
        gl->glEnable(GL_CULL_FACE);
        glCullFace(GL_FRONT);
        EXPECT_TRUE(gl->useShader(GLES2ShaderManager::GetShader(kShadowDepthProgram)));
        EXPECT_TRUE(gl->isShadowDepthShaderCurrent());
        gl->setProjectionMatrix(GLKMatrix4MakePerspective(1.0f, 1.0f, 1.0f, 200.0f));
        gl->setViewMatrix(GLKMatrix4MakeLookAt(eye.x, eye.y, eye.z, 0, 0, 0, 0, 1, 0));
        gl->loadIdentity(GLES2::MatrixModel);
        GLuint query = 0;
        glGenQueries(1, &query);
        glBeginQuery(GL_FRAGMENT_SHADER_INVOCATIONS_ARB, query);
        if (bothSides) {
            gl->glDisable(GL_CULL_FACE);
            gl->pushMatrix();
            gl->multMatrix(piece->getModelMatrix());
            if (buffer != nullptr) buffer->draw(4);
            gl->popMatrix();
            gl->glEnable(GL_CULL_FACE);
        } else {
            tunnel->draw(_renderer.get(), 0);
        }
        glEndQuery(GL_FRAGMENT_SHADER_INVOCATIONS_ARB);
        Drawn drawn;
        glGetQueryObjectui64v(query, GL_QUERY_RESULT, &drawn.invocations);
        glDeleteQueries(1, &query);
        glCullFace(GL_BACK);
        drawn.rgba = readPixels(0, 0, kSide, kSide);
        drawn.depth.resize((size_t)kSide * kSide);
        glReadPixels(0, 0, kSide, kSide, GL_DEPTH_COMPONENT, GL_FLOAT, drawn.depth.data());
        return drawn;
    }
};

TEST_F(TunnelDepthMap, TheTubeCastsTheDepthOfBothSidesWithTheFacesTowardsTheLightOnly) {
    if (!epoxy_has_gl_extension("GL_ARB_pipeline_statistics_query")) {
        GTEST_SKIP() << "no pipeline statistics to count shaded pixels with";
    }
    // A kept tunnel over the whole of a straight piece on open ground.
    auto *piece = GameAppTrackNode::createLineTrackNode(GLKVector3Make(-15, 0.375f, 0), GLKVector3Make(15, 0.375f, 0));
    _world->addNode(piece);
    for (int i = 0; i < 2; i++) _world->update(_renderer.get(), 1.0f / 60.0f);
    piece->setTunnelType(1);
    ASSERT_EQ(1, piece->getTunnelCount());
    GameAppTrackNode::GameAppTrackTunnel *tunnel = piece->getTunnels().front();
    // The first frame sets up the programs and builds the tube's buffers.
    _target->bind();
    _renderer->updateGL(_world.get(), kSide, kSide);
    _renderer->drawGL(_world.get());
    ASSERT_TRUE(tunnel->isBuilt());
    // The brick picture's smaller levels are made by drawing, on its first
    // use: not counted below.
    drawDepth(piece, GLKVector3Make(0, 40, 0), false);

    struct Case {
        const char *name;
        GLKVector3 eye;
    };
    // The light high over the roof, low beside it, and low along the tube
    // shining in at a mouth.
    const Case cases[] = {
        {"High", GLKVector3Make(8, 45, 20)},
        {"LowSide", GLKVector3Make(5, 12, 40)},
        {"LowIntoTheMouth", GLKVector3Make(45, 10, 6)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Drawn both = drawDepth(piece, c.eye, true);
        const Drawn drawn = drawDepth(piece, c.eye, false);
        WriteTestPicture(std::string("TunnelDepthMap") + c.name + "BothSides.png", both.rgba, kSide, kSide);
        WriteTestPicture(std::string("TunnelDepthMap") + c.name + ".png", drawn.rgba, kSide, kSide);
        int covered = 0, differ = 0;
        for (size_t i = 0; i < both.depth.size(); i++) {
            covered += both.depth[i] < 1.0f ? 1 : 0;
            differ += both.depth[i] != drawn.depth[i] ? 1 : 0;
        }
        EXPECT_GT(covered, kSide * kSide / 20);
        EXPECT_EQ(differ, 0) << "the depth differs from both sides' at " << differ << " of " << covered << " pixels";
        EXPECT_EQ(both.rgba, drawn.rgba);
        EXPECT_GT(drawn.invocations, 0u);
        EXPECT_LT(drawn.invocations * 10, both.invocations * 7) << drawn.invocations << " of " << both.invocations;
    }
}

} // namespace

} // namespace track_accessory_gl_test
