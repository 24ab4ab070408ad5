// The shared shape classes over the generators: names, stored values, the
// vertex buffers they fill and the standard shapes.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "geometry/CGLESCapsule.h"
#include "geometry/CGLESCone.h"
#include "geometry/CGLESCylinder.h"
#include "geometry/CGLESDome.h"
#include "geometry/CGLESFrustum.h"
#include "geometry/CGLESPolyhedron.h"
#include "geometry/CGLESPrism.h"
#include "geometry/CGLESPyramid.h"
#include "geometry/CGLESSphere.h"
#include "core/CGLESVertexBuffer.h"
#include "support/LogCapture.h"
#include "geometry/SolidsTestSupport.h"

using namespace solids_test;

namespace {

// What a geometry's buffer holds in its range "01" (the buffer stays on the
// CPU side without a GL thread).
std::vector<Vert> contents(CGLESGeometry *g) {
    // The return type rules out ASSERT here, so a missing buffer is recorded as a failure and an
    // empty list goes back to the caller instead of a null dereference.
    std::vector<Vert> out;
    CGLESVertexBuffer *vb = g->getVertexBuffer();
    EXPECT_NE(vb, nullptr);
    if (!vb) return out;
    CGLESVertexBuffer::Range r;
    EXPECT_TRUE(vb->getRange("01", &r));
    // Range "01" is only checked to exist. The copy takes the whole vertex list, so vertices
    // written outside that range would show up as a size mismatch.
    for (const CGLESVertexBuffer::Vertex &v : vb->getVertexList()) {
        out.push_back({V3(v.position[0], v.position[1], v.position[2]), V3(v.normal[0], v.normal[1], v.normal[2]),
                       V2(v.texcoord[0], v.texcoord[1])});
    }
    return out;
}

// Order matters, because the sizes are compared before b is indexed by a's length. A failed ASSERT
// leaves only this helper, so the calling loop still goes on to its next shape.
void expectSame(const std::vector<Vert> &a, const std::vector<Vert> &b, const std::string &what) {
    ASSERT_EQ(a.size(), b.size()) << what;
    for (size_t i = 0; i < a.size(); i++) {
        ASSERT_TRUE(Near3(a[i].p, b[i].p, 1e-6f)) << what << " vertex " << i;
        ASSERT_TRUE(Near3(a[i].n, b[i].n, 1e-6f)) << what << " vertex " << i;
        ASSERT_TRUE(Near2(a[i].t, b[i].t, 1e-6f)) << what << " vertex " << i;
    }
}

} // namespace

// Each shape is built with its short constructor, and the name it composes from its parameters
// must also find it again in the name lookup. Prism and frustum are expected under CGLESCylinder
// names. Pyramid shares the CGLESCone name and differs from a cone in the last field, 1 instead of
// 0.
TEST(CGLESSolidShapesTest, StandardShapesAreNamedByTheirKeys) {
    struct Case {
        // A factory rather than a finished object, so that a shape exists only while its own case
        // is being checked.
        std::function<CGLESGeometry *()> make;
        const char *name;
        size_t vertices;
    };
    // The counts follow from the divisions in the names. The sphere with 16 has 12 * 16 * 15 =
    // 2880 vertices, a full cylinder with 36 has 36 * 12 = 432, and a cone with 36 has 36 * 6 =
    // 216.
    const Case cases[] = {
        {[] { return new CGLESSphere(false, V2(1, 1)); }, "CGLESGeometry_sphere_1.000000_16_1.000000_1.000000", 2880},
        {[] { return new CGLESDome(false, V2(1, 2)); }, "CGLESDome_1.000000_32_1.000000_1.000000_2.000000", 6144},
        {[] { return new CGLESCapsule(false, V2(1, 1)); }, "CGLESCapsule_1.000000_36_2.000000_1.000000_1.000000", 7884},
        {[] { return new CGLESCylinder(false, 1, false, false, 1, V2(2, 3)); },
         "CGLESCylinder_x_1.000000_36_2.000000_0_0_2.000000_3.000000", 432},
        {[] { return new CGLESCylinder(false, 0, true, false, 1, V2(1, 1)); },
         "CGLESCylinder_1.000000_36_2.000000_1_0_1.000000_1.000000", 222},
        {[] { return new CGLESPrism(false, 2, V2(1, 1)); },
         "CGLESCylinder_z_1.000000_36_2.000000_0_1_1.000000_1.000000", 432},
        {[] { return new CGLESFrustum(false, 1, false, 0.5f, V2(1, 1)); },
         "CGLESCylinder_x_1.000000_36_2.000000_0_0_1.000000_1.000000", 432},
        {[] { return new CGLESCone(false, 0, V2(1, 1)); }, "CGLESCone_1.000000_36_2.000000_1.000000_1.000000_0", 216},
        {[] { return new CGLESPyramid(false, V2(1, 1)); }, "CGLESCone_1.000000_36_2.000000_1.000000_1.000000_1", 216},
        {[] { return new CGLESPolyhedron(6, false, V2(1, 1)); }, "CGLESPolyhedron_6_1.000000_1.000000_1.000000", 348},
    };
    for (const Case &c : cases) {
        std::unique_ptr<CGLESGeometry> g(c.make());
        EXPECT_STREQ(g->getName(), c.name);
        // The lookup has to return this very object, so it runs while g still owns it.
        EXPECT_EQ(CGLESGeometry::findNameGeometry(c.name), g.get());
        // Fatal, because the next line dereferences the buffer.
        ASSERT_NE(g->getVertexBuffer(), nullptr) << c.name;
        EXPECT_EQ(g->getVertexBuffer()->getVertexList().size(), c.vertices) << c.name;
    }
    std::unique_ptr<CGLESSphere> unique(new CGLESSphere(true, V2(1, 1)));
    // rfind with position 0 can match only at the front, which makes this a test for the prefix.
    // The rest of a unique name is left open.
    EXPECT_EQ(std::string(unique->getName()).rfind("CGLESGeometry_Unique_", 0), 0u);
}

