// The crossing piece: a straight on which the parallel lanes swing over to
// each other, so that a train changes lane when it runs over it.
#pragma once

#include "game/track/GameAppTrackNode.h"

class GameAppCrossTrackNode : public GameAppTrackNode {
public:
    GameAppCrossTrackNode(int32_t tag, CGLESGeometryPath *path);
    ~GameAppCrossTrackNode() override;

    const char *getClassName() const override { return "GameAppCrossTrackNode"; }
    bool canReshapeEnd(int) const override { return true; }
    bool isDrawnWithoutProxy() const override { return true; }
    // The segment with its texture stretched over the whole piece (T, 1).
    bool getSegment(int index, BPPathPipeParam &out) const override;
    GLKVector3 getSegmentOffset(int kind, float time) const override;
    void createStructures() override;

    // The lane's sideways swing at a time, in lane widths (+ for even lanes).
    virtual float getCrossShift(int lane, float time) const;
    virtual float getLaneOffsetAt(int lane, float time) const;
    GLKVector3 getLanePosition(int lane, float time) override;
};
