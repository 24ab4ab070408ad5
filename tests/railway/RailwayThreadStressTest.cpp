// Two threads against the railway's program-wide lists: the window's thread
// makes cars and track pieces and hands them over, while the drawing thread
// walks consists, looks ahead of its trains, finds pieces near a point and
// deletes what it was given. Each test is bounded in rounds; it catches its
// fault by a crash or a sanitizer report (run under `scripts/test --tsan` and
// the sanitizer build), and by its own checks. No GL is needed.
#include "railway/RailwayTestUtil.h"

#include "railway/BPRailwayTrackIterator.h"
#include "railway/BPRailwayTrain.h"
#include "scene/GLES2Object.h"

#include "support/TwoThreadStress.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Objects handed from one thread to the other. The drawing thread's body runs
// a bounded number of rounds; the window's thread makes objects for as long
// as it runs (runAlongside).
template <class T> class HandOver {
public:
    void give(T *object) {
        std::lock_guard<std::mutex> hold(_lock);
        _objects.push_back(object);
    }
    std::vector<T *> take() {
        std::lock_guard<std::mutex> hold(_lock);
        return std::exchange(_objects, {});
    }
    // What was given, waiting (yielding, a bounded number of times) until
    // something is: each round of the taking thread meets new objects.
    std::vector<T *> awaitSome() {
        std::vector<T *> out = take();
        for (int spins = 0; out.empty() && spins < 1000000; spins++) {
            std::this_thread::yield();
            out = take();
        }
        return out;
    }
    // The giving thread makes a new object only while few wait, so the
    // taking thread's lists stay short however the two threads are paced.
    bool wantsMore() {
        std::lock_guard<std::mutex> hold(_lock);
        return _objects.size() < 4;
    }

private:
    std::mutex _lock;
    std::vector<T *> _objects;
};

BPRailwayTrain *freeCar(float x) {
    return GLES2Object::create<BPRailwayTrain>(nullptr, nullptr, GLKVector3Make(x, 0, 0), 1.0f,
                                               GLKVector3Make(1, 0, 0));
}

// A piece that every thread sees as live.
BPRailwayPathTrack *sharedLine(GLKVector3 start, GLKVector3 end) {
    BPRailwayPathTrack *piece = newLineTrack(start, end);
    GLES2Object::registerLiveObject(piece);
    return piece;
}

} // namespace

// Cars made on the window's thread enter the car list and its position grid
// while the drawing thread walks the cars it owns and deletes them.
TEST(RailwayThreadStressTest, CarsMadeWhileTheDrawingThreadWalksAndDeletesThem) {
    const int before = BPRailwayTrain::getTrainCount();
    HandOver<BPRailwayTrain> made;
    std::vector<BPRailwayTrain *> owned;
    std::vector<BPRailwayTrain *> leads;
    int wrongLeads = 0;
    runAlongside(
        600,
        [&](int) {
            for (BPRailwayTrain *car : made.awaitSome()) {
                if (!owned.empty() && owned.back()->isEndFree(0)) car->couple(1, owned.back());
                owned.push_back(car);
            }
            for (BPRailwayTrain *car : owned) {
                BPRailwayTrain *lead = car->getLeadTrain();
                if (lead == nullptr || !lead->isLeadTrain()) wrongLeads++;
                car->isBlockedAhead(nullptr);
            }
            BPRailwayTrain::collectLeadTrains(leads);
            std::vector<BPRailwayTrain *> near;
            BPRailwayTrain::findTrainsNear(near, GLKVector3Make(0, 0, 0), 30.0f);
            while (owned.size() > 6) {
                delete owned.front();
                owned.erase(owned.begin());
            }
        },
        [&](int round) {
            if (made.wantsMore()) made.give(freeCar(static_cast<float>(round % 40)));
        });
    for (BPRailwayTrain *car : made.take()) owned.push_back(car);
    for (BPRailwayTrain *car : owned) delete car;
    EXPECT_EQ(wrongLeads, 0);
    EXPECT_EQ(BPRailwayTrain::getTrainCount(), before);
}

// A car made for a track looks for a car already on it to couple behind; the
// cars it looks at are deleted on the drawing thread meanwhile.
TEST(RailwayThreadStressTest, CarsMadeForATrackWhileTheCarsOnItAreDeleted) {
    std::unique_ptr<BPRailwayPathTrack> track(sharedLine(GLKVector3Make(0, 0, 0), GLKVector3Make(100, 0, 0)));
    const int before = BPRailwayTrain::getTrainCount();
    HandOver<BPRailwayTrain> made;
    std::vector<BPRailwayTrain *> onTrack;
    runAlongside(
        600,
        [&](int) {
            for (BPRailwayTrain *car : made.awaitSome()) {
                car->placeOnPath(track.get(), false, 50.0f);
                onTrack.push_back(car);
            }
            while (onTrack.size() > 2) {
                delete onTrack.front();
                onTrack.erase(onTrack.begin());
            }
        },
        [&](int) {
            if (!made.wantsMore()) return;
            made.give(GLES2Object::create<BPRailwayTrain>(nullptr, track.get(), nullptr, GLKVector3Make(0, 0, 0), 1.0f,
                                                          GLKVector3Make(1, 0, 0)));
        });
    for (BPRailwayTrain *car : made.take()) onTrack.push_back(car);
    for (BPRailwayTrain *car : onTrack) delete car;
    EXPECT_EQ(BPRailwayTrain::getTrainCount(), before);
    // With one car on the track a new car for it is coupled behind that car.
    BPRailwayTrain *first = freeCar(0);
    ASSERT_TRUE(first->placeOnPath(track.get(), false, 50.0f));
    std::unique_ptr<BPRailwayTrain> second(GLES2Object::create<BPRailwayTrain>(
        nullptr, track.get(), nullptr, GLKVector3Make(0, 0, 0), 1.0f, GLKVector3Make(1, 0, 0)));
    delete first;
}

