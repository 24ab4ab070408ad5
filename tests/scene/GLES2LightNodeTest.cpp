/*
 * Checks how lights get their ids, falloff, names and volumes, and how their values reach the
 * records of the GLES2 state object. On the GL thread a new or changed light is written to its
 * record at once; from another thread the change waits for a later update on the GL thread. Ids
 * and the light count are shared by the whole process, so the tests rely on starting with no
 * lights. Lights belong to a node, and deleting the node removes them.
 */
#include "core/CGLESVertexBuffer.h"
#include "core/CGLESVertexBufferManager.h"
#include "core/GLES2.h"
#include "scene/GLES2LightNode.h"
#include "scene/GLES2Node.h"
#include "scene/GLES2World.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>

namespace {

const GLKVector3 kWhite = GLKVector3Make(1, 1, 1);
const GLKVector3 kDiffuse = GLKVector3Make(0.8f, 0.6f, 0.4f);
const GLKVector3 kAmbient = GLKVector3Make(0.1f, 0.1f, 0.1f);

GLKVector3 v3(float x, float y, float z) { return GLKVector3Make(x, y, z); }

// Light tests run with a GL state object whose GL thread is this thread, but
// without a GL context: the lights only store into the state's records.
class GLES2LightNodeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Ids are given out from the lowest free one, so a light left by an earlier test would
        // shift the ids expected here.
        ASSERT_EQ(GLES2LightNode::getLightCount(), 0);
        GLES2::getInstance()->setGLThread();
        _node = new GLES2Node();
    }
    void TearDown() override {
        // The node goes first, while this thread still counts as the GL thread, so its lights can
        // be switched off in the records straight away.
        delete _node;
        EXPECT_EQ(GLES2LightNode::getLightCount(), 0);
        GLES2::getInstance()->clearGLThread();
    }
    GLES2Node *_node = nullptr;
};

} // namespace

TEST_F(GLES2LightNodeTest, LowestFreeIdIsReused) {
    GLES2LightNode *a = GLES2LightNode::createPointLight(_node, 0, v3(0, 0, 0), kWhite, kDiffuse, kAmbient, 10);
    GLES2LightNode *b = GLES2LightNode::createPointLight(_node, 0, v3(0, 0, 0), kWhite, kDiffuse, kAmbient, 10);
    GLES2LightNode *c = GLES2LightNode::createPointLight(_node, 0, v3(0, 0, 0), kWhite, kDiffuse, kAmbient, 10);
    EXPECT_EQ(a->getLightId(), 0);
    EXPECT_EQ(b->getLightId(), 1);
    EXPECT_EQ(c->getLightId(), 2);
    EXPECT_EQ(_node->getLight(2), c);
    EXPECT_EQ(GLES2LightNode::getLightById(1), b);

    // Leaves a gap between ids 0 and 2. The next light must fill it with 1 instead of taking 3.
    _node->removeLight(b);
    EXPECT_EQ(GLES2LightNode::getLightById(1), nullptr);
    GLES2LightNode *d = GLES2LightNode::createPointLight(_node, 0, v3(0, 0, 0), kWhite, kDiffuse, kAmbient, 10);
    EXPECT_EQ(d->getLightId(), 1);
    EXPECT_EQ(GLES2LightNode::getLightCount(), 3);

    // Destroying light 2 switches GL light 2 off with the default record's other values.
    EXPECT_EQ(GLES2::getInstance()->getLight(2)._enabled, 1.0f);
    _node->removeLight(c);
    // A copy taken after the removal, to be compared with the default record: only the enabled
    // flag is expected to be 0.
    GLES2LightParameters gl2 = GLES2::getInstance()->getLight(2);
    GLES2LightParameters defaults;
    GLES2LightNode::getDefaultLightParameters(defaults);
    EXPECT_EQ(gl2._enabled, 0.0f);
    EXPECT_EQ(gl2._diffuse[0], defaults._diffuse[0]);
    EXPECT_EQ(gl2._constantAttenuation, 0.5f);
    EXPECT_EQ(gl2._position[3], 1.0f);
}

