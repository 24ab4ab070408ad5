// The coarse copy of a model's triangle lists that the shadow map draws: the
// corners merged on a grid, and the shadow of the game's own models, cast
// from the copy, against the shadow of the models themselves.
#include "core/CGLESFrameBuffer.h"
#include "core/CGLESSaveRestoreFrameBuffer.h"
#include "core/CGLESTextureManager.h"
#include "core/CGLESVertexBuffer.h"
#include "core/CGLESVertexBufferManager.h"
#include "core/GLES2.h"
#include "core/GLES2ShaderManager.h"
#include "formats/GLModel.h"
#include "formats/GLModelCache.h"
#include "platform/Platform.h"

#include "support/GLTestFixture.h"
#include "support/TestPicture.h"

#include <cmath>
#include <string>
#include <vector>

namespace GLModelCoarseGLTestFile {

using FloatList = GLModel::FloatList;

// Corners as x, y, z; normals along z, texture coordinates 0.
struct Corners {
    // The three lists run in step: a corner adds three numbers to positions, three to normals and
    // two to texcoords.
    FloatList positions, normals, texcoords;
    void add(float x, float y, float z) {
        positions.insert(positions.end(), {x, y, z});
        normals.insert(normals.end(), {0, 0, 1});
        texcoords.insert(texcoords.end(), {0, 0});
    }
};

// A triangle survives the merge only if its three corners end up in three different cells; the
// return value counts the survivors.
TEST(GLModelCoarseMerge, CornersInOneCellBecomeOnePoint) {
    struct Case {
        const char *name;
        // Three numbers a corner, nine a triangle.
        std::vector<float> corners; // whole triangles
        float cell;
        // The number of triangles expected to remain.
        size_t kept;
    };
    // With a cell of 1, the sliver's corners 4, 0 and 4.2, 0.3 fall into one cell, which leaves
    // only two points. The repeated triangle starts at another corner but runs the same way round,
    // so it is a duplicate. The other side runs the opposite way and has to stay, because face
    // culling tells the two apart.
    const Case cases[] = {
        {"a triangle larger than a cell stays", {0, 0, 0, 4, 0, 0, 0, 4, 0}, 1.0f, 1},
        {"a triangle inside one cell goes", {0.1f, 0.1f, 0, 0.5f, 0.1f, 0, 0.1f, 0.5f, 0}, 1.0f, 0},
        {"a sliver two of whose corners share a cell goes", {0, 0, 0, 4, 0, 0, 4.2f, 0.3f, 0}, 1.0f, 0},
        {"the same triangle twice is drawn once", {0, 0, 0, 4, 0, 0, 0, 4, 0, 0, 4, 0, 0, 0, 0, 4, 0, 0}, 1.0f, 1},
        {"the other side of a triangle stays", {0, 0, 0, 4, 0, 0, 0, 4, 0, 0, 0, 0, 0, 4, 0, 4, 0, 0}, 1.0f, 2},
        {"a corner that is not finite takes its triangle", {0, 0, 0, 4, 0, 0, 0, INFINITY, 0}, 1.0f, 0},
        {"a cell of no size merges nothing and keeps nothing", {0, 0, 0, 4, 0, 0, 0, 4, 0}, 0.0f, 0},
        {"a corner left over past the whole triangles is left out", {0, 0, 0, 4, 0, 0, 0, 4, 0, 9, 9, 9}, 1.0f, 1},
    };
    for (const Case &c : cases) {
        Corners in;
        // The bound drops only an incomplete corner. In the last case all four corners are passed
        // on, so leaving out the spare one is up to the merge itself.
        for (size_t i = 0; i + 3 <= c.corners.size(); i += 3) in.add(c.corners[i], c.corners[i + 1], c.corners[i + 2]);
        FloatList positions, normals, texcoords;
        EXPECT_EQ(GLModel::mergeCornersOnGrid(in.positions, in.normals, in.texcoords, c.cell, positions, normals,
                                              texcoords),
                  c.kept)
            << c.name;
        // The output is plain triangles without indices: three corners of three numbers make 9 a
        // triangle, and the texture coordinates make 6.
        EXPECT_EQ(positions.size(), c.kept * 9) << c.name;
        EXPECT_EQ(texcoords.size(), c.kept * 6) << c.name;
    }
}

TEST(GLModelCoarseMerge, AMergedPointIsTheMeanOfItsCorners) {
    // Two triangles with a corner each in the cell at the origin.
    Corners in;
    // With a cell of 2, this corner and the fourth one, 0.1, 0.6, share the cell at the origin.
    // Their mean is (0.9 + 0.1) / 2 = 0.5 and (0.2 + 0.6) / 2 = 0.4.
    in.add(0.9f, 0.2f, 0);
    in.add(4.5f, 0.5f, 0);
    in.add(0.5f, 4.5f, 0);
    in.add(0.1f, 0.6f, 0);
    in.add(4.5f, 4.5f, 0);
    in.add(0.5f, 4.5f, 0);
    FloatList positions, normals, texcoords;
    ASSERT_EQ(GLModel::mergeCornersOnGrid(in.positions, in.normals, in.texcoords, 2.0f, positions, normals, texcoords),
              2u);
    const float expected[] = {0.5f, 0.4f, 0.0f};
    for (int k = 0; k < 3; k++) {
        EXPECT_FLOAT_EQ(positions[k], expected[k]) << "first triangle, axis " << k;
        // Position 9 is where the second triangle begins. Both triangles must get the same point,
        // or a gap would open between them.
        EXPECT_FLOAT_EQ(positions[9 + k], expected[k]) << "second triangle, axis " << k;
    }
    // Position 3 is the x of the first triangle's second corner. No other corner shares its cell,
    // so it keeps its place and is not moved to the middle of the cell.
    EXPECT_FLOAT_EQ(positions[3], 4.5f); // alone in its cell
}

TEST(GLModelCoarseMerge, AKeptCornerTakesItsOwnTextureCoordinateAtTheListsStride) {
    // One triangle larger than a cell, its texture coordinates three numbers a corner.
    Corners in;
    in.add(0, 0, 0);
    in.add(4, 0, 0);
    in.add(0, 4, 0);
    // The 9s are the third number of each corner and must not show up in the output, which has two
    // numbers a corner whatever the stride of the input.
    const FloatList texcoords = {0.1f, 0.2f, 9, 0.3f, 0.4f, 9, 0.5f, 0.6f, 9};
    FloatList positions, normals, out;
    // The last argument is the input's stride. Read two at a time, the second corner would wrongly
    // begin with the first 9.
    ASSERT_EQ(GLModel::mergeCornersOnGrid(in.positions, in.normals, texcoords, 1.0f, positions, normals, out, 3), 1u);
    EXPECT_EQ(out, (FloatList{0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f}));
}

// The game's models in a shadow map of the game's scale: the world's 300
// units over 2048 texels, lit from above and aside.
class GLModelCoarseGLTest : public GLTest {
protected:
    // The models go first, as they use the vertex buffers. The first purge clears what is already
    // released, the second what the call between them releases. The base class comes last, when
    // the GL objects of the test are gone.
    void TearDown() override {
        GLModelCache::destroyAllModels();
        CGLESVertexBufferManager::PurgeReleasedVertexBuffers();
        CGLESVertexBufferManager::ReleaseAllVertexBuffers(false);
        CGLESVertexBufferManager::PurgeReleasedVertexBuffers();
        CGLESTextureManager::DeleteAllTextures();
        GLTest::TearDown();
    }

