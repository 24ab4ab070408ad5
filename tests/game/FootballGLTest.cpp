/*
 * Drives a football game through its static calls, on a clock set by hand, and checks what comes
 * out: recorded sounds and events, the message and score texts, and node positions, targets and
 * velocities. The first tests cover scoring and the match clock, the next ones the roster and
 * court geometry, then single players and the ball, and the last plays a short match from kick-off
 * to whistle. Match, roster and court settings are reached through static methods, so the order of
 * calls inside a test matters. The expected start time shows that tests begin with the clock at
 * 100 s.
 */
#include "game/FootballTestUtil.h"

#include "core/CGLESVertexBuffer.h"
#include "core/CGLESVertexBufferManager.h"
#include "game/football/GameAppJoystickView.h"

#include <cmath>

using namespace footballtest;

namespace {

// ---- the match ----

class Match : public FootballGLTest {
protected:
    // Score views are needed by the tests that read the message and score texts, so they are made
    // after the base set-up and before each test body.
    void SetUp() override {
        FootballGLTest::SetUp();
        createScoreViews();
    }
    // Needs a running match to be of use. Own goals go in first, so goals(3, 1) passes through
    // 1-0, 2-0 and 3-0 before 3-1.
    static void goals(int own, int opponent) {
        for (int i = 0; i < own; i++) {
            GameAppFootballGame::AddGoal(true);
        }
        for (int i = 0; i < opponent; i++) {
            GameAppFootballGame::AddGoal(false);
        }
    }
};

TEST_F(Match, StartingARunningMatchChangesNothing) {
    GameAppFootballGameState state;
    GameAppFootballGame::GetGameState(state);
    EXPECT_FALSE(state.running);
    EXPECT_EQ(state.length, 180.0) << "three minutes unless set";
    GameAppFootballGame::StartGame();
    goals(1, 0);
    // Ten seconds pass and a goal stands before the second start, so a restart would show up as
    // start time 110 and score 0 instead of 100 and 1.
    Platform::SetMediaTime(110.0);
    sounds().clear();
    GameAppFootballGame::StartGame();
    GameAppFootballGame::GetGameState(state);
    EXPECT_TRUE(state.running);
    EXPECT_EQ(state.startTime, 100.0);
    EXPECT_EQ(state.ownScore, 1);
    EXPECT_TRUE(sounds().empty()) << "no second whistle";
}

// The flag in each row says whether the end posts event 1: a draw and a loss do, a win does not.
TEST_F(Match, EndShowsTheResultAndReportsLossesAndDraws) {
    struct Case {
        int own;
        int opponent;
        const char *text;
        bool event;
    } cases[] = {
        {2, 2, "Draw\n2-2", true},
        {3, 1, "You Win!\n3-1", false},
        {0, 1, "You Lose!\n0-1", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // Each start has to bring the score back to 0-0: the second case expects 3-1 although the
        // first one left 2-2 behind.
        GameAppFootballGame::StartGame();
        goals(c.own, c.opponent);
        sounds().clear();
        events().clear();
        GameAppFootballGame::EndGame();
        EXPECT_FALSE(GameAppFootballGame::IsRunning());
        EXPECT_EQ(message(), c.text);
        EXPECT_EQ(sounds(), std::vector<GameAppSound>{GameAppSound::kFinalWhistle});
        EXPECT_EQ(events(), c.event ? std::vector<unsigned int>{1} : std::vector<unsigned int>{});
        // 400 s after the end the result is still up, unlike a goal message, which goes away after
        // about five seconds.
        Platform::SetMediaTime(500.0);
        tickViews();
        EXPECT_TRUE(GameApp2DView::IsMessageVisible()) << "until replaced";
        // Starting from -1, which no case expects, proves that both outputs are written.
        int own = -1, opponent = -1;
        GameAppFootballGame::GetScore(&own, &opponent);
        EXPECT_EQ(own, c.own) << "scores stay after the end";
        EXPECT_EQ(opponent, c.opponent);
        // The sound list still holds the one final whistle from the first call, so a size of 1
        // means this call added none.
        GameAppFootballGame::EndGame();
        EXPECT_EQ(sounds().size(), 1u) << "ending an ended match does nothing";
        // Puts the clock back so that the next case starts at 100 s too and not at 500 s.
        Platform::SetMediaTime(100.0);
    }
}

TEST_F(Match, GoalShowsForFiveSecondsAndCounts) {
    GameAppFootballGame::StartGame();
    sounds().clear();
    GameAppFootballGame::AddGoal(true);
    EXPECT_EQ(message(), "Goal!\n1-0");
    EXPECT_EQ(score(), "Score 01-00");
    EXPECT_EQ(sounds(), std::vector<GameAppSound>{GameAppSound::kGoal});
    // 4.5 s and 5.5 s after the goal bracket the five-second limit. The views are ticked after
    // each change of the clock, before visibility is read.
    Platform::SetMediaTime(104.5);
    tickViews();
    EXPECT_TRUE(GameApp2DView::IsMessageVisible());
    Platform::SetMediaTime(105.5);
    tickViews();
    EXPECT_FALSE(GameApp2DView::IsMessageVisible());
    GameAppFootballGame::AddGoal(false);
    EXPECT_EQ(message(), "Goal!\n1-1");
}

TEST_F(Match, ClockRunsToTheLengthAndEndsTheMatch) {
    EXPECT_EQ(GameAppFootballGame::UpdateGameTime(), 0.0f) << "no match";
    // A negative length is stored as 0 rather than refused, so the previous 180 s do not survive
    // the call.
    GameAppFootballGame::SetGameLength(-5.0);
    GameAppFootballGameState state;
    GameAppFootballGame::GetGameState(state);
    EXPECT_EQ(state.length, 0.0);
    GameAppFootballGame::SetGameLength(60.0);
    GameAppFootballGame::StartGame();
    Platform::SetMediaTime(130.0);
    EXPECT_NEAR(GameAppFootballGame::UpdateGameTime(), 30.0f, 1e-4f);
    EXPECT_TRUE(GameAppFootballGame::IsRunning());
    // Started at 100 s with a length of 60 s, the match is 61 s old here. The returned time is
    // capped at 60, and this same call ends the match and shows the result.
    Platform::SetMediaTime(161.0);
    EXPECT_EQ(GameAppFootballGame::UpdateGameTime(), 60.0f);
    EXPECT_FALSE(GameAppFootballGame::IsRunning());
    EXPECT_EQ(message(), "Draw\n0-0");
    GameAppFootballGame::GetGameState(state);
    EXPECT_EQ(state.length, 60.0) << "kept for the next match";
}

TEST_F(Match, StoppingEndsTheMatchSilently) {
    GameAppFootballGame::StartGame();
    // The own team is behind on purpose: ending this match with EndGame would post the loss event,
    // so the empty event list below tells the two calls apart.
    GameAppFootballGame::AddGoal(false);
    sounds().clear();
    events().clear();
    GameAppFootballGame::StopGame();
    EXPECT_FALSE(GameAppFootballGame::IsRunning());
    EXPECT_TRUE(sounds().empty()) << "no final whistle";
    EXPECT_TRUE(events().empty()) << "a stopped match is no loss";
    EXPECT_EQ(message(), "Goal!\n0-1") << "no result";
}

// ---- formation, roster and court ----

class Formation : public FootballGLTest {};

TEST_F(Formation, TeamSizesRolesAndNumbers) {
    // Requests are clamped to 2 through 7, so 1 gives 2 and 9 gives 7. The roles add up to the
    // resulting size, for example 1+2+2 for five. With two or three players there are no defenders
    // and the rest are forwards.
    struct Case {
        int asked, size, keepers, defenders, forwards;
    } cases[] = {{1, 2, 1, 0, 1}, {3, 3, 1, 0, 2}, {5, 5, 1, 2, 2}, {9, 7, 1, 3, 3}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.asked);
        EXPECT_EQ(GameAppFootballPlayerNode::SetTeamSize(c.asked), c.size);
        int k, d, f;
        GameAppFootballPlayerNode::GetFormation(&k, &d, &f);
        EXPECT_EQ(k, c.keepers);
        EXPECT_EQ(d, c.defenders);
        EXPECT_EQ(f, c.forwards);
        EXPECT_EQ(GameAppFootballPlayerNode::GetTeamSize(), c.size);
    }
    // The last case left the team size at 7, so valid numbers run from 0 to 6 and 7 is the first
    // one refused, both for the lookup and for creating a player.
    int role = -1, index = -1;
    LogCapture::Start();
    EXPECT_FALSE(GameAppFootballPlayerNode::NumberToRole(7, &role, &index));
    EXPECT_EQ(GameAppFootballPlayerNode::CreatePlayerByNumber(0, 7), nullptr);
    LogCapture::Stop();
    // Each row is role and index for one number: the keeper is 0, defenders follow as 1 to 3 and
    // forwards as 4 to 6. Role 2, index 1 is therefore 1+3+1 = 5. The boundaries hold for a team
    // of seven.
    const int expected[7][2] = {{0, 0}, {1, 0}, {1, 1}, {1, 2}, {2, 0}, {2, 1}, {2, 2}};
    for (int n = 0; n < 7; n++) {
        ASSERT_TRUE(GameAppFootballPlayerNode::NumberToRole(n, &role, &index));
        EXPECT_EQ(role, expected[n][0]) << n;
        EXPECT_EQ(index, expected[n][1]) << n;
        EXPECT_EQ(GameAppFootballPlayerNode::RoleToNumber(role, index), n);
    }
    EXPECT_EQ(GameAppFootballPlayerNode::RoleToNumber(2, 0), 4);
    // An unknown role also maps to 0, which is the keeper's number, so the result alone cannot
    // tell a caller that the role was invalid.
    EXPECT_EQ(GameAppFootballPlayerNode::RoleToNumber(5, 1), 0);
}

TEST_F(Formation, APlayerRegisteredTwiceIsListedOnce) {
    GameAppFootballPlayerNode *keeper = keep(GameAppFootballPlayerNode::CreatePlayer(1, 0, 0));
    LogCapture::Start();
    // The player is already listed by its creation, so this explicit call is the duplicate. It
    // logs a failed assert and leaves the list as it was.
    GameAppFootballPlayerNode::RegisterPlayer(keeper);
    const std::string log = LogCapture::Stop();
    EXPECT_NE(log.find("==CMisc::Assert failed"), std::string::npos) << log;
    EXPECT_EQ(GameAppFootballPlayerNode::GetTeamPlayerCount(1), 1);
    // If the duplicate had gone in, one removal would leave a count of 1 and the list would still
    // point to this player.
    GameAppFootballPlayerNode::UnregisterPlayer(keeper);
    EXPECT_EQ(GameAppFootballPlayerNode::GetTeamPlayerCount(1), 0) << "one removal takes it out";
}

// Index 0 stands on the +z side and index 2 on the -z side, 30 apart for defenders and 40 for
// forwards. Team 1 negates x but keeps z, so its first defender is at (43.75, 0, 30).
TEST_F(Formation, StartPlacesMirrorAcrossTheHalfwayLine) {
    struct Case {
        int role, index;
        float x, z;
    } cases[] = {
        {0, 0, -63.75f, 0},   {1, 0, -43.75f, 30},  {1, 1, -43.75f, 0},   {1, 2, -43.75f, -30},
        {2, 0, -11.75f, 40},  {2, 1, -11.75f, 0},   {2, 2, -11.75f, -40},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.role << "/" << c.index);
        expectNear(GameAppFootballPlayerNode::GetStartPosition(0, c.role, c.index), GLKVector3Make(c.x, 0, c.z),
                   "team 0");
        expectNear(GameAppFootballPlayerNode::GetStartPosition(1, c.role, c.index), GLKVector3Make(-c.x, 0, c.z),
                   "team 1");
    }
    // Number 0 means role 0, index 0, so the new player must already stand on the mirrored
    // keeper's place without being moved.
    GameAppFootballPlayerNode *keeper = keep(GameAppFootballPlayerNode::CreatePlayerByNumber(1, 0));
    expectNear(keeper->getPosition(), GLKVector3Make(63.75f, 0, 0), "a team-1 keeper");
    EXPECT_EQ(keeper->getObjectType(), 1);
    EXPECT_TRUE(keeper->isKeeper());
    EXPECT_EQ(keeper->getNodeTexture(), nullptr) << "team 1 keeps the model's own kit";
    GameAppFootballPlayerNode *own = keep(GameAppFootballPlayerNode::CreatePlayerByNumber(0, 4));
    EXPECT_NE(own->getNodeTexture(), nullptr) << "team 0 wears its own kit";
    EXPECT_FALSE(own->isKeeper());
}

