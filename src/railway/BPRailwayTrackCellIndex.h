// The spatial index of track-piece ends: the ground is cut into 10 x 10 cells
// in x and z, and every piece is listed under the cells of its two end points,
// so that pieces near a point are found without visiting every piece.
#pragma once

#include <cstdint>
#include <map>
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
    // The keys a piece is listed under, in key order.
    std::set<uint64_t> getTrackKeys(const BPRailwayTrack *track) const;
    void clear();

private:
    std::multimap<uint64_t, BPRailwayTrack *> _cells;
    std::multimap<const BPRailwayTrack *, uint64_t> _keys;
};