TEST_F(GLES2LightNodeTest, KindsAttenuationAndNames) {
    GLES2LightNode *point = GLES2LightNode::createPointLight(_node, 0, v3(0, 0, 0), kWhite, kDiffuse, kAmbient, 10);
    const GLES2LightParameters &p = point->getParameters();
    EXPECT_EQ(point->getLightType(), 0);
    EXPECT_FLOAT_EQ(p._constantAttenuation, 0.5f);
    // For distance 10 the linear term is 1 / 10 and the quadratic one 1 / (10 x 10).
    EXPECT_FLOAT_EQ(p._linearAttenuation, 0.1f);
    EXPECT_FLOAT_EQ(p._quadraticAttenuation, 0.01f);
    EXPECT_FLOAT_EQ(point->getAttenuationDistance(), 10.0f);
    // The volume name holds the radius, 4 x 10 = 40, while the debug name holds the plain distance
    // 10.
    EXPECT_EQ(point->getVolumeName(), "GLES2LightNode_sphere_40.000000_12");
    EXPECT_EQ(point->getDebugName(), "GLES2LightNode_debug_point_vertexBuffer_10.000000_8");
    EXPECT_FLOAT_EQ(point->getVolumeRadius(), 40.0f);

    // Distance 0 means no falloff: the constant term becomes 1 and the distance reads back as 0,
    // with no division by zero.
    GLES2LightNode *unlimited = GLES2LightNode::createPointLight(_node, 0, v3(0, 0, 0), kWhite, kDiffuse, kAmbient, 0);
    EXPECT_FLOAT_EQ(unlimited->getParameters()._constantAttenuation, 1.0f);
    EXPECT_FLOAT_EQ(unlimited->getAttenuationDistance(), 0.0f);

    GLES2LightNode *spot =
        GLES2LightNode::createSpotLight(_node, 0, v3(0, 0, 0), kWhite, kDiffuse, kAmbient, v3(0, -2, 0), 10, 30, 2);
    EXPECT_EQ(spot->getLightType(), 1);
    // The given direction (0, -2, 0) is stored with length 1.
    EXPECT_FLOAT_EQ(spot->getParameters()._spotDirection[1], -1.0f);
    EXPECT_FLOAT_EQ(spot->getParameters()._linearAttenuation, 0.0f);
    EXPECT_FLOAT_EQ(spot->getAttenuationDistance(), 10.0f);
    // The first number equals 10 x cos 30 degrees = 8.660254, from the distance 10 and the angle
    // 30.
    EXPECT_EQ(spot->getVolumeName(), "GLES2LightNode_spot_8.660254_32_20.000000");
    EXPECT_EQ(spot->getDebugName(), "GLES2LightNode_debug_spot_vertexBuffer_10.000000_8");

    GLES2LightNode *sun =
        GLES2LightNode::createDirectionalLight(_node, 0, v3(70, 70, 70), kWhite, kDiffuse, kAmbient, v3(-1, -1, -1));
    EXPECT_EQ(sun->getLightType(), 2);
    EXPECT_TRUE(sun->getVolumeName().empty());
    EXPECT_TRUE(sun->getDebugName().empty());
    EXPECT_EQ(sun->getVolumeVertexBuffer(), nullptr);

    // Without a linear term the distance is 1 / sqrt(quadratic): 1 / sqrt(0.04) = 1 / 0.2 = 5.
    EXPECT_FLOAT_EQ(GLES2LightNode::calcAttenuationDistance(0.0f, 0.04f), 5.0f);
    // (15 - 10) / (20 - 10) = 0.5, and the next call goes back: 10 + 0.5 x 10 = 15.
    EXPECT_FLOAT_EQ(GLES2LightNode::normalizeValue(15, 10, 20), 0.5f);
    EXPECT_FLOAT_EQ(GLES2LightNode::denormalizeValue(0.5f, 10, 20), 15.0f);
}

