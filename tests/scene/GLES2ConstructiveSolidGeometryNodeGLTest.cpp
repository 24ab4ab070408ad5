#include "geometry/CGLESGeometry.h"
#include "core/CGLESVertexBufferManager.h"
#include "core/GLES2.h"
#include "scene/GLES2ConstructiveSolidGeometryNode.h"
#include "scene/GLES2GeometryNode.h"
#include "support/GLTestFixture.h"
#include "scene/SceneDrawTestUtil.h"

#include <string>
#include <vector>

namespace {

constexpr int kSize = 16;

class GLES2ConstructiveSolidGeometryNodeGLTest : public GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        _target = new GLTestTarget(kSize, kSize);
        ASSERT_TRUE(_target->isComplete());
        beginFlatDrawing(false);
        GLES2 *gl = GLES2::getInstance();
        gl->glEnable(GL_DEPTH_TEST);
        gl->glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
        glFrontFace(GL_CCW);
        glClearColor(0, 0, 0, 1);
        glClearStencil(0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    }
    void TearDown() override {
        delete _target;
        CGLESGeometry::destroyAllGeometry();
        CGLESVertexBufferManager::PurgeReleasedVertexBuffers();
        GLTest::TearDown();
    }

    // A box node, set up and never culled.
    static GLES2GeometryNode *box(GLKVector3 position, GLKVector3 size, GLKVector3 colour) {
        auto *node = new GLES2GeometryNode(0, 1, false, 0, position, size, colour, GLKVector2Make(1, 1), 1.0f,
                                           GLKQuaternionIdentity);
        node->setupOnGLThread();
        node->setFrustumCullingDisabled(true);
        return node;
    }

    // A red slab with a green box pushed into its front face (a pocket that
    // does not reach the back).
    static GLES2ConstructiveSolidGeometryNode *slabWithPocket(uint32_t mode) {
        auto *csg = new GLES2ConstructiveSolidGeometryNode(mode);
        csg->addPositiveNode(box(GLKVector3Make(0, 0, 0), GLKVector3Make(1.6f, 1.6f, 1.0f), GLKVector3Make(1, 0, 0)));
        csg->addNegativeNode(
            box(GLKVector3Make(0, 0, 0.5f), GLKVector3Make(0.6f, 0.6f, 1.4f), GLKVector3Make(0, 1, 0)));
        return csg;
    }

    // Both passes as the renderer runs them: the stencil of the preparation
    // carries over, the depth of its hidden drawing does not.
    static void drawFrame(GLES2ConstructiveSolidGeometryNode *csg) {
        csg->drawGLWhenRendererAllows(nullptr, GLKMatrix4Identity);
        glClear(GL_DEPTH_BUFFER_BIT);
        csg->drawGL(nullptr, GLKMatrix4Identity);
    }

    enum Colour { Black, Red, Green, Other };
    Colour colourAt(int x, int y) const {
        std::vector<uint8_t> p = _target->pixel(x, y);
        bool r = p[0] > 200, g = p[1] > 200, dark = p[0] < 40 && p[1] < 40 && p[2] < 40;
        if (dark) {
            return Black;
        }
        if (r && p[1] < 40) {
            return Red;
        }
        if (g && p[0] < 40) {
            return Green;
        }
        return Other;
    }

    GLTestTarget *_target = nullptr;
};

} // namespace

TEST_F(GLES2ConstructiveSolidGeometryNodeGLTest, OperandsEnterOnlyThroughTheirLists) {
    GLES2ConstructiveSolidGeometryNode csg(0);
    GLES2Node *plain = new GLES2Node();
    EXPECT_FALSE(csg.addChild(plain));
    EXPECT_TRUE(csg.getChildren().empty());
    csg.addPositiveNode(nullptr);
    csg.addNegativeNode(nullptr);
    EXPECT_TRUE(csg.getPositiveNodes().empty());
    csg.addPositiveNode(plain);
    EXPECT_EQ(csg.getChildren(), std::vector<GLES2Node *>{plain});
    EXPECT_EQ(csg.getPositiveNodes(), std::vector<GLES2Node *>{plain});
    EXPECT_EQ(plain->getParent(), &csg);
    // An operand that already has a parent is refused (it would not be owned).
    GLES2ConstructiveSolidGeometryNode other(0);
    other.addNegativeNode(plain);
    EXPECT_TRUE(other.getNegativeNodes().empty());
}

TEST_F(GLES2ConstructiveSolidGeometryNodeGLTest, ABoxCutOutOfAnotherShowsTheHole) {
    struct Case {
        uint32_t mode;
        Colour centre; // inside the pocket
        Colour slab;   // on the slab beside the pocket
    };
    // Mode 0 closes the cut with the pocket's inner faces, mode 1 leaves it
    // open, mode 2 draws nothing.
    const Case cases[] = {{0, Green, Red}, {1, Black, Red}, {2, Black, Black}};
    for (const Case &c : cases) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        GLES2ConstructiveSolidGeometryNode *csg = slabWithPocket(c.mode);
        drawFrame(csg);
        EXPECT_EQ(colourAt(kSize / 2, kSize / 2), c.centre) << "mode " << c.mode;
        EXPECT_EQ(colourAt(2, kSize / 2), c.slab) << "mode " << c.mode;
        EXPECT_EQ(colourAt(kSize / 2, 13), c.slab) << "mode " << c.mode;
        EXPECT_EQ(colourAt(0, 0), Black) << "mode " << c.mode;

        // Both passes leave the stencil test off and the winding counter-clockwise.
        EXPECT_FALSE(glIsEnabled(GL_STENCIL_TEST));
        GLint winding = 0;
        glGetIntegerv(GL_FRONT_FACE, &winding);
        EXPECT_EQ(winding, GL_CCW);
        GLboolean mask[4] = {GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE};
        glGetBooleanv(GL_COLOR_WRITEMASK, mask);
        EXPECT_TRUE(mask[0] && mask[1] && mask[2] && mask[3]);
        EXPECT_TRUE(GLES2::getInstance()->glIsEnabled(GL_DEPTH_TEST));
        delete csg;
    }
}

TEST_F(GLES2ConstructiveSolidGeometryNodeGLTest, WithoutACutTheFirstListIsDrawnWhole) {
    GLES2ConstructiveSolidGeometryNode *csg = slabWithPocket(0);
    // The second box moved away: nothing is cut.
    csg->getNegativeNodes()[0]->setPosition(5, 5, 0);
    drawFrame(csg);
    EXPECT_EQ(colourAt(kSize / 2, kSize / 2), Red);
    EXPECT_EQ(colourAt(2, 2), Red);

    // An invisible node draws nothing in either pass.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    csg->setVisible(false);
    drawFrame(csg);
    EXPECT_EQ(colourAt(kSize / 2, kSize / 2), Black);
    delete csg;
}
