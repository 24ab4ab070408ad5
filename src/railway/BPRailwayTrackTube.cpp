/*
 * Turns a row of four-point cross sections into a closed box, as triangles for its faces or point
 * pairs for its edges, and writes either into a vertex buffer. Outlines are first measured by
 * getQuadCount, where 0 means unusable. The two list makers append, so several tubes can share one
 * list.
 */
#include "railway/BPRailwayTrackTube.h"

#include "core/CGLESVertexBuffer.h"
#include "core/CMisc.h"

namespace {

// v at unit length; a zero-length edge of a flattened tube gives no direction.
GLKVector3 unitOrZero(GLKVector3 v) {
    const float length = GLKVector3Length(v);
    return length > 0.0f ? GLKVector3MultiplyScalar(v, 1.0f / length) : GLKVector3Make(0.0f, 0.0f, 0.0f);
}

} // namespace

size_t BPRailwayTrackTube::getQuadCount(const std::vector<GLKVector3> &outline) {
    // An empty outline passes the remainder test, so the size test turns it away; 8 points give 2
    // and 10 points give 0.
    if (outline.size() % 4 != 0 || outline.size() < 8) return 0;
    return outline.size() / 4;
}

bool BPRailwayTrackTube::makeBoxTubeTriangles(const std::vector<GLKVector3> &outline,
                                              std::vector<GLKVector3> &triangles) {
    const size_t k = getQuadCount(outline);
    CMISC_FAIL_IF_MSG(k == 0, "an outline of fewer than two whole quads", false);
    const size_t before = triangles.size();
    // A gap between quads takes 4 sides of 2 triangles, 24 points, and the caps 12 together: three
    // quads give 60 points.
    triangles.reserve(before + (k - 1) * 24 + 12);
    for (size_t q = 0; q + 1 < k; q++) {
        const GLKVector3 *a = &outline[q * 4];
        const GLKVector3 *b = &outline[(q + 1) * 4];
        // The first cap is wound opposite to the last one, so the two face away from each other.
        // With two quads both caps come from the same pass.
        if (q == 0) triangles.insert(triangles.end(), {a[0], a[3], a[2], a[0], a[2], a[1]});
        // Two triangles a side, for the sides between corners 3 and 0, 0 and 1, 2 and 3, then 1
        // and 2.
        triangles.insert(triangles.end(), {a[3], b[0], b[3], a[3], a[0], b[0], a[0], a[1], b[1], a[0], b[1], b[0],
                                           a[3], b[2], a[2], a[3], b[3], b[2], b[2], a[1], a[2], b[2], b[1], a[1]});
        if (q + 2 == k) triangles.insert(triangles.end(), {b[0], b[2], b[3], b[0], b[1], b[2]});
    }
    CMISC_REPORT_IF(triangles.size() - before != (k - 1) * 24 + 12,
                    "the tube is not two end caps and four sides a quad");
    return true;
}

bool BPRailwayTrackTube::collectOutlineEdgePoints(const std::vector<GLKVector3> &outline,
                                                  std::vector<GLKVector3> &out) {
    const size_t k = getQuadCount(outline);
    if (k == 0) return false;
    auto ring = [&out](const GLKVector3 *a) {
        // The remainder joins corner 3 back to corner 0.
        for (int i = 0; i < 4; i++) out.insert(out.end(), {a[i], a[(i + 1) % 4]});
    };
    for (size_t q = 0; q + 1 < k; q++) {
        const GLKVector3 *a = &outline[q * 4];
        const GLKVector3 *b = &outline[(q + 1) * 4];
        if (q == 0) ring(a);
        // Inner quads get no ring of their own, so k quads give 4k + 4 edges: 12 for two.
        for (int i = 0; i < 4; i++) out.insert(out.end(), {a[i], b[i]});
        if (q + 2 == k) ring(b);
    }
    return true;
}

bool BPRailwayTrackTube::addOutlineEdgeVertices(CGLESVertexBuffer *buffer, const std::vector<GLKVector3> &outline) {
    std::vector<GLKVector3> points;
    if (buffer == nullptr || !collectOutlineEdgePoints(outline, points)) return false;
    for (const GLKVector3 &p : points) buffer->addVertex(p);
    return true;
}

bool BPRailwayTrackTube::addTriangleVertices(CGLESVertexBuffer *buffer, const std::vector<GLKVector3> &triangles) {
    if (buffer == nullptr || triangles.size() % 3 != 0) return false;
    for (size_t i = 0; i < triangles.size() / 3; i++) {
        const GLKVector3 p0 = triangles[i * 3], p1 = triangles[i * 3 + 1], p2 = triangles[i * 3 + 2];
        const GLKVector3 u = unitOrZero(GLKVector3Subtract(p1, p0));
        const GLKVector3 v = unitOrZero(GLKVector3Subtract(p2, p0));
        const bool even = (i / 3) % 2 == 0;
        const float r = even ? 0.0f : 1.0f;
        const float s = even ? 1.0f : 0.0f;
        // One normal for all three points shades the face flat. Its length is the sine of the
        // angle at p0, so it is 1 just for a right angle.
        buffer->setNormal(GLKVector3CrossProduct(u, v));
        buffer->setTexCoord(0.0f, 1.0f);
        buffer->addVertex(p0);
        buffer->setTexCoord(r, r);
        buffer->addVertex(p1);
        buffer->setTexCoord(1.0f, s);
        buffer->addVertex(p2);
    }
    return true;
}
