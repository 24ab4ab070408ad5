/*
 * Checks how one proxy node stands for a whole line of linked railway pieces: how it is found or
 * made, how its time maps to a piece and back, what it excludes from drawing, and when it goes
 * away. The tests build pieces in a TrackSet, link them, hand them to a bare world and then ask
 * the proxy class through its static functions. Proxy switches and counts are static and so shared
 * by the tests, and exact counts hold only if each test leaves none behind. Removals may be
 * queued, so several checks come after process(), which updates the world with a null renderer.
 */
#include <cmath>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "railway/RailwayTestUtil.h"
#include "railway/BPRailwayTrackProxy.h"
#include "scene/GLES2World.h"

namespace {

// A node that counts its updates.
class UpdateCounter : public GLES2Node {
public:
    void update(GLES2Renderer *renderer, float timeStep) override {
        GLES2Node::update(renderer, timeStep);
        updates++;
    }
    int updates = 0;
};

// A world without GL: nodes are attached and removed, never set up.
class ProxyWorldTest : public ::testing::Test {
protected:
    void SetUp() override {
        _world = std::make_unique<GLES2World>();
        _world->initialize();
    }
    // The world goes first, while the switches still stand as the test left them. They are static,
    // so one left off would carry over into the next test.
    void TearDown() override {
        _world.reset();
        BPRailwayTrackProxy::setProxyEnabled(true);
        BPRailwayTrackProxy::setProxyDrawing(true);
    }
    // Hands the set's pieces to the world, which deletes them.
    void place(TrackSet &set) {
        // release() leaves empty pointers in the set, so clearing it deletes nothing. Raw pointers
        // a test kept stay good until the world deletes the piece.
        for (std::unique_ptr<BPRailwayTrack> &piece : set.pieces) _world->addNodeNow(piece.release());
        set.pieces.clear();
    }
    // Applies the queued additions and removals.
    void process() { _world->update(nullptr, 0.0f); }
    // Straight pieces in one line along x between the stops, handed to the world.
    std::vector<BPRailwayTrack *> placeLine(std::vector<float> stops) {
        // Stops {0, 10, 40} give two pieces, 10 and 30 long. They are linked while the set still
        // owns them, so the line is already whole when its pieces enter the world.
        TrackSet set;
        std::vector<BPRailwayTrack *> line;
        for (size_t i = 1; i < stops.size(); i++) {
            line.push_back(set.straight(stops[i - 1], stops[i]));
            // The piece just pushed is line[i - 1], so its neighbour is line[i - 2]: at i = 2, end
            // 1 of line[0] is joined to line[1]. The check is an EXPECT because a gtest ASSERT
            // can't be used in a function that returns a value.
            if (i > 1) {
                EXPECT_TRUE(line[i - 2]->linkTrack(1, line[i - 1]));
            }
        }
        place(set);
        return line;
    }
    // This can differ from isValidProxy: a proxy whose removal is queued is no longer listed here,
    // but stays valid until the queue is applied.
    int liveProxies() {
        std::vector<BPRailwayTrackProxy *> proxies;
        return BPRailwayTrackProxy::getProxies(proxies);
    }

    std::unique_ptr<GLES2World> _world;
};

} // namespace