TEST_F(GLES2LightNodeTest, VolumesAreSpheresOfFourAttenuationDistances) {
    GLES2LightNode *point = GLES2LightNode::createPointLight(_node, 0, v3(0, 0, 0), kWhite, kDiffuse, kAmbient, 10);
    GLES2LightNode *spot =
        GLES2LightNode::createSpotLight(_node, 0, v3(0, 0, 0), kWhite, kDiffuse, kAmbient, v3(1, 0, 0), 10, 30, 2);
    // There is no GL context here, so the buffers must not be uploaded. The thread is registered
    // again after the loop, before the fixture deletes the lights.
    GLES2::getInstance()->clearGLThread(); // buffers stay on the CPU side
    for (GLES2LightNode *light : {point, spot}) {
        CGLESVertexBuffer *volume = light->getVolumeVertexBuffer();
        ASSERT_NE(volume, nullptr);
        EXPECT_EQ(light->getVolumeVertexBuffer(), volume); // built once, then found by name
        // Every vertex lies on the sphere of radius 40 about the light.
        ASSERT_FALSE(volume->getVertexList().empty());
        for (const CGLESVertexBuffer::Vertex &vertex : volume->getVertexList()) {
            EXPECT_NEAR(GLKVector3Length(v3(vertex.position[0], vertex.position[1], vertex.position[2])), 40.0f, 0.01f);
        }
        EXPECT_NE(light->getDebugVertexBuffer(), nullptr);
        // The fixture does not release vertex buffers, so the test gives back both by name.
        CGLESVertexBufferManager::ReleaseVertexBuffer(light->getVolumeName());
        CGLESVertexBufferManager::ReleaseVertexBuffer(light->getDebugName());
    }
    GLES2::getInstance()->setGLThread();

    // The spot cone points along its direction: (0, -1, 0) turned onto +x.
    GLKVector3 down = GLKMatrix4MultiplyVector3(spot->getSpotMatrix(), v3(0, -1, 0));
    EXPECT_NEAR(down.x, 1.0f, 1e-5f);
    EXPECT_NEAR(down.y, 0.0f, 1e-5f);
    // A point light has no direction to turn to, so its matrix stays the identity; m[0] and m[5]
    // are the first two diagonal elements.
    GLKMatrix4 identity = point->getSpotMatrix();
    EXPECT_EQ(identity.m[0], 1.0f);
    EXPECT_EQ(identity.m[5], 1.0f);
}

TEST_F(GLES2LightNodeTest, ParametersAreSentInWorldSpace) {
    _node->setPosition(10, 0, 0);
    _node->setRotation(GLKQuaternionMakeWithAngleAndAxis((float)M_PI / 2.0f, 0, 1, 0));
    GLES2LightNode *spot =
        GLES2LightNode::createSpotLight(_node, 0, v3(1, 2, 3), kWhite, kDiffuse, kAmbient, v3(1, 0, 0), 10, 30, 2);
    GLES2LightParameters sent;
    spot->getLightParameters(sent);
    // A quarter turn about y takes (x, y, z) to (z, y, -x), so (1, 2, 3) becomes (3, 2, -1), and
    // the node's position (10, 0, 0) makes it (13, 2, -1).
    EXPECT_NEAR(sent._position[0], 13.0f, 1e-5f);
    EXPECT_NEAR(sent._position[1], 2.0f, 1e-5f);
    EXPECT_NEAR(sent._position[2], -1.0f, 1e-5f);
    EXPECT_EQ(sent._position[3], 1.0f);
    // Directions are turned but not moved: (1, 0, 0) becomes (0, 0, -1), without the node's 10.
    EXPECT_NEAR(sent._spotDirection[0], 0.0f, 1e-5f);
    EXPECT_NEAR(sent._spotDirection[2], -1.0f, 1e-5f);

    // A directional light reaches the shaders as a direction (w = 0).
    GLES2LightNode *sun =
        GLES2LightNode::createDirectionalLight(_node, 0, v3(70, 70, 70), kWhite, kDiffuse, kAmbient, v3(-1, -1, -1));
    sun->getLightParameters(sent);
    EXPECT_EQ(sent._position[3], 0.0f);
    sun->update();
    EXPECT_EQ(GLES2::getInstance()->getLight(sun->getLightId())._position[3], 0.0f);
    EXPECT_EQ(GLES2::getInstance()->getLight(spot->getLightId())._position[3], 1.0f);
}

