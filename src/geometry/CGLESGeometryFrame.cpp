/*
 * Generates bars, tubes, polygon and box frames, and arcs as triangles. Nearly everything follows
 * one path: calcCirclePoints makes a ring of corners at each end, addOutlineSweepVertices joins
 * the two rings with side faces, and addOutlineCapVertices closes an end where needed. The static
 * generators open no range, so the caller must have one open. An instance only collects point
 * lists; setupVertexBuffer turns them into triangles later, so the lines must be added before the
 * buffer is created.
 */
#include "geometry/CGLESGeometryFrame.h"

#include <cmath>
#include <vector>

#include "core/CGLESVertexBuffer.h"
#include "core/CMisc.h"

namespace {

// Unit vector of v; false when v has no length (or is not finite).
bool unitOf(const GLKVector3 &v, GLKVector3 &out) {
    const float len = GLKVector3Length(v);
    // Written as a negated comparison so that a NaN length fails too; out is then left untouched.
    if (!(len > 0.0f) || !std::isfinite(len)) return false;
    out = GLKVector3DivideScalar(v, len);
    return true;
}

GLKVector3 turnAbout(const GLKVector3 &v, const GLKVector3 &axis, float angle) {
    // A rotation quaternion holds half the angle, in radians: for a quarter turn s and w are both
    // 0.7071. The axis must have unit length, otherwise the ratio of s to w, and with it the
    // angle, changes.
    const float s = std::sin(angle * 0.5f);
    return GLKQuaternionRotateVector3(GLKQuaternionMake(axis.x * s, axis.y * s, axis.z * s, std::cos(angle * 0.5f)), v);
}

GLKVector3 placed(GLKVector3 v, const GLKQuaternion &q) {
    CGLESGeometry::rotateVectorByQuaternion(&v, q);
    return v;
}

// The ring frame of a bar or tube heading along direction t: without an up
// vector the start vector is the "up" side of t (falling back to the z side
// for a vertical t); with one, the start vector is up itself and the axis is t
// made perpendicular to it. False when no frame can be formed.
bool ringFrame(const GLKVector3 &t, const GLKVector3 *up, GLKVector3 &axis, GLKVector3 &start) {
    GLKVector3 dir;
    if (!unitOf(t, dir)) return false;
    GLKVector3 a;
    if (!up) {
        // For t along x, a is (0, 0, -1) and the start vector comes out as (0, 1, 0). For t along
        // y the first product vanishes, the second gives (-1, 0, 0), and the start vector is (0,
        // 0, 1).
        if (!unitOf(GLKVector3CrossProduct(GLKVector3Make(0, 1, 0), dir), a) &&
            !unitOf(GLKVector3CrossProduct(GLKVector3Make(0, 0, 1), dir), a)) {
            return false;
        }
        axis = dir;
        return unitOf(GLKVector3CrossProduct(dir, a), start);
    }
    // Fails when t is parallel to up. With up (0, 1, 0) and dir (0.6, 0.8, 0), a is (0, 0, -1) and
    // the axis becomes (1, 0, 0), so the rings of a sloping bar stand upright rather than square
    // to the slope.
    if (!unitOf(GLKVector3CrossProduct(*up, dir), a)) return false;
    if (!unitOf(GLKVector3CrossProduct(a, *up), axis)) return false;
    // Taken over with its own length, which scales the ring: an up vector of length 2 doubles the
    // radius.
    start = *up;
    return !(std::isnan(start.x) || std::isnan(start.y) || std::isnan(start.z));
}

// With all four values at zero the sweep picks its texture coordinates by side count and face
// direction instead.
const GLKVector2 kNoFractions = GLKVector2Make(0, 0);

// Rings need at least three points and a radius.
bool canMakeRing(int sides, float radius) { return sides > 2 && radius > 0.0f; }

} // namespace

// ---------------------------------------------------------------- mesh class

CGLESGeometryFrame::CGLESGeometryFrame(bool unique, GLKVector2 textureScale, GLKVector2 edgeFractions1,
                                       GLKVector2 edgeFractions2)
    : CGLESGeometry(unique, textureScale) {
    _edge_fractions1 = edgeFractions1;
    _edge_fractions2 = edgeFractions2;
    std::string unique_name;
    createUniqueName(&unique_name);
    // The constructors set the name without calling finishConstruction, so no buffer is built and
    // nothing is registered yet. This leaves time to add lines first.
    _name = "CGLESGeometryFrame_" + unique_name;
}

