/*
 * Keeps the scene's lights under ids, passes their parameters to GL and to the light-pass shader,
 * and draws their volumes, markers and debug shapes. A light takes the lowest free id when
 * constructed and gives it back when destroyed. Its stored position and direction are relative to
 * a node, and getLightParameters works out the world values afresh for an upload or a draw. Light
 * 0 is the main light, read and set through plain numbers; drawAllLights handles the rest. One
 * lock is shared by the id map, the resets waiting for the GL thread and the position and colour
 * setters.
 */
#include "scene/GLES2LightNode.h"

#include "geometry/CGLESCone.h"
#include "geometry/CGLESSphere.h"
#include "core/CGLESVertexBuffer.h"
#include "core/CGLESVertexBufferManager.h"
#include "core/CMisc.h"
#include "core/CPthreadMutex.h"
#include "core/GLES2MathUtil.h"
#include "scene/GLES2Node.h"
#include "scene/GLES2Object.h"
#include "render/GLES2Renderer.h"
#include "core/GLES2Shader.h"
#include "scene/GLES2World.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace {

// The light-pass program's uniforms for one light, their locations looked up
// once per program: a light sets them every frame without building names.
CGLESUniformName kUniformLightEnabled("u_deferred_lighting_lightParam.enabled");
CGLESUniformName kUniformLightPosition("u_deferred_lighting_lightParam.position");
CGLESUniformName kUniformLightDiffuse("u_deferred_lighting_lightParam.diffuse");
CGLESUniformName kUniformLightAmbient("u_deferred_lighting_lightParam.ambient");
CGLESUniformName kUniformLightSpecular("u_deferred_lighting_lightParam.specular");
CGLESUniformName kUniformLightSpotDirection("u_deferred_lighting_lightParam.spotDirection");
CGLESUniformName kUniformLightSpotExponent("u_deferred_lighting_lightParam.spotExponent");
CGLESUniformName kUniformLightSpotCutoff("u_deferred_lighting_lightParam.spotCutoff");
CGLESUniformName kUniformLightConstantAttenuation("u_deferred_lighting_lightParam.constantAttenuation");
CGLESUniformName kUniformLightLinearAttenuation("u_deferred_lighting_lightParam.linearAttenuation");
CGLESUniformName kUniformLightQuadraticAttenuation("u_deferred_lighting_lightParam.quadraticAttenuation");
CGLESUniformName kUniformLightAttenuationDistance("u_deferred_lighting_attenuationDistance");
CGLESUniformName kUniformLightSpotDirectionCosTheta("u_deferred_lighting_spotDirectionCosTheata");

constexpr int32_t kMaxLightId = 9999;

// The registry of lights by id. The drawing thread registers and draws lights;
// the lighting panel reaches the main light from the main thread, so every
// access runs inside the registry's (re-entrant) critical section.
struct LightRegistry {
    CPthreadMutex mutex;
    std::map<int32_t, GLES2LightNode *> lights;
    // GL lights whose light was destroyed off the GL thread: switched off at
    // the next upload on the GL thread.
    std::set<int32_t> pendingResets;
};

// Made on first use and not deleted, so lights destroyed while the program's static objects are
// torn down still find the registry and its lock.
LightRegistry &registry() {
    static LightRegistry *instance = new LightRegistry();
    return *instance;
}

// Holds the lock until the end of the block, on early returns too. Scopes nest: registerLight
// holds one while findFreeLightId opens another on the same thread, which is why the mutex has to
// be re-entrant.
class RegistryScope {
public:
    RegistryScope() { registry().mutex.threadBeginCritical(); }
    ~RegistryScope() { registry().mutex.threadEndCritical(); }
    RegistryScope(const RegistryScope &) = delete;
    RegistryScope &operator=(const RegistryScope &) = delete;
};

void setVector4(float *out, GLKVector3 v, float w) {
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
    out[3] = w;
}

// Unit direction; a direction without length stays zero (no NaN reaches the
// GL light, and the light counts as a point light).
GLKVector3 unitDirection(GLKVector3 v) {
    float length = GLKVector3Length(v);
    // Written as a negated test so that NaN, for which the comparison is false, is caught together
    // with 0. An infinite length needs its own check, since dividing by it would give components
    // of 0 or NaN.
    if (!(length > 0.0f) || !std::isfinite(length)) {
        return GLKVector3Make(0.0f, 0.0f, 0.0f);
    }
    return GLKVector3DivideScalar(v, length);
}

