// A junction placed at one point of the layout. Track pieces (branch tracks)
// attach to it by one of their ends on four sides (side 0 towards -z, 1 +x,
// 2 +z, 3 -x); each side holds up to its capacity and has one selected track.
// A car leaving a branch track through the end that touches the switch goes
// on along the selected track of the opposite side; a click selects the next
// track of every side. A program-wide map tells each branch track its switch
// and its switch end. The switch controls the band of itself and its branch
// tracks, so it knows which cars are on it and remembers the first one that
// came (the passing train). It is drawn as a box marker coloured by the
// largest selected position.
#pragma once

#include <cstdint>
#include <vector>

#include "railway/BPRailwayTrackBandingController.h"

class BPRailwayTrack;

class BPRailwayTrackSwitch : public BPRailwayTrackBandingController {
public:
    BPRailwayTrackSwitch(int type, GLKVector3 position);
    BPRailwayTrackSwitch(int type, const int capacities[4], GLKVector3 position);
    // Takes its tracks out of the switch map, then the controller destroys
    // the band (the branch tracks in a world go with it).
    ~BPRailwayTrackSwitch() override;

    const char *getClassName() const override { return "BPRailwayTrackSwitch"; }

    // ---- controller overrides ----
    // Also remembers the first car to come while none is remembered, with
    // its driving direction.
    void trainEntered(BPRailwayTrack *track, BPRailwayTrain *train) override;
    // Also forgets the passing train once it has left the band: no car on
    // the band is the passing car or coupled with it.
    void purgeTrains() override;

    // ---- node overrides ----
    // Brings the parentless branch tracks and their lines into the world too.
    void setParent(GLES2Node *parent) override;
    void setupOnGLThread() override;
    void drawGL(GLES2Renderer *renderer, GLKMatrix4 parentMatrix) override;
    // Selects, then advances every side.
    bool clickBegin(GLES2Renderer *renderer, GLKVector3 point) override;
    void dragBegin(GLES2Renderer *renderer, GLKVector3 point) override;
    // Moves the first branch track's group (its line, the switches at its
    // ends and theirs in turn), this switch among them.
    void dragMove(GLES2Renderer *renderer, GLKVector3 previous, GLKVector3 current) override;
    void dragEnd(GLES2Renderer *renderer, GLKVector3 point) override;
    // A switch cannot be scaled.
    void scaleBy(float factor) override;

    // Puts the switch at the position and brings every branch track's switch
    // end there with its line (in x and z).
    virtual void moveWithTracks(GLKVector3 position);
    virtual int getMaxBranchPosition() const;
    virtual void advanceBranchPositions();
    // Takes a live branch track out of its world, or deletes it when it has
    // none; false for a track not on this switch.
    virtual bool removeBranchTrack(BPRailwayTrack *track);
    // Makes the band of the switch and its live tracks; false when the switch
    // already has a band.
    virtual bool buildBand();
    // The passing train while it is live (else null), and its driving
    // direction when both are set.
    virtual BPRailwayTrain *getPassingTrain(GLKVector3 *direction) const;
    virtual void drawSwitch(GLES2Renderer *renderer, int type, GLKMatrix4 parentMatrix);
    // The shared box marker of the given buffer name (made once per size).
    virtual void buildMarkerMesh(const char *name);
    virtual GLKVector3 getStateColor(int position) const;
    virtual void updateColor();

    virtual int getSwitchType() const { return _switch_type; }
    // A read item takes its stored type; the branch capacities stay.
    virtual void setSwitchType(int type) { _switch_type = type; }
    virtual float getTrackWidth() const { return _track_width; }
    virtual int getBranchPosition(int side) const;
    virtual int getBranchTrackCount(int side) const;
    virtual int getBranchCapacity(int side) const;
    virtual bool getBranchTrack(int side, int index, BPRailwayTrack **track, int *end) const;
    virtual bool findTrack(const BPRailwayTrack *track, int *side, int *index) const;
    virtual int getTracks(std::vector<BPRailwayTrack *> &out) const;
    virtual bool getExitTrack(int side, int index, BPRailwayTrack **track, int *end) const;
    virtual bool getRouteTrack(const BPRailwayTrack *track, BPRailwayTrack **out, int *end) const;
    virtual void setBranchPosition(int side, int position);
    virtual bool findLiveTrack(const BPRailwayTrack *track, int *side, int *index) const;
    virtual bool attachTrackAtEnd(BPRailwayTrack *track, int end);
    virtual bool addBranchTrack(BPRailwayTrack *track, int side, int end);
    virtual GLKVector3 getSideDirection(int side) const;
    virtual GLKVector3 getTrackEndTangent(const BPRailwayTrack *track, int end) const;
    virtual int findSideOfTrackEnd(const BPRailwayTrack *track, int end) const;
    virtual bool pushBranchTrack(int side, BPRailwayTrack *track);
    virtual bool eraseBranchTrack(const BPRailwayTrack *track);
    virtual bool findValidTrack(const BPRailwayTrack *track, int *side, int *index) const;
    virtual void alignTrackEnd(BPRailwayTrack *track, int end);

    // ---- the switch map ----
    static void registerSwitchTrack(BPRailwayTrackSwitch *sw, BPRailwayTrack *track, int end);
    static void unregisterSwitchTrack(const BPRailwayTrack *track);
    static bool findSwitchOfTrack(const BPRailwayTrack *track, int *end, BPRailwayTrackSwitch **sw);
    static BPRailwayTrackSwitch *getSwitchOfTrack(const BPRailwayTrack *track, int *end);
    static void toggleSwitchTrackEnd(const BPRailwayTrack *track);
    static bool alignSwitchTrack(BPRailwayTrack *track);
    static bool getRouteFromTrack(const BPRailwayTrack *track, int end, BPRailwayTrack **out, int *outEnd);

private:
    static bool validSide(int side) { return side >= 0 && side <= 3; }

    std::vector<BPRailwayTrack *> _branch_tracks[4];
    int _switch_type = 0;
    int _branch_positions[4] = {0, 0, 0, 0};
    int _branch_capacities[4] = {1, 1, 1, 1};
    float _track_width = 0.0f;
    BPRailwayTrain *_passing_train = nullptr;
    int64_t _passing_train_id = -1;
    GLKVector3 _passing_direction = {{0.0f, 0.0f, 0.0f}};
};
