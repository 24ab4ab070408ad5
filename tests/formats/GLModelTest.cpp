/*
 * Checks the model's data without drawing: items and their ownership, bounds and fit scale,
 * lights, names, the cache table and the clean-up of unpack folders. Models are either put
 * together by hand through the create and register calls or loaded from a COLLADA text by the
 * ColladaTest fixture. Ownership passes into a model through unique pointers, so tests that look
 * at an item later keep a raw pointer or search for it by id. Error messages are part of what is
 * checked and are read through LogCapture.
 */
#include "formats/GLModel.h"
#include "support/LogCapture.h"
#include "formats/GLModelCache.h"

#include "support/ColladaFixtures.h"
#include "formats/ColladaTestUtil.h"
#include "platform/Platform.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>

using namespace ColladaFixtures;

namespace {

// Uses lstat so that a link counts by itself: it is found even when its target is gone, and a
// removed link is not mistaken for its target.
bool modelPathExists(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// A geometry "g" of two triangle lists over the source "s", with a root
// that refers to it.
void buildTwoListGeometry(GLModel &model, const GLModel::FloatList &points) {
    // The geometry hangs on no node. It is registered under "g", and the node holds an item whose
    // text is that id, so the model has to follow the reference to reach the two lists. Both lists
    // read the same source, so the points given decide the bounds of both.
    auto geometry = model.createGeometry();
    geometry->addSource("s", points);
    for (int i = 0; i < 2; ++i) {
        auto triangles = model.createTriangles();
        triangles->setSourceId("s");
        geometry->addChild(std::move(triangles));
    }
    model.registerItem("g", std::move(geometry));
    auto root = model.createItem();
    auto node = model.createNode();
    auto reference = model.createItem();
    reference->setText("g");
    node->addChild(std::move(reference));
    root->addChild(std::move(node));
    model.setRootItem(std::move(root));
}

TEST(GLModelTest, NewModelDefaults) {
    GLModel model;
    EXPECT_EQ(model.getUpAxis(), "Y_UP");
    EXPECT_FALSE(model.isUpAxisZ());
    ASSERT_NE(model.getBoundingBox(), nullptr);
    EXPECT_FALSE(model.getBoundingBox()->isValid());
    // An empty box starts with its limits the wrong way round, so that the first point added
    // becomes both the minimum and the maximum.
    EXPECT_EQ(model.getBoundingBox()->min.x, FLT_MAX);
    EXPECT_EQ(model.getBoundingBox()->max.z, -FLT_MAX);
    EXPECT_TRUE(model.isTextureEnabled());
    EXPECT_FALSE(model.isWireframe());
    model.setUpAxis("z_up");
    // The axis name is compared with its case: "z_up" does not count as Z_UP.
    EXPECT_FALSE(model.isUpAxisZ());
    model.setUpAxis("Z_UP");
    EXPECT_TRUE(model.isUpAxisZ());
    model.clear();
    EXPECT_EQ(model.getBoundingBox(), nullptr);
    // After clear there is no bounding box, and the fit scale falls back to 1.
    EXPECT_EQ(model.getFitScale(false, 2, 2, 2), 1.0f);
}

TEST(GLModelTest, MatricesComposeRightToLeftAndBoxesMeasure) {
    GLModel::Matrixf43 m;
    m.setTranslation(5, 0, 0);
    GLModel::Matrixf43 scale;
    scale.setScale(2, 2, 2);
    // The scale is applied to a point before the translation: x = 1 * 2 + 5 = 7. The other way
    // round it would be (1 + 5) * 2 = 12.
    m.multiply(scale);
    GLModel::Vertexf3 p = m.transformPoint(1, 1, 1);
    EXPECT_EQ(p.x, 7.0f);
    EXPECT_EQ(p.z, 2.0f);
    const float rows[16] = {1, 0, 0, 4, 0, 1, 0, 5, 0, 0, 1, 6, 0, 0, 0, 1};
    m.setFromMatrix4(rows);
    // The input has its translation at the end of each row, at 3, 7 and 11, while the matrix keeps
    // it at 12, 13 and 14.
    EXPECT_EQ(m.m[12], 4.0f);
    EXPECT_EQ(m.m[14], 6.0f);

    GLModel::Box box;
    box.extend(0, 0, 0);
    // One point gives a box without size, which does not count as valid.
    EXPECT_FALSE(box.isValid());
    box.extend(2, 4, 8);
    EXPECT_TRUE(box.isValid());
    // Half the diagonal of a 2 by 4 by 8 box: the square root of 1 + 4 + 16.
    EXPECT_FLOAT_EQ(box.getBoundingRadius(), std::sqrt(21.0f));
    EXPECT_EQ(box.getMaxExtent(), 8.0f);
}

TEST(GLModelTest, RegisteringAgainDeletesTheFirstItem) {
    // An item that reports its own deletion through a flag, which must outlive it.
    struct Watched : GLModel::Item {
        Watched(GLModel *owner, bool *gone) : Item(owner), _gone(gone) {}
        ~Watched() override { *_gone = true; }
        bool *_gone;
    };
    GLModel model;
    bool firstGone = false, secondGone = false;
    model.registerItem("x", std::make_unique<Watched>(&model, &firstGone));
    auto second = std::make_unique<Watched>(&model, &secondGone);
    // The unique pointer is empty after the move below, so the address is kept here for the
    // comparison.
    GLModel::Item *kept = second.get();
    model.registerItem("x", std::move(second));
    EXPECT_TRUE(firstGone);
    EXPECT_FALSE(secondGone);
    EXPECT_EQ(model.findItem("x"), kept);
    EXPECT_EQ(model.findItem(nullptr), nullptr);
    // A null id or item neither registers anything nor removes anything.
    bool nullGone = false;
    model.registerItem(nullptr, std::make_unique<Watched>(&model, &nullGone));
    // The model takes the item over even when it refuses the id, and deletes it at once.
    EXPECT_TRUE(nullGone);
    EXPECT_EQ(model.findItem(""), nullptr);
    model.unregisterItem(nullptr);
    model.registerItem("x", nullptr);
    EXPECT_EQ(model.findItem("x"), kept);
    EXPECT_FALSE(secondGone);
    // Clearing must happen inside the test: the flags are declared after the model and go out of
    // scope before it, so an item deleted by the model's destructor would write to a flag that is
    // gone.
    model.clear();
    EXPECT_TRUE(secondGone);
}

TEST(GLModelTest, CountsFollowTheItemsMade) {
    GLModel model;
    buildTwoListGeometry(model, {0, 0, 0});
    EXPECT_EQ(model.getPrimitiveCount(), 2);
    EXPECT_EQ(model.getReferenceCount(), 1);
    auto triangles = model.createTriangles();
    triangles->setPositions({1, 2, 3, 4, 5, 6});
    auto lineList = model.createLines();
    lineList->setPositions({1, 2, 3, 4, 5, 6});
    EXPECT_EQ(model.getPolygonCount(), 2);
    // Two lists from the helper, one of triangles and one of lines. They count as soon as they are
    // made, without being registered or attached.
    EXPECT_EQ(model.getPrimitiveCount(), 4);
}

TEST(GLModelTest, FitScaleAndFindItems) {
    GLModel model;
    buildTwoListGeometry(model, {0, 0, 0, 1, 2, 4});
    model.computeBounds();
    // The points span 1 by 2 by 4, so fitting into 2 by 2 by 2 offers the scales 2, 1 and 0.5.
    // With false the smallest is taken and the whole model fits; with true the largest, and the
    // longer sides stick out.
    EXPECT_FLOAT_EQ(model.getFitScale(false, 2, 2, 2), 0.5f);
    EXPECT_FLOAT_EQ(model.getFitScale(true, 2, 2, 2), 2.0f);

    std::vector<GLModel::Item *> found;
    model.findTrianglesItems(found);
    EXPECT_EQ(found.size(), 2u);
    found.clear();
    model.findGeometryItems(found);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], model.findItem("g"));
    found.clear();
    model.findLinesItems(found);
    EXPECT_TRUE(found.empty());
    // A null type matches nothing; it does not stand for any type.
    model.findItems(model.getRootItem(), nullptr, found);
    EXPECT_TRUE(found.empty());