CGLESGeometryFrame::CGLESGeometryFrame(const std::string &name, int defaultSides, bool defaultSmooth,
                                       const GLKVector3 *up, bool unique, float defaultRadius, GLKVector2 textureScale,
                                       GLKVector2 edgeFractions1, GLKVector2 edgeFractions2)
    : CGLESGeometry(unique, textureScale) {
    _default_sides = defaultSides;
    _default_smooth = defaultSmooth;
    _default_radius = defaultRadius;
    _up = up ? *up : GLKVector3Make(0, 1, 0);
    _edge_fractions1 = edgeFractions1;
    _edge_fractions2 = edgeFractions2;
    _name = name;
}

CGLESGeometryFrame::~CGLESGeometryFrame() {
    _bar_lines.clear();
    _tube_lines.clear();
}

void CGLESGeometryFrame::setupVertexBuffer(CGLESVertexBuffer *vertexBuffer) {
    // Returning before beginRange keeps a frame without lines from opening an empty range.
    if (!vertexBuffer || (_bar_lines.empty() && _tube_lines.empty())) return;
    if (!vertexBuffer->beginRange("frame_01", 4)) return;
    for (const FrameLine &line : _bar_lines) {
        addPolylineBarVertices(vertexBuffer, &line.points, line.sides, line.smooth, &line.up, line.radius,
                               _textureScale, kNoFractions, kNoFractions);
    }
    for (const FrameLine &line : _tube_lines) {
        addPolylineTubeVertices(vertexBuffer, &line.points, line.sides, line.smooth, &line.up, line.radius,
                                _textureScale, kNoFractions, kNoFractions);
    }
    vertexBuffer->endRange();
}

void CGLESGeometryFrame::addFrameBars(const std::vector<GLKVector3> &points) {
    addFrameBars(points, _default_sides, _default_smooth, _default_radius);
}

void CGLESGeometryFrame::addFrameTubes(const std::vector<GLKVector3> &points) {
    addFrameTubes(points, _default_sides, _default_smooth, _default_radius);
}

void CGLESGeometryFrame::addFrameBars(const std::vector<GLKVector3> &points, int sides, bool smooth, float radius) {
    if (points.empty()) return;
    CMISC_REPORT_IF(points.size() % 2 != 0, "bars are point pairs; the odd last point is left out");
    FrameLine line;
    line.points = points;
    line.sides = sides;
    line.smooth = smooth;
    line.radius = radius;
    // Only the list grows here. A line added after the buffer has been filled shows up once
    // setupVertexBuffer runs again.
    _bar_lines.push_back(line);
}

void CGLESGeometryFrame::addFrameTubes(const std::vector<GLKVector3> &points, int sides, bool smooth, float radius) {
    if (points.empty()) return;
    // A tube is one connected path through all its points, not a list of pairs, so an odd count is
    // fine. A single point is stored but produces no triangles.
    FrameLine line;
    line.points = points;
    line.sides = sides;
    line.smooth = smooth;
    line.radius = radius;
    _tube_lines.push_back(line);
}

// ------------------------------------------------------------------- points

void CGLESGeometryFrame::calcCirclePoints(int n, GLKVector3 *out, float radius, GLKVector3 centre, GLKVector3 start,
                                          GLKVector3 axis) {
    // On bad input the output array is left as it was, so callers check canMakeRing first rather
    // than sweep rings that were never filled.
    if (!(radius > 0.0f) || n <= 2 || !out) return;
    const double step = 2.0 * M_PI / n;
    for (int i = 0; i < n; i++) {
        // The half step turns a side, not a corner, towards start: four sides give corners at 45,
        // 135, 225 and 315 degrees. The radius reaches to the corners, so a square ring of radius
        // 1 has its flat sides only 0.7071 from the centre. Start must be perpendicular to the
        // axis.
        const GLKVector3 s = turnAbout(start, axis, static_cast<float>((i + 0.5) * step));
        out[i] = GLKVector3Add(centre, GLKVector3MultiplyScalar(s, radius));
    }
}

GLKVector3 CGLESGeometryFrame::calcPolygonNormal(int n, const GLKVector3 *points) {
    if (!points || n < 2) return GLKVector3Make(1, 0, 0);
    // Only the first two points and the centre decide the normal, so those two must not lie on one
    // line with the centre. Points listed counterclockwise give a normal towards the viewer: (1,
    // 1, 0), (-1, 1, 0), (-1, -1, 0), (1, -1, 0) yields (0, 0, 1).
    const GLKVector3 c = calcPointsCenter(n, points);
    return GLKVector3Normalize(GLKVector3CrossProduct(GLKVector3Normalize(GLKVector3Subtract(points[0], c)),
                                                      GLKVector3Normalize(GLKVector3Subtract(points[1], c))));
}