TEST_F(ProxyWorldTest, AMiddlePieceFindsOrMakesItsLinesOneProxyOnlyWhileProxiesAreOn) {
    // Proxies are off while the pieces are placed, so that the later lookup, and not the placing,
    // has to make the proxy.
    BPRailwayTrackProxy::setProxyEnabled(false);
    std::vector<BPRailwayTrack *> line = placeLine({0, 10, 20, 30});
    BPRailwayTrack *a = line[0], *b = line[1], *c = line[2];
    EXPECT_EQ(BPRailwayTrackProxy::findProxyOfTrack(b, false), nullptr);
    EXPECT_EQ(BPRailwayTrackProxy::getProxyCount(), 0);

    BPRailwayTrackProxy::setProxyEnabled(true);
    BPRailwayTrackProxy *proxy = BPRailwayTrackProxy::findProxyOfTrack(b, false);
    ASSERT_NE(proxy, nullptr);
    EXPECT_EQ(proxy->getProxyFirstTrack(), a);
    EXPECT_EQ(proxy->getProxyLastTrack(), c);
    EXPECT_EQ(BPRailwayTrackProxy::findProxyByFirstTrack(a), proxy);
    EXPECT_EQ(proxy->getParent(), _world->getRootNode());
    // Three pieces of 10 each, though the lookup started from the middle one.
    EXPECT_FLOAT_EQ(proxy->getEndTime(), 30.0f);
    for (BPRailwayTrack *t : {a, c}) {
        EXPECT_EQ(BPRailwayTrackProxy::findProxyOfTrack(t, false), proxy);
    }
    EXPECT_EQ(BPRailwayTrackProxy::getProxyCount(), 1);
    EXPECT_EQ(BPRailwayTrackProxy::findProxyOfTrack(nullptr, false), nullptr);
}

TEST_F(ProxyWorldTest, EachPieceFindsItsOwnLinesProxyAmongManyEvenAfterItsLineGrewAtTheFront) {
    std::vector<std::vector<BPRailwayTrack *>> lines;
    // All five lines lie on the same coordinates, so only the links tell them apart; a lookup
    // going by position would mix them up.
    for (int i = 0; i < 5; i++) lines.push_back(placeLine({0, 10, 20, 30}));
    BPRailwayTrack::rebuildTrackProxies(_world.get(), false);
    ASSERT_EQ(BPRailwayTrackProxy::getProxyCount(), 5);
    for (const std::vector<BPRailwayTrack *> &line : lines) {
        BPRailwayTrackProxy *own = BPRailwayTrackProxy::findProxyByFirstTrack(line[0]);
        ASSERT_NE(own, nullptr);
        for (BPRailwayTrack *t : line) EXPECT_EQ(BPRailwayTrackProxy::findProxyOfTrack(t, false), own);
    }
    // A piece joined before the first one leaves the proxy keyed by a piece
    // that is no longer first; the line still finds it rather than a new one.
    BPRailwayTrackProxy *grown = BPRailwayTrackProxy::findProxyByFirstTrack(lines[0][0]);
    TrackSet set;
    BPRailwayTrack *front = set.straight(-10, 0);
    BPRailwayTrackProxy::setProxyEnabled(false); // placed without a proxy of its own
    place(set);
    BPRailwayTrackProxy::setProxyEnabled(true);
    ASSERT_TRUE(front->linkTrack(1, lines[0][0]));
    // Both ends of the grown line are asked, and the count of 5 shows that neither lookup made
    // another proxy.
    for (BPRailwayTrack *t : {front, lines[0][2]}) EXPECT_EQ(BPRailwayTrackProxy::findProxyOfTrack(t, false), grown);
    EXPECT_EQ(BPRailwayTrackProxy::getProxyCount(), 5);

    // A key handed to a newer proxy stays with it when the older one goes.
    BPRailwayTrackProxy *older = BPRailwayTrackProxy::findProxyByFirstTrack(lines[1][0]);
    // This makes a second proxy for the same first piece. The older one had to be fetched before,
    // since the key answers with the newer one from here on.
    ASSERT_TRUE(BPRailwayTrackProxy::createProxy(_world.get(), lines[1][0], false));
    BPRailwayTrackProxy *newer = BPRailwayTrackProxy::findProxyByFirstTrack(lines[1][0]);
    ASSERT_NE(newer, older);
    _world->deleteNode(older);
    // The proxy is already deleted, without process(), so the check must work from the pointer's
    // value and not follow it.
    EXPECT_FALSE(BPRailwayTrackProxy::isValidProxy(older));
    EXPECT_EQ(BPRailwayTrackProxy::findProxyByFirstTrack(lines[1][0]), newer);
    EXPECT_EQ(BPRailwayTrackProxy::getProxyCount(), 5);
    _world->deleteNode(newer);
    // With both proxies gone the key is empty, and the five lines have four proxies left.
    EXPECT_EQ(BPRailwayTrackProxy::findProxyByFirstTrack(lines[1][0]), nullptr);
    EXPECT_EQ(BPRailwayTrackProxy::getProxyCount(), 4);
}