// The division count is capped at 128 on the way in, and the stored field shows the capped value.
// Asking for 200 gives 12 * 128 * 127 = 195072 vertices, not the count for 200.
TEST(CGLESSolidShapesTest, NamedSphereDivisionCap) {
    CGLESSphere big("test_sphere_200", 200, false, 1, 0, V2(1, 1));
    EXPECT_EQ(big._divisions, 128);
    EXPECT_EQ(contents(&big).size(), 12u * 128u * 127u);
    // Zero is stored as it is and gives a buffer without vertices, not a missing buffer: contents
    // would report a null one.
    CGLESSphere none("test_sphere_0", 0, false, 1, 0, V2(1, 1));
    EXPECT_EQ(none._divisions, 0);
    EXPECT_TRUE(contents(&none).empty());
    CGLESSphere small("test_sphere_7", 7, false, 1, 0, V2(1, 1));
    EXPECT_EQ(small._divisions, 7);
}

// Every constructor must pass its stored values on to the static generator correctly. Each case
// pairs a constructed shape with a direct generator call that spells out the expected arguments,
// and the two vertex lists are compared.
TEST(CGLESSolidShapesTest, SetupFillsWhatTheGeneratorWrites) {
    struct Case {
        const char *what;
        std::function<CGLESGeometry *()> make;
        // Writes the reference vertices into the buffer that capture hands in.
        std::function<void(CGLESVertexBuffer *)> expected;
    };
    const GLKVector3 o = V3(0, 0, 0);
    // Constructors take a radius while the generators take full sizes, so the radius doubles: the
    // sphere's 2 becomes 4 on each axis, and the dome's 3 and 7 become (6, 7). Lengths along the
    // axis pass through unchanged.
    const Case cases[] = {
        {"sphere", [] { return new CGLESSphere("test_setup_sphere", 6, false, 2, 0.9f, V2(2, 3)); },
         [&](CGLESVertexBuffer *vb) {
             CGLESSphere::addSphereVertices(vb, 6, false, 0.9f, V3(4, 4, 4), o, kIdentity, V2(2, 3));
         }},
        {"dome", [] { return new CGLESDome("test_setup_dome", 5, false, 3, 7, V2(1, 1)); },
         [&](CGLESVertexBuffer *vb) { CGLESDome::addDomeVertices(vb, 5, V2(6, 7)); }},
        {"capsule", [] { return new CGLESCapsule("test_setup_capsule", 6, false, 1, 5, V2(1, 1)); },
         [&](CGLESVertexBuffer *vb) { CGLESCapsule::addCapsuleVertices(vb, 6, V3(2, 5, 5), o, kIdentity); }},
        {"cylinder y",
         [] { return new CGLESCylinder("test_setup_cyl0", 7, false, 0, true, 1, 3, 0.5f, V2(1, 2), false); },
         [&](CGLESVertexBuffer *vb) {
             // Axis 0 puts the length in the y component, so radius 1 and length 3 become (2, 3,
             // 2).
             CGLESCylinder::addCylinderVertices(vb, 7, 0, true, false, V3(2, 3, 2), o, kIdentity, 0.5f, V2(1, 2));
         }},
        {"cylinder x", [] { return new CGLESCylinder("test_setup_cyl1", 8, false, 1, false, 1, 3, 1, V2(1, 1), true); },
         [&](CGLESVertexBuffer *vb) {
             // Axis 1 moves the length to x. The constructor's last argument, true here, has to
             // arrive as the flag just before the size.
             CGLESCylinder::addCylinderVertices(vb, 8, 1, false, true, V3(3, 2, 2), o, kIdentity, 1, V2(1, 1));
         }},
        {"cylinder z",
         [] { return new CGLESCylinder("test_setup_cyl2", 8, false, 2, false, 1, 3, 1, V2(1, 1), false); },
         [&](CGLESVertexBuffer *vb) {
             // Axis 2 moves the length to z.
             CGLESCylinder::addCylinderVertices(vb, 8, 2, false, false, V3(2, 2, 3), o, kIdentity, 1, V2(1, 1));
         }},
        {"cylinder other axis",
         [] { return new CGLESCylinder("test_setup_cyl5", 8, false, 5, false, 1, 3, 1, V2(1, 1), false); },
         [&](CGLESVertexBuffer *vb) {
             // An axis outside 0 to 2 is treated as axis 0, in the generator argument as well as
             // in the size.
             CGLESCylinder::addCylinderVertices(vb, 8, 0, false, false, V3(2, 3, 2), o, kIdentity, 1, V2(1, 1));
         }},
        {"prism", [] { return new CGLESPrism("test_setup_prism", 5, false, 0, 1, 2, V2(1, 1)); },
         [&](CGLESVertexBuffer *vb) { CGLESPrism::addPrismVertices(vb, 5, 0, V3(2, 2, 2), o, kIdentity, V2(1, 1)); }},
        {"frustum", [] { return new CGLESFrustum("test_setup_frustum", 6, false, 0, true, 1, 2, 0.25f, V2(1, 1)); },
         [&](CGLESVertexBuffer *vb) {
             CGLESFrustum::addFrustumVertices(vb, 6, 0, true, V3(2, 2, 2), o, kIdentity, 0.25f, V2(1, 1));
         }},
        {"cone", [] { return new CGLESCone("test_setup_cone", 9, false, 0, 2, 3, V2(1, 1)); },
         [&](CGLESVertexBuffer *vb) { CGLESCone::addConeVertices(vb, 9, 0, V3(4, 3, 3), o, kIdentity); }},
        {"pyramid", [] { return new CGLESPyramid("test_setup_pyramid", 4, false, 2, 3, V2(1, 1)); },
         [&](CGLESVertexBuffer *vb) { CGLESPyramid::addPyramidVertices(vb, 4, V3(4, 3, 3), o, kIdentity); }},
    };
    for (const Case &c : cases) {
        std::unique_ptr<CGLESGeometry> g(c.make());
        expectSame(contents(g.get()), capture(c.expected), c.what);
    }
}

