// Two threads at once against the scene's shared state: the main thread (the
// shell's calls) and the drawing thread (world update, set-up pass, drawing),
// marked as the GL thread without a GL context. Each test is bounded in
// rounds; it catches its fault by a crash or a sanitizer report (run under
// `scripts/test --tsan` and the sanitizer build), and by its own checks.
#include "core/CGLESTexture.h"
#include "core/CGLESVertexBuffer.h"
#include "core/CGLESVertexBufferManager.h"
#include "core/GLES2.h"
#include "scene/GLES2LightNode.h"
#include "scene/GLES2Node.h"
#include "scene/GLES2Object.h"
#include "scene/GLES2World.h"

#include "support/TwoThreadStress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int32_t kStressType = 424242;

// A node subclass with its own state, so that its destruction rewrites the
// object's dynamic type while another thread may be looking at it.
class StressNode : public GLES2Node {
public:
    StressNode() : GLES2Node(kStressType, GLKVector3Make(0, 0, 0), GLKQuaternionIdentity, 1.0f) {}
    ~StressNode() override { _deselects = -1; }
    void deselect() override {
        _deselects++;
        GLES2Node::deselect();
    }
    int _deselects = 0;
};

// Lets one thread stop at points inside constructors and destructors until a
// second thread has looked at the object there.
class Checkpoints {
public:
    struct Stop {
        const GLES2Object *object = nullptr;
        int64_t id = 0;
        std::string where;
        bool seenByOthers = false; // what the looking thread should find
    };

    // Making thread: waits until the looking thread has looked.
    void stopAt(const GLES2Object *object, int64_t id, const std::string &where, bool seenByOthers) {
        std::unique_lock<std::mutex> hold(_lock);
        _stop = Stop{object, id, where, seenByOthers};
        _waiting = true;
        _changed.notify_all();
        _changed.wait(hold, [this] { return !_waiting; });
    }
    void finish() {
        std::lock_guard<std::mutex> hold(_lock);
        _finished = true;
        _changed.notify_all();
    }
    // Looking thread: runs look at every stop until the making thread finishes.
    template <class Look> void serve(Look &&look) {
        std::unique_lock<std::mutex> hold(_lock);
        while (true) {
            _changed.wait(hold, [this] { return _waiting || _finished; });
            if (!_waiting) {
                return;
            }
            look(_stop);
            _waiting = false;
            _changed.notify_all();
        }
    }

private:
    std::mutex _lock;
    std::condition_variable _changed;
    Stop _stop;
    bool _waiting = false;
    bool _finished = false;
};

Checkpoints *slowCheckpoints = nullptr;

// A node whose own constructor and destructor stop at a checkpoint: its base
// parts are built (or not yet torn down) while the rest is not.
class SlowNode : public GLES2Node {
public:
    SlowNode() : GLES2Node(kStressType, GLKVector3Make(0, 0, 0), GLKQuaternionIdentity, 1.0f) {
        slowCheckpoints->stopAt(this, getObjectId(), "inside the constructor", false);
    }
    ~SlowNode() override { slowCheckpoints->stopAt(this, getObjectId(), "inside the destructor", false); }
};

// The test thread is the drawing thread for the test's length.
class SceneThreadStressTest : public ::testing::Test {
protected:
    void SetUp() override { GLES2::getInstance()->setGLThread(); }
    void TearDown() override {
        GLES2Node::setupPendingNodes(); // tells nodes of queued deselections
        GLES2::getInstance()->clearGLThread();
    }
};

} // namespace

TEST_F(SceneThreadStressTest, ObjectsListedByTypeWhileOthersAreMadeAndDeleted) {
    std::vector<GLES2Object *> found;
    runTwoThreads(
        3000, [&](int) { GLES2Object::getObjectsOfType(kStressType, found); },
        [](int) { delete GLES2Object::create<StressNode>(); });
    GLES2Object::getObjectsOfType(kStressType, found);
    EXPECT_TRUE(found.empty());
}

