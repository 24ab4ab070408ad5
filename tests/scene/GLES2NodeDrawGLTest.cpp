#include "core/CGLESTextureManager.h"
#include "core/CGLESVertexBuffer.h"
#include "core/CGLESVertexBufferManager.h"
#include "core/GLES2.h"
#include "scene/GLES2Node.h"
#include "scene/GLES2NodeMaterial.h"
#include "scene/GLES2NodeStencil.h"
#include "scene/GLES2NodeTexture.h"
#include "render/GLES2Renderer.h"
#include "core/GLES2Shader.h"
#include "scene/GLES2World.h"
#include "core/GLES2ShaderManager.h"
#include "support/GLTestFixture.h"
#include "core/PngImageUtil.h"
#include "support/ScratchFolder.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kDrawSize = 32;

class GLES2NodeDrawGLTest : public GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        GLES2 *gl = GLES2::getInstance();
        ASSERT_TRUE(gl->useShader(GLES2ShaderManager::GetShader(GLES2ShaderId::kGouraud)));
        _target = std::make_unique<GLTestTarget>(kDrawSize, kDrawSize);
        ASSERT_TRUE(_target->isComplete());
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        gl->ortho(-1, 1, -1, 1, -10, 10);
        gl->setViewMatrix(GLKMatrix4Identity);
        gl->loadIdentity(GLES2::MatrixModel);
    }

    void TearDown() override {
        for (const std::string &name : _buffers) {
            CGLESVertexBufferManager::ReleaseVertexBuffer(name);
        }
        CGLESVertexBufferManager::PurgeReleasedVertexBuffers();
        CGLESTextureManager::DeleteAllTextures();
        _target.reset();
        GLTest::TearDown();
    }

    // Two triangles facing +z covering [-s, s] in x and y.
    std::string makeQuad(float s) {
        std::string name =
            "GLES2NodeDrawGLTest_quad_" + std::to_string(_buffers.size()) + "_" + std::to_string((long)(s * 1000));
        CGLESVertexBuffer *buffer =
            CGLESVertexBufferManager::CreateVertexBuffer(name, CGLESVertexBuffer::FORMAT_CODE, false, 0);
        EXPECT_NE(buffer, nullptr);
        buffer->beginRange("01", GL_TRIANGLES);
        buffer->setNormal(0, 0, 1);
        const float corners[6][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, -1}, {1, 1}, {-1, 1}};
        for (const auto &c : corners) {
            buffer->setTexCoord((c[0] + 1) / 2, (c[1] + 1) / 2);
            buffer->addVertex(c[0] * s, c[1] * s, 0);
        }
        buffer->endRange();
        CGLESVertexBufferManager::GenerateVBO(buffer);
        _buffers.push_back(name);
        return name;
    }

    // The twelve triangles of a unit cube (corners +-0.5).
    std::string makeUnitCube() {
        std::string name = "GLES2NodeDrawGLTest_cube_" + std::to_string(_buffers.size());
        CGLESVertexBuffer *buffer =
            CGLESVertexBufferManager::CreateVertexBuffer(name, CGLESVertexBuffer::FORMAT_CODE, false, 0);
        buffer->beginRange("01", GL_TRIANGLES);
        for (int axis = 0; axis < 3; axis++) {
            for (float side : {-0.5f, 0.5f}) {
                float quad[4][3];
                const float uv[4][2] = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}};
                for (int k = 0; k < 4; k++) {
                    quad[k][axis] = side;
                    quad[k][(axis + 1) % 3] = uv[k][0];
                    quad[k][(axis + 2) % 3] = uv[k][1];
                }
                for (int k : {0, 1, 2, 0, 2, 3}) {
                    buffer->addVertex(quad[k][0], quad[k][1], quad[k][2]);
                }
            }
        }
        buffer->endRange();
        CGLESVertexBufferManager::GenerateVBO(buffer);
        _buffers.push_back(name);
        return name;
    }

    std::string writeTexture(unsigned char r, unsigned char g, unsigned char b) {
        std::vector<unsigned char> pixels;
        for (int i = 0; i < 4; i++) {
            pixels.insert(pixels.end(), {r, g, b});
        }
        std::string path = _scratch / ("tex_" + std::to_string(r) + "_" + std::to_string(g) + ".png");
        EXPECT_TRUE(PngImageUtil::WritePngFile(path.c_str(), pixels.data(), 2, 2, 3));
        return path;
    }

    // One directional light shining along -z (from the viewer) or along +z.
    void setLight(bool fromFront) {
        GLES2LightParameters light{};
        light._enabled = 1.0f;
        light._position[2] = fromFront ? 1.0f : -1.0f;
        for (int i = 0; i < 3; i++) {
            light._diffuse[i] = 0.6f;
            light._ambient[i] = 0.1f;
        }
        light._diffuse[3] = light._ambient[3] = light._specular[3] = 1.0f;
        light._constantAttenuation = 1.0f;
        GLES2::getInstance()->setLight(0, light);
        GLES2::getInstance()->setLightCount(1);
    }

    std::vector<uint8_t> centrePixel() { return _target->pixel(kDrawSize / 2, kDrawSize / 2); }

    std::unique_ptr<GLTestTarget> _target;
    std::vector<std::string> _buffers;
    ScratchFolder _scratch;
};

