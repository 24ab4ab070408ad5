/*
 * Checks how the game picks, stores and reads back the names of its sky, ground and water
 * textures. Some tests call the choosing and scaling functions directly; others build a section's
 * bytes by hand, pass them to the reader and then compare the names in force. Those names, the
 * local-hour function and the terrain presets are shared by the whole process, so a test first
 * sets the names it relies on, and the test of the default names runs in a child process. Tests
 * that use a world or load a texture take a fixture that sets the resource folder before their
 * body runs.
 */
#include "game/GameWorldTestUtil.h"

#include "game/render/GameAppBPRenderer.h"
#include "game/base/GameAppResourseManager.h"
#include "game/terrain/GameAppTerrainNode.h"
#include "game/terrain/GameAppTextureNode.h"

#include "core/CFileUtil.h"
#include "core/CGLESFrameBuffer.h"
#include "core/CGLESTexture.h"
#include "core/GLES2.h"
#include "core/PngImageUtil.h"
#include "support/OwnProcess.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

using namespace GameAppTextureNode;

namespace {

// Holds the hour outside PinnedHour because testHour is handed over as a plain function and can
// carry no state of its own.
int sHour = 12;
int testHour() { return sHour; }

// The local hour for the length of a scope.
class PinnedHour {
public:
    // The hour is stored before the function is installed, so a call through it finds the new
    // value.
    explicit PinnedHour(int hour) {
        sHour = hour;
        setLocalHourFunction(testHour);
    }
    // Clears the function instead of putting an earlier one back, so two of these must not
    // overlap: the first to end would unpin the hour for both.
    ~PinnedHour() { setLocalHourFunction(nullptr); }
};

// Writes the low 32 bits with the highest byte first, whatever the byte order of the machine: 40
// becomes 00 00 00 28 and -5 becomes FF FF FF FB.
void appendWord(std::string &out, int64_t value) {
    uint32_t v = (uint32_t)value;
    char bytes[4] = {(char)(v >> 24), (char)(v >> 16), (char)(v >> 8), (char)v};
    out.append(bytes, 4);
}

// A texture-name section written by hand: tag, header, then (category,
// name offset, name length, name) entries.
struct Entry {
    int32_t category;
    // Counted from the start of its own entry. The three words and 16 zero bytes before the name
    // take 12 + 16 = 28 bytes, so 28 points right at the name in the second entry as in the first.
    int64_t nameOffset;
    // Written as given and not taken from the name's size, so a case can make the two disagree.
    int64_t nameLength;
    std::string name;
};
// The header is the tag, five words and 16 zero bytes: 4 + 20 + 16 = 40 bytes. headerSize and
// count go in unchecked, so a case can state a wrong one while the real layout stays the same; the
// two sizes are worked out from the body. One entry with a 32-byte name gives a body of 60 and a
// section of 100.
std::string handSection(const char *tag, int64_t headerSize, int64_t count, const std::vector<Entry> &entries) {
    std::string body;
    for (const Entry &e : entries) {
        appendWord(body, e.category);
        appendWord(body, e.nameOffset);
        appendWord(body, e.nameLength);
        body.append(16, '\0');
        body += e.name;
    }
    std::string out(tag, 4);
    appendWord(out, 40 + (int64_t)body.size());
    appendWord(out, headerSize);
    appendWord(out, count);
    appendWord(out, 40);
    appendWord(out, (int64_t)body.size());
    out.append(16, '\0');
    return out + body;
}

// The pointer looks into the string's own storage, so the string must stay alive and unchanged
// while it is in use.
const uint8_t *bytesOf(const std::string &s) { return reinterpret_cast<const uint8_t *>(s.data()); }

class Surroundings : public GameWorldGLTest {
protected:
    void SetUp() override {
        GameWorldGLTest::SetUp();
        GameAppResourseManager::setResourcePath(Platform::ResourceFolder().c_str());
    }
    void TearDown() override {
        GameAppResourseManager::setResourcePath(Platform::ResourceFolder().c_str());
        GameWorldGLTest::TearDown();
    }
};

} // namespace