// A car made for a track walks the consist on it to its last car (the links
// between the cars) while the drawing thread couples cars of that consist and
// deletes others, which uncouples them.
TEST(RailwayThreadStressTest, CarsMadeForATrackWhileItsConsistIsCoupledAndDeleted) {
    std::unique_ptr<BPRailwayPathTrack> track(sharedLine(GLKVector3Make(0, 0, 0), GLKVector3Make(200, 0, 0)));
    const int before = BPRailwayTrain::getTrainCount();
    HandOver<BPRailwayTrain> made;
    std::vector<BPRailwayTrain *> consist;
    int brokenConsists = 0;
    runAlongside(
        600,
        [&](int round) {
            for (BPRailwayTrain *car : made.awaitSome()) {
                if (consist.empty()) {
                    car->placeOnPath(track.get(), false, 100.0f);
                } else if (consist.back()->isEndFree(0) && car->isEndFree(1)) {
                    car->couple(1, consist.back());
                }
                consist.push_back(car);
            }
            // A car from the middle goes, then one from the front.
            while (consist.size() > 5) {
                const size_t at = (round % 2 == 0) ? consist.size() / 2 : 0;
                delete consist[at];
                consist.erase(consist.begin() + static_cast<long>(at));
            }
            for (BPRailwayTrain *car : consist) {
                BPRailwayTrain *last = car->getLastTrain();
                if (last == nullptr || !last->isEndFree(0)) brokenConsists++;
            }
        },
        [&](int) {
            if (!made.wantsMore()) return;
            made.give(GLES2Object::create<BPRailwayTrain>(nullptr, track.get(), nullptr, GLKVector3Make(0, 0, 0), 1.0f,
                                                          GLKVector3Make(1, 0, 0)));
        });
    for (BPRailwayTrain *car : made.take()) consist.push_back(car);
    for (BPRailwayTrain *car : consist) delete car;
    EXPECT_EQ(brokenConsists, 0);
    EXPECT_EQ(BPRailwayTrain::getTrainCount(), before);
}

// Pieces made on the window's thread enter the track list and the cell index
// of their ends while the drawing thread counts pieces and looks for ends
// near a point; it deletes the pieces it was given.
TEST(RailwayThreadStressTest, PiecesMadeWhileTheDrawingThreadCountsAndFindsThem) {
    std::unique_ptr<BPRailwayPathTrack> fixed(sharedLine(GLKVector3Make(-10, 0, 0), GLKVector3Make(0, 0, 0)));
    const int before = BPRailwayTrack::getTrackCount();
    HandOver<BPRailwayTrack> made;
    std::vector<BPRailwayTrack *> owned;
    int wrongCounts = 0;
    runAlongside(
        600,
        [&](int) {
            for (BPRailwayTrack *piece : made.awaitSome()) owned.push_back(piece);
            if (BPRailwayTrack::getTrackCount() < before) wrongCounts++;
            std::vector<BPRailwayTrack *> near;
            BPRailwayTrack::findTracksNearPoint(near, GLKVector3Make(0, 0, 0), 5.0f);
            BPRailwayTrack *found = nullptr;
            int foundEnd = -1;
            BPRailwayTrackIterator::findNearEnd(fixed.get(), 1, &found, &foundEnd, 1.0f);
            while (owned.size() > 4) {
                delete owned.front();
                owned.erase(owned.begin());
            }
        },
        [&](int round) {
            if (!made.wantsMore()) return;
            const float x = static_cast<float>(round % 3) * 0.25f;
            made.give(sharedLine(GLKVector3Make(x, 0, 0), GLKVector3Make(x + 10, 0, 0)));
        });
    for (BPRailwayTrack *piece : made.take()) owned.push_back(piece);
    for (BPRailwayTrack *piece : owned) delete piece;
    EXPECT_EQ(wrongCounts, 0);
    EXPECT_EQ(BPRailwayTrack::getTrackCount(), before);
    // What stays is found as before: the fixed piece's end 1 is at the origin.
    std::vector<BPRailwayTrack *> near;
    EXPECT_TRUE(BPRailwayTrack::findTracksNearPoint(near, GLKVector3Make(0, 0, 0), 5.0f));
    EXPECT_EQ(near, std::vector<BPRailwayTrack *>{fixed.get()});
}
