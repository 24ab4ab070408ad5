// What the water of the first sample mirrors, by picture: what stands in or
// by the pond is mirrored below its foot, upside down, and nowhere else.
#include "game/GameFacadeFixture.h"

#include "game/structures/GameAppStructureNode.h"
#include "physics/BPBlock.h"
#include "scene/GLES2Node.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace water_reflection_picture_gl_test {

using namespace gamefacadetest;

namespace {

// The water's surface height in the pictures of these tests.
constexpr float kWaterLevel = -1.0f;

class WaterReflectionPicture : public PlayPictureTest {
protected:
    WaterReflectionPicture() {
        _viewWidth = 640;
        _viewHeight = 360;
    }

    static std::string samplePath(const char *name) {
        return Platform::ResourceFolder() + "/sample/sample_data/" + name + ".tpe";
    }

    // The structure standing at (x, z) of the open layout, or null.
    static GameAppStructureNode *structureAt(float x, float z) {
        GameAppIF::WorldLock lock;
        for (GLES2Node *node : world()->getRootNode()->getChildren()) {
            auto *structure = dynamic_cast<GameAppStructureNode *>(node);
            const GLKVector3 p = node->getPosition();
            if (structure != nullptr && std::fabs(p.x - x) < 0.5f && std::fabs(p.z - z) < 0.5f) return structure;
        }
        return nullptr;
    }

    // The picture drawn once more with the node hidden.
    std::vector<uint8_t> withoutNode(GLES2Node *node, const std::string &name) {
        node->setVisible(false);
        for (int i = 0; i < 3; i++) frameAfter(0.0, true);
        std::vector<uint8_t> picture = readTargetPicture(name);
        node->setVisible(true);
        for (int i = 0; i < 3; i++) frameAfter(0.0, true);
        return picture;
    }

    // How many pixels of a 15 x 15 window around (x, y) differ by more than
    // 40 in a channel.
    size_t changedAround(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b, GLKVector2 at) const {
        size_t changed = 0;
        for (int y = (int)at.y - 7; y <= (int)at.y + 7; y++) {
            for (int x = (int)at.x - 7; x <= (int)at.x + 7; x++) {
                if (x < 0 || y < 0 || x >= _viewWidth || y >= _viewHeight) continue;
                const size_t i = ((size_t)y * (size_t)_viewWidth + (size_t)x) * 4;
                int worst = 0;
                for (int c = 0; c < 3; c++) worst = std::max(worst, std::abs((int)a[i + c] - (int)b[i + c]));
                if (worst > 40) changed++;
            }
        }
        return changed;
    }

    // A red block, standing still, 4 to 10 above the water at its foot, drawn.
    BPBlock *blockOver(GLKVector3 foot) {
        auto *block = new BPBlock(0, GLKVector3Make(foot.x, 6.0f, foot.z), GLKVector3Make(6, 6, 6),
                                  GLKVector3Make(1, 0, 0), 0.0f, GLKVector2Make(0, 0));
        {
            GameAppIF::WorldLock lock;
            world()->addNodeNow(block);
        }
        for (int i = 0; i < 3; i++) frameAfter(0.0, true);
        return block;
    }

    // The middle of the node's crown: three quarters up its height.
    static GLKVector3 crownOf(GLES2Node *node) {
        const GLKVector3 p = node->getPosition();
        return GLKVector3Make(p.x, p.y + node->getWorldBoundsSize().y * 0.25f, p.z);
    }
};

} // namespace

// The mirrored picture stands upright: read at the water's own pixels it
// would show the tree on the near bank upright in the pond above it, faded
// into the water and without a shadow. Its true mirror image lies on its own
// bank, under the ground.
TEST_F(WaterReflectionPicture, ATreeOnTheNearBankShowsNoUprightImageInThePond) {
    startRenderer();
    const std::vector<uint8_t> picture = playPicture(samplePath("round_01"), "WaterReflectionRound01");
    GameAppStructureNode *tree = structureAt(-58.0f, 8.0f);
    ASSERT_NE(tree, nullptr);
    const GLKVector3 crown = crownOf(tree);
    const GLKVector2 mirrored = drawnAt(GLKVector3Make(crown.x, -crown.y, crown.z));
    const GLKVector2 upsideDown = GLKVector2Make(mirrored.x, (float)_viewHeight - mirrored.y);
    const std::vector<uint8_t> without = withoutNode(tree, "WaterReflectionRound01WithoutBankTree");
    EXPECT_EQ(changedAround(picture, without, upsideDown), 0u)
        << "no image of the tree at (" << upsideDown.x << ", " << upsideDown.y << ")";
}

