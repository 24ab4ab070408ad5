/*
 * Checks how models are loaded from plain files, zipped packages and binary records, and what is
 * left on disk and in memory afterwards. The tests write small inputs into a scratch folder, hand
 * their paths or bytes to GLModelCache, KMZ or KML, and compare the answers, the printed messages
 * and the unpacked files. The cache is static and outlives a single test, so the fixture empties
 * it after a test has run. Refusals are tested mostly by spoiling one detail of an input that
 * otherwise loads, so that the refusal can only come from that detail.
 */
#include "formats/GLModelCache.h"
#include "formats/KML.h"
#include "formats/KMZ.h"

#include "support/ColladaFixtures.h"
#include "support/LogCapture.h"
#include "support/PackageFixtures.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cfloat>
#include <climits>
#include <string>
#include <vector>

using namespace PackageFixtures;

namespace {

// lstat does not follow a symbolic link, so a link whose target is gone still counts as existing;
// stat would overlook such a leftover.
bool exists(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

std::string currentDirectory() {
    char buffer[PATH_MAX];
    return getcwd(buffer, sizeof buffer) ? buffer : "";
}

// The tests append file names to this string directly, so they rely on it ending in a separator.
std::string temporaryFolder() {
    std::string out;
    GLModelCache::getTemporaryDirectory(out);
    return out;
}

class GLModelCacheTest : public ::testing::Test {
protected:
    // The cache answers by path, so a model left over from one test could be handed to the next in
    // place of a fresh read.
    void TearDown() override { GLModelCache::destroyAllModels(); }

    // Writes a package of the entries into the scratch folder.
    std::string package(const std::string &name, const std::vector<Entry> &entries) {
        // Folders within name are not created here: a test that passes "a/m.kmz" makes "a" first.
        std::string path = _scratch / name;
        EXPECT_TRUE(writeZip(path, entries)) << name;
        return path;
    }

    // Loads quietly; answers what was printed.
    std::string quietLoad(const std::string &path, GLModel *&model) {
        // The return value is taken by the captured text, so the model comes back through the
        // reference, which is overwritten even when the load fails.
        LogCapture::Start();
        model = GLModelCache::loadModel(path.c_str(), true);
        return LogCapture::Stop();
    }

    ScratchFolder _scratch;
};

} // namespace

// A path is read from disk once, then answered from the cache. The extension must match in lower
// case, whatever the bytes are.
TEST_F(GLModelCacheTest, ModelsAreReadOnceAndOnlyByTheirExactExtension) {
    std::string path = _scratch.write("m.dae", ColladaFixtures::twoTriangles());
    GLModel *model = GLModelCache::loadModel(path.c_str(), true);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->getFilePath(), path);
    EXPECT_EQ(GLModelCache::findModel(path.c_str()), model);
    // Replaced on disk: the cached model is still the answer.
    _scratch.write("m.dae", ColladaFixtures::lines());
    // The same pointer comes back although the file now holds lines instead of triangles, so the
    // path alone decides and the changed contents are not noticed.
    EXPECT_EQ(GLModelCache::loadModel(path.c_str(), true), model);
    EXPECT_EQ(GLModelCache::loadModel(nullptr, true), nullptr);

    // A folder with a model's extension, to show that a matching name is not enough to be read as
    // a file.
    ASSERT_TRUE(CFileUtil::MakeDirectories((_scratch / "dir/m.dae").c_str()));
    // The first two hold a document that loads under ".dae", so only their names can be the reason
    // for refusal. The last two have an accepted extension but no archive inside, one of them with
    // no bytes at all.
    const struct {
        const char *name;
        std::string bytes;
    } refused[] = {{"m.DAE", ColladaFixtures::twoTriangles()},
                   {"m.obj", ColladaFixtures::twoTriangles()},
                   {"junk.kmz", "not a zip at all"},
                   {"junk.zip", ""}};
    for (const auto &file : refused) {
        std::string p = _scratch.write(file.name, file.bytes);
        GLModel *none = nullptr;
        quietLoad(p, none);
        EXPECT_EQ(none, nullptr) << file.name;
    }
    // Unlike the refused files above, a path with no regular file behind it must also stay silent:
    // the captured text has to be empty.
    for (const char *name : {"missing.dae", "dir/m.dae", "missing.kmz"}) {
        GLModel *none = nullptr;
        EXPECT_EQ(quietLoad(_scratch / name, none), "") << name;
        EXPECT_EQ(none, nullptr) << name;
    }
    // Failed packages leave no folder behind.
    EXPECT_FALSE(exists(temporaryFolder() + "junk.kmz.tmp"));
    EXPECT_FALSE(exists(temporaryFolder() + "junk.zip.tmp"));
}

