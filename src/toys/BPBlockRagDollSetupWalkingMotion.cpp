/*
 * Sends one walking cycle as two batches of joint commands, each lasting half the period, with the
 * leg angles swapped in the second.
 */
#include "toys/BPBlockRagDollSetupWalkingMotion.h"

#include "toys/BPBlockRagDoll.h"
#include "toys/BPBlockRagDollMotionAnimation.h"

#include <vector>

namespace {

GLKQuaternion qX(float degrees) {
    return GLKQuaternionMakeWithAngleAndAxis(degrees * 0.017453292519943295f, 1.0f, 0.0f, 0.0f);
}

} // namespace

void BPBlockRagDollSetupWalkingMotion::operator()(BPBlockRagDollMotionAnimation *animation, BPBlockRagDoll *doll) {
    if (animation == nullptr || doll == nullptr) {
        return;
    }
    const float half = getPeriod() / 2.0f;
    BPBlockRagDoll::PoseCommand command;
    animation->initCommand(command);
    auto make = [&](int32_t joint, float degrees) {
        // Works on a copy of what initCommand filled in; sendCommands writes the times later.
        BPBlockRagDoll::PoseCommand c = command;
        c.jointId = joint;
        c.target = qX(degrees);
        return c;
    };
    std::vector<BPBlockRagDoll::PoseCommand> first = {make(8, -15.0f), make(11, 15.0f), make(12, 1.0f),
                                                      make(9, 1.0f)};
    // Replacing drops what is left of the last cycle on these four joints. The second batch must
    // append, or it would wipe out this one.
    animation->sendCommands(doll, first, true, half, 0.0f);
    std::vector<BPBlockRagDoll::PoseCommand> second = {make(8, 15.0f), make(11, -15.0f), make(9, 1.0f),
                                                       make(12, 1.0f)};
    animation->sendCommands(doll, second, false, half, 0.0f);
}