    const float red[4] = {1, 0, 0, 1};
    model.setGeometryColor(red);
    EXPECT_EQ(static_cast<GLModel::Geometry *>(model.findItem("g"))->getColor(), (GLModel::FloatList{1, 0, 0, 1}));
    // Null takes the colour away again and leaves an empty list, not black.
    model.setGeometryColor(nullptr);
    EXPECT_TRUE(static_cast<GLModel::Geometry *>(model.findItem("g"))->getColor().empty());
}

TEST(GLModelTest, ListsWithoutPointsLeaveTheGeometryBoundsEmpty) {
    // A source too short for one point, beside one with a point: the
    // geometry's bounds hold that point only, never the float limits.
    for (const GLModel::FloatList &points : {GLModel::FloatList{}, GLModel::FloatList{1, 2}}) {
        GLModel model;
        buildTwoListGeometry(model, points);
        model.computeBounds();
        const GLModel::Box &bounds = static_cast<GLModel::Geometry *>(model.findItem("g"))->getBoundingBox();
        EXPECT_EQ(bounds.min.x, FLT_MAX);
        EXPECT_EQ(bounds.max.x, -FLT_MAX);
    }
    GLModel::Geometry geometry(nullptr);
    GLModel::Box point;
    point.extend(1, 2, 3);
    // An empty box must be skipped. Added by its two corners, it would pull the maximum up to
    // FLT_MAX, and the point after it could never bring that back to 3.
    geometry.extendBoundingBox(GLModel::Box());
    geometry.extendBoundingBox(point);
    EXPECT_EQ(geometry.getBoundingBox().min.y, 2.0f);
    EXPECT_EQ(geometry.getBoundingBox().max.z, 3.0f);
    EXPECT_EQ(geometry.getBoundingBox().min.x, 1.0f);
}