// Normalising first lets a rotation whose length has drifted from 1 still turn the vector without
// stretching it.
GLKVector3 rotateVector(GLKQuaternion q, GLKVector3 v) {
    return GLKQuaternionRotateVector3(GLKQuaternionNormalize(q), v);
}

void resetGLLight(GLES2 *gl, int32_t lightId) {
    GLES2LightParameters off;
    GLES2LightNode::getDefaultLightParameters(off);
    off._enabled = 0.0f;
    gl->setLight(lightId, off);
}

} // namespace

// ---- construction ----

GLES2LightNode::GLES2LightNode() {
    getDefaultLightParameters(_parameters);
    // The order matters: both names depend on the light's type and so on the parameters set above,
    // and update returns at once for a light without the id that registerLight gives it.
    createLightVolumeName(_volumeName);
    createDebugVertexBufferName(_debugName);
    registerLight();
    _parameters._enabled = 1.0f;
    update();
}

// The node's id is stored beside its pointer so that getNode can later tell whether the node is
// still alive. The id is read after the liveness check, because a node that is gone can't be asked
// for it.
GLES2LightNode::GLES2LightNode(GLES2Node *node, const GLES2LightParameters &parameters)
    : _node(node), _nodeId(GLES2Object::isLiveObject(node) ? node->getObjectId() : 0), _parameters(parameters) {
    createLightVolumeName(_volumeName);
    createDebugVertexBufferName(_debugName);
    if (node != nullptr && GLES2Object::isLiveObject(node)) {
        node->addLight(this);
    }
    registerLight();
    _parameters._enabled = 1.0f;
    update();
}

GLES2LightNode::~GLES2LightNode() { unregisterLight(); }

void GLES2LightNode::getDefaultLightParameters(GLES2LightParameters &out) {
    // Fields not set here are 0. With position w at 1 and no spot direction the defaults describe
    // a point light, and with the linear and quadratic factors at 0 it has no attenuation
    // distance.
    GLES2LightParameters light{};
    light._enabled = 1.0f;
    light._position[3] = 1.0f;
    for (int i = 0; i < 3; i++) {
        light._diffuse[i] = 0.9f;
        light._ambient[i] = 0.1f;
    }
    light._diffuse[3] = 1.0f;
    light._ambient[3] = 1.0f;
    light._specular[3] = 1.0f;
    light._constantAttenuation = 0.5f;
    out = light;
}

// w selects the kind of light: 0 for a directional one, 1 for one with a position. The three
// attenuation factors are left at 0 for the creator to fill in.
GLES2LightParameters GLES2LightNode::makeRecord(GLKVector3 position, float w, GLKVector3 diffuse, GLKVector3 ambient) {
    GLES2LightParameters record{};
    record._enabled = 1.0f;
    setVector4(record._position, position, w);
    setVector4(record._diffuse, diffuse, 1.0f);
    setVector4(record._ambient, ambient, 1.0f);
    setVector4(record._specular, GLKVector3Make(0.0f, 0.0f, 0.0f), 1.0f);
    return record;
}

GLES2LightNode *GLES2LightNode::createPointLight(GLES2Node *node, int, GLKVector3 position, GLKVector3,
                                                 GLKVector3 diffuse, GLKVector3 ambient, float distance) {
    GLES2LightParameters record = makeRecord(position, 1.0f, diffuse, ambient);
    // Distance 10 gives factors 0.5, 0.1 and 0.01, and calcAttenuationDistance turns the linear
    // 0.1 back into 10. Without a distance, a constant factor of 1 and two zeros mean no falloff.
    if (distance > 0.0f) {
        record._constantAttenuation = 0.5f;
        record._linearAttenuation = 1.0f / distance;
        record._quadraticAttenuation = 1.0f / (distance * distance);
    } else {
        record._constantAttenuation = 1.0f;
    }
    auto *light = new GLES2LightNode(node, record);
    CMISC_REPORT_IF(!(std::fabs(light->getAttenuationDistance() - std::max(distance, 0.0f)) <= 0.1f),
                    "the point light's attenuation does not give back its distance");
    return light;
}

