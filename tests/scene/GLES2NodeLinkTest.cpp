#include "scene/GLES2NodeLink.h"
#include "scene/GLES2Object.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Joins links end 1 to end 0 in the given order.
void chain(const std::vector<GLES2NodeLink *> &links) {
    for (size_t i = 0; i + 1 < links.size(); i++) {
        ASSERT_TRUE(links[i]->connect(1, links[i + 1]));
    }
}

} // namespace

TEST(GLES2NodeLinkTest, ConnectAndDisconnectBothEnds) {
    GLES2NodeLink a, b, c;
    EXPECT_TRUE(a.connect(1, &b));
    EXPECT_EQ(a.getSecondLink(), &b);
    EXPECT_EQ(b.getFirstLink(), &a);
    EXPECT_FALSE(a.connect(1, &c)); // end taken
    EXPECT_TRUE(c.isLinkFree(0));
    EXPECT_FALSE(GLES2NodeLink::connectEnds(&a, 0, &c, 0)); // same ends never join
    EXPECT_FALSE(a.connect(0, nullptr));

    int end = -1;
    EXPECT_TRUE(b.findLinkEnd(&a, &end));
    EXPECT_EQ(end, 0);
    EXPECT_FALSE(b.findLinkEnd(&c, &end));
    EXPECT_FALSE(b.findLinkEnd(nullptr, &end));

    EXPECT_TRUE(a.disconnect(1));
    EXPECT_TRUE(a.isLinkFree(1));
    EXPECT_TRUE(b.isLinkFree(0));
    EXPECT_FALSE(a.disconnect(1));
    EXPECT_FALSE(a.disconnect(5));

    // A neighbour that does not point back refuses the disconnect.
    a.setLink(1, &c);
    EXPECT_FALSE(a.disconnect(1));
    EXPECT_EQ(a.getSecondLink(), &c);
    a.clearLink(1);
}

TEST(GLES2NodeLinkTest, ChainEndsDirectionsAndConsistency) {
    GLES2NodeLink a, b, c, d;
    chain({&a, &b, &c});
    EXPECT_EQ(b.findEnd(0), &a);
    EXPECT_EQ(b.findEnd(1), &c);
    int direction = -1;
    EXPECT_TRUE(a.findDirectionTo(&c, &direction));
    EXPECT_EQ(direction, 1);
    EXPECT_TRUE(c.findDirectionTo(&a, &direction));
    EXPECT_EQ(direction, 0);
    EXPECT_FALSE(a.findDirectionTo(&a, &direction));
    EXPECT_FALSE(a.findDirectionTo(&d, &direction));
    EXPECT_TRUE(a.isChainConsistent());

    // Reversing one piece without its neighbours breaks the chain's direction.
    b.swapEnds();
    EXPECT_FALSE(a.isChainConsistent());
    EXPECT_FALSE(GLES2NodeLink::IsChainConsistent(nullptr));
}

TEST(GLES2NodeLinkTest, RingsAreDetected) {
    GLES2NodeLink a, b, c, d;
    chain({&a, &b, &c});
    ASSERT_TRUE(c.connect(1, &a));
    EXPECT_EQ(a.findEnd(1), &a);
    EXPECT_EQ(a.findEnd(0), &a);
    EXPECT_TRUE(a.isChainConsistent());
    int direction = -1;
    EXPECT_FALSE(a.findDirectionTo(&d, &direction));
    EXPECT_TRUE(a.findDirectionTo(&c, &direction));
}

TEST(GLES2NodeLinkTest, MalformedLoopsEndTheWalk) {
    // a -> b -> c -> b: a loop that does not come back to the start.
    GLES2NodeLink a, b, c, outside;
    a.setLink(1, &b);
    b.setLink(1, &c);
    c.setLink(1, &b);
    GLES2NodeLink *end = a.findEnd(1);
    EXPECT_TRUE(end == &b || end == &c);
    int direction = -1;
    EXPECT_FALSE(a.findDirectionTo(&outside, &direction));
    // Reaching here at all is the point: none of the walks loops forever.
    (void)a.isChainConsistent();
    (void)b.isChainConsistent();
}

TEST(GLES2NodeLinkTest, OwnersAreCheckedForLiveness) {
    auto *ownerA = new GLES2Object();
    auto *ownerB = new GLES2Object();
    GLES2NodeLink a(ownerA), b(ownerB);
    ASSERT_TRUE(a.connect(1, &b));
    EXPECT_EQ(a.getSecondLinkedOwner(), ownerB);
    EXPECT_EQ(b.getFirstLinkedOwner(), ownerA);
    EXPECT_EQ(a.getFirstLinkedOwner(), nullptr);

    delete ownerB;
    EXPECT_EQ(a.getSecondLinkedOwner(), nullptr);
    EXPECT_EQ(b.getOwner(), nullptr); // the dead owner was cleared
    EXPECT_EQ(b.getLinkedOwnerOf(), nullptr);
    EXPECT_EQ(a.getLinkedOwnerOf(), ownerA);
    delete ownerA;
}

TEST(GLES2NodeLinkTest, DeletedLinkLeavesNoPointerInItsNeighbours) {
    GLES2NodeLink a, c;
    auto *b = new GLES2NodeLink();
    chain({&a, b, &c});
    delete b; // still joined at both ends
    EXPECT_TRUE(a.isLinkFree(1));
    EXPECT_TRUE(c.isLinkFree(0));
    EXPECT_EQ(a.findEnd(1), &a);
    EXPECT_EQ(c.findEnd(0), &c);
    EXPECT_TRUE(a.connect(1, &c));

    // A one-sided pointer to a link that is already gone is never followed.
    auto *gone = new GLES2NodeLink();
    auto *holder = new GLES2NodeLink();
    holder->setLink(0, gone);
    delete gone;
    delete holder;
}