GLKVector3 CGLESGeometryFrame::calcPointsCenter(int n, const GLKVector3 *points) {
    GLKVector3 sum = GLKVector3Make(0, 0, 0);
    // No points give the origin, which also avoids the division by zero below.
    if (!points || n <= 0) return sum;
    for (int i = 0; i < n; i++) sum = GLKVector3Add(sum, points[i]);
    return GLKVector3DivideScalar(sum, static_cast<float>(n));
}

// Moves each point straight towards the centre, which is not the same as moving the edges inwards
// by that distance: the corner (1, 1) of a square around the origin moves by 0.5 to about (0.65,
// 0.65). The centre is returned even without an output array, and out may be the same array as
// points.
GLKVector3 CGLESGeometryFrame::insetPoints(int n, const GLKVector3 *points, GLKVector3 *out, float distance) {
    const GLKVector3 c = calcPointsCenter(n, points);
    if (!points || !out) return c;
    for (int i = 0; i < n; i++) {
        const GLKVector3 toCentre = GLKVector3Normalize(GLKVector3Subtract(c, points[i]));
        out[i] = GLKVector3Add(points[i], GLKVector3MultiplyScalar(toCentre, distance));
    }
    return c;
}

// -------------------------------------------------------------------- sweep

float CGLESGeometryFrame::addOutlineSweepVertices(CGLESVertexBuffer *vb, int n, const GLKVector3 *A,
                                                  const GLKVector3 *B, bool smooth, bool inner, GLKVector2 textureScale,
                                                  GLKVector2 edgeFractions1, GLKVector2 edgeFractions2, float d0,
                                                  int faceIndex) {
    // The result is d0 plus the distance between the ring centres, or d0 unchanged when an input
    // is null. Passing it on as the next d0 lets the texture run on along connected pieces.
    if (!vb || !A || !B) return d0;
    const GLKVector3 cA = calcPointsCenter(n, A), cB = calcPointsCenter(n, B);
    const float L = GLKVector3Distance(cB, cA);
    const float d1 = d0 + L;
    if (n <= 0) return d1;

    float pA = 0.0f, pB = 0.0f;
    for (int i = 0; i < n; i++) {
        pA += GLKVector3Distance(A[i], A[(i + 1) % n]);
        pB += GLKVector3Distance(B[i], B[(i + 1) % n]);
    }
    // Corner values: 1 on a straight run, 0 at a right angle, below 0 when sharper.
    std::vector<float> corner(static_cast<size_t>(n));
    // Only ring A is measured, and its values decide for ring B too. A regular hexagon turns 60
    // degrees at each corner and gives 0.5, so smooth shading applies; a triangle gives -0.5 and
    // keeps flat faces.
    for (int i = 0; i < n; i++) {
        const GLKVector3 before = GLKVector3Normalize(GLKVector3Subtract(A[i], A[(i + n - 1) % n]));
        const GLKVector3 after = GLKVector3Normalize(GLKVector3Subtract(A[(i + 1) % n], A[i]));
        corner[static_cast<size_t>(i)] = GLKVector3DotProduct(before, after);
    }
    const float fractions[4] = {edgeFractions1.x, edgeFractions1.y, edgeFractions2.x, edgeFractions2.y};
    const bool useFractions =
        fractions[0] != 0.0f || fractions[1] != 0.0f || fractions[2] != 0.0f || fractions[3] != 0.0f;
    // Indexes outside 0 to 3 count as 0, which the first face needs, since it asks for
    // fraction(-1).
    auto fraction = [&](int j) { return (j >= 0 && j < 4) ? fractions[j] : 0.0f; };

    float sA = 0.0f, sB = 0.0f;
    for (int i = 0; i < n; i++) {
        // A negative faceIndex emits all faces. With a single face the skipped ones do not advance
        // sA and sB, so its coordinates around the ring start at 0.
        if (faceIndex >= 0 && faceIndex != i) continue;
        const int i1 = (i + 1) % n;
        // Corner order used by normals, texture and triangles alike: 0 and 1 on ring A, 2 and 3 on
        // ring B, with 3 opposite 0.
        const GLKVector3 pos[4] = {A[i], A[i1], B[i1], B[i]};
        // Ring edge times sweep direction. This points outwards when the ring runs
        // counterclockwise about the direction from A to B, as calcCirclePoints produces it for an
        // axis along the sweep.
        const GLKVector3 m = GLKVector3CrossProduct(GLKVector3Normalize(GLKVector3Subtract(pos[1], pos[0])),
                                                    GLKVector3Normalize(GLKVector3Subtract(pos[3], pos[0])));
        GLKVector3 nrm[4] = {m, m, m, m};
        if (smooth) {
            // A rounded corner takes the direction from its own ring's centre, so the two faces
            // meeting there share one normal and the edge between them disappears. The decision is
            // made per corner, so one face can be smooth on one side and flat on the other.
            if (corner[static_cast<size_t>(i)] > 0.0f) {
                nrm[0] = GLKVector3Normalize(GLKVector3Subtract(pos[0], cA));
                nrm[3] = GLKVector3Normalize(GLKVector3Subtract(pos[3], cB));
            }
            if (corner[static_cast<size_t>(i1)] > 0.0f) {
                nrm[1] = GLKVector3Normalize(GLKVector3Subtract(pos[1], cA));
                nrm[2] = GLKVector3Normalize(GLKVector3Subtract(pos[2], cB));
            }
        }
        if (inner) {
            for (GLKVector3 &v : nrm) v = GLKVector3Negate(v);
        }

        GLKVector2 tex[4];
        const float la = GLKVector3Distance(pos[1], pos[0]);
        const float lb = GLKVector3Distance(pos[2], pos[3]);
        if (n >= 5) {
            // Across the sweep the texture follows the length along the ring, scaled so that one
            // full turn covers L. A hexagon of radius 1 has sides of 1 and a perimeter of 6; with
            // L = 3 each face covers 1 * 3 / 6 = 0.5 before the texture scale.
            tex[0] = GLKVector2Make(d0, sA * L / pA);
            tex[1] = GLKVector2Make(d0, (sA + la) * L / pA);
            tex[2] = GLKVector2Make(d1, (sB + lb) * L / pB);
            tex[3] = GLKVector2Make(d1, sB * L / pB);
            sA += la;
            sB += lb;
        } else if (useFractions) {
            // The fractions are running positions, not widths: 0.25, 0.5, 0.75 and 1 make face 0
            // go from 1 to 0.75 and face 3 from 0.25 to 0. They have an effect only on rings of
            // fewer than five points.
            tex[0] = GLKVector2Make(d0, 1.0f - fraction(i - 1));
            tex[1] = GLKVector2Make(d0, 1.0f - fraction(i));
            tex[2] = GLKVector2Make(d1, 1.0f - fraction(i));
            tex[3] = GLKVector2Make(d1, 1.0f - fraction(i - 1));
        } else if (pos[1].y >= pos[0].y) {
            // Each face gets its own strip, with 0 at the higher of its two corners on ring A and
            // the side length at the lower one. This keeps the texture the same way up on faces
            // that climb and faces that descend.
            tex[0] = GLKVector2Make(d0, la);
            tex[1] = GLKVector2Make(d0, 0);
            tex[2] = GLKVector2Make(d1, 0);
            tex[3] = GLKVector2Make(d1, lb);
        } else {
            tex[0] = GLKVector2Make(d0, 0);
            tex[1] = GLKVector2Make(d0, la);
            tex[2] = GLKVector2Make(d1, lb);
            tex[3] = GLKVector2Make(d1, 0);
        }
        // A larger scale stretches the texture; both parts must be nonzero.
        for (GLKVector2 &t : tex) t = GLKVector2Make(t.x / textureScale.x, t.y / textureScale.y);

        static const int kOuter[6] = {0, 1, 2, 0, 2, 3};
        // The reversed corner order goes with the negated normals, so an inner face is turned
        // towards the inside in both respects.
        static const int kInner[6] = {0, 2, 1, 0, 3, 2};
        for (int c : inner ? kInner : kOuter) {
            vb->setNormal(nrm[c].x, nrm[c].y, nrm[c].z);
            vb->setTexCoord(tex[c].x, tex[c].y);
            vb->addVertex(pos[c].x, pos[c].y, pos[c].z);
        }
    }
    return d1;
}

