// Rotate and Duplicate among the rails of a layout: a turned piece stays
// where the player works (or, where its turn would run it into other rails,
// as it was), and a copy lands twice the track width aside of its source or
// right beside that place, never far across the layout, clear of the rails
// and of what switch items stand up beside them.
#include "game/EditLayoutFixture.h"
#include "game/RailsApartTestUtil.h"

#include "formats/GLModel.h"
#include "formats/GLModelCache.h"
#include "game/base/GameAppItemPlacement.h"
#include "game/track/GameAppSwitchNode.h"
#include "game/track/GameAppTrackNode.h"
#include "railway/BPRailwayPathPipe.h"
#include "railway/BPRailwayTrack.h"
#include "railway/BPRailwayTrackBandingBand.h"
#include "railway/BPRailwayTrackSwitch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace turn_and_copy_in_place_gl_test {

using namespace gamefacadetest;
using railsaparttest::bedWidth;
using railsaparttest::closestRails;

namespace {

// What a switch item stands up beside its rails as it is drawn, for a look
// independent of the placement's own account: boxes over the ground, about
// a centre given from the item's position, with half their size along the
// item's x and z, turned as the item is.
struct DrawnStand {
    std::string what;
    GLKVector3 centre;
    float halfX, halfZ;
};

// The stands of the item as its kind draws them: its models at their
// offsets, each fitted to its box (the least of the three scales that fit
// it, about the middle of its bounds; a model turned 270 degrees lies
// across), a crossing's gate posts (1 unit square) with each gate down
// along x from its first post, a marker's box; W the track width. The
// models are those the drawn frames read.
std::vector<DrawnStand> drawnStands(const GameAppSwitchNode *item) {
    const float W = BPRailwayPathPipe::trackWidth();
    std::vector<DrawnStand> out;
    auto fitted = [](const char *name, GLKVector3 fit, GLModel::Vertexf3 *size) {
        std::string path;
        GameAppResourseManager::getModelFilePath(GameAppResourseManager::kModelKindTrack, name, path);
        const GLModel *model = GLModelCache::findModel(path.c_str());
        if (model == nullptr || model->getBoundingBox() == nullptr || !model->getBoundingBox()->isValid()) {
            ADD_FAILURE() << name << " was not drawn";
            return 0.0f;
        }
        *size = model->getBoundingBox()->getSize();
        return std::min({fit.x / size->x, fit.y / size->y, fit.z / size->z});
    };
    auto model = [&](const char *name, GLKVector3 offset, GLKVector3 fit, bool across) {
        GLModel::Vertexf3 size{};
        const float scale = fitted(name, fit, &size);
        float halfX = 0.5f * scale * size.x, halfZ = 0.5f * scale * size.z;
        if (across) std::swap(halfX, halfZ);
        out.push_back({name, offset, halfX, halfZ});
    };
    switch (item->getSwitchType()) {
    case GameAppSwitchNode::eTypeSwitch:
        model(item->getMaxBranchPosition() == 0 ? "switch_01.dae" : "switch_02.dae",
              GLKVector3Make(0.0f, 0.0f, -1.25f * W), GLKVector3Make(2.5f * W, 2.5f * W, 25.0f * W), false);
        break;
    case GameAppSwitchNode::eTypeStopper:
    case GameAppSwitchNode::eTypeStopper2:
        model("stopper.dae", GLKVector3Make(0.0f, 0.0f, 0.0f), GLKVector3Make(1.2f * W, 1.2f * W, 12.0f * W), false);
        break;
    case GameAppSwitchNode::eTypeSignal:
        model("track_signal_01_A.dae", GLKVector3Make(-2.0f * W, 0.0f, -2.0f * W),
              GLKVector3Make(100.0f * W, 7.0f * W, 100.0f * W), false);
        break;
    case GameAppSwitchNode::eTypeCrossing: {
        model("track_crossing_01.dae", GLKVector3Make(-2.0f * W, 0.0f, -2.0f * W),
              GLKVector3Make(10.0f * W, 6.0f * W, 10.0f * W), true);
        model("track_crossing_01_A.dae", GLKVector3Make(-2.0f * W, 2.4f * W, -2.0f * W),
              GLKVector3Make(5.0f * W, 0.8f * W, 5.0f * W), true);
        GLModel::Vertexf3 pole{};
        const float scale = fitted("track_crossing_01_pole.dae", GLKVector3Make(10.0f * W, 4.0f * W, 10.0f * W), &pole);
        for (float side : {-1.0f, 1.0f}) {
            out.push_back({"a gate post", GLKVector3Make(-0.75f * W, 0.0f, 1.5f * W * side), 0.5f, 0.5f});
            out.push_back({"a gate post", GLKVector3Make(3.25f * W, 0.0f, 1.5f * W * side), 0.5f, 0.5f});
            // Down, the pole lies along x from its post, its height long.
            const float length = scale * pole.y;
            out.push_back({"a gate down", GLKVector3Make(-0.75f * W + 0.5f * length, 0.0f, 1.5f * W * side),
                           0.5f * length, 0.5f * scale * pole.z});
        }
        break;
    }
    case GameAppSwitchNode::eTypeMarker:
        out.push_back({"the marker's box", GLKVector3Make(0.0f, 0.0f, 0.0f), 10.0f, 2.5f});
        break;
    default: break;
    }
    return out;
}

// How far the point lies from the stand of the item over the ground: from
// the edge of its box, 0 inside it.
float distanceToStand(const GameAppSwitchNode *item, const DrawnStand &stand, GLKVector3 point) {
    const GLKVector3 local = GLKQuaternionRotateVector3(GLKQuaternionInvert(item->getRotation()),
                                                        GLKVector3Subtract(point, item->getPosition()));
    const float dx = std::max(std::fabs(local.x - stand.centre.x) - stand.halfX, 0.0f);
    const float dz = std::max(std::fabs(local.z - stand.centre.z) - stand.halfZ, 0.0f);
    return std::hypot(dx, dz);
}

// A fresh layout (or a sample) in edit mode, nothing falling, drawn into a
// view wide enough for a picture of a layout.
class TurnAndCopyInPlace : public EditLayoutTest {
protected:
    // A sample layout, then Edit, its trains still.
    void openSample(const char *name) {
        ASSERT_NO_FATAL_FAILURE(EditLayoutTest::openSample(name));
        ASSERT_GT(BPRailwayTrack::getTrackList().size(), 10u) << name << "'s rails";
    }
    static std::string layout() {
        std::string bytes;
        GameAppIF::WorldLock lock;
        EXPECT_TRUE(document()->archiveWorld(world(), bytes));
        return bytes;
    }
    static GameAppTrackNode *selectedPiece() {
        return dynamic_cast<GameAppTrackNode *>(GameAppIF::appGetSelectedNode());
    }
    // The middle of a straight, between its ends.
    static GLKVector3 middleOf(const BPRailwayTrack *piece) {
        GameAppIF::WorldLock lock;
        const GLKVector3 a = piece->getWorldTimePosition(0.0f);
        const GLKVector3 b = piece->getWorldTimePosition(piece->getEndTime());
        return GLKVector3MultiplyScalar(GLKVector3Add(a, b), 0.5f);
    }
    static GLKVector3 endOf(const BPRailwayTrack *piece, int end) {
        GameAppIF::WorldLock lock;
        return piece->getWorldTimePosition(end == 0 ? 0.0f : piece->getEndTime());
    }
    // Which way a straight runs over the ground, as a unit vector.
    static GLKVector3 wayOf(const BPRailwayTrack *piece) {
        GameAppIF::WorldLock lock;
        GLKVector3 along =
            GLKVector3Subtract(piece->getWorldTimePosition(piece->getEndTime()), piece->getWorldTimePosition(0.0f));
        along.y = 0.0f;
        return GLKVector3Normalize(along);
    }
    static float overGround(GLKVector3 a, GLKVector3 b) { return std::hypot(a.x - b.x, a.z - b.z); }
    static bool runsIntoOthers(BPRailwayTrack *piece) {
        GameAppIF::WorldLock lock;
        return GameAppItemPlacement::railsRunIntoOthers({piece});
    }
    // Whether the rails of `pieces` come nearer any other piece's, centre
    // line to centre line over the ground, than a bed's width, at heights
    // that meet: told in the failure.
    static void expectApartFromOthers(const std::vector<BPRailwayTrack *> &pieces, const char *what) {
        for (BPRailwayTrack *other : BPRailwayTrack::getTrackList()) {
            if (other->getWorld() == nullptr || std::find(pieces.begin(), pieces.end(), other) != pieces.end()) {
                continue;
            }
            for (BPRailwayTrack *piece : pieces) {
                const railsaparttest::Closest closest = closestRails(piece, other);
                if (closest.height < bedWidth()) {
                    EXPECT_GE(closest.across, bedWidth()) << what;
                }
            }
        }
    }
    // The switch items in the world.
    static std::vector<GameAppSwitchNode *> switchItems() {
        GameAppIF::WorldLock lock;
        std::vector<GameAppSwitchNode *> items;
        for (GLES2Node *node : world()->getRootNode()->getChildren()) {
            if (auto *item = dynamic_cast<GameAppSwitchNode *>(node)) items.push_back(item);
        }
        return items;
    }
    // Points along the centre line of a piece's rails, end to end.
    static std::vector<GLKVector3> railPoints(const BPRailwayTrack *piece) {
        GameAppIF::WorldLock lock;
        constexpr int kSteps = 200;
        std::vector<GLKVector3> points;
        for (int i = 0; i <= kSteps; i++) {
            points.push_back(piece->getWorldTimePosition(piece->getEndTime() * (float)i / (float)kSteps));
        }
        return points;
    }
    // Whether the bed of the piece's rails lies clear of the stands of the
    // item as drawn (half a bed from the centre line to the edge of each):
    // told in the failure.
    static void expectBedClearOfStands(const BPRailwayTrack *piece, const GameAppSwitchNode *item, const char *what) {
        const std::vector<DrawnStand> stands = drawnStands(item);
        ASSERT_FALSE(stands.empty()) << "the item stands something up";
        for (const DrawnStand &stand : stands) {
            float nearest = INFINITY;
            for (GLKVector3 p : railPoints(piece)) nearest = std::min(nearest, distanceToStand(item, stand, p));
            EXPECT_GE(nearest, 0.5f * bedWidth())
                << what << ": " << stand.what << " of a switch item of kind " << item->getSwitchType();
        }
    }
    // Whether no stand of a switch item other than their own (`own`, or
    // none) stands on the beds of `pieces`, nor does any of their own on
    // the bed of any other piece.
    static void expectClearOfStands(const std::vector<BPRailwayTrack *> &pieces, const GameAppSwitchNode *own,
                                    const char *what) {
        for (const GameAppSwitchNode *item : switchItems()) {
            if (item == own) continue;
            for (const BPRailwayTrack *piece : pieces) expectBedClearOfStands(piece, item, what);
        }
        if (own == nullptr) return;
        const std::string ownStands = std::string(what) + ", and another's bed clear of its own item";
        for (BPRailwayTrack *other : BPRailwayTrack::getTrackList()) {
            if (other->getWorld() != nullptr && std::find(pieces.begin(), pieces.end(), other) == pieces.end()) {
                expectBedClearOfStands(other, own, ownStands.c_str());
            }
        }
    }
    static float copyOffset() {
        BPRailwayParam param;
        BPRailwayPathPipe::getParameters(param);
        return 2.0f * param.track_width;
    }
    // A row of factory straights (each 28.28 long along x) on the level
    // ground at z, the middle one at x = 0, 3 apart (so that a layout read
    // joins none of them): a line of rails across the layout.
    static void lineAt(float z, int count = 3) {
        constexpr float kLength = 28.284271f + 3.0f;
        for (int i = 0; i < count; i++) {
            GameAppTrackNode *piece = GameAppTrackNode::createTrackNode(0);
            ASSERT_NE(piece, nullptr);
            piece->setPosition(kLength * ((float)i - 0.5f * (float)(count - 1)), 0.0f, z);
            ASSERT_TRUE(GameAppIF::placeNewItem(piece, false));
        }
    }
    // The switch selected, or the switch of the branch piece selected.
    static GameAppSwitchNode *selectedSwitch() {
        GLES2Node *selected = GameAppIF::appGetSelectedNode();
        if (auto *sw = dynamic_cast<GameAppSwitchNode *>(selected)) return sw;
        return dynamic_cast<GameAppSwitchNode *>(BPRailwayTrackBandingBand::getControllerOfTrack(selected));
    }
    // The rails a piece lays, or a switch's branch pieces.
    static std::vector<BPRailwayTrack *> railsOf(GLES2Node *node) {
        GameAppIF::WorldLock lock;
        std::vector<BPRailwayTrack *> rails;
        if (auto *sw = dynamic_cast<BPRailwayTrackSwitch *>(node)) {
            sw->getTracks(rails);
        } else if (auto *piece = dynamic_cast<BPRailwayTrack *>(node)) {
            rails.push_back(piece);
        }
        return rails;
    }
    // A source to copy, set up, its rails clear of all others: a factory
    // piece of `type` turned by `turn` with its middle at the origin, or with
    // type -1 a new switch of `switchKind` where new items go. Null where
    // none came.
    GLES2Node *addSource(int type, int switchKind, float turn) {
        GLES2Node *source = nullptr;
        if (type >= 0) {
            GameAppTrackNode *piece = GameAppTrackNode::createTrackNode(type);
            if (piece == nullptr) {
                ADD_FAILURE() << "no piece of type " << type;
                return nullptr;
            }
            if (turn != 0.0f) piece->rotate(turn);
            piece->setPosition(0.0f, 0.0f, 0.0f);
            EXPECT_TRUE(GameAppIF::placeNewItem(piece, false));
            source = piece;
        } else {
            EXPECT_TRUE(GameAppIF::appAddSwitchItem(switchKind));
            source = selectedSwitch();
        }
        if (source == nullptr) {
            ADD_FAILURE() << "no source";
            return nullptr;
        }
        settle();
        const std::vector<BPRailwayTrack *> rails = railsOf(source);
        EXPECT_FALSE(rails.empty());
        GameAppIF::WorldLock lock;
        EXPECT_FALSE(GameAppItemPlacement::railsRunIntoOthers(rails)) << "the source runs into other rails";
        return source;
    }
    // Duplicate of `source` (a piece or a switch), selected first, once the
    // copy is set up: the copy, and how far over the ground it lies from the
    // source's place + (d, 0, d); null and infinity where no copy came. The
    // copy is one step to undo.
    GLES2Node *duplicate(GLES2Node *source, float *away) {
        *away = INFINITY;
        renderer()->setSelectedNode(source);
        const GLKVector3 offsetPlace =
            GLKVector3Add(source->getPosition(), GLKVector3Make(copyOffset(), 0.0f, copyOffset()));
        const int steps = document()->getSnapshotIndex();
        if (!GameAppIF::appDuplicateSelectedItem()) {
            ADD_FAILURE() << "not duplicated";
            return nullptr;
        }
        GLES2Node *copy = dynamic_cast<GameAppSwitchNode *>(source) != nullptr
                              ? static_cast<GLES2Node *>(selectedSwitch())
                              : static_cast<GLES2Node *>(selectedPiece());
        if (copy == nullptr || copy == source) {
            ADD_FAILURE() << "the copy is not selected";
            return nullptr;
        }
        settle();
        EXPECT_EQ(document()->getSnapshotIndex(), steps + 1) << "one step to undo";
        *away = overGround(copy->getPosition(), offsetPlace);
        return copy;
    }
    // A picture of the layout from the default edit view, as play draws it.
    void writeLayoutPicture(const char *name) {
        renderer()->setEditMode(false);
        frames(3);
        writePicture(name);
        renderer()->setEditMode(true);
        frames(1);
    }
};

// Where Rotate would leave a straight's middle: only a turn about it.
constexpr float kStill = 1e-3f;
// A quarter turn, radians.
constexpr float kQuarter = 1.5707964f;

} // namespace

