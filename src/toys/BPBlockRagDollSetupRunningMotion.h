// The running cycle: no commands yet, only its trace line.
#pragma once

#include "toys/BPBlockRagDollSetupMotion.h"

class BPBlockRagDollSetupRunningMotion : public BPBlockRagDollSetupMotion {
public:
    explicit BPBlockRagDollSetupRunningMotion(float period) : BPBlockRagDollSetupMotion(period) {}
    ~BPBlockRagDollSetupRunningMotion() override = default;

    void operator()(BPBlockRagDollMotionAnimation *animation, BPBlockRagDoll *doll) override;
};
