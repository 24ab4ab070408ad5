// A train car of the game: a railway train with the game's car data.
#pragma once

#include "railway/BPRailwayTrain.h"

class GameAppTrainNode : public BPRailwayTrain {
public:
    using BPRailwayTrain::BPRailwayTrain;
    ~GameAppTrainNode() override;

    const char *getClassName() const override { return "GameAppTrainNode"; }
};
