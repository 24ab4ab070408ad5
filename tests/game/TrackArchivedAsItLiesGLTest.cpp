// A track piece laid on raised ground is written as it lies: the item a
// piece writes (for an undo step, a save, Copy or Export Item) reads back
// into a piece whose ends and middle lie where the live piece's do, after
// every edit that fits it to the ground or reshapes it, for every kind of
// piece; on round_02 a spline laid on the lawn and carried onto the hill
// comes back where it was left after undo and redo and after each reopen.
#include "game/GameFacadeFixture.h"
#include "game/TerrainTestUtil.h"

#include "core/CFileUtil.h"
#include "game/document/GameAppClipboard.h"
#include "game/terrain/GameAppVTFTerrainNode.h"
#include "game/track/GameAppTrackNode.h"
#include "geometry/CGLESGeometryPath.h"
#include "railway/BPRailwayPathTrack.h"
#include "railway/BPRailwayTrack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace track_archived_as_it_lies_gl_test {

using namespace gamefacadetest;

namespace {

// Where a piece lies: its way in world space at its two ends, its quarters
// and its middle.
using Lay = terraintest::PieceLay;

constexpr const char *kPlaces[5] = {"start", "first quarter", "middle", "third quarter", "end"};

Lay layOf(const BPRailwayTrack *piece) { return terraintest::layOfPiece(piece); }

// "" when two lays are the same to a thousandth, else where they part.
std::string whereApart(const Lay &live, const Lay &read) {
    std::string apart;
    for (size_t i = 0; i < live.size(); i++) {
        const float d = GLKVector3Distance(live[i], read[i]);
        if (!(d <= 1e-3f)) {
            apart += std::string(" ") + kPlaces[i] + " (" + std::to_string(live[i].x) + ", " +
                     std::to_string(live[i].y) + ", " + std::to_string(live[i].z) + ") comes back " +
                     std::to_string(d) + " away at (" + std::to_string(read[i].x) + ", " +
                     std::to_string(read[i].y) + ", " + std::to_string(read[i].z) + ");";
        }
    }
    return apart;
}

// Where a track item puts the piece it makes (a piece read from it, never
// placed in a world); nothing when the bytes make none.
bool layOfItem(const std::string &item, Lay &out) {
    GameAppIF::WorldLock lock;
    std::unique_ptr<GameAppTrackNode> read(
        new GameAppTrackNode(reinterpret_cast<const uint8_t *>(item.data()), (int64_t)item.size()));
    if (read->getPath() == nullptr) return false;
    out = layOf(read.get());
    return true;
}

// "" when the item the live piece writes reads back as the piece lies.
std::string howItemMisreads(const GameAppTrackNode *piece) {
    std::string item;
    {
        GameAppIF::WorldLock lock;
        if (!piece->archiveItem(item)) return " writes no item";
    }
    Lay read{};
    if (!layOfItem(item, read)) return " writes an item that makes no piece";
    return whereApart(layOf(piece), read);
}

bool isSpline(const BPRailwayTrack *track) {
    auto *piece = dynamic_cast<const GameAppTrackNode *>(track);
    return piece != nullptr && piece->getTrackKind() == BPRailwayPathTrack::kKindUnused;
}

// The live spline pieces of the world.
std::vector<GameAppTrackNode *> splines() {
    GameAppIF::WorldLock lock;
    std::vector<GameAppTrackNode *> found;
    for (BPRailwayTrack *track : BPRailwayTrack::getTrackList()) {
        if (isSpline(track) && track->getWorld() != nullptr) found.push_back(static_cast<GameAppTrackNode *>(track));
    }
    return found;
}

// The live pieces of the world in the order a save writes them.
std::vector<GameAppTrackNode *> writtenPieces() {
    GameAppIF::WorldLock lock;
    std::vector<GameAppTrackNode *> written;
    std::map<BPRailwayTrack *, int> index;
    GameAppTrackNode::makeWrittenTrackIndexMap(written, index);
    return written;
}

// round_02 opened in edit mode on the Track tab, nothing falling, drawn
// into a view wide enough for a picture of a piece; a new layout again at
// the end, so that the next test finds the flat ground.
class TrackArchivedAsItLies : public GameFacadeTest {
protected:
    TrackArchivedAsItLies() {
        _viewWidth = 480;
        _viewHeight = 300;
    }
    void SetUp() override {
        GameFacadeTest::SetUp();
        if (HasFatalFailure()) return;
        startRenderer();
        ASSERT_NE(terrain(), nullptr);
        ASSERT_NO_FATAL_FAILURE(openRound02());
    }
    void TearDown() override {
        GameAppClipboard::clear();
        if (renderer() != nullptr) {
            renderer()->setSelectedNode(nullptr);
            GameAppIF::appNewDocument(true);
            settle();
            renderer()->setRenderFlag(GLES2RenderFlag::kPhysics, true);
        }
        GLES2Node::deselectAll();
        if (world() != nullptr) {
            GameAppIF::WorldLock lock;
            world()->deleteAllNodes();
        }
        GameFacadeTest::TearDown();
    }
    // Frames as the shell runs them: update, then draw (a press picks what
    // the last frame drew).
    void step() override { frameAfter(0.05, true); }
    void frames(int count) {
        for (int i = 0; i < count; i++) step();
    }
    // The fixture's settling, then frames until no undo step is due.
    void settle() {
        GameFacadeTest::settle();
        for (int i = 0; i < 200 && document()->isSnapshotDue(); i++) step();
    }
    void editMode() {
        ASSERT_TRUE(GameAppIF::appSetEditMode(true, true));
        renderer()->setRenderFlag(GLES2RenderFlag::kPhysics, false);
        // The camera stays where a test puts it.
        renderer()->setAutoRotate(false);
        GameAppIF::appSetEditTab(GameAppEditTab::kTracks, true);
        settle();
    }
    void openRound02() {
        ASSERT_TRUE(GameAppIF::appOpenDocument(round02().c_str(), true));
        settle();
        ASSERT_NO_FATAL_FAILURE(editMode());
        ASSERT_GT(BPRailwayTrack::getTrackList().size(), 10u) << "round_02's rails";
    }
    // A layout opened from a file in edit mode, as Open does.
    void reopen(const std::string &path) {
        ASSERT_TRUE(GameAppIF::appOpenDocument(path.c_str(), true));
        settle();
        ASSERT_NO_FATAL_FAILURE(editMode());
    }
    // The layout saved under `name`, a new one made and the file opened
    // again in edit mode: `pieces` become the same pieces as read (found at
    // their places among the pieces written); where `everyPieceBack`, every
    // piece the save wrote lies where it lay.
    void saveAndReopen(const std::string &name, std::vector<GameAppTrackNode *> &pieces, bool everyPieceBack = true) {
        const std::vector<GameAppTrackNode *> written = writtenPieces();
        std::vector<size_t> places;
        for (GameAppTrackNode *piece : pieces) {
            places.push_back((size_t)(std::find(written.begin(), written.end(), piece) - written.begin()));
            ASSERT_LT(places.back(), written.size()) << "the piece is written";
        }
        std::vector<Lay> lays;
        for (const GameAppTrackNode *piece : written) lays.push_back(layOf(piece));
        const std::string path = _scratch / name;
        ASSERT_TRUE(GameAppIF::appSaveDocument(path.c_str(), false));
        ASSERT_TRUE(GameAppIF::appNewDocument(true));
        settle();
        ASSERT_NO_FATAL_FAILURE(reopen(path));
        const std::vector<GameAppTrackNode *> read = writtenPieces();
        ASSERT_EQ(read.size(), lays.size());
        for (size_t i = 0; i < places.size(); i++) pieces[i] = read[places[i]];
        for (size_t i = 0; i < read.size() && everyPieceBack; i++) {
            EXPECT_EQ(whereApart(lays[i], layOf(read[i])), "") << "piece " << i << " of " << lays.size();
        }
    }
    void takeAway(const std::vector<GameAppTrackNode *> &pieces) {
        renderer()->setSelectedNode(nullptr);
        GameAppIF::WorldLock lock;
        for (GameAppTrackNode *piece : pieces) world()->deleteNode(piece);
    }
    static std::string round02() { return Platform::ResourceFolder() + "/sample/sample_data/round_02.tpe"; }
    static GameAppVTFTerrainNode *terrain() {
        return dynamic_cast<GameAppVTFTerrainNode *>(world()->getTerrainNode());
    }
    static float groundAt(GLKVector3 point) {
        GameAppIF::WorldLock lock;
        return terrain()->getDrawnHeightAt(point.x, point.z, 0.0f);
    }
    static float lowestOverGround(const GameAppTrackNode *piece) {
        return terraintest::lowestBedOverGround(piece, terrain());
    }
    GameAppTrackNode *selectedPiece() { return dynamic_cast<GameAppTrackNode *>(GameAppIF::appGetSelectedNode()); }
    // The top view (View in edit mode), the pointer moving pieces rather
    // than the view.
    void topView() {
        if (renderer()->getViewType() != GLES2ViewType::kTop) GameAppIF::appChangeView();
        GameAppIF::appSetTouchMoveMode(false);
        settle();
        ASSERT_EQ(renderer()->getViewType(), GLES2ViewType::kTop);
    }
    // The view the edit area opens with.
    void defaultView() {
        if (renderer()->getViewType() == GLES2ViewType::kTop) GameAppIF::appChangeView();
        settle();
    }
    // Where the grey hill rises highest in the top view: the highest ground
    // drawn at least 20 pixels inside the view, on a grid 2 units apart.
    GLKVector3 hillInTopView() {
        GLKVector3 top = GLKVector3Make(0, -FLT_MAX, 0);
        for (float x = -140.0f; x <= 140.0f; x += 2.0f) {
            for (float z = -140.0f; z <= 140.0f; z += 2.0f) {
                const GLKVector3 p = GLKVector3Make(x, groundAt(GLKVector3Make(x, 0, z)), z);
                const GLKVector2 at = drawnAt(p);
                const bool inside = at.x >= 20.0f && at.y >= 20.0f && at.x <= (float)_viewWidth - 20.0f &&
                                    at.y <= (float)_viewHeight - 20.0f;
                if (inside && p.y > top.y) top = p;
            }
        }
        return top;
    }
    // The piece carried by the pointer in the top view, taken at its middle
    // and put down with its middle over `to`, 2 units a step.
    void carry(GameAppTrackNode *piece, GLKVector3 to) {
        ASSERT_NO_FATAL_FAILURE(topView());
        renderer()->setSelectedNode(nullptr);
        frames(2);
        const GLKVector3 grip = layOf(piece)[2];
        const GLKVector3 put = GLKVector3Make(to.x, grip.y, to.z);
        ASSERT_TRUE(onScreen(grip));
        ASSERT_TRUE(onScreen(put));
        const GLKVector2 size = GLKVector2Make((float)_viewWidth, (float)_viewHeight);
        GameAppIF::appMouseDown(size, {drawnAt(grip)});
        frames(1);
        ASSERT_EQ(GameAppIF::appGetSelectedNode(), piece) << "the press took the piece";
        const int steps = std::max(1, (int)std::ceil(std::hypot(put.x - grip.x, put.z - grip.z) / 2.0f));
        for (int k = 1; k <= steps; k++) {
            GameAppIF::appMouseDragged(size, {drawnAt(GLKVector3Lerp(grip, put, (float)k / (float)steps))});
            frames(1);
        }
        GameAppIF::appMouseUp(size, {drawnAt(put)});
        settle();
    }
    // The piece carried as a drag of it carries it (wherever it lies, in
    // view or not), its middle put down over `to`, 2 units a step.
    void dragOnto(GameAppTrackNode *piece, GLKVector3 to) {
        terraintest::dragPieceOnto(piece, to);
        settle();
    }
    // A picture of the piece from beside and above its middle, as play draws it.
    void writePictureOf(const GameAppTrackNode *piece, const char *name) {
        ASSERT_NO_FATAL_FAILURE(defaultView());
        writePlayPictureOf(piece, name);
    }
    ScratchFolder _scratch;
};

} // namespace

