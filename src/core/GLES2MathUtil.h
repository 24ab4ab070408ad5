// GLES2MathUtil.h - the engine's small geometric functions: a plane type,
// distances and nearest points of lines, segment hits on planes, triangles
// and spheres, and quaternions that turn one direction or frame onto another.
//
// Everything is pure computation on values. Vectors are GLKVector3,
// quaternions GLKQuaternion (x, y, z, w); a quaternion q rotates v as
// q (v, 0) q^-1. unit(x) below is x divided by its length, and no function
// guards a zero length unless it says so.
#pragma once

#include "platform/GLKMath.h"

class GLES2MathUtil {
public:
    // A plane of the points X with normal . X = distance. The operations take
    // the normal to be of unit length; only the (normal, distance) and the
    // three-point constructors normalise it.
    class Plane {
    public:
        GLKVector3 _normal;
        float _distance;

        // The ground plane y = 0.
        Plane();
        // Normal and distance stored unchanged.
        Plane(float nx, float ny, float nz, float distance);
        // Through a point, with the normal stored unchanged.
        Plane(GLKVector3 point, GLKVector3 normal);
        // Normal scaled to unit length, distance unchanged.
        Plane(GLKVector3 normal, float distance);
        // Through a, b and c: normal = unit(unit(a - b) x unit(c - b)).
        Plane(GLKVector3 a, GLKVector3 b, GLKVector3 c);
        virtual ~Plane() {}

        // |normal . point - distance| < 0.001
        bool isPointOnPlane(GLKVector3 point) const;
        // unit(normal)
        GLKVector3 getNormal() const;
    };

    // Widens rect (u0, v0, u1, v1: fractions of the picture from its lower
    // left corner) to take in the box min..max as matrix (projection, view
    // and model) shows it. The part of the box nearer than the near plane is
    // cut off, as GL clips it: a box wholly there leaves rect as it was. False,
    // with rect left as it was, when the matrix puts a point of the part that
    // remains at or behind the eye, or makes no number of it.
    static bool AddBoxToScreenRect(const GLKMatrix4 &matrix, GLKVector3 min, GLKVector3 max, GLKVector4 &rect);

    // Does nothing; kept for the renderer's one-time set-up.
    static void Initialize();

    // Distance from p to the infinite line through a and b.
    static float GetDistancePointToLine(GLKVector3 p, GLKVector3 a, GLKVector3 b);
    // Nearest point to p on the infinite line through a and b (not clamped).
    static GLKVector3 GetNearestPointOnLine(GLKVector3 p, GLKVector3 a, GLKVector3 b);
    // Nearest points of the line through p0, p1 and the line through q0, q1,
    // written to out[0..2] and out[3..5]. Returns -1 for no output or a
    // zero-length line, 0 for parallel lines (nothing written), 1 when the
    // lines meet, 2 when they are skew.
    static int GetNearestPointsOfLines(GLKVector3 p0, GLKVector3 p1, GLKVector3 q0, GLKVector3 q1, float *out);
    // Signed distance of p from the plane through q with unit normal n.
    static float GetDistanceToPlane(GLKVector3 p, GLKVector3 q, GLKVector3 n);
    // p projected onto the plane through q with unit normal n.
    static GLKVector3 ProjectPointOnPlane(GLKVector3 p, GLKVector3 q, GLKVector3 n);

    // Segment a-b against a plane; on a hit writes the point to out (when
    // given) and returns true. A segment lying in the plane does not hit it.
    static bool GetSegmentPlaneIntersection(GLKVector3 a, GLKVector3 b, const Plane &plane, GLKVector3 *out);
    static bool GetSegmentPlaneIntersection(GLKVector3 a, GLKVector3 b, GLKVector3 p0, GLKVector3 p1, GLKVector3 p2,
                                            GLKVector3 *out);
    static bool GetSegmentPlaneIntersection(GLKVector3 a, GLKVector3 b, GLKVector3 point, GLKVector3 normal,
                                            GLKVector3 *out);
    // Segment against the triangle a, b, c. A point within 1 % of an edge's
    // length outside that edge still counts. The plane hit is written to out
    // even when the edge checks then fail.
    static bool GetSegmentTriangleIntersection(GLKVector3 start, GLKVector3 end, GLKVector3 a, GLKVector3 b,
                                               GLKVector3 c, GLKVector3 *out);

    // The reach forms test the segment from o + reach d to o - reach d, with
    // d = unit(t - o); they fail when t equals o.
    static bool IntersectSegmentPlane(GLKVector3 o, GLKVector3 t, const Plane &plane, GLKVector3 *out, float reach);
    static bool IntersectSegmentTriangle(GLKVector3 o, GLKVector3 t, GLKVector3 a, GLKVector3 b, GLKVector3 c,
                                         GLKVector3 *out, float reach);
    // True when the line through o and t passes within radius of the centre
    // (the reach does not bound it; a reach of 0 gives false).
    static bool IntersectSegmentSphere(GLKVector3 o, GLKVector3 t, GLKVector3 centre, float radius, float reach);
    // radius + margin > |p - centre|
    static bool IsInsideSphere(GLKVector3 p, GLKVector3 centre, float radius, float margin);

    // Turns q further so that "from", rotated by q, points along "to" (both
    // unit vectors): q becomes r q. Returns true when q was changed.
    static bool RotateQuaternionToVector(GLKVector3 from, GLKVector3 to, GLKQuaternion *q);
    // The rotation turning direction "from" onto direction "to"; exactly the
    // identity when they already agree (cosine at least 0.9999).
    static GLKQuaternion GetRotationQuaternion(GLKVector3 from, GLKVector3 to);
    // The rotation turning the unit frame (t, n, b) onto the unit frame
    // (t2, n2, b2), all three axes at once: small turns and half turns are
    // found as exactly as the other turns; the identity exactly for equal frames.
    static GLKQuaternion GetFrameRotationQuaternion(GLKVector3 t, GLKVector3 n, GLKVector3 b, GLKVector3 t2,
                                                    GLKVector3 n2, GLKVector3 b2);

    // m * (p, 1), divided by w unless w is 0 or 1 (a w of 0 keeps x, y, z as
    // they are rather than giving infinities).
    static GLKVector3 TransformPoint(const GLKMatrix4 &m, GLKVector3 p);

    static void LogValue(const char *name, float value);
    static void LogVector(const char *name, GLKVector3 v);
};
