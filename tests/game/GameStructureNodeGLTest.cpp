/*
 * Checks the scenery structures of the game end to end: how their models are chosen, scaled and
 * stood on the ground, and how they are written to bytes and read back, alone, in sections and in
 * whole layouts. Helpers build items and sections field by field, so a reader is tested against
 * bytes its own writer did not make. The fixture points the resource folder at scratch models and
 * hands each test a fresh world. Nodes are either set up directly with setupOnGLThread or carried
 * through frames with run. The resource path, sound hook and clock are shared outside the fixture,
 * so tests set them before they rely on them.
 */
#include "game/GameWorldTestUtil.h"

#include "game/structures/GameAppBlockNode.h"
#include "game/facade/GameAppIF.h"
#include "game/base/GameAppResourseManager.h"
#include "game/structures/GameAppStructureNode.h"
#include "game/trains/GameAppTrainNode.h"
#include "game/terrain/GameAppVTFTerrainNode.h"

#include "core/CFileUtil.h"
#include "support/ColladaFixtures.h"
#include "support/LogCapture.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The pointer lives only as long as the string it came from, so callers keep the string in a named
// variable while the bytes are read.
const uint8_t *bytes(const std::string &s) { return reinterpret_cast<const uint8_t *>(s.data()); }

// A "strc" item written by hand, as another program would write it.
struct ItemFields {
    // Left empty, this makes a nameless item of exactly 140 bytes.
    std::string name;
    int type = 0;
    GLKVector3 position = {{0, 0, 0}};
    GLKQuaternion rotation = {{0, 0, 0, 1}};
    float scale = 1.0f;
    GLKVector3 fit = {{10, 10, 10}};
    float mass = 0.0f;
    int shape = 2;
    int transparent = 0;
    int64_t size = -1;       // -1: 140 + the name
    int64_t nameLength = -1; // -1: the name's
};

// With nothing overridden, "box.dae" gives the size 140 + 7 = 147, the head size 140 and the name
// length 7. An explicit size or nameLength is written as given while the real bytes stay the same,
// which is how an item that contradicts itself is made.
std::string structureItem(const ItemFields &f) {
    LayoutBytes b;
    uint32_t nameLength = f.nameLength < 0 ? (uint32_t)f.name.size() : (uint32_t)f.nameLength;
    b.tag("strc").word(f.size < 0 ? (uint32_t)(140 + f.name.size()) : (uint32_t)f.size).word(140).word(nameLength);
    // The fit starts at byte 16, the mass at 28, the position at 32, the rotation at 44 and the
    // scale at 60. The tests read saved items by these offsets, so moving a field here means
    // moving them there.
    b.real(f.fit.x).real(f.fit.y).real(f.fit.z).real(f.mass);
    b.real(f.position.x).real(f.position.y).real(f.position.z);
    b.real(f.rotation.x).real(f.rotation.y).real(f.rotation.z).real(f.rotation.w).real(f.scale);
    // The three words end at byte 76, and 64 zero bytes fill the head up to 140, where the name
    // begins with no terminator.
    b.word((uint32_t)f.shape).word((uint32_t)f.type).word((uint32_t)f.transparent).zeros(64);
    return b.str() + f.name;
}

// A count of -1 stands for the real number of items, so that value itself cannot be written into a
// section. A test that wants a negative count has to use another one, such as -5.
std::string structureSection(const std::vector<std::string> &items, int count = -1, uint32_t headerSize = 40,
                             const char *tag = "Strc") {
    std::string body;
    for (const std::string &item : items) {
        body += item;
    }
    LayoutBytes b;
    // Only the third word follows headerSize. The total size, the data offset and the body size
    // still describe the true 40-byte header, so a test that passes 36 breaks that one field
    // alone. The item count lands at byte 20.
    b.tag(tag).word((uint32_t)(40 + body.size())).word(headerSize).word(40).word((uint32_t)body.size());
    b.word(count == -1 ? (uint32_t)items.size() : (uint32_t)count).zeros(16);
    return b.str() + body;
}

// Copies the bits of the word into a float. A plain conversion would turn the number the bits
// spell as an integer into a float instead.
float itemFloat(const std::string &item, size_t offset) {
    uint32_t word = LayoutBytes::getWord(item, offset);
    float value;
    std::memcpy(&value, &word, sizeof value);
    return value;
}

// The sounds asked for, by id.
std::vector<GameAppSound> gSounds;
// A free function has no fixture to write to, so it adds to a list at file scope. SetUp empties
// that list for each test.
void countSound(GameAppSound id, const GLKVector3 *) { gSounds.push_back(id); }

// A terrain that stands at one height everywhere.
class RaisedTerrain : public GameAppVTFTerrainNode {
public:
    explicit RaisedTerrain(float height) : _height(height) {}
    // Ignores the coordinates and accepts a null out, so a caller may ask only whether there is
    // ground here.
    bool getHeightAt(float *out, float, float) const override {
        if (out != nullptr) {
            *out = _height;
        }
        return true;
    }

private:
    float _height;
};