// round_02, Edit, the Spline of the Track tab: it lands on the front lawn,
// which is raised, and lies on it. Undo takes it away and Redo brings it
// back as it lay; Save As, then four times reopen and save again: each time
// it lies where it was laid, and the pieces are written byte for byte as
// first saved (the whole file as saved before, from the first reopening on).
// Copy and Export Item hold it as it lies too.
TEST_F(TrackArchivedAsItLies, ASplineOnRound02sLawnComesBackWhereItLay) {
    ASSERT_TRUE(splines().empty()) << "round_02 has no spline of its own";
    ASSERT_TRUE(GameAppIF::appAddTrackItem(4));
    GameAppTrackNode *spline = selectedPiece();
    ASSERT_NE(spline, nullptr);
    ASSERT_TRUE(isSpline(spline));
    settle();
    const Lay laid = layOf(spline);
    // Lifted whole onto the lawn (its middle from the level ground's 0.375
    // to about 0.81), touching it where it comes closest.
    EXPECT_GT(laid[2].y, BPRailwayTrack::getMinimumHeight() + 0.3f) << "lifted onto the lawn";
    const float lowest = lowestOverGround(spline);
    EXPECT_GT(lowest, -0.05f) << "nowhere under the lawn";
    EXPECT_LT(lowest, 0.1f) << "lying on the lawn";
    EXPECT_EQ(howItemMisreads(spline), "") << "its item";

    std::string copied, exported;
    ASSERT_TRUE(GameAppIF::appCopy());
    ASSERT_TRUE(GameAppClipboard::getData(copied));
    ASSERT_TRUE(GameAppIF::appExportSelectedItem(exported));
    for (const auto &[what, item] : {std::pair{"copied", copied}, std::pair{"exported", exported}}) {
        Lay read{};
        ASSERT_TRUE(layOfItem(item, read)) << what;
        EXPECT_EQ(whereApart(laid, read), "") << what;
    }

    ASSERT_TRUE(GameAppIF::appUndo());
    settle();
    EXPECT_TRUE(splines().empty()) << "undone";
    ASSERT_TRUE(GameAppIF::appRedo());
    settle();
    ASSERT_EQ(splines().size(), 1u) << "redone";
    EXPECT_EQ(whereApart(laid, layOf(splines().front())), "") << "redone";

    const std::string path = _scratch / "spline_on_lawn.tpe";
    ASSERT_TRUE(GameAppIF::appSaveDocument(path.c_str(), false));
    std::string first, saved;
    ASSERT_TRUE(CFileUtil::ReadFileToString(path.c_str(), first));
    ASSERT_FALSE(sectionOf(first, "Trck").empty()) << "the pieces' section";
    for (int round = 1; round <= 4; round++) {
        SCOPED_TRACE("reopened " + std::to_string(round) + " times");
        ASSERT_TRUE(GameAppIF::appNewDocument(true));
        settle();
        ASSERT_NO_FATAL_FAILURE(reopen(path));
        ASSERT_EQ(splines().size(), 1u);
        EXPECT_EQ(whereApart(laid, layOf(splines().front())), "");
        ASSERT_TRUE(GameAppIF::appSaveDocument(path.c_str(), false));
        std::string again;
        ASSERT_TRUE(CFileUtil::ReadFileToString(path.c_str(), again));
        // The pieces are written as first saved; the whole file from the
        // first reopening on (a car standing on the layout's rails may come
        // back a float's last bit along its piece).
        EXPECT_TRUE(sectionOf(again, "Trck") == sectionOf(first, "Trck")) << "the pieces saved again as first saved";
        if (round > 1) {
            EXPECT_TRUE(again == saved) << "saved again as saved before";
        }
        saved = again;
    }
    writePictureOf(splines().front(), "round_02_spline_on_lawn_reopened.png");
}

