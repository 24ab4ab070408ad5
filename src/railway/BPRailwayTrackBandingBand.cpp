/*
 * Keeps the program-wide record of which nodes belong together, so that deleting one can take the
 * rest along. Construction collects the members with their object ids and then enters them in the
 * member map, which the lookups from a node to its band or controller read. Destruction of a whole
 * group starts from one node: the band is found, its member list copied, the band deleted, and
 * then the remaining nodes are deleted through their worlds. Stored node pointers are paired with
 * ids because a node can die before its band does.
 */
#include "railway/BPRailwayTrackBandingBand.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "core/CLiveRegistry.h"
#include "core/CMisc.h"
#include "scene/GLES2World.h"
#include "railway/BPRailwayTrackBandingController.h"

namespace {

CLiveRegistry<BPRailwayTrackBandingBand> &liveBands() { return CLiveRegistry<BPRailwayTrackBandingBand>::shared(); }

// Member -> band. Its lock is a leaf: nothing is called while it is held.
struct MemberMap {
    std::mutex lock;
    std::map<const GLES2Node *, BPRailwayTrackBandingBand *> bands;
};

MemberMap &memberMap() {
    // Allocated once and not deleted, so nodes destroyed during program exit can still look
    // themselves up.
    static auto *instance = new MemberMap;
    return *instance;
}

} // namespace

BPRailwayTrackBandingBand::BPRailwayTrackBandingBand(const std::vector<GLES2Node *> &members) {
    for (GLES2Node *node : members) {
        if (node == nullptr) continue;
        // getBandOfTrack takes the map lock, which is not recursive, so this check has to run
        // before the constructor locks the map below.
        CMISC_REPORT_IF(getBandOfTrack(node) != nullptr, "a member of a band joins another band");
        _members.push_back(Member{node, node->getObjectId()});
        auto *controller = dynamic_cast<BPRailwayTrackBandingController *>(node);
        if (controller == nullptr) continue;
        if (_controller != nullptr) {
            CMISC_REPORT("a band has one controller; a second is passed over");
            continue;
        }
        _controller = controller;
        _controller_id = controller->getObjectId();
    }
    liveBands().enter(this);
    MemberMap &map = memberMap();
    std::lock_guard<std::mutex> guard(map.lock);
    for (const Member &member : _members) {
        if (!GLES2Object::isLiveObject(member.node, member.id)) continue;
        // emplace leaves an existing entry alone, so a node that already has a band stays with
        // that one. A node listed twice in the same call also ends up here, on its second turn.
        const bool entered = map.bands.emplace(member.node, this).second;
        CMISC_REPORT_IF(!entered, "a member of a band was already in the member map");
    }
}

BPRailwayTrackBandingBand::~BPRailwayTrackBandingBand() {
    {
        MemberMap &map = memberMap();
        std::lock_guard<std::mutex> guard(map.lock);
        for (const Member &member : _members) {
            auto it = map.bands.find(member.node);
            // The entry may name another band when the constructor's emplace was refused; that
            // band keeps its member. The node pointer serves as a key here and is not
            // dereferenced, so a dead member does no harm.
            if (it != map.bands.end() && it->second == this) map.bands.erase(it);
        }
    }
    liveBands().remove(this);
}

BPRailwayTrackBandingController *BPRailwayTrackBandingBand::getController() const {
    return GLES2Object::isLiveObject(_controller, _controller_id) ? _controller : nullptr;
}

void BPRailwayTrackBandingBand::getTracks(std::vector<GLES2Node *> &out) const {
    out.clear();
    // Members that have died since construction are still handed out, so a caller must test them
    // before use.
    for (const Member &member : _members) out.push_back(member.node);
}

// ---- registries ----

bool BPRailwayTrackBandingBand::createBand(const std::vector<GLES2Node *> &members) {
    // A band without members could never be destroyed.
    if (std::find_if(members.begin(), members.end(), [](GLES2Node *m) { return m != nullptr; }) == members.end()) {
        return false;
    }
    // The band owns itself through the registries: it goes when a member
    // destroys it.
    new BPRailwayTrackBandingBand(members);
    return true;
}

bool BPRailwayTrackBandingBand::isValidBand(const BPRailwayTrackBandingBand *band) {
    return liveBands().contains(band);
}

int BPRailwayTrackBandingBand::getBandCount() { return static_cast<int>(liveBands().size()); }

BPRailwayTrackBandingBand *BPRailwayTrackBandingBand::getBandOfTrack(const GLES2Node *member) {
    if (member == nullptr) return nullptr;
    MemberMap &map = memberMap();
    std::lock_guard<std::mutex> guard(map.lock);
    auto it = map.bands.find(member);
    // The lock covers the lookup alone, so the caller has to make sure the band is not deleted
    // while it uses the result.
    return it != map.bands.end() ? it->second : nullptr;
}

BPRailwayTrackBandingController *BPRailwayTrackBandingBand::getControllerOfTrack(const GLES2Node *member) {
    BPRailwayTrackBandingBand *band = getBandOfTrack(member);
    return band != nullptr ? band->getController() : nullptr;
}

BPRailwayTrackBandingBand *BPRailwayTrackBandingBand::getCommonBand(const GLES2Node *a, const GLES2Node *b) {
    BPRailwayTrackBandingBand *band = getBandOfTrack(a);
    // The null test matters: two nodes without a band would otherwise compare equal.
    return band != nullptr && band == getBandOfTrack(b) ? band : nullptr;
}

bool BPRailwayTrackBandingBand::destroyBandOfTrack(const GLES2Node *track) {
    BPRailwayTrackBandingBand *band = getBandOfTrack(track);
    if (band == nullptr) return false;
    // Copied because the delete on the next line frees the band's own list.
    const std::vector<Member> members = band->_members;
    delete band;
    // The band is gone first, so the members deleted here find none and do
    // not come back to this walk.
    for (const Member &member : members) {
        // The given node is skipped because its caller may already be deleting it, as the
        // controller's destructor does. Liveness is tested afresh at each turn, since deleting one
        // member can bring down others.
        if (member.node == track || !GLES2Object::isLiveObject(member.node, member.id)) continue;
        GLES2World *world = member.node->getWorld();
        if (world != nullptr) world->deleteNode(member.node);
    }
    return true;
}
