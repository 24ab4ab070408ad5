// A collision body whose collision object is a soft body built from the
// triangles of a named vertex buffer. Before each draw it writes the simulated
// node positions and face normals back into that buffer, so the drawn mesh
// follows the deformation. It needs a world with soft-body support.
#pragma once

#include "physics/BPCollisionBody.h"

#include <cstdint>

class btSoftBody;

class BPSoftBody : public BPCollisionBody {
public:
    BPSoftBody();
    BPSoftBody(GLKVector3 position, GLKQuaternion rotation, float scale);
    // A modifiable buffer becomes the node's buffer; the soft body is built
    // from it at the node's set-up on the GL thread, once the node is in its
    // world, and moved into place there.
    BPSoftBody(CGLESVertexBuffer *buffer, int32_t mode, GLKVector3 position, float mass, GLKQuaternion rotation,
               float scale);
    // Releases the node's vertex buffer.
    ~BPSoftBody() override;

    const char *getClassName() const override { return "BPSoftBody"; }

    void drawContents(GLES2Renderer *renderer, bool wireframe, GLKMatrix4 worldMatrix) override;
    // The box of the soft body's current bounds while it exists.
    void drawBoundingBox(GLKMatrix4 matrix) override;
    // The buffer holds world positions while a soft body exists: no node
    // transform is applied to it then.
    GLKMatrix4 getModelMatrix(bool withTranslation = true) const override;
    // The soft body's current bounds while it exists: the mesh moves away
    // from where the buffer's own bounds lie.
    bool getWorldBounds(GLKVector3 *centre, GLKVector3 *size, const GLKMatrix4 *parent = nullptr) const override;
    bool getWorldBoundingSphere(GLKVector3 *centre, float *radius, const GLKMatrix4 *parent = nullptr) const override;
    void setupOnGLThread() override;
    // Builds the soft body the constructor was given a buffer for.
    void setupPhysics() override;

    // Builds the soft body from the buffer's kept memory (mode 1: every three
    // vertices a triangle) and queues it for the world. A mass of -1 stands
    // for the volume of the buffer's bounds. The scale is not used.
    virtual void initWithCGLESVertexBuffer(CGLESVertexBuffer *buffer, int32_t mode, float mass, float scale);
    virtual bool isOnGLThread() const;
    virtual void configureSoftBody(btSoftBody *softBody, float mass);
    // Null off the GL thread, outside a world with soft-body support, or for a
    // mode other than 1.
    virtual btSoftBody *createSoftBody(const void *vertexData, int64_t vertexCount, int32_t mode);
    // Writes node positions and face normals into the node's buffer.
    virtual void updateVertexBuffer();

    // The soft body of the live physics object, or null.
    btSoftBody *getSoftBody() const;

protected:
    // Records a build for the set-up: the node's buffer, built with the mode
    // and mass, then moved to the node's transform.
    void requestBuild(int32_t mode, float mass, float scale);

private:
    bool _buildPending = false;
    int32_t _buildMode = 1;
    float _buildMass = -1.0f;
    float _buildScale = 1.0f;
};
