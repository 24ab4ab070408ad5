// Edits that finish on later frames (terrain strokes and their read-back,
// presets, texture steps, bridges, tunnels, wheel scaling) driven through the
// facade as the shell drives it, queued and run by frames: each is one undo
// step holding its finished state, and what stands on the terrain follows it.
#include "game/GameFacadeFixture.h"
#include "game/TerrainTestUtil.h"

#include "game/base/GameAppItemPlacement.h"
#include "game/structures/GameAppBlockNode.h"
#include "game/structures/GameAppCharacterNode.h"
#include "game/structures/GameAppStructureNode.h"
#include "game/terrain/GameAppTerrainNode.h"
#include "game/terrain/GameAppTextureNode.h"
#include "game/track/GameAppSwitchNode.h"
#include "game/track/GameAppTrackNode.h"
#include "game/trains/GameAppTrainNode.h"
#include "game/terrain/GameAppVTFTerrainNode.h"

#include "core/CFileUtil.h"
#include "core/CMisc.h"
#include "core/PngImageUtil.h"
#include "geometry/CGLESGeometryPath.h"
#include "railway/BPRailwayPathPipe.h"
#include "railway/BPRailwayTrack.h"
#include "railway/BPRailwayTrackBandingBand.h"
#include "railway/BPRailwayTrackSwitch.h"
#include "railway/BPRailwayTrain.h"
#include "support/ScratchFolder.h"
#include "support/TestPicture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// Allocations through operator new, counted per thread for the test that
// checks a drag step makes none. The sanitizers bring their own operator new:
// under them nothing is counted.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TINPLATE_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TINPLATE_TEST_SANITIZED 1
#endif
#endif

namespace allocationcount {
#ifdef TINPLATE_TEST_SANITIZED
constexpr bool kCounting = false;
inline uint64_t onThisThread() { return 0; }
#else
constexpr bool kCounting = true;
inline thread_local uint64_t tCount = 0;
inline uint64_t onThisThread() { return tCount; }
#endif
} // namespace allocationcount

#ifndef TINPLATE_TEST_SANITIZED
void *operator new(std::size_t size) {
    allocationcount::tCount++;
    if (void *p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
#endif

namespace terrain_edits_gl_test {

using namespace gamefacadetest;

namespace {

// The "VTrn" section of a layout's bytes (empty when it has none).
std::string vtfSectionOf(const std::string &layout) { return sectionOf(layout, "VTrn"); }

// Equal bytes, or where they first differ.
::testing::AssertionResult sameBytes(const std::string &a, const std::string &b) {
    if (a == b) {
        return ::testing::AssertionSuccess();
    }
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) {
        i++;
    }
    std::string near;
    for (size_t k = i < 16 ? 0 : i - 16; k < i + 32 && k < a.size() && k < b.size(); k++) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%02x/%02x ", (unsigned char)a[k], (unsigned char)b[k]);
        near += hex;
    }
    return ::testing::AssertionFailure() << "sizes " << a.size() << " and " << b.size() << ", first difference at "
                                         << i << ": " << near;
}

class TerrainEdits : public GameFacadeTest {
protected:
    void SetUp() override {
        GameFacadeTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        // No wheel gesture of an earlier test waits for its step.
        GameAppIF::appNoteWheelScale(nullptr, 0.0f);
        startRenderer();
        ASSERT_NE(terrain(), nullptr);
        // A fresh layout in edit mode, with nothing falling while a test looks.
        ASSERT_TRUE(GameAppIF::appNewDocument(true));
        ASSERT_TRUE(GameAppIF::appSetEditMode(true, true));
        renderer()->setRenderFlag(GLES2RenderFlag::kPhysics, false);
        renderer()->setAutoRotate(false);
        settle();
        ASSERT_TRUE(terrain()->isSetUp());
        ASSERT_TRUE(document()->isUndoEnabled());
        ASSERT_FALSE(document()->isSnapshotDue());
    }

    void TearDown() override {
        if (GameAppVTFTerrainNode *t = terrain()) {
            t->clearEditQueue();
            t->clearHeight(true, false);
            t->setDefaultLayerTextures();
            t->setEditMode(0);
        }
        if (renderer() != nullptr) {
            renderer()->setRenderFlag(GLES2RenderFlag::kPhysics, true);
            renderer()->setSelectedNode(nullptr);
        }
        GLES2Node::deselectAll();
        if (world() != nullptr) {
            GameAppIF::WorldLock lock;
            world()->deleteAllNodes();
        }
        GameFacadeTest::TearDown();
    }

    static GameAppVTFTerrainNode *terrain() {
        return dynamic_cast<GameAppVTFTerrainNode *>(world()->getTerrainNode());
    }

    // Frames until no node waits and the new layout's follow-up ran.
    void settle() {
        frames(6);
        for (int i = 0; i < 200 && (!GLES2Node::isPendingSetupListEmpty() || document()->isSnapshotDue()); i++) {
            frames(1);
        }
    }
    // Frames as the shell runs them: update, then draw (picking looks at
    // what the last frame drew).
    void frames(int count) {
        for (int i = 0; i < count; i++) {
            frameAfter(0.05, _drawFrames);
        }
    }
    // Whether frames() draws: a test that reads no picture and picks
    // nothing on some frames may leave them undrawn.
    bool _drawFrames = true;

    static std::string layout() {
        std::string bytes;
        GameAppIF::WorldLock lock;
        EXPECT_TRUE(document()->archiveWorld(world(), bytes));
        return bytes;
    }
    static std::string snapshotBytes(int index) {
        std::string bytes;
        CFileUtil::ReadFileToString(document()->getSnapshotPaths()[(size_t)index].c_str(), bytes);
        return bytes;
    }
    static int trainCount() { return (int)BPRailwayTrain::getTrainList().size(); }

    // A press at the view's centre dragged a few pixels and released, as the
    // pointer events of the shell's 3D view arrive.
    void stroke() { stroke(_viewWidth * 0.5f, _viewHeight * 0.5f); }
    void stroke(float x, float y) {
        const GLKVector2 size = GLKVector2Make((float)_viewWidth, (float)_viewHeight);
        GameAppIF::appMouseDown(size, {GLKVector2Make(x, y)});
        frames(1);
        for (int i = 1; i <= 4; i++) {
            GameAppIF::appMouseDragged(size, {GLKVector2Make(x + (float)(i % 2) * 3.0f, y)});
            frames(1);
        }
        GameAppIF::appMouseUp(size, {GLKVector2Make(x + 3.0f, y)});
    }

    // A locomotive placed (one step after base), then the terrain tab's
    // Bump tool chosen; the layout with the locomotive into placed.
    void placeLocomotiveThenChooseBump(int base, std::string &placed) {
        ASSERT_TRUE(GameAppIF::appAddTrainItem(0));
        frames(3);
        ASSERT_EQ(trainCount(), 1);
        ASSERT_EQ(document()->getSnapshotIndex(), base + 1) << "the locomotive's step";
        placed = layout();
        GameAppIF::appSetEditTab(GameAppEditTab::kTerrain, true);
        frames(2);
        GameAppIF::appSetEditTerrainMode(2); // Bump
        frames(2);
        ASSERT_EQ(terrain()->getEditMode(), 2);
    }

    // A locomotive placed, then a finished Bump stroke: two steps after base.
    void strokeAfterALocomotive(int base) {
        std::string placed;
        ASSERT_NO_FATAL_FAILURE(placeLocomotiveThenChooseBump(base, placed));
        stroke();
        settle();
        ASSERT_EQ(document()->getSnapshotIndex(), base + 2);
    }

    // A picture looking at a point from an offset above it, drawn as a frame
    // of the game draws it.
    void writePictureFrom(GLKVector3 offset, GLKVector3 point, const char *name) {
        writePictureLooking(GLKVector3Add(point, offset), GLKVector3Normalize(GLKVector3Negate(offset)), name);
    }

    static float heightAt(GLKVector3 point) {
        float h = -100.0f;
        GameAppIF::WorldLock lock;
        terrain()->getHeightAt(&h, point.x, point.z);
        return h;
    }

    ScratchFolder _scratch;
};

using TerrainUndo = TerrainEdits;

} // namespace

// Place a locomotive, paint one Bump stroke on the terrain tab, undo, redo:
// the stroke is one step whose snapshot holds the painted heights.
TEST_F(TerrainUndo, PlaceStrokeUndoRedo) {
    const int base = document()->getSnapshotIndex();
    std::string placed;
    ASSERT_NO_FATAL_FAILURE(placeLocomotiveThenChooseBump(base, placed));
    stroke();
    frames(4);
    ASSERT_EQ(renderer()->getSelectedNode(), terrain()) << "the press picked the terrain";
    const GLKVector3 brush = terrain()->getEditPoint();
    EXPECT_GT(heightAt(brush), 0.5f) << "a hill under the stroke";
    ASSERT_EQ(document()->getSnapshotIndex(), base + 2) << "the stroke is one step";
    const std::string stroked = layout();
    ASSERT_FALSE(vtfSectionOf(stroked).empty());
    EXPECT_FALSE(sameBytes(vtfSectionOf(stroked), vtfSectionOf(placed)));
    EXPECT_TRUE(sameBytes(vtfSectionOf(snapshotBytes(base + 2)), vtfSectionOf(stroked))) << "the snapshot holds the hill";

    ASSERT_TRUE(GameAppIF::appUndo());
    frames(4);
    EXPECT_EQ(document()->getSnapshotIndex(), base + 1);
    EXPECT_EQ(trainCount(), 1) << "the locomotive placed before the stroke stays";
    EXPECT_TRUE(sameBytes(vtfSectionOf(layout()), vtfSectionOf(placed))) << "the heights before the stroke";
    EXPECT_FLOAT_EQ(heightAt(brush), 0.0f) << "flat ground again";

    ASSERT_TRUE(GameAppIF::appRedo());
    frames(4);
    EXPECT_EQ(document()->getSnapshotIndex(), base + 2);
    EXPECT_EQ(trainCount(), 1);
    EXPECT_TRUE(sameBytes(vtfSectionOf(layout()), vtfSectionOf(stroked))) << "the stroke byte for byte";
}

// On the station sample, a Bump stroke by the coaches, then undo and redo in
// turn: every undo draws the same picture, and every redo, since each reopens
// the same snapshot; nothing of the layout before a reopen is drawn over the
// one it holds.
class TerrainUndoPicture : public TerrainEdits {
protected:
    static constexpr int kSide = 400;
    void SetUp() override {
        _viewWidth = kSide;
        _viewHeight = kSide;
        TerrainEdits::SetUp();
    }
};

TEST_F(TerrainUndoPicture, StationPictureComesBackAfterStrokeUndoRedo) {
    const std::string sample = Platform::ResourceFolder() + "/sample/sample_data/station_01.tpe";
    ASSERT_TRUE(GameAppIF::appOpenDocument(sample.c_str(), true));
    settle();
    renderer()->setRenderFlag(GLES2RenderFlag::kPhysics, false);
    renderer()->setAutoRotate(false);
    // The preference defaults, with nothing falling while the test looks.
    const bool flags[11] = {true, false, false, true, false, true, true, false, true, false, false};
    GameAppIF::appSetRenderFlags(flags, 11);
    settle();
    auto picture = [this](const char *name) {
        frames(2);
        SquarePicture<kSide> shot;
        _target->bind();
        shot.rgba = readPixels(0, 0, kSide, kSide);
        // The frame counter's row at the top says how fast the frames ran.
        std::fill(shot.rgba.end() - (std::ptrdiff_t)kSide * 4 * 40, shot.rgba.end(), (uint8_t)0);
        WriteTestPicture(std::string("TerrainUndo_station_") + name + ".png", shot.rgba, kSide, kSide);
        return shot;
    };
    picture("opened");
    GameAppIF::appSetEditTab(GameAppEditTab::kTerrain, true);
    frames(2);
    GameAppIF::appSetEditTerrainMode(2); // Bump
    settle();
    const int base = document()->getSnapshotIndex();
    // Just below the coaches standing by the station.
    stroke(220.0f, 175.0f);
    settle();
    ASSERT_EQ(document()->getSnapshotIndex(), base + 1) << "the stroke is one step";
    picture("stroked");
    struct Step {
        const char *name;
        bool undo;
    };
    const Step steps[] = {{"undo1", true}, {"redo1", false}, {"undo2", true},
                          {"redo2", false}, {"undo3", true}, {"redo3", false}};
    SquarePicture<kSide> firstUndo, firstRedo;
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        ASSERT_TRUE(step.undo ? GameAppIF::appUndo() : GameAppIF::appRedo());
        settle();
        ASSERT_EQ(document()->getSnapshotIndex(), step.undo ? base : base + 1);
        SquarePicture<kSide> shot = picture(step.name);
        SquarePicture<kSide> &first = step.undo ? firstUndo : firstRedo;
        if (first.rgba.empty()) {
            first = std::move(shot);
        } else {
            EXPECT_EQ(shot.differingCount(first), 0) << "the first " << (step.undo ? "undo" : "redo") << "'s picture";
        }
    }
}