GLES2Node *texturedNode(const std::string &buffer, const std::string &texture) {
    auto *node = new GLES2Node();
    node->setVertexBufferName(buffer.c_str());
    node->setFrustumCullingDisabled(true);
    node->setColor(0.5f, 0.5f, 0.5f, 1.0f);
    node->addTextureName(0, texture.c_str());
    return node;
}

} // namespace

TEST_F(GLES2NodeDrawGLTest, NodeWithMaterialAndTextureIsDrawnLit) {
    std::string quad = makeQuad(0.8f);
    std::string red = writeTexture(255, 0, 0);
    GLES2Node *node = texturedNode(quad, red);

    setLight(true);
    node->drawGL(nullptr, GLKMatrix4Identity);
    auto lit = centrePixel();
    // Red texture under a white light: the node's grey (0.5) times the red
    // texel, lit once by ambient 0.1 and diffuse 0.6 head-on (0.35); green
    // and blue even.
    EXPECT_NEAR(lit[0], 89, 3);
    EXPECT_GT(lit[0], lit[1] + 50);
    EXPECT_NEAR(lit[1], lit[2], 3);
    ASSERT_NE(node->getNodeTexture(), nullptr); // made from the pending name on the first draw
    EXPECT_EQ(node->getNodeTexture()->getTextureName(0), red);

    // The same node with the light behind it is much darker.
    glClear(GL_COLOR_BUFFER_BIT);
    setLight(false);
    node->drawGL(nullptr, GLKMatrix4Identity);
    auto unlit = centrePixel();
    EXPECT_LT(unlit[0] + 60, lit[0]);

    // A green texture turns the lit colour green.
    glClear(GL_COLOR_BUFFER_BIT);
    setLight(true);
    std::string green = writeTexture(0, 255, 0);
    GLES2Node *other = texturedNode(quad, green);
    other->drawGL(nullptr, GLKMatrix4Identity);
    auto greenLit = centrePixel();
    EXPECT_GT(greenLit[1], greenLit[0] + 50);

    // Outside the quad nothing was drawn.
    auto corner = _target->pixel(0, 0);
    EXPECT_EQ(corner[0], 0);
    delete node;
    delete other;
}

TEST_F(GLES2NodeDrawGLTest, InvisibleOrCulledNodesDrawNothing) {
    std::string quad = makeQuad(0.8f);
    setLight(true);
    GLES2Node node;
    node.setVertexBufferName(quad.c_str());
    node.setColorRGB(1, 1, 1);

    node.setVisible(false);
    node.setFrustumCullingDisabled(true);
    node.drawGL(nullptr, GLKMatrix4Identity);
    EXPECT_EQ(centrePixel()[0], 0);

    // Visible but with no renderer to test the view against: culled.
    node.setVisible(true);
    node.setFrustumCullingDisabled(false);
    node.drawGL(nullptr, GLKMatrix4Identity);
    EXPECT_EQ(centrePixel()[0], 0);

    // Draw-when-allowed: the base renderer never allows it.
    GLES2Renderer renderer;
    node.setFrustumCullingDisabled(true);
    node.drawGLWhenRendererAllows(&renderer, GLKMatrix4Identity);
    EXPECT_EQ(centrePixel()[0], 0);

    node.drawGL(&renderer, GLKMatrix4Identity);
    EXPECT_GT(centrePixel()[0], 100);
}

