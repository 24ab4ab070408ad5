// A physics world with soft-body support. Soft bodies point to this world's
// own soft-body world information, which the world keeps until its node tree
// (and with it every soft body) is gone.
#pragma once

#include "physics/BPWorld.h"

#include <memory>

struct btSoftBodyWorldInfo;

class BPSoftWorld : public BPWorld {
public:
    BPSoftWorld();
    ~BPSoftWorld() override;

    void initPhysics() override;
    virtual void initSoftBodyWorldInfo();
    virtual void resetSoftBodyWorldInfo();

    btSoftBodyWorldInfo *getSoftBodyWorldInfo() const { return _softBodyWorldInfo.get(); }

private:
    std::unique_ptr<btSoftBodyWorldInfo> _softBodyWorldInfo;
};
