// Height surfaces set up on the GL thread: mesh, body, bounds, world heights,
// ray tests, triangle arrays and height images.
#include "physics/HeightSurfaceTestUtil.h"
#include "physics/PhysicsTestUtil.h"

#include "support/LogCapture.h"
#include "support/ScratchFolder.h"

#include "physics/BPHeightSurface.h"
#include "physics/BPObject.h"

#include "core/CGLESVertexBufferManager.h"
#include "geometry/CGLESHeightMesh.h"

#include <btBulletDynamicsCommon.h>

#include <memory>

using BPHeightSurfaceGLTest = PhysicsGLTest;

namespace {

// Takes ownership of a surface made with new. Set-up is called directly on the test's thread,
// which stands in for the GL thread, so the mesh, buffer and body can be checked as soon as this
// returns.
std::unique_ptr<BPHeightSurface> setUp(BPHeightSurface *surface) {
    surface->setupOnGLThread();
    return std::unique_ptr<BPHeightSurface>(surface);
}

} // namespace

TEST_F(BPHeightSurfaceGLTest, SetUpMakesAMeshABufferAndAStaticTriangleMeshBody) {
    // The grid has 5 x 5 vertices over an 8 x 8 area around the origin, and heights that rise
    // along both axes.
    auto surface = setUp(makeSurface(4, 8.0f, [](int c, int r) { return 0.25f * static_cast<float>(c + r); }));
    CGLESHeightMesh *mesh = surface->getHeightMesh();
    ASSERT_NE(mesh, nullptr);
    ASSERT_NE(surface->getVertexBufferName(), nullptr);
    EXPECT_EQ(surface->getHeightMeshName(), surface->getVertexBufferName());
    EXPECT_EQ(surface->getHeightMeshName().rfind("BPHeightSurface_", 0), 0u);
    BPObject *object = surface->getBPObject();
    ASSERT_NE(object, nullptr);
    // upcast gives null when the collision object is not a rigid body, which the next line
    // catches.
    btRigidBody *body = btRigidBody::upcast(object->getCollisionObject());
    ASSERT_NE(body, nullptr);
    // An inverse mass of 0 is how Bullet marks a body that does not move.
    EXPECT_EQ(body->getInvMass(), 0.0f);
    EXPECT_EQ(object->getCollisionShape()->getShapeType(), TRIANGLE_MESH_SHAPE_PROXYTYPE);
    // Heights inside, and (x, 0, z) outside the area.
    EXPECT_NEAR(surface->getVertexHeight(0.0f, 0.0f), 1.0f, 1e-4f);
    // A corner of the area, half of 8 along each axis: the border counts as inside.
    EXPECT_TRUE(surface->isInsideArea(4.0f, -4.0f));
    // Keeps whatever the query outside the area logs out of the test output.
    LogCapture::Start();
    const GLKVector3 outside = surface->getHeightPosition(9.0f, 3.0f);
    LogCapture::Stop();
    EXPECT_EQ(outside.x, 9.0f);
    EXPECT_EQ(outside.y, 0.0f);
    EXPECT_EQ(outside.z, 3.0f);
    // A second set-up replaces mesh, name and body.
    const std::string first = surface->getHeightMeshName();
    // The old name is copied first, since set-up gives the surface a new one. The old mesh must
    // then be gone from the registry, or each further set-up would leave another behind.
    surface->setupOnGLThread();
    EXPECT_NE(surface->getHeightMeshName(), first);
    EXPECT_EQ(CGLESGeometry::findNameGeometry(first), nullptr);
    EXPECT_NE(surface->getBPObject(), nullptr);
}

TEST_F(BPHeightSurfaceGLTest, TheBoundingBoxReachesDownToZero) {
    // The heights run from 2 to 4, so a tight box would start at 2. The expected one spans 0 to 4
    // instead.
    auto surface = setUp(makeSurface(2, 6.0f, [](int c, int) { return 2.0f + static_cast<float>(c); }));
    GLKVector3 centre, size;
    ASSERT_TRUE(surface->getBoundingBox(&centre, &size));
    EXPECT_NEAR(centre.y - size.y * 0.5f, 0.0f, 1e-5f);
    EXPECT_NEAR(centre.y + size.y * 0.5f, 4.0f, 1e-5f);
    EXPECT_NEAR(size.x, 6.0f, 1e-5f);
    float radius = 0.0f;
    ASSERT_TRUE(surface->getBoundingSphere(&centre, &radius));
    // Size still holds the box from above, as the sphere call writes only the centre and the
    // radius.
    EXPECT_NEAR(radius, GLKVector3Length(size) * 0.5f, 1e-5f);
}

