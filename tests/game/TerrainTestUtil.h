// Height images for the terrain tests, written as PNG files, and how a
// piece lies over the ground.
#pragma once

#include "game/GameFacadeFixture.h"

#include "core/PngImageUtil.h"
#include "game/terrain/GameAppTerrainNode.h"
#include "game/terrain/GameAppVTFTerrainNode.h"
#include "railway/BPRailwayTrack.h"
#include "support/ScratchFolder.h"

#include <algorithm>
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

} // namespace terraintest