// Ctrl+Z pressed with the release of the stroke, its undo due in the same
// frame as the release, before the heights are read back: the undo waits for
// the stroke's step and takes back exactly the stroke; redo brings it back.
TEST_F(TerrainUndo, UndoQueuedBeforeTheReadBackWaitsForTheStroke) {
    const int base = document()->getSnapshotIndex();
    std::string placed;
    ASSERT_NO_FATAL_FAILURE(placeLocomotiveThenChooseBump(base, placed));
    stroke();
    const GLKVector3 brush = terrain()->getEditPoint();
    ASSERT_TRUE(GameAppIF::appUndo());
    // One frame late enough for the release and the undo both.
    frameAfter(0.2, true);
    EXPECT_EQ(trainCount(), 1) << "the locomotive stays while the stroke finishes";
    settle();
    EXPECT_EQ(document()->getSnapshotIndex(), base + 1) << "back to the locomotive's step";
    EXPECT_EQ(trainCount(), 1) << "the locomotive placed before the stroke stays";
    EXPECT_TRUE(sameBytes(vtfSectionOf(layout()), vtfSectionOf(placed))) << "the heights before the stroke";

    ASSERT_TRUE(GameAppIF::appRedo());
    settle();
    EXPECT_EQ(document()->getSnapshotIndex(), base + 2);
    EXPECT_EQ(trainCount(), 1);
    EXPECT_GT(heightAt(brush), 0.5f) << "the stroke's hill again";
}

