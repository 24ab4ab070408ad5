/*
 * Draws small COLLADA models off screen and judges the result by reading pixels or stored vertices
 * back. The tests write their files into a scratch folder and load them through GLModelCache,
 * which keeps the models, so a test only borrows the pointer. The fixture gives ten pixels to one
 * unit: a unit square at the origin covers pixels 10 to 19 both ways, and black means that nothing
 * was drawn there. An image goes to disk before its model is loaded, since the tests ask straight
 * after the load whether it was resolved.
 */
#include "core/CGLESTexture.h"
#include "core/CGLESTextureManager.h"
#include "core/CGLESVertexBuffer.h"
#include "core/CGLESVertexBufferManager.h"
#include "core/GLES2.h"
#include "core/GLES2ShaderManager.h"
#include "core/PngImageUtil.h"
#include "formats/GLModel.h"
#include "formats/GLModelCache.h"

#include "support/ColladaFixtures.h"
#include "support/GLTestFixture.h"
#include "support/LogCapture.h"
#include "support/ScratchFolder.h"
#include "support/TestPicture.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace ColladaFixtures;

namespace {

// The side of the target in pixels. Probes and limits below are worked out for 30 pixels over 3
// units, so another size needs new numbers, above all in the wireframe test.
constexpr int kSize = 30;

// Draws models into a 30x30 target that shows x and y from -1 to 2, unlit,
// with the default program.
class GLModelDrawGLTest : public GLTest {
protected:
    // The base class goes first, since the calls after it need its GL set-up. The clear comes
    // last, when the target exists. An ASSERT that fails here also keeps the test body from
    // running.
    void SetUp() override {
        GLTest::SetUp();
        GLES2 *gl = GLES2::getInstance();
        ASSERT_TRUE(gl->useShader(GLES2ShaderManager::GetShader(GLES2ShaderId::kGouraud)));
        _target = std::make_unique<GLTestTarget>(kSize, kSize);
        ASSERT_TRUE(_target->isComplete());
        gl->ortho(-1, 2, -1, 2, -10, 10);
        gl->setViewMatrix(GLKMatrix4Identity);
        gl->loadIdentity(GLES2::MatrixModel);
        gl->glDisable(GL_LIGHTING);
        clear();
    }

    // Takes things down in the reverse order of their use: the models go while the buffers and
    // textures they draw with still exist, then the buffers and textures, then the target. The
    // base class ends last, because the steps before it still make GL calls.
    void TearDown() override {
        GLModelCache::destroyAllModels();
        CGLESVertexBufferManager::PurgeReleasedVertexBuffers();
        CGLESVertexBufferManager::ReleaseAllVertexBuffers(false);
        CGLESTextureManager::DeleteAllTextures();
        _target.reset();
        GLTest::TearDown();
    }

    // Clears the depth along with the colour. A model drawn twice at the same depth could
    // otherwise fail the depth test against its own first drawing and leave the second frame
    // black.
    static void clear() {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }

    // Writes the document into the scratch folder and loads it from there. The result is null when
    // the load fails, so tests assert on it first; it is not theirs to delete, as TearDown
    // destroys the cached models.
    GLModel *load(const std::string &name, const std::string &xml) {
        return GLModelCache::getModel(_scratch.write(name, xml).c_str());
    }

    // The pixel showing the point (x, y).
    std::vector<uint8_t> at(float x, float y) const {
        // For (0.5, 0.5) this is (1.5 * 30 / 3) = 15 on both axes, the middle of the unit square.
        // The cast cuts off the fraction, and x and y must stay below 2, which would give 30, one
        // past the last pixel.
        return _target->pixel(static_cast<int>((x + 1) * kSize / 3), static_cast<int>((y + 1) * kSize / 3));
    }

    // Alpha is left out, because the clear colour itself has an alpha of 1.
    static bool isBlack(const std::vector<uint8_t> &p) { return p[0] == 0 && p[1] == 0 && p[2] == 0; }