// The structure model folder of a resource root made by the test: a 20-unit
// box, a Z-up box of (2, 3, 6), a tree, and a model one folder too high that
// no item may reach.
class GameStructure : public GameWorldGLTest {
protected:
    // The models are written before the resource path is switched to them, and the world is made
    // after the switch, so nothing in it starts out with the game's own folder.
    void SetUp() override {
        GameWorldGLTest::SetUp();
        _models = _scratch.path() + "/3dmodels/3dmodels_data/3dmodels_structure/model";
        CFileUtil::MakeDirectories(_models.c_str());
        write("model/box.dae", ColladaFixtures::plainBox(20, 20, 20));
        write("model/zup.dae", ColladaFixtures::box(2, 3, 6, "Z_UP"));
        write("model/tree_06.dae", ColladaFixtures::plainBox(4, 8, 4));
        // This one is written beside the model folder rather than in it. Because the file exists,
        // a refusal of "../x.dae" cannot be put down to a missing file.
        write("x.dae", ColladaFixtures::plainBox(1, 1, 1));
        useScratchResources();
        _world = std::make_unique<GameAppBPWorld>();
        _world->resetScene(false);
        gSounds.clear();
        GameAppIF::setSoundHook(countSound);
    }
    // The hook and the resource path outlast the fixture, so both are put back for whichever test
    // runs next. The world is released by hand because as a member it would otherwise live until
    // the fixture is destroyed, after the base TearDown has run.
    void TearDown() override {
        GameAppIF::setSoundHook(nullptr);
        _world.reset();
        GameAppResourseManager::setResourcePath(Platform::ResourceFolder().c_str());
        GameWorldGLTest::TearDown();
    }

    void write(const std::string &relative, const std::string &content) {
        std::string path = _scratch.path() + "/3dmodels/3dmodels_data/3dmodels_structure/" + relative;
        CFileUtil::WriteFile(path.c_str(), content.data(), (long)content.size());
    }
    void useScratchResources() { GameAppResourseManager::setResourcePath(_scratch.path().c_str()); }
    void useGameResources() { GameAppResourseManager::setResourcePath(Platform::ResourceFolder().c_str()); }
    std::string model(const char *name) const { return _models + "/" + name; }

    // Looks at the direct children of the root only, and the cast drops terrain, blocks and other
    // nodes.
    std::vector<GameAppStructureNode *> structures() const {
        std::vector<GameAppStructureNode *> out;
        for (GLES2Node *child : _world->getRootNode()->getChildren()) {
            if (auto *structure = dynamic_cast<GameAppStructureNode *>(child)) {
                out.push_back(structure);
            }
        }
        return out;
    }

    ScratchFolder _scratch;
    std::string _models;
    std::unique_ptr<GameAppBPWorld> _world;
};

std::string lastName(const std::string &path) {
    std::string name;
    CFileUtil::GetLastPathComponent(path.c_str(), name);
    return name;
}

// Each node is destroyed before the next is made, so the place reached in a type's list must be
// kept outside the nodes. Houses wrap after three models, and the building and tree steps in
// between do not move them on: the fifth house is again number 02. The order of the steps is
// therefore part of the test.
TEST_F(GameStructure, EachTypeStepsThroughItsOwnModels) {
    useGameResources();
    struct Step {
        const char *name;
        int type;
        const char *model;
    } steps[] = {
        {"first house", 1, "toy_structure_house_01.dae"},
        {"second house", 1, "toy_structure_house_02.dae"},
        {"third house", 1, "toy_structure_house_03.dae"},
        {"fourth house wraps", 1, "toy_structure_house_01.dae"},
        {"first building, untouched by the houses", 2, "toy_structure_building_01.dae"},
        {"first tree", 3, "tree_05.dae"},
        {"fifth house", 1, "toy_structure_house_02.dae"},
        {"first test shape", 4, "cube_01.dae"},
        {"second building", 2, "toy_structure_building_02.dae"},
        {"third building", 2, "emmision_test.dae"},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.name);
        GameAppStructureNode node(s.type, 2, false, GLKVector3Make(0, 0, 0), GLKVector3Make(15, 10, 15), 0.0f);
        EXPECT_EQ(lastName(node.getModelPath()), s.model);
        EXPECT_TRUE(CFileUtil::IsExistFile(node.getModelPath().c_str()));
        EXPECT_EQ(node.getStructureType(), s.type);
    }
    GameAppStructureNode node(0, 2, false, GLKVector3Make(0, 0, 0), GLKVector3Make(1, 1, 1), 0.0f);
    EXPECT_EQ(node.getModelPath(), "") << "type 0 has no table";
    std::string path;
    // The indices 0 to 2 are the three houses, so 3 is one past the end of the list, and type 5
    // has no list at all. Both give an empty string rather than a null pointer.
    EXPECT_STREQ(node.getModelFilePathByType(1, 3, path), "");
    EXPECT_STREQ(node.getModelFilePathByType(5, 0, path), "");
}