TEST_F(ProxyWorldTest, ProxyTimesMapToPieceTimesBothWays) {
    std::vector<BPRailwayTrack *> line = placeLine({0, 10, 40});
    BPRailwayTrack *a = line[0], *b = line[1];
    BPRailwayTrackProxy *proxy = BPRailwayTrackProxy::findProxyOfTrack(a, false);
    ASSERT_NE(proxy, nullptr);
    // The pieces are 10 and 30 long, so proxy time runs from 0 to 40, and a time on b is its own
    // time plus the 10 of a.
    ASSERT_FLOAT_EQ(proxy->getPathLength(), 40.0f);
    ASSERT_FLOAT_EQ(proxy->getEndTime(), 40.0f);
    // The proxy follows the pieces where they stand.
    EXPECT_NEAR(proxy->getTimePosition(25.0f).x, 25.0f, 1e-3f);

    // For example, 15 on b is 10 + 15 = 25 on the proxy, and 25 - 10 leads back to 15. The joint
    // at 10 is not in the table, because it belongs to both pieces.
    struct Case {
        BPRailwayTrack *track;
        float trackTime;
        float proxyTime;
    } cases[] = {{a, 0, 0}, {a, 5, 5}, {b, 15, 25}, {b, 30, 40}};
    for (const Case &c : cases) {
        BPRailwayTrackProxy *found = nullptr;
        // -1 is no time on the line, so an output that was never written fails the comparison.
        float t = -1.0f;
        ASSERT_TRUE(BPRailwayTrackProxy::getProxyPosition(c.track, &found, &t, c.trackTime)) << c.proxyTime;
        EXPECT_EQ(found, proxy);
        EXPECT_NEAR(t, c.proxyTime, 1e-4f);
        BPRailwayTrack *track = nullptr;
        float x = -1.0f;
        ASSERT_TRUE(BPRailwayTrackProxy::getTrackAtProxyTime(proxy, &track, &x, c.proxyTime)) << c.proxyTime;
        EXPECT_EQ(track, c.track) << c.proxyTime;
        EXPECT_NEAR(x, c.trackTime, 1e-4f);
    }
    // The track starts as a real piece to show that a failed lookup resets it to null; 41 is just
    // past the end at 40.
    BPRailwayTrack *track = a;
    float x = -1.0f;
    EXPECT_FALSE(BPRailwayTrackProxy::getTrackAtProxyTime(proxy, &track, &x, 41.0f));
    EXPECT_EQ(track, nullptr);
    EXPECT_FALSE(BPRailwayTrackProxy::getTrackAtProxyTime(nullptr, &track, &x, 5.0f));
}

TEST_F(ProxyWorldTest, APieceOrLineOfNoLengthAnswersFalseNeverNaN) {
    TrackSet set;
    // Both ends are at (5, 0, 0), so a mapping that divided by the length would work out 0 / 0.
    set.add(new BPRailwayPathTrack(BPRailwayPathTrack::kKindFree,
                                   BPRailwayTrack::makeStraightPath(V3(5, 0, 0), V3(5, 0, 0))));
    BPRailwayTrack *dot = set.pieces.back().get();
    place(set);
    BPRailwayTrackProxy *proxy = BPRailwayTrackProxy::findProxyOfTrack(dot, false);
    // A line without length still gets its proxy; only the two time mappings refuse it.
    ASSERT_NE(proxy, nullptr);
    float t = -1.0f;
    EXPECT_FALSE(BPRailwayTrackProxy::getProxyPosition(dot, nullptr, &t, 0.0f));
    EXPECT_FALSE(std::isnan(t));
    BPRailwayTrack *track = nullptr;
    float x = -1.0f;
    EXPECT_FALSE(BPRailwayTrackProxy::getTrackAtProxyTime(proxy, &track, &x, 0.0f));
    EXPECT_FALSE(std::isnan(x));
    EXPECT_EQ(track, nullptr);
}

