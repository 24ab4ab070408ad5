// Shared pieces of the physics-toy tests: the physics fixture (a soft world
// with its ground and a renderer whose physics flag is on) with the random
// numbers and the media clock pinned, and small readers of library bodies.
#pragma once

#include "physics/PhysicsTestUtil.h"

#include "platform/Platform.h"
#include "support/TestPicture.h"

#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

class ToysGLTest : public PhysicsGLTest {
protected:
    void SetUp() override {
        PhysicsGLTest::SetUp();
        std::srand(46);
        Platform::SetMediaTime(100.0);
    }
    void TearDown() override {
        PhysicsGLTest::TearDown();
        Platform::ResetMediaTime();
    }

    // Writes the bound square frame buffer of the given side, top row first,
    // into the test picture folder.
    static void writePicture(const char *name, int size) {
        std::vector<uint8_t> pixels(static_cast<size_t>(size) * size * 4);
        glReadPixels(0, 0, size, size, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        WriteTestPicture(name, pixels, size, size);
    }

    // The mass of a node's rigid body (0 for a static body or none).
    static float massOf(BPNode *node) {
        btRigidBody *body = rigidBodyOf(node);
        return body != nullptr && body->getInvMass() > 0.0f ? 1.0f / body->getInvMass() : 0.0f;
    }
};

inline GLKVector3 vec(float x, float y, float z) { return GLKVector3Make(x, y, z); }

// The angle of a rotation about y, read from where it turns the x axis.
inline float yawOf(GLKQuaternion q) {
    GLKVector3 x = GLKQuaternionRotateVector3(q, GLKVector3Make(1.0f, 0.0f, 0.0f));
    return std::atan2(-x.z, x.x);
}
