/*
 * Lays out cells in a GTK grid inside an event box that catches the mouse. A reload empties the
 * grid and asks the data source for each cell, row by row; the source normally gets its cells from
 * makeView, which keeps ownership here. Clicks are turned into a column and row by dividing by the
 * cell size, without asking the grid which child was hit.
 */
#include "shell/CNSThumbnailView.h"

#include "shell/CNSTableCellView.h"

#include <algorithm>
#include <cmath>

struct CNSThumbnailView::Impl : public Gtk::EventBox {
    explicit Impl(CNSThumbnailView &owner) : _owner(owner) {
        add_events(Gdk::BUTTON_PRESS_MASK);
        // Equal rows and columns, packed from the top left, are what the division in columnAtPoint
        // and rowAtPoint relies on.
        grid.set_row_homogeneous(true);
        grid.set_column_homogeneous(true);
        grid.set_valign(Gtk::ALIGN_START);
        grid.set_halign(Gtk::ALIGN_START);
        add(grid);
    }
    Gtk::Grid grid;

protected:
    bool on_button_press_event(GdkEventButton *event) override {
        // GTK sends an extra double-press event after the two ordinary presses of a double click;
        // it is passed on, not counted as another click.
        if (event->button != 1 || event->type != GDK_BUTTON_PRESS) return false;
        _owner.mouseDown(event->x, event->y);
        return true;
    }

private:
    CNSThumbnailView &_owner;
};

// At least one column is kept, because the row count and the cell index depend on it.
CNSThumbnailView::CNSThumbnailView(int columns, int cellWidth, int cellHeight)
    : _columns(std::max(1, columns)), _cellWidth(cellWidth), _cellHeight(cellHeight),
      _impl(std::make_unique<Impl>(*this)) {
    _impl->set_size_request(_columns * _cellWidth, -1);
    _impl->show_all();
}

CNSThumbnailView::~CNSThumbnailView() = default;

Gtk::Widget &CNSThumbnailView::widget() { return *_impl; }

CNSTableCellView *CNSThumbnailView::makeView() {
    _made.push_back(std::make_unique<CNSTableCellView>(_cellWidth, _cellHeight));
    return _made.back().get();
}

void CNSThumbnailView::reloadData() {
    for (Gtk::Widget *child : _impl->grid.get_children()) _impl->grid.remove(*child);
    _cells.clear();
    // The old cells stay alive in this local until the function ends, so pointers to them remain
    // valid while the data source builds the new ones.
    std::vector<std::unique_ptr<CNSTableCellView>> previous = std::move(_made);
    _made.clear();
    const int rows = _dataSource ? std::max(0, _dataSource->numberOfRowsInTableView(*this)) : 0;
    for (int row = 0; row < rows; ++row) {
        for (int col = 0; col < _columns; ++col) {
            CNSTableCellView *cell = _dataSource->tableViewViewForTableColumnRow(*this, col, row);
            // A null is stored too, so that the position in the list stays row * columns + column:
            // with 3 columns, column 1 of row 2 is entry 7.
            _cells.push_back(cell);
            if (cell) {
                _impl->grid.attach(cell->widget(), col, row);
                // Shows only the cell itself and not its children, so a label the data source has
                // hidden stays hidden.
                cell->widget().show();
            }
        }
    }
}

CNSTableCellView *CNSThumbnailView::cellAt(int col, int row) {
    if (col < 0 || col >= _columns || row < 0 || row >= numberOfRows()) return nullptr;
    return _cells[static_cast<size_t>(row) * _columns + col];
}

int CNSThumbnailView::columnAtPoint(double x) const {
    if (x < 0) return -1;
    const int col = static_cast<int>(std::floor(x / _cellWidth));
    // With 3 columns of 72 pixels, x = 150 gives column 2, while x = 216 gives 3 and so -1.
    return col < _columns ? col : -1;
}

int CNSThumbnailView::rowAtPoint(double y) const {
    if (y < 0) return -1;
    const int row = static_cast<int>(std::floor(y / _cellHeight));
    return row < numberOfRows() ? row : -1;
}

void CNSThumbnailView::mouseDown(double x, double y) {
    const int row = rowAtPoint(y), col = columnAtPoint(x);
    // Only the row has to be valid; a click to the right of the last column is reported with
    // column -1, which the delegate must expect.
    if (row != -1 && _extendedDelegate) _extendedDelegate->tableViewDidClickedColRow(*this, col, row);
}
