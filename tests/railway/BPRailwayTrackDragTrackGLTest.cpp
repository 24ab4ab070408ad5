/*
 * Draws the outlines shown while track is edited into a small off-screen target and checks both
 * the pixels and the vertex buffer behind them. The first draw of an outline creates its buffer
 * and shows nothing; later draws apply pending drag steps and then show it. The fixture narrows
 * the shared track width for the length of a test, and finds buffers by the name that each outline
 * carries. Building and drawing need the GL context that the base fixture sets up.
 */
#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "railway/RailwayGLTestUtil.h"
#include "railway/RailwayTestUtil.h"
#include "core/CGLESVertexBuffer.h"
#include "core/CGLESVertexBufferManager.h"
#include "core/GLES2.h"
#include "core/GLES2ShaderManager.h"
#include "railway/BPRailwayTrackLinkDragTrack.h"
#include "railway/BPRailwayTrackPickupDragTrack.h"
#include "railway/BPRailwayTrackScalingDragTrack.h"
#include "railway/BPRailwayTrackSelectedDragTrack.h"
#include "railway/BPRailwayTrackTransformDragTrack.h"
#include "support/GLTestFixture.h"

namespace {

constexpr int kSide = 16;

// Outlines drawn with identity matrices into a small target, on a narrow
// track so that a short piece's outline falls inside the view.
class BPRailwayTrackDragTrackGLTest : public GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        // The pipe parameters are static and shared with other tests, so the old ones are kept for
        // the teardown to put back.
        BPRailwayPathPipe::getParameters(_saved);
        BPRailwayParam narrow = _saved;
        narrow.track_width = 0.5f;
        BPRailwayPathPipe::setParameters(narrow);
        _target = std::make_unique<GLTestTarget>(kSide, kSide);
        GLES2 *gl = GLES2::getInstance();
        ASSERT_TRUE(gl->useShader(GLES2ShaderManager::GetShader(GLES2ShaderId::kGouraud)));
        // With identity matrices the view spans -1 to 1 on each axis, so the pieces from -0.6 to
        // 0.6 used below lie inside it.
        for (int type : {GLES2::MatrixModel, GLES2::MatrixView, GLES2::MatrixProjection}) gl->loadIdentity(type);
    }
    void TearDown() override {
        // The target and the released buffers own GL objects, so they have to go while the base
        // fixture still keeps the context.
        _target.reset();
        BPRailwayPathPipe::setParameters(_saved);
        CGLESVertexBufferManager::PurgeReleasedVertexBuffers();
        GLTest::TearDown();
    }

    // Draws the outline once into a cleared target; the pixels drawn.
    int draw(BPRailwayTrack::DummyDragTrack &track) {
        _target->bind();
        // Blue is the background that the pixel count compares against.
        glClearColor(0, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        track.drawOutline();
        return countDrawnOverBlue(*_target, kSide, kSide);
    }

    BPRailwayParam _saved;
    std::unique_ptr<GLTestTarget> _target;
};

} // namespace

