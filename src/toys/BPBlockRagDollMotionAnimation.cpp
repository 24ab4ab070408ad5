/*
 * Plays a motion on a rag doll in a loop. The attachment owns one setup motion and calls it from
 * update when its clock is at zero or has passed the motion's period; sendCommands passes joint
 * commands on to the doll. On a node that is not a rag doll it removes itself.
 */
#include "toys/BPBlockRagDollMotionAnimation.h"

#include "toys/BPBlockRagDollSetupRunningMotion.h"
#include "toys/BPBlockRagDollSetupWalkingMotion.h"

BPBlockRagDollMotionAnimation::BPBlockRagDollMotionAnimation() = default;

// Other kinds leave the motion null, and update then idles until setSetupMotion supplies one.
BPBlockRagDollMotionAnimation::BPBlockRagDollMotionAnimation(int32_t motionKind, float period) {
    if (motionKind == 0) {
        _motion = std::make_unique<BPBlockRagDollSetupWalkingMotion>(period);
    } else if (motionKind == 1) {
        _motion = std::make_unique<BPBlockRagDollSetupRunningMotion>(period);
    }
}

BPBlockRagDollMotionAnimation::~BPBlockRagDollMotionAnimation() = default;

// Takes ownership and deletes the previous motion; the zero clock makes the next update start the
// new one.
void BPBlockRagDollMotionAnimation::setSetupMotion(BPBlockRagDollSetupMotion *motion) {
    _motion.reset(motion);
    _clock = 0.0;
}

void BPBlockRagDollMotionAnimation::initCommand(BPBlockRagDoll::PoseCommand &command) {
    command.mode = 0;
    command.target = GLKQuaternionIdentity;
    command.duration = 0.2f;
    command.hold = 0.0f;
    command.value = 500.0f;
}

void BPBlockRagDollMotionAnimation::sendCommands(BPBlockRagDoll *doll,
                                                 std::vector<BPBlockRagDoll::PoseCommand> &commands, bool replace,
                                                 float duration, float hold) {
    // Overwrites the timing in the caller's own list.
    for (BPBlockRagDoll::PoseCommand &command : commands) {
        command.duration = duration;
        command.hold = hold;
        doll->addJointMotorCommand(replace, command);
    }
}

void BPBlockRagDollMotionAnimation::restartMotion(BPBlockRagDoll *doll) {
    _clock = 0.0;
    if (_motion != nullptr) {
        (*_motion)(this, doll);
    }
}

bool BPBlockRagDollMotionAnimation::update(GLES2Node *node, float timeStep) {
    float elapsed = 0.0f;
    if (!tick(node, timeStep, &elapsed)) {
        return false;
    }
    if (!canAct(node)) {
        return true;
    }
    auto *doll = dynamic_cast<BPBlockRagDoll *>(node);
    if (doll == nullptr) {
        node->removeAttachment(this);
        return true;
    }
    if (_motion == nullptr) {
        return true;
    }
    // With a period of 1.0 and steps of 0.4, the motion restarts on every third update, once the
    // clock reads 1.2.
    if (_clock == 0.0 || _clock > _motion->getPeriod()) {
        restartMotion(doll);
    }
    _clock += elapsed;
    return true;
}
