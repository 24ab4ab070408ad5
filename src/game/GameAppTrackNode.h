// A track piece of the game: a railway path track with the game's piece data.
#pragma once

#include "railway/BPRailwayPathTrack.h"

class GameAppTrackNode : public BPRailwayPathTrack {
public:
    using BPRailwayPathTrack::BPRailwayPathTrack;
    ~GameAppTrackNode() override;

    const char *getClassName() const override { return "GameAppTrackNode"; }

    // The first call sets the rail parameter type to 0; later calls do nothing.
    static void InitializeClass();
};
