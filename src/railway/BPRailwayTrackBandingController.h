// The node that controls a band of track pieces (a switch and its branch
// tracks): it counts the railway cars on the band's pieces. The pieces report
// cars entering and leaving as they happen; the controller applies the
// reports once a frame in its update. Deleting the controller destroys its
// band with the other members, as deleting any member does.
#pragma once

#include <cstdint>
#include <map>

#include "physics/BPRigidBody.h"

class BPRailwayTrack;
class BPRailwayTrain;

class BPRailwayTrackBandingController : public BPRigidBody {
public:
    explicit BPRailwayTrackBandingController(GLKVector3 position);
    ~BPRailwayTrackBandingController() override;

    const char *getClassName() const override { return "BPRailwayTrackBandingController"; }

    // Queue the report for the next update (a car is queued once).
    virtual void trainEntered(BPRailwayTrack *track, BPRailwayTrain *train);
    virtual void trainLeft(BPRailwayTrack *track, BPRailwayTrain *train);
    // The number of cars on the band.
    virtual int getTrainCount() const;
    // Forgets the cars that are no longer live.
    virtual void purgeTrains();

    // ---- node overrides ----
    using BPRigidBody::update;
    // Applies the queued reports: cars left first, then cars entered, so a
    // car reported both ways in one frame stays on the band.
    void update(GLES2Renderer *renderer, float timeStep) override;
    void drawGL(GLES2Renderer *renderer, GLKMatrix4 parentMatrix) override;

    // Media time of the last update in which a car entered or left.
    double getLastChangeTime() const { return _last_change_time; }
    // The cars on the band, each with the object id it had when it came (a
    // new car at a freed car's address is not the car that was counted).
    const std::map<BPRailwayTrain *, int64_t> &getTrains() const { return _trains; }

private:
    double _last_change_time = 0.0;
    std::map<BPRailwayTrain *, int64_t> _trains;
    std::map<BPRailwayTrain *, int64_t> _entered;
    std::map<BPRailwayTrain *, int64_t> _left;
};
