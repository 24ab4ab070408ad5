/*
 * Copies one texture over the whole screen by running the base view's draw inside a scope for the
 * minimum program. Nothing is drawn without a GL instance or a usable program.
 */
#include "render/GLES2DisplayView.h"

#include "core/GLES2.h"
#include "core/GLES2SaveRestoreShader.h"
#include "core/GLES2ShaderManager.h"

GLES2DisplayView::GLES2DisplayView(int tag, CGLESTexture *texture, const GLKVector2 *size, int alignH, int alignV,
                                   GLKVector2 screenSize, GLKVector2 marginLeftTop, GLKVector2 marginRightBottom)
    : GLES2View(tag, texture, size, alignH, alignV, screenSize, marginLeftTop, marginRightBottom) {
    setFullScreen(true);
}

void GLES2DisplayView::drawGL(GLES2Renderer *renderer) {
    GLES2 *gl = GLES2::GetGLThreadInstance();
    GLES2Shader *program = GLES2ShaderManager::GetShader(kProgramId);
    if (gl == nullptr || program == nullptr) {
        return;
    }
    GLES2SaveRestoreShader scope(program);
    if (!scope.isValid()) {
        return;
    }
    // Read before the base draw so that blending, if it was on, can be switched on again for
    // whatever is drawn next.
    const bool blend = gl->glIsEnabled(GL_BLEND);
    GLES2View::drawGL(renderer);
    if (blend) {
        gl->glEnable(GL_BLEND);
    }
}

void GLES2DisplayView::setupBlend(GLES2Renderer *) {
    if (GLES2 *gl = GLES2::GetGLThreadInstance()) {
        gl->glDisable(GL_BLEND);
    }
}
