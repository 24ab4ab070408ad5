// A deformable block: a box, pyramid, cylinder, sphere, capsule or cone whose
// mesh becomes a soft body, so that it squashes and wobbles instead of staying
// rigid. The mesh is a uniquely named geometry built at set-up on the GL
// thread; its vertex buffer is handed to the soft-body layer.
#pragma once

#include "physics/BPSoftBody.h"

#include <cstdint>
#include <string>

class CGLESGeometry;

class BPSoftBlock : public BPSoftBody {
public:
    // Type: the block shape (0 box, 1 three-sided pyramid, 5 four-sided
    // pyramid, 6/7/8 cylinder along y/x/z, 12 sphere, 13 capsule, 14 cone,
    // 15 none).
    BPSoftBlock(int32_t type, GLKVector3 position, GLKVector3 size, GLKVector3 colour, float mass,
                GLKVector2 textureScale);
    // A soft block without a shape: it builds nothing.
    explicit BPSoftBlock(GLKVector3 position);
    ~BPSoftBlock() override;

    const char *getClassName() const override { return "BPSoftBlock"; }

    void drawGL(GLES2Renderer *renderer, GLKMatrix4 parentMatrix) override;
    // Only the geometry and the soft body.
    void setupOnGLThread() override;
    // Builds the geometry, the soft body from its buffer, and moves the soft
    // body to the node's transform. Once: a block with a soft body keeps it.
    void setupPhysics() override;

    int32_t getBlockType() const { return _type; }
    GLKVector3 getBlockSize() const { return _size; }
    GLKVector3 getBlockColor() const { return _colour; }
    void setWireframe(bool flag) { _wireframe = flag; }
    // The geometry made at set-up, or null.
    CGLESGeometry *getGeometry() const;

private:
    // The block's shape under the name; null for type 15 and for types
    // without a shape (with a message).
    CGLESGeometry *createGeometry(const std::string &name);

    int32_t _type = 15;
    GLKVector3 _size = {{0.0f, 0.0f, 0.0f}};
    GLKVector3 _colour = {{1.0f, 1.0f, 1.0f}};
    GLKVector2 _textureScale = {{1.0f, 1.0f}};
    int32_t _segmentCount = 36;
    bool _wireframe = false;
    // Owned while the geometry registry still holds it under its name (the
    // registry may destroy every geometry first).
    CGLESGeometry *_geometry = nullptr;
    std::string _geometryName;
};
