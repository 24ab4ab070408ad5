// The solid outline of a whole line being dragged by its middle, shown where
// the line would land if its free end snapped onto another piece's free end.
// One per line end; inactive (hidden) until it follows such an end.
#pragma once

#include "railway/BPRailwayTrackDummyDragTrack.h"

class BPRailwayTrack::LinkDragTrack : public BPRailwayTrack::DummyDragTrack {
public:
    // For the end of the line of the piece on that side.
    LinkDragTrack(BPRailwayTrack *track, int end);

    const char *getClassName() const override { return "LinkDragTrack"; }

    // The line's end e lands on the other piece's free end, continuing out of it.
    virtual void followEnd(int end, BPRailwayTrack *other, int otherEnd);
    bool isVisible() const override { return _active; }
    void setVisible(bool flag) override { _active = flag; }
    void drawOutline() override;

    BPRailwayTrack *getLineEndTrack() const { return _line_end; }
    int getEnd() const { return _end; }
    GLKMatrix4 getSnapTransform() const { return _snap; }
    GLenum getFrontFace() const { return _front_face; }
    GLKVector3 getInitialEndPoint() const { return _initial_point; }
    GLKVector3 getInitialDirection() const { return _initial_direction; }

private:
    BPRailwayTrack *_line_end = nullptr;
    int _end = 0;
    bool _active = false;
    GLKVector3 _initial_point = {{0.0f, 0.0f, 0.0f}};
    GLKVector3 _initial_direction = {{0.0f, 0.0f, 0.0f}};
    GLKMatrix4 _snap = GLKMatrix4Identity;
    GLenum _front_face = GL_CCW;
};
