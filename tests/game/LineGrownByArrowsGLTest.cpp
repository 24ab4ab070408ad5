// A line the player grows with the extender arrows on round_02, on its raised
// lawn and on level ground, at either end and with either kind of piece (and
// once with linked pieces, added at a free end as the arrows add them): in
// the running game every joint's ends meet, and the layout saved once reads
// back where it lay and saves again to the same bytes.
#include "game/EditLayoutFixture.h"

#include "game/FreshGameValues.h"
#include "game/facade/GameAppIF.h"
#include "game/track/GameAppTrackNode.h"
#include "game/track/GameAppTrackNodeExtend.h"
#include "railway/BPRailwayTrack.h"
#include "render/GLES2Renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace line_grown_by_arrows_gl_test {

using namespace gamefacadetest;

namespace {

// The arrow clicked: at the line's first free end (end 0 of its first piece)
// or its last (end 1 of its last piece), and which of the fan: 1 straight
// ahead (a Straight), 0 and 2 turned a quarter either way (a curve).
struct Arrow {
    bool atStart;
    int slot;
};

// How a row adds its pieces.
enum class Grown { kByArrows, kByLinkedPieces };

class LineGrownByArrows : public EditLayoutTest {
protected:
    // A click at a world point, as the player clicks there, the view looking
    // down at it from outside the sample's oval, clear of the houses inside.
    void clickAt(GLKVector3 point) {
        GLES2RendererCameraPosition camera;
        const GLKVector3 back = GLKVector3Make(0.0f, 20.0f, point.z < 0.0f ? -20.0f : 20.0f);
        camera.eye = GLKVector3Add(point, back);
        camera.direction = GLKVector3Negate(back);
        camera.up = GLKVector3Make(0.0f, 1.0f, 0.0f);
        renderer()->setCameraPosition(camera);
        frames(1);
        ASSERT_TRUE(onScreen(point));
        const GLKVector2 size = GLKVector2Make((float)_viewWidth, (float)_viewHeight);
        const GLKVector2 at = drawnAt(point);
        GameAppIF::appMouseDown(size, {at});
        frames(1);
        GameAppIF::appMouseUp(size, {at});
        settle();
    }
    // The player takes the piece with the line's free end (selects it), and
    // clicks the arrow there.
    void clickArrow(GameAppTrackNode *line, Arrow arrow) {
        const int end = arrow.atStart ? 0 : 1;
        GameAppTrackNode *piece = nullptr;
        {
            GameAppIF::WorldLock lock;
            piece = dynamic_cast<GameAppTrackNode *>(arrow.atStart ? line->getFirstTrack() : line->getLastTrack());
            ASSERT_NE(piece, nullptr);
            ASSERT_TRUE(piece->isEndFree(end));
            renderer()->setSelectedNode(piece);
        }
        frames(10); // past the refresh that shows the arrows at free ends
        GLKVector3 at;
        {
            GameAppIF::WorldLock lock;
            const GameAppTrackNode::GameAppTrackExtend *shown = piece->getExtend(end, arrow.slot);
            ASSERT_NE(shown, nullptr) << "the arrow stands at the free end";
            at = shown->getPosition();
        }
        const size_t before = pieces().size();
        ASSERT_NO_FATAL_FAILURE(clickAt(at));
        ASSERT_EQ(pieces().size(), before + 1) << "the arrow added a piece";
    }
    // The piece the arrow would add (a Straight for the middle one, else a
    // curve), added linked at that free end instead.
    void addLinkedPiece(GameAppTrackNode *line, Arrow arrow) {
        const int end = arrow.atStart ? 0 : 1;
        {
            GameAppIF::WorldLock lock;
            BPRailwayTrack *piece = arrow.atStart ? line->getFirstTrack() : line->getLastTrack();
            ASSERT_TRUE(piece->isEndFree(end));
            BPRailwayTrack::setSelectedTrackPart(piece, end);
        }
        const size_t before = pieces().size();
        ASSERT_TRUE(GameAppIF::appAddLinkedTrackItem(arrow.slot == 1 ? 0 : 1, end, 1 - end));
        settle();
        ASSERT_EQ(pieces().size(), before + 1) << "a linked piece was added";
    }
    // The widest gap between the two ends of any joint, in the running game.
    static float widestJoint(int *joints) {
        GameAppIF::WorldLock lock;
        float widest = 0.0f;
        *joints = 0;
        for (BPRailwayTrack *piece : BPRailwayTrack::getTrackList()) {
            BPRailwayTrack *next = piece->getWorld() != nullptr ? piece->getLinkedTrack(1) : nullptr;
            if (next == nullptr) continue;
            GLKVector3 mine, theirs;
            if (!BPRailwayTrack::getEndWorldPosition(piece, 1, &mine) ||
                !BPRailwayTrack::getEndWorldPosition(next, 0, &theirs)) {
                continue;
            }
            widest = std::max(widest, GLKVector3Distance(mine, theirs));
            ++*joints;
        }
        return widest;
    }
};

} // namespace