TEST_F(BPRailwayTrackDragTrackGLTest, TheFirstDrawOfEachKindBuildsItsBufferAndDrawsNothing) {
    TrackSet set;
    BPRailwayPathTrack *t = set.add(new BPRailwayPathTrack(
        BPRailwayPathTrack::kKindFree, BPRailwayTrack::makeStraightPath(V3(-0.6f, 0, 0), V3(0.6f, 0, 0))));
    // The outlines are made through functions so that each one is fresh when its turn comes and
    // has not been drawn before.
    struct Kind {
        const char *name;
        std::function<BPRailwayTrack::DummyDragTrack *()> make;
    } kinds[] = {
        {"pick-up", [t] { return new BPRailwayTrack::PickupDragTrack(t, 1, nullptr, 0); }},
        {"transform", [t] { return new BPRailwayTrack::TransformDragTrack(t, 1); }},
        {"scaling", [t] { return new BPRailwayTrack::ScalingDragTrack(t); }},
        {"selected", [t] { return new BPRailwayTrack::SelectedDragTrack(t); }},
        {"link",
         [t] {
             auto *link = new BPRailwayTrack::LinkDragTrack(t, 1);
             // A link outline starts hidden and would leave the second draw empty too.
             link->setVisible(true);
             return link;
         }},
    };
    for (const Kind &kind : kinds) {
        std::unique_ptr<BPRailwayTrack::DummyDragTrack> track(kind.make());
        // Whether a new outline has something pending may differ between kinds, so the flag is
        // noted and must come through the building draw unaltered. The second draw is the one that
        // clears it.
        const bool changed = track->isChanged();
        EXPECT_EQ(draw(*track), 0) << kind.name;
        EXPECT_TRUE(track->isBuilt()) << kind.name;
        EXPECT_EQ(track->isChanged(), changed) << kind.name << ": nothing applied";
        CGLESVertexBuffer *buffer = CGLESVertexBufferManager::FindVertexBuffer(track->getVertexBufferName());
        ASSERT_NE(buffer, nullptr) << kind.name;
        EXPECT_TRUE(buffer->isKeepVertexBufferMem());
        EXPECT_GT(draw(*track), 0) << kind.name;
        EXPECT_FALSE(track->isChanged()) << kind.name;
    }
}

TEST_F(BPRailwayTrackDragTrackGLTest, TransformStepsAreAppliedOnceAtTheNextDrawInPlace) {
    TrackSet set;
    BPRailwayPathTrack *t = set.add(new BPRailwayPathTrack(
        BPRailwayPathTrack::kKindFree, BPRailwayTrack::makeStraightPath(V3(-0.6f, 0, 0), V3(0.6f, 0, 0))));
    BPRailwayTrack::TransformDragTrack transform(t, 1);
    // This draw just builds the buffer; steps added from here on are applied by the draws that
    // follow.
    draw(transform);
    CGLESVertexBuffer *buffer = CGLESVertexBufferManager::FindVertexBuffer(transform.getVertexBufferName());
    ASSERT_NE(buffer, nullptr);
    const int64_t vertices = buffer->getVertexCount();
    const std::vector<GLKVector3> before = transform.getOutline();

    // The two steps add up to nothing: the outline still counts as changed until it is drawn, yet
    // its points must come out where they were.
    transform.addDragStep(V3(0, 0, 0), V3(1, 0, 0));
    transform.addDragStep(V3(1, 0, 0), V3(0, 0, 0));
    EXPECT_TRUE(transform.isChanged());
    draw(transform);
    EXPECT_FALSE(transform.isChanged());
    ASSERT_EQ(transform.getOutline().size(), before.size());
    // Four points make a quad, so point 40 opens the eleventh and last quad, the one at the
    // dragged end.
    EXPECT_VEC_NEAR(transform.getOutline()[40], before[40], 1e-5f);

    // Twelve steps of 0.01 move the end by about 0.12 in x and z, far more than the 0.001 asked
    // for below. Each is drawn before the next, so an outline that grew or shrank on the way would
    // show at once.
    for (int i = 0; i < 12; i++) {
        transform.addDragStep(V3(0, 0, 0), V3(0.01f, 0, 0.01f));
        draw(transform);
        ASSERT_EQ(transform.getOutline().size(), 44u);
    }
    // The same buffer with the same number of vertices means that the new points were written over
    // the old ones.
    EXPECT_EQ(buffer, CGLESVertexBufferManager::FindVertexBuffer(transform.getVertexBufferName()));
    EXPECT_EQ(buffer->getVertexCount(), vertices) << "never rebuilt";
    // The last vertex written is the first point of the last quad, moved with the end.
    CGLESVertexBuffer::Vertex last;
    ASSERT_TRUE(buffer->getVertexBufferData(vertices - 1, &last));
    EXPECT_VEC_NEAR(V3(last.position[0], last.position[1], last.position[2]), transform.getOutline()[40], 1e-5f);
    EXPECT_GT(transform.getOutline()[40].z, before[40].z + 1e-3f) << "the dragged end followed the steps";
    EXPECT_VEC_NEAR(transform.getOutline()[0], before[0], 1e-4f) << "the far end stayed";
}