GLES2LightNode *GLES2LightNode::createSpotLight(GLES2Node *node, int, GLKVector3 position, GLKVector3,
                                                GLKVector3 diffuse, GLKVector3 ambient, GLKVector3 direction,
                                                float distance, float cutoff, float exponent) {
    GLES2LightParameters record = makeRecord(position, 1.0f, diffuse, ambient);
    GLKVector3 unit = unitDirection(direction);
    record._spotDirection[0] = unit.x;
    record._spotDirection[1] = unit.y;
    record._spotDirection[2] = unit.z;
    record._spotCutoff = cutoff;
    record._spotExponent = exponent;
    // A spot light has no linear factor, so its distance comes back through the square root: 10
    // gives 0.01, and sqrt(1 / 0.01) is 10. A linear factor here would be picked first by
    // calcAttenuationDistance.
    if (distance > 0.0f) {
        record._constantAttenuation = 0.5f;
        record._quadraticAttenuation = 1.0f / (distance * distance);
    } else {
        record._constantAttenuation = 1.0f;
    }
    auto *light = new GLES2LightNode(node, record);
    CMISC_REPORT_IF(!(std::fabs(light->getAttenuationDistance() - std::max(distance, 0.0f)) <= 1.0f),
                    "the spot light's attenuation does not give back its distance");
    return light;
}

GLES2LightNode *GLES2LightNode::createDirectionalLight(GLES2Node *node, int, GLKVector3 position, GLKVector3,
                                                       GLKVector3 diffuse, GLKVector3 ambient, GLKVector3 direction) {
    GLES2LightParameters record = makeRecord(position, 0.0f, diffuse, ambient);
    GLKVector3 unit = unitDirection(direction);
    record._spotDirection[0] = unit.x;
    record._spotDirection[1] = unit.y;
    record._spotDirection[2] = unit.z;
    record._constantAttenuation = 1.0f;
    auto *light = new GLES2LightNode(node, record);
    CMISC_REPORT_IF(light->getAttenuationDistance() != 0.0f, "a directional light has an attenuation distance");
    return light;
}

// ---- registry ----

int32_t GLES2LightNode::findFreeLightId() {
    RegistryScope scope;
    const auto &lights = registry().lights;
    int32_t id = 0;
    // The map is sorted by id, so the count runs level with the keys until the first gap: ids 0, 1
    // and 3 stop at 3 and give 2, and an empty map gives 0. When 0 to 9999 are all taken, the
    // count reaches 10000 and the result is -1.
    for (const auto &entry : lights) {
        if (entry.first != id) {
            break;
        }
        id++;
    }
    return id <= kMaxLightId ? id : -1;
}

void GLES2LightNode::registerLight() {
    if (_lightId >= 0) {
        return;
    }
    // Held from the search to the insertion, so that two threads can't take the same id.
    RegistryScope scope;
    int32_t id = findFreeLightId();
    if (id < 0) {
        CMisc::Log("GLES2LightNode", "#Warning : GLES2LightNode::registerLight no free light id\n");
        return;
    }
    auto &lights = registry().lights;
    CMISC_FAIL_IF_MSG(lights.count(id) != 0, "the free light id is taken");
    lights[id] = this;
    // The id may still be waiting for the reset of its former light; left in the set, that reset
    // would later switch off the new light.
    registry().pendingResets.erase(id);
    _lightId = id;
}

void GLES2LightNode::unregisterLight() {
    if (_lightId < 0) {
        return;
    }
    RegistryScope scope;
    // The light can be switched off at once on the GL thread alone. Elsewhere the reset is queued,
    // and the next update or uploadPendingLightResets on the GL thread sends it.
    GLES2 *gl = GLES2::GetGLThreadInstance(false);
    if (gl != nullptr) {
        resetGLLight(gl, _lightId);
    } else {
        registry().pendingResets.insert(_lightId);
    }
    auto &lights = registry().lights;
    auto it = lights.find(_lightId);
    if (it == lights.end() || it->second != this) {
        CMISC_REPORT("the light is not registered under its id");
    } else {
        lights.erase(it);
    }
    _lightId = -1;
}

void GLES2LightNode::uploadPendingLightResets() {
    GLES2 *gl = GLES2::GetGLThreadInstance(false);
    if (gl == nullptr) {
        return;
    }
    RegistryScope scope;
    for (int32_t id : registry().pendingResets) {
        resetGLLight(gl, id);
    }
    registry().pendingResets.clear();
}

// The lock is dropped on return. The main-light methods hold a RegistryScope of their own round
// the lookup and the use, so a light being destroyed on another thread waits in unregisterLight
// meanwhile.
GLES2LightNode *GLES2LightNode::getLightById(int32_t lightId) {
    RegistryScope scope;
    const auto &lights = registry().lights;
    auto it = lights.find(lightId);
    return it != lights.end() ? it->second : nullptr;
}

int GLES2LightNode::getLightCount() {
    RegistryScope scope;
    return (int)registry().lights.size();
}

// ---- properties ----

