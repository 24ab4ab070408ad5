// Extender arrows on the real facade in edit mode: where the three arrows of
// each end stand, when the periodic refresh shows and hides them, which
// picked arrow wins, what each arrow attaches, a refused link, and the side
// of a point. A picture of a straight with its arrows and a switch goes to
// the test output folder.
#include "game/GameFacadeFixture.h"

#include "game/track/GameAppSwitchNode.h"
#include "game/track/GameAppTrackNode.h"
#include "game/track/GameAppTrackNodeExtend.h"

#include "core/CFileUtil.h"
#include "core/PngImageUtil.h"
#include "railway/BPRailwayPathPipe.h"
#include "railway/BPRailwayTrack.h"
#include "support/ColladaFixtures.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace extender_arrow_gl_test {

using namespace gamefacadetest;

namespace {

using Extend = GameAppTrackNode::GameAppTrackExtend;

constexpr float kStraight = 28.284271f;

void expectNear(GLKVector3 expected, GLKVector3 actual, float tolerance, const std::string &what) {
    EXPECT_NEAR(expected.x, actual.x, tolerance) << what;
    EXPECT_NEAR(expected.y, actual.y, tolerance) << what;
    EXPECT_NEAR(expected.z, actual.z, tolerance) << what;
}

class ExtenderArrow : public GameFacadeTest {
protected:
    void SetUp() override {
        BPRailwayPathPipe::getParameters(_saved);
        GameFacadeTest::SetUp();
        if (HasFatalFailure()) return;
        startRenderer();
        renderer()->setEditMode(true);
        frameAfter(0.01);
    }
    void TearDown() override {
        GLES2Node::deselectAll();
        if (renderer() != nullptr) renderer()->setSelectedNode(nullptr);
        std::vector<GLES2Node *> children = world()->getRootNode()->getChildren();
        for (GLES2Node *child : children) {
            // Deleting a switch deletes its branch pieces too.
            if (GLES2Object::isLiveObject(child) && dynamic_cast<GameAppSwitchNode *>(child) != nullptr) {
                world()->deleteNode(child);
            }
        }
        const std::vector<BPRailwayTrack *> tracks = BPRailwayTrack::getTrackList();
        for (BPRailwayTrack *track : tracks) {
            if (BPRailwayTrack::isValidTrack(track) && track->getWorld() == world()) world()->deleteNode(track);
        }
        GameFacadeTest::TearDown();
        BPRailwayPathPipe::setParameters(_saved);
    }
    // A factory piece in the world at its own place, set up.
    GameAppTrackNode *addPiece(int type, GLKVector3 offset = GLKVector3Make(0, 0, 0)) {
        GameAppTrackNode *piece = GameAppTrackNode::createTrackNode(type);
        if (piece == nullptr) return nullptr;
        const GLKVector3 p = piece->getPosition();
        piece->setPosition(p.x + offset.x, p.y + offset.y, p.z + offset.z);
        if (!GameAppIF::placeNewItem(piece, false)) {
            delete piece;
            return nullptr;
        }
        frameAfter(0.01);
        frameAfter(0.01);
        return piece;
    }
    static int arrowCount(const GameAppTrackNode *piece, int end) {
        int n = 0;
        for (int slot = 0; slot < 3; slot++) n += piece->getExtend(end, slot) != nullptr ? 1 : 0;
        return n;
    }
    // Frames past the next periodic refresh.
    void refresh() {
        frameAfter(0.35);
        frameAfter(0.35);
        frameAfter(0.01);
    }
    static int liveTrackCount() {
        int n = 0;
        for (BPRailwayTrack *track : BPRailwayTrack::getTrackList()) n += BPRailwayTrack::isValidTrack(track) ? 1 : 0;
        return n;
    }

    BPRailwayParam _saved;
};

} // namespace

