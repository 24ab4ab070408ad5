// Makes a rag doll repeat a motion: once per period it asks its setup motion
// to send a fresh cycle of joint commands. The motion clock advances on each
// tick by the time since the previous tick, so a cycle lasts its period at
// any frame rate.
#pragma once

#include "toys/BPBlockRagDoll.h"

#include "scene/GLES2NodeAttachment.h"

#include <memory>
#include <vector>

class BPBlockRagDollSetupMotion;

class BPBlockRagDollMotionAnimation : public GLES2NodeAttachment {
public:
    BPBlockRagDollMotionAnimation();
    // Kind 0 walking, 1 running, any other no motion.
    BPBlockRagDollMotionAnimation(int32_t motionKind, float period);
    ~BPBlockRagDollMotionAnimation() override;

    bool update(GLES2Node *node, float timeStep) override;

    virtual void initCommand(BPBlockRagDoll::PoseCommand &command);
    // Writes the duration and hold into each command and hands it to the
    // doll; replace empties only each command's own joint queue.
    virtual void sendCommands(BPBlockRagDoll *doll, std::vector<BPBlockRagDoll::PoseCommand> &commands, bool replace,
                              float duration, float hold);
    virtual void restartMotion(BPBlockRagDoll *doll);

    // Takes ownership; the clock starts over.
    void setSetupMotion(BPBlockRagDollSetupMotion *motion);
    BPBlockRagDollSetupMotion *getSetupMotion() const { return _motion.get(); }
    double getMotionClock() const { return _clock; }

private:
    std::unique_ptr<BPBlockRagDollSetupMotion> _motion;
    double _clock = 0.0;
};