int GLES2LightNode::getLightType() const {
    // Returns 2 for directional, 1 for spot and 0 for point. w is tested first because a
    // directional light can carry a spot direction as well.
    if (_parameters._position[3] == 0.0f) {
        return 2;
    }
    GLKVector3 direction =
        GLKVector3Make(_parameters._spotDirection[0], _parameters._spotDirection[1], _parameters._spotDirection[2]);
    return GLKVector3Length(direction) > 0.0f ? 1 : 0;
}

float GLES2LightNode::calcAttenuationDistance(float linear, float quadratic) {
    if (linear > 0.0f) {
        return 1.0f / linear;
    }
    if (quadratic > 0.0f) {
        return std::sqrt(1.0f / quadratic);
    }
    return 0.0f;
}

float GLES2LightNode::getAttenuationDistance() const {
    return calcAttenuationDistance(_parameters._linearAttenuation, _parameters._quadraticAttenuation);
}

// The pointer is checked afresh on each call, together with the stored id, so the methods below
// get null instead of a node that has gone.
GLES2Node *GLES2LightNode::getNode() const { return GLES2Object::isLiveObject(_node, _nodeId) ? _node : nullptr; }

GLES2World *GLES2LightNode::getWorld() const {
    GLES2Node *node = getNode();
    return node != nullptr ? node->getWorld() : nullptr;
}

// Refuses a null or dead node and keeps the former one. Just this side of the link changes; unlike
// the constructor, it does not call addLight.
bool GLES2LightNode::setNode(GLES2Node *node) {
    if (!GLES2Object::isLiveObject(node)) {
        return false;
    }
    _node = node;
    _nodeId = node->getObjectId();
    return true;
}

GLKVector3 GLES2LightNode::getNodePosition() const {
    GLES2Node *node = getNode();
    return node != nullptr ? node->getPosition() : GLKVector3Make(0.0f, 0.0f, 0.0f);
}

GLKQuaternion GLES2LightNode::getNodeRotation() const {
    GLES2Node *node = getNode();
    return node != nullptr ? node->getRotation() : GLKQuaternionIdentity;
}

// The stored position is in the node's frame, so it is scaled and then turned: position (1, 0, 0),
// scale 2 and a quarter turn about z give (0, 2, 0). The node's position is not added here, since
// drawLight translates by it separately.
GLKVector3 GLES2LightNode::getWorldOffset() const {
    RegistryScope scope;
    GLKVector3 position = GLKVector3Make(_parameters._position[0], _parameters._position[1], _parameters._position[2]);
    GLES2Node *node = getNode();
    if (node == nullptr) {
        return position;
    }
    return rotateVector(node->getRotation(), GLKVector3MultiplyScalar(position, node->getScale()));
}

GLKVector3 GLES2LightNode::getWorldPosition() const {
    if (getNode() == nullptr) {
        return GLKVector3Make(0.0f, 0.0f, 0.0f);
    }
    return GLKVector3Add(getNodePosition(), getWorldOffset());
}

// The parameters are read and written inside the registry's critical
// section: the lighting panel changes the main light from the main thread
// while the drawing thread reads it, and a frame must see a whole light.

GLKVector3 GLES2LightNode::getDiffuse() const {
    RegistryScope scope;
    return GLKVector3Make(_parameters._diffuse[0], _parameters._diffuse[1], _parameters._diffuse[2]);
}

GLKVector3 GLES2LightNode::getAmbient() const {
    RegistryScope scope;
    return GLKVector3Make(_parameters._ambient[0], _parameters._ambient[1], _parameters._ambient[2]);
}

// Relative to the node. w stays as it is, so moving a light does not change its kind. Like the
// colour setters, it changes the stored record alone; GL gets the change at the next update on its
// thread.
void GLES2LightNode::setPosition(float x, float y, float z) {
    RegistryScope scope;
    _parameters._position[0] = x;
    _parameters._position[1] = y;
    _parameters._position[2] = z;
}

void GLES2LightNode::setDiffuse(float r, float g, float b) {
    RegistryScope scope;
    _parameters._diffuse[0] = r;
    _parameters._diffuse[1] = g;
    _parameters._diffuse[2] = b;
}

void GLES2LightNode::setAmbient(float r, float g, float b) {
    RegistryScope scope;
    _parameters._ambient[0] = r;
    _parameters._ambient[1] = g;
    _parameters._ambient[2] = b;
}

float GLES2LightNode::getSpotRadius() const {
    float degrees = std::min(_parameters._spotCutoff, 180.0f);
    return std::sin(2.0f * degrees * (float)M_PI / 180.0f) * getSpotLength();
}

