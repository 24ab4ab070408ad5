/*
 * Calls the facade's static functions from the test's own thread and compares their answers with
 * the state of the renderer, world, document and audio sources. Some answers hold as soon as the
 * call returns. Others are read only after frames have been stepped by hand, because requests can
 * wait in a queue until a frame runs them. A drawn frame comes before each pointer hit test, since
 * picking uses that frame's frustum. State reached through static calls is shared beyond a single
 * test, so the fixture or the test puts back what it changed.
 */
#include "core/CFileUtil.h"
#include "core/OpenALManager.h"
#include "core/OpenALSource.h"
#include "game/GameFacadeFixture.h"
#include "game/facade/GameAppIFState.h"
#include "game/terrain/GameAppTextureNode.h"
#include "game/track/GameAppTrackNode.h"
#include "geometry/CGLESLinePath.h"
#include "render/GLES2Renderer.h"
#include "scene/GLES2Node.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <AL/al.h>

#include <cstdint>
#include <regex>
#include <string>
#include <vector>

namespace facade_queries_gl_test {

using namespace gamefacadetest;

namespace {

// A selectable box of side 4 at a position.
class QueryBox : public GLES2Node {
public:
    explicit QueryBox(GLKVector3 position) : GLES2Node(0, position, GLKQuaternionIdentity, 1.0f) {
        // Pointer picking and selection in the tests below rely on this flag.
        setSelectable(true);
    }
    // With its centre at the node's origin and a size of 4, the box reaches 2 units to each side.
    bool getBoundingBox(GLKVector3 *centre, GLKVector3 *size) const override {
        *centre = GLKVector3Make(0, 0, 0);
        *size = GLKVector3Make(4, 4, 4);
        return true;
    }
    // The radius just covers the box's corners: half the diagonal of a cube of side 4 is the
    // square root of 12, about 3.46, so 3.5 encloses it.
    bool getBoundingSphere(GLKVector3 *centre, float *radius) const override {
        *centre = GLKVector3Make(0, 0, 0);
        *radius = 3.5f;
        return true;
    }
};

// The facade with its renderer in edit mode and the request queue drained.
class FacadeQueries : public StartedFacadeTest {
protected:
    void SetUp() override {
        StartedFacadeTest::SetUp();
        // A fatal assertion in the base setup leaves only that function, so it has to be looked
        // for here before a frame is run on a half-started facade.
        if (HasFatalFailure()) {
            return;
        }
        frameAfter(0.01);
    }
    // The camera target and the selection are set through static calls and can point at nodes a
    // test made, so both are cleared before the base teardown.
    void TearDown() override {
        GLES2Node::setCameraTargetNode(nullptr);
        GLES2Node::deselectAll();
        StartedFacadeTest::TearDown();
    }
};

} // namespace

TEST_F(FacadeQueries, ThirtyTwoRenderFlagsQueueNothing) {
    bool all[32] = {};
    // The array holds 32 entries, so both counts stay within it. All the values are the same,
    // which leaves the count alone to decide: 32 is refused and 11 is taken.
    EXPECT_FALSE(GameAppIF::appSetRenderFlags(all, 32));
    EXPECT_TRUE(GameAppIF::appSetRenderFlags(all, 11));
}

TEST_F(FacadeQueries, ZoomIsClampedAndOneWithoutRenderer) {
    struct Case {
        const char *name;
        float set;
        float expected;
    };
    // The zoom range is 0.5 to 4.0: 0.1 is raised to 0.5, 9.0 is lowered to 4.0 and 2.0 passes
    // unchanged. The getter shows the result without a frame in between.
    const Case cases[] = {{"below", 0.1f, 0.5f}, {"above", 9.0f, 4.0f}, {"inside", 2.0f, 2.0f}};
    for (const Case &c : cases) {
        GameAppIF::appSetZoomScale(c.set);
        EXPECT_FLOAT_EQ(GameAppIF::appGetZoomScale(), c.expected) << c.name;
    }
    GameAppIF::appSetDisplayQuality(2);
    EXPECT_EQ(GameAppIF::appGetDisplayQuality(), 2);
    GameAppIF::appSetDisplayQuality(1);
    GameAppIF::appTearDownGL();
    // The last zoom set was 2.0, so 1.0 is the answer given without a renderer and not a leftover.
    EXPECT_FLOAT_EQ(GameAppIF::appGetZoomScale(), 1.0f);
    EXPECT_EQ(GameAppIF::appGetDisplayQuality(), 1);
    EXPECT_EQ(GameAppIF::appGetSelectedNode(), nullptr);
}

TEST_F(FacadeQueries, NegativeCodesNeedARecordAndTheQueuedCodesAreTheRaceAndTrainCodes) {
    struct Case {
        const char *name;
        GameAppGameControl code;
    };
    const Case negatives[] = {{"first scene setting", GameAppGameControl::kSceneSetting},
                              {"zero", GameAppGameControl::kZero},
                              {"second scene setting", GameAppGameControl::kSceneSetting2}};
    for (const Case &c : negatives) {
        GameAppIFGameControlRecord record;
        // A starting value other than 0 proves that the call itself wrote the 0 checked below.
        record.value = 42.0f;
        EXPECT_TRUE(GameAppIF::appGameControl(c.code, &record)) << c.name;
        EXPECT_EQ(record.value, 0.0f) << c.name;
        EXPECT_FALSE(GameAppIF::appGameControl(c.code, nullptr)) << c.name << " without a record";
    }
    // The loop goes past both ends of the queued ranges and through the gap between them. Code 4
    // is queued, 5 and 6 are not, and 7 is queued again.
    for (int code = -1; code <= 12; ++code) {
        const bool queued = (code >= 2 && code <= 4) || (code >= 7 && code <= 10);
        EXPECT_EQ(GameAppIF::isQueuedGameControl(static_cast<GameAppGameControl>(code)), queued) << "code " << code;
    }
    // A queued code answers true at once, before the drawing thread runs it.
    EXPECT_TRUE(GameAppIF::appGameControlValue(GameAppGameControl::kQueued7, 1.0f));
    EXPECT_FALSE(GameAppIF::appGameControlValue(GameAppGameControl::kIdle5, 1.0f)) << "5 runs at once and does nothing";
}

TEST_F(FacadeQueries, NegativeCodesReportTheGroundAndSkyTextures) {
    // Both textures are set on the texture node directly, so the facade's answers are checked
    // against state it did not set itself.
    GameAppTextureNode::setSkyTextureByIndex(2);
    GameAppTextureNode::setCurrentTextureName(GameAppTextureNode::kCategoryGround, "flooring_01.png");
    struct Case {
        const char *name;
        GameAppGameControl code;
        const char *text;
        float value;
    };
    // A name code fills the text and leaves the value at its preset 42, while an index code writes
    // the value and leaves the text empty. Sky index 2 therefore shows up as skysphere_002.jpg in
    // one case and as 2.0 in another.
    const Case cases[] = {{"ground name", GameAppGameControl::kGroundTextureName, "flooring_01.png", 42.0f},
                          {"sky name", GameAppGameControl::kSkyTextureName, "skybox_texture/skysphere_002.jpg", 42.0f},
                          {"ground index", GameAppGameControl::kGroundTextureIndex, "", 0.0f},
                          {"sky index", GameAppGameControl::kSkyTextureIndex, "", 2.0f}};
    for (const Case &c : cases) {
        GameAppIFGameControlRecord record;
        record.value = 42.0f;
        EXPECT_TRUE(GameAppIF::appGameControl(c.code, &record)) << c.name;
        EXPECT_EQ(record.text, c.text) << c.name;
        EXPECT_EQ(record.value, c.value) << c.name;
    }
}

TEST_F(FacadeQueries, ChangeViewCyclesThroughTheModesTypes) {
    renderer()->setEditMode(true);
    frameAfter(0.01);
    // The list starts with the view before any change, so it ends up one entry longer than the
    // number of changes made.
    std::vector<GLES2ViewType> seen{renderer()->getViewType()};
    for (int i = 0; i < 2; ++i) {
        // The change is a request, so the view type is read two frames later and not straight
        // after the call.
        GameAppIF::appChangeView();
        frameAfter(0.01);
        frameAfter(0.01);
        seen.push_back(renderer()->getViewType());
    }
    // Two changes lead back to the start, so edit mode alternates between two views.
    EXPECT_EQ(seen,
              (std::vector<GLES2ViewType>{GLES2ViewType::kOverview, GLES2ViewType::kTop, GLES2ViewType::kOverview}));

    renderer()->setEditMode(false);
    // The views that follow something need a camera target, so one is in place before play mode's
    // views are stepped through.
    auto *target = new QueryBox(GLKVector3Make(0, 0, 0));
    world()->addNodeNow(target);
    GLES2Node::setCameraTargetNode(target);
    GameAppIF::setViewType(GLES2ViewType::kOverview);
    frameAfter(0.01);
    frameAfter(0.01);
    seen = {renderer()->getViewType()};
    for (int i = 0; i < 4; ++i) {
        GameAppIF::appChangeView();
        frameAfter(0.01);
        frameAfter(0.01);
        seen.push_back(renderer()->getViewType());
    }
    // Four changes lead back to the overview, so play mode has a cycle of four views.
    EXPECT_EQ(seen,
              (std::vector<GLES2ViewType>{GLES2ViewType::kOverview, GLES2ViewType::kCabFront, GLES2ViewType::kChase,
                                          GLES2ViewType::kFrontChase, GLES2ViewType::kOverview}));

    // A following view without a camera target resets to the default view.
    GLES2Node::setCameraTargetNode(nullptr);
    GameAppIF::setViewType(GLES2ViewType::kCabFront);
    frameAfter(0.01);
    frameAfter(0.01);
    EXPECT_EQ(renderer()->getViewType(), renderer()->getDefaultViewType());
}

TEST_F(FacadeQueries, ControlAndEditTabAndPointer) {
    renderer()->setEditMode(true);
    float value = 0.0f;
    EXPECT_FALSE(GameAppIF::appUserControl(GameAppUserControl::kForward, &value)) << "play mode only";
    renderer()->setEditMode(false);
    EXPECT_TRUE(GameAppIF::appUserControl(GameAppUserControl::kArrowUp, &value));

    // Edit mode was switched off just above, so it is the tab call that turns it on again. No
    // frame is needed before the renderer shows it.
    GameAppIF::appSetEditTab(GameAppEditTab::kTracks, false);
    EXPECT_TRUE(renderer()->isEditMode());
    EXPECT_EQ(GameAppIF::appGetEditTab(), GameAppEditTab::kTracks);

    GameAppIF::appSetEditTab(GameAppEditTab::kAny, false); // a tab that selects any node
    auto *box = new QueryBox(GLKVector3Make(0, 0, 0));
    world()->addNodeNow(box);
    frameAfter(0.01, true); // the picker uses the drawn frame's frustum
    const GLKVector2 size = GLKVector2Make(kWidth, kHeight);
    // The box sits at the origin, which the middle of the view hits. The point (2, 2) near the
    // corner misses it, and the return value tells the two apart.
    EXPECT_TRUE(GameAppIF::appMouseDown(size, {GLKVector2Make(kWidth / 2.0f, kHeight / 2.0f)}));
    EXPECT_FALSE(GameAppIF::appMouseDown(size, {GLKVector2Make(2, 2)}));
    GameAppIF::appMouseUp(size, {GLKVector2Make(2, 2)});
    // One frame runs after the release while the box still exists, so pointer work left for that
    // frame does not meet a deleted node.
    frameAfter(0.01);
    world()->deleteNode(box);
}

TEST_F(FacadeQueries, HudFontAndScreenScale) {
    GameAppIF::appSetHudFontMode(1);
    EXPECT_EQ(GameAppIF::appGetHudFontSize(), 14);
    GameAppIF::appSetHudFontMode(0);
    EXPECT_EQ(GameAppIF::appGetHudFontSize(), 18);
    // The scale is static in the renderer and would carry over into later tests, so it is saved
    // here and put back at the end.
    const float scale = GLES2Renderer::GetScreenScale();
    GameAppIF::appSetScreenScale(2.0f);
    EXPECT_FLOAT_EQ(GLES2Renderer::GetScreenScale(), 2.0f);
    GameAppIF::appSetScreenScale(0.0f);
    EXPECT_FLOAT_EQ(GLES2Renderer::GetScreenScale(), 2.0f) << "0 is ignored";
    GameAppIF::appSetScreenScale(scale);
}

TEST_F(FacadeQueries, SelectedNodeScalesByTheWheelStepInEditModeOnly) {
    auto *box = new QueryBox(GLKVector3Make(0, 0, 0));
    world()->addNodeNow(box);
    renderer()->setEditMode(false);
    // The box is selected in play mode too, so the refusal below comes from the mode and not from
    // a missing selection.
    renderer()->setSelectedNode(box);
    const float before = box->getScale();
    EXPECT_FALSE(GameAppIF::appScaleSelectedNode(0.03f));
    renderer()->setEditMode(true);
    // Selecting again after the switch keeps the scaling checks independent of whether a mode
    // change keeps the selection.
    renderer()->setSelectedNode(box);
    ASSERT_EQ(GameAppIF::appGetSelectedNode(), box);
    EXPECT_TRUE(GameAppIF::appScaleSelectedNode(0.03f));
    // The step is added to 1 to give the factor, and the steps compound. From a scale of 1.0, a
    // step of 0.03 gives 1.03, and -0.5 then halves that to 0.515.
    EXPECT_NEAR(box->getScale(), before * 1.03f, 1e-5);
    EXPECT_TRUE(GameAppIF::appScaleSelectedNode(-0.5f));
    EXPECT_NEAR(box->getScale(), before * 1.03f * 0.5f, 1e-5);
    world()->deleteNode(box);
}

// ---- save path and thumbnails ----

class SaveFilePath : public FacadeQueries {};

TEST_F(SaveFilePath, FolderIsAPathPrefixAndOtherFoldersGetAStampedName) {
    ScratchFolder folder;
    // The stamp is an underscore, eight digits, another underscore and six digits, as in
    // a_12345678_123456.tpe. The match covers the whole string, so a doubled slash after a folder
    // given as G/ would fail.
    const std::string stamp = "_[0-9]{8}_[0-9]{6}\\.tpe";
    document()->setFilePath("F/a.tpe");
    // The document already lies in this folder, so its own path comes back without a stamp, which
    // means a save goes over the same file.
    EXPECT_STREQ(GameAppIF::appGetSaveFilePath("F"), "F/a.tpe");
    EXPECT_TRUE(std::regex_match(GameAppIF::appGetSaveFilePath("G"), std::regex("G/a" + stamp)));
    EXPECT_TRUE(std::regex_match(GameAppIF::appGetSaveFilePath("G/"), std::regex("G/a" + stamp)));
    EXPECT_STREQ(GameAppIF::appGetSaveFilePath(""), "F/a.tpe");
    document()->setFilePath("/x/Documents/a.tpe");
    EXPECT_TRUE(std::regex_match(GameAppIF::appGetSaveFilePath("/x/Doc"), std::regex("/x/Doc/a" + stamp)))
        << "a folder whose name starts the same is another folder";
    // Without a file path there is no name to build on, so the stamped name starts with untitled.
    document()->setFilePath(nullptr);
    EXPECT_TRUE(std::regex_match(GameAppIF::appGetSaveFilePath("G"), std::regex("G/untitled" + stamp)));
}

// A stamped copy never takes the place of a file already there (two saves
// within the stamp's second), and one of a file at the root goes beside it.
TEST_F(SaveFilePath, AStampedNameIsNeverAFileThatIsThere) {
    ScratchFolder folder;
    document()->setFilePath("/elsewhere/a.tpe");
    // The result is copied into a string because it is compared with that of a later call to the
    // same function.
    const std::string first = GameAppIF::appGetSaveFilePath(folder.path().c_str());
    // A reverse search limited to position 0 returns 0 only when the text starts with the prefix.
    ASSERT_EQ(0u, first.rfind(folder.path() + "/a_", 0)) << first;
    // Cutting off the folder and its slash leaves the bare name, and writing that file occupies
    // the first answer. The second call has to differ whether or not the clock has moved on to
    // another second.
    folder.write(first.substr(folder.path().size() + 1), "taken");
    const std::string second = GameAppIF::appGetSaveFilePath(folder.path().c_str());
    EXPECT_EQ(0u, second.rfind(folder.path() + "/a_", 0)) << second;
    EXPECT_NE(first, second);
    EXPECT_FALSE(CFileUtil::IsExistFile(second.c_str())) << second;

    // With the document's path also held here, an empty folder yields a stamped name next to the
    // file. In the test above, where this was not set, the same empty folder gave back the
    // document's own path.
    GameAppIF::documentState().readInPartPath = "/x.tpe";
    document()->setFilePath("/x.tpe");
    const std::string beside = GameAppIF::appGetSaveFilePath("");
    // The optional group allows for a number after the stamp, which can tell apart names made
    // within the same second.
    EXPECT_TRUE(std::regex_match(beside, std::regex("/x_[0-9]{8}_[0-9]{6}(_[0-9]+)?\\.tpe"))) << beside;
    GameAppIF::documentState().readInPartPath.clear();
    document()->setFilePath(nullptr);
}

TEST_F(SaveFilePath, ThumbnailsOutsideTheSampleFolderOnly) {
    ScratchFolder folder;
    const std::string sample = GameAppIF::appGetSampleDirPath();
    // An empty sample folder would turn the path below into /round_01.tpe, which tests nothing
    // about that folder, so the test stops here.
    ASSERT_FALSE(sample.empty());
    EXPECT_FALSE(GameAppIF::appSaveThumbnail((sample + "/round_01.tpe").c_str(), false, 0.0));
    EXPECT_FALSE(GameAppIF::appSaveThumbnail(nullptr, false, 0.0));

    const std::string doc = folder.write("a.tpe", "layout");
    // The thumbnail goes into a subfolder beside the layout and keeps its base name, so a.tpe
    // becomes thumbnail/a.jpg.
    const std::string thumbnail = folder / "thumbnail/a.jpg";
    ASSERT_TRUE(GameAppIF::appSaveThumbnail(doc.c_str(), false, 1.0));
    frameAfter(0.5);
    EXPECT_FALSE(CFileUtil::IsExistFile(thumbnail.c_str())) << "waits for the delay";
    // The delay is 1.0 second: after 0.5 nothing is written, and this step brings the total to
    // 1.1. The picture still needs a drawn frame, so one follows, and then one more frame before
    // the file is looked for.
    frameAfter(0.6);
    frameAfter(0.02, true);
    frameAfter(0.02);
    ASSERT_TRUE(CFileUtil::IsExistFile(thumbnail.c_str()));
    EXPECT_FALSE(GameAppIF::appSaveThumbnail(doc.c_str(), false, 0.0)) << "an existing one is kept";
    // Asking for removal deletes the old picture during the call itself, so the file is gone until
    // the frames below have produced the new one.
    EXPECT_TRUE(GameAppIF::appSaveThumbnail(doc.c_str(), true, 0.0)) << "unless it is to be removed";
    EXPECT_FALSE(CFileUtil::IsExistFile(thumbnail.c_str()));
    frameAfter(0.02);
    frameAfter(0.02, true);
    frameAfter(0.02);
    EXPECT_TRUE(CFileUtil::IsExistFile(thumbnail.c_str()));
}

// ---- game sounds ----

// A 44-byte WAV header with one second of 8 kHz 8-bit mono silence.
static std::string silentWav() {
    // At 8000 samples a second this is five seconds, or 40000 bytes, long enough for a sound to be
    // still playing when a test asks for it again.
    const uint32_t samples = 8000 * 5;
    std::string wav;
    // WAV numbers are stored low byte first, so 40000, which is 0x9C40, is written as 40 9C 00 00
    // on any machine.
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) wav.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    };
    auto u16 = [&](uint16_t v) {
        wav.push_back(static_cast<char>(v & 0xff));
        wav.push_back(static_cast<char>(v >> 8));
    };
    wav += "RIFF";
    // The RIFF size leaves out the first 8 bytes of the file: 36 remaining header bytes plus 40000
    // samples make 40036 in a file of 40044.
    u32(36 + samples);
    wav += "WAVEfmt ";
    // The format block has 16 bytes: plain PCM, one channel, 8000 samples a second, 8000 bytes a
    // second, 1 byte per sample frame and 8 bits per sample. The byte rate equals the sample rate
    // because each sample is a single byte.
    u32(16);
    u16(1);
    u16(1);
    u32(8000);
    u32(8000);
    u16(1);
    u16(8);
    wav += "data";
    u32(samples);
    // Samples of 8 bits are unsigned in a WAV file, so silence is the midpoint 0x80 and not 0.
    wav.append(samples, static_cast<char>(0x80));
    return wav;
}

