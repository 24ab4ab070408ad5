/*
 * Checks that new nodes wait in one pending list, shared by all nodes, until a world pass on the
 * registered GL thread sets them up. Each test creates recording nodes, attaches them under the
 * fixture's root, registers a GL thread, calls setupPendingNodes and compares the logged names
 * with creation order. The list and the GL thread registration outlive a single test, so the
 * fixture checks the one and resets the other. The remaining cases cover nodes without a world,
 * deletion before or during a pass, and creation on another thread.
 */
#include "core/GLES2.h"
#include "scene/GLES2Node.h"
#include "scene/GLES2World.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace {

// Both vectors grow by one entry per set-up, so equal indices describe the same node. The log is a
// local of the test body and is gone before TearDown deletes the world, so nodes must not write to
// it from a destructor.
struct SetupLog {
    std::vector<std::string> order;
    std::vector<bool> onGLThread;
};

// Records its set-up; optionally creates and attaches further nodes while it
// is being set up.
class RecordingNode : public GLES2Node {
public:
    RecordingNode(SetupLog *log, std::string name) : _log(log), _name(std::move(name)) {}

    void setupOnGLThread() override {
        GLES2Node::setupOnGLThread();
        _log->order.push_back(_name);
        _log->onGLThread.push_back(GLES2::getInstance()->checkGLThread(__FILE__, __LINE__, false));
        for (const std::string &name : _spawn) {
            auto *extra = new RecordingNode(_log, name);
            addChild(extra);
        }
        // Emptied so that a repeated set-up would log the name again but not create the children
        // twice.
        _spawn.clear();
    }

    std::vector<std::string> _spawn;

private:
    SetupLog *_log;
    std::string _name;
};

class GLES2NodeSetupTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(GLES2Node::isPendingSetupListEmpty());
        _world = new GLES2World();
        _world->initialize();
    }
    void TearDown() override {
        // Without this the next test would start with a GL thread already registered, and its
        // passes would not begin as no-ops.
        GLES2::getInstance()->clearGLThread();
        delete _world;
        EXPECT_TRUE(GLES2Node::isPendingSetupListEmpty());
    }
    GLES2World *_world = nullptr;
};

} // namespace

TEST_F(GLES2NodeSetupTest, EachNodeIsSetUpOnceOnTheGLThreadInCreationOrder) {
    SetupLog log;
    auto *a = new RecordingNode(&log, "a");
    auto *b = new RecordingNode(&log, "b");
    auto *c = new RecordingNode(&log, "c");
    a->_spawn = {"a1", "a2"};
    GLES2Node *root = _world->getRootNode();
    // Attached out of creation order: set-up still follows creation order.
    root->addChild(c);
    root->addChild(a);
    root->addChild(b);
    EXPECT_TRUE(GLES2Node::isInPendingSetupList(a));
    EXPECT_FALSE(a->isSetUp());

    // Not the GL thread: nothing happens.
    _world->setupPendingNodes();
    EXPECT_TRUE(log.order.empty());
    EXPECT_EQ(GLES2Node::getPendingSetupCount(), 4u); // root, a, b, c

    // The GL thread is another thread: still nothing on this one.
    std::thread([] { GLES2::getInstance()->setGLThread(); }).join();
    _world->setupPendingNodes();
    EXPECT_TRUE(log.order.empty());

    GLES2::getInstance()->setGLThread();
    _world->setupPendingNodes();
    // a1 and a2 are created while b and c already wait, so they queue behind c, yet the same call
    // still reaches them.
    const std::vector<std::string> expected = {"a", "b", "c", "a1", "a2"};
    EXPECT_EQ(log.order, expected);
    for (bool onGL : log.onGLThread) {
        EXPECT_TRUE(onGL);
    }
    EXPECT_TRUE(GLES2Node::isPendingSetupListEmpty());
    EXPECT_TRUE(a->isSetUp());
    EXPECT_TRUE(c->isSetUp());
    EXPECT_TRUE(a->getChildren()[0]->isSetUp());
    // The root is set up and registered but never marked (it has no parent).
    EXPECT_FALSE(root->isSetUp());
    EXPECT_TRUE(_world->isNodeSectionRegistered(a));
    EXPECT_TRUE(_world->isDrawLayerNode(b));

    // A second pass sets up nothing again.
    _world->setupPendingNodes();
    EXPECT_EQ(log.order.size(), expected.size());
}