TEST_F(ExtenderArrow, ArrowsFanOutFromBothEnds) {
    GameAppTrackNode *piece = addPiece(0);
    ASSERT_NE(nullptr, piece);
    piece->showExtends(0);
    piece->showExtends(1);
    piece->showExtends(2); // ignored
    frameAfter(0.01);
    ASSERT_EQ(3, arrowCount(piece, 0));
    ASSERT_EQ(3, arrowCount(piece, 1));
    // Out from the path's end positions along the end directions (+x at end
    // 1, -x at end 0), 0.75 of the fit size, raised by twice the bed.
    const GLKVector3 e1 = piece->getWorldTimePosition(piece->getEndTime());
    const GLKVector3 e0 = piece->getWorldTimePosition(0.0f);
    const float r = 5.25f, d = 5.25f * 0.70710678f;
    struct Case {
        int end, slot;
        GLKVector3 position;
        float angle;
    } cases[] = {
        {1, 1, {{e1.x + r, e1.y + 0.5f, 0.0f}}, 0.0f},
        {1, 2, {{e1.x + d, e1.y + 0.5f, -d}}, 0.7853982f},
        {1, 0, {{e1.x + d, e1.y + 0.5f, d}}, -0.7853982f},
        {0, 1, {{e0.x - r, e0.y + 0.5f, 0.0f}}, 0.0f},
        {0, 2, {{e0.x - d, e0.y + 0.5f, d}}, 0.7853982f},
    };
    EXPECT_NEAR(0.875f, e1.y + 0.5f, 1e-5);
    for (const Case &c : cases) {
        Extend *arrow = piece->getExtend(c.end, c.slot);
        ASSERT_NE(nullptr, arrow);
        EXPECT_TRUE(arrow->isSetUp());
        EXPECT_EQ(piece, arrow->getTrack());
        EXPECT_EQ(c.end, arrow->getEnd());
        EXPECT_FLOAT_EQ(c.angle, arrow->getAngle());
        EXPECT_TRUE(arrow->isSelectable());
        expectNear(c.position, arrow->getPosition(), 1e-3f, "end " + std::to_string(c.end) + " slot " +
                                                                 std::to_string(c.slot));
    }
    // The arrow model stands upright (Y up): its turn is the fan turn alone.
    const GLKQuaternion q = piece->getExtend(1, 1)->getRotation();
    EXPECT_NEAR(1.0f, std::fabs(q.w), 1e-5);
    // Showing again keeps the arrows; hiding removes them.
    Extend *kept = piece->getExtend(1, 1);
    piece->showExtends(1);
    EXPECT_EQ(kept, piece->getExtend(1, 1));
    piece->hideExtends(0);
    EXPECT_EQ(0, arrowCount(piece, 0));
    EXPECT_EQ(3, arrowCount(piece, 1));
}

TEST_F(ExtenderArrow, ZUpModelIsStoodUpright) {
    GameAppTrackNode *piece = addPiece(0);
    ASSERT_NE(nullptr, piece);
    ScratchFolder root;
    const std::string folder = root.path() + "/3dmodels/3dmodels_data/3dmodels_track/model/";
    CFileUtil::MakeDirectories(folder.c_str());
    const std::string model = ColladaFixtures::box(1, 1, 1, "Z_UP");
    CFileUtil::WriteFile((folder + "cursor_track_extender_arrow.dae").c_str(), model.data(), (long)model.size());
    GameAppResourseManager::setResourcePath(root.path().c_str());
    // The arrows the piece showed in edit mode are made again from this model.
    piece->hideExtends(1);
    piece->showExtends(1);
    GameAppResourseManager::setResourcePath(Platform::ResourceFolder().c_str());
    frameAfter(0.01);
    Extend *arrow = piece->getExtend(1, 1);
    ASSERT_NE(nullptr, arrow);
    ASSERT_TRUE(arrow->isModelZUp());
    const GLKQuaternion q = arrow->getRotation();
    EXPECT_NEAR(-0.7071068f, q.x, 1e-5);
    EXPECT_NEAR(0.0f, q.y, 1e-5);
    EXPECT_NEAR(0.0f, q.z, 1e-5);
    EXPECT_NEAR(0.7071068f, q.w, 1e-5);
    piece->hideExtends(1);
}

