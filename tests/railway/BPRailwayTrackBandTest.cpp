/*
 * Builds bands from lists of nodes and checks the lookups that lead from a member to its band, to
 * the band's controller and to a band shared by two members. It then destroys one band through one
 * of its pieces and checks that the lookups forget it while the piece itself stays valid. The band
 * lookups are static, so they are asked without a band object in hand.
 */
#include <vector>

#include <gtest/gtest.h>

#include "railway/RailwayTestUtil.h"
#include "railway/BPRailwayTrackBandingBand.h"
#include "railway/BPRailwayTrackBandingController.h"
#include "railway/BPRailwayTrackSwitch.h"

TEST(BPRailwayTrackBandTest, MembersFindTheirBandAndController) {
    // The count is shared by all bands, so it is compared with its value at the start and not with
    // zero.
    const int bands = BPRailwayTrackBandingBand::getBandCount();
    EXPECT_FALSE(BPRailwayTrackBandingBand::createBand({}));
    // A list holding nothing but nulls is refused just like an empty one.
    EXPECT_FALSE(BPRailwayTrackBandingBand::createBand({nullptr, nullptr}));
    EXPECT_EQ(BPRailwayTrackBandingBand::getBandCount(), bands);
    TrackSet set;
    BPRailwayPathTrack *a = set.straight(0, 10);
    BPRailwayPathTrack *b = set.straight(10, 20);
    BPRailwayPathTrack *c = set.straight(20, 30);
    BPRailwayPathTrack *d = set.straight(30, 40);
    BPRailwayTrackBandingController controller(V3(0, 0, 0));
    ASSERT_TRUE(BPRailwayTrackBandingBand::createBand({a, &controller, b}));
    ASSERT_TRUE(BPRailwayTrackBandingBand::createBand({c, d}));

    BPRailwayTrackBandingBand *ab = BPRailwayTrackBandingBand::getBandOfTrack(a);
    BPRailwayTrackBandingBand *cd = BPRailwayTrackBandingBand::getBandOfTrack(c);
    ASSERT_NE(ab, nullptr);
    ASSERT_NE(cd, nullptr);
    EXPECT_TRUE(BPRailwayTrackBandingBand::isValidBand(ab));
    std::vector<GLES2Node *> members;
    ab->getTracks(members);
    // The members come back in the order they were listed, the controller among them.
    EXPECT_EQ(members, (std::vector<GLES2Node *>{a, &controller, b}));
    EXPECT_EQ(ab->getController(), &controller);
    EXPECT_EQ(BPRailwayTrackBandingBand::getControllerOfTrack(b), &controller);
    EXPECT_EQ(BPRailwayTrackBandingBand::getControllerOfTrack(d), nullptr);

    const struct {
        const GLES2Node *a, *b;
        BPRailwayTrackBandingBand *band;
    } cases[] = {{a, a, ab},
                 {a, b, ab},
                 {b, &controller, ab},
                 {c, d, cd},
                 {a, c, nullptr},
                 {a, nullptr, nullptr},
                 {nullptr, nullptr, nullptr}};
    // Two nulls share no band even though they are equal, while a piece compared with itself
    // yields its own band.
    for (const auto &k : cases) EXPECT_EQ(BPRailwayTrackBandingBand::getCommonBand(k.a, k.b), k.band);

    // Without a world the other members stay; the band and its entries go.
    EXPECT_FALSE(BPRailwayTrackBandingBand::destroyBandOfTrack(nullptr));
    EXPECT_TRUE(BPRailwayTrackBandingBand::destroyBandOfTrack(c));
    // The band is gone by now; its old address is used here just to ask whether it is still valid.
    EXPECT_FALSE(BPRailwayTrackBandingBand::isValidBand(cd));
    EXPECT_EQ(BPRailwayTrackBandingBand::getBandOfTrack(d), nullptr);
    EXPECT_TRUE(BPRailwayTrack::isValidTrack(d));
    // The first call also removed the entry for c, so there is nothing left to destroy.
    EXPECT_FALSE(BPRailwayTrackBandingBand::destroyBandOfTrack(c));
}
