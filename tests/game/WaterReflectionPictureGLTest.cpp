// What the water of the first sample mirrors, by picture: what stands in or
// by the pond is mirrored below its foot, upside down, and nowhere else.
#include "game/GameFacadeFixture.h"

#include "game/GameAppStructureNode.h"
#include "physics/BPBlock.h"
#include "scene/GLES2Node.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace water_reflection_picture_gl_test {

using namespace gamefacadetest;

namespace {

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
    GLKVector3 foot;
    {
        GameAppIF::WorldLock lock;
        const GLES2RendererCamera camera = renderer()->getCamera();
        GLKMatrix4 projection, view;
        ASSERT_TRUE(renderer()->getProjectionMatrix(camera, projection));
        renderer()->getViewMatrix(camera, view);
        bool invertible = false;
        const GLKMatrix4 inverse = GLKMatrix4Invert(GLKMatrix4Multiply(projection, view), &invertible);
        ASSERT_TRUE(invertible);
        const float u = 70.0f / (float)_viewWidth * 2.0f - 1.0f, v = 1.0f - 110.0f / (float)_viewHeight * 2.0f;
        const GLKVector4 n = GLKMatrix4MultiplyVector4(inverse, GLKVector4Make(u, v, -1, 1));
        const GLKVector4 f = GLKMatrix4MultiplyVector4(inverse, GLKVector4Make(u, v, 1, 1));
        const GLKVector3 from = GLKVector3Make(n.x / n.w, n.y / n.w, n.z / n.w);
        const GLKVector3 to = GLKVector3Make(f.x / f.w, f.y / f.w, f.z / f.w);
        const float t = (-1.0f - from.y) / (to.y - from.y);
        foot = GLKVector3Lerp(from, to, t);
    }
    // A red block, standing still, 4 above the water to 10 above it.
    auto *block = new BPBlock(0, GLKVector3Make(foot.x, 6.0f, foot.z), GLKVector3Make(6, 6, 6),
                              GLKVector3Make(1, 0, 0), 0.0f, GLKVector2Make(0, 0));
    {
        GameAppIF::WorldLock lock;
        world()->addNodeNow(block);
    }
    for (int i = 0; i < 3; i++) frameAfter(0.0, true);
    const std::vector<uint8_t> picture = readTargetPicture("WaterReflectionRound01BlockInPond");
    const GLKVector2 mirrored = drawnAt(GLKVector3Make(foot.x, -8.0f, foot.z));
    const GLKVector2 upsideDown = GLKVector2Make(mirrored.x, (float)_viewHeight - mirrored.y);
    const std::vector<uint8_t> without = withoutNode(block, "WaterReflectionRound01WithoutBlock");
    EXPECT_GT(changedAround(picture, without, mirrored), 100u)
        << "its mirror image at (" << mirrored.x << ", " << mirrored.y << ")";
    EXPECT_EQ(changedAround(picture, without, upsideDown), 0u)
        << "no image of it at (" << upsideDown.x << ", " << upsideDown.y << ")";
}

} // namespace water_reflection_picture_gl_test
