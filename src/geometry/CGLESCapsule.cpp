/*
 * Generates the triangles of a capsule from a ring band and a sphere grid that is split in two
 * halves. The instance method opens a range and passes its sizes to addCapsuleVertices, which
 * holds all the geometry and can also append a capsule at any position and rotation to a buffer
 * whose range the caller has opened. Every point is worked out in local coordinates and goes
 * through the placement before it is stored.
 */
#include "geometry/CGLESCapsule.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "geometry/CGLESSolidPlacement.h"
#include "core/CGLESVertexBuffer.h"

CGLESCapsule::CGLESCapsule(bool unique, GLKVector2 textureScale) : CGLESGeometry(unique, textureScale) {
    finishConstruction(standardName(
        makeName("CGLESCapsule_%f_%d_%f_%f_%f", _radius, _divisions, _height, textureScale.x, textureScale.y)));
}

// The name is used as passed, while the other constructor builds one from the default sizes.
CGLESCapsule::CGLESCapsule(const std::string &name, int divisions, bool unique, float radius, float height,
                           GLKVector2 textureScale)
    : CGLESGeometry(unique, textureScale) {
    _height = height;
    _radius = radius;
    _divisions = divisions;
    finishConstruction(name);
}

CGLESCapsule::~CGLESCapsule() = default;

void CGLESCapsule::setupVertexBuffer(CGLESVertexBuffer *vertexBuffer) {
    if (!vertexBuffer) return;
    if (!vertexBuffer->beginRange("01", 4)) return;
    addCapsuleVertices(vertexBuffer, _divisions, GLKVector3Make(2.0f * _radius, _height, _height),
                       GLKVector3Make(0, 0, 0), GLKQuaternionIdentity);
    vertexBuffer->endRange();
}

void CGLESCapsule::addCapsuleVertices(CGLESVertexBuffer *vb, int divisions, GLKVector3 size, GLKVector3 position,
                                      GLKQuaternion rotation) {
    // Zero divisions would divide by zero in the angles below.
    if (!vb || divisions <= 0) return;
    const int n = divisions;
    const float nf = static_cast<float>(n);
    const float r = size.x * 0.5f;
    const float pi = static_cast<float>(M_PI);
    const CGLESSolidPlacement place(position, rotation);

    // Straight part; a capsule too short for round caps keeps a third of its
    // height straight and flattens the caps by f. Without any straight part
    // (no height) it is a plain sphere.
    const float full = size.y - 2.0f * r;
    // Size (2, 5) gives r = 1 and full = 3, so the band is 3 high and the caps stay round. Size
    // (2, 2) gives full = 0, so the band is 2/3 and f is also 2/3: 2/3 plus two caps of 2/3 make
    // up the height of 2.
    const float straight = std::max({full, 0.0f, size.y / 3.0f});
    const float f = (straight == full || straight <= 0.0f || r == 0.0f) ? 1.0f : (size.y - straight) / 2.0f / r;

    if (straight > 0.0f) {
        const GLKVector3 topCentre = place.point(GLKVector3Make(0, straight * 0.5f, 0));
        const GLKVector3 bottomCentre = place.point(GLKVector3Make(0, -straight * 0.5f, 0));
        std::vector<GLKVector3> top(n), bottom(n);
        for (int k = 0; k < n; k++) {
            const float t = 2.0f * pi * static_cast<float>(k) / nf;
            const float x = -r * std::sin(t), z = -r * std::cos(t);
            top[k] = place.point(GLKVector3Make(x, straight * 0.5f, z));
            bottom[k] = place.point(GLKVector3Make(x, -straight * 0.5f, z));
        }
        // k is the ring index for the position; u follows the unwrapped index.
        auto band = [&](bool upper, int k, int uIndex) {
            const GLKVector3 p = upper ? top[k % n] : bottom[k % n];
            const GLKVector3 c = upper ? topCentre : bottomCentre;
            // Both points are already placed, so their difference is the rotated outward
            // direction.
            const GLKVector3 nrm = GLKVector3Normalize(GLKVector3Subtract(p, c));
            vb->setNormal(nrm.x, nrm.y, nrm.z);
            // With 36 divisions the last column ends at index 36, which reads ring point 0 but
            // gets u = 0; a wrapped index would give u = 1 and squeeze the whole texture back into
            // that column.
            vb->setTexCoord(1.0f - static_cast<float>(uIndex) / nf, upper ? 0.0f : 1.0f);
            vb->addVertex(p.x, p.y, p.z);
        };
        for (int k = 0; k < n; k++) {
            band(true, k, k);
            band(false, k + 1, k + 1);
            band(true, k + 1, k + 1);
            band(false, k + 1, k + 1);
            band(true, k, k);
            band(false, k, k);
        }
    }

    // Half spheres: a sphere grid whose poles lie across the capsule (on +z
    // and -z); the columns a < n/2 form the upper cap, the others the lower.
    auto cap = [&](int a, int b, float shift) {
        const float A = 2.0f * pi * static_cast<float>(a) / nf;
        // Row b = 0 lies at the +z pole and row n at the -z pole.
        const float Bt = pi * 0.5f - pi * static_cast<float>(b) / nf;
        const GLKVector3 s =
            GLKVector3Make(r * std::cos(A) * std::cos(Bt), r * std::sin(A) * std::cos(Bt), r * std::sin(Bt));
        const GLKVector3 p = place.point(GLKVector3Make(s.x, f * s.y + shift, s.z));
        GLKVector3 nrm = GLKVector3Make(s.x, f * s.y, s.z);
        if (r != 0.0f) nrm = GLKVector3DivideScalar(nrm, r);
        nrm = place.direction(nrm);
        vb->setNormal(nrm.x, nrm.y, nrm.z);
        // u runs over 0 to 1 on the upper cap and 1 to 2 on the lower, so each cap shows the
        // texture's full width.
        vb->setTexCoord(2.0f * static_cast<float>(a) / nf, static_cast<float>(b) / nf);
        vb->addVertex(p.x, p.y, p.z);
    };
    // With an even n the split falls where the sphere crosses its level plane, so the cap edges
    // meet the band.
    auto shiftOf = [&](int a) { return a < n / 2 ? straight * 0.5f : -straight * 0.5f; };

    for (int a = 0; a < n; a++) {
        // One shift serves both edges of a column. With n = 36, column 17 ends at a = 18 and must
        // still be shifted up; a shift per vertex would pull that edge down across the band.
        const float s = shiftOf(a);
        for (int b = 0; b + 1 < n; b++) {
            cap(a, b, s);
            cap(a, b + 1, s);
            cap(a + 1, b + 1, s);
            cap(a + 1, b + 1, s);
            cap(a + 1, b, s);
            cap(a, b, s);
        }
    }
    // At the -z pole the points of row n coincide, so one triangle per column closes the grid.
    for (int a = 0; a < n; a++) {
        const float s = shiftOf(a);
        cap(a, n - 1, s);
        cap(a, n, s);
        cap(a + 1, n - 1, s);
    }
}
