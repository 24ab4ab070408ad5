/*
 * Checks what the flat and box-like shape classes write into vertex buffers: positions, normals,
 * texture coordinates and the range that covers them. Shapes come in by two paths: constructors
 * and getStandardGeometry, which yield a geometry with a buffer, and static generators that append
 * to a range a test has opened with scratch(). Both paths end in a plain vertex list, which
 * expectVertices compares with worked values and expectWindingFollowsNormals tests for facing.
 * Geometries and buffers are reached through static, shared functions, so TearDown clears up after
 * each test.
 */
#include "geometry/CGLESBoundaryBox.h"
#include "geometry/CGLESBoundarySphere.h"
#include "geometry/CGLESCircle.h"
#include "geometry/CGLESCube.h"
#include "geometry/CGLESQuad.h"
#include "geometry/CGLESRect2D.h"
#include "geometry/CGLESRing.h"
#include "core/CGLESVertexBufferManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

using Vertex = CGLESVertexBuffer::Vertex;

// One expected vertex: position, normal and texture coordinate, in the order the nested braces of
// the tables give them.
struct Expect {
    float p[3];
    float n[3];
    float uv[2];
};

class FlatShapesTest : public ::testing::Test {
protected:
    // GoogleTest runs this even when an ASSERT has ended the test early, so the tests can create
    // shapes with new and never delete them.
    void TearDown() override {
        CGLESGeometry::destroyAllGeometry();
        CGLESVertexBufferManager::ReleaseAllVertexBuffers(false);
    }

    // A scratch buffer with one open triangle range for the generators.
    CGLESVertexBuffer *scratch() {
        // Two of these can be in use at once: the ring test fills one at the origin and one moved,
        // and expects 24 vertices in each.
        auto *b = CGLESVertexBufferManager::CreateVertexBuffer("", 274, false, 1);
        b->beginRange("01", GL_TRIANGLES);
        return b;
    }
};

// The result is a reference, so the cases without a geometry or buffer need a list that outlives
// the call; the static empty one serves both. A missing buffer then shows up as a wrong vertex
// count.
const std::vector<Vertex> &verticesOf(CGLESGeometry *g) {
    static const std::vector<Vertex> none;
    CGLESVertexBuffer *b = g != nullptr ? g->getVertexBuffer() : nullptr;
    return b != nullptr ? b->getVertexList() : none;
}

// Compares consecutive vertices from index `at` on, one for each expected entry. Vertices outside
// that stretch are not looked at, so callers check the list size separately.
void expectVertices(const std::vector<Vertex> &list, size_t at, std::initializer_list<Expect> expected,
                    const std::string &what) {
    size_t i = at;
    for (const Expect &e : expected) {
        // Stops before an index past the end is read. ASSERT leaves only this helper, so the
        // calling test carries on with its next check.
        ASSERT_LT(i, list.size()) << what;
        const Vertex &v = list[i];
        for (int k = 0; k < 3; k++) EXPECT_NEAR(v.position[k], e.p[k], 1e-5) << what << " vertex " << i;
        for (int k = 0; k < 3; k++) EXPECT_NEAR(v.normal[k], e.n[k], 1e-5) << what << " vertex " << i;
        for (int k = 0; k < 2; k++) EXPECT_NEAR(v.texcoord[k], e.uv[k], 1e-5) << what << " vertex " << i;
        i++;
    }
}

// Every triangle must run counter-clockwise seen from the side its normal
// points to.
void expectWindingFollowsNormals(const std::vector<Vertex> &list, const std::string &what) {
    // The loop reads i + 1 and i + 2 without a further check, which holds only for a multiple of
    // three.
    ASSERT_EQ(list.size() % 3, 0u) << what;
    for (size_t i = 0; i < list.size(); i += 3) {
        GLKVector3 a = GLKVector3MakeWithArray(list[i].position), b = GLKVector3MakeWithArray(list[i + 1].position),
                   c = GLKVector3MakeWithArray(list[i + 2].position);
        // The cross product of the edges a-b and a-c points to the side from which a, b, c run
        // counter-clockwise. For (-1, 1, 0), (-1, -1, 0), (1, 1, 0) the edges are (0, -2, 0) and
        // (2, 0, 0), giving (0, 0, 4), which agrees with the normal +z.
        GLKVector3 face = GLKVector3CrossProduct(GLKVector3Subtract(b, a), GLKVector3Subtract(c, a));
        for (int k = 0; k < 3; k++) {
            // The comparison is strict, so a triangle without area or a zero normal fails too. All
            // three corners are tested because each vertex carries its own normal.
            EXPECT_GT(GLKVector3DotProduct(face, GLKVector3MakeWithArray(list[i + k].normal)), 0.0f)
                << what << " triangle " << i / 3;
        }
    }
}

} // namespace

