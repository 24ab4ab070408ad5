/*
 * Turns a type number and a size into flat-shaded triangles. setupVertexBuffer has
 * buildDescription fill three tables (corner positions, a flat index list and the face groups that
 * slice it) and passes them group by group to addFaceGroupVertices, which cuts the faces into
 * triangles. The tables last only for that call; _type and _size persist and must be set before
 * the buffer is built. Types 6 to 9 are derived from the icosahedron.
 */
#include "geometry/CGLESPolyhedron.h"

#include <cmath>
#include <cstdio>
#include <map>

#include "core/CGLESVertexBuffer.h"
#include "core/CMisc.h"

namespace {

// The starting value of every face-group table.
const CGLESPolyhedronFaceGroups kEmptyFaceGroups;

const float kPhi = 1.618034f;

void addGroup(CGLESPolyhedronFaceGroups &groups, int faces, int corners, int first) {
    groups.faces.push_back(faces);
    groups.corners.push_back(corners);
    groups.firsts.push_back(first);
    groups.count++;
}

void scaleAll(std::vector<GLKVector3> &vertices, float factor) {
    for (GLKVector3 &v : vertices) v = GLKVector3MultiplyScalar(v, factor);
}

// The corner order is fixed: the index table below and kNeighbours in truncatedIcosahedron refer
// to corners by number, so a reordering means rewriting both.
void icosahedron(float size, std::vector<GLKVector3> &vertices, std::vector<int32_t> &indices) {
    const float p = kPhi;
    vertices = {GLKVector3Make(0, -1, -p), GLKVector3Make(0, 1, -p), GLKVector3Make(0, -1, p), GLKVector3Make(0, 1, p),
                GLKVector3Make(-p, 0, -1), GLKVector3Make(-p, 0, 1), GLKVector3Make(p, 0, -1), GLKVector3Make(p, 0, 1),
                GLKVector3Make(-1, -p, 0), GLKVector3Make(1, -p, 0), GLKVector3Make(-1, p, 0), GLKVector3Make(1, p, 0)};
    // A raw corner such as (0, -1, -p) lies sqrt(1 + p * p) = 1.9021 from the origin; dividing by
    // that puts the corners at distance size.
    scaleAll(vertices, size / 1.90211308f);
    indices = {0,  1,  6, 1,  0,  4, 2, 3, 5, 3, 2, 7, 4, 5, 10, 5, 4,  8, 6, 7, 9, 7, 6, 11, 8, 9, 2,  9, 8,  0,
               10, 11, 1, 11, 10, 3, 0, 6, 9, 0, 8, 4, 1, 4, 10, 1, 11, 6, 2, 5, 8, 2, 9, 7,  3, 7, 11, 3, 10, 5};
}

// Football: every icosahedron edge cut at its thirds; a->b is the cut point
// nearer to corner a.
void truncatedIcosahedron(float size, std::vector<GLKVector3> &vertices, std::vector<int32_t> &indices,
                          CGLESPolyhedronFaceGroups &groups) {
    std::vector<GLKVector3> ico;
    std::vector<int32_t> faces;
    icosahedron(size, ico, faces);
    // The pair is ordered, because (a, b) and (b, a) are different cuts on one edge. The 30 edges
    // give 60 points, and the pentagons find the ones the hexagons already made.
    std::map<std::pair<int, int>, int32_t> cut;
    auto point = [&](int a, int b) -> int32_t {
        auto found = cut.find({a, b});
        if (found != cut.end()) return found->second;
        // The cut stays on the straight edge and is not pushed outwards, so these points lie at
        // about 0.87 of size.
        const GLKVector3 p =
            GLKVector3DivideScalar(GLKVector3Add(GLKVector3MultiplyScalar(ico[a], 2.0f), ico[b]), 3.0f);
        const int32_t index = static_cast<int32_t>(vertices.size());
        vertices.push_back(p);
        cut[{a, b}] = index;
        return index;
    };
    for (size_t f = 0; f + 2 < faces.size(); f += 3) {
        const int a = faces[f], b = faces[f + 1], c = faces[f + 2];
        for (int32_t i : {point(a, b), point(b, a), point(b, c), point(c, b), point(c, a), point(a, c)})
            indices.push_back(i);
    }
    // The five neighbours of each corner in order around it, so that the cuts towards them trace a
    // pentagon. Corner 0 has 1, 6, 9, 8, 4, and each adjacent pair shares a face with it, such as
    // 0 1 6 and 0 6 9.
    static const int kNeighbours[12][5] = {{1, 6, 9, 8, 4},  {6, 0, 4, 10, 11}, {7, 3, 5, 8, 9},  {11, 10, 5, 2, 7},
                                           {5, 10, 1, 0, 8}, {2, 3, 10, 4, 8},  {7, 9, 0, 1, 11}, {9, 6, 11, 3, 2},
                                           {9, 2, 5, 4, 0},  {2, 8, 0, 6, 7},   {11, 1, 4, 5, 3}, {1, 10, 3, 7, 6}};
    // Must be read after the hexagons and before the pentagons are stored: 20 * 6 = 120.
    const int pentagonsFirst = static_cast<int>(indices.size());
    for (int v = 0; v < 12; v++) {
        for (int w : kNeighbours[v]) indices.push_back(point(v, w));
    }
    addGroup(groups, 20, 6, 0);
    addGroup(groups, 12, 5, pentagonsFirst);
}

// Geodesic sphere of frequency n: each icosahedron face cut into n*n
// triangles whose corners are pushed out onto the sphere of radius size.
void geodesicSphere(int n, float size, std::vector<GLKVector3> &vertices, std::vector<int32_t> &indices,
                    CGLESPolyhedronFaceGroups &groups) {
    std::vector<GLKVector3> ico;
    std::vector<int32_t> faces;
    icosahedron(size, ico, faces);
    std::map<std::string, int32_t> shared;
    // Point s of row r in a triangular grid: row 0 is A, row n runs from B (s = 0) to C (s = n).
    // The weights n - r, r - s and s add up to n rather than 1, which does no harm because the sum
    // is normalised.
    auto gridPoint = [&](const GLKVector3 &A, const GLKVector3 &B, const GLKVector3 &C, int r, int s) {
        GLKVector3 p = GLKVector3Add(GLKVector3Add(GLKVector3MultiplyScalar(A, static_cast<float>(n - r)),
                                                   GLKVector3MultiplyScalar(B, static_cast<float>(r - s))),
                                     GLKVector3MultiplyScalar(C, static_cast<float>(s)));
        p = GLKVector3MultiplyScalar(GLKVector3Normalize(p), size);
        const std::string key = CGLESGeometry::makePositionKey(p);
        // Neighbouring faces reach the points of their common edge separately; an equal position
        // key returns the index already stored.
        auto found = shared.find(key);
        if (found != shared.end()) return found->second;
        const int32_t index = static_cast<int32_t>(vertices.size());
        vertices.push_back(p);
        shared[key] = index;
        return index;
    };
    for (size_t f = 0; f + 2 < faces.size(); f += 3) {
        const GLKVector3 A = ico[faces[f]], B = ico[faces[f + 1]], C = ico[faces[f + 2]];
        for (int r = 0; r < n; r++) {
            // Row r holds r + 1 triangles with their tip on the row and r more filling the gaps
            // between them, 2r + 1 together. Over n rows that is n * n: n = 2 gives 1 + 3 = 4 per
            // face and 80 in total.
            for (int s = 0; s <= r; s++) {
                indices.push_back(gridPoint(A, B, C, r, s));
                indices.push_back(gridPoint(A, B, C, r + 1, s));
                indices.push_back(gridPoint(A, B, C, r + 1, s + 1));
                if (s < r) {
                    indices.push_back(gridPoint(A, B, C, r, s));
                    indices.push_back(gridPoint(A, B, C, r + 1, s + 1));
                    indices.push_back(gridPoint(A, B, C, r, s + 1));
                }
            }
        }
    }
    addGroup(groups, 20 * n * n, 3, 0);
}

bool buildDescription(int type, float size, std::vector<GLKVector3> &vertices, std::vector<int32_t> &indices,
                      CGLESPolyhedronFaceGroups &groups) {
    const float p = kPhi;
    switch (type) {
    case 1:
        vertices = {GLKVector3Make(-1, -1, -1), GLKVector3Make(-1, 1, 1), GLKVector3Make(1, -1, 1),
                    GLKVector3Make(1, 1, -1)};
        scaleAll(vertices, size / std::sqrt(3.0f));
        indices = {0, 3, 2, 0, 2, 1, 0, 1, 3, 1, 2, 3};
        addGroup(groups, 4, 3, 0);
        return true;
    case 2:
        // Bits 4, 2 and 1 of i choose the signs of x, y and z, so corner 6 is (1, 1, -1). The
        // index table relies on this numbering.
        for (int i = 0; i < 8; i++) {
            vertices.push_back(GLKVector3Make((i & 4) ? 1.0f : -1.0f, (i & 2) ? 1.0f : -1.0f, (i & 1) ? 1.0f : -1.0f));
        }
        scaleAll(vertices, size / std::sqrt(3.0f));
        indices = {0, 1, 3, 2, 0, 2, 6, 4, 0, 4, 5, 1, 7, 5, 4, 6, 7, 3, 1, 5, 7, 6, 2, 3};
        addGroup(groups, 6, 4, 0);
        return true;
    case 3:
        vertices = {GLKVector3Make(-1, 0, 0), GLKVector3Make(0, -1, 0), GLKVector3Make(0, 0, -1),
                    GLKVector3Make(1, 0, 0),  GLKVector3Make(0, 1, 0),  GLKVector3Make(0, 0, 1)};
        scaleAll(vertices, size);
        indices = {0, 2, 1, 0, 4, 2, 0, 5, 4, 0, 1, 5, 3, 1, 2, 3, 2, 4, 3, 4, 5, 3, 5, 1};
        addGroup(groups, 8, 3, 0);
        return true;
    case 4: {
        const float p2 = p * p;
        vertices = {GLKVector3Make(0, -1, -p2), GLKVector3Make(0, 1, -p2),  GLKVector3Make(0, -1, p2),
                    GLKVector3Make(0, 1, p2),   GLKVector3Make(-1, -p2, 0), GLKVector3Make(1, -p2, 0),
                    GLKVector3Make(-1, p2, 0),  GLKVector3Make(1, p2, 0),   GLKVector3Make(-p2, 0, -1),
                    GLKVector3Make(-p2, 0, 1),  GLKVector3Make(p2, 0, -1),  GLKVector3Make(p2, 0, 1)};
        // These follow the twelve corners above, so index 18 is i = 6, (p, p, -p). Both sets lie
        // 2.8025 from the origin, since sqrt(1 + p2 * p2) equals p * sqrt(3), and one scale factor
        // serves them.
        for (int i = 0; i < 8; i++) {
            vertices.push_back(GLKVector3Make((i & 4) ? p : -p, (i & 2) ? p : -p, (i & 1) ? p : -p));
        }
        scaleAll(vertices, size / 2.80251694f);
        indices = {0, 1, 18, 10, 16, 1, 0, 12, 8, 14, 2,  3,  15, 9, 13, 3,  2,  17, 11, 19,
                   4, 5, 17, 2,  13, 5, 4, 12, 0, 16, 6,  7,  18, 1, 14, 7,  6,  15, 3,  19,
                   8, 9, 15, 6,  14, 9, 8, 12, 4, 13, 10, 11, 17, 5, 16, 11, 10, 18, 7,  19};
        addGroup(groups, 12, 5, 0);
        return true;
    }
    case 5:
        icosahedron(size, vertices, indices);
        addGroup(groups, 20, 3, 0);
        return true;
    case 6: truncatedIcosahedron(size, vertices, indices, groups); return true;
    case 7:
    case 8:
    case 9: geodesicSphere(type - 5, size, vertices, indices, groups); return true;
    default: return false;
    }
}

} // namespace