    // A pointer, because the target can be made only after the base class has set up GL, and must
    // go before that is taken down.
    std::unique_ptr<GLTestTarget> _target;
    ScratchFolder _scratch;
};

// Four pixels square: the top two rows red, the bottom two blue.
std::string redOverBluePng() {
    std::vector<unsigned char> pixels;
    for (int row = 0; row < 4; ++row) {
        // Rows 0 and 1 are the top of the picture and get (255, 0, 0, 255); rows 2 and 3 get (0,
        // 0, 255, 255). A picture shown upside down therefore swaps the two colours.
        const unsigned char rgba[4] = {static_cast<unsigned char>(row < 2 ? 255 : 0), 0,
                                       static_cast<unsigned char>(row < 2 ? 0 : 255), 255};
        for (int column = 0; column < 4; ++column) pixels.insert(pixels.end(), rgba, rgba + 4);
    }
    std::string out;
    PngImageUtil::EncodePngData(pixels.data(), pixels.size(), 4, 4, 4, out);
    return out;
}

std::string greenPng() {
    // Four opaque green pixels, 2 * 2 * 4 = 16 bytes. With no red in them, the red channel alone
    // tells the texture from plain white.
    const unsigned char pixels[] = {0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255};
    std::string out;
    PngImageUtil::EncodePngData(pixels, sizeof pixels, 2, 2, 4, out);
    return out;
}

} // namespace

TEST_F(GLModelDrawGLTest, InstancedGeometryIsStoredOnceAndDrawnWhereverPlaced) {
    // The two unit squares stand at x from -0.5 to 0.5 and from 0.5 to 1.5. They meet at 0.5
    // without overlapping, so a pixel in one of them speaks for that instance alone.
    GLModel *model = load("twice.dae", libraryNodeInstancedTwice(-0.5f, 0.5f));
    ASSERT_NE(model, nullptr);
    CGLESVertexBuffer *buffer = model->getVertexBuffer();
    ASSERT_NE(buffer, nullptr);
    // The model's buffer is registered under its file path, so a search by that path has to give
    // the same object and not a copy.
    EXPECT_EQ(buffer, CGLESVertexBufferManager::FindVertexBuffer(model->getFilePath()));
    EXPECT_EQ(buffer->getRangeCount(), 1);
    // Two triangles of three vertices. Twelve would mean that the second instance had been stored
    // as well.
    ASSERT_EQ(buffer->getVertexCount(), 6);
    // A list without normals and texture coordinates.
    for (int64_t i = 0; i < 6; ++i) {
        CGLESVertexBuffer::Vertex v;
        ASSERT_TRUE(buffer->getVertexBufferData(i, &v));
        // Without data of its own a vertex gets the normal (0, 0, 1) and the texture coordinate
        // (1, 1).
        EXPECT_EQ(std::vector<float>(v.normal, v.normal + 3), std::vector<float>({0, 0, 1}));
        EXPECT_EQ(std::vector<float>(v.texcoord, v.texcoord + 2), std::vector<float>({1, 1}));
    }

    // Both places in the first frame and again in the next.
    for (int frame = 0; frame < 2; ++frame) {
        clear();
        model->drawModel(nullptr, false);
        EXPECT_FALSE(isBlack(at(0.0f, 0.5f))) << frame;
        EXPECT_FALSE(isBlack(at(1.0f, 0.5f))) << frame;
        // The points -0.8 and 1.8 fall on pixel columns 2 and 28, outside the squares' columns 5
        // to 24, so a misplaced or stretched instance would show there.
        EXPECT_TRUE(isBlack(at(-0.8f, 0.5f))) << frame;
        EXPECT_TRUE(isBlack(at(1.8f, 0.5f))) << frame;
    }

    // One geometry item draws at both places too.
    std::vector<GLModel::Item *> geometries;
    model->findGeometryItems(geometries);
    // The search gives one entry for each instance, though the geometry is stored once.
    ASSERT_EQ(geometries.size(), 2u);
    clear();
    model->drawModel(geometries[0], false);
    EXPECT_FALSE(isBlack(at(0.0f, 0.5f)));
    EXPECT_FALSE(isBlack(at(1.0f, 0.5f)));

    // The world-space copy: every instance, in place.
    CGLESVertexBuffer *placed = model->collectGeometryVertices("twice_shape");
    ASSERT_NE(placed, nullptr);
    // Asking again under the same name gives the buffer already made. An empty name gives null.
    EXPECT_EQ(model->collectGeometryVertices("twice_shape"), placed);
    EXPECT_EQ(model->collectGeometryVertices(""), nullptr);
    int mode = 0;
    int64_t first = 0, count = 0;
    ASSERT_TRUE(placed->getRangeInfo("marker_00", &mode, &first, &count));
    EXPECT_EQ(mode, GL_TRIANGLES);
    // Unlike the model's own buffer, this copy holds the vertices of both instances: 2 * 6 = 12.
    ASSERT_EQ(count, 12);
    int left = 0, right = 0;
    for (int64_t i = first; i < first + count; ++i) {
        CGLESVertexBuffer::Vertex v;
        ASSERT_TRUE(placed->getVertexBufferData(i, &v));
        const float x = v.position[0];
        // Sorted by index and not by x, because the squares share the edge x = 0.5 and a vertex
        // there would pass both range checks. The first six must lie in the left square and the
        // last six in the right.
        if (i - first < 6)
            left += x >= -0.5f && x <= 0.5f;
        else
            right += x >= 0.5f && x <= 1.5f;
        // Placing the vertices in the world must leave their normals at length 1.
        EXPECT_NEAR(std::sqrt(v.normal[0] * v.normal[0] + v.normal[1] * v.normal[1] + v.normal[2] * v.normal[2]), 1.0f,
                    1e-6f);
    }
    EXPECT_EQ(left, 6);
    EXPECT_EQ(right, 6);
    CGLESVertexBufferManager::ReleaseVertexBuffer("twice_shape");
}

