// A new layout in edit mode with nothing falling, its frames drawn as the
// shell draws them, into a view wide enough for a picture of a layout; the
// physics flag, the selection and the world are left as they were found.
#pragma once

#include "game/GameFacadeFixture.h"

#include "railway/BPRailwayTrack.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace gamefacadetest {

// A piece's two ends and its middle, in the world.
struct PiecePlace {
    GLKVector3 start;
    GLKVector3 middle;
    GLKVector3 end;
};

class EditLayoutTest : public GameFacadeTest {
protected:
    EditLayoutTest() {
        _viewWidth = 480;
        _viewHeight = 300;
    }
    void SetUp() override {
        GameFacadeTest::SetUp();
        if (HasFatalFailure()) return;
        startRenderer();
        renderer()->setAutoRotate(false);
        ASSERT_NO_FATAL_FAILURE(newLayout());
    }
    void TearDown() override {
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
    // A new layout in edit mode, nothing falling, its undo history fresh.
    void newLayout() {
        renderer()->setSelectedNode(nullptr);
        ASSERT_TRUE(GameAppIF::appNewDocument(true));
        ASSERT_TRUE(GameAppIF::appSetEditMode(true, true));
        renderer()->setRenderFlag(GLES2RenderFlag::kPhysics, false);
        settle();
        ASSERT_TRUE(document()->isUndoEnabled());
    }
    // Frames as the shell runs them, until no node waits for its set-up and
    // no undo step is due.
    void frames(int count) {
        for (int i = 0; i < count; i++) frameAfter(0.05, true);
    }
    void settle() {
        frames(4);
        for (int i = 0; i < 200 && (!GLES2Node::isPendingSetupListEmpty() || document()->isSnapshotDue()); i++) {
            frames(1);
        }
        EXPECT_TRUE(GLES2Node::isPendingSetupListEmpty());
    }
    // A sample layout, then Edit, nothing falling.
    void openSample(const char *name) {
        const std::string sample = Platform::ResourceFolder() + "/sample/sample_data/" + name + ".tpe";
        ASSERT_TRUE(GameAppIF::appOpenDocument(sample.c_str(), true));
        settle();
        ASSERT_TRUE(GameAppIF::appSetEditMode(true, true));
        renderer()->setRenderFlag(GLES2RenderFlag::kPhysics, false);
        settle();
    }
    // Save As: the layout written to path, on disk once the writer's thread
    // has put it there, and the window told so.
    void saveAs(const std::string &path) {
        const int ticket = GameAppIF::appQueueSaveDocument(path.c_str());
        ASSERT_NE(ticket, 0);
        frames(1);
        document()->waitForSaves();
        frames(1);
        ASSERT_EQ(GameAppIF::appGetSaveDocumentResult(ticket), 1) << path;
    }
    // Quits (the world goes, as with the program) and opens the layout again.
    void reopen(const std::string &path) {
        const int cleared = GameAppIF::appQueueNewDocument();
        ASSERT_NE(cleared, 0);
        settle();
        ASSERT_EQ(GameAppIF::appGetNewDocumentResult(cleared), 1);
        const int opened = GameAppIF::appQueueOpenDocument(path.c_str());
        ASSERT_NE(opened, 0);
        settle();
        ASSERT_EQ(GameAppIF::appGetOpenDocumentResult(opened), 1) << path;
    }
    // A click at a world point, as the player clicks there.
    void clickAt(GLKVector3 point) {
        const GLKVector2 size = GLKVector2Make((float)_viewWidth, (float)_viewHeight);
        ASSERT_TRUE(onScreen(point));
        const GLKVector2 at = drawnAt(point);
        GameAppIF::appMouseDown(size, {at});
        frameAfter(0.05, true);
        GameAppIF::appMouseUp(size, {at});
        settle();
    }
    static std::string readFile(const std::string &path) {
        std::string bytes;
        CFileUtil::ReadFileToString(path.c_str(), bytes);
        return bytes;
    }
    // Where every piece of the layout lies.
    static std::vector<PiecePlace> pieces() {
        GameAppIF::WorldLock lock;
        std::vector<PiecePlace> out;
        for (BPRailwayTrack *piece : BPRailwayTrack::getTrackList()) {
            if (piece->getWorld() == nullptr) continue;
            const float time = piece->getEndTime();
            out.push_back({piece->getWorldTimePosition(0.0f), piece->getWorldTimePosition(0.5f * time),
                           piece->getWorldTimePosition(time)});
        }
        return out;
    }
    static float apart(const PiecePlace &a, const PiecePlace &b) {
        return std::max({GLKVector3Distance(a.start, b.start), GLKVector3Distance(a.middle, b.middle),
                         GLKVector3Distance(a.end, b.end)});
    }
    // Every piece that was is there now, its ends and middle within `within`
    // of where they were (the pieces come back in another order after a read).
    static void expectPiecesWhereTheyWere(const std::vector<PiecePlace> &was, const std::string &when,
                                          float within = 1e-4f) {
        const std::vector<PiecePlace> now = pieces();
        ASSERT_EQ(now.size(), was.size()) << when;
        for (const PiecePlace &piece : was) {
            const PiecePlace *nearest = nullptr;
            for (const PiecePlace &other : now) {
                if (nearest == nullptr || apart(piece, other) < apart(piece, *nearest)) nearest = &other;
            }
            ASSERT_NE(nearest, nullptr) << when;
            EXPECT_LT(apart(piece, *nearest), within)
                << when << ": the piece from " << text(piece.start) << " to " << text(piece.end) << " now runs from "
                << text(nearest->start) << " to " << text(nearest->end);
        }
    }
    // Save As, then a reopen, twice: after each reopen every piece lies where
    // it was laid, and the reopened layout saves to the bytes of the first save.
    void expectSavedAsItLies(const std::vector<PiecePlace> &laid, const std::string &name) {
        ScratchFolder scratch;
        std::string saved[2];
        for (int round = 0; round < 2; round++) {
            const std::string path = scratch / (name + "-" + std::to_string(round) + ".tpe");
            ASSERT_NO_FATAL_FAILURE(saveAs(path));
            saved[round] = readFile(path);
            ASSERT_NO_FATAL_FAILURE(reopen(path));
            expectPiecesWhereTheyWere(laid, "reopened " + std::to_string(round + 1) + " times");
        }
        EXPECT_TRUE(saved[0] == saved[1]) << "the reopened layout saves to other bytes";
    }
    static std::string text(GLKVector3 v) {
        return "(" + std::to_string(v.x) + ", " + std::to_string(v.y) + ", " + std::to_string(v.z) + ")";
    }
};

} // namespace gamefacadetest
