// The one question every surface answers: its height at (x, z). Grid meshes
// answer it through CGLESMesh::getHeightProvider; the physics height surfaces
// implement it themselves.
#pragma once

class CGLESHeightProvider {
public:
    virtual ~CGLESHeightProvider();
    virtual float getHeight(float x, float z) const = 0;
};