TEST_F(GLES2NodeDrawGLTest, WireframeDrawsOnlyTheTriangleEdges) {
    std::string quad = makeQuad(0.8f);
    setLight(true);
    GLES2Node node;
    node.setVertexBufferName(quad.c_str());
    node.setFrustumCullingDisabled(true);
    node.setColorRGB(1, 1, 1);
    node.drawWireframe(nullptr, GLKMatrix4Identity);
    std::vector<uint8_t> pixels = readPixels(0, 0, kDrawSize, kDrawSize);
    int lit = 0;
    for (size_t i = 0; i < pixels.size(); i += 4) {
        lit += pixels[i] > 100 ? 1 : 0;
    }
    EXPECT_GT(lit, 4 * 20);                                      // the outline and the diagonal
    EXPECT_LT(lit, kDrawSize * kDrawSize / 3);                           // not the filled quad
    EXPECT_EQ(_target->pixel(10, 20)[0], 0);                     // inside a triangle, off the edges
    EXPECT_TRUE(GLES2::getInstance()->glIsEnabled(GL_LIGHTING)); // lighting back on afterwards
}

TEST_F(GLES2NodeDrawGLTest, ChildrenAreDrawnBeforeTheParentMatrix) {
    // Children's positions are in the same frame as their parent's: the
    // parent's own matrix is not applied to its children's meshes.
    std::string quad = makeQuad(0.2f);
    setLight(true);
    GLES2World world;
    world.initialize();
    auto *parent = new GLES2Node();
    auto *child = new GLES2Node();
    for (GLES2Node *n : {parent, child}) {
        n->setVertexBufferName(quad.c_str());
        n->setFrustumCullingDisabled(true);
        n->setColorRGB(1, 1, 1);
    }
    world.getRootNode()->addChild(parent);
    parent->addChild(child);
    child->setPosition(-0.5f, 0, 0);
    parent->setPosition(0.5f, 0, 0); // moves the child to the origin
    parent->setScale(0.5f);
    ASSERT_NEAR(child->getPosition().x, 0.0f, 1e-6f);

    // Sorted drawing: the world draws every node itself, the parent only its own mesh.
    world.setSortedDrawEnabled(true);
    parent->drawGL(nullptr, GLKMatrix4Identity);
    EXPECT_EQ(centrePixel()[0], 0);
    EXPECT_GT(_target->pixel(24, 16)[0], 100); // the parent at x = 0.5

    // Tree drawing: the child appears at the origin, unscaled and unmoved by its parent.
    glClear(GL_COLOR_BUFFER_BIT);
    world.setSortedDrawEnabled(false);
    parent->drawGL(nullptr, GLKMatrix4Identity);
    EXPECT_GT(centrePixel()[0], 100);
    EXPECT_GT(_target->pixel(16 + 2, 16)[0], 100); // child half-size 0.2 reaches 3 pixels
}