TEST_F(ExtenderArrow, RefreshShowsArrowsAtFreeEndsInEditModeOnly) {
    renderer()->setEditMode(false);
    GameAppTrackNode *piece = addPiece(0);
    ASSERT_NE(nullptr, piece);
    refresh();
    EXPECT_EQ(0, arrowCount(piece, 0) + arrowCount(piece, 1)) << "play mode";

    renderer()->setEditMode(true);
    refresh();
    EXPECT_EQ(3, arrowCount(piece, 0));
    EXPECT_EQ(3, arrowCount(piece, 1));

    // While dragged, the arrows are neither refreshed nor drawn.
    piece->hideExtends(0);
    piece->dragBegin(renderer(), piece->getPosition());
    ASSERT_TRUE(piece->isDragging());
    refresh();
    EXPECT_EQ(0, arrowCount(piece, 0));
    piece->dragEnd(renderer(), piece->getPosition());
    refresh();
    EXPECT_EQ(3, arrowCount(piece, 0));

    // A linked end loses its arrows at the next refresh.
    GameAppTrackNode *next = addPiece(0, GLKVector3Make(40, 0, 0));
    ASSERT_NE(nullptr, next);
    ASSERT_TRUE(BPRailwayTrack::linkTracks(next, 0, piece, 1));
    refresh();
    EXPECT_EQ(3, arrowCount(piece, 0));
    EXPECT_EQ(0, arrowCount(piece, 1));
    EXPECT_EQ(0, arrowCount(next, 0));
    EXPECT_EQ(3, arrowCount(next, 1));
}

TEST_F(ExtenderArrow, EndAtASwitchShowsNone) {
    ASSERT_TRUE(GameAppIF::appAddSwitchItem(1));
    frameAfter(0.01);
    auto *node = dynamic_cast<GameAppSwitchNode *>(GameAppIF::appGetSelectedNode());
    ASSERT_NE(nullptr, node);
    std::vector<BPRailwayTrack *> tracks;
    ASSERT_EQ(1, node->getTracks(tracks));
    auto *piece = dynamic_cast<GameAppTrackNode *>(tracks[0]);
    ASSERT_NE(nullptr, piece);
    piece->showExtends(0);
    refresh();
    EXPECT_EQ(0, arrowCount(piece, 0)) << "the end at the switch";
    EXPECT_EQ(3, arrowCount(piece, 1));
}

TEST_F(ExtenderArrow, EachArrowAttachesItsPiece) {
    struct Case {
        int slot;
        int newType; // 0 straight, 1 curve
    } cases[] = {{2, 1}, {0, 1}, {1, 0}};
    for (const Case &c : cases) {
        GameAppTrackNode *piece = addPiece(0, GLKVector3Make(0, 0, 100.0f * (float)c.slot));
        ASSERT_NE(nullptr, piece);
        piece->showExtends(1);
        frameAfter(0.01);
        const int before = liveTrackCount();
        const GLKVector3 end1 = piece->getWorldTimePosition(piece->getEndTime());
        piece->getExtend(1, c.slot)->setPicked(true, &end1);
        EXPECT_TRUE(piece->extendFromPickedArrow(renderer())) << c.slot;
        EXPECT_EQ(0, arrowCount(piece, 1)) << "the end's arrows go";
        frameAfter(0.01);
        EXPECT_EQ(before + 1, liveTrackCount());
        auto *added = dynamic_cast<GameAppTrackNode *>(piece->getLinkedTrack(1));
        ASSERT_NE(nullptr, added) << c.slot;
        EXPECT_EQ(added, GameAppIF::appGetSelectedNode());
        // Joining may turn the new piece's direction round; its near end
        // meets end 1 and links back.
        const GLKVector3 a = added->getWorldTimePosition(0.0f);
        const GLKVector3 b = added->getWorldTimePosition(added->getEndTime());
        const bool aNear = GLKVector3Distance(a, end1) < GLKVector3Distance(b, end1);
        expectNear(end1, aNear ? a : b, 1e-3f, "ends meet");
        EXPECT_EQ(piece, added->getLinkedTrack(aNear ? 0 : 1));
        const GLKVector3 far = aNear ? b : a;
        if (c.newType == 0) {
            EXPECT_NEAR(kStraight, GLKVector3Distance(a, b), 0.5);
            EXPECT_NEAR(end1.z, far.z, 1e-3);
        } else {
            // The quarter curve turns away: +45 degrees to -z, -45 degrees to +z.
            EXPECT_GT(far.x, end1.x + 1.0f);
            if (c.slot == 2) {
                EXPECT_LT(far.z, end1.z - 1.0f);
            } else {
                EXPECT_GT(far.z, end1.z + 1.0f);
            }
        }
    }
}

