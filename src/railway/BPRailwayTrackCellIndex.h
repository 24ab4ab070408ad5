// The spatial index of track-piece ends: the ground is cut into 10 x 10 cells
// in x and z, and every piece is listed under the cells of its two end points,
// so that pieces near a point are found without visiting every piece.
// Pieces enter it from their constructors on whatever thread makes them, and
// the drawing thread looks in it while drawing, so it has a lock of its own.
#pragma once

#include <cmath>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>

#include "platform/GLKMath.h"

class BPRailwayTrack;

class BPRailwayTrackCellIndex {
public:
    static constexpr int32_t kCellSize = 10;
    static constexpr uint32_t kKeyBias = 0x8FFFFFFFu;

    // The key of the cell holding (x, z): each coordinate is cut to an integer
    // towards zero (clamped to the 32-bit range first, NaN read as 0), then to
    // a multiple of the cell size towards zero; the high word holds x, the low
    // word z, each plus the bias as an unsigned 32-bit sum.
    static uint64_t makeCellKey(float x, float z);
    // The cell's corner nearest to zero, from a key.
    static void getCellOrigin(uint64_t key, int32_t *x, int32_t *z);

    // The program-wide index of live pieces.
    static BPRailwayTrackCellIndex &shared();

    // Lists the piece under the cells of its two end points (once per cell).
    void registerTrack(BPRailwayTrack *track, GLKVector3 start, GLKVector3 end);
    // Removes every entry of the piece; false when an entry was missing on the
    // cell side (the index was inconsistent) and the removal stopped there.
    bool unregisterTrack(BPRailwayTrack *track);
    // The pieces listed in the cells around the point, out to radius + 20 in x
    // and z, in pointer order. Pieces are not tested for liveness or distance.
    std::set<BPRailwayTrack *> collectTracksAround(GLKVector3 point, float radius) const;
    // The same pieces handed one by one to visit (a piece listed in two cells
    // may come twice) until visit returns true; true when it did. Nothing is
    // allocated, so drawing code may ask. visit runs under the index's lock:
    // a piece handed to it stays whole until visit returns (a piece being
    // deleted leaves the index first), and visit must skip pieces that are
    // not live for its thread (BPRailwayTrack::isValidTrack) and must not
    // change the index.
    template <class Visit> bool visitTracksAround(GLKVector3 point, float radius, Visit &&visit) const;
    // The keys a piece is listed under, in key order.
    std::set<uint64_t> getTrackKeys(const BPRailwayTrack *track) const;
    void clear();

private:
    // The number of cell steps across the reach, or 0 when every listed piece
    // is to be visited instead (a reach, or a point, too wide to step over).
    int countSteps(GLKVector3 point, double reach) const;

    mutable std::mutex _lock;
    std::multimap<uint64_t, BPRailwayTrack *> _cells;
    std::multimap<const BPRailwayTrack *, uint64_t> _keys;
};

template <class Visit>
bool BPRailwayTrackCellIndex::visitTracksAround(GLKVector3 point, float radius, Visit &&visit) const {
    const double d = static_cast<double>(radius) + 20.0;
    if (d < 0.0) return false;
    std::lock_guard<std::mutex> hold(_lock);
    const int n = countSteps(point, d);
    if (n == 0) {
        for (const auto &entry : _cells) {
            if (visit(entry.second)) return true;
        }
        return false;
    }
    for (int i = 0; i < n; i++) {
        const double x = std::fmin(point.x - d + i * kCellSize, point.x + d);
        for (int j = 0; j < n; j++) {
            const double z = std::fmin(point.z - d + j * kCellSize, point.z + d);
            auto range = _cells.equal_range(makeCellKey(static_cast<float>(x), static_cast<float>(z)));
            for (auto it = range.first; it != range.second; ++it) {
                if (visit(it->second)) return true;
            }
        }
    }
    return false;
}