// The spline laid on round_02's lawn, carried by the pointer in the top view
// onto the hill: it lies on the hill, nowhere under it. Undo puts it back on
// the lawn, Redo on the hill; saved and reopened it lies on the hill as it
// was left.
TEST_F(TrackArchivedAsItLies, ASplineCarriedOntoRound02sHillComesBackOnIt) {
    ASSERT_TRUE(GameAppIF::appAddTrackItem(4));
    GameAppTrackNode *spline = selectedPiece();
    ASSERT_NE(spline, nullptr);
    settle();
    const Lay onLawn = layOf(spline);
    ASSERT_NO_FATAL_FAILURE(topView());
    const GLKVector3 top = hillInTopView();
    ASSERT_GT(top.y, 10.0f) << "the grey hill";
    const int steps = document()->getSnapshotIndex();
    ASSERT_NO_FATAL_FAILURE(carry(spline, top));
    const Lay onHill = layOf(spline);
    ASSERT_LT(std::hypot(onHill[2].x - top.x, onHill[2].z - top.z), 2.0f) << "carried to the hill's top";
    ASSERT_EQ(document()->getSnapshotIndex(), steps + 1) << "one step to undo";
    EXPECT_GT(lowestOverGround(spline), -0.05f) << "nowhere under the hill";
    EXPECT_GT(groundAt(onHill[2]), 4.0f) << "on the hill";
    EXPECT_EQ(howItemMisreads(spline), "") << "its item";

    ASSERT_TRUE(GameAppIF::appUndo());
    settle();
    ASSERT_EQ(splines().size(), 1u);
    EXPECT_EQ(whereApart(onLawn, layOf(splines().front())), "") << "undone: on the lawn";
    ASSERT_TRUE(GameAppIF::appRedo());
    settle();
    ASSERT_EQ(splines().size(), 1u);
    EXPECT_EQ(whereApart(onHill, layOf(splines().front())), "") << "redone: on the hill";

    const std::string path = _scratch / "spline_on_hill.tpe";
    ASSERT_TRUE(GameAppIF::appSaveDocument(path.c_str(), false));
    ASSERT_TRUE(GameAppIF::appNewDocument(true));
    settle();
    ASSERT_NO_FATAL_FAILURE(reopen(path));
    ASSERT_EQ(splines().size(), 1u);
    GameAppTrackNode *reopened = splines().front();
    EXPECT_EQ(whereApart(onHill, layOf(reopened)), "") << "reopened";
    EXPECT_GT(lowestOverGround(reopened), -0.05f) << "reopened: nowhere under the hill";
    writePictureOf(reopened, "round_02_spline_on_hill_reopened.png");
}

