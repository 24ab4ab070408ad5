/*
 * Checks a world's queues, its wait for node set-up and its drawing order, using nodes that count
 * their own set-ups and draws. Requests to add, remove or delete later are queued, also from
 * another thread, and an update carries them out: removals first, then additions, then the set-up
 * of new nodes on the GL thread. The immediate calls skip the queues. Nodes waiting for set-up
 * stand in one list shared by all worlds, so the fixture wants it empty before and after each
 * test. A world draws only when none of its own nodes is waiting.
 */
#include "core/CPthreadMutex.h"
#include "core/GLES2.h"
#include "scene/GLES2Frustum.h"
#include "scene/GLES2LightNode.h"
#include "scene/GLES2Node.h"
#include "render/GLES2Renderer.h"
#include "scene/GLES2World.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// Counts its set-ups and draws; remembers in which pass it was drawn.
class CountingNode : public GLES2Node {
public:
    CountingNode(float x, float y, float z) : GLES2Node(0, GLKVector3Make(x, y, z), GLKQuaternionIdentity, 1.0f) {}
    // The base call does the real set-up; the count added after it lets a test tell a repeated
    // set-up from a single one.
    void setupOnGLThread() override {
        GLES2Node::setupOnGLThread();
        setups++;
    }
    // The base drawGL is left out, so a draw can be counted without a GL context.
    void drawGL(GLES2Renderer *, GLKMatrix4) override {
        draws++;
        drawnTransparent.push_back(isTransparent());
    }
    int setups = 0;
    int draws = 0;
    std::vector<bool> drawnTransparent;
};

class GLES2WorldTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The list outlives a test, so a node left over from an earlier one would disturb the
        // checks here. A failure leaves SetUp at once, and the test body is then skipped.
        ASSERT_TRUE(GLES2Node::isPendingSetupListEmpty());
        // Set-up runs only on the GL thread; no node here touches GL.
        GLES2::getInstance()->setGLThread();
        _world = new GLES2World();
        _world->initialize();
    }
    void TearDown() override {
        // The world goes first so that its nodes leave the set-up list; the last check then finds
        // only what a test itself left behind. TearDown also runs after a failed SetUp, when
        // _world is null and delete does nothing.
        delete _world;
        GLES2::getInstance()->clearGLThread();
        EXPECT_TRUE(GLES2Node::isPendingSetupListEmpty());
    }

    // A renderer whose camera at eye looks at target, with a ready frustum.
    void aimRenderer(GLES2Renderer &renderer, GLKVector3 eye, GLKVector3 target) {
        // Camera and frustum are set separately and have to agree, as culling uses the frustum.
        // The direction is target minus eye and is not normalised. The up vector is +y, so this
        // helper does not suit a view straight up or down.
        GLES2RendererCamera camera = GLES2Renderer().getDefaultCamera(GLES2ViewType::kOverview);
        camera.eye = eye;
        camera.direction = GLKVector3Subtract(target, eye);
        renderer.setCamera(camera);
        renderer.getFrustum()->setPerspective((float)M_PI / 2.0f, 1.0f, 0.1f, 1000.0f);
        renderer.getFrustum()->setLookAt(eye, target, GLKVector3Make(0, 1, 0));
        // A failure here returns only from this helper; the calling test goes on.
        ASSERT_TRUE(renderer.getFrustum()->isValid());
    }

    // In spite of the name this only queues the node: it is attached and set up by the next
    // update. The world owns it from here on.
    CountingNode *addNow(float x, float y, float z) {
        auto *node = new CountingNode(x, y, z);
        _world->addNode(node);
        return node;
    }

    GLES2World *_world = nullptr;
};

} // namespace

// The queue keeps a node once however often it is added, so a single update gives one child and
// one set-up. The second update shows that a node already set up is left alone.
TEST_F(GLES2WorldTest, QueuedAdditionsAreAppliedOnceAtTheUpdate) {
    CountingNode *node = addNow(1, 0, 1);
    _world->addNode(node); // twice before the update: added once
    EXPECT_FALSE(_world->isAddQueueEmpty());
    EXPECT_TRUE(_world->getRootNode()->getChildren().empty());
    EXPECT_FALSE(node->isSetUp());

    _world->update(nullptr, 0.016f);
    EXPECT_TRUE(_world->isAddQueueEmpty());
    ASSERT_EQ(_world->getRootNode()->getChildren().size(), 1u);
    EXPECT_EQ(_world->getRootNode()->getChildren()[0], node);
    EXPECT_EQ(node->setups, 1);
    EXPECT_TRUE(node->isSetUp());
    EXPECT_TRUE(_world->isNodeSectionRegistered(node));
    EXPECT_TRUE(_world->isDrawLayerNode(node));

    _world->update(nullptr, 0.016f);
    EXPECT_EQ(node->setups, 1);
}

