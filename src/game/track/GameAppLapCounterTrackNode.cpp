#include "game/track/GameAppLapCounterTrackNode.h"

#include "game/base/GameAppResourseManager.h"
#include "platform/Platform.h"
#include "railway/BPRailwayPathPipe.h"
#include "railway/BPRailwayTrain.h"
#include "scene/GLES2NodeTexture.h"

#include <string>
#include <vector>

namespace {

// The face's own segment kind, kept apart from the rails' and lanes'.
constexpr int32_t kFaceKind = 910;
// The face lies this thin on the ties' tops.
constexpr float kFaceThickness = 0.05f;

// Live counters in creation order.
std::vector<GameAppLapCounterTrackNode *> &lapCounterRegistry() {
    static std::vector<GameAppLapCounterTrackNode *> counters;
    return counters;
}

} // namespace

GameAppLapCounterTrackNode::GameAppLapCounterTrackNode(int32_t tag, CGLESGeometryPath *path)
    : GameAppTrackNode(tag, path, ePieceLapCounter) {
    std::string texture;
    GameAppResourseManager::getModelTextureFilePath(0, "lapCounter_00.png", texture);
    setNodeTexture(new GLES2NodeTexture(std::vector<std::string>{texture}, std::vector<std::string>(), 1));
    lapCounterRegistry().push_back(this);
}

void GameAppLapCounterTrackNode::setupOnGLThread() {
    bool present = false;
    for (const BPPathPipeParam &segment : _segments) present = present || segment.kind == kFaceKind;
    if (!present) {
        BPRailwayParam param;
        BPRailwayPathPipe::getParameters(param);
        // Between the rails' inner sides, on the ties (a tie's top lies half
        // a rail below the rails' centre line).
        const float width = param.track_width - param.rail_size;
        BPPathPipeParam face;
        face.kind = kFaceKind;
        face.outline_count = 4;
        face.width = width;
        face.height = kFaceThickness;
        face.offset_x = 0.0f;
        face.offset_y = param.rail_offset - 0.5f * param.rail_size + 0.5f * kFaceThickness;
        face.hidden = 0;
        face.collides = 0;
        face.textured = 1;
        // One whole picture, square, for each stretch of its width along
        // the piece.
        face.texture_repeat[0] = width;
        face.texture_repeat[1] = width;
        // Upright for an eye on the piece's right-hand side looking across
        // it (the overview looks at a new piece so): the sweep counts across
        // from the other side.
        face.texture_scale[1] = -1.0f;
        _segments.push_back(face);
    }
    GameAppTrackNode::setupOnGLThread();
}

GameAppLapCounterTrackNode::~GameAppLapCounterTrackNode() {
    std::vector<GameAppLapCounterTrackNode *> &counters = lapCounterRegistry();
    for (auto it = counters.begin(); it != counters.end(); ++it) {
        if (*it == this) {
            counters.erase(it);
            break;
        }
    }
}

GameAppLapCounterTrackNode *GameAppLapCounterTrackNode::getFirstLapCounter() {
    return lapCounterRegistry().empty() ? nullptr : lapCounterRegistry().front();
}

void GameAppLapCounterTrackNode::resetAllLapCounters() {
    for (GameAppLapCounterTrackNode *counter : lapCounterRegistry()) counter->resetLapCounts();
}

void GameAppLapCounterTrackNode::resetLapCounts() {
    if (_laps.empty()) return;
    for (auto it = _laps.begin(); it != _laps.end();) {
        if (!BPRailwayTrain::isValidTrain(it->first)) {
            it = _laps.erase(it);
        } else {
            ++it;
        }
    }
    const double now = Platform::MediaTime();
    for (auto &entry : _laps) {
        entry.second.laps = 0;
        entry.second.startTime = now;
    }
}

void GameAppLapCounterTrackNode::removeTrain(BPRailwayTrain *train) {
    if (BPRailwayTrain::isValidTrain(train)) _laps.erase(train);
}

void GameAppLapCounterTrackNode::countLap(BPRailwayTrain *train) {
    if (!BPRailwayTrain::isValidTrain(train)) return;
    auto found = _laps.find(train);
    if (found == _laps.end()) {
        Entry entry;
        entry.startTime = Platform::MediaTime();
        _laps[train] = entry;
    } else {
        found->second.laps++;
    }
}

int GameAppLapCounterTrackNode::getLapCount(BPRailwayTrain *train) const {
    if (!BPRailwayTrain::isValidTrain(train)) return 0;
    auto found = _laps.find(train);
    return found != _laps.end() ? found->second.laps : 0;
}

float GameAppLapCounterTrackNode::getLapStartTime(BPRailwayTrain *train) const {
    if (!BPRailwayTrain::isValidTrain(train)) return -1.0f;
    auto found = _laps.find(train);
    return found != _laps.end() ? (float)found->second.startTime : -1.0f;
}
