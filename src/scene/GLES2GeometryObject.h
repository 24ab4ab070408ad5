// A shape description (shape type, size, divisions, texture scale) that makes
// a shared named mesh of the geometry registry: a box, prism, pyramid,
// cylinder (upright, along x or z, whole or half), sphere, capsule, cone or a
// polyhedron. Equal descriptions share one mesh because the mesh's name is
// printed from the description.
#pragma once

#include "platform/GLKMath.h"

#include <cstdint>
#include <string>

class CGLESGeometry;

class GLES2GeometryObject {
public:
    // Shape types (the physics blocks use the same numbers).
    enum ShapeType {
        ShapeRectangularSolid = 0,
        ShapePrism3 = 1,
        ShapePrism5 = 2,
        ShapePrism6 = 3,
        ShapePrism8 = 4,
        ShapePyramid = 5,
        ShapeCylinderY = 6,
        ShapeCylinderX = 7,
        ShapeCylinderZ = 8,
        ShapeHalfCylinderY = 9,
        ShapeHalfCylinderX = 10,
        ShapeHalfCylinderZ = 11,
        ShapeSphere = 12,
        ShapeCapsule = 13,
        ShapeCone = 14,
        ShapeNone = 15,
        ShapePolyhedronFirst = 16,
        ShapePolyhedronLast = 24,
    };

    // Everything a mesh is made from.
    struct Description {
        int32_t shapeType = 0;
        GLKVector3 size = {{0.0f, 0.0f, 0.0f}};
        GLKVector2 textureScale = {{1.0f, 1.0f}};
        int32_t divisions = 1;
    };

    GLES2GeometryObject(int32_t shapeType, int32_t divisions, int32_t wireframe, GLKVector3 size, GLKVector3 colour,
                        GLKVector2 textureScale);
    virtual ~GLES2GeometryObject();

    GLES2GeometryObject(const GLES2GeometryObject &) = delete;
    GLES2GeometryObject &operator=(const GLES2GeometryObject &) = delete;

    // The registry's mesh under the object's name; null while it has none.
    virtual CGLESGeometry *getGeometry() const;
    virtual int32_t getShapeType() const { return _shapeType; }
    virtual GLKVector3 getSize() const { return _size; }
    // The mesh name, null until createGeometry succeeded.
    virtual const char *getGeometryName() const;
    virtual void createGeometry();
    virtual void setGeometryName(const char *name);

    void setWireframe(int32_t wireframe) { _wireframe = wireframe; }
    int32_t getWireframe() const { return _wireframe; }
    GLKVector3 getColor() const { return _colour; }
    GLKVector2 getTextureScale() const { return _textureScale; }
    int32_t getDivisions() const { return _divisions; }

    // The shared (or, with unique set, a new uniquely named) mesh of the
    // description; null for type 15 and types outside 0 to 24.
    static CGLESGeometry *createShapeGeometry(const Description &description, bool unique);

private:
    std::string _geometryName;
    int32_t _shapeType;
    GLKVector3 _size;
    GLKVector3 _colour;
    GLKVector2 _textureScale;
    int32_t _divisions;
    int32_t _wireframe;
};