TEST_F(GLModelDrawGLTest, EffectTextureColourAndWhatTurnsItOff) {
    ASSERT_TRUE(CFileUtil::MakeDirectories((_scratch / "textures").c_str()));
    _scratch.write("textures/checker.png", greenPng());
    GLModel *model = load("phong.dae", texturedPhong());
    ASSERT_NE(model, nullptr);
    ASSERT_TRUE(model->areBitmapsResolved());
    std::vector<std::string> paths;
    model->collectBitmapPaths(paths);
    ASSERT_EQ(paths.size(), 1u);
    // The path comes back resolved against the folder of the model file, not as a bare file name.
    EXPECT_EQ(paths[0], _scratch / "textures/checker.png");

    model->drawModel(nullptr, false);
    auto textured = at(0.5f, 0.5f);
    // Green high and red low can only come from the texture: the same square without it is white,
    // as the cases below show.
    EXPECT_GT(textured[1], 200);
    EXPECT_LT(textured[0], 40);
    // The texture is registered under the model's file name and the image's file name, joined by
    // an underscore.
    EXPECT_NE(CGLESTextureManager::FindNameTexture("phong.dae_checker.png"), nullptr);

    // Textures off, or the caller's material kept: the model's texture is not
    // applied.
    struct Case {
        const char *what;
        bool texturesEnabled;
        bool keepCurrentMaterial;
    } cases[] = {{"textures off", false, false}, {"keep current material", true, true}};
    for (const Case &c : cases) {
        clear();
        model->setTextureEnabled(c.texturesEnabled);
        model->drawModel(nullptr, c.keepCurrentMaterial);
        auto p = at(0.5f, 0.5f);
        EXPECT_FALSE(isBlack(p)) << c.what;
        EXPECT_GT(p[0], 200) << c.what; // white, not the green texture
        // Textures go back on, so that the second case tests only the kept material.
        model->setTextureEnabled(true);
    }
}

TEST_F(GLModelDrawGLTest, DoubleSidedEffectsShowTheirBackFaces) {
    ASSERT_TRUE(CFileUtil::MakeDirectories((_scratch / "textures").c_str()));
    _scratch.write("textures/checker.png", greenPng());
    GLModel *doubleSided = load("phong.dae", texturedPhong());
    GLModel *singleSided = load("red.dae", twoTriangles());
    ASSERT_NE(doubleSided, nullptr);
    ASSERT_NE(singleSided, nullptr);
    GLES2 *gl = GLES2::getInstance();
    gl->glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    struct Case {
        GLModel *model;
        // Whether the square still shows when its back faces the viewer.
        bool drawn;
    } cases[] = {{doubleSided, true}, {singleSided, false}};
    for (const Case &c : cases) {
        clear();
        gl->pushMatrix();
        // Seen from behind: turned half round y about x = 0.5.
        gl->translate(1, 0, 0);
        // The vertices are turned first and then moved, so x becomes 1 - x and the square lands on
        // its own place, back to front. With the two calls swapped it would lie at x from -2 to
        // -1, outside the view.
        gl->rotate(180, 0, 1, 0);
        c.model->drawModel(nullptr, false);
        gl->popMatrix();
        EXPECT_EQ(!isBlack(at(0.5f, 0.5f)), c.drawn) << c.model->getFilePath();
    }
    gl->glDisable(GL_CULL_FACE);
}

