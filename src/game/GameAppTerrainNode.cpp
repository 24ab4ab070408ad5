/*
 * Defines the older terrain's destructor out of line; its body is defaulted.
 */
#include "game/GameAppTerrainNode.h"

GameAppTerrainNode::~GameAppTerrainNode() = default;