// The standard geometry is one shared object per class. Repeated calls return the same pointer, a
// released buffer is there again after the next call, and deleting the object makes a later call
// supply a live one.
TEST(CGLESSolidShapesTest, StandardSphereAndCone) {
    CGLESSphere *sphere = CGLESSphere::getStandardGeometry();
    ASSERT_NE(sphere, nullptr);
    EXPECT_EQ(CGLESSphere::getStandardGeometry(), sphere);
    EXPECT_STREQ(sphere->getName(), "CGLESGeometry_sphere_1.000000_16_1.000000_1.000000");
    // Drops only the buffer. The next getStandardGeometry call must return a sphere that has one.
    sphere->releaseVertexBuffer();
    CGLESSphere *again = CGLESSphere::getStandardGeometry();
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again->getVertexBuffer(), nullptr);
    delete again;
    CGLESSphere *third = CGLESSphere::getStandardGeometry();
    ASSERT_NE(third, nullptr);
    // Liveness is checked instead of comparing pointers, since a new object may be given the
    // address of the deleted one.
    EXPECT_TRUE(CGLESGeometry::isLiveGeometry(third));

    CGLESCone *cone = CGLESCone::getStandardGeometry();
    ASSERT_NE(cone, nullptr);
    EXPECT_EQ(CGLESCone::getStandardGeometry(), cone);
    EXPECT_STREQ(cone->getName(), "CGLESCone::CGLESCone_standard");
    EXPECT_EQ(cone->_divisions, 32);
    EXPECT_FLOAT_EQ(cone->_height, 1);
    // Six vertices for each of the 32 divisions, 192 in all.
    EXPECT_EQ(contents(cone).size(), 32u * 6u);
    delete cone;
    CGLESCone *newCone = CGLESCone::getStandardGeometry();
    ASSERT_NE(newCone, nullptr);
    EXPECT_TRUE(CGLESGeometry::isLiveGeometry(newCone));
    EXPECT_NE(newCone->getVertexBuffer(), nullptr);
}

TEST(CGLESSolidShapesTest, PolyhedronSkipsFanTrianglesOutsideTheIndexList) {
    // Only supplies an object to call the method on. The vertices counted below are those written
    // to the buffer from capture, not this shape's own.
    CGLESPolyhedron poly("test_poly_internal", 1, false, 1, V2(1, 1));
    const std::vector<GLKVector3> vertices = {V3(0, 0, 0), V3(1, 0, 0), V3(0, 1, 0)};
    const std::vector<int32_t> indices = {0, 1, 2, 0, 1, 2};
    LogCapture::Start();
    const auto v = capture([&](CGLESVertexBuffer *vb) {
        vb->endRange();
        poly.addFaceGroupVertices("group", 2, 3, 3, vertices, indices, vb);
    });
    const std::string err = LogCapture::Stop();
    // The six indices could describe two triangles, yet one triangle of three vertices comes out.
    // The other is dropped with the logged error, and nothing is read past the list.
    EXPECT_EQ(v.size(), 3u);
    EXPECT_NE(err.find("CGLESPolyhedron::setupVertexBuffer Internal Param Error\n"), std::string::npos);
}