TEST_F(GLModelCacheTest, PackageIsUnpackedIntoItsOwnFolderAndReadThroughItsDocument) {
    std::string path = package("m.kmz", modelPackage());
    // Kept to show that loading a package leaves the process's working directory as it was, since
    // relative paths elsewhere depend on it.
    const std::string cwd = currentDirectory();
    GLModel *model = GLModelCache::loadModel(path.c_str(), true);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(currentDirectory(), cwd);
    EXPECT_EQ(model->getFilePath(), path);
    // The unpacking folder is named after the package's file name, with its extension, plus
    // ".tmp".
    const std::string folder = temporaryFolder() + "m.kmz.tmp";
    EXPECT_EQ(model->getTempFolder(), folder);
    EXPECT_TRUE(exists(folder + "/models/m.dae"));
    // The image above the model's own folder is still inside the package.
    ASSERT_EQ(model->getImagePaths().size(), 1u);
    // The path is compared as text: the link's "../images/t.png" is appended to the model's folder
    // "models/" and the step up is not folded away.
    EXPECT_EQ(model->getImagePaths().begin()->second, folder + "/models/../images/t.png");
    EXPECT_GT(model->getPolygonCount(), 0);

    // Clearing the model is enough to remove its unpacked folder; the model object itself need not
    // be deleted for that.
    model->clear();
    EXPECT_FALSE(exists(folder));
}

TEST_F(GLModelCacheTest, PackagesOfOneFileNameKeepApart) {
    ASSERT_TRUE(CFileUtil::MakeDirectories((_scratch / "a").c_str()));
    ASSERT_TRUE(CFileUtil::MakeDirectories((_scratch / "b").c_str()));
    // Both packages are called m.kmz, so a folder named from the file name alone would be the same
    // for both. The images differ so that a mix-up shows in the bytes.
    std::string a = package("a/m.kmz", modelPackage(ColladaFixtures::checkerPng()));
    std::string b = package("b/m.kmz", modelPackage("another image"));
    GLModel *first = GLModelCache::loadModel(a.c_str(), true);
    GLModel *second = GLModelCache::loadModel(b.c_str(), true);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_NE(first->getTempFolder(), second->getTempFolder());
    // The second model's image must hold its own bytes while both models are loaded, and must
    // outlive the first model, whose deletion may take only its own folder.
    const std::string kept = second->getTempFolder() + "/images/t.png";
    std::string bytes;
    CFileUtil::ReadFileToString(kept.c_str(), bytes);
    EXPECT_EQ(bytes, "another image");
    delete first;
    EXPECT_TRUE(exists(kept));
}

TEST_F(GLModelCacheTest, UnsafeOrBrokenPackagesWriteNothingAndLoadNothing) {
    // The link case points at this file. Were an entry written through the link, the text "keep"
    // would change.
    const std::string outside = _scratch.write("outside.txt", "keep");
    const std::string cwd = currentDirectory();
    // The names step out in different ways: "../evil" and "models/../../evil" both end one level
    // above the package's folder, the absolute path ends in the scratch folder. 3ull << 30 is
    // 3221225472, more than a signed 32-bit number holds but still within an unsigned one. The
    // short entry declares 100 bytes and has 10.
    const struct {
        const char *what;
        Entry entry;
    } cases[] = {
        {"parent step", {"../evil", "x"}},
        {"absolute path", {(_scratch / "evil").c_str(), "x"}},
        {"parent steps after a folder", {"models/../../evil", "x"}},
        {"backslash steps", {"models\\..\\..\\evil", "x"}},
        {"link to an outside file", {"link", outside, Entry::Link}},
        {"name given twice", {"doc.kml", kmlLinking("models/m.dae")}},
        {"3 GiB declared", {"big.bin", "small", Entry::DeclaredSize, 3ull << 30}},
        {"300-byte name", {std::string(300, 'n'), "x"}},
        {"entry cut short", {"short.bin", "0123456789", Entry::DeclaredSize, 100}},
    };
    for (const auto &c : cases) {
        std::vector<Entry> entries = modelPackage();
        // The bad entry comes after the good ones, so a package that could be read up to that
        // point must still leave no model and no folder.
        entries.push_back(c.entry);
        std::string path = package("bad.kmz", entries);
        GLModel *model = nullptr;
        std::string printed = quietLoad(path, model);
        EXPECT_EQ(model, nullptr) << c.what;
        // Only the fixed start of the message is compared, up to the bracket.
        EXPECT_NE(printed.find("==KMZ Error : unsafe or broken entry ["), std::string::npos) << c.what;
        EXPECT_FALSE(exists(_scratch / "evil")) << c.what;
        EXPECT_FALSE(exists(temporaryFolder() + "evil")) << c.what;
        EXPECT_FALSE(exists(temporaryFolder() + "bad.kmz.tmp")) << c.what;
        std::string kept;
        CFileUtil::ReadFileToString(outside.c_str(), kept);
        EXPECT_EQ(kept, "keep") << c.what;
        EXPECT_EQ(currentDirectory(), cwd) << c.what;
        // The next round writes its package under the same name, so this one is taken away first.
        unlink(path.c_str());
    }
}