// A block standing in the pond is mirrored below its foot, upside down, and
// not above it.
TEST_F(WaterReflectionPicture, ABlockInThePondIsMirroredBelowItsFoot) {
    startRenderer();
    playPicture(samplePath("round_01"), "WaterReflectionRound01");
    // Where the picture's point (70, 110), inside the pond, meets the water.
    const GLKVector3 foot = groundAt(GLKVector2Make(70.0f, 110.0f), kWaterLevel);
    BPBlock *block = blockOver(foot);
    const std::vector<uint8_t> picture = readTargetPicture("WaterReflectionRound01BlockInPond");
    const GLKVector2 mirrored = drawnAt(GLKVector3Make(foot.x, -8.0f, foot.z));
    const GLKVector2 upsideDown = GLKVector2Make(mirrored.x, (float)_viewHeight - mirrored.y);
    const std::vector<uint8_t> without = withoutNode(block, "WaterReflectionRound01WithoutBlock");
    EXPECT_GT(changedAround(picture, without, mirrored), 100u)
        << "its mirror image at (" << mirrored.x << ", " << mirrored.y << ")";
    EXPECT_EQ(changedAround(picture, without, upsideDown), 0u)
        << "no image of it at (" << upsideDown.x << ", " << upsideDown.y << ")";
}

// Looked at straight down, the water still mirrors a block over it below
// itself, and not turned half round about the picture's middle.
TEST_F(WaterReflectionPicture, FromStraightAboveABlockOverThePondIsMirroredUnderItself) {
    startRenderer();
    playPicture(samplePath("round_01"), "WaterReflectionRound01");
    // The view from straight above is the editor's.
    ASSERT_TRUE(GameAppIF::appSetEditMode(true, false));
    settle();
    {
        GameAppIF::WorldLock lock;
        renderer()->setViewType(GLES2ViewType::kTop);
        ASSERT_EQ(renderer()->getViewType(), GLES2ViewType::kTop);
        renderer()->setPendingPanX(0.375f);
        renderer()->setPendingPanY(0.25f);
    }
    for (int i = 0; i < 4; i++) frameAfter(1.0 / 30.0, true);
    readTargetPicture("WaterReflectionRound01TopView");
    const GLKVector3 foot = groundAt(GLKVector2Make(280.0f, 150.0f), kWaterLevel);
    BPBlock *block = blockOver(foot);
    const std::vector<uint8_t> picture = readTargetPicture("WaterReflectionRound01TopViewBlockInPond");
    const GLKVector2 top = drawnAt(GLKVector3Make(foot.x, 9.0f, foot.z));
    const GLKVector2 corner = drawnAt(GLKVector3Make(foot.x + 3.0f, 9.0f, foot.z + 3.0f));
    const std::vector<uint8_t> without = withoutNode(block, "WaterReflectionRound01TopViewWithoutBlock");
    ASSERT_GT(changedAround(picture, without, top), 100u) << "the block is drawn at (" << top.x << ", " << top.y << ")";
    // The water's ripples move its image by a thirtieth of the picture at most.
    const float reach = std::max(std::fabs(corner.x - top.x), std::fabs(corner.y - top.y)) + (float)_viewWidth / 30.0f;
    size_t outside = 0;
    for (int y = 0; y < _viewHeight; y++) {
        for (int x = 0; x < _viewWidth; x++) {
            if (std::fabs((float)x - top.x) <= reach && std::fabs((float)y - top.y) <= reach) continue;
            const size_t i = ((size_t)y * (size_t)_viewWidth + (size_t)x) * 4;
            int worst = 0;
            for (int c = 0; c < 3; c++) worst = std::max(worst, std::abs((int)picture[i + c] - (int)without[i + c]));
            if (worst > 40) outside++;
        }
    }
    EXPECT_EQ(outside, 0u) << "the block's image lies beside it";
}

} // namespace water_reflection_picture_gl_test
