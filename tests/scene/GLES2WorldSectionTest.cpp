/*
 * Checks how a world files its nodes in square sections of 30 units and in an index by draw layer,
 * and which nodes a draw then reaches. Nodes are mostly queued through the fixture; an update
 * attaches them, sets them up and enters them in their section and layer. A move is only marked
 * and takes effect in the next update, while deleteNode and a change of layer act at once. Draws
 * go through a renderer whose camera looks straight down, and the nodes record their own draws
 * instead of doing GL work.
 */
#include "core/GLES2.h"
#include "scene/GLES2Node.h"
#include "render/GLES2Renderer.h"
#include "scene/GLES2World.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Each drawGL call adds one entry, so the size counts the draws and the value is the node's
// transparency flag at that moment, not the one it had on entering its section. The base drawGL is
// not called, which keeps the node free of GL work.
class SectionDrawCountingNode : public GLES2Node {
public:
    SectionDrawCountingNode(float x, float z) : GLES2Node(0, GLKVector3Make(x, 0, z), GLKQuaternionIdentity, 1.0f) {}
    void drawGL(GLES2Renderer *, GLKMatrix4) override { drawnInPass.push_back(isTransparent()); }
    std::vector<bool> drawnInPass;
};

class GLES2WorldSectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Set-up runs only on the GL thread, so the test's own thread is declared to be it first.
        // Otherwise nodes would go on waiting after an update, and a world with waiting nodes
        // draws nothing.
        GLES2::getInstance()->setGLThread();
        _world = new GLES2World();
        _world->initialize();
        // Only the eye and the direction of the default camera are replaced. Eye plus direction,
        // (0, 50, 0) + (0, -50, 0), is the point looked at, and the distances given in these tests
        // are measured from it. The renderer's frustum is never set here: drawing by sections does
        // without it.
        GLES2RendererCamera camera = GLES2Renderer().getDefaultCamera(GLES2ViewType::kOverview);
        camera.eye = GLKVector3Make(0, 50, 0);
        camera.direction = GLKVector3Make(0, -50, 0); // looks at (0, 0, 0)
        _renderer.setCamera(camera);
    }
    void TearDown() override {
        delete _world;
        GLES2::getInstance()->clearGLThread();
    }

    // The world owns the node from here on, so a test must not delete it directly. Until the next
    // update it is not yet a child of the root and has no section, so keyOf would fail for it.
    SectionDrawCountingNode *place(float x, float z) {
        auto *node = new SectionDrawCountingNode(x, z);
        _world->addNode(node);
        return node;
    }

    // EXPECT_TRUE marks the test as failed but does not leave the function; -1 is what the caller
    // then gets if the lookup wrote nothing.
    int32_t keyOf(GLES2Node *node) {
        int32_t key = -1;
        EXPECT_TRUE(_world->getNodeSectionKey(node, &key));
        return key;
    }

    GLES2World *_world = nullptr;
    GLES2Renderer _renderer;
};

} // namespace