// Every edit that finishes on later frames: its one step holds the finished
// edit, undo right after it gives the layout before it byte for byte, and
// redo the layout after it.
TEST_F(TerrainUndo, EachAsynchronousEditIsOneStep) {
    struct Case {
        const char *name;
        std::function<bool()> prepare; // a step before the edit, or null
        std::function<bool()> edit;
    };
    auto addTrack = [] { return GameAppIF::appAddTrackItem(0); };
    auto addHouse = [] { return GameAppIF::appAddStructureItem(0); };
    // The terrain button selects the terrain first, then steps its height map.
    auto terrainButton = [] { return !GameAppIF::appAddTerrainItem(); };
    const Case cases[] = {
        {"terrain preset", nullptr, [] { return GameAppIF::appChangeGroundTexture(nullptr); }},
        {"terrain texture step", nullptr, [] { return GameAppIF::appChangeEditTerrainTexture(1); }},
        {"water texture step", nullptr, [] { return GameAppIF::appChangeEditTerrainTexture(3); }},
        {"sky", nullptr, [] { return GameAppIF::appChangeSkyboxTexture(); }},
        {"next height map", terrainButton, terrainButton},
        {"bridge", addTrack, [] { return GameAppIF::appAddBridge(); }},
        {"tunnel", addTrack, [] { return GameAppIF::appAddTunnel(); }},
        {"wheel scaling", addHouse, [] { return GameAppIF::appScaleSelectedNode(0.25f); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the game's values of a new process.
        FreshGameValues freshValues;
        ASSERT_TRUE(GameAppIF::appNewDocument(true));
        settle();
        if (c.prepare) {
            ASSERT_TRUE(c.prepare());
            settle();
        }
        const int index = document()->getSnapshotIndex();
        const std::string before = layout();
        ASSERT_TRUE(c.edit());
        // The wheel's step is taken half a second after its last turn.
        for (int i = 0; i < 40 && document()->getSnapshotIndex() == index; i++) {
            frames(1);
        }
        settle();
        const std::string after = layout();
        ASSERT_FALSE(sameBytes(after, before)) << "the edit changed the layout";
        ASSERT_EQ(document()->getSnapshotIndex(), index + 1) << "one step";
        EXPECT_TRUE(sameBytes(snapshotBytes(index + 1), after)) << "its snapshot holds the finished edit";

        ASSERT_TRUE(GameAppIF::appUndo());
        settle();
        EXPECT_TRUE(sameBytes(layout(), before)) << "undo: the layout before the edit";
        ASSERT_TRUE(GameAppIF::appRedo());
        settle();
        EXPECT_TRUE(sameBytes(layout(), after)) << "redo: the layout after it";
    }
}

// A terrain preset and a tunnel on flat ground come back from a saved
// layout as they were saved, and the tunnel stays when the tunnels are
// fitted to the terrain again (as after any terrain edit).
TEST_F(TerrainUndo, PresetAndFlatTunnelComeBackFromTheFile) {
    ASSERT_TRUE(GameAppIF::appAddTrackItem(0));
    settle();
    ASSERT_TRUE(GameAppIF::appAddTunnel());
    ASSERT_TRUE(GameAppIF::appChangeGroundTexture(nullptr));
    settle();
    const int preset = GameAppTerrainNode::getPresetIndex();
    const std::string saved = layout();
    const std::string path = _scratch.path() + "/preset_tunnel.tpe";
    ASSERT_TRUE(document()->saveDocument(path.c_str()));

    ASSERT_TRUE(GameAppIF::appNewDocument(true));
    settle();
    // The layout opens in a game that starts as a new process does.
    FreshGameValues freshValues;
    ASSERT_TRUE(GameAppIF::appOpenDocument(path.c_str(), true));
    settle();
    GameAppTrackNode::fitAllTunnelsToTerrain();
    ASSERT_EQ(BPRailwayTrack::getTrackList().size(), 1u);
    auto *piece = dynamic_cast<GameAppTrackNode *>(BPRailwayTrack::getTrackList().front());
    ASSERT_NE(piece, nullptr);
    struct Seen {
        const char *name;
        bool holds;
    };
    const Seen seen[] = {
        {"the layout's bytes", static_cast<bool>(sameBytes(layout(), saved))},
        {"the terrain's preset", terrain()->getLayerPreset() == preset},
        {"the next step follows the preset", GameAppTerrainNode::getPresetIndex() == preset},
        {"the tunnel after a fit", piece->getTunnelType() == 1 && piece->hasTunnels()},
    };
    for (const Seen &c : seen) EXPECT_TRUE(c.holds) << c.name;
}

// A layer stepped after a preset keeps its own file through redo and a
// reopened layout, and the preset's other layers stay as they were laid.
TEST_F(TerrainUndo, ALayerSteppedOverAPresetComesBack) {
    ASSERT_TRUE(GameAppIF::appChangeGroundTexture(nullptr));
    settle();
    ASSERT_TRUE(GameAppIF::appChangeEditTerrainTexture(1));
    settle();
    const std::string after = layout();
    auto layers = [] {
        std::vector<std::string> files(3);
        for (int i = 0; i < 3; i++) terrain()->getLayerTextureFile(i, files[(size_t)i]);
        return files;
    };
    const std::vector<std::string> stepped = layers();
    const std::string path = _scratch.path() + "/preset_step.tpe";
    ASSERT_TRUE(document()->saveDocument(path.c_str()));

    ASSERT_TRUE(GameAppIF::appUndo());
    settle();
    ASSERT_TRUE(GameAppIF::appRedo());
    settle();
    const std::string redone = layout();
    const std::vector<std::string> redoneLayers = layers();
    ASSERT_TRUE(GameAppIF::appNewDocument(true));
    settle();
    // The layout opens in a game that starts as a new process does.
    FreshGameValues freshValues;
    ASSERT_TRUE(GameAppIF::appOpenDocument(path.c_str(), true));
    settle();
    struct Seen {
        const char *name;
        ::testing::AssertionResult holds;
    };
    const Seen seen[] = {
        {"redo: the layout's bytes", sameBytes(redone, after)},
        {"reopened: the layout's bytes", sameBytes(layout(), after)},
    };
    for (const Seen &c : seen) EXPECT_TRUE(c.holds) << c.name;
    EXPECT_EQ(redoneLayers, stepped) << "redo: the layers' files";
    EXPECT_EQ(layers(), stepped) << "reopened: the layers' files";
}

// A layout written before terrains kept their preset (the place zero) reads
// its layers by name, as it always did.
TEST_F(TerrainUndo, ALayoutWithoutAPresetReadsItsLayersByName) {
    ASSERT_TRUE(GameAppIF::appChangeGroundTexture(nullptr));
    settle();
    std::string older = layout();
    const std::string vtf = vtfSectionOf(older);
    const size_t item = older.find(vtf) + (size_t)GameAppVTFTerrainNode::kSectionHeaderSize;
    ASSERT_EQ(older.compare(item, 4, "vtrn"), 0);
    ASSERT_NE(CMisc::GetBigEndianInt(older.data() + item + 96), 0) << "the preset is written";
    older.replace(item + 96, 4, std::string(4, '\0'));
    const std::string path = _scratch.path() + "/older.tpe";
    ASSERT_EQ(CFileUtil::WriteFile(path.c_str(), older.data(), (long)older.size()), (long)older.size());

    ASSERT_TRUE(GameAppIF::appOpenDocument(path.c_str(), true));
    settle();
    std::string first;
    terrain()->getLayerTextureFile(0, first);
    EXPECT_EQ(terrain()->getLayerPreset(), -1);
    EXPECT_EQ(first, "grass_000308.jpg") << "a name outside the layer table reads as the table's first";
}

// The terrain tool the player chose stays chosen through undo and redo: the
// reopened layout's terrain takes the Bump tool over, as the tab shows it.
TEST_F(TerrainUndo, UndoAndRedoKeepTheChosenTerrainTool) {
    const int base = document()->getSnapshotIndex();
    ASSERT_NO_FATAL_FAILURE(strokeAfterALocomotive(base));
    struct Step {
        const char *name;
        bool undo;
        int index;
    };
    const Step steps[] = {{"undo", true, base + 1}, {"redo", false, base + 2}, {"undo again", true, base + 1}};
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        ASSERT_TRUE(step.undo ? GameAppIF::appUndo() : GameAppIF::appRedo());
        settle();
        ASSERT_EQ(document()->getSnapshotIndex(), step.index);
        EXPECT_EQ(GameAppIF::appGetEditTerrainMode(), 2) << "Bump";
    }
}

// A save's thumbnail is drawn outside edit mode: it shows the ground as the
// thumbnail of the same view with no tool in hand does (no grid, no brush
// ring) and the water the wire frame hides in editing, and once it is
// written the tool and the wire frame are still in hand (a view chosen
// meanwhile keeps them too), the water hidden again, and a drag paints.
// Play chosen while it waits puts them down and shows the water.
TEST_F(TerrainUndo, AThumbnailLeavesTheTerrainToolInHand) {
    enum class Meanwhile { kNothing, kPlay, kView };
    GLES2Node *water = world()->getWaterNode();
    ASSERT_NE(water, nullptr);
    // The ground of a 256 x 256 thumbnail (below the sky, whose picture
    // follows the hour), as RGB; whether the water showed as it was drawn.
    bool waterInThumbnail = false;
    auto thumbnailGround = [&](const std::string &name, Meanwhile meanwhile) {
        const std::string path = std::string(TINPLATE_TEST_OUTPUT) + "TerrainEdits_thumbnail_" + name + ".png";
        CFileUtil::RemoveFile(path.c_str());
        const int ticket = GameAppIF::appQueueScreenImage(256, 256, path.c_str(), 0.0);
        EXPECT_NE(ticket, 0);
        frames(1); // asked for, and a frame drawn outside edit mode
        waterInThumbnail = water->isVisible();
        EXPECT_EQ(GameAppIF::appGetScreenImageResult(ticket), 0) << "the thumbnail still waits";
        if (meanwhile == Meanwhile::kPlay) {
            EXPECT_TRUE(GameAppIF::appSetEditMode(false, true));
        } else if (meanwhile == Meanwhile::kView) {
            GameAppIF::setViewType(GLES2ViewType::kOverview);
        }
        for (int i = 0; i < 20 && GameAppIF::appGetScreenImageResult(ticket) == 0; i++) {
            frames(1);
        }
        EXPECT_EQ(GameAppIF::appGetScreenImageResult(ticket), 1);
        std::string png, rgb;
        int width = 0, height = 0, bytesPerPixel = 0;
        CFileUtil::ReadFileToString(path.c_str(), png);
        EXPECT_EQ(PngImageUtil::DecodePngData(png.data(), (long)png.size(), &width, &height, &bytesPerPixel, rgb), 1);
        std::string ground;
        for (size_t at = (size_t)width * (height / 4) * bytesPerPixel; bytesPerPixel >= 3 && at + 2 < rgb.size();
             at += (size_t)bytesPerPixel) {
            ground.append(rgb, at, 3);
        }
        return ground;
    };
    GameAppIF::appSetEditTab(GameAppEditTab::kAny, true);
    frames(2);
    ASSERT_EQ(terrain()->getEditMode(), 0);
    const std::string plain = thumbnailGround("no_tool", Meanwhile::kNothing);
    ASSERT_FALSE(plain.empty());

    struct Case {
        const char *name;
        int tool;
        bool wireframe;
        Meanwhile meanwhile;
    };
    const Case cases[] = {
        {"Bump", 2, false, Meanwhile::kNothing},
        {"Dig_and_wire_frame", 4, true, Meanwhile::kNothing},
        {"Dent_and_wire_frame_and_a_view_chosen", 3, true, Meanwhile::kView},
        {"Play_chosen_while_it_waits", 2, true, Meanwhile::kPlay},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const bool play = c.meanwhile == Meanwhile::kPlay;
        GameAppIF::appSetEditTab(GameAppEditTab::kTerrain, true);
        frames(2);
        GameAppIF::appSetEditTerrainMode(c.tool);
        if (c.wireframe) {
            GameAppIF::appToggleEditTerrainWireFrame();
        }
        frames(2);
        ASSERT_EQ(terrain()->getEditMode(), c.tool);
        ASSERT_EQ(terrain()->isWireframe(), c.wireframe);
        ASSERT_EQ(water->isVisible(), !c.wireframe);
        const std::string ground = thumbnailGround(c.name, c.meanwhile);
        EXPECT_TRUE(waterInThumbnail);
        ASSERT_EQ(ground.size(), plain.size());
        int differing = 0;
        for (size_t at = 0; at + 2 < ground.size(); at += 3) {
            int worst = 0;
            for (size_t k = 0; k < 3; k++) {
                worst = std::max(worst, std::abs((int)(unsigned char)ground[at + k] - (int)(unsigned char)plain[at + k]));
            }
            differing += worst > 40;
        }
        // The same frame drawn twice: the ring alone makes about 80 pixels.
        EXPECT_LT(differing, 20) << "grid lines or the brush ring in the thumbnail";
        frames(2);
        EXPECT_EQ(renderer()->isEditMode(), !play);
        EXPECT_EQ(terrain()->getEditMode(), play ? 0 : c.tool);
        EXPECT_EQ(terrain()->isWireframe(), c.wireframe && !play);
        EXPECT_EQ(water->isVisible(), !(c.wireframe && !play)) << "the water shows as the wire frame leaves it";
        if (!play) {
            if (c.wireframe) {
                GameAppIF::appToggleEditTerrainWireFrame();
            }
            frames(1);
            const std::string before = vtfSectionOf(layout());
            stroke();
            settle();
            EXPECT_FALSE(sameBytes(vtfSectionOf(layout()), before)) << "the tool paints";
            GameAppIF::WorldLock lock;
            terrain()->clearHeight(true, false);
        }
        ASSERT_TRUE(GameAppIF::appSetEditMode(true, true));
        GameAppIF::appSetEditTab(GameAppEditTab::kAny, true);
        settle();
    }
}

// The Hand on the Terrain tab puts the brush down: a drag then moves the
// view and paints nothing. Let go again, the Hand gives back the tool the
// player had, and the drag paints as it does without the Hand.
TEST_F(TerrainUndo, AHandDragOnTheTerrainTabPaintsNothing) {
    struct Case {
        const char *name;
        std::vector<bool> hand; // the Hand's states, in turn, before the drag
        bool paints;
        int toolAfter;
    };
    const Case cases[] = {
        {"no Hand", {}, true, 2},
        {"Hand on", {true}, false, 1},
        {"Hand on and off again", {true, false}, true, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        GameAppIF::appSetEditTab(GameAppEditTab::kTerrain, true);
        frames(2);
        GameAppIF::appSetEditTerrainMode(2); // Bump
        frames(2);
        ASSERT_EQ(terrain()->getEditMode(), 2);
        const std::string before = vtfSectionOf(layout());
        for (bool on : c.hand) {
            GameAppIF::appSetTouchMoveMode(on);
            frames(1);
        }
        EXPECT_EQ(terrain()->getEditMode(), c.toolAfter);
        stroke();
        settle();
        EXPECT_EQ(!sameBytes(vtfSectionOf(layout()), before), c.paints);
        GameAppIF::appSetTouchMoveMode(false);
        GameAppIF::appSetEditTab(GameAppEditTab::kAny, true);
        {
            GameAppIF::WorldLock lock;
            terrain()->clearHeight(true, false);
        }
        settle();
    }
}

// A view chosen outside editing puts the terrain's tool down; in editing the
// tool stays in hand. The frames are not drawn: a drawing outside editing
// puts the tool down as well.
TEST_F(TerrainUndo, AViewChosenOutsideEditingPutsTheTerrainToolDown) {
    _drawFrames = false;
    struct Case {
        const char *name;
        bool editing;
        int toolAfter;
    };
    const Case cases[] = {{"editing", true, 2}, {"playing", false, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(GameAppIF::appSetEditMode(true, true));
        GameAppIF::appSetEditTab(GameAppEditTab::kTerrain, true);
        frames(2);
        GameAppIF::appSetEditTerrainMode(2); // Bump
        ASSERT_TRUE(GameAppIF::appSetEditMode(c.editing, true));
        frames(2);
        ASSERT_EQ(terrain()->getEditMode(), 2) << "the tool outlasts the mode's change";
        GameAppIF::setViewType(GLES2ViewType::kOverview);
        frames(2);
        EXPECT_EQ(terrain()->getEditMode(), c.toolAfter);
    }
}

// Undo, redo and undo asked for one frame after another each take effect, in
// the order asked.
TEST_F(TerrainUndo, UndoRedoUndoAskedInQuickTurnEachTakeEffect) {
    const int base = document()->getSnapshotIndex();
    ASSERT_NO_FATAL_FAILURE(strokeAfterALocomotive(base));
    ASSERT_TRUE(GameAppIF::appUndo());
    frames(1);
    ASSERT_TRUE(GameAppIF::appRedo());
    frames(1);
    ASSERT_TRUE(GameAppIF::appUndo());
    settle();
    EXPECT_EQ(document()->getSnapshotIndex(), base + 1) << "undo, redo, undo";
    ASSERT_TRUE(GameAppIF::appRedo());
    frames(1);
    ASSERT_TRUE(GameAppIF::appUndo());
    frames(1);
    ASSERT_TRUE(GameAppIF::appRedo());
    settle();
    EXPECT_EQ(document()->getSnapshotIndex(), base + 2) << "redo, undo, redo";
}

// Every car of the station stands where it stood after an undo and a redo
// that reopen the layout around it: the station was opened in play mode, as
// at the first start (the renderer in play mode before any edit-mode
// request reached the document), its trains ran and stopped where the switch
// to edit mode found them; then a Bump stroke by the coaches is taken back
// and brought back again.
TEST_F(TerrainUndoPicture, CarsStandWhereTheyWereAfterUndoAndRedo) {
    const std::string sample = Platform::ResourceFolder() + "/sample/sample_data/station_01.tpe";
    // No picture is read: only the frames the stroke picks from and those
    // that finish it are drawn.
    _drawFrames = false;
    renderer()->setEditMode(false);
    ASSERT_TRUE(GameAppIF::appOpenDocument(sample.c_str(), true));
    settle();
    frames(20);
    ASSERT_TRUE(GameAppIF::appSetEditMode(true, true));
    renderer()->setAutoRotate(false);
    // Physics on, as the window's preferences have it.
    GameAppIF::appSetRenderFlag(GLES2RenderFlag::kPhysics, true);
    settle();
    GameAppIF::appSetEditTab(GameAppEditTab::kTerrain, true);
    frames(2);
    GameAppIF::appSetEditTerrainMode(2); // Bump
    _drawFrames = true;
    settle();
    auto positions = [] {
        GameAppIF::WorldLock lock;
        std::vector<GLKVector3> out;
        for (BPRailwayTrain *car : BPRailwayTrain::getTrainList()) out.push_back(car->getPosition());
        return out;
    };
    const std::vector<GLKVector3> before = positions();
    ASSERT_GT(before.size(), 1u);
    const int base = document()->getSnapshotIndex();
    stroke(220.0f, 175.0f);
    settle();
    ASSERT_EQ(document()->getSnapshotIndex(), base + 1);
    const std::vector<GLKVector3> stroked = positions();
    _drawFrames = false;
    struct Step {
        const char *name;
        bool undo;
        const std::vector<GLKVector3> *expected;
    };
    const Step steps[] = {{"undo1", true, &before},  {"redo1", false, &stroked},
                          {"undo2", true, &before},  {"redo2", false, &stroked}};
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        ASSERT_TRUE(step.undo ? GameAppIF::appUndo() : GameAppIF::appRedo());
        settle();
        ASSERT_EQ(document()->getSnapshotIndex(), step.undo ? base : base + 1);
        const std::vector<GLKVector3> now = positions();
        ASSERT_EQ(now.size(), step.expected->size());
        float moved = 0.0f;
        for (size_t i = 0; i < now.size(); i++) {
            moved = std::max(moved, GLKVector3Distance(now[i], (*step.expected)[i]));
        }
        EXPECT_LT(moved, 1e-3f) << "the farthest a car moved";
    }
}

// ---- what stands on the terrain follows it ----

namespace {

class TerrainPlacement : public TerrainEdits {
protected:
    // Where a placed node's base is: its position less half its world height
    // (the height of the model's box, upright).
    static float baseOf(BPModelBody *node) {
        GameAppIF::WorldLock lock;
        GLKVector3 size = node->getWorldBoundsSize();
        if (node->isModelZUp()) {
            std::swap(size.y, size.z);
        }
        return node->getPosition().y - size.y * 0.5f;
    }
    // A Bump stroke of the terrain tab over a point, through the drag hooks
    // the renderer calls, back and forth across it: a hill wider than a house.
    void bumpUnder(GLKVector3 at) {
        GameAppIF::appSetEditTab(GameAppEditTab::kTerrain, true);
        frames(2);
        GameAppIF::appSetEditTerrainMode(2);
        GameAppIF::appSetEditTerrainHeightStep(1.0f);
        GameAppIF::appSetEditTerrainBrushRadius(1.0f);
        frames(2);
        GameAppVTFTerrainNode *t = terrain();
        ASSERT_EQ(t->getEditMode(), 2);
        GLKVector3 from = GLKVector3Make(at.x, 0, at.z);
        {
            GameAppIF::WorldLock lock;
            t->dragBegin(renderer(), from);
        }
        for (int i = 0; i < 12; i++) {
            const GLKVector3 to = GLKVector3Make(at.x + 0.1f * (float)((i % 2) * 2 - 1), 0, at.z);
            {
                GameAppIF::WorldLock lock;
                t->dragMove(renderer(), from, to);
            }
            from = to;
            frames(1);
        }
        {
            GameAppIF::WorldLock lock;
            t->dragEnd(renderer(), from);
        }
        frames(4);
    }
};

} // namespace

// A hill painted under a house: once the heights are read back the house
// stands on the new ground.
TEST_F(TerrainPlacement, AHouseStandsOnAHillPaintedUnderIt) {
    GameAppTextureNode::setLocalHourFunction([] { return 12; });
    ASSERT_TRUE(GameAppIF::appAddStructureItem(0));
    auto *house = dynamic_cast<GameAppStructureNode *>(renderer()->getSelectedNode());
    ASSERT_NE(house, nullptr);
    settle();
    const GLKVector3 at = house->getPosition();
    ASSERT_NEAR(baseOf(house), 0.0f, 0.05f) << "on the flat ground first";

    ASSERT_NO_FATAL_FAILURE(bumpUnder(at));
    const float ground = heightAt(at);
    ASSERT_GT(ground, 3.0f) << "a hill under the house";
    EXPECT_NEAR(baseOf(house), ground, 0.05f) << "the house stands on the hill";

    GameAppIF::appSetEditTerrainMode(0);
    GameAppIF::appSetEditTab(GameAppEditTab::kNone, true);
    renderer()->setEditMode(false);
    writePictureFrom(GLKVector3Make(0, 22.0f, 48.0f), GLKVector3Make(at.x, ground, at.z), "house_on_painted_hill.png");
    GameAppTextureNode::setLocalHourFunction(nullptr);
}

// A model-file car added with no track to stand on is set down on the
// terrain under it.
TEST_F(TerrainPlacement, AModelCarAddedWithNoTrackStandsOnTheTerrain) {
    const std::string high = terraintest::writeHeightPng(_scratch, "high.png", 64, [](int, int) { return 200; });
    ASSERT_TRUE(terrain()->loadHeightImage(high.c_str()));
    frames(2);
    ASSERT_EQ(BPRailwayTrack::getCurrentTrack(), nullptr);
    std::string path;
    GameAppResourseManager::getModelFilePath(GameAppResourseManager::kModelKindTrain, "toy_train_02.dae", path);
    ASSERT_TRUE(GameAppIF::appAddModelItem(2, path.c_str()));
    auto *car = dynamic_cast<GameAppTrainNode *>(renderer()->getSelectedNode());
    ASSERT_NE(car, nullptr);
    settle();
    ASSERT_EQ(car->getCurrentTrack(), nullptr);
    // 200 of 255 over the default range: -10 + 50 x 200 / 255.
    EXPECT_NEAR(baseOf(car), -10.0f + 50.0f * 200.0f / 255.0f, 0.05f);
}

// On ground that rises across the layout, blocks and figures placed away
// from the view centre start on the ground where they land, neither inside a
// slope nor above one: two of a kind placed at different heights stand as
// high above the ground under each. (A house is set on the terrain under
// it at its set-up.)
TEST_F(TerrainPlacement, NewItemsStandOnTheGroundWhereTheyLand) {
    const std::string ramp =
        terraintest::writeHeightPng(_scratch, "ramp.png", 64, [](int column, int row) { return 2 * (column + row); });
    ASSERT_TRUE(terrain()->loadHeightImage(ramp.c_str()));
    settle();
    struct Case {
        const char *name;
        bool (*add)();
    };
    const Case cases[] = {
        {"blocks", [] { return GameAppIF::appAddBlockItem(); }},
        {"figures", [] { return GameAppIF::appAddCharacterItem(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // (ground, height above it) of each one added; the placement ring
        // turns between them, so of four two stand at different heights.
        std::vector<std::pair<float, float>> placed;
        for (int i = 0; i < 4; i++) {
            ASSERT_TRUE(c.add());
            GLES2Node *added = renderer()->getSelectedNode();
            ASSERT_NE(added, nullptr);
            settle();
            GameAppIF::WorldLock lock;
            GLKVector3 centre{}, size{};
            ASSERT_TRUE(added->getWorldBounds(&centre, &size));
            const float ground = terrain()->getDrawnHeightAt(centre.x, centre.z, -100.0f);
            placed.emplace_back(ground, centre.y - 0.5f * size.y - ground);
        }
        const auto [low, high] = std::minmax_element(placed.begin(), placed.end());
        ASSERT_GT(high->first - low->first, 0.5f) << "placed at different heights";
        EXPECT_NEAR(low->second, high->second, 0.05f);
    }
}

// A copy of a piece raised over the ground by half a bed's width, where
// twice the track width aside a piece lies on the ground: the copy stands as
// high over the ground as its source, as a carried piece does, so there it
// would run into that piece, and it goes to clear room instead; side by side
// at heights where the beds meet, they never overlap.
TEST_F(TerrainPlacement, ARaisedPieceIsDuplicatedClearOfThePieceUnderItsCopy) {
    BPRailwayParam param;
    BPRailwayPathPipe::getParameters(param);
    const float d = 2.0f * param.track_width;
    BPRailwayPartParam part;
    BPRailwayTrack::makePartDefaults(part);
    const float bed = part.width;
    GameAppTrackNode *below = GameAppTrackNode::createTrackNode(0);
    ASSERT_NE(below, nullptr);
    below->setPosition(3.0f + d, 0.0f, -4.0f + d);
    ASSERT_TRUE(GameAppIF::placeNewItem(below, false));
    GameAppTrackNode *source = GameAppTrackNode::createTrackNode(0);
    ASSERT_NE(source, nullptr);
    source->getPath()->addStartHeight(0.5f * bed);
    source->getPath()->addEndHeight(0.5f * bed);
    source->rebuildGeometry();
    source->setPosition(3.0f, 0.0f, -4.0f);
    ASSERT_TRUE(GameAppIF::placeNewItem(source, false));
    settle();
    ASSERT_TRUE(GameAppIF::appDuplicateSelectedItem());
    auto *copy = dynamic_cast<GameAppTrackNode *>(renderer()->getSelectedNode());
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy, source);
    settle();
    GameAppIF::WorldLock lock;
    // The copy stands as high over the ground as its source.
    const GLKVector3 middle = copy->getWorldTimePosition(0.5f * copy->getEndTime());
    EXPECT_NEAR(middle.y - terrain()->getDrawnHeightAt(middle.x, middle.z, 0.0f),
                BPRailwayTrack::getMinimumHeight() + 0.5f * bed, 0.05f);
    EXPECT_GT(GLKVector2Length(GLKVector2Make(copy->getPosition().x - source->getPosition().x - d,
                                              copy->getPosition().z - source->getPosition().z - d)),
              1e-3f)
        << "it left the place beside its source, over the piece on the ground";
    // Nowhere do its rails come nearer those of the piece on the ground than
    // a bed's width at a height where the beds meet.
    constexpr int kSteps = 100;
    float nearest = 1e9f;
    for (int i = 0; i <= kSteps; i++) {
        const GLKVector3 p = copy->getWorldTimePosition(copy->getEndTime() * (float)i / (float)kSteps);
        for (int k = 0; k <= kSteps; k++) {
            const GLKVector3 q = below->getWorldTimePosition(below->getEndTime() * (float)k / (float)kSteps);
            if (std::fabs(p.y - q.y) < bed) nearest = std::min(nearest, std::hypot(p.x - q.x, p.z - q.z));
        }
    }
    EXPECT_GE(nearest, bed) << "the copy at (" << copy->getPosition().x << ", " << copy->getPosition().z << ")";
}

// ---- the ground bodies stand on ----

namespace {

class TerrainGround : public TerrainPlacement {
protected:
    // A new box block set down on the ground under the view centre. The add
    // command turns through box, ball and polyhedron (whose faces lie inside
    // its bounds); a block of another kind is taken away again.
    GameAppBlockNode *addBox() {
        for (int i = 0; i < 3; i++) {
            EXPECT_TRUE(GameAppIF::appAddBlockItem());
            auto *block = dynamic_cast<GameAppBlockNode *>(renderer()->getSelectedNode());
            EXPECT_NE(block, nullptr);
            settle();
            if (block == nullptr || block->getKind() == GameAppBlockNode::kKindBox) {
                return block;
            }
            GameAppIF::WorldLock lock;
            renderer()->setSelectedNode(nullptr);
            world()->deleteNode(block);
        }
        return nullptr;
    }
    // The block's foot and the drawn ground under it (flat at the base
    // level above the terrain's node where it has no heights).
    static std::pair<float, float> footAndGround(GLES2Node *block) {
        GameAppIF::WorldLock lock;
        GLKVector3 centre{}, size{};
        EXPECT_TRUE(block->getWorldBounds(&centre, &size));
        GameAppVTFTerrainNode *t = terrain();
        const float flat = t->getPosition().y + t->getSize().y * t->getBaseLevel();
        return {centre.y - 0.5f * size.y, t->getDrawnHeightAt(centre.x, centre.z, flat)};
    }
    // The lowest corner of the node's box, turned as the node lies.
    static float lowestPointOf(GLES2Node *node) {
        GameAppIF::WorldLock lock;
        GLKVector3 triangles[36];
        EXPECT_TRUE(node->getWorldBoundingBoxTriangles(triangles));
        float lowest = triangles[0].y;
        for (const GLKVector3 &corner : triangles) lowest = std::min(lowest, corner.y);
        return lowest;
    }
    // Physics frames in play until the block has not moved for ten of them
    // (at most a few hundred: a block still falling fails the caller's check).
    void runUntilAtRest(GLES2Node *block) {
        ASSERT_TRUE(GameAppIF::appSetEditMode(false, true));
        ASSERT_TRUE(GameAppIF::appSetRenderFlag(GLES2RenderFlag::kPhysics, true));
        GLKVector3 last = block->getPosition();
        int still = 0;
        for (int i = 0; i < 600 && still < 10; i++) {
            frames(1);
            const GLKVector3 now = block->getPosition();
            still = GLKVector3Distance(now, last) < 1e-4f ? still + 1 : 0;
            last = now;
        }
    }
};

} // namespace

// A block dropped a little above the ground, the physics on: it comes to
// rest with its foot on the ground as drawn.
TEST_F(TerrainGround, ADroppedBlockRestsOnTheDrawnGround) {
    struct Case {
        const char *name;
        // Brings the layout to the ground the block drops on.
        std::function<void()> ground;
        // How far above the ground the block starts.
        float drop;
        // The block at rest as the player sees it, or none.
        const char *picture;
    };
    const Case cases[] = {
        {"a new layout", [] {}, 3.0f, "block_resting_on_new_layout_ground.png"},
        {"a terrain item without heights read over hills",
         [this] {
             std::string item;
             {
                 GameAppIF::WorldLock lock;
                 ASSERT_TRUE(terrain()->archive(item));
             }
             const std::string high =
                 terraintest::writeHeightPng(_scratch, "hills.png", 64, [](int, int) { return 200; });
             ASSERT_TRUE(terrain()->loadHeightImage(high.c_str()));
             settle();
             {
                 GameAppIF::WorldLock lock;
                 // False: the item brings no heights.
                 terrain()->unarchive(reinterpret_cast<const uint8_t *>(item.data()), (int64_t)item.size());
             }
             settle();
         },
         // From above where the hills' top was (about 29).
         40.0f, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(GameAppIF::appNewDocument(true));
        ASSERT_TRUE(GameAppIF::appSetEditMode(true, true));
        GameAppIF::appSetRenderFlag(GLES2RenderFlag::kPhysics, false);
        settle();
        c.ground();
        if (HasFatalFailure()) return;
        ASSERT_EQ(terrain()->getHeightImage(), nullptr) << "a terrain without heights";
        GameAppBlockNode *block = addBox();
        ASSERT_NE(block, nullptr);
        const GLKVector3 at = block->getPosition();
        block->setPosition(at.x, at.y + c.drop, at.z);
        ASSERT_NO_FATAL_FAILURE(runUntilAtRest(block));
        const auto [foot, ground] = footAndGround(block);
        EXPECT_NEAR(foot, ground, 0.1f);
        if (c.picture != nullptr) {
            ASSERT_TRUE(GameAppIF::appSetRenderFlag(GLES2RenderFlag::kPhysics, false));
            writePictureFrom(GLKVector3Make(10.0f, 8.0f, 30.0f), block->getPosition(), c.picture);
        }
    }
}

// Ground raised under a block that has come to rest (and sleeps): the block
// is woken and ends on the new ground, not buried in it.
TEST_F(TerrainGround, ABlockRestingWhereTheGroundRisesEndsOnTheNewGround) {
    const std::string flat = terraintest::writeHeightPng(_scratch, "flat.png", 64, [](int, int) { return 51; });
    ASSERT_TRUE(terrain()->loadHeightImage(flat.c_str()));
    settle();
    GameAppBlockNode *block = addBox();
    ASSERT_NE(block, nullptr);
    ASSERT_NO_FATAL_FAILURE(runUntilAtRest(block));
    // Rested long enough to fall asleep.
    frames(60);
    const float before = footAndGround(block).first;
    // Raised by less than half the block's height (53 of 255 over the
    // default range of 50: about 0.4), so that contact lifts it out.
    const std::string raised = terraintest::writeHeightPng(_scratch, "raised.png", 64, [](int, int) { return 53; });
    ASSERT_TRUE(terrain()->loadHeightImage(raised.c_str()));
    ASSERT_NO_FATAL_FAILURE(runUntilAtRest(block));
    const auto [foot, ground] = footAndGround(block);
    ASSERT_GT(ground, before + 0.3f) << "the ground rose";
    EXPECT_NEAR(foot, ground, 0.1f);
}

// The heights cleared under a block resting on raised ground, in play: the
// block is set down on the flat ground and stays there, not thrown up by
// the raised ground it stood on (lowered by less than half the block's
// height, the old ground would still hold its lower half).
TEST_F(TerrainGround, ABlockOnClearedRaisedGroundRestsOnTheFlatGround) {
    const std::string high = terraintest::writeHeightPng(_scratch, "raised.png", 64, [](int, int) { return 54; });
    ASSERT_TRUE(terrain()->loadHeightImage(high.c_str()));
    settle();
    GameAppBlockNode *block = addBox();
    ASSERT_NE(block, nullptr);
    ASSERT_NO_FATAL_FAILURE(runUntilAtRest(block));
    ASSERT_GT(footAndGround(block).first, 0.5f) << "on the raised ground";
    {
        GameAppIF::WorldLock lock;
        // Queued, as an edit of the terrain tab runs.
        terrain()->clearHeight(true, true);
    }
    for (int i = 0; i < 5; i++) {
        frames(1);
        SCOPED_TRACE("frame " + std::to_string(i));
        const auto [foot, ground] = footAndGround(block);
        EXPECT_NEAR(foot, ground, 0.1f);
    }
}

// Bump strokes under a figure and a block: once the heights are read back
// both stand on the hill, as a house does. With the physics on (the two
// first dropped in play) neither is left inside the hill, and both stand on
// the ground after the frames of play that follow, not dropped through the
// hill and out of the world (and so out of the next save).
TEST_F(TerrainGround, AFigureAndABlockStandOnAHillPaintedUnderThem) {
    const struct {
        const char *name;
        bool physics;
    } cases[] = {{"physics off", false}, {"physics on", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(GameAppIF::appNewDocument(true));
        ASSERT_TRUE(GameAppIF::appSetEditMode(true, true));
        ASSERT_TRUE(GameAppIF::appSetRenderFlag(GLES2RenderFlag::kPhysics, c.physics));
        settle();
        ASSERT_TRUE(GameAppIF::appAddCharacterItem());
        GLES2Node *figure = renderer()->getSelectedNode();
        ASSERT_NE(dynamic_cast<GameAppCharacterNode *>(figure), nullptr);
        settle();
        GLES2Node *block = addBox();
        ASSERT_NE(block, nullptr);
        if (c.physics) {
            ASSERT_NO_FATAL_FAILURE(runUntilAtRest(block));
            ASSERT_TRUE(GameAppIF::appSetEditMode(true, true));
            settle();
        }
        const struct {
            const char *name;
            GLES2Node *node;
            int64_t id;
        } bodies[] = {{"figure", figure, figure->getObjectId()}, {"block", block, block->getObjectId()}};
        for (const auto &body : bodies) ASSERT_NO_FATAL_FAILURE(bumpUnder(body.node->getPosition()));
        // On the hill, the foot (the low side of its box) not in the ground;
        // with the physics off standing on it. With the physics on, bodies
        // go on moving in edit mode: one may already slide down the narrow
        // hill's side.
        for (const auto &body : bodies) {
            SCOPED_TRACE(std::string(body.name) + " after the strokes");
            ASSERT_TRUE(GLES2Object::isLiveObject(body.node, body.id));
            const auto [foot, ground] = footAndGround(body.node);
            EXPECT_GT(ground, 3.0f) << "a hill under it";
            EXPECT_GT(foot, ground - 0.05f) << "not inside the hill";
            if (!c.physics) {
                EXPECT_LT(foot, ground + 0.05f) << "standing on it";
            }
        }
        if (!c.physics) {
            GameAppIF::appSetEditTerrainMode(0);
            GameAppIF::appSetEditTab(GameAppEditTab::kNone, true);
            renderer()->setEditMode(false);
            writePictureFrom(GLKVector3Make(0, 20.0f, 40.0f), block->getPosition(),
                             "figure_and_block_on_painted_hills.png");
            continue;
        }
        // 15 s of the game's clock in play: each comes to rest somewhere on
        // the ground, its middle over it and its box reaching down to it (a
        // figure that tumbled down the hill lies on its side, the box of its
        // turned model reaching into the ground). One dropping through the
        // ground is under it within a second and deleted soon after.
        ASSERT_TRUE(GameAppIF::appSetEditMode(false, true));
        frames(300);
        for (const auto &body : bodies) {
            SCOPED_TRACE(std::string(body.name) + " in play");
            ASSERT_TRUE(GLES2Object::isLiveObject(body.node, body.id)) << "still in the layout";
            EXPECT_EQ(world(), body.node->getWorld()) << "and saved with it";
            const float ground = footAndGround(body.node).second;
            EXPECT_GT(body.node->getPosition().y, ground) << "its middle over the ground";
            // A body at rest may lean, one edge on the hill's foot: its box
            // reaches down as it lies, turned with it.
            EXPECT_LT(lowestPointOf(body.node), ground + 0.3f) << "resting on it";
        }
    }
}

// A hill painted away from a block leaves it exactly where it was, however
// it rests: a block standing on a slope by its lowest corner (its middle
// under the ground at its centre), or a little above flat ground, is not
// lifted by a stroke elsewhere.
TEST_F(TerrainGround, AHillPaintedElsewhereLeavesABlockWhereItRests) {
    struct Case {
        const char *name;
        int (*height)(int column, int row);
        // How far above the ground its lowest corner stands.
        float above;
    };
    const Case cases[] = {
        {"on a slope", [](int column, int) { return 2 * column; }, 0.0f},
        {"a little above flat ground", [](int, int) { return 51; }, 0.05f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(GameAppIF::appNewDocument(true));
        ASSERT_TRUE(GameAppIF::appSetEditMode(true, true));
        ASSERT_TRUE(GameAppIF::appSetRenderFlag(GLES2RenderFlag::kPhysics, false));
        settle();
        const std::string heights = terraintest::writeHeightPng(_scratch, "ground.png", 64, c.height);
        ASSERT_TRUE(terrain()->loadHeightImage(heights.c_str()));
        settle();
        GameAppBlockNode *block = addBox();
        ASSERT_NE(block, nullptr);
        {
            GameAppIF::WorldLock lock;
            GLKVector3 centre{}, size{};
            ASSERT_TRUE(block->getWorldBounds(&centre, &size));
            float lowest = 1e9f;
            for (float dx : {-0.5f, 0.5f}) {
                for (float dz : {-0.5f, 0.5f}) {
                    lowest = std::min(lowest, terrain()->getDrawnHeightAt(centre.x + dx * size.x,
                                                                          centre.z + dz * size.z, -100.0f));
                }
            }
            const GLKVector3 p = block->getPosition();
            block->setPosition(p.x, p.y + lowest + c.above - (centre.y - 0.5f * size.y), p.z);
        }
        const GLKVector3 before = block->getPosition();
        ASSERT_NO_FATAL_FAILURE(bumpUnder(GLKVector3Add(before, GLKVector3Make(30.0f, 0.0f, 30.0f))));
        ASSERT_GT(heightAt(GLKVector3Add(before, GLKVector3Make(30.0f, 0.0f, 30.0f))), 3.0f) << "a hill elsewhere";
        const GLKVector3 after = block->getPosition();
        EXPECT_EQ(before.x, after.x);
        EXPECT_EQ(before.y, after.y);
        EXPECT_EQ(before.z, after.z);
    }
}

// On the bridge sample, a car dropped off the track where its terrain is
// highest stands on the terrain there.
TEST_F(TerrainPlacement, ACarDroppedOnBridge01StandsOnTheTerrain) {
    const std::string sample = Platform::ResourceFolder() + "/sample/sample_data/bridge_01.tpe";
    ASSERT_TRUE(GameAppIF::appOpenDocument(sample.c_str(), true));
    settle();
    renderer()->setRenderFlag(GLES2RenderFlag::kPhysics, false);
    // The highest point of the sample's terrain, on a 5-unit grid.
    GLKVector3 top = GLKVector3Make(0, -100, 0);
    for (int x = -145; x <= 145; x += 5) {
        for (int z = -145; z <= 145; z += 5) {
            const float h = heightAt(GLKVector3Make((float)x, 0, (float)z));
            if (h > top.y) top = GLKVector3Make((float)x, h, (float)z);
        }
    }
    ASSERT_GT(top.y, 2.0f) << "the sample has high ground";
    std::string path;
    GameAppResourseManager::getModelFilePath(GameAppResourseManager::kModelKindTrain, "toy_train_01.dae", path);
    auto *car = new GameAppTrainNode(1, path.c_str(), GLKVector3Make(top.x, 0, top.z));
    {
        GameAppIF::WorldLock lock;
        car->setPosition(top.x, 0, top.z); // as the facade places a new item
        world()->addNode(car);
        car->checkOffTrack();
    }
    settle();
    ASSERT_TRUE(GLES2Object::isLiveObject(car));
    ASSERT_EQ(car->getCurrentTrack(), nullptr);
    EXPECT_NEAR(baseOf(car), top.y, 0.05f) << "at (" << top.x << ", " << top.z << ")";
}

namespace {

// A view wide enough for a picture of a piece on its slope.
class TerrainSlope : public TerrainPlacement {
protected:
    TerrainSlope() {
        _viewWidth = 480;
        _viewHeight = 300;
    }

    // The steepest ground of the layout, on a 5-unit grid, measured across
    // 20 units: how far it rises there, where, and which way is uphill.
    float steepestGround(GLKVector3 *at, GLKVector3 *uphill) {
        float steepest = 0.0f;
        for (int x = -140; x <= 140; x += 5) {
            for (int z = -140; z <= 140; z += 5) {
                const GLKVector3 p = GLKVector3Make((float)x, 0, (float)z);
                const float dx = heightAt(GLKVector3Make(p.x + 10, 0, p.z)) - heightAt(GLKVector3Make(p.x - 10, 0, p.z));
                const float dz = heightAt(GLKVector3Make(p.x, 0, p.z + 10)) - heightAt(GLKVector3Make(p.x, 0, p.z - 10));
                const float rise = std::max(std::fabs(dx), std::fabs(dz));
                if (rise > steepest) {
                    steepest = rise;
                    *at = GLKVector3Make(p.x, heightAt(p), p.z);
                    *uphill = GLKVector3Normalize(GLKVector3Make(dx, 0.0f, dz));
                }
            }
        }
        return steepest;
    }

    // Along both rails of a piece: how far the ground under them rises, how
    // high the rails' foot stands over it at the worst, and how high the
    // middle of the track stands over the ground at the lowest.
    struct Lie {
        float rise, railFoot, middle;
    };
    Lie lieOf(const GameAppTrackNode *piece) {
        BPRailwayParam param;
        BPRailwayPathPipe::getParameters(param);
        const float rail = 0.5f * param.track_width - param.rail_size;
        GameAppIF::WorldLock lock;
        float lowest = 1e9f, highest = -1e9f;
        Lie lie{0.0f, 1e9f, 1e9f};
        constexpr int kSteps = 64;
        for (int i = 0; i <= kSteps; i++) {
            const float time = piece->getEndTime() * (float)i / (float)kSteps;
            const GLKVector3 p = piece->getWorldTimePosition(time);
            const GLKVector3 t =
                GLKVector3Normalize(GLKQuaternionRotateVector3(piece->getRotation(), piece->getTimeTangent(time)));
            const GLKVector3 side = GLKVector3Normalize(GLKVector3Make(-t.z, 0.0f, t.x));
            for (float across : {-rail, rail}) {
                const GLKVector3 q = GLKVector3Add(p, GLKVector3MultiplyScalar(side, across));
                const float ground = terrain()->getDrawnHeightAt(q.x, q.z, 0.0f);
                lowest = std::min(lowest, ground);
                highest = std::max(highest, ground);
                lie.railFoot = std::min(lie.railFoot, p.y - param.rail_size - ground);
            }
            lie.middle = std::min(lie.middle, p.y - terrain()->getDrawnHeightAt(p.x, p.z, 0.0f));
        }
        lie.rise = highest - lowest;
        return lie;
    }

    // A picture across the middle of a piece from `out` beside it and `up`
    // above it, as play draws it.
    void writePictureAcross(const GameAppTrackNode *piece, float out, float up, const char *name) {
        GLKVector3 middle{}, end{};
        {
            GameAppIF::WorldLock lock;
            middle = piece->getWorldTimePosition(0.5f * piece->getEndTime());
            end = piece->getWorldTimePosition(piece->getEndTime());
        }
        const GLKVector3 along = GLKVector3Normalize(GLKVector3Subtract(end, middle));
        const GLKVector3 across = GLKVector3Make(-along.z * out, up, along.x * out);
        renderer()->setEditMode(false);
        writePictureFrom(across, middle, name);
        renderer()->setEditMode(true);
    }
};

} // namespace

// On round_02, new straights and lap counters added with the view on its
// steepest ground: each lies on the ground whole, the foot of both rails
// above the ground as drawn all along the piece, and not floating more than
// a bed above it at its lowest point. The placement ring turns between
// additions, so of four of a kind one at least lands on a slope.
TEST_F(TerrainSlope, NewPiecesOnRound02LieOnTheSlopeWhole) {
    const std::string sample = Platform::ResourceFolder() + "/sample/sample_data/round_02.tpe";
    ASSERT_TRUE(GameAppIF::appOpenDocument(sample.c_str(), true));
    settle();
    ASSERT_TRUE(GameAppIF::appSetEditMode(true, true));
    renderer()->setRenderFlag(GLES2RenderFlag::kPhysics, false);
    settle();
    GLKVector3 steep{}, uphill{};
    ASSERT_GT(steepestGround(&steep, &uphill), 5.0f) << "the sample has slopes";
    GLES2RendererCameraPosition camera;
    camera.eye = GLKVector3Add(steep, GLKVector3Make(0.0f, 40.0f, 40.0f));
    camera.direction = GLKVector3Make(0.0f, -40.0f, -40.0f);
    camera.up = GLKVector3Make(0, 1, 0);
    const struct {
        const char *name;
        int type;
        const char *picture;
    } cases[] = {{"straight", 0, "round_02_new_straight_on_slope.png"},
                 {"lap counter", 7, "round_02_new_lap_counter_on_slope.png"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        GameAppTrackNode *onSlope = nullptr;
        float steepestRise = 0.0f;
        for (int i = 0; i < 4; i++) {
            renderer()->setCameraPosition(camera);
            ASSERT_TRUE(GameAppIF::appAddTrackItem(c.type));
            auto *piece = dynamic_cast<GameAppTrackNode *>(renderer()->getSelectedNode());
            ASSERT_NE(piece, nullptr);
            settle();
            const Lie lie = lieOf(piece);
            SCOPED_TRACE("ground rising by " + std::to_string(lie.rise));
            EXPECT_GE(lie.railFoot, 0.0f) << "no rail under the ground";
            EXPECT_LT(lie.middle, 2.0f * BPRailwayTrack::getMinimumHeight()) << "lying on the ground";
            if (lie.rise > steepestRise) {
                steepestRise = lie.rise;
                onSlope = piece;
            }
        }
        ASSERT_GT(steepestRise, 0.5f) << "one landed on a slope";
        // From the trackside, low over the ground.
        writePictureAcross(onSlope, 20.0f, 8.0f, c.picture);
    }
}

// On round_02, a new straight, a new lap counter and a new switch carried by
// the pointer down to the foot of its steepest slope and on up it: after
// every step of the drag the piece, or every branch piece of the switch,
// lies on the ground as a new one does (no rail under the ground, the
// group not floating more than a bed over it where it comes closest), and
// once let go no piece has a tunnel, the ground nowhere standing over its
// rails.
TEST_F(TerrainSlope, PiecesCarriedUpRound02sSlopeLieOnTheGround) {
    const std::string sample = Platform::ResourceFolder() + "/sample/sample_data/round_02.tpe";
    ASSERT_TRUE(GameAppIF::appOpenDocument(sample.c_str(), true));
    settle();
    ASSERT_TRUE(GameAppIF::appSetEditMode(true, true));
    renderer()->setRenderFlag(GLES2RenderFlag::kPhysics, false);
    GameAppIF::appSetEditTab(GameAppEditTab::kTracks, true);
    settle();
    GLKVector3 steep{}, uphill{};
    ASSERT_GT(steepestGround(&steep, &uphill), 5.0f) << "the sample has slopes";
    const GLKVector3 foot = GLKVector3Subtract(steep, GLKVector3MultiplyScalar(uphill, 14.0f));
    const GLKVector3 top = GLKVector3Add(steep, GLKVector3MultiplyScalar(uphill, 10.0f));
    ASSERT_GT(heightAt(top) - heightAt(foot), 5.0f) << "the way climbs";
    // Looking up the slope from below it, high enough to see the whole way.
    GLES2RendererCameraPosition camera;
    camera.eye = GLKVector3Add(steep, GLKVector3Add(GLKVector3MultiplyScalar(uphill, -55.0f), GLKVector3Make(0, 50, 0)));
    camera.direction = GLKVector3Subtract(steep, camera.eye);
    camera.up = GLKVector3Make(0, 1, 0);
    const GLKVector2 size = GLKVector2Make((float)_viewWidth, (float)_viewHeight);
    const struct {
        const char *name;
        int type; // a track piece's, or -1 for a switch
        const char *picture;
        float out, up; // where the picture looks from
    } cases[] = {{"straight", 0, "round_02_straight_carried_up_slope.png", 25.0f, 16.0f},
                 {"lap counter", 7, "round_02_lap_counter_carried_up_slope.png", 25.0f, 16.0f},
                 {"switch", -1, "round_02_switch_carried_up_slope.png", 45.0f, 25.0f}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        renderer()->setCameraPosition(camera);
        settle();
        // The item added, and its pieces: the piece itself, or the switch's
        // branch pieces.
        GLES2Node *item = nullptr;
        std::vector<GameAppTrackNode *> pieces;
        if (c.type >= 0) {
            ASSERT_TRUE(GameAppIF::appAddTrackItem(c.type));
            auto *piece = dynamic_cast<GameAppTrackNode *>(renderer()->getSelectedNode());
            ASSERT_NE(piece, nullptr);
            item = piece;
            pieces.push_back(piece);
        } else {
            ASSERT_TRUE(GameAppIF::appAddSwitchItem(0));
            auto *sw = dynamic_cast<GameAppSwitchNode *>(renderer()->getSelectedNode());
            ASSERT_NE(sw, nullptr);
            item = sw;
            std::vector<BPRailwayTrack *> tracks;
            GameAppIF::WorldLock lock;
            sw->getTracks(tracks);
            for (BPRailwayTrack *t : tracks) pieces.push_back(dynamic_cast<GameAppTrackNode *>(t));
            ASSERT_FALSE(pieces.empty());
            ASSERT_EQ(std::count(pieces.begin(), pieces.end(), nullptr), 0);
        }
        settle();
        renderer()->setSelectedNode(nullptr);
        frames(2);
        // Where the item is taken: the middle of its (first) piece; a press
        // on the switch itself would take a branch piece's end there.
        auto gripOf = [&] {
            GameAppIF::WorldLock lock;
            return pieces.front()->getWorldTimePosition(0.5f * pieces.front()->getEndTime());
        };
        const GLKVector3 grip = gripOf();
        ASSERT_TRUE(onScreen(grip));
        GameAppIF::appMouseDown(size, {drawnAt(grip)});
        frames(1);
        {
            GLES2Node *taken = renderer()->getSelectedNode();
            ASSERT_TRUE(taken == item || std::find(pieces.begin(), pieces.end(), taken) != pieces.end())
                << "the press took the item";
        }
        // How its pieces lie: the ground's largest rise under one, the
        // lowest rail foot over the ground of all, and the closest any
        // piece's rail foot comes to the ground at its lowest point.
        auto lieOfAll = [&] {
            Lie all{0.0f, 1e9f, 1e9f};
            for (const GameAppTrackNode *piece : pieces) {
                const Lie lie = lieOf(piece);
                all.rise = std::max(all.rise, lie.rise);
                all.railFoot = std::min(all.railFoot, lie.railFoot);
            }
            return all;
        };
        // The pointer's way: to the foot, then up the slope, 2 units a step,
        // over the plane the press took the item at.
        std::vector<GLKVector3> way;
        for (const GLKVector3 &leg : {foot, top}) {
            const GLKVector3 from = way.empty() ? grip : way.back();
            const int steps = std::max(1, (int)std::ceil(std::hypot(leg.x - from.x, leg.z - from.z) / 2.0f));
            for (int k = 1; k <= steps; k++) {
                way.push_back(GLKVector3Lerp(from, leg, (float)k / (float)steps));
            }
        }
        float highestGround = -1e9f;
        for (size_t k = 0; k < way.size(); k++) {
            const GLKVector3 at = GLKVector3Make(way[k].x, grip.y, way[k].z);
            GameAppIF::appMouseDragged(size, {drawnAt(at)});
            frames(1);
            const Lie lie = lieOfAll();
            SCOPED_TRACE("step " + std::to_string(k) + ", ground rising by " + std::to_string(lie.rise));
            ASSERT_GE(lie.railFoot, 0.0f) << "no rail under the ground";
            // Where the ground slopes across a piece its middle stands
            // higher; the lowest rail's foot is what lies on the ground.
            ASSERT_LT(lie.railFoot, 2.0f * BPRailwayTrack::getMinimumHeight()) << "lying on the ground";
            const GLKVector3 held = gripOf();
            highestGround = std::max(highestGround, heightAt(held));
        }
        GameAppIF::appMouseUp(size, {drawnAt(GLKVector3Make(way.back().x, grip.y, way.back().z))});
        settle();
        EXPECT_GT(highestGround, heightAt(foot) + 4.0f) << "carried up the slope";
        const Lie lie = lieOfAll();
        SCOPED_TRACE("let go, ground rising by " + std::to_string(lie.rise));
        EXPECT_GT(lie.rise, 0.5f) << "on the slope";
        EXPECT_GE(lie.railFoot, 0.0f) << "no rail under the ground";
        EXPECT_LT(lie.railFoot, 2.0f * BPRailwayTrack::getMinimumHeight()) << "lying on the ground";
        for (const GameAppTrackNode *piece : pieces) {
            EXPECT_EQ(piece->getTunnelCount(), 0) << "no tunnel out of the hill";
        }
        // From the trackside, above the slope's foot.
        writePictureAcross(pieces.front(), c.out, c.up, c.picture);
    }
}

// ---- the brush under the pointer ----

namespace {

// A wider view than the other terrain tests, so that a pixel is a fine measure.
class TerrainPointer : public TerrainEdits {
protected:
    TerrainPointer() {
        _viewWidth = 320;
        _viewHeight = 200;
    }
    GLKVector2 viewSize() const { return GLKVector2Make((float)_viewWidth, (float)_viewHeight); }

    // The edit point a press at the pointer gives, set down on the drawn ground.
    GLKVector3 pressAt(GLKVector2 pointer) {
        GameAppIF::appMouseDown(viewSize(), {pointer});
        frames(1);
        GameAppIF::appMouseUp(viewSize(), {pointer});
        frames(1);
        GLKVector3 edit;
        {
            GameAppIF::WorldLock lock;
            edit = terrain()->getEditPoint();
        }
        edit.y = heightAt(edit);
        return edit;
    }

    // The picture with a small white cross at the pointer.
    void writePictureWithPointer(const char *name, GLKVector2 pointer) {
        std::vector<uint8_t> rows((size_t)_viewWidth * _viewHeight * 4);
        for (int y = 0; y < _viewHeight; y++) {
            for (int x = 0; x < _viewWidth; x++) {
                std::vector<uint8_t> p = _target->pixel(x, y);
                std::copy(p.begin(), p.end(), rows.begin() + ((size_t)y * _viewWidth + x) * 4);
            }
        }
        const int px = (int)pointer.x;
        const int py = _viewHeight - 1 - (int)pointer.y; // GL rows, bottom first
        for (int d = -6; d <= 6; d++) {
            for (const auto &[x, y] : {std::pair{px + d, py}, std::pair{px, py + d}}) {
                if (x < 0 || y < 0 || x >= _viewWidth || y >= _viewHeight || std::abs(d) < 2) continue;
                uint8_t *q = &rows[((size_t)y * _viewWidth + x) * 4];
                q[0] = q[1] = q[2] = q[3] = 255;
            }
        }
        WriteTestPicture(name, rows, _viewWidth, _viewHeight);
    }
};

} // namespace

// A press in the Bump tool puts the edit point (and so the brush marker and
// the stroke) on the ground drawn under the pointer, on flat, raised and
// sloping ground alike.
TEST_F(TerrainPointer, TheBrushLandsOnTheGroundUnderThePointer) {
    struct Case {
        const char *name;
        std::function<int(int, int)> height; // of 255, over the default range -10 .. 40
        GLKVector2 pointer;
    };
    const Case cases[] = {
        {"flat ground, view centre", nullptr, GLKVector2Make(160, 100)},
        {"flat ground, upper left", nullptr, GLKVector2Make(90, 60)},
        {"raised ground, view centre", [](int, int) { return 160; }, GLKVector2Make(160, 100)},
        {"raised ground, lower right", [](int, int) { return 160; }, GLKVector2Make(240, 150)},
        {"sloping ground, upper right", [](int column, int) { return 51 + column; }, GLKVector2Make(230, 70)},
    };
    GameAppIF::appSetEditTab(GameAppEditTab::kTerrain, true);
    frames(2);
    GameAppIF::appSetEditTerrainMode(2); // Bump
    frames(2);
    ASSERT_EQ(terrain()->getEditMode(), 2);
    int index = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.height) {
            const std::string path =
                terraintest::writeHeightPng(_scratch, ("pointer" + std::to_string(index) + ".png").c_str(), 64, c.height);
            ASSERT_TRUE(terrain()->loadHeightImage(path.c_str()));
        } else {
            GameAppIF::WorldLock lock;
            terrain()->clearHeight(true, false);
        }
        frames(3);
        const GLKVector3 edit = pressAt(c.pointer);
        const GLKVector2 seen = drawnAt(edit);
        EXPECT_LE(GLKVector2Distance(seen, c.pointer), 3.0f)
            << "edit point (" << edit.x << ", " << edit.y << ", " << edit.z << ") drawn at (" << seen.x << ", "
            << seen.y << ")";
        frames(1);
        writePictureWithPointer(("terrain_brush_under_pointer_" + std::to_string(index) + ".png").c_str(), c.pointer);
        index++;
    }
}

// The Terrain tab's Move tool: a press on the ground and a drag carry the
// whole terrain with the pointer, hill and all, and leave the view where it
// was; the move is one step to undo. Before and after pictures are written.
TEST_F(TerrainPointer, MoveCarriesTheWholeTerrainWithThePointer) {
    // A hill in the middle of the ground.
    const std::string path = terraintest::writeHeightPng(_scratch, "move_hill.png", 64, [](int column, int row) {
        return std::hypot(column - 32, row - 32) < 2.5 ? 160 : 51;
    });
    ASSERT_TRUE(terrain()->loadHeightImage(path.c_str()));
    frames(3);
    GameAppIF::appSetEditTab(GameAppEditTab::kTerrain, true);
    frames(2);
    GameAppIF::appSetEditTerrainMode(1); // Move
    frames(2);
    ASSERT_EQ(terrain()->getEditMode(), 1);
    const float hill = heightAt(GLKVector3Make(0, 0, 0));
    ASSERT_GT(hill, 5.0f) << "a hill at the middle";
    const int base = document()->getSnapshotIndex();
    const GLKVector3 before = terrain()->getPosition();
    const GLES2RendererCamera camera = renderer()->getCamera();
    frames(1);
    writePictureWithPointer("terrain_move_before.png", GLKVector2Make(100, 150));
    // From below the view's middle, on the flat ground in front of the hill,
    // 140 pixels to the right over eight steps.
    const GLKVector2 from = GLKVector2Make(100, 150);
    const GLKVector2 to = GLKVector2Make(240, 150);
    GameAppIF::appMouseDown(viewSize(), {from});
    frames(1);
    ASSERT_EQ(renderer()->getSelectedNode(), terrain()) << "the press took the terrain";
    GLKVector3 pressed{};
    ASSERT_TRUE(renderer()->getDragPosition(&pressed));
    for (int step = 1; step <= 8; step++) {
        GameAppIF::appMouseDragged(viewSize(), {GLKVector2Lerp(from, to, (float)step / 8.0f)});
        frames(1);
    }
    GLKVector3 released{};
    ASSERT_TRUE(renderer()->getDragPosition(&released));
    GameAppIF::appMouseUp(viewSize(), {to});
    settle();
    const GLKVector3 moved = GLKVector3Subtract(terrain()->getPosition(), before);
    const GLKVector3 dragged = GLKVector3Subtract(released, pressed);
    ASSERT_GT(GLKVector3Length(dragged), 25.0f) << "the pointer went past the hill's width over the ground";
    EXPECT_NEAR(moved.x, dragged.x, 1e-3f);
    EXPECT_NEAR(moved.z, dragged.z, 1e-3f);
    EXPECT_EQ(moved.y, 0.0f) << "it slides over the ground plane";
    EXPECT_NEAR(heightAt(moved), hill, 0.01f) << "the hill went along";
    EXPECT_LT(heightAt(GLKVector3Make(0, 0, 0)), hill - 5.0f) << "and left the middle";
    const GLES2RendererCamera after = renderer()->getCamera();
    EXPECT_TRUE(GLKVector3AllEqualToVector3(after.eye, camera.eye) &&
                GLKVector3AllEqualToVector3(after.direction, camera.direction))
        << "the view did not turn";
    EXPECT_EQ(document()->getSnapshotIndex(), base + 1) << "one step to undo";
    writePictureWithPointer("terrain_move_after.png", to);

    // With Hand on (which puts the tool at Move) the same drag pans the view
    // and leaves the terrain where it is.
    GameAppIF::appSetTouchMoveMode(true);
    frames(2);
    ASSERT_TRUE(renderer()->isTouchMoveMode());
    ASSERT_EQ(terrain()->getEditMode(), 1);
    const GLKVector3 beforeHand = terrain()->getPosition();
    GameAppIF::appMouseDown(viewSize(), {from});
    frames(1);
    for (int step = 1; step <= 8; step++) {
        GameAppIF::appMouseDragged(viewSize(), {GLKVector2Lerp(from, to, (float)step / 8.0f)});
        frames(1);
    }
    GameAppIF::appMouseUp(viewSize(), {to});
    settle();
    EXPECT_NE(renderer()->getSelectedNode(), terrain()) << "Hand's press does not take the terrain";
    EXPECT_TRUE(GLKVector3AllEqualToVector3(terrain()->getPosition(), beforeHand)) << "Hand's drag moved the terrain";
    EXPECT_FALSE(GLKVector3AllEqualToVector3(renderer()->getCamera().eye, after.eye)) << "Hand's drag pans the view";
    GameAppIF::appSetTouchMoveMode(false);
    frames(2);
}

// ---- the heights a piece stands at ----

namespace {

// Ground lying level at the west half and rising toward +x over the east
// half: 2 of 255 of the range per texel, about 0.08 per unit.
class TerrainHeights : public TerrainPlacement {
protected:
    TerrainHeights() {
        _viewWidth = 480;
        _viewHeight = 300;
    }
    void SetUp() override {
        TerrainPlacement::SetUp();
        if (HasFatalFailure()) return;
        const std::string ramp = terraintest::writeHeightPng(
            _scratch, "half_ramp.png", 64, [](int column, int) { return column < 32 ? 51 : 51 + 2 * (column - 32); });
        ASSERT_TRUE(terrain()->loadHeightImage(ramp.c_str()));
        settle();
    }

    // How high the bed stands over the ground drawn under the middle of the
    // track at each end of a piece.
    static std::array<float, 2> endsOverGround(const GameAppTrackNode *piece) {
        GameAppIF::WorldLock lock;
        std::array<float, 2> over{};
        for (int end = 0; end < 2; end++) {
            const GLKVector3 p = piece->getWorldTimePosition(end == 0 ? 0.0f : piece->getEndTime());
            over[(size_t)end] = p.y - BPRailwayTrack::getMinimumHeight() - terrain()->getDrawnHeightAt(p.x, p.z, 0.0f);
        }
        return over;
    }
    // The lowest the bed comes over the drawn ground along a piece, the
    // middle of the track at 65 points.
    static float lowestOverGround(const GameAppTrackNode *piece) {
        return terraintest::lowestBedOverGround(piece, terrain());
    }
    // Every point of a piece's way (ends and middle) and its pose, to tell
    // whether anything of it changed.
    static std::vector<float> shapeOf(const BPRailwayTrack *track) {
        GameAppIF::WorldLock lock;
        std::vector<float> shape;
        for (int i = 0; i <= 8; i++) {
            const GLKVector3 p = track->getWorldTimePosition(track->getEndTime() * (float)i / 8.0f);
            shape.insert(shape.end(), {p.x, p.y, p.z});
        }
        return shape;
    }
};

} // namespace

// A lone straight raised over the level ground, and one lying on it, each
// carried onto the slope, turned there, and copied there: the raised one
// keeps its height over the ground where the ground comes closest (after
// every step of the drag), the lying one keeps lying on it; neither ever
// goes under it. A factory straight's ends follow the slope; a straight made
// from two points keeps its shape.
TEST_F(TerrainHeights, APieceKeepsItsHeightOverTheGroundCarriedTurnedAndCopied) {
    const struct {
        const char *name;
        bool factory; // the factory's straight, else one from two points
        float height; // over the level ground, where it is made
    } cases[] = {{"a straight lying on the ground", true, 0.0f},
                 {"a straight raised by 3", true, 3.0f},
                 {"a straight from two points raised by 3", false, 3.0f}};
    // Where the drawn ground bends (its grid and the height image's texels
    // do not line up) a piece lying on it is raised whole a little over it;
    // never by more than its bed's height.
    const float kNear = 2.0f * BPRailwayTrack::getMinimumHeight();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // "" when the piece stands as high over the ground as it was made.
        auto misplaced = [&c, kNear](const GameAppTrackNode *piece) {
            const float lowest = lowestOverGround(piece);
            const std::array<float, 2> ends = endsOverGround(piece);
            std::string why;
            if (lowest < -0.15f) why += " under the ground";
            if (lowest > c.height + kNear) why += " floating over its height";
            if (lowest < c.height - kNear) why += " sunk below its height";
            return why.empty() ? why
                               : why + " (ends " + std::to_string(ends[0]) + ", " + std::to_string(ends[1]) +
                                     " over it, lowest " + std::to_string(lowest) + ")";
        };
        GameAppTrackNode *piece = nullptr;
        if (c.factory) {
            piece = GameAppTrackNode::createTrackNode(0);
            ASSERT_NE(piece, nullptr);
            piece->getPath()->addStartHeight(c.height);
            piece->getPath()->addEndHeight(c.height);
            piece->rebuildGeometry();
            piece->setPosition(-50.0f, 0.0f, -30.0f);
        } else {
            const float y = c.height + BPRailwayTrack::getMinimumHeight();
            piece = GameAppTrackNode::createLineTrackNode(GLKVector3Make(-64, y, -30), GLKVector3Make(-36, y, -30));
        }
        ASSERT_NE(piece, nullptr);
        ASSERT_TRUE(GameAppIF::placeNewItem(piece, false));
        settle();
        for (float over : endsOverGround(piece)) ASSERT_NEAR(over, c.height, 0.01f) << "as made";

        // Carried 2 units a step, 80 to the east: up the slope.
        GLKVector3 from{};
        {
            GameAppIF::WorldLock lock;
            from = piece->getWorldTimePosition(0.5f * piece->getEndTime());
            piece->dragBegin(nullptr, from);
        }
        for (int step = 1; step <= 40; step++) {
            const GLKVector3 to = GLKVector3Add(from, GLKVector3Make(2.0f, 0.0f, 0.0f));
            {
                GameAppIF::WorldLock lock;
                piece->dragMove(nullptr, from, to);
            }
            from = to;
            ASSERT_EQ(misplaced(piece), "") << "step " << step;
        }
        {
            GameAppIF::WorldLock lock;
            piece->dragEnd(nullptr, from);
        }
        settle();
        ASSERT_GT(heightAt(from), 2.0f) << "carried up the slope";
        EXPECT_EQ(misplaced(piece), "") << "carried";

        // Turned there, across the slope.
        renderer()->setSelectedNode(piece);
        ASSERT_TRUE(GameAppIF::appRotateSelectedItem());
        settle();
        EXPECT_EQ(misplaced(piece), "") << "turned";

        // And copied.
        ASSERT_TRUE(GameAppIF::appDuplicateSelectedItem());
        auto *copy = dynamic_cast<GameAppTrackNode *>(renderer()->getSelectedNode());
        ASSERT_NE(copy, nullptr);
        ASSERT_NE(copy, piece);
        settle();
        EXPECT_EQ(misplaced(copy), "") << "copied";
        if (c.factory && c.height > 0.0f) {
            // From low beside them, as play draws them.
            renderer()->setEditMode(false);
            writePictureFrom(GLKVector3Make(-30, 2, 3), GLKVector3Make(from.x, heightAt(from) + 2.0f, from.z),
                             "raised_piece_carried_turned_copied.png");
            renderer()->setEditMode(true);
        }
        GameAppIF::WorldLock lock;
        renderer()->setSelectedNode(nullptr);
        world()->deleteNode(copy);
        world()->deleteNode(piece);
    }
}

// A line of two pieces climbing from 1 to 2 over the level ground (one
// with the player's tunnel), and two straights on the ground that a quarter
// turn would run it into (less than a bed's width under it):
// the turn is refused, and nothing of it is left behind: the layout's bytes
// are as before, no step to undo is added and nothing is marked changed.
TEST_F(TerrainHeights, ARefusedTurnOfALineChangesNothing) {
    GameAppTrackNode *a =
        GameAppTrackNode::createLineTrackNode(GLKVector3Make(-70, 1, 0), GLKVector3Make(-50, 1.5f, 0));
    GameAppTrackNode *b =
        GameAppTrackNode::createLineTrackNode(GLKVector3Make(-50, 1.5f, 0), GLKVector3Make(-30, 2, 0));
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(BPRailwayTrack::joinLines(b, 0, a, 1));
    ASSERT_TRUE(GameAppIF::placeNewItem(a, false));
    ASSERT_TRUE(GameAppIF::placeNewItem(b, false));
    // A line's pieces turn about the node they share, the world's middle
    // here: turned either way, it runs across z = 50 or z = -50.
    for (float z : {-50.0f, 50.0f}) {
        GameAppTrackNode *wall =
            GameAppTrackNode::createLineTrackNode(GLKVector3Make(-20, 0, z), GLKVector3Make(20, 0, z));
        ASSERT_NE(wall, nullptr);
        ASSERT_TRUE(GameAppIF::placeNewItem(wall, false));
    }
    renderer()->setSelectedNode(a);
    ASSERT_TRUE(GameAppIF::appAddTunnel());
    ASSERT_NE(a->getTunnelCount(), 0) << "the player's tunnel";
    settle();
    ASSERT_EQ(a->getFirstTrack(), a);
    ASSERT_EQ(a->getLastTrack(), b);
    document()->setModified(false);
    settle();
    ASSERT_FALSE(document()->isModified());
    const int steps = document()->getSnapshotIndex();
    const std::string before = layout();
    const std::vector<float> shapeA = shapeOf(a), shapeB = shapeOf(b);

    renderer()->setSelectedNode(b);
    EXPECT_FALSE(GameAppIF::appRotateSelectedItem()) << "no room for the line turned";
    settle();
    EXPECT_EQ(shapeOf(a), shapeA);
    EXPECT_EQ(shapeOf(b), shapeB);
    EXPECT_NE(a->getTunnelCount(), 0) << "the player's tunnel stays";
    EXPECT_TRUE(sameBytes(layout(), before));
    EXPECT_FALSE(document()->isModified());
    EXPECT_EQ(document()->getSnapshotIndex(), steps) << "no step to undo";
    EXPECT_FALSE(document()->isSnapshotDue());
}

namespace {

// The ground raised level, about 9.6 over the world's level, where a switch
// and its branch pieces are added, turned and copied.
class TerrainSwitches : public TerrainHeights {
protected:
    void SetUp() override {
        TerrainPlacement::SetUp();
        if (HasFatalFailure()) return;
        const std::string raised =
            terraintest::writeHeightPng(_scratch, "raised.png", 64, [](int, int) { return 100; });
        ASSERT_TRUE(terrain()->loadHeightImage(raised.c_str()));
        settle();
    }
    // The switch selected, or the switch of the selected branch piece.
    static GameAppSwitchNode *selectedSwitch() {
        GameAppIF::WorldLock lock;
        GLES2Node *selected = renderer()->getSelectedNode();
        if (auto *sw = dynamic_cast<GameAppSwitchNode *>(selected)) return sw;
        return dynamic_cast<GameAppSwitchNode *>(BPRailwayTrackBandingBand::getControllerOfTrack(selected));
    }
    static std::vector<GameAppTrackNode *> branchesOf(BPRailwayTrackSwitch *sw) {
        GameAppIF::WorldLock lock;
        std::vector<BPRailwayTrack *> tracks;
        sw->getTracks(tracks);
        std::vector<GameAppTrackNode *> pieces;
        for (BPRailwayTrack *t : tracks) pieces.push_back(dynamic_cast<GameAppTrackNode *>(t));
        return pieces;
    }
    // Each branch piece lies on the ground: its bed nowhere under it, and at
    // its ends on it.
    void expectOnTheGround(BPRailwayTrackSwitch *sw, const char *what) {
        const std::vector<GameAppTrackNode *> pieces = branchesOf(sw);
        ASSERT_FALSE(pieces.empty()) << what;
        for (GameAppTrackNode *piece : pieces) {
            ASSERT_NE(piece, nullptr) << what;
            EXPECT_GT(lowestOverGround(piece), -0.05f) << what << ": under the ground";
            for (float over : endsOverGround(piece)) EXPECT_NEAR(over, 0.0f, 0.05f) << what;
        }
        GameAppIF::WorldLock lock;
        const float ground = terrain()->getDrawnHeightAt(sw->getPosition().x, sw->getPosition().z, 0.0f);
        EXPECT_NEAR(sw->getPosition().y, ground, 0.05f) << what << ": the switch stands on the ground";
    }
};

} // namespace

// On raised ground a new switch's branch pieces lie on the ground, as a new
// piece does; turned and copied they still do. Turned where it would run
// into two straights beside it, it stays as it was, and a copy runs into
// none of the rails around.
TEST_F(TerrainSwitches, ASwitchLiesOnTheGroundAndKeepsClearTurnedAndCopied) {
    ASSERT_TRUE(GameAppIF::appAddSwitchItem(0));
    GameAppSwitchNode *sw = selectedSwitch();
    ASSERT_NE(sw, nullptr);
    settle();
    ASSERT_GT(heightAt(sw->getPosition()), 9.0f);
    expectOnTheGround(sw, "added");

    renderer()->setSelectedNode(sw);
    GameAppIF::appRotateSelectedItem();
    settle();
    expectOnTheGround(sw, "turned");

    ASSERT_TRUE(GameAppIF::appDuplicateSelectedItem());
    GameAppSwitchNode *copy = selectedSwitch();
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy, sw);
    settle();
    expectOnTheGround(copy, "copied");
    {
        std::vector<BPRailwayTrack *> copied;
        GameAppIF::WorldLock lock;
        copy->getTracks(copied);
        EXPECT_FALSE(GameAppItemPlacement::railsRunIntoOthers(copied)) << "the copy runs into other rails";
    }

    // Two straights along the switch's way, 14 to either side: turned a
    // quarter, its branches (20 long) would cross one of them.
    const GLKVector3 at = sw->getPosition();
    {
        GameAppIF::WorldLock lock;
        renderer()->setSelectedNode(nullptr);
        world()->deleteNode(copy);
    }
    settle();
    for (float side : {-14.0f, 14.0f}) {
        // Along the switch's own way, whichever way it now lies.
        GameAppTrackNode *branch = branchesOf(sw).front();
        GLKVector3 along{};
        {
            GameAppIF::WorldLock lock;
            along = GLKVector3Normalize(GLKVector3Subtract(branch->getWorldTimePosition(branch->getEndTime()),
                                                           branch->getWorldTimePosition(0.0f)));
        }
        along.y = 0.0f;
        along = GLKVector3Normalize(along);
        const GLKVector3 aside = GLKVector3Make(-along.z * side, 0.0f, along.x * side);
        const GLKVector3 middle = GLKVector3Add(at, aside);
        GameAppTrackNode *wall =
            GameAppTrackNode::createLineTrackNode(GLKVector3Subtract(middle, GLKVector3MultiplyScalar(along, 40.0f)),
                                                  GLKVector3Add(middle, GLKVector3MultiplyScalar(along, 40.0f)));
        ASSERT_NE(wall, nullptr);
        ASSERT_TRUE(GameAppIF::placeNewItem(wall, false));
        GameAppIF::WorldLock lock;
        wall->fitHeightsToGround(terrain());
    }
    settle();
    std::vector<std::vector<float>> shapes;
    for (GameAppTrackNode *piece : branchesOf(sw)) shapes.push_back(shapeOf(piece));
    const GLKVector3 position = sw->getPosition();
    const GLKQuaternion rotation = sw->getRotation();
    renderer()->setSelectedNode(sw);
    GameAppIF::appRotateSelectedItem();
    settle();
    std::vector<std::vector<float>> after;
    for (GameAppTrackNode *piece : branchesOf(sw)) after.push_back(shapeOf(piece));
    EXPECT_EQ(after, shapes) << "turned into the straights beside it";
    EXPECT_TRUE(GLKVector3AllEqualToVector3(sw->getPosition(), position));
    EXPECT_TRUE(GLKVector4AllEqualToVector4(
        GLKVector4Make(rotation.x, rotation.y, rotation.z, rotation.w),
        GLKVector4Make(sw->getRotation().x, sw->getRotation().y, sw->getRotation().z, sw->getRotation().w)));
    renderer()->setEditMode(false);
    writePictureFrom(GLKVector3Make(0, 12, 40), at, "switch_on_raised_ground.png");
    renderer()->setEditMode(true);
}

// On ground lying level at the west and rising toward the east, a switch
// with its lines carried 80 units up the slope, 2 a step, grabbed by the
// switch, by one of its branch pieces or by a straight that ends at one of
// them: after every step the whole group stands as high over the ground,
// where the ground comes closest, as it stood (lying on it when it lay on
// it or ran through it), no piece under it, the switch standing with its
// rails; once let go no piece keeps a tunnel the ground no longer covers.
TEST_F(TerrainSwitches, ACarriedSwitchKeepsItsHeightOverTheGround) {
    const std::string ramp = terraintest::writeHeightPng(
        _scratch, "half_ramp.png", 64, [](int column, int) { return column < 32 ? 51 : 51 + 2 * (column - 32); });
    ASSERT_TRUE(terrain()->loadHeightImage(ramp.c_str()));
    settle();
    enum Grip { kSwitch, kBranch, kLine };
    const struct {
        const char *name;
        Grip grip;
        float height; // over the ground where it comes closest; below 0: sunk in it
    } cases[] = {
        {"by the switch, lying on the ground", kSwitch, 0.0f},
        {"by the switch, raised by 3", kSwitch, 3.0f},
        {"by the switch, sunk in the ground", kSwitch, -2.0f},
        {"by a branch piece, lying on the ground", kBranch, 0.0f},
        {"by a branch piece, raised by 3", kBranch, 3.0f},
        {"by a straight ending at it, lying on the ground", kLine, 0.0f},
        {"by a straight ending at it, sunk in the ground", kLine, -2.0f},
    };
    const float kNear = 2.0f * BPRailwayTrack::getMinimumHeight();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(GameAppIF::appAddSwitchItem(0));
        GameAppSwitchNode *sw = selectedSwitch();
        ASSERT_NE(sw, nullptr);
        settle();
        std::vector<GameAppTrackNode *> group;
        std::vector<BPRailwayTrackSwitch *> switches;
        GameAppTrackNode *line = nullptr;
        GLES2Node *grabbed = nullptr;
        {
            GameAppIF::WorldLock lock;
            renderer()->setSelectedNode(nullptr);
            // On the level ground, 40 units short of the slope's foot.
            sw->moveWithTracks(GLKVector3Make(-40.0f, sw->getPosition().y, -30.0f));
            GameAppTrackNode *branch = branchesOf(sw).front();
            ASSERT_NE(branch, nullptr);
            if (c.grip == kLine) {
                // A straight on from the branch's free end.
                int atSwitch = -1;
                ASSERT_EQ(BPRailwayTrackSwitch::getSwitchOfTrack(branch, &atSwitch), sw);
                const int free = 1 - atSwitch;
                const float time = free == 0 ? 0.0f : branch->getEndTime();
                const GLKVector3 end = branch->getWorldTimePosition(time);
                GLKVector3 out = GLKQuaternionRotateVector3(branch->getRotation(), branch->getTimeTangent(time));
                out.y = 0.0f;
                out = GLKVector3MultiplyScalar(GLKVector3Normalize(out), free == 0 ? -20.0f : 20.0f);
                line = GameAppTrackNode::createLineTrackNode(end, GLKVector3Add(end, out));
                ASSERT_NE(line, nullptr);
                ASSERT_TRUE(BPRailwayTrack::joinLines(line, 0, branch, free));
            }
            grabbed = c.grip == kSwitch ? static_cast<GLES2Node *>(sw) : c.grip == kBranch ? branch : line;
        }
        if (line != nullptr) {
            ASSERT_TRUE(GameAppIF::placeNewItem(line, false));
        }
        {
            GameAppIF::WorldLock lock;
            GameAppTrackNode::collectTrackGroup(sw, group, &switches);
            ASSERT_EQ(line != nullptr, std::find(group.begin(), group.end(), line) != group.end());
            GameAppTrackNode::layTrackGroupOnGround(terrain(), group, &switches, c.height);
            for (GameAppTrackNode *piece : group) piece->fitTunnelsToTerrain();
        }
        settle();
        if (c.height < 0.0f) {
            ASSERT_TRUE(std::any_of(group.begin(), group.end(), [](const GameAppTrackNode *piece) {
                return piece->getTunnelCount() > 0;
            })) << "through the ground in tunnels";
        }
        // "" when the group stands as high over the ground as it should.
        const float expected = std::max(c.height, 0.0f);
        auto misplaced = [&] {
            std::string why;
            float closest = 1e9f;
            for (const GameAppTrackNode *piece : group) {
                const float lowest = lowestOverGround(piece);
                if (lowest < -0.15f) why += " a piece under the ground (" + std::to_string(lowest) + ")";
                closest = std::min(closest, lowest);
            }
            if (closest > expected + kNear || closest < expected - kNear) {
                why += " closest to the ground " + std::to_string(closest);
            }
            GameAppIF::WorldLock lock;
            GameAppTrackNode *branch = branchesOf(sw).front();
            int end = -1;
            BPRailwayTrackSwitch::getSwitchOfTrack(branch, &end);
            const float joint = branch->getWorldTimePosition(end == 0 ? 0.0f : branch->getEndTime()).y;
            if (std::fabs(sw->getPosition().y - (joint - BPRailwayTrack::getMinimumHeight())) > 0.01f) {
                why += " the switch apart from its rails";
            }
            return why;
        };
        if (c.height >= 0.0f) {
            ASSERT_EQ(misplaced(), "") << "as laid";
        }

        GLKVector3 from{};
        {
            GameAppIF::WorldLock lock;
            from = sw->getPosition();
            grabbed->dragBegin(nullptr, from);
        }
        for (int step = 1; step <= 40; step++) {
            const GLKVector3 to = GLKVector3Add(from, GLKVector3Make(2.0f, 0.0f, 0.0f));
            {
                GameAppIF::WorldLock lock;
                grabbed->dragMove(nullptr, from, to);
            }
            from = to;
            ASSERT_EQ(misplaced(), "") << "step " << step;
        }
        {
            GameAppIF::WorldLock lock;
            grabbed->dragEnd(nullptr, from);
        }
        settle();
        ASSERT_GT(heightAt(sw->getPosition()), heightAt(GLKVector3Make(-40.0f, 0.0f, -30.0f)) + 2.0f)
            << "carried up the slope";
        EXPECT_EQ(misplaced(), "") << "let go";
        for (const GameAppTrackNode *piece : group) {
            EXPECT_EQ(piece->getTunnelCount(), 0) << "a tunnel out of the ground";
        }
        if (c.grip == kSwitch && c.height > 0.0f) {
            renderer()->setEditMode(false);
            writePictureFrom(GLKVector3Make(0, 14, 45), sw->getPosition(), "raised_switch_carried_up_slope.png");
            renderer()->setEditMode(true);
        }
        GameAppIF::WorldLock lock;
        if (line != nullptr) world()->deleteNode(line);
        world()->deleteNode(sw);
    }
}

// The Terrain tab's Move carries the terrain with the pointer only as far as
// its middle stays inside the world (300 across): a drag 400 units out
// leaves it at the world's edge, and the way back brings the grabbed point
// under the pointer again.
TEST_F(TerrainHeights, TheTerrainIsCarriedNoFartherThanTheWorldsEdge) {
    GameAppIF::appSetEditTab(GameAppEditTab::kTerrain, true);
    frames(2);
    GameAppIF::appSetEditTerrainMode(1); // Move
    frames(2);
    ASSERT_EQ(terrain()->getEditMode(), 1);
    const GLKVector3 start = terrain()->getPosition();
    const float half = 0.5f * world()->getWorldSize();
    ASSERT_EQ(half, 150.0f);
    const GLKVector3 grip = GLKVector3Make(10.0f, 0.0f, -20.0f);
    const struct {
        const char *name;
        GLKVector3 pointer;  // from the grip
        GLKVector3 expected; // the terrain's move
    } steps[] = {
        {"40 east", GLKVector3Make(40, 0, 0), GLKVector3Make(40, 0, 0)},
        {"400 east, 60 north", GLKVector3Make(400, 0, -60), GLKVector3Make(half - start.x, 0, -60)},
        {"600 west, 500 south", GLKVector3Make(-600, 0, 500), GLKVector3Make(-half - start.x, 0, half - start.z)},
        {"back to 30 east, 20 south", GLKVector3Make(30, 0, 20), GLKVector3Make(30, 0, 20)},
    };
    {
        GameAppIF::WorldLock lock;
        terrain()->dragBegin(renderer(), grip);
    }
    GLKVector3 from = grip;
    for (const auto &step : steps) {
        SCOPED_TRACE(step.name);
        const GLKVector3 to = GLKVector3Add(grip, step.pointer);
        {
            GameAppIF::WorldLock lock;
            terrain()->dragMove(renderer(), from, to);
        }
        from = to;
        frames(1);
        const GLKVector3 moved = GLKVector3Subtract(terrain()->getPosition(), start);
        EXPECT_NEAR(moved.x, step.expected.x, 1e-3f);
        EXPECT_NEAR(moved.z, step.expected.z, 1e-3f);
        EXPECT_EQ(moved.y, 0.0f);
        EXPECT_LE(std::fabs(terrain()->getPosition().x), half);
        EXPECT_LE(std::fabs(terrain()->getPosition().z), half);
    }
    // Back where it was before the test ends.
    {
        GameAppIF::WorldLock lock;
        terrain()->dragMove(renderer(), from, grip);
        terrain()->dragEnd(renderer(), grip);
    }
    settle();
    EXPECT_TRUE(GLKVector3AllEqualToVector3(terrain()->getPosition(), start));
}

// A step of a carried line that lies on the ground where the ground stays
// level allocates nothing: the line, or the switch with its lines, is walked
// into the storage of the steps before, whether a piece of the line, a
// branch piece or the switch itself is carried.
TEST_F(TerrainHeights, ACarriedLineStepOnLevelGroundAllocatesNothing) {
    if (!allocationcount::kCounting) GTEST_SKIP() << "the sanitizers count allocations themselves";
    std::vector<GameAppTrackNode *> line;
    for (int i = 0; i < 3; i++) {
        line.push_back(GameAppTrackNode::createLineTrackNode(GLKVector3Make(-100.0f + 20.0f * i, 0, 40),
                                                             GLKVector3Make(-80.0f + 20.0f * i, 0, 40)));
        ASSERT_NE(line.back(), nullptr);
        if (i > 0) {
            ASSERT_TRUE(BPRailwayTrack::joinLines(line[(size_t)i], 0, line[(size_t)i - 1], 1));
        }
    }
    for (GameAppTrackNode *piece : line) ASSERT_TRUE(GameAppIF::placeNewItem(piece, false));
    ASSERT_TRUE(GameAppIF::appAddSwitchItem(0));
    auto *sw = dynamic_cast<GameAppSwitchNode *>(renderer()->getSelectedNode());
    ASSERT_NE(sw, nullptr);
    settle();
    GameAppIF::WorldLock lock;
    renderer()->setSelectedNode(nullptr);
    // On the level ground, clear of the line.
    sw->moveWithTracks(GLKVector3Make(-90.0f, sw->getPosition().y, -40.0f));
    std::vector<GameAppTrackNode *> pieces;
    std::vector<BPRailwayTrackSwitch *> switches;
    GameAppTrackNode::collectTrackGroup(sw, pieces, &switches);
    ASSERT_FALSE(pieces.empty());
    GameAppTrackNode::layTrackGroupOnGround(terrain(), pieces, &switches, 0.0f);
    GameAppTrackNode *branch = pieces.front();
    const struct {
        const char *name;
        GLES2Node *carried;
        std::function<bool()> step;
    } cases[] = {
        {"a piece of a line", line[1], [&line] { return line[1]->layCarriedLineOnGround(); }},
        {"a switch's branch piece", branch, [branch] { return branch->layCarriedLineOnGround(); }},
        {"a switch", sw, [sw] { return sw->layCarriedGroupOnGround(); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        c.carried->dragBegin(nullptr, c.carried->getPosition());
        EXPECT_FALSE(c.step()) << "it lies on the level ground already";
        const uint64_t before = allocationcount::onThisThread();
        for (int step = 0; step < 4; step++) c.step();
        EXPECT_EQ(allocationcount::onThisThread() - before, 0u);
        c.carried->dragEnd(nullptr, c.carried->getPosition());
    }
}

} // namespace terrain_edits_gl_test