GLKMatrix4 GLES2LightNode::getSpotMatrix() const {
    GLKVector3 direction =
        GLKVector3Make(_parameters._spotDirection[0], _parameters._spotDirection[1], _parameters._spotDirection[2]);
    if (!(_parameters._spotCutoff > 0.0f) || !(GLKVector3Length(direction) > 0.0f)) {
        return GLKMatrix4Identity;
    }
    // Spot geometry points down the -y axis, and the rotation takes that axis to the spot
    // direction. The node's own rotation is not part of it; drawLight multiplies that in first.
    GLKQuaternion q =
        GLES2MathUtil::GetRotationQuaternion(GLKVector3Make(0.0f, -1.0f, 0.0f), GLKVector3Normalize(direction));
    return GLKMatrix4MakeWithQuaternion(GLKQuaternionNormalize(q));
}

// ---- names and buffers ----

void GLES2LightNode::createLightVolumeName(std::string &out) const {
    // For a point light the name holds the radius and the divisions its sphere is built from, so
    // equal lights share one buffer. A directional light gets an empty name, which
    // getVolumeVertexBuffer takes as having no volume.
    char buffer[128];
    switch (getLightType()) {
    case 0:
        std::snprintf(buffer, sizeof(buffer), "GLES2LightNode_sphere_%f_%d", getVolumeRadius(), getVolumeDivisions());
        out = buffer;
        break;
    case 1:
        std::snprintf(buffer, sizeof(buffer), "GLES2LightNode_spot_%f_%d_%f", getSpotRadius(), getSpotSegments(),
                      2.0f * getSpotLength());
        out = buffer;
        break;
    default: out.clear(); break;
    }
}

void GLES2LightNode::createDebugVertexBufferName(std::string &out) const {
    char buffer[128];
    switch (getLightType()) {
    case 0:
        std::snprintf(buffer, sizeof(buffer), "GLES2LightNode_debug_point_vertexBuffer_%f_%d", 10.0, 8);
        out = buffer;
        break;
    case 1:
        std::snprintf(buffer, sizeof(buffer), "GLES2LightNode_debug_spot_vertexBuffer_%f_%d", 10.0, 8);
        out = buffer;
        break;
    default: out.clear(); break;
    }
}

CGLESVertexBuffer *GLES2LightNode::getVolumeVertexBuffer() {
    if (_volumeName.empty()) {
        return nullptr;
    }
    CGLESVertexBuffer *buffer = CGLESVertexBufferManager::FindVertexBuffer(_volumeName);
    if (buffer != nullptr) {
        return buffer;
    }
    buffer = CGLESVertexBufferManager::CreateVertexBuffer(_volumeName, CGLESVertexBuffer::FORMAT_CODE, false, 0);
    if (buffer == nullptr) {
        return nullptr;
    }
    if (buffer->beginRange("volume_light", GL_TRIANGLES)) {
        // The sphere is sized by its full width: radius 5 gives 10. A spot light's volume is a
        // sphere as well.
        float diameter = 2.0f * getVolumeRadius();
        CGLESSphere::addSphereVertices(buffer, getVolumeDivisions(), false, 0.0f,
                                       GLKVector3Make(diameter, diameter, diameter), GLKVector3Make(0.0f, 0.0f, 0.0f),
                                       GLKQuaternionIdentity, GLKVector2Make(1.0f, 1.0f));
        buffer->endRange();
    }
    CGLESVertexBufferManager::SetupVertexBuffer(_volumeName);
    return buffer;
}

CGLESVertexBuffer *GLES2LightNode::getDebugVertexBuffer() {
    if (_debugName.empty()) {
        return nullptr;
    }
    CGLESVertexBuffer *buffer = CGLESVertexBufferManager::FindVertexBuffer(_debugName);
    if (buffer != nullptr) {
        return buffer;
    }
    buffer = CGLESVertexBufferManager::CreateVertexBuffer(_debugName, CGLESVertexBuffer::FORMAT_CODE, false, 0);
    if (buffer == nullptr) {
        return nullptr;
    }
    if (buffer->beginRange("debug_light", GL_TRIANGLES)) {
        if (getLightType() == 1) {
            // The cutoff goes in as radians. The cone's centre lies half its length below the
            // origin, y = -5 for length 10, on the -y axis that getSpotMatrix turns.
            float length = getSpotLength();
            CGLESCone::addAngleConeVertices(buffer, 32, false, _parameters._spotCutoff * 0.017453292519943295f,
                                            GLKVector3Make(length, length, length),
                                            GLKVector3Make(0.0f, -length / 2.0f, 0.0f), GLKQuaternionIdentity,
                                            GLKVector2Make(1.0f, 1.0f));
        } else {
            CGLESSphere::addSphereVertices(buffer, 4, false, 1.0f, GLKVector3Make(10.0f, 10.0f, 10.0f),
                                           GLKVector3Make(0.0f, 0.0f, 0.0f), GLKQuaternionIdentity,
                                           GLKVector2Make(1.0f, 1.0f));
        }
        buffer->endRange();
    }
    CGLESVertexBufferManager::SetupVertexBuffer(_debugName);
    return buffer;
}