// Runs one table of shapes through the same checks: name, lookup by name, vertex count, range and
// a few sampled vertices. The winding test then covers the triangles that the samples leave out.
TEST_F(FlatShapesTest, ShapeTable) {
    const GLKVector2 one = GLKVector2Make(1, 1);
    // Ten degrees, one step of the boundary sphere's circles: 36 lines of two vertices make 72 per
    // circle, so the three circles start at 0, 72 and 144 and end at 216.
    const float s10 = std::sin(static_cast<float>(M_PI / 18)), c10 = std::cos(static_cast<float>(M_PI / 18));
    // One row of the table. The shape is held as a function so that it is built when its turn
    // comes in the loop, not while the table is being filled.
    struct Case {
        const char *what;
        std::function<CGLESGeometry *()> make;
        const char *name;
        const char *range;
        int mode;
        size_t count;
        // Pairs of a first vertex index and the vertices expected from there on.
        std::vector<std::pair<size_t, std::vector<Expect>>> checks;
    };
    // Counts follow from the pieces: a 32-segment circle has 96 vertices, a 4-segment ring 4 * 6 =
    // 24, and a double-sided quad 6 in front plus 6 behind, the back starting at index 6. The
    // ring's radius 2 and width 1 give edges at 1.5 and 2.5. Quad texture coordinates are divided
    // by the scale, so (2, 4) ends at (0.5, 0.25). On the box, face k starts at k times its own
    // cell: face 1 has a 3 by 2 cell and starts at (3, 2), face 4 a 1 by 3 cell and starts at (4,
    // 12).
    const std::vector<Case> cases = {
        {"standard rectangle",
         [&] { return new CGLESRect2D(false, one); },
         "CGLESGeometry_CGLES2DRect_-1.000000_1.000000_1.000000_-1.000000",
         "01",
         GL_TRIANGLES,
         6,
         {{0, {{{-1, 1, 0}, {0, 0, 1}, {0, 0}}, {{-1, -1, 0}, {0, 0, 1}, {0, 1}}, {{1, 1, 0}, {0, 0, 1}, {1, 0}}}},
          {3, {{{1, 1, 0}, {0, 0, 1}, {1, 0}}, {{-1, -1, 0}, {0, 0, 1}, {0, 1}}, {{1, -1, 0}, {0, 0, 1}, {1, 1}}}}}},
        {"flipped rectangle",
         [&] { return new CGLESRect2D("flip", false, -1, 1, 1, -1, GLKVector2Make(1, -1)); },
         "flip",
         "01",
         GL_TRIANGLES,
         6,
         {{0, {{{-1, 1, 0}, {0, 0, 1}, {0, 0}}, {{-1, -1, 0}, {0, 0, 1}, {0, -1}}, {{1, 1, 0}, {0, 0, 1}, {1, 0}}}}}},
        {"standard quad",
         [&] { return CGLESQuad::getStandardGeometry(); },
         "CGLESGeometry_quad_1.000000_1.000000_1_1.000000_1.000000",
         "01",
         GL_TRIANGLES,
         12,
         {{0,
           {{{-.5f, .5f, 0}, {0, 0, 1}, {0, 0}},
            {{-.5f, -.5f, 0}, {0, 0, 1}, {0, 1}},
            {{.5f, .5f, 0}, {0, 0, 1}, {1, 0}}}},
          {6,
           {{{-.5f, .5f, 0}, {0, 0, -1}, {0, 0}},
            {{.5f, .5f, 0}, {0, 0, -1}, {1, 0}},
            {{-.5f, -.5f, 0}, {0, 0, -1}, {0, 1}}}}}},
        {"single-sided quad",
         [&] { return new CGLESQuad(false, false, GLKVector2Make(2, 4)); },
         "CGLESGeometry_quad_1.000000_1.000000_0_2.000000_4.000000",
         "01",
         GL_TRIANGLES,
         6,
         {{3,
           {{{-.5f, -.5f, 0}, {0, 0, 1}, {0, .25f}},
            {{.5f, -.5f, 0}, {0, 0, 1}, {.5f, .25f}},
            {{.5f, .5f, 0}, {0, 0, 1}, {.5f, 0}}}}}},
        {"named quad is double-sided",
         [&] { return new CGLESQuad("board", false, 2, 4, GLKVector2Make(2, 1)); },
         "board",
         "01",
         GL_TRIANGLES,
         12,
         {{0, {{{-1, 2, 0}, {0, 0, 1}, {0, 0}}, {{-1, -2, 0}, {0, 0, 1}, {0, 1}}, {{1, 2, 0}, {0, 0, 1}, {.5f, 0}}}},
          {9,
           {{{-1, -2, 0}, {0, 0, -1}, {0, 1}},
            {{1, 2, 0}, {0, 0, -1}, {.5f, 0}},
            {{1, -2, 0}, {0, 0, -1}, {.5f, 1}}}}}},
        {"standard circle",
         [&] { return CGLESCircle::getStandardGeometry(); },
         "CGLESCircle::CGLESCircle_standard",
         "01",
         GL_TRIANGLES,
         96,
         {{0,
           {{{0, 0, 0}, {0, 1, 0}, {.5f, .5f}},
            {{0, 0, -1}, {0, 1, 0}, {.5f, 1}},
            {{-std::sin(static_cast<float>(M_PI / 16)), 0, -std::cos(static_cast<float>(M_PI / 16))},
             {0, 1, 0},
             {.5f + .5f * std::sin(static_cast<float>(M_PI / 16)),
              .5f + .5f * std::cos(static_cast<float>(M_PI / 16))}}}}}},
        {"ring",
         [&] { return new CGLESRing("ring", 4, false, 2, 1, one); },
         "ring",
         "01",
         GL_TRIANGLES,
         24,
         {{0,
           {{{0, 0, -1.5f}, {0, 1, 0}, {0, 0}},
            {{0, 0, -2.5f}, {0, 1, 0}, {0, 1}},
            {{-1.5f, 0, 0}, {0, 1, 0}, {1, 0}}}},
          {3,
           {{{0, 0, -2.5f}, {0, 1, 0}, {0, 1}},
            {{-2.5f, 0, 0}, {0, 1, 0}, {1, 1}},
            {{-1.5f, 0, 0}, {0, 1, 0}, {1, 0}}}}}},
        {"standard cube",
         [&] { return CGLESCube::getStandardGeometry(); },
         "CGLESGeometry_cube_1.000000_1.000000_1.000000_1.000000_1.000000",
         "01",
         GL_TRIANGLES,
         36,
         {{0,
           {{{-.5f, .5f, .5f}, {0, 0, 1}, {0, 0}},
            {{-.5f, -.5f, .5f}, {0, 0, 1}, {0, 1}},
            {{.5f, .5f, .5f}, {0, 0, 1}, {1, 0}}}},
          {30,
           {{{-.5f, -.5f, .5f}, {0, -1, 0}, {5, 5}},
            {{-.5f, -.5f, -.5f}, {0, -1, 0}, {5, 6}},
            {{.5f, -.5f, .5f}, {0, -1, 0}, {6, 5}}}}}},
        {"box 2 x 4 x 6",
         [&] { return new CGLESCube("box", false, 2, 4, 6, one); },
         "box",
         "01",
         GL_TRIANGLES,
         36,
         {{4, {{{1, -2, 3}, {0, 0, 1}, {1, 2}}}},    // face 0 runs from (0, 0) to (1, 2)
          {6, {{{-1, 2, -3}, {-1, 0, 0}, {3, 2}}}},  // face 1 from (3, 2) ...
          {10, {{{-1, -2, 3}, {-1, 0, 0}, {6, 4}}}}, // ... to (6, 4)
          {24, {{{-1, 2, -3}, {0, 1, 0}, {4, 12}}}}, // face 4 from (4, 12) ...
          {28, {{{1, 2, 3}, {0, 1, 0}, {5, 15}}}}}}, // ... to (5, 15)
        {"boundary sphere",
         [&] { return CGLESBoundarySphere::getStandardGeometry(); },
         "CGLESBoundarySphere_1.000000",
         "boundary_sphere",
         GL_LINES,
         216,
         {{0, {{{0, 1, 0}, {0, 0, 0}, {0, 0}}, {{0, c10, s10}, {0, 0, 0}, {0, 0}}}},
          {72, {{{0, 0, -1}, {0, 0, 0}, {0, 0}}, {{-s10, 0, -c10}, {0, 0, 0}, {0, 0}}}},
          {144, {{{0, 1, 0}, {0, 0, 0}, {0, 0}}, {{-s10, c10, 0}, {0, 0, 0}, {0, 0}}}},
          {214, {{{s10, c10, 0}, {0, 0, 0}, {0, 0}}, {{0, 1, 0}, {0, 0, 0}, {0, 0}}}}}},
        {"boundary box",
         [&] { return CGLESBoundaryBox::getStandardGeometry(); },
         "CGLESBoundaryBox_1.000000_1.000000_1.000000",
         "boundary_box",
         GL_LINES,
         24,
         {{0, {{{-.5f, .5f, .5f}, {0, 0, 1}, {0, 0}}, {{.5f, .5f, .5f}, {0, 0, 1}, {0, 0}}}},
          {6, {{{-.5f, .5f, -.5f}, {0, 0, 1}, {0, 0}}, {{-.5f, .5f, .5f}, {0, 0, 1}, {0, 0}}}},
          {8, {{{-.5f, -.5f, .5f}, {0, 0, 1}, {0, 0}}}},
          {16,
           {{{-.5f, .5f, .5f}, {0, 0, 1}, {0, 0}},
            {{-.5f, -.5f, .5f}, {0, 0, 1}, {0, 0}},
            {{.5f, -.5f, .5f}, {0, 0, 1}, {0, 0}},
            {{.5f, .5f, .5f}, {0, 0, 1}, {0, 0}},
            {{.5f, .5f, -.5f}, {0, 0, 1}, {0, 0}},
            {{.5f, -.5f, -.5f}, {0, 0, 1}, {0, 0}},
            {{-.5f, -.5f, -.5f}, {0, 0, 1}, {0, 0}},
            {{-.5f, .5f, -.5f}, {0, 0, 1}, {0, 0}}}}}},
    };
    for (const Case &c : cases) {
        CGLESGeometry *g = c.make();
        ASSERT_NE(g, nullptr) << c.what;
        // Shapes built without a name get one made from their parameters, so a changed size, side
        // flag or scale changes the name: the single-sided quad has 0 where the standard one has
        // 1.
        EXPECT_EQ(std::string(g->getName()), c.name) << c.what;
        // The lookup must return this very object, so no two rows of the table may share a name.
        EXPECT_EQ(CGLESGeometry::findNameGeometry(c.name), g) << c.what;
        const auto &list = verticesOf(g);
        EXPECT_EQ(list.size(), c.count) << c.what;
        CGLESVertexBuffer::Range range;
        // The checks below read the fields of range, which mean something only once getRange has
        // filled them.
        ASSERT_TRUE(g->getVertexBuffer()->getRange(c.range, &range)) << c.what;
        EXPECT_EQ(range.mode, c.mode) << c.what;
        EXPECT_EQ(range.start, 0) << c.what;
        // The end is exclusive: with start 0 it equals the vertex count, so this one range holds
        // the whole list.
        EXPECT_EQ(range.end, static_cast<int64_t>(c.count)) << c.what;
        for (const auto &check : c.checks) {
            size_t i = check.first;
            // expectVertices takes an initializer_list, which a vector cannot turn into, so each
            // entry is wrapped and passed alone while i moves on.
            for (const Expect &e : check.second) expectVertices(list, i++, {e}, c.what);
        }
        // Line shapes have no faces to test, and the zero normals of the boundary sphere would
        // fail the strict comparison.
        if (c.mode == GL_TRIANGLES) expectWindingFollowsNormals(list, c.what);
    }
}