TEST(SurroundingsSky, TheHourChoosesTheSkyAndItsSphere) {
    struct Case {
        const char *name;
        int hour;
        const char *sky;
        const char *geometry;
    };
    // The hours sit on both sides of each change: 4 and 5, 16 and 17, 18 and 19, with 0 for the
    // night after midnight. The minutes in a name are for the reader; the pinned function gives
    // the hour alone.
    const Case cases[] = {
        {"04:59", 4, "skybox_texture/skysphere_003.jpg", "SkyBox_Sphere_0.150000_0.150000"},
        {"05:00", 5, "skybox_texture/skysphere_000.jpg", "SkyBox_Sphere_1.000000_1.000000"},
        {"16:59", 16, "skybox_texture/skysphere_000.jpg", "SkyBox_Sphere_1.000000_1.000000"},
        {"17:30", 17, "skybox_texture/skysphere_001.jpg", "SkyBox_Sphere_1.000000_1.000000"},
        {"18:30", 18, "skybox_texture/skysphere_002.jpg", "SkyBox_Sphere_1.000000_1.000000"},
        {"19:00", 19, "skybox_texture/skysphere_003.jpg", "SkyBox_Sphere_0.150000_0.150000"},
        {"00:00", 0, "skybox_texture/skysphere_003.jpg", "SkyBox_Sphere_0.150000_0.150000"},
    };
    for (const Case &c : cases) {
        PinnedHour hour(c.hour);
        EXPECT_STREQ(getSkyTextureNameForLocalTime(), c.sky) << c.name;
        // The scale becomes part of the geometry's name with six decimals, so the night sky's 0.15
        // asks for a different sphere from the 1.0 of the other skies.
        EXPECT_EQ(getSkySphereGeometryName(getSkySphereTextureScale()), c.geometry) << c.name;
    }
}

TEST(SurroundingsSky, StepsAndNamesOfTheChosenSky) {
    setSkyTextureName("skybox_texture/skysphere_002.jpg");
    std::vector<int> steps;
    for (int i = 0; i < 4; i++) {
        selectNextSkyTexture();
        steps.push_back(getCurrentSkyTextureIndex());
    }
    // From entry 2 the steps go to 3 and then wrap to 0, which fixes the table at four entries.
    EXPECT_EQ(steps, (std::vector<int>{3, 0, 1, 2}));
    setSkyTextureName("clouds.png");
    EXPECT_EQ(getCurrentSkyTextureIndex(), 0) << "a name in no entry";
    // An unknown name reports index 0 as entry 0 does, but the next step lands on entry 0 and not
    // on 1. The index alone does not tell the two states apart.
    selectNextSkyTexture();
    EXPECT_EQ(getCurrentTextureName(kCategorySky), "skybox_texture/skysphere_000.jpg") << "steps to entry 0";
    setSkyTextureName("");
    EXPECT_EQ(getCurrentTextureName(kCategorySky), "skybox_texture/skysphere_000.jpg") << "an empty name keeps the old";
}

TEST(SurroundingsScale, PlaneAndGroundTextureScales) {
    // The expected values equal a quarter of the first argument divided by each side: 60 / 4 / 300
    // = 0.05 here, and below 30 / 4 / 60 = 0.125 and 30 / 4 / 40 = 0.1875.
    GLKVector2 water = calcPlaneTextureScale(60, GLKVector2Make(300, 300));
    EXPECT_FLOAT_EQ(water.x, 0.05f);
    EXPECT_FLOAT_EQ(water.y, 0.05f);
    GLKVector2 ground = calcPlaneTextureScale(30, GLKVector2Make(60, 40));
    EXPECT_FLOAT_EQ(ground.x, 0.125f);
    EXPECT_FLOAT_EQ(ground.y, 0.1875f);
}