TEST_F(ProxyWorldTest, WithoutProxyDrawingEveryPieceIsExcludedAndTheProxyHidden) {
    // Turned off before the pieces are placed, so the proxy is built with drawing already off.
    BPRailwayTrackProxy::setProxyDrawing(false);
    std::vector<BPRailwayTrack *> line = placeLine({0, 10, 40});
    BPRailwayTrack *a = line[0];
    BPRailwayTrackProxy *proxy = BPRailwayTrackProxy::findProxyOfTrack(a, false);
    ASSERT_NE(proxy, nullptr);
    EXPECT_FALSE(proxy->isVisible());
    // The ranges are in proxy time, one for each piece, and together they cover the line from 0 to
    // 40.
    const std::vector<std::pair<float, float>> expected = {{0.0f, 10.0f}, {10.0f, 40.0f}};
    EXPECT_EQ(proxy->getExcludedRanges(), expected);

    BPRailwayTrackProxy::setProxyDrawing(true);
    // The switch alone is not relied on to change an existing proxy; the rebuild works the ranges
    // out again.
    proxy->rebuildProxy(true);
    EXPECT_TRUE(proxy->getExcludedRanges().empty());
}

TEST_F(ProxyWorldTest, AProxyWhoseFirstPieceIsGoneLeavesAtItsUpdateAndItsSiblingsStillUpdate) {
    TrackSet set;
    // The piece stays with the set and never enters the world, so clearing the set deletes it
    // while the world still holds its proxy.
    BPRailwayPathTrack *a = set.straight(0, 10);
    ASSERT_TRUE(BPRailwayTrackProxy::createProxy(_world.get(), a, false));
    BPRailwayTrackProxy *inWorld = BPRailwayTrackProxy::findProxyByFirstTrack(a);
    ASSERT_NE(inWorld, nullptr);
    // Added after the proxy: if the proxy left the child list in the middle of the update, the
    // loop could miss this node.
    auto *sibling = new UpdateCounter;
    ASSERT_TRUE(_world->addNodeNow(sibling));
    set.pieces.clear();

    // Only the root node is updated, not the world, so the queue is not applied yet and the state
    // in between can be seen.
    _world->getRootNode()->update(nullptr, 0.0f);
    EXPECT_EQ(sibling->updates, 1);
    EXPECT_TRUE(BPRailwayTrackProxy::isValidProxy(inWorld)) << "removal is queued";
    EXPECT_EQ(liveProxies(), 0);
    process();
    EXPECT_FALSE(BPRailwayTrackProxy::isValidProxy(inWorld));
    EXPECT_EQ(BPRailwayTrackProxy::getProxyCount(), 0);

    // Outside a world it deletes itself.
    BPRailwayPathTrack *b = set.straight(0, 10);
    // Never given to a world, so nobody else deletes it; after update() the pointer may only be
    // compared.
    auto *loose = new BPRailwayTrackProxy(b, true);
    set.pieces.clear();
    loose->update(nullptr, 0.0f);
    EXPECT_FALSE(BPRailwayTrackProxy::isValidProxy(loose));
    EXPECT_EQ(BPRailwayTrackProxy::getProxyCount(), 0);
}