TEST_F(GLES2NodeDrawGLTest, BeginAndEndDrawRestoreTheGLState) {
    GLES2 *gl = GLES2::getInstance();
    GLES2MaterialParameters before = gl->getMaterial();
    GLES2Object object;
    object.setMaterial(new GLES2NodeMaterial(0.1f, 0.2f, 0.3f, 1.0f));
    object.beginDraw();
    EXPECT_FLOAT_EQ(gl->getMaterial()._diffuse[1], 0.2f);
    object.endDraw();
    GLES2MaterialParameters after = gl->getMaterial();
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(after._diffuse[i], before._diffuse[i]);
        EXPECT_EQ(after._ambient[i], before._ambient[i]);
    }

    // Stencil: applied while drawing, put back afterwards.
    auto *stencil = new GLES2NodeStencil(GL_EQUAL, 1);
    object.setStencil(stencil);
    gl->setStencilWriteMask(0xFF);
    object.beginDraw(); // disabled stencil: left alone
    EXPECT_FALSE(glIsEnabled(GL_STENCIL_TEST));
    object.endDraw();
    stencil->setEnabled(true);
    object.beginDraw();
    EXPECT_TRUE(glIsEnabled(GL_STENCIL_TEST));
    GLint mask = -1, func = 0;
    glGetIntegerv(GL_STENCIL_WRITEMASK, &mask);
    glGetIntegerv(GL_STENCIL_FUNC, &func);
    EXPECT_EQ(mask, 0);
    EXPECT_EQ(func, GL_EQUAL);
    object.endDraw();
    EXPECT_FALSE(glIsEnabled(GL_STENCIL_TEST));
    glGetIntegerv(GL_STENCIL_WRITEMASK, &mask);
    EXPECT_EQ(mask, 0xFF);

    // With the stencil switch off, nothing touches the stencil state.
    GLES2NodeStencil::setStencilEnabled(false);
    stencil->apply();
    object.beginDraw();
    EXPECT_FALSE(glIsEnabled(GL_STENCIL_TEST));
    object.endDraw();
    GLES2NodeStencil::setStencilEnabled(true);

    // The state put back is the one GLES2 remembers: the draw asks GL for
    // none (a mask set behind its back is not seen).
    gl->setStencilWriteMask(0x0F);
    gl->glDisable(GL_STENCIL_TEST);
    glStencilMask(0xF0);
    object.beginDraw();
    object.endDraw();
    glGetIntegerv(GL_STENCIL_WRITEMASK, &mask);
    EXPECT_EQ(mask, 0x0F);
    gl->setStencilWriteMask(0xFF);
}

TEST_F(GLES2NodeDrawGLTest, PendingTextureNamesAndShaderSwitching) {
    GLES2 *gl = GLES2::getInstance();
    GLES2Object onlySecondIndex;
    onlySecondIndex.addTextureName(1, "ignored.png");
    onlySecondIndex.beginDraw();
    onlySecondIndex.endDraw();
    EXPECT_EQ(onlySecondIndex.getNodeTexture(), nullptr);

    GLES2Object named;
    named.addTextureName(0, "first.png", "second.png");
    named.addTextureName(0, "renamed.png"); // keeps the second name
    named.beginDraw();
    named.endDraw();
    ASSERT_NE(named.getNodeTexture(), nullptr);
    EXPECT_EQ(named.getNodeTexture()->getTextureName(0), "renamed.png");
    EXPECT_EQ(named.getNodeTexture()->getSecondTextureName(0), "second.png");

    // The highlight shader replaces the current one while drawing...
    GLES2Shader *normal = gl->getCurrentShader();
    ASSERT_NE(normal, nullptr);
    GLES2Object highlighted;
    highlighted.setHighlighted(true);
    highlighted.beginDraw();
    EXPECT_EQ(gl->getCurrentShaderId(), GLES2ShaderId::kFillColor);
    highlighted.endDraw();
    EXPECT_EQ(gl->getCurrentShader(), normal);

    // ...but never the shadow-map depth shader.
    ASSERT_TRUE(gl->useShader(GLES2ShaderManager::GetShader(GLES2ShaderId::kShadowDepth)));
    highlighted.beginDraw();
    EXPECT_EQ(gl->getCurrentShaderId(), GLES2ShaderId::kShadowDepth);
    highlighted.endDraw();
    EXPECT_EQ(gl->getCurrentShaderId(), GLES2ShaderId::kShadowDepth);
}

