// Independent looks at two pieces' rails, for the tests that move, turn and
// copy pieces: how near their centre lines come, the width of a bed, and
// whether two pieces lay the same path.
#pragma once

#include "game/facade/GameAppIF.h"
#include "game/track/GameAppTrackNode.h"
#include "geometry/CGLESGeometryPath.h"
#include "railway/BPRailwayTrack.h"

#include <gtest/gtest.h>

#include <cmath>

namespace railsaparttest {

// How near the rails of two pieces come over the ground, centre line to
// centre line, and how far apart in height they are there.
struct Closest {
    float across = 1e9f;
    float height = 0.0f;
};

inline Closest closestRails(const BPRailwayTrack *a, const BPRailwayTrack *b) {
    GameAppIF::WorldLock lock;
    Closest closest;
    constexpr int kSteps = 200;
    for (int i = 0; i <= kSteps; i++) {
        const GLKVector3 p = a->getWorldTimePosition(a->getEndTime() * (float)i / (float)kSteps);
        for (int k = 0; k <= kSteps; k++) {
            const GLKVector3 q = b->getWorldTimePosition(b->getEndTime() * (float)k / (float)kSteps);
            const float d = std::hypot(p.x - q.x, p.z - q.z);
            if (d < closest.across) closest = {d, std::fabs(p.y - q.y)};
        }
    }
    return closest;
}

// The width of the bed under the rails: two beds closer than this overlap.
inline float bedWidth() {
    BPRailwayPartParam part;
    BPRailwayTrack::makePartDefaults(part);
    return part.width;
}

inline void expectNear(GLKVector3 a, GLKVector3 b, const char *what) {
    EXPECT_NEAR(a.x, b.x, 1e-4) << what;
    EXPECT_NEAR(a.y, b.y, 1e-4) << what;
    EXPECT_NEAR(a.z, b.z, 1e-4) << what;
}

// Two pieces, each with a path of its own, of one class, as long, and
// through the same points along it (in the piece's own frame).
inline void expectSamePath(GameAppTrackNode *a, GameAppTrackNode *b) {
    ASSERT_NE(nullptr, a->getPath());
    ASSERT_NE(nullptr, b->getPath());
    EXPECT_NE(a->getPath(), b->getPath());
    EXPECT_STREQ(a->getPath()->getClassName(), b->getPath()->getClassName());
    const float T = a->getPath()->getEndTime();
    EXPECT_NEAR(T, b->getPath()->getEndTime(), 1e-4);
    for (float f : {0.0f, 0.5f, 1.0f}) {
        expectNear(a->getPath()->getTimePosition(f * T), b->getPath()->getTimePosition(f * T), "path point");
    }
}

} // namespace railsaparttest
