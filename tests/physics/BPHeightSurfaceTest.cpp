// Height surfaces without GL: the grid built from heights, images and lists.
#include "physics/HeightSurfaceTestUtil.h"

#include "support/LogCapture.h"

#include "physics/BPHeightSurface.h"

#include <cmath>
#include <memory>

namespace {

// Compares each component on its own, so a failure shows which axis is off. The default tolerance
// suits positions; computed normals are given a wider one.
void expectNear3(GLKVector3 a, GLKVector3 b, float eps = 1e-5f) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

} // namespace

TEST(BPHeightSurfaceTest, NineHeightsMakeATwoByTwoGridAroundTheCentre) {
    const std::vector<float> heights = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f};
    BPHeightSurface surface(2, 2, heights, GLKVector2Make(10.0f, 5.0f), 10.0f, GLKVector2Make(0.0f, 0.0f), 0.0f,
                            GLKVector2Make(1.0f, 1.0f));
    // Vertices are stored row by row, x running fastest: index = row * 3 + column. So 0 and 8 are
    // opposite corners and 4 is the centre. Each height is multiplied by 5, the second part of the
    // size.
    const std::vector<GLKVector3> &v = surface.getVertices();
    ASSERT_EQ(v.size(), 9u);
    ASSERT_EQ(surface.getNormals().size(), 9u);
    expectNear3(v[0], GLKVector3Make(-5.0f, 0.1f * 5.0f, -5.0f));
    expectNear3(v[8], GLKVector3Make(5.0f, 0.9f * 5.0f, 5.0f));
    expectNear3(v[4], GLKVector3Make(0.0f, 0.5f * 5.0f, 0.0f));
    EXPECT_FALSE(surface.getHeightMeshName().empty());
    // A centre elsewhere and a base height move the whole grid.
    BPHeightSurface moved(2, 2, heights, GLKVector2Make(10.0f, 5.0f), 10.0f, GLKVector2Make(20.0f, 1.0f), -30.0f,
                          GLKVector2Make(1.0f, 1.0f));
    // The x centre and the base height share one vector and the z centre comes separately: 20 - 5
    // = 15, 0.1 * 5 + 1 = 1.5 and -30 - 5 = -35.
    expectNear3(moved.getVertices()[0], GLKVector3Make(15.0f, 1.5f, -35.0f));
}

// Border vertices have neighbours on one side only, so a normal built as if both sides were there
// would lean differently at the edge. A plane shows this, since all its normals must be equal.
TEST(BPHeightSurfaceTest, EdgeNormalsOfATiltedPlaneEqualInnerOnes) {
    // y = 0.5 x: every normal is the plane's own.
    BPHeightSurface surface(4, 3, gridHeights(4, 3, [](int c, int) { return 0.5f * static_cast<float>(c) * 2.5f; }),
                            GLKVector2Make(10.0f, 1.0f), 9.0f, GLKVector2Make(0.0f, 0.0f), 0.0f,
                            GLKVector2Make(1.0f, 1.0f));
    const std::vector<GLKVector3> &n = surface.getNormals();
    ASSERT_EQ(n.size(), 20u);
    // Four columns over a width of 10 are 2.5 apart, so the heights rise 0.5 for each unit of x
    // and the normal leans back by the same amount.
    const GLKVector3 plane = GLKVector3Normalize(GLKVector3Make(-0.5f, 1.0f, 0.0f));
    for (const GLKVector3 &normal : n) {
        expectNear3(normal, plane, 1e-4f);
    }
}

TEST(BPHeightSurfaceTest, ListsThatDoNotFitTheGridLeaveTheSurfaceEmpty) {
    struct Case {
        const char *what;
        int columns, rows;
        size_t vertices, normals;
    };
    // A grid needs (columns + 1) * (rows + 1) entries in each list. For 0 x 2 that is 3, and for 2
    // x -1 it is 0, so those lists have the matching length and only the grid itself can be
    // refused. The last grid would need about 2 to the power 40 vertices.
    const Case cases[] = {
        {"short vertex list", 2, 2, 8, 9},
        {"short normal list", 2, 2, 9, 4},
        {"no columns", 0, 2, 3, 3},
        {"negative rows", 2, -1, 0, 0},
        {"grid beyond 32-bit counts", 1 << 20, 1 << 20, 9, 9},
    };
    for (const Case &c : cases) {
        LogCapture::Start();
        BPHeightSurface surface(c.columns, c.rows, std::vector<GLKVector3>(c.vertices),
                                std::vector<GLKVector3>(c.normals), GLKVector2Make(10.0f, 1.0f), 10.0f,
                                GLKVector2Make(1.0f, 1.0f));
        LogCapture::Stop();
        EXPECT_TRUE(surface.getVertices().empty()) << c.what;
        EXPECT_TRUE(surface.getNormals().empty()) << c.what;
        // A refused surface has no name either, whereas one with a valid grid is named as soon as
        // it is built.
        EXPECT_TRUE(surface.getHeightMeshName().empty()) << c.what;
    }
    // Heights of the wrong count, and sizes that are not positive.
    LogCapture::Start();
    BPHeightSurface wrongCount(2, 2, std::vector<float>(8, 1.0f), GLKVector2Make(10.0f, 1.0f), 10.0f,
                               GLKVector2Make(0.0f, 0.0f), 0.0f, GLKVector2Make(1.0f, 1.0f));
    const std::string log = LogCapture::Stop();
    // The failed assertion is logged and the program goes on, which is why the surface can still
    // be examined.
    EXPECT_NE(log.find("==CMisc::Assert failed"), std::string::npos);
    EXPECT_TRUE(wrongCount.getVertices().empty());
    // Nine heights fit the grid, so the width of 0 is the only reason for refusal.
    BPHeightSurface noSize(2, 2, std::vector<float>(9, 1.0f), GLKVector2Make(0.0f, 1.0f), 10.0f,
                           GLKVector2Make(0.0f, 0.0f), 0.0f, GLKVector2Make(1.0f, 1.0f));
    EXPECT_TRUE(noSize.getVertices().empty());
}

