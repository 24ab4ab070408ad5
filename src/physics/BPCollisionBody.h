// A physics node whose physics object is a collision object (rigid or soft
// body). The node transform and the simulated one are kept in step: writes go
// to the collision object first, and reads answer the simulated transform of a
// dynamic body. It also records contacts, switches kinematic mode and makes
// physics objects from a bounding box, a vertex buffer or raw triangles.
#pragma once

#include "physics/BPNode.h"

#include <cstdint>

class CGLESVertexBuffer;
class btCollisionObject;

// Three words a caller may attach to a body's node when it makes it; the
// physics layer keeps them and never reads them.
struct BPNodeRecord {
    uint32_t words[3] = {0, 0, 0};
};

class BPCollisionBody : public BPNode {
public:
    BPCollisionBody();
    BPCollisionBody(int32_t shapeType, int32_t objectType, GLKVector3 position, GLKQuaternion rotation, float scale,
                    float mass);
    BPCollisionBody(const char *vertexBufferName, int32_t shapeType, int32_t objectType, GLKVector3 position,
                    float mass, GLKQuaternion rotation, float scale);
    BPCollisionBody(const BPNodeRecord &record, int32_t shapeType, int32_t objectType, GLKVector3 position, float mass,
                    GLKQuaternion rotation, float scale);
    ~BPCollisionBody() override;

    const char *getClassName() const override { return "BPCollisionBody"; }

    using BPNode::update;
    void update(GLES2Renderer *renderer, float timeStep) override;
    GLKVector3 getPosition() const override;
    GLKQuaternion getRotation() const override;
    using GLES2Node::setPosition;
    void setPosition(float x, float y, float z) override;
    void setRotation(GLKQuaternion rotation) override;
    void rotate(GLKQuaternion rotation) override;
    void setScale(float scale) override;
    void dragEnd(GLES2Renderer *renderer, GLKVector3 point) override;
    void scaleBy(float factor) override;
    void setupOnGLThread() override;

    // ---- contacts ----
    virtual void recordContact(BPNode *other);
    virtual bool isContactRecording() const { return _contactRecording; }
    virtual void setContactRecording(bool flag) { _contactRecording = flag; }
    // The other node of the last recorded contact while it is live.
    BPNode *getLastContactNode() const;
    double getLastContactTime() const { return _lastContactTime; }

    // ---- kinematic mode, activation and flags ----
    virtual bool isKinematic() const;
    virtual void setKinematic(bool on);
    virtual float getMass() const { return _mass; }
    virtual void activate(bool force);
    virtual void setActivationState(int32_t state);
    // Sets the state even over the library's "never sleep" and "simulation
    // off" states, which the plain setter keeps.
    virtual void forceActivationState(int32_t state);
    virtual void setCollisionFlags(int32_t flags);
    virtual int32_t getCollisionFlags() const;
    // A debug colour for the activation state.
    void getActivationStateColor(float *rgba) const;
    int32_t getShapeType() const { return _shapeType; }
    // The record given to the constructor; zero in the other forms.
    const BPNodeRecord &getNodeRecord() const { return _nodeRecord; }

    // ---- set-up ----
    virtual void setupPhysics() = 0;
    // Each makes a physics object owning its shape and body, or null (off the
    // GL thread, for null input, or when shape or body was not made).
    virtual BPObject *createBPObjectWithBounds(const BPBoundingBox &box, int32_t shapeType, float mass, float scale);
    virtual BPObject *createBPObjectWithVertexBuffer(CGLESVertexBuffer *buffer, int32_t shapeType, float mass,
                                                     float scale);
    virtual BPObject *createBPObjectWithVertices(const float *vertices, int32_t vertexCount, const int32_t *indices,
                                                 int32_t indexCount, float mass);
    virtual void resetPhysicsParameters(int32_t shapeType, float mass);

protected:
    // The collision object of the live physics object, or null.
    btCollisionObject *getCollisionObjectOfNode() const;
    void setMass(float mass) {
        _mass = mass;
        noteBodyStateChanged();
    }
    void setShapeType(int32_t shapeType) { _shapeType = shapeType; }
    // Wraps shape and body in a new physics object; when one of them is
    // missing, deletes the other and answers null.
    BPObject *wrapBody(btCollisionShape *shape, btCollisionObject *body);

private:
    // Writes the origin and/or rotation into the collision object.
    void writeBodyTransform(const GLKVector3 *origin, const GLKQuaternion *rotation);

    float _mass = -1.0f;
    int32_t _shapeType = 2;
    BPNodeRecord _nodeRecord;
    BPNode *_lastContactNode = nullptr;
    int64_t _lastContactNodeId = 0;
    double _lastContactTime = 0.0;
    bool _contactRecording = false;
};
