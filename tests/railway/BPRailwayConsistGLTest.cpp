/*
 * Drives coupled cars over small test tracks frame by frame and checks where they stop, which
 * couplings hold and what speed remains. A test lays track through _tracks, adds cars with
 * addCarOn or consistOn, starts them with runAt and steps the world with run. Results are read
 * from the node (placeOf) or from the path iterator (findIterator); the node catches up with a new
 * place on the path when a frame runs. The expected numbers rest on the first car starting at the
 * middle of its piece and on coupled cars standing 11.25 apart.
 */
#include <cmath>

#include "railway/TrainTestUtil.h"

#include "railway/BPRailwayTrackProxy.h"
#include "railway/BPRailwayTrackSwitch.h"

namespace {

// The distance from the start of the oval's line to the car's place on it.
float lineDistance(const std::vector<BPRailwayTrack *> &line, const BPRailwayTrain *car) {
    BPRailwayTrack *track = nullptr;
    float time = 0.0f;
    // NAN fails every EXPECT_NEAR it reaches, so a car that has lost its track cannot pass as a
    // distance.
    if (!car->getTrackPosition(&track, &time, nullptr)) return NAN;
    float before = 0.0f;
    for (BPRailwayTrack *piece : line) {
        // The pieces before the car's own count in full, its own only up to the car's time. The
        // sum therefore depends on the order of the list, which has to be the order along the
        // line.
        if (piece == track) return before + piece->getTimeLength(time);
        before += piece->getTimeLength(piece->getEndTime());
    }
    return NAN;
}

} // namespace

class ConsistGLTest : public TrainGLTest {
protected:
    // Starts the consist's locomotive at a constant speed.
    static void runAt(BPRailwayTrain *car, float speed) {
        // The speed goes to the consist's first locomotive, not to the car passed in, so a train
        // can be started through a wagon. Setting it directly gives the full speed from the first
        // frame, which the expected distances count on: 4 frames of 1 second at 5 lead from 50 to
        // 70.
        car->start(speed);
        car->getFirstLocomotive()->setSpeed(speed);
    }
};

TEST_F(ConsistGLTest, WagonsFollowAndLocomotivesStopAtFreeEnds) {
    BPRailwayTrack *line = _tracks.straight(0, 100);
    std::vector<BPRailwayTrain *> cars = consistOn(line, 2);
    BPRailwayTrain *loco = cars[0], *wagon = cars[1];
    // Without this the second car would count as a locomotive too; as a wagon it keeps a target
    // speed of 0 even though the train is started through it.
    wagon->setLocomotive(false);
    runAt(wagon, 5);
    EXPECT_EQ(wagon->getTargetSpeed(), 0.0f);
    run(4, 1.0f);
    EXPECT_NEAR(placeOf(loco).x, 70.0f, 1e-3f);
    EXPECT_NEAR(placeOf(wagon).x, 70.0f - 11.25f, 1e-3f);
    EXPECT_EQ(wagon->getSignedSpeed(), 0.0f); // never throttled itself
    EXPECT_FLOAT_EQ(loco->getSignedSpeed(), 5.0f);

    // Six more frames reach the free end exactly: the whole step was made, so
    // the train still runs; the next frame's move fails and stops it there.
    run(6, 1.0f);
    EXPECT_EQ(loco->findIterator()->getTime(), 100.0f);
    EXPECT_FLOAT_EQ(loco->getSignedSpeed(), 5.0f);
    run(1, 1.0f);
    EXPECT_EQ(loco->getSignedSpeed(), 0.0f);
    EXPECT_FALSE(loco->isRunning());
    EXPECT_EQ(loco->findIterator()->getTime(), 100.0f);
    const float wagonAt = placeOf(wagon).x;
    // Further frames must not creep: a stopped train keeps both its iterator time and its wagon's
    // place, and the coupling survives the stop.
    run(2, 1.0f);
    EXPECT_EQ(loco->findIterator()->getTime(), 100.0f);
    EXPECT_EQ(placeOf(wagon).x, wagonAt);
    EXPECT_EQ(wagon->getFrontTrain(), loco);
}