TEST_F(GLES2WorldTest, RemovalsComeBeforeAdditions) {
    // Added and removed in one frame: deleted at the update, never attached.
    CountingNode *node = addNow(0, 0, 0);
    // The node now stands in both queues. The update deletes it for the removal, so it must also
    // drop out of the additions, or a deleted node would be attached to the root.
    _world->removeNode(node);
    EXPECT_TRUE(_world->isNodeQueuedForRemoval(node));
    _world->update(nullptr, 0.016f);
    EXPECT_FALSE(GLES2Object::isLiveObject(node));
    EXPECT_TRUE(_world->getRootNode()->getChildren().empty());
    EXPECT_TRUE(_world->isRemoveQueueEmpty());

    // A node in the tree queued for removal is hidden at once and deleted later.
    CountingNode *kept = addNow(0, 0, 0);
    CountingNode *gone = addNow(5, 0, 0);
    _world->update(nullptr, 0.016f);
    ASSERT_TRUE(gone->isSetUp());
    _world->removeNode(gone);
    // Clearing the set-up state is what hides the node; the object itself stays live until the
    // update.
    EXPECT_FALSE(gone->isSetUp());
    EXPECT_TRUE(GLES2Object::isLiveObject(gone));
    _world->update(nullptr, 0.016f);
    EXPECT_FALSE(GLES2Object::isLiveObject(gone));
    EXPECT_EQ(_world->getRootNode()->getChildren(), std::vector<GLES2Node *>{kept});

    // Null and nodes no longer live count as queued too, although the removal queue is empty by
    // now. A false answer therefore also says that the node is live.
    EXPECT_TRUE(_world->isNodeQueuedForRemoval(nullptr));
    EXPECT_TRUE(_world->isNodeQueuedForRemoval(gone)); // no longer live
    EXPECT_FALSE(_world->isNodeQueuedForRemoval(kept));
}

TEST_F(GLES2WorldTest, QueuesTakeRequestsFromAnotherThread) {
    std::vector<GLES2Node *> nodes;
    for (int i = 0; i < 3; i++) {
        nodes.push_back(new CountingNode((float)i, 0, 0));
    }
    // The worker only fills the queue. Attaching and set-up happen in the update on the test's
    // thread, which is the GL thread, and the children keep the order of the list.
    std::thread worker([&] { _world->addNodes(nodes); });
    worker.join();
    _world->update(nullptr, 0.016f);
    EXPECT_EQ(_world->getRootNode()->getChildren(), nodes);

    // The list names every child, so nothing may be queued, the root included. With keepFirst the
    // other two are queued and then deleted by the update.
    std::thread remover([&] { _world->removeAllNodesExcept(&nodes); });
    remover.join();
    EXPECT_TRUE(_world->isRemoveQueueEmpty());
    std::vector<GLES2Node *> keepFirst{nodes[0]};
    std::thread remover2([&] { _world->removeAllNodesExcept(&keepFirst); });
    remover2.join();
    _world->update(nullptr, 0.016f);
    EXPECT_EQ(_world->getRootNode()->getChildren(), keepFirst);
}

