// The shadow map of a sample in play, with the train running: what stands
// still is kept from frame to frame and only the train drawn over it, and the
// map is, texel for texel, the one drawn whole; also in the frame after a
// house is carried off, and once the kept map is made again without it.
#include "game/GameFacadeFixture.h"

#include "core/CGLESFrameBuffer.h"
#include "core/CGLESSaveRestoreFrameBuffer.h"
#include "game/structures/GameAppStructureNode.h"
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

    // The depths of the renderer's shadow map as the last frame left it.
    static std::vector<GLuint> shadowDepths() {
        std::vector<GLuint> texels;
        CGLESFrameBuffer *map = renderer()->findFrameBuffer(eFBOType_shadowmap);
        if (map == nullptr) return texels;
        texels.resize((size_t)map->getWidth() * (size_t)map->getHeight());
        CGLESSaveRestoreFrameBuffer scope(map);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glReadPixels(0, 0, map->getWidth(), map->getHeight(), GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, texels.data());
        return texels;
    }

    // How many texels of the last frame's map differ from the map drawn
    // whole at once, from a new frame buffer, for the same world and view.
    static size_t texelsApartFromWhole(const std::string &what) {
        const std::vector<GLuint> framed = shadowDepths();
        GameAppIF::WorldLock lock;
        renderer()->disposeFrameBuffer(eFBOType_shadowmap);
        renderer()->drawShadowMap(world());
        EXPECT_EQ(renderer()->getKeptShadowCasterCount(), 0) << what;
        const std::vector<GLuint> whole = shadowDepths();
        EXPECT_FALSE(whole.empty()) << what;
        EXPECT_EQ(framed.size(), whole.size()) << what;
        size_t apart = 0;
        for (size_t i = 0; i < framed.size() && i < whole.size(); i++) apart += framed[i] != whole[i] ? 1 : 0;
        return apart;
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
    EXPECT_EQ(texelsApartFromWhole("train running"), 0u);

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
    runFrames(1);
    EXPECT_EQ(renderer()->getKeptShadowCasterCount(), 0);
    EXPECT_EQ(texelsApartFromWhole("the frame the house moved"), 0u);

    runFrames(calm);
    EXPECT_EQ(renderer()->getKeptShadowCasterCount(), kept);
    EXPECT_EQ(texelsApartFromWhole("kept again"), 0u);
    readTargetPicture("kept_shadow_map_house_moved");
}

} // namespace kept_shadow_map_gl_test
