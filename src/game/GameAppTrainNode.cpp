#include "game/GameAppTrainNode.h"

GameAppTrainNode::~GameAppTrainNode() = default;
