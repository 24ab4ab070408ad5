/*
 * Loads small XML texts through XmlFile and checks the item tree it builds, the lookups on that
 * tree, the log output and the inputs for which load returns false. Texts are written to a scratch
 * folder and loaded by path, so they go through real file reading. Two derived classes write the
 * creation and end of items to a shared event list, which makes the order of the parse pass
 * visible. Error text can arrive on two channels, the engine output caught by LogCapture and
 * stderr caught by gtest, so several tests hold both captures around a load and stop them before
 * checking.
 */
#include "formats/XmlFile.h"
#include "support/LogCapture.h"

#include "support/ColladaFixtures.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <libxml/parserInternals.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Records the calls of the pass in order, to show when items end.
std::vector<std::string> *g_events = nullptr;

// Overrides the two hooks of the pass and otherwise behaves as a plain Item. Without an event list
// it only builds the tree.
class RecordingItem : public XmlFile::Item {
public:
    RecordingItem(Item *parent, const XmlFile::ElementStart *start) : Item(parent, start) {}
    Item *createChild(const XmlFile::ElementStart &start) override {
        // The child is of this same class, so its own children are recorded too. The override has
        // to link the child with addChild itself.
        auto *child = new RecordingItem(this, &start);
        addChild(child);
        if (g_events) g_events->push_back("create " + child->name());
        return child;
    }
    Item *endElement() override {
        // The event is noted before the base method runs, and the base result is handed on
        // unchanged so that recording does not alter the pass.
        if (g_events) g_events->push_back("end " + name());
        return Item::endElement();
    }
};

class RecordingFile : public XmlFile {
public:
    // The root has neither parent nor start tag. Making it a RecordingItem is enough to have the
    // elements below it recorded.
    Item *createRootItem() override { return new RecordingItem(nullptr, nullptr); }
};

class XmlFileTest : public ::testing::Test {
protected:
    // Loads the text and answers the document element.
    XmlFile::Item *loadText(const std::string &xml) {
        std::string path = folder.write("doc.xml", xml);
        EXPECT_TRUE(file.load(path.c_str()));
        EXPECT_TRUE(file.isLoaded());
        auto *root = file.getRootItem();
        // The root item stands above the document element, which is its first child. The pointer
        // belongs to the tree held by file, so it must not be used after that tree is gone.
        return root && !root->getChildren().empty() ? root->getChildren()[0].get() : nullptr;
    }
    ScratchFolder folder;
    XmlFile file;
};

TEST_F(XmlFileTest, ShortEmptyElementEndsRightAfterItsStart) {
    std::vector<std::string> events;
    g_events = &events;
    RecordingFile recording;
    std::string path = folder.write("doc.xml", "<a><b/><c></c></a>");
    EXPECT_TRUE(recording.load(path.c_str()));
    // The list is local to this test, so the global pointer is cleared once the load is done.
    g_events = nullptr;
    EXPECT_EQ(events, (std::vector<std::string>{"create a", "create b", "end b", "create c", "end c", "end a"}));
}

TEST_F(XmlFileTest, ValueIsTheLastTextAndCdataIsNotStored) {
    auto *a = loadText("<a>t1<b/>t2<c><![CDATA[hidden]]></c></a>");
    ASSERT_NE(a, nullptr);
    // A later text run replaces the earlier one: t1 is stored first, then t2 after the b element
    // takes its place.
    EXPECT_EQ(a->getValue(), "t2");
    EXPECT_EQ(file.findItem("c")->getValue(), "");
}

TEST_F(XmlFileTest, AttributesKeepQuotesInTheMapAndDropThemWhenAsked) {
    auto *a = loadText("<a q=\"x&quot;y&quot;\" n=\"12ab\" w=\"ab\" s=\"  -7\"/>");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->getAttributes().at("q"), "x\"y\"");
    EXPECT_EQ(a->getAttribute("q"), "xy");
    EXPECT_EQ(a->getAttribute("missing"), "");
    // Leading digits count and the rest is dropped, so 12ab gives 12. Text without digits and a
    // missing attribute both give 0, so the result alone cannot tell them from a real 0.
    EXPECT_EQ(a->getAttributeInt("n"), 12);
    EXPECT_EQ(a->getAttributeInt("w"), 0);
    EXPECT_EQ(a->getAttributeInt("s"), -7);
    EXPECT_EQ(a->getAttributeInt("missing"), 0);
}

