// Checks the shipped resource folder: every file the game asks for by name is
// there with the size its user expects; every picture, sound and model reads
// through the engine's own readers (or, for models, as plain COLLADA).
#include "core/JpegImageUtil.h"
#include "core/OpenALBuffer.h"
#include "core/OpenALManager.h"
#include "core/PngImageUtil.h"

#include "support/ScratchFolder.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Walks the resource folder on disk and checks it from several sides: a fixed list of names,
// whole-folder scans by extension, and detailed looks at single pictures, sounds and models.
// Pictures pass through decodePicture, sounds through readSamples and an OpenAL buffer, and models
// through checkDae, which turns a COLLADA file into a list of faults, bounds and faces that the
// model tests then judge. The tests share constants and helpers but no mutable data of their own;
// the sound tests also need an open OpenAL device, which their fixture provides.
const std::string kRoot = TINPLATE_SOURCE_RESOURCES;
// The folder constants are relative to kRoot and end in a slash, because paths are built by plain
// concatenation.
const std::string kModels = "3dmodels/3dmodels_data/";
const std::string kTrack = kModels + "3dmodels_track/";
const std::string kStructure = kModels + "3dmodels_structure/";
const std::string kTrain = kModels + "3dmodels_train/";
const std::string kTextures = "textures/textures_data/";
const std::string kSounds = "sounds/sounds_data/";

// One expected file. Models and sounds use the same record as pictures and leave the size at 0.
struct NamedFile {
    std::string path; // relative to the resource folder
    int width;        // expected picture size; 0 = any power of two
    int height;
};

// Every file the game loads by name, in the folder it looks in.
std::vector<NamedFile> namedFiles() {
    std::vector<NamedFile> files;
    auto add = [&](const std::string &folder, std::initializer_list<const char *> names, int w = 0, int h = 0) {
        // Appends one record per name, all with the same folder and size. Calls that leave out the
        // size get 0 x 0, which asks for the file's presence alone.
        for (const char *n : names) files.push_back({folder + n, w, h});
    };
    add(kTrack + "model/",
        {"switch_01.dae", "switch_02.dae", "stopper.dae", "track_signal_01_A.dae", "track_signal_01_B.dae",
         "track_signal_01_C.dae", "track_crossing_01.dae", "track_crossing_01_A.dae", "track_crossing_01_B.dae",
         "track_crossing_01_C.dae", "track_crossing_01_pole.dae", "cursor_track_extender_arrow.dae"});
    add(kTrack + "texture/", {"steel_01_00.png", "brick_01_00.png", "stone_01_00.png", "lapCounter_00.png",
                              "guardrail_01.png", "switch_arrow.png"});
    add(kStructure + "model/",
        {"toy_structure_house_01.dae", "toy_structure_house_02.dae", "toy_structure_house_03.dae",
         "toy_structure_building_01.dae", "toy_structure_building_02.dae", "emmision_test.dae", "tree_05.dae",
         "tree_06.dae", "tree_07.dae", "cube_01.dae", "cube_02.dae", "icosphere_01.dae"});
    add(kTrain + "model/", {"toy_train_01.dae", "toy_train_02.dae", "steam_tank_01.dae", "steam_tender_01.dae",
                            "steam_saddle_01.dae", "wheel_driving_01.dae", "wheel_driving_02.dae",
                            "wheel_trailing_01.dae", "wheel_00.dae", "speedometer_01.dae"});
    // normal maps that the tunnels and bridges look for beside their textures
    add(kTrack + "texture/", {"brick_01_00_NRM.png", "stone_01_00_NRM.png"}, 256, 256);
    add(kTrain + "texture/", {"smoke.png", "1002.png", "1003.png", "1004.png"});
    add(kModels,
        {"cursor_move_01.dae", "cursor_rotate_01.dae", "cursor_updown_01.dae", "football_player_02.dae",
         "football_player_02_keeper.dae", "football_player_02_kick.dae", "football_01.dae", "football_player_02.png"});
    add(kTextures + "terrain_texture/",
        {"grass_000308.jpg", "R0020451.jpg", "R0020453.jpg", "R0020484.jpg", "R0017573.jpg", "0002.png", "0008.png",
         "R0020458.jpg", "R0020459.jpg", "R0016947.jpg", "1031.png", "1004.png", "1006.png", "1000.png", "2000.png",
         "2002.png", "R0020340.jpg"});
    add(kTextures, {"terrain_0002.png", "terrain_1000.png", "terrain_0008.png", "terrain_2002.png", "terrain_1031.png",
                    "terrain_grass_000308.png", "terrain_1004.png", "terrain_1006.png", "1001.png", "1003.png",
                    "1032.png", "flooring_01.png", "cube_0_1_2_3_4_5.png", "character_marker_00.png",
                    "character_marker_01.png", "character_marker_02.png"});
    add(kTextures, {"ascii_white.png"}, 512, 512);
    add(kTextures, {"joystick_00.png"}, 256, 128);
    add(kTextures,
        {"terrain_hightmap_01.png", "terrain_hightmap_02.png", "terrain_hightmap_03.png", "terrain_hightmap_04.png"},
        256, 256);
    add(kTextures, {"terrain_edit_brush_01.png"}, 128, 128);
    add(kTextures + "water_texture/", {"water_texture_00.png", "water_texture_01.png", "water_texture_02.png"});
    add(kTextures + "water_texture/", {"water_normalmap_00.png", "water_dudvmap_00.png"}, 256, 256);
    // The day skies are domes (zenith in the middle), the night sky a
    // seamless field the sphere repeats.
    add(kTextures + "skybox_texture/", {"skysphere_000.jpg", "skysphere_001.jpg", "skysphere_002.jpg"}, 1024, 1024);
    add(kTextures + "skybox_texture/", {"skysphere_003.jpg"}, 512, 512);
    add(kTextures + "skybox_texture/",
        {"skybox_00.png", "skybox_01.png", "skybox_02.png", "skybox_03.png", "skybox_04.png"});
    add(kSounds, {"shift_se_00.wav", "target_se.wav", "lap_counter_passed.wav", "lap_counter_besLapTtime.wav",
                  "car_ready.wav", "car_start.wav", "car_braek.wav", "car_crash.wav", "car_chase.wav", "timeup_SE.wav",
                  "soccer_ball_01.wav", "football_goal_se_00.wav", "football_whistle.wav", "football_whistle_2.wav",
                  "football_dash_00.wav", "gong_se_01.wav", "gong_se_02.wav", "train_se_00.wav", "track_crossing.wav"});
    // An empty folder prefix puts these directly in the resource folder.
    add("", {"no_thumbnail.jpg", "icon_button_hand_01.png", "icon_button_world_rotate_01.png",
             "icon_button_selected_background.png"});
    return files;
}