TEST_F(SceneThreadStressTest, DeselectAllWhileSelectedNodesAreDeleted) {
    runTwoThreads(
        3000,
        [](int) {
            auto *node = GLES2Object::create<StressNode>();
            node->setSelectable(true);
            node->select();
            GLES2Node::setupPendingNodes();
            delete node;
        },
        [](int) {
            GLES2Node::deselectAll();
            GLES2Node::getFirstSelectedNode();
        });
    // A deselection asked for off the drawing thread reaches the node on it.
    auto *node = GLES2Object::create<StressNode>();
    node->setSelectable(true);
    node->select();
    std::thread([] { GLES2Node::deselectAll(); }).join();
    EXPECT_FALSE(node->isSelected());
    EXPECT_EQ(node->_deselects, 0);
    GLES2Node::setupPendingNodes();
    EXPECT_EQ(node->_deselects, 1);
    delete node;
}

TEST_F(SceneThreadStressTest, WorldClearedWhileQueuedNodesAreAdded) {
    GLES2World world;
    world.initialize();
    runTwoThreads(
        2000, [&](int) { world.processNodeQueues(); },
        [&](int) {
            world.addNode(new GLES2Node());
            world.removeAllNodesExcept(nullptr);
        });
    world.processNodeQueues();
    world.removeAllNodesExcept(nullptr);
    world.processNodeQueues();
    EXPECT_TRUE(world.getRootNode()->getChildren().empty());
    EXPECT_TRUE(world.isAddQueueEmpty());
    EXPECT_TRUE(world.isRemoveQueueEmpty());
}

TEST_F(SceneThreadStressTest, NodeAddedAndRemovedInOneFrameWhileNewNodesAreBuilt) {
    GLES2World world;
    world.initialize();
    // Nodes the main thread builds and never hands to the world: none of them
    // may end up in the tree, even when one is made at the address of a node
    // the world deleted a moment before.
    std::vector<GLES2Node *> built;
    runTwoThreads(
        3000, [&](int) { world.processNodeQueues(); },
        [&](int) {
            auto *queued = GLES2Object::create<GLES2Node>();
            world.addNode(queued);
            world.removeNode(queued);
            built.push_back(GLES2Object::create<GLES2Node>());
            if (built.size() > 8) {
                delete built.front();
                built.erase(built.begin());
            }
        });
    world.processNodeQueues();
    EXPECT_TRUE(world.getRootNode()->getChildren().empty());
    for (GLES2Node *node : built) {
        EXPECT_EQ(node->getParent(), nullptr);
        delete node;
    }
}

TEST_F(SceneThreadStressTest, SubtreesBuiltWhileTheSetUpPassRuns) {
    GLES2World world;
    world.initialize();
    runTwoThreads(
        2000, [](int) { GLES2Node::setupPendingNodes(); },
        [](int) {
            auto *top = GLES2Object::create<StressNode>();
            for (int i = 0; i < 3; i++) {
                auto *child = new GLES2Node();
                top->addChild(child);
                child->addChild(new GLES2Node());
            }
            delete top;
        });
    GLES2Node::setupPendingNodes();
    EXPECT_TRUE(GLES2Node::isPendingSetupListEmpty());
}

TEST_F(SceneThreadStressTest, MainLightChangedWhileDrawn) {
    GLES2World world;
    world.initialize();
    world.setupDefaultLight();
    GLES2LightNode *main = GLES2LightNode::getLightById(0);
    ASSERT_NE(main, nullptr);
    std::atomic<int> torn{0};
    runTwoThreads(
        4000,
        [&](int) {
            main->update();
            const GLES2LightParameters light = GLES2::getInstance()->getLight(0);
            if (light._diffuse[0] != light._diffuse[1] || light._diffuse[1] != light._diffuse[2]) {
                torn++;
            }
        },
        [](int round) {
            GLES2LightNode::setMainLightParameter(3, (round % 10) / 10.0f);
            GLES2LightNode::setMainLightParameter(round % 3, (round % 7) / 7.0f);
        });
    EXPECT_EQ(torn.load(), 0);
}