TEST_F(GLModelDrawGLTest, WireframeDrawsTheEdgesOnly) {
    GLModel *model = load("red.dae", twoTriangles());
    ASSERT_NE(model, nullptr);
    model->setWireframe(true);
    model->drawModel(nullptr, false);
    // The edges, with the diagonal the two triangles share, are drawn; the
    // middle of a triangle is not.
    std::vector<uint8_t> pixels = readPixels(0, 0, kSize, kSize);
    int lit = 0;
    // Pixels are four bytes each, so a step of 4 reads just the red channel. The limit of 100 also
    // counts edge pixels that are not at full brightness.
    for (size_t i = 0; i < pixels.size(); i += 4) lit += pixels[i] > 100 ? 1 : 0;
    EXPECT_GT(lit, 20);
    EXPECT_LT(lit, 90); // the filled square covers 100
    int diagonal = 0;
    // Looks at the nine pixels (11, 11) to (19, 19), leaving out the corner at (10, 10), where the
    // outline alone would light the pixel. Two of the nine may be missed, as line rasterising
    // differs a little.
    for (int i = 11; i < 20; ++i) diagonal += _target->pixel(i, i)[0] > 100 ? 1 : 0;
    EXPECT_GE(diagonal, 7);
    // This is pixel (17, 12), inside the triangle below the diagonal and clear of its three edges.
    EXPECT_TRUE(isBlack(at(0.75f, 0.25f)));
    // Lighting was off before the drawing and must still be off after it.
    EXPECT_FALSE(GLES2::getInstance()->glIsEnabled(GL_LIGHTING));
}

TEST_F(GLModelDrawGLTest, AssignedBuffersMustBeModifiableWithKeptVertices) {
    GLModel *model = load("red.dae", twoTriangles());
    ASSERT_NE(model, nullptr);
    CGLESVertexBuffer *own = model->getVertexBuffer();
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(model->getAssignedVertexBuffer(), nullptr);
    // A refused buffer is ignored without an error: the assigned one stays null and the model
    // keeps drawing from its own.
    model->setVertexBuffer(own); // not modifiable
    EXPECT_EQ(model->getAssignedVertexBuffer(), nullptr);
    EXPECT_EQ(model->getVertexBuffer(), own);

    auto *copy = new CGLESVertexBuffer(own, 1, 2.0f);
    CGLESVertexBufferManager::GenerateVBOFromVertexBufferMem(copy);
    model->setVertexBuffer(copy);
    EXPECT_EQ(model->getVertexBuffer(), copy);
    // Null takes the assigned buffer away and brings the model's own back. This must come before
    // the delete below, or the model would keep a pointer to freed memory.
    model->setVertexBuffer(nullptr);
    EXPECT_EQ(model->getVertexBuffer(), own);
    // The model does not take over an assigned buffer, so the test deletes what it made.
    delete copy;
}

TEST_F(GLModelDrawGLTest, DrawFittedScalesTheBoundsIntoTheTarget) {
    std::string xml =
        document("<library_geometries><geometry id=\"geo\"><mesh>" + source("geo-pos", {0, 0, 0, 2, 4, 8, 2, 0, 0}, 3) +
                 "<vertices id=\"geo-vtx\"><input semantic=\"POSITION\" source=\"#geo-pos\"/></vertices>"
                 "<triangles count=\"1\"><input semantic=\"VERTEX\" source=\"#geo-vtx\" offset=\"0\"/><p>0 1 2</p>"
                 "</triangles></mesh></geometry></library_geometries>" +
                 sceneWithGeometry());
    GLModel *model = load("tall.dae", xml);
    ASSERT_NE(model, nullptr);
    GLES2 *gl = GLES2::getInstance();
    const GLKMatrix4 before = gl->getModelMatrix();
    // The bounds measure 2 by 4 by 8, so fitting them into 1 by 1 by 1 offers the scales 0.5, 0.25
    // and 0.125. The smallest wins, since any larger one would push the depth out of the box.
    EXPECT_FLOAT_EQ(model->drawFitted(nullptr, false, 1, 1, 1), 0.125f);
    const GLKMatrix4 after = gl->getModelMatrix();
    // The scale may last only for the drawing. The matrix must come back exactly, so the sixteen
    // numbers are compared without a tolerance.
    EXPECT_EQ(std::vector<float>(before.m, before.m + 16), std::vector<float>(after.m, after.m + 16));
    // The triangle's corner (2, 0) lands at (0.25, 0).
    EXPECT_FALSE(isBlack(at(0.12f, 0.05f)));
    // Unscaled, the triangle would cover this point too, since it lies under the edge from (0, 0)
    // to (2, 4). Black here shows that the scale reached the drawing.
    EXPECT_TRUE(isBlack(at(0.5f, 0.05f)));
}

