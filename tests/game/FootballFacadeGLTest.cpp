#include "game/GameFacadeFixture.h"

#include "core/CFileUtil.h"
#include "core/PngImageUtil.h"
#include "game/GameAppCharacterNode.h"
#include "game/GameAppFootballGame.h"
#include "game/GameAppFootballNode.h"
#include "game/GameAppFootballPlayerNode.h"
#include "game/GameAppTextureNode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace gamefacadetest;

namespace {

int noon() { return 12; }

class FootballFacade : public GameFacadeTest {
protected:
    void SetUp() override {
        GameFacadeTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        startRenderer();
        renderer()->setEditMode(true);
        frameAfter(0.01);
    }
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
                if (dynamic_cast<GameAppFootballNode *>(child) != nullptr ||
                    dynamic_cast<GameAppFootballCourtLine *>(child) != nullptr ||
                    dynamic_cast<GameAppCharacterNode *>(child) != nullptr) {
                    world()->removeNode(child);
                }
            }
            frameAfter(0.01);
        }
        GameFacadeTest::TearDown();
    }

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

TEST_F(FootballFacade, CharacterItemsAreKeepersOfTeamsInTurn) {
    const int teams[] = {0, 1, 0};
    for (int team : teams) {
        SCOPED_TRACE(team);
        ASSERT_TRUE(GameAppIF::appAddCharacterItem());
        auto *player = dynamic_cast<GameAppFootballPlayerNode *>(renderer()->getSelectedNode());
        ASSERT_NE(player, nullptr) << "the new figure is selected";
        EXPECT_EQ(player->getTeam(), team);
        EXPECT_EQ(player->getRole(), 0);
        EXPECT_TRUE(player->isKeeper());
        EXPECT_NE(player->getModelPath().find("football_player_02_keeper.dae"), std::string::npos);
        frameAfter(0.01);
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
    std::vector<GameAppFootballPlayerNode *> first;
    GameAppFootballPlayerNode::GetTeamPlayers(0, first);
    ASSERT_EQ(first.size(), 7u);
    GameAppFootballPlayerNode::CreateTeams(world());
    EXPECT_EQ(GameAppFootballPlayerNode::GetTeamPlayerCount(0), 7);
    EXPECT_EQ(GameAppFootballPlayerNode::GetTeamPlayerCount(1), 7);
    frameAfter(0.01);
    int players = 0;
    for (GLES2Node *child : world()->getRootNode()->getChildren()) {
        players += dynamic_cast<GameAppFootballPlayerNode *>(child) != nullptr ? 1 : 0;
    }
    EXPECT_EQ(players, 14) << "the first teams left the world";
    for (GameAppFootballPlayerNode *player : first) {
        EXPECT_FALSE(GLES2Object::isLiveObject(player));
    }
}

TEST_F(FootballFacade, KickOffFallsBackToTheOverview) {
    renderer()->setEditMode(false);
    GameAppFootballNode *ball = GameAppFootballNode::CreateBall();
    ASSERT_NE(ball, nullptr);
    world()->addNode(ball);
    frameAfter(0.01);
    GLES2Node::setCameraTargetNode(ball);
    renderer()->setViewType(7);
    ASSERT_EQ(renderer()->getViewType(), 7);
    GameAppFootballGame::StartGame();
    frameAfter(0.01);
    EXPECT_EQ(renderer()->getViewType(), 0);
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
    camera.direction = GLKVector3Normalize(GLKVector3Make(0, -95, -120));
    camera.up = GLKVector3Make(0, 1, 0);
    renderer()->setCamera(camera);
    const double shot = _time + 0.02;
    for (int i = 0; i < 3; i++) {
        frameAt(shot, true);
    }
    write("football_two_teams.png");

    EXPECT_EQ(GameAppFootballPlayerNode::GetTeamPlayerCount(0), 7);
    EXPECT_EQ(GameAppFootballPlayerNode::GetTeamPlayerCount(1), 7);
    // The halfway line crosses the middle of the picture: near-white paint.
    int white = 0;
    for (int y = 0; y < kHeight; y++) {
        for (int x = 0; x < kWidth; x++) {
            std::vector<uint8_t> p = _target->pixel(x, y);
            white += p[0] > 200 && p[1] > 200 && p[2] > 200 ? 1 : 0;
        }
    }
    EXPECT_GT(white, 100) << "court markings are drawn";

    // Closer: the forwards of both teams, the controlled one on its marker, and the ball.
    camera.eye = GLKVector3Make(0, 28, 42);
    camera.direction = GLKVector3Normalize(GLKVector3Make(0, -28, -42));
    renderer()->setCamera(camera);
    for (int i = 0; i < 3; i++) {
        frameAt(shot, true);
    }
    write("football_centre.png");
}

} // namespace
