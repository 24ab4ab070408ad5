// Where a consist's cars would be laid behind its lead, told without laying
// them: the places repositioning puts them at.
#include <cmath>
#include <vector>

#include "railway/TrainTestUtil.h"

namespace {

// A car and the time it is laid at on the line.
struct Laid {
    BPRailwayTrain *car;
    float time;
};

} // namespace

class ConsistLayingGLTest : public TrainGLTest {};

// Three cars 10 long (11.25 apart when coupled) on a straight line 100 long,
// the wagons pushed to 10 and 90. Laid from a place of the lead's, each wagon
// is told in turn at 11.25 further back than the one before, until the line
// ends behind one or the caller stops; none moves. Repositioning from the
// lead's own place puts them where the laying told.
TEST_F(ConsistLayingGLTest, LayingTellsEachCarsPlaceAndMovesNone) {
    constexpr float kApart = 11.25f;
    const struct {
        const char *name;
        float from;      // where the walk starts (the lead stands at 50)
        int stopAfter;   // the caller stops after this many cars
        int laid;        // how many cars are told
    } cases[] = {
        {"from the lead's place", 50.0f, 2, 2},
        {"from further on", 80.0f, 2, 2},
        {"stopped after the first car", 50.0f, 1, 1},
        {"the line ends behind the first car", 15.0f, 2, 1},
    };
    BPRailwayTrack *line = _tracks.straight(0, 100);
    std::vector<BPRailwayTrain *> cars = consistOn(line, 3);
    ASSERT_FLOAT_EQ(cars[0]->findIterator()->getTime(), 50.0f);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(cars[1]->placeOnPath(line, false, 10.0f));
        ASSERT_TRUE(cars[2]->placeOnPath(line, false, 90.0f));
        BPRailwayTrackIterator it(line, c.from);
        std::vector<Laid> laid;
        BPRailwayTrain::layConsist(cars[0], 1, it, [&](BPRailwayTrain *car, const BPRailwayTrackIterator &at) {
            EXPECT_EQ(at.getPathPipe(), line);
            laid.push_back({car, at.getTime()});
            return (int)laid.size() < c.stopAfter;
        });
        ASSERT_EQ((int)laid.size(), c.laid);
        for (int i = 0; i < c.laid; i++) {
            EXPECT_EQ(laid[(size_t)i].car, cars[(size_t)i + 1]) << i;
            EXPECT_NEAR(laid[(size_t)i].time, c.from - kApart * (float)(i + 1), 1e-3f) << i;
        }
        EXPECT_FLOAT_EQ(cars[1]->findIterator()->getTime(), 10.0f) << "moved no car";
        EXPECT_FLOAT_EQ(cars[2]->findIterator()->getTime(), 90.0f) << "moved no car";
    }

    BPRailwayTrackIterator it(line, 50.0f);
    std::vector<float> told;
    BPRailwayTrain::layConsist(cars[0], 1, it, [&](BPRailwayTrain *, const BPRailwayTrackIterator &at) {
        told.push_back(at.getTime());
        return true;
    });
    BPRailwayTrain::repositionConsist(cars[0], 1);
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(cars[1]->findIterator()->getTime(), told[0]);
    EXPECT_EQ(cars[2]->findIterator()->getTime(), told[1]);
}
