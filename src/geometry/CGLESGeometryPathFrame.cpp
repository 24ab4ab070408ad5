/*
 * Samples a path at a time, sets a cross-section outline around the frame found there, and has
 * CGLESGeometryFrame join two such outlines into a wall. The outline getters all end in
 * calcPathFrameOutline, which takes its position and axes from calcPathFrame. An outline's points
 * run from the normal towards the binormal in every shape, and the sweep takes two outlines with
 * one shared count. Callers provide the arrays, with room for count points, or for two frames in
 * getPathFramePair.
 */
#include "geometry/CGLESGeometryPathFrame.h"

#include <cmath>

#include "geometry/CGLESGeometryFrame.h"
#include "geometry/CGLESGeometryPath.h"
#include "core/CMisc.h"

namespace {

bool pathFrameHasNaN(const GLKVector3 &v) { return std::isnan(v.x) || std::isnan(v.y) || std::isnan(v.z); }

GLKVector3 along(const GLKVector3 &p, const GLKVector3 &d, float amount) {
    return GLKVector3Add(p, GLKVector3MultiplyScalar(d, amount));
}

// v turned about the unit axis by angle (quaternion (axis sin(a/2), cos(a/2))).
GLKVector3 pathFrameTurnAbout(const GLKVector3 &v, const GLKVector3 &axis, float angle) {
    const float s = std::sin(angle * 0.5f);
    return GLKQuaternionRotateVector3(GLKQuaternionMake(axis.x * s, axis.y * s, axis.z * s, std::cos(angle * 0.5f)), v);
}

} // namespace

// The time is normalised first, and the frame stores that normalised value rather than the time
// passed in. A null path or output returns false with nothing written.
bool CGLESGeometryPathFrame::calcPathFrame(CGLESGeometryPath *path, PathFrame *out, bool flat, float time,
                                           GLKVector2 frameOffset, GLKVector3 positionOffset) {
    if (!path || !out) return false;
    const float t = path->getNormalizeTime(time);
    GLKVector3 p = path->getTimePosition(t);
    if (GLKVector3Length(positionOffset) > 0.0f) p = GLKVector3Add(p, positionOffset);
    const GLKVector3 n = path->getTimeNormal(t);
    const GLKVector3 b = path->getTimeBinormal(t);
    const GLKVector3 tg = path->getTimeTangent(t);
    CMISC_REPORT_IF(pathFrameHasNaN(n) || pathFrameHasNaN(b) || pathFrameHasNaN(tg), "the path's frame came out NaN");

    out->time = t;
    if (!flat) {
        out->position = along(along(p, b, frameOffset.x), n, frameOffset.y);
        out->normal = n;
        out->binormal = b;
        out->tangent = tg;
    } else {
        // The flat binormal is the cross product of the tangent and (0, 1, 0), so a tangent of (1,
        // 0, 0) gives (0, 0, 1), as in the path's reference frame. The tangent keeps its slope, so
        // on a ramp it is not at right angles to the upright normal.
        const GLKVector3 th = GLKVector3Normalize(tg);
        const GLKVector3 bf = GLKVector3Normalize(GLKVector3Make(-th.z, 0.0f, th.x));
        const GLKVector3 up = GLKVector3Make(0, 1, 0);
        // The second offset goes straight up in world space here, not along the path's normal:
        // with the tangent (1, 0, 0), an offset of (2, 1) moves the point by 1 in y and 2 in z.
        out->position = along(along(p, bf, frameOffset.x), up, frameOffset.y);
        out->normal = up;
        out->binormal = bf;
        out->tangent = th;
    }
    return true;
}

bool CGLESGeometryPathFrame::getPathFramePair(CGLESGeometryPath *path, PathFrame *outFrames, bool flat, float time,
                                              float timeStep, GLKVector2 frameOffset, GLKVector3 positionOffset) {
    if (!path || !outFrames) return false;
    const bool first =
        calcPathFrame(path, &outFrames[0], flat, path->getNormalizeTime(time), frameOffset, positionOffset);
    // The step is added before normalising, so the path itself decides what a time past its end
    // means. calcPathFrame normalises the result once more, which relies on a normalised time
    // staying as it is. Both frames are computed even if the first one fails.
    const bool second =
        calcPathFrame(path, &outFrames[1], flat, path->getNormalizeTime(time + timeStep), frameOffset, positionOffset);
    return first && second;
}