// The comparison is case sensitive, so a file ending in .PNG is not taken for a .png. The length
// test comes first because s.size() - n would wrap around for a string shorter than the tail.
bool endsWith(const std::string &s, const char *tail) {
    size_t n = std::strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// Every file under the resource folder with the given extension, shaders left out.
std::vector<std::string> filesEndingWith(const char *extension) {
    std::vector<std::string> out;
    for (const auto &entry : fs::recursive_directory_iterator(kRoot)) {
        std::string p = entry.path().string();
        if (entry.is_regular_file() && endsWith(p, extension)) out.push_back(p);
    }
    // Directory iteration has no defined order; sorting gives the same order of checks and
    // failures on each run.
    std::sort(out.begin(), out.end());
    return out;
}

// A power of two has a single bit set, so clearing its lowest bit leaves 0: 64 & 63 is 0, while 96
// & 95 is 64. The test for v > 0 is needed because 0 would pass the bit test.
bool isPowerOfTwo(int v) { return v > 0 && (v & (v - 1)) == 0; }

struct Picture {
    int width = 0, height = 0, bpp = 0;
    std::vector<unsigned char> pixels;
    // Channels are interleaved and rows follow each other without padding. With width 4 and bpp 3,
    // at(1, 2, 0) reads pixels[(2 * 4 + 1) * 3], which is index 27. Nothing is range checked, so
    // callers keep x, y and c inside the picture.
    int at(int x, int y, int c) const { return pixels[(static_cast<size_t>(y) * width + x) * bpp + c]; }
};

// Decodes a PNG or JPEG with the engine's readers; no pixels when it does not read.
Picture decodePicture(const std::string &path) {
    Picture pic;
    unsigned char *pixels = nullptr;
    // Anything that does not end in .png goes to the JPEG reader, so a stray file of another type
    // fails to decode instead of being passed over.
    int ok = endsWith(path, ".png")
                 ? PngImageUtil::ReadPngFile(path.c_str(), &pic.width, &pic.height, &pic.bpp, &pixels)
                 : JpegImageUtil::LoadJpegFile(path.c_str(), &pic.width, &pic.height, &pic.bpp, &pixels);
    // The size is computed in size_t so that the product of the three ints does not overflow int.
    if (ok == 1 && pixels) pic.pixels.assign(pixels, pixels + static_cast<size_t>(pic.width) * pic.height * pic.bpp);
    // The reader's buffer is released on both paths once its bytes are copied; freeing a null
    // pointer does nothing.
    std::free(pixels);
    return pic;
}

// Success means that pixels came back, so width and height should be used only when this returns
// true.
bool readPicture(const std::string &path, int &width, int &height) {
    Picture p = decodePicture(path);
    width = p.width;
    height = p.height;
    return !p.pixels.empty();
}

TEST(ResourceFiles, EveryNamedFileIsInItsFolderWithItsSize) {
    for (const NamedFile &f : namedFiles()) {
        SCOPED_TRACE(f.path);
        std::string path = kRoot + f.path;
        // Fatal, so the test stops at the first missing file; a wrong size further down is
        // recorded and the loop goes on.
        ASSERT_TRUE(fs::is_regular_file(path));
        // Entries without a size end here and are not decoded. The power-of-two rule for pictures
        // is checked by EveryPictureDecodesWithPowerOfTwoSides.
        if (f.width == 0) continue;
        int w = 0, h = 0;
        ASSERT_TRUE(readPicture(path, w, h));
        EXPECT_EQ(w, f.width);
        EXPECT_EQ(h, f.height);
    }
}

TEST(ResourceFiles, KindFoldersHaveTheirFourSubfolders) {
    for (const std::string &kind : {kTrack, kStructure, kTrain})
        for (const char *sub : {"model", "archive", "texture", "thumbnail"})
            EXPECT_TRUE(fs::is_directory(kRoot + kind + sub)) << kind << sub;
}

TEST(ResourceFiles, EveryPictureDecodesWithPowerOfTwoSides) {
    // Taken from the folder and not from namedFiles, so thumbnails and pictures that no list names
    // are held to the same rule.
    std::vector<std::string> pictures = filesEndingWith(".png");
    std::vector<std::string> jpegs = filesEndingWith(".jpg");
    pictures.insert(pictures.end(), jpegs.begin(), jpegs.end());
    ASSERT_FALSE(pictures.empty());
    for (const std::string &path : pictures) {
        SCOPED_TRACE(path);
        int w = 0, h = 0;
        ASSERT_TRUE(readPicture(path, w, h));
        EXPECT_TRUE(isPowerOfTwo(w)) << w;
        EXPECT_TRUE(isPowerOfTwo(h)) << h;
    }
}

// Mean colour step between column x0 and x1 (or rows, when across is false).
double meanStep(const Picture &p, int a, int b, bool columns) {
    // Compares two whole lines of the picture pixel by pixel and averages the absolute difference
    // over the line's length and the first three channels. Alpha is left out. The lines need not
    // be neighbours, which lets the caller compare the last with the first.
    long sum = 0, n = 0;
    const int length = columns ? p.height : p.width;
    for (int i = 0; i < length; ++i)
        for (int c = 0; c < 3; ++c) {
            sum += columns ? std::abs(p.at(a, i, c) - p.at(b, i, c)) : std::abs(p.at(i, a, c) - p.at(i, b, c));
            ++n;
        }
    return static_cast<double>(sum) / n;
}

// Ground, terrain and water pictures repeat across the world: the step from
// the last column to the first (and the last row to the first) must look like
// any step inside the picture, or a grid of seams shows on the ground.
TEST(ResourceFiles, RepeatingGroundPicturesWrapWithoutSeams) {
    std::vector<std::string> repeating;
    // Everything in these two folders counts as repeating, so a new picture put there has to wrap
    // as well.
    for (const char *folder : {"terrain_texture", "water_texture"})
        for (const auto &e : fs::directory_iterator(kRoot + kTextures + folder)) repeating.push_back(e.path().string());
    for (const char *name : {"flooring_01.png", "terrain_0002.png", "terrain_1031.png", "1032.png", "1003.png"})
        repeating.push_back(kRoot + kTextures + name);
    for (const std::string &path : repeating) {
        SCOPED_TRACE(path);
        Picture p = decodePicture(path);
        ASSERT_FALSE(p.pixels.empty());
        for (bool columns : {true, false}) {
            // A line of N columns has N - 1 inner steps, from 0-1 up to (N-2)-(N-1), so last is
            // both the index of the final column and the number of steps to average over.
            const int last = (columns ? p.width : p.height) - 1;
            double inner = 0;
            for (int i = 0; i < last; ++i) inner += meanStep(p, i, i + 1, columns);
            inner /= last;
            // The limit scales with how busy the picture is: an inner step of 1.5 allows 6.5
            // across the seam. The constant 2 leaves room for nearly flat pictures, whose inner
            // step is close to 0.
            EXPECT_LE(meanStep(p, last, 0, columns), 3.0 * inner + 2.0) << (columns ? "columns" : "rows");
        }
    }
}

// The terrain reads height from the first channel; 0.2 of the range is the
// ground plane, where a layout's tracks lie, so the middle of every map sits
// there and the rest rises and falls around it.
TEST(ResourceFiles, HeightMapsKeepTheirMiddleAtGroundLevel) {
    // This is 51, so the middle pixel may lie between 49 and 53.
    const int ground = static_cast<int>(std::lround(0.2 * 255));
    for (int i = 1; i <= 4; ++i) {
        std::string name = "terrain_hightmap_0" + std::to_string(i) + ".png";
        SCOPED_TRACE(name);
        Picture p = decodePicture(kRoot + kTextures + name);
        ASSERT_FALSE(p.pixels.empty());
        // Starting at the opposite ends of the range makes the first pixel set both values.
        int lowest = 255, highest = 0;
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x) {
                lowest = std::min(lowest, p.at(x, y, 0));
                highest = std::max(highest, p.at(x, y, 0));
            }
        EXPECT_NEAR(p.at(p.width / 2, p.height / 2, 0), ground, 2);
        EXPECT_GT(highest - lowest, 20) << "not flat";
    }
}

