/*
 * Checks a rag doll whose body parts can be drawn as loaded models instead of plain boxes. The
 * model documents are written into a scratch folder, set on a part by path, and judged in two
 * ways: by the sizes and scales the part reports, and by whether the part leaves any light in the
 * centre of a small off-screen picture. One test builds a whole doll with its tables filled in
 * before it joins the world; the others use a single part that is already in the world when its
 * model or view changes.
 */
#include "toys/ToysTestUtil.h"

#include "core/GLES2.h"
#include "core/GLES2ShaderManager.h"
#include "formats/GLModelCache.h"
#include "support/ColladaFixtures.h"
#include "support/ScratchFolder.h"
#include "toys/BPBlockModelRagDoll.h"

#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace {

const GLKVector3 kModelCloth = {{0.2f, 0.3f, 0.8f}};

void modelExpectVector(GLKVector3 actual, GLKVector3 expected, const std::string &what, float tolerance = 1e-4f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

using Part = BPBlockModelRagDoll::ModelBodyPartBlock;

} // namespace

class BPBlockModelRagDollGLTest : public ToysGLTest {
protected:
    // The model cache is reached through a static call, so nothing in the fixture would empty it
    // by itself. It is emptied while what the base class set up still stands.
    void TearDown() override {
        GLModelCache::destroyAllModels();
        ToysGLTest::TearDown();
    }

    // Draws the node alone, seen from +z, and answers the pixel at the
    // picture's centre (where the node's centre is).
    std::vector<uint8_t> centrePixel(GLES2Node *node, const char *picture = nullptr) {
        constexpr int kSize = 64;
        GLTestTarget target(kSize, kSize);
        // The EXPECT forms are needed here: a failing ASSERT returns without a value, which does
        // not compile in a function that answers one.
        EXPECT_TRUE(target.isComplete());
        target.bind();
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        GLES2 *gl = GLES2::getInstance();
        EXPECT_TRUE(gl->useShader(GLES2ShaderManager::GetShader(GLES2ShaderId::kGouraud)));
        // The camera set below is not the renderer's, so culling against the renderer's view could
        // drop a node that this picture should show.
        node->setFrustumCullingDisabled(true);
        _world->ensureDefaultLight(true);
        gl->glEnable(GL_LIGHTING);
        const GLKVector3 c = node->getPosition();
        gl->perspective(45, 1, 0.1f, 100);
        // From 6 away, 45 degrees span about 5 units of height, so a part of unit size covers the
        // centre pixel.
        gl->lookAt(c.x, c.y, c.z + 6, c.x, c.y, c.z, 0, 1, 0);
        gl->loadIdentity(GLES2::MatrixModel);
        node->drawGL(_renderer.get(), GLKMatrix4Identity);
        glDisable(GL_DEPTH_TEST);
        if (picture != nullptr) {
            writePicture(picture, kSize);
        }
        return target.pixel(kSize / 2, kSize / 2);
    }

    // The background is cleared to black, so a sum of the three channels above 30 (of 765) means
    // that something lit was drawn there.
    static bool drawn(const std::vector<uint8_t> &pixel) { return pixel[0] + pixel[1] + pixel[2] > 30; }

    ScratchFolder _folder;
};

TEST_F(BPBlockModelRagDollGLTest, TablesAndSizeOverride) {
    const std::string hipsModel = _folder.write("hips.dae", ColladaFixtures::plainBox(1, 1, 1));
    auto *doll = new BPBlockModelRagDoll(true, 1, 1, {{0, hipsModel}, {3, hipsModel}}, nullptr, vec(0, 4.25f, 0),
                                         vec(0, 7.5f, 0), kModelCloth, 0.0f);
    // A null path takes the entry out of the table again. The tables are changed before the doll
    // is added, because its parts are built from them after that.
    doll->setPartModelPath(3, nullptr);
    EXPECT_EQ(doll->getPartModelPath(3), nullptr);
    EXPECT_STREQ(doll->getPartModelPath(0), hipsModel.c_str());
    doll->setPartSizeOverride(0, vec(4, 1, 1.5f));
    _world->addNode(doll);
    run(2);
    auto *hips = dynamic_cast<Part *>(doll->getPart(0));
    ASSERT_NE(hips, nullptr);
    modelExpectVector(hips->getBlockSize(), vec(4, 1, 1.5f), "hips size");
    // The legs hang from the chest's width, as on the plain doll.
    // (Two frames of physics have let it settle a little.)
    modelExpectVector(doll->getPartPosition(9), vec(0.4375f, 4.25f - 0.5f - 0.625f, 0), "thigh +x", 0.06f);
    ASSERT_NE(doll->getJoint(8), nullptr);
    const float *frame = doll->getJoint(8)->getFrameParam().values;
    // The pivot does follow the overridden width: half of 4 less 0.375 is 1.625, where the plain
    // hips, 2 wide, give 1 - 0.375 = 0.625.
    modelExpectVector(vec(frame[0], frame[1], frame[2]), vec(1.625f, -0.625f, 0), "hip pivot");
    // The unit hips model stretched over the 4 x 1 x 1.5 box.
    ASSERT_NE(hips->getModelPath(), nullptr);
    modelExpectVector(hips->getModelBoxSize(), vec(1, 1, 1), "model box");
    modelExpectVector(hips->getModelScale(false), vec(4, 1, 1.5f), "hips model scale");
    // A part without a model entry is the plain box.
    auto *arm = dynamic_cast<Part *>(doll->getPart(3));
    ASSERT_NE(arm, nullptr);
    EXPECT_EQ(arm->getModelPath(), nullptr);
    modelExpectVector(arm->getBlockSize(), vec(0.5f, 1.25f, 0.5f), "upper arm");
    EXPECT_NE(doll->getStandSpring(), nullptr);
    run(30);
    EXPECT_GT(doll->getPartPosition(2).y, doll->getPartPosition(0).y + 2.5f);
}