TEST_F(ExtenderArrow, PickOrderRayAndRefusedLink) {
    GameAppTrackNode *piece = addPiece(0);
    ASSERT_NE(nullptr, piece);
    piece->showExtends(0);
    piece->showExtends(1);
    frameAfter(0.01);

    // A ray straight down through the end-1 middle arrow picks it alone.
    const GLKVector3 at = piece->getExtend(1, 1)->getPosition();
    GLKVector3 hit;
    float distance = 0.0f;
    ASSERT_TRUE(piece->intersectRay(&hit, &distance, GLKVector3Make(at.x, 50, at.z), GLKVector3Make(at.x, -50, at.z)));
    for (int end = 0; end < 2; end++) {
        for (int slot = 0; slot < 3; slot++) {
            EXPECT_EQ(end == 1 && slot == 1, piece->getExtend(end, slot)->isPicked()) << end << slot;
        }
    }
    GLKVector3 picked;
    EXPECT_TRUE(piece->getExtend(1, 1)->getPickedPoint(&picked));
    expectNear(hit, picked, 1e-5f, "picked point");

    // With several picked, end 1 slot 0 comes before end 0 slot 1; end 1
    // is linked already, so the link is refused and the new piece goes.
    GameAppTrackNode *next = addPiece(0, GLKVector3Make(40, 0, 0));
    ASSERT_TRUE(BPRailwayTrack::linkTracks(next, 0, piece, 1));
    frameAfter(0.01);
    const int before = liveTrackCount();
    piece->getExtend(1, 1)->setPicked(false, nullptr);
    piece->getExtend(0, 1)->setPicked(true, nullptr);
    piece->getExtend(1, 0)->setPicked(true, nullptr);
    EXPECT_FALSE(piece->extendFromPickedArrow(renderer()));
    EXPECT_EQ(0, arrowCount(piece, 1)) << "end 1 was used";
    EXPECT_EQ(3, arrowCount(piece, 0));
    frameAfter(0.01);
    frameAfter(0.01);
    EXPECT_EQ(before, liveTrackCount()) << "the refused piece is deleted";
    EXPECT_EQ(next, piece->getLinkedTrack(1));

    // Outside edit mode nothing is extended.
    renderer()->setEditMode(false);
    EXPECT_FALSE(piece->extendFromPickedArrow(renderer()));
    EXPECT_EQ(3, arrowCount(piece, 0));
}

TEST_F(ExtenderArrow, SideOfPoint) {
    GameAppTrackNode *piece = addPiece(0);
    ASSERT_NE(nullptr, piece);
    piece->showExtends(1);
    Extend *arrow = piece->getExtend(1, 1);
    ASSERT_NE(nullptr, arrow);
    const GLKVector3 e = piece->getWorldTimePosition(piece->getEndTime());
    EXPECT_EQ(0, arrow->getSideOfPoint(GLKVector3Make(e.x + 5, e.y, e.z)));
    EXPECT_EQ(0, arrow->getSideOfPoint(GLKVector3Make(e.x + 5, e.y, e.z + 0.75f)));
    EXPECT_EQ(0, arrow->getSideOfPoint(GLKVector3Make(e.x + 5, e.y, e.z - 0.75f)));
    const int left = arrow->getSideOfPoint(GLKVector3Make(e.x + 5, e.y, e.z + 1.0f));
    const int right = arrow->getSideOfPoint(GLKVector3Make(e.x + 5, e.y, e.z - 1.0f));
    EXPECT_NE(0, left);
    EXPECT_EQ(-left, right);
}

