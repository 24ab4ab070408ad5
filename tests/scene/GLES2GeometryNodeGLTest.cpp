/*
 * Turns shape descriptions into meshes and checks the names, kinds and sizes that result. A
 * geometry object starts with neither name nor mesh; createGeometry fills in both, and the name is
 * also the key under which the vertex buffer manager holds the buffer. Since the name decides
 * which descriptions share a mesh, the tests compare names exactly. The last test follows the same
 * path through a scene node, whose mesh appears on the world's update, and reads back pixels from
 * an off-screen target. The fixture empties the mesh and buffer registries between tests.
 */
#include "geometry/CGLESCapsule.h"
#include "geometry/CGLESCone.h"
#include "geometry/CGLESCube.h"
#include "geometry/CGLESCylinder.h"
#include "geometry/CGLESGeometry.h"
#include "geometry/CGLESPolyhedron.h"
#include "geometry/CGLESPrism.h"
#include "geometry/CGLESPyramid.h"
#include "geometry/CGLESSphere.h"
#include "core/CGLESVertexBuffer.h"
#include "core/CGLESVertexBufferManager.h"
#include "core/GLES2.h"
#include "scene/GLES2GeometryNode.h"
#include "scene/GLES2GeometryObject.h"
#include "scene/GLES2World.h"
#include "support/GLTestFixture.h"
#include "support/LogCapture.h"
#include "scene/SceneDrawTestUtil.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// The three sizes differ so that a swapped axis changes the mesh name and fails the comparison.
const GLKVector3 kGeometrySize = GLKVector3Make(1, 2, 3);
const GLKVector3 kGeometryRed = GLKVector3Make(1, 0, 0);
const GLKVector2 kTexture = GLKVector2Make(1, 1);

class GLES2GeometryNodeGLTest : public GLTest {
protected:
    void TearDown() override {
        // Meshes are found by name and shared, so one left behind could be handed to a later test
        // with an equal description. The base class tears down last, after the meshes and buffers
        // are gone.
        CGLESGeometry::destroyAllGeometry();
        CGLESVertexBufferManager::PurgeReleasedVertexBuffers();
        GLTest::TearDown();
    }
};

// Wireframe drawing goes through drawWireframe.
class WireframeProbe : public GLES2GeometryNode {
public:
    using GLES2GeometryNode::GLES2GeometryNode;
    // Counts calls instead of drawing, so a test can tell which path drawGL took without reading
    // pixels.
    void drawWireframe(GLES2Renderer *, GLKMatrix4) override { wireframeDraws++; }
    int wireframeDraws = 0;
};

} // namespace

