// The rag doll's joint motor commands, poses, and the queues that play them.
#include "toys/BPBlockRagDoll.h"

#include "physics/BPConeTwistConstraint.h"
#include "physics/BPConstraint.h"
#include "physics/BPGeneric6DConstraint.h"
#include "physics/BPHingeConstraint.h"
#include "physics/BPObject.h"
#include "physics/BPPositionAttachment.h"
#include "physics/BPSpringConstraint.h"
#include "physics/BPWorld.h"

#include "core/CMisc.h"

#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>

namespace {

// Times closer to zero than this count as unset; playPoses tests start, end and hold this way.
constexpr double kEpsilon = 1.1920928955078125e-07;

// Control index -> joint, axis (0 x, 1 y, 2 z), sign.
struct Control {
    int32_t joint;
    int32_t axis;
    float sign;
};
// driveControl reads this by index, and its bound of 29 must match the length here. Entries 0 and
// 1 turn the same joint about the same axis in opposite senses, so a positive angle works on both.
const Control kControls[29] = {{1, 0, -1}, {1, 0, 1}, {1, 1, -1}, {1, 1, 1},  {1, 2, 1},  {1, 2, -1},
                               {0, 0, 1},  {0, 2, 1}, {0, 1, 1},  {2, 1, -1}, {2, 2, -1}, {2, 0, -1},
                               {5, 1, -1}, {5, 2, 1}, {5, 0, 1},  {3, 0, 1},  {6, 0, 1},  {4, 0, 1},
                               {7, 0, 1},  {8, 0, 1}, {8, 2, -1}, {8, 1, -1}, {11, 0, 1}, {11, 2, 1},
                               {11, 1, 1}, {9, 0, 1}, {12, 0, 1}, {10, 0, 1}, {13, 0, 1}};

GLKQuaternion ragDollQX(float a) { return GLKQuaternionMakeWithAngleAndAxis(a, 1.0f, 0.0f, 0.0f); }
GLKQuaternion qY(float a) { return GLKQuaternionMakeWithAngleAndAxis(a, 0.0f, 1.0f, 0.0f); }
GLKQuaternion qZ(float a) { return GLKQuaternionMakeWithAngleAndAxis(a, 0.0f, 0.0f, 1.0f); }
GLKQuaternion mul(GLKQuaternion a, GLKQuaternion b) { return GLKQuaternionMultiply(a, b); }

bool isZero(double value) { return std::fabs(value) < kEpsilon; }

} // namespace

// ---- joint commands ----

void BPBlockRagDoll::addJointMotorCommand(bool replace, const PoseCommand &command) {
    // An id without a node is skipped silently, while a node that is not a constraint writes the
    // error line.
    BPNode *node = getJointNode(command.jointId);
    if (node == nullptr) {
        return;
    }
    BPConstraint *joint = dynamic_cast<BPConstraint *>(node);
    if (joint == nullptr) {
        CMisc::Output("==Error BPBlockRagDoll::addJointMotorCommand\n");
        return;
    }
    joint->addRotationCommand(command.mode, replace, command.target, command.duration, command.hold, command.value);
}

void BPBlockRagDoll::setJointMotorAxisAngle(int32_t jointId, bool replace, GLKVector3 axis, float degrees,
                                            float duration, float hold, float motorValue) {
    BPConstraint *joint = getJoint(jointId);
    if (joint == nullptr) {
        return;
    }
    // The factor turns degrees into radians: 90 becomes about 1.5708.
    joint->addAxisAngleCommand(0, replace, axis, degrees * 0.017453292519943295, duration, hold, motorValue);
}

// Rounding can push w slightly past 1, where acos gives NaN, so it is clamped first. The result
// runs from 0 to 2 pi radians: w = 0 gives pi.
float BPBlockRagDoll::quaternionAngle(GLKQuaternion q) { return 2.0f * std::acos(std::clamp(q.w, -1.0f, 1.0f)); }

GLKVector3 BPBlockRagDoll::quaternionAxis(GLKQuaternion q) {
    // The vector part of a unit quaternion is the axis times the sine of half the angle, so
    // dividing by that sine gives the axis back. The identity has a sine of 0 and no axis, hence
    // the zero vector instead of a division by zero.
    const float sine = std::sin(quaternionAngle(q) / 2.0f);
    if (sine == 0.0f) {
        return GLKVector3Make(0.0f, 0.0f, 0.0f);
    }
    return GLKVector3Make(q.x / sine, q.y / sine, q.z / sine);
}

