/*
 * Owns the list of overlay views and runs the updates, drawing and touches of a frame over it. New
 * views wait in an add queue and unwanted ones in a dispose queue; updateGL() empties both after
 * updating the listed views, so joining the list and deletion happen at one point of the frame.
 * The frame walks use copies taken under the list lock and ask the live registry about each
 * pointer before using it. List order is priority: touches are offered from the front and drawing
 * goes from the back, so the front view ends up on top. The display view is kept outside the list
 * and drawn beneath it.
 */
#include "render/GLES2ViewManager.h"

#include "core/CFileUtil.h"
#include "core/CGLESSaveRestoreFrameBuffer.h"
#include "core/CGLESTexture.h"
#include "core/CLiveRegistry.h"
#include "core/CMisc.h"
#include "core/GLES2.h"
#include "render/GLES2DisplayView.h"
#include "render/GLES2ImageView.h"
#include "render/GLES2Renderer.h"
#include "render/GLES2View.h"

#include <algorithm>
#include <cstring>

namespace {
using LiveViews = CLiveRegistry<GLES2View>;

// Read and written under s_instanceLock.
GLES2ViewManager *s_instance = nullptr;
std::mutex s_instanceLock;
} // namespace

GLES2ViewManager *GLES2ViewManager::getInstance() {
    // The lock covers both test and creation, so two threads asking at once get the same manager.
    std::lock_guard<std::mutex> guard(s_instanceLock);
    if (s_instance == nullptr) {
        s_instance = new GLES2ViewManager();
    }
    return s_instance;
}

GLES2ViewManager::~GLES2ViewManager() {
    // Held for the whole body: deleting a view in here would deadlock, since UnregisterView()
    // takes this same lock, which is not recursive.
    std::lock_guard<std::mutex> guard(s_instanceLock);
    if (s_instance == this) {
        s_instance = nullptr;
    }
}

// ---- the registry of live views ----

bool GLES2ViewManager::IsAliveView(const void *view) { return LiveViews::shared().contains(view); }

void GLES2ViewManager::RegisterView(GLES2View *view) {
    if (view != nullptr) {
        // Called from the base constructor, when derived parts are not built yet; the view becomes
        // known as alive but is not listed or drawn.
        LiveViews::shared().enter(view, view->getObjectId());
    }
}

void GLES2ViewManager::UnregisterView(GLES2View *view) {
    if (view == nullptr) {
        return;
    }
    GLES2ViewManager *manager = nullptr;
    {
        std::lock_guard<std::mutex> guard(s_instanceLock);
        // Reads the pointer directly instead of calling getInstance(), so that deleting a view
        // never creates a manager. The lock is dropped before the manager's own locks are taken.
        manager = s_instance;
    }
    if (manager != nullptr) {
        manager->removeView(view);
        // A view deleted while queued must not be listed or deleted later
        // (another view may be made at its address).
        {
            std::lock_guard<std::mutex> guard(manager->_addQueueLock);
            manager->_addQueue.erase(view);
        }
        std::lock_guard<std::mutex> guard(manager->_disposeQueueLock);
        manager->_disposeQueue.erase(view);
    }
    // Done with or without a manager, since views register even when none exists.
    LiveViews::shared().remove(view);
}

// ---- the list ----

bool GLES2ViewManager::addView(GLES2View *view) {
    if (view == nullptr) {
        return false;
    }
    std::lock_guard<std::mutex> guard(_listLock);
    // A view already listed keeps its place and is refused, so it is not updated or drawn twice in
    // a frame.
    if (std::find(_views.begin(), _views.end(), view) != _views.end()) {
        return false;
    }
    _views.push_back(view);
    return true;
}

bool GLES2ViewManager::removeView(GLES2View *view) {
    std::lock_guard<std::mutex> guard(_listLock);
    auto it = std::find(_views.begin(), _views.end(), view);
    if (it == _views.end()) {
        return false;
    }
    _views.erase(it);
    return true;
}

std::vector<GLES2View *> GLES2ViewManager::getViews() {
    std::vector<GLES2View *> out;
    copyViews(out);
    return out;
}

