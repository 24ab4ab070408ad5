// The older terrain of the game: a railway terrain read from layouts of the
// older header.
#pragma once

#include "railway/BPRailwayTerrain.h"

class GameAppTerrainNode : public BPRailwayTerrain {
public:
    using BPRailwayTerrain::BPRailwayTerrain;
    ~GameAppTerrainNode() override;

    const char *getClassName() const override { return "GameAppTerrainNode"; }
};
