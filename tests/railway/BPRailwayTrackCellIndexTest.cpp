/*
 * Checks an index that files track pieces under square cells of the ground and finds the pieces
 * near a point. The first test covers the packing of x and z into one 64-bit key and back, the
 * other two the registering, searching and removing of pieces. A search works by whole cells, so
 * it can return pieces well outside the radius asked for.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "railway/BPRailwayTrackCellIndex.h"

namespace {

struct KeyCase {
    float x, z;
    int32_t cx, cz;
};

// Pieces are never dereferenced by the index: plain addresses stand in.
BPRailwayTrack *fakeTrack(int i) {
    // One static array gives each index from 0 to 7 its own fixed address.
    static char slots[8];
    return reinterpret_cast<BPRailwayTrack *>(&slots[i]);
}

} // namespace

// Cutting towards zero turns -15.7 into -10, not -20, so the cell at zero reaches from -10 to 10
// and is twice as wide as the others. NaN counts as 0, and values too large for 32 bits end at
// 2147483640, the largest multiple of ten that fits.
TEST(BPRailwayTrackCellIndexTest, KeysCutTowardsZeroToTensAndWrapTheBias) {
    const float inf = std::numeric_limits<float>::infinity();
    const KeyCase cases[] = {
        {0.0f, 0.0f, 0, 0},
        {-15.7f, 25.0f, -10, 20},
        {9.99f, -9.99f, 0, 0},
        {-5.0f, 5.0f, 0, 0},
        {10.0f, 19.5f, 10, 10},
        {-20.0f, -29.9f, -20, -20},
        {NAN, 33.0f, 0, 30},
        {inf, -inf, 2147483640, -2147483640},
        {1e20f, -1e20f, 2147483640, -2147483640},
    };
    for (const KeyCase &c : cases) {
        const uint64_t key = BPRailwayTrackCellIndex::makeCellKey(c.x, c.z);
        // Origins are multiples of ten, so a 1 left over shows an output that was not written.
        int32_t x = 1, z = 1;
        BPRailwayTrackCellIndex::getCellOrigin(key, &x, &z);
        EXPECT_EQ(x, c.cx) << c.x;
        EXPECT_EQ(z, c.cz) << c.z;
    }
    // The bias sums are unsigned 32-bit: zero keys to the bias itself and a
    // negative coordinate wraps below it.
    EXPECT_EQ(BPRailwayTrackCellIndex::makeCellKey(0, 0), 0x8FFFFFFF8FFFFFFFull);
    // The upper half holds x and the lower half z: 0x8FFFFFFF less 10 is 0x8FFFFFF5, and plus 10
    // it is 0x90000009.
    EXPECT_EQ(BPRailwayTrackCellIndex::makeCellKey(-10, 10) >> 32, 0x8FFFFFF5ull);
    EXPECT_EQ(BPRailwayTrackCellIndex::makeCellKey(-10, 10) & 0xFFFFFFFFull, 0x90000009ull);
}

TEST(BPRailwayTrackCellIndexTest, RegisterListsEachCellOnceAndUnregisterRemovesEverything) {
    BPRailwayTrackCellIndex index;
    BPRailwayTrack *a = fakeTrack(0), *b = fakeTrack(1);
    // From x -5 to 5: both ends lie in the wide cell around zero.
    index.registerTrack(a, GLKVector3Make(-5, 0, 0), GLKVector3Make(5, 0, 0));
    EXPECT_EQ(index.getTrackKeys(a), (std::set<uint64_t>{BPRailwayTrackCellIndex::makeCellKey(0, 0)}));
    index.registerTrack(a, GLKVector3Make(-5, 0, 0), GLKVector3Make(5, 0, 0));
    EXPECT_EQ(index.getTrackKeys(a).size(), 1u);
    // The ends at x 40 and 55 fall into the cells 40 and 50, which makes two keys.
    index.registerTrack(b, GLKVector3Make(40, 0, 40), GLKVector3Make(55, 0, 40));
    EXPECT_EQ(index.getTrackKeys(b).size(), 2u);

    EXPECT_EQ(index.collectTracksAround(GLKVector3Make(0, 0, 0), 1.0f), (std::set<BPRailwayTrack *>{a}));
    EXPECT_EQ(index.collectTracksAround(GLKVector3Make(60, 0, 45), 1.0f), (std::set<BPRailwayTrack *>{b}));
    // The point lies in cell 20, two cells away from a at 0 and from b at 40 on both axes, and
    // with a radius of 1 both are still found.
    EXPECT_EQ(index.collectTracksAround(GLKVector3Make(20, 0, 20), 1.0f), (std::set<BPRailwayTrack *>{a, b}));
    EXPECT_TRUE(index.collectTracksAround(GLKVector3Make(200, 0, 0), 1.0f).empty());

    EXPECT_TRUE(index.unregisterTrack(a));
    EXPECT_TRUE(index.getTrackKeys(a).empty());
    EXPECT_EQ(index.collectTracksAround(GLKVector3Make(0, 0, 0), 1.0f).size(), 0u);
    // Removing a piece that is no longer listed also reports true.
    EXPECT_TRUE(index.unregisterTrack(a));
}

TEST(BPRailwayTrackCellIndexTest, UnboundedReachesFallBackToEveryListedPiece) {
    BPRailwayTrackCellIndex index;
    index.registerTrack(fakeTrack(0), GLKVector3Make(-5000, 0, 0), GLKVector3Make(-4990, 0, 0));
    index.registerTrack(fakeTrack(1), GLKVector3Make(5000, 0, 0), GLKVector3Make(5010, 0, 0));
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(index.collectTracksAround(GLKVector3Make(0, 0, 0), inf).size(), 2u);
    EXPECT_EQ(index.collectTracksAround(GLKVector3Make(0, 0, 0), NAN).size(), 2u);
    // A centre that is not a number is treated like a reach without bounds.
    EXPECT_EQ(index.collectTracksAround(GLKVector3Make(NAN, 0, 0), 1.0f).size(), 2u);
    // A negative reach is not taken as unbounded: it yields nothing.
    EXPECT_TRUE(index.collectTracksAround(GLKVector3Make(0, 0, 0), -100.0f).empty());
}
