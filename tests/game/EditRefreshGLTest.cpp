// What an edit rebuilds: turning a group of track refreshes the proxies of its
// own lines only, and the water's questions to the ground are answered from
// what the terrain found for the heights as they are.
#include "game/GameFacadeFixture.h"
#include "game/TerrainTestUtil.h"

#include "core/CGLESVertexBuffer.h"
#include "core/CGLESVertexBufferManager.h"
#include "game/render/GameAppBPRenderer.h"
#include "game/facade/GameAppIF.h"
#include "game/terrain/GameAppVTFTerrainNode.h"
#include "platform/Platform.h"
#include "railway/BPRailwayTrack.h"
#include "railway/BPRailwayTrackProxy.h"
#include "railway/BPRailwayTrackSwitch.h"
#include "scene/GLES2Node.h"
#include "support/ScratchFolder.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace edit_refresh_gl_test {

using namespace gamefacadetest;

namespace {

class TurnRefresh : public StartedFacadeTest {
protected:
    void TearDown() override {
        GLES2Node::setCameraTargetNode(nullptr);
        GLES2Node::deselectAll();
        GameAppIF::appNewDocument(true);
        settle();
        StartedFacadeTest::TearDown();
    }
    void settle() {
        for (int i = 0; i < 6; i++) frameAfter(0.05);
        for (int i = 0; i < 200 && !GLES2Node::isPendingSetupListEmpty(); i++) frameAfter(0.05);
    }
    // The bytes of the vertices a proxy's buffer uploaded.
    static std::string uploadedVertices(BPRailwayTrackProxy *proxy) {
        CGLESVertexBuffer *buffer = CGLESVertexBufferManager::FindVertexBuffer(proxy->getVertexBufferNameString());
        if (buffer == nullptr || buffer->getVertexBufferObject() == 0) return "";
        std::string bytes((size_t)(buffer->getUploadedVertexCount() * (int64_t)buffer->getStride()), '\0');
        GLint bound = 0;
        glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &bound);
        glBindBuffer(GL_ARRAY_BUFFER, buffer->getVertexBufferObject());
        glGetBufferSubData(GL_ARRAY_BUFFER, 0, (GLsizeiptr)bytes.size(), bytes.data());
        glBindBuffer(GL_ARRAY_BUFFER, (GLuint)bound);
        return bytes;
    }
};

} // namespace