// The penalty box begins at the goal's front face and is 1.5 times as wide: on the small court the
// goal spans 30 in z and the box 45, on the large one 60 and 90. Both boxes share the same height.
// Goal 0 lies at negative x, goal 1 at positive x.
TEST_F(Formation, GoalAndPenaltyBoxesBySize) {
    GLKVector3 lo, hi;
    GameAppFootballGame::GetGoalBox(0, &lo, &hi);
    expectNear(lo, GLKVector3Make(-79.25f, 0, -15), "small goal 0 min");
    expectNear(hi, GLKVector3Make(-71.75f, 15, 15), "small goal 0 max");
    GameAppFootballGame::GetPenaltyBox(0, &lo, &hi);
    expectNear(lo, GLKVector3Make(-71.75f, 0, -22.5f), "small penalty 0 min");
    expectNear(hi, GLKVector3Make(-41.75f, 15, 22.5f), "small penalty 0 max");
    EXPECT_EQ(GameAppFootballGame::SetCourtSize(1), 0);
    GameAppFootballGame::GetPenaltyBox(1, &lo, &hi);
    expectNear(lo, GLKVector3Make(29, 0, -45), "large penalty 1 min");
    expectNear(hi, GLKVector3Make(69, 30, 45), "large penalty 1 max");
    GameAppFootballGame::GetGoalBox(1, &lo, &hi);
    expectNear(lo, GLKVector3Make(69, 0, -30), "large goal 1 min");
    expectNear(hi, GLKVector3Make(79, 30, 30), "large goal 1 max");
    // The keeper line lies one goal depth in front of the goal. On the large court that is 69 - 10
    // = 59, with the sign of the team's side.
    EXPECT_EQ(GameAppFootballGame::GetKeeperLineX(0), -59.0f);
    EXPECT_EQ(GameAppFootballGame::GetKeeperLineX(1), 59.0f);
    // A team other than 0 or 1 writes nothing, so callers must give the outputs a value first or
    // they read stale data.
    GLKVector3 untouched = GLKVector3Make(7, 7, 7);
    GameAppFootballGame::GetGoalBox(2, &untouched, &untouched);
    expectNear(untouched, GLKVector3Make(7, 7, 7), "another team leaves the outputs");
}

