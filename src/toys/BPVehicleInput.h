// A pedal or steering input of a toy vehicle as the vehicle keeps it: when it
// was pressed and released (media clock seconds) and its state (0 idle,
// 1 pressed, 2 released).
#pragma once

#include "core/CMisc.h"

#include <cstdint>

struct BPVehicleInput {
    double pressTime = 0.0;
    double releaseTime = 0.0;
    int32_t state = 0;

    // Takes the state and stamps its time: a press or release repeated is
    // ignored, idle clears both times.
    void setState(int32_t newState) {
        if (newState != 0 && newState == state) {
            return;
        }
        if (newState == 1) {
            pressTime = CMisc::GetMediaTime();
            releaseTime = 0.0;
        } else if (newState == 2) {
            pressTime = 0.0;
            releaseTime = CMisc::GetMediaTime();
        } else {
            pressTime = 0.0;
            releaseTime = 0.0;
        }
        state = newState;
    }
};
