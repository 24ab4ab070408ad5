// One cycle of a rag-doll motion: a function object that sends a cycle of
// joint commands to a doll through a motion animation. The base sends
// nothing and only writes its trace line.
#pragma once

class BPBlockRagDoll;
class BPBlockRagDollMotionAnimation;

class BPBlockRagDollSetupMotion {
public:
    explicit BPBlockRagDollSetupMotion(float period) : _period(period) {}
    virtual ~BPBlockRagDollSetupMotion() = default;

    virtual void operator()(BPBlockRagDollMotionAnimation *animation, BPBlockRagDoll *doll);

    // Seconds of one cycle.
    float getPeriod() const { return _period; }
    void setPeriod(float period) { _period = period; }

private:
    float _period;
};
