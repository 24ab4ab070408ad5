/*
 * A height surface whose normal drawing is bracketed by a matrix push and pop, so that matrix
 * changes made by the base drawing do not reach whatever is drawn next.
 */
#include "railway/BPRailwayTerrainProxyCell.h"

#include "core/GLES2.h"

BPRailwayTerrainProxyCell::BPRailwayTerrainProxyCell(int32_t columns, int32_t rows,
                                                     const std::vector<GLKVector3> &vertices,
                                                     const std::vector<GLKVector3> &normals, GLKVector2 size,
                                                     float sizeZ, GLKVector2 textureScale)
    : BPHeightSurface(columns, rows, vertices, normals, size, sizeZ, textureScale) {}

void BPRailwayTerrainProxyCell::drawGL(GLES2Renderer *renderer, GLKMatrix4 parentMatrix) {
    GLES2 *gl = GLES2::GetGLThreadInstance();
    // Leaving before the push keeps push and pop paired when the thread has no GL instance.
    if (gl == nullptr) {
        return;
    }
    gl->pushMatrix();
    BPHeightSurface::drawGL(renderer, parentMatrix);
    gl->popMatrix();
}

void BPRailwayTerrainProxyCell::drawWireframe(GLES2Renderer *renderer, GLKMatrix4 matrix) {
    BPHeightSurface::drawWireframe(renderer, matrix);
}
