// A button that acts on press and on release: pressing highlights it and
// sends its action, releasing removes the highlight and sends it again, so a
// receiver tells the two apart by isHighlighted. It can show a key letter.
#pragma once

#include <functional>
#include <memory>

namespace Gtk {
class Widget;
}

class GameAppButton {
public:
    GameAppButton();
    ~GameAppButton();
    GameAppButton(const GameAppButton &) = delete;
    GameAppButton &operator=(const GameAppButton &) = delete;

    Gtk::Widget &widget();
    int tag() const { return _tag; }
    void setTag(int tag) { _tag = tag; }
    bool isHighlighted() const { return _highlighted; }
    void setAction(std::function<void(GameAppButton &)> action) { _action = std::move(action); }
    // The letter drawn in the middle (0: none).
    void setKeyHelp(unsigned char key) { _key_help = key; }
    unsigned char keyHelp() const { return _key_help; }

    void mouseDown();
    void mouseUp();
    void mouseDragged() {}

private:
    struct Impl;
    unsigned char _key_help = 0;
    bool _highlighted = false;
    int _tag = 0;
    std::function<void(GameAppButton &)> _action;
    std::unique_ptr<Impl> _impl;
};
