/*
 * Builds plain diffuse-only material records and holds the process-wide switch that GLES2Object
 * reads when it applies and restores materials.
 */
#include "scene/GLES2NodeMaterial.h"

#include <atomic>

namespace {
std::atomic<bool> materialSwitch{true};
}

GLES2NodeMaterial::GLES2NodeMaterial(float r, float g, float b, float a) {
    _record = GLES2MaterialParameters();
    for (int i = 0; i < 4; i++) {
        _record._emission[i] = 0.0f;
        _record._ambient[i] = 0.0f;
        _record._specular[i] = 0.0f;
    }
    _record._diffuse[0] = r;
    _record._diffuse[1] = g;
    _record._diffuse[2] = b;
    _record._diffuse[3] = a;
    _record._shininess = 64.0f;
}

// Change it between draws only: endDraw reads the switch again before it restores.
void GLES2NodeMaterial::setMaterialEnabled(bool flag) { materialSwitch = flag; }

bool GLES2NodeMaterial::isMaterialEnabled() { return materialSwitch; }
