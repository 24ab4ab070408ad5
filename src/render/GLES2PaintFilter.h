// Brush painting with selectable blend modes, fills and texture copies into frame buffers.
#pragma once

#include "render/GLES2RendererFilter.h"

class GLES2PaintFilter : public GLES2RendererFilter {
public:
    GLES2PaintFilter() = default;
    ~GLES2PaintFilter() override = default;
};
