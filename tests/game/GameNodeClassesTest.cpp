/*
 * Checks two class-wide behaviours of the game's scene nodes without a GL context. The first test
 * runs its body in a child process and reads the verdict from the exit code, because the rail type
 * and the track class's one-time initialisation are shared by the whole process. The second
 * compares a default terrain's values, and the static helpers beside it, with a table of expected
 * numbers.
 */
#include "game/terrain/GameAppTextureNode.h"
#include "game/track/GameAppTrackNode.h"
#include "game/terrain/GameAppVTFTerrainNode.h"

#include "railway/BPRailwayPathPipe.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Asks the pipe class afresh on each call, so a change made between two calls shows.
int32_t currentRailType() {
    BPRailwayParam param;
    BPRailwayPathPipe::getParameters(param);
    return param.type;
}

// Exits 0 when the first call set the type to 0 and the second left it alone.
void initializeTwice() {
    // A type other than 0 is planted first; otherwise the check for 0 could pass with an
    // initialisation that did nothing.
    BPRailwayPathPipe::setParameterType(2);
    GameAppTrackNode::InitializeClass();
    const bool first = currentRailType() == 0;
    // 3 differs from both 0 and 2, so a second reset could not go unnoticed.
    BPRailwayPathPipe::setParameterType(3);
    GameAppTrackNode::InitializeClass();
    const bool second = currentRailType() == 3;
    std::exit(first && second ? 0 : 1);
}

} // namespace

// In a fresh process (the thread-safe death-test style starts the program
// again), so that the call really is the first one.
TEST(GameNodeClasses, TrackClassSetsTheRailTypeOnlyOnItsFirstInitialisation) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The empty pattern accepts any error output, so the exit code alone decides.
    EXPECT_EXIT(initializeTwice(), ::testing::ExitedWithCode(0), "");
}

TEST(GameNodeClasses, DefaultVTFTerrainAndPlaneTextureScale) {
    GameAppVTFTerrainNode terrain;
    struct Case {
        const char *name;
        float got;
        float expected;
    };
    GLKVector3 size = terrain.getSize();
    GLKVector3 position = terrain.getPosition();
    // 60 over a side of 300 gives 0.25 x 60 / 300 = 0.05 on both axes; the 60 x 40 plane has
    // unequal sides, so mixed-up axes would show.
    GLKVector2 water = GameAppTextureNode::calcPlaneTextureScale(60, GLKVector2Make(300, 300));
    GLKVector2 ground = GameAppTextureNode::calcPlaneTextureScale(20, GLKVector2Make(60, 40));
    const Case cases[] = {
        {"width", size.x, 300.0f},
        {"height range", size.y, 50.0f},
        {"depth", size.z, 300.0f},
        {"position y", position.y, -10.0f},
        {"columns", (float)terrain.getColumnCount(), 60.0f},
        {"rows", (float)terrain.getRowCount(), 60.0f},
        {"base level", terrain.getBaseLevel(), 0.2f},
        {"draw layer", (float)terrain.getDrawLayer(), -1.0f},
        // 0.25 n / w and 0.25 n / d.
        {"water scale s", water.x, 0.05f},
        {"water scale t", water.y, 0.05f},
        {"60 x 40 scale s", ground.x, 0.25f * 20.0f / 60.0f},
        {"60 x 40 scale t", ground.y, 0.25f * 20.0f / 40.0f},
    };
    for (const Case &c : cases) {
        EXPECT_FLOAT_EQ(c.got, c.expected) << c.name;
    }
    EXPECT_EQ(terrain.getHoleMaskFrameBuffer(), nullptr);
    // Starts at 5 so that the 0 below proves the failing call still writes its output.
    float height = 5.0f;
    EXPECT_FALSE(GameAppVTFTerrainNode::getTerrainHeightAt(nullptr, &height, 0.0f, 0.0f));
    EXPECT_EQ(height, 0.0f);
    // The default terrain, 10 below zero with a height range of 50, has the level 10 / 50 = 0.2.
    // Here y is 5 above zero, and the result is 0 rather than -0.1.
    EXPECT_FLOAT_EQ(GameAppVTFTerrainNode::calcBaseLevel(GLKVector3Make(0, 5, 0), GLKVector3Make(1, 50, 1)), 0.0f);
}