TEST_F(GLES2LightNodeTest, MainLightFollowsTheWorldSize) {
    // Without light 0 in a world the main-light functions do nothing.
    EXPECT_EQ(GLES2LightNode::getMainLightParameter(1), 0.0f);
    // Passes if the call simply returns, as there is no light to change.
    GLES2LightNode::setMainLightParameter(1, 0.5f);

    GLES2World world;
    world.initialize();
    world.setupDefaultLight();
    GLES2LightNode *main = GLES2LightNode::getLightById(0);
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->getWorld(), &world);

    // Half gives a height of 50, so y does not share the range of x and z, where half way from -50
    // to 50 would be 0.
    GLES2LightNode::setMainLightParameter(1, 0.5f);
    EXPECT_FLOAT_EQ(main->getWorldPosition().y, 50.0f);
    EXPECT_FLOAT_EQ(main->getWorldPosition().x, 70.0f);
    EXPECT_FLOAT_EQ(GLES2::getInstance()->getLight(0)._position[1], 50.0f);
    GLES2LightNode::setMainLightParameter(0, 0.75f);
    // 0.75 of the way from -50 to 50 is 25.
    EXPECT_FLOAT_EQ(main->getWorldPosition().x, 25.0f);
    EXPECT_FLOAT_EQ(GLES2LightNode::getMainLightParameter(0), 0.75f);
    EXPECT_FLOAT_EQ(GLES2LightNode::getMainLightParameter(1), 0.5f);
    EXPECT_FLOAT_EQ(GLES2LightNode::getMainLightParameter(3), 0.9f);
    // An index without a parameter reads as 0.
    EXPECT_EQ(GLES2LightNode::getMainLightParameter(7), 0.0f);

    EXPECT_FALSE(GLES2LightNode::isMainLightDimmed());
    GLES2LightNode::setMainLightDimmed(true);
    EXPECT_TRUE(GLES2LightNode::isMainLightDimmed());
    EXPECT_FLOAT_EQ(GLES2::getInstance()->getLight(0)._diffuse[0], 0.1f);

    // From another thread the values are stored but GL is not touched; the
    // light's next update on the GL thread sends them.
    std::thread panel([] {
        GLES2LightNode::setMainLightParameter(2, 1.0f);
        GLES2LightNode::setMainLightDimmed(false);
    });
    // Joining first means that the panel thread's writes are finished and visible to the checks
    // below.
    panel.join();
    EXPECT_FLOAT_EQ(main->getWorldPosition().z, 50.0f);
    EXPECT_FALSE(GLES2LightNode::isMainLightDimmed());
    // The light already holds the new values, but the GL record still has the dimmed 0.1 and the
    // old z of 70 until the root node's update.
    EXPECT_FLOAT_EQ(GLES2::getInstance()->getLight(0)._diffuse[0], 0.1f);
    EXPECT_FLOAT_EQ(GLES2::getInstance()->getLight(0)._position[2], 70.0f);
    world.getRootNode()->update(0.016f);
    EXPECT_FLOAT_EQ(GLES2::getInstance()->getLight(0)._diffuse[0], 0.9f);
    EXPECT_FLOAT_EQ(GLES2::getInstance()->getLight(0)._position[2], 50.0f);
}

