/*
 * Checks the football part of the game through the running app: figures are added, teams built, a
 * game started and layouts saved and opened again, and the tests then read the roster, the world's
 * nodes, the log and the drawn pixels. Frames are run between a change and many of the checks,
 * because part of the result, such as a figure's object type, is read after a frame. Each test
 * starts in edit mode, which adding a figure needs; the kick-off and court tests switch it off.
 * The roster, the running game and the camera target are reached through static functions rather
 * than through the fixture, so teardown clears them before the next test.
 */
#include "game/GameFacadeFixture.h"

#include "core/CFileUtil.h"
#include "core/PngImageUtil.h"
#include "game/structures/GameAppCharacterNode.h"
#include "game/football/GameAppFootballGame.h"
#include "game/football/GameAppFootballNode.h"
#include "game/football/GameAppFootballPlayerNode.h"
#include "game/terrain/GameAppTextureNode.h"
#include "support/LogCapture.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <string>
#include <vector>

namespace football_facade_gl_test {

using namespace gamefacadetest;

namespace {

// A fixed hour, so that what depends on the hour comes out alike whatever time the test runs.
int noon() { return 12; }

class FootballFacade : public StartedFacadeTest {
protected:
    void SetUp() override {
        StartedFacadeTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be asked
        // for here before the renderer is used.
        if (HasFatalFailure()) {
            return;
        }
        renderer()->setEditMode(true);
        frameAfter(0.01);
    }
    // The order matters: the game is stopped and the selection and camera target are cleared while
    // their nodes still exist, then the nodes are taken out, and the base class goes last because
    // the steps before it need its renderer and world. The null checks cover a test whose setup
    // failed early.
    void TearDown() override {
        GameAppFootballGame::StopGame();
        if (renderer() != nullptr) {
            renderer()->setSelectedNode(nullptr);
        }
        GLES2Node::deselectAll();
        GLES2Node::setCameraTargetNode(nullptr);
        if (world() != nullptr) {
            GameAppFootballPlayerNode::RemoveAllPlayers(world());
            for (GLES2Node *child : world()->getRootNode()->getChildren()) {
                // Only football nodes and characters are taken out; other children of the root
                // stay for the base class to deal with.
                if (dynamic_cast<GameAppFootballNode *>(child) != nullptr ||
                    dynamic_cast<GameAppFootballCourtLine *>(child) != nullptr ||
                    dynamic_cast<GameAppCharacterNode *>(child) != nullptr) {
                    world()->removeNode(child);
                }
            }
            frameAfter(0.01);
        }
        StartedFacadeTest::TearDown();
    }