// round_02, Edit, a Straight (on the lawn it slopes up the bank, on level
// ground it lies flat), then arrows clicked in turn. A line grown at its
// start is turned round first: its joints of unlike pieces (the sloping
// Straight and a level one, a curve and a straight) lie where the first read
// lays them, the whole line read back within 1e-4 of where it lay.
TEST_F(LineGrownByArrows, EveryJointMeetsAndTheFirstSaveIsTheFixedPoint) {
    const GLKVector3 lawn = GLKVector3Make(0.0f, 0.0f, 0.0f);
    const GLKVector3 level = GLKVector3Make(10.0f, 0.0f, -45.0f);
    const struct {
        const char *name;
        GLKVector3 lookAt; // where the view looks as the Straight is added
        bool raised;       // the Straight lies on the lawn, its ends apart in height
        std::vector<Arrow> arrows;
        Grown grown;
        const char *picture; // of the grown line, or none
    } cases[] = {
        {"straight at the start, on the lawn", lawn, true, {{false, 1}, {true, 1}}, Grown::kByArrows, nullptr},
        {"curve at the start, on the lawn", lawn, true, {{false, 1}, {true, 2}}, Grown::kByArrows, nullptr},
        {"curves at both ends, on the lawn", lawn, true, {{false, 0}, {true, 0}, {false, 1}}, Grown::kByArrows,
         "round_02_line_grown_by_arrows.png"},
        {"twice at the start, on the lawn", lawn, true, {{true, 1}, {true, 2}}, Grown::kByArrows, nullptr},
        {"straight and curves, on level ground", level, false, {{false, 1}, {true, 2}, {true, 1}}, Grown::kByArrows,
         nullptr},
        {"linked pieces at the start, on the lawn", lawn, true, {{false, 1}, {true, 0}}, Grown::kByLinkedPieces,
         nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FreshGameValues fresh; // every row's Straight lands where the first one did
        ASSERT_NO_FATAL_FAILURE(openSample("round_02"));
        GLES2RendererCameraPosition camera;
        camera.eye = GLKVector3Add(c.lookAt, GLKVector3Make(0.0f, 75.0f, 75.0f));
        camera.direction = GLKVector3Make(0.0f, -75.0f, -75.0f);
        camera.up = GLKVector3Make(0.0f, 1.0f, 0.0f);
        renderer()->setCameraPosition(camera);
        ASSERT_TRUE(GameAppIF::appAddTrackItem(0));
        settle();
        auto *line = dynamic_cast<GameAppTrackNode *>(GameAppIF::appGetSelectedNode());
        ASSERT_NE(line, nullptr);
        {
            GameAppIF::WorldLock lock;
            const float rise = line->getWorldTimePosition(line->getEndTime()).y - line->getWorldTimePosition(0.0f).y;
            if (c.raised) {
                ASSERT_GT(std::fabs(rise), 0.1f) << "the Straight slopes up the lawn's bank";
            } else {
                ASSERT_LT(std::fabs(rise), 1e-4f) << "the Straight lies flat";
            }
        }
        for (const Arrow &arrow : c.arrows) {
            if (c.grown == Grown::kByArrows) {
                ASSERT_NO_FATAL_FAILURE(clickArrow(line, arrow));
            } else {
                ASSERT_NO_FATAL_FAILURE(addLinkedPiece(line, arrow));
            }
        }

        int joints = 0;
        EXPECT_LT(widestJoint(&joints), 1e-4f) << "a joint's ends lie apart in the running game";
        EXPECT_EQ(joints, 14 + (int)c.arrows.size()) << "the sample's oval and the grown line";
        const std::vector<PiecePlace> grown = pieces();
        if (c.picture != nullptr) {
            GLKVector3 middle;
            {
                GameAppIF::WorldLock lock;
                middle = line->getWorldTimePosition(0.5f * line->getEndTime());
            }
            writePictureLooking(GLKVector3Add(middle, GLKVector3Make(-10.0f, 45.0f, 60.0f)),
                                GLKVector3Make(0.0f, -45.0f, -60.0f), c.picture);
        }

        expectSavedAsItLies(grown, "grown");
    }
}

} // namespace line_grown_by_arrows_gl_test
