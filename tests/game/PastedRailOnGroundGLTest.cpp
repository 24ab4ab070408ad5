// A track piece pasted or imported on round_02 lies on the ground where it
// is placed, as the same piece added there lies: its heights from the ground
// under it, not from where it was copied, and its tunnels fitted to the
// ground there. It lies so right after the paste, after Undo and Redo, and
// saved and reopened, and the layout saves again to the same bytes.
#include "game/EditLayoutFixture.h"
#include "game/TerrainTestUtil.h"

#include "game/base/GameAppValues.h"
#include "game/document/GameAppClipboard.h"
#include "game/terrain/GameAppVTFTerrainNode.h"
#include "game/track/GameAppTrackNode.h"
#include "railway/BPRailwayTrack.h"
#include "railway/BPRailwayTrackSwitch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pasted_piece_on_ground_gl_test {

using namespace gamefacadetest;

namespace {

using Lay = terraintest::PieceLay;

Lay layOf(const BPRailwayTrack *piece) { return terraintest::layOfPiece(piece); }

float farthestApart(const Lay &a, const Lay &b) {
    float d = 0.0f;
    for (size_t i = 0; i < a.size(); i++) d = std::max(d, GLKVector3Distance(a[i], b[i]));
    return d;
}

std::string layText(const Lay &lay) {
    std::string out;
    for (const GLKVector3 &p : lay) {
        out += " (" + std::to_string(p.x) + ", " + std::to_string(p.y) + ", " + std::to_string(p.z) + ")";
    }
    return out;
}

// The live piece of the world that lies nearest `lay`.
GameAppTrackNode *pieceNearest(const Lay &lay) {
    GameAppTrackNode *nearest = nullptr;
    float best = FLT_MAX;
    std::vector<GameAppTrackNode *> live;
    {
        GameAppIF::WorldLock lock;
        for (BPRailwayTrack *track : BPRailwayTrack::getTrackList()) {
            auto *piece = dynamic_cast<GameAppTrackNode *>(track);
            if (piece != nullptr && piece->getWorld() != nullptr) live.push_back(piece);
        }
    }
    for (GameAppTrackNode *piece : live) {
        const float d = farthestApart(lay, layOf(piece));
        if (d < best) {
            best = d;
            nearest = piece;
        }
    }
    return nearest;
}

// How a piece was pasted or imported: its source cut, or copied, or
// exported to an item file and the file imported.
enum class Route { kCutPaste, kCopyPaste, kImport };

const char *nameOf(Route route) {
    switch (route) {
    case Route::kCutPaste: return "Cut, Paste";
    case Route::kCopyPaste: return "Copy, Paste";
    case Route::kImport: return "Export Item, Import Item";
    }
    return "";
}

// round_02 in edit mode on the Track tab.
class PastedPieceOnGround : public EditLayoutTest {
protected:
    void SetUp() override {
        EditLayoutTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_NO_FATAL_FAILURE(openRound02());
    }
    // The next test finds the flat ground of a new layout, and nothing to paste.
    void TearDown() override {
        GameAppClipboard::clear();
        if (renderer() != nullptr) {
            EXPECT_NO_FATAL_FAILURE(newLayout());
        }
        EditLayoutTest::TearDown();
    }
    void openRound02() {
        ASSERT_NO_FATAL_FAILURE(openSample("round_02"));
        renderer()->setAutoRotate(false);
        GameAppIF::appSetEditTab(GameAppEditTab::kTracks, true);
        settle();
        ASSERT_NE(terrain(), nullptr);
    }
    void reopenInEdit(const std::string &path) {
        ASSERT_NO_FATAL_FAILURE(reopen(path));
        ASSERT_TRUE(GameAppIF::appSetEditMode(true, true));
        renderer()->setRenderFlag(GLES2RenderFlag::kPhysics, false);
        settle();
    }
    static GameAppVTFTerrainNode *terrain() {
        return dynamic_cast<GameAppVTFTerrainNode *>(world()->getTerrainNode());
    }
    static GameAppTrackNode *selectedPiece() {
        return dynamic_cast<GameAppTrackNode *>(GameAppIF::appGetSelectedNode());
    }
    // How far the piece's bed stands over the ground drawn under it where it
    // comes closest (negative: how deep the ground covers it).
    static float lowestOverGround(const GameAppTrackNode *piece) {
        return terraintest::lowestBedOverGround(piece, terrain());
    }
    // Where the ground rises highest on a grid 2 units apart.
    static GLKVector3 hillTop() {
        GameAppIF::WorldLock lock;
        GLKVector3 top = GLKVector3Make(0, -FLT_MAX, 0);
        for (float x = -140.0f; x <= 140.0f; x += 2.0f) {
            for (float z = -140.0f; z <= 140.0f; z += 2.0f) {
                const float y = terrain()->getDrawnHeightAt(x, z, 0.0f);
                if (y > top.y) top = GLKVector3Make(x, y, z);
            }
        }
        return top;
    }
    // The selected piece taken by the route (its item kept in `item` for an
    // import), then put back in as the route puts it: the new piece.
    GameAppTrackNode *takeAndPutBack(Route route, float placementAngle) {
        std::string item;
        switch (route) {
        case Route::kCutPaste: EXPECT_TRUE(GameAppIF::appCut()); break;
        case Route::kCopyPaste: EXPECT_TRUE(GameAppIF::appCopy()); break;
        case Route::kImport: EXPECT_TRUE(GameAppIF::appExportSelectedItem(item)); break;
        }
        settle();
        GameAppIF::gameValues().placementAngle = placementAngle;
        if (route == Route::kImport) {
            GLES2Node *node = nullptr;
            EXPECT_TRUE(GameAppIF::appImportItem(item, &node));
        } else {
            EXPECT_TRUE(GameAppIF::appPaste());
        }
        GameAppTrackNode *piece = selectedPiece();
        settle();
        return piece;
    }
    // The piece lies on the ground drawn under it, nowhere under it, and
    // has no tunnel.
    static void expectOnTheGroundWithNoTunnel(const GameAppTrackNode *piece) {
        const float lowest = lowestOverGround(piece);
        EXPECT_GT(lowest, -0.05f) << "nowhere under the ground:" << layText(layOf(piece));
        EXPECT_LT(lowest, 0.1f) << "lying on the ground:" << layText(layOf(piece));
        EXPECT_EQ(piece->getTunnelType(), 0) << "no ground covers it";
        EXPECT_FALSE(piece->hasTunnels());
    }
    // Undo, then Redo: a piece lies as `laid` did, with the tunnel kind.
    void expectUndoAndRedoKeep(const Lay &laid, int tunnel) {
        ASSERT_TRUE(GameAppIF::appUndo());
        settle();
        ASSERT_TRUE(GameAppIF::appRedo());
        settle();
        GameAppTrackNode *redone = pieceNearest(laid);
        ASSERT_NE(redone, nullptr);
        EXPECT_LT(farthestApart(laid, layOf(redone)), 1e-3f) << "redone:" << layText(layOf(redone));
        EXPECT_EQ(redone->getTunnelType(), tunnel) << "redone";
    }
    // Save As, reopen: a piece lies as `laid` did, with the tunnel kind, and
    // Save As again writes the bytes first saved. The reopened piece's
    // picture is written as `picture` when one is named.
    void expectReopenKeeps(const Lay &laid, int tunnel, const char *picture) {
        const std::string first = _scratch / "pasted.tpe";
        const std::string second = _scratch / "pasted_again.tpe";
        ASSERT_NO_FATAL_FAILURE(saveAs(first));
        ASSERT_NO_FATAL_FAILURE(reopenInEdit(first));
        GameAppTrackNode *reopened = pieceNearest(laid);
        ASSERT_NE(reopened, nullptr);
        EXPECT_LT(farthestApart(laid, layOf(reopened)), 1e-3f) << "reopened:" << layText(layOf(reopened));
        EXPECT_EQ(reopened->getTunnelType(), tunnel) << "reopened";
        ASSERT_NO_FATAL_FAILURE(saveAs(second));
        EXPECT_TRUE(readFile(first) == readFile(second)) << "saved again as first saved";
        if (picture != nullptr) writePlayPictureOf(reopened, picture);
    }
    ScratchFolder _scratch;
};

// The same in a view of a sixth of the pixels, for the tables of many
// pieces (the frames draw the whole of round_02 each time).
class PastedPiecesOnGround : public PastedPieceOnGround {
protected:
    PastedPiecesOnGround() {
        _viewWidth = 192;
        _viewHeight = 120;
    }
};

} // namespace

