// What a hostile document may make the reader hold: the values of every
// expanded list and kept source, summed over the whole document.
#include "formats/ColladaTestUtil.h"
#include "support/LogCapture.h"

#include <sys/resource.h>

#include <string>

using namespace ColladaFixtures;

namespace {

// geometries x primitives triangle lists that all expand one source of
// stride values per vertex, each through a vertices element of inputs
// POSITION inputs and corners zero indices: every list asks for
// inputs x stride x corners values of a file of a few KB.
std::string amplified(int geometries, int primitives, int inputs, int stride, int corners) {
    std::string zeros = std::string("<float_array id=\"big-array\" count=\"") + std::to_string(stride) + "\">";
    for (int i = 0; i < stride; ++i) zeros += "0 ";
    std::string body = "<library_geometries>";
    for (int g = 0; g < geometries; ++g) {
        std::string id = "geo" + std::to_string(g);
        body += "<geometry id=\"" + id + "\"><mesh>";
        if (g == 0) {
            // One source for all: the other geometries name it by its id.
            body += "<source id=\"big\">" + zeros + "</float_array><technique_common><accessor "
                    "source=\"#big-array\" count=\"1\" stride=\"" + std::to_string(stride) +
                    "\"/></technique_common></source><vertices id=\"many\">";
            for (int i = 0; i < inputs; ++i) body += "<input semantic=\"POSITION\" source=\"#big\"/>";
            body += "</vertices>";
        }
        for (int p = 0; p < primitives; ++p) {
            body += "<triangles count=\"" + std::to_string(corners / 3) +
                    "\"><input semantic=\"VERTEX\" source=\"#many\" offset=\"0\"/><p>";
            for (int i = 0; i < corners; ++i) body += "0 ";
            body += "</p></triangles>";
        }
        body += "</mesh></geometry>";
    }
    body += "</library_geometries>";
    return document(body + "<library_visual_scenes><visual_scene id=\"vs\"><node><instance_geometry "
                           "url=\"#geo0\"/></node></visual_scene></library_visual_scenes><scene>"
                           "<instance_visual_scene url=\"#vs\"/></scene>");
}

TEST(ColladaLimitTest, TheLimitFollowsTheFileSizeBetweenItsBounds) {
    const std::pair<int64_t, int64_t> cases[] = {{0, 1 << 20},
                                                 {1000, 1 << 20},
                                                 {1 << 20, 8 << 20},
                                                 {int64_t(8) << 20, int64_t(64) << 20},
                                                 {int64_t(1) << 40, int64_t(64) << 20}};
    for (const auto &[bytes, limit] : cases) EXPECT_EQ(Collada::valueLimitForFileSize(bytes), limit) << bytes;
}

// Each document would expand to about 288 MB of floats. The read stops at the
// first list that passes the document's limit, with one line, and leaves the
// model empty.
TEST_F(ColladaTest, ExpansionPastTheDocumentLimitFailsWithOneLineAndFreesTheModel) {
    struct Case {
        const char *name;
        std::string xml;
    };
    const Case cases[] = {
        {"one list past the limit", amplified(1, 20, 30, 2000, 60)},
        {"many lists each below it", amplified(1, 80, 30, 1000, 30)},
        {"many geometries sharing one source", amplified(80, 1, 30, 1000, 30)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_LT(c.xml.size(), 40000u);
        model = std::make_unique<GLModel>();
        LogCapture::Start();
        bool loaded = load(c.xml);
        std::string printed = LogCapture::Stop();
        EXPECT_FALSE(loaded);
        EXPECT_EQ(countOf(printed, "==Collada Error : "), 1u) << printed;
        EXPECT_EQ(countOf(printed, "==Collada Error : model data past the limit of 1048576 values [geo"), 1u)
            << printed;
        EXPECT_EQ(model->getRootItem(), nullptr);
        EXPECT_EQ(model->findItem("geo0"), nullptr);
        EXPECT_EQ(model->getDataSize(), 0u);
    }
    rusage usage{};
    ASSERT_EQ(getrusage(RUSAGE_SELF, &usage), 0);
    EXPECT_LT(usage.ru_maxrss, 256 * 1024) << "peak KiB";
}

// A document of the same shape that stays inside the limit loads whole.
TEST_F(ColladaTest, ExpansionInsideTheLimitLoads) {
    const std::string xml = amplified(1, 1, 30, 1000, 30);
    LogCapture::Start();
    bool loaded = load(xml);
    std::string printed = LogCapture::Stop();
    ASSERT_TRUE(loaded) << printed;
    EXPECT_EQ(printed.find("==Collada Error"), std::string::npos) << printed;
    auto *geometry = dynamic_cast<GLModel::Geometry *>(model->findItem("geo0"));
    ASSERT_NE(geometry, nullptr);
    ASSERT_EQ(geometry->getChildren().size(), 1u);
    auto *triangles = dynamic_cast<GLModel::Primitive *>(geometry->getChildren()[0].get());
    ASSERT_NE(triangles, nullptr);
    EXPECT_EQ(triangles->getPositions().size(), 1000u * 30u);
    // 30 lists of 30 000 values and the one kept source of 1000.
    EXPECT_EQ(reader->getValuesTaken(), 30 * 30000 + 1000);
    EXPECT_EQ(model->getDataSize(), 30u * 30000u * 4u);
}

// One geometry of 2000 points placed 256 x 256 times through a library node:
// measuring that scene would transform about 131 M points, so the read is
// refused before it starts.
TEST_F(ColladaTest, AScenePlacingMorePointsThanTheLimitIsRefused) {
    std::string points;
    for (int i = 0; i < 6000; ++i) points += i % 3 == 0 ? "1 " : "0 ";
    std::string many, places;
    for (int i = 0; i < 256; ++i) many += "<instance_geometry url=\"#geo\"/>";
    for (int i = 0; i < 256; ++i) places += "<node><instance_node url=\"#many\"/></node>";
    const std::string xml = document(
        "<library_geometries><geometry id=\"geo\"><mesh><source id=\"p\"><float_array id=\"pa\" count=\"6000\">" +
        points +
        "</float_array><technique_common><accessor source=\"#pa\" count=\"2000\" stride=\"3\"/>"
        "</technique_common></source><vertices id=\"v\"><input semantic=\"POSITION\" source=\"#p\"/></vertices>"
        "<triangles count=\"1\"><input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/><p>0 1 2</p></triangles>"
        "</mesh></geometry></library_geometries><library_nodes><node id=\"many\">" +
        many + "</node></library_nodes><library_visual_scenes><visual_scene id=\"vs\">" + places +
        "</visual_scene></library_visual_scenes><scene><instance_visual_scene url=\"#vs\"/></scene>");
    LogCapture::Start();
    bool loaded = load(xml);
    std::string printed = LogCapture::Stop();
    EXPECT_FALSE(loaded);
    EXPECT_EQ(printed, "==Collada Error : scene places more than 67108864 points\n");
    EXPECT_EQ(model->getRootItem(), nullptr);
}

} // namespace
