/*
 * Swings parallel lanes sideways along a piece: a lane's offset from the centre line is its
 * standing offset plus a shift that follows a slope curve over the path's time. getCrossShift
 * gives the swing in lane widths, getLaneOffsetAt turns it into units, and getLanePosition lays it
 * along the path's binormal. createStructures samples those positions into one spline for each
 * lane, while getSegmentOffset works out the same swing for a segment from its kind.
 */
#include "game/track/GameAppCrossTrackNode.h"

#include "geometry/CGLESGeometryPath.h"
#include "geometry/CGLESSplinePath.h"
#include "railway/BPRailwayPathPipe.h"

#include <vector>

GameAppCrossTrackNode::GameAppCrossTrackNode(int32_t tag, CGLESGeometryPath *path)
    : GameAppTrackNode(tag, path, ePieceCross) {}

GameAppCrossTrackNode::~GameAppCrossTrackNode() { deleteStructures(); }

float GameAppCrossTrackNode::getCrossShift(int lane, float time) const {
    CGLESGeometryPath *path = getPath();
    if (path == nullptr) return 0.0f;
    const float end = path->getEndTime();
    // Written as a negation so that an end time that is not a number is refused too, before the
    // division below.
    if (!(end > 0.0f)) return 0.0f;
    const float s = CGLESGeometryPath::calcSlopeCurve(time / end);
    return lane % 2 == 0 ? s : -s;
}

float GameAppCrossTrackNode::getLaneOffsetAt(int lane, float time) const {
    const float shift = getCrossShift(lane, time);
    const float offset = BPRailwayPathPipe::getLaneOffset(lane);
    return shift == 0.0f ? offset : offset + shift * BPRailwayPathPipe::getLaneWidth();
}

GLKVector3 GameAppCrossTrackNode::getLanePosition(int lane, float time) {
    CGLESGeometryPath *path = getPath();
    if (path == nullptr) return GLKVector3Make(0.0f, 0.0f, 0.0f);
    return GLKVector3Add(path->getTimePosition(time),
                         GLKVector3MultiplyScalar(path->getTimeBinormal(time), getLaneOffsetAt(lane, time)));
}

bool GameAppCrossTrackNode::getSegment(int index, BPPathPipeParam &out) const {
    if (!GameAppTrackNode::getSegment(index, out)) return false;
    CGLESGeometryPath *path = getPath();
    if (path != nullptr && path->getEndTime() > 0.0f) {
        out.texture_scale[0] = path->getEndTime();
        out.texture_scale[1] = 1.0f;
    }
    return true;
}

GLKVector3 GameAppCrossTrackNode::getSegmentOffset(int kind, float time) const {
    CGLESGeometryPath *path = getPath();
    // Kinds 1 to 899 swing, the odd ones to the side of the even lanes; kind 900, the guard
    // rails', stays put.
    if (path == nullptr || kind < 1 || kind > 899) return GLKVector3Make(0.0f, 0.0f, 0.0f);
    const float end = path->getEndTime();
    if (!(end > 0.0f)) return GLKVector3Make(0.0f, 0.0f, 0.0f);
    float amount = BPRailwayPathPipe::getLaneWidth() * CGLESGeometryPath::calcSlopeCurve(time / end);
    if (kind % 2 == 0) amount = -amount;
    return GLKVector3MultiplyScalar(path->getTimeBinormal(time), amount);
}

void GameAppCrossTrackNode::createStructures() {
    if (!_structures.empty()) return;
    CGLESGeometryPath *path = getPath();
    if (path == nullptr) return;
    BPRailwayParam param;
    BPRailwayPathPipe::getParameters(param);
    const float end = path->getEndTime();
    for (int lane = 0; lane < param.lane_count; lane++) {
        std::vector<GLKVector3> samples;
        // The loop stops short of the end, which is added by itself: an end time of 2.5 is sampled
        // at 0, 1, 2 and 2.5.
        for (float t = 0.0f; t < end; t += 1.0f) samples.push_back(getLanePosition(lane, t));
        samples.push_back(getLanePosition(lane, end));
        _structures.emplace_back(new CGLESSplinePath(samples, 1.0f));
    }
}
