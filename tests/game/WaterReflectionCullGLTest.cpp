// Which nodes the water reflection leaves out: those whose mirror image falls
// where the ground stands above the water, found from the terrain's heights.
#include "game/GameFacadeFixture.h"
#include "game/TerrainTestUtil.h"

#include "game/render/GameAppBPRenderer.h"
#include "game/terrain/GameAppTerrainNode.h"
#include "game/terrain/GameAppVTFTerrainNode.h"
#include "physics/BPModelBody.h"
#include "render/GLES2RendererPass.h"
#include "scene/GLES2Node.h"
#include "support/ColladaFixtures.h"
#include "support/GLTestProgram.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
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

// Whether a cell of the ground gives the mirrored picture nothing, against
// GL itself: the cell's two triangles, in the mesh's order, drawn with back
// faces culled through a camera at the eye looking at the cell, light no
// pixel exactly when they are judged hidden. A cell under the mirror plane
// is cut away whatever it faces; one with a corner of unknown height is
// always drawn.
TEST_F(WaterReflectionCull, ACellIsLeftOutOfTheReflectionOnlyWhenItShowsTheEyeNothing) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char *name;
        GLKVector3 eye;
        float h00, h10, h01, h11; // corners (x, z): (0, 0), (4, 0), (0, 4), (4, 4)
        bool underPlane;          // judged by the mirror plane, not by GL
        bool hidden;
    };
    const Case cases[] = {
        {"level above the plane, eye under it", GLKVector3Make(2, -10, 9), 2, 2, 2, 2, false, true},
        {"level above the plane, eye over it", GLKVector3Make(2, 10, 9), 2, 2, 2, 2, false, false},
        {"slope rising away from the eye", GLKVector3Make(-10, -5, 2), 0.5f, 4, 0.5f, 4, false, false},
        {"slope rising toward the eye", GLKVector3Make(14, -5, 2), 0.5f, 4, 0.5f, 4, false, true},
        {"one corner raised, eye beyond that corner", GLKVector3Make(12, -3, 12), 0.5f, 0.5f, 0.5f, 4, false, true},
        {"one corner raised, eye facing its slope", GLKVector3Make(-8, -3, -8), 0.5f, 0.5f, 0.5f, 4, false, false},
        {"level under the plane, eye over it", GLKVector3Make(2, -0.5f, 9), -1, -1, -1, -1, true, true},
        {"a corner of unknown height", GLKVector3Make(2, -10, 9), 2, 2, nan, 2, true, false},
    };
    // The oracle: a 64 x 64 target of its own, the cell drawn white.
    GLint savedFrameBuffer = 0, savedProgram = 0, savedVertexArray = 0, savedViewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &savedFrameBuffer);
    glGetIntegerv(GL_CURRENT_PROGRAM, &savedProgram);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &savedVertexArray);
    glGetIntegerv(GL_VIEWPORT, savedViewport);
    const GLboolean savedCull = glIsEnabled(GL_CULL_FACE), savedDepth = glIsEnabled(GL_DEPTH_TEST);
    const GLboolean savedScissor = glIsEnabled(GL_SCISSOR_TEST), savedBlend = glIsEnabled(GL_BLEND);
    GLint savedCullMode = GL_BACK, savedFrontFace = GL_CCW;
    glGetIntegerv(GL_CULL_FACE_MODE, &savedCullMode);
    glGetIntegerv(GL_FRONT_FACE, &savedFrontFace);
    const int kSide = 64;
    GLuint colour = 0, frameBuffer = 0, vertexArray = 0, vertices = 0;
    glGenRenderbuffers(1, &colour);
    glBindRenderbuffer(GL_RENDERBUFFER, colour);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, kSide, kSide);
    glGenFramebuffers(1, &frameBuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, frameBuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
    ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), (GLenum)GL_FRAMEBUFFER_COMPLETE);
    const GLuint program = BuildTestProgram(
        "#version 150\nin vec3 a_position;\nuniform mat4 u_matrix;\n"
        "void main() { gl_Position = u_matrix * vec4(a_position, 1.0); }\n",
        "#version 150\nout vec4 colour;\nvoid main() { colour = vec4(1.0); }\n", {{0, "a_position"}});
    glGenVertexArrays(1, &vertexArray);
    glBindVertexArray(vertexArray);
    glGenBuffers(1, &vertices);
    glBindBuffer(GL_ARRAY_BUFFER, vertices);
    glEnableVertexAttribArray(0);
    glUseProgram(program);
    glViewport(0, 0, kSide, kSide);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glFrontFace(GL_CCW);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GameAppVTFTerrainNode::isCellHiddenFromMirror(c.eye, 0, 0, 4, 4, c.h00, c.h10, c.h01, c.h11),
                  c.hidden);
        if (c.underPlane) continue;
        // The mesh's order: (0, 0), (0, 1), (1, 0) and (1, 0), (0, 1), (1, 1).
        const float v[18] = {0, c.h00, 0, 0, c.h01, 4, 4, c.h10, 0, 4, c.h10, 0, 0, c.h01, 4, 4, c.h11, 4};
        glBufferData(GL_ARRAY_BUFFER, sizeof v, v, GL_STREAM_DRAW);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
        const GLKVector3 centre = GLKVector3Make(2, (c.h00 + c.h10 + c.h01 + c.h11) * 0.25f, 2);
        const GLKMatrix4 matrix =
            GLKMatrix4Multiply(GLKMatrix4MakePerspective(1.5f, 1.0f, 0.1f, 100.0f),
                               GLKMatrix4MakeLookAt(c.eye.x, c.eye.y, c.eye.z, centre.x, centre.y, centre.z, 0, 1, 0));
        glUniformMatrix4fv(glGetUniformLocation(program, "u_matrix"), 1, GL_FALSE, matrix.m);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        glDrawArrays(GL_TRIANGLES, 0, 6);
        std::vector<uint8_t> pixels((size_t)kSide * kSide * 4);
        glReadPixels(0, 0, kSide, kSide, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        int lit = 0;
        for (size_t i = 0; i < pixels.size(); i += 4) lit += pixels[i] != 0 ? 1 : 0;
        EXPECT_EQ(lit == 0, c.hidden) << lit << " pixels lit";
    }
    glDeleteBuffers(1, &vertices);
    glDeleteVertexArrays(1, &vertexArray);
    glDeleteProgram(program);
    glDeleteFramebuffers(1, &frameBuffer);
    glDeleteRenderbuffers(1, &colour);
    glBindFramebuffer(GL_FRAMEBUFFER, (GLuint)savedFrameBuffer);
    glUseProgram((GLuint)savedProgram);
    glBindVertexArray((GLuint)savedVertexArray);
    glViewport(savedViewport[0], savedViewport[1], savedViewport[2], savedViewport[3]);
    (savedCull ? glEnable : glDisable)(GL_CULL_FACE);
    (savedDepth ? glEnable : glDisable)(GL_DEPTH_TEST);
    (savedScissor ? glEnable : glDisable)(GL_SCISSOR_TEST);
    (savedBlend ? glEnable : glDisable)(GL_BLEND);
    glCullFace((GLenum)savedCullMode);
    glFrontFace((GLenum)savedFrontFace);
}