// Points the resource root at a scratch folder, so a test decides which sound files exist and can
// add a missing one halfway through.
class GameSounds : public GameFacadeTest {
protected:
    void SetUp() override {
        // The folders are made before the base setup, so they are in place for whatever it looks
        // up under the resource root.
        CFileUtil::MakeDirectories((_root / "sounds/sounds_data").c_str());
        CFileUtil::MakeDirectories((_root / "Shaders").c_str());
        GameFacadeTest::SetUp();
    }
    std::string resourceRoot() override { return _root.path(); }
    void writeSound(const char *name) { _root.write(std::string("sounds/sounds_data/") + name, silentWav()); }
    // Live sources of the current audio context, and those at a position.
    static int sourceCount(const GLKVector3 *at = nullptr) {
        int count = 0;
        // OpenAL has no call that lists its sources, so each id from 1 to 255 is tried, and a
        // source with a higher id would not be counted.
        for (ALuint id = 1; id < 256; ++id) {
            if (!alIsSource(id)) continue;
            ALfloat p[3] = {};
            alGetSourcefv(id, AL_POSITION, p);
            // Exact comparison works because the positions used are small whole numbers, which a
            // float holds without rounding.
            if (at == nullptr || (p[0] == at->x && p[1] == at->y && p[2] == at->z)) ++count;
        }
        return count;
    }
    ScratchFolder _root;
};


