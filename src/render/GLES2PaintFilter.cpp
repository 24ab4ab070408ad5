/*
 * Paints textured or plain rectangles into a frame buffer or the current render target. The brush
 * methods and the texture copy check their inputs, work out a pixel rectangle and meet in
 * drawBrush, which selects the paint program, binds the brush, sets uniforms and blending, draws,
 * and then undoes the binding and the blend mode. Filling takes a path of its own with the
 * fill-colour program and no texture. Blend function and equation are context-wide GL state, so
 * they are put back after each brush draw.
 */
#include "render/GLES2PaintFilter.h"

#include "core/CGLESFrameBuffer.h"
#include "core/CGLESTexture.h"
#include "core/GLES2SaveRestoreShader.h"
#include "core/GLES2Shader.h"
#include "core/GLES2ShaderManager.h"
#include "render/GLES2RenderIds.h"

namespace {

// Uniforms set every frame, their locations looked up once per program.
CGLESUniformName kUniformPaintBrushTextureUnit("u_paint_brush_texture_unit");
CGLESUniformName kUniformPaintBrushMode("u_paint_brush_mode");
CGLESUniformName kUniformPaintBrushColor("u_paint_brush_color");
CGLESUniformName kUniformPaintBrushTextureMatrix("u_paint_brush_texture_matrix");

// The same number as the replacing case in setBlendMode; drawBrush also uses it to draw with
// blending off.
constexpr int kReplaceMode = 1;
const float kWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};

} // namespace

int GLES2PaintFilter::bindBrushTexture(CGLESTexture *texture) {
    if (!CGLESTexture::IsValidTexture(texture) || !texture->bindTexture(-1)) {
        return -1;
    }
    // The unit is known only once the bind has succeeded, so it is asked for afterwards.
    return texture->getBindTextureUnit();
}

void GLES2PaintFilter::setBrushUniforms(GLES2Shader *shader, int unit, const GLKMatrix4 *textureMatrix,
                                        const float colour[4]) {
    if (shader == nullptr) {
        return;
    }
    shader->setUniform1i(kUniformPaintBrushTextureUnit, unit);
    // The blend mode is GL's business; the program is told the unit here too.
    shader->setUniform1i(kUniformPaintBrushMode, unit);
    // A null colour means opaque white.
    shader->setUniform4fv(kUniformPaintBrushColor, 1, colour != nullptr ? colour : kWhite);
    const GLKMatrix4 &matrix = textureMatrix != nullptr ? *textureMatrix : GLKMatrix4Identity;
    shader->setUniformMatrix4fv(kUniformPaintBrushTextureMatrix, 1, matrix.m);
}

void GLES2PaintFilter::setBlendMode(int mode) {
    // Set first so that each case changes only what differs and unknown modes keep plain
    // source-alpha blending.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glBlendEquation(GL_FUNC_ADD);
    switch (mode) {
    case 1: glBlendFunc(GL_ONE, GL_ZERO); break;
    // The result is destination * (1 - alpha) - source * alpha: destination 0.8, source 0.5 and
    // alpha 0.4 give 0.48 - 0.2 = 0.28.
    case 4: glBlendEquation(GL_FUNC_REVERSE_SUBTRACT); break;
    // GL ignores the blend factors for the maximum and minimum equations, so the colours are
    // compared unscaled by alpha.
    case 5: glBlendEquation(GL_MAX); break;
    case 6: glBlendEquation(GL_MIN); break;
    default: break;
    }
}

void GLES2PaintFilter::resetBlendMode() {
    // The same state setBlendMode starts from. Without it a later blended draw would inherit the
    // brush's equation.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glBlendEquation(GL_FUNC_ADD);
}

bool GLES2PaintFilter::drawBrush(CGLESFrameBuffer *frameBuffer, int frameWidth, int frameHeight, CGLESTexture *brush,
                                 int blendMode, const GLKMatrix4 *textureMatrix, const float rect[4],
                                 const float colour[4], bool reversed) {
    GLES2Shader *program = GLES2ShaderManager::GetShader(GLES2ShaderId::kPaint);
    GLES2SaveRestoreShader scope(program);
    // Also covers a paint program that could not be had; nothing has been bound or changed in
    // blending by then.
    if (!scope.isValid()) {
        return false;
    }
    int unit = bindBrushTexture(brush);
    setBrushUniforms(program, unit, textureMatrix, colour);
    setBlendMode(blendMode);
    // setBlendMode picks only the function and equation; whether blending is used at all is passed
    // to the draw call.
    bool blend = blendMode != kReplaceMode;
    // With a frame buffer the rectangle is drawn into it; without one, the given frame size goes
    // with the target bound now.
    bool ok =
        frameBuffer != nullptr
            ? CGLESFrameBuffer::DrawRectInFrameBuffer(frameBuffer, rect[0], rect[1], rect[2], rect[3], blend, reversed)
            : CGLESFrameBuffer::DrawRect(frameWidth, frameHeight, rect[0], rect[1], rect[2], rect[3], blend, reversed);
    if (CGLESTexture::IsValidTexture(brush)) {
        brush->unBindTexture();
    }
    resetBlendMode();
    return ok;
}