void BPBlockRagDoll::clearJointCommands(int32_t jointId) {
    if (BPConstraint *joint = getJoint(jointId)) {
        joint->clearMotorCommands();
    }
}

void BPBlockRagDoll::setJointMotorEnabled(int32_t jointId, bool on) {
    if (BPConstraint *joint = getJoint(jointId)) {
        // Commands are dropped when the motor is turned on as well as off, so the joint starts
        // from an empty queue.
        joint->clearMotorCommands();
        joint->setMotorEnabled(on);
    }
}

bool BPBlockRagDoll::hasJointCommands() const {
    // Joint ids run from 0 to 19 and may have holes; makePose and clearAllJointCommands walk the
    // same range.
    for (int32_t id = 0; id < 20; id++) {
        BPConstraint *joint = getJoint(id);
        if (joint != nullptr && joint->hasMotorCommands()) {
            return true;
        }
    }
    return false;
}

void BPBlockRagDoll::clearAllJointCommands() {
    for (int32_t id = 0; id < 20; id++) {
        if (BPConstraint *joint = getJoint(id)) {
            joint->clearMotorCommands();
        }
    }
}

void BPBlockRagDoll::driveControl(int32_t index, bool replace, float degrees, float duration, float hold) {
    if (index < 0 || index >= 29) {
        return;
    }
    const Control &c = kControls[index];
    GLKVector3 axis = GLKVector3Make(0.0f, 0.0f, 0.0f);
    // The table's axis picks the component: control 7 turns joint 0 about z by +degrees, control
    // 10 turns joint 2 about z by -degrees.
    axis.v[c.axis] = 1.0f;
    setJointMotorAxisAngle(c.joint, replace, axis, c.sign * degrees, duration, hold, _motorValue);
}

// ---- poses ----