TEST_F(ConsistGLTest, CarsDriftingApartAreUncoupled) {
    struct Case {
        float apart;
        bool coupled;
    } cases[] = {{12.0f, true}, {16.8f, true}, {17.0f, false}};
    // The distances bracket the limit: the coupling still holds at 16.8 and is gone at 17.0. The
    // pair is deleted after each case so that no car of an earlier case is left in the world.
    for (const Case &k : cases) {
        BPRailwayTrack *line = _tracks.straight(0, 100);
        std::vector<BPRailwayTrain *> cars = consistOn(line, 2);
        cars[1]->placeOnPath(line, false, 50.0f - k.apart);
        run(1);
        // A tiny step is enough, since the gap is judged during the move. The move itself succeeds
        // even when the rear car is lost, and both ends of the coupling have to agree.
        EXPECT_TRUE(BPRailwayTrain::moveConsist(cars[0], 0.01f));
        EXPECT_EQ(cars[1]->getFrontTrain() == cars[0], k.coupled) << k.apart;
        EXPECT_EQ(cars[0]->getRearTrain() == cars[1], k.coupled) << k.apart;
        for (BPRailwayTrain *car : cars) _world->deleteNode(car);
    }
}

TEST_F(ConsistGLTest, CarsAheadBlockTheDrivingCar) {
    BPRailwayTrack *line = _tracks.straight(0, 100);
    BPRailwayTrack *beside = _tracks.line(GLKVector3Make(0, 0, 5), GLKVector3Make(100, 0, 5));
    struct Case {
        const char *name;
        BPRailwayTrack *track;
        float time;
        bool coupled;
        bool blocked;
    } cases[] = {
        {"one length ahead", line, 60, false, true},
        {"behind", line, 40, false, false},
        {"beside", beside, 50, false, false},
        {"coupled, ahead", line, 60, true, false},
    };
    for (const Case &k : cases) {
        BPRailwayTrain *loco = addCarOn(line);
        BPRailwayTrain *other = addCar();
        run(1);
        // The locomotive stands at 50, so time 60 is 10 ahead of it, 40 is 10 behind, and 50 on
        // the second track is level with it but 5 to the side.
        ASSERT_TRUE(other->placeOnPath(k.track, false, k.time));
        if (k.coupled) {
            ASSERT_TRUE(loco->couple(0, other));
        }
        run(1); // standing: every car is put at its place
        const GLKVector3 before = placeOf(loco);
        GLKVector3 direction;
        EXPECT_EQ(loco->isBlockedAhead(&direction), k.blocked) << k.name;
        // The direction is filled in whether or not anything blocks the car.
        EXPECT_NEAR(direction.x, 1.0f, 1e-4f) << k.name;
        runAt(loco, 5);
        run(1, 0.5f);
        // A blocked car stays where it is but keeps its speed; a free one covers 0.5 seconds at 5,
        // which is 2.5.
        EXPECT_FLOAT_EQ(loco->getSignedSpeed(), 5.0f) << k.name;
        EXPECT_NEAR(placeOf(loco).x, before.x + (k.blocked ? 0.0f : 2.5f), 1e-3f) << k.name;
        _world->deleteNode(loco);
        _world->deleteNode(other);
    }
}

TEST_F(ConsistGLTest, RepositioningLaysCarsOutAtCouplingDistances) {
    BPRailwayTrack *line = _tracks.straight(0, 100);
    std::vector<BPRailwayTrain *> cars = consistOn(line, 3);
    // One car is put 40 behind the lead and the other 40 ahead of it. Only the lead's place at 50
    // decides the layout, giving 38.75 and 27.5.
    cars[1]->placeOnPath(line, false, 10.0f);
    cars[2]->placeOnPath(line, false, 90.0f);
    BPRailwayTrain::updateConsists();
    // The iterators are read here because no frame has run since to move the nodes.
    EXPECT_NEAR(cars[1]->findIterator()->getTime(), 50.0f - 11.25f, 1e-3f);
    EXPECT_NEAR(cars[2]->findIterator()->getTime(), 50.0f - 22.5f, 1e-3f);
}

