/*
 * Logs a trace line per call and leaves the doll's queued commands untouched.
 */
#include "toys/BPBlockRagDollSetupRunningMotion.h"

#include "core/CMisc.h"

void BPBlockRagDollSetupRunningMotion::operator()(BPBlockRagDollMotionAnimation *, BPBlockRagDoll *) {
    CMisc::Output("==BPBlockRagDollSetupRunningMotion function operator\n");
}