TEST_F(GLModelDrawGLTest, LinePointsChainTheSegmentsAtTheFitScale) {
    // Segments (0,0,0)-(1,0,0) and (1,0,1)-(1,0,0).
    const std::string lines = "<library_geometries><geometry id=\"geo\"><mesh>" +
                              source("geo-pos", {0, 0, 0, 1, 0, 0, 1, 0, 1}, 3) +
                              "<vertices id=\"geo-vtx\"><input semantic=\"POSITION\" source=\"#geo-pos\"/></vertices>"
                              "<lines count=\"2\"><input semantic=\"VERTEX\" source=\"#geo-vtx\" offset=\"0\"/>"
                              "<p>0 1 2 1</p></lines></mesh></geometry></library_geometries>" +
                              sceneWithGeometry();
    const struct {
        const char *upAxis;
        std::vector<float> expected;
    } cases[] = {{"Y_UP", {0, 0, 0, 2, 0, 0, 2, 0, 2}}, {"Z_UP", {0, 0, 0, 2, 0, 0, 2, 2, 0}}};
    for (const auto &c : cases) {
        const std::string path = _scratch.write(std::string("lines_") + c.upAxis + ".dae", document(lines, c.upAxis));
        std::vector<GLModel::Vertexf3> points;
        ASSERT_TRUE(GLModelCache::getModelLinePoints(path.c_str(), GLModel::Vertexf3(2, 2, 2), points)) << c.upAxis;
        std::vector<float> flat;
        for (const auto &p : points) flat.insert(flat.end(), {p.x, p.y, p.z});
        EXPECT_EQ(flat, c.expected) << c.upAxis;
    }
    std::vector<GLModel::Vertexf3> points;
    // A model with triangles but no lines counts as a failure, as does a null path, and neither
    // may add a point.
    EXPECT_FALSE(GLModelCache::getModelLinePoints(_scratch.write("tri.dae", twoTriangles()).c_str(),
                                                  GLModel::Vertexf3(1, 1, 1), points));
    EXPECT_FALSE(GLModelCache::getModelLinePoints(nullptr, GLModel::Vertexf3(1, 1, 1), points));
    EXPECT_TRUE(points.empty());
}

TEST_F(GLModelDrawGLTest, AMissingImageUnbindsTheModelTextures) {
    // The image the effect names was never written: no bitmap, no texture.
    GLModel *model = load("phong.dae", texturedPhong());
    ASSERT_NE(model, nullptr);
    EXPECT_FALSE(model->areBitmapsResolved());
    GLES2 *gl = GLES2::getInstance();
    // Puts a value other than -1 in place first, so that the -1 read after the drawing must have
    // been set by it.
    gl->setTextureUnitParam(3);
    model->drawModel(nullptr, false);
    int units[4];
    gl->getTextureUnitParams(units);
    EXPECT_EQ(units[0], -1);
    auto p = at(0.5f, 0.5f);
    EXPECT_GT(p[0], 200); // drawn plain white
    EXPECT_GT(p[1], 200);
}

TEST_F(GLModelDrawGLTest, LineListsAreDrawnOnlyWhenAskedDirectly) {
    GLModel *model = load("lines.dae", ColladaFixtures::lines());
    ASSERT_NE(model, nullptr);
    model->drawModel(nullptr, false);
    // Counts the pixels of the whole target with a red value above 100. It reads the target anew
    // on each call, so it serves both before and after the direct drawing.
    auto lit = [] {
        std::vector<uint8_t> pixels = readPixels(0, 0, kSize, kSize);
        int count = 0;
        for (size_t i = 0; i < pixels.size(); i += 4) count += pixels[i] > 100 ? 1 : 0;
        return count;
    };
    // drawModel passes over line lists, even in a model where it then draws nothing at all.
    EXPECT_EQ(lit(), 0);
    std::vector<GLModel::Item *> lines;
    model->findLinesItems(lines);
    ASSERT_EQ(lines.size(), 1u);
    const GLModel::FloatList white = {1, 1, 1, 1};
    // Drawn on its own, the list takes its colour from the caller. White puts it above the limit
    // of 100 in lit().
    static_cast<GLModel::Lines *>(lines[0])->draw(&white);
    EXPECT_GT(lit(), 20);                 // the square's outline
    EXPECT_TRUE(isBlack(at(0.5f, 0.5f))); // not its inside
}