TEST_F(Formation, NearestPlayersKeepTheEarlierOnATie) {
    GameAppFootballPlayerNode *a = keep(GameAppFootballPlayerNode::CreatePlayer(0, 1, 0));
    GameAppFootballPlayerNode *b = keep(GameAppFootballPlayerNode::CreatePlayer(0, 1, 1));
    GameAppFootballPlayerNode *c = keep(GameAppFootballPlayerNode::CreatePlayer(1, 1, 0));
    GameAppFootballNode *ball = keep(GameAppFootballNode::CreateBall());
    ball->setPosition(0, 0, 0);
    a->setPosition(0, 0, 10);
    b->setPosition(0, 0, -10);
    c->setPosition(30, 0, 0);
    GameAppFootballPlayerNode *n0 = nullptr, *n1 = nullptr;
    GameAppFootballPlayerNode::FindNearestPlayers(ball, &n0, &n1);
    EXPECT_EQ(n0, a);
    EXPECT_EQ(n1, c);
    b->setPosition(0, 0, -9.9f);
    GameAppFootballPlayerNode::FindNearestPlayers(ball, &n0, &n1);
    EXPECT_EQ(n0, b);
    // Without a ball both outputs are set to null instead of keeping the players found by the
    // previous call.
    GameAppFootballPlayerNode::FindNearestPlayers(nullptr, &n0, &n1);
    EXPECT_EQ(n0, nullptr);
    EXPECT_EQ(n1, nullptr);
}