// The thumbnail browser adds the model named like the picked picture, so
// every thumbnail needs its model; the browsable models all have one.
TEST(ResourceFiles, ThumbnailsAndBrowsableModelsPairUp) {
    // Track models are not paired here; the loop covers structures and trains.
    for (const std::string &kind : {kStructure, kTrain}) {
        std::set<std::string> thumbs, models;
        for (const auto &e : fs::directory_iterator(kRoot + kind + "thumbnail"))
            thumbs.insert(e.path().stem().string());
        // Models are filtered by extension because other files may lie beside them, while each
        // file in the thumbnail folder counts as a thumbnail.
        for (const auto &e : fs::directory_iterator(kRoot + kind + "model"))
            if (e.path().extension() == ".dae") models.insert(e.path().stem().string());
        EXPECT_FALSE(thumbs.empty()) << kind;
        for (const std::string &t : thumbs) {
            // Only this direction is checked for the whole folder: a model without a thumbnail,
            // such as a wheel, is no failure.
            EXPECT_TRUE(models.count(t)) << kind << "thumbnail/" << t << " has no model";
            int w = 0, h = 0;
            // The path is rebuilt with .png, so a thumbnail stored in another format fails here
            // even though its stem matches a model.
            EXPECT_TRUE(readPicture(kRoot + kind + "thumbnail/" + t + ".png", w, h)) << t;
            EXPECT_EQ(w, 256) << t;
            EXPECT_EQ(h, 256) << t;
        }
    }
    // The opposite direction, for chosen models that must have a thumbnail.
    for (const char *model : {"toy_structure_house_01", "tree_05", "icosphere_01", "emmision_test"})
        EXPECT_TRUE(fs::exists(kRoot + kStructure + "thumbnail/" + model + ".png")) << model;
    for (const char *model : {"toy_train_01", "toy_train_02", "steam_tank_01", "steam_tender_01", "steam_saddle_01"})
        EXPECT_TRUE(fs::exists(kRoot + kTrain + "thumbnail/" + model + ".png")) << model;
}

