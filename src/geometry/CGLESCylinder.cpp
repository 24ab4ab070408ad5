/*
 * Builds cylinders, tapered cylinders and half cylinders along any of three axes as a triangle
 * list. The shape is worked out standing on y, then turned to its axis, stretched along z where
 * needed, and finally placed. Ring points are computed once and shared by caps, side and cut face,
 * so the seams meet exactly. A full shape takes 12n vertices and a half one 6n + 6, for example
 * 432 and 222 with 36 divisions.
 */
#include "geometry/CGLESCylinder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "geometry/CGLESSolidPlacement.h"
#include "core/CGLESVertexBuffer.h"

// Doesn't call finishConstruction, so a subclass can set its fields first and then call it.
CGLESCylinder::CGLESCylinder(bool unique, GLKVector2 textureScale) : CGLESGeometry(unique, textureScale) {}

CGLESCylinder::CGLESCylinder(bool unique, int axis, bool half, bool flat, float bottomFactor, GLKVector2 textureScale)
    : CGLESGeometry(unique, textureScale) {
    _axis = axis;
    _half = half;
    _flat = flat;
    _bottom_factor = bottomFactor;
    // Comes last because the name is made from the fields set above, and the buffer is filled from
    // them during construction.
    finishConstruction(makeStandardName());
}

CGLESCylinder::CGLESCylinder(const std::string &name, int divisions, bool unique, int axis, bool half, float radius,
                             float height, float bottomFactor, GLKVector2 textureScale, bool flat)
    : CGLESGeometry(unique, textureScale) {
    _height = height;
    _radius = radius;
    _divisions = divisions;
    _axis = axis;
    _half = half;
    _flat = flat;
    _bottom_factor = bottomFactor;
    finishConstruction(name);
}

CGLESCylinder::~CGLESCylinder() = default;

std::string CGLESCylinder::makeStandardName() {
    return standardName(makeStandardKey(_axis, _radius, _divisions, _height, _half, _flat, _textureScale));
}

std::string CGLESCylinder::makeStandardKey(int axis, float radius, int divisions, float height, bool half, bool flat,
                                           GLKVector2 textureScale) {
    // An axis outside 0 to 2 is built like y, so it shares the y key.
    const char *prefix = axis == 1 ? "x_" : axis == 2 ? "z_" : "";
    // An x cylinder of radius 1, 36 divisions and height 2, neither half nor flat, at texture
    // scale 1 formats as CGLESCylinder_x_1.000000_36_2.000000_0_0_1.000000_1.000000.
    return makeName("CGLESCylinder_%s%f_%d_%f_%d_%d_%f_%f", prefix, radius, divisions, height, half ? 1 : 0,
                    flat ? 1 : 0, textureScale.x, textureScale.y);
}

void CGLESCylinder::setupVertexBuffer(CGLESVertexBuffer *vertexBuffer) {
    if (!vertexBuffer) return;
    if (!vertexBuffer->beginRange("01", 4)) return;
    const float d = 2.0f * _radius;
    // The size is a bounding box, so the height goes into the component of the chosen axis: radius
    // 1 and height 3 along x give (3, 2, 2).
    GLKVector3 size = GLKVector3Make(d, _height, d);
    if (_axis == 1) size = GLKVector3Make(_height, d, d);
    if (_axis == 2) size = GLKVector3Make(d, d, _height);
    addCylinderVertices(vertexBuffer, _divisions, _axis, _half, _flat, size, GLKVector3Make(0, 0, 0),
                        GLKQuaternionIdentity, _bottom_factor, _textureScale);
    vertexBuffer->endRange();
}

