// One step of the renderer's frame: the renderer builds an ordered list of
// passes each frame from its render flags and runs them in order. Each pass
// names the frame buffers it reads and writes in a Buffers record of its own,
// fills it first thing in render (finding what earlier passes drew, making
// what it draws) and then draws through a renderer operation, so a renderer
// subclass can change any single step. That operation is defined in the
// pass's own source file, beside the pass.
#pragma once

#include "render/GLES2RenderIds.h"

class CGLESFrameBuffer;
class GLES2Renderer;
class GLES2RendererFilter;
class GLES2World;

class GLES2RendererPass {
public:
    // The target frame buffer is not owned; none means the one bound at the time.
    GLES2RendererPass(GLES2Renderer *renderer, CGLESFrameBuffer *frameBuffer);
    virtual ~GLES2RendererPass() = default;

    GLES2RendererPass(const GLES2RendererPass &) = delete;
    GLES2RendererPass &operator=(const GLES2RendererPass &) = delete;

    // The stored frame buffer while it is still live; a dead one is forgotten.
    virtual CGLESFrameBuffer *getFrameBuffer();
    virtual bool render(GLES2Renderer *renderer, GLES2World *world) = 0;
    virtual const char *getClassName() const = 0;
    virtual CGLESFrameBuffer *createFrameBuffer(GLES2Renderer *renderer, int id);
    virtual CGLESFrameBuffer *findFrameBuffer(GLES2Renderer *renderer, int id);
    virtual void disposeFrameBuffer(GLES2Renderer *renderer, int id);
    virtual GLES2RendererFilter *getRendererFilter(GLES2Renderer *renderer, int kind);

protected:
    // Adopts the frame buffer a render drew into when the pass had none.
    void adoptFrameBuffer(CGLESFrameBuffer *frameBuffer);
    // The stored target, else the renderer's display frame buffer (none: the one bound now).
    CGLESFrameBuffer *getTargetOrDisplay(GLES2Renderer *renderer);

    GLES2Renderer *_renderer;
    CGLESFrameBuffer *_frameBuffer;
};
