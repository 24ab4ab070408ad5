// The box tube of a track piece's pick part or drag outline: a list of
// cross-section quads (four points per station, in order along the path) made
// into a closed triangle list, and both written into a vertex buffer as the
// outline's edges (lines) or its faces (triangles with face normals).
#pragma once

#include <vector>

#include "platform/GLKMath.h"

class CGLESVertexBuffer;

class BPRailwayTrackTube {
public:
    // Appends the triangles of the tube over the quads of the outline (at least
    // two quads, four points each): the cap of the first quad, four side faces
    // per pair of quads, the cap of the last quad; 8 (k - 1) + 4 triangles for
    // k quads. False, nothing appended, for an outline that does not fit.
    static bool makeBoxTubeTriangles(const std::vector<GLKVector3> &outline, std::vector<GLKVector3> &triangles);
    // Adds the outline's edges to the open range of the buffer, two vertices
    // per edge: the first quad's four edges, the four edges joining each quad
    // to the next, the last quad's four edges. False for an outline that is not
    // at least two whole quads.
    static bool addOutlineEdgeVertices(CGLESVertexBuffer *buffer, const std::vector<GLKVector3> &outline);
    // Appends those edges' end points, two per edge, in the same order; false
    // for an outline that is not at least two whole quads.
    static bool collectOutlineEdgePoints(const std::vector<GLKVector3> &outline, std::vector<GLKVector3> &out);
    // Adds the triangles to the open range of the buffer, each with the cross
    // product of the unit vectors from its first point to the other two as its
    // normal and texture coordinates (0, 1), (r, r), (1, s), where triangle i
    // has r = 0, s = 1 when i / 3 is even, else r = 1, s = 0.
    static bool addTriangleVertices(CGLESVertexBuffer *buffer, const std::vector<GLKVector3> &triangles);
    // The number of whole quads of an outline of at least two quads, else 0.
    static size_t getQuadCount(const std::vector<GLKVector3> &outline);
};