TEST_F(ColladaTest, BoundsAreMovedNotRotatedAndCoverEveryInstance) {
    ASSERT_TRUE(load(document(squareGeometry("<triangles count=\"2\"><input semantic=\"VERTEX\" "
                                             "source=\"#geo-vtx\" offset=\"0\"/><p>0 1 2 0 2 3</p></triangles>") +
                              "<library_visual_scenes><visual_scene id=\"vs\"><node><rotate>0 0 1 90</rotate>"
                              "<translate>5 0 0</translate><instance_geometry url=\"#geo\"/></node></visual_scene>"
                              "</library_visual_scenes><scene><instance_visual_scene url=\"#vs\"/></scene>")));
    const GLModel::Box *box = model->getBoundingBox();
    // The square from 0 to 1 is only moved by 5. Had the quarter turn been applied too, in the
    // order written, x would run from -1 to 0 and y from 5 to 6.
    EXPECT_EQ(box->min.x, 5.0f);
    EXPECT_EQ(box->max.x, 6.0f);
    EXPECT_EQ(box->max.y, 1.0f);
    auto *geometry = static_cast<GLModel::Geometry *>(model->findItem("geo"));
    EXPECT_EQ(geometry->getMatrix().m[12], 5.0f);
    EXPECT_EQ(primitive()->getBoundingBox().min.x, 5.0f);

    // The old box pointer belongs to the model replaced here, so it is fetched again after the
    // load.
    model = std::make_unique<GLModel>();
    ASSERT_TRUE(load(libraryNodeInstancedTwice(), "twice.dae"));
    box = model->getBoundingBox();
    EXPECT_EQ(box->min.x, 0.0f);
    // The two unit squares stand at 0 and at 10, so the box runs from 0 to 11, with its centre at
    // 5.5.
    EXPECT_EQ(box->max.x, 11.0f);
    EXPECT_FLOAT_EQ(box->getCenter().x, 5.5f);
    EXPECT_FLOAT_EQ(box->getMaxExtent(), 11.0f);
    std::vector<GLModel::Item *> found;
    model->findGeometryItems(found);
    EXPECT_EQ(found.size(), 2u);
}