// round_02, Edit, the Track tab: Straight, then the 45-degree curve, Rotate,
// Cut (or Copy), Paste. The pasted curve lies on the ground where it lands,
// nowhere under it and with no tunnel through it. Saved, reopened and saved
// again, it lies there with no tunnel, and the second save is the first
// byte for byte; pasted again and its paste undone and redone, the same.
TEST_F(PastedPieceOnGround, ARotatedCurvePastedOnRound02LiesOnTheGround) {
    for (Route route : {Route::kCutPaste, Route::kCopyPaste}) {
        SCOPED_TRACE(nameOf(route));
        for (bool undoRedo : {false, true}) {
            SCOPED_TRACE(undoRedo ? "Undo, Redo" : "Save, reopen");
            ASSERT_TRUE(GameAppIF::appAddTrackItem(0));
            settle();
            ASSERT_TRUE(GameAppIF::appAddTrackItem(11));
            settle();
            ASSERT_NE(selectedPiece(), nullptr);
            ASSERT_TRUE(GameAppIF::appRotateSelectedItem());
            settle();
            GameAppTrackNode *pasted = takeAndPutBack(route, GameAppIF::gameValues().placementAngle);
            ASSERT_NE(pasted, nullptr);
            const Lay laid = layOf(pasted);
            expectOnTheGroundWithNoTunnel(pasted);
            if (undoRedo) {
                ASSERT_NO_FATAL_FAILURE(expectUndoAndRedoKeep(laid, 0));
            } else {
                ASSERT_NO_FATAL_FAILURE(expectReopenKeeps(
                    laid, 0, route == Route::kCutPaste ? "round_02_pasted_curve_reopened.png" : nullptr));
            }
            ASSERT_NO_FATAL_FAILURE(openRound02());
        }
    }
}