    // Saves the drawn target as a PNG in the test output folder. OpenGL counts rows from the
    // bottom and a PNG starts with the top row, so y runs from kHeight - 1 down to 0. Each pixel
    // adds four bytes, matching the 4 channels given to the encoder.
    void write(const char *name) {
        std::string rgba;
        for (int y = kHeight - 1; y >= 0; --y) {
            for (int x = 0; x < kWidth; ++x) {
                std::vector<uint8_t> p = _target->pixel(x, y);
                rgba.append(reinterpret_cast<const char *>(p.data()), 4);
            }
        }
        std::string png;
        PngImageUtil::EncodePngData(reinterpret_cast<const unsigned char *>(rgba.data()), (long)rgba.size(), kWidth,
                                    kHeight, 4, png);
        std::string path = std::string(TINPLATE_TEST_OUTPUT) + name;
        CFileUtil::WriteFile(path.c_str(), png.data(), (long)png.size());
    }
};

// Figures come for the two teams in turn, every one a keeper of its team,
// the team's second one with keeper index 1.
TEST_F(FootballFacade, CharacterItemsComeForTheTeamsInTurn) {
    struct Case {
        const char *name;
        int team; // 0: the team of the first figure, 1: the other
        int index;
    };
    const Case cases[] = {
        {"keeper of a team", 0, 0}, {"keeper of the other team", 1, 0}, {"second keeper of the first team", 0, 1}};
    // Which team comes first is not assumed: -1 stands until the first figure tells, and the later
    // cases are worked out from it.
    int firstTeam = -1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(GameAppIF::appAddCharacterItem());
        auto *player = dynamic_cast<GameAppFootballPlayerNode *>(renderer()->getSelectedNode());
        ASSERT_NE(player, nullptr) << "the new figure is selected";
        if (firstTeam < 0) firstTeam = player->getTeam();
        // If the first figure is of team 1, the case with team 1 expects (1 + 1) % 2 = 0, and the
        // third case expects team 1 again.
        const int team = (firstTeam + c.team) % 2;
        EXPECT_EQ(player->getTeam(), team);
        EXPECT_EQ(player->getRole(), 0);
        EXPECT_EQ(player->getIndex(), c.index);
        EXPECT_TRUE(player->isKeeper());
        // Only the file name is compared, whatever folder the model is in. A path without a slash
        // would be compared whole, since npos + 1 wraps to 0.
        EXPECT_EQ(player->getModelPath().substr(player->getModelPath().rfind('/') + 1), "football_player_02_keeper.dae");
        frameAfter(0.01);
        // Unlike the team, role and index above, the object type is checked after a frame has run.
        EXPECT_EQ(player->getObjectType(), team);
    }
    std::vector<GameAppCharacterNode *> all;
    GameAppCharacterNode::GetCharacters(all);
    EXPECT_EQ(all.size(), 3u);
    renderer()->setEditMode(false);
    EXPECT_FALSE(GameAppIF::appAddCharacterItem()) << "only in edit mode";
    renderer()->setEditMode(true);
}

TEST_F(FootballFacade, BuildingTheTeamsAgainReplacesThePlayers) {
    GameAppFootballPlayerNode::CreateTeams(world());
    frameAfter(0.01);
    // These pointers are kept to ask about the old players once the second CreateTeams has
    // replaced them.
    std::vector<GameAppFootballPlayerNode *> first;
    GameAppFootballPlayerNode::GetTeamPlayers(0, first);
    ASSERT_EQ(first.size(), 7u);
    GameAppFootballPlayerNode::CreateTeams(world());
    // The counts are checked before a frame runs, so the roster must already hold the new teams
    // alone when CreateTeams returns.
    EXPECT_EQ(GameAppFootballPlayerNode::GetTeamPlayerCount(0), 7);
    EXPECT_EQ(GameAppFootballPlayerNode::GetTeamPlayerCount(1), 7);
    frameAfter(0.01);
    // The roster could be right while old nodes still hang in the world, so the root's children
    // are counted too: two teams of 7 give 14, and leftovers from the first build would push it up
    // to 28.
    int players = 0;
    for (GLES2Node *child : world()->getRootNode()->getChildren()) {
        players += dynamic_cast<GameAppFootballPlayerNode *>(child) != nullptr ? 1 : 0;
    }
    EXPECT_EQ(players, 14) << "the first teams left the world";
    for (GameAppFootballPlayerNode *player : first) {
        // The old pointers may dangle by now, so they are only handed to the liveness check and
        // never dereferenced.
        EXPECT_FALSE(GLES2Object::isLiveObject(player));
    }
}

TEST_F(FootballFacade, KickOffFallsBackToTheOverview) {
    renderer()->setEditMode(false);
    GameAppFootballNode *ball = GameAppFootballNode::CreateBall();
    ASSERT_NE(ball, nullptr);
    world()->addNode(ball);
    frameAfter(0.01);
    // The chase view gets the ball as its target first, and the assertion below makes sure that
    // view is really on; otherwise the overview expected at the end could have been there all
    // along.
    GLES2Node::setCameraTargetNode(ball);
    renderer()->setViewType(GLES2ViewType::kChase);
    ASSERT_EQ(renderer()->getViewType(), GLES2ViewType::kChase);
    GameAppFootballGame::StartGame();
    frameAfter(0.01);
    EXPECT_EQ(renderer()->getViewType(), GLES2ViewType::kOverview);
}

// Both teams in their formation, the ball on the centre spot and the court
// markings, seen from high above one side in play mode.
TEST_F(FootballFacade, TwoTeamsOnTheCourt) {
    GameAppTextureNode::setLocalHourFunction(noon);
    renderer()->setEditMode(false);
    GameAppFootballPlayerNode::CreateTeams(world());
    GameAppFootballNode *ball = GameAppFootballNode::CreateBall();
    ASSERT_NE(ball, nullptr);
    world()->addNode(ball);
    world()->addNode(GLES2Object::create<GameAppFootballCourtLine>());
    frameAfter(0.01);
    frameAfter(0.01);
    GameAppFootballGame::StartGame();
    GLES2RendererCamera camera = renderer()->getCamera();
    camera.eye = GLKVector3Make(0, 95, 120);
    // The direction is the eye position negated, so the camera looks straight at the origin. The
    // eye is about 153 units away, which gives a direction of roughly (0, -0.62, -0.78).
    camera.direction = GLKVector3Normalize(GLKVector3Make(0, -95, -120));
    camera.up = GLKVector3Make(0, 1, 0);
    renderer()->setCamera(camera);
    // Every frame of both pictures is asked for at this one time, so no game time passes between
    // the repeated frames or between the two views.
    const double shot = _time + 0.02;
    for (int i = 0; i < 3; i++) {
        frameAt(shot, true);
    }
    write("football_two_teams.png");

    EXPECT_EQ(GameAppFootballPlayerNode::GetTeamPlayerCount(0), 7);
    EXPECT_EQ(GameAppFootballPlayerNode::GetTeamPlayerCount(1), 7);
    // The halfway line crosses the middle of the picture: near-white paint.
    int white = 0;
    // The count has to come before the closer view, which draws over the same target. A pixel
    // counts only if red, green and blue are all above 200, so a strongly coloured one does not.
    for (int y = 0; y < kHeight; y++) {
        for (int x = 0; x < kWidth; x++) {
            std::vector<uint8_t> p = _target->pixel(x, y);
            white += p[0] > 200 && p[1] > 200 && p[2] > 200 ? 1 : 0;
        }
    }
    EXPECT_GT(white, 100) << "court markings are drawn";

    // Closer: the forwards of both teams, the controlled one on its marker, and the ball.
    camera.eye = GLKVector3Make(0, 28, 42);
    // Aimed at the origin again, from about 50 units instead of 153, so things there look roughly
    // three times as large. The up vector is still the one set for the first view.
    camera.direction = GLKVector3Normalize(GLKVector3Make(0, -28, -42));
    renderer()->setCamera(camera);
    for (int i = 0; i < 3; i++) {
        frameAt(shot, true);
    }
    write("football_centre.png");
}

} // namespace