TEST_F(BPBlockModelRagDollGLTest, ModelScales) {
    struct Case {
        const char *name;
        std::string document;
        GLKVector3 partSize;
        bool upAxisZ;
        GLKVector3 scale;
    };
    // The scale is the part's size divided by the model's box, axis by axis: (1, 2, 3) over (2, 4,
    // 1) gives (0.5, 0.5, 3). For the Z-up model the second and third extents change places, so a
    // unit part over (2, 1, 3) gives (1/2, 1/3, 1/1). An extent of 0 gives the scale 1 instead of
    // a division by zero.
    const Case cases[] = {
        {"Z-up box on a unit part", ColladaFixtures::box(2, 1, 3, "Z_UP"), vec(1, 1, 1), true, vec(0.5f, 1 / 3.0f, 1)},
        {"stretched Y-up box", ColladaFixtures::plainBox(2, 4, 1), vec(1, 2, 3), false, vec(0.5f, 0.5f, 3)},
        {"flat model", ColladaFixtures::plainBox(2, 1, 0), vec(1, 1, 1), false, vec(0.5f, 1, 1)},
    };
    int n = 0;
    for (const Case &c : cases) {
        // Cached models are dropped in TearDown, not between cases, so each case writes its
        // document under a new name.
        const std::string path = _folder.write("model" + std::to_string(n++) + ".dae", c.document);
        auto *part = new Part(0, vec(0, 3, 0), c.partSize, vec(1, 1, 1), -1, GLKVector2Make(1, 1));
        _world->addNode(part);
        run(1);
        part->setModelPath(path.c_str());
        ASSERT_NE(part->getModelPath(), nullptr) << c.name;
        const GLKVector3 scale = part->getModelScale(c.upAxisZ);
        modelExpectVector(scale, c.scale, c.name);
        EXPECT_TRUE(std::isfinite(scale.x) && std::isfinite(scale.y) && std::isfinite(scale.z)) << c.name;
        EXPECT_TRUE(drawn(centrePixel(part))) << c.name;
        _world->removeNode(part);
        run(1);
    }
}

TEST_F(BPBlockModelRagDollGLTest, MissingAndBrokenModels) {
    auto *part = new Part(0, vec(0, 3, 0), vec(1, 1, 1), vec(1, 1, 1), -1, GLKVector2Make(1, 1));
    part->setColor(1, 1, 1, 1);
    _world->addNode(part);
    run(1);
    _world->ensureDefaultLight(true);
    // No file there: the path is emptied and the box is drawn.
    part->setModelPath((_folder / "missing.dae").c_str());
    EXPECT_EQ(part->getModelPath(), nullptr);
    EXPECT_TRUE(drawn(centrePixel(part, "model_ragdoll_part_box.png")));
    // A file that does not load: nothing is drawn.
    const std::string broken = _folder.write("broken.dae", "<COLLADA><library_geometries>");
    // Unlike a missing file, an existing one keeps its path even when it cannot be loaded, and the
    // part does not fall back to the box.
    part->setModelPath(broken.c_str());
    EXPECT_STREQ(part->getModelPath(), broken.c_str());
    EXPECT_FALSE(drawn(centrePixel(part)));
}

TEST_F(BPBlockModelRagDollGLTest, FollowedHeadIsHiddenInTheFirstPersonViews) {
    auto *head = new Part(0, vec(0, 3, 0), vec(1, 1, 1), vec(1, 1, 1), -1, GLKVector2Make(1, 1));
    // A part made outside a doll gets no index from one, so the test gives it the head's, 2.
    head->setPartIndex(2);
    _world->addNode(head);
    run(1);
    _world->ensureDefaultLight(true);
    GLES2Node::setCameraTargetNode(head);
    struct Case {
        GLES2ViewType view;
        bool drawn;
    };
    // centrePixel sets the same kind of camera for each case, so the picture can differ only
    // through the renderer's view type. Ending on a cab view shows that the head is hidden again
    // after it was drawn.
    for (const Case &c : {Case{GLES2ViewType::kCabFront, false}, Case{GLES2ViewType::kFrontChase, true},
                          Case{GLES2ViewType::kChase, true}, Case{GLES2ViewType::kCabLeft, false}}) {
        _renderer->setViewType(c.view);
        EXPECT_EQ(drawn(centrePixel(head)), c.drawn) << "view " << static_cast<int>(c.view);
    }
    // The camera target is static and would otherwise still point at this head after the test.
    GLES2Node::setCameraTargetNode(nullptr);
    _renderer->setViewType(GLES2ViewType::kOverview);
}
