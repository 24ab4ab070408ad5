// The guard-rail piece: a curve drawn with guard rails beside the track.
#pragma once

#include "game/track/GameAppTrackNode.h"

#include <memory>

class GLES2NodeTexture;

class GameAppGuardrailTrackNode : public GameAppTrackNode {
public:
    // The segment kind of the two guard rails.
    static constexpr int kGuardrailKind = 900;

    GameAppGuardrailTrackNode(int32_t tag, CGLESGeometryPath *path);
    ~GameAppGuardrailTrackNode() override;

    const char *getClassName() const override { return "GameAppGuardrailTrackNode"; }
    // Drawn by itself also where the line's proxy draws the rails.
    bool isDrawnWithoutProxy() const override { return true; }
    // Adds the two guard rails (hidden, not colliding) before the piece is built.
    void setupOnGLThread() override;
    // The railway piece, its guard rails with their own texture, the bridge.
    void drawGL(GLES2Renderer *renderer, GLKMatrix4 parentMatrix) override;

    // While the guard rails are drawn, their texture stands in for the node's.
    GLES2NodeTexture *getNodeTexture() const override;
    void bindTextures() override;
    void unbindTextures() override;

private:
    // Made once with the piece's set-up, kept until the piece goes.
    std::unique_ptr<GLES2NodeTexture> _guardrail_texture;
    bool _drawing_guardrails = false;
};