TEST_F(ConsistGLTest, MovingToTheLinePeak) {
    // Flat: nothing moves.
    BPRailwayTrack *flat = _tracks.straight(0, 40);
    BPRailwayTrain *car = addCarOn(flat);
    car->moveToLinePeak();
    EXPECT_FLOAT_EQ(car->findIterator()->getTime(), 20.0f);

    // Two pieces raised to 3 where they meet: the car goes 1.0 past the joint.
    BPRailwayTrack *up = _tracks.line(GLKVector3Make(0, 0, 20), GLKVector3Make(20, 3, 20));
    BPRailwayTrack *down = _tracks.line(GLKVector3Make(20, 3, 20), GLKVector3Make(40, 0, 20));
    ASSERT_TRUE(up->linkTrack(1, down));
    BPRailwayTrain *climber = addCarOn(up);
    BPRailwayPathPipe *peakTrack = nullptr;
    float peakTime = 0.0f;
    // Both pieces reach height 3 at the joint, so either may be reported; the check is on the
    // height at the reported place, not on the piece.
    EXPECT_NEAR(climber->findLinePeak(&peakTrack, &peakTime), 3.0f, 1e-3f);
    EXPECT_NEAR(peakTrack->getTimePosition(peakTime).y, 3.0f, 1e-3f);

    // On the line's proxy the proxy's own highest point is found.
    std::unique_ptr<BPRailwayTrackProxy> proxy(new BPRailwayTrackProxy(up, false));
    BPRailwayTrain *rider = addCar();
    run(1);
    ASSERT_TRUE(rider->placeOnPath(proxy.get(), false, 2.0f));
    EXPECT_NEAR(rider->findLinePeak(&peakTrack, &peakTime), 3.0f, 0.05f);
    EXPECT_EQ(peakTrack, proxy.get());
    EXPECT_NEAR(proxy->getTimePosition(peakTime).y, 3.0f, 0.05f);
    // The proxy is destroyed when the test body ends while the car stays in the world, so the car
    // has to leave it first.
    rider->placeOnPath(nullptr, false, 0.0f);

    climber->moveToLinePeak();
    EXPECT_EQ(climber->getCurrentTrack(), down);
    EXPECT_NEAR(climber->findIterator()->getTime(), 1.0f, 1e-3f);
}

TEST_F(ConsistGLTest, SwitchesThatSendTrainsBackTurnTheConsist) {
    BPRailwayTrack *a = _tracks.straight(0, 10);
    BPRailwayTrack *b = _tracks.straight(10, 20);
    ASSERT_TRUE(a->linkTrack(1, b));
    BPRailwayTrackSwitch sw(2, GLKVector3Make(20, 0, 0));
    ASSERT_TRUE(sw.addBranchTrack(b, 3, 1));
    BPRailwayTrain *loco = addCarOn(a);
    runAt(loco, 3);
    // At speed 3 the step of 6 would end at 11, one unit into b. The car stops at the end of a
    // instead, and the unit left over is not spent on the way back, which begins with the next
    // frame. The target speed is then the default one, no longer 3.
    run(1, 2.0f); // 5 -> 10: stopped before the switch's piece
    EXPECT_TRUE(loco->isDriveBackward());
    EXPECT_TRUE(loco->isReversed());
    EXPECT_FLOAT_EQ(loco->getTargetSpeed(), loco->getDefaultSpeed());
    EXPECT_EQ(loco->getCurrentTrack(), a);
    EXPECT_FLOAT_EQ(loco->findIterator()->getTime(), 10.0f);
    run(1, 1.0f);
    EXPECT_LT(loco->findIterator()->getTime(), 10.0f);
}