TEST_F(GLES2GeometryNodeGLTest, EveryShapeTypeBuildsItsNamedMesh) {
    struct Case {
        int type;
        std::string name;
        std::function<bool(CGLESGeometry *)> isKind;
    };
    // Sizes appear in names as %f prints them, with six decimals, so 1 becomes 1.000000.
    const std::string dims = "1.000000_2.000000_3.000000";
    const std::string tex = "1.000000_1.000000";
    // The argument is a null pointer used only for its static type: the outer lambda takes the
    // mesh class from it and returns a check for that class.
    auto kind = [](auto *tag) {
        using Mesh = std::remove_pointer_t<decltype(tag)>;
        return [](CGLESGeometry *g) { return dynamic_cast<Mesh *>(g) != nullptr; };
    };
    // Prisms carry their side count in the name (3, 5, 6 and 8 for types 1 to 4). Cylinders carry
    // an x or z when they lie along that axis, and a 0 for whole or 1 for half, so types 9 to 11
    // repeat 6 to 8 as halves.
    std::vector<Case> cases = {
        {0, "GLES2GeometryObject_RectangularSolid_" + dims + "_" + tex, kind((CGLESCube *)nullptr)},
        {1, "GLES2GeometryObject_Prism_3_" + dims + "_" + tex, kind((CGLESPrism *)nullptr)},
        {2, "GLES2GeometryObject_Prism_5_" + dims + "_" + tex, kind((CGLESPrism *)nullptr)},
        {3, "GLES2GeometryObject_Prism_6_" + dims + "_" + tex, kind((CGLESPrism *)nullptr)},
        {4, "GLES2GeometryObject_Prism_8_" + dims + "_" + tex, kind((CGLESPrism *)nullptr)},
        {5, "GLES2GeometryObject_Pyramid_" + dims + "_" + tex, kind((CGLESPyramid *)nullptr)},
        {6, "GLES2GeometryObject_Cylinder_" + dims + "_0_" + tex, kind((CGLESCylinder *)nullptr)},
        {7, "GLES2GeometryObject_Cylinder_x_" + dims + "_0_" + tex, kind((CGLESCylinder *)nullptr)},
        {8, "GLES2GeometryObject_Cylinder_z_" + dims + "_0_" + tex, kind((CGLESCylinder *)nullptr)},
        {9, "GLES2GeometryObject_Cylinder_" + dims + "_1_" + tex, kind((CGLESCylinder *)nullptr)},
        {10, "GLES2GeometryObject_Cylinder_x_" + dims + "_1_" + tex, kind((CGLESCylinder *)nullptr)},
        {11, "GLES2GeometryObject_Cylinder_z_" + dims + "_1_" + tex, kind((CGLESCylinder *)nullptr)},
        {12, "GLES2GeometryObject_Sphere_" + dims + "_" + tex, kind((CGLESSphere *)nullptr)},
        {13, "GLES2GeometryObject_Capsule_" + dims + "_" + tex, kind((CGLESCapsule *)nullptr)},
        {14, "GLES2GeometryObject_Cone_" + dims + "_" + tex, kind((CGLESCone *)nullptr)},
    };
    // Polyhedron k has shape type 15 + k, which covers types 16 to 24. Its name holds a single
    // size number, 1.5 for the size (1, 2, 3), where the other shapes print three.
    for (int polyhedron = 1; polyhedron <= 9; polyhedron++) {
        char name[96];
        std::snprintf(name, sizeof(name), "GLES2GeometryObject_Polyhedron_%d_1.500000_%s", polyhedron, tex.c_str());
        cases.push_back({15 + polyhedron, name, kind((CGLESPolyhedron *)nullptr)});
    }
    for (const Case &c : cases) {
        GLES2GeometryObject object(c.type, 8, 0, kGeometrySize, kGeometryRed, kTexture);
        EXPECT_EQ(object.getGeometryName(), nullptr);
        EXPECT_EQ(object.getGeometry(), nullptr);
        object.createGeometry();
        // This has to stop the test on null, because building a std::string from a null pointer is
        // undefined.
        ASSERT_NE(object.getGeometryName(), nullptr) << c.type;
        EXPECT_EQ(std::string(object.getGeometryName()), c.name) << c.type;
        CGLESGeometry *mesh = object.getGeometry();
        ASSERT_NE(mesh, nullptr) << c.type;
        EXPECT_TRUE(c.isKind(mesh)) << c.type;
        CGLESVertexBuffer *buffer = CGLESVertexBufferManager::FindVertexBuffer(c.name);
        ASSERT_NE(buffer, nullptr) << c.type;
        EXPECT_GT(buffer->getVertexCount(), 0) << c.type;
    }

    // Type 15 and types outside 0 to 24 give no mesh.
    for (int type : {15, 25, -1}) {
        GLES2GeometryObject object(type, 8, 0, kGeometrySize, kGeometryRed, kTexture);
        LogCapture::Start();
        object.createGeometry();
        LogCapture::Stop();
        EXPECT_EQ(object.getGeometryName(), nullptr) << type;
    }
}

