/*
 * Drives the GameAppIF request queue the way the shell does: a test queues requests, then runs
 * frames with frameAfter or frameAt, and reads the lights, renderer, world or document to see what
 * the drain did. RenderFlagMask also calls executeRequest directly, with no frame in between, to
 * read its return value. Saves and opens hand out tickets, which are polled for 0 while pending
 * and for a final answer later. Timing is the common thread: what a request changes is looked at
 * before and after the frame that should run it. The main light's parameters outlive a test, so
 * the fixture puts them back.
 */
#include "core/CFileUtil.h"
#include "core/PngImageUtil.h"
#include "game/GameFacadeFixture.h"
#include "game/render/GameApp2DView.h"
#include "physics/BPNode.h"
#include "render/GLES2View.h"
#include "scene/GLES2LightNode.h"
#include "scene/GLES2Node.h"
#include "scene/GLES2Object.h"
#include "support/LogCapture.h"
#include "support/ScratchFolder.h"
#include "support/TwoThreadStress.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

namespace request_queue_gl_test {

using namespace gamefacadetest;

namespace {

// Gives each test a running renderer with the night light and the material emission off, so either
// flag found on later was switched on by the test's own requests.
class RequestQueue : public GameFacadeTest {
protected:
    void SetUp() override {
        GameFacadeTest::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so without this
        // check the renderer would be started on a half-made fixture.
        if (HasFatalFailure()) {
            return;
        }
        // Read before startRenderer, so that TearDown brings back the values from before the
        // renderer started.
        for (int i = 0; i < 5; ++i) {
            _light[i] = GLES2LightNode::getMainLightParameter(i);
        }
        startRenderer();
        GLES2LightNode::setMainLightDimmed(false);
        renderer()->setMaterialEmission(false);
    }

    void TearDown() override {
        for (int i = 0; i < 5; ++i) {
            GLES2LightNode::setMainLightParameter(i, _light[i]);
        }
        GameFacadeTest::TearDown();
    }

    float _light[5] = {};

    // The node goes straight into the world without waiting for a frame. Tests keep the pointer
    // only to ask whether the object is still live, which tells whether the world was emptied.
    BPNode *addMarker() {
        auto *node = new BPNode(0, GLKVector3Make(0, 0, 0), GLKQuaternionIdentity, 1.0f);
        world()->addNodeNow(node);
        return node;
    }

    // A request whose whole effect shows in isMainLightDimmed(), so one flag tells whether it ran
    // and which of two ran last.
    static GameAppIFRequest night(bool on) { return GameAppIF::NightLightRequest{on}; }