// --------------------------------------------------------------- bars, tubes

float CGLESGeometryFrame::addBarVertices(CGLESVertexBuffer *vb, int sides, bool smooth, const GLKVector3 *up,
                                         int faceIndex, GLKVector3 start, GLKVector3 end, float radius,
                                         GLKVector2 textureScale, GLKVector2 edgeFractions1, GLKVector2 edgeFractions2,
                                         float d0) {
    if (!vb || !canMakeRing(sides, radius)) return d0;
    GLKVector3 axis, startVector;
    // A bar of zero length, or one parallel to the given up vector, adds nothing and returns d0.
    if (!ringFrame(GLKVector3Subtract(end, start), up, axis, startVector)) return d0;
    std::vector<GLKVector3> ringA(static_cast<size_t>(sides)), ringB(static_cast<size_t>(sides));
    // Both rings share one start vector and axis, so equal indexes face each other and the sides
    // run straight without a twist. The ends stay open, since no caps are added.
    calcCirclePoints(sides, ringA.data(), radius, start, startVector, axis);
    calcCirclePoints(sides, ringB.data(), radius, end, startVector, axis);
    return addOutlineSweepVertices(vb, sides, ringA.data(), ringB.data(), smooth, false, textureScale, edgeFractions1,
                                   edgeFractions2, d0, faceIndex);
}

