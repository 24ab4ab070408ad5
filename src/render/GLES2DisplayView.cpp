#include "render/GLES2DisplayView.h"

GLES2DisplayView::GLES2DisplayView(int tag, CGLESTexture *texture, const GLKVector2 *size, int alignH, int alignV,
                                   GLKVector2 screenSize, GLKVector2 marginLeftTop, GLKVector2 marginRightBottom)
    : GLES2View(tag, texture, size, alignH, alignV, screenSize, marginLeftTop, marginRightBottom) {
    setFullScreen(true);
}
