#include "railway/BPRailwayTrackBandingBand.h"

std::map<const void *, BPRailwayTrackBandingBand *> &BPRailwayTrackBandingBand::members() {
    static auto *instance = new std::map<const void *, BPRailwayTrackBandingBand *>;
    return *instance;
}

BPRailwayTrackBandingBand *BPRailwayTrackBandingBand::getBandOfTrack(const void *member) {
    if (member == nullptr) return nullptr;
    auto it = members().find(member);
    return it != members().end() ? it->second : nullptr;
}

BPRailwayTrackBandingController *BPRailwayTrackBandingBand::getControllerOfTrack(const void *member) {
    BPRailwayTrackBandingBand *band = getBandOfTrack(member);
    return band != nullptr ? band->getController() : nullptr;
}

// No band is made yet: there is nothing to delete.
bool BPRailwayTrackBandingBand::destroyBandOfTrack(const void *) { return false; }
