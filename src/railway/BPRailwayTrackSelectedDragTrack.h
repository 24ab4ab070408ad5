// The outline of the selected piece, in the piece's own space (drawn under
// its model matrix): finer along a vertical or slanted circle.
#pragma once

#include "railway/BPRailwayTrackDummyDragTrack.h"

class BPRailwayTrack::SelectedDragTrack : public BPRailwayTrack::DummyDragTrack {
public:
    explicit SelectedDragTrack(BPRailwayTrack *track);

    const char *getClassName() const override { return "SelectedDragTrack"; }

    virtual void setupOutline(BPRailwayTrack *track);
};
