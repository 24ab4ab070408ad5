// A band ties track pieces and one controller node together so that they
// act as one item. The registries of bands and of their members are
// program-wide; no band is made yet, so every piece answers "no band".
#pragma once

#include <map>

class BPRailwayTrackBandingController;

class BPRailwayTrackBandingBand {
public:
    // The band a member (a piece or a controller) belongs to, or null.
    static BPRailwayTrackBandingBand *getBandOfTrack(const void *member);
    // The controller of the member's band, or null.
    static BPRailwayTrackBandingController *getControllerOfTrack(const void *member);
    // Deletes the band of the piece with its other members; false when the
    // piece has no band.
    static bool destroyBandOfTrack(const void *track);

    virtual BPRailwayTrackBandingController *getController() const { return _controller; }
    virtual ~BPRailwayTrackBandingBand() = default;

private:
    static std::map<const void *, BPRailwayTrackBandingBand *> &members();

    BPRailwayTrackBandingController *_controller = nullptr;
};
