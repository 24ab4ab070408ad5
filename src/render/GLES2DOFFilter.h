// Depth of field: a chain of ever wider blurs, and the composition of a
// sharp and a blurred picture by each point's depth around a focus point
// (program 507). The three depth-of-field parameters are program-wide: the
// preference sliders write them, the renderer's depth-of-field pass reads them.
#pragma once

#include "render/GLES2BlurFilter.h"

class GLES2DOFFilter : public GLES2BlurFilter {
public:
    static constexpr int kParamCount = 3;

    GLES2DOFFilter() = default;
    ~GLES2DOFFilter() override = default;

    // Level i blurs the source (level 0) or the destination's texture i - 1
    // with radius i + 1 into the destination's attachment i; a failing
    // level ends the chain with false.
    virtual bool buildBlurChain(GLES2Renderer *renderer, CGLESTexture *source, CGLESFrameBuffer *destination);
    virtual bool composeDepthOfField(GLES2Renderer *renderer, CGLESTexture *position, CGLESTexture *albedo,
                                     CGLESTexture *blurredAlbedo, CGLESFrameBuffer *destination, const float eye[3],
                                     const float lookAt[3], float rangeMinZ, float rangeMaxZ, float focusMinZ,
                                     float focusMaxZ);

    // Index 0..2; the value is kept within 0..1; other indices are ignored.
    static void SetDofParam(int index, float value);
    // 0 for an index outside 0..2.
    static float GetDofParam(int index);
};