void BPBlockRagDoll::makePose(int32_t poseType, std::vector<PoseCommand> &commands, float duration) const {
    // Type 0 leaves the list empty: once queued it moves no joint and only uses up its duration
    // and hold.
    commands.clear();
    if (poseType == 0) {
        return;
    }
    // Each existing joint gets one command aimed at identity, so the cases below name only the
    // joints that differ. The entry numbers they use are places in this list, which equal joint
    // ids only while no lower id is missing.
    for (int32_t id = 0; id < 20; id++) {
        if (getJointNode(id) == nullptr) {
            continue;
        }
        PoseCommand command;
        command.jointId = id;
        command.mode = poseType == 36 ? 2 : 0;
        command.target = GLKQuaternionIdentity;
        command.duration = duration;
        command.hold = 0.0f;
        command.value = _motorValue;
        commands.push_back(command);
    }
    const size_t count = commands.size();
    // Entries past the end are ignored, so a doll with fewer joints still takes the rest of the
    // pose.
    auto set = [&](size_t entry, GLKQuaternion q) {
        if (entry < count) {
            commands[entry].target = q;
        }
    };
    // Reads back the target set so far, which lets one pose turn further on top of another.
    auto target = [&](size_t entry) { return entry < count ? commands[entry].target : GLKQuaternionIdentity; };
    // Only the joint's own command gets shorter; the queued pose still lasts its full duration.
    auto halve = [&](size_t entry) {
        if (entry < count) {
            commands[entry].duration = duration * 0.5f;
        }
    };
    // In radians, these are 30, 45, 60, 85.5, 135 and 171 degrees.
    const float B = 0.5235988f, C = 0.7853982f, D = 1.0471976f, E = 1.4922565f, F = 2.3561945f, G = 2.984513f;
    auto elbows = [&]() {
        set(3, ragDollQX(E));
        set(6, ragDollQX(E));
        halve(3);
        halve(6);
    };
    auto pose23 = [&]() {
        elbows();
        set(2, ragDollQX(-C));
        set(5, ragDollQX(-C));
    };
    auto legs26 = [&]() {
        set(8, ragDollQX(B));
        set(11, ragDollQX(-B));
    };
    auto legs27 = [&]() {
        set(8, ragDollQX(-B));
        set(11, ragDollQX(B));
    };
    // pose23 has to run first because target reads what it set. Entry 2 goes from -45 by +60 to 15
    // degrees about x, entry 5 from -45 by -30 to -75.
    auto pose24 = [&]() {
        pose23();
        set(2, mul(target(2), ragDollQX(D)));
        set(5, mul(target(5), ragDollQX(-B)));
    };
    // The mirror of pose24: entry 2 ends at -75 degrees and entry 5 at 15.
    auto pose25 = [&]() {
        pose23();
        set(2, mul(target(2), ragDollQX(-B)));
        set(5, mul(target(5), ragDollQX(D)));
    };
    switch (poseType) {
    case 3:
        set(2, ragDollQX(E));
        set(5, ragDollQX(E));
        break;
    case 4:
        set(2, ragDollQX(F));
        set(5, ragDollQX(F));
        break;
    case 5:
        set(2, ragDollQX(C));
        set(5, ragDollQX(C));
        break;
    case 6:
        set(2, ragDollQX(G));
        set(5, ragDollQX(G));
        break;
    case 7:
        set(2, qZ(-E));
        set(5, qZ(E));
        break;
    case 8:
        set(2, qZ(-F));
        set(5, qZ(F));
        break;
    case 9:
        set(2, qZ(-C));
        set(5, qZ(C));
        break;
    // In these products the rightmost factor acts first: entry 2 turns -85.5 degrees about x, then
    // 30 about y, then -85.5 about z. Entry 5 has the y and z signs swapped.
    case 10:
        elbows();
        set(2, mul(mul(qZ(-E), qY(B)), ragDollQX(-E)));
        set(5, mul(mul(qZ(E), qY(-B)), ragDollQX(-E)));
        break;
    case 11:
        elbows();
        set(2, ragDollQX(E));
        set(5, ragDollQX(E));
        break;
    case 12:
    case 23: pose23(); break;
    case 13:
        set(8, qZ(-B));
        set(11, qZ(B));
        break;
    case 14:
        set(8, mul(qY(-E), qZ(-C)));
        set(11, mul(qY(E), qZ(C)));
        set(9, ragDollQX(E));
        set(12, ragDollQX(E));
        break;
    case 15:
        set(8, ragDollQX(D));
        set(11, ragDollQX(D));
        set(9, ragDollQX(E));
        set(12, ragDollQX(E));
        break;
    case 16:
        set(0, ragDollQX(-B));
        set(2, ragDollQX(E));
        set(5, ragDollQX(E));
        break;
    case 17:
        set(0, ragDollQX(B));
        set(2, ragDollQX(G));
        set(5, ragDollQX(G));
        break;
    case 18:
        set(0, qZ(B));
        set(2, qZ(-F));
        set(5, qZ(F));
        break;
    case 20:
        set(0, qY(-C));
        set(2, ragDollQX(E));
        set(5, ragDollQX(E));
        break;
    case 21:
        set(0, qY(C));
        set(2, ragDollQX(E));
        set(5, ragDollQX(E));
        break;
    case 22:
        set(8, ragDollQX(E));
        set(11, ragDollQX(E));
        break;
    case 24: pose24(); break;
    case 25: pose25(); break;
    case 26:
    case 32: legs26(); break;
    case 27:
    case 33: legs27(); break;
    // The two helpers set different entries (2, 3, 5 and 6 against 8 and 11), so neither
    // overwrites the other.
    case 28:
        pose24();
        legs27();
        break;
    case 29:
        pose25();
        legs26();
        break;
    case 30:
        set(2, ragDollQX(C));
        set(5, ragDollQX(-C));
        break;
    case 31:
        set(2, ragDollQX(-C));
        set(5, ragDollQX(C));
        break;
    case 34:
        set(2, ragDollQX(C));
        set(5, ragDollQX(-C));
        legs27();
        break;
    case 35:
        set(2, ragDollQX(-C));
        set(5, ragDollQX(C));
        legs26();
        break;
    // Types 1, 2, 19 and 36 have no case and keep every target at identity.
    default: break;
    }
}

void BPBlockRagDoll::applyPose(int32_t poseType, int32_t repeat, bool replace, float duration, float hold) {
    std::vector<PoseCommand> commands;
    // The duration goes both into the commands, for the joints, and into the record, for the
    // queue. The hold is kept in the record only, as the commands made here carry 0.
    makePose(poseType, commands, duration);
    queuePose(commands, repeat, replace, duration, hold);
}

void BPBlockRagDoll::queuePose(const std::vector<PoseCommand> &commands, int32_t repeat, bool replace, float duration,
                               float hold) {
    PoseRecord record;
    record.duration = duration;
    record.hold = hold;
    record.repeat = repeat;
    record.commands = commands;
    queuePose(record, replace);
}

void BPBlockRagDoll::queuePose(const PoseRecord &record, bool replace) {
    lockPoses();
    // Replacing clears the joints as well, since commands already sent by the current pose would
    // otherwise stay in their queues.
    if (replace) {
        _poseQueue.clear();
        clearAllJointCommands();
    }
    _poseQueue.push_back(record);
    // Zero times mark the pose as not started, which playPoses tests for; a record taken from
    // getPoseQueue may carry old ones.
    _poseQueue.back().start = 0.0;
    _poseQueue.back().end = 0.0;
    unlockPoses();
}