void CGLESCylinder::addCylinderVertices(CGLESVertexBuffer *vb, int divisions, int axis, bool half, bool flat,
                                        GLKVector3 size, GLKVector3 position, GLKQuaternion rotation,
                                        float bottomFactor, GLKVector2 textureScale) {
    if (!vb) return;
    // A half shape needs an even count so that ring points 0 and n / 2 lie exactly opposite each
    // other and the cut passes through the axis. 7 divisions become 8, of which 4 segments are
    // drawn.
    const int n = (half && (divisions % 2 != 0)) ? divisions + 1 : divisions;
    if (n <= 0) return;
    const float nf = static_cast<float>(n);
    const float pi = static_cast<float>(M_PI);
    const float X = size.x, Y = size.y, Z = size.z;
    const float m = std::min({X, Y, Z});
    const float su = textureScale.x, sv = textureScale.y;
    const CGLESSolidPlacement place(position, rotation);

    // Frame of the axis: radius, height, turn of the built +y axis, stretch of z.
    float R = X * 0.5f, H = Y, stretch = 1.0f;
    GLKQuaternion turn = GLKQuaternionIdentity;
    const float s45 = std::sqrt(0.5f);
    if (axis == 0) {
        // Turns the circle into an ellipse when width and depth differ: X = 2 and Z = 4 give
        // radius 1 and stretch 2, so z reaches ±2. X must not be 0.
        stretch = Z / X;
    } else if (axis == 1) {
        R = Y * 0.5f;
        H = X;
        turn = GLKQuaternionMake(0, 0, s45, s45); // +y ends on -x
        stretch = Z / Y;
    } else if (axis == 2) {
        R = Y * 0.5f;
        H = Z;
        turn = GLKQuaternionMake(s45, 0, 0, s45); // +y ends on +z
    }
    const bool stretched = (axis == 0 || axis == 1) && stretch != 1.0f;
    auto local = [&](GLKVector3 p) {
        CGLESGeometry::rotateVectorByQuaternion(&p, turn);
        // Has to follow the turn, because the stretch is measured along the final z axis and not
        // along that of the upright shape.
        if (stretched) p.z *= stretch;
        return p;
    };

    // Ring points half a segment past angle 0, computed once.
    const GLKVector3 topLocal = local(GLKVector3Make(0, H * 0.5f, 0));
    const GLKVector3 topCentre = place.point(topLocal);
    const GLKVector3 bottomCentre = place.point(local(GLKVector3Make(0, -H * 0.5f, 0)));
    std::vector<GLKVector3> top(n), bottom(n), radial(n);
    for (int k = 0; k < n; k++) {
        // With n = 4 the points lie at 45, 135, 225 and 315 degrees, so a four-sided shape has its
        // flat sides toward the axes.
        const float a = (2.0f * static_cast<float>(k) + 1.0f) * pi / nf;
        const float sa = std::sin(a), ca = std::cos(a);
        const GLKVector3 t = local(GLKVector3Make(-R * sa, H * 0.5f, -R * ca));
        top[k] = place.point(t);
        bottom[k] = place.point(local(GLKVector3Make(-R * bottomFactor * sa, -H * 0.5f, -R * bottomFactor * ca)));
        // Taken from the top ring only, so a bottomFactor of 0 still gives usable directions. The
        // normals stay perpendicular to the axis even when the sides taper.
        radial[k] = GLKVector3Normalize(place.direction(GLKVector3Subtract(t, topLocal)));
    }

    // Derived from the placed centres, so it follows axis and rotation alike; for axis 1 it points
    // to -x before the rotation. The height must not be 0, or there is no direction to normalize.
    const GLKVector3 up = GLKVector3Normalize(GLKVector3Subtract(topCentre, bottomCentre));
    const GLKVector3 down = GLKVector3Negate(up);
    auto emit = [&](const GLKVector3 &p, float u, float v) {
        vb->setTexCoord(u, v);
        vb->addVertex(p.x, p.y, p.z);
    };
    auto capTex = [&](int k) {
        const float c = 2.0f * pi * static_cast<float>(k) / nf;
        // Scaled by the shortest edge so that the texture keeps its proportions: at texture scale
        // 1, size (2, 2, 2) spans 0 to 1 in u, while (4, 2, 2) spans -0.5 to 1.5.
        return GLKVector2Make(0.5f + 0.5f * std::cos(c) * X / (m * su), 0.5f + 0.5f * std::sin(c) * Z / (m * sv));
    };
    // One full turn covers pi * X / m texture units, so the side is textured at the same density
    // as its height in vBottom.
    const float uStep = (pi * X / m) / nf / su;
    const float vBottom = (Y / m) / sv;
    const int count = half ? n / 2 : n;

    // Top cap.
    vb->setNormal(up.x, up.y, up.z);
    for (int k = 0; k < count; k++) {
        const GLKVector2 t0 = capTex(k), t1 = capTex((k + 1) % n);
        emit(topCentre, 0.5f, 0.5f);
        emit(top[k], t0.x, t0.y);
        emit(top[(k + 1) % n], t1.x, t1.y);
    }

    // Side.
    for (int k = 0; k < count; k++) {
        const int k1 = (k + 1) % n;
        // Uses k + 1 without wrapping, so the last segment continues the texture instead of
        // jumping back to 0.
        const float u0 = static_cast<float>(k) * uStep, u1 = static_cast<float>(k + 1) * uStep;
        GLKVector3 n0 = radial[k], n1 = radial[k1];
        // Both edges get the mean of their directions, which gives the whole segment one normal
        // and a faceted look.
        if (flat) n0 = n1 = GLKVector3Normalize(GLKVector3Add(radial[k], radial[k1]));
        vb->setNormal(n0.x, n0.y, n0.z);
        emit(top[k], u0, 0);
        vb->setNormal(n1.x, n1.y, n1.z);
        // Three vertices in a row on edge k1 share n1, so the normal is switched back to n0 only
        // once, for the last two.
        emit(bottom[k1], u1, vBottom);
        emit(top[k1], u1, 0);
        emit(bottom[k1], u1, vBottom);
        vb->setNormal(n0.x, n0.y, n0.z);
        emit(top[k], u0, 0);
        emit(bottom[k], u0, vBottom);
    }

    // The flat face through the axis that closes a half shape.
    if (half) {
        // Ring point n / 2 is half a turn from point 0, so these two and their bottom partners are
        // the corners of the cut. The operand order makes the normal point away from the half that
        // was built.
        const int p = n / 2;
        const GLKVector3 nrm = GLKVector3Normalize(
            GLKVector3CrossProduct(GLKVector3Subtract(bottom[p], top[p]), GLKVector3Subtract(top[0], top[p])));
        const float w = X / m, h = Y / m;
        vb->setNormal(nrm.x, nrm.y, nrm.z);
        emit(top[p], 0, 0);
        emit(bottom[p], 0, h);
        emit(top[0], w, 0);
        emit(bottom[p], 0, h);
        emit(bottom[0], w, h);
        emit(top[0], w, 0);
    }

    // Bottom cap, with the top cap's texture coordinates.
    vb->setNormal(down.x, down.y, down.z);
    for (int k = 0; k < count; k++) {
        const GLKVector2 t0 = capTex(k), t1 = capTex((k + 1) % n);
        emit(bottomCentre, 0.5f, 0.5f);
        // Reversed against the top cap so that these triangles face down.
        emit(bottom[(k + 1) % n], t1.x, t1.y);
        emit(bottom[k], t0.x, t0.y);
    }
}
