// Frames along a path, cross-section outlines placed in them, and the sweep
// between two outlines. Stateless; all arrays belong to the caller.
#pragma once

#include <vector>

#include "platform/GLKMath.h"

class CGLESGeometryPath;
class CGLESVertexBuffer;

class CGLESGeometryPathFrame {
public:
    struct PathFrame {
        float time;          // normalised time of the frame
        GLKVector3 position; // path position + position offset + frame offset
        GLKVector3 normal;
        GLKVector3 binormal;
        GLKVector3 tangent;
    };

    // The frame at time, moved by frameOffset (x along the binormal, y along
    // the normal) after adding positionOffset to the path position. A flat
    // frame has the normal (0, 1, 0) and a horizontal binormal.
    static bool calcPathFrame(CGLESGeometryPath *path, PathFrame *outFrame, bool flat, float time,
                              GLKVector2 frameOffset, GLKVector3 positionOffset);
    // Frames at time and at time + timeStep.
    static bool getPathFramePair(CGLESGeometryPath *path, PathFrame *outFrames, bool flat, float time, float timeStep,
                                 GLKVector2 frameOffset, GLKVector3 positionOffset);
    // The frame at time and the outline of count points in it: 3 a triangle,
    // 4 a rectangle (size = width, height), 5 or more a circle of radius
    // (height <= 0) or an arch with straight sides of the given height.
    static bool calcPathFrameOutline(CGLESGeometryPath *path, int count, GLKVector3 *outPoints, PathFrame *outFrame,
                                     bool flat, float time, float radius, GLKVector2 size, GLKVector2 frameOffset,
                                     GLKVector3 positionOffset);
    static bool getPathFrameOutline(CGLESGeometryPath *path, int count, GLKVector3 *outPoints, float time, float radius,
                                    GLKVector2 size);
    static bool getPathFrameOutlinePair(CGLESGeometryPath *path, int count, GLKVector3 *outPointsA,
                                        GLKVector3 *outPointsB, float timeA, float timeB, float radius,
                                        GLKVector2 size);
    static bool getPathFrameOutlineList(CGLESGeometryPath *path, int count, std::vector<GLKVector3> &outList,
                                        float time, float radius, GLKVector2 size);

    static GLKVector3 calcOutlineCenter(int count, const GLKVector3 *points);
    static GLKVector3 insetOutline(int count, const GLKVector3 *points, GLKVector3 *outPoints, float distance);

    // The sweep from outline A to outline B and, for thickness > 0, an inner
    // wall inset by the thickness and facing inward.
    static void addFrameSweepVertices(CGLESVertexBuffer *vertexBuffer, int count, const GLKVector3 *outlineA,
                                      const GLKVector3 *outlineB, bool smooth, int faceIndex, float thickness,
                                      GLKVector2 textureScale, GLKVector2 edgeFractions1, GLKVector2 edgeFractions2,
                                      float startOffset);
};
