// The path pipe iterator a car uses on the railway: a move that runs past the
// end of the current track piece goes on along the piece that follows,
// through the link at that end, across the small gap that closes a line,
// through a switch, or across a small gap to a free end of another piece. Two
// pieces meeting end 1 to end 1 (or end 0 to end 0) turn the direction of
// travel. The static functions that find the following piece and test whether
// two free ends meet serve the editing code as well.
#pragma once

#include "physics/BPPathPipeIterator.h"

class BPRailwayTrack;

class BPRailwayTrackIterator : public BPPathPipeIterator {
public:
    BPRailwayTrackIterator();
    BPRailwayTrackIterator(const BPRailwayTrackIterator &other);
    // On a live piece: the cursor at the time, not reversed.
    BPRailwayTrackIterator(BPRailwayTrack *track, float time);
    ~BPRailwayTrackIterator() override;

    BPRailwayTrackIterator &operator=(const BPRailwayTrackIterator &other) {
        assign(&other);
        return *this;
    }

    void assign(const BPPathPipeIterator *other) override;
    // Moves by the distance along the direction the cursor faces, piece after
    // piece. True when the whole distance was covered (or a switch of type 2
    // turned the car back, reported as a negated distance); *outDistance is
    // the distance covered, with the sign of the request.
    bool move(float *outDistance, float distance) override;

    // The piece and entry end a car leaving the piece through the end enters.
    static bool findNextTrack(BPRailwayTrack *track, int end, BPRailwayTrack **out, int *outEnd);
    // Half a lane width and four lane widths (1.25 and 10 with the defaults).
    static float getConnectGap(int *laneCount = nullptr);
    static float getSearchRadius(int *laneCount = nullptr);
    // The path tangent at the end: out of the piece for sense 0, into it for
    // sense 1; zero for another sense or a piece that is not live.
    static GLKVector3 getEndDirection(const BPRailwayTrack *track, int end, int sense);
    static GLKVector3 getEndPosition(const BPRailwayTrack *track, int end);
    static bool canConnectEnds(const BPRailwayTrack *a, int endA, const BPRailwayTrack *b, int endB, GLKVector3 point,
                               float gap);
    static bool areEndsConnected(const BPRailwayTrack *a, int endA, const BPRailwayTrack *b, int endB, float gap);
    static bool findNearEnd(BPRailwayTrack *track, int end, BPRailwayTrack **out, int *outEnd, float gap);
    static bool findNearEndDefault(BPRailwayTrack *track, int end, BPRailwayTrack **out, int *outEnd);
    static bool findEndNearPoint(BPRailwayTrack *track, int end, BPRailwayTrack **out, int *outEnd, GLKVector3 point);
    static bool findEndNearPointWithin(BPRailwayTrack *track, int end, BPRailwayTrack **out, int *outEnd,
                                       GLKVector3 point, float radius);
};
