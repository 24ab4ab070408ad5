/*
 * Feeds cars to a banding controller and to a switch and checks which of them count as being on
 * the band. The first two tests hand in enter and leave reports themselves and call update to have
 * them applied to the count. The other two put a switch with a piece on either side into a world
 * and let cars drive there, so the reports come from the movement. The fixture supplies that
 * layout, and the clock is shared state that the tests set and the teardown resets.
 */
#include <vector>

#include "railway/TrainTestUtil.h"

#include "platform/Platform.h"
#include "railway/BPRailwayTrackBandingBand.h"
#include "railway/BPRailwayTrackBandingController.h"
#include "railway/BPRailwayTrackSwitch.h"

class BandGLTest : public TrainGLTest {
protected:
    void TearDown() override {
        // The first test pins the media time to fixed values; without the reset the tests after it
        // would run on that clock.
        Platform::ResetMediaTime();
        TrainGLTest::TearDown();
    }
    // Drops one of the test's loose cars.
    void destroyLoose(BPRailwayTrain *car) {
        // Erasing the owning pointer destroys the car, so the caller's raw pointer dangles
        // afterwards and must not be followed.
        std::erase_if(_loose, [car](const std::unique_ptr<BPRailwayTrain> &p) { return p.get() == car; });
    }
    // A switch at the origin in the world, one piece on side 0 coming in
    // from -z and one on side 2 going on to +z, both 40 long.
    BPRailwayTrackSwitch *addStraightSwitch(BPRailwayTrack **side0, BPRailwayTrack **side2) {
        auto *sw = new BPRailwayTrackSwitch(0, GLKVector3Make(0, 0, 0));
        *side0 = inWorld(_tracks.line(GLKVector3Make(0, 0, -40), GLKVector3Make(0, 0, 0)));
        *side2 = inWorld(_tracks.line(GLKVector3Make(0, 0, 0), GLKVector3Make(0, 0, 40)));
        // The first piece runs towards the origin and the second away from it, so the ends that
        // meet at the switch are end 1 and end 0.
        EXPECT_TRUE(sw->attachTrackAtEnd(*side0, 1));
        EXPECT_TRUE(sw->attachTrackAtEnd(*side2, 0));
        _world->addNode(sw);
        run(2);
        EXPECT_TRUE(sw->buildBand());
        return sw;
    }
    static void runAt(BPRailwayTrain *car, float speed) {
        car->start(speed);
        // The locomotive gets the speed as well: the distances expected below are plain speed
        // times time, with no running up.
        car->getFirstLocomotive()->setSpeed(speed);
    }
};

TEST_F(BandGLTest, ReportsAreAppliedOnceAFrame) {
    BPRailwayTrackBandingController controller(GLKVector3Make(0, 0, 0));
    BPRailwayTrain *a = looseCar();
    BPRailwayTrain *b = looseCar();
    Platform::SetMediaTime(42.0);
    controller.trainEntered(nullptr, a);
    // The same car reported twice before an update counts once.
    controller.trainEntered(nullptr, a);
    EXPECT_EQ(controller.getTrainCount(), 0); // only queued
    controller.update(nullptr, 0.0f);
    EXPECT_EQ(controller.getTrainCount(), 1);
    EXPECT_EQ(controller.getLastChangeTime(), 42.0);

    struct Step {
        std::vector<BPRailwayTrain *> left, entered;
        int count;
    } steps[] = {
        {{a}, {a, b}, 2}, // leaving and entering in one frame stays
        {{}, {}, 2},
        {{a}, {}, 1}, // leaving alone goes
        {{a}, {}, 1}, // a car not on the band leaves nothing
    };
    // The steps build on each other: a is on the band from above, b joins in the first step, a
    // goes in the third, and the fourth reports a again to no effect.
    for (const Step &s : steps) {
        Platform::SetMediaTime(50.0);
        for (BPRailwayTrain *car : s.left) controller.trainLeft(nullptr, car);
        for (BPRailwayTrain *car : s.entered) controller.trainEntered(nullptr, car);
        controller.update(nullptr, 0.0f);
        EXPECT_EQ(controller.getTrainCount(), s.count);
    }
    EXPECT_EQ(controller.getLastChangeTime(), 50.0);
    EXPECT_TRUE(controller.getTrains().contains(b));

    // A destroyed car is gone at the next update, reports or not.
    destroyLoose(b);
    // The clock still stands at 50 here, so the time checked below is the same whether or not this
    // removal is stamped.
    controller.update(nullptr, 0.0f);
    EXPECT_EQ(controller.getTrainCount(), 0);
    EXPECT_EQ(controller.getLastChangeTime(), 50.0);
}