// A key holds two 16-bit halves, iz in the high one and ix in the low one, each offset by 0x3FFF
// so that negative indexes fit. For (2, -3) the low half is 0x3FFF + 2 = 0x4001 and the high half
// 0x3FFF - 3 = 0x3FFC. Index -16383 gives a half of 0, so anything lower wraps.
TEST_F(GLES2WorldSectionTest, SectionKeysAndIndexes) {
    struct KeyCase {
        int32_t ix, iz;
        uint32_t key;
    };
    const KeyCase keys[] = {
        {0, 0, 0x3FFF3FFFu}, {-1, -1, 0x3FFE3FFEu}, {2, -3, 0x3FFC4001u}, {-16383, 32767, 0xBFFE0000u}};
    for (const KeyCase &c : keys) {
        int32_t key = _world->convertNodeSectionIndexToKey(c.ix, c.iz);
        // Compared unsigned because a large iz sets the top bit: 32767 + 0x3FFF = 0xBFFE, which
        // makes the key negative as an int32_t.
        EXPECT_EQ((uint32_t)key, c.key) << c.ix << "," << c.iz;
        int32_t ix = 99, iz = 99;
        _world->convertNodeSectionKeyToIndex(key, &ix, &iz);
        EXPECT_EQ(ix, c.ix);
        EXPECT_EQ(iz, c.iz);
    }

    // Indexes far outside the key's range wrap without overflow.
    EXPECT_EQ((uint32_t)_world->convertNodeSectionIndexToKey(INT32_MIN, INT32_MAX), 0x3FFE3FFFu);

    struct IndexCase {
        float v;
        int32_t index;
    };
    // Negative whole multiples of 30 go one section lower than floor.
    const IndexCase indexes[] = {{-60.0f, -3}, {-30.0f, -2}, {-29.9f, -1}, {-0.001f, -1}, {0.0f, 0},
                                 {29.9f, 0},   {30.0f, 1},   {59.99f, 1},  {95.0f, 3}};
    // The rule is to cut v / 30 towards zero and take one off for anything below zero: -29.9 gives
    // 0 - 1 = -1, while -30 gives -1 - 1 = -2.
    for (const IndexCase &c : indexes) {
        EXPECT_EQ(GLES2World::convertPositionToNodeSectionIndexX(c.v), c.index) << c.v;
        EXPECT_EQ(GLES2World::convertPositionToNodeSectionIndexZ(c.v), c.index) << c.v;
        int32_t ix = 0, iz = 0;
        // The z passed is -c.v, so that swapped axes would show: v = 95 must give ix 3 and, from
        // -95, iz -4. The height of 7 plays no part in the key.
        _world->convertNodeSectionKeyToIndex(_world->convertNodeSectionPositionToKey(GLKVector3Make(c.v, 7, -c.v)), &ix,
                                             &iz);
        EXPECT_EQ(ix, c.index) << c.v;
        EXPECT_EQ(iz, GLES2World::convertPositionToNodeSectionIndexZ(-c.v)) << c.v;
    }
    // The y of this vector carries the world's z. Position -30 has index -2, hence -2 * 30 = -60;
    // 45 has index 1, hence 30.
    GLKVector2 origin = GLES2World::convertPositionToNodeSectionOrigin(-30.0f, 45.0f);
    EXPECT_FLOAT_EQ(origin.x, -60.0f);
    EXPECT_FLOAT_EQ(origin.y, 30.0f);
    EXPECT_FLOAT_EQ(GLES2World::getNodeSectionSize(), 30.0f);
    EXPECT_FLOAT_EQ(_world->getNodeSectionDrawDistance(), 120.0f);

    GLES2World::NodeSection section(_world, -2, 1);
    EXPECT_FLOAT_EQ(section.getOrigin().x, -60.0f);
    EXPECT_FLOAT_EQ(section.getOrigin().z, 30.0f);
    EXPECT_FLOAT_EQ(section.getCenter().x, -45.0f);
    EXPECT_FLOAT_EQ(section.getCenter().z, 45.0f);
    EXPECT_FLOAT_EQ(section.getSize(), 30.0f);
}

// A section exists only while it holds a node, which explains the sizes expected: 2 with the
// root's section and the shared (0, -2), 3 once node is in (1, -2) and neighbour stays behind, 2
// when neighbour follows, and 1 after both are deleted.
TEST_F(GLES2WorldSectionTest, NodesAreSectionedAtSetUpAndReSectionedWhenMoved) {
    SectionDrawCountingNode *node = place(10, -30);
    SectionDrawCountingNode *neighbour = place(20, -40);
    _world->update(nullptr, 0.016f);
    const int32_t firstKey = _world->convertNodeSectionIndexToKey(0, -2);
    EXPECT_EQ(keyOf(node), firstKey);
    EXPECT_EQ(keyOf(neighbour), firstKey);
    // The root (at the origin) has its own section.
    EXPECT_EQ(keyOf(_world->getRootNode()), _world->convertNodeSectionIndexToKey(0, 0));
    ASSERT_EQ(_world->getNodeSections().size(), 2u);
    EXPECT_EQ(_world->getNodeSections().at(firstKey)->getNodeCount(), 2u);

    node->setPosition(40, 0, -30);
    EXPECT_TRUE(_world->isNodeMarkedMoved(node));
    EXPECT_EQ(keyOf(node), firstKey); // kept until the next update
    _world->update(nullptr, 0.016f);
    EXPECT_FALSE(_world->isNodeMarkedMoved(node));
    EXPECT_EQ(keyOf(node), _world->convertNodeSectionIndexToKey(1, -2));
    EXPECT_EQ(_world->getNodeSections().size(), 3u);

    // The last node leaving a section deletes it; a destroyed node leaves too.
    neighbour->setPosition(50, 0, -40);
    _world->update(nullptr, 0.016f);
    EXPECT_EQ(_world->getNodeSections().size(), 2u);
    EXPECT_EQ(_world->getNodeSections().count(firstKey), 0u);
    // deleteNode acts at once, so the count is right without another update. Both pointers dangle
    // afterwards.
    _world->deleteNode(node);
    _world->deleteNode(neighbour);
    EXPECT_EQ(_world->getNodeSections().size(), 1u);
}