// ---- GL state ----

void GLES2LightNode::getLightParameters(GLES2LightParameters &out) const {
    RegistryScope scope;
    out = _parameters;
    GLKVector3 position = getWorldPosition();
    // Directional lights stay directional (w = 0); the others are positions.
    setVector4(out._position, position, getLightType() == 2 ? 0.0f : 1.0f);
    GLKVector3 direction =
        GLKVector3Make(_parameters._spotDirection[0], _parameters._spotDirection[1], _parameters._spotDirection[2]);
    if (GLKVector3Length(direction) > 0.0f) {
        direction = rotateVector(getNodeRotation(), direction);
    }
    out._spotDirection[0] = direction.x;
    out._spotDirection[1] = direction.y;
    out._spotDirection[2] = direction.z;
}

void GLES2LightNode::update() {
    if (_lightId < 0) {
        return;
    }
    GLES2 *gl = GLES2::GetGLThreadInstance(false);
    if (gl == nullptr) {
        return;
    }
    // Sent first so that the slots of destroyed lights are switched off in the same pass. This
    // light's own id can't be among them, because registerLight took it out of the set.
    uploadPendingLightResets();
    GLES2LightParameters parameters;
    getLightParameters(parameters);
    gl->setLight(_lightId, parameters);
}

// ---- main light ----

namespace {

// Light 0 and the size of its world, or null when either is missing.
GLES2LightNode *mainLight(float *worldSize) {
    GLES2LightNode *light = GLES2LightNode::getLightById(0);
    if (light == nullptr) {
        return nullptr;
    }
    GLES2World *world = light->getWorld();
    if (world == nullptr) {
        return nullptr;
    }
    *worldSize = world->getWorldSize();
    // A size of 0 counts as no main light, because getMainLightParameter divides by it.
    return *worldSize != 0.0f ? light : nullptr;
}

float mean(GLKVector3 v) { return (v.x + v.y + v.z) / 3.0f; }

} // namespace

float GLES2LightNode::getMainLightParameter(int kind) {
    RegistryScope scope;
    float s = 0.0f;
    GLES2LightNode *light = mainLight(&s);
    if (light == nullptr) {
        return 0.0f;
    }
    GLKVector3 p = light->getWorldPosition();
    // Kinds 0 to 2 are positions as fractions of the world size. x and z are measured from the
    // world's centre, y from 0: in a world of 256, x = -64 gives (-64 + 128) / 256 = 0.25 and y =
    // 64 gives 0.25. Kinds 3 and 4 are the mean of the colour's channels.
    switch (kind) {
    case 0: return (p.x + s / 2.0f) / s;
    case 1: return p.y / s;
    case 2: return (p.z + s / 2.0f) / s;
    case 3: return mean(light->getDiffuse());
    case 4: return mean(light->getAmbient());
    default: return 0.0f;
    }
}

void GLES2LightNode::setMainLightParameter(int kind, float value) {
    RegistryScope scope;
    float s = 0.0f;
    GLES2LightNode *light = mainLight(&s);
    if (light == nullptr) {
        return;
    }
    // Inverse of getMainLightParameter: in a world of 256 a value of 0.25 for kind 0 sets x to 64
    // - 128 = -64. The two coordinates not named by kind keep their place. A kind outside 0 to 4
    // changes nothing.
    if (kind >= 0 && kind <= 2) {
        GLKVector3 p = light->getWorldPosition();
        if (kind == 0) {
            p.x = value * s - s / 2.0f;
        } else if (kind == 1) {
            p.y = value * s;
        } else {
            p.z = value * s - s / 2.0f;
        }
        // Back into the node's frame: the stored position is relative to it.
        GLKVector3 offset = GLKVector3Subtract(p, light->getNodePosition());
        GLES2Node *node = light->getNode();
        if (node != nullptr) {
            // Undoes the turn and then the scale that getWorldOffset applies: a quarter turn about
            // z and scale 2 take (0, 2, 0) back to (1, 0, 0).
            offset = rotateVector(GLKQuaternionInvert(GLKQuaternionNormalize(node->getRotation())), offset);
            float scale = node->getScale();
            // With scale 0 no position can be recovered, and dividing would store infinities or
            // NaN.
            if (scale != 0.0f) {
                offset = GLKVector3DivideScalar(offset, scale);
            }
        }
        light->setPosition(offset.x, offset.y, offset.z);
        light->update();
    } else if (kind == 3) {
        light->setDiffuse(value, value, value);
    } else if (kind == 4) {
        light->setAmbient(value, value, value);
    }
}