TEST_F(BandGLTest, PassingTrainStaysWhileItsConsistIsOnTheBand) {
    // Coupled to the wagon, the lead stays the passing train until the wagon has left too;
    // uncoupled, it is dropped as soon as it leaves, although the wagon is still there.
    struct Case {
        bool coupled;
        bool keptAfterLeadLeaves;
    } cases[] = {{true, true}, {false, false}};
    for (const Case &k : cases) {
        BPRailwayTrackSwitch sw(0, GLKVector3Make(0, 0, 0));
        BPRailwayTrain *lead = looseCar();
        BPRailwayTrain *wagon = looseCar();
        if (k.coupled) {
            ASSERT_TRUE(wagon->couple(1, lead));
        }
        lead->setDriveBackward(true);
        const GLKVector3 driving = lead->getDrivingDirection();
        ASSERT_GT(GLKVector3Length(driving), 0.5f);

        sw.trainEntered(nullptr, lead);
        sw.trainEntered(nullptr, wagon);
        // A value no driving direction has, so a call that left the vector unwritten would fail
        // the comparison.
        GLKVector3 direction = GLKVector3Make(9, 9, 9);
        // The passing train is known as soon as it is reported, before the update that the count
        // waits for, and the wagon entering second does not replace it.
        EXPECT_EQ(sw.getPassingTrain(&direction), lead);
        EXPECT_VEC_NEAR(direction, driving, 1e-6f);
        sw.update(nullptr, 0.0f);
        EXPECT_EQ(sw.getTrainCount(), 2);
        EXPECT_EQ(sw.getPassingTrain(nullptr), lead) << k.coupled;

        sw.trainLeft(nullptr, lead);
        sw.update(nullptr, 0.0f);
        EXPECT_EQ(sw.getPassingTrain(nullptr) == lead, k.keptAfterLeadLeaves) << k.coupled;
        sw.trainLeft(nullptr, wagon);
        sw.update(nullptr, 0.0f);
        EXPECT_EQ(sw.getPassingTrain(&direction), nullptr);

        // The next car to come is remembered afresh.
        sw.trainEntered(nullptr, wagon);
        sw.update(nullptr, 0.0f);
        EXPECT_EQ(sw.getPassingTrain(nullptr), wagon);
        destroyLoose(wagon);
        destroyLoose(lead);
        // A destroyed car is no longer handed out even before the next update; the count is
        // checked after one.
        EXPECT_EQ(sw.getPassingTrain(nullptr), nullptr);
        sw.update(nullptr, 0.0f);
        EXPECT_EQ(sw.getTrainCount(), 0);
    }
}

TEST_F(BandGLTest, TrainCrossesTheSwitchBothWays) {
    BPRailwayTrack *side0 = nullptr, *side2 = nullptr;
    BPRailwayTrackSwitch *sw = addStraightSwitch(&side0, &side2);
    BPRailwayTrain *loco = addCarOn(side0);
    runAt(loco, 5);
    // Eight steps of one second at speed 5 cover 40, from the middle of one piece at z -20 to the
    // middle of the other at z 20.
    run(8, 1.0f);
    EXPECT_EQ(loco->getCurrentTrack(), side2);
    EXPECT_NEAR(placeOf(loco).z, 20.0f, 1e-3f);
    // Both pieces belong to the switch's band, so passing from one to the other leaves the car
    // counted once.
    EXPECT_EQ(sw->getTrainCount(), 1);
    GLKVector3 direction;
    EXPECT_EQ(sw->getPassingTrain(&direction), loco);
    EXPECT_VEC_NEAR(direction, GLKVector3Make(0, 0, 1), 1e-4f);

    loco->driveBackward();
    loco->setSpeed(loco->getDefaultSpeed());
    ASSERT_EQ(loco->getDefaultSpeed(), 5.0f);
    // The same 40 back again, from z 20 to z -20, which relies on the default speed being the 5 it
    // was started with.
    run(8, 1.0f);
    EXPECT_EQ(loco->getCurrentTrack(), side0);
    EXPECT_NEAR(placeOf(loco).z, -20.0f, 1e-3f);
    EXPECT_EQ(sw->getTrainCount(), 1);
}

TEST_F(BandGLTest, DeletedSwitchLeavesTrainsOnAFreeEnd) {
    BPRailwayTrack *side0 = nullptr, *side2 = nullptr;
    BPRailwayTrackSwitch *sw = addStraightSwitch(&side0, &side2);
    BPRailwayTrack *approach = inWorld(_tracks.line(GLKVector3Make(0, 0, -100), GLKVector3Make(0, 0, -40)));
    ASSERT_TRUE(approach->linkTrack(1, side0));
    std::vector<BPRailwayTrain *> cars = consistOn(approach, 2);
    runAt(cars[0], 5);
    run(2, 1.0f);
    // The holders are taken before the deletion, so that afterwards they can be asked whether the
    // nodes live without touching the raw pointers.
    const HeldNode members[] = {HeldNode(sw), HeldNode(side0), HeldNode(side2)};
    _world->deleteNode(sw);
    for (const HeldNode &m : members) EXPECT_FALSE(m.live());
    EXPECT_TRUE(approach->isEndFree(1));
    EXPECT_EQ(BPRailwayTrackSwitch::getSwitchOfTrack(approach, nullptr), nullptr);
    // Twelve steps at speed 5 make 60, the whole length of the approach, so the first car reaches
    // the end at z -40 wherever it stood and must stop there.
    run(12, 1.0f);
    EXPECT_FALSE(cars[0]->isRunning());
    EXPECT_EQ(cars[0]->getCurrentTrack(), approach);
    EXPECT_NEAR(placeOf(cars[0]).z, -40.0f, 1e-3f);
}
