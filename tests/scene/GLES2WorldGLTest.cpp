#include "geometry/CGLESGeometry.h"
#include "geometry/CGLESPlaneMesh.h"
#include "core/CGLESVertexBufferManager.h"
#include "core/GLES2.h"
#include "core/GLES2ShaderManager.h"
#include "render/GLES2Renderer.h"
#include "scene/GLES2Frustum.h"
#include "scene/GLES2Node.h"
#include "scene/GLES2World.h"
#include "support/GLTestFixture.h"
#include "scene/SceneDrawTestUtil.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

class GLES2WorldGLTest : public GLTest {
protected:
    void TearDown() override {
        CGLESGeometry::destroyAllGeometry();
        CGLESVertexBufferManager::PurgeReleasedVertexBuffers();
        GLTest::TearDown();
    }
};

// How many pixels of the bound target have about this colour.
int countColour(int size, int r, int g, int b) {
    std::vector<uint8_t> pixels(size * size * 4);
    glReadPixels(0, 0, size, size, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    int count = 0;
    for (size_t i = 0; i + 3 < pixels.size(); i += 4) {
        if (std::abs(pixels[i] - r) < 8 && std::abs(pixels[i + 1] - g) < 8 && std::abs(pixels[i + 2] - b) < 8) {
            count++;
        }
    }
    return count;
}

} // namespace

TEST_F(GLES2WorldGLTest, DebugPlaneShowsASectionInTheColourOfItsQuadrant) {
    constexpr int kSize = 32;
    GLTestTarget target(kSize, kSize);
    ASSERT_TRUE(target.isComplete());
    beginFlatDrawing(false);
    GLES2 *gl = GLES2::getInstance();
    GLES2World world;
    GLES2World::NodeSection section(&world, -1, 0); // centre (-15, 0, 15)
    GLES2Node node;
    section.addNode(&node);
    // Seen from above: x to the right, z downwards.
    gl->ortho(-20, 20, -20, 20, -100, 100);
    gl->setViewMatrix(GLKMatrix4MakeLookAt(-15, 10, 15, -15, 0, 15, 0, 0, -1));
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    section.drawDebugPlane(true);
    EXPECT_EQ(CGLESGeometry::findNameGeometry("nodeSection_planeMesh_30.000000_3"), nullptr);
    section.drawDebugPlane(false);
    CGLESGeometry *mesh = CGLESGeometry::findNameGeometry("nodeSection_planeMesh_30.000000_3");
    ASSERT_NE(mesh, nullptr);
    EXPECT_NE(dynamic_cast<CGLESPlaneMesh *>(mesh), nullptr);
    // ix < 0, iz >= 0 with different parities: (0.5, 0, 1).
    EXPECT_GT(countColour(kSize, 128, 0, 255), 10);

    // An empty section is drawn black; the same mesh is used again.
    glClear(GL_COLOR_BUFFER_BIT);
    section.removeNode(&node);
    section.drawDebugPlane(false);
    EXPECT_EQ(CGLESGeometry::findNameGeometry("nodeSection_planeMesh_30.000000_3"), mesh);
    EXPECT_EQ(countColour(kSize, 128, 0, 255), 0);
}

namespace {

// Writes which pass reached it ("draw", "shadow" or "wire") and its tag.
class PassRecordingNode : public GLES2Node {
public:
    PassRecordingNode(std::vector<std::string> *log, const char *tag, float z, int32_t layer)
        : GLES2Node(0, GLKVector3Make(0, 0, z), GLKQuaternionIdentity, 1.0f), _log(log), _tag(tag) {
        setDrawLayer(layer);
    }
    void drawGL(GLES2Renderer *, GLKMatrix4) override { _log->push_back(std::string("draw ") + _tag); }
    void drawShadowCasterGL(GLES2Renderer *, GLKMatrix4) override { _log->push_back(std::string("shadow ") + _tag); }
    void drawWireframe(GLES2Renderer *renderer, GLKMatrix4 matrix) override {
        _log->push_back(std::string("wire ") + _tag);
        GLES2Node::drawWireframe(renderer, matrix);
    }

private:
    std::vector<std::string> *_log;
    const char *_tag;
};

// The renderer's camera at z = 20, looking down -z at the origin.
void aimDownMinusZ(GLES2Renderer &renderer) {
    GLES2RendererCamera camera = renderer.getDefaultCamera(GLES2ViewType::kOverview);
    camera.eye = GLKVector3Make(0, 0, 20);
    camera.direction = GLKVector3Make(0, 0, -1);
    renderer.setCamera(camera);
    renderer.getFrustum()->setPerspective((float)M_PI / 2.0f, 1.0f, 0.1f, 1000.0f);
    renderer.getFrustum()->setLookAt(camera.eye, GLKVector3Make(0, 0, 0), GLKVector3Make(0, 1, 0));
}

} // namespace