TEST_F(ProxyWorldTest, AClosedOvalKeepsOneProxyAlongItsWholeLength) {
    TrackSet set;
    // The ring is still open here and is closed by joinLines below, so the proxy made for the open
    // line has to survive the closing.
    std::vector<BPRailwayTrack *> oval = buildOval(set, false);
    place(set);
    ASSERT_NE(BPRailwayTrackProxy::findProxyByFirstTrack(oval[0]), nullptr);
    ASSERT_TRUE(BPRailwayTrack::joinLines(oval[0], 0, oval[5], 1));
    process();
    const float length = BPRailwayTrack::getLineLength(oval[0]);
    // Adding up the pieces gives the expected end time apart from the proxy; a walk that stopped
    // early or went round twice would miss it.
    float endTimes = 0.0f;
    for (BPRailwayTrack *t : oval) endTimes += t->getEndTime();
    ASSERT_EQ(liveProxies(), 1);
    BPRailwayTrackProxy *proxy = BPRailwayTrackProxy::findProxyByFirstTrack(oval[0]);
    ASSERT_NE(proxy, nullptr);
    EXPECT_NEAR(proxy->getEndTime(), endTimes, 1e-3f);
    EXPECT_NEAR(proxy->getPathLength(), length, 1e-3f);
    for (BPRailwayTrack *t : oval) {
        // A loop has no natural first piece, so a refresh from any of them must return the same
        // proxy and not one starting at that piece.
        EXPECT_EQ(BPRailwayTrackProxy::refreshProxyOfTrack(t, true), proxy);
        process();
        EXPECT_EQ(liveProxies(), 1);
        EXPECT_NEAR(proxy->getEndTime(), endTimes, 1e-3f);
    }

    // Rebuilt the way a loaded layout is, the loop is given a proxy keyed by
    // its piece made first.
    BPRailwayTrack::rebuildTrackProxies(_world.get(), false);
    process();
    ASSERT_EQ(liveProxies(), 1);
    EXPECT_NE(BPRailwayTrackProxy::findProxyByFirstTrack(oval[0]), nullptr);
    BPRailwayTrack::updateTrackProxies(false);
    EXPECT_EQ(liveProxies(), 1);
}

TEST_F(ProxyWorldTest, DeletingAPieceSplitsItsLinesProxy) {
    std::vector<BPRailwayTrack *> line = placeLine({0, 10, 20, 30});
    BPRailwayTrack *a = line[0], *c = line[2];
    ASSERT_NE(BPRailwayTrackProxy::findProxyOfTrack(a, false), nullptr);
    _world->deleteNode(line[1]);
    process();
    // Without the middle piece, 0 to 10 and 20 to 30 remain, each with its own proxy that is 10
    // long instead of 30.
    ASSERT_EQ(liveProxies(), 2);
    BPRailwayTrackProxy *left = BPRailwayTrackProxy::findProxyByFirstTrack(a);
    BPRailwayTrackProxy *right = BPRailwayTrackProxy::findProxyByFirstTrack(c);
    ASSERT_TRUE(left != nullptr && right != nullptr);
    EXPECT_FLOAT_EQ(left->getEndTime(), 10.0f);
    EXPECT_FLOAT_EQ(right->getEndTime(), 10.0f);
}

TEST_F(ProxyWorldTest, ClearingTheWorldLeavesNoProxyBehind) {
    placeLine({0, 10, 20, 30});
    TrackSet set;
    buildOval(set);
    place(set);
    BPRailwayTrack::rebuildTrackProxies(_world.get(), true);
    process();
    // One proxy for the straight line and one for the oval, however many pieces each has.
    ASSERT_EQ(liveProxies(), 2);
    _world->deleteAllNodes();
    // Proxies made for what was left of a line while it went leave at their
    // first update.
    _world->getRootNode()->update(nullptr, 0.0f);
    process();
    _world->getRootNode()->update(nullptr, 0.0f);
    process();
    EXPECT_EQ(BPRailwayTrackProxy::getProxyCount(), 0);
    EXPECT_EQ(BPRailwayTrack::getTrackCount(), 0);
}
