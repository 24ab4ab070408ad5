/*
 * Builds a track node whose piece type is set to ePieceGuardrail.
 */
#include "game/GameAppGuardrailTrackNode.h"

GameAppGuardrailTrackNode::GameAppGuardrailTrackNode(int32_t tag, CGLESGeometryPath *path)
    : GameAppTrackNode(tag, path, ePieceGuardrail) {}

GameAppGuardrailTrackNode::~GameAppGuardrailTrackNode() = default;