TEST(SurroundingsNormalMaps, PngBeforeJpgAndOnlyBesideAnExistingTexture) {
    ScratchFolder folder;
    // The assertion needs a function returning void, and a failure in it leaves the lambda, not
    // the test.
    auto touch = [&](const char *name) { ASSERT_TRUE(CFileUtil::WriteFile((folder / name).c_str(), "x", 1)); };
    touch("rail.png");
    touch("rail_NRM.jpg");
    touch("wood.jpg");
    touch("stone_NRM.png"); // beside no stone texture
    // Filled beforehand so that a search which finds nothing must be seen to clear it; it is
    // filled again below for the same reason.
    std::string out = "old";
    EXPECT_TRUE(findNormalMapFile(folder / "rail.png", out));
    EXPECT_EQ(out, folder / "rail_NRM.jpg");
    touch("rail_NRM.png");
    EXPECT_TRUE(findNormalMapFile(folder / "rail.png", out));
    EXPECT_EQ(out, folder / "rail_NRM.png") << "png before jpg";
    EXPECT_FALSE(findNormalMapFile(folder / "wood.jpg", out));
    EXPECT_EQ(out, "");
    out = "old";
    EXPECT_FALSE(findNormalMapFile(folder / "stone.png", out)) << "the texture itself is missing";
    EXPECT_EQ(out, "");
    EXPECT_FALSE(findNormalMapFile("", out));

    std::vector<std::string> maps;
    // The result keeps one place for each texture in the order given, with an empty string where
    // there is no map, so the two lists can be matched by index.
    EXPECT_TRUE(findNormalMapFiles({folder / "wood.jpg", folder / "rail.png"}, maps));
    EXPECT_EQ(maps, (std::vector<std::string>{"", folder / "rail_NRM.png"}));
}

// Run by the test below in a new process (the names are process-wide).
TEST(SurroundingsSections, FreshProcessPart) {
    // In an ordinary run other tests may already have set the shared names, so the defaults can be
    // checked only where the variable marks a new process.
    if (std::getenv("TINPLATE_FRESH_TEXTURE_NAMES") == nullptr) {
        GTEST_SKIP() << "runs only in the child of the next test";
    }
    int anything = 0;
    GameAppBPWorld *world = reinterpret_cast<GameAppBPWorld *>(&anything); // only tested against null
    // Any plane scale (the game world's water makes one) gives the ground its name.
    calcPlaneTextureScale(60, GLKVector2Make(300, 300));
    std::string out;
    ASSERT_TRUE(archiveTextureSection(world, out));
    std::string expected = "Txtr";
    auto word = [&](uint32_t v) { appendWord(expected, v); };
    // The body is three entries of 28 bytes plus the 15 letters of the ground's name, 84 + 15 =
    // 99, and the 40-byte header makes 139. Sky and water still get an entry, with length 0.
    word(139), word(40), word(3), word(40), word(99), expected.append(16, '\0');
    word(0), word(28), word(15), expected.append(16, '\0'), expected += "flooring_01.png";
    word(1), word(28), word(0), expected.append(16, '\0');
    word(2), word(28), word(0), expected.append(16, '\0');
    EXPECT_EQ(out, expected);
}

