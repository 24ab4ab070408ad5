// Bars and tubes built from rings of points joined by outline sweeps, flat
// caps that close an outline, polygon/rectangle/box frames and arcs; and the
// mesh class that draws lists of bar lines and tube lines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "geometry/CGLESGeometry.h"
#include "platform/GLKMath.h"

// This header handles the buffer only through pointers, so the name alone is enough here; code
// that calls the buffer's methods must include its full definition.
class CGLESVertexBuffer;

// Two layers live in this class. The static builders take the buffer, the shape and the texture
// settings as arguments and have no access to an object's fields, so other meshes can call them
// too. The object itself adds lists of lines with their own settings, filled through the addFrame
// methods.
class CGLESGeometryFrame : public CGLESGeometry {
public:
    // One entry of the frame's line lists: pairs of points (bars) or a polyline (tube).
    struct FrameLine {
        // The same vector is read differently by kind: four points make two separate bars, 0-1 and
        // 2-3, but one tube of three joined segments. Bars therefore need an even number of
        // points.
        std::vector<GLKVector3> points;
        // By the formula of calcCirclePoints, four sides put the corners at 45, 135, 225 and 315
        // degrees from the start direction. The radius reaches the corners, while the flat faces
        // lie at about 0.707 of it.
        int32_t sides = 4;
        float radius = 1.0f;
        bool smooth = false;
        // The addFrame methods have no parameter for this direction, so it cannot be chosen for
        // each line through them.
        GLKVector3 up = GLKVector3Make(0, 1, 0);
    };

    // Named "CGLESGeometryFrame_" followed by a unique name.
    CGLESGeometryFrame(bool unique, GLKVector2 textureScale, GLKVector2 edgeFractions1, GLKVector2 edgeFractions2);
    // The flags, counts and radius convert silently into one another in C++, so a call with
    // swapped arguments still compiles; check the order here, where unique stands between up and
    // defaultRadius.
    CGLESGeometryFrame(const std::string &name, int defaultSides, bool defaultSmooth, const GLKVector3 *up, bool unique,
                       float defaultRadius, GLKVector2 textureScale, GLKVector2 edgeFractions1,
                       GLKVector2 edgeFractions2);
    ~CGLESGeometryFrame() override;

    void setupVertexBuffer(CGLESVertexBuffer *vertexBuffer) override;

    // The short forms name no sides, smoothness or radius, for which the object keeps the
    // _default_ fields. In a derived class, overriding one overload hides the others of that name
    // unless a using declaration brings them back.
    virtual void addFrameBars(const std::vector<GLKVector3> &points);
    virtual void addFrameTubes(const std::vector<GLKVector3> &points);
    virtual void addFrameBars(const std::vector<GLKVector3> &points, int sides, bool smooth, float radius);
    virtual void addFrameTubes(const std::vector<GLKVector3> &points, int sides, bool smooth, float radius);

    // --- builders (append to a buffer whose range the caller has opened) ---

    // Point i = centre + radius * (start turned about axis by (i + 0.5) * 2pi / n).
    static void calcCirclePoints(int n, GLKVector3 *outPoints, float radius, GLKVector3 centre, GLKVector3 start,
                                 GLKVector3 axis);
    static GLKVector3 calcPolygonNormal(int n, const GLKVector3 *points);
    static GLKVector3 calcPointsCenter(int n, const GLKVector3 *points);
    // Moves each point distance toward the centre; yields the centre.
    static GLKVector3 insetPoints(int n, const GLKVector3 *points, GLKVector3 *outPoints, float distance);

    // Side faces between two closed outlines of n points; yields
    // startOffset + the distance between their centres.
    static float addOutlineSweepVertices(CGLESVertexBuffer *vertexBuffer, int n, const GLKVector3 *outlineA,
                                         const GLKVector3 *outlineB, bool smooth, bool inner, GLKVector2 textureScale,
                                         GLKVector2 edgeFractions1, GLKVector2 edgeFractions2, float startOffset,
                                         int faceIndex);

