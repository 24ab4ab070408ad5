// A scene node that draws a typed solid shape (see GLES2GeometryObject): the
// shared mesh is made during the node's set-up on the GL thread and drawn by
// its vertex buffer name, optionally as a wireframe.
#pragma once

#include "scene/GLES2Node.h"

class GLES2GeometryObject;

class GLES2GeometryNode : public GLES2Node {
public:
    GLES2GeometryNode();
    GLES2GeometryNode(int32_t type, GLKVector3 position, GLKQuaternion rotation, float scale);
    GLES2GeometryNode(int32_t shapeType, int32_t divisions, bool wireframe, int32_t type, GLKVector3 position,
                      GLKVector3 size, GLKVector3 colour, GLKVector2 textureScale, float scale, GLKQuaternion rotation);
    ~GLES2GeometryNode() override;

    const char *getClassName() const override { return "GLES2GeometryNode"; }
    void drawGL(GLES2Renderer *renderer, GLKMatrix4 parentMatrix) override;
    void setupOnGLThread() override;

    int32_t getShapeType() const { return _shapeType; }
    GLKVector3 getSize() const { return _size; }
    GLKVector3 getShapeColor() const { return _colour; }
    GLKVector2 getTextureScale() const { return _textureScale; }
    int32_t getDivisions() const { return _divisions; }
    bool isWireframe() const { return _wireframe; }
    void setWireframe(bool flag) { _wireframe = flag; }
    GLES2GeometryObject *getGeometryObject() const { return _geometryObject; }

private:
    int32_t _shapeType = 0;
    GLKVector3 _size = {{0.0f, 0.0f, 0.0f}};
    GLKVector3 _colour = {{1.0f, 1.0f, 1.0f}};
    GLKVector2 _textureScale = {{1.0f, 1.0f}};
    int32_t _divisions = 1;
    bool _wireframe = false;
    GLES2GeometryObject *_geometryObject = nullptr;
};