TEST_F(GLES2WorldTest, ImmediateChangesAndDeferredDeletion) {
    auto *parent = new CountingNode(0, 0, 0);
    auto *child = new CountingNode(1, 0, 0);
    auto *grandChild = new CountingNode(2, 0, 0);
    EXPECT_TRUE(_world->addNodeNow(parent));
    EXPECT_FALSE(_world->addNodeNow(parent)); // already a child
    parent->addChild(child);
    child->addChild(grandChild);
    // child already hangs under parent, so adding it to the root is refused; an empty list, by
    // contrast, counts as success.
    EXPECT_FALSE(_world->addNodesNow({child}));
    EXPECT_TRUE(_world->addNodesNow({}));

    // A grandchild goes through its parent's removeChild.
    EXPECT_TRUE(_world->deleteNode(grandChild));
    EXPECT_FALSE(GLES2Object::isLiveObject(grandChild));
    EXPECT_TRUE(child->getChildren().empty());
    EXPECT_EQ(_world->getRootNode()->getChildren().size(), 1u);
    // The node is no longer live, so deleting it again is refused instead of being done twice.
    EXPECT_FALSE(_world->deleteNode(grandChild));
    EXPECT_FALSE(_world->deleteNode(nullptr));

    // Deletion later: once, at the next update.
    auto *loose = new CountingNode(0, 0, 0);
    // The world never attached this node, yet takes charge of deleting it. Only the first request
    // is accepted; a duplicate or null returns false.
    loose->addChild(new CountingNode(0, 0, 0));
    EXPECT_TRUE(_world->deleteObjectLater(loose));
    EXPECT_FALSE(_world->deleteObjectLater(loose));
    EXPECT_FALSE(_world->deleteObjectLater(nullptr));
    _world->update(nullptr, 0.016f);
    EXPECT_FALSE(GLES2Object::isLiveObject(loose));

    auto *keep = new CountingNode(0, 0, 0);
    _world->addNodeNow(keep);
    std::vector<GLES2Node *> keepList{keep};
    // Acts at once, without an update: parent goes and takes child with it. The nodes added here
    // that never reached a set-up also leave the set-up list when deleted, which the check of that
    // list below relies on.
    _world->deleteAllNodesExcept(&keepList);
    EXPECT_FALSE(GLES2Object::isLiveObject(parent));
    EXPECT_FALSE(GLES2Object::isLiveObject(child));
    EXPECT_EQ(_world->getRootNode()->getChildren(), keepList);
    _world->deleteAllNodes();
    EXPECT_TRUE(_world->getRootNode()->getChildren().empty());
    EXPECT_TRUE(GLES2Node::isPendingSetupListEmpty());

    // Deleting the root, at once or later, leaves the world without one (not
    // with a pointer to it); initialize makes a new root.
    EXPECT_TRUE(_world->deleteNode(_world->getRootNode()));
    EXPECT_EQ(_world->getRootNode(), nullptr);
    EXPECT_FALSE(_world->addNodeNow(keep));
    _world->initialize();
    EXPECT_TRUE(_world->deleteObjectLater(_world->getRootNode()));
    _world->update(nullptr, 0.016f);
    EXPECT_EQ(_world->getRootNode(), nullptr);
    // Without a root, queued additions wait for one.
    CountingNode *waiting = addNow(0, 0, 0);
    // With no root to attach to, the update leaves the node in the queue and alive. The update
    // after initialize then attaches it to the new root and sets it up.
    _world->update(nullptr, 0.016f);
    EXPECT_TRUE(GLES2Object::isLiveObject(waiting));
    EXPECT_FALSE(_world->isAddQueueEmpty());
    _world->initialize();
    _world->update(nullptr, 0.016f);
    ASSERT_NE(_world->getRootNode(), nullptr);
    EXPECT_EQ(_world->getRootNode()->getChildren(), std::vector<GLES2Node *>{waiting});
    EXPECT_TRUE(waiting->isSetUp());
}

TEST_F(GLES2WorldTest, NothingIsDrawnWhileANodeWaitsForSetUp) {
    CountingNode *node = addNow(1, 0, 1);
    _world->update(nullptr, 0.016f);
    GLES2Renderer renderer;
    aimRenderer(renderer, GLKVector3Make(0, 10, 20), GLKVector3Make(0, 0, 0));

    _world->draw(&renderer, -10, 10, GLKMatrix4Identity);
    EXPECT_EQ(node->draws, 1);

    // A node of the world that waits (here: attached, with no GL thread to
    // set it up) holds all drawing back.
    GLES2::getInstance()->clearGLThread();
    // Without a GL thread the update further down cannot set this node up, so it really goes on
    // waiting.
    auto *waiting = new CountingNode(0, 0, 0);
    _world->getRootNode()->addChild(waiting);
    _world->draw(&renderer, -10, 10, GLKMatrix4Identity);
    _world->drawByDrawLayer(&renderer, -10, 10, GLKMatrix4Identity);
    EXPECT_EQ(node->draws, 1);
    // Nor are moved nodes re-sectioned while it waits.
    node->setPosition(100, 0, 1);
    // The update returns false and keeps the moved mark, so the move is put off and not lost.
    EXPECT_FALSE(_world->update(nullptr, 0.016f));
    EXPECT_TRUE(_world->isNodeMarkedMoved(node));
    // removeChild also deletes the node, which takes it off the set-up list.
    _world->getRootNode()->removeChild(waiting);
    GLES2::getInstance()->setGLThread();
    // One never attached waits for ever, and is none of the world's.
    CountingNode outside(0, 0, 0);
    _world->draw(&renderer, -10, 10, GLKMatrix4Identity);
    EXPECT_EQ(node->draws, 2);
}

