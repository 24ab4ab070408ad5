// Height images for the terrain tests, written as PNG files, and how a
// piece lies over the ground.
#pragma once

#include "game/GameFacadeFixture.h"

#include "core/PngImageUtil.h"
#include "game/terrain/GameAppTerrainNode.h"
#include "game/terrain/GameAppVTFTerrainNode.h"
#include "game/track/GameAppTrackNode.h"
#include "railway/BPRailwayTrack.h"
#include "support/ScratchFolder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace terraintest {

// An RGB PNG of n x n pixels whose channel 0 is value(column, row), rows
// from the top of the picture.
inline std::string writeHeightPng(const ScratchFolder &folder, const char *name, int n,
                                  const std::function<int(int, int)> &value) {
    std::vector<unsigned char> pixels((size_t)n * n * 3);
    for (int row = 0; row < n; row++) {
        for (int column = 0; column < n; column++) {
            unsigned char v = (unsigned char)value(column, row);
            unsigned char *p = &pixels[((size_t)row * n + column) * 3];
            p[0] = p[1] = p[2] = v;
        }
    }
    std::string path = folder / name;
    PngImageUtil::WritePngFile(path.c_str(), pixels.data(), n, n, 3);
    return path;
}

// The facade's world drawn, its terrain the flat ground of a new layout for
// each test. The world lives on with the process: after each test its
// terrain goes back to the flat ground and default layers of a new one.
class VtfTerrainFacadeTest : public gamefacadetest::GameFacadeTest {
protected:
    void SetUp() override {
        gamefacadetest::GameFacadeTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        startRenderer();
        ASSERT_NE(terrain(), nullptr);
        ASSERT_TRUE(terrain()->isSetUp());
        terrain()->clearHeight(true, false);
    }

    void TearDown() override {
        if (GameAppVTFTerrainNode *t = terrain()) {
            t->clearHeight(true, false);
            t->setDefaultLayerTextures();
            t->clearEditQueue();
        }
        gamefacadetest::GameFacadeTest::TearDown();
    }

    static GameAppVTFTerrainNode *terrain() {
        return dynamic_cast<GameAppVTFTerrainNode *>(world()->getTerrainNode());
    }
};

// The lowest the bed of a piece (a bed's height under its rails' line)
// comes over the ground drawn under the middle of the track, at 65 points
// along it (below 0: under the ground).
inline float lowestBedOverGround(const BPRailwayTrack *piece, const GameAppVTFTerrainNode *terrain) {
    GameAppIF::WorldLock lock;
    float lowest = 1e9f;
    for (int i = 0; i <= 64; i++) {
        const GLKVector3 p = piece->getWorldTimePosition(piece->getEndTime() * (float)i / 64.0f);
        lowest = std::min(lowest, p.y - BPRailwayTrack::getMinimumHeight() - terrain->getDrawnHeightAt(p.x, p.z, 0.0f));
    }
    return lowest;
}

// Where a piece lies: its way in world space at its two ends, its quarters
// and its middle.
using PieceLay = std::array<GLKVector3, 5>;

inline PieceLay layOfPiece(const BPRailwayTrack *piece) {
    GameAppIF::WorldLock lock;
    PieceLay lay{};
    for (size_t i = 0; i < lay.size(); i++) {
        lay[i] = piece->getWorldTimePosition(0.25f * (float)i * piece->getEndTime());
    }
    return lay;
}

// The piece carried as a drag of it carries it (wherever it lies, in view
// or not), its middle put down over `to`, 2 units a step.
inline void dragPieceOnto(GameAppTrackNode *piece, GLKVector3 to) {
    const GLKVector3 grip = layOfPiece(piece)[2];
    const GLKVector3 put = GLKVector3Make(to.x, grip.y, to.z);
    const int steps = std::max(1, (int)std::ceil(std::hypot(put.x - grip.x, put.z - grip.z) / 2.0f));
    GLKVector3 from = grip;
    {
        GameAppIF::WorldLock lock;
        piece->dragBegin(nullptr, from);
    }
    for (int k = 1; k <= steps; k++) {
        const GLKVector3 at = GLKVector3Lerp(grip, put, (float)k / (float)steps);
        GameAppIF::WorldLock lock;
        piece->dragMove(nullptr, from, at);
        from = at;
    }
    GameAppIF::WorldLock lock;
    piece->dragEnd(nullptr, from);
}

// The Track tab's pieces: a name, and the piece type its button adds.
struct TrackTabPiece {
    const char *name;
    int type;
};
inline constexpr TrackTabPiece kTrackTabPieces[] = {
    {"straight", 0},          {"quarter curve", 1},     {"loop", 2},
    {"twist", 3},             {"spline", 4},            {"S curve", 5},
    {"short S curve", 6},     {"lap counter", 7},       {"crossing", 8},
    {"guard rail", 9},        {"curve of 60", 10},      {"curve of 45", 11},
    {"curve of 30", 12},      {"circle arc of 90", 13}, {"circle arc of 60", 14},
    {"circle arc of 45", 15}, {"circle arc of 30", 16}};

} // namespace terraintest