void GLES2ViewManager::copyViews(std::vector<GLES2View *> &out) {
    std::lock_guard<std::mutex> guard(_listLock);
    // assign() reuses the memory of the caller's vector, so the walk vectors kept between frames
    // need no new allocation unless the list outgrows them.
    out.assign(_views.begin(), _views.end());
}

// Walks the list itself under the list lock: a lookup made every frame
// copies nothing. The match reads plain fields only (the registry's leaf lock
// is the only other lock taken meanwhile).
template <class Match> GLES2View *GLES2ViewManager::findView(Match &&match) {
    std::lock_guard<std::mutex> guard(_listLock);
    for (GLES2View *view : _views) {
        if (IsAliveView(view) && match(view)) {
            return view;
        }
    }
    return nullptr;
}

bool GLES2ViewManager::hasViews() {
    std::lock_guard<std::mutex> guard(_listLock);
    return !_views.empty();
}

GLES2View *GLES2ViewManager::GetViewByTag(int tag) { return getInstance()->findViewByTag(tag); }

GLES2View *GLES2ViewManager::findViewByTag(int tag) {
    // When several views share a tag, the first in the list wins. Views still waiting in the add
    // queue and the display view are not found.
    return findView([tag](GLES2View *view) { return view->getTag() == tag; });
}

GLES2ImageView *GLES2ViewManager::findImageViewByPath(const char *path) {
    if (path == nullptr) {
        return nullptr;
    }
    GLES2View *found = findView([path](GLES2View *view) {
        return dynamic_cast<GLES2ImageView *>(view) != nullptr && view->getImageName() == path;
    });
    // The match has already tested the type with dynamic_cast, so the static cast holds; a null
    // result stays null.
    return static_cast<GLES2ImageView *>(found);
}

// ---- the display view ----

void GLES2ViewManager::setDisplayTexture(CGLESTexture *texture) {
    // Null does not clear the display; forgetDisplayTexture() does that.
    if (texture == nullptr) {
        return;
    }
    if (_displayView != nullptr) {
        _displayView->setTexture(texture);
        return;
    }
    GLKVector2 none = GLKVector2Make(0.0f, 0.0f);
    // The null size makes it cover the whole screen. It never enters the list, so it gets no
    // touches and no updateGL(); updateViewSize(), drawGL() and disposeViewAll() handle it
    // separately.
    _displayView = GLES2Object::create<GLES2DisplayView>(-1, texture, nullptr, 0, 0,
                                                         GLKVector2Make(_screenWidth, _screenHeight), none, none);
    // The constructor does not lay the view out, and this one is drawn without waiting for a size
    // change.
    _displayView->updateLayout();
}

CGLESTexture *GLES2ViewManager::getDisplayTexture() const {
    return _displayView != nullptr ? _displayView->getTexture() : nullptr;
}

void GLES2ViewManager::forgetDisplayTexture(const CGLESTexture *texture) {
    // Drops the texture only if it is still the one shown, so a late call for an old texture
    // leaves its successor alone. The view itself stays for the next setDisplayTexture().
    if (texture != nullptr && _displayView != nullptr && _displayView->getTexture() == texture) {
        _displayView->setTexture(nullptr);
    }
}

// ---- creating and disposing ----

GLES2ImageView *GLES2ViewManager::createImageView(int tag, const char *imagePath, int alignH, int alignV,
                                                  GLKVector2 size, GLKVector2 marginLeftTop,
                                                  GLKVector2 marginRightBottom, float factor) {
    if (imagePath == nullptr || !CFileUtil::IsExistFile(imagePath)) {
        return nullptr;
    }
    // The factor applies to the size only: 100 by 50 with factor 2 becomes 200 by 100, while the
    // margins are passed on as given.
    GLKVector2 scaled = GLKVector2MultiplyScalar(size, factor);
    auto *view = GLES2Object::create<GLES2ImageView>(tag, imagePath, &scaled, alignH, alignV,
                                                     GLKVector2Make(_screenWidth, _screenHeight), marginLeftTop,
                                                     marginRightBottom);
    addAddViewQueue(view);
    return view;
}