// Uses a centre away from the origin and unequal texture scales, so that a swapped axis or a
// forgotten offset shows.
TEST_F(FlatShapesTest, CircleGeneratorPlacesTheDiscAndScalesTheTexture) {
    CGLESVertexBuffer *b = scratch();
    CGLESCircle::addCircleVertices(b, 4, GLKVector3Make(10, 1, 20), 2, GLKVector2Make(2, 1));
    const auto &list = b->getVertexList();
    ASSERT_EQ(list.size(), 12u);
    // The centre's texture coordinate (0.5, 0.5) divided by (2, 1) is (0.25, 0.5). The third
    // vertex is a quarter turn on, at x = 10 - 2 = 8, where u is 1 / 2 = 0.5.
    expectVertices(list, 0,
                   {{{10, 1, 20}, {0, 1, 0}, {.25f, .5f}},
                    {{10, 1, 18}, {0, 1, 0}, {.25f, 1}},
                    {{8, 1, 20}, {0, 1, 0}, {.5f, .5f}}},
                   "circle");
    // The segments turn from -z toward -x: the last one ends back at -z.
    expectVertices(list, 11, {{{10, 1, 18}, {0, 1, 0}, {.25f, 1}}}, "circle end");
    expectWindingFollowsNormals(list, "circle");

    // Zero or negative segment counts must leave the open range empty, for the circle and the ring
    // alike. The call with a null buffer has nothing to inspect; it passes by returning.
    CGLESVertexBuffer *none = scratch();
    CGLESCircle::addCircleVertices(none, -1, GLKVector3Make(0, 0, 0), 1, GLKVector2Make(1, 1));
    CGLESCircle::addCircleVertices(none, 0, GLKVector3Make(0, 0, 0), 1, GLKVector2Make(1, 1));
    CGLESRing::addRingVertices(none, -3, GLKVector3Make(0, 0, 0), 1, 1, GLKVector2Make(1, 1));
    CGLESCircle::addCircleVertices(nullptr, 4, GLKVector3Make(0, 0, 0), 1, GLKVector2Make(1, 1));
    EXPECT_TRUE(none->getVertexList().empty());
}

