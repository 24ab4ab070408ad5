/*
 * Gives the base motion a callable default that uses neither pointer.
 */
#include "toys/BPBlockRagDollSetupMotion.h"

#include "core/CMisc.h"

void BPBlockRagDollSetupMotion::operator()(BPBlockRagDollMotionAnimation *, BPBlockRagDoll *) {
    CMisc::Output("==BPBlockRagDollSetupMotion function operator\n");
}