// The fit gives 10 / 20 = 0.5 and the set-up adds 1, hence 1.5. The box is then 30 units high, so
// its centre stands at 15. Reading must not add the 1 again, or each save and load would make the
// structure grow.
TEST_F(GameStructure, ANewStructureEndsAtItsFittedScalePlusOneAndKeepsItWhenRead) {
    // A 20-unit box fitted into 10 units is drawn at 0.5 by the fit alone.
    GameAppStructureNode node(model("box.dae").c_str(), 2, false, GLKVector3Make(3, 0, -4),
                              GLKVector3Make(10, 10, 10), 0.0f);
    EXPECT_EQ(node.getCollisionFilterGroup(), 2);
    EXPECT_EQ(node.getCollisionFilterMask(), -1);
    EXPECT_TRUE(node.isContactRecording());
    node.setupOnGLThread();
    EXPECT_NEAR(node.getScale(), 1.5f, 1e-5f);
    EXPECT_NEAR(node.getWorldBoundsSize().y, 30.0f, 1e-3f) << "a 20-unit box at 1.5";
    EXPECT_NEAR(node.getPosition().y, 15.0f, 1e-3f) << "its bottom kept on the ground";

    // "box.dae" has 7 letters, so the item is 147 bytes long and names the file without its
    // folder. Byte 4 holds the whole size, byte 12 the name length and byte 60 the final scale.
    std::string item;
    ASSERT_TRUE(node.archiveItem(item));
    ASSERT_EQ(item.size(), 140u + 7u);
    EXPECT_EQ(item.substr(140), "box.dae");
    EXPECT_EQ(LayoutBytes::getWord(item, 4), 147u);
    EXPECT_EQ(LayoutBytes::getWord(item, 12), 7u);
    EXPECT_FLOAT_EQ(itemFloat(item, 60), node.getScale());

    // Made from bytes, the node holds its item until the set-up, which reads it and clears the
    // pending state. That is why the scale and position are checked only after setupOnGLThread.
    auto *read = GLES2Object::create<GameAppStructureNode>(bytes(item), (int64_t)item.size());
    ASSERT_TRUE(_world->addNodeNow(read));
    read->setupOnGLThread();
    EXPECT_FALSE(read->hasPendingItem());
    EXPECT_NEAR(read->getScale(), 1.5f, 1e-5f) << "a stored structure keeps its scale";
    EXPECT_NEAR(read->getPosition().x, 3.0f, 1e-4f);
    EXPECT_NEAR(read->getPosition().z, -4.0f, 1e-4f);
    std::string again;
    ASSERT_TRUE(read->archiveItem(again));
    EXPECT_EQ(again, item) << "read and written back unchanged";
}

TEST_F(GameStructure, ARandomTurnIsAUnitTurnAndDoesNotSkewTheModel) {
    useGameResources();
    for (unsigned seed : {1u, 7u, 42u, 1234u}) {
        SCOPED_TRACE(seed);
        // A fixed seed makes the random turn the same on each run with the same library, so a
        // failing seed can be tried again.
        std::srand(seed);
        GameAppStructureNode node(4, 2, true, GLKVector3Make(0, 0, 0), GLKVector3Make(5, 5, 5), 0.0f);
        node.setupOnGLThread();
        GLKQuaternion q = node.getRotation();
        EXPECT_NEAR(std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w), 1.0f, 1e-6f);
        std::string item;
        ASSERT_TRUE(node.archiveItem(item));
        float x = itemFloat(item, 44), y = itemFloat(item, 48), z = itemFloat(item, 52), w = itemFloat(item, 56);
        EXPECT_NEAR(std::sqrt(x * x + y * y + z * z + w * w), 1.0f, 1e-6f) << "saved as a unit turn";

        // Every corner of the drawn box lies half a scaled diagonal from its
        // centre: a skewed matrix would stretch some and shrink others.
        GLKVector3 centre, size;
        ASSERT_TRUE(node.getModelBoundingBox(&centre, &size));
        float halfDiagonal = 0.5f * node.getScale() * std::sqrt(size.x * size.x + size.y * size.y + size.z * size.z);
        GLKVector3 triangles[36];
        ASSERT_TRUE(node.getWorldBoundingBoxTriangles(triangles, nullptr));
        // The 36 vertices repeat some corners more often than others, yet their mean is still the
        // centre. Two triangles that split a rectangle share one diagonal, and the extra weight
        // falls equally on its two ends, so each face averages to its own middle.
        GLKVector3 middle = GLKVector3Make(0, 0, 0);
        for (const GLKVector3 &v : triangles) {
            middle = GLKVector3Add(middle, GLKVector3MultiplyScalar(v, 1.0f / 36.0f));
        }
        for (const GLKVector3 &v : triangles) {
            // The tolerance is a thousandth of the half diagonal, so it holds for a model of any
            // size.
            EXPECT_NEAR(GLKVector3Distance(v, middle), halfDiagonal, 1e-3f * halfDiagonal);
        }
    }
}

