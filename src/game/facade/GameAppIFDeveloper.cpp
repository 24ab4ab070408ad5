// Developer aids of the facade that the game itself never calls: the set-up
// worker on a thread of its own, a scene of the physics joints, a test value
// and two functions that do nothing.
#include "game/facade/GameAppIF.h"

#include "game/world/GameAppBPWorld.h"
#include "game/document/GameAppDocument.h"
#include "physics/BPBlock.h"
#include "physics/BPHingeConstraint.h"
#include "physics/BPPoint2PointConstraint.h"
#include "physics/BPSliderConstraint.h"
#include "physics/BPSpringConstraint.h"

#include <pthread.h>

namespace {

// The test scene: a static bar and, 3.5 below its underside, five cubes in a
// row along it, each hung from the bar by one joint of the type listed.
constexpr float kTestSceneBarY = 14.0f;
constexpr float kTestSceneBarLength = 26.0f;
constexpr float kTestSceneCubeSide = 1.5f;
constexpr float kTestSceneHang = 3.5f;
constexpr float kTestSceneSpacing = 5.0f;
// Joint types of the constraint records: 0 point-to-point, 1 hinge, 4 spring,
// 5 slider.
constexpr int kTestSceneJointTypes[5] = {0, 1, 1, 4, 5};

void setTestSceneVector(float *target, float x, float y, float z) {
    target[0] = x;
    target[1] = y;
    target[2] = z;
}

BPConstraint *makeTestSceneJoint(int type, BPBlock *bar, BPBlock *cube, float x) {
    BPConstraintFrameParam frame;
    BPConstraintLimitParam limit;
    BPConstraint::initFrameParam(frame, type);
    BPConstraint::initLimitParam(limit, type);
    // The pivot: on the bar's underside above the cube, and the same point
    // seen from the cube.
    setTestSceneVector(&frame.values[0], x, -0.5f, 0.0f);
    setTestSceneVector(&frame.values[3], 0.0f, kTestSceneHang, 0.0f);
    switch (type) {
    case 0: return new BPPoint2PointConstraint(bar, cube, frame, limit);
    case 1: return new BPHingeConstraint(bar, cube, frame, limit);
    case 4: return new BPSpringConstraint(bar, cube, frame, limit);
    default: return new BPSliderConstraint(bar, cube, frame, limit, false);
    }
}

} // namespace

namespace GameAppIF {

void *threadMain(void * /*argument*/) {
    pthread_detach(pthread_self());
    setupGLWorker();
    return nullptr;
}

bool startSetupThread() {
    pthread_t thread;
    return pthread_create(&thread, nullptr, threadMain, nullptr) == 0;
}

bool appCreateTestScene() {
    GameAppDocument *document = peekDocument();
    GameAppBPWorld *world = document != nullptr ? document->getWorld() : nullptr;
    if (world == nullptr) {
        return false;
    }
    const GLKVector3 grey = GLKVector3Make(0.6f, 0.6f, 0.6f);
    auto *bar = new BPBlock(0, GLKVector3Make(0.0f, kTestSceneBarY, 0.0f),
                            GLKVector3Make(kTestSceneBarLength, 1.0f, 1.0f), grey, 0.0f, GLKVector2Make(1.0f, 1.0f));
    world->addNode(bar);
    BPBlock *cubes[5];
    const float cubeY = kTestSceneBarY - 0.5f - kTestSceneHang;
    for (int i = 0; i < 5; ++i) {
        const float x = ((float)i - 2.0f) * kTestSceneSpacing;
        cubes[i] = new BPBlock(0, GLKVector3Make(x, cubeY, 0.0f),
                               GLKVector3Make(kTestSceneCubeSide, kTestSceneCubeSide, kTestSceneCubeSide),
                               BPBlock::randomColor(), -1.0f, GLKVector2Make(1.0f, 1.0f));
        world->addNode(cubes[i]);
    }
    // The joints come after their bodies, so that the bodies are built when
    // the joints are set up.
    for (int i = 0; i < 5; ++i) {
        world->addNode(makeTestSceneJoint(kTestSceneJointTypes[i], bar, cubes[i], ((float)i - 2.0f) * kTestSceneSpacing));
    }
    return true;
}

int appGetTestValue() { return 0; }

void appNoOperation() {}

void appNoOperation(void * /*data*/) {}

} // namespace GameAppIF