GLES2TextView *GLES2ViewManager::createTextView(int tag, const char *fontImagePath,
                                                const std::vector<GLES2TextView::TextItem> &items) {
    if (fontImagePath == nullptr || items.empty() || !CFileUtil::IsExistFile(fontImagePath)) {
        return nullptr;
    }
    // The font image is taken as 10 columns by 10 rows of 20 by 32 cells starting at code 32, the
    // space, so it covers codes 32 to 131.
    auto *view = GLES2Object::create<GLES2TextView>(tag, fontImagePath, nullptr, 0, 0, 10,
                                                    GLKVector2Make(_screenWidth, _screenHeight), GLKVector2Make(0, 0),
                                                    GLKVector2Make(0, 0), GLKVector2Make(20, 32), 10, 32);
    for (const GLES2TextView::TextItem &item : items) {
        // The result is ignored: an item with empty text or an id already used in this view is
        // left out, and the view is still made.
        view->addText(item.id, item);
    }
    addAddViewQueue(view);
    return view;
}

GLES2TextView *GLES2ViewManager::createTextViewWithText(int tag, const char *text, const char *fontImagePath,
                                                        int alignH, int alignV, GLKVector2 glyphSize,
                                                        GLKVector2 marginLeftTop, GLKVector2 marginRightBottom,
                                                        float factor) {
    if (text == nullptr || text[0] == '\0') {
        return nullptr;
    }
    // The id stays 0, so later calls such as setText() reach this text with id 0.
    GLES2TextView::TextItem item;
    // Glyph size and margins share the factor: a 20 by 32 glyph with factor 1.5 becomes 30 by 48.
    item.glyphWidth = glyphSize.x * factor;
    item.glyphHeight = glyphSize.y * factor;
    item.alignH = alignH;
    item.alignV = alignV;
    item.marginLeft = marginLeftTop.x * factor;
    item.marginTop = marginLeftTop.y * factor;
    item.marginRight = marginRightBottom.x * factor;
    item.marginBottom = marginRightBottom.y * factor;
    item.text = text;
    item.visible = true;
    return createTextView(tag, fontImagePath, {item});
}

void GLES2ViewManager::addAddViewQueue(GLES2View *view) {
    // Handed to the drawing thread: shown to it (a view made with new too).
    GLES2Object::registerLiveObject(view);
    std::lock_guard<std::mutex> guard(_addQueueLock);
    // The view joins the list in the next updateGL(), after that frame's updates, so its own first
    // update comes one frame later. Queueing it twice only prints the message.
    if (view == nullptr || !_addQueue.insert(view).second) {
        CMisc::Print("==Error GLES2ViewManager::addAddViewQueue [%d]\n", view != nullptr ? view->getTag() : 0);
    }
}

void GLES2ViewManager::addDisposeViewQueue(GLES2View *view) {
    std::lock_guard<std::mutex> guard(_disposeQueueLock);
    // The set holds a view once however often it is asked for; it stays listed and may still be
    // drawn until updateGL() deletes it.
    if (view == nullptr || !_disposeQueue.insert(view).second) {
        CMisc::Print("==Error GLES2ViewManager::addDisposeViewQueue [%d]\n", view != nullptr ? view->getTag() : 0);
        return;
    }
    CMisc::Trace("==Added Queue: GLES2ViewManager::addDisposeViewQueue() [%d]\n", view->getTag());
}

void GLES2ViewManager::disposeView(int tag) {
    if (GLES2View *view = findViewByTag(tag)) {
        addDisposeViewQueue(view);
    }
}

void GLES2ViewManager::disposeViewByTag(int minimumTag, int maximumTag) {
    // Works on a copy, so the list lock is not held while views are queued.
    std::vector<GLES2View *> views = getViews();
    for (auto it = views.rbegin(); it != views.rend(); ++it) {
        if (!IsAliveView(*it)) {
            continue;
        }
        int tag = (*it)->getTag();
        // Both ends belong to the range.
        if (minimumTag <= tag && tag <= maximumTag) {
            CMisc::Trace("==GLES2ViewManager::disposeViewByTag range[%d,%d],[%d]\n", minimumTag, maximumTag, tag);
            addDisposeViewQueue(*it);
        }
    }
}

