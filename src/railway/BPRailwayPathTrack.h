// The track piece the game places: a track built around a given path, with a
// kind code ("trk0" straight and sloped, "trk1" to "trk3" arcs by the axis
// type of their circle, "trk5" free Bezier pieces) that decides how the piece
// re-lays itself behind the piece before it.
#pragma once

#include <cstdint>

#include "railway/BPRailwayTrack.h"

class BPRailwayPathTrack : public BPRailwayTrack {
public:
    // Four-character codes read as big-endian integers.
    static constexpr int32_t kKindStraight = 0x74726B30; // "trk0"
    static constexpr int32_t kKindArc = 0x74726B31;      // "trk1"
    static constexpr int32_t kKindArc2 = 0x74726B32;     // "trk2"
    static constexpr int32_t kKindArc3 = 0x74726B33;     // "trk3"
    static constexpr int32_t kKindUnused = 0x74726B34;   // "trk4"
    static constexpr int32_t kKindFree = 0x74726B35;     // "trk5"

    // Takes the path (owned); the piece stands at the origin.
    BPRailwayPathTrack(int32_t kind, CGLESGeometryPath *path);
    ~BPRailwayPathTrack() override;

    const char *getClassName() const override { return "BPRailwayPathTrack"; }

    // Records the path's size: the straight distance between its ends for a
    // line path, the radius for a circle path.
    virtual void setupPath(CGLESGeometryPath *path);
    virtual void onPathSetup1() {}
    virtual void onPathSetup2() {}
    virtual void onPathSetup3() {}
    virtual void onPathSetup4() {}
    virtual void onPathSetup5() {}
    virtual void alignStraightToPrevious(BPRailwayTrack *previous);
    virtual void alignArcToPrevious(BPRailwayTrack *previous);
    virtual void alignKind2ToPrevious(BPRailwayTrack *previous);
    virtual void alignKind3ToPrevious(BPRailwayTrack *previous);
    virtual void alignFlatToPrevious(BPRailwayTrack *previous);
    virtual void alignFreeToPrevious(BPRailwayTrack *previous);
    virtual void alignStraightToNext(BPRailwayTrack *next);
    virtual void alignArcToNext(BPRailwayTrack *next);
    virtual void alignKind2ToNext(BPRailwayTrack *next);
    virtual void alignKind3ToNext(BPRailwayTrack *next);
    virtual void alignFlatToNext(BPRailwayTrack *next);
    virtual void alignFreeToNext(BPRailwayTrack *next);
    virtual int32_t getTrackKind() const { return _track_kind; }

    bool alignToPrevious(BPRailwayTrack *previous) override;
    bool alignNextTo(BPRailwayTrack *next) override;
    void reversePath() override;
    void setScale(float scale) override;
    void scaleBy(float factor) override;

    float getPathSize() const { return _path_size; }

protected:
    // For a piece made without a kind that learns it later (from an item).
    void setTrackKind(int32_t kind) { _track_kind = kind; }

private:
    typedef void (BPRailwayPathTrack::*AlignStep)(BPRailwayTrack *);
    // Runs the step of this piece's kind ("trk0" to "trk3", "trk5" in that
    // order), or the free one beside a Bezier piece; then the cells follow.
    bool alignBy(BPRailwayTrack *other, const AlignStep steps[5]);
    // Sets the path's start to the point with the direction and stands the
    // node at the place (x and z), identity rotation, then rebuilds the parts.
    void layStart(GLKVector3 start, GLKVector3 direction, GLKVector3 place);
    // The mirror: this piece's end 1 on the next piece's end 0.
    void layEnd(GLKVector3 end, GLKVector3 direction, GLKVector3 place);

    int32_t _track_kind = 0;
    float _path_size = 0.0f;
};
