#include <cfloat>
#include <cstdlib>
#include <string>
#include <memory>
#include <vector>

#include "../physics/PhysicsTestUtil.h"
#include "railway/RailwayGLTestUtil.h"
#include "railway/RailwayTestUtil.h"

#include "core/CGLESVertexBufferManager.h"
#include "physics/BPObject.h"
#include "railway/BPRailwayTrackProxy.h"
#include "support/TestPicture.h"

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

    // The oval loaded and its proxies laid: the one proxy of its line, or
    // null when there is not exactly one.
    BPRailwayTrackProxy *loadOvalWithProxy() {
        loadOval();
        BPRailwayTrack::rebuildTrackProxies(_world.get(), true);
        run(2);
        std::vector<BPRailwayTrackProxy *> proxies;
        return BPRailwayTrackProxy::getProxies(proxies) == 1 ? proxies[0] : nullptr;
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
    BPRailwayTrackProxy *proxy = loadOvalWithProxy();
    ASSERT_NE(proxy, nullptr);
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

namespace {

// A renderer whose water shows only what stands left of a line across x: a
// box shows in the reflection when it reaches there.
class LeftWaterRenderer : public GLES2Renderer {
public:
    float shoreX = 0.0f;
    bool isBoxReflectionShown(const GLKVector3 &centre, const GLKVector3 &size) const override {
        return centre.x - size.x * 0.5f < shoreX;
    }
};

class TrackProxyReflection : public BPRailwayTrackProxyGLTest {
protected:
    void SetUp() override {
        BPRailwayTrackProxyGLTest::SetUp();
        if (HasFatalFailure()) return;
        auto renderer = std::make_unique<LeftWaterRenderer>();
        _left = renderer.get();
        _renderer = std::move(renderer);
        _renderer->setBackgroundColor(0, 0, 1, 1);
        ASSERT_TRUE(_renderer->setupGL(kProxySide, kProxySide));
    }
    // The vertices GL is handed for one frame of the world.
    GLuint64 verticesOfAFrame(bool reflectionCulling) {
        _renderer->setReflectionCulling(reflectionCulling);
        drawnPixels(false);
        GLuint query = 0;
        glGenQueries(1, &query);
        glBeginQuery(GL_VERTICES_SUBMITTED_ARB, query);
        drawnPixels(false);
        glEndQuery(GL_VERTICES_SUBMITTED_ARB);
        GLuint64 vertices = 0;
        glGetQueryObjectui64v(query, GL_QUERY_RESULT, &vertices);
        glDeleteQueries(1, &query);
        _renderer->setReflectionCulling(false);
        return vertices;
    }
    LeftWaterRenderer *_left = nullptr;
};

} // namespace

// A line's proxy is one node across the whole oval: in the water reflection
// its parts are tested one by one, so that the pieces far from the water
// stay out of the reflection while those by the water still show in it.
TEST_F(TrackProxyReflection, OnlyThePartsOfTheLineThatCanShowInTheWaterAreDrawn) {
    if (!epoxy_has_gl_extension("GL_ARB_pipeline_statistics_query")) {
        GTEST_SKIP() << "no pipeline statistics to count vertices with";
    }
    BPRailwayTrackProxy *proxy = loadOvalWithProxy();
    ASSERT_NE(proxy, nullptr);
    ASSERT_GT(proxy->getParts().size(), 8u) << "the oval is cut into parts";
    GLKVector3 lo = GLKVector3Make(FLT_MAX, FLT_MAX, FLT_MAX), hi = GLKVector3Make(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    for (const BPRailwayTrackProxy::Part &part : proxy->getParts()) {
        EXPECT_LE(part.size.x, BPRailwayTrackProxy::kPartExtent + 3.0f) << "at most a triangle wider than a part";
        EXPECT_LE(part.size.z, BPRailwayTrackProxy::kPartExtent + 3.0f);
        lo = GLKVector3Minimum(lo, GLKVector3Subtract(part.centre, GLKVector3MultiplyScalar(part.size, 0.5f)));
        hi = GLKVector3Maximum(hi, GLKVector3Add(part.centre, GLKVector3MultiplyScalar(part.size, 0.5f)));
    }
    struct Case {
        const char *name;
        float shoreX; // the water lies left of it
        bool some;    // some of the line shows
        bool whole;   // all of it
    };
    const Case cases[] = {
        {"no water", -FLT_MAX, false, false},
        {"water along the left quarter", lo.x + (hi.x - lo.x) * 0.25f, true, false},
        {"water under the whole oval", FLT_MAX, true, true},
    };
    const GLuint64 unculled = verticesOfAFrame(false);
    proxy->setVisible(false);
    const GLuint64 noLine = verticesOfAFrame(false);
    proxy->setVisible(true);
    ASSERT_LT(noLine, unculled);
    const GLuint64 line = unculled - noLine;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        _left->shoreX = c.shoreX;
        const GLuint64 drawn = verticesOfAFrame(true) - noLine;
        if (c.whole) {
            EXPECT_EQ(drawn, line);
        } else if (c.some) {
            EXPECT_GT(drawn, 0u);
            EXPECT_LT(drawn * 2, line) << drawn << " of " << line;
        } else {
            EXPECT_EQ(drawn, 0u);
        }
    }
}

namespace {

// A renderer that answers as while it draws the light's depth map.
class DepthMapRenderer : public GLES2Renderer {
public:
    bool depthMap = false;
    bool isDrawingShadowMap() const override { return depthMap; }
};

constexpr int kCoarseSide = 256;

class TrackProxyCoarseCopy : public BPRailwayTrackProxyGLTest {
protected:
    void SetUp() override {
        BPRailwayTrackProxyGLTest::SetUp();
        if (HasFatalFailure()) return;
        auto renderer = std::make_unique<DepthMapRenderer>();
        _depth = renderer.get();
        _renderer = std::move(renderer);
        _renderer->setBackgroundColor(0, 0, 1, 1);
        ASSERT_TRUE(_renderer->setupGL(kCoarseSide, kCoarseSide));
        _big = std::make_unique<GLTestTarget>(kCoarseSide, kCoarseSide);
    }
    void TearDown() override {
        GLES2::getInstance()->setReducedDetail(false);
        _big.reset();
        BPRailwayTrackProxyGLTest::TearDown();
    }
    // The world drawn looking down on the oval, then the proxy alone again
    // over a cleared picture with the faces turned towards the eye culled
    // (as the depth map culls those towards the light) or those turned
    // away (as every other picture does): the picture, and the vertices
    // the proxy handed GL.
    struct Drawing {
        std::vector<uint8_t> rgba;
        GLuint64 vertices = 0;
    };
    Drawing drawProxy(BPRailwayTrackProxy *proxy, GLKVector3 eye, bool cullTowardsEye, bool reducedDetail,
                      bool depthMap) {
        GLES2RendererCamera camera = _renderer->getCamera();
        camera.eye = GLKVector3Add(_centre, eye);
        camera.direction = GLKVector3Subtract(_centre, camera.eye);
        camera.up = GLKVector3Make(0, 1, 0);
        camera.fovY = 60.0f;
        camera.zNear = 1.0f;
        camera.zFar = 500.0f;
        camera.viewportWidth = kCoarseSide;
        camera.viewportHeight = kCoarseSide;
        _renderer->setCamera(camera);
        _big->bind();
        _renderer->updateGL(_world.get(), kCoarseSide, kCoarseSide);
        _renderer->drawGL(_world.get());
        // The proxy again with the plain program and the camera's matrices.
        _big->bind();
        glClearColor(0, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        GLES2 *gl = GLES2::getInstance();
        GLKMatrix4 projection = GLKMatrix4Identity, view = GLKMatrix4Identity;
        EXPECT_TRUE(_renderer->getProjectionMatrix(camera, projection));
        _renderer->getViewMatrix(camera, view);
        gl->setCurrentShaderId(GLES2ShaderId::kGouraud);
        gl->setProjectionMatrix(projection);
        gl->setViewMatrix(view);
        gl->loadIdentity(GLES2::MatrixModel);
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_CULL_FACE);
        glCullFace(cullTowardsEye ? GL_FRONT : GL_BACK);
        GLuint query = 0;
        glGenQueries(1, &query);
        GLES2::getInstance()->setReducedDetail(reducedDetail);
        _depth->depthMap = depthMap;
        glBeginQuery(GL_VERTICES_SUBMITTED_ARB, query);
        proxy->drawGL(_renderer.get(), GLKMatrix4Identity);
        glEndQuery(GL_VERTICES_SUBMITTED_ARB);
        GLES2::getInstance()->setReducedDetail(false);
        _depth->depthMap = false;
        glCullFace(GL_BACK);
        Drawing out;
        glGetQueryObjectui64v(query, GL_QUERY_RESULT, &out.vertices);
        glDeleteQueries(1, &query);
        out.rgba = readPixels(0, 0, kCoarseSide, kCoarseSide);
        return out;
    }
    DepthMapRenderer *_depth = nullptr;
    std::unique_ptr<GLTestTarget> _big;
};

// Pixels drawn (not the blue background) in one picture and not the other.
int coverageDifference(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b, int *drawn) {
    int differ = 0;
    *drawn = 0;
    for (size_t i = 0; i + 3 < a.size() && i + 3 < b.size(); i += 4) {
        const bool inA = a[i] > 30 || a[i + 1] > 30 || a[i + 2] < 200;
        const bool inB = b[i] > 30 || b[i + 1] > 30 || b[i + 2] < 200;
        *drawn += inA ? 1 : 0;
        differ += inA != inB ? 1 : 0;
    }
    return differ;
}

} // namespace

// The light's depth map and the water's reflection draw the line's coarse
// copy, the camera's own picture its full geometry; the coarse copy covers
// the same track as the full one (as the depth map keeps it: the faces
// turned towards the light culled; as the reflection sees it: those turned
// away culled).
TEST_F(TrackProxyCoarseCopy, OnlyTheDepthMapAndTheReflectionDrawTheCoarseCopyOfTheWholeLine) {
    if (!epoxy_has_gl_extension("GL_ARB_pipeline_statistics_query")) {
        GTEST_SKIP() << "no pipeline statistics to count vertices with";
    }
    BPRailwayTrackProxy *proxy = loadOvalWithProxy();
    ASSERT_NE(proxy, nullptr);
    CGLESVertexBuffer *buffer = CGLESVertexBufferManager::FindVertexBuffer(proxy->getVertexBufferNameString());
    ASSERT_NE(buffer, nullptr);
    // The full geometry: every segment's range and the ties', all before the coarse copies.
    int64_t full = 0;
    for (int i = 0; i < proxy->getSegmentCount(); i++) {
        std::string name;
        proxy->createMarkerName(i, name);
        CGLESVertexBuffer::Range range;
        ASSERT_TRUE(buffer->getRange(name, &range)) << name;
        full += range.end - range.start;
    }
    CGLESVertexBuffer::Range ties;
    ASSERT_TRUE(buffer->getRange(proxy->getTiePartName(), &ties));
    full += ties.end - ties.start;
    ASSERT_EQ(proxy->getCoarseStart(), full);

    // High: the eye 63 degrees above the oval's plane; low: 17 degrees, lower
    // than an up-facing face may lean away from it.
    const GLKVector3 high = GLKVector3Make(0, 36, 18), low = GLKVector3Make(0, 12, 40);
    struct Case {
        const char *name;
        GLKVector3 eye;
        bool reducedDetail; // the reflection's setting
        bool depthMap;      // while the renderer draws the depth map (the light at the eye)
        bool cullTowardsEye;
        bool coarse;      // fewer vertices than the full geometry
        bool asReflected; // the reflection's vertices: no face left out for facing up
    };
    const Case cases[] = {
        {"CameraPicture", high, false, false, false, false, false},
        {"Reflection", high, true, false, false, true, true},
        {"DepthMap", high, false, true, true, true, false},
        {"DepthMapLowLight", low, false, true, true, true, true},
    };
    GLuint64 reflected = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Drawing whole = drawProxy(proxy, c.eye, c.cullTowardsEye, false, false);
        EXPECT_EQ(whole.vertices, (GLuint64)full) << "drawn outside the coarse passes: the full geometry";
        const Drawing drawn = drawProxy(proxy, c.eye, c.cullTowardsEye, c.reducedDetail, c.depthMap);
        if (c.reducedDetail) reflected = drawn.vertices;
        WriteTestPicture(std::string("TrackProxy") + c.name + "Full.png", whole.rgba, kCoarseSide, kCoarseSide);
        WriteTestPicture(std::string("TrackProxy") + c.name + ".png", drawn.rgba, kCoarseSide, kCoarseSide);
        if (c.coarse) {
            EXPECT_GT(drawn.vertices, 0u);
            EXPECT_LT(drawn.vertices * 10, (GLuint64)full * 7) << drawn.vertices << " of " << full;
            if (c.asReflected) {
                EXPECT_EQ(drawn.vertices, reflected);
            } else {
                EXPECT_LT(drawn.vertices, reflected);
            }
        } else {
            EXPECT_EQ(drawn.vertices, (GLuint64)full);
        }
        // Every piece of the line is there: the coarse copy covers the
        // pixels the full geometry covers, to a few along the edges (a piece
        // is a sixth of the oval).
        int covered = 0;
        const int differ = coverageDifference(whole.rgba, drawn.rgba, &covered);
        EXPECT_GT(covered, 3000);
        EXPECT_LT(differ * 100, covered * 2) << differ << " of " << covered << " pixels";
    }
}
