// Material part of an object: one material parameter record that beginDraw
// makes the GL state's material while the object draws.
#pragma once

#include "core/GLES2.h"

class GLES2NodeMaterial {
public:
    explicit GLES2NodeMaterial(const GLES2MaterialParameters &record) : _record(record) {}
    // Diffuse colour only; emission, ambient and specular zero; shininess 64.
    GLES2NodeMaterial(float r, float g, float b, float a);
    virtual ~GLES2NodeMaterial() = default;

    const GLES2MaterialParameters &getMaterialRecord() const { return _record; }
    void getMaterialRecord(GLES2MaterialParameters &out) const { out = _record; }
    void setMaterialRecord(const GLES2MaterialParameters &record) { _record = record; }

    static void setMaterialEnabled(bool flag);
    static bool isMaterialEnabled();

private:
    GLES2MaterialParameters _record;
};