TEST_F(GLES2WorldGLTest, SortedLayerPassesFollowTheCurrentProgram) {
    std::vector<std::string> log;
    GLES2World world;
    world.initialize();
    world.setNodeSectionsEnabled(false);
    // The camera at z = 20 looks down -z; far to near is low z to high z.
    GLES2Renderer renderer;
    aimDownMinusZ(renderer);
    for (GLES2Node *node : {static_cast<GLES2Node *>(new PassRecordingNode(&log, "near", 15, 0)),
                            static_cast<GLES2Node *>(new PassRecordingNode(&log, "far", 5, 0)),
                            static_cast<GLES2Node *>(new PassRecordingNode(&log, "overlay", 10, 2))}) {
        world.addNode(node);
    }
    world.update(&renderer, 0.016f);
    ASSERT_TRUE(GLES2Node::isPendingSetupListEmpty());
    world.setSortedDrawEnabled(true);
    GLES2 *gl = GLES2::getInstance();
    ASSERT_NE(GLES2ShaderManager::GetShader(GLES2ShaderId::kShadowDepth), nullptr);

    const struct {
        const char *what;
        GLES2ShaderId shaderId;
        bool wireframe;
        int32_t lowest, highest;
        std::vector<std::string> expected;
    } cases[] = {
        {"colour pass, layer 0", GLES2ShaderId::kGouraud, false, 0, 0, {"draw far", "draw near"}},
        {"shadow pass draws shadow casters",
         GLES2ShaderId::kShadowDepth,
         false,
         0,
         2,
         {"shadow far", "shadow near", "shadow overlay"}},
        {"shadow pass keeps to the layers", GLES2ShaderId::kShadowDepth, false, 2, 2, {"shadow overlay"}},
        {"wireframe, layers 0 to 2", GLES2ShaderId::kGouraud, true, 0, 2, {"wire far", "wire near", "wire overlay"}},
        {"wireframe, layer 2", GLES2ShaderId::kGouraud, true, 2, 2, {"wire overlay"}},
        {"no wireframe in the shadow pass", GLES2ShaderId::kShadowDepth, true, 0, 2, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(gl->setCurrentShaderId(c.shaderId));
        EXPECT_EQ(gl->isShadowDepthShaderCurrent(), c.shaderId == GLES2ShaderId::kShadowDepth);
        log.clear();
        if (c.wireframe) {
            world.drawWireframeByDrawLayer(&renderer, c.lowest, c.highest, GLKMatrix4Identity);
        } else {
            world.drawByDrawLayer(&renderer, c.lowest, c.highest, GLKMatrix4Identity);
        }
        EXPECT_EQ(log, c.expected);
    }

    // Unsorted, the root's own wireframe walk reaches every node whatever its layer.
    ASSERT_TRUE(gl->setCurrentShaderId(GLES2ShaderId::kGouraud));
    world.setSortedDrawEnabled(false);
    log.clear();
    world.drawWireframeByDrawLayer(&renderer, 2, 2, GLKMatrix4Identity);
    std::sort(log.begin(), log.end());
    EXPECT_EQ(log, (std::vector<std::string>{"wire far", "wire near", "wire overlay"}));
}

// A world waits for its own nodes' set-up before it draws or re-sections:
// not for a node outside it (made and never added, the child of such a node,
// or a node of another world), which may wait for ever.
TEST_F(GLES2WorldGLTest, OnlyItsOwnWaitingNodesHoldAWorldBack) {
    std::vector<std::string> log;
    GLES2World world;
    world.initialize();
    world.setNodeSectionsEnabled(false);
    world.setSortedDrawEnabled(true);
    GLES2Renderer renderer;
    aimDownMinusZ(renderer);
    world.addNode(new PassRecordingNode(&log, "shown", 5, 0));
    world.update(&renderer, 0.016f);
    ASSERT_TRUE(GLES2Node::isPendingSetupListEmpty());
    ASSERT_TRUE(GLES2::getInstance()->setCurrentShaderId(GLES2ShaderId::kGouraud));
    GLES2World other;
    other.initialize();
    other.update(&renderer, 0.016f);

    // A new node, a child of the root of the world given, or of none.
    auto nodeIn = [](GLES2World *owner) {
        auto *node = new GLES2Node();
        if (owner != nullptr) owner->getRootNode()->addChild(node);
        return node;
    };
    struct Case {
        const char *name;
        // Makes the nodes that wait; returns the one the case deletes at its
        // end, with its children.
        std::function<GLES2Node *()> make;
        bool holds;
    };
    const Case cases[] = {
        {"made and never added", [&] { return nodeIn(nullptr); }, false},
        {"the child of a node outside every world",
         [&] {
             GLES2Node *parent = nodeIn(nullptr);
             parent->addChild(new GLES2Node());
             return parent;
         },
         false},
        {"a node of another world", [&] { return nodeIn(&other); }, false},
        {"its own node before its set-up", [&] { return nodeIn(&world); }, true},
        {"a node queued to be added to it",
         [&] {
             auto *node = new GLES2Node();
             world.addNode(node);
             return node;
         },
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        GLES2Node *waiting = c.make();
        ASSERT_FALSE(GLES2Node::isPendingSetupListEmpty());
        log.clear();
        world.draw(&renderer, 0, 0, GLKMatrix4Identity);
        EXPECT_EQ(log, c.holds ? std::vector<std::string>{} : std::vector<std::string>{"draw shown"});
        if (!c.holds) {
            // Its update goes on to let go of the buffers given up.
            CGLESVertexBufferManager::CreateVertexBuffer("waitingNodeGivenUp", CGLESVertexBuffer::FORMAT_CODE, false, 0);
            CGLESVertexBufferManager::ReleaseVertexBuffer("waitingNodeGivenUp");
            EXPECT_TRUE(world.update(&renderer, 0.016f));
            EXPECT_EQ(CGLESVertexBufferManager::FindVertexBuffer("waitingNodeGivenUp"), nullptr);
        }
        // A queued node is taken in (and set up) before it goes.
        if (!world.isAddQueueEmpty()) world.update(&renderer, 0.016f);
        GLES2Node *parent = waiting->getParent();
        if (parent != nullptr) {
            parent->removeChild(waiting);
        } else {
            delete waiting;
        }
        ASSERT_TRUE(GLES2Node::isPendingSetupListEmpty());
    }
}