TEST_F(ExtenderArrow, PictureOfArrowsAndASwitch) {
    GameAppTrackNode *piece = addPiece(0);
    ASSERT_NE(nullptr, piece);
    ASSERT_TRUE(GameAppIF::appAddSwitchItem(0));
    frameAfter(0.01);
    auto *node = dynamic_cast<GameAppSwitchNode *>(GameAppIF::appGetSelectedNode());
    ASSERT_NE(nullptr, node);
    node->moveWithTracks(GLKVector3Make(0, 0, 25));
    refresh();
    GLES2RendererCameraPosition camera;
    camera.eye = GLKVector3Make(0, 70, 12);
    camera.direction = GLKVector3Make(0, -70, 0);
    camera.up = GLKVector3Make(0, 0, -1);
    renderer()->setCameraPosition(camera);
    node->clickBegin(renderer(), node->getPosition());
    frameAfter(0.01, true);
    std::string rgba;
    int drawn = 0;
    const std::vector<uint8_t> corner = _target->pixel(0, 0);
    for (int y = kHeight - 1; y >= 0; y--) {
        for (int x = 0; x < kWidth; x++) {
            const std::vector<uint8_t> p = _target->pixel(x, y);
            rgba.append(reinterpret_cast<const char *>(p.data()), 4);
            drawn += std::abs(p[0] - corner[0]) + std::abs(p[1] - corner[1]) + std::abs(p[2] - corner[2]) > 30;
        }
    }
    std::string png;
    PngImageUtil::EncodePngData(reinterpret_cast<const unsigned char *>(rgba.data()), (long)rgba.size(), kWidth,
                                kHeight, 4, png);
    const std::string path = std::string(TINPLATE_TEST_OUTPUT) + "game_extender_arrows.png";
    CFileUtil::WriteFile(path.c_str(), png.data(), (long)png.size());
    EXPECT_GT(drawn, 100);
}

// Undo and redo reopen a snapshot, with pieces made anew: from the first
// frame drawn after either, every free end shows its three arrows, set up and
// laid out, so that they never blink away for a frame.
TEST_F(ExtenderArrow, ArrowsShowInEveryFrameAfterUndoAndRedo) {
    ASSERT_TRUE(GameAppIF::appNewDocument(true));
    frameAfter(0.01);
    frameAfter(0.01);
    renderer()->setEditMode(true);
    document()->setUndoEnabled(true);
    ASSERT_TRUE(GameAppIF::appAddTrackItem(0));
    refresh();
    ASSERT_TRUE(GameAppIF::appAddStructureItem(0));
    refresh();
    // Whether a piece of the layout has a free end without its arrows ready to draw.
    auto arrowsMissing = [] {
        for (BPRailwayTrack *track : BPRailwayTrack::getTrackList()) {
            auto *piece = dynamic_cast<GameAppTrackNode *>(track);
            if (piece == nullptr || !BPRailwayTrack::isValidTrack(piece) || piece->getWorld() != world()) continue;
            for (int end = 0; end < 2; end++) {
                if (!piece->isEndFree(end)) continue;
                for (int slot = 0; slot < 3; slot++) {
                    const Extend *arrow = piece->getExtend(end, slot);
                    if (arrow == nullptr || !arrow->isSetUp()) return true;
                }
            }
        }
        return false;
    };
    const struct {
        const char *name;
        bool (*step)();
    } steps[] = {{"undo", [] { return GameAppIF::appUndo(); }}, {"redo", [] { return GameAppIF::appRedo(); }}};
    for (const auto &step : steps) {
        SCOPED_TRACE(step.name);
        ASSERT_FALSE(arrowsMissing());
        ASSERT_TRUE(step.step());
        int missing = 0;
        for (int frame = 0; frame < 30; frame++) {
            frameAfter(1.0 / 30.0, true);
            missing += arrowsMissing() ? 1 : 0;
        }
        EXPECT_EQ(0, missing) << "frames drawn without the arrows";
        EXPECT_EQ(1, liveTrackCount());
    }
    ASSERT_TRUE(GameAppIF::appNewDocument(true));
    frameAfter(0.01);
}

