/*
 * Hosts the OpenGL layer in a GTK drawing area and joins it to the renderer. Realizing the area
 * starts the layer's drawing thread on its X window and unrealizing it stops that thread, so
 * initGL has to make the layer before the area is realized. GTK callbacks store the size and scale
 * in atomics, which the drawing thread can read without a lock. Pointer and wheel events run from
 * the area through the owner to the renderer, and are dropped while there is none.
 */
#include "shell/GameAppGLLayerView.h"

#include "shell/GameAppGLLayer.h"
#include "shell/GameAppRenderer.h"

#include <gdk/gdkx.h>

// The owner declares this member last, so the size atomics and the layer pointer used through
// _owner exist before the area is built and outlive it.
struct GameAppGLLayerView::Impl : public Gtk::DrawingArea {
    explicit Impl(GameAppGLLayerView &owner) : _owner(owner) {
        set_app_paintable(true);
        set_double_buffered(false);
        // Without this the grab_focus of a button press would have no effect.
        set_can_focus(true);
        add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::POINTER_MOTION_MASK | Gdk::SCROLL_MASK |
                   Gdk::SMOOTH_SCROLL_MASK);
        // The window gets the visual of the layer's pixel format.
        GdkDisplay *display = gdk_display_get_default();
        // An X window's visual is fixed when the window is created, so it is chosen here, before
        // the area is realized. With id 0 or an unknown id the default visual stays.
        if (display && GDK_IS_X11_DISPLAY(display)) {
            GdkScreen *screen = gdk_display_get_default_screen(display);
            const unsigned long id = GameAppGLLayer::ChooseVisualId(gdk_x11_display_get_xdisplay(display),
                                                                    gdk_x11_screen_get_screen_number(screen));
            if (GdkVisual *visual = id ? gdk_x11_screen_lookup_visual(screen, id) : nullptr)
                gtk_widget_set_visual(GTK_WIDGET(gobj()), visual);
        }
    }

protected:
    void on_realize() override {
        Gtk::DrawingArea::on_realize();
        GdkWindow *window = get_window()->gobj();
        // A GdkWindow can lack an X window of its own; ensure_native gives it one for GLX to draw
        // on. If that fails, or the display is not X11, no drawing thread starts.
        if (!GDK_IS_X11_WINDOW(window) || !gdk_window_ensure_native(window)) return;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        // The X server leaves the window's pixels alone: only GL draws there.
        gdk_window_set_background_pattern(window, nullptr);
#pragma GCC diagnostic pop
        // Comes before start, so the thread's first frame already finds a size in the layer.
        storeSize();
        // The drawing thread talks to the X server on a connection of its
        // own: the window must exist there before that thread looks it up.
        gdk_display_sync(gdk_window_get_display(window));
        if (GameAppGLLayer *layer = _owner.layer())
            layer->start(gdk_display_get_name(gdk_window_get_display(window)), gdk_x11_window_get_xid(window));
    }
    void on_unrealize() override {
        // The thread has to end first: the base class destroys the window it draws on.
        if (GameAppGLLayer *layer = _owner.layer()) layer->stop();
        Gtk::DrawingArea::on_unrealize();
    }
    // The base class records the new allocation, which storeSize then reads back, so the order
    // matters.
    void on_size_allocate(Gtk::Allocation &allocation) override {
        Gtk::DrawingArea::on_size_allocate(allocation);
        storeSize();
    }
    // Returning true ends GTK's draw handling with nothing painted over the GL picture.
    bool on_draw(const Cairo::RefPtr<Cairo::Context> &) override { return true; }
    bool on_button_press_event(GdkEventButton *event) override {
        // GDK reports a double click as two plain presses plus a GDK_2BUTTON_PRESS. The type test
        // drops the extra one, so the renderer gets two mouseDown calls, not three.
        if (event->button != 1 || event->type != GDK_BUTTON_PRESS) return false;
        grab_focus();
        _owner.mouseDown(event->x, event->y);
        return true;
    }
    bool on_motion_notify_event(GdkEventMotion *event) override {
        // Another button held down moves nothing; with none the pointer
        // only passes over (the terrain brush follows it).
        if (event->state & GDK_BUTTON1_MASK) {
            _owner.mouseDragged(event->x, event->y);
            return true;
        }
        if (event->state & (GDK_BUTTON2_MASK | GDK_BUTTON3_MASK)) return false;
        _owner.mouseMoved(event->x, event->y);
        return true;
    }
    bool on_button_release_event(GdkEventButton *event) override {
        if (event->button != 1) return false;
        _owner.mouseUp(event->x, event->y);
        return true;
    }
    bool on_scroll_event(GdkEventScroll *event) override {
        // A smooth scroll passes even if it is purely sideways; its delta_y of 0 then gives a
        // wheel delta of 0.
        if (event->direction == GDK_SCROLL_LEFT || event->direction == GDK_SCROLL_RIGHT) return false;
        _owner.scrollWheel(wheelDeltaY(event->direction, event->delta_y));
        return true;
    }

