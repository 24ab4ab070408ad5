/*
 * Stacks an image and a label in a vertical box that paints its own ground before GTK draws the
 * two parts. The selected flag picks the colour of that ground, and changing it only queues a
 * redraw. The image and label live inside the box object, so references handed out to them are
 * good only as long as the cell.
 */
#include "shell/CNSTableCellView.h"

#include <algorithm>

struct CNSTableCellView::Impl : public Gtk::Box {
    explicit Impl(CNSTableCellView &owner) : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0), _owner(owner) {
        set_app_paintable(true);
        image.set_vexpand(true);
        label.set_line_wrap(true);
        label.set_justify(Gtk::JUSTIFY_CENTER);
        label.set_ellipsize(Pango::ELLIPSIZE_MIDDLE);
        // GTK applies the line limit only to a label that both wraps and ellipsizes, so the two
        // settings above are needed for it.
        label.set_lines(3);
        pack_start(image, Gtk::PACK_EXPAND_WIDGET);
        pack_start(label, Gtk::PACK_EXPAND_WIDGET);
    }
    Gtk::Image image;
    Gtk::Label label;

protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context> &cr) override {
        _owner.drawRect(cr->cobj(), get_allocated_width(), get_allocated_height());
        return Gtk::Box::on_draw(cr);
    }

private:
    CNSTableCellView &_owner;
};

CNSTableCellView::CNSTableCellView(int width, int height) : _impl(std::make_unique<Impl>(*this)) {
    _impl->set_size_request(width, height);
    // Allows about one character per 8 pixels, but at least 4: a cell 72 wide gets 9.
    _impl->label.set_max_width_chars(std::max(4, width / 8));
    _impl->show_all();
}

CNSTableCellView::~CNSTableCellView() = default;

Gtk::Widget &CNSTableCellView::widget() { return *_impl; }

Gtk::Widget *CNSTableCellView::viewWithTag(int tag) {
    switch (tag) {
    case 0: return &_impl->image;
    case 1: return &_impl->label;
    default: return nullptr;
    }
}

Gtk::Image &CNSTableCellView::imageView() { return _impl->image; }

Gtk::Label &CNSTableCellView::textField() { return _impl->label; }

bool CNSTableCellView::setImageFile(const std::string &path) {
    // Path and picture are dropped before anything can fail, so after a false return neither of
    // them is left from the previous file.
    _imageFile.clear();
    _impl->image.clear();
    if (path.empty()) return false;
    int w = -1, h = -1;
    _impl->get_size_request(w, h);
    // Leaves a margin of 4 pixels on each side of the smaller dimension, and never goes below 8: a
    // 72 by 72 cell gives 64. The picture keeps its proportions within that square.
    const int side = std::max(8, std::min(w, h) - 8);
    try {
        _impl->image.set(Gdk::Pixbuf::create_from_file(path, side, side, true));
    } catch (const Glib::Error &) {
        return false;
    }
    // Stored only after the load has succeeded, so a non-empty path means its picture is shown.
    _imageFile = path;
    return true;
}

void CNSTableCellView::setSelectedCell(bool selected) {
    if (_isSelectedCell == selected) return;
    _isSelectedCell = selected;
    _impl->queue_draw();
}

void CNSTableCellView::drawRect(cairo_t *cr, double width, double height) const {
    cairo_save(cr);
    if (_isSelectedCell)
        cairo_set_source_rgba(cr, 0.2, 0.4, 1.0, 1.0);
    else
        cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_rectangle(cr, 0, 0, width, height);
    cairo_fill(cr);
    cairo_restore(cr);
}