TEST_F(Formation, NextPlayerCyclesTeamZeroAndWraps) {
    GameAppFootballPlayerNode *p0 = keep(GameAppFootballPlayerNode::CreatePlayer(0, 0, 0));
    // Created between two players of team 0, so the cycle has to step over it. The order followed
    // is that of creation.
    GameAppFootballPlayerNode *other = keep(GameAppFootballPlayerNode::CreatePlayer(1, 2, 0));
    GameAppFootballPlayerNode *p1 = keep(GameAppFootballPlayerNode::CreatePlayer(0, 1, 0));
    GameAppFootballPlayerNode *p2 = keep(GameAppFootballPlayerNode::CreatePlayer(0, 2, 0));
    GameAppCharacterNode::SetControlled(p0);
    // Starting from p0, four steps run to the end of the team, wrap to p0 and go on to p1.
    GameAppFootballPlayerNode *expected[] = {p1, p2, p0, p1};
    for (GameAppFootballPlayerNode *e : expected) {
        GameAppFootballPlayerNode::SelectNextPlayer();
        EXPECT_EQ(GameAppCharacterNode::GetControlled(), e);
    }
    GameAppCharacterNode::SetControlled(other);
    GameAppFootballPlayerNode::SelectNextPlayer();
    EXPECT_EQ(GameAppCharacterNode::GetControlled(), p0) << "from the other team back to the first";
    EXPECT_EQ(GameAppFootballPlayerNode::GetTeamPlayerCount(0), 3);
    EXPECT_EQ(GameAppFootballPlayerNode::FindPlayer(0, 2, 0), p2);
}

TEST_F(Formation, CourtLineSpansTheFieldOfEachSize) {
    struct Case {
        int size;
        float x;
    } cases[] = {{0, 72.5f}, {1, 70.0f}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.size);
        // The size is set before the line is created, because the line's extent has to match the
        // court in force.
        GameAppFootballGame::SetCourtSize(c.size);
        auto *line = keep(GLES2Object::create<GameAppFootballCourtLine>());
        // The buffer is looked up by name, so it has to be set up before the search below can find
        // it.
        line->setupOnGLThread();
        CGLESVertexBuffer *buffer = CGLESVertexBufferManager::FindVertexBuffer(line->getVertexBufferNameString());
        ASSERT_NE(buffer, nullptr);
        EXPECT_GE(buffer->getRangeCount(), 1);
        GLKVector3 lo, hi;
        buffer->getBounds(&lo, &hi);
        // The line is flat at y = 0.05, just above zero. Its half-length of 72.5 or 70 reaches
        // slightly past the goal fronts at 71.75 and 69, and its half-width is 55 on both courts.
        expectNear(lo, GLKVector3Make(-c.x, 0.05f, -55), "min corner");
        expectNear(hi, GLKVector3Make(c.x, 0.05f, 55), "max corner");
    }
}

