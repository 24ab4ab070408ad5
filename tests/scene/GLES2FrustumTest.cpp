/*
 * Checks a view frustum on its own, with the eye at the origin looking down -z. A projection is
 * set first and a look-at after it, and only then is the frustum valid for containment tests,
 * corners and view offsets. The look-at distance matters as well as the direction, because it
 * sizes the near rectangle and places the middle corners.
 */
#include "scene/GLES2Frustum.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The caller owns the result and deletes it. The view is 90 degrees high with aspect 1, so its
// half-width roughly equals the depth, which keeps the expected numbers easy to work out.
GLES2Frustum *lookingDownZ(float distance) {
    auto *frustum = new GLES2Frustum((float)M_PI / 2.0f, 1.0f, 0.1f, 100.0f);
    frustum->setLookAt(GLKVector3Make(0, 0, 0), GLKVector3Make(0, 0, -distance), GLKVector3Make(0, 1, 0));
    return frustum;
}

} // namespace

TEST(GLES2FrustumTest, ValidOnlyAfterProjectionAndLookAt) {
    GLES2Frustum frustum;
    EXPECT_FALSE(frustum.isValid());
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(frustum.getName().rfind("GLES2Frustum_", 0), 0u);
    frustum.setPerspective(1.0f, 1.5f, 1.0f, 100.0f);
    EXPECT_TRUE(frustum.isStale());
    EXPECT_FALSE(frustum.isValid());
    frustum.setLookAt(GLKVector3Make(0, 0, 0), GLKVector3Make(0, 0, -10), GLKVector3Make(0, 1, 0));
    EXPECT_TRUE(frustum.isValid());
    EXPECT_FALSE(frustum.isStale());

    // The same values again change nothing; the same numbers in the other mode do.
    frustum.setPerspective(1.0f, 1.5f, 1.0f, 100.0f);
    EXPECT_TRUE(frustum.isValid());
    // The first four numbers repeat the perspective values, so a comparison of numbers that
    // ignored the mode could miss this change. The look-at must then be set again, even with the
    // same values.
    frustum.setOrtho(1.0f, 1.5f, 1.0f, 100.0f, 1.0f, 100.0f);
    EXPECT_FALSE(frustum.isValid());
    frustum.setLookAt(GLKVector3Make(0, 0, 0), GLKVector3Make(0, 0, -10), GLKVector3Make(0, 1, 0));
    EXPECT_TRUE(frustum.isValid());
    EXPECT_FALSE(frustum.isPerspective());
}

TEST(GLES2FrustumTest, PointsSpheresAndBoxes) {
    GLES2Frustum *frustum = lookingDownZ(8.0f);
    struct Case {
        GLKVector3 point;
        bool inside;
    };
    // At depth 10 the view reaches a little over 10 units to each side, so x = 9 is inside and x =
    // 30 is outside.
    const Case points[] = {{{{0, 0, -10}}, true},
                           {{{0, 0, 10}}, false},
                           {{{0, 0, -150}}, false},
                           {{{30, 0, -10}}, false},
                           {{{9, 0, -10}}, true}};
    for (const Case &c : points) {
        EXPECT_EQ(frustum->isPointInFrustum(c.point), c.inside) << c.point.x << "," << c.point.z;
    }
    // On the line of sight (either way, within the reach) a sphere always counts.
    EXPECT_TRUE(frustum->isSphereInFrustum(GLKVector3Make(0, 0, -500), 1.0f));
    // This sphere is behind the eye and counts only for lying on the axis; the next, at the same
    // depth but 40 aside, does not.
    EXPECT_TRUE(frustum->isSphereInFrustum(GLKVector3Make(0, 0, 50), 1.0f));
    EXPECT_FALSE(frustum->isSphereInFrustum(GLKVector3Make(40, 0, 50), 1.0f));
    EXPECT_TRUE(frustum->isSphereInFrustum(GLKVector3Make(30, 0, -20), 15.0f));
    // At depth 20 the side plane is near x = 20. A box 30 wide centred on x = 30 starts at 15 and
    // reaches in, while one 2 wide starts at 29 and stays out.
    EXPECT_TRUE(frustum->isBoxInFrustum(GLKVector3Make(30, 0, -20), GLKVector3Make(30, 2, 2)));
    EXPECT_FALSE(frustum->isBoxInFrustum(GLKVector3Make(30, 0, -20), GLKVector3Make(2, 2, 2)));
    EXPECT_FALSE(frustum->isAnyPointInFrustum(nullptr, GLKVector3Make(0, 0, -10)));
    delete frustum;
}

TEST(GLES2FrustumTest, NearRectangleAndMiddleCorners) {
    // The near rectangle is sized as the view a quarter of the look-at distance away.
    GLES2Frustum *frustum = lookingDownZ(8.0f);
    float width = 0.0f, height = 0.0f;
    // A quarter of 8 is 2, where the 90-degree view is 2 * 2 * tan(45) = 4 wide. The rectangle
    // still lies on the near plane, at z = -0.1.
    frustum->getPlaneSizeAtDistance(&width, &height, 2.0f);
    GLKVector3 leftTop = frustum->getCorner(0);
    GLKVector3 rightTop = frustum->getCorner(3);
    EXPECT_NEAR(rightTop.x - leftTop.x, width, 1e-4f);
    EXPECT_NEAR(leftTop.z, -0.1f, 1e-5f);
    // Middle corners lie the look-at distance along the edges.
    GLKVector3 middle = frustum->getMiddleCorner(0);
    EXPECT_NEAR(GLKVector3Distance(middle, leftTop), 8.0f, 1e-3f);
    delete frustum;

    // With the look-at centre beyond the far plane they lie halfway.
    frustum = lookingDownZ(500.0f);
    middle = frustum->getMiddleCorner(1);
    // 0.1 + 99.9 / 2 = 50.05, measured from the near corner along the edge.
    EXPECT_NEAR(GLKVector3Distance(middle, frustum->getCorner(1)), 0.1f + (100.0f - 0.1f) / 2.0f, 1e-2f);
    delete frustum;
}

TEST(GLES2FrustumTest, ViewOffsetsBecomeWorldPositions) {
    GLES2Frustum *frustum = lookingDownZ(8.0f);
    // The offsets run forward, right and up: looking down -z, 2 forward becomes z = -2, while 3
    // and 4 become x and y.
    GLKVector3 p = frustum->getWorldPositionFromView(2, 3, 4);
    EXPECT_NEAR(p.x, 3.0f, 1e-5f);
    EXPECT_NEAR(p.y, 4.0f, 1e-5f);
    EXPECT_NEAR(p.z, -2.0f, 1e-5f);
    GLKVector3 eye, centre, up;
    frustum->getLookAt(&eye, &centre, &up);
    EXPECT_EQ(centre.z, -8.0f);
    delete frustum;
}
