/*
 * Builds a sphere as a plain triangle list, with a position, normal and texture coordinate at each
 * corner. The constructors settle size, divisions and name before calling finishConstruction;
 * setupVertexBuffer fills one range through addSphereBand, the one place where triangles are made.
 * A shared standard sphere is kept in a file-level pointer, which the destructor clears.
 */
#include "geometry/CGLESSphere.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/CGLESVertexBuffer.h"

namespace {

CGLESSphere *sStandardSphere = nullptr;

} // namespace

CGLESSphere::CGLESSphere(bool unique, GLKVector2 textureScale) : CGLESGeometry(unique, textureScale) {
    finishConstruction(standardName(
        makeName("CGLESGeometry_sphere_%f_%d_%f_%f", _radius, _divisions, textureScale.x, textureScale.y)));
}

CGLESSphere::CGLESSphere(const std::string &name, int divisions, bool unique, float radius, float discTextureFactor,
                         GLKVector2 textureScale, bool upperHalfFirst)
    : CGLESGeometry(unique, textureScale) {
    _upperHalfFirst = upperHalfFirst;
    _radius = radius;
    _divisions = divisions > kMaxDivisions ? kMaxDivisions : divisions;
    _disc_texture_factor = discTextureFactor;
    finishConstruction(name);
}

CGLESSphere::~CGLESSphere() {
    if (sStandardSphere == this) sStandardSphere = nullptr;
}

void CGLESSphere::setupVertexBuffer(CGLESVertexBuffer *vertexBuffer) {
    if (!vertexBuffer) return;
    if (!vertexBuffer->beginRange("01", 4)) return;
    const float d = 2.0f * _radius;
    if (_upperHalfFirst) {
        const size_t before = vertexBuffer->getVertexList().size();
        addSphereBand(vertexBuffer, _divisions, 0, (_divisions + 1) / 2, _disc_texture_factor, GLKVector3Make(d, d, d),
                      GLKVector3Make(0, 0, 0), _textureScale);
        // With 16 divisions the upper half is 32 columns of 8 rows, each column 15 triangles
        // because the pole row has one fewer: 1440 vertices. An odd count puts the row across the
        // equator in this half.
        _upperHalfVertexCount = (int64_t)(vertexBuffer->getVertexList().size() - before);
        addSphereBand(vertexBuffer, _divisions, (_divisions + 1) / 2, _divisions, _disc_texture_factor,
                      GLKVector3Make(d, d, d), GLKVector3Make(0, 0, 0), _textureScale);
    } else {
        addSphereVertices(vertexBuffer, _divisions, false, _disc_texture_factor, GLKVector3Make(d, d, d),
                          GLKVector3Make(0, 0, 0), GLKQuaternionIdentity, _textureScale);
    }
    vertexBuffer->endRange();
}

int CGLESSphere::divisionsForRadius(int requested, float radius) {
    constexpr int kFewest = 8;
    // Also keeps a radius that is zero, NaN or no larger than the facet depth away from the
    // division and acos below.
    if (requested <= kFewest || !(radius > kFacetDepth)) return requested;
    // A latitude-longitude cell spans pi / n; the middle of its chord lies
    // r (1 - cos(pi / 2n)) inside the sphere.
    const double half = std::acos(1.0 - (double)kFacetDepth / (double)radius);
    // Radius 5 gives acos(0.995) = 0.1000 and pi / 0.2001 = 15.7, so 16 divisions.
    const double needed = std::ceil(M_PI / (2.0 * half));
    // Compared in double, so a value that is infinite or too large for int is never converted.
    return needed >= (double)requested ? requested : std::max(kFewest, (int)needed);
}

CGLESSphere *CGLESSphere::getStandardGeometry() {
    if (sStandardSphere && !CGLESGeometry::isLiveGeometry(sStandardSphere)) sStandardSphere = nullptr;
    if (sStandardSphere) {
        if (sStandardSphere->getVertexBuffer()) return sStandardSphere;
        // Pointers handed out earlier dangle after this, so callers must ask again rather than
        // keep one.
        delete sStandardSphere; // the destructor forgets the pointer
        sStandardSphere = nullptr;
    }
    sStandardSphere = new CGLESSphere(false, GLKVector2Make(1, 1));
    return sStandardSphere;
}

void CGLESSphere::addSphereVertices(CGLESVertexBuffer *vb, int divisions, bool lowerHalfOnly, float discTextureFactor,
                                    GLKVector3 size, GLKVector3 position, GLKQuaternion /*rotation*/,
                                    GLKVector2 textureScale) {
    addSphereBand(vb, divisions, lowerHalfOnly ? (divisions + 1) / 2 : 0, divisions, discTextureFactor, size, position,
                  textureScale);
}

void CGLESSphere::addSphereBand(CGLESVertexBuffer *vb, int divisions, int firstRow, int endRow,
                                float discTextureFactor, GLKVector3 size, GLKVector3 position,
                                GLKVector2 textureScale) {
    if (!vb || divisions <= 0) return;
    const int n = divisions;
    // Only size.x counts; y and z are not read.
    const float r = size.x * 0.5f;
    const float pi = static_cast<float>(M_PI);
    const float k = discTextureFactor;

    // Emits grid point (i, j): polar angle j*pi/n from +y, longitude i*pi/n from +z toward +x.
    auto emit = [&](int i, int j) {
        const float th = static_cast<float>(j) * pi / static_cast<float>(n);
        const float ph = static_cast<float>(i) * pi / static_cast<float>(n);
        const float st = std::sin(th), ct = std::cos(th);
        const float sp = std::sin(ph), cp = std::cos(ph);
        const GLKVector3 nrm = GLKVector3Make(st * sp, ct, st * cp);
        float u, v;
        if (k == 0.0f) {
            // Column 2n carries u = 1 / textureScale.x instead of wrapping to 0, so the last
            // column of cells does not run the texture backwards.
            u = (ph / (2.0f * pi)) / textureScale.x;
            v = (th / pi) / textureScale.y;
        } else {
            // Both hemispheres map onto the same disc with the pole at its centre. At the equator
            // rho is 0.25 * (1 + k), so k = 1 reaches 0.5, the edge of the texture at scale 1.
            const float thp = th <= pi * 0.5f ? th : pi - th;
            const float rho = (thp / pi) * 0.5f * (1.0f + k);
            u = 0.5f - rho * sp / textureScale.x;
            v = 0.5f - rho * cp / textureScale.y;
        }
        vb->setNormal(nrm.x, nrm.y, nrm.z);
        vb->setTexCoord(u, v);
        vb->addVertex(r * nrm.x + position.x, r * nrm.y + position.y, r * nrm.z + position.z);
    };

    for (int i = 0; i < 2 * n; i++) {
        for (int j = firstRow; j < endRow && j < n; j++) {
            // Cell corners A(i, j), B(i, j+1), C(i+1, j+1), D(i+1, j).
            if (j != 0) {
                // In the top row A and D are both the pole, so triangle ABD would have no area
                // there.
                emit(i, j);
                emit(i, j + 1);
                emit(i + 1, j);
            }
            if (j != n - 1) {
                // In the bottom row B and C meet at the lower pole, so BCD is left out. Both
                // triangles run counter-clockwise seen from outside.
                emit(i, j + 1);
                emit(i + 1, j + 1);
                emit(i + 1, j);
            }
        }
    }
}
