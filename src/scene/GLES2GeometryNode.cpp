/*
 * Ties a scene node to a shape description and draws the mesh made from it. The node keeps the
 * shape values until set-up on the GL thread, which makes the mesh and hands its name to the base
 * node; drawing goes through the base node or its wireframe variant.
 */
#include "scene/GLES2GeometryNode.h"

#include "scene/GLES2GeometryObject.h"

GLES2GeometryNode::GLES2GeometryNode() = default;

GLES2GeometryNode::GLES2GeometryNode(int32_t type, GLKVector3 position, GLKQuaternion rotation, float scale)
    : GLES2Node(type, position, rotation, scale) {}

GLES2GeometryNode::GLES2GeometryNode(int32_t shapeType, int32_t divisions, bool wireframe, int32_t type,
                                     GLKVector3 position, GLKVector3 size, GLKVector3 colour, GLKVector2 textureScale,
                                     float scale, GLKQuaternion rotation)
    : GLES2Node(type, position, rotation, scale), _shapeType(shapeType), _size(size), _colour(colour),
      _textureScale(textureScale), _divisions(divisions), _wireframe(wireframe) {
    setColor(colour.r, colour.g, colour.b, 1.0f);
}

GLES2GeometryNode::~GLES2GeometryNode() {
    // The node owns the description object but not the mesh, which stays in the registry for other
    // nodes of the same shape.
    delete _geometryObject;
    _geometryObject = nullptr;
}

void GLES2GeometryNode::setupOnGLThread() {
    GLES2Node::setupOnGLThread();
    // A repeated set-up keeps the object and asks it for the mesh again.
    if (_geometryObject == nullptr) {
        _geometryObject =
            new GLES2GeometryObject(_shapeType, _divisions, _wireframe ? 1 : 0, _size, _colour, _textureScale);
    }
    _geometryObject->createGeometry();
    const char *name = _geometryObject->getGeometryName();
    if (name != nullptr) {
        setVertexBufferName(name);
    }
}

void GLES2GeometryNode::drawGL(GLES2Renderer *renderer, GLKMatrix4 parentMatrix) {
    if (_wireframe) {
        drawWireframe(renderer, parentMatrix);
    } else {
        GLES2Node::drawGL(renderer, parentMatrix);
    }
}
