/*
 * Keeps a hidden drawing area and, between prepareOpenGL and windowWillClose, a 16 ms main loop
 * timeout that counts ticks.
 */
#include "shell/GameAppGLView.h"

struct GameAppGLView::Impl {
    Gtk::DrawingArea area;
    sigc::connection displayLink;
};

GameAppGLView::GameAppGLView() : _impl(std::make_unique<Impl>()) {}

// The timeout captures this, so it must be disconnected before the object goes.
GameAppGLView::~GameAppGLView() { windowWillClose(); }

Gtk::Widget &GameAppGLView::widget() { return _impl->area; }

void GameAppGLView::awakeFromNib() { prepareOpenGL(); }

void GameAppGLView::prepareOpenGL() {
    initGL();
    // A repeated call keeps the running timeout instead of adding a second.
    if (_impl->displayLink.connected()) return;
    _impl->displayLink = Glib::signal_timeout().connect(
        [this] {
            getFrameForTime();
            return true;
        },
        16);
}

void GameAppGLView::initGL() {
    // Keeps a show_all on a parent from revealing the area.
    _impl->area.set_no_show_all(true);
    _impl->area.hide();
}

void GameAppGLView::windowWillClose() { _impl->displayLink.disconnect(); }

int GameAppGLView::getFrameForTime() {
    ++_ticks;
    drawView();
    return 0;
}