TEST_F(GLES2GeometryNodeGLTest, EqualDescriptionsShareOneMesh) {
    GLES2GeometryObject a(0, 1, 0, kGeometrySize, kGeometryRed, kTexture);
    // Differs from a in divisions, third argument and colour. None of these is part of a box's
    // name, so both objects get the same mesh; c differs only in its depth, 4 instead of 3, and
    // gets its own.
    GLES2GeometryObject b(0, 7, 1, kGeometrySize, GLKVector3Make(0, 1, 0), kTexture);
    GLES2GeometryObject c(0, 1, 0, GLKVector3Make(1, 2, 4), kGeometryRed, kTexture);
    a.createGeometry();
    b.createGeometry();
    c.createGeometry();
    EXPECT_EQ(a.getGeometry(), b.getGeometry());
    EXPECT_NE(a.getGeometry(), c.getGeometry());

    // A unique mesh is never shared.
    GLES2GeometryObject::Description d;
    d.shapeType = 12;
    d.size = kGeometrySize;
    d.divisions = 6;
    CGLESGeometry *shared = GLES2GeometryObject::createShapeGeometry(d, false);
    CGLESGeometry *unique = GLES2GeometryObject::createShapeGeometry(d, true);
    ASSERT_NE(unique, nullptr);
    EXPECT_NE(shared, unique);
    // rfind with position 0 can match only at the start, so this is a prefix test. The rest of a
    // unique name is left open, but the mesh must still be found under it.
    EXPECT_EQ(std::string(unique->getName()).rfind("GLES2GeometryObject_Sphere_", 0), 0u);
    EXPECT_EQ(CGLESGeometry::findNameGeometry(unique->getName()), unique);

    // Polyhedra of different kinds or sizes made one after the other differ.
    d.shapeType = 16;
    // The description is changed in place between calls: p1 and p2 differ only in kind, p2 and p3
    // only in depth (3 against 5).
    CGLESGeometry *p1 = GLES2GeometryObject::createShapeGeometry(d, false);
    d.shapeType = 17;
    CGLESGeometry *p2 = GLES2GeometryObject::createShapeGeometry(d, false);
    d.size = GLKVector3Make(1, 2, 5);
    CGLESGeometry *p3 = GLES2GeometryObject::createShapeGeometry(d, false);
    EXPECT_NE(p1, p2);
    EXPECT_NE(p2, p3);

    // Names of the largest sizes are printed whole, so such descriptions stay apart.
    const float big = 3.0e38f;
    // Printed with %f, 3.0e38 takes 39 digits, a point and six decimals, so five such numbers need
    // over 200 characters. The two objects differ only in the sign of the last number, which a
    // shortened name would lose, making them share a mesh.
    GLES2GeometryObject wide(7, 8, 0, GLKVector3Make(-big, -big, -big), kGeometryRed, GLKVector2Make(-big, -big));
    GLES2GeometryObject wider(7, 8, 0, GLKVector3Make(-big, -big, -big), kGeometryRed, GLKVector2Make(-big, big));
    wide.createGeometry();
    wider.createGeometry();
    ASSERT_NE(wider.getGeometryName(), nullptr);
    const std::string name = wider.getGeometryName();
    char scale[128];
    std::snprintf(scale, sizeof(scale), "_%f_%f", -big, big);
    // Without this check a shorter name would make the unsigned subtraction below wrap round, and
    // substr would throw.
    ASSERT_GT(name.size(), std::strlen(scale));
    EXPECT_EQ(name.substr(name.size() - std::strlen(scale)), scale) << name;
    EXPECT_NE(name, wide.getGeometryName());
    EXPECT_NE(wide.getGeometry(), wider.getGeometry());
}

