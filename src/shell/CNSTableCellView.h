// A cell of the thumbnail grid: a picture (tag 0) over a text (tag 1) on a
// white ground, or a blue one while it is the selected cell.
#pragma once

#include <memory>
#include <string>

namespace Gtk {
class Widget;
class Image;
class Label;
}
struct _cairo;

class CNSTableCellView {
public:
    CNSTableCellView(int width, int height);
    ~CNSTableCellView();
    CNSTableCellView(const CNSTableCellView &) = delete;
    CNSTableCellView &operator=(const CNSTableCellView &) = delete;

    Gtk::Widget &widget();
    // The parts by tag (0 image, 1 text); null for other tags.
    Gtk::Widget *viewWithTag(int tag);
    Gtk::Image &imageView();
    Gtk::Label &textField();
    // Shows the picture of the file scaled into the cell; false (and no
    // picture) when it cannot be read. An empty path clears the picture.
    bool setImageFile(const std::string &path);
    const std::string &imageFile() const { return _imageFile; }

    bool isSelectedCell() const { return _isSelectedCell; }
    void setSelectedCell(bool selected);
    // The ground of the cell (the parts are drawn over it).
    void drawRect(_cairo *cr, double width, double height) const;

private:
    struct Impl;
    bool _isSelectedCell = false;
    std::string _imageFile;
    std::unique_ptr<Impl> _impl;
};
