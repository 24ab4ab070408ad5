/*
 * Checks how a parsed COLLADA document becomes the model's tree of materials, effects, lights,
 * nodes and transforms. A test loads a document through the fixture, fetches converted items with
 * findItem by their document id, and casts them to the expected class. Links such as instance_node
 * stay references by id in that tree, so a walk over the model has to follow them. The last two
 * tests build libraries where following each link would not end, would take far too long or would
 * go too deep, and check that the walks still finish.
 */
#include "support/ColladaFixtures.h"
#include "support/LogCapture.h"
#include "formats/ColladaTestUtil.h"

using namespace ColladaFixtures;

namespace {

typedef std::vector<float> Floats;

// Lists the direct children in order without going deeper, so one comparison checks which children
// were kept, their kinds and their order.
std::vector<std::string> classNames(const GLModel::Item *item) {
    std::vector<std::string> out;
    for (const auto &child : item->getChildren()) out.push_back(child->getClassName());
    return out;
}

// Compares with the few-ulp tolerance of EXPECT_FLOAT_EQ; the label tells which of several calls
// in a test failed.
void expectVertex(const GLModel::Vertexf3 &v, float x, float y, float z, const char *what) {
    EXPECT_FLOAT_EQ(v.x, x) << what;
    EXPECT_FLOAT_EQ(v.y, y) << what;
    EXPECT_FLOAT_EQ(v.z, z) << what;
}

TEST_F(ColladaTest, MaterialsReferToTheirEffectsById) {
    ASSERT_TRUE(load(twoTriangles()));
    auto *material = dynamic_cast<GLModel::Material *>(model->findItem("red"));
    ASSERT_NE(material, nullptr);
    ASSERT_NE(material->getEffect(), nullptr);
    // The material's effect item carries the id as text, not the effect's contents; the effect
    // itself is looked up in the model by that id.
    EXPECT_STREQ(material->getEffect()->getText(), "fx-red");
    auto *effect = dynamic_cast<GLModel::Effect *>(model->findItem("fx-red"));
    ASSERT_NE(effect, nullptr);
    float rgba[4] = {};
    EXPECT_TRUE(effect->getDiffuse(rgba));
    EXPECT_EQ(Floats(rgba, rgba + 4), (Floats{1, 0, 0, 1}));
    EXPECT_TRUE(effect->getShininess(rgba));
    // Shininess is a single number and is read from the first element of the array.
    EXPECT_EQ(rgba[0], 8);
    // A false return means the effect has no such colour, so callers must check it before using
    // the array.
    EXPECT_FALSE(effect->getAmbient(rgba));
    EXPECT_FALSE(effect->isDoubleSided());
}

TEST_F(ColladaTest, TexturedEffectResolvesSamplerSurfaceAndImage) {
    ASSERT_TRUE(CFileUtil::MakeDirectories((folder / "textures").c_str()));
    folder.write("textures/checker.png", checkerPng());
    ASSERT_TRUE(load(texturedPhong()));
    auto *effect = dynamic_cast<GLModel::Effect *>(model->findItem("fx-red"));
    ASSERT_NE(effect, nullptr);
    float rgba[4] = {};
    // The diffuse channel holds a texture here, so asking for its colour fails while the specular
    // colour is still found.
    EXPECT_FALSE(effect->getDiffuse(rgba));
    EXPECT_TRUE(effect->getSpecular(rgba));
    std::string sampler;
    EXPECT_TRUE(effect->getDiffuseTexture(sampler));
    EXPECT_EQ(sampler, "smp");
    // The texture is resolved in steps: the diffuse channel names sampler smp, smp names surface
    // srf, srf names image img, and the image table turns img into a file path. Both tables are
    // keyed by the referring side.
    EXPECT_EQ(effect->getSurfaces(), (GLModel::StringTable{{"srf", "img"}}));
    EXPECT_EQ(effect->getSamplers(), (GLModel::StringTable{{"smp", "srf"}}));
    EXPECT_STREQ(effect->getDiffuseImage(), "img");
    EXPECT_EQ(effect->getBumpImage(), nullptr);
    EXPECT_TRUE(effect->isDoubleSided());
    EXPECT_EQ(model->getImagePaths().at("img"), folder.path() + "/textures/checker.png");
    EXPECT_TRUE(CFileUtil::IsExistFile(model->getImagePaths().at("img").c_str()));
}

TEST_F(ColladaTest, EffectVariants) {
    struct Case {
        const char *name;
        std::string technique;
        std::string extra;
        bool diffuse;
        bool doubleSided;
    } cases[] = {
        {"blinn has no colours", "<blinn><diffuse><color>1 1 1 1</color></diffuse></blinn>", "", false, false},
        {"lambert", "<lambert><diffuse><color>1 1 1 1</color></diffuse></lambert>", "", true, false},
        {"double_sided 2", "<phong/>", "<extra><technique><double_sided>2</double_sided></technique></extra>", false,
         false},
    };
    for (const Case &c : cases) {
        // Every case uses the id "fx", so each needs a fresh model; otherwise findItem could
        // return the effect of an earlier round.
        model = std::make_unique<GLModel>();
        ASSERT_TRUE(
            load(document("<library_effects><effect id=\"fx\"><profile_COMMON><technique sid=\"t\">" + c.technique +
                          "</technique>" + c.extra + "</profile_COMMON></effect></library_effects>")))
            << c.name;
        auto *effect = dynamic_cast<GLModel::Effect *>(model->findItem("fx"));
        ASSERT_NE(effect, nullptr) << c.name;
        float rgba[4];
        EXPECT_EQ(effect->getDiffuse(rgba), c.diffuse) << c.name;
        EXPECT_EQ(effect->isDoubleSided(), c.doubleSided) << c.name;
    }
}

TEST_F(ColladaTest, LibraryLightsAndAPlacedInstance) {
    LogCapture::Start();
    ASSERT_TRUE(load(lights()));
    // Nothing may be logged while loading, so a complaint about any of these lights fails the
    // test.
    EXPECT_EQ(LogCapture::Stop(), "");
    auto light = [&](const char *id) { return dynamic_cast<GLModel::Light *>(model->findItem(id)); };
    ASSERT_TRUE(light("pt") && light("sp") && light("dir") && light("amb"));

    EXPECT_TRUE(light("pt")->point);
    expectVertex(light("pt")->diffuse, 1, 0.5f, 0.25f, "point colour");
    EXPECT_EQ(light("pt")->linearAttenuation, 0.5f);
    EXPECT_EQ(light("pt")->quadraticAttenuation, 0.25f);
    EXPECT_TRUE(light("sp")->spot);
    EXPECT_EQ(light("sp")->spotCutoff, 22.5f);
    EXPECT_EQ(light("sp")->spotExponent, 2.0f);
    expectVertex(light("sp")->spotDirection, 0, 0, -1, "spot direction");
    EXPECT_TRUE(light("dir")->directional);
    // An ambient light sets none of the three kind flags, which is how it can be told apart. Its
    // diffuse colour stays black and its constant attenuation is 1.
    const GLModel::Light *ambient = light("amb");
    EXPECT_FALSE(ambient->point || ambient->spot || ambient->directional);
    expectVertex(ambient->diffuse, 0, 0, 0, "ambient colour");
    EXPECT_EQ(ambient->constantAttenuation, 1.0f);

    // Four lights are in the library but just the one instanced in a scene counts as placed. It
    // refers to "sp" by text, carries that light's spot values, and takes its position from the
    // node.
    ASSERT_EQ(model->getLights().size(), 1u);
    const GLModel::Light &placed = *model->getLights()[0];
    EXPECT_STREQ(placed.getText(), "sp");
    EXPECT_TRUE(placed.spot);
    EXPECT_EQ(placed.spotCutoff, 22.5f);
    expectVertex(placed.position, 1, 2, 3, "placed position");
    expectVertex(placed.spotDirection, 0, 0, -1, "placed direction");
}

TEST_F(ColladaTest, ShortOrEmptyLightListsKeepTheDefaults) {
    // Every list here is too short or blank: two numbers for a colour, none for the falloffs and
    // the attenuation, four for a matrix. Such a list must be ignored as a whole, not read past
    // its end or used in part.
    ASSERT_TRUE(load(document("<library_lights><light id=\"sp\"><technique_common><spot><color>1 1</color>"
                              "<falloff_angle/><falloff_exponent> </falloff_exponent>"
                              "<constant_attenuation></constant_attenuation></spot></technique_common></light>"
                              "</library_lights><library_visual_scenes><visual_scene id=\"vs\"><node>"
                              "<matrix>1 0 0 5</matrix><instance_light url=\"#sp\"/></node></visual_scene>"
                              "</library_visual_scenes>")));
    auto *spot = dynamic_cast<GLModel::Light *>(model->findItem("sp"));
    ASSERT_NE(spot, nullptr);
    // The light is still a spot, since the element decides the kind, not its values.
    EXPECT_TRUE(spot->spot);
    expectVertex(spot->diffuse, 0, 0, 0, "short colour");
    EXPECT_EQ(spot->spotCutoff, 0.0f);
    EXPECT_EQ(spot->spotExponent, 0.0f);
    EXPECT_EQ(spot->constantAttenuation, 1.0f);
    ASSERT_EQ(model->getLights().size(), 1u);
    // The light is placed at the origin: the 5 in the fourth matrix place, an x offset in a full
    // matrix, is not used.
    expectVertex(model->getLights()[0]->position, 0, 0, 0, "short matrix");
}

TEST_F(ColladaTest, NodesConvertInDocumentOrderWithTheirBindings) {
    // The transforms differ in length on purpose: a rotate needs 4 numbers, a translate or scale
    // 3, a lookat 9 and a matrix 16. Outer's translate has 2 and its matrix 12, and cam2's lookat
    // has 3.
    ASSERT_TRUE(load(document(
        "<library_visual_scenes><visual_scene id=\"vs\">"
        "<node id=\"n\"><translate>1 2 3</translate><rotate>0 1 0 90</rotate>"
        "<instance_geometry url=\"#geo\"><bind_material><technique_common>"
        "<instance_material symbol=\"mat0\" target=\"#red\"/><instance_material symbol=\"mat0\" target=\"#blue\"/>"
        "</technique_common></bind_material></instance_geometry></node>"
        "<node id=\"lonely\"><matrix>1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1</matrix><node id=\"empty\"/></node>"
        "<node id=\"outer\"><scale>2 2 2</scale><translate>1 2</translate>"
        "<matrix>1 0 0 0 0 1 0 0 0 0 1 0</matrix><node id=\"inner\"><instance_node url=\"#part\"/></node></node>"
        "<node id=\"cam\"><lookat>0 0 10 0 0 0 0 1 0</lookat><instance_camera url=\"#c\"/></node>"
        "<node id=\"cam2\"><lookat>1 2 3</lookat></node>"
        "</visual_scene></library_visual_scenes><scene><instance_visual_scene url=\"#vs\"/></scene>")));

    ASSERT_NE(model->getRootItem(), nullptr);
    // The scene doesn't contain the visual scene; its child just names "vs".
    const GLModel::Item *scene = model->getRootItem()->getChildren().at(0).get();
    ASSERT_EQ(scene->getChildren().size(), 1u);
    EXPECT_STREQ(scene->getChildren()[0]->getText(), "vs");

    // findItem returns a holder for the id, and the converted visual scene is its first child.
    const GLModel::Item *visualScene = model->findItem("vs")->getChildren().at(0).get();
    ASSERT_EQ(visualScene->getChildren().size(), 5u);
    const GLModel::Item *n = visualScene->getChildren()[0].get();
    EXPECT_EQ(classNames(n), (std::vector<std::string>{"Transform", "Rotate", "Item"}));
    // A translate reports the class name "Transform", so the cast is needed to prove its real
    // type.
    EXPECT_NE(dynamic_cast<const GLModel::Translate *>(n->getChildren()[0].get()), nullptr);
    auto *rotate = dynamic_cast<const GLModel::Rotate *>(n->getChildren()[1].get());
    EXPECT_EQ(rotate->angle, 90.0f);
    EXPECT_EQ(rotate->y, 1.0f);
    EXPECT_STREQ(n->getChildren()[2]->getText(), "geo");
    // mat0 is bound twice and the first target, red, wins. The binding can be asked of the node as
    // well as of the instance below it.
    EXPECT_STREQ(n->getMaterialBinding("mat0"), "red");
    EXPECT_STREQ(n->getChildren()[2]->getMaterialBinding("mat0"), "red");
    EXPECT_EQ(n->getAttribute("id"), "n");

    // Nothing is instanced below this node, and its matrix is absent from the children although it
    // has all 16 numbers.
    EXPECT_EQ(classNames(visualScene->getChildren()[1].get()), (std::vector<std::string>{"Node"}));
    // The inner instance keeps the outer transforms; the short ones are dropped.
    EXPECT_EQ(classNames(visualScene->getChildren()[2].get()), (std::vector<std::string>{"Scale", "Node"}));

    // The view comes from cam, whose nine numbers are eye, target and up: from (0, 0, 10) to the
    // origin is a distance of 10. Had cam2's short lookat replaced it, the eye would be (1, 2, 3).
    ASSERT_NE(model->getLookat(), nullptr);
    expectVertex(model->getLookat()->getEye(), 0, 0, 10, "eye");
    expectVertex(model->getLookat()->getUp(), 0, 1, 0, "up");
    EXPECT_EQ(model->getLookat()->getEyeDistance(), 10.0f);
}

TEST_F(ColladaTest, SelfAndMutualInstancingFinish) {
    std::string chain;
    // Thirty library nodes each instancing the next twice: 2^30 paths.
    for (int i = 0; i < 30; ++i) {
        // The link is written twice in each node, so the paths double at every step: f1 is reached
        // 2 ways, f2 4 ways, and the geometry below f29 2^30 ways.
        std::string next =
            i == 29 ? "<instance_geometry url=\"#geo\"/>" : "<instance_node url=\"#f" + std::to_string(i + 1) + "\"/>";
        chain += "<node id=\"f" + std::to_string(i) + "\"><translate>1 0 0</translate>" + next + next + "</node>";
    }
    // Three traps hang under one scene node: a node instancing itself, a pair instancing each
    // other, and the doubling chain. The geometry in b gives the walk something to find despite
    // the loop.
    ASSERT_TRUE(load(document(squareGeometry("<triangles count=\"1\"><input semantic=\"VERTEX\" "
                                             "source=\"#geo-vtx\" offset=\"0\"/><p>0 1 2</p></triangles>") +
                              "<library_nodes><node id=\"self\"><instance_node url=\"#self\"/></node>"
                              "<node id=\"a\"><instance_node url=\"#b\"/></node>"
                              "<node id=\"b\"><instance_node url=\"#a\"/><instance_geometry url=\"#geo\"/></node>" +
                              chain +
                              "</library_nodes><library_visual_scenes><visual_scene id=\"vs\">"
                              "<node><instance_node url=\"#self\"/><instance_node url=\"#a\"/>"
                              "<instance_node url=\"#f0\"/></node></visual_scene></library_visual_scenes>"
                              "<scene><instance_visual_scene url=\"#vs\"/></scene>")));
    std::vector<GLModel::Item *> found;
    model->findTrianglesItems(found);
    EXPECT_GE(found.size(), 1u);
    // The walk has a budget of followed links, so the number of finds is capped by it instead of
    // growing with the paths.
    EXPECT_LE(found.size(), size_t(GLModel::ReferenceWalk::kMaxFollows));
    EXPECT_TRUE(model->getBoundingBox()->isValid());
    LogCapture::Start();
    // Logging walks the tree too and must end as well; the output is captured and only checked for
    // not being empty.
    model->debugItemLog();
    EXPECT_FALSE(LogCapture::Stop().empty());
}

TEST_F(ColladaTest, ALongChainOfDeeplyNestedLibraryNodesFinishes) {
    // Each library node nests 250 nodes (near the reader's depth limit) and
    // instances the next at the bottom: a walk that followed every link
    // would go 75,000 calls deep.
    std::string chain;
    // 300 links times 250 levels gives the 75,000 calls. The nesting within one node has to stay
    // acceptable to the reader, or the load below fails before any walk is tested.
    const int links = 300, depth = 250;
    for (int i = 0; i < links; ++i) {
        // Just the last node, c299, instances the geometry, so a walk finds a triangle only by
        // following the chain to its end.
        std::string inner = i + 1 < links ? "<instance_node url=\"#c" + std::to_string(i + 1) + "\"/>"
                                          : "<instance_geometry url=\"#geo\"/>";
        chain += "<node id=\"c" + std::to_string(i) + "\">";
        for (int d = 0; d < depth; ++d) chain += "<node>";
        chain += inner;
        for (int d = 0; d < depth; ++d) chain += "</node>";
        chain += "</node>";
    }
    ASSERT_TRUE(load(document(squareGeometry("<triangles count=\"1\"><input semantic=\"VERTEX\" "
                                             "source=\"#geo-vtx\" offset=\"0\"/><p>0 1 2</p></triangles>") +
                              "<library_nodes>" + chain +
                              "</library_nodes><library_visual_scenes><visual_scene id=\"vs\">"
                              "<node><instance_node url=\"#c0\"/></node></visual_scene></library_visual_scenes>"
                              "<scene><instance_visual_scene url=\"#vs\"/></scene>")));
    // The holder, the node, 250 nested nodes and the instance below them.
    EXPECT_EQ(model->findItem("c0")->getHeight(), size_t(depth + 2));
    std::vector<GLModel::Item *> found;
    model->findTrianglesItems(found);
    // Empty is the expected result: the walk gives up before reaching c299 and returns normally,
    // where unlimited recursion could exhaust the stack.
    EXPECT_TRUE(found.empty());
    LogCapture::Start();
    model->debugItemLog();
    EXPECT_FALSE(LogCapture::Stop().empty());
}

} // namespace
