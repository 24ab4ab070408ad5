// Combines two textures into a frame buffer.
#pragma once

#include "render/GLES2RendererFilter.h"

class GLES2CombineTextureFilter : public GLES2RendererFilter {
public:
    GLES2CombineTextureFilter() = default;
    ~GLES2CombineTextureFilter() override = default;
};