// A figure the player put down and moved is in the saved layout: opened
// again, it stands where it was left, not at its goal.
TEST_F(FootballFacade, AMovedFigureIsSavedAndOpensWhereItWasLeft) {
    ScratchFolder folder;
    const std::string path = folder / "figure.tpe";
    struct Case {
        const char *name;
        GLKVector3 movedTo;
    };
    // The two spots lie about 53 units apart, so the 0.5 search radius further down can never
    // match one figure to both.
    const Case cases[] = {
        {"keeper of team 0 in the middle", GLKVector3Make(12.0f, 0.0f, -8.0f)},
        {"keeper of team 1 off to the side", GLKVector3Make(-25.0f, 0.0f, 30.0f)},
    };
    ASSERT_TRUE(GameAppIF::appNewDocument(true));
    for (int i = 0; i < 4; i++) frameAfter(0.05);
    // The team each figure really got, noted before saving; the check after opening relies on this
    // and not on the case names.
    std::vector<int> teams;
    for (const Case &c : cases) {
        ASSERT_TRUE(GameAppIF::appAddCharacterItem());
        auto *figure = dynamic_cast<GameAppFootballPlayerNode *>(renderer()->getSelectedNode());
        ASSERT_NE(figure, nullptr);
        teams.push_back(figure->getTeam());
        for (int i = 0; i < 4; i++) frameAfter(0.05);
        {
            // The lock is held for the change alone: the block ends before the next frames run.
            GameAppIF::WorldLock lock;
            // The height is kept as the figure has it and only x and z change. Giving moveTo the
            // same position makes the new spot its goal as well, so that it does not head off
            // elsewhere in the frames that follow.
            figure->setPosition(GLKVector3Make(c.movedTo.x, figure->getPosition().y, c.movedTo.z));
            figure->moveTo(figure->getPosition());
        }
        for (int i = 0; i < 10; i++) frameAfter(0.05);
    }
    ASSERT_TRUE(GameAppIF::appSaveDocument(path.c_str(), false));
    ASSERT_TRUE(GameAppIF::appOpenDocument(path.c_str(), false));
    for (int i = 0; i < 20; i++) frameAfter(0.05, true);
    write("figures_saved_and_opened.png");
    std::vector<GameAppCharacterNode *> figures;
    GameAppCharacterNode::GetCharacters(figures);
    ASSERT_EQ(figures.size(), std::size(cases));
    // Figures are matched by where they stand on the ground and not by their order in the list, so
    // the file may bring them back in any order. Height is left out of the distance.
    for (size_t k = 0; k < std::size(cases); k++) {
        SCOPED_TRACE(cases[k].name);
        GameAppFootballPlayerNode *found = nullptr;
        for (GameAppCharacterNode *figure : figures) {
            const GLKVector3 p = figure->getPosition();
            if (std::hypot(p.x - cases[k].movedTo.x, p.z - cases[k].movedTo.z) < 0.5f) {
                found = dynamic_cast<GameAppFootballPlayerNode *>(figure);
            }
        }
        ASSERT_NE(found, nullptr) << "no figure where it was left";
        EXPECT_EQ(found->getTeam(), teams[k]);
        EXPECT_TRUE(found->isKeeper());
    }
}