// In the reflection pass a plateau beside the pond gives only its rim: its
// level top (above the plane, seen from under it) and the level shore (under
// the plane) are not sent at all, while the wall facing the pond still is.
TEST_F(WaterReflectionCull, TheReflectionSendsOnlyTheGroundThatCanFaceTheMirroredEye) {
    if (!epoxy_has_gl_extension("GL_ARB_pipeline_statistics_query")) {
        GTEST_SKIP() << "no pipeline statistics to count vertices with";
    }
    // The plateau: texel columns 0..127, rows 64..127 (z from 0 to 64); the
    // pond south of it, the shore everywhere else.
    loadHeights("plateau.png", [](int column, int row) {
        if (column < 128 && row >= 128) return kPond;
        if (column < 128 && row >= 64) return kHill;
        return kShore;
    });
    GameAppBPRenderer *r = renderer();
    r->setAutoRotate(false);
    GLES2RendererCamera camera = r->getCamera();
    camera.eye = GLKVector3Make(0, 120, 120);
    camera.direction = GLKVector3Normalize(GLKVector3Make(0, -120, -120));
    camera.up = GLKVector3Make(0, 1, 0);
    r->setCamera(camera);
    frameAfter(0.02, true);
    r->setCamera(camera);
    GLES2RendererPass *pass = nullptr;
    for (size_t i = 0; i < r->getPassCount(); i++) {
        if (std::strcmp(r->getPass(i)->getClassName(), "GLES2RendererWaterReflectPass") == 0) pass = r->getPass(i);
    }
    ASSERT_NE(pass, nullptr);
    // What the pass sends, with the terrain and without it.
    auto sent = [&]() {
        GLuint query = 0;
        glGenQueries(1, &query);
        _target->bind();
        r->unbindAllFrameBufferTextures();
        glBeginQuery(GL_VERTICES_SUBMITTED_ARB, query);
        pass->render(r, world());
        glEndQuery(GL_VERTICES_SUBMITTED_ARB);
        GLuint64 count = 0;
        glGetQueryObjectui64v(query, GL_QUERY_RESULT, &count);
        glDeleteQueries(1, &query);
        return (int64_t)count;
    };
    const int64_t all = sent();
    terrain()->setVisible(false);
    const int64_t without = sent();
    terrain()->setVisible(true);
    const int64_t ground = all - without;
    // The plateau is 128 x 64 texels of 256: 30 x 15 of the mesh's 60 x 60
    // cells, its rim (the cells its edges cross) at most 2 x (31 + 16) cells
    // of six vertices; its top alone is some 28 x 13 cells.
    ASSERT_EQ(terrain()->getColumnCount(), 60);
    EXPECT_GT(ground, 0) << "the plateau's wall facing the pond";
    EXPECT_LE(ground, 6 * 2 * (31 + 16)) << "the ground sends more than the plateau's rim";
}

} // namespace water_reflection_cull_gl_test
