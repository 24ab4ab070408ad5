/*
 * Wraps a Gtk::Button whose pointer events go to the owner's mouseDown and mouseUp in place of
 * GTK's own click handling. Both set the highlight first and then call the same action, and the
 * draw handler paints the key letter over the finished button.
 */
#include "shell/GameAppButton.h"

struct GameAppButton::Impl : public Gtk::Button {
    explicit Impl(GameAppButton &owner) : _owner(owner) {}

protected:
    bool on_button_press_event(GdkEventButton *event) override {
        // GTK reports a double click as an extra event of another type; the type test keeps that
        // one from counting as another press.
        if (event->button == 1 && event->type == GDK_BUTTON_PRESS) _owner.mouseDown();
        // Returning true ends the event here, for the other mouse buttons too.
        return true;
    }
    bool on_button_release_event(GdkEventButton *event) override {
        if (event->button == 1) _owner.mouseUp();
        return true;
    }
    bool on_draw(const Cairo::RefPtr<Cairo::Context> &cr) override {
        bool handled = Gtk::Button::on_draw(cr);
        if (_owner._key_help != 0) {
            // One byte makes the whole string, and cairo reads it as UTF-8, so the key has to be
            // an ASCII character.
            char text[2] = {static_cast<char>(_owner._key_help), 0};
            cr->select_font_face("Sans", Cairo::FONT_SLANT_NORMAL, Cairo::FONT_WEIGHT_NORMAL);
            cr->set_font_size(32);
            Cairo::TextExtents extents;
            cr->get_text_extents(text, extents);
            const double w = get_allocated_width(), h = get_allocated_height();
            if (_owner._highlighted)
                cr->set_source_rgb(0.75, 0.75, 0.75);
            else
                cr->set_source_rgb(1, 1, 1);
            // Subtracting the bearings centres the inked shape, not the text origin: with w 60, a
            // width of 20 and a bearing of 2, the origin goes to 18 and the ink starts at 20.
            cr->move_to((w - extents.width) / 2 - extents.x_bearing, (h - extents.height) / 2 - extents.y_bearing);
            cr->show_text(text);
        }
        return handled;
    }

private:
    GameAppButton &_owner;
};

GameAppButton::GameAppButton() : _impl(std::make_unique<Impl>(*this)) {}

GameAppButton::~GameAppButton() = default;

Gtk::Widget &GameAppButton::widget() { return *_impl; }

void GameAppButton::mouseDown() {
    // Set before the action runs, because the receiver reads isHighlighted to tell a press from a
    // release.
    _highlighted = true;
    _impl->set_state_flags(Gtk::STATE_FLAG_ACTIVE, false);
    _impl->queue_draw();
    if (_action) _action(*this);
}

void GameAppButton::mouseUp() {
    _highlighted = false;
    _impl->unset_state_flags(Gtk::STATE_FLAG_ACTIVE);
    _impl->queue_draw();
    if (_action) _action(*this);
}