// On the round sample with a new item from the Track tab, a turn of that item
// rebuilds the proxies of the lines it turned, as a rebuild of every line
// would make them, and leaves the oval's and every other line's as they were.
TEST_F(TurnRefresh, ATurnRebuildsTheLinesOfTheTurnedGroupOnly) {
    struct Case {
        const char *name;
        std::function<bool()> add;
    };
    const Case cases[] = {
        {"a straight", [] { return GameAppIF::appAddTrackItem(0); }},
        {"a switch and its branches", [] { return GameAppIF::appAddSwitchItem(0); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(GameAppIF::appOpenDocument(
            (Platform::ResourceFolder() + "/sample/sample_data/round_01.tpe").c_str(), true));
        settle();
        renderer()->setEditMode(true);
        settle();
        ASSERT_TRUE(c.add());
        GLES2Node *added = renderer()->getSelectedNode();
        ASSERT_NE(added, nullptr);
        settle();

        std::vector<BPRailwayTrack *> pieces;
        if (auto *sw = dynamic_cast<BPRailwayTrackSwitch *>(added)) {
            sw->getTracks(pieces);
        } else if (auto *piece = dynamic_cast<BPRailwayTrack *>(added)) {
            pieces.push_back(piece);
        }
        ASSERT_FALSE(pieces.empty());
        std::set<BPRailwayTrackProxy *> turned;
        for (BPRailwayTrack *piece : pieces) {
            BPRailwayTrackProxy *proxy = BPRailwayTrackProxy::findProxyOfTrack(piece, false);
            ASSERT_NE(proxy, nullptr);
            turned.insert(proxy);
        }
        std::vector<BPRailwayTrackProxy *> proxies;
        BPRailwayTrackProxy::getProxies(proxies);
        ASSERT_GT(proxies.size(), turned.size()) << "the sample's own lines have proxies";
        // A rebuilt proxy draws from a buffer of a new name.
        std::map<BPRailwayTrackProxy *, std::string> names;
        for (BPRailwayTrackProxy *proxy : proxies) names[proxy] = proxy->getVertexBufferNameString();

        // A switch's turn answers false (no lone line moved), but turns.
        GameAppIF::appRotateSelectedItem();
        for (const auto &[proxy, name] : names) {
            ASSERT_TRUE(BPRailwayTrackProxy::isValidProxy(proxy));
            if (turned.count(proxy) != 0) {
                EXPECT_NE(proxy->getVertexBufferNameString(), name) << "a turned line is rebuilt";
            } else {
                EXPECT_EQ(proxy->getVertexBufferNameString(), name) << "a line the turn did not touch is kept";
            }
        }

        // The turned lines hold what a rebuild of every line makes of them.
        std::map<BPRailwayTrackProxy *, std::string> vertices;
        for (BPRailwayTrackProxy *proxy : turned) {
            vertices[proxy] = uploadedVertices(proxy);
            EXPECT_FALSE(vertices[proxy].empty()) << "built at once";
        }
        {
            GameAppIF::WorldLock lock;
            BPRailwayTrack::updateTrackProxies(false);
        }
        for (BPRailwayTrackProxy *proxy : turned) {
            EXPECT_TRUE(uploadedVertices(proxy) == vertices[proxy]) << "the same vertices as a whole rebuild's";
        }
        GLES2Node::deselectAll();
    }
}

namespace {

class WaterGroundQueries : public terraintest::VtfTerrainFacadeTest {
protected:
    void loadHeights(const char *name, const std::function<int(int, int)> &value) {
        const std::string path = terraintest::writeHeightPng(_scratch, name, 256, value);
        ASSERT_TRUE(terrain()->loadHeightImage(path.c_str()));
        for (int i = 0; i < 2; i++) frameAfter(0.02);
    }
    ScratchFolder _scratch;
};

bool sameBounds(const GLKVector4 &a, const GLKVector4 &b) {
    return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}

} // namespace

// The water asks for the ground below its surface and below its wave tops,
// in turn, every frame: each level is found once for the heights as they are,
// and found again, with the new answer, when the heights change.
TEST_F(WaterGroundQueries, BothLevelsAreFoundOnceForEachChangeOfTheHeights) {
    // The water's surface and wave tops: heights 0 lie well under both,
    // 50 just under the mirror plane above them.
    const float surface = -1.0f;
    const float waves = -0.5f;
    struct Heights {
        const char *name;
        std::function<int(int, int)> value;
    };
    const Heights heights[] = {
        {"pond.png", [](int column, int row) { return column < 128 && row >= 128 ? 0 : 50; }},
        {"other_pond.png", [](int column, int row) { return column >= 192 && row < 64 ? 0 : 50; }},
    };
    GLKVector4 lastSurface = GLKVector4Make(0, 0, 0, 0);
    for (const Heights &h : heights) {
        SCOPED_TRACE(h.name);
        ASSERT_NO_FATAL_FAILURE(loadHeights(h.name, h.value));
        // The first answers after the change are read from the heights.
        const uint64_t before = terrain()->getGroundBelowLevelScans();
        GLKVector4 surfaceFound, wavesFound;
        ASSERT_TRUE(terrain()->getGroundBelowLevelBounds(surface, surfaceFound));
        ASSERT_TRUE(terrain()->getGroundBelowLevelBounds(waves, wavesFound));
        EXPECT_LE(terrain()->getGroundBelowLevelScans() - before, 2u);
        EXPECT_FALSE(sameBounds(surfaceFound, lastSurface)) << "the new heights' answer";
        lastSurface = surfaceFound;
        // Asked in turn, as the water does, they are answered as found.
        const uint64_t found = terrain()->getGroundBelowLevelScans();
        for (int i = 0; i < 4; i++) {
            GLKVector4 b;
            ASSERT_TRUE(terrain()->getGroundBelowLevelBounds(surface, b));
            EXPECT_TRUE(sameBounds(b, surfaceFound)) << "surface, round " << i;
            ASSERT_TRUE(terrain()->getGroundBelowLevelBounds(waves, b));
            EXPECT_TRUE(sameBounds(b, wavesFound)) << "wave tops, round " << i;
        }
        EXPECT_EQ(terrain()->getGroundBelowLevelScans(), found) << "no scan for a level found before";
    }
}

// Drawn frames of the water over unchanged ground read no heights after the
// first.
TEST_F(WaterGroundQueries, ASecondFrameOfTheWaterReadsNoHeights) {
    ASSERT_NO_FATAL_FAILURE(
        loadHeights("pond.png", [](int column, int row) { return column < 128 && row >= 128 ? 0 : 50; }));
    renderer()->resetCamera();
    frameAfter(0.05, true);
    frameAfter(0.05, true);
    const uint64_t scans = terrain()->getGroundBelowLevelScans();
    EXPECT_GT(scans, 0u) << "the water asked about the ground";
    for (int i = 0; i < 3; i++) frameAfter(0.05, true);
    EXPECT_EQ(terrain()->getGroundBelowLevelScans(), scans);
}

} // namespace edit_refresh_gl_test
