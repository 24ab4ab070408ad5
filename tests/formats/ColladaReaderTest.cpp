/*
 * Loads small COLLADA documents and checks what is kept of them: ids, number lists, the up axis,
 * image paths and the refusal of broken input. A test typically builds its XML with document(),
 * passes it to the fixture's load(), then asks the reader for parsed elements and the model for
 * converted results. Tests that need a package root, a relative path or a second model call
 * Collada::loadModel directly. Whatever a test presets on the model has to come before the load.
 */
#include "support/ColladaFixtures.h"
#include "support/LogCapture.h"
#include "formats/ColladaTestUtil.h"

#include <unistd.h>

#include <climits>
#include <cstring>

using namespace ColladaFixtures;

namespace {

TEST(ColladaPathTest, OnlyLowerCaseDaeExtensionIsAccepted) {
    // The match is case sensitive and needs the dot: ".dae" alone passes while "dae" does not.
    // Null is a valid question with the answer false.
    const std::pair<const char *, bool> cases[] = {{"a.dae", true},  {"/m/house.dae", true}, {".dae", true},
                                                   {"a.DAE", false}, {"a.dae.zip", false},   {"dae", false},
                                                   {"", false},      {nullptr, false}};
    for (const auto &[path, expected] : cases) EXPECT_EQ(Collada::isDaePath(path), expected) << (path ? path : "null");
    GLModel model;
    EXPECT_EQ(Collada::loadModel("/no/such/a.DAE", &model), nullptr);
    EXPECT_EQ(Collada::loadModel(nullptr, &model), nullptr);
}

TEST_F(ColladaTest, CoreTablesIdsAndNumberLists) {
    // The count attributes are not trusted: "five" declares 3 and holds 5 numbers, and all five
    // are expected. The p values exceed 16 bits on purpose and wrap: 40000 - 65536 = -25536, and
    // 65537 keeps its low 16 bits, 1.
    ASSERT_TRUE(load(document("<library_cameras><camera id=\"dup\" name=\"first\"/><camera id=\"dup\" "
                              "name=\"second\"/></library_cameras>"
                              "<library_geometries><geometry id=\"g\"><mesh>"
                              "<float_array id=\"five\" count=\"3\">1 2 3 4 5</float_array>"
                              "<float_array id=\"empty\" count=\"0\">  </float_array>"
                              "<float_array id=\"junk\">abc 2 1e2x</float_array>"
                              "<p id=\"big\">40000 32767 -1 65537</p></mesh></geometry></library_geometries>",
                              "Y_UP",
                              "<contributor><author>first</author><author>second</author>"
                              "<authoring_tool>tool</authoring_tool></contributor>")));
    EXPECT_EQ(reader->getVersion(), "1.4.1");
    // With a repeated id the first element keeps it, and the leading # of a url is optional.
    EXPECT_EQ(reader->findItemByUrl("#dup")->getAttribute("name"), "first");
    EXPECT_EQ(reader->findItemByUrl("dup"), reader->findItemByUrl("#dup"));
    EXPECT_EQ(reader->findItemByUrl("#nothing"), nullptr);

    auto floats = [&](const char *id) { return Collada::NumberArrayItem::getFloatArray(reader->findItemByUrl(id)); };
    ASSERT_NE(floats("five"), nullptr);
    EXPECT_EQ(*floats("five"), (std::vector<float>{1, 2, 3, 4, 5}));
    // A list without a number gives null, not an empty vector, so callers must test the pointer
    // before reading.
    EXPECT_EQ(floats("empty"), nullptr);
    ASSERT_NE(floats("junk"), nullptr);
    // A token that is no number still takes its place as 0, so later values don't shift; "1e2x"
    // counts up to the x, giving 100.
    EXPECT_EQ(*floats("junk"), (std::vector<float>{0, 2, 100}));
    auto *p = dynamic_cast<Collada::PItem *>(reader->findItemByUrl("big"));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(*p->getNumbers(), (std::vector<int16_t>{-25536, 32767, -1, 1}));

    EXPECT_EQ(reader->getAssetTable().at("author"), "first");
    // The summary starts with the file name, prints authoring_tool with a space, and like the
    // asset table takes the first of two authors.
    EXPECT_EQ(model->getAssetSummary(), "model.dae\n\npolygon count: 0\n\nauthor: first\nauthoring tool: tool\n");
    EXPECT_EQ(model->getFilePath(), path);
}

// A list is made by the last run of its text that holds a number: markup
// inside the element (a comment, a CDATA section, a child) ends a run,
// character references do not, and a run of spaces leaves the list as it
// was. A long list arrives in many pieces and reads as its whole text.
TEST_F(ColladaTest, TheLastTextRunWithANumberMakesTheList) {
    // Makes 20000 tokens in two shapes: i = 0 gives "-300e-0" and i = 1 gives "-299.1". Each one
    // is followed by a gap, so neighbours never fuse and the expected size is exactly the loop
    // count.
    std::string longText;
    for (int i = 0; i < 20000; ++i) longText += std::to_string(i % 977 - 300) + (i % 3 ? "." : "e-") + std::to_string(i % 7) + (i % 5 ? " " : "\n\t");
    ASSERT_TRUE(load(document("<library_geometries><geometry id=\"g\"><mesh>"
                              "<float_array id=\"comment\">1 2<!-- c -->3 4</float_array>"
                              "<float_array id=\"blank\">1 2<!---->  \n</float_array>"
                              "<float_array id=\"cdata\">1 2<![CDATA[5 6]]></float_array>"
                              "<float_array id=\"child\">7<x/>8 9<y/> </float_array>"
                              "<float_array id=\"references\">1&#32;2 3&#x2e;5&#10;-4</float_array>"
                              "<float_array id=\"long\" count=\"3\">" + longText + "</float_array>"
                              "<p id=\"indices\">0 1 2<!---->3 4&#x20;5</p></mesh></geometry></library_geometries>")));
    auto floats = [&](const char *id) { return Collada::NumberArrayItem::getFloatArray(reader->findItemByUrl(id)); };
    // In "child" the runs are "7", "8 9" and a blank, so 8 9 stays. In "references" &#x2e; is a
    // point inside a token, which makes 3.5 from three pieces of markup and text.
    const std::pair<const char *, std::vector<float>> cases[] = {
        {"comment", {3, 4}}, {"blank", {1, 2}}, {"cdata", {1, 2}}, {"child", {8, 9}}, {"references", {1, 2, 3.5f, -4}}};
    for (const auto &[id, expected] : cases) {
        ASSERT_NE(floats(id), nullptr) << id;
        EXPECT_EQ(*floats(id), expected) << id;
    }
    // The same text read in a single call is the yardstick; memcmp then compares the floats bit
    // for bit instead of by value.
    Collada::FloatList whole;
    Collada::FloatArrayItem::readList(longText.c_str(), whole);
    ASSERT_NE(floats("long"), nullptr);
    EXPECT_EQ(floats("long")->size(), 20000u);
    EXPECT_EQ(std::memcmp(floats("long")->data(), whole.data(), whole.size() * sizeof(float)), 0);
    auto *p = dynamic_cast<Collada::PItem *>(reader->findItemByUrl("indices"));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(*p->getNumbers(), (std::vector<int16_t>{3, 4, 5}));
}

TEST_F(ColladaTest, RemovingItemsTakesTheirIdsOutOfTheRegistry) {
    ASSERT_TRUE(load(document("<library_cameras id=\"lib\"><camera id=\"c1\"><optics id=\"o1\"/></camera>"
                              "<camera id=\"c2\"/></library_cameras>")));
    auto *library = reader->findItemByUrl("lib");
    ASSERT_NE(library, nullptr);
    // Removing c1 must also unregister o1 nested in it, or a lookup could return an item that is
    // no longer in the tree. Its sibling c2 has to stay findable.
    library->removeChild(reader->findItemByUrl("c1"));
    EXPECT_EQ(reader->findItemByUrl("c1"), nullptr);
    EXPECT_EQ(reader->findItemByUrl("o1"), nullptr);
    ASSERT_NE(reader->findItemByUrl("c2"), nullptr);
    // Clearing drops the children but not the library itself, which keeps its id and its address.
    library->clearContents();
    EXPECT_EQ(reader->findItemByUrl("c2"), nullptr);
    EXPECT_EQ(reader->findItemByUrl("lib"), library);
}

TEST_F(ColladaTest, UpAxisIsTakenOnlyFromTheDocument) {
    model->setUpAxis("Z_UP");
    std::string withoutAxis = document("");
    // 23 is the length of "<up_axis>Y_UP</up_axis>". If document() stops writing exactly that
    // text, find gives npos and replace throws.
    withoutAxis.replace(withoutAxis.find("<up_axis>Y_UP</up_axis>"), 23, "");
    ASSERT_TRUE(load(withoutAxis));
    // With no axis in the document the reader reports Y_UP by default, but that default must not
    // overwrite the Z_UP set on the model beforehand.
    EXPECT_TRUE(model->isUpAxisZ());
    EXPECT_EQ(reader->getUpAxis(), "Y_UP");

    auto other = std::make_unique<GLModel>();
    std::string zPath = folder.write("z.dae", zUp());
    EXPECT_NE(Collada::loadModel(zPath.c_str(), other.get()), nullptr);
    EXPECT_TRUE(other->isUpAxisZ());
}

TEST_F(ColladaTest, OnlyTheLastImageLibraryCounts) {
    ASSERT_TRUE(load(document("<library_images><image id=\"a\"><init_from>a.png</init_from></image>"
                              "</library_images><library_images><image id=\"b\"><init_from>b.png</init_from>"
                              "</image><image id=\"b\"><init_from>c.png</init_from></image>"
                              "<image id=\"\"><init_from>d.png</init_from></image></library_images>")));
    // The later library replaces the earlier one, so "a" is gone. Within it the first "b" wins
    // over c.png, and the image with an empty id is left out. The reader holds the path as
    // written, the model the path joined to the document's folder.
    EXPECT_EQ(reader->getImageTable(), (std::map<std::string, std::string>{{"b", "b.png"}}));
    EXPECT_EQ(model->getImagePaths(), (GLModel::StringTable{{"b", folder.path() + "/b.png"}}));
}

TEST_F(ColladaTest, ImagesOfADocumentNamedWithoutAFolderLieBesideIt) {
    folder.write("m.dae", document("<library_images><image id=\"a\"><init_from>textures/a.png</init_from>"
                                   "</image></library_images>"));
    // The working folder belongs to the whole process, so it is restored before the result is
    // asserted; a failing ASSERT returns at once and would leave later tests in the wrong folder.
    char here[PATH_MAX];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    ASSERT_EQ(chdir(folder.path().c_str()), 0);
    auto loaded = Collada::loadModel("m.dae", model.get());
    EXPECT_EQ(chdir(here), 0);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(model->getImagePaths(), (GLModel::StringTable{{"a", "./textures/a.png"}}));
}

TEST_F(ColladaTest, ImagePathsStayInsideTheModelFolder) {
    std::string outside = folder / "outside";
    ASSERT_TRUE(CFileUtil::MakeDirectories((folder / "pkg/models").c_str()));
    ASSERT_TRUE(CFileUtil::MakeDirectories((folder / "pkg/images").c_str()));
    ASSERT_TRUE(CFileUtil::MakeDirectories(outside.c_str()));
    folder.write("pkg/images/t.png", "png");
    folder.write("outside/x.png", "png");
    // The link lies inside the package but leads out of it, so comparing path text alone would
    // accept link/x.png. The check has to follow links.
    ASSERT_EQ(symlink(outside.c_str(), (folder / "pkg/models/link").c_str()), 0);

    std::string images = "<library_images>"
                         "<image id=\"ok\"><init_from>textures/a.png</init_from></image>"
                         "<image id=\"up\"><init_from>../images/t.png</init_from></image>"
                         "<image id=\"far\"><init_from>../../x.png</init_from></image>"
                         "<image id=\"abs\"><init_from>/etc/x.png</init_from></image>"
                         "<image id=\"link\"><init_from>link/x.png</init_from></image>"
                         "</library_images>";
    std::string dae = folder.write("pkg/models/m.dae", document(images));

    LogCapture::Start();
    // With pkg as root, ../images/t.png from pkg/models stays inside, while ../../x.png climbs one
    // folder above pkg.
    auto reader = Collada::loadModel(dae.c_str(), model.get(), (folder / "pkg").c_str());
    std::string errors = LogCapture::Stop();
    ASSERT_NE(reader, nullptr);
    std::string models = folder / "pkg/models";
    // Accepted paths keep their ".." as written, and textures/a.png is listed although no such
    // file was created.
    EXPECT_EQ(model->getImagePaths(),
              (GLModel::StringTable{{"ok", models + "/textures/a.png"}, {"up", models + "/../images/t.png"}}));
    for (const char *refused : {"../../x.png", "/etc/x.png", "link/x.png"})
        EXPECT_NE(errors.find(std::string("==Collada Error : image path outside the model folder [") + refused + "]\n"),
                  std::string::npos)
            << errors;

    // Without a package root the document's own folder is the root.
    GLModel alone;
    LogCapture::Start();
    EXPECT_NE(Collada::loadModel(dae.c_str(), &alone), nullptr);
    LogCapture::Stop();
    EXPECT_EQ(alone.getImagePaths(), (GLModel::StringTable{{"ok", models + "/textures/a.png"}}));
}

TEST_F(ColladaTest, BrokenFilesLoadNoModel) {
    std::string marker = folder.write("marker.txt", "marker");
    for (const auto &broken : brokenFiles(marker)) {
        std::string name = std::string(broken.name);
        // GoogleTest allows one stderr capture at a time, so each round must end its own. The load
        // is checked with EXPECT, which carries on to that call after a failure.
        testing::internal::CaptureStderr();
        EXPECT_FALSE(load(broken.bytes, name)) << name;
        testing::internal::GetCapturedStderr();
    }
    // The extension is accepted here, so the null comes from the file not being there.
    EXPECT_EQ(Collada::loadModel((folder / "missing.dae").c_str(), model.get()), nullptr);
}

} // namespace