TEST_F(BPHeightSurfaceGLTest, WorldHeightScalesWithTheNodeButIgnoresItsHeight) {
    auto surface = setUp(makeSurface(2, 10.0f, [](int, int) { return 1.5f; }));
    // Starts at a value no call should return, so that each result is seen to have been written.
    float h = -1.0f;
    ASSERT_TRUE(surface->getWorldHeight(&h, GLKVector3Make(1.0f, 0.0f, 1.0f)));
    EXPECT_NEAR(h, 1.5f, 1e-4f);
    surface->setScale(2.0f);
    surface->setPosition(0.0f, 7.0f, 0.0f);
    // With the scale of 2 the world point (8, 8) is (4, 4) on the surface, inside its half width
    // of 5. The height becomes 1.5 * 2 = 3, and the node's own 7 is not added.
    ASSERT_TRUE(surface->getWorldHeight(&h, GLKVector3Make(8.0f, 0.0f, 8.0f)));
    EXPECT_NEAR(h, 3.0f, 1e-4f);
    // 11 / 2 = 5.5 lies past the half width of 5. A miss returns false and also sets the height to
    // 0 rather than keeping the last one.
    EXPECT_FALSE(surface->getWorldHeight(&h, GLKVector3Make(11.0f, 0.0f, 0.0f)));
    EXPECT_EQ(h, 0.0f);
    // A surface built around another centre answers over its own area.
    auto away = setUp(new BPHeightSurface(2, 2, std::vector<float>(9, 1.0f), GLKVector2Make(10.0f, 1.0f), 10.0f,
                                          GLKVector2Make(50.0f, 0.0f), 0.0f, GLKVector2Make(1.0f, 1.0f)));
    // The area is 10 wide around x = 50, from 45 to 55, so 53 is inside and the origin is not.
    EXPECT_TRUE(away->getWorldHeight(&h, GLKVector3Make(53.0f, 0.0f, 2.0f)));
    EXPECT_NEAR(h, 1.0f, 1e-4f);
    EXPECT_FALSE(away->isInsideWorldArea(GLKVector3Make(0.0f, 0.0f, 0.0f)));
}

TEST_F(BPHeightSurfaceGLTest, ARayFromAboveHitsTheSurfaceAndOneFromBelowMisses) {
    // The product of column and row makes a curved surface. With cells 2 units wide the ray meets
    // it at column 4.65, row 2.9, at a height of about 1.35.
    auto surface = setUp(makeSurface(8, 16.0f, [](int c, int r) { return 0.1f * static_cast<float>(c * r); }));
    const float expected = surface->getVertexHeight(1.3f, -2.2f);
    GLKVector3 hit;
    float distance = 0.0f;
    ASSERT_TRUE(surface->intersectRay(&hit, &distance, GLKVector3Make(1.3f, 20.0f, -2.2f),
                                      GLKVector3Make(1.3f, -20.0f, -2.2f)));
    EXPECT_NEAR(hit.y, expected, 0.01f);
    // The distance is in world units from the start of the ray, not a fraction of its length of
    // 40.
    EXPECT_NEAR(distance, 20.0f - expected, 0.01f);
    // The same line in the other direction: the triangles are hit only from their upper side.
    EXPECT_FALSE(surface->intersectRay(&hit, &distance, GLKVector3Make(1.3f, -20.0f, -2.2f),
                                       GLKVector3Make(1.3f, 20.0f, -2.2f)));
}

TEST_F(BPHeightSurfaceGLTest, TriangleArraysIndexEveryCellTwice) {
    auto surface = setUp(new BPHeightSurface(3, 2, std::vector<float>(12, 0.0f), GLKVector2Make(3.0f, 1.0f), 2.0f,
                                             GLKVector2Make(0.0f, 0.0f), 0.0f, GLKVector2Make(1.0f, 1.0f)));
    surface->buildTriangleArrays();
    // 3 x 2 cells have 4 x 3 = 12 vertices, and 6 cells of two triangles take 6 * 2 * 3 = 36
    // indices.
    ASSERT_EQ(surface->getTriangleVertexCount(), 12);
    ASSERT_EQ(surface->getTriangleIndexCount(), 36);
    // Rows are 4 vertices apart, so the first cell has corners 0, 1, 4 and 5, split along the line
    // from 1 to 4. Going 0, 4, 1 runs along z and then x, which makes the triangle face up.
    const uint32_t first[6] = {0, 4, 1, 1, 4, 5};
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(surface->getTriangleIndices()[i], first[i]) << i;
    }
    // The last index names the last vertex, so the arrays reach the far corner of the grid.
    EXPECT_EQ(surface->getTriangleIndices()[35], 11u);
    surface->releaseTriangleArrays();
    EXPECT_EQ(surface->getTriangleIndices(), nullptr);
    EXPECT_EQ(surface->getTriangleVertexCount(), 0);
}