TEST_F(GLModelCacheTest, PackageDocumentRules) {
    // Only a top-level "doc.kml" counts.
    std::vector<Entry> nested = modelPackage();
    // Entry 0 of modelPackage() is the document; the tests that rename or rewrite it depend on
    // that order.
    nested[0].name = "sub/doc.kml";
    GLModel *model = nullptr;
    quietLoad(package("nested.kmz", nested), model);
    EXPECT_EQ(model, nullptr);

    // A link that leaves the package is not followed.
    _scratch.write("outside.dae", ColladaFixtures::twoTriangles());
    std::vector<Entry> escaping = modelPackage();
    // The document lies at the top of the package, so a single step up would already leave it.
    escaping[0].data = kmlLinking("../../outside.dae");
    quietLoad(package("escaping.kmz", escaping), model);
    EXPECT_EQ(model, nullptr);

    // A path without its ".zip" is tried with it.
    package("x.zip", modelPackage());
    // Here KMZ is used without the cache: the caller picks the folder, and the test removes it at
    // the end.
    std::string folder = temporaryFolder() + "x_plain.tmp";
    GLModel plain;
    KMZ reader;
    EXPECT_TRUE(reader.load((_scratch / "x").c_str(), &plain, folder.c_str()));
    // The file found was "x.zip", but the model keeps the path it was asked for.
    EXPECT_EQ(plain.getFilePath(), _scratch / "x");
    EXPECT_EQ(reader.getLink(), "models/m.dae");
    // Entries are found by their full name within the package. The bare "m.dae" does not match
    // "models/m.dae" and gives an empty string.
    EXPECT_EQ(reader.findEntry("doc.kml"), folder + "/doc.kml");
    EXPECT_EQ(reader.findEntry("m.dae"), "");
    EXPECT_TRUE(KMZ::isKmzPath("a.kmz"));
    EXPECT_FALSE(KMZ::isKmzPath("a.KMZ"));
    EXPECT_FALSE(KMZ::isKmzPath("kmz"));
    removeTempFolder(folder.c_str());
}

// The refusals are told apart by their printed reason, so that a package or record turned down for
// the wrong cause is noticed too.
TEST_F(GLModelCacheTest, ARefusedPackageOrModelRecordSaysWhy) {
    std::vector<Entry> nested = modelPackage();
    nested[0].name = "sub/doc.kml";
    std::vector<Entry> escaping = modelPackage();
    escaping[0].data = kmlLinking("../../outside.dae");
    std::vector<Entry> unlinked = modelPackage();
    unlinked[0].data = "<kml><Document/></kml>";
    const struct {
        const char *what;
        std::string path;
        const char *reason;
    } packages[] = {
        {"no doc.kml at the top", package("nested.kmz", nested), "a model package without its doc.kml"},
        {"a link leaving the package", package("escaping.kmz", escaping),
         "a model package whose doc.kml links a model outside it"},
        {"no link", package("unlinked.kmz", unlinked), "a model package whose doc.kml links no model"},
        {"not a zip", _scratch.write("junk.kmz", "not a zip at all"),
         "a model package that is no readable zip archive"},
    };
    for (const auto &c : packages) {
        SCOPED_TRACE(c.what);
        GLModel *model = nullptr;
        std::string printed = quietLoad(c.path, model);
        EXPECT_EQ(model, nullptr);
        EXPECT_TRUE(ReportsFailedCheck(printed, "src/formats/KMZ.cpp", c.reason));
    }

    std::string good;
    ASSERT_TRUE(GLModelCache::packModelData("dae ", "b.dae", ColladaFixtures::twoTriangles(), good));
    const struct {
        const char *what;
        // Records are spoiled at fixed places: the magic at byte 0, the type at 8, the name at 12.
        // The ten characters of "temp_1.5_3" cover "b.dae" and five of its padding zeros, so the
        // name still ends in a zero. std::string(good) makes a copy, as replace changes the string
        // in place.
        std::string record;
        const char *reason;
    } records[] = {
        {"magic glMX", std::string(good).replace(0, 4, "glMX"), "a model record without its glMF header"},
        {"data past the end", good.substr(0, good.size() - 1), "a model record whose sizes pass its bytes"},
        {"type abc", std::string(good).replace(8, 4, "abc "), "a model record of an unknown type or name"},
        {"no model file's name", std::string(good).replace(12, 10, "temp_1.5_3"),
         "a model record whose file name is no model file's"},
    };
    for (const auto &c : records) {
        SCOPED_TRACE(c.what);
        std::string type, name, path;
        GLModel *model = nullptr;
        LogCapture::Start();
        EXPECT_FALSE(GLModelCache::unpackModelPackage(c.record, type, name, model, path));
        EXPECT_TRUE(ReportsFailedCheck(LogCapture::Stop(), "src/formats/GLModelCache.cpp", c.reason));
    }
}