// A straight 28 long lying beside a neighbour straight or a line of rails,
// parallel to it, turned a quarter: where its turn keeps clear of them it
// turns about its middle and Undo gives back the layout before; where it
// would cross them it stays as it was and nothing changed. Either way its
// middle stays put. A piece already lying on another turns where it is.
TEST_F(TurnAndCopyInPlace, ATurnBesideALineStaysWhereThePieceLies) {
    const struct {
        const char *name;
        float lineZ; // the neighbours' distance aside of the straight's middle
        int count;   // how many straights in that line
        float along; // the straight's middle along the line, off its middle
        bool turns;
    } cases[] = {
        {"a neighbour far away", 40.0f, 1, 0.0f, true},
        {"a neighbour 10 aside: its turn would cross it", 10.0f, 1, 0.0f, false},
        {"a line 20 aside: its turn keeps clear", 20.0f, 3, 0.0f, true},
        {"a line 10 aside: its turn would cross it", 10.0f, 3, 0.0f, false},
        {"a line 10 aside the other way", -10.0f, 3, 0.0f, false},
        // Its ends 3 off the neighbour's, so that the layout read back on
        // Undo joins neither.
        {"a neighbour on top of it", 0.0f, 1, 3.0f, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        lineAt(c.lineZ, c.count);
        GameAppTrackNode *piece = GameAppTrackNode::createTrackNode(0);
        ASSERT_NE(piece, nullptr);
        piece->setPosition(c.along, 0.0f, 0.0f);
        ASSERT_TRUE(GameAppIF::placeNewItem(piece, false));
        settle();
        const bool ranInto = runsIntoOthers(piece);
        ASSERT_EQ(ranInto, c.lineZ == 0.0f);
        const GLKVector3 middle = middleOf(piece);
        const GLKVector3 way = wayOf(piece);
        const std::string before = layout();
        const int steps = document()->getSnapshotIndex();

        EXPECT_EQ(GameAppIF::appRotateSelectedItem(), c.turns);
        settle();
        EXPECT_LT(overGround(middleOf(piece), middle), kStill) << "the middle stays";
        if (!ranInto) {
            EXPECT_FALSE(runsIntoOthers(piece)) << "runs into the line";
            expectApartFromOthers({piece}, "the beds lie apart");
        }
        if (c.turns) {
            EXPECT_NEAR(GLKVector3DotProduct(wayOf(piece), way), 0.0f, 1e-3f) << "turned a quarter";
            EXPECT_EQ(document()->getSnapshotIndex(), steps + 1) << "one step to undo";
            ASSERT_TRUE(GameAppIF::appUndo());
            settle();
            EXPECT_TRUE(layout() == before) << "undone: the layout before the turn";
        } else {
            EXPECT_NEAR(GLKVector3DotProduct(wayOf(piece), way), 1.0f, 1e-5f) << "not turned";
            EXPECT_TRUE(layout() == before) << "nothing changed";
            EXPECT_EQ(document()->getSnapshotIndex(), steps) << "no step to undo";
        }
        ASSERT_NO_FATAL_FAILURE(newLayout());
    }
}

// A duplicated piece or switch lands twice the track width aside in x and
// z, or where its rails would run into others there (its source's own,
// along the offset, or a line's), right beside that place: a piece within
// two bed widths of it, a switch within six, its bed nowhere on another, turned and shaped as its source
// (a switch's branches starting at the copied switch). Where no room is
// that near, it lands at that place all the same.
TEST_F(TurnAndCopyInPlace, ACopyAmongRailsLandsBesideItsSource) {
    const float d = copyOffset();
    const struct {
        const char *name;
        int type;                     // of the source piece, or
        int switchKind;               // of the source switch, with type -1
        float turn;                   // of the source piece, radians
        std::function<void()> around; // the rails about it
        bool aside;                   // exactly at the source's place + (d, 0, d)
        float within;                 // or this many bed widths from it at most
        bool clear;                   // its rails run into none
    } cases[] = {
        {"a straight on open ground", 0, 0, 0.0f, [] {}, true, 0.0f, true},
        {"a quarter curve on open ground", 1, 0, 0.0f, [] {}, true, 0.0f, true},
        {"a straight along the offset", 0, 0, -0.7853982f, [] {}, false, 2.0f, true},
        {"a lap counter along the offset", 7, 0, -0.7853982f, [] {}, false, 2.0f, true},
        {"a line where the copy would lie", 0, 0, 0.0f, [d] { lineAt(d); }, false, 2.0f, true},
        {"lines every 5 units beside it: no room that near", 0, 0, 0.0f,
         [] {
             for (int z = -30; z <= 40; z += 5) {
                 if (z != 0) lineAt((float)z, 5);
             }
         },
         true, 0.0f, false},
        {"a switch: its copy's branches would cross its own", -1, 0, 0.0f, [] {}, false, 3.0f, true},
        {"a signal switch: its copy's branches would cross its own", -1, 100, 0.0f, [] {}, false, 6.0f, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        c.around();
        GLES2Node *source = addSource(c.type, c.switchKind, c.turn);
        ASSERT_NE(source, nullptr);
        const std::vector<BPRailwayTrack *> sourceRails = railsOf(source);

        float away = 0.0f;
        GLES2Node *copy = duplicate(source, &away);
        ASSERT_NE(copy, nullptr);
        if (c.aside) {
            EXPECT_LT(away, 1e-3f) << "at the offset";
        } else {
            EXPECT_GT(away, 1e-3f) << "moved off the rails at the offset";
            EXPECT_LE(away, c.within * bedWidth() + 1e-3f) << "right beside the offset";
        }
        const std::vector<BPRailwayTrack *> copyRails = railsOf(copy);
        ASSERT_EQ(copyRails.size(), sourceRails.size());
        if (c.clear) {
            expectApartFromOthers(copyRails, "the beds lie apart");
        } else {
            GameAppIF::WorldLock lock;
            EXPECT_TRUE(GameAppItemPlacement::railsRunIntoOthers(copyRails));
        }
        for (size_t i = 0; i < copyRails.size(); i++) {
            auto *sourcePiece = dynamic_cast<GameAppTrackNode *>(sourceRails[i]);
            auto *copyPiece = dynamic_cast<GameAppTrackNode *>(copyRails[i]);
            ASSERT_NE(sourcePiece, nullptr);
            ASSERT_NE(copyPiece, nullptr);
            // Shaped and turned as its source: the same path, the same way
            // from end to end.
            railsaparttest::expectSamePath(sourcePiece, copyPiece);
            const GLKVector3 sourceWay = GLKVector3Subtract(endOf(sourcePiece, 1), endOf(sourcePiece, 0));
            const GLKVector3 copyWay = GLKVector3Subtract(endOf(copyPiece, 1), endOf(copyPiece, 0));
            EXPECT_LT(GLKVector3Distance(sourceWay, copyWay), 1e-3f);
            if (c.type < 0) {
                EXPECT_LT(overGround(endOf(copyPiece, 0), copy->getPosition()), 1e-3f)
                    << "a branch starts at the copied switch";
            }
        }
        ASSERT_NO_FATAL_FAILURE(newLayout());
    }
}

// A straight (28 long, turned to run along z from its middle at the
// origin) or a switch duplicated where a switch item beside its copy's
// place stands its lever, its signal post or its crossing's sign and gate
// posts on the copy's end, its own rails clear of the copy there: the copy
// goes the least way that keeps its bed off what stands there and its rails
// off all others, right beside its offset. A copied switch keeps what it
// stands up off its source's rails as well.
TEST_F(TurnAndCopyInPlace, ACopyKeepsClearOfWhatStandsByOtherRails) {
    const float W = 0.5f * copyOffset();
    // Where the copy of the straight would end: its middle at (d, 0, d).
    const GLKVector3 end = GLKVector3Make(2.0f * W, 0.0f, 2.0f * W + 14.142136f);
    const struct {
        const char *name;
        int sourceKind; // of the source switch, -1 for the straight
        int itemKind;   // of the switch item beside the copy's place, -1 for none
        float x, z;     // its place from the copy's end
        float within;   // bed widths from the offset at most
    } cases[] = {
        // The post 2 W aside of the signal in x and z; its branches 2 W
        // beyond the copy's end and 2 W aside of its line.
        {"a signal's post on the copy's end", -1, GameAppSwitchNode::eTypeSignal, 2.0f * W, 2.0f * W, 2.0f},
        // The lever 1.25 W off the switch's line towards the copy, whose
        // end stops 1.6 W short of that line.
        {"a switch's lever past the copy's end", -1, GameAppSwitchNode::eTypeSwitch, 0.0f, 1.6f * W, 2.0f},
        // A pair of gate posts 1.5 W off the crossing's line towards the
        // copy, the first at 0.75 W back along it; its sign 2 W back and
        // aside.
        {"a crossing's sign and gate post past the copy's end", -1, GameAppSwitchNode::eTypeCrossing, 0.75f * W,
         1.75f * W, 2.0f},
        // Its copy's line 2 W aside of its own: the gate posts of each on
        // the other's rails, the copy's sign on the crossing's.
        {"a crossing: its copy's sign and gate posts would stand on its rails", GameAppSwitchNode::eTypeCrossing, -1,
         0.0f, 0.0f, 3.0f},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.itemKind >= 0) {
            ASSERT_TRUE(GameAppIF::appAddSwitchItem(c.itemKind));
            GameAppSwitchNode *item = selectedSwitch();
            ASSERT_NE(item, nullptr);
            GameAppIF::WorldLock lock;
            item->moveWithTracks(GLKVector3Make(end.x + c.x, item->getPosition().y, end.z + c.z));
        }
        GLES2Node *source = addSource(c.sourceKind < 0 ? 0 : -1, c.sourceKind, c.sourceKind < 0 ? kQuarter : 0.0f);
        ASSERT_NE(source, nullptr);
        const std::vector<BPRailwayTrack *> sourceRails = railsOf(source);

        float away = 0.0f;
        GLES2Node *copy = duplicate(source, &away);
        ASSERT_NE(copy, nullptr);
        EXPECT_GT(away, 1e-3f) << "moved off what stands at the offset";
        EXPECT_LE(away, c.within * bedWidth() + 1e-3f) << "right beside the offset";
        const std::vector<BPRailwayTrack *> copyRails = railsOf(copy);
        ASSERT_EQ(copyRails.size(), sourceRails.size());
        expectApartFromOthers(copyRails, "the beds lie apart");
        expectClearOfStands(copyRails, dynamic_cast<GameAppSwitchNode *>(copy), "the copy's bed is clear");
        ASSERT_NO_FATAL_FAILURE(newLayout());
    }
}

// round_02 as a new player takes it: Edit, View twice, a Straight (it lands
// on the front lawn before the houses), Rotate: its turn would run it into
// the front rails, so it stays where it landed and nothing changed. Duplicate
// of the straight and of a piece of the layout's own line: each copy lands
// within two bed widths of its source's place + (d, 0, d), one step to undo.
TEST_F(TurnAndCopyInPlace, Round02sNewStraightIsTurnedAndCopiedWhereItLies) {
    ASSERT_NO_FATAL_FAILURE(openSample("round_02"));
    GameAppIF::appChangeView();
    settle();
    GameAppIF::appChangeView();
    settle();
    ASSERT_TRUE(GameAppIF::appAddTrackItem(0));
    GameAppTrackNode *straight = selectedPiece();
    ASSERT_NE(straight, nullptr);
    settle();
    const GLKVector3 middle = middleOf(straight);
    const std::string before = layout();
    const int steps = document()->getSnapshotIndex();

    EXPECT_FALSE(GameAppIF::appRotateSelectedItem()) << "its turn would cross the front rails";
    settle();
    EXPECT_LT(overGround(middleOf(straight), middle), kStill) << "the middle stays";
    EXPECT_TRUE(layout() == before) << "nothing changed";
    EXPECT_EQ(document()->getSnapshotIndex(), steps) << "no step to undo";
    writeLayoutPicture("round_02_straight_rotated");

    // The layout's own piece nearest the new straight: one of the front line.
    GameAppTrackNode *own = nullptr;
    for (BPRailwayTrack *track : BPRailwayTrack::getTrackList()) {
        auto *piece = dynamic_cast<GameAppTrackNode *>(track);
        if (piece != nullptr && piece != straight && piece->getWorld() != nullptr &&
            (own == nullptr || overGround(middleOf(piece), middle) < overGround(middleOf(own), middle))) {
            own = piece;
        }
    }
    ASSERT_NE(own, nullptr);
    for (GameAppTrackNode *source : {straight, own}) {
        float away = 0.0f;
        ASSERT_NE(duplicate(source, &away), nullptr);
        EXPECT_LE(away, 2.0f * bedWidth() + 1e-3f)
            << (source == straight ? "the straight's copy" : "the layout's piece's copy");
    }
    writeLayoutPicture("round_02_straight_rotated_and_copied");
}

// station_01 as a player takes it: Edit, View (from above), a Straight
// (it lands inside the oval), then Duplicate three times over, each time of
// the copy just made. The first two land at their offsets; the third's
// offset has the level crossing's sign standing on it, so it moves. Each
// copy lies within six bed widths of its offset, one step to undo, its bed
// clear of what every switch item of the layout stands up (by the models
// as drawn) and of every other rail.
TEST_F(TurnAndCopyInPlace, Station01sCopiesKeepClearOfWhatStandsByItsRails) {
    ASSERT_NO_FATAL_FAILURE(openSample("station_01"));
    ASSERT_EQ(switchItems().size(), 4u) << "a switch, a signal, a crossing and a stopper";
    GameAppIF::appChangeView();
    settle();
    ASSERT_TRUE(GameAppIF::appAddTrackItem(0));
    GLES2Node *source = selectedPiece();
    ASSERT_NE(source, nullptr);
    settle();
    // Whether each copy's offset has something standing on it.
    const bool standsOnItsOffset[] = {false, false, true};
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE("copy " + std::to_string(i + 1));
        float away = 0.0f;
        GLES2Node *copy = duplicate(source, &away);
        ASSERT_NE(copy, nullptr);
        if (standsOnItsOffset[i]) {
            EXPECT_GT(away, 1e-3f) << "moved off what stands at its offset";
        } else {
            EXPECT_LT(away, 1e-3f) << "at its offset";
        }
        EXPECT_LE(away, 6.0f * bedWidth() + 1e-3f) << "right beside its offset";
        const std::vector<BPRailwayTrack *> copyRails = railsOf(copy);
        expectApartFromOthers(copyRails, "the beds lie apart");
        expectClearOfStands(copyRails, nullptr, "the copy's bed is clear");
        source = copy;
    }
    writePicture("station_01_straight_copied_from_above");
    writeLayoutPicture("station_01_straight_copied");
}

} // namespace turn_and_copy_in_place_gl_test