bool GLES2PaintFilter::paintBrush(CGLESFrameBuffer *frameBuffer, CGLESTexture *brush, int blendMode,
                                  const GLKMatrix4 *textureMatrix, float centreX, float centreY, float width,
                                  float height, const float colour[4]) {
    if (!CGLESFrameBuffer::IsValidFrameBuffer(frameBuffer) || !CGLESTexture::IsValidTexture(brush)) {
        return false;
    }
    // The casts cut towards zero: centre 10 and width 5 give 7.5, so the left edge is 7, while
    // centre 1 gives -1.5 and the edge -1.
    const float rect[4] = {(float)(int)(centreX - width * 0.5f), (float)(int)(centreY - height * 0.5f),
                           (float)(int)width, (float)(int)height};
    return drawBrush(frameBuffer, frameBuffer->getWidth(), frameBuffer->getHeight(), brush, blendMode, textureMatrix,
                     rect, colour, false);
}

bool GLES2PaintFilter::paintRenderTarget(GLES2Renderer *renderer, CGLESTexture *brush, int blendMode,
                                         const GLKMatrix4 *textureMatrix, float centreX, float centreY, float width,
                                         float height, const float colour[4]) {
    if (renderer == nullptr || !CGLESTexture::IsValidTexture(brush)) {
        return false;
    }
    // There is no frame buffer to ask here, so the frame size comes from the renderer.
    GLKVector2 size = renderer->getRenderSize();
    const float rect[4] = {(float)(int)(centreX - width * 0.5f), (float)(int)(centreY - height * 0.5f),
                           (float)(int)width, (float)(int)height};
    return drawBrush(nullptr, (int)size.x, (int)size.y, brush, blendMode, textureMatrix, rect, colour, false);
}

bool GLES2PaintFilter::paintFrameBuffer(CGLESFrameBuffer *frameBuffer, CGLESTexture *brush, int blendMode,
                                        const GLKMatrix4 *textureMatrix, const float colour[4]) {
    if (!CGLESFrameBuffer::IsValidFrameBuffer(frameBuffer) || !CGLESTexture::IsValidTexture(brush)) {
        return false;
    }
    float width = (float)frameBuffer->getWidth();
    float height = (float)frameBuffer->getHeight();
    // Half the size as the centre makes the rectangle start at exactly 0, for odd sizes too: 5 *
    // 0.5 - 5 * 0.5 = 0.
    return paintBrush(frameBuffer, brush, blendMode, textureMatrix, width * 0.5f, height * 0.5f, width, height, colour);
}

bool GLES2PaintFilter::copyTextureToFrameBuffer(CGLESTexture *texture, CGLESFrameBuffer *frameBuffer, int,
                                                bool reversed) {
    if (!CGLESFrameBuffer::IsValidFrameBuffer(frameBuffer) || !CGLESTexture::IsValidTexture(texture)) {
        return false;
    }
    const float rect[4] = {0.0f, 0.0f, (float)frameBuffer->getWidth(), (float)frameBuffer->getHeight()};
    // Replace mode with white and no matrix keeps the old contents out of the result, alpha
    // included.
    return drawBrush(frameBuffer, frameBuffer->getWidth(), frameBuffer->getHeight(), texture, kReplaceMode, nullptr,
                     rect, kWhite, reversed);
}

bool GLES2PaintFilter::fillFrameBuffer(CGLESFrameBuffer *frameBuffer, const float colour[4]) {
    if (!CGLESFrameBuffer::IsValidFrameBuffer(frameBuffer)) {
        return false;
    }
    // Held until the return, so the fill is drawn within this scope.
    CGLESSaveRestoreFrameBuffer bound(frameBuffer);
    GLES2Shader *program = GLES2ShaderManager::GetShader(GLES2ShaderId::kFillColor);
    if (program == nullptr) {
        return false;
    }
    GLES2SaveRestoreShader scope(program);
    const float *c = colour != nullptr ? colour : kWhite;
    // Set inside the shader scope and before the draw that uses it. Blending is off, so the
    // colour's alpha is written rather than mixed.
    program->setFillColor(c[0], c[1], c[2], c[3]);
    return CGLESFrameBuffer::DrawRectInFrameBuffer(frameBuffer, 0.0f, 0.0f, (float)frameBuffer->getWidth(),
                                                   (float)frameBuffer->getHeight(), false, false);
}