// ---- the players' play ----

class Play : public FootballGLTest {
protected:
    // Sets everything added up and gives the bodies a frame (no match yet).
    void settle() { run(_world.get(), 2); }
    // One ball can exist at a time, so a test calls this once. Nodes made here belong in the
    // world; tests that drive nodes without the world pass them to keep() instead.
    GameAppFootballNode *ballInWorld() {
        GameAppFootballNode *ball = GameAppFootballNode::CreateBall();
        _world->addNode(ball);
        return ball;
    }
    GameAppFootballPlayerNode *playerInWorld(int team, int role, int index) {
        GameAppFootballPlayerNode *p = GameAppFootballPlayerNode::CreatePlayer(team, role, index);
        _world->addNode(p);
        return p;
    }
};

TEST_F(Play, KeeperWatchesTheLineOfTheBall) {
    GameAppFootballPlayerNode *keeper = playerInWorld(0, 0, 0);
    GameAppFootballNode *ball = ballInWorld();
    settle();
    EXPECT_FLOAT_EQ(keeper->getSpeed(), 10.0f);
    // The middle of the small court's keeper line: 71.75 - 7.5 = 64.25 on team 0's side. The ball
    // is 24.25 in front of it and 10 to the side.
    const GLKVector3 g = GLKVector3Make(-64.25f, 0, 0);
    const GLKVector3 b = GLKVector3Make(-40, 2.5f, 10);
    const GLKVector3 toBall = GLKVector3Normalize(GLKVector3Make(b.x - g.x, 0, b.z - g.z));
    // The keeper works out where the ball will cross its line. At 10 per second the ball needs
    // 2.425 s for the 24.25. With z speed 1 it crosses at 10 + 2.425 = 12.425, inside the
    // half-width of 15, so the keeper goes there. With z speed 20 it crosses at 58.5, wide, and
    // the keeper steps 1 toward the ball. With no x speed it never crosses, and the keeper comes
    // out 5.
    struct Case {
        const char *name;
        GLKVector3 velocity;
        GLKVector3 target;
    } cases[] = {
        {"rolling along z", GLKVector3Make(0, 0, 5), GLKVector3Add(g, GLKVector3MultiplyScalar(toBall, 5))},
        {"shot wide", GLKVector3Make(-10, 0, 20), GLKVector3Add(g, toBall)},
        {"shot on goal", GLKVector3Make(-10, 0, 1), GLKVector3Make(-64.25f, 0, 12.425f)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ball->setPosition(b);
        ball->setLinearVelocity(c.velocity);
        keeper->keeperAI();
        GLKVector3 t = keeper->getTarget();
        EXPECT_NEAR(t.x, c.target.x, 1e-3f);
        EXPECT_NEAR(t.z, c.target.z, 1e-3f);
        EXPECT_EQ(keeper->getLastActionTime(), 100.0);
    }
    // This point is inside goal 0, whose box runs from -79.25 to -71.75 in x and up to 15 in y.
    ball->setPosition(-75, 5, 0);
    keeper->keeperAI();
    EXPECT_NEAR(keeper->getTarget().x, keeper->getHome().x, 1e-4f) << "a ball in its goal sends it home";
    EXPECT_NEAR(keeper->getTarget().z, keeper->getHome().z, 1e-4f);
}

TEST_F(Play, FieldPlayersEngageByReachNearnessOrSmallTeams) {
    GameAppFootballPlayerNode *defender = keep(GameAppFootballPlayerNode::CreatePlayer(0, 1, 0));
    GameAppFootballPlayerNode *mate = keep(GameAppFootballPlayerNode::CreatePlayer(0, 2, 0));
    GameAppFootballNode *ball = keep(GameAppFootballNode::CreateBall());
    ball->setPosition(0, 2.5f, 0);
    // The reach lies between 19 and 21. Beyond it a player still engages when it is the nearest of
    // its team, as in the third row with its mate 40 away, or when the team has two players. Ball
    // and players share the height 2.5, so these distances are purely horizontal.
    struct Case {
        const char *name;
        float distance;
        float mateDistance;
        int teamSize;
        bool engaged;
    } cases[] = {
        {"19 away", 19, 5, 7, true},
        {"21 away", 21, 5, 7, false},
        {"21 away, nearest", 21, 40, 7, true},
        {"21 away, two a side", 21, 5, 2, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        GameAppFootballPlayerNode::SetTeamSize(c.teamSize);
        defender->setPosition(-c.distance, 2.5f, 0);
        // The clock stands at 100, so this value tells the outcomes apart: engaging stamps 100,
        // standing leaves 0.
        defender->setLastActionTime(0.0);
        mate->setPosition(0, 2.5f, c.mateDistance);
        ball->update(0.0f);
        defender->fieldAI();
        GLKVector3 t = defender->getTarget();
        if (c.engaged) {
            EXPECT_NEAR(t.x, 0.0f, 1e-4f) << "behind the ball: straight to it";
            EXPECT_NEAR(t.z, 0.0f, 1e-4f);
            EXPECT_EQ(defender->getLastActionTime(), 100.0);
        } else {
            // No match has been started here, so the player stays put although its last action is
            // 100 s old.
            EXPECT_NEAR(t.x, -c.distance, 1e-4f) << "stands";
            EXPECT_EQ(defender->getLastActionTime(), 0.0);
        }
    }
    // Restores full teams, since the last case left two a side. Team 0 attacks toward +x, so a
    // player with a larger x than the ball has run past it. It then aims 2.5 beside the ball in z
    // rather than straight at it: 0 - 2.5 = -2.5 here, and 4 - 2.5 = 1.5 in the second check.
    GameAppFootballPlayerNode::SetTeamSize(7);
    defender->setPosition(10, 2.5f, 3);
    defender->fieldAI();
    EXPECT_NEAR(defender->getTarget().z, -2.5f, 1e-4f) << "ahead of the ball in its attacking half: out wide";
    defender->setPosition(-5, 2.5f, 3);
    ball->setPosition(-10, 2.5f, 4);
    defender->fieldAI();
    EXPECT_NEAR(defender->getTarget().z, 1.5f, 1e-4f) << "ahead of it in its own half: toward the middle";
}

TEST_F(Play, IdlePlayersGoBackHomeOrUpfield) {
    GameAppFootballPlayerNode::CreateTeams(_world.get());
    GameAppFootballNode *ball = ballInWorld();
    settle();
    GameAppFootballGame::StartGame();
    ball->update(0.0f);
    GameAppFootballPlayerNode *forward = GameAppFootballPlayerNode::FindPlayer(0, 2, 0);
    GameAppFootballPlayerNode *defender = GameAppFootballPlayerNode::FindPlayer(0, 1, 0);
    ASSERT_NE(forward, nullptr);
    ASSERT_NE(defender, nullptr);
    expectNear(forward->getFacing(), GLKVector3Make(1, 0, 0), "footballers face +x");
    EXPECT_FLOAT_EQ(forward->getSpeed(), 12.5f);
    EXPECT_FLOAT_EQ(defender->getSpeed(), 8.0f);
    const GLKVector3 forwardHome = forward->getHome();
    const GLKVector3 defenderHome = defender->getHome();
    EXPECT_NEAR(forwardHome.x, -11.75f, 1e-3f);
    // Moved off its home at (-43.75, 30), so that going home and standing still give different
    // targets. It is about 54 from the ball on the centre spot, too far to engage.
    defender->setPosition(-50, defender->getPosition().y, 20);

    // The wait before a player moves off lies between the 2 s tried here and the 3.5 s tried
    // below.
    forward->setLastActionTime(98.0);
    defender->setLastActionTime(98.0);
    forward->fieldAI();
    defender->fieldAI();
    EXPECT_NEAR(forward->getTarget().x, forward->getPosition().x, 1e-4f) << "2 s idle: stands";
    forward->setLastActionTime(96.5);
    defender->setLastActionTime(96.5);
    forward->fieldAI();
    defender->fieldAI();
    // The forward's target is its home mirrored in x, from -11.75 to 11.75, with z unchanged.
    EXPECT_NEAR(forward->getTarget().x, -forwardHome.x, 1e-4f) << "a forward goes upfield";
    EXPECT_NEAR(forward->getTarget().z, forwardHome.z, 1e-4f);
    EXPECT_NEAR(defender->getTarget().x, defenderHome.x, 1e-4f) << "a defender goes home";
    EXPECT_NEAR(defender->getTarget().z, defenderHome.z, 1e-4f);
    EXPECT_EQ(forward->getLastActionTime(), 96.5) << "waiting is no action";
}

TEST_F(Play, KicksClearFromTheOwnHalfAndShootFromTheOther) {
    GameAppFootballNode *ball = keep(GameAppFootballNode::CreateBall());
    ball->setPosition(0, 2.5f, 0);
    GameAppFootballGame::StartGame();
    // Fixes the random aim: 137 % 101 = 36, so the shot is aimed at z = (0.36 - 0.5) * 25 = -3.5.
    // Over all random values the aim stays within 12.5 of the middle, inside the posts at 15.
    fixedRandom() = 137;
    const float aimZ = ((137 % 101) / 100.0f - 0.5f) * 25.0f;
    // Expected shot: from the player's position to the aim point on goal 1's front at ground
    // level, scaled to the speed. From (30, 3, 10) the way is (41.75, -3, -13.5), which at speed
    // 20 gives about (18.99, -1.36, -6.14).
    auto shot = [&](GLKVector3 from, float speed) {
        GLKVector3 d = GLKVector3Normalize(GLKVector3Subtract(GLKVector3Make(71.75f, 0, aimZ), from));
        return GLKVector3MultiplyScalar(d, speed);
    };
    // Clearances leave at 45 degrees upward: 7.0711 in x and y is a speed of 10, 14.1421 is the
    // keeper's 20. Team 1's own half is at positive x, so its clearance goes toward -x. A forward
    // shoots at 20, a defender at 10.
    struct Case {
        const char *name;
        int team, role;
        GLKVector3 at;
        GLKVector3 velocity;
    } cases[] = {
        {"defender clears", 0, 1, GLKVector3Make(-20, 3, 0), GLKVector3Make(7.0711f, 7.0711f, 0)},
        {"keeper clears", 0, 0, GLKVector3Make(-60, 3, 0), GLKVector3Make(14.1421f, 14.1421f, 0)},
        {"team 1 clears", 1, 1, GLKVector3Make(20, 3, 0), GLKVector3Make(-7.0711f, 7.0711f, 0)},
        {"forward shoots", 0, 2, GLKVector3Make(30, 3, 10), shot(GLKVector3Make(30, 3, 10), 20)},
        {"defender shoots", 0, 1, GLKVector3Make(30, 3, 10), shot(GLKVector3Make(30, 3, 10), 10)},
    };
    int index = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new player for each case, because the clock stays at 100 and a player who has just
        // kicked would still be cooling down.
        GameAppFootballPlayerNode *p = keep(GameAppFootballPlayerNode::CreatePlayer(c.team, c.role, index++));
        p->setContactRecording(true);
        p->setPosition(c.at);
        // Clears the previous case's kick, so a contact that sets nothing cannot pass on an old
        // value.
        ball->setKickVelocity(GLKVector3Make(0, 0, 0));
        p->recordContact(ball);
        expectNear(ball->getKickVelocity(), c.velocity, "kick", 1e-3f);
        EXPECT_EQ(p->getKickTime(), 100.0) << "a low ball shows the kick pose";
    }
    EXPECT_EQ(countOf(sounds(), GameAppSound::kKick), 5);
}

TEST_F(Play, KicksCoolDownBetweenContacts) {
    GameAppFootballNode *ball = keep(GameAppFootballNode::CreateBall());
    GameAppFootballPlayerNode *p = keep(GameAppFootballPlayerNode::CreatePlayer(0, 1, 0));
    p->setContactRecording(true);
    p->setPosition(-20, 3, 0);
    GameAppFootballGame::StartGame();
    // High above the player at y = 3: the kick still counts and sounds, but the kick pose time
    // stays 0.
    ball->setPosition(0, 10, 0);
    sounds().clear();
    fixedRandom() = 0;
    // The cool-down lies between 0.2 s and 0.26 s and runs from the last kick, not the last
    // contact. The kick at 100.3 blocks the contact at 100.5, yet 100.56 counts although it comes
    // only 0.06 s after that blocked contact.
    struct Step {
        double time;
        int kicks;
    } steps[] = {{100.0, 1}, {100.2, 1}, {100.3, 2}, {100.5, 2}, {100.56, 3}};
    for (const Step &s : steps) {
        Platform::SetMediaTime(s.time);
        p->recordContact(ball);
        EXPECT_EQ(countOf(sounds(), GameAppSound::kKick), s.kicks) << "at " << s.time;
    }
    EXPECT_EQ(p->getKickTime(), 0.0) << "a high ball shows no kick pose";
}

TEST_F(Play, BallGoesBackIntoPlayAndResets) {
    GameAppFootballNode *ball = ballInWorld();
    settle();
    LogCapture::Start();
    EXPECT_EQ(GameAppFootballNode::CreateBall(), nullptr) << "one ball at a time";
    LogCapture::Stop();
    GameAppFootballGame::StartGame();
    expectNear(ball->getPosition(), GLKVector3Make(0, 2.5f, 0), "the centre spot");
    EXPECT_EQ(GLES2Node::getCameraTargetNode(), ball);

    // Past the end of the court. The ball is raised from 1 to 25 and sent off at 10 toward the
    // centre in the ground plane, plus 10 upward. With l about 90.05 that is roughly (-9.99, 10,
    // -0.33).
    ball->setPosition(90, 1, 3);
    ball->update(0.0f);
    const float l = std::sqrt(90.0f * 90.0f + 9.0f);
    expectNear(ball->getPosition(), GLKVector3Make(90, 25, 3), "lifted behind the goal");
    expectNear(ball->getLinearVelocity(), GLKVector3Make(-10 * 90 / l, 10, -10 * 3 / l), "sent back");

    // z = 66 is already outside the drawn line at 55, but the ball is fetched back only further
    // out, somewhere between 66 and 70.
    ball->setPosition(20, 1, 66);
    ball->update(0.0f);
    EXPECT_NEAR(ball->getPosition().y, 1, 1e-3f) << "inside the wider bounds it is left alone";
    ball->setPosition(20, 1, 70);
    ball->update(0.0f);
    EXPECT_NEAR(ball->getPosition().y, 6, 1e-3f) << "beside the field it is lifted less";

    // Reset restores the place, the kick and the touched flag but not the motion, so a caller who
    // wants the ball at rest must clear its velocity separately.
    const GLKVector3 v = GLKVector3Make(3, 4, 5);
    ball->setLinearVelocity(v);
    ball->setKickVelocity(GLKVector3Make(1, 1, 1));
    ball->setTouched(true);
    ball->reset();
    expectNear(ball->getPosition(), GLKVector3Make(0, 2.5f, 0), "reset");
    expectNear(ball->getLinearVelocity(), v, "reset keeps the velocity");
    expectNear(ball->getKickVelocity(), GLKVector3Make(0, 0, 0), "and drops the kick");
    EXPECT_FALSE(ball->isTouched());
}

// ---- a whole match ----

class FootballMatch : public FootballGLTest {};

TEST_F(FootballMatch, KickOffGoalAndFinalWhistle) {
    createScoreViews();
    GameAppFootballPlayerNode::CreateTeams(_world.get());
    GameAppFootballNode *ball = GameAppFootballNode::CreateBall();
    _world->addNode(ball);
    auto *line = GLES2Object::create<GameAppFootballCourtLine>();
    _world->addNode(line);
    // Two frames are run before kick-off so that the added nodes are set up when the match starts
    // to use them.
    run(_world.get(), 2);
    EXPECT_EQ(GameAppFootballPlayerNode::GetTeamPlayerCount(0), 7);
    EXPECT_EQ(GameAppFootballPlayerNode::GetTeamPlayerCount(1), 7);
    auto *stick = dynamic_cast<GameAppJoystickView *>(GLES2ViewManager::GetViewByTag(GameApp2DView::kTagJoystick));
    ASSERT_NE(stick, nullptr);
    EXPECT_TRUE(stick->isHidden());

    GameAppFootballGame::SetGameLength(5.0);
    sounds().clear();
    GameAppFootballGame::StartGame();
    expectNear(ball->getPosition(), GLKVector3Make(0, 2.5f, 0), "ball on the centre spot");
    EXPECT_EQ(GLES2Node::getCameraTargetNode(), ball);
    EXPECT_EQ(sounds(), std::vector<GameAppSound>{GameAppSound::kWhistle});
    EXPECT_FALSE(stick->isHidden());
    EXPECT_TRUE(stick->isVisible());
    // Kick-off hands control to the forward with index 1, the middle one of three.
    GameAppFootballPlayerNode *middle = GameAppFootballPlayerNode::FindPlayer(0, 2, 1);
    EXPECT_EQ(GameAppCharacterNode::GetControlled(), middle);
    EXPECT_TRUE(middle->isTransparent());
    GameAppFootballPlayerNode *keeper1 = GameAppFootballPlayerNode::FindPlayer(1, 0, 0);
    // Both teams share the local facing +x; team 1's players are turned round by their rotation,
    // so it has to be applied before comparing.
    expectNear(GLKQuaternionRotateVector3(keeper1->getRotation(), keeper1->getFacing()), GLKVector3Make(-1, 0, 0),
               "team 1 faces -x", 1e-4f);

    sounds().clear();
    // Inside goal 1, so the goal counts for team 0. The whistle recorded before the goal sound
    // comes from this same step, as the list was cleared just above.
    ball->setPosition(75, 5, 0);
    ball->update(0.0f);
    EXPECT_EQ(message(), "Goal!\n1-0");
    EXPECT_EQ(sounds(), (std::vector<GameAppSound>{GameAppSound::kWhistle, GameAppSound::kGoal}));
    // Staying in the goal, leaving it to x = 60 and entering again must not add a second goal or
    // another sound.
    ball->update(0.0f);
    ball->setPosition(60, 5, 0);
    ball->update(0.0f);
    ball->setPosition(75, 5, 0);
    ball->update(0.0f);
    int own = 0, opponent = 0;
    GameAppFootballGame::GetScore(&own, &opponent);
    EXPECT_EQ(own, 1) << "counted once";
    EXPECT_EQ(opponent, 0);
    EXPECT_EQ(sounds().size(), 2u);

    // 5.5 s after the start the time is capped at the length of 5 s, and this call also ends the
    // match and hides the joystick.
    Platform::SetMediaTime(105.5);
    EXPECT_EQ(GameAppFootballGame::UpdateGameTime(), 5.0f);
    EXPECT_FALSE(GameAppFootballGame::IsRunning());
    EXPECT_EQ(message(), "You Win!\n1-0");
    EXPECT_TRUE(stick->isHidden());
    EXPECT_TRUE(events().empty()) << "a win posts nothing";
}

} // namespace
