// Shared pieces of the character and football tests: a game world with its
// ground on the test's GL thread, the game's resources, counted sounds and
// game events, a fixed random source for the kicks, and the program-wide
// football state put back after each test.
#pragma once

#include "game/GameWorldTestUtil.h"

#include "game/render/GameApp2DView.h"
#include "game/structures/GameAppCharacterNode.h"
#include "game/football/GameAppFootballGame.h"
#include "game/football/GameAppFootballNode.h"
#include "game/football/GameAppFootballPlayerNode.h"
#include "game/facade/GameAppIF.h"
#include "game/base/GameAppResourseManager.h"
#include "physics/BPObject.h"
#include "render/GLES2ViewManager.h"
#include "support/LogCapture.h"

#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace footballtest {

inline std::vector<GameAppSound> &sounds() {
    static std::vector<GameAppSound> ids;
    return ids;
}
inline void countSound(GameAppSound id, const GLKVector3 *) { sounds().push_back(id); }

inline std::vector<unsigned int> &events() {
    static std::vector<unsigned int> codes;
    return codes;
}
inline int countEvent(unsigned int code, GLES2Node *, void *) {
    events().push_back(code);
    return 0;
}

// Returned by reference so that a test can choose the number: after fixedRandom() = 5,
// nextFixedRandom gives 5 on each call until the value is set again. SetUp puts it back to 0.
inline long &fixedRandom() {
    static long value = 0;
    return value;
}
inline long nextFixedRandom() { return fixedRandom(); }

inline int countOf(const std::vector<GameAppSound> &ids, GameAppSound id) {
    int n = 0;
    for (GameAppSound v : ids) {
        n += v == id ? 1 : 0;
    }
    return n;
}

// The path is joined to the resource root in force at the time of the call, so call this after
// SetUp, which sets that root.
inline std::string modelPath(const char *name) {
    std::string path;
    GameAppResourseManager::get3DModelFilePath(name, path);
    return path;
}

// Gives null for a null node, for a node that has no physics object, and for a collision object
// that is not a rigid body, which is when upcast returns null. Check the result before using it.
inline btRigidBody *bodyOf(BPNode *node) {
    BPObject *object = node != nullptr ? node->getBPObject() : nullptr;
    return object != nullptr ? btRigidBody::upcast(object->getCollisionObject()) : nullptr;
}

inline void expectNear(GLKVector3 a, GLKVector3 b, const char *what, float tolerance = 1e-3f) {
    EXPECT_NEAR(a.x, b.x, tolerance) << what;
    EXPECT_NEAR(a.y, b.y, tolerance) << what;
    EXPECT_NEAR(a.z, b.z, tolerance) << what;
}

class FootballGLTest : public GameWorldGLTest {
protected:
    static constexpr int kViewWidth = 320;
    static constexpr int kViewHeight = 200;

    // A fatal failure in the base set-up only leaves that function, so it has to be asked for
    // here; otherwise the world would be built on a set-up that had failed.
    void SetUp() override {
        GameWorldGLTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        Platform::SetMediaTime(100.0);
        GameAppResourseManager::setResourcePath(Platform::ResourceFolder().c_str());
        _world = std::make_unique<GameAppBPWorld>();
        _world->resetScene(false);
        // These lists and the random value are statics that outlive each test. They are cleared
        // once the world is built and before the hooks go in, so a test counts only what happens
        // from here on.
        sounds().clear();
        events().clear();
        fixedRandom() = 0;
        GameAppIF::setSoundHook(countSound);
        GameAppIF::appSetEventCallback(countEvent);
        GameAppFootballPlayerNode::SetRandomSource(nextFixedRandom);
    }

    void TearDown() override {
        // The game is stopped while the world and the loose nodes still exist. The hooks are still
        // in place at this point, so whatever it reports lands in the lists, which the next SetUp
        // empties.
        GameAppFootballGame::StopGame();
        GameAppFootballGame::SetGameLength(GameAppFootballGame::kDefaultGameLength);
        GameAppFootballGame::SetCourtSize(0);
        GameAppFootballPlayerNode::SetTeamSize(7);
        GameAppFootballPlayerNode::SetRandomSource(nullptr);
        // The hooks come off before the nodes are deleted, so nothing done during the clean-up is
        // counted.
        GameAppIF::setSoundHook(nullptr);
        GameAppIF::appSetEventCallback(nullptr);
        // The camera target is shared by all nodes, so it is cleared before the deletions below;
        // it could otherwise go on pointing at a deleted node.
        GLES2Node::setCameraTargetNode(nullptr);
        for (GLES2Node *node : _loose) {
            delete node;
        }
        _loose.clear();
        _world.reset();
        // Done only if the test made the score views. The manager's GL update runs on both sides
        // of the disposal, and what is logged meanwhile is captured and dropped.
        if (_views) {
            LogCapture::Start();
            GLES2ViewManager::getInstance()->updateGL(nullptr);
            GameApp2DView::DisposeAllViews();
            GLES2ViewManager::getInstance()->updateGL(nullptr);
            LogCapture::Stop();
        }
        // A test may have moved the root, which is program-wide.
        GameAppResourseManager::setResourcePath(Platform::ResourceFolder().c_str());
        GameWorldGLTest::TearDown();
    }

    // The score screen's views (game information with its message, and the stick).
    void createScoreViews() {
        GameApp2DView::CreateScoreViews(kViewWidth, kViewHeight);
        GLES2ViewManager::getInstance()->updateGL(nullptr);
        _views = true;
    }

    // Empty when there is no game information view, so a comparison with some text then fails
    // instead of going through a null pointer.
    static std::string message() {
        std::string out;
        if (GameApp2DView *view = GameApp2DView::GetView(GameApp2DView::kTagGameInfo)) {
            view->getText(GameApp2DView::kItemMessage, &out);
        }
        return out;
    }
    static std::string score() {
        std::string out;
        if (GameApp2DView *view = GameApp2DView::GetView(GameApp2DView::kTagGameInfo)) {
            view->getText(GameApp2DView::kItemScore, &out);
        }
        return out;
    }
    // Lets the overlay's clock run at the current media time.
    static void tickViews() {
        if (GameApp2DView *view = GameApp2DView::GetView(GameApp2DView::kTagGameInfo)) {
            view->updateTexts(0.1);
        }
    }

    // Nodes made outside the world, deleted at the end of the test.
    template <class T> T *keep(T *node) {
        // From here on TearDown deletes the node. A test that deletes it earlier must also call
        // forget, or it would be deleted twice.
        _loose.push_back(node);
        return node;
    }
    // Forgets a loose node the test deleted itself.
    void forget(GLES2Node *node) { std::erase(_loose, node); }

    // Looks at the direct children of the root only, by address; a node further down the tree
    // counts as not in the world.
    bool inWorld(const GLES2Node *node) const {
        for (GLES2Node *child : _world->getRootNode()->getChildren()) {
            if (child == node) {
                return true;
            }
        }
        return false;
    }

    std::unique_ptr<GameAppBPWorld> _world;
    std::vector<GLES2Node *> _loose;
    bool _views = false;
};

} // namespace footballtest