TEST_F(XmlFileTest, SiblingsWithAndWithoutAttributesReportDepthsOneApart) {
    auto *a = loadText("<a><b x=\"1\"/><c/></a>");
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->getChildren().size(), 2u);
    // The attribute adds one: b reports 2 and its sibling c reports 1. Depth is therefore not a
    // pure measure of nesting.
    EXPECT_EQ(a->getChildren()[0]->getDepth(), a->getChildren()[1]->getDepth() + 1);
    EXPECT_EQ(a->getChildren()[1]->getDepth(), 1);
    EXPECT_EQ(file.getRootItem()->getDepth(), 0);
}

// Text runs end at any markup; a run of spaces is no text; a run may not
// pass the parser's text limit, however it is cut.
TEST_F(XmlFileTest, TextRunsEndAtMarkupAndAreBounded) {
    auto *a = loadText("<a>one<!-- c -->two<?pi x?>three &amp; &#x66;our<b/>  \n  </a>");
    ASSERT_NE(a, nullptr);
    // The comment and the processing instruction each start a new run, but the two references do
    // not: "three ", "&", " ", "f" and "our" join into one value. The blank run after b leaves
    // that value in place.
    EXPECT_EQ(a->getValue(), "three & four");

    // One half stays below the limit, while two halves joined exceed it by at least one character.
    const std::string half(XML_MAX_TEXT_LENGTH / 2 + 1, 'x');
    std::string path = folder.write("long.xml", "<a>" + half + half + "</a>");
    XmlFile tooLong;
    LogCapture::Start();
    EXPECT_FALSE(tooLong.load(path.c_str()));
    EXPECT_NE(LogCapture::Stop().find("==XmlFile Error : text longer than"), std::string::npos);
    // The same amount of text loads once a comment splits it, because the limit counts for a
    // single run and not for the element.
    path = folder.write("long.xml", "<a>" + half + "<!---->" + half + "</a>");
    XmlFile twoRuns;
    EXPECT_TRUE(twoRuns.load(path.c_str()));
    ASSERT_NE(twoRuns.findItem("a"), nullptr);
    EXPECT_EQ(twoRuns.findItem("a")->value().size(), half.size());
}

TEST_F(XmlFileTest, LookupsSkipTheStartAndFindChildrenKeepsOuterMatches) {
    auto *a = loadText("<a><x id=\"1\"><x id=\"2\"/></x><y><x id=\"3\"/></y></a>");
    ASSERT_NE(a, nullptr);
    XmlFile::Item *outer = a->findChild("x");
    ASSERT_NE(outer, nullptr);
    EXPECT_EQ(outer->getAttribute("id"), "1");
    EXPECT_EQ(outer->findChild("x")->getAttribute("id"), "2");
    // The inner x has no children, and a search never returns the item it starts from, so the
    // answer is null.
    EXPECT_EQ(outer->getChildren()[0]->findChild("x"), nullptr);

    std::vector<XmlFile::Item *> found{nullptr};
    // Matches are appended and the size of the whole vector is returned: one null entry plus ids 1
    // and 3 make 3. Id 2 is left out because it lies inside a match.
    EXPECT_EQ(a->findChildren("x", found), 3); // counts the entry already there
    EXPECT_EQ(found[1]->getAttribute("id"), "1");
    EXPECT_EQ(found[2]->getAttribute("id"), "3");
    EXPECT_EQ(found[1]->getRoot(), file.getRootItem());
}

TEST_F(XmlFileTest, DumpFramesTheTreeWithTheRootLines) {
    loadText("<a/>");
    LogCapture::Start();
    file.dump();
    std::string out = LogCapture::Stop();
    EXPECT_NE(out.find("========= XmlFile Node START =========\n=======================================\n0::++ \n"
                       "0:a:++ \n0:a:-- \n0::-- \n"),
              std::string::npos)
        << out;
}

TEST_F(XmlFileTest, TheLibrarysErrorLinesGoThroughTheEngineOutput) {
    std::string path = folder.write("broken.xml", "<a>\n<b></a>");
    testing::internal::CaptureStderr();
    LogCapture::Start();
    EXPECT_FALSE(file.load(path.c_str()));
    std::string printed = LogCapture::Stop();
    // libxml2 prints its errors to stderr by default, so an empty capture shows that its output
    // was redirected.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // A result of 0 from rfind at position 0 means the output starts with this prefix. The wrong
    // end tag stands on the second line, hence the 2.
    EXPECT_EQ(printed.rfind("==XmlFile Error : " + path + ":2: ", 0), 0u) << printed;
    EXPECT_NE(printed.find("mismatch"), std::string::npos) << printed;
    EXPECT_EQ(printed.back(), '\n');
}