TEST(GLModelTest, AddLightCopiesTheRegisteredLightOrSaysWhy) {
    GLModel model;
    auto registered = GLModel::createLight(&model);
    registered->point = true;
    registered->diffuse = GLModel::Vertexf3(1, 0.5f, 0);
    model.registerItem("lamp", std::move(registered));
    // Row by row, with the translation (7, 8, 9) at the end of the first three rows. It becomes
    // the position of the light.
    const GLModel::FloatList moved = {1, 0, 0, 7, 0, 1, 0, 8, 0, 0, 1, 9, 0, 0, 0, 1};
    struct Case {
        const char *url;
        const GLModel::FloatList *matrix;
        const char *line;
        bool point;
    } cases[] = {
        {"#lamp", &moved, "", true},
        {"#nothing", nullptr, "==GLModel::addLight Error : light has no light alias.\n", false},
        {"", nullptr, "==GLModel::addLight Error : light has no alias string.\n", false},
    };
    for (const Case &c : cases) {
        LogCapture::Start();
        model.addLight(c.url, c.matrix);
        EXPECT_EQ(LogCapture::Stop(), c.line) << c.url;
        // A light is added even when the name is missing or unknown; it then has the defaults,
        // which is why three calls give three lights.
        EXPECT_EQ(model.getLights().back()->point, c.point) << c.url;
    }
    ASSERT_EQ(model.getLights().size(), 3u);
    EXPECT_EQ(model.getLights()[0]->diffuse.y, 0.5f);
    EXPECT_EQ(model.getLights()[0]->position.z, 9.0f);
    EXPECT_EQ(model.getLights()[0]->spotDirection.z, -1.0f);
}

TEST(GLModelTest, AssetSummaryListsWhatTheFileHas) {
    GLModel model;
    model.setFilePath("/models/house.dae");
    model.buildAssetSummary({{"author", "Tin Smith"}});
    // Only the file name appears, without its folder. The second call replaces the text and does
    // not add to it.
    EXPECT_EQ(model.getAssetSummary(), "house.dae\n\npolygon count: 0\n\nauthor: Tin Smith\n");
    model.buildAssetSummary({});
    EXPECT_EQ(model.getAssetSummary(), "house.dae\n\npolygon count: 0\n\n");
}

