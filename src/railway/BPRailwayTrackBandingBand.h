// A band ties track pieces and one controller node (a switch) together so
// that they act as one item: deleting any member deletes the others, and the
// controller hears of the cars that enter and leave the member pieces. The
// set of live bands and the map from each member to its band are
// program-wide; a member belongs to at most one band.
#pragma once

#include <cstdint>
#include <vector>

class BPRailwayTrackBandingController;
class GLES2Node;

class BPRailwayTrackBandingBand {
public:
    // The members in the given order (null entries are skipped); the first
    // controller among them becomes the band's controller. The band enters
    // itself and its live members into the registries.
    explicit BPRailwayTrackBandingBand(const std::vector<GLES2Node *> &members);
    // Takes the members out of the member map and the band out of the set of
    // live bands; the members themselves are untouched.
    virtual ~BPRailwayTrackBandingBand();

    BPRailwayTrackBandingBand(const BPRailwayTrackBandingBand &) = delete;
    BPRailwayTrackBandingBand &operator=(const BPRailwayTrackBandingBand &) = delete;

    // The controller member while it is live, else null.
    virtual BPRailwayTrackBandingController *getController() const;
    // The member list, in construction order.
    virtual void getTracks(std::vector<GLES2Node *> &out) const;

    // ---- registries ----
    // A new band over the list (it registers itself); false for a list
    // without a member.
    static bool createBand(const std::vector<GLES2Node *> &members);
    static bool isValidBand(const BPRailwayTrackBandingBand *band);
    static int getBandCount();
    // The band the member belongs to, or null (also for null).
    static BPRailwayTrackBandingBand *getBandOfTrack(const GLES2Node *member);
    // The live controller of the member's band, or null.
    static BPRailwayTrackBandingController *getControllerOfTrack(const GLES2Node *member);
    // a's band when a and b share one, else null.
    static BPRailwayTrackBandingBand *getCommonBand(const GLES2Node *a, const GLES2Node *b);
    // Deletes the band of the member, then every other live member that is in
    // a world, through its world; false when the member has no band.
    static bool destroyBandOfTrack(const GLES2Node *track);

private:
    struct Member {
        GLES2Node *node;
        int64_t id;
    };

    std::vector<Member> _members;
    BPRailwayTrackBandingController *_controller = nullptr;
    int64_t _controller_id = -1;
};