TEST_F(XmlFileTest, ReplaceAllContinuesAfterEachReplacement) {
    std::string s = "aaa";
    // The search must go on behind the inserted text. Starting again at it would find the new a's
    // and never finish. An empty search text, tried next, changes nothing.
    XmlFile::Item::replaceAll(s, "a", "aa");
    EXPECT_EQ(s, "aaaaaa");
    XmlFile::Item::replaceAll(s, "", "x");
    EXPECT_EQ(s, "aaaaaa");
}

TEST_F(XmlFileTest, UnreadableOrUnsafeFilesFailToLoad) {
    std::string marker = folder.write("marker.txt", "SECRET-MARKER");
    std::vector<std::string> paths = {folder / "missing.xml", folder.path(), "http://127.0.0.1:9/a.dae"};
    for (const auto &broken : ColladaFixtures::brokenFiles(marker))
        paths.push_back(folder.write(broken.name, broken.bytes));
    // Opening a pipe for reading normally blocks until a writer appears, and none does here, so
    // load has to turn it down without waiting.
    std::string fifo = folder / "fifo.xml";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    paths.push_back(fifo);

    for (const std::string &path : paths) {
        testing::internal::CaptureStderr();
        XmlFile xml;
        bool loaded = xml.load(path.c_str());
        std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(loaded) << path;
        EXPECT_FALSE(xml.isLoaded()) << path;
        EXPECT_EQ(errors.find("SECRET-MARKER"), std::string::npos) << path;
        // A failed load may leave part of a tree behind, so the item is checked only if it exists.
        if (const XmlFile::Item *author = xml.findItem("author")) {
            EXPECT_EQ(author->getValue().find("SECRET"), std::string::npos) << path;
        }
    }
    unlink(fifo.c_str());
    EXPECT_FALSE(file.load(nullptr));
}

} // namespace

namespace {

// Entities are never expanded: a reference to one the document declares is
// passed over and the text nodes around it arrive as usual (the last one is
// the value); a reference whose text lies in another file, and an expansion
// that would amplify, fail the read.
TEST_F(XmlFileTest, InternalEntityReferencesArePassedOverAndOthersRefused) {
    std::string marker = folder.write("marker.txt", "SECRET-MARKER");
    std::string laughs = "<!DOCTYPE r [<!ENTITY l0 \"ha\">";
    // Each level refers ten times to the one before, so l12 would stand for 10^12 copies of "ha"
    // from a file of a few kilobytes at most.
    for (int i = 1; i <= 12; ++i) {
        laughs += "<!ENTITY l" + std::to_string(i) + " \"";
        for (int k = 0; k < 10; ++k) laughs += "&l" + std::to_string(i - 1) + ";";
        laughs += "\">";
    }
    laughs += "]><r><a>&l12;</a></r>";
    struct Case {
        const char *name;
        std::string xml;
        bool loads;
        const char *value; // of element a
    };
    const Case cases[] = {
        {"internal", "<!DOCTYPE r [<!ENTITY e \"x\">]><r><a>left&e;right</a></r>", true, "right"},
        {"internal alone", "<!DOCTYPE r [<!ENTITY e \"x\">]><r><a>&e;</a></r>", true, ""},
        {"internal with markup", "<!DOCTYPE r [<!ENTITY e \"<b>in</b>\">]><r><a>one&e;two</a></r>", true, "two"},
        {"predefined", "<r><a>1 &lt; 2</a></r>", true, "1 < 2"},
        {"billion laughs", laughs, false, nullptr},
        {"external", "<!DOCTYPE r [<!ENTITY ext SYSTEM \"file://" + marker + "\">]><r><a>&ext;</a></r>", false,
         nullptr},
        {"undeclared", "<r><a>&nobody;</a></r>", false, nullptr},
    };
    for (const Case &c : cases) {
        std::string path = folder.write("entity.xml", c.xml);
        testing::internal::CaptureStderr();
        LogCapture::Start();
        XmlFile xml;
        bool loaded = xml.load(path.c_str());
        std::string printed = LogCapture::Stop();
        std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_EQ(loaded, c.loads) << c.name << "\n" << printed << errors;
        EXPECT_EQ(printed.find("SECRET-MARKER"), std::string::npos) << c.name;
        EXPECT_EQ(errors.find("SECRET-MARKER"), std::string::npos) << c.name;
        // Cases that must fail carry a null value, so they have to leave the loop before the
        // comparison below.
        if (!c.loads) continue;
        const XmlFile::Item *a = xml.findItem("a");
        ASSERT_NE(a, nullptr) << c.name;
        EXPECT_EQ(a->getValue(), c.value) << c.name;
        // Nothing the entity holds becomes an element.
        EXPECT_EQ(xml.findItem("b"), nullptr) << c.name;
    }
}

} // namespace