bool GLES2LightNode::isMainLightDimmed() {
    RegistryScope scope;
    float s = 0.0f;
    GLES2LightNode *light = mainLight(&s);
    if (light == nullptr) {
        return false;
    }
    // 0.5 lies between the two states of setMainLightDimmed: 0.1 + 0.1 = 0.2 when dimmed and 0.9 +
    // 0.1 = 1.0 when not.
    return mean(light->getDiffuse()) + mean(light->getAmbient()) < 0.5f;
}

void GLES2LightNode::setMainLightDimmed(bool dimmed) {
    RegistryScope scope;
    float s = 0.0f;
    GLES2LightNode *light = mainLight(&s);
    if (light == nullptr) {
        return;
    }
    // Undimming goes to the fixed default brightness, not to the colours held before dimming.
    float diffuse = dimmed ? 0.1f : 0.9f;
    light->setDiffuse(diffuse, diffuse, diffuse);
    light->setAmbient(0.1f, 0.1f, 0.1f);
    light->update();
}

// ---- drawing ----

void GLES2LightNode::drawAllLights(GLES2Renderer *renderer, bool debug, bool volume, bool marker, GLES2Shader *shader) {
    // Drawn from a copy (drawing may create or delete lights); a light is
    // drawn only while it still holds its id.
    std::vector<std::pair<int32_t, GLES2LightNode *>> lights;
    {
        RegistryScope scope;
        for (const auto &entry : registry().lights) {
            // Leaves out light 0, the main light, so it gets no volume, marker or debug shape from
            // here.
            if (entry.first > 0) {
                lights.emplace_back(entry.first, entry.second);
            }
        }
    }
    for (const auto &entry : lights) {
        // The copied pointer is compared before it is used: an id given up, or held by another
        // light by now, does not match.
        if (getLightById(entry.first) == entry.second) {
            entry.second->drawLight(renderer, debug, volume, marker, shader);
        }
    }
}

void GLES2LightNode::applyLightsToShader(GLES2Renderer *renderer, GLES2Shader *shader) {
    drawAllLights(renderer, false, true, false, shader);
}

void GLES2LightNode::drawAllLightDebug(GLES2Renderer *renderer) {
    drawAllLights(renderer, true, false, false, nullptr);
}

void GLES2LightNode::drawLightMarkers(GLES2Renderer *renderer) { drawAllLights(renderer, false, false, true, nullptr); }

void GLES2LightNode::drawMarkerAndDebug(GLES2Renderer *renderer) {
    drawMarker(renderer);
    drawDebug(renderer);
}

void GLES2LightNode::drawMarker(GLES2Renderer *renderer) { drawLight(renderer, false, false, true, nullptr); }

void GLES2LightNode::drawDebug(GLES2Renderer *renderer) { drawLight(renderer, true, false, false, nullptr); }

void GLES2LightNode::drawLightVolume(GLES2Renderer *renderer, GLES2Shader *shader) {
    drawLight(renderer, false, true, false, shader);
}