// The Z-up box is 2 x 3 x 6 and its z extent stands upright. At a scale of 1 its centre over
// ground at 5 would be 5 + 0.5 * 6 = 8, whereas its y extent would wrongly give 6.5. The start
// height of 40 must not survive the placement.
TEST_F(GameStructure, StructuresStandOnTheGroundUnderThem) {
    struct Case {
        const char *name;
        const char *model;
        bool terrain;
        float groundHeight;
        float modelHeight; // the extent that stands upright, before scaling
    } cases[] = {
        {"box without terrain", "box.dae", false, 0.0f, 20.0f},
        {"box on a terrain raised to 5", "box.dae", true, 5.0f, 20.0f},
        {"Z-up model by its z extent", "zup.dae", true, 5.0f, 6.0f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own world with just a root, so the case without terrain really has
        // none and the ground counts as 0.
        GameAppBPWorld world;
        world.createRootNode();
        if (c.terrain) {
            ASSERT_TRUE(world.addNodeNow(new RaisedTerrain(c.groundHeight)));
            ASSERT_NE(world.findGameNode(GameAppBPWorld::kGameNodeTerrain), nullptr);
        }
        auto *node = GLES2Object::create<GameAppStructureNode>(model(c.model).c_str(), 2, false,
                                                               GLKVector3Make(7, 40, -2), GLKVector3Make(0, 0, 0), 0.0f);
        ASSERT_TRUE(world.addNodeNow(node));
        node->setupOnGLThread();
        // The request only marks the node. The next update moves it and clears the mark, and the
        // set-up comes first because the height depends on the scale it settles.
        node->requestTerrainPlacement();
        node->update(_renderer.get(), 0.0f);
        EXPECT_FALSE(node->isTerrainPlacementRequested()) << "one placement per request";
        GLKVector3 p = node->getPosition();
        EXPECT_NEAR(p.y, c.groundHeight + 0.5f * c.modelHeight * node->getScale(), 1e-3f);
        EXPECT_NEAR(p.x, 7.0f, 1e-4f);
        EXPECT_NEAR(p.z, -2.0f, 1e-4f);
    }
}

TEST_F(GameStructure, AWorldWideRequestPlacesEveryStructureOnItsNextUpdate) {
    std::vector<GameAppStructureNode *> nodes;
    for (int i = 0; i < 2; i++) {
        auto *node = GLES2Object::create<GameAppStructureNode>(model("box.dae").c_str(), 2, false,
                                                               GLKVector3Make(10.0f * i, 0, 0), GLKVector3Make(10, 10, 10), 0.0f);
        ASSERT_TRUE(_world->addNodeNow(node));
        nodes.push_back(node);
    }
    run(_world.get(), 1);
    for (GameAppStructureNode *node : nodes) {
        GLKVector3 p = node->getPosition();
        // Lifted well off the ground, so that finding the nodes at 15 again can only come from the
        // placement.
        node->setPosition(p.x, 99.0f, p.z);
    }
    std::vector<GameAppStructureNode *> listed;
    GameAppStructureNode::collectStructureNodes(listed);
    for (GameAppStructureNode *node : nodes) {
        EXPECT_TRUE(GameAppStructureNode::isLiveStructureNode(node));
        EXPECT_NE(std::find(listed.begin(), listed.end(), node), listed.end());
    }
    // Asked for in one update, carried out in the next.
    GameAppStructureNode::requestTerrainPlacementForAll();
    run(_world.get(), 2);
    for (GameAppStructureNode *node : nodes) {
        EXPECT_NEAR(node->getPosition().y, 15.0f, 1e-3f) << "a 30-unit structure on the ground";
    }
    // From here on the pointer serves only as an address to ask about. Once the removal has been
    // carried out the node may be gone, so nothing may be called on it.
    GameAppStructureNode *gone = nodes[0];
    _world->removeNode(gone);
    run(_world.get(), 1);
    EXPECT_FALSE(GameAppStructureNode::isLiveStructureNode(gone));
    EXPECT_FALSE(GameAppStructureNode::isLiveStructureNode(nullptr));
}

// Making the node and adding it both succeed with a path that leads nowhere. The failure shows
// only once frames run and the model is wanted, and then the node leaves the world by itself.
TEST_F(GameStructure, AModelFileThatIsMissingTakesTheStructureAway) {
    auto *node = GLES2Object::create<GameAppStructureNode>(model("gone.dae").c_str(), 2, false,
                                                           GLKVector3Make(0, 0, 0), GLKVector3Make(10, 10, 10), 0.0f);
    ASSERT_TRUE(_world->addNodeNow(node));
    run(_world.get(), 2);
    EXPECT_FALSE(GameAppStructureNode::isLiveStructureNode(node));
    EXPECT_TRUE(structures().empty());
}

// An item names a file in the model folder and nothing else, so a name with a slash or backslash
// is refused. A plain name also needs its file to exist. After a refusal the node's model path
// stays empty.
TEST_F(GameStructure, ItemNamesMustBePlainNames) {
    struct Case {
        const char *name;
        std::string model;
        bool read;
    } cases[] = {
        {"plain", "box.dae", true},
        {"parent folder", "../x.dae", false},
        {"subfolder", "a/b.dae", false},
        {"backslash", "x\\y.dae", false},
        {"absolute", "/etc/passwd", false},
        {"missing file", "nothing.dae", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ItemFields f;
        f.name = c.model;
        f.type = 1;
        std::string item = structureItem(f);
        GameAppStructureNode node(nullptr, 0);
        EXPECT_EQ(node.unarchiveItem(bytes(item), (int64_t)item.size()), c.read);
        EXPECT_EQ(lastName(node.getModelPath()), c.read ? c.model : "");
    }
}

// An item without a name cannot say which model it wants. Type 3 falls back on tree_06.dae, while
// types 1 and 0 are refused.
TEST_F(GameStructure, ANamelessItemIsATreeOnlyForTheTreeType) {
    GameAppStructureNode blank(nullptr, 0);
    std::string item;
    ASSERT_TRUE(blank.archiveItem(item));
    ASSERT_EQ(item.size(), 140u);
    EXPECT_EQ(item.substr(0, 4), "strc");
    EXPECT_EQ(LayoutBytes::getWord(item, 4), 140u);
    EXPECT_EQ(LayoutBytes::getWord(item, 8), 140u);
    EXPECT_EQ(LayoutBytes::getWord(item, 12), 0u) << "no name";

    struct Case {
        const char *name;
        int type;
        bool read;
        const char *model;
    } cases[] = {
        {"tree", 3, true, "tree_06.dae"},
        {"house", 1, false, ""},
        {"model file", 0, false, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ItemFields f;
        f.type = c.type;
        std::string nameless = structureItem(f);
        // Outside a world the reader answers false and the maker deletes.
        GameAppStructureNode node(nullptr, 0);
        EXPECT_EQ(node.unarchiveItem(bytes(nameless), (int64_t)nameless.size()), c.read);
        EXPECT_EQ(lastName(node.getModelPath()), c.model);
        // In a world a node that cannot be read leaves it.
        auto *listed = GLES2Object::create<GameAppStructureNode>(bytes(nameless), (int64_t)nameless.size());
        ASSERT_TRUE(_world->addNodeNow(listed));
        run(_world.get(), 2);
        EXPECT_EQ(GameAppStructureNode::isLiveStructureNode(listed), c.read);
        if (c.read) {
            _world->removeNode(listed);
            run(_world.get(), 1);
        }
    }
}

TEST_F(GameStructure, ItemsThatCannotBeRead) {
    ItemFields good;
    good.name = "box.dae";
    good.position = GLKVector3Make(1, 2, 3);
    std::string base = structureItem(good);
    // Copies the good item and changes one field, so each refusal can be traced to that field
    // alone.
    auto with = [&](auto change) {
        ItemFields f = good;
        change(f);
        return structureItem(f);
    };
    struct Case {
        const char *name;
        std::string item;
        int64_t length; // -1: whole
        bool read;
        GLKQuaternion rotation;
    } cases[] = {
        {"other tag", "xtrc" + base.substr(4), -1, false, GLKQuaternionIdentity},
        {"shorter than a head", base, 139, false, GLKQuaternionIdentity},
        {"name past the item", with([](ItemFields &f) { f.nameLength = 400; }), -1, false, GLKQuaternionIdentity},
        {"non-finite position", with([](ItemFields &f) { f.position.y = NAN; }), -1, false, GLKQuaternionIdentity},
        {"infinite scale", with([](ItemFields &f) { f.scale = INFINITY; }), -1, false, GLKQuaternionIdentity},
        {"non-finite fit size", with([](ItemFields &f) { f.fit.z = NAN; }), -1, false, GLKQuaternionIdentity},
        {"fitted as wide as the world reaches", with([](ItemFields &f) { f.fit = GLKVector3Make(3000, 10, 3000); }),
         -1, true, GLKQuaternionIdentity},
        {"fitted 100000 x 2 x 100000", with([](ItemFields &f) { f.fit = GLKVector3Make(1e5f, 2, 1e5f); }), -1, false,
         GLKQuaternionIdentity},
        {"fitted near the float range",
         with([](ItemFields &f) { f.fit = GLKVector3Make(3.4e38f, 3.4e38f, 3.4e38f); }), -1, false,
         GLKQuaternionIdentity},
        {"zero rotation", with([](ItemFields &f) { f.rotation = GLKQuaternionMake(0, 0, 0, 0); }), -1, true,
         GLKQuaternionIdentity},
        {"broken rotation", with([](ItemFields &f) { f.rotation = GLKQuaternionMake(NAN, 0, 0, 1); }), -1, true,
         GLKQuaternionIdentity},
        {"unnormalised rotation", with([](ItemFields &f) { f.rotation = GLKQuaternionMake(0, 2, 0, 0); }), -1, true,
         GLKQuaternionMake(0, 1, 0, 0)},
    };
    // The node starts at (5, 5, 5) with zup.dae and shape 3, all different from the item's (1, 2,
    // 3), box.dae and shape 2. A read that fails halfway would therefore show. A bad rotation is
    // no reason to refuse: zero or non-finite becomes no turn, and (0, 2, 0, 0) is scaled to (0,
    // 1, 0, 0).
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        GameAppStructureNode node(model("zup.dae").c_str(), 3, false, GLKVector3Make(5, 5, 5),
                                  GLKVector3Make(1, 1, 1), 0.0f);
        int64_t length = c.length < 0 ? (int64_t)c.item.size() : c.length;
        EXPECT_EQ(node.unarchiveItem(bytes(c.item), length), c.read);
        if (c.read) {
            GLKQuaternion q = node.getRotation();
            // Two unit quaternions describe the same turn when their dot product is 1 or -1, hence
            // the absolute value. A rotation left at length 2 would give 2 and fail.
            EXPECT_NEAR(std::fabs(q.x * c.rotation.x + q.y * c.rotation.y + q.z * c.rotation.z + q.w * c.rotation.w),
                        1.0f, 1e-5f);
        } else {
            EXPECT_NEAR(node.getPosition().x, 5.0f, 1e-5f) << "unchanged";
            EXPECT_EQ(lastName(node.getModelPath()), "zup.dae");
            EXPECT_EQ(node.getShapeType(), 3);
        }
    }
    GameAppStructureNode node(nullptr, 0);
    EXPECT_FALSE(node.unarchiveItem(nullptr, 140));
    EXPECT_FALSE(node.unarchiveItem(bytes(base), 0));
}

// A layout's house waits for its set-up with its item: one fitted wider than
// the world gives no fit to place a copy by, and leaves at its set-up with
// a line naming it.
TEST_F(GameStructure, AHouseFittedWiderThanTheWorldLeavesAtItsSetUp) {
    ItemFields wide;
    wide.name = "box.dae";
    wide.fit = GLKVector3Make(1e5f, 2, 1e5f);
    const std::string item = structureItem(wide);
    auto *house = GLES2Object::create<GameAppStructureNode>(bytes(item), (int64_t)item.size());
    ASSERT_TRUE(_world->addNodeNow(house));
    GLKVector3 fit{};
    EXPECT_FALSE(house->getPendingItemPlace(nullptr, &fit));
    LogCapture::Start();
    run(_world.get(), 2);
    // Two frames run but the line must appear exactly once, as the node has left after its set-up
    // failed.
    EXPECT_EQ(LogCapture::Stop(), "Error GameAppStructureNode::unarchiveItem structure larger than the world\n");
    EXPECT_TRUE(structures().empty());
}

// Making a node from a file checks only the size: more than 40 bytes and not over the limit. The
// 41-byte piece is therefore kept although it is too short for an item's 140-byte head; that is
// only found out when the item is read.
TEST_F(GameStructure, ItemFilesAreReadWholeAndOnlyWhenSmall) {
    ItemFields f;
    f.name = "box.dae";
    std::string item = structureItem(f);
    struct Case {
        const char *name;
        std::string content;
        bool kept;
    } cases[] = {
        {"an item", item, true},
        {"40 bytes", item.substr(0, 40), false},
        {"41 bytes", item.substr(0, 41), true},
        {"over 64 KiB", item + std::string(64 * 1024, '\0'), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = _scratch.write("item.itm", c.content);
        GameAppStructureNode node(path.c_str());
        EXPECT_EQ(node.hasPendingItem(), c.kept);
    }
    GameAppStructureNode missing((_scratch / "none.itm").c_str());
    EXPECT_FALSE(missing.hasPendingItem());
}

// The source is set up first, so the copy takes over a finished scale and height. The copy's own
// set-up must neither add to the scale nor lift it again, so the two differ by 2 in x and by
// nothing else.
TEST_F(GameStructure, ACopyStandsAtItsOffsetFromTheSource) {
    auto *source = GLES2Object::create<GameAppStructureNode>(model("box.dae").c_str(), 2, false,
                                                             GLKVector3Make(3, 0, 4), GLKVector3Make(10, 10, 10), 0.0f);
    ASSERT_TRUE(_world->addNodeNow(source));
    source->setupOnGLThread();
    auto *copy = GLES2Object::create<GameAppStructureNode>(source, GLKVector3Make(2, 0, 0));
    ASSERT_TRUE(_world->addNodeNow(copy));
    copy->setupOnGLThread();
    GLKVector3 a = source->getPosition();
    GLKVector3 b = copy->getPosition();
    EXPECT_NEAR(b.x - a.x, 2.0f, 1e-4f);
    EXPECT_NEAR(b.y - a.y, 0.0f, 1e-4f);
    EXPECT_NEAR(b.z - a.z, 0.0f, 1e-4f);
    EXPECT_NEAR(copy->getScale(), source->getScale(), 1e-6f);
    EXPECT_EQ(copy->getModelPath(), source->getModelPath());
}

// The writer's output is compared with a header made by hand: 40 bytes with a count of 0. Reading
// it back succeeds, since an empty section is valid and simply adds nothing.
TEST_F(GameStructure, AnEmptyWorldWritesAnEmptySection) {
    std::string out;
    ASSERT_TRUE(GameAppStructureNode::archiveStructureSection(_world.get(), out));
    EXPECT_EQ(out, structureSection({}));
    EXPECT_TRUE(GameAppStructureNode::unarchiveStructureSection(_world.get(), bytes(out), (int64_t)out.size()));
    EXPECT_TRUE(structures().empty());
    EXPECT_FALSE(GameAppStructureNode::archiveStructureSection(nullptr, out));

    std::string blocks;
    ASSERT_TRUE(GameAppBlockNode::archiveBlockSection(_world.get(), blocks));
    EXPECT_EQ(blocks.size(), 40u);
    EXPECT_EQ(blocks.substr(0, 4), "Blck");
    EXPECT_EQ(LayoutBytes::getWord(blocks, 20), 0u);
}

// The two messages differ in their wording, which shows which reader refused the tag. They are
// compared letter for letter, so an edit to either text has to be made here too.
TEST_F(GameStructure, AnotherTagIsRefusedWithEachFamilysOwnLine) {
    std::string section = structureSection({}, -1, 40, "Brdg");
    LogCapture::Start();
    EXPECT_FALSE(GameAppStructureNode::unarchiveStructureSection(_world.get(), bytes(section), (int64_t)section.size()));
    std::string structureLine = LogCapture::Stop();
    LogCapture::Start();
    EXPECT_FALSE(GameAppBlockNode::unarchiveBlockSection(_world.get(), bytes(section), (int64_t)section.size()));
    std::string blockLine = LogCapture::Stop();
    EXPECT_EQ(structureLine, "Error not supperted format : dataType=Brdg\n");
    EXPECT_EQ(blockLine, "Error nut supperted format : dataType=Brdg\n");
    EXPECT_TRUE(structures().empty());
}

// Items read before the fault stay in the world even though the result is false. With two 147-byte
// items cut at 40 + 147 + 60 = 247 bytes, the first is added and the second is not.
TEST_F(GameStructure, BrokenSections) {
    ItemFields fa, fb;
    fa.name = "box.dae";
    fb.name = "zup.dae";
    std::string a = structureItem(fa);
    std::string b = structureItem(fb);
    // A size of 0 would never move the reader on to the next item, so it has to end the reading.
    std::string zeroSize = a.substr(0, 4) + std::string(4, '\0') + a.substr(8);
    // The string is built with its length because it contains zero bytes, which would end it
    // early. Read in either byte order the size is at least 4096, far beyond this section of 334
    // bytes.
    std::string pastEnd = a.substr(0, 4) + std::string("\0\0\x10\0", 4) + a.substr(8);
    ItemFields longName = fa;
    longName.nameLength = 900;
    struct Case {
        const char *name;
        std::string section;
        int64_t length; // -1: whole
        bool result;
        size_t added;
        const char *message;
    } cases[] = {
        {"header size not 40", structureSection({a}, -1, 36), -1, false, 0,
         "Error not supperted format : dataType=Strc\n"},
        {"shorter than a header", structureSection({a}), 39, false, 0, ""},
        {"count past the data", structureSection({a, b}, 3), -1, false, 2, ""},
        {"item cut short", structureSection({a, b}), 40 + (int64_t)a.size() + 60, false, 1, ""},
        {"item size 0", structureSection({a, zeroSize}), -1, false, 1, ""},
        {"item size past the end", structureSection({pastEnd, b}), -1, false, 0, ""},
        {"name past the item", structureSection({a, structureItem(longName)}), -1, false, 1, ""},
        {"count of zero", structureSection({a}, 0), -1, true, 0, ""},
        {"negative count", structureSection({a}, (int)0xfffffffb), -1, true, 0, ""},
        {"unknown item stops", structureSection({a, "blck" + b.substr(4), b}), -1, true, 1, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new world for each case keeps the count of added nodes from carrying over.
        GameAppBPWorld world;
        world.createRootNode();
        int64_t length = c.length < 0 ? (int64_t)c.section.size() : c.length;
        LogCapture::Start();
        bool result = GameAppStructureNode::unarchiveStructureSection(&world, bytes(c.section), length);
        std::string log = LogCapture::Stop();
        EXPECT_EQ(result, c.result);
        // An empty message is checked as well: apart from a wrong header, these faults are
        // reported by the result alone.
        EXPECT_EQ(log, c.message);
        // Counted straight after the call with no frame run, so the nodes must already hang under
        // the root and be selectable while they wait for their set-up.
        size_t added = 0;
        for (GLES2Node *child : world.getRootNode()->getChildren()) {
            auto *structure = dynamic_cast<GameAppStructureNode *>(child);
            added += structure != nullptr ? 1 : 0;
            if (structure != nullptr) {
                EXPECT_TRUE(structure->isSelectable());
            }
        }
        EXPECT_EQ(added, c.added);
    }
    std::string good = structureSection({a});
    EXPECT_FALSE(GameAppStructureNode::unarchiveStructureSection(nullptr, bytes(good), (int64_t)good.size()));
    EXPECT_FALSE(GameAppStructureNode::unarchiveStructureSection(_world.get(), nullptr, 40));
}

// A body remembers only the last train that touched it and when. The first train is silent at
// 101.5, 1.5 s after its last ring, but rings at 101.7 because the second train came between. At
// 104.2 it rings again, 2.5 s later. The block in between makes no sound.
TEST_F(GameStructure, ATrainRunningIntoSceneryRingsOnceInTwoSeconds) {
    GameAppTrainNode first(0, nullptr, GLKVector3Make(0, 0, 0));
    GameAppTrainNode second(0, nullptr, GLKVector3Make(0, 0, 0));
    BPBlock other(GLKVector3Make(0, 0, 0));
    GameAppStructureNode structure(model("box.dae").c_str(), 2, false, GLKVector3Make(0, 0, 0),
                                   GLKVector3Make(10, 10, 10), 0.0f);
    GameAppBlockNode block(0, GLKVector3Make(0, 0, 0), 0.1f);
    block.setContactRecording(true);
    struct Step {
        const char *name;
        double time;
        BPNode *other;
        bool sound;
    } steps[] = {
        {"first contact", 100.0, &first, true},
        {"same train within 2 s", 101.5, &first, false},
        {"a block is no train", 101.6, &other, false},
        {"another train at once", 101.6, &second, true},
        {"back to the first train", 101.7, &first, true},
        {"same train 2.5 s on", 104.2, &first, true},
    };
    // The clock goes back to 100.0 for the second body, which works because each body keeps its
    // own memory of contacts.
    for (BPCollisionBody *body : std::vector<BPCollisionBody *>{&structure, &block}) {
        SCOPED_TRACE(body->getClassName());
        for (const Step &s : steps) {
            SCOPED_TRACE(s.name);
            gSounds.clear();
            Platform::SetMediaTime(s.time);
            body->recordContact(s.other);
            EXPECT_EQ(gSounds,
                      s.sound ? std::vector<GameAppSound>{GameAppSound::kContact} : std::vector<GameAppSound>{});
        }
    }
    gSounds.clear();
    // By 200.0 the two seconds are long over and the second train is not the last one heard, so
    // this contact would ring if recording were still on.
    structure.setContactRecording(false);
    Platform::SetMediaTime(200.0);
    structure.recordContact(&second);
    EXPECT_TRUE(gSounds.empty()) << "nothing while contacts are not recorded";
}

} // namespace

namespace {

// Adds nothing to the fixture; it only gives the round trip a suite name of its own.
class SceneryRoundTrip : public GameStructure {};

TEST_F(SceneryRoundTrip, ALayoutOfStructuresAndBlocksSavesAgainByteForByte) {
    useGameResources();
    auto document = std::make_unique<GameAppDocument>();
    ASSERT_TRUE(document->newDocument());
    document->getWorld()->setupDefaultLight();
    GameAppBPWorld *world = document->getWorld();
    // Only the type 4 structure takes a random turn, and the seed keeps that turn the same from
    // run to run.
    std::srand(5);
    const int types[] = {1, 3, 4};
    for (int i = 0; i < 3; i++) {
        auto *structure = GLES2Object::create<GameAppStructureNode>(
            types[i], 2, types[i] == 4, GLKVector3Make(20.0f * i - 20, 0, -10), GLKVector3Make(15, 10, 15), 0.0f);
        ASSERT_TRUE(world->addNodeNow(structure));
        // The set-up settles the scale, and the height above the ground is worked out from it, so
        // placing has to come second.
        structure->setupOnGLThread();
        structure->placeOnTerrain();
    }
    for (int i = 0; i < 4; i++) {
        auto *block = GLES2Object::create<GameAppBlockNode>(i % 3, GLKVector3Make(6.0f * i, 0, 12), 0.1f);
        ASSERT_TRUE(world->addNodeNow(block));
        block->setupOnGLThread();
    }
    // Asks the document for its world at each call, because it is used again after a load. The
    // world pointer taken above is not used past that point.
    auto blockPlaces = [&]() {
        std::vector<GLKVector3> out;
        for (GLES2Node *child : document->getWorld()->getRootNode()->getChildren()) {
            if (auto *block = dynamic_cast<GameAppBlockNode *>(child)) {
                out.push_back(block->getPosition());
            }
        }
        return out;
    };
    const std::vector<GLKVector3> placed = blockPlaces();
    ASSERT_EQ(placed.size(), 4u);

    std::string first = _scratch / "first.tpe";
    std::string second = _scratch / "second.tpe";
    ASSERT_TRUE(document->saveDocument(first.c_str()));
    std::string original;
    CFileUtil::ReadFileToString(first.c_str(), original);
    // The scenery sections lie together, "Strc" then "Blck".
    auto scenery = [](const std::string &layout) {
        size_t from = layout.find("Strc");
        size_t to = layout.find("Txtr");
        return from == std::string::npos || to == std::string::npos ? std::string() : layout.substr(from, to - from);
    };
    ASSERT_FALSE(scenery(original).empty());
    // (A reopened layout gains the water node it lacked: only the scenery is compared.)
    const std::string a = scenery(original);
    // Both rounds load the first file and save to the second, so the reference is never
    // overwritten. The second round loads into a document that already holds a layout, where
    // leftovers would show as extra structures or blocks.
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(document->loadDocument(first.c_str()));
        // Paused: nothing set up yet.
        ASSERT_TRUE(document->saveDocument(second.c_str()));
        std::string b;
        CFileUtil::ReadFileToString(second.c_str(), b);
        // The structures still hold their items unread at this point, so saving has to write those
        // back unchanged instead of writing default values.
        EXPECT_EQ(scenery(b), a) << "saved again before the first frame";
        // Set up as the drawing thread would.
        document->getWorld()->setupPendingNodes();
        size_t structuresRead = 0;
        for (GLES2Node *child : document->getWorld()->getRootNode()->getChildren()) {
            if (auto *structure = dynamic_cast<GameAppStructureNode *>(child)) {
                EXPECT_FALSE(structure->hasPendingItem());
                EXPECT_FALSE(structure->getModelPath().empty());
                structuresRead++;
            }
        }
        EXPECT_EQ(structuresRead, 3u);
        ASSERT_TRUE(document->saveDocument(second.c_str()));
        CFileUtil::ReadFileToString(second.c_str(), b);
        // Now the bytes come from nodes that have read their items, and they must still match. A
        // scale raised once more or a turn normalised differently would show here.
        EXPECT_EQ(scenery(b), a) << "saved again after the set-up";
        std::vector<GLKVector3> places = blockPlaces();
        ASSERT_EQ(places.size(), placed.size());
        for (size_t i = 0; i < places.size(); i++) {
            EXPECT_NEAR(places[i].y, placed[i].y, 1e-4f) << "block " << i << " neither lifted nor dropped";
            EXPECT_NEAR(places[i].x, placed[i].x, 1e-4f);
        }
    }
}

} // namespace