namespace {

// After its first bind a model image keeps its texture: taken off the
// registry's name table, it is still the one drawn (and nothing is made
// again under the name); deleted, it is made again from the file.
TEST_F(GLModelDrawGLTest, AModelImageKeepsItsTextureBetweenDraws) {
    ASSERT_TRUE(CFileUtil::MakeDirectories((_scratch / "textures").c_str()));
    _scratch.write("textures/checker.png", greenPng());
    GLModel *model = load("phong.dae", texturedPhong());
    ASSERT_NE(model, nullptr);
    const char *name = "phong.dae_checker.png";
    // The first drawing makes the texture, so the search by name has to come after it.
    model->drawModel(nullptr, false);
    CGLESTexture *first = CGLESTextureManager::FindNameTexture(name);
    ASSERT_NE(first, nullptr);

    // Takes away the name only. The texture lives on, and the pointer kept in first is what lets
    // it be registered again later.
    ASSERT_TRUE(CGLESTextureManager::getInstance()->unregisterNameTexture(name));
    for (int frame = 0; frame < 2; ++frame) {
        clear();
        model->drawModel(nullptr, false);
        auto p = at(0.5f, 0.5f);
        EXPECT_GT(p[1], 200) << frame;
        EXPECT_LT(p[0], 40) << frame;
    }
    // Still no texture under the name, so the two frames were drawn with the old one and not with
    // a new one.
    EXPECT_EQ(CGLESTextureManager::FindNameTexture(name), nullptr);

    // Back under its name and then deleted: the next draw makes it again.
    ASSERT_TRUE(CGLESTextureManager::getInstance()->registerNameTexture(name, first));
    // Deleting goes by name, which is why the texture had to be registered again. From here on
    // first points to a deleted texture and must not be used.
    ASSERT_TRUE(CGLESTextureManager::DeleteNameTexture(name));
    clear();
    model->drawModel(nullptr, false);
    auto p = at(0.5f, 0.5f);
    EXPECT_GT(p[1], 200);
    EXPECT_LT(p[0], 40);
    EXPECT_NE(CGLESTextureManager::FindNameTexture(name), nullptr);
}

} // namespace

// Each vertex of the buffer takes the s and t of its own source entry, at the
// source's stride (a list of one number a vertex has no t: it reads 0); every
// t is negated, and every vertex of a stride other than 2 is named on standard
// error.
TEST_F(GLModelDrawGLTest, EveryVertexTakesItsOwnTextureCoordinateAtTheSourcesStride) {
    // The four corners' (s, t), only s for the stride-1 source and a third
    // number for the stride-3 one.
    const float st[4][2] = {{0.1f, 0.2f}, {0.3f, 0.4f}, {0.5f, 0.6f}, {0.7f, 0.8f}};
    // The corner of the square at each of the six vertices, in the order of the index list in the
    // document below.
    const int corners[6] = {0, 1, 2, 0, 2, 3};
    struct Case {
        int stride;
        float tSign;
        // How many lines the load must print: one for each of the six vertices, or none for stride
        // 2.
        size_t strideLines;
    } cases[] = {{1, 0.0f, 6}, {2, -1.0f, 0}, {3, -1.0f, 6}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stride);
        std::vector<float> values;
        for (int k = 0; k < 4; ++k) {
            values.push_back(st[k][0]);
            if (c.stride >= 2) values.push_back(st[k][1]);
            // The third numbers run from 9 to 12, far from any s or t. If stride 3 were read as 2,
            // entry 1 would come out as (9, 0.3) and fail at once.
            if (c.stride == 3) values.push_back(9.0f + static_cast<float>(k));
        }
        // Texture coordinates indexed in the reverse order of the corners.
        const std::string xml = document(
            squareGeometry("<triangles count=\"2\"><input semantic=\"VERTEX\" source=\"#geo-vtx\" offset=\"0\"/>"
                           "<input semantic=\"TEXCOORD\" source=\"#geo-uv\" offset=\"1\"/>"
                           "<p>0 3 1 2 2 1 0 3 2 1 3 0</p></triangles>",
                           source("geo-uv", values, c.stride)) +
            sceneWithGeometry());
        // Only the load is captured, since the lines are printed while the vertices are built.
        LogCapture::Start();
        GLModel *model = load("stride" + std::to_string(c.stride) + ".dae", xml);
        const std::string printed = LogCapture::Stop();
        ASSERT_NE(model, nullptr);
        // The line break belongs to the search text, so that a longer number starting with the
        // same digit does not match.
        const std::string strideLine = "Collada::swapFloatArrayTexcoord stride=" + std::to_string(c.stride) + "\n";
        size_t lines = 0;
        for (size_t at = printed.find(strideLine); at != std::string::npos; at = printed.find(strideLine, at + 1))
            ++lines;
        EXPECT_EQ(lines, c.strideLines) << printed;
        CGLESVertexBuffer *buffer = model->getVertexBuffer();
        ASSERT_NE(buffer, nullptr);
        ASSERT_EQ(buffer->getVertexCount(), 6);
        for (int i = 0; i < 6; ++i) {
            SCOPED_TRACE(i);
            CGLESVertexBuffer::Vertex v;
            ASSERT_TRUE(buffer->getVertexBufferData(i, &v));
            // The document pairs corner c with coordinate 3 - c. Vertex 1 is corner 1 and takes
            // st[2] = (0.5, 0.6), stored as (0.5, -0.6) at stride 2 and as (0.5, 0) at stride 1.
            // Had the corner's index been used for both, it would get (0.3, 0.4).
            const float *own = st[3 - corners[i]];
            EXPECT_FLOAT_EQ(v.texcoord[0], own[0]);
            EXPECT_FLOAT_EQ(v.texcoord[1], c.tSign * own[1]);
        }
    }
}

