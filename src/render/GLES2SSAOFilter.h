// Screen-space ambient occlusion from the G-buffer.
#pragma once

#include "render/GLES2RendererFilter.h"

class GLES2SSAOFilter : public GLES2RendererFilter {
public:
    GLES2SSAOFilter() = default;
    ~GLES2SSAOFilter() override = default;
};
