// The other forms of the game controls: queued with a delay or from a record,
// run at once inside the world lock or inside the caller's, queued or run by
// the code, and run at once handing back the record's text or value.
#include "game/facade/GameAppIFInternal.h"

#include <cmath>

namespace GameAppIF {

bool appSetGameControlWithDelay(GameAppGameControl code, float value, double delay) {
    return queueGameControlValue(code, value, 0.0f, delay);
}

bool queueGameControl(GameAppGameControl code, const GameAppIFGameControlRecord *record, const float *value2,
                      double delay) {
    // The second value given wins over the record's own, as in the run-at-once form.
    const float second = value2 != nullptr ? *value2 : (record != nullptr ? record->value2 : 0.0f);
    return queueGameControlValue(code, record != nullptr ? record->value : 0.0f, second, delay);
}

bool appGameControlNow(GameAppGameControl code, float value) { return appGameControlNow2(code, value, 0.0f); }

bool appGameControlNow2(GameAppGameControl code, float value, float value2) {
    if (fromWindow() && !isGameControlQuery(code)) {
        // Queued for the next frame: the codes that run at once answer false
        // whatever they do.
        return queueGameControlValue(code, value, value2, 0.0) && isQueuedGameControl(code);
    }
    WorldLock lock;
    return runGameControlValue(code, value, value2);
}

bool appGameControlRecordNow(GameAppGameControl code, GameAppIFGameControlRecord *record, const float *value2) {
    if (fromWindow() && !isGameControlQuery(code)) {
        GameAppIFGameControlRecord none;
        if (record != nullptr && value2 != nullptr) {
            record->value2 = *value2;
        }
        return queueGameControl(code, record != nullptr ? record : &none, value2, 0.0) && isQueuedGameControl(code);
    }
    // The negative codes hand their answer back in the record: they read the
    // scene under the world lock, from any thread.
    WorldLock lock;
    if (record != nullptr && value2 != nullptr) {
        record->value2 = *value2;
    }
    return appGameControlCommand(code, record);
}

bool appGameControlUnlocked(GameAppGameControl code, float value) { return runGameControlValue(code, value, 0.0f); }

bool appGameControlQueued(GameAppGameControl code, float value, float value2) {
    if (isQueuedGameControl(code)) {
        return queueGameControlValue(code, value, value2, 0.0);
    }
    return appGameControlNow2(code, value, value2);
}

bool appGameControlText(GameAppGameControl code, std::string &out) {
    GameAppIFGameControlRecord record;
    if (!appGameControlRecordNow(code, &record, nullptr)) {
        return false;
    }
    out = record.text;
    return true;
}

int appGameControlInt(GameAppGameControl code, int defaultValue) {
    GameAppIFGameControlRecord record;
    if (!appGameControlRecordNow(code, &record, nullptr) || !std::isfinite(record.value)) {
        return defaultValue;
    }
    return (int)record.value;
}

} // namespace GameAppIF