// The frame is filled in before the shape is chosen from count. A count below 3 therefore still
// gives a valid frame and returns true, but leaves the points untouched.
bool CGLESGeometryPathFrame::calcPathFrameOutline(CGLESGeometryPath *path, int count, GLKVector3 *out,
                                                  PathFrame *outFrame, bool flat, float time, float radius,
                                                  GLKVector2 size, GLKVector2 frameOffset, GLKVector3 positionOffset) {
    if (!path || !out || !outFrame) return false;
    if (!calcPathFrame(path, outFrame, flat, path->getNormalizeTime(time), frameOffset, positionOffset)) {
        return false;
    }
    const GLKVector3 P = outFrame->position, N = outFrame->normal, B = outFrame->binormal, T = outFrame->tangent;
    const float w = size.x, h = size.y;
    const float pi = static_cast<float>(M_PI);
    // The triangle stands around the frame's position at half its height: size (4, 2) puts the tip
    // 1 along the normal and the base corners 1 below, at 2 and -2 along the binormal.
    if (count == 3) {
        out[0] = along(P, N, h * 0.5f);
        out[1] = along(along(P, N, -h * 0.5f), B, w * 0.5f);
        out[2] = along(along(P, N, -h * 0.5f), B, -w * 0.5f);
    } else if (count == 4) {
        // The corners start at the top on the binormal side, go down, across and up again, the
        // same sense of turn as the other shapes.
        out[0] = along(along(P, B, w * 0.5f), N, h * 0.5f);
        out[1] = along(along(P, B, w * 0.5f), N, -h * 0.5f);
        out[2] = along(along(P, B, -w * 0.5f), N, -h * 0.5f);
        out[3] = along(along(P, B, -w * 0.5f), N, h * 0.5f);
    } else if (count >= 5 && h <= 0.0f) {
        // Point 0 lies on the normal and the turn about the tangent leads towards the binormal.
        // With count 8 the points are 45 degrees apart and the last is at 315, so the first point
        // is not repeated.
        const GLKVector3 rn = GLKVector3MultiplyScalar(N, radius);
        for (int i = 0; i < count; i++) {
            out[i] = GLKVector3Add(P, pathFrameTurnAbout(rn, T, static_cast<float>(i) * 2.0f * pi / static_cast<float>(count)));
        }
    } else if (count >= 5) {
        // The arc takes count - 2 points from -90 to 90 degrees and the last two are the feet of
        // the sides. With count 9 the arc has seven points 30 degrees apart. The frame's position
        // is the centre of the arc, not of the whole arch, and count of at least 5 keeps the
        // divisor count - 3 at 2 or more.
        const GLKVector3 rn = GLKVector3MultiplyScalar(N, radius);
        for (int i = 0; i <= count - 3; i++) {
            const float a = -pi * 0.5f + static_cast<float>(i) * pi / static_cast<float>(count - 3);
            out[i] = GLKVector3Add(P, pathFrameTurnAbout(rn, T, a));
        }
        // The feet follow on from the arc's end on the binormal side, then cross to the side of
        // point 0, so the outline closes without crossing itself.
        out[count - 2] = along(out[count - 3], N, -h);
        out[count - 1] = along(out[0], N, -h);
    }
    return true;
}

bool CGLESGeometryPathFrame::getPathFrameOutline(CGLESGeometryPath *path, int count, GLKVector3 *outPoints, float time,
                                                 float radius, GLKVector2 size) {
    if (!path || !outPoints) return false;
    PathFrame frame;
    return calcPathFrameOutline(path, count, outPoints, &frame, false, time, radius, size, GLKVector2Make(0, 0),
                                GLKVector3Make(0, 0, 0));
}

bool CGLESGeometryPathFrame::getPathFrameOutlinePair(CGLESGeometryPath *path, int count, GLKVector3 *outPointsA,
                                                     GLKVector3 *outPointsB, float timeA, float timeB, float radius,
                                                     GLKVector2 size) {
    // Written as a negated comparison so that a NaN time is refused along with equal or reversed
    // times.
    if (!(timeB > timeA) || !outPointsA || !outPointsB) return false;
    const bool a = getPathFrameOutline(path, count, outPointsA, timeA, radius, size);
    const bool b = getPathFrameOutline(path, count, outPointsB, timeB, radius, size);
    return a && b;
}

bool CGLESGeometryPathFrame::getPathFrameOutlineList(CGLESGeometryPath *path, int count,
                                                     std::vector<GLKVector3> &outList, float time, float radius,
                                                     GLKVector2 size) {
    outList.clear();
    if (!path) return false;
    // At least one element is kept so that data() is not null, which getPathFrameOutline would
    // refuse. A count of 0 or less thus returns true with an empty list.
    std::vector<GLKVector3> points(count > 0 ? static_cast<size_t>(count) : 1);
    if (!getPathFrameOutline(path, count, points.data(), time, radius, size)) return false;
    // Counts below 3 make no outline, so there is nothing to hand on.
    if (count >= 3) outList.assign(points.begin(), points.begin() + count);
    return true;
}

GLKVector3 CGLESGeometryPathFrame::calcOutlineCenter(int count, const GLKVector3 *points) {
    return CGLESGeometryFrame::calcPointsCenter(count, points);
}

GLKVector3 CGLESGeometryPathFrame::insetOutline(int count, const GLKVector3 *points, GLKVector3 *outPoints,
                                                float distance) {
    return CGLESGeometryFrame::insetPoints(count, points, outPoints, distance);
}

void CGLESGeometryPathFrame::addFrameSweepVertices(CGLESVertexBuffer *vb, int count, const GLKVector3 *outlineA,
                                                   const GLKVector3 *outlineB, bool smooth, int faceIndex,
                                                   float thickness, GLKVector2 textureScale, GLKVector2 edgeFractions1,
                                                   GLKVector2 edgeFractions2, float startOffset) {
    if (!vb || !outlineA || !outlineB) return;
    CGLESGeometryFrame::addOutlineSweepVertices(vb, count, outlineA, outlineB, smooth, false, textureScale,
                                                edgeFractions1, edgeFractions2, startOffset, faceIndex);
    // The inner wall uses the same count, texture values and face index as the outer one; the flag
    // passed as true instead of false turns it inward.
    if (thickness > 0.0f && count > 0) {
        // Scratch outlines kept per thread: after the first sweeps of a size
        // no call allocates.
        static thread_local std::vector<GLKVector3> innerA, innerB;
        innerA.resize(static_cast<size_t>(count));
        innerB.resize(static_cast<size_t>(count));
        CGLESGeometryFrame::insetPoints(count, outlineA, innerA.data(), thickness);
        CGLESGeometryFrame::insetPoints(count, outlineB, innerB.data(), thickness);
        CGLESGeometryFrame::addOutlineSweepVertices(vb, count, innerA.data(), innerB.data(), smooth, true, textureScale,
                                                    edgeFractions1, edgeFractions2, startOffset, faceIndex);
    }
}
