// Shared pieces of the physics tests: a GL fixture with a soft world and a
// renderer, a body that builds a box body from its bounds on set-up, and a
// point-to-point joint.
#pragma once

#include "physics/BPConstraint.h"
#include "physics/BPObject.h"
#include "physics/BPRigidBody.h"
#include "physics/BPSoftWorld.h"

#include "core/CGLESVertexBufferManager.h"
#include "geometry/CGLESGeometry.h"
#include "render/GLES2Renderer.h"
#include "support/GLTestFixture.h"

#include <btBulletDynamicsCommon.h>

#include <memory>

// A rigid body whose bounds are a box of the given size around its position;
// its set-up builds the body (a compound with one box child).
class BoxBody : public BPRigidBody {
public:
    BoxBody(GLKVector3 position, float mass, GLKVector3 size = GLKVector3Make(1.0f, 1.0f, 1.0f))
        : BPRigidBody(2, position, GLKQuaternionIdentity, 1.0f, mass), _size(size) {}

    bool getWorldBounds(GLKVector3 *centre, GLKVector3 *size, const GLKMatrix4 * = nullptr) const override {
        if (centre != nullptr) *centre = getPosition();
        if (size != nullptr) *size = _size;
        return true;
    }
    void setupOnGLThread() override {
        BPRigidBody::setupOnGLThread();
        setupPhysics();
    }

private:
    GLKVector3 _size;
};

inline btRigidBody *rigidBodyOf(BPNode *node) {
    BPObject *object = node != nullptr ? node->getBPObject() : nullptr;
    return object != nullptr ? btRigidBody::upcast(object->getCollisionObject()) : nullptr;
}

// Joins the top of body B to the bottom of body A.
class TestPointConstraint : public BPConstraint {
public:
    TestPointConstraint(BPNode *a, BPNode *b)
        : BPConstraint(a, b, BPConstraintFrameParam(), BPConstraintLimitParam()) {}

    void createConstraint(BPNode *a, BPNode *b, const BPConstraintFrameParam &,
                          const BPConstraintLimitParam &) override {
        btRigidBody *ra = rigidBodyOf(a);
        btRigidBody *rb = rigidBodyOf(b);
        if (ra != nullptr && rb != nullptr) {
            setTypedConstraint(new btPoint2PointConstraint(*ra, *rb, btVector3(0, -1, 0), btVector3(0, 1, 0)));
        }
    }
    void setupOnGLThread() override {
        BPNode::setupOnGLThread();
        createConstraint(getBodyA(), getBodyB(), getFrameParam(), getLimitParam());
    }
};

// A soft world made and initialised on the test's GL thread, with a renderer
// whose physics flag (1) is on.
class PhysicsGLTest : public GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        _renderer = std::make_unique<GLES2Renderer>();
        _renderer->setRenderFlag(GLES2RenderFlag::kPhysics, true);
        _world = std::make_unique<BPSoftWorld>();
        _world->initialize();
    }
    void TearDown() override {
        _world.reset();
        _renderer.reset();
        CGLESGeometry::destroyAllGeometry();
        CGLESVertexBufferManager::PurgeReleasedVertexBuffers();
        GLTest::TearDown();
    }

    void run(int frames, float step = 1.0f / 60.0f) {
        for (int i = 0; i < frames; i++) {
            _world->update(_renderer.get(), step);
        }
    }

    std::unique_ptr<GLES2Renderer> _renderer;
    std::unique_ptr<BPSoftWorld> _world;
};
