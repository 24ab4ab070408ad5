/*
 * Builds a box from a table of six faces, each written as two triangles with its own normal and
 * texture coordinates. Constructors store the edge lengths before finishConstruction, because
 * filling the buffer reads them through getSize. The static generator can also add a turned and
 * shifted box to any buffer. One shared unit cube is kept in a file-level pointer that the
 * destructor resets.
 */
#include "geometry/CGLESCube.h"

#include <algorithm>

namespace {
CGLESCube *standardCube = nullptr;
}

CGLESCube::CGLESCube(bool unique, GLKVector2 textureScale)
    : CGLESGeometry(unique, textureScale), _sizeX(1.0f), _sizeY(1.0f), _sizeZ(1.0f) {
    const std::string name =
        standardName(makeName("CGLESGeometry_cube_%f_%f_%f_%f_%f", 1.0, 1.0, 1.0, textureScale.x, textureScale.y));
    finishConstruction(name);
}

CGLESCube::CGLESCube(const char *name, bool unique, float sizeX, float sizeY, float sizeZ, GLKVector2 textureScale)
    : CGLESGeometry(unique, textureScale), _sizeX(sizeX), _sizeY(sizeY), _sizeZ(sizeZ) {
    finishConstruction(name);
}

// Without this reset, deleting the shared cube would leave the pointer dangling for the next
// getStandardGeometry call. Other cubes leave it alone.
CGLESCube::~CGLESCube() {
    if (standardCube == this) standardCube = nullptr;
}

CGLESCube *CGLESCube::getStandardGeometry() {
    return standardInstance(standardCube, [] { return new CGLESCube(false, GLKVector2Make(1.0f, 1.0f)); });
}

void CGLESCube::setupVertexBuffer(CGLESVertexBuffer *buffer) {
    fillRange(buffer, "01", GL_TRIANGLES, [&] {
        addCubeVertices(buffer, getSize(), GLKVector3Make(0.0f, 0.0f, 0.0f), GLKQuaternionIdentity, _textureScale);
    });
}

void CGLESCube::addCubeVertices(CGLESVertexBuffer *buffer, GLKVector3 size, GLKVector3 offset, GLKQuaternion rotation,
                                GLKVector2 textureScale) {
    if (buffer == nullptr) return;
    const float hx = size.x * 0.5f, hy = size.y * 0.5f, hz = size.z * 0.5f;
    // The shortest edge divides every texture coordinate below, so no edge may be 0.
    const float m = std::min({size.x, size.y, size.z});
    // Corners run counter-clockwise seen from outside, starting at texture corner (0, 0).
    // extent[0] is the edge length along u (corner 0 to 3), extent[1] the one along v (corner 0 to
    // 1).
    struct Face {
        float normal[3];
        float corners[4][3];
        float extent[2];
    };
    const Face faces[6] = {
        {{0, 0, 1}, {{-hx, hy, hz}, {-hx, -hy, hz}, {hx, -hy, hz}, {hx, hy, hz}}, {size.x, size.y}},
        {{-1, 0, 0}, {{-hx, hy, -hz}, {-hx, -hy, -hz}, {-hx, -hy, hz}, {-hx, hy, hz}}, {size.z, size.y}},
        {{0, 0, -1}, {{hx, hy, -hz}, {hx, -hy, -hz}, {-hx, -hy, -hz}, {-hx, hy, -hz}}, {size.x, size.y}},
        {{1, 0, 0}, {{hx, hy, hz}, {hx, -hy, hz}, {hx, -hy, -hz}, {hx, hy, -hz}}, {size.z, size.y}},
        {{0, 1, 0}, {{-hx, hy, -hz}, {-hx, hy, hz}, {hx, hy, hz}, {hx, hy, -hz}}, {size.x, size.z}},
        {{0, -1, 0}, {{-hx, -hy, hz}, {-hx, -hy, -hz}, {hx, -hy, -hz}, {hx, -hy, hz}}, {size.x, size.z}},
    };
    static const float quadCorners[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    // Two triangles sharing the diagonal from corner 1 to corner 3, both keeping the
    // counter-clockwise order.
    static const int order[6] = {0, 1, 3, 1, 2, 3};
    for (int k = 0; k < 6; k++) {
        const Face &face = faces[k];
        GLKVector3 normal = GLKVector3MakeWithArray(face.normal);
        rotateVectorByQuaternion(&normal, rotation);
        GLKVector3 points[4];
        GLKVector2 coords[4];
        for (int j = 0; j < 4; j++) {
            GLKVector3 p = GLKVector3MakeWithArray(face.corners[j]);
            rotateVectorByQuaternion(&p, rotation);
            // Turning before shifting spins the box about its own centre; the other way round it
            // would swing about the origin.
            points[j] = GLKVector3Add(p, offset);
            // The shift by k is scaled along with the corner. For size (2, 1, 1) and texture scale
            // 1, face 0 spans u from 0 to 2, and face 2 from (0 + 2) * 2 = 4 to 6.
            coords[j] = GLKVector2Make((quadCorners[j][0] + k) / textureScale.x * (face.extent[0] / m),
                                       (quadCorners[j][1] + k) / textureScale.y * (face.extent[1] / m));
        }
        buffer->setNormal(normal);
        for (int j : order) {
            buffer->setTexCoord(coords[j]);
            buffer->addVertex(points[j]);
        }
    }
}
