/*
 * Defines the structure node's destructor out of line; its body is defaulted.
 */
#include "game/GameAppStructureNode.h"

GameAppStructureNode::~GameAppStructureNode() = default;