// A section's draw walks a copy of its nodes: the copy follows every node
// that enters or leaves between two draws.
TEST_F(GLES2WorldSectionTest, ASectionDrawsTheNodesItHoldsAtEachDraw) {
    // Both nodes start in section (0, 0). A copy kept unchanged from the first draw would draw
    // movesAway a second time and miss enters; the counts 2, 1 and 1 rule out both.
    SectionDrawCountingNode *stays = place(2, 2);
    SectionDrawCountingNode *movesAway = place(4, 4);
    _world->update(nullptr, 0.016f);
    _world->draw(&_renderer, 0, 0, GLKMatrix4Identity);

    movesAway->setPosition(200, 0, 4); // out of reach of the camera
    SectionDrawCountingNode *enters = place(5, 5);
    _world->update(nullptr, 0.016f);
    _world->draw(&_renderer, 0, 0, GLKMatrix4Identity);

    const std::vector<size_t> draws = {stays->drawnInPass.size(), movesAway->drawnInPass.size(),
                                       enters->drawnInPass.size()};
    EXPECT_EQ(draws, (std::vector<size_t>{2, 1, 1}));
}

// A node set up at once (off the set-up list, as a track proxy is) and then
// added at once enters its section and layer and is drawn like one that went
// through the list; one still waiting for set-up stays out until the list runs.
TEST_F(GLES2WorldSectionTest, ANodeSetUpAtOnceIsSectionedAndDrawnWhenAddedNow) {
    // Clears the set-up list first, since a node of this world still waiting on it would hold back
    // the draws below.
    _world->update(nullptr, 0.016f);
    auto *now = new SectionDrawCountingNode(40, 10);
    // A new node is on the set-up list from its construction. Once set up by hand it has to come
    // off, or it would still count as waiting. Set-up must also come before addNodeNow, which
    // enters only a node that is already set up in a section.
    now->setupOnGLThread();
    GLES2Node::removeFromPendingSetupList(now);
    ASSERT_TRUE(_world->addNodeNow(now));
    EXPECT_EQ(keyOf(now), _world->convertNodeSectionIndexToKey(1, 0));
    EXPECT_TRUE(_world->isDrawLayerNode(now));
    EXPECT_TRUE(now->isSetUp());
    _world->draw(&_renderer, 0, 0, GLKMatrix4Identity);
    EXPECT_EQ(now->drawnInPass, std::vector<bool>{false});

    // One added now but still waiting for set-up enters only when the list runs.
    auto *listed = new SectionDrawCountingNode(45, 12);
    ASSERT_TRUE(_world->addNodeNow(listed));
    EXPECT_FALSE(_world->isNodeSectionRegistered(listed));
    EXPECT_FALSE(listed->isSetUp());
    _world->update(nullptr, 0.016f);
    EXPECT_EQ(_world->getNodeSections().at(keyOf(now))->getNodeCount(), 2u);
    _world->draw(&_renderer, 0, 0, GLKMatrix4Identity);
    EXPECT_EQ(now->drawnInPass.size(), 2u);
    EXPECT_EQ(listed->drawnInPass.size(), 1u);
}