// The search stops at the first link: when that one has no href, a later link's href is not taken
// instead. An empty href counts as none.
TEST_F(GLModelCacheTest, KmlAnswersTheFirstLinksHref) {
    const struct {
        const char *what;
        std::string body;
        const char *href; // null: none
    } cases[] = {
        {"deep in the document",
         "<Document><Placemark><Model><Link><href>models/m.dae</href></Link></Model>"
         "</Placemark></Document>",
         "models/m.dae"},
        {"first link without href", "<Link><name>x</name></Link><Link><href>second.dae</href></Link>", nullptr},
        {"href outside any link", "<href>loose.dae</href><Link></Link>", nullptr},
        {"empty href", "<Link><href></href></Link>", nullptr},
        {"no link", "<Document/>", nullptr},
    };
    // One reader serves all the cases, so a load must also drop the earlier document; otherwise
    // the first case's href would still be answered in the second.
    KML reader;
    for (const auto &c : cases) {
        std::string path = _scratch.write("doc.kml", "<kml>" + c.body + "</kml>");
        ASSERT_TRUE(reader.load(path.c_str())) << c.what;
        const char *href = reader.getLinkHref();
        if (c.href == nullptr)
            EXPECT_EQ(href, nullptr) << c.what;
        else
            EXPECT_STREQ(href, c.href) << c.what;
    }
    EXPECT_TRUE(KML::isKmlPath("doc.kml"));
    EXPECT_FALSE(KML::isKmlPath("doc.KML"));
    EXPECT_FALSE(KML::isKmlPath("kml"));
}