TEST(BPHeightSurfaceTest, ADefaultMadeSurfaceWaitsUntilQueued) {
    // The default constructor does not queue the surface for set-up; the caller has to. The
    // constructor that takes heights queues it by itself, as shown at the end with a 1 x 1 grid of
    // four heights.
    BPHeightSurface plain;
    EXPECT_FALSE(GLES2Node::isInPendingSetupList(&plain));
    EXPECT_TRUE(plain.getVertices().empty());
    GLES2Node::addToPendingSetupList(&plain);
    EXPECT_TRUE(GLES2Node::isInPendingSetupList(&plain));
    BPHeightSurface built(1, 1, std::vector<float>(4, 0.0f), GLKVector2Make(1.0f, 1.0f), 1.0f,
                          GLKVector2Make(0.0f, 0.0f), 0.0f, GLKVector2Make(1.0f, 1.0f));
    EXPECT_TRUE(GLES2Node::isInPendingSetupList(&built));
}

TEST(BPHeightSurfaceTest, ImageHeightIsTheMeanOfRedGreenAndBlue) {
    struct Case {
        unsigned char rgb[3];
        float height;
    };
    // In the last case (51 + 102 + 153) / 3 = 102, and 102 / 255 = 0.4. Pure red gives a third, so
    // the channels weigh the same.
    const Case cases[] = {
        {{255, 255, 255}, 1.0f}, {{0, 0, 0}, 0.0f}, {{255, 0, 0}, 1.0f / 3.0f}, {{51, 102, 153}, 0.4f}};
    for (const Case &c : cases) {
        std::unique_ptr<CGLESTexture::CGLESTextureImage> image(
            CGLESTexture::CGLESTextureImage::NewImage(1, 1, 3, c.rgb, 3));
        ASSERT_NE(image, nullptr);
        EXPECT_NEAR(
            BPHeightSurface::getImageHeight(image.get(), 0, 0, 1, 1, GLKVector2Make(0, 0), GLKVector2Make(1, 1)),
            c.height, 1e-6f);
    }
    // Without an image the height is 0.
    EXPECT_EQ(BPHeightSurface::getImageHeight(nullptr, 0, 0, 1, 1, GLKVector2Make(0, 0), GLKVector2Make(1, 1)), 0.0f);
}

TEST(BPHeightSurfaceTest, ImageGridReadsTheRectangleAndClampsItsBorder) {
    // A 4 x 1 image with grey levels 0, 85, 170, 255 from left to right.
    const unsigned char pixels[12] = {0, 0, 0, 85, 85, 85, 170, 170, 170, 255, 255, 255};
    std::unique_ptr<CGLESTexture::CGLESTextureImage> image(
        CGLESTexture::CGLESTextureImage::NewImage(4, 1, 3, pixels, sizeof pixels));
    ASSERT_NE(image, nullptr);
    std::vector<GLKVector3> vertices, normals;
    // The right half of the image over 2 columns: pixels 2, 3 and, for the
    // last column, pixel 4, clamped to 3.
    ASSERT_TRUE(BPHeightSurface::buildGridVerticesFromImage(
        2, 1, image.get(), vertices, normals, GLKVector2Make(4.0f, 3.0f), 2.0f, GLKVector2Make(0, 0), 0.0f,
        GLKVector2Make(0.5f, 0.0f), GLKVector2Make(1.0f, 1.0f)));
    // 2 x 1 cells have 3 x 2 vertices. The heights are grey / 255 * 3: 170 gives 2, and 255 gives
    // 3 for both the last pixel and the clamped one.
    ASSERT_EQ(vertices.size(), 6u);
    EXPECT_NEAR(vertices[0].y, 2.0f, 1e-5f);
    EXPECT_NEAR(vertices[1].y, 3.0f, 1e-5f);
    EXPECT_NEAR(vertices[2].y, 3.0f, 1e-5f);
    expectNear3(vertices[5], GLKVector3Make(2.0f, 3.0f, 1.0f));
    // The lists still hold the six vertices from the call above, so this also shows that a failed
    // build empties them.
    EXPECT_FALSE(BPHeightSurface::buildGridVerticesFromImage(2, 1, nullptr, vertices, normals, GLKVector2Make(4, 3), 2,
                                                             GLKVector2Make(0, 0), 0, GLKVector2Make(0, 0),
                                                             GLKVector2Make(1, 1)));
    EXPECT_TRUE(vertices.empty());
}