    // Shares startOffset and the float result with addOutlineSweepVertices. There, a sweep that
    // starts at 2 between outlines 3 apart yields 5, the offset to pass to the next sweep so that
    // the texture runs on.
    static float addBarVertices(CGLESVertexBuffer *vertexBuffer, int sides, bool smooth, const GLKVector3 *up,
                                int faceIndex, GLKVector3 start, GLKVector3 end, float radius, GLKVector2 textureScale,
                                GLKVector2 edgeFractions1, GLKVector2 edgeFractions2, float startOffset);
    // Takes no startOffset and returns nothing, so unlike with addBarVertices a texture offset
    // cannot be carried from one call to the next.
    static void addPolylineBarVertices(CGLESVertexBuffer *vertexBuffer, const std::vector<GLKVector3> *points,
                                       int sides, bool smooth, const GLKVector3 *up, float radius,
                                       GLKVector2 textureScale, GLKVector2 edgeFractions1, GLKVector2 edgeFractions2);
    static void addPolylineTubeVertices(CGLESVertexBuffer *vertexBuffer, const std::vector<GLKVector3> *points,
                                        int sides, bool smooth, const GLKVector3 *up, float radius,
                                        GLKVector2 textureScale, GLKVector2 edgeFractions1, GLKVector2 edgeFractions2);
    static void addOutlineCapVertices(CGLESVertexBuffer *vertexBuffer, int n, const GLKVector3 *points, bool end,
                                      float thickness, GLKVector2 textureScale);
    // addOutlineCapVertices by side: 0 the start, 1 the end of a pipe.
    static void addOutlineFrameVertices(CGLESVertexBuffer *vertexBuffer, int n, const GLKVector3 *points, int side,
                                        float thickness, GLKVector2 textureScale) {
        // Only 1 selects the end; every other value, not just 0, gives the start cap.
        addOutlineCapVertices(vertexBuffer, n, points, side == 1, thickness, textureScale);
    }
    // The two skip counts are far apart here, one before radius and one last, while
    // addRectFrameRangeVertices takes them side by side. Mixing up the two orders can still
    // compile, since int and float convert silently.
    static void addPolygonEdgeVertices(CGLESVertexBuffer *vertexBuffer, int n, const GLKVector3 *points, int sides,
                                       bool smooth, int skipFirst, float radius, GLKVector2 textureScale,
                                       GLKVector2 edgeFractions1, GLKVector2 edgeFractions2, int skipLast);
    static void addPolygonFrameVertices(CGLESVertexBuffer *vertexBuffer, int n, const GLKVector3 *points, int sides,
                                        bool smooth, float radius, GLKVector2 textureScale, GLKVector2 edgeFractions1,
                                        GLKVector2 edgeFractions2);
    // No point count is passed, so the array must hold all corners of the rectangle.
    static void addRectFrameVertices(CGLESVertexBuffer *vertexBuffer, const GLKVector3 *points, int sides, bool smooth,
                                     float width, GLKVector2 textureScale, GLKVector2 edgeFractions1,
                                     GLKVector2 edgeFractions2);
    static void addRectFrameWithoutEdge1Vertices(CGLESVertexBuffer *vertexBuffer, const GLKVector3 *points, int sides,
                                                 bool smooth, float width, GLKVector2 textureScale,
                                                 GLKVector2 edgeFractions1, GLKVector2 edgeFractions2);
    static void addRectFrameRangeVertices(CGLESVertexBuffer *vertexBuffer, const GLKVector3 *points, int sides,
                                          bool smooth, int skipFirst, int skipLast, float width,
                                          GLKVector2 textureScale, GLKVector2 edgeFractions1,
                                          GLKVector2 edgeFractions2);
    static float addBoxFrameVertices(CGLESVertexBuffer *vertexBuffer, const GLKVector3 *bottom, const GLKVector3 *top,
                                     float width, GLKVector2 textureScale, GLKVector2 edgeFractions1,
                                     GLKVector2 edgeFractions2);
    // arcRadius is the size of the arc itself and ringRadius the thickness of the bar that follows
    // it.
    static void addArcFrameVertices(CGLESVertexBuffer *vertexBuffer, int count, int sides, bool smooth,
                                    GLKVector3 centre, GLKVector3 axis, GLKQuaternion placement, float arcRadius,
                                    float firstAngle, float secondAngle, float ringRadius, GLKVector2 textureScale,
                                    GLKVector2 edgeFractions1, GLKVector2 edgeFractions2);
    // Differs from addArcFrameVertices in taking a pair of distances instead of one arcRadius, and
    // a height as well.
    static void addArcSweepVertices(CGLESVertexBuffer *vertexBuffer, GLKVector2 distances, int count, int sides,
                                    bool smooth, float height, GLKVector3 centre, GLKVector3 axis,
                                    GLKQuaternion placement, float firstAngle, float secondAngle, float ringRadius,
                                    GLKVector2 textureScale, GLKVector2 edgeFractions1, GLKVector2 edgeFractions2);

    // Bars and tubes stay in separate lists because a FrameLine does not record which of the two
    // readings its points need.
    std::vector<FrameLine> _bar_lines;
    std::vector<FrameLine> _tube_lines;
    // These start with the same values as the fields of FrameLine; keep the two sets in step when
    // changing one.
    int32_t _default_sides = 4;
    float _default_radius = 1.0f;
    bool _default_smooth = false;
    GLKVector3 _up = GLKVector3Make(0, 1, 0);
    GLKVector2 _edge_fractions1 = GLKVector2Make(0, 0);
    GLKVector2 _edge_fractions2 = GLKVector2Make(0, 0);
};