// Every piece of the Track tab added on round_02 (where the placement ring
// puts it, on the lawn or beside it), dragged onto the grey hill of the top
// view, turned, flipped, its free end moved, and copied: after each edit the
// piece, and the copy, write items that read back as they lie; saved and
// reopened, every piece of the layout lies where it lay.
TEST_F(TrackArchivedAsItLies, EveryPieceIsWrittenAsItLiesAfterEachEdit) {
    ASSERT_NO_FATAL_FAILURE(topView());
    const GLKVector3 top = hillInTopView();
    ASSERT_GT(top.y, 10.0f) << "the grey hill";
    ASSERT_NO_FATAL_FAILURE(defaultView());
    for (const auto &kind : terraintest::kTrackTabPieces) {
        SCOPED_TRACE(kind.name);
        ASSERT_TRUE(GameAppIF::appAddTrackItem(kind.type));
        GameAppTrackNode *piece = selectedPiece();
        ASSERT_NE(piece, nullptr);
        settle();
        EXPECT_EQ(howItemMisreads(piece), "") << "added";

        ASSERT_NO_FATAL_FAILURE(dragOnto(piece, top));
        EXPECT_EQ(howItemMisreads(piece), "") << "carried onto the hill";

        renderer()->setSelectedNode(piece);
        GameAppIF::appRotateSelectedItem();
        settle();
        EXPECT_EQ(howItemMisreads(piece), "") << "turned";

        renderer()->setSelectedNode(piece);
        GameAppIF::appFlipSelectedItem(false);
        settle();
        EXPECT_EQ(howItemMisreads(piece), "") << "flipped";

        {
            // As a drag of the end does (a piece whose ends cannot be
            // reshaped stays as it is).
            GameAppIF::WorldLock lock;
            piece->moveEndBy(1, GLKVector3Make(1.5f, 0.0f, 1.0f));
        }
        EXPECT_EQ(howItemMisreads(piece), "") << "its end moved";

        renderer()->setSelectedNode(piece);
        ASSERT_TRUE(GameAppIF::appDuplicateSelectedItem());
        GameAppTrackNode *copy = selectedPiece();
        ASSERT_NE(copy, nullptr);
        ASSERT_NE(copy, piece);
        settle();
        EXPECT_EQ(howItemMisreads(piece), "") << "its source, copied";
        EXPECT_EQ(howItemMisreads(copy), "") << "its copy";

        std::vector<GameAppTrackNode *> both = {piece, copy};
        ASSERT_NO_FATAL_FAILURE(saveAndReopen(std::string("every_piece_") + kind.name + ".tpe", both));
        // Both as read go again, for the next kind.
        takeAway(both);
    }
}