TEST_F(BPHeightSurfaceGLTest, AnEmptySurfaceGetsNoMeshBufferOrBody) {
    LogCapture::Start();
    // A 2 x 2 grid needs 3 x 3 = 9 heights. Five leave the surface empty, and set-up and every
    // later query must cope with that.
    auto surface = setUp(new BPHeightSurface(2, 2, std::vector<float>(5, 0.0f), GLKVector2Make(10.0f, 1.0f), 10.0f,
                                             GLKVector2Make(0.0f, 0.0f), 0.0f, GLKVector2Make(1.0f, 1.0f)));
    LogCapture::Stop();
    EXPECT_EQ(surface->getHeightMesh(), nullptr);
    EXPECT_EQ(surface->getVertexBufferName(), nullptr);
    EXPECT_EQ(surface->getBPObject(), nullptr);
    float h = 1.0f;
    EXPECT_FALSE(surface->getWorldHeight(&h, GLKVector3Make(0.0f, 0.0f, 0.0f)));
    EXPECT_EQ(h, 0.0f);
    surface->buildTriangleArrays();
    EXPECT_EQ(surface->getTriangleIndexCount(), 0);
    GLKVector3 hit;
    // The distance pointer is null here, and with no mesh the call only reports a miss.
    EXPECT_FALSE(surface->intersectRay(&hit, nullptr, GLKVector3Make(0, 10, 0), GLKVector3Make(0, -10, 0)));
}

TEST_F(BPHeightSurfaceGLTest, HeightImagesGiveHeightsAndReload) {
    ScratchFolder folder;
    // Left half black, right half white.
    const std::string steps = writeGreyPng(folder / "steps.png", 8, 8, [](int x, int) { return x < 4 ? 0 : 255; });
    auto surface = setUp(new BPHeightSurface(4, 4, steps.c_str(), GLKVector2Make(8.0f, 2.0f), 8.0f,
                                             GLKVector2Make(0.0f, 0.0f), GLKVector2Make(1.0f, 1.0f),
                                             GLKVector2Make(0.0f, 0.0f), 0.0f, GLKVector2Make(1.0f, 1.0f)));
    // 4 x 4 cells give 5 x 5 vertices. Across the 8 pixels, column c reads pixel 2 * c, so column
    // 0 is black and column 4 asks for pixel 8, clamped to the white pixel 7. White is 1, times
    // the height scale of 2.
    ASSERT_EQ(surface->getVertices().size(), 25u);
    EXPECT_NEAR(surface->getMeshVertexHeight(0, 0), 0.0f, 1e-5f);
    EXPECT_NEAR(surface->getMeshVertexHeight(4, 2), 2.0f, 1e-5f);
    const std::string flat = writeGreyPng(folder / "flat.png", 4, 4, [](int, int) { return 255; });
    ASSERT_TRUE(surface->reloadHeightImage(flat.c_str(), GLKVector2Make(0, 0), GLKVector2Make(1, 1)));
    // Reloading queues the surface again; the mesh height is read after the set-up that follows.
    EXPECT_TRUE(GLES2Node::isInPendingSetupList(surface.get()));
    surface->setupOnGLThread();
    EXPECT_NEAR(surface->getMeshVertexHeight(0, 0), 2.0f, 1e-5f);
    // A reload that finds no file reports it by returning false.
    EXPECT_FALSE(surface->reloadHeightImage((folder / "gone.png").c_str(), GLKVector2Make(0, 0), GLKVector2Make(1, 1)));
    // A file that is missing leaves an empty surface.
    LogCapture::Start();
    BPHeightSurface missing(4, 4, (folder / "gone.png").c_str(), GLKVector2Make(8.0f, 2.0f), 8.0f, GLKVector2Make(0, 0),
                            GLKVector2Make(1, 1), GLKVector2Make(0, 0), 0.0f, GLKVector2Make(1, 1));
    LogCapture::Stop();
    EXPECT_TRUE(missing.getVertices().empty());
}

TEST_F(BPHeightSurfaceGLTest, DebugVectorsAreNamedAfterTheBuffer) {
    GLTestTarget target(8, 8);
    auto surface = setUp(makeSurface(2, 4.0f, [](int, int) { return 1.0f; }));
    std::string name;
    ASSERT_TRUE(surface->getDebugVectorName(1, name));
    EXPECT_EQ(name, std::string(surface->getVertexBufferName()) + "_debug_normal_vec");
    // Kinds 0 and 1 have names; 2 is past the last one.
    EXPECT_FALSE(surface->getDebugVectorName(2, name));
    // The order matters: the buffer must be made before it can be found and drawn, and it is
    // released at the end. No pixel is read; the drawing only has to run.
    surface->setupDebugVectors(0);
    ASSERT_TRUE(surface->getDebugVectorName(0, name));
    EXPECT_NE(CGLESVertexBufferManager::FindVertexBuffer(name), nullptr);
    surface->drawDebugVectors(0, GLKMatrix4Identity);
    surface->releaseDebugVectors(0);
}