TEST_F(SceneThreadStressTest, ObjectsTexturesAndBuffersRegisteredLookedUpAndDestroyed) {
    // Each thread publishes its newest objects; the other looks them up
    // through the registries while they are replaced and destroyed.
    struct Published {
        std::atomic<GLES2Object *> object{nullptr};
        std::atomic<CGLESTexture *> texture{nullptr};
        std::atomic<CGLESVertexBuffer *> buffer{nullptr};
    };
    Published published[2];
    std::atomic<int> wrong{0};
    auto churn = [&](int self) {
        return [&, self](int) {
            Published &mine = published[self];
            Published &theirs = published[1 - self];
            auto *object = GLES2Object::create<GLES2Node>();
            auto *texture = new CGLESTexture(nullptr);
            auto *buffer = new CGLESVertexBuffer("", CGLESVertexBuffer::FORMAT_CODE, false, 1);
            if (!GLES2Object::isLiveObject(object) || !CGLESTexture::IsValidTexture(texture) ||
                !CGLESVertexBufferManager::IsLiveVertexBuffer(buffer)) {
                wrong++;
            }
            delete mine.object.exchange(object);
            delete mine.texture.exchange(texture);
            delete mine.buffer.exchange(buffer);
            GLES2Object::isLiveObject(theirs.object.load(), 1);
            CGLESTexture::IsValidTexture(theirs.texture.load());
            CGLESVertexBufferManager::IsValidVertexBuffer(theirs.buffer.load());
        };
    };
    runTwoThreads(2000, churn(0), churn(1));
    for (Published &p : published) {
        delete p.object.load();
        delete p.texture.load();
        delete p.buffer.load();
    }
    EXPECT_EQ(wrong.load(), 0);
}

TEST_F(SceneThreadStressTest, ObjectsSeenByOtherThreadsOnlyWhileWhole) {
    Checkpoints checkpoints;
    slowCheckpoints = &checkpoints;
    std::atomic<int> wrongForMaker{0};
    // The making thread stops inside every constructor and destructor; the
    // drawing thread looks for the object there and at the points between.
    std::thread maker([&] {
        auto seenHere = [&](const GLES2Object *object, bool expected) {
            if (GLES2Object::isLiveObject(object) != expected) {
                wrongForMaker++;
            }
        };
        for (int round = 0; round < 20; round++) {
            SlowNode *made = GLES2Object::create<SlowNode>();
            checkpoints.stopAt(made, made->getObjectId(), "made with create", true);
            delete made;

            // Made with new: live for its maker only until handed to a parent.
            auto *parent = GLES2Object::create<GLES2Node>();
            auto *child = new SlowNode();
            seenHere(child, true);
            checkpoints.stopAt(child, child->getObjectId(), "made with new", false);
            parent->addChild(child);
            checkpoints.stopAt(child, child->getObjectId(), "handed to a parent", true);
            delete parent; // stops in the child's destructor

            std::unique_ptr<SlowNode> owned(GLES2Object::create<SlowNode>());
            checkpoints.stopAt(owned.get(), owned->getObjectId(), "owned", true);
            owned.reset();
        }
        checkpoints.finish();
    });
    int stops = 0;
    checkpoints.serve([&](const Checkpoints::Stop &stop) {
        stops++;
        std::vector<GLES2Object *> listed;
        GLES2Object::getObjectsOfType(kStressType, listed);
        const bool inList = std::find(listed.begin(), listed.end(), stop.object) != listed.end();
        EXPECT_EQ(inList, stop.seenByOthers) << stop.where;
        EXPECT_EQ(GLES2Object::isLiveObject(stop.object), stop.seenByOthers) << stop.where;
        EXPECT_EQ(GLES2Object::isLiveObject(stop.object, stop.id), stop.seenByOthers) << stop.where;
    });
    maker.join();
    slowCheckpoints = nullptr;
    EXPECT_EQ(stops, 20 * 10);
    EXPECT_EQ(wrongForMaker.load(), 0);
}