TEST_F(GLES2GeometryNodeGLTest, CylinderAxesAndHalves) {
    GLES2GeometryObject alongX(7, 16, 0, GLKVector3Make(4, 2, 2), kGeometryRed, kTexture);
    GLES2GeometryObject halfAlongX(10, 16, 0, GLKVector3Make(4, 2, 2), kGeometryRed, kTexture);
    alongX.createGeometry();
    halfAlongX.createGeometry();
    EXPECT_EQ(std::string(halfAlongX.getGeometryName()),
              "GLES2GeometryObject_Cylinder_x_4.000000_2.000000_2.000000_1_1.000000_1.000000");
    GLKVector3 lo, hi;
    CGLESVertexBufferManager::FindVertexBuffer(alongX.getGeometryName())->getBoundingBox(&lo, &hi);
    EXPECT_NEAR(lo.x, -2.0f, 1e-4f);
    EXPECT_NEAR(hi.x, 2.0f, 1e-4f);
    // Radius 1 across the axis (the ring points sit half a segment off the axes).
    EXPECT_NEAR(hi.y, 1.0f, 0.03f);
    // With 16 segments, half a segment is 11.25 degrees and cos 11.25 is about 0.981, so the
    // highest ring point lies 0.019 below the radius, within the 0.03 allowed.
    EXPECT_NEAR(hi.z, 1.0f, 0.03f);
    EXPECT_LE(hi.y, 1.0f + 1e-5f);
    GLKVector3 halfLo, halfHi;
    CGLESVertexBufferManager::FindVertexBuffer(halfAlongX.getGeometryName())->getBoundingBox(&halfLo, &halfHi);
    EXPECT_NEAR(halfHi.x - halfLo.x, 4.0f, 1e-4f);
    // Compares the areas of the cross-section boxes, so it does not matter which side was cut
    // away. The whole one is nearly 2 x 2; half of it falls well below the 0.75 limit.
    EXPECT_LT((halfHi.y - halfLo.y) * (halfHi.z - halfLo.z), (hi.y - lo.y) * (hi.z - lo.z) * 0.75f);
}

TEST_F(GLES2GeometryNodeGLTest, NodeBuildsItsMeshAtSetUpAndDraws) {
    GLES2World world;
    world.initialize();
    auto *node = new GLES2GeometryNode(0, 1, false, 7, GLKVector3Make(0, 0, 0), GLKVector3Make(1, 1, 1),
                                       GLKVector3Make(0, 1, 0), kTexture, 1.0f, GLKQuaternionIdentity);
    EXPECT_EQ(node->getObjectType(), 7);
    EXPECT_FLOAT_EQ(node->getColor().g, 1.0f);
    EXPECT_FLOAT_EQ(node->getColor().r, 0.0f);
    EXPECT_EQ(node->getGeometryObject(), nullptr);
    world.addNode(node);
    // The constructor only stores the description; the geometry object exists once the world has
    // updated the node.
    world.update(nullptr, 0.016f);
    ASSERT_NE(node->getGeometryObject(), nullptr);
    EXPECT_STREQ(node->getVertexBufferName(),
                 "GLES2GeometryObject_RectangularSolid_1.000000_1.000000_1.000000_1.000000_1.000000");
    GLKVector3 centre, size;
    ASSERT_TRUE(node->getBoundingBox(&centre, &size));
    EXPECT_NEAR(size.x, 1.0f, 1e-5f);

    // Drawn into a frame buffer: the middle shows the node's colour.
    GLTestTarget target(16, 16);
    ASSERT_TRUE(target.isComplete());
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    beginFlatDrawing(false);
    // The draw below passes no renderer, and a node that has no view to be tested against counts
    // as culled, so culling must be off.
    node->setFrustumCullingDisabled(true);
    node->drawGL(nullptr, GLKMatrix4Identity);
    std::vector<uint8_t> middle = target.pixel(8, 8);
    std::vector<uint8_t> corner = target.pixel(0, 0);
    EXPECT_GT(middle[1], 200);
    EXPECT_LT(middle[0], 50);
    EXPECT_LT(corner[1], 50);

    // Shorter forms: a unit description, drawn as a wireframe when asked.
    WireframeProbe probe(3, GLKVector3Make(0, 0, 0), GLKQuaternionIdentity, 1.0f);
    EXPECT_EQ(probe.getShapeType(), 0);
    EXPECT_EQ(probe.getDivisions(), 1);
    EXPECT_FLOAT_EQ(probe.getShapeColor().b, 1.0f);
    // The first draw takes the ordinary path and leaves the count at 0; only the draw after
    // setWireframe reaches the override.
    probe.drawGL(nullptr, GLKMatrix4Identity);
    EXPECT_EQ(probe.wireframeDraws, 0);
    probe.setWireframe(true);
    probe.drawGL(nullptr, GLKMatrix4Identity);
    EXPECT_EQ(probe.wireframeDraws, 1);
}