// A spline joined to the end of a new straight on round_02, the joint then
// raised by a unit, the line carried onto the hill: after each edit both
// pieces write items that read back as they lie; saved and reopened, every
// piece lies where it was left.
TEST_F(TrackArchivedAsItLies, ASplineJoinedToAStraightIsWrittenAsItLies) {
    ASSERT_TRUE(GameAppIF::appAddTrackItem(0));
    GameAppTrackNode *straight = selectedPiece();
    ASSERT_NE(straight, nullptr);
    ASSERT_TRUE(GameAppIF::appAddTrackItem(4));
    GameAppTrackNode *spline = selectedPiece();
    ASSERT_NE(spline, nullptr);
    settle();
    auto expectBothReadBack = [&](const char *what) {
        EXPECT_EQ(howItemMisreads(straight), "") << "the straight, " << what;
        EXPECT_EQ(howItemMisreads(spline), "") << "the spline, " << what;
    };
    {
        GameAppIF::WorldLock lock;
        ASSERT_TRUE(BPRailwayTrack::linkTracks(spline, 0, straight, 1));
    }
    settle();
    {
        const Lay a = layOf(straight), b = layOf(spline);
        ASSERT_LT(GLKVector3Distance(a[4], b[0]), 1e-3f) << "the spline starts where the straight ends";
    }
    expectBothReadBack("joined");

    {
        GameAppIF::WorldLock lock;
        // As a drag of the joint's height sets both ends.
        const float joint = spline->getPath()->getTimePosition(0.0f).y + 1.0f;
        spline->setEndHeight(0, joint);
        straight->setEndHeight(1, joint);
    }
    settle();
    EXPECT_NEAR(layOf(spline)[0].y, layOf(straight)[4].y, 1e-3f) << "the joint raised whole";
    expectBothReadBack("the joint raised");

    ASSERT_NO_FATAL_FAILURE(topView());
    ASSERT_NO_FATAL_FAILURE(carry(spline, hillInTopView()));
    EXPECT_GT(groundAt(layOf(spline)[2]), 2.0f) << "on the hill";
    expectBothReadBack("carried onto the hill");

    std::vector<GameAppTrackNode *> none;
    ASSERT_NO_FATAL_FAILURE(saveAndReopen("joined_spline.tpe", none));
}