// ---------------------------------------------------------------- sounds

struct Samples {
    WaveHeader header{};
    std::vector<int16_t> data;
};

// Loads the sample data as 16-bit values. When the reader returns null, data stays empty, and the
// tests catch that by asking for more than 1000 samples.
Samples readSamples(const std::string &path) {
    Samples s;
    void *block = readWaveFile(path.c_str(), &s.header);
    if (block) {
        const auto *p = static_cast<const int16_t *>(block);
        // The header holds a size in bytes and each sample takes two, so 44100 bytes become 22050
        // samples. The samples are copied because the block is freed right after.
        s.data.assign(p, p + s.header._subchunk2_size / 2);
        std::free(block);
    }
    return s;
}

// Opens the audio device before each sound test and closes it afterwards. If opening fails, the
// fatal assertion makes GoogleTest skip the test body, but TearDown still runs.
class ResourceSounds : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(OpenALManager::getInstance()->openDevice()); }
    void TearDown() override { OpenALManager::getInstance()->closeDevice(); }
};

TEST_F(ResourceSounds, EverySoundLoadsAsMono16At22050WithHeadroom) {
    std::vector<std::string> sounds = filesEndingWith(".wav");
    ASSERT_FALSE(sounds.empty());
    // -1 dB is a factor of about 0.891, so the limit is 29203. With the lower bound further down,
    // a peak has to lie between 7301 and 29202.
    const int limit = static_cast<int>(32767 * std::pow(10.0, -1.0 / 20.0)); // -1 dBFS
    for (const std::string &path : sounds) {
        SCOPED_TRACE(path);
        // Local to the loop body, so each buffer object is destroyed before the next file and
        // before TearDown closes the device.
        OpenALBuffer buffer;
        buffer.loadWaveFile(path.c_str());
        ASSERT_NE(buffer.getBufferId(), 0u);
        ALint bits = 0, channels = 0, rate = 0;
        // The format is asked of OpenAL itself, so these checks cover what was really uploaded and
        // not just what the file's header says.
        alGetBufferi(buffer.getBufferId(), AL_BITS, &bits);
        alGetBufferi(buffer.getBufferId(), AL_CHANNELS, &channels);
        alGetBufferi(buffer.getBufferId(), AL_FREQUENCY, &rate);
        EXPECT_EQ(bits, 16);
        EXPECT_EQ(channels, 1);
        EXPECT_EQ(rate, 22050);
        // A plain PCM file has 12 bytes of RIFF header, 24 of fmt chunk and 8 of data chunk
        // header, 44 in all. An extra chunk, such as embedded metadata, makes the file longer than
        // this sum.
        EXPECT_EQ(fs::file_size(path), 44u + readSamples(path).header._subchunk2_size) << "canonical header only";

        Samples s = readSamples(path);
        ASSERT_GT(s.data.size(), 1000u);
        int peak = 0;
        // Working in int matters for -32768, whose absolute value does not fit in 16 bits.
        for (int16_t v : s.data) peak = std::max(peak, std::abs(static_cast<int>(v)));
        EXPECT_LT(peak, limit);
        EXPECT_GT(peak, limit / 4) << "audible";
        // A sound that starts far from zero makes the speaker jump, which is heard as a click; the
        // same goes for its last sample.
        EXPECT_LT(std::abs(s.data.front()), 1000) << "starts without a click";
        EXPECT_LT(std::abs(s.data.back()), 1000) << "ends without a click";
    }
}

// A looping sound joins its end to its start: both ends sit near zero and the
// step across the joint is no bigger than an ordinary step inside the sound.
TEST_F(ResourceSounds, LoopingSoundsJoinWithoutAClick) {
    for (const char *name : {"train_se_00.wav", "track_crossing.wav"}) {
        SCOPED_TRACE(name);
        Samples s = readSamples(kRoot + kSounds + name);
        ASSERT_GT(s.data.size(), 1000u);
        const int first = s.data.front(), last = s.data.back();
        EXPECT_LT(std::abs(first), 1000);
        EXPECT_LT(std::abs(last), 1000);
        long sumSteps = 0;
        // The loop starts at 1 because each step looks back at the sample before it, giving size -
        // 1 steps for the mean below.
        for (size_t i = 1; i < s.data.size(); ++i) sumSteps += std::abs(s.data[i] - s.data[i - 1]);
        const double meanStep = static_cast<double>(sumSteps) / (s.data.size() - 1);
        // The floor of 200 keeps quiet sounds from being judged too strictly: a mean step of 50
        // would allow just 100, while a mean of 300 allows 600.
        EXPECT_LE(std::abs(first - last), std::max(2.0 * meanStep, 200.0));
    }
}

// ---------------------------------------------------------------- models

xmlNode *child(xmlNode *node, const char *name) {
    // Looks at direct children only and returns the first element of that name, or null. A null
    // node is accepted, so lookups can be chained without a check in between.
    for (xmlNode *c = node ? node->children : nullptr; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char *>(c->name), name) == 0) return c;
    return nullptr;
}

// Collects matching elements at any depth, in document order, without the node itself. The search
// also goes on below a match, and a null node gives an empty list.
std::vector<xmlNode *> descendants(xmlNode *node, const char *name) {
    std::vector<xmlNode *> out;
    for (xmlNode *c = node ? node->children : nullptr; c; c = c->next) {
        if (c->type != XML_ELEMENT_NODE) continue;
        if (std::strcmp(reinterpret_cast<const char *>(c->name), name) == 0) out.push_back(c);
        std::vector<xmlNode *> more = descendants(c, name);
        out.insert(out.end(), more.begin(), more.end());
    }
    return out;
}

