#include "physics/BPConstraint.h"

#include "physics/BPObject.h"

#include "core/CMisc.h"

#include <set>

namespace {

std::set<const BPNode *> &constraintRegistry() {
    static std::set<const BPNode *> *instance = new std::set<const BPNode *>();
    return *instance;
}

} // namespace

BPConstraint::BPConstraint(BPNode *bodyA, BPNode *bodyB, const BPConstraintFrameParam &frame,
                           const BPConstraintLimitParam &limit)
    : BPNode(0, GLKVector3Make(0.0f, 0.0f, 0.0f), GLKQuaternionIdentity, 1.0f), _bodyA(bodyA), _bodyB(bodyB),
      _frame(frame), _limit(limit) {
    CMisc::Assert(bodyA != nullptr && bodyB != nullptr, __FILE__, __LINE__);
    registerConstraint(this);
}

BPConstraint::~BPConstraint() { unregisterConstraint(this); }

void BPConstraint::setTypedConstraint(btTypedConstraint *constraint) {
    if (constraint == nullptr) {
        setBPObject(nullptr);
        return;
    }
    setCollisionEnabled(true);
    setBPObject(new BPObject(this, constraint, true));
}

bool BPConstraint::isLiveConstraint(const BPNode *node) {
    if (node == nullptr) {
        return false;
    }
    std::lock_guard<std::recursive_mutex> guard(BPObject::getRegistryLock());
    return constraintRegistry().count(node) != 0;
}

bool BPConstraint::listConstraints(std::vector<BPConstraint *> &out, const BPNode *node) {
    out.clear();
    std::lock_guard<std::recursive_mutex> guard(BPObject::getRegistryLock());
    for (const BPNode *entry : constraintRegistry()) {
        BPConstraint *constraint = const_cast<BPConstraint *>(static_cast<const BPConstraint *>(entry));
        if (node == nullptr || constraint->_bodyA == node || constraint->_bodyB == node) {
            out.push_back(constraint);
        }
    }
    return !out.empty();
}

void BPConstraint::registerConstraint(BPConstraint *constraint) {
    if (constraint == nullptr) {
        return;
    }
    std::lock_guard<std::recursive_mutex> guard(BPObject::getRegistryLock());
    constraintRegistry().insert(constraint);
}

void BPConstraint::unregisterConstraint(BPConstraint *constraint) {
    std::lock_guard<std::recursive_mutex> guard(BPObject::getRegistryLock());
    constraintRegistry().erase(constraint);
}