void BPBlockRagDoll::relax(bool keep) {
    if (!keep) {
        // Pose 36 takes the place of everything queued and, at the next playPoses, gives each
        // joint a mode 2 command with a duration of 0.
        applyPose(36, 0, true, 0.0f, 0.0f);
    }
}

void BPBlockRagDoll::playDemoPoses() {
    // The poses join the end of the queue for one second each, followed by pose 1 (all identity)
    // for three seconds plus a hold of three.
    for (int32_t type = 0; type <= 36; type++) {
        applyPose(type, 0, false, 1.0f, 0.0f);
    }
    applyPose(1, 0, false, 3.0f, 3.0f);
}

void BPBlockRagDoll::clearPoseQueue() {
    lockPoses();
    _poseQueue.clear();
    clearAllJointCommands();
    unlockPoses();
}

// Moves the front pose on by at most one stage per call: send its commands, note the end, then
// drop it or reset it for another round. With duration 2 and hold 1, a pose started at 10 gets its
// end on the first call at 12 or later, and leaves on a call more than 1 second after that.
void BPBlockRagDoll::playPoses() {
    lockPoses();
    if (!_poseQueue.empty()) {
        const double now = getElapsedTime();
        PoseRecord &pose = _poseQueue.front();
        if (isZero(pose.start)) {
            pose.start = now;
            for (const PoseCommand &command : pose.commands) {
                addJointMotorCommand(false, command);
            }
        } else if (isZero(pose.end)) {
            if (now - pose.start >= pose.duration) {
                pose.end = now;
            }
        } else if (pose.repeat == 0) {
            // Without a hold the pose goes on the call after its end was noted, and the next one
            // starts on the call after that.
            if (isZero(pose.hold) || now - pose.end > pose.hold) {
                _poseQueue.erase(_poseQueue.begin());
            }
        } else {
            // A negative repeat is not counted down, so the pose loops until the queue is cleared
            // or replaced. A repeat of 2 gives three plays, and the hold is waited for only after
            // the last.
            if (pose.repeat > 0) {
                pose.repeat--;
            }
            pose.start = 0.0;
            pose.end = 0.0;
        }
    }
    unlockPoses();
}

size_t BPBlockRagDoll::getPoseQueueSize() {
    lockPoses();
    const size_t size = _poseQueue.size();
    unlockPoses();
    return size;
}

std::vector<BPBlockRagDoll::PoseRecord> BPBlockRagDoll::getPoseQueue() {
    lockPoses();
    // Copied under the lock, so the caller can read the result while playPoses changes the queue.
    std::vector<PoseRecord> copy = _poseQueue;
    unlockPoses();
    return copy;
}

// ---- locks and movements ----

void BPBlockRagDoll::lock() { _dollMutex.lock(); }
void BPBlockRagDoll::unlock() { _dollMutex.unlock(); }
// The pose queue has its own mutex, so playing poses does not wait for movement changes. Lock and
// unlock are paired by hand: a return added between them would leave the mutex held.
void BPBlockRagDoll::lockPoses() { _poseMutex.lock(); }
void BPBlockRagDoll::unlockPoses() { _poseMutex.unlock(); }

void BPBlockRagDoll::queueMovement(const MovementRecord &record, bool replace) {
    MovementRecord copy = record;
    copy.start = 0.0;
    copy.end = 0.0;
    lock();
    if (replace) {
        // Attachments already on part 0 go together with the queue, so none of them works on
        // beside the new record.
        removeHipsMotions();
        _movementQueue.clear();
    }
    _movementQueue.push_back(copy);
    unlock();
}

void BPBlockRagDoll::clearMovementQueue() {
    lock();
    removeHipsMotions();
    _movementQueue.clear();
    unlock();
}

// Takes no lock itself; queueMovement and clearMovementQueue call it with the doll lock held.
void BPBlockRagDoll::removeHipsMotions() {
    if (BPNode *hips = getPart(0)) {
        BPPositionAttachment::removePositionAttachments(hips);
        BPPositionAttachment::removeRotationAttachments(hips);
    }
}

void BPBlockRagDoll::processMovementQueue() {
    lock();
    unlock();
}

size_t BPBlockRagDoll::getMovementQueueSize() {
    lock();
    const size_t size = _movementQueue.size();
    unlock();
    return size;
}
