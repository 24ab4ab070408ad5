// One rigid body made of several primitive parts (boxes, cylinders, spheres,
// capsules, cones), each with its own offset, rotation, size and colour. The
// parts share one compound collision shape, one rigid body and one vertex
// buffer; the buffer is cut into named runs ("markers"), one per run of
// equally coloured parts, each drawn in its colour. Built on the GL thread
// when the world sets the node up.
#pragma once

#include "physics/BPRigidBody.h"

#include <cstdint>
#include <string>
#include <vector>

class btCollisionShape;
class btCompoundShape;
class btRigidBody;

// One primitive part in the block's own frame.
struct BPCompoundBlockPart {
    GLKVector3 position = {{0.0f, 0.0f, 0.0f}};
    GLKQuaternion rotation = GLKQuaternionIdentity;
    // Width, height, depth.
    GLKVector3 size = {{1.0f, 1.0f, 1.0f}};
    GLKVector3 colour = {{1.0f, 1.0f, 1.0f}};
    // Block type: 0 box, 1-4 prisms, 5 pyramid, 6/7/8 cylinders along y/x/z,
    // 9/10/11 half cylinders, 12 sphere, 13 capsule, 14 cone.
    int32_t type = 0;
    // Handed to the box, cylinder and sphere vertex builders.
    GLKVector2 shapeParameters = {{1.0f, 1.0f}};
    // Divisions of curved parts, used clamped to 4..32.
    int32_t segments = 16;
};

// One drawn run of equally coloured parts.
struct BPCompoundBlockMarker {
    std::string name;
    GLKVector3 colour = {{1.0f, 1.0f, 1.0f}};
};

class BPCompoundBlock : public BPRigidBody {
public:
    BPCompoundBlock();
    // Mass -1 stands for the summed volume of the parts, 0 makes a static body.
    BPCompoundBlock(GLKVector3 position, GLKQuaternion rotation, float mass, GLKVector3 colour);
    BPCompoundBlock(const std::vector<BPCompoundBlockPart> &parts, GLKVector3 position, GLKQuaternion rotation,
                    float mass, GLKVector3 colour);
    // Releases the block's vertex buffer.
    ~BPCompoundBlock() override;

    const char *getClassName() const override { return "BPCompoundBlock"; }

    // Each marker's run in its colour; the whole buffer as triangle outlines,
    // unlit, for a wireframe.
    void drawVertexBuffer(bool wireframe) override;
    // Forgets the markers and the summed volume; the next set-up rebuilds both.
    void resetNode() override;
    // The compound body first, then the rigid body's set-up.
    void setupOnGLThread() override;
    // A fresh buffer name, the parts' buffer with its markers, the compound
    // shape and the body (at the node's position, unrotated), handed to the
    // node as its physics object.
    virtual void setupCompoundBody();

    // "BPCompoundBlock_%ld" with the next number of the class-wide counter.
    static void createUniqueName(std::string &out);

    const std::vector<BPCompoundBlockPart> &getParts() const { return _parts; }
    const std::vector<BPCompoundBlockMarker> &getMarkers() const { return _markers; }
    float getSummedVolume() const { return _summedVolume; }

protected:
    std::vector<BPCompoundBlockPart> &getPartList() { return _parts; }
    // True when the block's buffer exists and was drawn (or has no GL objects
    // yet, so there is nothing to draw).
    bool drawMarkers(bool wireframe);

private:
    struct BuildRecord {
        std::string name;
        std::vector<BPCompoundBlockPart> parts;
        std::vector<BPCompoundBlockMarker> markers;
    };

    void createPartsVertexBuffer(const std::string &name, BuildRecord &record);
    void addPartVertices(CGLESVertexBuffer *buffer, const BPCompoundBlockPart &part);
    btCompoundShape *createCompoundShape(const std::vector<BPCompoundBlockPart> &parts);
    void addPartShape(btCompoundShape *compound, const BPCompoundBlockPart &part);
    btRigidBody *createCompoundRigidBody(btCollisionShape *shape, GLKVector3 position, GLKQuaternion rotation,
                                         float mass);

    std::vector<BPCompoundBlockPart> _parts;
    float _summedVolume = 0.0f;
    std::vector<BPCompoundBlockMarker> _markers;
    // Where each marker's range lies in the buffer, found by name once for
    // the buffer drawn (and again once any buffer was destroyed since).
    struct MarkerRange {
        int mode = 0;
        int64_t first = 0;
        int64_t count = 0;
    };
    std::vector<MarkerRange> _markerRanges;
    const CGLESVertexBuffer *_markerRangesBuffer = nullptr;
    uint64_t _markerRangesGeneration = 0;
};