TEST_F(ConsistGLTest, OvalLap) {
    std::vector<BPRailwayTrack *> oval = buildOval(_tracks);
    const float length = BPRailwayTrack::getLineLength(oval[0]);
    std::vector<BPRailwayTrain *> cars = consistOn(oval[0], 3);
    struct Start {
        BPRailwayTrack *track;
        float time;
        GLKVector3 place;
    };
    std::vector<Start> starts;
    for (BPRailwayTrain *car : cars)
        starts.push_back({car->getCurrentTrack(), car->findIterator()->getTime(), placeOf(car)});

    runAt(cars[0], 5);
    const int frames = 400;
    // With this step, 400 frames at speed 5 add up to exactly one lap.
    const float step = length / (5.0f * frames);
    for (int frame = 0; frame < frames; frame++) {
        run(1, step);
        for (size_t i = 1; i < cars.size(); i++) {
            ASSERT_EQ(cars[i]->getFrontTrain(), cars[i - 1]) << frame;
            float along = lineDistance(oval, cars[i - 1]) - lineDistance(oval, cars[i]);
            // The difference turns negative once the car in front has passed the start of the line
            // and its follower has not. With the front car at 3 and the follower at length - 8.25
            // it is 11.25 - length, and adding the length restores 11.25.
            if (along < 0.0f) along += length;
            EXPECT_NEAR(along, 11.25f, 0.05f) << frame << " car " << i;
            // The straight distance is shorter than the one along the rails in a curve, hence the
            // wider range.
            const float apart = GLKVector3Distance(placeOf(cars[i - 1]), placeOf(cars[i]));
            EXPECT_GE(apart, 10.6f) << frame;
            EXPECT_LE(apart, 11.5f) << frame;
        }
    }
    // After a full lap each car must be back on its own starting piece; the tolerance leaves room
    // for rounding summed over the steps.
    for (size_t i = 0; i < cars.size(); i++) {
        EXPECT_LT(GLKVector3Distance(placeOf(cars[i]), starts[i].place), 0.1f) << i;
        EXPECT_EQ(cars[i]->getCurrentTrack(), starts[i].track) << i;
        EXPECT_NEAR(cars[i]->findIterator()->getTime(), starts[i].time, 0.1f) << i;
    }
}

namespace {

// A piece that counts the cars passing in and out.
class CountingTrack : public BPRailwayPathTrack {
public:
    // The path has a time unit of 1, so time on the piece is the distance from x0.
    CountingTrack(float x0, float x1)
        : BPRailwayPathTrack(kKindStraight, new CGLESLinePath(V3(x0, 0, 0), V3(x1, 0, 0), V3(1, 0, 0), V3(0, 1, 0),
                                                              V3(0, 0, 1), 0.0f, 1.0f)) {}
    void notifyTrainEntered(BPRailwayTrain *train) override { entered.push_back(train); }
    void notifyTrainLeft(BPRailwayTrain *train) override { left.push_back(train); }
    std::vector<BPRailwayTrain *> entered, left;
};

// A car that records the pieces its iterator enters.
class RecordingTrain : public BPRailwayTrain {
public:
    using BPRailwayTrain::BPRailwayTrain;
    void onTrackEntered(BPPathPipeIterator *, BPRailwayTrack *track) override { tracks.push_back(track); }
    std::vector<BPRailwayTrack *> tracks;
};

} // namespace