// Any number of figures from the editor: each is a keeper of its team with
// the team's next free keeper index, none reports a clash in the roster, and
// a saved layout opens with every figure in its place and where it stood.
TEST_F(FootballFacade, EveryFigureAddedHasAPlaceOfItsOwnKeptInTheFile) {
    ScratchFolder folder;
    const std::string path = folder / "figures.tpe";
    // The team size is 7, yet nine figures are added to each team below, so the indices 7 and 8
    // show that the size does not limit figures added by hand.
    GameAppFootballPlayerNode::SetTeamSize(7);
    ASSERT_TRUE(GameAppIF::appNewDocument(true));
    for (int i = 0; i < 4; i++) frameAfter(0.05);
    // (role, index) of a team's places in the order they are taken.
    const int places[][2] = {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {0, 6}, {0, 7}, {0, 8}};
    struct Kept {
        int team, role, index;
        GLKVector3 at;
    };
    std::vector<Kept> added;
    // The capture spans both the adding and the 20 frames after it, so a clash reported late is
    // caught too. It ends before the layout is saved and opened.
    LogCapture::Start();
    int taken[2] = {0, 0};
    for (int i = 0; i < 2 * (int)std::size(places); i++) {
        ASSERT_TRUE(GameAppIF::appAddCharacterItem());
        auto *figure = dynamic_cast<GameAppFootballPlayerNode *>(renderer()->getSelectedNode());
        ASSERT_NE(figure, nullptr);
        const int team = figure->getTeam();
        // The team is used as an index into taken on the next line, so any other value must end
        // the test here.
        ASSERT_TRUE(team == 0 || team == 1);
        // Each team walks through the table on its own: its third figure reads places[2], role 0
        // and index 2, however the teams alternate.
        const int *place = places[taken[team]++];
        EXPECT_EQ(figure->getRole(), place[0]) << "figure " << i << " of team " << team;
        EXPECT_EQ(figure->getIndex(), place[1]) << "figure " << i << " of team " << team;
        added.push_back({team, figure->getRole(), figure->getIndex(), GLKVector3Make(0, 0, 0)});
        frameAfter(0.05);
    }
    for (int i = 0; i < 20; i++) frameAfter(0.05);
    EXPECT_EQ(LogCapture::Stop(), "") << "no roster clash";
    // Of the 18 figures, nine for team 0 leaves nine for team 1, so one check covers both.
    EXPECT_EQ(taken[0], (int)std::size(places));
    std::vector<GameAppCharacterNode *> figures;
    GameAppCharacterNode::GetCharacters(figures);
    ASSERT_EQ(figures.size(), added.size());
    // Positions are noted only now, after the frames above, and replace the zeros stored when the
    // figure was added.
    for (Kept &kept : added) {
        kept.at = GameAppFootballPlayerNode::FindPlayer(kept.team, kept.role, kept.index)->getPosition();
    }
    ASSERT_TRUE(GameAppIF::appSaveDocument(path.c_str(), false));
    ASSERT_TRUE(GameAppIF::appOpenDocument(path.c_str(), false));
    for (int i = 0; i < 20; i++) frameAfter(0.05);
    // The vector still holds the 18 figures from before opening, so the size check also needs this
    // call to replace its contents; appending another 18 would give 36.
    GameAppCharacterNode::GetCharacters(figures);
    EXPECT_EQ(figures.size(), added.size());
    for (const Kept &kept : added) {
        SCOPED_TRACE("team " + std::to_string(kept.team) + " role " + std::to_string(kept.role) + " index " +
                     std::to_string(kept.index));
        GameAppFootballPlayerNode *found = GameAppFootballPlayerNode::FindPlayer(kept.team, kept.role, kept.index);
        ASSERT_NE(found, nullptr);
        EXPECT_LT(std::hypot(found->getPosition().x - kept.at.x, found->getPosition().z - kept.at.z), 0.5f);
    }
}

