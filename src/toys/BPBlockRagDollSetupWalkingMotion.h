// The walking cycle: the hips swing the legs 15 degrees forward and back in
// opposition over one period (two half-period phases), the knees held at 1
// degree.
#pragma once

#include "toys/BPBlockRagDollSetupMotion.h"

class BPBlockRagDollSetupWalkingMotion : public BPBlockRagDollSetupMotion {
public:
    explicit BPBlockRagDollSetupWalkingMotion(float period) : BPBlockRagDollSetupMotion(period) {}
    ~BPBlockRagDollSetupWalkingMotion() override = default;

    void operator()(BPBlockRagDollMotionAnimation *animation, BPBlockRagDoll *doll) override;
};
