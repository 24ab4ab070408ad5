/*
 * Fills the inherited point list with two ends for each grid line, then turns and moves them
 * before finishing construction.
 */
#include "geometry/CGLESGridLine.h"

CGLESGridLine::CGLESGridLine(const char *name, int cols, int rows, GLKVector3 offset, float width, float depth,
                             GLKQuaternion rotation)
    : CGLESLine(false) {
    _points.clear();
    const float hw = width * 0.5f, hd = depth * 0.5f;
    // Counting up to and including cols closes the far edge: 4 columns over width 8 give lines at
    // x = -4, -2, 0, 2 and 4.
    for (int i = 0; cols >= 1 && i <= cols; i++) {
        const float x = width / static_cast<float>(cols) * static_cast<float>(i) - hw;
        _points.push_back(GLKVector3Make(x, 0.0f, -hd));
        _points.push_back(GLKVector3Make(x, 0.0f, hd));
    }
    for (int j = 0; rows >= 1 && j <= rows; j++) {
        const float z = depth / static_cast<float>(rows) * static_cast<float>(j) - hd;
        _points.push_back(GLKVector3Make(-hw, 0.0f, z));
        _points.push_back(GLKVector3Make(hw, 0.0f, z));
    }
    for (GLKVector3 &p : _points) {
        // Turning before the offset is added keeps the grid's own centre as the pivot.
        rotateVectorByQuaternion(&p, rotation);
        p = GLKVector3Add(p, offset);
    }
    finishConstruction(name);
}
