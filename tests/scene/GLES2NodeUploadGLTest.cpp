// What a node's drawing sends to the program: nothing that the program already
// holds, and never a value kept from another node, another program or another
// frame buffer.
#include "core/CGLESVertexBufferManager.h"
#include "core/GLES2.h"
#include "core/GLES2Shader.h"
#include "core/GLES2ShaderManager.h"
#include "geometry/CGLESGeometry.h"
#include "scene/GLES2GeometryNode.h"
#include "scene/GLES2World.h"
#include "support/GLTestFixture.h"
#include "support/GLUniformCounter.h"
#include "scene/SceneDrawTestUtil.h"

#include <set>
#include <vector>

namespace {

constexpr int kUploadSize = 16;
// Pixels at the middle of the left and the right box.
constexpr int kLeftX = 4;
constexpr int kRightX = 12;
constexpr int kMiddleY = 8;

class GLES2NodeUploadGLTest : public GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        if (HasFatalFailure()) return;
        _world.initialize();
        _left = addBox(-0.5f, GLKVector3Make(1, 0, 0));
        _right = addBox(0.5f, GLKVector3Make(0, 1, 0));
        _world.update(nullptr, 0.016f);
        ASSERT_NE(_left->getVertexBuffer(), nullptr);
    }

    void TearDown() override {
        _world.deleteRootNode();
        CGLESGeometry::destroyAllGeometry();
        CGLESVertexBufferManager::PurgeReleasedVertexBuffers();
        GLTest::TearDown();
    }

    GLES2GeometryNode *addBox(float x, GLKVector3 colour) {
        auto *node = new GLES2GeometryNode(0, 1, false, 7, GLKVector3Make(x, 0, 0), GLKVector3Make(0.5f, 0.5f, 0.5f),
                                           colour, GLKVector2Make(1, 1), 1.0f, GLKQuaternionIdentity);
        node->setFrustumCullingDisabled(true);
        _world.addNode(node);
        return node;
    }

    static void clearTarget() {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }

    // Red, green and blue of one pixel of the bound frame buffer, each 0 or 1.
    static std::vector<int> colourAt(const GLTestTarget &target, int x, int y) {
        const std::vector<uint8_t> pixel = target.pixel(x, y);
        return {pixel[0] > 200, pixel[1] > 200, pixel[2] > 200};
    }

    GLES2World _world;
    GLES2GeometryNode *_left = nullptr;  // red
    GLES2GeometryNode *_right = nullptr; // green
};

const std::vector<int> kUploadRed = {1, 0, 0};
const std::vector<int> kGreen = {0, 1, 0};
const std::vector<int> kBlue = {0, 0, 1};

} // namespace

TEST_F(GLES2NodeUploadGLTest, RedrawingAnUnchangedNodeSendsNothingAndANewColourOnlyTheColour) {
    GLTestTarget target(kUploadSize, kUploadSize);
    ASSERT_TRUE(target.isComplete());
    beginFlatDrawing(false);
    GLES2Shader *shader = GLES2ShaderManager::GetShader(GLES2ShaderId::kGouraud);
    clearTarget();
    _left->drawGL(nullptr, GLKMatrix4Identity);

    GLUniformCounter counter;
    clearTarget();
    _left->drawGL(nullptr, GLKMatrix4Identity);
    EXPECT_EQ(counter.count(), 0u);
    EXPECT_EQ(colourAt(target, kLeftX, kMiddleY), kUploadRed);

    // A new colour is a new diffuse material: the colour and the diffuse member go out, nothing else.
    _left->setColor(0, 0, 1, 1);
    counter.reset();
    clearTarget();
    _left->drawGL(nullptr, GLKMatrix4Identity);
    std::set<GLint> expected;
    for (const char *name : {"u_color", "u_materialParam.diffuse"}) {
        if (shader->getUniformLocation(name) >= 0) expected.insert(shader->getUniformLocation(name));
    }
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(std::set<GLint>(counter.locations().begin(), counter.locations().end()), expected);
    EXPECT_EQ(counter.count(), expected.size());
    EXPECT_EQ(colourAt(target, kLeftX, kMiddleY), kBlue);
}

// The copy of what a program holds is per program, and frame buffers share it:
// each case draws the left box then the right one and must see both colours.
TEST_F(GLES2NodeUploadGLTest, EachNodeShowsItsOwnMaterialAcrossProgramsAndFrameBuffers) {
    GLES2 *gl = GLES2::getInstance();
    GLES2Shader *gouraud = GLES2ShaderManager::GetShader(GLES2ShaderId::kGouraud);
    GLES2Shader *phong = GLES2ShaderManager::GetShader(GLES2ShaderId::kPhong);
    ASSERT_NE(phong, nullptr);
    GLTestTarget first(kUploadSize, kUploadSize);
    GLTestTarget second(kUploadSize, kUploadSize);
    ASSERT_TRUE(first.isComplete() && second.isComplete());
    beginFlatDrawing(false);

    struct Case {
        const char *what;
        GLES2Shader *leftProgram;
        GLES2Shader *rightProgram;
        const GLTestTarget *rightTarget; // the right box is drawn into this one
        GLES2Shader *leftAgainProgram;   // when set, the left box is drawn once more with it
    } cases[] = {
        {"one program", gouraud, gouraud, &first, nullptr},
        {"right with another program", gouraud, phong, &first, nullptr},
        {"the same box again with another program", gouraud, gouraud, &first, phong},
        {"back to the first program", phong, gouraud, &first, nullptr},
        {"right into another frame buffer", gouraud, gouraud, &second, nullptr},
        {"both again after the frame buffer change", gouraud, gouraud, &first, nullptr},
    };
    for (const Case &c : cases) {
        first.bind();
        clearTarget();
        second.bind();
        clearTarget();
        first.bind();
        ASSERT_TRUE(gl->useShader(c.leftProgram));
        _left->drawGL(nullptr, GLKMatrix4Identity);
        if (c.leftAgainProgram) {
            ASSERT_TRUE(gl->useShader(c.leftAgainProgram));
            _left->drawGL(nullptr, GLKMatrix4Identity);
        }
        c.rightTarget->bind();
        ASSERT_TRUE(gl->useShader(c.rightProgram));
        _right->drawGL(nullptr, GLKMatrix4Identity);

        EXPECT_EQ(colourAt(first, kLeftX, kMiddleY), kUploadRed) << c.what;
        EXPECT_EQ(colourAt(*c.rightTarget, kRightX, kMiddleY), kGreen) << c.what;
        if (c.rightTarget != &first) {
            EXPECT_EQ(colourAt(first, kRightX, kMiddleY), (std::vector<int>{0, 0, 0})) << c.what;
        }
    }
}
