// A rigid body of one of 25 primitive block types (box, prisms, pyramid,
// cylinders, sphere, capsule, cone, polyhedra) with a size and a colour. It
// draws through a shared primitive geometry and builds a matching collision
// shape on the GL thread. It remembers where it was in the previous frame; a
// sphere block turns its reported rotation toward its direction of movement.
#pragma once

#include "physics/BPRigidBody.h"

#include <memory>

class GLES2GeometryObject;
class CGLESVertexBuffer;
class btCollisionShape;
class btRigidBody;

class BPBlock : public BPRigidBody {
public:
    BPBlock(int32_t blockType, GLKVector3 position, GLKVector3 size, GLKVector3 colour, float mass,
            GLKVector2 extraParameters);
    // A white unit box with the default mass.
    explicit BPBlock(GLKVector3 position);
    ~BPBlock() override;

    const char *getClassName() const override { return "BPBlock"; }

    using BPRigidBody::update;
    // Also refreshes the last position and the direction of movement.
    void update(GLES2Renderer *renderer, float timeStep) override;
    void drawGL(GLES2Renderer *renderer, GLKMatrix4 parentMatrix) override;
    // Centre at the node origin; the size is the block size (unscaled).
    bool getWorldBounds(GLKVector3 *centre, GLKVector3 *size, const GLKMatrix4 *parent = nullptr) const override;
    bool getWorldBoundingSphere(GLKVector3 *centre, float *radius, const GLKMatrix4 *parent = nullptr) const override;
    GLKVector3 getDirection() const override { return GLKVector3Make(1.0f, 0.0f, 0.0f); }
    void setupOnGLThread() override;
    void setupPhysics() override;

    virtual int32_t getBlockType() const { return _blockType; }
    virtual GLKVector3 getBlockSize() const { return _size; }
    virtual GLKQuaternion getBlockRotation() const;
    virtual GLKVector3 getBlockOffset() const { return GLKVector3Make(0.0f, 0.0f, 0.0f); }
    virtual GLKVector3 getMoveDirection() const { return _moveDirection; }
    virtual void createBoxBody();
    virtual void createPrismBody(int sides);
    virtual void createPyramidBody();
    virtual void createCylinderBody(bool hull);
    virtual void createSphereBody();
    virtual void createCapsuleBody();
    virtual void createConeBody();
    virtual void createNoneBody() {}
    virtual void createPolyhedronBody();
    virtual btCollisionShape *createConvexHullShape(CGLESVertexBuffer *buffer);
    virtual btCollisionShape *createTriangleMeshShape(CGLESVertexBuffer *buffer);
    virtual btCollisionShape *createShapeFromVertexBuffer(CGLESVertexBuffer *buffer, int mode);

    void setWireframe(bool flag) { _wireframe = flag; }
    // Take effect at the next set-up, which builds geometry and body from them.
    void setBlockType(int32_t blockType) { _blockType = blockType; }
    void setBlockSize(GLKVector3 size) { _size = size; }
    void setExtraParameters(GLKVector2 parameters) { _extraParameters = parameters; }
    GLKVector2 getExtraParameters() const { return _extraParameters; }
    GLKVector3 getBlockColor() const { return _colour; }
    GLES2GeometryObject *getGeometryObject() const { return _geometryObject.get(); }

    // A body at the node's own transform; mass -1 (or below 0) becomes the
    // volume, at least 1. Contacts of blocks reach the contact callback.
    btRigidBody *createBlockRigidBody(btCollisionShape *shape, GLKVector3 size);

    static GLKVector3 colorFromHex(int32_t rgb);
    static GLKVector3 randomColor();

protected:
    // A plain block that did not move since the update before: its next
    // update would change nothing. Subclasses, whose update may do more, do
    // not say so unless they override this.
    bool isStillSinceUpdate() const override;

private:
    // Makes the body for the shape and hands it to setBPObject.
    void attachBody(btCollisionShape *shape);
    void createHullBody();

    std::unique_ptr<GLES2GeometryObject> _geometryObject;
    GLKVector3 _lastPosition;
    GLKVector3 _moveDirection = {{0.0f, 0.0f, 0.0f}};
    int32_t _blockType = 0;
    GLKVector3 _size = {{1.0f, 1.0f, 1.0f}};
    GLKVector3 _colour = {{1.0f, 1.0f, 1.0f}};
    GLKVector2 _extraParameters = {{0.0f, 0.0f}};
    int32_t _segmentCount = 36;
    bool _wireframe = false;
};
