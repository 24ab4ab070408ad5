/*
 * Adds lanes to the base iterator: a lane index is turned into a position, tangent or rotation on
 * the current piece, with a plain fallback when the pipe is not a game track piece. A crossing
 * does not move the train at once. onEnterTrack stores the lane step as it meets the crossing and
 * applies it on the next entry, so it has to be called once per piece entered, in order.
 */
#include "game/track/GameAppTrackIterator.h"

#include "game/track/GameAppCrossTrackNode.h"
#include "game/track/GameAppTrackNode.h"
#include "game/trains/GameAppTrainNode.h"

#include "railway/BPRailwayPathPipe.h"

GameAppTrackIterator::GameAppTrackIterator() = default;

GameAppTrackIterator::~GameAppTrackIterator() = default;

void GameAppTrackIterator::onEnterTrack(GameAppTrainNode *train, GameAppTrackNode *piece) {
    if (train == nullptr || piece == nullptr) return;
    BPRailwayParam param;
    BPRailwayPathPipe::getParameters(param);
    const int n = param.lane_count;
    int lane = train->getLaneIndex();
    // The step left by the piece before is applied first, so the choice below starts from the new
    // lane.
    if (_pending_lane_change != 0) {
        lane += _pending_lane_change;
        train->setLaneIndex(lane);
    }
    _pending_lane_change = 0;
    // Lanes swap in pairs: of three lanes, 0 goes to 1 and 1 to 0, while 2 has no partner and
    // stays.
    if (dynamic_cast<GameAppCrossTrackNode *>(piece) != nullptr && n > 1) {
        if (lane < n - 1 && lane % 2 == 0) {
            _pending_lane_change = 1;
        } else if (lane > 0 && lane % 2 == 1) {
            _pending_lane_change = -1;
        }
    }
}

GLKVector3 GameAppTrackIterator::getLanePosition(int lane) const {
    GameAppTrackNode *piece = dynamic_cast<GameAppTrackNode *>(getPathPipe());
    if (piece == nullptr) return getPosition();
    return piece->getLanePosition(lane, getTime());
}

GLKVector3 GameAppTrackIterator::getLaneWorldPosition(int lane) const {
    GameAppTrackNode *piece = dynamic_cast<GameAppTrackNode *>(getPathPipe());
    if (piece == nullptr) return getPosition();
    const GLKVector3 p = getLanePosition(lane);
    return GLKVector3Add(piece->getPosition(), GLKQuaternionRotateVector3(piece->getRotation(), p));
}

GLKVector3 GameAppTrackIterator::getLaneTangent(int lane) const {
    GameAppTrackNode *piece = dynamic_cast<GameAppTrackNode *>(getPathPipe());
    if (piece == nullptr) return getTangent();
    return piece->getLaneTangent(lane, getTime());
}

GLKQuaternion GameAppTrackIterator::getLaneRotation(int lane) const {
    GameAppTrackNode *piece = dynamic_cast<GameAppTrackNode *>(getPathPipe());
    if (piece == nullptr) return GLKQuaternionIdentity;
    return piece->getLaneQuaternion(lane, getTime());
}
