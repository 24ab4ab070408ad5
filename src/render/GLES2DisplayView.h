// The one view that shows a texture over the whole screen (the renderer's
// display frame buffer when it is drawn at a reduced resolution). It is kept
// by the view manager outside the view list and never takes touches.
#pragma once

#include "render/GLES2RenderIds.h"
#include "render/GLES2View.h"

class GLES2DisplayView : public GLES2View {
public:
    // The program the picture is copied with: position and texture only.
    static constexpr GLES2ShaderId kProgramId = GLES2ShaderId::kMinimum;

    GLES2DisplayView(int tag, CGLESTexture *texture, const GLKVector2 *size, int alignH, int alignV,
                     GLKVector2 screenSize, GLKVector2 marginLeftTop, GLKVector2 marginRightBottom);

    const char *getClassName() const override { return "GLES2DisplayView"; }

    // The finished picture is copied as it is: with the minimum program,
    // without blending, lighting or shadows, whatever program the frame left
    // current.
    void drawGL(GLES2Renderer *renderer) override;
    void setupBlend(GLES2Renderer *renderer) override;
};