// An oval built by the arrows alone: a straight, two quarter curves to the
// left, a straight and two more to the left. The last curve's free end lands
// on the first straight's: that joint is linked as every other one, without
// arrows or the mark of two free ends meeting, also once saved and opened.
TEST_F(ExtenderArrow, OvalByArrowsClosesIntoALinkedLoop) {
    ASSERT_TRUE(GameAppIF::appNewDocument(true));
    frameAfter(0.01);
    frameAfter(0.01);
    renderer()->setEditMode(true);
    ASSERT_TRUE(GameAppIF::appAddTrackItem(0));
    refresh();
    auto *piece = dynamic_cast<GameAppTrackNode *>(GameAppIF::appGetSelectedNode());
    ASSERT_NE(nullptr, piece);
    // The fan slot clicked at the free end of the piece added last: +45 degrees
    // (slot 2) turns left, the middle one goes straight on.
    const int slots[] = {2, 2, 1, 2, 2};
    int end = 0;
    for (int slot : slots) {
        Extend *arrow = piece->getExtend(end, slot);
        ASSERT_NE(nullptr, arrow) << "arrow " << slot << " at end " << end;
        const GLKVector3 at = arrow->getPosition();
        arrow->setPicked(true, &at);
        ASSERT_TRUE(piece->extendFromPickedArrow(renderer()));
        refresh();
        piece = dynamic_cast<GameAppTrackNode *>(GameAppIF::appGetSelectedNode());
        ASSERT_NE(nullptr, piece);
        end = piece->isEndFree(0) ? 0 : 1;
    }
    const GLKVector4 violet = GLKVector4Make(0.5f, 0.0f, 1.0f, 1.0f);
    auto expectClosedLoop = [&](const char *when) {
        SCOPED_TRACE(when);
        std::vector<GameAppTrackNode *> pieces;
        for (BPRailwayTrack *track : BPRailwayTrack::getTrackList()) {
            auto *p = dynamic_cast<GameAppTrackNode *>(track);
            if (p != nullptr && BPRailwayTrack::isValidTrack(p) && p->getWorld() == world()) pieces.push_back(p);
        }
        ASSERT_EQ(6u, pieces.size());
        for (GameAppTrackNode *p : pieces) {
            for (int e = 0; e < 2; e++) {
                SCOPED_TRACE("piece " + std::to_string(p->getTrackIdValue()) + " end " + std::to_string(e));
                BPRailwayTrack *neighbour = p->getLinkedTrack(e);
                ASSERT_NE(nullptr, neighbour) << "every joint is linked";
                EXPECT_EQ(p, neighbour->getLinkedTrack(1 - e)) << "and links back";
                GLKVector3 mine, theirs;
                ASSERT_TRUE(BPRailwayTrack::getEndWorldPosition(p, e, &mine));
                ASSERT_TRUE(BPRailwayTrack::getEndWorldPosition(neighbour, 1 - e, &theirs));
                expectNear(theirs, mine, 1e-3f, "the joint's ends meet");
                EXPECT_EQ(0, arrowCount(p, e)) << "no arrows at a joint";
                const GLKVector4 mark = p->getEndMarkerColor(renderer(), e);
                EXPECT_FALSE(GLKVector4AllEqualToVector4(violet, mark)) << "no mark of two free ends meeting";
            }
        }
        EXPECT_EQ(pieces.front()->getFirstTrack(), pieces.front()->getLastTrack()) << "one loop";
    };
    GLES2Node::deselectAll();
    renderer()->setSelectedNode(nullptr);
    frameAfter(0.01);
    expectClosedLoop("built");
    const std::string saved = Platform::TemporaryFolder() + "oval_by_arrows.tpe";
    ASSERT_TRUE(GameAppIF::appSaveDocument(saved.c_str(), false));
    ASSERT_TRUE(GameAppIF::appNewDocument(true));
    frameAfter(0.01);
    ASSERT_EQ(0, liveTrackCount());
    ASSERT_TRUE(GameAppIF::appOpenDocument(saved.c_str(), true));
    frameAfter(0.01);
    frameAfter(0.01);
    renderer()->setEditMode(true);
    refresh();
    expectClosedLoop("saved and opened");
    ASSERT_TRUE(GameAppIF::appNewDocument(true));
    frameAfter(0.01);
    CFileUtil::RemoveFile(saved.c_str());
}

} // namespace extender_arrow_gl_test