// Compares two runs of the generator vertex by vertex. The run at the origin has the same
// segments, radius and width as the ring in ShapeTable, where sample values are fixed.
TEST_F(FlatShapesTest, RingMovesWithItsCentre) {
    CGLESVertexBuffer *atOrigin = scratch();
    CGLESRing::addRingVertices(atOrigin, 4, GLKVector3Make(0, 0, 0), 2, 1, GLKVector2Make(1, 1));
    CGLESVertexBuffer *moved = scratch();
    CGLESRing::addRingVertices(moved, 4, GLKVector3Make(10, 0.5f, 0), 2, 1, GLKVector2Make(1, 1));
    const auto &a = atOrigin->getVertexList(), &m = moved->getVertexList();
    ASSERT_EQ(a.size(), 24u);
    ASSERT_EQ(m.size(), 24u);
    for (size_t i = 0; i < a.size(); i++) {
        EXPECT_NEAR(m[i].position[0], a[i].position[0] + 10, 1e-5) << i;
        EXPECT_NEAR(m[i].position[1], a[i].position[1] + 0.5f, 1e-5) << i;
        // The centre's z is 0, so z must come out unchanged.
        EXPECT_NEAR(m[i].position[2], a[i].position[2], 1e-5) << i;
    }
}

// The turn has to happen about the box's own centre, before the move to (10, 20, 30). The first
// corner (-1, 2, 3) turns to (3, 2, 1) and lands on (13, 22, 31), while the face normal +z becomes
// +x.
TEST_F(FlatShapesTest, TurnedBoxMovesItsFirstFace) {
    CGLESVertexBuffer *b = scratch();
    const GLKQuaternion quarterY = GLKQuaternionMakeWithAngleAndAxis(static_cast<float>(M_PI / 2), 0, 1, 0);
    CGLESCube::addCubeVertices(b, GLKVector3Make(2, 4, 6), GLKVector3Make(10, 20, 30), quarterY, GLKVector2Make(1, 1));
    const auto &list = b->getVertexList();
    ASSERT_EQ(list.size(), 36u);
    expectVertices(list, 0, {{{13, 22, 31}, {1, 0, 0}, {0, 0}}}, "turned box");
    expectWindingFollowsNormals(list, "turned box");
}

