// One railway car, a locomotive or a wagon. Cars couple end to end through
// their node links into a consist (end 1 is a car's front, end 0 its rear,
// and a coupling always joins an end 1 to an end 0, so every car of a consist
// faces the same way); the first locomotive from the front drives the whole
// consist along the track lines. Live cars are kept in program-wide
// registries: the live set, the list in creation order, and a grid of 20-unit
// cells over x and z for finding cars near a point. The window's thread may
// make a car (and hand it over as GLES2Object.h allows) while the drawing
// thread walks and moves the others: the list, the grid, the walks over
// consists and every placement or move of a car on its track share one lock.
//
// Every walk over a consist starts at a car, follows the links and stops when
// it comes back to its start, so a ring of cars is walked once.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "railway/BPPathPipeCar.h"

class BPRailwayPathPipe;
class BPRailwayTrack;
class BPRailwayTrackIterator;
class GLES2NodeLink;
class GLES2Object;

class BPRailwayTrain : public BPPathPipeCar {
public:
    // A free car.
    BPRailwayTrain(const char *modelPath, const char *wheelPath, GLKVector3 position, float mass,
                   GLKVector3 forwardAxis);
    // A car for the track: coupled behind the consist already running there,
    // else put at the middle of the track at set-up.
    BPRailwayTrain(const char *modelPath, BPRailwayTrack *track, const char *wheelPath, GLKVector3 position, float mass,
                   GLKVector3 forwardAxis);
    // A car to be coupled behind the consist of the given car at set-up.
    BPRailwayTrain(const char *modelPath, BPRailwayTrain *frontTrain, const char *wheelPath, GLKVector3 position,
                   float mass, GLKVector3 forwardAxis);
    ~BPRailwayTrain() override;

    const char *getClassName() const override { return "BPRailwayTrain"; }

    // ---- driving ----
    virtual void driveForward();
    virtual void driveBackward();
    virtual BPRailwayTrack *getCurrentTrack() const;

    // ---- coupling ----
    virtual bool couple(int end, BPRailwayTrain *other);
    virtual bool uncouple(int end);
    virtual bool isEndFree(int end) const;
    virtual bool isCoupled() const;
    virtual bool isEndCoupled(int end) const;
    virtual BPRailwayTrain *getRearTrain() const;
    virtual BPRailwayTrain *getFrontTrain() const;
    // This car when the end is free; null when the neighbour is gone.
    virtual BPRailwayTrain *getCoupledTrain(int end) const;
    virtual BPRailwayTrain *getLeadTrain() const;
    virtual BPRailwayTrain *getLastTrain() const;
    virtual BPRailwayTrain *getEndTrain(int end) const;
    virtual bool isLeadTrain() const;
    virtual bool isLastTrain() const;
    virtual bool isDrivingHead() const;
    virtual BPRailwayTrain *getDrivingCar() const;
    virtual GLKVector3 getDrivingDirection() const;
    virtual bool isHeadEndFree() const;
    virtual bool isTailEndFree() const;
    virtual BPRailwayTrain *getHeadTrain() const;
    virtual BPRailwayTrain *getTailTrain() const;
    virtual GLKVector3 getTravelDirection() const;
    virtual GLKVector3 getReverseTravelDirection() const;

    // ---- places on the track ----
    virtual bool getTrackPosition(BPRailwayTrack **track, float *time, bool *reverse) const;
    // Where this car would stand coupled at the other car's end.
    virtual bool getCouplingPosition(BPRailwayTrain *other, int end, BPRailwayTrack **track, float *time,
                                     bool *reverse) const;
    virtual bool findTrackAlongPath(BPRailwayTrack *track, float *time, bool *reverse, float step, float range) const;
    virtual bool placeInFrontOf(BPRailwayTrain *other);
    virtual bool placeBehind(BPRailwayTrain *other);
    virtual bool placeAtEndOf(BPRailwayTrain *other, int end);
    // The height span of the line (or line proxy) the car is on, and the
    // piece or proxy and time of its highest point.
    virtual float findLinePeak(BPRailwayPathPipe **track, float *time) const;
    virtual void moveToLinePeak();
    virtual void emptyTrainHook() {}
    virtual void moveBy(GLKVector3 offset);
    virtual void putOnTrack(BPRailwayTrack *track);
    virtual void putOnTrackAt(BPRailwayTrack *track, float time);
    virtual void attachToTrain(BPRailwayTrain *other);
    virtual void attachToTrainInPlace(BPRailwayTrain *other);

