/*
 * Links a train car to the track pieces it passes and looks after the game's current train. A car
 * creates an iterator that carries the car as user data; when that iterator enters a piece, the
 * car counts a lap if the piece is a counter and then passes the event on to the iterator. The
 * static functions walk the shared train list and skip cars that stand on no track.
 */
#include "game/GameAppTrainNode.h"

#include "game/GameApp2DView.h"
#include "game/GameAppIF.h"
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
    // The base class has handled every iterator by now; what follows is for the one this car
    // itself runs on.
    if (iterator == nullptr || iterator != findIterator()) return;
    GameAppTrackNode *piece = dynamic_cast<GameAppTrackNode *>(track);
    if (piece == nullptr) return;
    if (auto *counter = dynamic_cast<GameAppLapCounterTrackNode *>(piece)) {
        counter->countLap(this);
        if (GameApp2DView *view = GameApp2DView::GetView(GameApp2DView::kTagGameInfo)) view->passLapCounter(this);
    }
    if (auto *own = dynamic_cast<GameAppTrackIterator *>(iterator)) own->onEnterTrack(this, piece);
}

namespace {
// The current train; every caller holds the facade's world lock.
GameAppTrainNode *gCurrentTrain = nullptr;

bool isOnTrack(const BPRailwayTrain *train) { return train != nullptr && train->getCurrentTrack() != nullptr; }
} // namespace

bool GameAppTrainNode::collectConsists(std::vector<GameAppTrainNode *> &out) {
    out.clear();
    for (BPRailwayTrain *entry : BPRailwayTrain::getTrainList()) {
        auto *car = dynamic_cast<GameAppTrainNode *>(entry);
        if (car == nullptr || !isOnTrack(car)) continue;
        bool coupled = false;
        for (GameAppTrainNode *listed : out) {
            // One car stands for its whole consist: with A and B coupled and C alone, the list
            // ends as A and C.
            if (BPRailwayTrain::isCoupledWith(listed, car)) {
                coupled = true;
                break;
            }
        }
        if (!coupled) out.push_back(car);
    }
    return !out.empty();
}

GameAppTrainNode *GameAppTrainNode::getCurrentTrain() {
    // The stored pointer is checked against the living trains before it is handed out; a stale one
    // is dropped and the first consist's car is stored instead.
    if (gCurrentTrain != nullptr && BPRailwayTrain::isValidTrain(gCurrentTrain)) return gCurrentTrain;
    gCurrentTrain = nullptr;
    std::vector<GameAppTrainNode *> consists;
    if (collectConsists(consists)) gCurrentTrain = consists.front();
    return gCurrentTrain;
}

void GameAppTrainNode::setAllTrainsRunning(bool run) {
    for (BPRailwayTrain *entry : BPRailwayTrain::getTrainList()) {
        auto *car = dynamic_cast<GameAppTrainNode *>(entry);
        // Coupled cars that another car drives are skipped here.
        if (car == nullptr || car->getDrivingCar() != car || !isOnTrack(car)) continue;
        if (run) {
            BPRailwayTrain::driveAllForward();
        } else {
            BPRailwayTrain::stopAll();
        }
    }
}

void GameAppTrainNode::startAllTrainsAfterCountdown() {
    setAllTrainsRunning(true);
    GameAppIF::appSetFollowCamera(false);
}