// On a unit cube face k covers k to k + 1 in both directions, so dividing by 6 puts the six faces
// on the diagonal cells of a 6 by 6 grid within 0 to 1: face 5 runs from 5/6 to 1.
TEST_F(FlatShapesTest, CubeWithTextureScaleSixTakesTheDiagonalCells) {
    CGLESVertexBuffer *b = scratch();
    CGLESCube::addCubeVertices(b, GLKVector3Make(1, 1, 1), GLKVector3Make(0, 0, 0), GLKQuaternionIdentity,
                               GLKVector2Make(6, 6));
    const auto &list = b->getVertexList();
    for (int k = 0; k < 6; k++) {
        for (int j = 0; j < 6; j++) {
            const Vertex &v = list[k * 6 + j];
            // The small margin absorbs float rounding at the cell borders.
            EXPECT_GE(v.texcoord[0], k / 6.0f - 1e-6f) << k;
            EXPECT_LE(v.texcoord[0], (k + 1) / 6.0f + 1e-6f) << k;
            EXPECT_GE(v.texcoord[1], k / 6.0f - 1e-6f) << k;
            EXPECT_LE(v.texcoord[1], (k + 1) / 6.0f + 1e-6f) << k;
        }
    }
}

// The width is laid along x or z, whichever the line covers less of, and not at right angles to
// the line. From (0, 1, 0) to (10, 1, 2) with width 2, both ends are therefore widened by 1 in z,
// giving z = -1 and 1 at the start and 1 and 3 at the end.
TEST_F(FlatShapesTest, LineQuadsFollowTheLongerAxis) {
    const struct {
        const char *what;
        GLKVector3 a, b;
        // The corners p0 to p3 in order round the quad: two at the start of the line, then two at
        // its end.
        float corners[4][3];
        // The y of the front normal. Reversing a line along x keeps the same side offsets but
        // turns the front downward, hence -1 in the last case.
        float frontY;
    } cases[] = {
        {"along x",
         GLKVector3Make(0, 1, 0),
         GLKVector3Make(10, 1, 2),
         {{0, 1, -1}, {0, 1, 1}, {10, 1, 3}, {10, 1, 1}},
         1},
        {"along z",
         GLKVector3Make(0, 1, 0),
         GLKVector3Make(2, 1, 10),
         {{1, 1, 0}, {-1, 1, 0}, {1, 1, 10}, {3, 1, 10}},
         1},
        {"toward -x",
         GLKVector3Make(10, 0, 0),
         GLKVector3Make(0, 0, 0),
         {{10, 0, -1}, {10, 0, 1}, {0, 0, 1}, {0, 0, -1}},
         -1},
    };
    for (const auto &c : cases) {
        CGLESVertexBuffer *b = scratch();
        CGLESQuad::addLineQuadVertices(b, true, c.a, c.b, 2, GLKVector2Make(1, 1));
        const auto &list = b->getVertexList();
        // Two triangles for the front and two for the back, as the double-sided flag asks.
        ASSERT_EQ(list.size(), 12u) << c.what;
        // Vertices 0, 1, 4, 2 are p0, p1, p2, p3.
        const size_t at[4] = {0, 1, 4, 2};
        for (int k = 0; k < 4; k++) {
            for (int i = 0; i < 3; i++) EXPECT_NEAR(list[at[k]].position[i], c.corners[k][i], 1e-5) << c.what << k;
        }
        EXPECT_NEAR(list[0].normal[1], c.frontY, 1e-5) << c.what;
        // Index 6 is the first vertex of the back, whose normal is the opposite of the front's.
        EXPECT_NEAR(list[6].normal[1], -c.frontY, 1e-5) << c.what;
        expectWindingFollowsNormals(list, c.what);
    }
}

