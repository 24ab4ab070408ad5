// The one manager of the 2D overlay drawn over the 3D picture at the end of
// every frame. It keeps the list of views (the first is the topmost: drawn
// last, asked first for touches), adds and deletes views through queues that
// run at the end of each update, routes touches, passes size changes on,
// updates the views every frame and draws them, and shows the display texture
// (the renderer's display frame buffer) through the one display view.
//
// No view code runs under one of the manager's locks: walks work on a copy of
// the list taken under its lock and skip views that have died meanwhile, and
// the dispose step takes the queue out before it deletes.
#pragma once

#include "platform/GLKMath.h"
#include "render/GLES2TextView.h"

#include <mutex>
#include <set>
#include <string>
#include <vector>

class CGLESTexture;
class GLES2DisplayView;
class GLES2ImageView;
class GLES2Renderer;
class GLES2View;

class GLES2ViewManager {
public:
    // Created on first use and kept for the life of the program.
    static GLES2ViewManager *getInstance();

    GLES2ViewManager(const GLES2ViewManager &) = delete;
    GLES2ViewManager &operator=(const GLES2ViewManager &) = delete;

    // ---- virtual operations, in slot order ----
    // True when a view took the event. The view size is handed on to the views.
    virtual bool touchesBegan(GLKVector2 viewSize, const std::vector<GLKVector2> &points);
    virtual bool touchesMoved(GLKVector2 viewSize, const std::vector<GLKVector2> &points);
    virtual bool touchesEnded(GLKVector2 viewSize, const std::vector<GLKVector2> &points);
    virtual ~GLES2ViewManager();
    // False when the view is null or listed already.
    virtual bool addView(GLES2View *view);
    // False when the view was not listed.
    virtual bool removeView(GLES2View *view);

    // ---- lookups ----
    static GLES2View *GetViewByTag(int tag);
    GLES2View *findViewByTag(int tag);
    GLES2ImageView *findImageViewByPath(const char *path);
    // A copy of the list, topmost first, taken under the list lock.
    std::vector<GLES2View *> getViews();
    // Whether any view is listed (no copy).
    bool hasViews();

    // ---- the display view ----
    // The texture shown over the whole view; null is ignored. Not owned: a
    // texture deleted later is simply not drawn.
    void setDisplayTexture(CGLESTexture *texture);
    CGLESTexture *getDisplayTexture() const;
    GLES2DisplayView *getDisplayView() const { return _displayView; }
    // Called before the texture is deleted: it is no longer shown.
    void forgetDisplayTexture(const CGLESTexture *texture);

    // ---- creating and disposing ----
    // Null for a null path or a missing file; the size is multiplied by the
    // factor. The view is queued and enters the list at the next update.
    GLES2ImageView *createImageView(int tag, const char *imagePath, int alignH, int alignV, GLKVector2 size,
                                    GLKVector2 marginLeftTop, GLKVector2 marginRightBottom, float factor);
    // A text view over the whole screen with the items (added in list order,
    // each under its own id) drawn from the font image, 10 x 10 cells from
    // code 32. Null for a null path, a missing file or no item.
    GLES2TextView *createTextView(int tag, const char *fontImagePath,
                                  const std::vector<GLES2TextView::TextItem> &items);
    // One item of id 0 with the text, the alignment and the glyph size and
    // margins multiplied by the factor. Null as createTextView, or for an
    // empty text.
    GLES2TextView *createTextViewWithText(int tag, const char *text, const char *fontImagePath, int alignH, int alignV,
                                          GLKVector2 glyphSize, GLKVector2 marginLeftTop, GLKVector2 marginRightBottom,
                                          float factor);
    void addAddViewQueue(GLES2View *view);
    void addDisposeViewQueue(GLES2View *view);
    // Queues the first listed view with the tag.
    void disposeView(int tag);
    void disposeViewByTag(int minimumTag, int maximumTag);
    void disposeDebugViewAll();
    void disposeViewAll();

    // ---- frame ----
    // Ignored without a renderer or unless both sizes are positive; nothing
    // happens for the stored size unless forced.
    void updateViewSize(GLES2Renderer *renderer, bool force, int width, int height);
    static void UpdateViewSizeByRenderer(GLES2Renderer *renderer);
    float getScreenWidth() const { return _screenWidth; }
    float getScreenHeight() const { return _screenHeight; }
    // The views' updates, then the add queue, then the dispose queue.
    void updateGL(GLES2Renderer *renderer);
    // Draws the overlay into the frame buffer bound now, over the renderer's viewport.
    void drawGL(GLES2Renderer *renderer);

    // ---- the registry of live views ----
    static bool IsAliveView(const void *view);
    static void RegisterView(GLES2View *view);
    static void UnregisterView(GLES2View *view);

    static float GetViewZNear() { return -100.0f; }
    static float GetViewZFar() { return 100.0f; }

private:
    GLES2ViewManager() = default;

    // The list as it is now, into out (its storage is reused).
    void copyViews(std::vector<GLES2View *> &out);
    // The first live listed view for which match holds, taken on a copy.
    template <class Match> GLES2View *findView(Match &&match);
    // Offers a touch to the listed views, topmost first.
    template <class Offer> bool routeTouch(Offer &&offer);

    float _screenWidth = 0.0f;
    float _screenHeight = 0.0f;
    GLES2DisplayView *_displayView = nullptr;
    std::mutex _listLock;
    std::vector<GLES2View *> _views;
    std::mutex _addQueueLock;
    std::set<GLES2View *> _addQueue;
    std::mutex _disposeQueueLock;
    std::set<GLES2View *> _disposeQueue;
    // Copies of the list for the per-frame walks (drawing thread only), one
    // per walk so that a view's code may start another kind of walk.
    std::vector<GLES2View *> _sizeWalk;
    std::vector<GLES2View *> _updateWalk;
    std::vector<GLES2View *> _drawWalk;
};