// A missing attribute reads as an empty string, the same as an empty one. libxml2 hands out a copy
// of the value, which has to be freed with xmlFree once it is in the std::string.
std::string attr(xmlNode *node, const char *name) {
    xmlChar *v = xmlGetProp(node, reinterpret_cast<const xmlChar *>(name));
    std::string s = v ? reinterpret_cast<const char *>(v) : "";
    xmlFree(v);
    return s;
}

// Gives the text of the node and everything below it. libxml2 returns null for a null node, which
// becomes an empty string here, so text(child(...)) works when the child is missing.
std::string text(xmlNode *node) {
    xmlChar *v = xmlNodeGetContent(node);
    std::string s = v ? reinterpret_cast<const char *>(v) : "";
    xmlFree(v);
    return s;
}

// Reads numbers separated by whitespace and stops at the first token that is not a T. Bad text
// therefore shows up as a list that is too short, which the callers' length checks notice.
template <typename T> std::vector<T> numbers(xmlNode *node) {
    std::vector<T> out;
    std::istringstream in(text(node));
    T v;
    while (in >> v) out.push_back(v);
    return out;
}

// An axis-aligned box grown point by point. It starts inside out so that the first point sets both
// ends; a box that never got a point has a negative size and fails the tests that ask for a
// positive one.
struct Bounds {
    float lo[3] = {1e30f, 1e30f, 1e30f};
    float hi[3] = {-1e30f, -1e30f, -1e30f};
    float size(int axis) const { return hi[axis] - lo[axis]; }
    float centre(int axis) const { return (hi[axis] + lo[axis]) / 2; }
};

// What one model file holds, read with libxml2 alone (no network, no DTD, no
// entities), and the faults found on the way.
struct DaeCheck {
    // Empty means that the model passed. The other fields are filled from the triangle groups that
    // could be read, so they may be partial when there are faults.
    std::vector<std::string> faults;
    // Taken from the raw mesh positions: transforms on scene nodes are not applied.
    Bounds bounds;
    int triangles = 0;
    // Every triangle's corners in the model's own space, with its material.
    struct Face {
        std::string material;
        // First index the corner, second the axis (x, y, z).
        float corner[3][3];
    };
    std::vector<Face> faces;
};