private:
    // Runs on the GTK thread. Before initGL there is no layer, so only the owner's copy is kept,
    // and initGL hands it on later.
    void storeSize() {
        const int scale = get_scale_factor();
        _owner._boundsWidth = static_cast<float>(get_allocated_width());
        _owner._boundsHeight = static_cast<float>(get_allocated_height());
        _owner._scale = scale;
        if (GameAppGLLayer *layer = _owner.layer()) layer->setSize(get_allocated_width(), get_allocated_height(), scale);
    }
    GameAppGLLayerView &_owner;
};

GameAppGLLayerView::GameAppGLLayerView() : _impl(std::make_unique<Impl>(*this)) {}

GameAppGLLayerView::~GameAppGLLayerView() {
    // The area is destroyed before the layer and the renderer, as members go in reverse order.
    // Stopping here ends the thread while the window and the renderer still exist.
    if (_gameAppGLLayer) _gameAppGLLayer->stop();
}

Gtk::Widget &GameAppGLLayerView::widget() { return *_impl; }

void GameAppGLLayerView::awakeFromNib() { initGL(); }

void GameAppGLLayerView::initGL() {
    // A second call must not replace the renderer and layer that a running thread may be using.
    if (mGameAppRenderer) return;
    mGameAppRenderer = std::make_unique<GameAppRenderer>();
    mGameAppRenderer->setView(this);
    _gameAppGLLayer = GameAppGLLayer::layer();
    // Until the first allocation this is 0 by 0 at scale 1; storeSize corrects it afterwards.
    _gameAppGLLayer->setSize(static_cast<int>(boundsWidth()), static_cast<int>(boundsHeight()), _scale.load());
    // Setting the view is what lets frames draw, so the renderer is already in place by now.
    // Showing the area comes last because that may realize it and start the thread.
    _gameAppGLLayer->setView(this);
    _impl->show();
}

bool GameAppGLLayerView::rendererIsSetupedGL() { return mGameAppRenderer && mGameAppRenderer->isSetuped(); }

void GameAppGLLayerView::rendererSetupGL() {
    if (mGameAppRenderer) mGameAppRenderer->setupGL();
}

void GameAppGLLayerView::rendererUpdateGL() {
    if (mGameAppRenderer) mGameAppRenderer->updateGL();
}

void GameAppGLLayerView::rendererDrawGL() {
    if (mGameAppRenderer) mGameAppRenderer->drawGL();
}

void GameAppGLLayerView::rendererTearDownGL() {
    if (mGameAppRenderer) mGameAppRenderer->tearDownGL();
}

void GameAppGLLayerView::mouseDown(double x, double y) {
    if (mGameAppRenderer) mGameAppRenderer->mouseDown(x, y);
}

void GameAppGLLayerView::mouseDragged(double x, double y) {
    if (mGameAppRenderer) mGameAppRenderer->mouseDragged(x, y);
}

void GameAppGLLayerView::mouseUp(double x, double y) {
    if (mGameAppRenderer) mGameAppRenderer->mouseUp(x, y);
}

void GameAppGLLayerView::mouseMoved(double x, double y) {
    if (mGameAppRenderer) mGameAppRenderer->mouseMoved(x, y);
}

// Smooth scrolling is scaled to match the notches: a delta_y of -1 gives 3, as one notch up does,
// and 0.5 gives -1.5.
double GameAppGLLayerView::wheelDeltaY(int direction, double smoothDeltaY) {
    // A notch away from the user is deltaY 3, toward the user -3.
    switch (direction) {
    case GDK_SCROLL_UP: return 3.0;
    case GDK_SCROLL_DOWN: return -3.0;
    case GDK_SCROLL_SMOOTH: return -3.0 * smoothDeltaY;
    default: return 0.0;
    }
}

void GameAppGLLayerView::scrollWheel(double deltaY) {
    if (mGameAppRenderer) mGameAppRenderer->scrollWheel(deltaY);
}