TEST_F(ConsistGLTest, PieceChangesReachTheCarAndThePieces) {
    auto *a = static_cast<CountingTrack *>(_tracks.add(new CountingTrack(0, 20)));
    auto *b = static_cast<CountingTrack *>(_tracks.add(new CountingTrack(20, 40)));
    ASSERT_TRUE(a->linkTrack(1, b));
    auto *car = static_cast<RecordingTrain *>(
        add(new RecordingTrain(_carPath.c_str(), a, nullptr, GLKVector3Make(0, 0, 0), 1.0f, GLKVector3Make(1, 0, 0))));
    run(1);
    runAt(car, 5);
    run(3, 1.0f); // 10 -> 25
    EXPECT_EQ(car->getCurrentTrack(), b);
    // Only b is listed: being created on a does not count as entering it.
    EXPECT_EQ(car->tracks, std::vector<BPRailwayTrack *>{b});
    EXPECT_EQ(a->left, std::vector<BPRailwayTrain *>{car});
    EXPECT_EQ(b->entered, std::vector<BPRailwayTrain *>{car});
    // Looking along the path for a piece: found within the range only.
    float time = -1.0f;
    // Both start with values the search must not return, so the checks below show that it wrote
    // them.
    bool reverse = true;
    EXPECT_TRUE(car->findTrackAlongPath(a, &time, &reverse, -2.0f, 10.0f));
    EXPECT_NEAR(time, 19.0f, 1e-3f); // three steps back from 25
    EXPECT_FALSE(reverse);
    // Within 4 the search reaches 23 and 21, both still on b.
    EXPECT_FALSE(car->findTrackAlongPath(a, &time, &reverse, -2.0f, 4.0f));
    // A step of 0 never gets anywhere and has to end in failure rather than an endless search.
    EXPECT_FALSE(car->findTrackAlongPath(a, &time, &reverse, 0.0f, 10.0f));
    EXPECT_FALSE(car->findTrackAlongPath(nullptr, &time, &reverse, -2.0f, 10.0f));

    // Copies of the iterator move without telling anyone.
    std::unique_ptr<BPRailwayTrackIterator> copy = car->copyIterator();
    ASSERT_TRUE(copy);
    float moved = 0.0f;
    // The copy goes from 25 back to 5 and so crosses the joint, yet neither the car's list nor b's
    // count of leaving cars changes.
    EXPECT_TRUE(copy->move(&moved, -20.0f));
    EXPECT_EQ(copy->getPathPipe(), a);
    EXPECT_EQ(car->tracks.size(), 1u);
    EXPECT_TRUE(b->left.empty());
}

TEST_F(ConsistGLTest, WheelsTurnWithTheLeadCarAndThrownCarsLeaveTheTrack) {
    BPRailwayTrack *line = _tracks.straight(0, 100);
    std::vector<BPRailwayTrain *> cars = consistOn(line, 3);
    cars[1]->setLocomotive(false);
    cars[2]->setLocomotive(false);
    runAt(cars[0], 5);
    run(1, 0.1f);
    // A tenth of a turn of radius 1 per unit of speed and second.
    const float expected = static_cast<float>(0.1 * 2 * M_PI * 1.0 * 5 * 0.1);
    // The wagons show the same angle as the lead, about 0.314 radians.
    for (BPRailwayTrain *car : cars) EXPECT_NEAR(car->getWheelAngle(), expected, 1e-5f);
    EXPECT_NE(cars[2]->getWheelRotation().w, 1.0f);

    // Throwing the middle car cuts it off from the front car, which becomes the last of its train.
    // The thrown car has no track any more and is moved by the physics from the given velocity.
    BPRailwayTrain::throwOffTrack(cars[1], GLKVector3Make(0, 5, 0));
    EXPECT_FALSE(cars[1]->isCoupled());
    EXPECT_TRUE(cars[0]->isLastTrain());
    EXPECT_EQ(cars[1]->getCurrentTrack(), nullptr);
    EXPECT_FALSE(cars[1]->isKinematic());
    EXPECT_NEAR(cars[1]->getLinearVelocity().y, 5.0f, 1e-4f);
    EXPECT_FLOAT_EQ(cars[0]->getSignedSpeed(), 5.0f); // not the lead: the train runs on
    // Throwing the lead itself does stop it, even with no velocity given.
    BPRailwayTrain::throwOffTrack(cars[0], GLKVector3Make(0, 0, 0));
    EXPECT_EQ(cars[0]->getSignedSpeed(), 0.0f);
}