void CGLESGeometryFrame::addPolylineBarVertices(CGLESVertexBuffer *vb, const std::vector<GLKVector3> *points, int sides,
                                                bool smooth, const GLKVector3 *up, float radius,
                                                GLKVector2 textureScale, GLKVector2 edgeFractions1,
                                                GLKVector2 edgeFractions2) {
    if (!vb || !points) return;
    CMISC_REPORT_IF(points->size() % 2 != 0, "bars are point pairs; the odd last point is left out");
    float offset = 0.0f;
    // Five points give the bars 0-1 and 2-3; the loop stops before the unpaired point.
    for (size_t j = 0; j + 1 < points->size(); j += 2) {
        const GLKVector3 &p = (*points)[j], &q = (*points)[j + 1];
        addBarVertices(vb, sides, smooth, up, -1, p, q, radius, textureScale, edgeFractions1, edgeFractions2, offset);
        // Advances by the length of the pair even when no bar could be made. After a bar of length
        // 2 the next one starts at 2 before the texture scale.
        offset += GLKVector3Distance(q, p);
    }
}

void CGLESGeometryFrame::addPolylineTubeVertices(CGLESVertexBuffer *vb, const std::vector<GLKVector3> *points,
                                                 int sides, bool smooth, const GLKVector3 *up, float radius,
                                                 GLKVector2 textureScale, GLKVector2 edgeFractions1,
                                                 GLKVector2 edgeFractions2) {
    if (!vb || !points || points->size() < 2 || !canMakeRing(sides, radius)) return;
    const size_t count = points->size();
    std::vector<GLKVector3> previous(static_cast<size_t>(sides)), current(static_cast<size_t>(sides));
    bool previousValid = false;
    // This starting value is used as a direction only if no earlier ring was valid, and then
    // nothing is swept to the last point.
    GLKVector3 previousAxis = GLKVector3Make(1, 0, 0);
    float offset = 0.0f;
    for (size_t i = 0; i < count; i++) {
        // Each ring faces the segment that leaves its point; the last one
        // keeps the ring axis of the point before it.
        const GLKVector3 direction =
            (i + 1 < count) ? GLKVector3Subtract((*points)[i + 1], (*points)[i]) : previousAxis;
        GLKVector3 axis, startVector;
        const bool valid = ringFrame(direction, up, axis, startVector);
        if (valid) {
            calcCirclePoints(sides, current.data(), radius, (*points)[i], startVector, axis);
            previousAxis = axis;
            // A span needs a valid ring at both ends. A point where ringFrame fails therefore gets
            // no span to it or from it, and offset stands still there.
            if (i > 0 && previousValid) {
                offset = addOutlineSweepVertices(vb, sides, previous.data(), current.data(), smooth, false,
                                                 textureScale, edgeFractions1, edgeFractions2, offset, -1);
            }
            // The finished ring becomes the start of the next span, so neighbouring spans meet in
            // identical corners; the old array is reused for the next ring.
            previous.swap(current);
        }
        previousValid = valid;
    }
}

// --------------------------------------------------------------------- caps

