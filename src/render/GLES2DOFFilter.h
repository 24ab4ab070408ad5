// Depth of field: a blur chain and the composition by depth around a focus point.
#pragma once

#include "render/GLES2BlurFilter.h"

class GLES2DOFFilter : public GLES2BlurFilter {
public:
    GLES2DOFFilter() = default;
    ~GLES2DOFFilter() override = default;
};