TEST_F(GLModelCacheTest, MinMaxCornersAreExact) {
    GLModel model;
    auto geometry = model.createGeometry();
    geometry->addSource("s", {1, 2, 3, 5, 6, 7});
    auto triangles = model.createTriangles();
    triangles->setSourceId("s");
    geometry->addChild(std::move(triangles));
    auto root = model.createItem();
    root->addChild(std::move(geometry));
    model.setRootItem(std::move(root));
    model.computeBounds();

    // The start values are the reverse extremes, so that real coordinates replace them on all
    // three axes.
    GLModel::Vertexf3 min(FLT_MAX, FLT_MAX, FLT_MAX), max(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    GLModelCache::getModelMinMax(&model, min, max);
    EXPECT_EQ(std::vector<float>({min.x, min.y, min.z, max.x, max.y, max.z}), std::vector<float>({1, 2, 3, 5, 6, 7}));

    // Without bounds: the caller's values, the extremes made 0.
    GLModel empty;
    // The axes are treated one by one: 4 and 9 are ordinary values and stay, while the components
    // still at an extreme become 0, giving 0, 4, 0 and 0, 0, 9.
    min = GLModel::Vertexf3(FLT_MAX, 4, FLT_MAX);
    max = GLModel::Vertexf3(-FLT_MAX, -FLT_MAX, 9);
    GLModelCache::getModelMinMax(&empty, min, max);
    EXPECT_EQ(std::vector<float>({min.x, min.y, min.z, max.x, max.y, max.z}), std::vector<float>({0, 4, 0, 0, 0, 9}));
    // A null model must simply be endured; nothing is compared afterwards.
    GLModelCache::getModelMinMax(nullptr, min, max);
}

// Fixes the record's layout byte by byte, then unpacks it again. The header takes 300 bytes and
// the model file's bytes follow unchanged.
TEST_F(GLModelCacheTest, ModelPackageRoundTrip) {
    std::string source = _scratch.write("round.dae", ColladaFixtures::twoTriangles());
    std::string package;
    ASSERT_TRUE(GLModelCache::packModelFile("dae ", source.c_str(), package));
    const std::string data = ColladaFixtures::twoTriangles();
    ASSERT_EQ(package.size(), 300 + data.size());
    // Reads four bytes, highest first: 00 00 01 2C is 300. The cast to uint8_t comes first because
    // char may be signed, and a byte from 0x80 up would otherwise spread its sign over the higher
    // bits.
    auto be = [&package](size_t at) {
        return (uint32_t(uint8_t(package[at])) << 24) | (uint32_t(uint8_t(package[at + 1])) << 16) |
               (uint32_t(uint8_t(package[at + 2])) << 8) | uint32_t(uint8_t(package[at + 3]));
    };
    EXPECT_EQ(package.substr(0, 4), "glMF");
    EXPECT_EQ(be(4), 300 + data.size());
    EXPECT_EQ(package.substr(8, 4), "dae ");
    EXPECT_STREQ(package.data() + 12, "round.dae");
    // The name field is 256 bytes from byte 12. "round.dae" takes 9 of them and the other 247 must
    // be zero, not leftover memory.
    EXPECT_EQ(package.substr(12 + 9, 256 - 9), std::string(256 - 9, '\0'));
    // The name field ends at 12 + 256 = 268. There stand the header's size and then the data's
    // size, and 24 zero bytes fill the header up to 300.
    EXPECT_EQ(be(268), 300u);
    EXPECT_EQ(be(272), data.size());
    EXPECT_EQ(package.substr(276, 24), std::string(24, '\0'));
    EXPECT_EQ(package.substr(300), data);

    std::string type, name, path;
    GLModel *model = nullptr;
    ASSERT_TRUE(GLModelCache::unpackModelPackage(package, type, name, model, path));
    EXPECT_EQ(type, "dae ");
    EXPECT_EQ(name, "round.dae");
    EXPECT_EQ(path, temporaryFolder() + "round.dae");
    ASSERT_NE(model, nullptr);
    EXPECT_FALSE(model->isKeepVertexMemory());

    // A name with steps lands in the temporary folder itself.
    ASSERT_TRUE(GLModelCache::packModelData("dae ", "../../m.dae", data, package));
    // Only the outcome of packing and unpacking together is fixed here, not which of the two cuts
    // the steps off the name.
    ASSERT_TRUE(GLModelCache::unpackModelPackage(package, type, name, model, path));
    EXPECT_EQ(path, temporaryFolder() + "m.dae");
    EXPECT_EQ(name, "m.dae");

    // An empty name, empty data and an unreadable file are refused when packing, so no such record
    // is made.
    EXPECT_FALSE(GLModelCache::packModelData("dae ", "", data, package));
    EXPECT_FALSE(GLModelCache::packModelData("dae ", "m.dae", "", package));
    EXPECT_FALSE(GLModelCache::packModelFile("dae ", (_scratch / "missing.dae").c_str(), package));
}

TEST_F(GLModelCacheTest, BrokenModelPackagesAreRefused) {
    std::string good;
    ASSERT_TRUE(GLModelCache::packModelData("dae ", "b.dae", ColladaFixtures::twoTriangles(), good));
    // Writes the number highest byte first, shifting by 24, 16, 8 and 0: 200 becomes 00 00 00 C8.
    auto setBigEndian = [](std::string &p, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) p[at + size_t(i)] = char((v >> (24 - 8 * i)) & 0xff);
    };
    // "header only" keeps the sizes of the full record, so they reach past its end. The
    // unterminated name fills all 256 bytes with letters and has no zero within its field.
    const struct {
        const char *what;
        std::string package;
    } cases[] = {
        {"header only", good.substr(0, 300)},
        {"magic glMX", std::string(good).replace(0, 4, "glMX")},
        {"data past the end", good.substr(0, good.size() - 1)},
        {"header size 200",
         [&] {
             // A header of 200 bytes would put the start of the data inside the name field, which
             // runs from 12 to 267.
             std::string p = good;
             setBigEndian(p, 268, 200);
             return p;
         }()},
        {"unterminated name", std::string(good).replace(12, 256, std::string(256, 'a'))},
        {"temporary name", std::string(good).replace(12, 10, "temp_1.5_3")},
        {"type abc", std::string(good).replace(8, 4, "abc ")},
    };
    for (const auto &c : cases) {
        std::string type, name, path;
        GLModel *model = nullptr;
        EXPECT_FALSE(GLModelCache::unpackModelPackage(c.package, type, name, model, path)) << c.what;
        EXPECT_EQ(model, nullptr) << c.what;
    }
    // A refused name must not reach the disk either, not even as a file that failed to load.
    EXPECT_FALSE(exists(temporaryFolder() + "temp_1.5_3"));
}