void CGLESGeometryFrame::addOutlineCapVertices(CGLESVertexBuffer *vb, int n, const GLKVector3 *p, bool end,
                                               float thickness, GLKVector2 textureScale) {
    if (!vb || !p || n < 3) return;
    const double alpha = 2.0 * M_PI / n;
    // Even counts are turned by half a step in the texture, so a square cap has its corners at 45
    // degrees and its sides parallel to the texture axes.
    const double beta = (n % 2 != 0) ? 0.0 : alpha / 2.0;
    std::vector<GLKVector3> q(static_cast<size_t>(n));
    const GLKVector3 c = insetPoints(n, p, q.data(), thickness);

    const GLKVector3 toFirst = GLKVector3Normalize(GLKVector3Subtract(p[0], p[1]));
    const GLKVector3 toThird = GLKVector3Normalize(GLKVector3Subtract(p[2], p[1]));
    // For rings made by calcCirclePoints the end cap faces along the ring axis and the start cap
    // against it. The cap is flat, so the normal is set once, ahead of all its vertices.
    const GLKVector3 nrm = end ? GLKVector3CrossProduct(toThird, toFirst) : GLKVector3CrossProduct(toFirst, toThird);
    vb->setNormal(nrm.x, nrm.y, nrm.z);

    const float su = textureScale.x, sv = textureScale.y;
    // Radius of a texture circle whose circumference is 0.5 * n * sv. Four sides with sv = 1 give
    // about 0.318.
    const float rho = static_cast<float>(0.5 * n * sv / (2.0 * M_PI));
    const float outerReach = GLKVector3Distance(p[0], c);
    // Shrinks in proportion to the inset, so the pattern is not stretched across a ring: a reach
    // of 1 with thickness 0.25 gives 0.75 * rho.
    const float rhoInner = outerReach > 0.0f ? rho * GLKVector3Distance(q[0], c) / outerReach : rho;
    auto uv = [&](int k, float r) {
        const double theta = k * alpha + beta;
        return GLKVector2Make((0.5f - r * static_cast<float>(std::sin(theta))) * su,
                              (0.5f - r * static_cast<float>(std::cos(theta))) * su);
    };
    auto emit = [&](const GLKVector3 &pos, GLKVector2 t) {
        vb->setTexCoord(t.x, t.y);
        vb->addVertex(pos.x, pos.y, pos.z);
    };
    const bool ring = thickness > 0.0f;
    for (int step = 0; step < n; step++) {
        // The start cap walks the outline backwards, so its triangles turn the same way as its
        // normal.
        const int k = end ? step : n - 1 - step;
        const int m = end ? (k + 1) % n : (k + n - 1) % n;
        // Without thickness the cap is a fan of n triangles around the centre; with it, each side
        // becomes two triangles and the middle stays open.
        if (!ring) {
            emit(p[k], uv(k, rho));
            emit(p[m], uv(m, rho));
            emit(c, GLKVector2Make(0.5f, 0.5f));
        } else {
            emit(p[k], uv(k, rho));
            emit(p[m], uv(m, rho));
            emit(q[m], uv(m, rhoInner));
            emit(p[k], uv(k, rho));
            emit(q[m], uv(m, rhoInner));
            emit(q[k], uv(k, rhoInner));
        }
    }
}

// ------------------------------------------------------------------- frames

void CGLESGeometryFrame::addPolygonEdgeVertices(CGLESVertexBuffer *vb, int n, const GLKVector3 *points, int sides,
                                                bool smooth, int skipFirst, float radius, GLKVector2 textureScale,
                                                GLKVector2 edgeFractions1, GLKVector2 edgeFractions2, int skipLast) {
    if (!vb || !points || n <= 0 || !canMakeRing(sides, radius)) return;
    const GLKVector3 c = calcPointsCenter(n, points);
    std::vector<GLKVector3> ringA(static_cast<size_t>(sides)), ringB(static_cast<size_t>(sides));
    for (int i = 0; i < n; i++) {
        // Edge i runs from point i to the next one, and both limits are included. If skipLast is
        // below skipFirst the skipped run wraps around: 3 and 0 on a rectangle leave edges 1 and
        // 2. The pair -1, -1 matches no edge, so all are drawn.
        const bool skipped =
            (skipLast >= skipFirst) ? (i >= skipFirst && i <= skipLast) : !(i > skipLast && i < skipFirst);
        if (skipped) continue;
        const GLKVector3 P = points[i], Q = points[(i + 1) % n];
        const GLKVector3 mid = GLKVector3MultiplyScalar(GLKVector3Add(P, Q), 0.5f);
        // Points from the polygon's centre to the middle of the edge, which turns a side of the
        // ring outwards. For rectangles and regular polygons it is perpendicular to the edge, as
        // calcCirclePoints needs.
        const GLKVector3 s = GLKVector3Normalize(GLKVector3Subtract(mid, c));
        const GLKVector3 k = GLKVector3Normalize(GLKVector3Subtract(Q, P));
        calcCirclePoints(sides, ringA.data(), radius, P, s, k);
        calcCirclePoints(sides, ringB.data(), radius, Q, s, k);
        addOutlineSweepVertices(vb, sides, ringA.data(), ringB.data(), smooth, false, textureScale, edgeFractions1,
                                edgeFractions2, 0.0f, -1);
        // Each edge is a separate closed bar that ends exactly at the corner points. Neighbouring
        // bars are not mitred but overlap there.
        addOutlineCapVertices(vb, sides, ringA.data(), false, 0.0f, textureScale);
        addOutlineCapVertices(vb, sides, ringB.data(), true, 0.0f, textureScale);
    }
}

