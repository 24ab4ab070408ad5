// Which nodes the water reflection leaves out: those whose mirror image falls
// where the ground stands above the water, found from the terrain's heights.
#include "game/GameFacadeFixture.h"
#include "game/TerrainTestUtil.h"

#include "game/GameAppBPRenderer.h"
#include "game/GameAppTerrainNode.h"
#include "game/GameAppVTFTerrainNode.h"
#include "physics/BPModelBody.h"
#include "scene/GLES2Node.h"
#include "support/ColladaFixtures.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace water_reflection_cull_gl_test {

using namespace gamefacadetest;

namespace {

using terraintest::writeHeightPng;

// Height values: 0 lies 10 under the water (at -1), 50 just under the mirror
// plane y = 0 yet above the waves, 255 well above it.
constexpr int kPond = 0;
constexpr int kShore = 50;
constexpr int kHill = 255;

// A node that is nothing but its world box.
class BoxNode : public GLES2Node {
public:
    BoxNode(GLKVector3 centre, GLKVector3 size) : _centre(centre), _size(size) {}
    bool getWorldBounds(GLKVector3 *centre, GLKVector3 *size, const GLKMatrix4 *) const override {
        *centre = _centre;
        *size = _size;
        return true;
    }

private:
    GLKVector3 _centre, _size;
};

class WaterReflectionCull : public terraintest::VtfTerrainFacadeTest {
protected:
    // The terrain's 256 x 256 heights from value(column, row); row 0 lies at
    // the largest z, column 0 at the smallest x.
    void loadHeights(const char *name, const std::function<int(int, int)> &value) {
        const std::string path = writeHeightPng(_scratch, name, 256, value);
        ASSERT_TRUE(terrain()->loadHeightImage(path.c_str()));
        for (int i = 0; i < 2; i++) {
            frameAfter(0.02);
        }
    }

    // A pond in the quadrant of negative x and z, shore around it.
    void loadPond() {
        loadHeights("pond.png", [](int column, int row) { return column < 128 && row >= 128 ? kPond : kShore; });
    }

    // The camera looks down on the middle from (0, 120, 120); the mirrored
    // camera looks up at it from under the plane y = 0, as the reflection
    // pass sets it.
    static bool prepare() {
        const GLKMatrix4 projection = GLKMatrix4MakePerspective(1.0f, 16.0f / 9.0f, 0.1f, 1000.0f);
        const GLKMatrix4 view = GLKMatrix4MakeLookAt(0, 120, 120, 0, 0, 0, 0, 1, 0);
        const GLKMatrix4 mirrored = GLKMatrix4MakeLookAt(0, -120, 120, 0, 0, 0, 0, 1, 0);
        return renderer()->prepareReflectionCulling(world(), GLKMatrix4Multiply(projection, view),
                                                    GLKMatrix4Multiply(projection, mirrored),
                                                    GLKVector2Make(1280.0f, 720.0f));
    }

    ScratchFolder _scratch;
};

} // namespace

TEST_F(WaterReflectionCull, TheGroundBelowTheWaterIsFoundByPlace) {
    loadPond();
    const float level = -0.5f;
    struct Case {
        const char *name;
        GLKVector4 rect; // x0, z0, x1, z1
        bool below;
    };
    const Case cases[] = {
        {"over the pond", GLKVector4Make(-100, -100, -50, -50), true},
        {"over the shore across from it", GLKVector4Make(50, 50, 100, 100), false},
        {"a mesh cell beside the pond", GLKVector4Make(2, -60, 4, -40), true},
        {"the shore beside the pond, out of reach", GLKVector4Make(30, -60, 40, -40), false},
        {"beyond the terrain", GLKVector4Make(200, 200, 250, 250), false},
        {"around the whole terrain", GLKVector4Make(-400, -400, 400, 400), true},
        {"not a number", GLKVector4Make(NAN, -100, -50, -50), true},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(terrain()->hasGroundBelowLevelWithin(level, c.rect), c.below) << c.name;
    }
    // While the ground is edited its heights are not known here.
    renderer()->setEditMode(true);
    terrain()->setEditMode(2);
    EXPECT_TRUE(terrain()->hasGroundBelowLevelWithin(level, cases[1].rect)) << "while editing";
    terrain()->setEditMode(0);
    renderer()->setEditMode(false);
}

TEST_F(WaterReflectionCull, TheGroundAboveALevelIsBoxed) {
    // A hill in the quadrant of positive x and z.
    loadHeights("hill.png", [](int column, int row) { return column >= 128 && row < 128 ? kHill : kShore; });
    GLKVector3 centre, size;
    ASSERT_TRUE(terrain()->getGroundAboveLevelBox(0.0f, centre, size));
    EXPECT_GT(centre.x - size.x * 0.5f, -10.0f) << "not much short of x = 0";
    EXPECT_LT(centre.x - size.x * 0.5f, 0.0f);
    EXPECT_GT(centre.z - size.z * 0.5f, -10.0f) << "not much short of z = 0";
    EXPECT_GE(centre.x + size.x * 0.5f, 150.0f);
    EXPECT_NEAR(centre.y - size.y * 0.5f, 0.0f, 1e-4) << "from the level";
    EXPECT_GT(centre.y + size.y * 0.5f, 30.0f) << "up to the hill top";
    ASSERT_TRUE(terrain()->getGroundAboveLevelBox(100.0f, centre, size));
    EXPECT_EQ(size.x, 0.0f) << "nothing stands that high";
}