// Covers two ways for a range to be refused, a name already taken and another range still open,
// and a null buffer in between.
TEST_F(FlatShapesTest, RefusedRangeAddsNothing) {
    auto *b = CGLESVertexBufferManager::CreateVertexBuffer("busy", 274, true, 0);
    b->beginRange("01", GL_TRIANGLES);
    // Closing the range leaves its name as the only reason for the refusal that follows.
    b->endRange();
    // "busy" exists with its range "01" taken: the quad shares it and adds nothing.
    auto *quad = new CGLESQuad("busy", false, 1, 1, GLKVector2Make(1, 1));
    EXPECT_EQ(quad->getVertexBuffer(), b);
    EXPECT_TRUE(b->getVertexList().empty());
    CGLESQuad q2("other", false, 1, 1, GLKVector2Make(1, 1));
    // A null buffer must be ignored: the quad keeps the buffer read back on the next line.
    q2.setupVertexBuffer(nullptr);
    CGLESVertexBuffer *other = q2.getVertexBuffer();
    other->beginRange("02", GL_TRIANGLES);
    q2.setupVertexBuffer(other); // a range is open: refused
    // The 12 vertices come from the constructor; a second setup that was let through would have
    // made 24.
    EXPECT_EQ(other->getVertexList().size(), 12u);
}