    // ---- locomotives ----
    virtual BPRailwayTrain *getFirstLocomotive() const;
    virtual bool isMainLocomotive() const;
    virtual BPRailwayTrain *getLocomotive() const;
    virtual bool isLocomotive() const { return _is_locomotive; }
    virtual void setLocomotive(bool flag) { _is_locomotive = flag; }
    virtual bool isDriveBackward() const { return _drive_backward; }
    virtual bool getUserFlag() const { return _user_flag; }
    // Sets the flag on every car of the consist; returns the last car.
    virtual BPRailwayTrain *setDriveBackward(bool flag);
    virtual void setUserFlag(bool flag) { _user_flag = flag; }
    // A copy of the car's track iterator, owned by the caller; null off the railway.
    virtual std::unique_ptr<BPRailwayTrackIterator> copyIterator() const;
    // A car not coupled with this consist within one car length ahead of its driving car.
    virtual bool isBlockedAhead(GLKVector3 *direction) const;
    virtual void setupModelSize();
    virtual void setupWheelParameters();
    virtual void attachObject(GLES2Object *object);
    virtual void detachObject();

    // ---- car overrides ----
    // Under the car list's lock: other threads look where cars stand.
    bool placeOnPath(BPPathPipe *pipe, bool reverse, float time) override;
    // The car comes apart from its neighbours that still run on the railway.
    bool leaveGonePath() override;
    void start(float speed) override;
    void toggleDirection() override;
    float getCarWidth() const override;
    BPPathPipeIterator *createIterator() override;
    void stepSpeed(float timeStep) override;
    void applyThrottle(float timeStep) override;
    void updateSpeed(float timeStep) override;
    void moveAlongPath(float timeStep) override;
    void updateWheels(float timeStep) override;
    float getWheelAngleStep(float timeStep) const override;

    // ---- node overrides ----
    using BPPathPipeCar::setPosition;
    void setPosition(float x, float y, float z) override;
    using BPPathPipeCar::update;
    void update(GLES2Renderer *renderer, float timeStep) override;
    void drawGL(GLES2Renderer *renderer, GLKMatrix4 parentMatrix) override;
    void select() override;
    void deselect() override;
    bool clickBegin(GLES2Renderer *renderer, GLKVector3 point) override;
    void dragBegin(GLES2Renderer *renderer, GLKVector3 point) override;
    void dragMove(GLES2Renderer *renderer, GLKVector3 previous, GLKVector3 current) override;
    void dragEnd(GLES2Renderer *renderer, GLKVector3 point) override;
    int getDragMode(const GLES2Renderer *renderer) const override;
    void setupOnGLThread() override;
    void recordContact(BPNode *other) override;

    float getDefaultSpeed() const { return _default_speed; }
    void resetDefaultSpeed();
    double getBlockedSince() const { return _blocked_since; }
    void setBlockedSince(double time) { _blocked_since = time; }
    GLES2NodeLink *getCouplingLink() const { return _coupling_link.get(); }
    GLES2Object *getAttachedObject() const { return _attached_object; }