// _size keeps its default of 1. Without unique the name comes from the settings alone, so equal
// settings give equal names.
CGLESPolyhedron::CGLESPolyhedron(int type, bool unique, GLKVector2 textureScale) : CGLESGeometry(unique, textureScale) {
    _type = type;
    std::string name;
    if (unique) {
        createUniqueName(&name);
    } else {
        char key[256];
        std::snprintf(key, sizeof(key), "CGLESPolyhedron_%d_%f_%f_%f", _type, _size, textureScale.x, textureScale.y);
        name = key;
    }
    createVertexBuffer(name.c_str());
    CGLESGeometry::registerNameGeometry(name, this);
}

CGLESPolyhedron::CGLESPolyhedron(const std::string &name, int type, bool unique, float size, GLKVector2 textureScale)
    : CGLESGeometry(unique, textureScale) {
    _size = size;
    _type = type;
    // setupVertexBuffer reads _type and _size, hence the assignments first. While this constructor
    // runs, a subclass's overrides are not yet in effect.
    createVertexBuffer(name.c_str());
    CGLESGeometry::registerNameGeometry(name, this);
}

CGLESPolyhedron::~CGLESPolyhedron() = default;

void CGLESPolyhedron::setupVertexBuffer(CGLESVertexBuffer *vertexBuffer) {
    if (!vertexBuffer) return;
    std::vector<GLKVector3> vertices;
    std::vector<int32_t> indices;
    CGLESPolyhedronFaceGroups groups = kEmptyFaceGroups;
    // An unknown type leaves groups.count at 0, so the loop below writes no range.
    buildDescription(_type, _size, vertices, indices, groups);
    const size_t count = static_cast<size_t>(groups.count);
    for (int g = 0; g < groups.count; g++) {
        if (groups.faces.size() != count || groups.corners.size() != count || groups.firsts.size() != count) {
            CMisc::Print("CGLESPolyhedron::setupVertexBuffer Param Error\n");
            continue;
        }
        char rangeName[64];
        std::snprintf(rangeName, sizeof(rangeName), "polyhedron_%d_%d", groups.corners[g], g);
        addFaceGroupVertices(rangeName, groups.faces[g], groups.corners[g], groups.firsts[g], vertices, indices,
                             vertexBuffer);
    }
}