void GLES2LightNode::drawLight(GLES2Renderer *renderer, bool debug, bool volume, bool marker, GLES2Shader *shader) {
    GLES2 *gl = GLES2::GetGLThreadInstance(false);
    if (renderer == nullptr || gl == nullptr) {
        return;
    }
    GLKVector3 p = getWorldPosition();
    GLES2RendererCameraPosition camera = renderer->copyCameraPosition();
    GLKVector3 target = GLKVector3Add(camera.eye, camera.direction);
    float r = getVolumeRadius();
    // The second test looks one direction vector ahead, so the switch comes a little early: radius
    // 5 round the origin, eye at z = 5.5 and direction (0, 0, -1) give a target at 4.5, which
    // counts as inside.
    bool cameraInside = GLKVector3Distance(camera.eye, p) < r || GLKVector3Distance(target, p) < r;
    // Directional lights have no volume buffer and end here, before GL state or uniforms are
    // changed. This holds for markers and debug shapes too.
    if (getVolumeVertexBuffer() == nullptr) {
        return;
    }
    // Of the states switched off here, lighting is put back as found. The depth and stencil tests
    // are still off on return, and the current colour is white.
    bool lighting = gl->glIsEnabled(GL_LIGHTING);
    gl->glDisable(GL_LIGHTING);
    if (shader != nullptr) {
        GLES2LightParameters parameters;
        getLightParameters(parameters);
        shader->setUniform1f(kUniformLightEnabled, static_cast<float>(static_cast<int>(parameters._enabled)));
        shader->setUniform4fv(kUniformLightPosition, 1, parameters._position);
        shader->setUniform4fv(kUniformLightDiffuse, 1, parameters._diffuse);
        shader->setUniform4fv(kUniformLightAmbient, 1, parameters._ambient);
        shader->setUniform4fv(kUniformLightSpecular, 1, parameters._specular);
        shader->setUniform3fv(kUniformLightSpotDirection, 1, parameters._spotDirection);
        shader->setUniform1f(kUniformLightSpotExponent, parameters._spotExponent);
        shader->setUniform1f(kUniformLightSpotCutoff, parameters._spotCutoff);
        shader->setUniform1f(kUniformLightConstantAttenuation, parameters._constantAttenuation);
        shader->setUniform1f(kUniformLightLinearAttenuation, parameters._linearAttenuation);
        shader->setUniform1f(kUniformLightQuadraticAttenuation, parameters._quadraticAttenuation);
        shader->setUniform1f(kUniformLightAttenuationDistance, getAttenuationDistance());
        // Cosine of the cutoff, which is in degrees: 60 gives 0.5. Without a cutoff, 1 is sent.
        float cosTheta =
            _parameters._spotCutoff > 0.0f ? std::cos(_parameters._spotCutoff * (float)M_PI / 180.0f) : 1.0f;
        shader->setUniform1f(kUniformLightSpotDirectionCosTheta, cosTheta);
    }
    gl->glDisable(GL_DEPTH_TEST);
    gl->glDisable(GL_STENCIL_TEST);
    GLKVector3 diffuse = getDiffuse();
    gl->glColor4f(diffuse.x, diffuse.y, diffuse.z, 1.0f);

    gl->pushMatrix();
    GLKVector3 nodePosition = getNodePosition();
    // The offset from getWorldOffset is already turned and scaled, so both translations come
    // before the rotation; after it, the offset would be turned twice. The spot matrix comes last
    // and so acts on the vertices first, setting the cone in the node's frame before the node's
    // rotation.
    gl->translate(nodePosition.x, nodePosition.y, nodePosition.z);
    GLKVector3 offset = getWorldOffset();
    gl->translate(offset.x, offset.y, offset.z);
    gl->multMatrix(GLKMatrix4MakeWithQuaternion(GLKQuaternionNormalize(getNodeRotation())));
    if (getLightType() == 1) {
        gl->multMatrix(getSpotMatrix());
    }
    if (volume) {
        drawVolumeGeometry(renderer, cameraInside);
    }
    if (debug) {
        drawDebugGeometry();
    }
    if (marker) {
        CGLESSphere *sphere = CGLESSphere::getStandardGeometry();
        if (sphere != nullptr) {
            sphere->draw();
        }
    }
    gl->popMatrix();
    gl->glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    if (lighting) {
        gl->glEnable(GL_LIGHTING);
    }
}

void GLES2LightNode::drawDebugGeometry() {
    if (GLES2::GetGLThreadInstance(false) == nullptr) {
        return;
    }
    CGLESVertexBuffer *buffer = getDebugVertexBuffer();
    if (buffer != nullptr) {
        buffer->drawWireframe();
    }
}

void GLES2LightNode::drawVolumeGeometry(GLES2Renderer *, bool cameraInside) {
    GLES2 *gl = GLES2::GetGLThreadInstance(false);
    if (gl == nullptr) {
        return;
    }
    CGLESVertexBuffer *buffer = getVolumeVertexBuffer();
    if (buffer == nullptr) {
        return;
    }
    if (cameraInside) {
        // Seen from inside, the sphere shows its back faces, which back-face culling would drop,
        // so the winding is reversed for this one draw: GL_CCW becomes GL_CW and is then set back
        // to the value read.
        GLint winding = GL_CCW;
        glGetIntegerv(GL_FRONT_FACE, &winding);
        gl->glFrontFace(winding == GL_CCW ? GL_CW : GL_CCW);
        buffer->draw(GL_TRIANGLES);
        gl->glFrontFace(winding);
    } else {
        buffer->draw(GL_TRIANGLES);
    }
}