// A layout whose file gives two figures one place (as layouts saved before
// each figure had a place of its own do) opens with both, each in a place of
// its own (the next free keeper index), and with no roster clash reported.
TEST_F(FootballFacade, TwoFiguresSavedInOnePlaceOpenInPlacesOfTheirOwn) {
    struct Case {
        const char *name;
        int role, index; // the place both are saved in
        int movedTo;     // the other one's index of the same role
    };
    // Two keepers at index 0 leave 1 as the next free one. Two defenders at index 2 expect the
    // other at 0, which shows that the search starts from the lowest index and does not go on from
    // 2 to 3.
    const Case cases[] = {{"two keepers", 0, 0, 1}, {"two defenders", 1, 2, 0}};
    GameAppFootballPlayerNode::SetTeamSize(7);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        const std::string path = folder / "one-place.tpe";
        ASSERT_TRUE(GameAppIF::appNewDocument(true));
        for (int i = 0; i < 4; i++) frameAfter(0.05);
        LogCapture::Start();
        // Both figures get the same team, role and index and differ only in where they stand, 20
        // units apart.
        for (float z : {-10.0f, 10.0f}) {
            GameAppFootballPlayerNode *figure = GameAppFootballPlayerNode::CreatePlayer(0, c.role, c.index);
            figure->setPlacedByUser(true);
            figure->setSelectable(true);
            figure->setPosition(0.0f, 0.0f, z);
            world()->addNode(figure);
        }
        LogCapture::Stop(); // the second one clashes here
        for (int i = 0; i < 10; i++) frameAfter(0.05);
        ASSERT_TRUE(GameAppIF::appSaveDocument(path.c_str(), false));
        // A fresh capture, so that only messages from opening the layout count and the clash made
        // on purpose above does not.
        LogCapture::Start();
        ASSERT_TRUE(GameAppIF::appOpenDocument(path.c_str(), false));
        for (int i = 0; i < 10; i++) frameAfter(0.05);
        EXPECT_EQ(LogCapture::Stop(), "");
        // Which of the two figures keeps the saved place is not checked, only that both places are
        // filled and, by the count below, that neither figure was dropped or doubled.
        EXPECT_NE(GameAppFootballPlayerNode::FindPlayer(0, c.role, c.index), nullptr) << "the first one";
        EXPECT_NE(GameAppFootballPlayerNode::FindPlayer(0, c.role, c.movedTo), nullptr) << "the other one";
        EXPECT_EQ(GameAppFootballPlayerNode::GetTeamPlayerCount(0), 2);
    }
}

} // namespace football_facade_gl_test
