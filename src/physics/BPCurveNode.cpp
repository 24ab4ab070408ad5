/*
 * Draws a path as a flat-coloured curve whose mesh is found again by a name made from the node's
 * id. The constructor makes the mesh, drawGL looks it up through findCurve, and the destructor
 * releases its vertex buffer.
 */
#include "physics/BPCurveNode.h"

#include "core/CGLESVertexBuffer.h"
#include "core/CGLESVertexBufferManager.h"
#include "core/GLES2.h"
#include "geometry/CGLESCurve.h"

#include <cstdio>

BPCurveNode::BPCurveNode(CGLESGeometryPath *path, GLKVector3 color) : _color(color) {
    // Named by the object id, which no later node repeats (an address would
    // hand a new node the curve a dead one left behind).
    makeCurveName((uint64_t)getObjectId(), _curveName);
    // An existing mesh of that name is not built twice; without a path none is made and drawing
    // shows nothing.
    if (CGLESGeometry::findNameGeometry(_curveName) == nullptr && path != nullptr) {
        _curve = new CGLESCurve(_curveName.c_str(), path, false);
    }
}

BPCurveNode::~BPCurveNode() {
    if (!_curveName.empty()) {
        // Looked up by name because the remembered pointer may outlive the mesh.
        CGLESGeometry *geometry = CGLESGeometry::findNameGeometry(_curveName);
        CGLESVertexBuffer *buffer = geometry != nullptr ? geometry->findVertexBuffer() : nullptr;
        if (buffer != nullptr) {
            CGLESVertexBufferManager::ReleaseVertexBuffer(buffer->getName());
        }
    }
}

void BPCurveNode::makeCurveName(uint64_t value, std::string &out) {
    char name[64];
    // The id is written in hexadecimal: 255 gives BPCurveNode_ff.
    std::snprintf(name, sizeof name, "BPCurveNode_%llx", (unsigned long long)value);
    out = name;
}

CGLESCurve *BPCurveNode::findCurve() {
    if (_curve != nullptr && !CGLESGeometry::isLiveGeometry(_curve)) {
        _curve = nullptr;
    }
    if (_curve == nullptr) {
        // A mesh of another kind under this name gives null.
        _curve = dynamic_cast<CGLESCurve *>(CGLESGeometry::findNameGeometry(_curveName));
    }
    return _curve;
}

void BPCurveNode::drawGL(GLES2Renderer * /*renderer*/, GLKMatrix4 /*parentMatrix*/) {
    GLES2 *gl = GLES2::getInstance();
    if (gl == nullptr) {
        return;
    }
    beginDraw();
    CGLESCurve *curve = findCurve();
    if (curve != nullptr) {
        // With lighting on, the plain colour would not decide the result.
        gl->glDisable(GL_LIGHTING);
        gl->glColor4f(_color.x, _color.y, _color.z, 1.0f);
        gl->pushMatrix();
        curve->draw();
        gl->popMatrix();
        gl->glEnable(GL_LIGHTING);
    }
    endDraw();
}
