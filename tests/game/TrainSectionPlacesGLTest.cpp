// Where the trains section puts each car: on the piece and at the time at
// which an opened layout stands it, so that the layout saved again after the
// open writes the same.
#include "game/GameTrainTestUtil.h"

#include "game/track/GameAppTrackNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// A car's written piece (its index among the written pieces) and time.
struct WrittenPlace {
    int32_t index = -2;
    float time = NAN;
};

int32_t bigEndianWord(const std::string &bytes, size_t at) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; i++) value = (value << 8) | (uint8_t)bytes[at + i];
    return (int32_t)value;
}

// Each car record of a trains section in turn: the word at 72 and the float
// at 76 of the record.
std::vector<WrittenPlace> writtenPlaces(const std::string &section) {
    std::vector<WrittenPlace> places;
    const int32_t count = bigEndianWord(section, 20);
    size_t at = 52;
    for (int32_t i = 0; i < count && at + 96 <= section.size(); i++) {
        WrittenPlace place;
        place.index = bigEndianWord(section, at + 72);
        const int32_t bits = bigEndianWord(section, at + 76);
        std::memcpy(&place.time, &bits, 4);
        places.push_back(place);
        at += (size_t)bigEndianWord(section, at + 4);
    }
    return places;
}

float timeOf(const BPRailwayTrain *car) {
    float time = NAN;
    car->getTrackPosition(nullptr, &time, nullptr);
    return time;
}

} // namespace

class TrainSectionPlaces : public GameTrainGLTest {};

// A car alone on a piece the layout writes is written where it stands; on a
// piece the layout does not write (the railway's own), with index -1 and
// time 0, as it reads back. A wagon pushed away from its lead along the
// line is written where the open lays it again: behind the lead at the
// distance it was coupled at, on the piece there; the save moves no car.
TEST_F(TrainSectionPlaces, CarsAreWrittenWhereTheOpenStandsThem) {
    // Two written pieces joined into one line along x: 0 to 100, 100 to 200.
    GameAppTrackNode *first = GameAppTrackNode::createLineTrackNode(GLKVector3Make(0, 0, 0), GLKVector3Make(100, 0, 0));
    GameAppTrackNode *second =
        GameAppTrackNode::createLineTrackNode(GLKVector3Make(100, 0, 0), GLKVector3Make(200, 0, 0));
    _world->addNode(first);
    _world->addNode(second);
    run(1);
    ASSERT_TRUE(BPRailwayTrack::joinLines(second, 0, first, 1));
    BPRailwayTrack *unwritten = _tracks.straight(0, 100);
    std::vector<GameAppTrackNode *> written;
    std::map<BPRailwayTrack *, int> index;
    GameAppTrackNode::makeWrittenTrackIndexMap(written, index);
    ASSERT_EQ(index.count(first), 1u);
    ASSERT_EQ(index.count(second), 1u);
    ASSERT_EQ(index.count(unwritten), 0u);

    const struct {
        const char *name;
        BPRailwayTrack *leadOn;
        float leadAt;     // the lead's time on its piece
        float wagonAt;    // where the wagon is pushed to on the first piece; NAN: no wagon
        int leadIndex;    // the lead's written index
        float leadTime;   // and time
        int wagonIndex;   // the wagon's written index
        bool wagonLaidOn; // written at the lead's time less the coupling distance
        float wagonTime;  // else at this time
    } cases[] = {
        {"a car alone on a written piece", second, 30.0f, NAN, index[second], 30.0f, -1, false, 0.0f},
        {"a car alone on a piece the layout does not write", unwritten, 30.0f, NAN, -1, 0.0f, -1, false, 0.0f},
        {"a wagon pushed apart from its lead", first, 80.0f, 20.0f, index[first], 80.0f, index[first], true, 0.0f},
        {"a wagon pushed apart from its lead onto the piece before", second, 5.0f, 50.0f, index[second], 5.0f,
         index[first], true, 0.0f},
        {"a wagon behind a lead on a piece the layout does not write", unwritten, 80.0f, 20.0f, -1, 0.0f,
         index[first], false, 20.0f},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        GameAppTrainNode *lead = trainOn(1, c.leadOn);
        ASSERT_TRUE(lead->placeOnPath(c.leadOn, false, c.leadAt));
        GameAppTrainNode *wagon = nullptr;
        // Where coupling stands the wagon: the lead's time less the coupling distance.
        BPRailwayTrack *laidOn = nullptr;
        float laidAt = NAN;
        if (!std::isnan(c.wagonAt)) {
            wagon = trainBehind(4, lead);
            ASSERT_EQ(lead->getRearTrain(), wagon);
            ASSERT_TRUE(wagon->getTrackPosition(&laidOn, &laidAt, nullptr));
            ASSERT_TRUE(wagon->placeOnPath(first, false, c.wagonAt));
        }
        run(1);

        std::string section;
        ASSERT_TRUE(GameAppTrainNode::archiveTrains(_world.get(), section));
        const std::vector<WrittenPlace> places = writtenPlaces(section);
        ASSERT_EQ(places.size(), wagon != nullptr ? 2u : 1u);
        EXPECT_EQ(places[0].index, c.leadIndex);
        EXPECT_FLOAT_EQ(places[0].time, c.leadTime);
        if (wagon != nullptr) {
            if (c.wagonLaidOn) {
                EXPECT_EQ(places[1].index, index[laidOn]);
                EXPECT_NEAR(places[1].time, laidAt, 1e-4f);
            } else {
                EXPECT_EQ(places[1].index, c.wagonIndex);
                EXPECT_FLOAT_EQ(places[1].time, c.wagonTime);
            }
            EXPECT_EQ(wagon->getCurrentTrack(), first) << "the save moves no car";
            EXPECT_FLOAT_EQ(timeOf(wagon), c.wagonAt) << "the save moves no car";
            _world->deleteNode(wagon);
        }
        _world->deleteNode(lead);
    }
}
