/*
 * Fills a vertex buffer with a hemisphere of separate triangles, laid out on a square grid that is
 * bent onto the sphere. Both constructors end in finishConstruction, which calls back into
 * setupVertexBuffer when the name has no buffer yet, so the shape fields must hold their final
 * values before that call.
 */
#include "geometry/CGLESDome.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/CGLESVertexBuffer.h"

CGLESDome::CGLESDome(bool unique, GLKVector2 textureScale) : CGLESGeometry(unique, textureScale) {
    // The member defaults are already in place here; a texture scale of (1, 1) gives the key
    // CGLESDome_1.000000_32_1.000000_1.000000_1.000000.
    finishConstruction(standardName(
        makeName("CGLESDome_%f_%d_%f_%f_%f", _radius, _divisions, _height, textureScale.x, textureScale.y)));
}

CGLESDome::CGLESDome(const std::string &name, int divisions, bool unique, float radius, float height,
                     GLKVector2 textureScale)
    : CGLESGeometry(unique, textureScale) {
    _height = height;
    _radius = radius;
    _divisions = divisions;
    finishConstruction(name);
}

CGLESDome::~CGLESDome() = default;

void CGLESDome::setupVertexBuffer(CGLESVertexBuffer *vertexBuffer) {
    if (!vertexBuffer) return;
    if (!vertexBuffer->beginRange("01", 4)) return;
    addDomeVertices(vertexBuffer, _divisions, GLKVector2Make(2.0f * _radius, _height));
    vertexBuffer->endRange();
}

void CGLESDome::addDomeVertices(CGLESVertexBuffer *vb, int divisions, GLKVector2 size) {
    if (!vb || divisions <= 0) return;
    const int n = divisions;
    const float r = size.x * 0.5f;
    const float pi = static_cast<float>(M_PI);

    auto emit = [&](int d, int e) {
        const float x = r * std::cos(static_cast<float>(d) * pi / static_cast<float>(n));
        const float z = r * std::cos(static_cast<float>(e) * pi / static_cast<float>(n));
        // The lower of the two circular arcs over (x, z); rounding may leave a
        // tiny negative square at the rim, which counts as zero.
        const float y = std::min(std::sqrt(std::max(0.0f, r * r - x * x)), std::sqrt(std::max(0.0f, r * r - z * z)));
        GLKVector3 p = GLKVector3Make(x, y, z);
        const float len = GLKVector3Length(p);
        // Away from the lines x = 0 and z = 0 the point lies outside the sphere and is pulled back
        // onto it. With r = 1 and d = e = n / 4 each coordinate is 0.7071, the length is 1.2247,
        // and each becomes 0.5774.
        if (len > r && len > 0.0f) p = GLKVector3MultiplyScalar(p, r / len);
        if (r != 0.0f) {
            vb->setNormal(p.x / r, p.y / r, p.z / r);
        } else {
            vb->setNormal(0, 1, 0);
        }
        vb->setTexCoord(static_cast<float>(d) / static_cast<float>(n), static_cast<float>(e) / static_cast<float>(n));
        vb->addVertex(p.x, p.y, p.z);
    };

    for (int e = 0; e < n; e++) {
        for (int d = 0; d < n; d++) {
            // x and z fall as d and e rise, so this corner order runs counterclockwise seen from
            // outside.
            emit(d, e);
            emit(d, e + 1);
            emit(d + 1, e);
            emit(d, e + 1);
            emit(d + 1, e + 1);
            emit(d + 1, e);
        }
    }
}
