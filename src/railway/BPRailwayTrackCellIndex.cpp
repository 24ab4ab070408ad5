/*
 * Finds track pieces near a point by hashing their end points to square ground cells. Two
 * multimaps mirror each other: one leads from a cell key to pieces, the other from a piece to its
 * keys, so that removal need not search the cells. Registration and removal change both under one
 * lock. Queries step over the cells around a point, or go through the whole list when that is less
 * work.
 */
#include "railway/BPRailwayTrackCellIndex.h"

#include <cmath>
#include <limits>

#include "core/CMisc.h"

namespace {

// The integer part of v towards zero, within the 32-bit range (NaN as 0),
// then cut towards zero to a multiple of the cell size.
int32_t cellCoordinate(float v) {
    // A double holds each 32-bit integer exactly, so the clamping below is exact; it has to come
    // before the cast, which is undefined for values out of range.
    double d = std::isnan(v) ? 0.0 : std::trunc(static_cast<double>(v));
    if (d < static_cast<double>(std::numeric_limits<int32_t>::min())) {
        d = static_cast<double>(std::numeric_limits<int32_t>::min());
    }
    if (d > static_cast<double>(std::numeric_limits<int32_t>::max())) {
        d = static_cast<double>(std::numeric_limits<int32_t>::max());
    }
    const int32_t i = static_cast<int32_t>(d);
    // The remainder takes the sign of i, so 27 gives 20, -27 gives -20 and -7 gives 0. The cell at
    // zero therefore reaches from above -10 to below 10, twice the usual width.
    return i - i % BPRailwayTrackCellIndex::kCellSize;
}

} // namespace

uint64_t BPRailwayTrackCellIndex::makeCellKey(float x, float z) {
    // The sum wraps modulo 2^32, so negative coordinates work as well: 20 becomes 0x90000013 and
    // -20 becomes 0x8FFFFFEB. getCellOrigin reverses it with the same bias.
    const uint32_t hi = static_cast<uint32_t>(cellCoordinate(x)) + kKeyBias;
    const uint32_t lo = static_cast<uint32_t>(cellCoordinate(z)) + kKeyBias;
    return (static_cast<uint64_t>(hi) << 32) | lo;
}

void BPRailwayTrackCellIndex::getCellOrigin(uint64_t key, int32_t *x, int32_t *z) {
    if (x != nullptr) *x = static_cast<int32_t>(static_cast<uint32_t>(key >> 32) - kKeyBias);
    if (z != nullptr) *z = static_cast<int32_t>(static_cast<uint32_t>(key & 0xFFFFFFFFu) - kKeyBias);
}

BPRailwayTrackCellIndex &BPRailwayTrackCellIndex::shared() {
    static BPRailwayTrackCellIndex *instance = new BPRailwayTrackCellIndex;
    return *instance;
}

void BPRailwayTrackCellIndex::registerTrack(BPRailwayTrack *track, GLKVector3 start, GLKVector3 end) {
    if (track == nullptr) return;
    std::lock_guard<std::mutex> hold(_lock);
    const uint64_t keys[2] = {makeCellKey(start.x, start.z), makeCellKey(end.x, end.z)};
    for (int i = 0; i < 2; i++) {
        // Both ends in one cell, such as x 12 and 18 with equal z, make a single entry.
        if (i == 1 && keys[1] == keys[0]) break;
        bool listed = false;
        auto range = _keys.equal_range(track);
        for (auto it = range.first; it != range.second; ++it) {
            // Registering again adds new keys but keeps the earlier ones, so a piece whose ends
            // moved must be unregistered first.
            if (it->second == keys[i]) listed = true;
        }
        if (listed) continue;
        _cells.emplace(keys[i], track);
        _keys.emplace(track, keys[i]);
    }
}

bool BPRailwayTrackCellIndex::unregisterTrack(BPRailwayTrack *track) {
    std::lock_guard<std::mutex> hold(_lock);
    auto range = _keys.equal_range(track);
    bool consistent = true;
    for (auto it = range.first; it != range.second && consistent; ++it) {
        auto cells = _cells.equal_range(it->second);
        // The end of the range stands for not found. A piece that was never registered has no
        // keys, so the outer loop is skipped and the result is true.
        auto found = cells.second;
        for (auto c = cells.first; c != cells.second; ++c) {
            if (c->second == track) found = c;
        }
        if (found == cells.second) {
            CMISC_REPORT("a piece's cell key has no entry in the cells");
            consistent = false;
        } else {
            _cells.erase(found);
        }
    }
    _keys.erase(track);
    return consistent;
}

// Called under the lock.
int BPRailwayTrackCellIndex::countSteps(GLKVector3 point, double reach) const {
    // The extra two steps make the samples reach the far edge. With radius 4 the reach is 24 and
    // there are 6 steps: -24, -14, -4, 6, 16 and 26, which the visitor cuts back to 24.
    const double steps = std::floor(2.0 * reach / kCellSize) + 2.0;
    // Stepping costs steps squared lookups, so it is used only up to the entry count plus 64; 7
    // steps (49) always pass, 9 steps (81) need 17 entries. The negated comparison also catches a
    // NaN reach, and the bound keeps the cast below in range.
    if (!std::isfinite(point.x) || !std::isfinite(point.z) ||
        !(steps * steps <= static_cast<double>(_cells.size()) + 64.0)) {
        return 0;
    }
    return static_cast<int>(steps);
}

std::set<BPRailwayTrack *> BPRailwayTrackCellIndex::collectTracksAround(GLKVector3 point, float radius) const {
    std::set<BPRailwayTrack *> out;
    visitTracksAround(point, radius, [&out](BPRailwayTrack *track) {
        out.insert(track);
        // Returning false keeps the walk going; the set absorbs pieces that come twice.
        return false;
    });
    return out;
}

std::set<uint64_t> BPRailwayTrackCellIndex::getTrackKeys(const BPRailwayTrack *track) const {
    std::set<uint64_t> out;
    std::lock_guard<std::mutex> hold(_lock);
    auto range = _keys.equal_range(track);
    for (auto it = range.first; it != range.second; ++it) out.insert(it->second);
    return out;
}

void BPRailwayTrackCellIndex::clear() {
    std::lock_guard<std::mutex> hold(_lock);
    _cells.clear();
    _keys.clear();
}