// Every piece of the Track tab added on round_02 (where the placement puts
// it, on or beside the raised lawn), carried onto the grey hill, then cut
// and pasted, copied and pasted, or exported and imported, the placement
// turned back to where the add placed it: the new piece lies as the same
// piece added where it landed lies, not at the hill's heights, with no
// tunnel; after Undo and Redo it lies there still, and saved and reopened
// too, and the layout saves again to the same bytes.
TEST_F(PastedPiecesOnGround, EveryPiecePastedOrImportedLiesAsTheSamePieceAddedThere) {
    const GLKVector3 top = hillTop();
    ASSERT_GT(top.y, 10.0f) << "the grey hill";
    for (Route route : {Route::kCutPaste, Route::kCopyPaste, Route::kImport}) {
        for (const auto &kind : terraintest::kTrackTabPieces) {
            SCOPED_TRACE(std::string(kind.name) + ", " + nameOf(route));
            const float angle = GameAppIF::gameValues().placementAngle;
            ASSERT_TRUE(GameAppIF::appAddTrackItem(kind.type));
            GameAppTrackNode *added = selectedPiece();
            ASSERT_NE(added, nullptr);
            settle();
            const Lay onLawn = layOf(added);
            ASSERT_EQ(added->getTunnelType(), 0);

            terraintest::dragPieceOnto(added, top);
            settle();
            const Lay onHill = layOf(added);
            ASSERT_GT(onHill[2].y, onLawn[2].y + 5.0f) << "on the hill";
            renderer()->setSelectedNode(added);
            GameAppTrackNode *pasted = takeAndPutBack(route, angle);
            ASSERT_NE(pasted, nullptr);
            if (route != Route::kCutPaste) {
                ASSERT_NE(pasted, added) << "a new piece beside its source";
            }
            const Lay laid = layOf(pasted);
            // Placed where the add placed it (within what its other shape
            // on the hill moves its footprint).
            ASSERT_LT(std::hypot(laid[2].x - onLawn[2].x, laid[2].z - onLawn[2].z), 0.5f)
                << "placed where the add placed it:" << layText(laid) << " against" << layText(onLawn);
            Lay addedThere{};
            {
                // The same piece added where the paste put it.
                GameAppIF::WorldLock lock;
                std::unique_ptr<GameAppTrackNode> fresh(GameAppIF::appMakeTrackItem(kind.type));
                ASSERT_NE(fresh, nullptr);
                const GLKVector3 at = pasted->getPosition();
                fresh->setPosition(at.x, at.y, at.z);
                fresh->setRotation(pasted->getRotation());
                fresh->fitHeightsToGround(terrain());
                addedThere = layOf(fresh.get());
            }
            EXPECT_LT(farthestApart(addedThere, laid), 1e-3f)
                << "lies as added there:" << layText(laid) << " against" << layText(addedThere);
            EXPECT_EQ(pasted->getTunnelType(), 0);
            EXPECT_FALSE(pasted->hasTunnels());
            ASSERT_NO_FATAL_FAILURE(expectUndoAndRedoKeep(laid, 0));
            ASSERT_NO_FATAL_FAILURE(expectReopenKeeps(laid, 0, nullptr));
            // The next piece finds round_02 as it was.
            std::vector<Lay> made = {laid};
            if (route != Route::kCutPaste) made.push_back(onHill);
            renderer()->setSelectedNode(nullptr);
            for (const Lay &lay : made) {
                GameAppTrackNode *piece = pieceNearest(lay);
                ASSERT_LT(farthestApart(lay, layOf(piece)), 1e-3f);
                GameAppIF::WorldLock lock;
                world()->deleteNode(piece);
            }
            settle();
        }
    }
}