TEST(GLModelTest, RangeNamesKeepTheWholeAddressAndFit) {
    GLModel model;
    auto triangles = model.createTriangles();
    triangles->setSourceId(std::string(400, 's').c_str());
    const std::string &name = triangles->getRangeName();
    char address[32];
    snprintf(address, sizeof address, "_%lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(triangles.get())));
    EXPECT_LE(name.size(), 255u);
    // The name is cut in the source id and not at its end. The address is what tells two lists
    // with the same long id apart, so it must survive whole.
    EXPECT_EQ(name.substr(name.size() - strlen(address)), address);
    // The second call returns the same string object, so a reference to the name stays usable.
    EXPECT_EQ(&triangles->getRangeName(), &name);
}

TEST(GLModelTest, CacheTableKnowsEachPathOnce) {
    auto model = std::make_unique<GLModel>();
    GLModel other;
    EXPECT_TRUE(GLModelCache::registerModel("/m/a.dae", model.get()));
    EXPECT_FALSE(GLModelCache::registerModel("/m/a.dae", &other));
    EXPECT_FALSE(GLModelCache::registerModel(nullptr, &other));
    EXPECT_EQ(GLModelCache::findModel("/m/a.dae"), model.get());
    // The table does not own its models; a model that is destroyed takes its own entry out, so no
    // stale pointer is found.
    model.reset();
    EXPECT_EQ(GLModelCache::findModel("/m/a.dae"), nullptr);
    EXPECT_FALSE(GLModelCache::unregisterModel(&other));
}

TEST(GLModelTest, ClearRemovesOnlyItsOwnUnpackFolder) {
    ScratchFolder scratch;
    std::string elsewhere = scratch / "elsewhere";
    ASSERT_TRUE(CFileUtil::MakeDirectories(elsewhere.c_str()));
    scratch.write("elsewhere/keep.txt", "keep");

    std::string tmp = scratch / "pkg.tmp";
    // Folders with a dot anywhere in the name, here .hid and a.b, are left alone with their
    // contents. Plain folders go with everything below them, and files at the top go even when
    // hidden, like .f.
    for (const char *folder : {"abc/deep", ".hid", "a.b"})
        ASSERT_TRUE(CFileUtil::MakeDirectories((tmp + "/" + folder).c_str()));
    for (const char *file : {"abc/deep/x", ".f", ".hid/y", "a.b/z", "plain"})
        scratch.write(std::string("pkg.tmp/") + file, "x");
    ASSERT_EQ(symlink(elsewhere.c_str(), (tmp + "/link").c_str()), 0);

    // Not ".tmp", a link to a folder, and a ".tmp" folder outside the
    // process's temporary folder stay whole.
    std::string notTmp = scratch / "pkg.zip";
    ASSERT_TRUE(CFileUtil::MakeDirectories(notTmp.c_str()));
    std::string linkTmp = scratch / "link.tmp";
    ASSERT_EQ(symlink(elsewhere.c_str(), linkTmp.c_str()), 0);
    // A writable array, because mkdtemp puts the real name in place of the X characters.
    char outsidePattern[] = "/tmp/formats-test-XXXXXX";
    ASSERT_NE(mkdtemp(outsidePattern), nullptr);
    std::string outsideTmp = std::string(outsidePattern) + "/x.tmp";
    ASSERT_EQ(mkdir(outsideTmp.c_str(), 0700), 0);

    LogCapture::Start();
    for (const std::string &folder : {tmp, notTmp, linkTmp, outsideTmp}) {
        GLModel model;
        model.setTempFolder(folder.c_str());
        model.clear();
        // The folder name is forgotten whether or not anything was deleted, so a second clear
        // cannot act on it.
        EXPECT_EQ(model.getTempFolder(), "");
    }
    std::string errors = LogCapture::Stop();

    EXPECT_FALSE(modelPathExists(tmp + "/abc"));
    EXPECT_FALSE(modelPathExists(tmp + "/.f"));
    EXPECT_FALSE(modelPathExists(tmp + "/plain"));
    EXPECT_TRUE(modelPathExists(tmp + "/.hid/y"));
    EXPECT_TRUE(modelPathExists(tmp + "/a.b/z"));
    EXPECT_TRUE(modelPathExists(tmp + "/link"));
    // What was kept leaves the folder not empty, so removing it fails and says so.
    EXPECT_NE(errors.find("err rmdir : err="), std::string::npos);
    // The link was not followed: the file in the folder it points to is still there.
    EXPECT_TRUE(modelPathExists(elsewhere + "/keep.txt"));
    EXPECT_TRUE(modelPathExists(notTmp));
    EXPECT_TRUE(modelPathExists(linkTmp));
    EXPECT_TRUE(modelPathExists(outsideTmp));
    // The inner folder goes first, since rmdir takes empty folders only.
    rmdir(outsideTmp.c_str());
    rmdir(outsidePattern);

    // Without hidden names the whole folder goes.
    std::string clean = scratch / "clean.tmp";
    ASSERT_TRUE(CFileUtil::MakeDirectories((clean + "/sub").c_str()));
    scratch.write("clean.tmp/sub/f", "x");
    removeTempFolder(clean.c_str());
    EXPECT_FALSE(modelPathExists(clean));
}

} // namespace