    // ---- registries ----
    // True for a car that is live for the calling thread: one another thread
    // is still making (not yet shown) or is deleting is not.
    static bool isValidTrain(const void *train);
    // A copy of the list, in creation order, of the cars live for the calling
    // thread.
    static std::vector<BPRailwayTrain *> getTrainList();
    static int getTrainCount();
    static void collectLeadTrains(std::vector<BPRailwayTrain *> &out);
    static void driveAllForward();
    static void stopAll();
    static int makeTrainIndexMap(std::map<BPRailwayTrain *, int> &out);
    static BPRailwayTrain *getSelectedTrain();
    static void setSelectedTrain(BPRailwayTrain *train);
    static BPRailwayTrain *getActiveTrain();
    static void setActiveTrain(BPRailwayTrain *train);
    static BPRailwayTrain *getDraggingTrain();
    static void setDraggingTrain(BPRailwayTrain *train);
    static bool isCoupledWith(const BPRailwayTrain *a, const BPRailwayTrain *b);
    // The distance between the centres of two coupled cars.
    static float getCouplingDistance(const BPRailwayTrain *a, const BPRailwayTrain *b);
    static float getCouplingGap();
    static bool coupleAndPlace(BPRailwayTrain *a, int endA, BPRailwayTrain *b, int endB);
    static bool reverseConsist(BPRailwayTrain *train);
    static void throwOffTrack(BPRailwayTrain *train, GLKVector3 velocity);
    // The first other live car, not coupled with the car, whose bounding
    // sphere overlaps the car's in the ground plane, when it is on a track.
    static bool findTrainUnder(BPRailwayTrain *train, BPRailwayTrain **other);

    // ---- consist motion ----
    static bool moveConsist(BPRailwayTrain *train, float distance);
    static bool collectConsist(BPRailwayTrain *train, std::vector<BPRailwayTrain *> &out);
    static void repositionConsist(BPRailwayTrain *train, int end);
    // Where repositionConsist lays the cars behind the car at `end` of its
    // consist, that car standing where `it` does: each car in turn goes to
    // `lay` with `it` moved to its place. The walk ends at the consist's far
    // end, at a move that fails or when `lay` answers false.
    static void layConsist(BPRailwayTrain *endCar, int end, BPRailwayTrackIterator &it,
                           const std::function<bool(BPRailwayTrain *, const BPRailwayTrackIterator &)> &lay);
    static void updateConsists();

    // ---- position grid ----
    static uint64_t getCellKey(float x, float z);
    static GLKVector2 getCellOrigin(uint64_t key);
    static bool findTrainsNear(std::vector<BPRailwayTrain *> &out, GLKVector3 centre, float radius);

protected:
    // Waits for walks of the car list on other threads to end.
    void willBeDeleted() override;
    // Where the car goes at its set-up: behind the consist of front; else,
    // with a track, behind the consist already running there, or at the
    // middle of the track.
    void setPendingPlace(BPRailwayTrain *front, BPRailwayTrack *track);

private:
    // Holds the car list's lock for a scope (re-entrant).
    class CarListHold {
    public:
        CarListHold();
        ~CarListHold();
        CarListHold(const CarListHold &) = delete;
        CarListHold &operator=(const CarListHold &) = delete;
    };
    // The index-th car of the list when it is live for this thread, else
    // null. Asked under a CarListHold, with index below getTrainCount().
    static BPRailwayTrain *getListedTrain(size_t index);

    BPRailwayTrain(const char *modelPath, const char *wheelPath, GLKVector3 position, float mass,
                   GLKVector3 forwardAxis, BPRailwayTrain *frontTrain, BPRailwayTrack *track);
    // Starts the first locomotive at this car's default speed, the consist
    // running towards end 1 (or end 0 when backward).
    void drive(bool backward);
    // The neighbour at the end as a live car, or null (free end or gone).
    BPRailwayTrain *neighbourAt(int end) const;
    // The end the consist drives towards: 1, or 0 when driving backward.
    int headEnd() const { return _drive_backward ? 0 : 1; }
    void renewGridEntry();
    void removeGridEntries();

    bool _drive_backward = false;
    bool _user_flag = false;
    double _blocked_since = 0.0;
    bool _is_locomotive = true;
    float _default_speed = 5.0f;
    std::unique_ptr<GLES2NodeLink> _coupling_link;
    BPRailwayTrain *_pending_front_train = nullptr;
    BPRailwayTrack *_pending_track = nullptr;
    GLES2Object *_attached_object = nullptr;
    int64_t _attached_object_id = 0;
};
