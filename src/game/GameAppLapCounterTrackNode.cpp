/*
 * Counts the laps of each train at a track piece and keeps a list of the live counters. The
 * constructor and destructor keep that list current, which lets the static functions find the
 * first counter or reset them all. A train's first countLap starts its entry and later ones add a
 * lap. Trains are raw pointer keys, so each is checked with isValidTrain before its entry is used.
 */
#include "game/GameAppLapCounterTrackNode.h"

#include "game/GameAppResourseManager.h"
#include "platform/Platform.h"
#include "railway/BPRailwayTrain.h"
#include "scene/GLES2NodeTexture.h"

#include <string>
#include <vector>

namespace {

// Live counters in creation order.
std::vector<GameAppLapCounterTrackNode *> &lapCounterRegistry() {
    // Built on first use, so it exists before the first counter registers.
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

GameAppLapCounterTrackNode::~GameAppLapCounterTrackNode() {
    std::vector<GameAppLapCounterTrackNode *> &counters = lapCounterRegistry();
    for (auto it = counters.begin(); it != counters.end(); ++it) {
        if (*it == this) {
            // Erasing keeps the others in order, so the front stays the oldest live counter; it
            // also invalidates the iterator, hence the break.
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
            // erase returns the next entry, as the erased iterator can't be advanced.
            it = _laps.erase(it);
        } else {
            ++it;
        }
    }
    // One time is taken for all entries. They are kept, so the next countLap makes 1 lap instead
    // of starting anew.
    const double now = Platform::MediaTime();
    for (auto &entry : _laps) {
        entry.second.laps = 0;
        entry.second.startTime = now;
    }
}

void GameAppLapCounterTrackNode::removeTrain(BPRailwayTrain *train) {
    // The entry of a train that fails the check stays until resetLapCounts drops it.
    if (BPRailwayTrain::isValidTrain(train)) _laps.erase(train);
}

void GameAppLapCounterTrackNode::countLap(BPRailwayTrain *train) {
    if (!BPRailwayTrain::isValidTrain(train)) return;
    auto found = _laps.find(train);
    if (found == _laps.end()) {
        Entry entry;
        // The first pass only starts the clock.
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
    // This is the time of the first pass or the last reset, as countLap does not move it on later
    // laps; -1 means no entry.
    return found != _laps.end() ? (float)found->second.startTime : -1.0f;
}