// Checks a model in the order its references need: sources first, then the vertices elements that
// point to them, then the triangles that use both, and the pictures last. A fault is noted and the
// work goes on where it can, so one run may report several. A triangle group that cannot be read
// adds no bounds, faces or count.
DaeCheck checkDae(const std::string &path) {
    DaeCheck r;
    auto fault = [&](const std::string &what) { r.faults.push_back(what); };
    // Parser messages are silenced because broken files are read on purpose in
    // CheckerFindsBrokenModels; a null document carries the news instead.
    xmlDoc *doc = xmlReadFile(path.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc) {
        fault("not well-formed XML");
        return r;
    }
    xmlNode *root = xmlDocGetRootElement(doc);
    // The null test has to come first, as the name is read next. The function carries on after
    // this fault, since descendants accepts a null root.
    if (!root || std::strcmp(reinterpret_cast<const char *>(root->name), "COLLADA") != 0 ||
        attr(root, "version") != "1.4.1")
        fault("root is not COLLADA 1.4.1");

    // sources by id: float count and stride
    std::map<std::string, std::pair<size_t, long>> sources;
    std::map<std::string, std::vector<float>> sourceValues;
    // Only sources directly under a mesh are taken. Those in other places, such as animations or
    // skins, may hold names or matrices and need not follow these rules.
    std::vector<xmlNode *> meshSources;
    for (xmlNode *mesh : descendants(root, "mesh"))
        for (xmlNode *c = mesh->children; c; c = c->next)
            if (c->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char *>(c->name), "source") == 0)
                meshSources.push_back(c);
    for (xmlNode *src : meshSources) {
        xmlNode *arr = descendants(src, "float_array").empty() ? nullptr : descendants(src, "float_array")[0];
        std::vector<xmlNode *> acc = descendants(src, "accessor");
        if (!arr || acc.empty()) {
            fault("source without float array or accessor: " + attr(src, "id"));
            continue;
        }
        std::vector<float> v = numbers<float>(arr);
        // A missing stride reads as 0, which later gives the source no items and makes each index
        // into it out of range.
        long stride = std::atol(attr(acc[0], "stride").c_str());
        for (float f : v)
            if (!std::isfinite(f)) fault("non-finite number in " + attr(src, "id"));
        // The size has to be stored before the next line moves the values out of v.
        sources[attr(src, "id")] = {v.size(), stride};
        sourceValues[attr(src, "id")] = std::move(v);
    }
    // COLLADA reaches positions in two hops: a triangle's VERTEX input names a vertices element,
    // whose POSITION input names the source. This map holds the second hop. References are written
    // "#id", and substr(1) drops the '#'.
    std::map<std::string, std::string> verticesToSource;
    for (xmlNode *vtx : descendants(root, "vertices"))
        for (xmlNode *in : descendants(vtx, "input"))
            if (attr(in, "semantic") == "POSITION") verticesToSource[attr(vtx, "id")] = attr(in, "source").substr(1);

    // The rest of the check understands triangles alone, so geometry in another primitive is
    // reported here instead of being silently left out.
    for (const char *other : {"polylist", "polygons", "lines", "linestrips", "tristrips", "trifans"})
        if (!descendants(root, other).empty()) fault(std::string("holds ") + other);

    std::set<std::string> materials;
    for (xmlNode *m : descendants(root, "material")) materials.insert(attr(m, "id"));

    std::vector<xmlNode *> tris = descendants(root, "triangles");
    if (tris.empty()) fault("no triangles");
    for (xmlNode *t : tris) {
        long count = std::atol(attr(t, "count").c_str());
        // The material attribute has to equal the id of a material element in the same file;
        // bindings made in the scene are not consulted.
        if (!materials.count(attr(t, "material"))) fault("triangles name an unknown material: " + attr(t, "material"));
        std::map<std::string, std::pair<long, std::string>> inputs; // semantic -> offset, source id
        long stride = 0;
        for (xmlNode *in : descendants(t, "input")) {
            std::string source = attr(in, "source").substr(1);
            // Replaces a vertices id by the id of its position source, so that all inputs can be
            // looked up in the same two maps.
            if (verticesToSource.count(source)) source = verticesToSource[source];
            long offset = std::atol(attr(in, "offset").c_str());
            inputs[attr(in, "semantic")] = {offset, source};
            // Indexes for the inputs are interleaved, and one corner takes as many numbers as the
            // highest offset plus one: offsets 0, 1 and 2 give a stride of 3. Inputs that share an
            // offset share the index.
            stride = std::max(stride, offset + 1);
        }
        bool complete = true;
        for (const char *needed : {"VERTEX", "NORMAL", "TEXCOORD"})
            if (!inputs.count(needed) || !sources.count(inputs[needed].second)) {
                fault(std::string("triangles without ") + needed);
                complete = false;
            }
        // The lookups below rely on these three inputs and their sources being present.
        if (!complete) continue;
        // Does not stop the group, because texture coordinates play no part in the bounds or
        // faces.
        if (sources[inputs["TEXCOORD"].second].second != 2) fault("texture coordinates are not (s, t) pairs");
        std::vector<long> p = numbers<long>(child(t, "p"));
        // Each triangle has three corners of stride numbers: 12 triangles with a stride of 3 need
        // 108. The loops below depend on this to find whole triangles in the list.
        if (static_cast<long>(p.size()) != count * 3 * stride) {
            fault("index list does not match the triangle count");
            continue;
        }
        bool inRange = true;
        for (const auto &[semantic, in] : inputs) {
            const auto &[floats, srcStride] = sources[in.second];
            // Converts floats to addressable items: 24 floats with a stride of 3 are 8 items, so
            // indexes 0 to 7 are valid.
            long items = srcStride > 0 ? static_cast<long>(floats) / srcStride : 0;
            // Starting at the input's offset and moving by the stride visits this input's indexes
            // and no others. Beyond the source's own size, an index may not exceed 32767, the
            // largest signed 16-bit value.
            for (size_t k = in.first; k < p.size(); k += stride)
                if (p[k] < 0 || p[k] >= items || p[k] > 32767) {
                    fault("index out of range for " + semantic);
                    inRange = false;
                    break;
                }
        }
        // Has to come before the positions are touched: the code below multiplies indexes by 3 and
        // reads the array without a range check.
        if (!inRange || sources[inputs["VERTEX"].second].second != 3) {
            fault("positions are unusable");
            continue;
        }
        const std::vector<float> &pos = sourceValues[inputs["VERTEX"].second];
        for (size_t k = inputs["VERTEX"].first; k < p.size(); k += stride)
            for (int a = 0; a < 3; ++a) {
                // Positions are packed as x, y, z, so index 5 on axis 1 reads pos[16].
                float v = pos[p[k] * 3 + a];
                r.bounds.lo[a] = std::min(r.bounds.lo[a], v);
                r.bounds.hi[a] = std::max(r.bounds.hi[a], v);
            }
        // Moves one triangle at a time. With a stride of 3 and VERTEX at offset 0, k is 0, 9, 18
        // and so on, and the first triangle's corners are at p[0], p[3] and p[6].
        for (size_t k = inputs["VERTEX"].first; k + 2 * stride < p.size(); k += 3 * stride) {
            DaeCheck::Face face{attr(t, "material"), {}};
            for (int c = 0; c < 3; ++c)
                for (int a = 0; a < 3; ++a) face.corner[c][a] = pos[p[k + c * stride] * 3 + a];
            r.faces.push_back(face);
        }
        // The declared count can be trusted to match the faces added, since the length check above
        // has passed.
        r.triangles += count;
    }

    // Pictures are plain relative names inside the model's own folder.
    const fs::path folder = fs::path(path).parent_path();
    for (xmlNode *img : descendants(root, "image")) {
        // An image without an init_from gives an empty name and is reported by the first branch.
        // That branch also keeps absolute paths, parent folders and anything with a scheme or
        // drive letter from reaching the file lookup.
        std::string file = text(child(img, "init_from"));
        if (file.empty() || file[0] == '/' || file.find("..") != std::string::npos ||
            file.find(':') != std::string::npos)
            fault("picture path leaves the model's folder: " + file);
        else if (!fs::is_regular_file(folder / file))
            fault("picture missing: " + file);
    }
    // The nodes belong to the document, so nothing may use them after this. The result holds
    // copies of strings and numbers and outlives it.
    xmlFreeDoc(doc);
    return r;
}