// The key leaves 16 bits for each index. 1.5e6 / 30 = 50000 reads as -15536 in signed 16 bits, but
// 2.0e6 / 30 = 66666 becomes 1130, so a check of the sign alone would let the second node through.
TEST_F(GLES2WorldSectionTest, ANodeBeyondTheKeyRangeIsRefused) {
    SectionDrawCountingNode *far = place(1.5e6f, 0);
    SectionDrawCountingNode *wrapped = place(2.0e6f, 0); // its 16-bit index wraps to a positive one
    LogCapture::Start();
    _world->update(nullptr, 0.016f);
    std::string log = LogCapture::Stop();
    EXPECT_NE(log.find("##Error(+1,+1) ++GLES2World::convertNodeSectionPositionToKey"), std::string::npos) << log;
    EXPECT_NE(log.find("##Error(+1,+1) [GLES2Node] ++GLES2World::registerNodeSection"), std::string::npos) << log;
    EXPECT_FALSE(_world->isNodeSectionRegistered(far));
    EXPECT_FALSE(_world->isNodeSectionRegistered(wrapped));
    // A refused node is queued for removal, not deleted on the spot. An update carries out
    // removals before it adds and sets up nodes, so these two live until the next one.
    EXPECT_TRUE(_world->isNodeQueuedForRemoval(far));
    EXPECT_TRUE(_world->isNodeQueuedForRemoval(wrapped));
    EXPECT_EQ(_world->getNodeSections().size(), 1u); // the root's
    _world->update(nullptr, 0.016f);
    EXPECT_FALSE(GLES2Object::isLiveObject(far));
}

TEST_F(GLES2WorldSectionTest, SectionsNearTheCameraAreDrawnOpaqueFirst) {
    SectionDrawCountingNode *inReach = place(100, 10);    // section centre (105, 0, 15): about 106 away
    SectionDrawCountingNode *outOfReach = place(130, 10); // centre (135, 0, 15): about 136 away
    // Index -7, so the section's centre is (-195, 0, 15), about 196 away and well beyond the draw
    // distance of 120. Only the flag set below gets this node drawn.
    SectionDrawCountingNode *always = place(-200, 10);
    SectionDrawCountingNode *glass = place(5, 5);
    SectionDrawCountingNode *waiting = place(6, 6);
    SectionDrawCountingNode *highLayer = place(7, 7);
    always->setAlwaysDrawn(true);
    highLayer->setDrawLayer(3);
    _world->update(nullptr, 0.016f);
    glass->setTransparent(true); // after it entered its section
    // Hidden at once but deleted only in the next update, so the pointer is still good for the
    // check below. Unlike a node that waits for its first set-up, it does not hold the other nodes
    // back.
    _world->removeNode(waiting);

    _world->draw(&_renderer, 0, 0, GLKMatrix4Identity);
    EXPECT_EQ(inReach->drawnInPass, std::vector<bool>{false});
    EXPECT_TRUE(outOfReach->drawnInPass.empty());
    EXPECT_EQ(always->drawnInPass, std::vector<bool>{false});
    EXPECT_EQ(glass->drawnInPass, std::vector<bool>{true}); // in the transparent pass
    EXPECT_TRUE(waiting->drawnInPass.empty());
    EXPECT_TRUE(highLayer->drawnInPass.empty());

    // The camera looking at the far section brings it in reach.
    GLES2RendererCamera camera = _renderer.getCamera();
    // The direction stays the same, so the point looked at moves to (120, 0, 0), about 21 from the
    // section centre (135, 0, 15). The wider layer range of the next draw is what lets layer 3 in.
    camera.eye = GLKVector3Make(120, 50, 0);
    _renderer.setCamera(camera);
    _world->draw(&_renderer, 0, 5, GLKMatrix4Identity);
    EXPECT_EQ(outOfReach->drawnInPass.size(), 1u);
    EXPECT_EQ(highLayer->drawnInPass.size(), 1u);
}

// Counts go up by the flags a node has on entering and down by those it has on leaving. The
// transparent count is 1 after b enters, stays 1 when b leaves as opaque, and returns to 0 when a,
// which entered opaque, leaves as transparent. Adding a node twice, adding null and removing an
// absent node change nothing.
TEST_F(GLES2WorldSectionTest, SectionCountsFollowTheFlagsAtEntry) {
    GLES2World::NodeSection section(_world, 0, 0);
    GLES2Node a, b;
    a.setAlwaysDrawn(true);
    b.setTransparent(true);
    section.addNode(&a);
    section.addNode(&a);
    section.addNode(&b);
    section.addNode(nullptr);
    EXPECT_EQ(section.getNodeCount(), 2u);
    EXPECT_EQ(section.getAlwaysDrawnCount(), 1u);
    EXPECT_EQ(section.getTransparentCount(), 1u);
    b.setTransparent(false);
    section.removeNode(&b);
    EXPECT_EQ(section.getTransparentCount(), 1u); // its flag changed after entry
    a.setTransparent(true);
    section.removeNode(&a);
    EXPECT_EQ(section.getAlwaysDrawnCount(), 0u);
    EXPECT_EQ(section.getTransparentCount(), 0u);
    section.removeNode(&a);
    EXPECT_TRUE(section.isEmpty());
}

