/*
 * Sets the shared rail parameter type once, even when several threads call together.
 */
#include "game/GameAppTrackNode.h"

#include "railway/BPRailwayPathPipe.h"

#include <mutex>

GameAppTrackNode::~GameAppTrackNode() = default;

void GameAppTrackNode::InitializeClass() {
    static std::once_flag once;
    std::call_once(once, [] { BPRailwayPathPipe::setParameterType(0); });
}
