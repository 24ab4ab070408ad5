// What the physics node layer costs on top of the library: a field of block
// columns falling onto the ground of a soft world, updated frame by frame,
// against the same scene built and stepped in raw Bullet in this process (the
// two updated in turn, frame by frame). Prints both times, their ratio and both mean final heights; exits non-zero
// when the heights disagree.
//
//     physics_overhead            3000 blocks, 300 updates
//     physics_overhead --smoke    100 blocks, 20 updates

#include "physics/BPBlock.h"
#include "physics/BPSoftWorld.h"

#include "core/CGLESVertexBufferManager.h"
#include "core/GLES2.h"
#include "core/GLES2ShaderManager.h"
#include "geometry/CGLESGeometry.h"
#include "render/GLES2Renderer.h"
#include "support/GLTestContext.h"

#include <btBulletDynamicsCommon.h>
#include <BulletSoftBody/btSoftBodyRigidBodyCollisionConfiguration.h>
#include <BulletSoftBody/btSoftRigidDynamicsWorld.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <time.h>
#include <vector>

namespace {

constexpr float kStep = 1.0f / 60.0f;
constexpr float kSpacing = 2.5f;

// Block i stands in column i / 3 at height 3, 5 or 7; the columns fill a
// square grid centred on the origin.
GLKVector3 blockPosition(int index, int count) {
    int columns = (count + 2) / 3;
    int side = (int)std::ceil(std::sqrt((double)columns));
    int column = index / 3;
    float x = ((float)(column % side) - (float)(side - 1) * 0.5f) * kSpacing;
    float z = ((float)(column / side) - (float)(side - 1) * 0.5f) * kSpacing;
    return GLKVector3Make(x, 3.0f + 2.0f * (float)(index % 3), z);
}

// CPU time of this thread: the machine may be shared with other work.
double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

// The scene through the node layer: blocks queued into a soft world, which
// sets them up on its first update.
class EngineScene {
public:
    explicit EngineScene(int count) : _world(std::make_unique<BPSoftWorld>()) {
        _renderer.setRenderFlag(GLES2RenderFlag::kPhysics, true);
        _world->initialize();
        for (int i = 0; i < count; i++) {
            BPBlock *block = new BPBlock(0, blockPosition(i, count), GLKVector3Make(1, 1, 1), GLKVector3Make(1, 0, 0),
                                         -1.0f, GLKVector2Make(0, 0));
            _blocks.push_back(block);
            _world->addNode(block);
        }
        // Set-up frame: geometry, bodies, and the objects join the world.
        _world->update(&_renderer, kStep);
    }
    ~EngineScene() {
        _world.reset();
        CGLESGeometry::destroyAllGeometry();
        CGLESVertexBufferManager::PurgeReleasedVertexBuffers();
    }

    void update() { _world->update(&_renderer, kStep); }
    double meanHeight() const {
        double sum = 0.0;
        for (BPBlock *block : _blocks) {
            sum += block->getPosition().y;
        }
        return sum / (double)_blocks.size();
    }

private:
    GLES2Renderer _renderer;
    std::unique_ptr<BPSoftWorld> _world;
    std::vector<BPBlock *> _blocks;
};

// The same scene in raw Bullet: a soft-rigid world built alike, a plane and a
// box body per block, stepped with the same calls.
class RawScene {
public:
    explicit RawScene(int count)
        : _dispatcher(&_configuration), _world(&_dispatcher, &_broadphase, &_solver, &_configuration, nullptr) {
        _world.setGravity(btVector3(0, -9.8f, 0));
        add(new btStaticPlaneShape(btVector3(0, 1, 0), 0), btVector3(0, 0, 0), 0.0f);
        for (int i = 0; i < count; i++) {
            GLKVector3 p = blockPosition(i, count);
            add(new btBoxShape(btVector3(0.5f, 0.5f, 0.5f)), btVector3(p.x, p.y, p.z), 1.0f);
        }
    }
    ~RawScene() {
        for (auto &body : _bodies) {
            _world.removeRigidBody(body.get());
        }
    }