void GLES2ViewManager::disposeDebugViewAll() {
    CMisc::Trace("==GLES2ViewManager::disposeDebugViewAll()\n");
    disposeViewByTag(9000, 9999);
}

void GLES2ViewManager::disposeViewAll() {
    CMisc::Trace("==GLES2ViewManager::disposeViewAll()\n");
    std::vector<GLES2View *> views;
    {
        std::lock_guard<std::mutex> guard(_listLock);
        // Emptying the list at once stops drawing, updates and touches for these views before they
        // are deleted in the next updateGL().
        views.swap(_views);
    }
    for (GLES2View *view : views) {
        if (IsAliveView(view)) {
            addDisposeViewQueue(view);
        }
    }
    if (_displayView != nullptr) {
        addDisposeViewQueue(_displayView);
        // Cleared right away so that the next setDisplayTexture() makes a new view instead of
        // using one about to be deleted.
        _displayView = nullptr;
    }
}

// ---- frame ----

void GLES2ViewManager::updateViewSize(GLES2Renderer *renderer, bool force, int width, int height) {
    if (renderer == nullptr || width <= 0 || height <= 0) {
        return;
    }
    // Nothing is done for an unchanged size unless forced.
    if (!force && _screenWidth == (float)width && _screenHeight == (float)height) {
        return;
    }
    _screenWidth = (float)width;
    _screenHeight = (float)height;
    if (_displayView != nullptr) {
        _displayView->updateViewSize(renderer, _screenWidth, _screenHeight, force);
    }
    // Views are called without the list lock, so their layout code may call back into the manager.
    copyViews(_sizeWalk);
    for (GLES2View *view : _sizeWalk) {
        if (!IsAliveView(view)) {
            CMisc::Print("==Error GLES2ViewManager::updateViewSize !!\n");
            continue;
        }
        view->updateViewSize(renderer, _screenWidth, _screenHeight, force);
    }
}

void GLES2ViewManager::UpdateViewSizeByRenderer(GLES2Renderer *renderer) {
    if (renderer != nullptr) {
        GLKVector2 size = renderer->getViewSize();
        // Forced, so each listed view is laid out again even at the same size. The casts cut
        // fractions: 1080.6 becomes 1080.
        getInstance()->updateViewSize(renderer, true, (int)size.x, (int)size.y);
    }
}

void GLES2ViewManager::updateGL(GLES2Renderer *renderer) {
    if (renderer != nullptr) {
        // Read once, so that the views of a frame all advance by the same time step.
        double seconds = renderer->getFrameDeltaTime();
        copyViews(_updateWalk);
        for (GLES2View *view : _updateWalk) {
            if (!IsAliveView(view)) {
                CMisc::Print("==Error GLES2ViewManager::updateGL !!\n");
                continue;
            }
            view->updateGL(renderer, seconds);
        }
    }
    // The queues below are emptied even without a renderer. Additions come first: a view found in
    // both queues is listed and then deleted, and its destructor takes it off the list again.
    std::set<GLES2View *> added;
    {
        std::lock_guard<std::mutex> guard(_addQueueLock);
        added.swap(_addQueue);
    }
    for (GLES2View *view : added) {
        if (IsAliveView(view)) {
            addView(view);
        }
    }
    std::set<GLES2View *> disposed;
    {
        std::lock_guard<std::mutex> guard(_disposeQueueLock);
        // Swapped out so that the lock is free during the deletes: the destructor reaches
        // UnregisterView(), which takes this same lock and would otherwise deadlock. A view queued
        // meanwhile waits for the next frame.
        disposed.swap(_disposeQueue);
    }
    for (GLES2View *view : disposed) {
        if (IsAliveView(view)) {
            delete view;
        }
    }
}