TEST_F(GLES2WorldSectionTest, DrawLayerIndexFollowsLayerChanges) {
    ScopedTracing tracing;
    SectionDrawCountingNode *node = place(0, 0);
    _world->update(nullptr, 0.016f);
    ASSERT_TRUE(_world->isDrawLayerNode(node));
    EXPECT_EQ(_world->findDrawLayerNode(node)->first, 0);
    LogCapture::Start();
    // The index entry moves from layer 0 to layer 4 within this call, with no update needed.
    node->setDrawLayer(4);
    std::string log = LogCapture::Stop();
    EXPECT_NE(log.find("remove drawLayerNode[0]\n"), std::string::npos);
    EXPECT_EQ(_world->findDrawLayerNode(node)->first, 4);
    size_t count = _world->getDrawLayerNodeCount();
    LogCapture::Start();
    _world->registerDrawLayerNode(node); // refused the second time
    LogCapture::Stop();
    EXPECT_EQ(_world->getDrawLayerNodeCount(), count);
}

// Every node of a deleted subtree leaves its section and the draw-layer index,
// also while node sections are switched off: no entry may outlive its node.
TEST_F(GLES2WorldSectionTest, DeletedSubtreesLeaveNoEntries) {
    // Each round needs a world holding only its root, which the last two checks of the round
    // before confirm. Nodes are entered with sections on; the switch is off just for the deletion
    // and on again before the checks.
    for (bool sectionsOn : {true, false}) {
        SCOPED_TRACE(sectionsOn ? "sections on" : "sections off");
        SectionDrawCountingNode *parent = place(10, 10);
        auto *child = new SectionDrawCountingNode(70, 10);
        auto *grandchild = new SectionDrawCountingNode(130, 10);
        ASSERT_TRUE(parent->addChild(child));
        ASSERT_TRUE(child->addChild(grandchild));
        _world->update(nullptr, 0.016f);
        ASSERT_TRUE(_world->isNodeSectionRegistered(grandchild));
        ASSERT_EQ(_world->getNodeSections().size(), 3u); // the parent shares the root's
        ASSERT_EQ(_world->getDrawLayerNodeCount(), 4u);

        _world->setNodeSectionsEnabled(sectionsOn);
        LogCapture::Start();
        // The children are deleted along with the parent. From here the three pointers serve only
        // as addresses to look up.
        EXPECT_TRUE(_world->deleteNode(parent));
        LogCapture::Stop();
        _world->setNodeSectionsEnabled(true);
        EXPECT_FALSE(_world->isNodeSectionRegistered(parent));
        EXPECT_FALSE(_world->isNodeSectionRegistered(child));
        EXPECT_FALSE(_world->isNodeSectionRegistered(grandchild));
        EXPECT_EQ(_world->getNodeSections().size(), 1u);
        EXPECT_EQ(_world->getDrawLayerNodeCount(), 1u);
    }
}

// All twelve entries share layer 0, so a removal has to pick out the entry of one node and not the
// whole run. Nodes 1, 4, 7 and 10 go and 8 remain, and moving nodes[0] to layer 2 must not lose
// any of those.
TEST_F(GLES2WorldSectionTest, DrawLayerIndexKeepsTheOthersWhenNodesOfALayerGo) {
    std::vector<SectionDrawCountingNode *> nodes;
    for (int i = 0; i < 12; i++) nodes.push_back(place((float)i, 0));
    _world->update(nullptr, 0.016f);
    // Every third node goes, from the middle of the layer's run as well.
    std::vector<SectionDrawCountingNode *> kept;
    for (size_t i = 0; i < nodes.size(); i++) {
        if (i % 3 == 1) {
            _world->deleteNode(nodes[i]);
        } else {
            // From here on only kept is safe to walk in full, as nodes still holds the deleted
            // pointers.
            kept.push_back(nodes[i]);
        }
    }
    _world->update(nullptr, 0.016f);
    nodes[0]->setDrawLayer(2);
    size_t found = 0;
    for (SectionDrawCountingNode *node : kept) found += _world->isDrawLayerNode(node) ? 1 : 0;
    EXPECT_EQ(found, kept.size());
}