TEST(ResourceModels, EveryModelIsTrianglesWithNormalsAndTextureCoordinates) {
    std::vector<std::string> models = filesEndingWith(".dae");
    // Guards against a wrong folder or an emptied one, where the loop would pass without checking
    // anything.
    ASSERT_GE(models.size(), 40u);
    for (const std::string &path : models) {
        SCOPED_TRACE(path);
        DaeCheck r = checkDae(path);
        // Each fault becomes a failure of its own, and the loop continues with the next model.
        for (const std::string &f : r.faults) ADD_FAILURE() << f;
        EXPECT_GT(r.triangles, 0);
        // A model that is flat along an axis fails, and so does one without usable triangles,
        // whose box is still inside out.
        for (int a = 0; a < 3; ++a) EXPECT_GT(r.bounds.size(a), 0.0f) << "axis " << a;
    }
}

// Tests the checker itself: damaged copies of a good model must give faults, and the undamaged
// file must give none. Without it, a checker that had stopped finding anything would let the other
// model tests pass.
TEST(ResourceModels, CheckerFindsBrokenModels) {
    const std::string good = kRoot + kStructure + "model/cube_02.dae";
    std::ifstream in(good);
    std::stringstream all;
    all << in.rdbuf();
    const std::string text = all.str();
    auto replaced = [&](const std::string &from, const std::string &to) {
        std::string t = text;
        size_t at = t.find(from);
        // If the text to replace is gone from the model, the copy would be undamaged and the case
        // meaningless, so that counts as a failure as well.
        EXPECT_NE(at, std::string::npos) << from;
        // Replaces the first occurrence only.
        if (at != std::string::npos) t.replace(at, from.size(), to);
        return t;
    };
    ScratchFolder dir;
    // For the large index, the text from the first "<p>" up to the next space is exchanged, so
    // "<p>0 1 2" would become "<p>40000 1 2": the list keeps its length and only the range check
    // can object. The picture case adds an image whose path climbs out of the folder.
    struct Case {
        const char *what;
        std::string bytes;
    } cases[] = {
        {"cut short", text.substr(0, text.size() / 2)},
        {"polylist", replaced("<triangles ", "<polylist ")},
        {"no normals", replaced("semantic=\"NORMAL\"", "semantic=\"COLOR\"")},
        {"index too big",
         replaced(text.substr(text.find("<p>"), text.find(' ', text.find("<p>")) - text.find("<p>")), "<p>40000")},
        {"picture outside", replaced("</library_effects>", "</library_effects><library_images><image id=\"x\">"
                                                           "<init_from>../../x.png</init_from></image>"
                                                           "</library_images>")},
    };
    for (const Case &c : cases) {
        // The cases share one file name, which works because each copy is read before the next is
        // written.
        EXPECT_FALSE(checkDae(dir.write("broken.dae", c.bytes)).faults.empty()) << c.what;
    }
    EXPECT_TRUE(checkDae(good).faults.empty());
}

// Shapes whose orientation the game relies on.
TEST(ResourceModels, CarsWheelsAndArrowsFaceTheWayTheGameDrawsThem) {
    for (const char *car : {"toy_train_01", "toy_train_02", "steam_tank_01", "steam_tender_01", "steam_saddle_01"}) {
        SCOPED_TRACE(car);
        // Only the bounds are used; faults are left to the test over all models. A file that
        // cannot be read has a negative size and fails the first check.
        Bounds b = checkDae(kRoot + kTrain + "model/" + car + ".dae").bounds;
        EXPECT_GE(b.size(0), 6.0f) << "length along x";
        EXPECT_LE(b.size(0), 8.0f);
        // Keeps the long side on x: a car 7 units long has to be less than 3.5 wide.
        EXPECT_GT(b.size(0), 2 * b.size(2)) << "width along z";
        EXPECT_NEAR(b.centre(0), 0.0f, 0.5f);
        EXPECT_NEAR(b.centre(2), 0.0f, 0.1f);
    }
    for (const char *wheel : {"wheel_driving_01", "wheel_driving_02", "wheel_trailing_01", "wheel_00"}) {
        SCOPED_TRACE(wheel);
        Bounds b = checkDae(kRoot + kTrain + "model/" + wheel + ".dae").bounds;
        // Equal extents in x and y with a thin z mean that the axle runs along z, across a car
        // whose length runs along x.
        EXPECT_NEAR(b.size(0), b.size(1), 0.01f) << "a disc in the x-y plane";
        EXPECT_LT(b.size(2), b.size(0) / 3) << "width along z";
        for (int a = 0; a < 3; ++a) EXPECT_NEAR(b.centre(a), 0.0f, 0.05f) << "centred, axis " << a;
    }
    Bounds arrow = checkDae(kRoot + kTrack + "model/cursor_track_extender_arrow.dae").bounds;
    EXPECT_LT(arrow.size(1), arrow.size(0) / 5) << "flat";
    Bounds pole = checkDae(kRoot + kTrack + "model/track_crossing_01_pole.dae").bounds;
    EXPECT_GT(pole.size(1), 4 * pole.size(0)) << "stands upright on its base";
    // The lowest point is at or below y = 0, so no gap shows between the pole's base and its
    // origin.
    EXPECT_LE(pole.lo[1], 0.0f);
    for (const char *player : {"football_player_02", "football_player_02_keeper", "football_player_02_kick"}) {
        Bounds b = checkDae(kRoot + kModels + player + ".dae").bounds;
        // Feet at y = 0 let a player be placed at ground height without an offset.
        EXPECT_NEAR(b.lo[1], 0.0f, 0.05f) << player << " stands on the ground";
        EXPECT_GT(b.size(1), b.size(0)) << player;
    }
}

