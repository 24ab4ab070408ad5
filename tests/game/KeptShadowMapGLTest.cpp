// The shadow map of a sample in play, with the train running: what stands
// still is kept from frame to frame and only the train drawn over it, and the
// map is, texel for texel, the one drawn whole; also in the frame after a
// house is carried off, and once the kept map is made again without it.
#include "game/GameFacadeFixture.h"

#include "core/CGLESFrameBuffer.h"
#include "core/CGLESSaveRestoreFrameBuffer.h"
#include "game/structures/GameAppStructureNode.h"
#include "game/trains/GameAppTrainNode.h"
#include "render/GLES2ShadowCasterCache.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kept_shadow_map_gl_test {

using namespace gamefacadetest;

namespace {

class KeptShadowMap : public PlayPictureTest {
protected:
    KeptShadowMap() {
        _viewWidth = 320;
        _viewHeight = 180;
    }

    // The renderer's shadow map drawn now, as the next frame would draw it,
    // or whole (a new frame buffer, nothing kept): its depths, and how many
    // triangles were drawn into it.
    struct Map {
        std::vector<GLuint> depths;
        GLuint triangles = 0;
    };
    static Map drawMap(bool whole) {
        Map map;
        GameAppIF::WorldLock lock;
        if (whole) renderer()->disposeFrameBuffer(eFBOType_shadowmap);
        GLuint query = 0;
        glGenQueries(1, &query);
        glBeginQuery(GL_PRIMITIVES_GENERATED, query);
        renderer()->drawShadowMap(world());
        glEndQuery(GL_PRIMITIVES_GENERATED);
        glGetQueryObjectuiv(query, GL_QUERY_RESULT, &map.triangles);
        glDeleteQueries(1, &query);
        CGLESFrameBuffer *frameBuffer = renderer()->findFrameBuffer(eFBOType_shadowmap);
        if (frameBuffer == nullptr) return map;
        map.depths.resize((size_t)frameBuffer->getWidth() * (size_t)frameBuffer->getHeight());
        CGLESSaveRestoreFrameBuffer scope(frameBuffer);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glReadPixels(0, 0, frameBuffer->getWidth(), frameBuffer->getHeight(), GL_DEPTH_COMPONENT, GL_UNSIGNED_INT,
                     map.depths.data());
        return map;
    }

    // The map drawn as the next frame draws it against the map drawn whole:
    // the texels apart, and both maps' triangles.
    struct Compared {
        size_t apart = 0;
        GLuint triangles = 0;
        GLuint wholeTriangles = 0;
    };
    static Compared compareWithWhole(const std::string &what) {
        const Map framed = drawMap(false);
        const Map whole = drawMap(true);
        EXPECT_EQ(renderer()->getKeptShadowCasterCount(), 0) << what;
        EXPECT_FALSE(whole.depths.empty()) << what;
        EXPECT_EQ(framed.depths.size(), whole.depths.size()) << what;
        Compared compared;
        for (size_t i = 0; i < framed.depths.size() && i < whole.depths.size(); i++) {
            compared.apart += framed.depths[i] != whole.depths[i] ? 1 : 0;
        }
        compared.triangles = framed.triangles;
        compared.wholeTriangles = whole.triangles;
        return compared;
    }

    void runFrames(int count) {
        for (int i = 0; i < count; i++) frameAfter(1.0 / 30.0, true);
    }
};

} // namespace

TEST_F(KeptShadowMap, TheBridgeSampleWithItsTrainRunningIsShadowedAsWhenDrawnWhole) {
    playPicture(Platform::ResourceFolder() + "/sample/sample_data/bridge_01.tpe", "kept_shadow_map_standing");
    GameAppIF::appSetTrainsActive(true);
    const int calm = (int)GLES2ShadowCasterCache::kStillFrames + 3;
    runFrames(calm);
    // All but the running train's cars are kept.
    const int kept = renderer()->getKeptShadowCasterCount();
    EXPECT_GT(kept, 10);
    GameAppTrainNode *train = GameAppTrainNode::getCurrentTrain();
    ASSERT_NE(train, nullptr);
    const GLKVector3 before = train->getPosition();
    frameAfter(1.0 / 30.0); // the world steps: the train runs on
    EXPECT_GT(GLKVector3Distance(train->getPosition(), before), 0.01f);
    Compared running = compareWithWhole("train running");
    EXPECT_EQ(running.apart, 0u);
    // Only the train (about a third of the triangles) is drawn over the copy.
    EXPECT_GT(running.triangles, 0u);
    EXPECT_LT(running.triangles * 2, running.wholeTriangles);

    GameAppStructureNode *house = nullptr;
    {
        GameAppIF::WorldLock lock;
        for (GLES2Node *node : world()->getRootNode()->getChildren()) {
            if (auto *structure = dynamic_cast<GameAppStructureNode *>(node)) house = structure;
        }
    }
    ASSERT_NE(house, nullptr);
    runFrames(calm);
    ASSERT_EQ(renderer()->getKeptShadowCasterCount(), kept);
    {
        GameAppIF::WorldLock lock;
        GLKVector3 at = house->getPosition();
        at.x += 3.0f;
        house->setPosition(at);
    }
    frameAfter(1.0 / 30.0);
    Compared moved = compareWithWhole("the frame the house moved");
    EXPECT_EQ(moved.apart, 0u);
    // That frame draws the map whole again after the train.
    EXPECT_GE(moved.triangles, moved.wholeTriangles);

    runFrames(calm);
    EXPECT_EQ(renderer()->getKeptShadowCasterCount(), kept);
    frameAfter(1.0 / 30.0);
    EXPECT_EQ(compareWithWhole("kept again").apart, 0u);
    runFrames(3);
    readTargetPicture("kept_shadow_map_house_moved");
}

} // namespace kept_shadow_map_gl_test
