/*
 * Builds a block's mesh under a unique name, hands its vertex buffer to the soft-body layer and
 * moves the resulting soft body to the node's placement. The geometry can be destroyed elsewhere,
 * so set-up and destruction reach it through a lookup that checks it is still registered before
 * they delete it.
 */
#include "toys/BPSoftBlock.h"

#include "core/CMisc.h"
#include "geometry/CGLESCapsule.h"
#include "geometry/CGLESCone.h"
#include "geometry/CGLESCube.h"
#include "geometry/CGLESCylinder.h"
#include "geometry/CGLESPyramid.h"
#include "geometry/CGLESSphere.h"

#include <BulletSoftBody/btSoftBody.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

// Numbers every soft block's geometry for the whole run.
std::mutex g_nameLock;
// Only grows, under g_nameLock, so names differ even when their random parts repeat.
long g_softBlockNameCounter = 0;

std::string nextUniqueName() {
    long number;
    {
        std::lock_guard<std::mutex> guard(g_nameLock);
        number = g_softBlockNameCounter++;
    }
    char name[96];
    std::snprintf(name, sizeof name, "BPSoftBlock_Unique_%ld_%ld", number, (long)(std::rand() % 1000));
    return name;
}

} // namespace

BPSoftBlock::BPSoftBlock(int32_t type, GLKVector3 position, GLKVector3 size, GLKVector3 colour, float mass,
                         GLKVector2 textureScale)
    : BPSoftBody(position, GLKQuaternionIdentity, 1.0f), _type(type), _size(size), _colour(colour),
      _textureScale(textureScale) {
    setMass(mass);
    setColor(colour.x, colour.y, colour.z, 1.0f);
}

// _type stays 15, which setupPhysics turns away at once.
BPSoftBlock::BPSoftBlock(GLKVector3 position) : BPSoftBody(position, GLKQuaternionIdentity, 1.0f) {}

// The lookup gives null once the registry has dropped the geometry, and deleting null does
// nothing.
BPSoftBlock::~BPSoftBlock() { delete getGeometry(); }

void BPSoftBlock::drawGL(GLES2Renderer *renderer, GLKMatrix4 parentMatrix) {
    if (_wireframe) {
        drawWireframe(renderer, parentMatrix);
    } else {
        BPSoftBody::drawGL(renderer, parentMatrix);
    }
}

void BPSoftBlock::setupOnGLThread() { setupPhysics(); }

// The name must match as well as the address, since a new geometry may have been allocated where
// the old one was.
CGLESGeometry *BPSoftBlock::getGeometry() const {
    if (_geometry == nullptr || !CGLESGeometry::isLiveGeometry(_geometry) ||
        CGLESGeometry::findNameGeometry(_geometryName) != _geometry) {
        return nullptr;
    }
    return _geometry;
}

CGLESGeometry *BPSoftBlock::createGeometry(const std::string &name) {
    const float x = _size.x;
    const float y = _size.y;
    // Round shapes and pyramids take _size.x as their width: 2 gives a radius of 1. Only the box
    // uses _size.z.
    const float radius = x * 0.5f;
    switch (_type) {
    case 0: return new CGLESCube(name.c_str(), true, x, y, _size.z, _textureScale);
    case 1: return new CGLESPyramid(name, 3, true, radius, y, _textureScale);
    case 5: return new CGLESPyramid(name, 4, true, radius, y, _textureScale);
    case 6:
    case 7:
    case 8:
        // Types 6, 7 and 8 become 0, 1 and 2.
        return new CGLESCylinder(name, _segmentCount, true, _type - 6, false, radius, y, 1.0f, _textureScale, false);
    case 12: return new CGLESSphere(name, 8, true, radius, 0.0f, _textureScale);
    case 13: return new CGLESCapsule(name, _segmentCount, true, radius, y, _textureScale);
    case 14: return new CGLESCone(name, _segmentCount, true, 0, radius, y, _textureScale);
    default: return nullptr;
    }
}

void BPSoftBlock::setupPhysics() {
    if (getSoftBody() != nullptr || _type == 15) {
        return;
    }
    switch (_type) {
    case 0: case 1: case 5: case 6: case 7: case 8: case 12: case 13: case 14: break;
    default:
        CMisc::Print("Error don't supported type [%d] BPSoftBlock\n", _type);
        return;
    }
    // A block set up again gets a new shape of its own.
    delete getGeometry();
    // Changed only after the delete above, because getGeometry finds the old geometry by its old
    // name.
    _geometryName = nextUniqueName();
    _geometry = createGeometry(_geometryName);
    CGLESVertexBuffer *buffer = _geometry != nullptr ? _geometry->findVertexBuffer() : nullptr;
    if (buffer == nullptr) {
        // With no soft body made, a later call goes through the whole set-up again.
        return;
    }
    setVertexBufferName(buffer->getName().c_str());
    CGLESGeometry::registerNameGeometry(buffer->getName(), _geometry);
    initWithCGLESVertexBuffer(buffer, 1, -1.0f, 1.0f);
    btSoftBody *softBody = getSoftBody();
    if (softBody != nullptr) {
        // The node's own transform: the soft body's is not a placement.
        GLKQuaternion q = GLKQuaternionNormalize(GLES2Node::getRotation());
        GLKVector3 p = GLES2Node::getPosition();
        // This moves the nodes themselves, so a second run would displace them again; the check at
        // the top prevents that.
        softBody->transform(btTransform(btQuaternion(q.x, q.y, q.z, q.w), btVector3(p.x, p.y, p.z)));
    }
}
