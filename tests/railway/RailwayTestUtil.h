// Track pieces and layouts shared by the railway tests.
#ifndef RAILWAYTESTUTIL_H
#define RAILWAYTESTUTIL_H

#include <memory>
#include <vector>

#include "geometry/PathTestUtil.h"
#include "geometry/CGLESBezierPath.h"
#include "geometry/CGLESLinePath.h"
#include "railway/BPRailwayPathTrack.h"

// A new "trk0" piece on a straight line path (exact length and end time),
// owned by the caller.
inline BPRailwayPathTrack *newLineTrack(GLKVector3 start, GLKVector3 end) {
    GLKVector3 d = GLKVector3Subtract(end, start);
    GLKVector3 t = GLKVector3Normalize(d);
    GLKVector3 b = GLKVector3Normalize(GLKVector3CrossProduct(t, V3(0, 1, 0)));
    return new BPRailwayPathTrack(BPRailwayPathTrack::kKindStraight,
                                  new CGLESLinePath(start, end, t, V3(0, 1, 0), b, 0.0f, 1.0f));
}

// A node and the object it was when the test looked: live only while that
// object is (a new node at a freed address does not count).
struct HeldNode {
    GLES2Node *node;
    int64_t id;
    explicit HeldNode(GLES2Node *n) : node(n), id(n->getObjectId()) {}
    bool live() const { return GLES2Object::isLiveObject(node, id); }
};

// Owns the pieces of one test; deleting them in reverse unlinks them cleanly.
struct TrackSet {
    std::vector<std::unique_ptr<BPRailwayTrack>> pieces;

    ~TrackSet() {
        while (!pieces.empty()) pieces.pop_back();
    }
    BPRailwayPathTrack *add(BPRailwayPathTrack *piece) {
        pieces.emplace_back(piece);
        return piece;
    }
    // A "trk0" piece on a straight line path (exact length and end time).
    BPRailwayPathTrack *line(GLKVector3 start, GLKVector3 end) { return add(newLineTrack(start, end)); }
    BPRailwayPathTrack *straight(float x0, float x1) { return line(V3(x0, 0, 0), V3(x1, 0, 0)); }
};

// A flat quarter arc of radius 20 turning left from +x (a Bezier path).
inline CGLESGeometryPath *quarterArc() {
    return BPRailwayTrack::makeArcPath(V3(0, 0, 0), V3(0, 0, 0), V3(0, 0, 0), V3(1, 0, 0), V3(0, 1, 0), V3(0, 0, 1),
                                       V3(0, 1, 0), 20.0f, static_cast<float>(M_PI / 2), 0.0f, 0.0f);
}

// Two 20-unit straight pieces and four flat quarter arcs of radius 20 joined
// into one line (straight, arc, arc, straight, arc, arc) whose last end meets
// its first; closed into a loop unless asked to stay open.
inline std::vector<BPRailwayTrack *> buildOval(TrackSet &set, bool close = true) {
    std::vector<BPRailwayTrack *> oval;
    for (int i = 0; i < 6; i++) {
        if (i == 0 || i == 3) {
            oval.push_back(set.add(new BPRailwayPathTrack(
                BPRailwayPathTrack::kKindStraight, BPRailwayTrack::makeStraightPath(V3(0, 0, 0), V3(20, 0, 0)))));
        } else {
            oval.push_back(set.add(new BPRailwayPathTrack(BPRailwayPathTrack::kKindFree, quarterArc())));
        }
        if (i > 0) BPRailwayTrack::joinLines(oval[i], 0, oval[i - 1], 1);
    }
    if (close) BPRailwayTrack::joinLines(oval[0], 0, oval[5], 1);
    return oval;
}

#endif
