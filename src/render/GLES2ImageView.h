// An overlay view that shows an image file, loaded under its path on first use.
#pragma once

#include "render/GLES2View.h"

class GLES2ImageView : public GLES2View {
public:
    GLES2ImageView(int tag, const char *imagePath, const GLKVector2 *size, int alignH, int alignV,
                   GLKVector2 screenSize, GLKVector2 marginLeftTop, GLKVector2 marginRightBottom)
        : GLES2View(tag, imagePath, size, alignH, alignV, screenSize, marginLeftTop, marginRightBottom) {}

    const char *getClassName() const override { return "GLES2ImageView"; }
};