TEST_F(GameSounds, IdsKeepTheirOwnSourcesAndAPlayingSoundIsNotRestarted) {
    writeSound("shift_se_00.wav");
    writeSound("lap_counter_passed.wav");
    // Sources that exist before the first sound are taken as the baseline, so the later checks
    // count only what the sounds add.
    const ALint before = sourceCount();
    EXPECT_TRUE(GameAppIF::appPlaySound(GameAppSound::kButton, nullptr));
    EXPECT_TRUE(GameAppIF::appPlayButtonSound() == false) << "id 0 is still playing";
    EXPECT_TRUE(GameAppIF::appPlaySound(GameAppSound::kShift, nullptr)) << "the same file on another source";
    EXPECT_EQ(sourceCount(), before + 2);

    const GLKVector3 first = GLKVector3Make(1, 2, 3);
    const GLKVector3 second = GLKVector3Make(7, 8, 9);
    EXPECT_TRUE(GameAppIF::appPlaySound(GameAppSound::kLapPassed, &first));
    // The refused call must leave the source where it was: one is found at the first position and
    // none at the second.
    EXPECT_FALSE(GameAppIF::appPlaySound(GameAppSound::kLapPassed, &second));
    EXPECT_EQ(sourceCount(), before + 3);
    EXPECT_EQ(sourceCount(&first), 1) << "a playing sound is not moved";
    EXPECT_EQ(sourceCount(&second), 0);

    // Ids outside the known range are refused, and neither they nor the missing file may leave a
    // source behind, so the count stays at three above the baseline.
    EXPECT_FALSE(GameAppIF::appPlaySound(static_cast<GameAppSound>(20), nullptr));
    EXPECT_FALSE(GameAppIF::appPlaySound(static_cast<GameAppSound>(-1), nullptr));
    EXPECT_FALSE(GameAppIF::appPlaySound(GameAppSound::kCarReady, nullptr)) << "car_ready.wav is missing";
    EXPECT_EQ(sourceCount(), before + 3);
    writeSound("car_ready.wav");
    EXPECT_TRUE(GameAppIF::appPlaySound(GameAppSound::kCarReady, nullptr)) << "tried again once the file exists";
    EXPECT_EQ(sourceCount(), before + 4);

    GameAppIF::appTearDownGL();
    EXPECT_FALSE(GameAppIF::appPlaySound(GameAppSound::kButton, nullptr)) << "not ready";
    GameAppIF::appSetupGL();
    // The count is taken anew because the sources counted earlier belonged to the state before the
    // teardown.
    const int fresh = sourceCount();
    EXPECT_TRUE(GameAppIF::appPlaySound(GameAppSound::kLapPassed, nullptr)) << "the slots were emptied at teardown";
    EXPECT_EQ(sourceCount(), fresh + 1);
}