TEST_F(GLES2NodeDrawGLTest, SeveralTextureNamesAreBoundAsOneMultiTexture) {
    // Two names make one composite texture and a second list a second one;
    // the shader learns their units while the object draws; afterwards the
    // composite's entry is cleared and the second unit's entry is as before.
    GLES2 *gl = GLES2::getInstance();
    const int secondBefore = gl->getIntnum(8);
    GLES2Object object;
    object.setNodeTexture(
        new GLES2NodeTexture({writeTexture(255, 0, 0), writeTexture(0, 255, 0)}, {writeTexture(0, 0, 255)}, 2));
    gl->glColor4f(0.2f, 0.2f, 0.2f, 1.0f);
    object.beginDraw();
    float colour[4];
    gl->getColor(colour);
    EXPECT_EQ(colour[0], 1.0f); // not tinted by the earlier colour
    EXPECT_GE(gl->getIntnum(4), 1);
    EXPECT_GE(gl->getIntnum(8), 1);
    EXPECT_NE(gl->getIntnum(4), gl->getIntnum(8));
    object.endDraw();
    EXPECT_EQ(gl->getIntnum(4), -1);
    EXPECT_EQ(gl->getIntnum(8), secondBefore);
}

TEST_F(GLES2NodeDrawGLTest, BoundsAndPickingFromARealVertexBuffer) {
    std::string cube = makeUnitCube();
    GLES2Node node;
    ASSERT_TRUE(node.setVertexBufferName(cube.c_str()));
    ASSERT_NE(node.getVertexBuffer(), nullptr);
    node.setPosition(10, 0, 0);
    node.setScale(2.0f);
    node.setRotation(GLKQuaternionMakeWithAngleAndAxis((float)M_PI / 4.0f, 0, 1, 0));
    GLKVector3 centre, size;
    ASSERT_TRUE(node.getScaledBoundingBox(&centre, &size));
    EXPECT_NEAR(size.x, 2.0f, 1e-4f);
    EXPECT_NEAR(centre.x, 10.0f, 1e-4f);
    ASSERT_TRUE(node.getWorldBoundingBox(&centre, &size));
    EXPECT_NEAR(size.x, 2.0f * std::sqrt(2.0f), 1e-4f);
    EXPECT_NEAR(size.y, 2.0f, 1e-4f);

    GLES2Node origin;
    origin.setVertexBufferName(cube.c_str());
    GLKVector3 hit;
    float distance = 0.0f;
    ASSERT_TRUE(origin.intersectRay(&hit, &distance, GLKVector3Make(-10, 0, 0), GLKVector3Make(10, 0, 0)));
    EXPECT_NEAR(hit.x, -0.5f, 1e-4f);
    EXPECT_NEAR(distance, 9.5f, 1e-4f);
}

TEST_F(GLES2NodeDrawGLTest, SelectionBoxOnlyInEditMode) {
    // A node whose only mesh is its bounds: a box of size 1 at the origin.
    class BoundsOnlyNode : public GLES2Node {
    public:
        bool getBoundingBox(GLKVector3 *centre, GLKVector3 *size) const override {
            *centre = GLKVector3Make(0, 0, 0);
            *size = GLKVector3Make(1, 1, 1);
            return true;
        }
    };
    auto countGreen = [] {
        std::vector<uint8_t> pixels = readPixels(0, 0, kDrawSize, kDrawSize);
        int green = 0;
        for (size_t i = 0; i < pixels.size(); i += 4) {
            if (pixels[i + 1] > 200 && pixels[i] < 50 && pixels[i + 2] < 50) {
                green++;
            }
        }
        return green;
    };
    GLES2Renderer renderer;
    BoundsOnlyNode node;
    node.setFrustumCullingDisabled(true);
    node.setSelectable(true);
    node.select();

    node.drawGL(&renderer, GLKMatrix4Identity);
    EXPECT_EQ(countGreen(), 0);

    renderer.setEditMode(true);
    node.drawGL(&renderer, GLKMatrix4Identity);
    int edges = countGreen();
    EXPECT_GT(edges, 20);                                  // the outline of the unit box: about 4 x 16 pixels
    EXPECT_EQ(_target->pixel(kDrawSize / 2, kDrawSize / 2)[1], 0); // inside the outline stays empty

    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    node.deselect();
    node.drawGL(&renderer, GLKMatrix4Identity);
    EXPECT_EQ(countGreen(), 0);
}
