// The guard-rail piece: a curve drawn with guard rails beside the track.
#pragma once

#include "game/GameAppTrackNode.h"

class GameAppGuardrailTrackNode : public GameAppTrackNode {
public:
    GameAppGuardrailTrackNode(int32_t tag, CGLESGeometryPath *path);
    ~GameAppGuardrailTrackNode() override;

    const char *getClassName() const override { return "GameAppGuardrailTrackNode"; }
    bool isDrawnWithoutProxy() const override { return true; }
};