TEST_F(WaterReflectionCull, ANodeShowsInTheReflectionOnlyWhereItsImageMeetsWater) {
    loadPond();
    ASSERT_TRUE(prepare());
    struct Case {
        const char *name;
        GLKVector3 centre, size;
        bool shown;
    };
    // The water reads the mirrored picture upside down at its own pixels: a
    // node's mirror image lies just nearer the camera than its foot, so it
    // shows in water that lies there.
    const Case cases[] = {
        {"a house near the camera on the pond's side", GLKVector3Make(-50, 4, 50), GLKVector3Make(8, 8, 8), false},
        {"a tall tree near the camera on the pond's side", GLKVector3Make(-30, 10, 40), GLKVector3Make(4, 20, 4),
         false},
        {"a house near the camera on the other side", GLKVector3Make(60, 4, 50), GLKVector3Make(8, 8, 8), false},
        {"a house in the pond", GLKVector3Make(-60, 4, -60), GLKVector3Make(8, 8, 8), true},
        {"a tall tree across the pond from the camera", GLKVector3Make(-60, 10, -130), GLKVector3Make(4, 20, 4),
         true},
        {"a long track across the middle", GLKVector3Make(0, 1, 0), GLKVector3Make(200, 2, 40), true},
    };
    for (const Case &c : cases) {
        BoxNode node(c.centre, c.size);
        EXPECT_EQ(renderer()->isNodeReflectionShown(&node), c.shown) << c.name;
    }
    // A node drawn beyond its bounds is always drawn.
    BoxNode unbounded(cases[2].centre, cases[2].size);
    unbounded.setFrustumCullingDisabled(true);
    EXPECT_TRUE(renderer()->isNodeReflectionShown(&unbounded));
}

// A model stands on its base and is drawn about its position: the
// reflection judges it by the box it is drawn in.
TEST_F(WaterReflectionCull, AModelIsJudgedByTheBoxItIsDrawnIn) {
    loadPond();
    ASSERT_TRUE(prepare());
    struct Case {
        const char *name;
        GLKVector3 size;
        GLKVector3 base; // where the middle of its bottom stands
    };
    // Both stand on the shore just nearer the camera than the pond: the
    // water there shows the part of their image next to their foot.
    const Case cases[] = {
        {"a tall house on the near shore", GLKVector3Make(10, 30, 10), GLKVector3Make(-60, 0, 12)},
        {"a tree on the near shore", GLKVector3Make(10, 16, 10), GLKVector3Make(-30, 0, 15)},
    };
    int file = 0;
    for (const Case &c : cases) {
        const std::string path = _scratch.write("model" + std::to_string(file++) + ".dae",
                                                ColladaFixtures::box(c.size.x, c.size.y, c.size.z));
        BPModelBody model(path.c_str(), 2, GLKVector3Make(0, 0, 0), GLKVector3Make(0, 0, 0), 0.0f);
        model.setPosition(c.base.x, c.base.y + c.size.y * 0.5f, c.base.z);
        EXPECT_TRUE(renderer()->isNodeReflectionShown(&model)) << c.name;
    }
}

TEST_F(WaterReflectionCull, TheTerrainShowsInTheReflectionWhereItRisesBesideTheWater) {
    struct Case {
        const char *name;
        std::function<int(int, int)> heights;
        bool shown;
    };
    const Case cases[] = {
        {"no ground above the mirror plane",
         [](int column, int row) { return column < 128 && row >= 128 ? kPond : kShore; }, false},
        {"a hill in the far corner from the pond",
         [](int column, int row) {
             return column < 128 && row >= 128 ? kPond : (column >= 192 && row < 64 ? kHill : kShore);
         },
         false},
        {"a hill beside the pond",
         [](int column, int row) {
             return column < 128 && row >= 128 ? kPond : (column < 128 && row >= 64 && row < 128 ? kHill : kShore);
         },
         true},
    };
    for (const Case &c : cases) {
        loadHeights((std::string(c.name) + ".png").c_str(), c.heights);
        ASSERT_TRUE(prepare()) << c.name;
        EXPECT_EQ(renderer()->isNodeReflectionShown(terrain()), c.shown) << c.name;
    }
}

// Of the ground only the blocks that rise above the mirror plane and whose
// mirror image can meet the water go into the reflection: a hill beside the
// pond does, a hill across the terrain from it does not, and the shore under
// the plane has no block at all.
TEST_F(WaterReflectionCull, OnlyTheGroundBlocksBesideTheWaterGoIntoTheReflection) {
    loadHeights("two hills.png", [](int column, int row) {
        if (column < 128 && row >= 128) return kPond;
        if (column < 128 && row >= 64) return kHill;
        if (column >= 192 && row < 64) return kHill;
        return kShore;
    });
    ASSERT_TRUE(prepare());
    const std::vector<std::pair<GLKVector3, GLKVector3>> *blocks = nullptr;
    ASSERT_TRUE(terrain()->getReflectionBlocks(blocks));
    ASSERT_NE(blocks, nullptr);
    struct Count {
        const char *name;
        int above = 0;
        int shown = 0;
    };
    Count beside{"the hill beside the pond"}, across{"the hill across from it"}, shore{"the shore"};
    for (const auto &[centre, size] : *blocks) {
        Count *count = centre.x < -10 && centre.z > 10 && centre.z < 65    ? &beside
                       : centre.x > 85 && centre.z > 85                    ? &across
                       : centre.x > 30 && centre.x < 70 && centre.z < -30 ? &shore
                                                                          : nullptr;
        if (count == nullptr || size.x < 0.0f) continue;
        count->above++;
        if (renderer()->isBoxReflectionShown(centre, size)) count->shown++;
    }
    EXPECT_GT(beside.above, 0) << beside.name;
    EXPECT_GT(beside.shown, 0) << beside.name;
    EXPECT_GT(across.above, 0) << across.name;
    EXPECT_EQ(across.shown, 0) << across.name;
    EXPECT_EQ(shore.above, 0) << shore.name;
}

} // namespace water_reflection_cull_gl_test
