// The one manager of the 2D overlay drawn over the 3D picture at the end of
// every frame. It shows the display texture (the renderer's display frame
// buffer, drawn at a reduced resolution when the quality asks for it) over
// the whole viewport and passes size changes on.
#pragma once

class CGLESTexture;
class GLES2Renderer;

class GLES2ViewManager {
public:
    // Created on first use and kept for the life of the program.
    static GLES2ViewManager *getInstance();

    GLES2ViewManager(const GLES2ViewManager &) = delete;
    GLES2ViewManager &operator=(const GLES2ViewManager &) = delete;

    // The texture shown over the whole view; null is ignored. Not owned: a
    // texture deleted later is simply not drawn.
    void setDisplayTexture(CGLESTexture *texture);
    CGLESTexture *getDisplayTexture() const { return _displayTexture; }
    // Called before the texture is deleted: it is no longer shown.
    void forgetDisplayTexture(const CGLESTexture *texture);
    // Ignored without a renderer or unless both sizes are positive; nothing
    // happens for the stored size unless forced.
    void updateViewSize(GLES2Renderer *renderer, bool force, int width, int height);
    static void UpdateViewSizeByRenderer(GLES2Renderer *renderer);
    float getScreenWidth() const { return _screenWidth; }
    float getScreenHeight() const { return _screenHeight; }
    // Draws the overlay into the frame buffer bound now, over the renderer's viewport.
    void drawGL(GLES2Renderer *renderer);

private:
    GLES2ViewManager() = default;
    ~GLES2ViewManager() = default;

    float _screenWidth = 0.0f;
    float _screenHeight = 0.0f;
    CGLESTexture *_displayTexture = nullptr;
};