// On round_02, a new straight and a straight joined to its end (the linked
// add), their joint then set at a height as a drag of the joint's height sets it: saved
// and reopened, a joint over the level ground keeps its height (a line laid
// on the raised lawn stands as high over the level ground), one on the level
// ground stays there. (Reading closes the hundredth of a unit that raising a
// curve's end opens at the joint, moving the second piece's start onto the
// first piece's end; only the heights are measured here.)
TEST_F(TrackArchivedAsItLies, AJointKeepsItsHeightOverTheLevelGroundThroughAReopen) {
    const struct {
        const char *name;
        float over; // the joint's height over the level ground's track height
    } cases[] = {{"a tenth over the level ground", 0.1f},
                 {"a quarter over it", 0.25f},
                 {"half a unit over it", 0.5f},
                 {"a unit over it", 1.0f},
                 {"on the level ground", 0.0f}};
    const float level = BPRailwayTrack::getMinimumHeight();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(GameAppIF::appAddTrackItem(0));
        GameAppTrackNode *first = selectedPiece();
        ASSERT_NE(first, nullptr);
        settle();
        renderer()->setSelectedNode(first);
        BPRailwayTrack::setSelectedTrackPart(first, 1);
        ASSERT_TRUE(GameAppIF::appAddLinkedTrackItem(0, 1, 0));
        settle();
        auto *second = dynamic_cast<GameAppTrackNode *>(first->getLinkedTrack(1));
        ASSERT_NE(second, nullptr);
        {
            GameAppIF::WorldLock lock;
            first->setEndHeight(1, level + c.over);
            second->setEndHeight(0, level + c.over);
        }
        settle();
        ASSERT_NEAR(layOf(first)[4].y, level + c.over, 1e-4f) << "the joint's height";
        ASSERT_NEAR(layOf(second)[0].y, level + c.over, 1e-4f) << "the joint's height";
        std::vector<GameAppTrackNode *> line = {first, second};
        ASSERT_NO_FATAL_FAILURE(saveAndReopen("joint.tpe", line, false));
        EXPECT_NEAR(layOf(line[0])[4].y, level + c.over, 1e-3f) << "the first piece's end, reopened";
        EXPECT_NEAR(layOf(line[1])[0].y, level + c.over, 1e-3f) << "the second piece's start, reopened";
        takeAway(line);
    }
}

} // namespace track_archived_as_it_lies_gl_test
