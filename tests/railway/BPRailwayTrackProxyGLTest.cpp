#include <memory>
#include <vector>

#include "../physics/PhysicsTestUtil.h"
#include "railway/RailwayGLTestUtil.h"
#include "railway/RailwayTestUtil.h"

#include "core/CGLESVertexBufferManager.h"
#include "physics/BPObject.h"
#include "railway/BPRailwayTrackProxy.h"

namespace {

constexpr int kProxySide = 96;

class BPRailwayTrackProxyGLTest : public PhysicsGLTest {
protected:
    void SetUp() override {
        PhysicsGLTest::SetUp();
        _target = std::make_unique<GLTestTarget>(kProxySide, kProxySide);
        _renderer->setBackgroundColor(0, 0, 1, 1);
        ASSERT_TRUE(_renderer->setupGL(kProxySide, kProxySide));
    }
    void TearDown() override {
        _target.reset();
        BPRailwayTrackProxy::setProxyEnabled(true);
        BPRailwayTrackProxy::setProxyDrawing(true);
        PhysicsGLTest::TearDown();
    }

    // Builds the oval the way a layout is read: proxies off while the pieces
    // come in and are linked, the loop closed, then set up in the world.
    std::vector<BPRailwayTrack *> loadOval() {
        BPRailwayTrackProxy::setProxyEnabled(false);
        TrackSet set;
        std::vector<BPRailwayTrack *> oval = buildOval(set);
        for (std::unique_ptr<BPRailwayTrack> &piece : set.pieces) _world->addNode(piece.release());
        set.pieces.clear();
        run(2);
        BPRailwayTrackProxy::setProxyEnabled(true);
        GLKVector3 sum = GLKVector3Make(0, 0, 0);
        for (BPRailwayTrack *t : oval) sum = GLKVector3Add(sum, t->getPosition());
        _centre = GLKVector3MultiplyScalar(sum, 1.0f / static_cast<float>(oval.size()));
        return oval;
    }

    // Draws one frame looking down on the oval; the pixels not of the
    // background.
    int drawnPixels(bool editMode) {
        _renderer->setEditMode(editMode);
        GLES2RendererCamera camera = _renderer->getCamera();
        camera.eye = GLKVector3Add(_centre, GLKVector3Make(0, 70, 35));
        camera.direction = GLKVector3Subtract(_centre, camera.eye);
        camera.up = GLKVector3Make(0, 1, 0);
        camera.fovY = 60.0f;
        camera.zNear = 1.0f;
        camera.zFar = 500.0f;
        camera.viewportWidth = kProxySide;
        camera.viewportHeight = kProxySide;
        _renderer->setCamera(camera);
        _target->bind();
        _renderer->updateGL(_world.get(), kProxySide, kProxySide);
        _renderer->drawGL(_world.get());
        return countDrawnOverBlue(*_target, kProxySide, kProxySide);
    }

    std::unique_ptr<GLTestTarget> _target;
    GLKVector3 _centre = GLKVector3Make(0, 0, 0);
};

} // namespace

TEST_F(BPRailwayTrackProxyGLTest, ALoadedClosedOvalIsDrawnOutsideEditModeThroughItsProxy) {
    std::vector<BPRailwayTrack *> oval = loadOval();
    ASSERT_EQ(BPRailwayTrackProxy::getProxyCount(), 0);
    const int bare = drawnPixels(false);
    EXPECT_GT(drawnPixels(true), 100) << "the pieces draw themselves in edit mode";

    BPRailwayTrack::rebuildTrackProxies(_world.get(), true);
    run(2);
    std::vector<BPRailwayTrackProxy *> proxies;
    ASSERT_EQ(BPRailwayTrackProxy::getProxies(proxies), 1);
    EXPECT_EQ(proxies[0]->getProxyFirstTrack(), oval[0]);
    EXPECT_NE(CGLESVertexBufferManager::FindVertexBuffer(proxies[0]->getVertexBufferNameString()), nullptr);
    EXPECT_GT(drawnPixels(false), bare + 100);
}

TEST_F(BPRailwayTrackProxyGLTest, WithoutProxyDrawingAProxyBuildsNoGeometry) {
    loadOval();
    BPRailwayTrackProxy::setProxyDrawing(false);
    BPRailwayTrack::rebuildTrackProxies(_world.get(), true);
    run(2);
    std::vector<BPRailwayTrackProxy *> proxies;
    ASSERT_EQ(BPRailwayTrackProxy::getProxies(proxies), 1);
    EXPECT_FALSE(proxies[0]->isVisible());
    EXPECT_EQ(CGLESVertexBufferManager::FindVertexBuffer(proxies[0]->getVertexBufferNameString()), nullptr);
    // The pieces draw themselves instead, also outside edit mode.
    EXPECT_GT(drawnPixels(false), 100);
}

TEST_F(BPRailwayTrackProxyGLTest, ARebuiltProxyKeepsItsCollisionBodyUntilSetUpReplacesIt) {
    loadOval();
    BPRailwayTrack::rebuildTrackProxies(_world.get(), true);
    run(2);
    std::vector<BPRailwayTrackProxy *> proxies;
    ASSERT_EQ(BPRailwayTrackProxy::getProxies(proxies), 1);
    BPRailwayTrackProxy *proxy = proxies[0];
    // Bodies are made only for pipes with collision (the game turns it on).
    proxy->setCollisionEnabled(true);
    proxy->resetNode();
    proxy->rebuildProxy(true);
    run(2);
    BPObject *before = proxy->getBPObject();
    ASSERT_NE(before, nullptr);
    ASSERT_EQ(before->getJoinedWorld(), _world.get());
    const std::string oldName = proxy->getVertexBufferNameString();

    // Rebuilt for the next set-up: a new buffer name, the old body still in the world.
    proxy->rebuildProxy(true);
    EXPECT_NE(proxy->getVertexBufferNameString(), oldName);
    ASSERT_EQ(proxy->getBPObject(), before);
    EXPECT_EQ(before->getJoinedWorld(), _world.get());

    run(2);
    BPObject *after = proxy->getBPObject();
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->getJoinedWorld(), _world.get());
    EXPECT_NE(CGLESVertexBufferManager::FindVertexBuffer(proxy->getVertexBufferNameString()), nullptr);
}

// A piece dragged in edit mode rebuilds its line's proxy at once on the
// drawing thread. The game's world draws only nodes counted as set up, so
// the rebuilt proxy has to count as set up, as one rebuilt through the
// set-up list does.
TEST_F(BPRailwayTrackProxyGLTest, AProxyRebuiltAtOnceCountsAsSetUp) {
    std::vector<BPRailwayTrack *> oval = loadOval();
    BPRailwayTrack::rebuildTrackProxies(_world.get(), true);
    run(2);
    BPRailwayTrackProxy *proxy = BPRailwayTrackProxy::refreshProxyOfTrack(oval[2], false);
    ASSERT_NE(proxy, nullptr);
    ASSERT_FALSE(GLES2Node::isInPendingSetupList(proxy));
    run(2);
    EXPECT_TRUE(proxy->isSetUp());
}
