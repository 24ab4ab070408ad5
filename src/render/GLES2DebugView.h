// An overlay view that shows a frame-buffer attachment or a texture through
// the debug-view program (600), decoding G-buffer attachments into visible
// colours. Debug views use the tags 9000 to 9999 and are kept in a
// program-wide map by tag while they live.
#pragma once

#include "render/GLES2RenderIds.h"
#include "render/GLES2View.h"

class CGLESFrameBuffer;

class GLES2DebugView : public GLES2View {
public:
    static constexpr GLES2ShaderId kProgramId = GLES2ShaderId::kDebugView;

    GLES2DebugView(int tag, CGLESTexture *texture, const GLKVector2 *size, int alignH, int alignV,
                   GLKVector2 screenSize, GLKVector2 marginLeftTop, GLKVector2 marginRightBottom);
    GLES2DebugView(int tag, CGLESFrameBuffer *frameBuffer, int attachmentIndex, const GLKVector2 *size, int alignH,
                   int alignV, GLKVector2 screenSize, GLKVector2 marginLeftTop, GLKVector2 marginRightBottom);
    ~GLES2DebugView() override;

    const char *getClassName() const override { return "GLES2DebugView"; }
    void drawGL(GLES2Renderer *renderer) override;
    void setupBlend(GLES2Renderer *renderer) override;

    // The shown frame buffer while it is still valid, else null.
    virtual CGLESFrameBuffer *getFrameBuffer() const;
    // A valid frame buffer shows its attachment at the stored index; anything
    // else clears the frame buffer and the texture.
    virtual void setFrameBuffer(CGLESFrameBuffer *frameBuffer);

    int getAttachmentIndex() const { return _attachmentIndex; }
    int getGBufferTextureUnit() const { return _gbufferTextureUnit; }

    // The live debug view entered under the tag, or null.
    static GLES2DebugView *FindDebugView(int tag);

private:
    void enterDebugViewMap();

    CGLESFrameBuffer *_frameBuffer = nullptr;
    int _attachmentIndex = 0;
    int _gbufferTextureUnit = 0;
};