// The layer outranks the distance: background is 15 away and still comes before the root at 20.
// Within layer 0 the opaque nodes run 20, 10, 5, and glass follows them as the transparent one.
TEST_F(GLES2WorldTest, VisibleNodesSortByLayerThenOpaqueFirstThenFarToNear) {
    GLES2Renderer renderer;
    aimRenderer(renderer, GLKVector3Make(0, 0, 20), GLKVector3Make(0, 0, 0));
    CountingNode *near = addNow(0, 0, 15);      // distance 5
    CountingNode *far = addNow(0, 0, 10);       // distance 10
    CountingNode *glass = addNow(0, 0, 19);     // distance 1, transparent
    CountingNode *background = addNow(0, 0, 5); // layer -1
    CountingNode *behind = addNow(30, 0, 40);   // behind the camera
    glass->setTransparent(true);
    background->setDrawLayer(-1);
    _world->update(nullptr, 0.016f);

    // The null entry has to stay in front untouched, so the sort may cover only the nodes appended
    // by the call.
    std::vector<GLES2Node *> out{nullptr}; // not cleared: appended to
    _world->collectVisibleNodes(&renderer, out);
    // The root (at the origin, 20 away) is itself a candidate.
    std::vector<GLES2Node *> expected{nullptr, background, _world->getRootNode(), far, near, glass};
    EXPECT_EQ(out, expected);
    EXPECT_EQ(std::count(out.begin(), out.end(), behind), 0);

    // Sorted drawing draws that list within the layer range.
    _world->setSortedDrawEnabled(true);
    _world->setNodeSectionsEnabled(false);
    // The range 0 to 0 leaves out background in layer -1, while behind is missing because the
    // frustum culls it.
    _world->draw(&renderer, 0, 0, GLKMatrix4Identity);
    EXPECT_EQ(background->draws, 0);
    EXPECT_EQ(far->draws, 1);
    EXPECT_EQ(glass->draws, 1);
    EXPECT_EQ(behind->draws, 0);

    // A node queued for removal is skipped until it is deleted.
    _world->removeNode(far);
    // The range now starts at -1, so background gets its first draw and near its second. far keeps
    // its count of 1 because removeNode has hidden it.
    _world->draw(&renderer, -1, 0, GLKMatrix4Identity);
    EXPECT_EQ(far->draws, 1);
    EXPECT_EQ(near->draws, 2);
    EXPECT_EQ(background->draws, 1);
}

// Depth counts the root as 1, so chain[0] is at depth 2 and chain[3] at 5, one too deep.
TEST_F(GLES2WorldTest, NodesDeeperThanThreeLevelsBelowTheRootAreNotCollected) {
    GLES2Renderer renderer;
    aimRenderer(renderer, GLKVector3Make(0, 0, 20), GLKVector3Make(0, 0, 0));
    std::vector<GLES2Node *> chain;
    GLES2Node *parent = _world->getRootNode();
    for (int i = 0; i < 4; i++) {
        // The small z values keep the whole chain in front of the camera at z = 20, so chain[3] is
        // left out for its depth and not for its place.
        auto *node = new CountingNode(0, 0, (float)i);
        parent->addChild(node);
        chain.push_back(node);
        parent = node;
    }
    _world->update(nullptr, 0.016f);
    std::vector<GLES2Node *> out;
    _world->collectVisibleNodes(&renderer, out);
    EXPECT_NE(std::find(out.begin(), out.end(), chain[2]), out.end()); // depth 4
    EXPECT_EQ(std::find(out.begin(), out.end(), chain[3]), out.end()); // depth 5

    // An invisible node hides its subtree.
    chain[0]->setVisible(false);
    out.clear();
    _world->collectVisibleNodes(&renderer, out);
    EXPECT_EQ(out, std::vector<GLES2Node *>{_world->getRootNode()});
}

TEST_F(GLES2WorldTest, DefaultLightIsCreatedOrMoved) {
    // Lights are looked up by id outside any world, so a light 0 left by another test would spoil
    // this one.
    ASSERT_EQ(GLES2LightNode::getLightById(0), nullptr);
    _world->ensureDefaultLight(false);
    EXPECT_EQ(_world->getRootNode()->getLight(0), nullptr);
    _world->ensureDefaultLight(true);
    GLES2LightNode *light = _world->getRootNode()->getLight(0);
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->getLightId(), 0);
    EXPECT_EQ(light->getLightType(), 2);
    EXPECT_FLOAT_EQ(light->getWorldPosition().x, 70.0f);

    light->setDiffuse(0.2f, 0.2f, 0.2f);
    // A light with id 0 exists, so the same object is moved and its colours are reset, overwriting
    // the 0.2 set above. No second light may appear.
    _world->setupDefaultLight();
    EXPECT_EQ(_world->getRootNode()->getLight(1), nullptr);
    GLKVector3 p = light->getWorldPosition();
    EXPECT_FLOAT_EQ(p.x, 25.0f);
    EXPECT_FLOAT_EQ(p.y, 50.0f);
    EXPECT_FLOAT_EQ(p.z, 25.0f);
    EXPECT_FLOAT_EQ(light->getDiffuse().x, 0.9f);
    EXPECT_FLOAT_EQ(light->getAmbient().x, 0.1f);
}