    // The picture is 96 texels square. At 300 / 2048, about 0.146 units a texel, it shows some 14
    // units of the world.
    static constexpr int kSide = 96;
    static constexpr float kTexel = 300.0f / 2048.0f;

    // Draws the model with the program from the light's side; answers which
    // texels it covers and, in vertices, what GL was handed.
    static std::vector<bool> cast(GLModel *model, GLES2ShaderId program, GLKVector3 light, uint64_t *vertices,
                                  std::vector<uint8_t> *rgba) {
        // The program decides what is drawn: with kShadowDepth the model may use its coarse copy,
        // with kGouraud it draws itself. Camera, culling and target are the same for both, so that
        // the pictures can be compared texel by texel.
        GLES2 *gl = GLES2::getInstance();
        EXPECT_TRUE(gl->useShader(GLES2ShaderManager::GetShader(program)));
        // Half of 96 texels is about 7.03 units, so one pixel of the target is one texel of the
        // shadow map.
        const float half = kSide * kTexel * 0.5f;
        gl->loadIdentity(GLES2::MatrixProjection);
        gl->ortho(-half, half, -half, half, 1, 100);
        const GLModel::Vertexf3 c = model->getBoundingBox()->getCenter();
        gl->loadIdentity(GLES2::MatrixView);
        // The eye stands at the model's centre plus light, so the vector sets the distance as well
        // as the direction. For 30, 40, 20 that is about 53.9 units, near the middle of the depth
        // range from 1 to 100.
        gl->lookAt(c.x + light.x, c.y + light.y, c.z + light.z, c.x, c.y, c.z, 0, 1, 0);
        gl->loadIdentity(GLES2::MatrixModel);
        gl->glDisable(GL_LIGHTING);
        // As the shadow map draws: the far sides.
        gl->glEnable(GL_DEPTH_TEST);
        gl->glEnable(GL_CULL_FACE);
        glCullFace(GL_FRONT);
        // The clear alpha is 0, which lets the alpha channel alone tell drawn texels from empty
        // ones.
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        GLuint query = 0;
        glGenQueries(1, &query);
        // The query counts the vertices handed to GL between begin and end, so only the model's
        // own draw call stands between them.
        glBeginQuery(GL_VERTICES_SUBMITTED_ARB, query);
        model->drawModel(nullptr, false);
        glEndQuery(GL_VERTICES_SUBMITTED_ARB);
        GLuint64 submitted = 0;
        // Asking for GL_QUERY_RESULT waits until the count is ready.
        glGetQueryObjectui64v(query, GL_QUERY_RESULT, &submitted);
        glDeleteQueries(1, &query);
        // Back to GL's default face, so that later drawing does not inherit the reversed culling.
        glCullFace(GL_BACK);
        gl->glDisable(GL_CULL_FACE);
        *vertices = submitted;
        *rgba = readPixels(0, 0, kSide, kSide);
        std::vector<bool> covered((size_t)kSide * kSide);
        // Byte 3 of a pixel is its alpha. The colour is ignored, because the two programs write
        // different colours.
        for (size_t i = 0; i < covered.size(); i++) covered[i] = (*rgba)[i * 4 + 3] > 128;
        return covered;
    }
};

TEST_F(GLModelCoarseGLTest, TheCoarseShadowOfTheGameModelsCoversTheSameTexelsFromFewerVertices) {
    struct Case {
        const char *name;
        const char *path;
        // A share of 1.0 asks only that the coarse copy does not take more vertices than the
        // model.
        double vertexShare; // at most this share of the model's vertices
    };
    const Case cases[] = {
        {"locomotive", "3dmodels_train/model/toy_train_01.dae", 0.5},
        {"passenger car", "3dmodels_train/model/toy_train_02.dae", 0.5},
        {"tank engine", "3dmodels_train/model/steam_tank_01.dae", 0.6},
        {"house", "3dmodels_structure/model/toy_structure_house_01.dae", 0.75},
        {"house with a porch", "3dmodels_structure/model/toy_structure_house_02.dae", 0.75},
        {"cottage", "3dmodels_structure/model/toy_structure_house_03.dae", 0.75},
        {"round tree", "3dmodels_structure/model/tree_05.dae", 1.0},
    };
    const std::string folder = Platform::ResourceFolder() + "/3dmodels/3dmodels_data/";
    GLTestTarget target(kSide, kSide);
    ASSERT_TRUE(target.isComplete());
    const GLKVector3 light = GLKVector3Make(30, 40, 20);
    for (const Case &c : cases) {
        GLModel *model = GLModelCache::getModel((folder + c.path).c_str());
        ASSERT_NE(model, nullptr) << c.name;
        // cast takes the centre of the bounding box without checking it for null.
        ASSERT_NE(model->getBoundingBox(), nullptr) << c.name;
        uint64_t modelVertices = 0, shadowVertices = 0;
        std::vector<uint8_t> modelPicture, shadowPicture;
        const std::vector<bool> whole = cast(model, GLES2ShaderId::kGouraud, light, &modelVertices, &modelPicture);
        const std::vector<bool> coarse =
            cast(model, GLES2ShaderId::kShadowDepth, light, &shadowVertices, &shadowPicture);
        // The texels covered in both pictures are compared with those covered in either. The check
        // below asks for both * 25 > either * 24, that is more than 96 percent: of 1000 texels
        // covered in either picture, 961 in both pass and 960 do not.
        int both = 0, either = 0;
        for (size_t i = 0; i < whole.size(); i++) {
            both += whole[i] && coarse[i] ? 1 : 0;
            either += whole[i] || coarse[i] ? 1 : 0;
        }
        // Side by side: the model's own shadow, the coarse one.
        std::vector<uint8_t> pair((size_t)kSide * 2 * kSide * 4);
        for (int y = 0; y < kSide; y++) {
            for (int x = 0; x < kSide; x++) {
                for (int k = 0; k < 4; k++) {
                    // from is the byte position in a picture of one side's width, so from / 4 is
                    // the texel's index in the covered lists. The target row is twice as wide, and
                    // the coarse half starts kSide texels further on.
                    const size_t from = ((size_t)y * kSide + x) * 4 + k;
                    pair[((size_t)y * kSide * 2 + x) * 4 + k] = k == 3 ? 255 : (whole[from / 4] ? 255 : 0);
                    pair[((size_t)y * kSide * 2 + kSide + x) * 4 + k] = k == 3 ? 255 : (coarse[from / 4] ? 255 : 0);
                }
            }
        }
        std::string file = std::string("coarse_shadow_") + c.name + ".png";
        // The case's name becomes part of the file name, so "tank engine" is written as
        // coarse_shadow_tank_engine.png.
        for (char &ch : file) ch = ch == ' ' ? '_' : ch;
        WriteTestPicture(file, pair, kSide * 2, kSide);
        // With only a few texels covered, a single one along the outline would outweigh the ratio
        // tested next.
        EXPECT_GT(both, 300) << c.name << ": the model covers a few hundred texels";
        // At most one texel in twenty-five differs, along the outline.
        EXPECT_GT(both * 25, either * 24) << c.name << ": " << both << " texels of both, " << either << " of either";
        EXPECT_LE((double)shadowVertices, (double)modelVertices * c.vertexShare)
            << c.name << ": " << shadowVertices << " of " << modelVertices;
    }
}

// The same model is cast three times: by its own program, by the shadow program with the coarse
// shape allowed, and by the shadow program without it.
TEST_F(GLModelCoarseGLTest, AModelWhoseCoarseShapeIsNotAllowedCastsItsWholeShape) {
    const std::string path =
        Platform::ResourceFolder() + "/3dmodels/3dmodels_data/3dmodels_track/model/track_crossing_01.dae";
    GLModel *model = GLModelCache::getModel(path.c_str());
    ASSERT_NE(model, nullptr);
    // The coarse copy must exist, or the whole shape would be drawn for lack of one and the switch
    // would not be tested.
    ASSERT_NE(model->getCoarseVertexBuffer(), nullptr);
    GLTestTarget target(kSide, kSide);
    uint64_t modelVertices = 0, allowed = 0, whole = 0;
    std::vector<uint8_t> picture;
    cast(model, GLES2ShaderId::kGouraud, GLKVector3Make(30, 40, 20), &modelVertices, &picture);
    cast(model, GLES2ShaderId::kShadowDepth, GLKVector3Make(30, 40, 20), &allowed, &picture);
    model->setCoarseShapeAllowed(false);
    cast(model, GLES2ShaderId::kShadowDepth, GLKVector3Make(30, 40, 20), &whole, &picture);
    // Set back before the comparisons, as the model belongs to the cache and is shared by whoever
    // asks for its path.
    model->setCoarseShapeAllowed(true);
    // Shows that the coarse copy was really used while allowed; without this the equality below
    // would prove little.
    EXPECT_LT(allowed, modelVertices);
    EXPECT_EQ(whole, modelVertices);
}

// The coarse copy is made from the model's own vertices. When another buffer is assigned its shape
// may differ, so the shadow has to come from the assigned buffer.
TEST_F(GLModelCoarseGLTest, AModelDrawingAnAssignedBufferCastsItsWholeShape) {
    const std::string path =
        Platform::ResourceFolder() + "/3dmodels/3dmodels_data/3dmodels_train/model/toy_train_01.dae";
    GLModel *model = GLModelCache::getModel(path.c_str());
    ASSERT_NE(model, nullptr);
    ASSERT_NE(model->getCoarseVertexBuffer(), nullptr);
    // A body that bends its model draws its own copy of the vertices.
    CGLESVertexBuffer *own = new CGLESVertexBuffer(model->getVertexBuffer(), 1, 1.0f);
    CGLESVertexBufferManager::RegisterNameVertexBuffer("GLModelCoarseGLTest_own", own);
    // The copy needs its own GL buffer before the model can draw from it.
    CGLESVertexBufferManager::GenerateVBOFromVertexBufferMem(own);
    model->setVertexBuffer(own);
    ASSERT_EQ(model->getVertexBuffer(), own);
    // Assigning a buffer hides the coarse copy from the getter, although it was there a few lines
    // above.
    EXPECT_EQ(model->getCoarseVertexBuffer(), nullptr);
    GLTestTarget target(kSide, kSide);
    uint64_t modelVertices = 0, shadowVertices = 0;
    std::vector<uint8_t> picture;
    cast(model, GLES2ShaderId::kGouraud, GLKVector3Make(30, 40, 20), &modelVertices, &picture);
    cast(model, GLES2ShaderId::kShadowDepth, GLKVector3Make(30, 40, 20), &shadowVertices, &picture);
    EXPECT_EQ(shadowVertices, modelVertices);
    // The model lets go of the assigned buffer before TearDown destroys models and buffers
    // separately.
    model->setVertexBuffer(nullptr);
}

// The water's reflection is a reduced-detail picture: a model there draws its
// coarse copy where a cell of the coarse grid (a fortieth of its largest
// side) covers less than a pixel, and itself where the cell is larger.
TEST_F(GLModelCoarseGLTest, AReducedDetailPictureDrawsTheCoarseCopyOnlyWhereACellIsBelowAPixel) {
    const std::string path =
        Platform::ResourceFolder() + "/3dmodels/3dmodels_data/3dmodels_train/model/toy_train_02.dae";
    GLModel *model = GLModelCache::getModel(path.c_str());
    ASSERT_NE(model, nullptr);
    ASSERT_NE(model->getCoarseVertexBuffer(), nullptr);
    // Distances below are given in multiples of this side, so the cases do not depend on the size
    // of the chosen model.
    const float side = model->getBoundingBox()->getMaxExtent();
    ASSERT_GT(side, 0.0f);
    GLES2 *gl = GLES2::getInstance();
    // The coarse copy as the shadow map draws it.
    uint64_t coarse = 0, whole = 0;
    std::vector<uint8_t> rgba;
    {
        // The two reference counts are taken in a target of their own, which is gone at the
        // closing brace, before the larger picture is bound.
        GLTestTarget target(kSide, kSide);
        cast(model, GLES2ShaderId::kGouraud, GLKVector3Make(30, 40, 20), &whole, &rgba);
        cast(model, GLES2ShaderId::kShadowDepth, GLKVector3Make(30, 40, 20), &coarse, &rgba);
    }
    // The counts must differ, otherwise they could not tell which shape was drawn.
    ASSERT_LT(coarse, whole);
    // 360 pixels high, 90 degrees from top to bottom: at a distance d one
    // unit spans 180 / d pixels, a cell 180 * side / 40 / d = 4.5 * side / d.
    CGLESFrameBuffer picture(640, 360, CGLESFrameBuffer::kKindColor, false);
    CGLESSaveRestoreFrameBuffer bound(&picture);
    ASSERT_EQ(CGLESFrameBuffer::GetCurrentFrameBuffer(), &picture);
    // Draws the model from the given distance in front of its centre and answers the number of
    // vertices submitted. The count alone identifies the shape; the picture is not read.
    auto drawn = [&](float distance, bool reduced) {
        EXPECT_TRUE(gl->useShader(GLES2ShaderManager::GetShader(GLES2ShaderId::kGouraud)));
        gl->loadIdentity(GLES2::MatrixProjection);
        gl->perspective(90.0f, 640.0f / 360.0f, 0.1f, 10000.0f);
        const GLModel::Vertexf3 c = model->getBoundingBox()->getCenter();
        gl->loadIdentity(GLES2::MatrixView);
        gl->lookAt(c.x, c.y, c.z + distance, c.x, c.y, c.z, 0, 1, 0);
        gl->loadIdentity(GLES2::MatrixModel);
        gl->setReducedDetail(reduced);
        GLuint query = 0;
        glGenQueries(1, &query);
        glBeginQuery(GL_VERTICES_SUBMITTED_ARB, query);
        model->drawModel(nullptr, false);
        glEndQuery(GL_VERTICES_SUBMITTED_ARB);
        // The switch belongs to the shared GLES2 object, so it is turned off again right after the
        // draw.
        gl->setReducedDetail(false);
        GLuint64 submitted = 0;
        glGetQueryObjectui64v(query, GL_QUERY_RESULT, &submitted);
        glDeleteQueries(1, &query);
        return submitted;
    };
    struct Case {
        const char *name;
        float distance; // in the model's largest sides
        bool reduced;
        bool coarse;
    };
    // The side cancels out of 4.5 * side / d. At 20 sides a cell covers 4.5 / 20 = 0.225 pixels
    // and the coarse copy is used; at 2 sides it covers 2.25 and the model draws itself. At 0.3
    // sides the distance to the centre is shorter than the model is long. The second case shows
    // that distance alone is not enough.
    const Case cases[] = {
        {"far off, a cell a fifth of a pixel", 20.0f, true, true},
        {"far off in a full-detail picture", 20.0f, false, false},
        {"near, a cell two pixels and more", 2.0f, true, false},
        {"nearer than its own size", 0.3f, true, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(drawn(side * c.distance, c.reduced), c.coarse ? coarse : whole) << c.name;
    }
}

// A length seen from the eye, in pixels of the current target.
TEST_F(GLModelCoarseGLTest, APixelMeasureFollowsTheDistanceAndTheTarget) {
    GLES2 *gl = GLES2::getInstance();
    CGLESFrameBuffer picture(200, 100, CGLESFrameBuffer::kKindColor, false);
    CGLESSaveRestoreFrameBuffer bound(&picture);
    gl->loadIdentity(GLES2::MatrixProjection);
    gl->perspective(90.0f, 2.0f, 0.1f, 1000.0f);
    gl->loadIdentity(GLES2::MatrixView);
    // The eye is at z = 10 and looks towards the origin, so a point at height z is 10 - z away.
    gl->lookAt(0, 0, 10, 0, 0, 0, 0, 1, 0);
    gl->loadIdentity(GLES2::MatrixModel);
    struct Case {
        const char *name;
        GLKVector3 point;
        // nearer shortens the distance at which the length is measured; scale goes into the model
        // matrix.
        float length, nearer, scale;
        float pixels; // 50 pixels from the middle to the top at 45 degrees
    };
    // One unit at distance 1 spans 50 pixels, so 2 units at 10 span 50 * 2 / 10 = 10, and at 5
    // they span 20. Moving the near side 5 closer gives the same 20. A length of 1 scaled by 2
    // measures like 2. The point at z = 20 lies behind the eye, where no size can be given.
    const Case cases[] = {
        {"2 long, 10 away", GLKVector3Make(0, 0, 0), 2.0f, 0.0f, 1.0f, 10.0f},
        {"2 long, 5 away", GLKVector3Make(0, 0, 5), 2.0f, 0.0f, 1.0f, 20.0f},
        {"2 long, 10 away, its near side 5 nearer", GLKVector3Make(0, 0, 0), 2.0f, 5.0f, 1.0f, 20.0f},
        {"1 long, scaled by 2, 10 away", GLKVector3Make(0, 0, 0), 1.0f, 0.0f, 2.0f, 10.0f},
        {"behind the eye", GLKVector3Make(0, 0, 20), 2.0f, 0.0f, 1.0f, INFINITY},
    };
    for (const Case &c : cases) {
        // scale multiplies onto the current matrix, so without the reset the factors of earlier
        // cases would pile up.
        gl->loadIdentity(GLES2::MatrixModel);
        gl->scale(c.scale, c.scale, c.scale);
        // The point is divided by the scale because the model matrix multiplies it again; this way
        // it ends up where the table puts it.
        const GLKVector3 point = GLKVector3MultiplyScalar(c.point, 1.0f / c.scale);
        const float pixels = gl->getPixelsAcross(point, c.length, c.nearer);
        // The difference of two infinities is not a number, so this case cannot go through the
        // comparison with a tolerance.
        if (std::isinf(c.pixels)) {
            EXPECT_TRUE(std::isinf(pixels)) << c.name;
        } else {
            EXPECT_NEAR(pixels, c.pixels, 1e-3f) << c.name;
        }
    }
    gl->loadIdentity(GLES2::MatrixModel);
    gl->loadIdentity(GLES2::MatrixProjection);
    // Under a parallel projection size does not depend on distance. The answer is infinity, which
    // is above any limit in pixels, so a caller looking for small things will not take this one
    // for small.
    gl->ortho(-1, 1, -1, 1, 1, 100);
    EXPECT_TRUE(std::isinf(gl->getPixelsAcross(GLKVector3Make(0, 0, 0), 1.0f))) << "no perspective";
}

} // namespace GLModelCoarseGLTestFile
