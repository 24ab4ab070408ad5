// Bounds that every axis reached, and placements that are not finite kept
// out of the model.
#include "formats/ColladaTestUtil.h"
#include "formats/GLModelCache.h"
#include "support/LogCapture.h"

#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

using namespace ColladaFixtures;

namespace {

const std::string kTriangle = "<triangles count=\"2\"><input semantic=\"VERTEX\" source=\"#geo-vtx\" offset=\"0\"/>"
                              "<p>0 1 2 0 2 3</p></triangles>";

// The unit square placed by node "good" as it is and by node "bad" through
// the transforms given (and what they hold after them).
std::string twoPlacements(const std::string &badNode) {
    return document(squareGeometry(kTriangle) +
                    "<library_visual_scenes><visual_scene id=\"vs\"><node id=\"good\"><instance_geometry "
                    "url=\"#geo\"/></node><node id=\"bad\">" +
                    badNode +
                    "</node></visual_scene></library_visual_scenes><scene><instance_visual_scene url=\"#vs\"/>"
                    "</scene>");
}

TEST(GLModelBoxTest, ABoxIsValidOnlyWhenEveryAxisWasReached) {
    GLModel::Box xOnly; // what a point with two NaN axes used to leave
    xOnly.min.x = 0;
    xOnly.max.x = 1;
    GLModel::Box flat;
    flat.extend(0, 0, 0);
    flat.extend(1, 1, 0);
    GLModel::Box point;
    point.extend(1, 2, 3);
    GLModel::Box partlyNaN;
    partlyNaN.extend(1, NAN, NAN);
    partlyNaN.extend(2, NAN, NAN);
    GLModel::Box infinite;
    infinite.extend(0, 0, 0);
    infinite.extend(INFINITY, 1, 1);
    infinite.extend(1, 1, 1);
    struct Case {
        const char *name;
        const GLModel::Box &box;
        bool valid;
    };
    const Case cases[] = {{"never extended", GLModel::Box(), false},
                          {"one axis reached", xOnly, false},
                          {"flat on z", flat, true},
                          {"one point", point, false},
                          {"points with NaN axes", partlyNaN, false},
                          {"an infinite point", infinite, true}};
    for (const Case &c : cases) EXPECT_EQ(c.box.isValid(), c.valid) << c.name;
    // The infinite point was left out.
    EXPECT_EQ(infinite.max.x, 1.0f);
}

// Each bad placement is refused with one line (a transform with a number
// that is not finite takes its node, finite transforms that carry a point
// past the float range take the instance) and leaves the square of the
// good node as the whole model: bounds (0, 0, 0) to (1, 1, 0).
TEST_F(ColladaTest, NodesPlacedAtPointsThatAreNotFiniteAreSkipped) {
    struct Case {
        const char *name;
        std::string node;
        std::string line;
    };
    const std::string instance = "<instance_geometry url=\"#geo\"/>";
    const std::string notFinite = "==Collada Error : transform not finite, node skipped [bad]\n";
    const Case cases[] = {
        {"scale past float", "<scale>1 1 -1e39</scale>" + instance, notFinite},
        {"scale NaN", "<scale>nan 1 1</scale>" + instance, notFinite},
        {"translate infinite", "<translate>inf 0 0</translate>" + instance, notFinite},
        {"translate past float", "<translate>0 4e38 0</translate>" + instance, notFinite},
        {"rotate NaN angle", "<rotate>0 0 1 nan</rotate>" + instance, notFinite},
        {"rotate infinite axis", "<rotate>0 -inf 1 90</rotate>" + instance, notFinite},
        {"matrix infinite", "<matrix>1 0 0 inf 0 1 0 0 0 0 1 0 0 0 0 1</matrix>" + instance, notFinite},
        {"matrix NaN", "<matrix>1 0 0 0 0 nan 0 0 0 0 1 0 0 0 0 1</matrix>" + instance, notFinite},
        {"finite transforms overflowing", "<scale>3e38 1 1</scale><translate>3e38 0 0</translate>" + instance,
         "==Collada Error : points not finite, instance skipped [geo]\n"},
        {"nested scales overflowing",
         "<scale>1e20 1e20 1e20</scale><node id=\"inner\"><scale>1e20 1e20 1e20</scale>" + instance + "</node>",
         "==Collada Error : points not finite, instance skipped [geo]\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        model = std::make_unique<GLModel>();
        LogCapture::Start();
        bool loaded = load(twoPlacements(c.node));
        std::string printed = LogCapture::Stop();
        ASSERT_TRUE(loaded);
        EXPECT_EQ(countOf(printed, "==Collada Error"), 1u) << printed;
        EXPECT_NE(printed.find(c.line), std::string::npos) << printed;
        const GLModel::Box *box = model->getBoundingBox();
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->isValid());
        EXPECT_EQ(box->min.x, 0.0f);
        EXPECT_EQ(box->min.y, 0.0f);
        EXPECT_EQ(box->min.z, 0.0f);
        EXPECT_EQ(box->max.x, 1.0f);
        EXPECT_EQ(box->max.y, 1.0f);
        EXPECT_EQ(box->max.z, 0.0f);
        EXPECT_EQ(model->getFitScale(false, 2, 2, 2), 2.0f);
        std::vector<GLModel::Item *> geometries;
        model->findGeometryItems(geometries);
        EXPECT_EQ(geometries.size(), 1u); // only the good node's instance is left
    }
}

TEST_F(ColladaTest, ATransformWithTooFewNumbersIsSkippedWithALine) {
    const std::string instance = "<instance_geometry url=\"#geo\"/>";
    for (const std::string &transform :
         {std::string("<translate>1 2</translate>"), std::string("<scale>2</scale>"),
          std::string("<rotate>0 0 1</rotate>"), std::string("<matrix>1 0 0 0 0 1 0 0 0 0 1 0</matrix>")}) {
        SCOPED_TRACE(transform);
        model = std::make_unique<GLModel>();
        LogCapture::Start();
        bool loaded = load(twoPlacements(transform + instance));
        std::string printed = LogCapture::Stop();
        ASSERT_TRUE(loaded);
        EXPECT_TRUE(ReportsFailedCheck(printed, "src/formats/ColladaScene.cpp",
                                       "a transform with too few numbers for its kind is skipped"));
    }
}

// The whole model behind one scale past the float range: nothing is left to
// measure, so the model is drawn at scale 1 instead of 0.
TEST_F(ColladaTest, AModelWhoseOnlyNodeIsRefusedHasNoExtent) {
    const std::string xml =
        document(squareGeometry(kTriangle) +
                 "<library_visual_scenes><visual_scene id=\"vs\"><node id=\"n\"><scale>1 1 -1e39</scale>"
                 "<instance_geometry url=\"#geo\"/></node></visual_scene></library_visual_scenes>"
                 "<scene><instance_visual_scene url=\"#vs\"/></scene>");
    LogCapture::Start();
    bool loaded = load(xml);
    std::string printed = LogCapture::Stop();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(printed, "==Collada Error : transform not finite, node skipped [n]\n");
    ASSERT_NE(model->getBoundingBox(), nullptr);
    EXPECT_FALSE(model->getBoundingBox()->isValid());
    EXPECT_EQ(model->getFitScale(false, 1, 1, 1), 1.0f);
    EXPECT_EQ(model->getFitScale(true, 1, 1, 1), 1.0f);
    GLModel::Vertexf3 min(5, 5, 5), max(5, 5, 5);
    GLModelCache::getModelMinMax(model.get(), min, max);
    for (float v : {min.x, min.y, min.z, max.x, max.y, max.z}) EXPECT_TRUE(std::isfinite(v));
}

} // namespace