void CGLESPolyhedron::addFaceGroupVertices(const std::string &rangeName, int faceCount, int n, int first,
                                           const std::vector<GLKVector3> &vertices, const std::vector<int32_t> &indices,
                                           CGLESVertexBuffer *vb) {
    if (!vb || n <= 0) return;
    if (!vb->beginRange(rangeName, 4)) return;

    // One regular polygon of texture coordinates, shared by every face.
    const double pi = M_PI;
    // The polygon has radius k / 2 around (0.5, 0.5). For n = 4 the half step of pi / 4 puts the
    // corners at (0, 1), (1, 1), (1, 0) and (0, 0), the whole texture; a triangle reaches beyond
    // it, starting at (-0.366, 0.5).
    const float k = (n == 3) ? 1.73205078f : 1.41421354f;
    std::vector<GLKVector2> polygon(static_cast<size_t>(n));
    for (int i = 0; i < n; i++) {
        double e = 2.0 * pi * i / n;
        if (n % 2 == 0) e += pi / n;
        polygon[i] = GLKVector2Make(0.5f - 0.5f * k * static_cast<float>(std::cos(e)),
                                    0.5f + 0.5f * k * static_cast<float>(std::sin(e)));
    }
    const float su = _textureScale.x, sv = _textureScale.y;
    const int64_t indexCount = static_cast<int64_t>(indices.size());

    for (int f = 0; f < faceCount; f++) {
        // 64-bit arithmetic keeps first + f * n from overflowing an int. With first = 120 and n =
        // 5, face 1 starts at 125 and its fan takes positions 125 126 127, 125 127 128 and 125 128
        // 129.
        const int64_t base = static_cast<int64_t>(first) + static_cast<int64_t>(f) * n;
        for (int i = 0; i + 2 < n; i++) {
            const int64_t pos[3] = {base, base + 1 + i, base + 2 + i};
            const int corner[3] = {0, 1 + i, 2 + i};
            bool inside = true;
            // Positions are checked before the index list is read through them, then the vertex
            // numbers found there. A bad triangle is reported and skipped while the rest of the
            // face goes on.
            for (int64_t p : pos) {
                if (p < 0 || p >= indexCount) inside = false;
            }
            if (inside) {
                for (int64_t p : pos) {
                    const int32_t v = indices[static_cast<size_t>(p)];
                    if (v < 0 || static_cast<size_t>(v) >= vertices.size()) inside = false;
                }
            }
            if (!inside) {
                CMisc::Print("CGLESPolyhedron::setupVertexBuffer Internal Param Error\n");
                continue;
            }
            GLKVector3 corners[3];
            for (int c = 0; c < 3; c++)
                corners[c] = vertices[static_cast<size_t>(indices[static_cast<size_t>(pos[c])])];
            // The normal follows the winding, so the corner order decides which side is out: cube
            // corners 0, 1, 3 give (-1, 0, 0).
            const GLKVector3 nrm = GLKVector3Normalize(GLKVector3CrossProduct(
                GLKVector3Subtract(corners[1], corners[0]), GLKVector3Subtract(corners[2], corners[0])));
            vb->setNormal(nrm.x, nrm.y, nrm.z);
            for (int c = 0; c < 3; c++) {
                const GLKVector2 t = polygon[static_cast<size_t>(corner[c])];
                // Face f is shifted by f before the division: at scale 1 that is f whole textures,
                // at scale 2 face 1 moves by half a texture.
                vb->setTexCoord(t.x / su + static_cast<float>(f) / su, t.y / sv + static_cast<float>(f) / sv);
                vb->addVertex(corners[c].x, corners[c].y, corners[c].z);
            }
        }
    }
    vb->endRange();
}