    ScratchFolder _folder;
};

} // namespace

// Puts each row through isValidRequest and addRequestQueue and expects the same answer from both,
// so a request that cannot be run is refused when it is queued and not later in a frame.
TEST_F(RequestQueue, ValidationAtEnqueue) {
    // An open is accepted only for a file that is there at that moment, so the valid rows need a
    // real one; its content is not looked at here.
    std::string existing = _folder.write("a.tpe", "x");
    using namespace GameAppIF;
    struct Case {
        const char *name;
        GameAppIFRequest request;
        bool valid;
    };
    // Ranges are tested on both sides of their ends: shader 2 passes while -1 and 3 fail, and game
    // code 15 passes while -1 and 16 fail. For a capture the file extension decides, whatever its
    // case: c.JPEG passes, c.Png and c.txt do not.
    const Case cases[] = {
        {"type 0", GameAppIFRequest(), false},
        {"type 23", WindowCallRequest{}, false},
        {"open of a missing file", OpenDocumentRequest{_folder / "missing.tpe"}, false},
        {"open of an existing file", OpenDocumentRequest{existing}, true},
        {"reopen without a path", ReopenDocumentRequest{""}, false},
        {"save without a path", SaveDocumentRequest{""}, false},
        {"save with a path", SaveDocumentRequest{_folder / "b.tpe"}, true},
        {"copy without a second path", SaveDocumentCopyRequest{""}, false},
        {"restore with a second path", RestoreDocumentRequest{GLES2ViewType::kOverview, 0, 0, "", existing}, true},
        {"capture of width 0", PrepareCaptureRequest{0, 5}, false},
        {"capture of 1 x 1", PrepareCaptureRequest{1, 1}, true},
        {"capture write to a text file", WriteCaptureRequest{_folder / "c.txt"}, false},
        {"capture write to a mixed-case png", WriteCaptureRequest{_folder / "c.Png"}, false},
        {"capture write to a JPEG", WriteCaptureRequest{_folder / "c.JPEG"}, true},
        {"shader -1", DefaultShaderRequest{GLES2ShaderId::kNone}, false},
        {"shader 3", DefaultShaderRequest{GLES2ShaderId::kDepthColor}, false},
        {"shader 2", DefaultShaderRequest{GLES2ShaderId::kPhong}, true},
        {"game code 16", GameControlRequest{static_cast<GameAppGameControl>(16), 0.0f, 0.0f}, false},
        {"game code -1", GameControlRequest{static_cast<GameAppGameControl>(-1), 0.0f, 0.0f}, false},
        {"game code 15", GameControlRequest{GameAppGameControl::kLastQueueable, 0.0f, 0.0f}, true},
        {"view type", ViewTypeRequest{GLES2ViewType::kOverview}, true},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(GameAppIF::isValidRequest(c.request), c.valid) << c.name;
        // The delay of 60 seconds keeps the accepted rows from running; none of them is meant to
        // be carried out.
        EXPECT_EQ(GameAppIF::addRequestQueue(c.request, 60.0), c.valid) << c.name;
    }
    // The clear flag acts only at a drain that finds a request, so one more is queued, due at
    // once, to make the next frame drop it along with the accepted rows.
    GameAppIF::clearRequestQueue();
    GameAppIF::addRequestQueue(ViewTypeRequest{GLES2ViewType::kOverview}, 0.0);
    frameAfter(0.0);
}

TEST_F(RequestQueue, DelayedRequestRunsAtTheFirstDrainAfterItsDelay) {
    // Undo is accepted or refused by the mode at the time of the call, so the mode is switched
    // around the two calls with no frame between them.
    renderer()->setEditMode(true);
    EXPECT_TRUE(GameAppIF::appUndo()) << "undo is queued in edit mode";
    renderer()->setEditMode(false);
    EXPECT_FALSE(GameAppIF::appUndo()) << "and refused outside it";
    // Taken before the request is queued, so both frames are placed from the moment of queueing:
    // 0.05 is short of the 0.1 delay and 0.11 is just past it.
    double t = _time;
    ASSERT_TRUE(GameAppIF::addRequestQueue(night(true), 0.1));
    frameAt(t + 0.05);
    EXPECT_FALSE(GLES2LightNode::isMainLightDimmed()) << "not due at 0.05 s";
    frameAt(t + 0.11);
    EXPECT_TRUE(GLES2LightNode::isMainLightDimmed()) << "run at 0.11 s";
}

TEST_F(RequestQueue, SameFrameOrderAndHandlerQueuedRequestsWait) {
    struct Case {
        const char *name;
        bool first, second;
    };
    // Both orders are needed. The light starts undimmed, so "on then off" would also pass if
    // neither request ran; "off then on" must end dimmed, which takes both running in order.
    const Case cases[] = {{"on then off", true, false}, {"off then on", false, true}};
    for (const Case &c : cases) {
        ASSERT_TRUE(GameAppIF::addRequestQueue(night(c.first), 0.0));
        ASSERT_TRUE(GameAppIF::addRequestQueue(night(c.second), 0.0));
        frameAfter(0.01);
        EXPECT_EQ(GLES2LightNode::isMainLightDimmed(), c.second) << c.name;
    }
    // A light change across the night line queues request 16 for the next frame.
    GLES2LightNode::setMainLightDimmed(false);
    renderer()->setMaterialEmission(false);
    // Cleared here so that the last check can tell whether the light requests marked the document.
    document()->setModified(false);
    const GameAppIFRequest dark = GameAppIF::LightParameterRequest{3, 0.0f}; // diffuse level
    const GameAppIFRequest darkAmbient = GameAppIF::LightParameterRequest{4, 0.0f};
    ASSERT_TRUE(GameAppIF::addRequestQueue(dark, 0.0));
    ASSERT_TRUE(GameAppIF::addRequestQueue(darkAmbient, 0.0));
    frameAfter(0.01);
    // Both levels are already 0 after this frame, yet the emission is still off: a request queued
    // by a handler during a drain is left for the next one, so a handler cannot prolong the frame
    // it runs in.
    EXPECT_FALSE(renderer()->isMaterialEmission()) << "request 16 waits for the next frame";
    frameAfter(0.01);
    EXPECT_TRUE(renderer()->isMaterialEmission()) << "night came with request 16";
    EXPECT_FALSE(document()->isModified()) << "the light change marks nothing";
}

// Clearing only sets a flag. The flag waits for a drain that finds a newly queued request, drops
// that one and those still waiting out their delay, and is then used up.
TEST_F(RequestQueue, ClearFlagActsAtTheFirstDrainFindingARequest) {
    ASSERT_TRUE(GameAppIF::addRequestQueue(night(true), 5.0)); // active, not due
    // This frame takes the request out of the pending ones; it now waits for its 5 seconds.
    frameAfter(0.01);
    GameAppIF::clearRequestQueue();
    frameAfter(0.01); // nothing pending: the flag waits
    ASSERT_TRUE(GameAppIF::addRequestQueue(night(true), 0.0));
    frameAfter(0.01); // drops both
    // Ten seconds is past the first request's delay of 5, so if either request had survived, the
    // light would be dimmed by now.
    frameAfter(10.0);
    EXPECT_FALSE(GLES2LightNode::isMainLightDimmed());
    ASSERT_TRUE(GameAppIF::addRequestQueue(night(true), 0.0));
    frameAfter(0.01);
    EXPECT_TRUE(GLES2LightNode::isMainLightDimmed()) << "the flag acted once";
}

// The file is there when the open is queued, or validation would refuse it, and is gone when the
// frame runs it. The open must then stop before it touches the world or the document.
TEST_F(RequestQueue, OpenOfAVanishedFileIsDropped) {
    std::string path = _folder / "gone.tpe";
    ASSERT_TRUE(document()->saveDocument(path.c_str()));
    ASSERT_TRUE(GameAppIF::appOpenDocument(path.c_str(), true));
    CFileUtil::RemoveFile(path.c_str());
    // The marker and the modified flag are set before the frame: an open that went ahead would
    // remove the one and clear the other.
    BPNode *marker = addMarker();
    document()->setModified(true);
    frameAfter(0.01);
    EXPECT_TRUE(GLES2Object::isLiveObject(marker)) << "the world is untouched";
    EXPECT_TRUE(document()->isModified());
    // Still null, so neither the direct saveDocument call nor the dropped open gave the document a
    // path.
    EXPECT_EQ(document()->getFilePath(), nullptr);
}

// The request carries the whole mask, one bit for each flag, and executeRequest returns whether
// the mask changed anything. Switching a flag can have side effects outside the renderer, which
// are checked here for physics and the debug views.
TEST_F(RequestQueue, RenderFlagMask) {
    int mask = renderer()->getRenderFlags();
    const GameAppIFRequest same = GameAppIF::RenderFlagsRequest{mask};
    EXPECT_FALSE(GameAppIF::executeRequest(same)) << "the mask in force changes nothing";

    // Flag 1 switches the world's physics.
    const GameAppIFRequest physicsOn = GameAppIF::RenderFlagsRequest{mask | 2};
    // Switched off directly first, so that finding physics on afterwards can only come from the
    // request.
    world()->setPhysicsEnabled(false);
    EXPECT_TRUE(GameAppIF::executeRequest(physicsOn));
    EXPECT_TRUE(world()->isPhysicsEnabled());
    const GameAppIFRequest physicsOff = GameAppIF::RenderFlagsRequest{mask & ~2};
    EXPECT_TRUE(GameAppIF::executeRequest(physicsOff));
    EXPECT_FALSE(world()->isPhysicsEnabled());

    // Flag 2 going off disposes the debug views 9000 to 9999 and no others.
    const GameAppIFRequest debugOn = GameAppIF::RenderFlagsRequest{mask | 4};
    EXPECT_TRUE(GameAppIF::executeRequest(debugOn));
    GLES2ViewManager *views = GLES2ViewManager::getInstance();
    // The tags stand on both ends of the range and one step outside each, so a bound that is off
    // by one shows.
    for (int tag : {8999, 9000, 9999, 10000}) {
        GLKVector2 viewSize = GLKVector2Make(10, 10);
        views->addView(new GLES2View(tag, static_cast<const char *>(nullptr), &viewSize, 0, 0,
                                     GLKVector2Make(kWidth, kHeight), GLKVector2Make(0, 0), GLKVector2Make(0, 0)));
    }
    // The view manager is updated after views are added and again after they are disposed, before
    // they are looked up by tag.
    views->updateGL(renderer());
    const GameAppIFRequest debugOff = GameAppIF::RenderFlagsRequest{mask & ~4};
    EXPECT_TRUE(GameAppIF::executeRequest(debugOff));
    views->updateGL(renderer());
    EXPECT_NE(views->GetViewByTag(8999), nullptr);
    EXPECT_EQ(views->GetViewByTag(9000), nullptr);
    EXPECT_EQ(views->GetViewByTag(9999), nullptr);
    EXPECT_NE(views->GetViewByTag(10000), nullptr);
    views->disposeViewAll();
    views->updateGL(renderer());

    // One flag through the facade keeps the other ten as the renderer has them.
    const GameAppIFRequest start = GameAppIF::RenderFlagsRequest{(1 << 0) | (1 << 5) | (1 << 10)};
    // Bits 0, 5 and 10 make 1 + 32 + 1024 = 1057. Setting kDeferred, bit 3, must add 8 and give
    // 1065; a facade that built the mask from anything but the renderer's present flags would lose
    // some of the three.
    GameAppIF::executeRequest(start);
    ASSERT_TRUE(GameAppIF::appSetRenderFlag(GLES2RenderFlag::kDeferred, true));
    frameAfter(0.01);
    EXPECT_EQ(renderer()->getRenderFlags(), (1 << 0) | (1 << 3) | (1 << 5) | (1 << 10));
    bool all[32] = {};
    EXPECT_FALSE(GameAppIF::appSetRenderFlags(all, 32)) << "32 entries are refused";
    // The mask is read again after a frame, to show that the refused call left nothing in the
    // queue.
    frameAfter(0.01);
    EXPECT_EQ(renderer()->getRenderFlags(), (1 << 0) | (1 << 3) | (1 << 5) | (1 << 10));
}

// Each thing that entering edit mode should change is first put in the opposite state, so that
// every check after the frame sees a real change.
TEST_F(RequestQueue, EditModeOn) {
    renderer()->setEditMode(false);
    renderer()->setEditTab(GameAppEditTab::kNone);
    document()->setUndoEnabled(false);
    // A match under way: its score shown, its clock running.
    GameApp2DView::CreateScoreViews(kWidth, kHeight);
    frameAfter(0.01);
    GameApp2DView *score = GameApp2DView::GetView(GameApp2DView::kTagGameInfo);
    ASSERT_NE(score, nullptr);
    GameApp2DView::ShowScore(true);
    // These are assertions because a score that was hidden or stopped from the start would make
    // the last two checks of the switch meaningless.
    ASSERT_TRUE(score->isViewVisible());
    ASSERT_TRUE(score->isScoreClockRunning());
    // A selected node, since entering edit mode is expected to drop the selection.
    GLES2Node *node = new BPNode(0, GLKVector3Make(0, 0, 0), GLKQuaternionIdentity, 1.0f);
    world()->addNodeNow(node);
    node->setSelectable(true);
    node->select();
    ASSERT_TRUE(node->isSelected());
    ASSERT_TRUE(GameAppIF::appSetEditMode(true, true));
    frameAfter(0.01);
    EXPECT_TRUE(renderer()->isEditMode());
    EXPECT_EQ(renderer()->getEditTab(), GameAppEditTab::kAny);
    EXPECT_FALSE(node->isSelected());
    EXPECT_TRUE(document()->isUndoEnabled());
    EXPECT_EQ(renderer()->getViewType(), GLES2ViewType::kOverview);
    EXPECT_FALSE(score->isViewVisible()) << "the score is hidden while building";
    EXPECT_FALSE(score->isScoreClockRunning()) << "and its clock stopped";
    // And off again: tab 0, undo off.
    ASSERT_TRUE(GameAppIF::appSetEditMode(false, false));
    // With false as the second argument the mode has changed when the call returns, so no frame is
    // run before these checks; the switch on above passed true and needed one.
    EXPECT_FALSE(renderer()->isEditMode());
    EXPECT_EQ(renderer()->getEditTab(), GameAppEditTab::kNone);
    EXPECT_FALSE(document()->isUndoEnabled());
}

// A ticket is 0 when the save is refused at once, and otherwise a number whose result goes from 0
// to 1 when the file was written or to -1 when it failed or was dropped.
TEST_F(RequestQueue, SaveTickets) {
    std::string good = _folder / "saved.tpe";
    // The folder does not exist. The request has a path and so is accepted; only the writing
    // fails.
    std::string bad = _folder / "no_folder/saved.tpe";
    int goodTicket = GameAppIF::appQueueSaveDocument(good.c_str());
    int badTicket = GameAppIF::appQueueSaveDocument(bad.c_str());
    ASSERT_NE(goodTicket, 0);
    ASSERT_NE(badTicket, 0);
    EXPECT_NE(goodTicket, badTicket);
    EXPECT_EQ(GameAppIF::appQueueSaveDocument(nullptr), 0);
    EXPECT_EQ(GameAppIF::appQueueSaveDocument(""), 0);
    EXPECT_EQ(GameAppIF::appGetSaveDocumentResult(goodTicket), 0) << "pending while queued";
    // Set after queueing and before the frame, so that finding it cleared later shows the
    // successful save did it.
    document()->setModified(true);
    frameAfter(0.01);
    // The file is written off the frame; the next frame takes the answer in.
    document()->waitForSaves();
    frameAfter(0.01);
    EXPECT_EQ(GameAppIF::appGetSaveDocumentResult(goodTicket), 1);
    EXPECT_EQ(GameAppIF::appGetSaveDocumentResult(badTicket), -1);
    EXPECT_TRUE(CFileUtil::IsExistFile(good.c_str()));
    EXPECT_FALSE(CFileUtil::IsExistFile(bad.c_str()));
    ASSERT_NE(document()->getFilePath(), nullptr);
    // The failed save was queued second, yet the path is the first one's: only a save that
    // succeeded gives the document its path.
    EXPECT_EQ(std::string(document()->getFilePath()), good);
    EXPECT_FALSE(document()->isModified());

    // A queued save dropped by the clear flag reports -1.
    int dropped = GameAppIF::appQueueSaveDocument(good.c_str());
    GameAppIF::clearRequestQueue();
    // The dropped save is itself the request the drain finds, so one frame is enough for the flag
    // to act. Its ticket must still be answered, or a caller polling it would wait for ever.
    frameAfter(0.01);
    EXPECT_EQ(GameAppIF::appGetSaveDocumentResult(dropped), -1);

    // An edit right after the save stays modified: the save's follow-up does not clear it.
    ASSERT_NE(GameAppIF::appQueueSaveDocument(good.c_str()), 0);
    frameAfter(0.01);
    document()->waitForSaves();
    frameAfter(0.01);
    EXPECT_FALSE(document()->isModified());
    // The save's answer has already been taken in. The frames below cover 0.45 seconds, long
    // enough for a delayed clearing of the flag to show if the save had left one behind.
    document()->setModified(true);
    addMarker();
    frameAfter(0.05);
    frameAfter(0.2);
    frameAfter(0.2);
    EXPECT_TRUE(document()->isModified()) << "an unsaved edit keeps the flag";
}

// An open's ticket ends at 1 when the layout was taken and at -1 when it was refused. A refusal
// has to leave the document's path, its modified flag and the mode as they were.
TEST_F(RequestQueue, OpenTicketsAnswerOpenedOrRefused) {
    const std::string good = _folder / "good.tpe";
    ASSERT_TRUE(GameAppIF::appSaveDocument(good.c_str(), false));
    std::string bytes;
    CFileUtil::ReadFileToString(good.c_str(), bytes);
    ASSERT_GT(bytes.size(), 232u);
    struct Case {
        const char *name;
        std::string path;
        bool vanishes;
        int result;
    };
    // The last row holds the bytes of a whole layout, so the missing file is the only reason for
    // its refusal.
    const Case cases[] = {
        {"a whole layout", good, false, 1},
        {"truncated", _folder.write("truncated.tpe", bytes.substr(0, bytes.size() / 2)), false, -1},
        {"not a layout", _folder.write("text.tpe", std::string(300, 'x')), false, -1},
        {"gone before the open runs", _folder.write("gone.tpe", bytes), true, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A path no case uses, together with the modified flag and edit mode, gives three marks
        // that a successful open replaces and a refused one keeps.
        document()->setFilePath("/kept/path.tpe");
        document()->setModified(true);
        // Asked from edit mode to show the layout it takes in play mode.
        ASSERT_TRUE(GameAppIF::appSetEditMode(true, false));
        const int ticket = GameAppIF::appQueueOpenDocument(c.path.c_str(), false);
        ASSERT_NE(ticket, 0);
        EXPECT_EQ(GameAppIF::appGetOpenDocumentResult(ticket), 0) << "pending while queued";
        // Removed only once the ticket is out: a file missing at the time of the call gets ticket
        // 0, as the check after the loop shows.
        if (c.vanishes) {
            CFileUtil::RemoveFile(c.path.c_str());
        }
        frameAfter(0.01);
        EXPECT_EQ(GameAppIF::appGetOpenDocumentResult(ticket), c.result);
        EXPECT_EQ(std::string(document()->getFilePath()), c.result > 0 ? c.path : std::string("/kept/path.tpe"));
        EXPECT_EQ(document()->isModified(), c.result < 0) << "a refused file keeps the modified flag";
        EXPECT_EQ(GameAppIF::appIsEditMode(), c.result < 0) << "a refused file keeps the mode";
    }
    GameAppIF::appSetEditMode(false, false);
    EXPECT_EQ(GameAppIF::appQueueOpenDocument(nullptr), 0);
    EXPECT_EQ(GameAppIF::appQueueOpenDocument((_folder / "missing.tpe").c_str()), 0);

    // The start-up document answers its own ticket at the first frames after set-up.
    GameAppIF::appTearDownGL();
    GameAppIF::appSetupGL();
    EXPECT_EQ(GameAppIF::appSetStartupDocument((_folder / "missing.tpe").c_str()), 0);
    const std::string damaged = _folder.write("damaged.tpe", std::string(300, 'x'));
    // Only one start-up document can be waiting. Setting the second answers the first one's ticket
    // with -1 straight away, before any frame.
    const int replaced = GameAppIF::appSetStartupDocument(good.c_str());
    const int startup = GameAppIF::appSetStartupDocument(damaged.c_str());
    ASSERT_NE(startup, 0);
    EXPECT_EQ(GameAppIF::appGetOpenDocumentResult(replaced), -1) << "replaced before it opened";
    startRenderer();
    frameAfter(0.01);
    EXPECT_EQ(GameAppIF::appGetOpenDocumentResult(startup), -1);
}

// A layout with some items past reading opens with what can be read; its
// ticket says that parts were left out and how many, and a save never goes
// over its file (whose other parts may still be mended) until the layout has
// been written whole. Every sample opens whole.
TEST_F(RequestQueue, ALayoutReadInPartSaysSoAndIsNotSavedOverItsFile) {
    // Each damaged file is made from a sample by changing bytes in place without changing its
    // length, so whatever is left out comes from the spoiled part alone and everything after it
    // keeps its offset.
    std::string samples;
    GameAppDocument::GetSampleDirPath(samples);
    std::string station;
    ASSERT_GT(CFileUtil::ReadFileToString((samples + "/station_01.tpe").c_str(), station), 400);
    // The track section's first items overwritten by junk, as by a bad disk.
    std::string damagedBytes = station;
    // 37 is odd, so the low bytes of i * 37 do not repeat within these 64 places and the run is 64
    // different values; the first, at 300, is 0xF9.
    for (size_t i = 300; i < 364; ++i) damagedBytes[i] = static_cast<char>(0xA5 ^ (i * 37));
    // The track section (its head at 232: tag, size, head size, piece count,
    // ...) refused as a whole: every piece of it is left out.
    ASSERT_EQ(station.compare(232, 4, "Trck"), 0);
    std::string badTagBytes = station;
    // One letter of the tag is enough for the section not to be recognised, while its size and
    // contents stay intact.
    badTagBytes[232] = 'X';
    std::string badCountBytes = station;
    // With four-byte fields from 232 on, the piece count fills 244 to 247. This is its lowest
    // byte, so the head now claims one piece more than the section holds.
    badCountBytes[247] = static_cast<char>(badCountBytes[247] + 1);
    // A record of another kind where the first train and the first switch
    // stand ends the reading of its section: the records left are left out.
    std::string badTrainBytes = station;
    // The offsets belong to the sample as it is stored. Should the sample be saved anew, this
    // assertion stops the test before it spoils some other byte.
    ASSERT_EQ(station.compare(5580, 4, "tran"), 0);
    badTrainBytes[5580] = 'x';
    std::string badSwitchBytes = station;
    ASSERT_EQ(station.compare(7769, 4, "swch"), 0);
    badSwitchBytes[7769] = 'x';
    // Junk over round_02's first piece that leaves its position readable
    // but gives it a rotation, scale and kinds no piece can have.
    std::string round;
    ASSERT_GT(CFileUtil::ReadFileToString((samples + "/round_02.tpe").c_str(), round), 400);
    ASSERT_EQ(round.compare(288, 4, "trk5"), 0);
    static const uint8_t kJunk[64] = {
        0xa5, 0x4d, 0xca, 0x18, 0x25, 0x30, 0xbb, 0x1d, 0x6d, 0x13, 0x2c, 0xde, 0xd6, 0x23, 0x7b, 0x2e,
        0xd9, 0x1e, 0x3f, 0x72, 0x1f, 0xcb, 0x19, 0x71, 0x17, 0x44, 0x94, 0xd6, 0x49, 0x3c, 0x9d, 0x5c,
        0x34, 0x60, 0xbe, 0x31, 0x20, 0x1e, 0x69, 0xfe, 0xda, 0xa0, 0xee, 0xe8, 0xb9, 0x99, 0x7f, 0x5c,
        0x7c, 0x29, 0x99, 0xfd, 0xaf, 0xe5, 0x93, 0x25, 0x3c, 0xd6, 0x54, 0xaf, 0x4d, 0xfa, 0xd7, 0x14};
    std::string junkPoseBytes = round;
    // The piece's tag at 288 lies before the replaced bytes, so the piece is still recognised and
    // is refused for its values.
    junkPoseBytes.replace(300, sizeof kJunk, reinterpret_cast<const char *>(kJunk), sizeof kJunk);
    // The terrain's height image spoiled: the terrain is laid flat, its
    // heights left out; or its whole section refused.
    std::string bridge;
    ASSERT_GT(CFileUtil::ReadFileToString((samples + "/bridge_01.tpe").c_str(), bridge), 400);
    // find gives the first place the four letters occur, which is taken as the start of the
    // section.
    const size_t heights = bridge.find("txim");
    const size_t terrain = bridge.find("VTrn");
    ASSERT_NE(heights, std::string::npos);
    ASSERT_NE(terrain, std::string::npos);
    std::string badHeightsBytes = bridge;
    badHeightsBytes.replace(heights, 4, "junk");
    // The image's own size field (after its tag) one byte off its bytes.
    std::string badHeightsSizeBytes = bridge;
    // The size follows the four-letter tag with its highest byte first, so offset 7 is its lowest
    // byte.
    badHeightsSizeBytes[heights + 7] = static_cast<char>(badHeightsSizeBytes[heights + 7] + 1);
    // The heights held as a PNG instead, one whose header is damaged.
    const uint8_t grey[2 * 2 * 3] = {};
    std::string png;
    ASSERT_GT(PngImageUtil::EncodePngData(grey, sizeof grey, 2, 2, 3, png), 0);
    // In a PNG the width stands at bytes 16 to 19, highest first. Changing byte 18 turns the width
    // of 2 into 0x5A02, 23042, and the header's checksum no longer fits it.
    png[18] = static_cast<char>(png[18] ^ 0x5A);
    std::string badHeightsPngBytes = bridge;
    uint32_t heightsSize = 0; // the image's size field, after its tag
    for (size_t i = heights + 4; i < heights + 8; ++i) heightsSize = heightsSize << 8 | static_cast<uint8_t>(bridge[i]);
    // The PNG has to be shorter than the image it is laid over, or it would run on into the bytes
    // after it and damage more than the heights.
    ASSERT_LT(png.size(), heightsSize);
    badHeightsPngBytes.replace(heights, png.size(), png);
    std::string badTerrainBytes = bridge;
    badTerrainBytes[terrain] = 'X';
    // A result of 1 is a layout read whole, 2 one opened with parts left out; itemsLeftOut says
    // whether the skipped count must then be above 0.
    struct Case {
        const char *name;
        std::string path;
        int result;
        bool itemsLeftOut;
    };
    const Case cases[] = {
        {"round_02 with junk over its first piece's pose", _folder.write("damaged_pose.tpe", junkPoseBytes), 2,
         true},
        {"round_01", samples + "/round_01.tpe", 1, false},
        {"round_02", samples + "/round_02.tpe", 1, false},
        {"bridge_01", samples + "/bridge_01.tpe", 1, false},
        {"station_01", samples + "/station_01.tpe", 1, false},
        {"station_01 with junk over its tracks", _folder.write("damaged.tpe", damagedBytes), 2, true},
        {"station_01 with its track section's tag spoiled", _folder.write("damaged_tag.tpe", badTagBytes), 2, true},
        {"station_01 with a piece count its items do not fill", _folder.write("damaged_count.tpe", badCountBytes), 2,
         true},
        {"station_01 with its first train unreadable", _folder.write("damaged_train.tpe", badTrainBytes), 2, true},
        {"station_01 with its first switch unreadable", _folder.write("damaged_switch.tpe", badSwitchBytes), 2, true},
        {"bridge_01 with its terrain's heights unreadable", _folder.write("damaged_heights.tpe", badHeightsBytes), 2,
         true},
        {"bridge_01 with its terrain's heights of another size",
         _folder.write("damaged_heights_size.tpe", badHeightsSizeBytes), 2, true},
        {"bridge_01 with its terrain's heights as a damaged PNG",
         _folder.write("damaged_heights_png.tpe", badHeightsPngBytes), 2, true},
        {"bridge_01 with its terrain section's tag spoiled", _folder.write("damaged_terrain.tpe", badTerrainBytes), 2,
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string before;
        CFileUtil::ReadFileToString(c.path.c_str(), before);
        const int ticket = GameAppIF::appQueueOpenDocument(c.path.c_str());
        ASSERT_NE(ticket, 0);
        // The log is captured around the one frame that runs the open, so that messages from the
        // test's own steps do not get in.
        LogCapture::Start();
        frameAfter(0.01);
        const std::string printed = LogCapture::Stop();
        // Bad bytes are the file's fault, said by the ticket: no failed check.
        EXPECT_EQ(printed.find("Assert failed"), std::string::npos) << printed;
        ASSERT_EQ(GameAppIF::appGetOpenDocumentResult(ticket), c.result);
        const int items = GameAppIF::appGetOpenSkippedItemCount();
        EXPECT_EQ(c.itemsLeftOut, items > 0) << items;
        const std::string folder = c.path.substr(0, c.path.find_last_of('/'));
        // Asks where a save would go now: the opened file itself after a whole reading, a new name
        // in the same folder after a partial one.
        const std::string saveTo = GameAppIF::appGetSaveFilePath(folder.c_str());
        if (c.result == 1) {
            EXPECT_EQ(c.path, saveTo) << "a whole layout in the folder is saved over its file";
            continue;
        }
        EXPECT_NE(c.path, saveTo);
        // rfind from position 0 matches only at the start, so this checks the new name's beginning
        // and leaves the rest of it open.
        EXPECT_EQ(0u, saveTo.rfind(folder + "/damaged_", 0)) << saveTo;
        // Saved to that new file, the layout is whole there, and saved over it from then on.
        ASSERT_TRUE(GameAppIF::appSaveDocument(saveTo.c_str(), false));
        EXPECT_EQ(saveTo, std::string(GameAppIF::appGetSaveFilePath(folder.c_str())));
        std::string after;
        CFileUtil::ReadFileToString(c.path.c_str(), after);
        // Compared inside EXPECT_TRUE so that a failure does not print two whole layout files.
        EXPECT_TRUE(after == before) << "the damaged file is as it was";
        // Opened whole, a file is saved over again.
        const int whole = GameAppIF::appQueueOpenDocument(saveTo.c_str());
        frameAfter(0.01);
        EXPECT_EQ(GameAppIF::appGetOpenDocumentResult(whole), 1);
    }
}

// A new document clears the modified flag through an action armed for a little later, because
// setting up its nodes can mark the document after the request has run.
TEST_F(RequestQueue, NewDocumentClearsModifiedAfterItsNodesPended) {
    ASSERT_TRUE(GameAppIF::appNewDocument(true));
    frameAfter(0.01); // the new document runs and arms its action
    // Set by hand after the request has run, so only the delayed action can clear it. The frames
    // that follow reach 0.05, 0.25 and 0.45 seconds, and the action is due at about 0.1.
    document()->setModified(true);
    frameAfter(0.05);
    frameAfter(0.2);
    frameAfter(0.2);
    EXPECT_FALSE(document()->isModified()) << "cleared 0.1 s after the new layout's nodes were set up";
}

// A release marks the document only when a node's drag was begun and the node has really moved
// since; a click, or a drag that ends where it began, must not ask the player to save.
TEST_F(RequestQueue, PointerUpMarksModifiedOnlyAfterADrag) {
    // A pointer press and release over empty space drags nothing.
    document()->setModified(false);
    std::vector<GLKVector2> points{GLKVector2Make(kWidth / 2.0f, kHeight / 2.0f)};
    GLKVector2 size = GLKVector2Make(kWidth, kHeight);
    EXPECT_TRUE(GameAppIF::appMouseDragged(size, points));
    GameAppIF::appMouseDown(size, points);
    GameAppIF::appMouseUp(size, points);
    frameAfter(0.01);
    EXPECT_FALSE(document()->isModified());

    // With a selected node in edit mode: a release after a drag that moved
    // nothing marks nothing; after one that moved the node it takes a snapshot.
    renderer()->setEditMode(true);
    auto *node = new BPNode(0, GLKVector3Make(0, 0, 0), GLKQuaternionIdentity, 1.0f);
    world()->addNodeNow(node);
    node->setSelectable(true);
    renderer()->setSelectedNode(node);
    ASSERT_EQ(renderer()->getSelectedNode(), node);
    // The drag is begun on the renderer directly, so the test does not depend on the pointer
    // hitting the node in the picture.
    renderer()->beginNodeDrag(node);
    GameAppIF::appMouseUp(size, points);
    frameAfter(0.01);
    EXPECT_FALSE(document()->isModified()) << "released without a change";
    // Selected and begun anew, because the release above ended the first drag.
    renderer()->setSelectedNode(node);
    renderer()->beginNodeDrag(node);
    node->setPosition(4, 0, 0);
    GameAppIF::appMouseUp(size, points);
    frameAfter(0.01);
    EXPECT_TRUE(document()->isModified()) << "released after the node moved";
}

// One side runs frames, which drain the queue, while the other queues light changes and edits the
// document. No request may be lost or run out of order.
TEST_F(RequestQueue, MainThreadQueuesWhileTheDrawingThreadDrains) {
    constexpr int kRounds = 300;
    std::atomic<int> accepted{0};
    runTwoThreads(
        kRounds,
        [&](int) { frameAfter(0.001); },
        [&](int round) {
            // The shell's side: a light slider and an edit under the world lock.
            if (GameAppIF::appSetLightParameter(0, (float)(round + 1) / kRounds)) {
                accepted.fetch_add(1);
            }
            // Held to the end of the round, since the document is also used by the frames on the
            // other thread. The request above is queued before the lock is taken, so queueing is
            // tried without its protection.
            GameAppIF::WorldLock lock;
            document()->setModified(round % 2 == 0);
            (void)GameAppIF::appGetDocumentFilePath();
        });
    // Requests queued after the last concurrent frame are still pending, so further frames are run
    // to drain them before the light is read.
    frameAfter(0.001);
    frameAfter(0.001);
    EXPECT_EQ(accepted.load(), kRounds);
    // Round 299 queues 300 / 300 = 1.0, and each earlier round a smaller value, so anything below
    // 1 means that the last request was lost or overtaken.
    EXPECT_NEAR(GLES2LightNode::getMainLightParameter(0), 1.0f, 1e-6f) << "the last one queued ran last";
}

} // namespace request_queue_gl_test