TEST_F(GLES2WorldTest, DestroyingTheWorldReleasesQueuedNodes) {
    // Empties the shared set-up list first, so that whatever waits on it later belongs to the
    // second world.
    _world->update(nullptr, 0.016f);
    ASSERT_TRUE(GLES2Node::isPendingSetupListEmpty());
    auto *world = new GLES2World();
    world->initialize();
    world->addNode(new CountingNode(0, 0, 0));
    world->deleteObjectLater(new CountingNode(0, 0, 0));
    EXPECT_FALSE(GLES2Node::isPendingSetupListEmpty());
    // No update has run, so both nodes are still only in queues. The world owns them there too and
    // has to delete them itself.
    delete world;
    // Nothing waits for set-up any more; the objects were deleted, not leaked.
    EXPECT_TRUE(GLES2Node::isPendingSetupListEmpty());
}

namespace {

// Lets a test hold one of the world's queue locks, as a subclass may.
class LockHoldingWorld : public GLES2World {
public:
    // These return references to the world's own locks; a copy would not keep the world out.
    CPthreadMutex &addLock() { return _addLock; }
    CPthreadMutex &removalLock() { return _removalLock; }
    CPthreadMutex &deletionLock() { return _deletionLock; }
};

} // namespace

TEST_F(GLES2WorldTest, ARequestThatCannotTakeItsQueueLockIsRefusedWithOneWarningLine) {
    LockHoldingWorld world;
    world.initialize();
    auto *inWorld = new CountingNode(0, 0, 0);
    ASSERT_TRUE(world.addNodeNow(inWorld));
    // On the stack, so the world must never come to own it: had a request been accepted, the world
    // would delete an object that was not made with new.
    CountingNode loose(1, 0, 0);
    // Each case names the lock to hold, the warning expected, the request to make and a check that
    // nothing was queued. The deletion case checks the return value inside its request, so its
    // last function simply gives true.
    const struct {
        CPthreadMutex &(LockHoldingWorld::*lock)();
        const char *warning;
        std::function<void()> request;
        std::function<bool()> refused;
    } cases[] = {
        {&LockHoldingWorld::addLock, "#Warning : GLES2World::addNode add queue locked out, node not added",
         [&] { world.addNode(&loose); }, [&] { return world.isAddQueueEmpty(); }},
        {&LockHoldingWorld::removalLock, "#Warning : GLES2World::removeNode removal queue locked out, node not removed",
         [&] { world.removeNode(inWorld); }, [&] { return world.isRemoveQueueEmpty(); }},
        {&LockHoldingWorld::deletionLock,
         "#Warning : GLES2World::deleteObjectLater deletion queue locked out, object kept",
         [&] { EXPECT_FALSE(world.deleteObjectLater(&loose)); }, [] { return true; }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.warning);
        CPthreadMutex &lock = (world.*c.lock)();
        ASSERT_TRUE(lock.lock());
        LogCapture::Start();
        c.request(); // this thread holds the lock already: taking it again fails
        const std::string printed = LogCapture::Stop();
        ASSERT_TRUE(lock.unlock());
        // The whole output is compared: the lock's own error line and then one warning. A second
        // warning would fail the test.
        EXPECT_EQ(printed,
                  std::string("==!!!!!!!!! Error pthread_mutex_lock=\n==CMisc::Log [GLES2World] ") + c.warning + "\n");
        // Asked only after the lock is free again, so that the answer does not depend on a lock
        // this thread still holds.
        EXPECT_TRUE(c.refused());
    }
    // Shows that nothing slipped through: the update would otherwise have attached loose or
    // deleted one of the two nodes.
    world.update(nullptr, 0.016f);
    EXPECT_TRUE(GLES2Object::isLiveObject(inWorld));
    EXPECT_TRUE(GLES2Object::isLiveObject(&loose));
    EXPECT_EQ(world.getRootNode()->getChildren(), std::vector<GLES2Node *>{inWorld});
}