TEST(SurroundingsSections, AFreshProcessWritesTheDefaultGroundAndEmptyNames) {
    // The test name and the variable must match the test above. A skipped test also exits with 0,
    // so under another variable name the child would check nothing and still pass.
    const int status = OwnProcess::thisProgram("game_gl_tests", "SurroundingsSections.FreshProcessPart")
                           .setEnv("TINPLATE_FRESH_TEXTURE_NAMES", "1")
                           .run();
    // The exit code has a meaning only for a child that ended by itself, so a negative status or
    // an end by a signal stops here.
    ASSERT_TRUE(status >= 0 && WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the child's Txtr section differs";
}

TEST_F(Surroundings, TextureSectionsReadAndRefuse) {
    GameAppBPWorld world;
    setCurrentTextureName(kCategoryGround, "flooring_01.png");
    setCurrentTextureName(kCategorySky, "skybox_texture/skysphere_001.jpg");

    // The sky comes before the ground here: the category word, not the place in the section,
    // decides which name is set.
    std::string good = handSection("Txtr", 40, 2, {{1, 28, 32, "skybox_texture/skysphere_002.jpg"}, {0, 28, 0, ""}});
    EXPECT_TRUE(unarchiveTextureSection(&world, bytesOf(good), (int64_t)good.size()));
    EXPECT_EQ(getCurrentTextureName(kCategorySky), "skybox_texture/skysphere_002.jpg");
    EXPECT_EQ(getCurrentTextureName(kCategoryGround), "flooring_01.png") << "an empty name leaves it";

    std::string header41 = handSection("Txtr", 41, 1, {{1, 28, 32, "skybox_texture/skysphere_003.jpg"}});
    std::string count0 = handSection("Txtr", 40, 0, {{1, 28, 32, "skybox_texture/skysphere_003.jpg"}});
    std::string pastEnd = handSection("Txtr", 40, 1, {{1, 28, 32, "skybox_texture/skysphere_003.jpg"}});
    // One byte is cut off while the size words still say 100 and 60, so the name would end at byte
    // 100 of a 99-byte buffer.
    pastEnd.resize(pastEnd.size() - 1);
    std::string offsetPastEnd = handSection("Txtr", 40, 1, {{1, 4000, 5, "sky_x"}});
    std::string hugeCount = handSection("Txtr", 40, INT32_MAX, {{1, 28, 5, "sky_x"}});
    std::string negativeLength = handSection("Txtr", 40, 1, {{1, 28, -5, "sky_x"}});
    // A ground name with a folder in it is passed over without refusing the section: the call
    // returns true and the old name stays.
    std::string ground = handSection("Txtr", 40, 1, {{0, 28, 8, "../x.png"}});
    std::string slash = handSection("Txtr", 40, 1, {{0, 28, 9, "dir/x.png"}});
    std::string wrongTag = handSection("Watr", 40, 1, {{1, 28, 5, "sky_x"}});
    struct Case {
        const char *name;
        const std::string *bytes;
        int64_t length;
        bool result;
    };
    // The refused sections name skies other than the one in force, so a name taken over before the
    // refusal would show. "Shorter than the header" passes a valid section with a length of 39,
    // one byte less than the header.
    const Case cases[] = {
        {"header size 41", &header41, (int64_t)header41.size(), false},
        {"count 0", &count0, (int64_t)count0.size(), true},
        {"name past the end", &pastEnd, (int64_t)pastEnd.size(), false},
        {"name offset past the end", &offsetPastEnd, (int64_t)offsetPastEnd.size(), false},
        {"count 2^31 - 1", &hugeCount, (int64_t)hugeCount.size(), false},
        {"negative length", &negativeLength, (int64_t)negativeLength.size(), false},
        {"ground ../x.png", &ground, (int64_t)ground.size(), true},
        {"ground with a folder", &slash, (int64_t)slash.size(), true},
        {"wrong tag", &wrongTag, (int64_t)wrongTag.size(), false},
        {"shorter than the header", &good, 39, false},
        {"empty", &good, 0, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(unarchiveTextureSection(&world, bytesOf(*c.bytes), c.length), c.result) << c.name;
        EXPECT_EQ(getCurrentTextureName(kCategorySky), "skybox_texture/skysphere_002.jpg") << c.name << " changed";
        EXPECT_EQ(getCurrentTextureName(kCategoryGround), "flooring_01.png") << c.name << " changed the ground";
    }
    EXPECT_FALSE(unarchiveTextureSection(nullptr, bytesOf(good), (int64_t)good.size()));
    EXPECT_FALSE(unarchiveTextureSection(&world, nullptr, 100));

    // What is written reads back as the same names.
    std::string written;
    ASSERT_TRUE(archiveTextureSection(&world, written));
    std::string tag;
    std::vector<TextureNameEntry> entries;
    ASSERT_TRUE(parseTextureNameSection(bytesOf(written), (int64_t)written.size(), tag, entries));
    EXPECT_EQ(tag, "Txtr");
    // One entry for each category, in the order ground, sky, water, which is why the sky is looked
    // for at index 1.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[1], TextureNameEntry(1, "skybox_texture/skysphere_002.jpg"));
}

TEST_F(Surroundings, WaterSectionChoosesFromTheWaterTable) {
    GameAppBPWorld world;
    world.resetScene(false);
    auto *water = dynamic_cast<GameAppTextureWater *>(world.getWaterNode());
    ASSERT_NE(water, nullptr);
    std::string out;
    EXPECT_FALSE(archiveWaterSection(&world, out)) << "no water name yet";
    EXPECT_EQ(out, "");

    struct Case {
        const char *name;
        const char *stored;
        const char *chosen;
    };
    // The section stores a bare file name and the water node adds the folder. A name that is not
    // in the table, also one with a path before a known file, selects entry 0 and the section
    // still counts as read.
    const Case cases[] = {
        {"a table name", "water_texture_02.png", "water_texture/water_texture_02.png"},
        {"a name in no entry", "lake.png", "water_texture/water_texture_00.png"},
        {"a folder name", "../water_texture_01.png", "water_texture/water_texture_00.png"},
    };
    for (const Case &c : cases) {
        std::string section = handSection("Watr", 40, 1, {{2, 28, (int64_t)std::strlen(c.stored), c.stored}});
        EXPECT_TRUE(unarchiveWaterSection(&world, bytesOf(section), (int64_t)section.size())) << c.name;
        std::string name;
        ASSERT_TRUE(water->getTextureName(0, name)) << c.name;
        // Compares the end of the name, since the water node may give it with the resource folder
        // in front.
        EXPECT_EQ(name.substr(name.size() - std::strlen(c.chosen)), c.chosen) << c.name;
    }
    out.clear();
    ASSERT_TRUE(archiveWaterSection(&world, out));
    std::string tag;
    std::vector<TextureNameEntry> entries;
    ASSERT_TRUE(parseTextureNameSection(bytesOf(out), (int64_t)out.size(), tag, entries));
    EXPECT_EQ(tag, "Watr");
    // The last case fell back to entry 0, so that file is written, without its folder and not as
    // the name that was read.
    EXPECT_EQ(entries, (std::vector<TextureNameEntry>{{2, "water_texture_00.png"}}));

    std::string none = handSection("Watr", 40, 0, {});
    // Unlike a Txtr section with count 0, a Watr section without entries is refused. The choice
    // stays at entry 0, as the step to 01 below shows.
    EXPECT_FALSE(unarchiveWaterSection(&world, bytesOf(none), (int64_t)none.size())) << "no entries";
    EXPECT_TRUE(water->selectNextWaterTexture());
    EXPECT_STREQ(water->getTextureFileName(), "water_texture_01.png");
}

TEST_F(Surroundings, GroundTextureAndScale) {
    GameAppTextureGround *ground = createTextureGround(30, 20, GLKVector3Make(60, 0, 40));
    GLKVector2 scale = ground->getTextureScale();
    EXPECT_FLOAT_EQ(scale.x, 0.125f);
    EXPECT_FLOAT_EQ(scale.y, 0.1875f);
    ground->setGroundTexture("flooring_01.png");
    EXPECT_NE(ground->getNodeTexture(), nullptr);
    EXPECT_NE(ground->getTextureFilePath(), "");
    // The empty name comes while a texture is loaded, so it also shows that the old texture and
    // its path are dropped for the plain colour.
    for (const char *name : {"", "missing_floor.png"}) {
        ground->setGroundTexture(name);
        GLKVector4 colour = ground->getColor();
        EXPECT_EQ(ground->getNodeTexture(), nullptr) << name;
        EXPECT_FLOAT_EQ(colour.x, 1.0f) << name;
        EXPECT_FLOAT_EQ(colour.y, 0.75f) << name;
        EXPECT_FLOAT_EQ(colour.z, 0.8f) << name;
        EXPECT_EQ(ground->getTextureFilePath(), "") << name;
    }
    // The node was not added to a world, so the test deletes it.
    delete ground;
}

TEST_F(Surroundings, TheGroundTextureBecomesTheTerrainPresetsBase) {
    // The presets start from a base of their own.
    GameAppTerrainNode::selectPresetIndex(2);
    GameAppTerrainNode::PresetRecord before;
    GameAppTerrainNode::getPresetRecord(before);
    GameAppTextureGround *ground = createTextureGround(30, 20, GLKVector3Make(60, 0, 40));
    setGroundTextureName("flooring_01.png", ground);
    const std::string path = ground->getTextureFilePath();
    ASSERT_NE(path, "");
    // If the base were this file already, the loop below would pass without the call having
    // changed anything.
    ASSERT_NE(before.paths[0], path);
    // Goes through every preset because the new base has to hold for each of them, not just for
    // the one selected when the ground was set.
    for (int preset = 0; preset < GameAppTerrainNode::getPresetCount(); preset++) {
        GameAppTerrainNode::selectPresetIndex(preset);
        GameAppTerrainNode::PresetRecord record;
        GameAppTerrainNode::getPresetRecord(record);
        EXPECT_EQ(record.paths[0], path) << preset;
    }
    delete ground;
}