TEST_F(GLES2NodeSetupTest, NodesWithoutAWorldStayPending) {
    SetupLog log;
    auto *loose = new RecordingNode(&log, "loose");
    auto *attached = new RecordingNode(&log, "attached");
    _world->getRootNode()->addChild(attached);
    GLES2::getInstance()->setGLThread();
    _world->setupPendingNodes();
    EXPECT_EQ(log.order, std::vector<std::string>{"attached"});
    EXPECT_TRUE(GLES2Node::isInPendingSetupList(loose));
    EXPECT_FALSE(GLES2Node::isPendingSetupListEmpty());

    delete loose;
    EXPECT_TRUE(GLES2Node::isPendingSetupListEmpty());
    EXPECT_FALSE(GLES2Node::isInPendingSetupList(nullptr));
}

TEST_F(GLES2NodeSetupTest, NodeDeletedDuringAnotherSetUpIsSkipped) {
    class Deleter : public RecordingNode {
    public:
        using RecordingNode::RecordingNode;
        void setupOnGLThread() override {
            RecordingNode::setupOnGLThread();
            // The victim was created after the deleter, so it is still pending here. removeChild
            // deletes it in the middle of the pass, which must then not touch the stale pointer.
            _victim->getParent()->removeChild(_victim);
        }
        GLES2Node *_victim = nullptr;
    };
    SetupLog log;
    auto *deleter = new Deleter(&log, "deleter");
    auto *victim = new RecordingNode(&log, "victim");
    deleter->_victim = victim;
    GLES2Node *root = _world->getRootNode();
    root->addChild(victim);
    root->addChild(deleter);
    GLES2::getInstance()->setGLThread();
    _world->setupPendingNodes();
    EXPECT_EQ(log.order, std::vector<std::string>{"deleter"});
    EXPECT_EQ(root->getChildCount(), 1);
    EXPECT_TRUE(deleter->isSetUp());
    EXPECT_TRUE(GLES2Node::isPendingSetupListEmpty());
}

TEST_F(GLES2NodeSetupTest, PendingListIsSafeUnderTwoThreads) {
    // The main thread creates nodes while the drawing thread runs set-up
    // passes over the same list.
    std::vector<GLES2Node *> created;
    std::thread drawing([this] {
        GLES2::getInstance()->setGLThread();
        for (int i = 0; i < 200; i++) {
            _world->setupPendingNodes();
        }
    });
    for (int i = 0; i < 500; i++) {
        created.push_back(new GLES2Node());
    }
    drawing.join();
    // None of the 500 nodes has a world yet, so the drawing thread's passes leave them all
    // pending. Only the root has been set up and left the list.
    EXPECT_EQ(GLES2Node::getPendingSetupCount(), 500u);
    for (GLES2Node *node : created) {
        _world->getRootNode()->addChild(node);
    }
    GLES2::getInstance()->setGLThread();
    _world->setupPendingNodes();
    EXPECT_TRUE(GLES2Node::isPendingSetupListEmpty());
    for (GLES2Node *node : created) {
        EXPECT_TRUE(node->isSetUp());
    }
}

TEST_F(GLES2NodeSetupTest, NodesLeftAfterManyAreDeletedAreSetUpInCreationOrder) {
    // Deleted before their first frame in a scattered order, enough of them
    // for the list to squeeze out what they left behind more than once.
    SetupLog log;
    GLES2Node *root = _world->getRootNode();
    std::vector<RecordingNode *> nodes;
    for (int i = 0; i < 600; i++) {
        nodes.push_back(new RecordingNode(&log, std::to_string(i)));
        root->addChild(nodes.back());
    }
    std::vector<std::string> expected;
    for (int i = 0; i < 600; i++) {
        const int k = (i * 7) % 600; // every index once, scattered
        // Keeps 3, 53, 103 and so on up to 553: 12 nodes stay and 588 are deleted.
        if (k % 50 == 3) {
            expected.push_back(std::to_string(k));
        } else {
            root->removeChild(nodes[(size_t)k]); // deletes it
        }
    }
    // Survivors are collected in scattered order: 53 comes up at i = 179, but 3 only at i = 429.
    // Comparing as numbers matters, since as text "103" would sort before "53".
    std::sort(expected.begin(), expected.end(),
              [](const std::string &a, const std::string &b) { return std::stoi(a) < std::stoi(b); });
    GLES2::getInstance()->setGLThread();
    _world->setupPendingNodes();
    EXPECT_EQ(log.order, expected);
}