// On round_02, a new straight given a tunnel with the Tunnel button, and a
// branch of a new switch, each cut and pasted, copied and pasted, or
// exported and imported: the new piece lies on the ground with no tunnel,
// as a piece added there does (a piece put somewhere new fits its tunnels
// to the ground there, as a carried piece does); saved and reopened it lies
// there still, with none, and the layout saves again to the same bytes.
TEST_F(PastedPiecesOnGround, APieceWithATunnelOrOfASwitchIsPastedAsANewPiece) {
    const struct {
        const char *name;
        std::function<bool()> add;
    } sources[] = {
        {"a straight with a tunnel",
         [] { return GameAppIF::appAddTrackItem(0) && GameAppIF::appAddTunnel(); }},
        {"a switch's branch",
         [] {
             if (!GameAppIF::appAddSwitchItem(0)) return false;
             std::vector<BPRailwayTrack *> branches;
             {
                 GameAppIF::WorldLock lock;
                 auto *sw = dynamic_cast<BPRailwayTrackSwitch *>(GameAppIF::appGetSelectedNode());
                 if (sw == nullptr) return false;
                 sw->getTracks(branches);
             }
             if (branches.size() < 2) return false;
             renderer()->setSelectedNode(branches[1]);
             return true;
         }},
    };
    for (Route route : {Route::kCutPaste, Route::kCopyPaste, Route::kImport}) {
        for (const auto &source : sources) {
            SCOPED_TRACE(std::string(source.name) + ", " + nameOf(route));
            ASSERT_TRUE(source.add());
            settle();
            GameAppTrackNode *piece = selectedPiece();
            ASSERT_NE(piece, nullptr);
            GameAppTrackNode *pasted = takeAndPutBack(route, GameAppIF::gameValues().placementAngle);
            ASSERT_NE(pasted, nullptr);
            const Lay laid = layOf(pasted);
            expectOnTheGroundWithNoTunnel(pasted);
            ASSERT_NO_FATAL_FAILURE(expectReopenKeeps(laid, 0, nullptr));
            ASSERT_NO_FATAL_FAILURE(openRound02());
        }
    }
}

} // namespace pasted_piece_on_ground_gl_test
