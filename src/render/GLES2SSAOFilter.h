// Screen-space ambient occlusion from the G-buffer (program 505), with an
// optional box blur of the result (program 506). The filter owns the
// sample-kernel texture (128 x 1) and the noise texture (1 x 1), both made
// once when the filter is made, on the GL thread.
#pragma once

#include "render/GLES2RendererFilter.h"

#include <memory>

class CGLESTexture;

class GLES2SSAOFilter : public GLES2RendererFilter {
public:
    static constexpr int kKernelSize = 128;

    GLES2SSAOFilter();
    ~GLES2SSAOFilter() override;

    // applySSAO with radius 8, ambient 0.2 and no blur.
    virtual bool applyDefaultSSAO(GLES2Renderer *renderer, CGLESFrameBuffer *gbuffer, CGLESFrameBuffer *destination);
    // With a blur size above 0 the occlusion goes through the temporary
    // frame buffer and is blurred into the destination.
    virtual bool applySSAO(GLES2Renderer *renderer, CGLESFrameBuffer *gbuffer, CGLESFrameBuffer *destination,
                           float radius, float ambient, float blurSize);
    virtual bool blurOcclusionTexture(GLES2Renderer *renderer, CGLESTexture *texture, CGLESFrameBuffer *destination,
                                      float blurSize);
    virtual CGLESTexture *getKernelTexture() const { return _kernelTexture.get(); }
    virtual CGLESTexture *getNoiseTexture() const { return _noiseTexture.get(); }
    virtual bool renderOcclusion(GLES2Renderer *renderer, CGLESFrameBuffer *gbuffer, CGLESFrameBuffer *destination,
                                 float radius, float ambient);
    virtual bool blurOcclusionFrameBuffer(GLES2Renderer *renderer, CGLESFrameBuffer *source,
                                          CGLESFrameBuffer *destination, float blurSize);
    virtual void createNoiseTexture();
    virtual void createKernelTexture();

private:
    std::unique_ptr<CGLESTexture> _kernelTexture;
    std::unique_ptr<CGLESTexture> _noiseTexture;
};