void GLES2ViewManager::drawGL(GLES2Renderer *renderer) {
    if (renderer == nullptr) {
        return;
    }
    // A display view whose texture is gone counts as nothing to show.
    bool showDisplay = _displayView != nullptr && CGLESTexture::IsValidTexture(_displayView->getTexture());
    copyViews(_drawWalk);
    const std::vector<GLES2View *> &views = _drawWalk;
    if (views.empty() && !showDisplay) {
        return;
    }
    GLES2 *gl = GLES2::GetGLThreadInstance();
    if (gl == nullptr) {
        return;
    }
    GLKVector2 viewport = renderer->getViewportSize();
    if (viewport.x <= 0.0f || viewport.y <= 0.0f) {
        return;
    }
    GLint savedFrameBuffer = 0;
    GLint saved[4] = {0, 0, 0, 0};
    // Every early return lies above this line, so a call that draws nothing leaves the GL state
    // untouched.
    CGLESSaveRestoreFrameBuffer::GetBinding(savedFrameBuffer, saved);
    GLKMatrix4 savedProjection = gl->getProjectionMatrix();
    CGLESSaveRestoreFrameBuffer::SetViewport(0, 0, (GLint)viewport.x, (GLint)viewport.y);
    gl->loadIdentity(GLES2::MatrixProjection);
    // One unit is one viewport pixel, with the origin at the bottom left and y upwards, which is
    // why views turn their y over when drawing.
    gl->ortho(0.0f, viewport.x, 0.0f, viewport.y, GetViewZNear(), GetViewZFar());
    gl->pushMatrix();
    gl->loadIdentity(GLES2::MatrixView);
    gl->loadIdentity(GLES2::MatrixModel);
    gl->updateMatrixUniforms();
    // Without the depth test the order of drawing alone decides what covers what.
    gl->glDisable(GL_DEPTH_TEST);
    gl->glDisable(GL_LIGHTING);
    float scale = renderer->getViewportScale();
    // Views work in layout units: with a viewport scale of 2, x = 100 lands on pixel 200.
    gl->scale(scale, scale, 1.0f);
    if (showDisplay) {
        _displayView->drawGL(renderer);
    }
    // Walks backwards so that the front of the list, which is offered touches first, is drawn
    // last.
    for (auto it = views.rbegin(); it != views.rend(); ++it) {
        if (IsAliveView(*it) && GLES2Object::isLiveObject(*it)) {
            // There is no push around it, so the steps add up: the third view drawn sits at 0.003.
            gl->translate(0.0f, 0.0f, 0.001f);
            (*it)->drawGL(renderer);
        }
    }
    gl->glEnable(GL_LIGHTING);
    gl->glEnable(GL_DEPTH_TEST);
    gl->popMatrix();
    gl->setProjectionMatrix(savedProjection);
    // An empty saved viewport is not put back.
    if (saved[2] > 0 && saved[3] > 0) {
        CGLESSaveRestoreFrameBuffer::SetViewport(saved[0], saved[1], saved[2], saved[3]);
    }
}

// ---- touches ----

template <class Offer> bool GLES2ViewManager::routeTouch(Offer &&offer) {
    // Goes over a copy with no lock held, because a touch callback may look up, queue or dispose
    // views through the manager. The first view that accepts ends the search.
    for (GLES2View *view : getViews()) {
        if (IsAliveView(view) && view->isVisible() && view->isEnabled() && offer(view)) {
            return true;
        }
    }
    return false;
}

bool GLES2ViewManager::touchesBegan(GLKVector2 viewSize, const std::vector<GLKVector2> &points) {
    return routeTouch([&](GLES2View *view) { return view->touchesBegan(points, viewSize, this); });
}

bool GLES2ViewManager::touchesMoved(GLKVector2 viewSize, const std::vector<GLKVector2> &points) {
    // A base view that is not pressed declines, so the move passes on to one that is, wherever the
    // point now lies.
    return routeTouch([&](GLES2View *view) { return view->touchesMoved(points, viewSize, this); });
}

bool GLES2ViewManager::touchesEnded(GLKVector2 viewSize, const std::vector<GLKVector2> &points) {
    return routeTouch([&](GLES2View *view) { return view->touchesEnded(points, viewSize, this); });
}