void CGLESGeometryFrame::addPolygonFrameVertices(CGLESVertexBuffer *vb, int n, const GLKVector3 *points, int sides,
                                                 bool smooth, float radius, GLKVector2 textureScale,
                                                 GLKVector2 edgeFractions1, GLKVector2 edgeFractions2) {
    addPolygonEdgeVertices(vb, n, points, sides, smooth, -1, radius, textureScale, edgeFractions1, edgeFractions2, -1);
}

void CGLESGeometryFrame::addRectFrameVertices(CGLESVertexBuffer *vb, const GLKVector3 *points, int sides, bool smooth,
                                              float width, GLKVector2 textureScale, GLKVector2 edgeFractions1,
                                              GLKVector2 edgeFractions2) {
    // The width is the diameter of the circle through the ring's corners, so four sides and a
    // width of 2 give flat sides about 1.41 wide.
    addPolygonEdgeVertices(vb, 4, points, sides, smooth, -1, width * 0.5f, textureScale, edgeFractions1, edgeFractions2,
                           -1);
}

void CGLESGeometryFrame::addRectFrameWithoutEdge1Vertices(CGLESVertexBuffer *vb, const GLKVector3 *points, int sides,
                                                          bool smooth, float width, GLKVector2 textureScale,
                                                          GLKVector2 edgeFractions1, GLKVector2 edgeFractions2) {
    // Leaves out the edge from points[1] to points[2], so the frame is open on that side.
    addPolygonEdgeVertices(vb, 4, points, sides, smooth, 1, width * 0.5f, textureScale, edgeFractions1, edgeFractions2,
                           1);
}

void CGLESGeometryFrame::addRectFrameRangeVertices(CGLESVertexBuffer *vb, const GLKVector3 *points, int sides,
                                                   bool smooth, int skipFirst, int skipLast, float width,
                                                   GLKVector2 textureScale, GLKVector2 edgeFractions1,
                                                   GLKVector2 edgeFractions2) {
    // The limits may wrap around, so skipping the last and the first edge takes one call with 3
    // and 0.
    addPolygonEdgeVertices(vb, 4, points, sides, smooth, skipFirst, width * 0.5f, textureScale, edgeFractions1,
                           edgeFractions2, skipLast);
}

float CGLESGeometryFrame::addBoxFrameVertices(CGLESVertexBuffer *vb, const GLKVector3 *bottom, const GLKVector3 *top,
                                              float width, GLKVector2 textureScale, GLKVector2 edgeFractions1,
                                              GLKVector2 edgeFractions2) {
    if (!vb || !bottom || !top) return 0.0f;
    const float r = width * 0.5f;
    addPolygonEdgeVertices(vb, 4, bottom, 4, false, -1, r, textureScale, edgeFractions1, edgeFractions2, -1);
    addPolygonEdgeVertices(vb, 4, top, 4, false, -1, r, textureScale, edgeFractions1, edgeFractions2, -1);
    float result = 0.0f;
    for (int k = 0; k < 4; k++) {
        // Joins corners with the same index, so bottom and top must be listed in the same order.
        // The null up vector matters: a vertical up would be parallel to an upright post, and
        // ringFrame would refuse it. The posts get no caps.
        result = addBarVertices(vb, 4, false, nullptr, -1, bottom[k], top[k], r, textureScale, edgeFractions1,
                                edgeFractions2, 0.0f);
    }
    // Length of the last post, or 0 when it could not be made.
    return result;
}

// --------------------------------------------------------------------- arcs

