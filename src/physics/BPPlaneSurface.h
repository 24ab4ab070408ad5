// A static body for flat ground: an infinite physics plane through the node
// position, drawn as a shared rectangular plane mesh of columns x rows cells.
#pragma once

#include "physics/BPRigidBody.h"

#include <string>

class CGLESPlaneMesh;

class BPPlaneSurface : public BPRigidBody {
public:
    BPPlaneSurface();
    BPPlaneSurface(int32_t columns, int32_t rows, GLKVector3 size, GLKVector3 position, GLKQuaternion rotation,
                   GLKVector2 meshScale);
    ~BPPlaneSurface() override;

    const char *getClassName() const override { return "BPPlaneSurface"; }

    // Casts no shadow.
    void drawGL(GLES2Renderer *renderer, GLKMatrix4 parentMatrix) override;
    void setupOnGLThread() override;
    void setupPhysics() override;

    virtual GLKVector3 getSize() const { return _size; }
    virtual GLKVector3 getPlanePosition() const { return getPosition(); }
    // The minimum corner of the drawn rectangle.
    virtual GLKVector3 getCornerPosition() const;
    virtual int32_t getColumnCount() const { return _columns; }
    virtual int32_t getRowCount() const { return _rows; }
    // The texture scale the plane mesh is built with; a new scale takes
    // effect when the mesh is built again.
    GLKVector2 getMeshScale() const { return _meshScale; }
    void setMeshScale(GLKVector2 scale) { _meshScale = scale; }
    // A new grid and size (a surface read from a file); the mesh follows
    // when it is built again.
    void setPlaneGrid(int32_t columns, int32_t rows, GLKVector3 size) {
        _columns = columns;
        _rows = rows;
        _size = size;
    }
    virtual void setupPlaneMesh();
    virtual void rebuildPlaneMesh();
    virtual void releasePlaneMesh();
    virtual std::string getPlaneMeshName() const;
    virtual CGLESPlaneMesh *createPlaneMesh(const std::string &name);
    virtual void deletePlaneMesh(const std::string &name);

protected:
    // Gives the surface a mesh of its own, released with it.
    void setUniqueMesh(bool flag) { _uniqueMesh = flag ? 1 : 0; }

private:
    GLKVector3 _size = {{0.0f, 0.0f, 0.0f}};
    int32_t _columns = 0;
    int32_t _rows = 0;
    GLKVector2 _meshScale = {{1.0f, 1.0f}};
    int32_t _uniqueMesh = 0;
};