// A textured square stands the same way up whether its texture coordinates
// carry two numbers a vertex or three (the third one read by nothing): the
// top of the picture at the top of the square.
TEST_F(GLModelDrawGLTest, ATextureStandsTheSameWayUpAtEveryStride) {
    ASSERT_TRUE(CFileUtil::MakeDirectories((_scratch / "textures").c_str()));
    _scratch.write("textures/checker.png", redOverBluePng());
    // Each corner of the square, (0,0), (1,0), (1,1) and (0,1), takes the
    // picture's own corner: s to the right, t up.
    const float st[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    const int strides[] = {2, 3};
    std::vector<SquarePicture<kSize>> pictures;
    for (int stride : strides) {
        SCOPED_TRACE(stride);
        std::vector<float> values;
        for (int k = 0; k < 4; ++k) {
            values.insert(values.end(), st[k], st[k] + 2);
            // The third number changes from 7 down to 4, so reading it by mistake would distort
            // the picture and not merely shift it.
            if (stride == 3) values.push_back(7.0f - static_cast<float>(k));
        }
        // A file name for each stride, because the cache knows a path only once and keeps the
        // first model until TearDown.
        const std::string name = "stride" + std::to_string(stride);
        const std::string square = squareGeometry("<triangles count=\"2\" material=\"mat0\">"
                                                  "<input semantic=\"VERTEX\" source=\"#geo-vtx\" offset=\"0\"/>"
                                                  "<input semantic=\"TEXCOORD\" source=\"#geo-uv\" offset=\"1\"/>"
                                                  "<p>0 0 1 1 2 2 0 0 2 2 3 3</p></triangles>",
                                                  source("geo-uv", values, stride));
        GLModel *model = load(name + ".dae", texturedPhong(square));
        ASSERT_NE(model, nullptr);
        ASSERT_TRUE(model->areBitmapsResolved());
        clear();
        model->drawModel(nullptr, false);
        pictures.push_back({readPixels(0, 0, kSize, kSize)});
        WriteTestPicture("texture_way_up_" + name + ".png", pictures.back().rgba, kSize, kSize);
        // Red in the upper half of the square, blue in the lower.
        const auto top = at(0.5f, 0.75f);
        const auto bottom = at(0.5f, 0.25f);
        EXPECT_GT(top[0], 200);
        EXPECT_LT(top[2], 40);
        EXPECT_LT(bottom[0], 40);
        EXPECT_GT(bottom[2], 200);
    }
    // The colour checks probe two points; this compares the whole target, so a shift by one pixel
    // at one of the strides would show as well.
    EXPECT_EQ(pictures[0].differingCount(pictures[1]), 0);
}