void CGLESGeometryFrame::addArcFrameVertices(CGLESVertexBuffer *vb, int count, int sides, bool smooth,
                                             GLKVector3 centre, GLKVector3 axis, GLKQuaternion q, float arcRadius,
                                             float firstAngle, float secondAngle, float ringRadius,
                                             GLKVector2 textureScale, GLKVector2 edgeFractions1,
                                             GLKVector2 edgeFractions2) {
    if (!vb || count <= 0 || !canMakeRing(sides, ringRadius)) return;
    // With angles 0 and 90 degrees and a count of 3 the step is -30, so the rings stand at 0, -30,
    // -60 and -90 degrees.
    const float delta = (firstAngle - secondAngle) / static_cast<float>(count);
    std::vector<GLKVector3> ringA(static_cast<size_t>(sides)), ringB(static_cast<size_t>(sides));
    auto ringAt = [&](float theta, GLKVector3 *out) {
        const GLKVector3 c = GLKVector3Add(centre, placed(turnAbout(GLKVector3Make(0, 0, -arcRadius), axis, theta), q));
        // The x direction turned by the same angle is the tangent of the arc. About the y axis a
        // negative delta moves the centre along this tangent, which is what makes the swept faces
        // point outwards.
        const GLKVector3 ringAxis = placed(turnAbout(GLKVector3Make(1, 0, 0), axis, theta), q);
        calcCirclePoints(sides, out, ringRadius, c, axis, ringAxis);
    };
    for (int i = 0; i < count; i++) {
        const float theta0 = firstAngle + static_cast<float>(i) * delta;
        // The same expression as theta0 of the next pass, so adjoining pieces share identical
        // rings and leave no gap.
        const float theta1 = firstAngle + static_cast<float>(i + 1) * delta;
        ringAt(theta0, ringA.data());
        ringAt(theta1, ringB.data());
        addOutlineSweepVertices(vb, sides, ringA.data(), ringB.data(), smooth, false, textureScale, edgeFractions1,
                                edgeFractions2, theta0 * arcRadius, -1);
        // Only the two ends of the arc are closed; with a count of 1 the same piece gets both
        // caps.
        if (i == 0) addOutlineCapVertices(vb, sides, ringA.data(), false, 0.0f, textureScale);
        if (i == count - 1) addOutlineCapVertices(vb, sides, ringB.data(), true, 0.0f, textureScale);
    }
}

void CGLESGeometryFrame::addArcSweepVertices(CGLESVertexBuffer *vb, GLKVector2 distances, int count, int sides,
                                             bool smooth, float height, GLKVector3 centre, GLKVector3 axis,
                                             GLKQuaternion q, float firstAngle, float secondAngle, float ringRadius,
                                             GLKVector2 textureScale, GLKVector2 edgeFractions1,
                                             GLKVector2 edgeFractions2) {
    if (!vb || count <= 0 || !canMakeRing(sides, ringRadius)) return;
    const float delta = (firstAngle - secondAngle) / static_cast<float>(count);
    // The bars run from the positive half of height to the negative one, hence the reversed axis.
    // The rings keep this axis even when the two distances differ, so a leaning bar still ends in
    // planes perpendicular to the axis.
    const GLKVector3 ringAxis = GLKVector3Negate(axis);
    // Not turned by theta, so the sides of all bars face the same way instead of following the
    // arc.
    const GLKVector3 startVector = placed(GLKVector3Make(0, 0, -1), q);
    std::vector<GLKVector3> ringA(static_cast<size_t>(sides)), ringB(static_cast<size_t>(sides));
    for (int i = 0; i < count; i++) {
        // One bar per step, starting at firstAngle. The angle that count full steps would reach
        // gets no bar, which avoids a double one on a full circle.
        const float theta = firstAngle + static_cast<float>(i) * delta;
        // With height 2 and distances (1, 1.5) a bar goes from y = 1 at distance 1 to y = -1 at
        // distance 1.5, before the turns by theta and q.
        const GLKVector3 from =
            GLKVector3Add(centre, placed(turnAbout(GLKVector3Make(0, height * 0.5f, -distances.x), axis, theta), q));
        const GLKVector3 to =
            GLKVector3Add(centre, placed(turnAbout(GLKVector3Make(0, -height * 0.5f, -distances.y), axis, theta), q));
        calcCirclePoints(sides, ringA.data(), ringRadius, from, startVector, ringAxis);
        calcCirclePoints(sides, ringB.data(), ringRadius, to, startVector, ringAxis);
        addOutlineSweepVertices(vb, sides, ringA.data(), ringB.data(), smooth, false, textureScale, edgeFractions1,
                                edgeFractions2, 0.0f, -1);
        // The bars do not touch one another along the arc by construction, so each one is closed
        // at both ends.
        addOutlineCapVertices(vb, sides, ringA.data(), false, 0.0f, textureScale);
        addOutlineCapVertices(vb, sides, ringB.data(), true, 0.0f, textureScale);
    }
}
