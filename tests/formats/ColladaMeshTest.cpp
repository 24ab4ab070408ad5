/*
 * Loads small COLLADA documents and checks how index lists are expanded into flat vertex arrays,
 * with one entry per index instead of shared points. The string builders put a primitive together
 * as XML, load or loadSquare reads it into the fixture's model, and primitive() gives the result
 * to compare; loadSquare also returns the printed lines. A broken index table is expected to leave
 * the primitive in place but empty, with one error line, whereas a five-cornered polygon or an
 * unknown input leaves it empty without a line.
 */
#include "support/ColladaFixtures.h"
#include "formats/ColladaTestUtil.h"

using namespace ColladaFixtures;

namespace {

typedef std::vector<float> MeshFloats;

// The unit square's corners in the order given.
MeshFloats corners(std::initializer_list<int> order) {
    static const float square[4][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    MeshFloats out;
    // Copies the three floats of one row, so corners({0, 1}) gives 0 0 0 1 0 0. The numbers index
    // the table unchecked and must stay within 0 to 3.
    for (int i : order) out.insert(out.end(), square[i], square[i] + 3);
    return out;
}

std::string vertexInput(const std::string &offset = "0") {
    return "<input semantic=\"VERTEX\" source=\"#geo-vtx\" offset=\"" + offset + "\"/>";
}

// The count is text so that tests can pass values that do not match the indices, such as -1 or one
// far beyond the list.
std::string triangles(const std::string &count, const std::string &inputs, const std::string &p) {
    return "<triangles count=\"" + count + "\">" + inputs + "<p>" + p + "</p></triangles>";
}

TEST_F(ColladaTest, TwoTrianglesExpandPositionsNormalsAndFlippedTexcoords) {
    ASSERT_TRUE(load(twoTriangles()));
    auto *tris = dynamic_cast<GLModel::Triangles *>(primitive());
    ASSERT_NE(tris, nullptr);
    EXPECT_EQ(tris->getPositions(), corners({0, 1, 2, 0, 2, 3}));
    EXPECT_EQ(tris->getNormals(), (MeshFloats{0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1}));
    // The t of each pair is negated, 1 to -1; a zero that turns into -0 still compares equal.
    EXPECT_EQ(tris->getTexcoords(), (MeshFloats{0, 0, 1, 0, 1, -1, 0, 0, 1, -1, 0, -1}));
    EXPECT_EQ(tris->getMaterialSymbol(), "mat0");
    EXPECT_EQ(tris->getSourceId(), "geo-pos");
    // The source keeps its four shared points of three numbers, while the expanded positions hold
    // 18.
    EXPECT_EQ(tris->getGeometry()->findSource("geo-pos")->size(), 12u);
    EXPECT_EQ(model->findItem("geo")->getName(), "square");
    EXPECT_EQ(model->getPrimitiveCount(), 1);
    EXPECT_EQ(model->getPolygonCount(), 6);
    // Six vertices of 3 position, 3 normal and 2 texcoord floats at 4 bytes each make 192 bytes.
    EXPECT_EQ(model->getDataSize(), uint64_t(6 * (3 + 3 + 2) * 4));
}

TEST_F(ColladaTest, QuadPolylistSplitsAlongTheDiagonalAndLinesKeepTheirPairs) {
    ASSERT_TRUE(load(quadPolylist()));
    ASSERT_NE(primitive(), nullptr);
    // Triangles 0 1 3 and 1 2 3 share the diagonal from corner 1 to corner 3.
    EXPECT_EQ(primitive()->getPositions(), corners({0, 1, 3, 1, 2, 3}));

    // A fresh model, so that the polygon count below is that of the lines alone.
    model = std::make_unique<GLModel>();
    ASSERT_TRUE(load(lines(), "lines.dae"));
    auto *lineList = dynamic_cast<GLModel::Lines *>(primitive());
    ASSERT_NE(lineList, nullptr);
    EXPECT_EQ(lineList->getPositions(), corners({0, 1, 1, 2, 2, 3, 3, 0}));
    EXPECT_EQ(model->getPolygonCount(), 0);
}

TEST_F(ColladaTest, InputVariants) {
    std::string uv1 = source("uv1", {0.5f, 0.25f}, 1);
    std::string uv3 = source("uv3", {0.5f, 0.25f, 9, 1, 1, 9}, 3);
    std::string uv4 = source("uv4", {0.5f, 0.25f, 9, 8, 1, 1, 9, 8}, 4);
    std::string uvA = source("uvA", {0, 0.5f}, 2);
    std::string uvB = source("uvB", {0, 0.25f}, 2);
    // Left open after the #, so each case adds a source id and closes the tag.
    std::string texcoord = "<input semantic=\"TEXCOORD\" offset=\"0\" source=\"#";
    // Without a number this prefix matches the line for any stride, so an expected count of 0
    // means no such line at all.
    const std::string anyStride = "Collada::swapFloatArrayTexcoord stride=";
    struct Case {
        const char *name;
        std::string primitive;
        std::string sources;
        MeshFloats positions;
        MeshFloats texcoords;
        // The line printed for each vertex, and how often.
        std::string strideLine;
        // One line per expanded vertex, hence 3 for a triangle; texcoords of stride 2 print none.
        size_t strideLines;
    } cases[] = {
        {"extra indices are ignored",
         triangles("1", vertexInput(), "0 1 2 3 3 3"),
         "",
         corners({0, 1, 2}),
         {},
         anyStride,
         0},
        {"stride-1 texcoords have no t to negate",
         triangles("1", vertexInput() + texcoord + "uv1\"/>", "0 1 0"),
         uv1,
         corners({0, 1, 0}),
         {0.5f, 0.25f, 0.5f},
         anyStride + "1\n",
         3},
        {"stride-3 texcoords have t negated and the third number kept",
         triangles("1", vertexInput() + texcoord + "uv3\"/>", "0 1 0"),
         uv3,
         corners({0, 1, 0}),
         {0.5f, -0.25f, 9, 1, -1, 9, 0.5f, -0.25f, 9},
         anyStride + "3\n",
         3},
        {"stride-4 texcoords have t negated and the rest kept",
         triangles("1", vertexInput() + texcoord + "uv4\"/>", "1 0 1"),
         uv4,
         corners({1, 0, 1}),
         {1, -1, 9, 8, 0.5f, -0.25f, 9, 8, 1, -1, 9, 8},
         anyStride + "4\n",
         3},
        {"the second texcoord set wins",
         triangles("1", vertexInput() + texcoord + "uvA\"/>" + texcoord + "uvB\"/>", "0 0 0"),
         uvA + uvB,
         corners({0, 0, 0}),
         {0, -0.25f, 0, -0.25f, 0, -0.25f},
         anyStride,
         0},
        {"a polygon of five corners",
         "<polylist count=\"1\">" + vertexInput() +
             "<vcount>5</vcount><p>0 1 2 3 0</p>"
             "</polylist>",
         "",
         {},
         {},
         anyStride,
         0},
        {"an unknown input",
         triangles("1", "<input semantic=\"VERTEX\" source=\"#nothing\"/>", "0 1 2"),
         "",
         {},
         {},
         anyStride,
         0},
    };
    for (const Case &c : cases) {
        std::string errors = loadSquare(c.primitive, c.sources);
        // The lines below dereference the primitive, so a null one has to end the test here.
        ASSERT_NE(primitive(), nullptr) << c.name;
        EXPECT_EQ(primitive()->getPositions(), c.positions) << c.name;
        EXPECT_EQ(primitive()->getTexcoords(), c.texcoords) << c.name;
        EXPECT_EQ(countOf(errors, c.strideLine), c.strideLines) << c.name << ": " << errors;
        // Nothing but the stride lines.
        EXPECT_EQ(countOf(errors, "\n"), c.strideLines) << c.name << ": " << errors;
        EXPECT_EQ(errors.find("bad primitive"), std::string::npos) << c.name;
    }
}

TEST_F(ColladaTest, InputsReachedThroughTheVerticesTakeTheOffsetOfTheInputNamingThem) {
    // Normals first, positions second in each index pair.
    std::string normalInput = "<input semantic=\"NORMAL\" source=\"#nrm\" offset=\"0\"/>";
    // The indices read as the pairs 0 0, 1 1, 0 2, 1 0, 0 2, 1 3. Column 1 gives the positions 0 1
    // 2 0 2 3 and column 0 the alternating normals. Positions read from column 0 by mistake would
    // come out as 0 1 0 1 0 1.
    loadSquare(triangles("2", normalInput + vertexInput("1"), "0 0 1 1 0 2 1 0 0 2 1 3"),
               source("nrm", {0, 0, 1, 0, 0, -1}, 3));
    ASSERT_NE(primitive(), nullptr);
    EXPECT_EQ(primitive()->getPositions(), corners({0, 1, 2, 0, 2, 3}));
    EXPECT_EQ(primitive()->getNormals(), (MeshFloats{0, 0, 1, 0, 0, -1, 0, 0, 1, 0, 0, -1, 0, 0, 1, 0, 0, -1}));
}

TEST_F(ColladaTest, GeometryOutsideTheGeometryLibraryIsSkipped) {
    std::string geometry = squareGeometry(triangles("1", vertexInput(), "0 1 2"));
    // 18 is the length of library_geometries. The opening and the closing tag are both renamed, so
    // the XML stays well formed and the geometry merely sits in another library.
    geometry.replace(geometry.find("library_geometries"), 18, "library_nodes");
    geometry.replace(geometry.rfind("library_geometries"), 18, "library_nodes");
    ASSERT_TRUE(load(document(geometry)));
    EXPECT_EQ(model->findItem("geo"), nullptr);
    EXPECT_EQ(model->getPrimitiveCount(), 0);
}

TEST_F(ColladaTest, BrokenIndexTablesLeaveThePrimitiveEmpty) {
    auto normals = [](int stride, const MeshFloats &values) { return source("nrm", values, stride); };
    auto normalAt = [](const char *offset) {
        return std::string("<input semantic=\"NORMAL\" source=\"#nrm\" offset=\"") + offset + "\"/>";
    };
    std::string normalInput = normalAt("0");
    // The square has points 0 to 3, so index 4 is already out of range. A count of 1000 needs 3000
    // indices and has 9, two quads need eight and have six, two lines need four and have three.
    // The huge count is the largest signed 64-bit number, so three indices per triangle would
    // overflow it.
    struct Case {
        const char *name;
        std::string primitive;
        std::string sources;
    } cases[] = {
        {"index past the source", triangles("1", vertexInput(), "0 1 4"), ""},
        {"index above 32767", triangles("1", vertexInput(), "0 1 40000"), ""},
        {"count beyond the indices", triangles("1000", vertexInput(), "0 1 2 0 2 3 0 1 2"), ""},
        {"huge count", triangles("9223372036854775807", vertexInput(), "0 1 2"), ""},
        {"negative count", triangles("-1", vertexInput(), "0 1 2"), ""},
        {"negative offset", triangles("1", vertexInput() + normalAt("-1"), "0 0 0"), normals(3, {0, 0, 1})},
        {"offset past the indices", triangles("1", vertexInput() + normalAt("7"), "0 0 0"), normals(3, {0, 0, 1})},
        {"negative stride", triangles("1", vertexInput() + normalInput, "0 0 0"), normals(-3, {0, 0, 1})},
        {"huge stride", triangles("1", vertexInput() + normalInput, "0 0 0"), normals(2147483647, {0, 0, 1})},
        {"no numbers", triangles("1", vertexInput() + normalInput, "0 0 0"), normals(3, {})},
        {"short quad list", "<polylist>" + vertexInput() + "<vcount>4 4</vcount><p>0 1 2 3 0 1</p></polylist>", ""},
        {"two lines of three indices", "<lines count=\"2\">" + vertexInput() + "<p>0 1 2</p></lines>", ""},
    };
    for (const Case &c : cases) {
        std::string errors = loadSquare(c.primitive, c.sources);
        ASSERT_NE(primitive(), nullptr) << c.name;
        // One bad input empties the whole primitive: the positions are gone even in rows where
        // only the normals are faulty.
        EXPECT_TRUE(primitive()->getPositions().empty()) << c.name;
        EXPECT_TRUE(primitive()->getNormals().empty()) << c.name;
        EXPECT_EQ(countOf(errors, "==Collada Error : bad primitive [geo]\n"), 1u) << c.name << errors;
    }

    // A stride of 0 is allowed: the list is empty, the rest is read.
    model = std::make_unique<GLModel>();
    // Normals of stride 0 are dropped without taking the positions with them, unlike the negative
    // stride above.
    ASSERT_TRUE(load(document(squareGeometry(triangles("1", vertexInput() + normalInput, "0 1 2"), normals(0, {1})))));
    EXPECT_EQ(primitive()->getPositions(), corners({0, 1, 2}));
    EXPECT_TRUE(primitive()->getNormals().empty());
}

} // namespace