// Two faces of different materials that lie in one plane, wound to face the
// same way and covering the same place, fight in the depth buffer: the
// picture shows stripes of both. Faces are taken as the GL culls them, by
// their winding; those that look up (roofs, tops, floors), as the game's
// camera sees them from above, are compared where one of them is large
// enough to show (the tops of a window's bars, hidden in its frame, are not).
std::string facesFightingIn(const DaeCheck &model) {
    constexpr double kLargeFace = 1.0; // square model units
    using V = std::array<double, 3>;
    // Small vector helpers in double, so that the tight tolerances below are not lost to float
    // rounding.
    auto sub = [](V a, V b) { return V{a[0] - b[0], a[1] - b[1], a[2] - b[2]}; };
    auto dot = [](V a, V b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
    auto cross = [](V a, V b) { return V{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]}; };
    struct Plane {
        V corner[3], normal, centre;
        double offset, area;
    };
    std::vector<Plane> planes;
    for (const DaeCheck::Face &f : model.faces) {
        Plane p{};
        for (int c = 0; c < 3; ++c) p.corner[c] = {f.corner[c][0], f.corner[c][1], f.corner[c][2]};
        // The order of the corners decides which way the normal points. Two triangles on the same
        // spot but wound in opposite ways get opposite normals and are not taken as a pair.
        V n = cross(sub(p.corner[1], p.corner[0]), sub(p.corner[2], p.corner[0]));
        const double length = std::sqrt(dot(n, n));
        if (length < 1e-9) continue;
        p.normal = {n[0] / length, n[1] / length, n[2] / length};
        // The plane's signed distance from the origin along its normal. Two faces with the same
        // normal lie in one plane when their offsets agree.
        p.offset = dot(p.normal, p.corner[0]);
        // The cross product's length is twice the triangle's area. A right triangle with legs 2
        // and 1 gives length 2 and area 1.0, just enough to count as large.
        p.area = 0.5 * length;
        // The mean of the corners always lies inside the triangle, which makes it a good point to
        // test against another one.
        for (int a = 0; a < 3; ++a) p.centre[a] = (p.corner[0][a] + p.corner[1][a] + p.corner[2][a]) / 3.0;
        planes.push_back(p);
    }
    // Whether a point of the plane lies inside the triangle, clear of its edges.
    auto inside = [&](const Plane &t, V point) {
        for (int e = 0; e < 3; ++e) {
            const V edge = sub(t.corner[(e + 1) % 3], t.corner[e]);
            // Normal cross edge points into the triangle, because the normal comes from the same
            // winding. Its length equals the edge's, so comparing with 1e-4 times that length asks
            // for a distance of at least 1e-4 from the edge, and triangles that merely share an
            // edge do not count as overlapping.
            const V side = cross(t.normal, edge);
            if (dot(side, sub(point, t.corner[e])) < 1e-4 * std::sqrt(dot(edge, edge))) return false;
        }
        return true;
    };
    for (size_t i = 0; i < planes.size(); ++i) {
        // Starting at i + 1 looks at each pair once and never compares a face with itself.
        for (size_t j = i + 1; j < planes.size(); ++j) {
            const Plane &a = planes[i], &b = planes[j];
            // A normal with y of at least 0.5 is within 60 degrees of straight up. Testing a alone
            // is enough, since a dot product of 0.9999 holds b's normal to within about 0.8
            // degrees of it.
            if (a.normal[1] < 0.5 || std::max(a.area, b.area) < kLargeFace || model.faces[i].material == model.faces[j].material || dot(a.normal, b.normal) < 0.9999 ||
                std::fabs(a.offset - b.offset) > 1e-4) {
                continue;
            }
            // Both directions are needed: the centre of a small face can lie inside a large one
            // while the large face's centre is outside the small one.
            if (inside(b, a.centre) || inside(a, b.centre)) {
                return model.faces[i].material + " and " + model.faces[j].material + " by (" +
                       std::to_string(a.centre[0]) + ", " + std::to_string(a.centre[1]) + ", " +
                       std::to_string(a.centre[2]) + ")";
            }
        }
    }
    return "";
}

// A model that cannot be parsed has no faces and passes here;
// EveryModelIsTrianglesWithNormalsAndTextureCoordinates is the test that reports it.
TEST(ResourceModels, NoTwoFacesFightForOnePlace) {
    std::vector<std::string> models = filesEndingWith(".dae");
    ASSERT_GE(models.size(), 40u);
    for (const std::string &path : models) {
        const DaeCheck model = checkDae(path);
        EXPECT_EQ("", facesFightingIn(model)) << path;
    }
}

TEST(ResourceModels, EmissionTestHasAGlowingMaterialAndOnePointLight) {
    xmlDoc *doc = xmlReadFile((kRoot + kStructure + "model/emmision_test.dae").c_str(), nullptr, XML_PARSE_NONET);
    ASSERT_NE(doc, nullptr);
    xmlNode *root = xmlDocGetRootElement(doc);
    bool glowing = false;
    for (xmlNode *e : descendants(root, "emission")) {
        // An emission given by a texture has no color child; the list is then empty and the size
        // test below passes over it.
        std::vector<float> c = numbers<float>(child(e, "color"));
        // Adds red, green and blue and ignores alpha, so an opaque black emission does not count.
        // A colour of 0.9, 0.8, 0.3 sums to 2.0 and glows, while 0.2 in each channel gives 0.6 and
        // does not.
        glowing = glowing || (c.size() >= 3 && c[0] + c[1] + c[2] > 1.0f);
    }
    EXPECT_TRUE(glowing);
    EXPECT_EQ(descendants(root, "point").size(), 1u);
    // Defining a light does not place it in the scene, so the definition and its instance are
    // counted separately.
    EXPECT_EQ(descendants(root, "instance_light").size(), 1u);
    // Reached even when a check above fails, because the EXPECT macros do not leave the function.
    xmlFreeDoc(doc);
}

} // namespace
