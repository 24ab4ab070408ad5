// Flat-faced solids selected by type: 1 tetrahedron, 2 cube, 3 octahedron,
// 4 dodecahedron, 5 icosahedron, 6 truncated icosahedron, 7 to 9 geodesic
// spheres of frequency 2 to 4. Faces are written as flat-shaded fans, one
// range "polyhedron_<corners>_<group>" per group of equal faces.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "geometry/CGLESGeometry.h"
#include "platform/GLKMath.h"

class CGLESVertexBuffer;

// Groups of faces with equal corner counts, stored one after another in the
// index list.
struct CGLESPolyhedronFaceGroups {
    int count = 0;
    std::vector<int> faces;   // faces in the group
    std::vector<int> corners; // corners per face
    std::vector<int> firsts;  // index-list position of the group's first corner
};

class CGLESPolyhedron : public CGLESGeometry {
public:
    CGLESPolyhedron(int type, bool unique, GLKVector2 textureScale);
    CGLESPolyhedron(const std::string &name, int type, bool unique, float size, GLKVector2 textureScale);
    ~CGLESPolyhedron() override;

    void setupVertexBuffer(CGLESVertexBuffer *vertexBuffer) override;

    // Writes one group of faceCount faces of n corners each, starting at index
    // position first, as the range named rangeName.
    virtual void addFaceGroupVertices(const std::string &rangeName, int faceCount, int n, int first,
                                      const std::vector<GLKVector3> &vertices, const std::vector<int32_t> &indices,
                                      CGLESVertexBuffer *vertexBuffer);

    float _size = 1.0f;
    int _type = 0;
};