    void update() { _world.stepSimulation(kStep / (1.0f / 60.0f), 5, 1.0f / 60.0f); }
    double meanHeight() const {
        double sum = 0.0;
        for (size_t i = 1; i < _bodies.size(); i++) {
            sum += _bodies[i]->getWorldTransform().getOrigin().y();
        }
        return sum / (double)(_bodies.size() - 1);
    }

private:
    // Each body as the node layer hands it to the library: blocks carry the
    // custom-material flag that lets contacts reach the game's callback, and
    // every body, the static ground included, is force-activated once it is
    // in the world (an active ground keeps its contact pairs with sleeping
    // blocks in the narrow phase, which both sides then pay for).
    void add(btCollisionShape *shape, const btVector3 &origin, float mass) {
        _shapes.emplace_back(shape);
        btVector3 inertia(0, 0, 0);
        if (mass != 0.0f) {
            shape->calculateLocalInertia(mass, inertia);
        }
        _states.emplace_back(new btDefaultMotionState(btTransform(btQuaternion::getIdentity(), origin)));
        btRigidBody::btRigidBodyConstructionInfo info(mass, _states.back().get(), shape, inertia);
        _bodies.emplace_back(new btRigidBody(info));
        btRigidBody *body = _bodies.back().get();
        if (mass != 0.0f) {
            body->setCollisionFlags(body->getCollisionFlags() | btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
        }
        _world.addRigidBody(body);
        body->setFriction(0.5f);
        body->setRestitution(0.5f);
        body->activate(true);
    }

    btDbvtBroadphase _broadphase;
    btSoftBodyRigidBodyCollisionConfiguration _configuration;
    btCollisionDispatcher _dispatcher;
    btSequentialImpulseConstraintSolver _solver;
    btSoftRigidDynamicsWorld _world;
    std::vector<std::unique_ptr<btCollisionShape>> _shapes;
    std::vector<std::unique_ptr<btMotionState>> _states;
    std::vector<std::unique_ptr<btRigidBody>> _bodies;
};

} // namespace

int main(int argc, char **argv) {
    bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
    int count = smoke ? 100 : 3000;
    int updates = smoke ? 20 : 300;
    if (argc > 2 && !smoke) {
        count = std::atoi(argv[1]);
        updates = std::atoi(argv[2]);
    }

    GLTestContext context;
    std::string why;
    if (!context.create(&why)) {
        std::fprintf(stderr, "physics_overhead: no GL context: %s\n", why.c_str());
        return 1;
    }
    GLES2::getInstance()->setGLThread();

    // Both scenes live side by side and are updated in turn, frame by frame,
    // so a change in the machine's speed during the run reaches both alike.
    double rawTime = 0.0;
    double engineTime = 0.0;
    double rawHeight = 0.0;
    double engineHeight = 0.0;
    {
        RawScene raw(count);
        EngineScene engine(count);
        for (int i = 0; i < updates; i++) {
            double t0 = cpuSeconds();
            raw.update();
            double t1 = cpuSeconds();
            engine.update();
            double t2 = cpuSeconds();
            rawTime += t1 - t0;
            engineTime += t2 - t1;
        }
        rawHeight = raw.meanHeight();
        engineHeight = engine.meanHeight();
    }

    std::printf("physics_overhead: %d blocks, %d updates of 1/60 s\n", count, updates);
    std::printf("  raw Bullet   %.3f s  mean height %.4f\n", rawTime, rawHeight);
    std::printf("  node layer   %.3f s  mean height %.4f\n", engineTime, engineHeight);
    std::printf("  ratio        %.3f (goal <= 1.03)\n", rawTime > 0.0 ? engineTime / rawTime : 0.0);

    GLES2ShaderManager::DestroyInstance();
    GLES2::DestroyInstance();
    context.destroy();
    if (std::fabs(engineHeight - rawHeight) > 0.05) {
        std::fprintf(stderr, "physics_overhead: mean heights differ by more than 0.05\n");
        return 1;
    }
    return 0;
}
