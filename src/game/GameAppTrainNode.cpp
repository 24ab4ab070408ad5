#include "game/GameAppTrainNode.h"

#include "game/GameAppLapCounterTrackNode.h"
#include "game/GameAppTrackIterator.h"

#include "railway/BPRailwayPathPipe.h"

GameAppTrainNode::~GameAppTrainNode() = default;

void GameAppTrainNode::setLaneIndex(int lane) {
    BPRailwayParam param;
    BPRailwayPathPipe::getParameters(param);
    if (lane >= 0 && lane < param.lane_count) _laneIndex = lane;
}

BPPathPipeIterator *GameAppTrainNode::createIterator() {
    GameAppTrackIterator *iterator = new GameAppTrackIterator();
    iterator->setUserData(this);
    return iterator;
}

void GameAppTrainNode::onTrackEntered(BPPathPipeIterator *iterator, BPRailwayTrack *track) {
    BPRailwayTrain::onTrackEntered(iterator, track);
    if (iterator == nullptr || iterator != findIterator()) return;
    GameAppTrackNode *piece = dynamic_cast<GameAppTrackNode *>(track);
    if (piece == nullptr) return;
    if (auto *counter = dynamic_cast<GameAppLapCounterTrackNode *>(piece)) counter->countLap(this);
    if (auto *own = dynamic_cast<GameAppTrackIterator *>(iterator)) own->onEnterTrack(this, piece);
}