TEST_F(GLES2LightNodeTest, LightsDestroyedOffTheGLThreadAreSwitchedOffLater) {
    GLES2World world;
    world.initialize();
    GLES2LightNode *light = GLES2LightNode::createPointLight(_node, 0, v3(0, 0, 0), kWhite, kDiffuse, kAmbient, 5);
    ASSERT_EQ(light->getLightId(), 0);
    EXPECT_EQ(GLES2::getInstance()->getLight(0)._enabled, 1.0f);
    std::thread other([&] { _node->removeLight(light); });
    other.join();
    EXPECT_EQ(GLES2LightNode::getLightById(0), nullptr);
    EXPECT_EQ(GLES2::getInstance()->getLight(0)._enabled, 1.0f); // not touched off the GL thread
    // The light's node was not added to this world, and the light itself is gone, so the
    // switch-off must have been kept apart from the node tree until this update.
    world.update(nullptr, 0.016f);
    EXPECT_EQ(GLES2::getInstance()->getLight(0)._enabled, 0.0f);
}

namespace {

// Stands in for a real light in the deferred pass: it notes its id when asked to draw its volume
// and ignores other draw calls, so no renderer or shader is needed.
class DrawRecordingLight : public GLES2LightNode {
public:
    DrawRecordingLight(GLES2Node *node, std::vector<int32_t> *order)
        : GLES2LightNode(node, pointRecord()), _order(order) {}
    void drawLight(GLES2Renderer *, bool, bool volume, bool, GLES2Shader *) override {
        if (volume) {
            _order->push_back(getLightId());
        }
    }
    // Static because it runs while the base class is being constructed. The linear term 0.5 marks
    // these lights, so their GL records can be told from default ones.
    static GLES2LightParameters pointRecord() {
        GLES2LightParameters record;
        GLES2LightNode::getDefaultLightParameters(record);
        record._linearAttenuation = 0.5f;
        return record;
    }

private:
    // Borrowed from the test, whose local vector is gone before TearDown deletes the lights, so it
    // may be used only while drawing.
    std::vector<int32_t> *_order;
};

} // namespace

TEST_F(GLES2LightNodeTest, DeferredPassDrawsLightsAboveZeroInIdOrder) {
    std::vector<int32_t> order;
    for (int i = 0; i < 6; i++) {
        // The light attaches itself to the node, which deletes it in TearDown. The six lights get
        // ids 0 to 5.
        new DrawRecordingLight(_node, &order);
    }
    GLES2LightNode::applyLightsToShader(nullptr, nullptr);
    EXPECT_EQ(order, (std::vector<int32_t>{1, 2, 3, 4, 5}));
    // Light 5 never reaches the four GL lights.
    GLES2LightParameters fifth = GLES2::getInstance()->getLight(5);
    GLES2LightParameters defaults;
    GLES2LightNode::getDefaultLightParameters(defaults);
    EXPECT_EQ(fifth._linearAttenuation, defaults._linearAttenuation);
    // Id 3 is the last of the four GL lights (0 to 3), so its record does carry the marker value.
    EXPECT_EQ(GLES2::getInstance()->getLight(3)._linearAttenuation, 0.5f);
}

// A direction without length leaves no NaN in the light or its GL light.
TEST_F(GLES2LightNodeTest, ADirectionWithoutLengthStaysZero) {
    GLES2LightNode *spot =
        GLES2LightNode::createSpotLight(_node, 0, v3(1, 2, 3), kWhite, kDiffuse, kAmbient, v3(0, 0, 0), 10, 30, 2);
    GLES2LightNode *sun =
        GLES2LightNode::createDirectionalLight(_node, 0, v3(70, 70, 70), kWhite, kDiffuse, kAmbient, v3(0, 0, 0));
    for (GLES2LightNode *light : {spot, sun}) {
        GLES2LightParameters sent = GLES2::getInstance()->getLight(light->getLightId());
        for (int i = 0; i < 3; i++) {
            // Dividing by a length of 0 would give NaN, which compares unequal even to itself, so
            // comparing with 0 catches it.
            EXPECT_EQ(light->getParameters()._spotDirection[i], 0.0f) << light->getLightId();
            EXPECT_EQ(sent._spotDirection[i], 0.0f) << light->getLightId();
        }
    }
    EXPECT_EQ(spot->getLightType(), 0); // lit all round, like a point light
    EXPECT_EQ(sun->getLightType(), 2);
}