// ---- the free end under the pointer ----

class RightClickEnd : public FacadeQueries {};

namespace {
// Builds a straight piece along the x axis with end 0 at x0 and end 1 at x1. The caller adds it to
// the world and has it deleted there.
GameAppTrackNode *lineTrack(float x0, float x1) {
    const GLKVector3 start = GLKVector3Make(x0, 0, 0);
    const GLKVector3 end = GLKVector3Make(x1, 0, 0);
    return new GameAppTrackNode(BPRailwayPathTrack::kKindStraight,
                                new CGLESLinePath(start, end, GLKVector3Make(1, 0, 0), GLKVector3Make(0, 1, 0),
                                                  GLKVector3Make(0, 0, 1), 0.0f, 1.0f));
}
} // namespace

TEST_F(RightClickEnd, FreeEndsDecideAndBothFreeTakeTheNearerEnd) {
    struct Case {
        const char *name;
        float x0, x1;
        bool linkStart, linkEnd;
        int expected;
    };
    // The pointer hits the piece near the origin.
    const Case cases[] = {
        {"both linked", -10, 10, true, true, 0},    {"end 0 free", -10, 10, false, true, 1},
        {"end 1 free", -10, 10, true, false, 2},    {"both free, near end 0", -2, 18, false, false, 1},
        {"both free, near end 1", -18, 2, false, false, 2},
    };
    const GLKVector2 size = GLKVector2Make(kWidth, kHeight);
    const std::vector<GLKVector2> centre{GLKVector2Make(kWidth / 2.0f, kHeight / 2.0f)};
    renderer()->setEditMode(true);
    for (const Case &c : cases) {
        GameAppTrackNode *piece = lineTrack(c.x0, c.x1);
        // A neighbour is 20 units long and touches the piece: for a piece from -10 to 10, it runs
        // from -30 to -10 before it and from 10 to 30 after it.
        GameAppTrackNode *before = c.linkStart ? lineTrack(c.x0 - 20, c.x0) : nullptr;
        GameAppTrackNode *after = c.linkEnd ? lineTrack(c.x1, c.x1 + 20) : nullptr;
        piece->setSelectable(true);
        world()->addNodeNow(piece);
        if (before != nullptr) {
            world()->addNodeNow(before);
            // A failed link would leave the end free and make the expected number meaningless, so
            // the test stops at that point.
            ASSERT_TRUE(piece->linkTrack(0, before)) << c.name;
        }
        if (after != nullptr) {
            world()->addNodeNow(after);
            ASSERT_TRUE(piece->linkTrack(1, after)) << c.name;
        }
        frameAfter(0.01, true);
        EXPECT_EQ(GameAppIF::appHitTestFreeTrackEnd(size, centre), c.expected) << c.name;
        // The corner misses the piece, so the answer is 0 even when an end is free.
        EXPECT_EQ(GameAppIF::appHitTestFreeTrackEnd(size, {GLKVector2Make(1, 1)}), 0) << c.name << ": no hit";
        for (GameAppTrackNode *n : {after, before, piece}) {
            if (n != nullptr) world()->deleteNode(n);
        }
        // A frame runs between the cases so that the deletions are behind it when the next piece
        // is added at the same place.
        frameAfter(0.01);
    }
}

} // namespace facade_queries_gl_test
