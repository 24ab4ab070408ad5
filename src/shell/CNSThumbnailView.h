// A grid of equal cells, a fixed number of columns wide, whose cells come
// from a data source; a click on a row tells the extended delegate which
// column and row it hit.
#pragma once

#include <memory>
#include <vector>

namespace Gtk {
class Widget;
}
class CNSTableCellView;
class CNSThumbnailView;

class ExtendedTableViewDelegate {
public:
    virtual ~ExtendedTableViewDelegate() = default;
    virtual void tableViewDidClickedColRow(CNSThumbnailView &tableView, int col, int row) = 0;
};

class CNSThumbnailViewDataSource {
public:
    virtual ~CNSThumbnailViewDataSource() = default;
    virtual int numberOfRowsInTableView(CNSThumbnailView &tableView) = 0;
    // Fills a cell made with makeView for the column and row.
    virtual CNSTableCellView *tableViewViewForTableColumnRow(CNSThumbnailView &tableView, int col, int row) = 0;
};

class CNSThumbnailView {
public:
    CNSThumbnailView(int columns, int cellWidth, int cellHeight);
    ~CNSThumbnailView();
    CNSThumbnailView(const CNSThumbnailView &) = delete;
    CNSThumbnailView &operator=(const CNSThumbnailView &) = delete;

    Gtk::Widget &widget();
    void awakeFromNib() { _extendedDelegate = nullptr; }
    ExtendedTableViewDelegate *extendedDelegate() const { return _extendedDelegate; }
    void setExtendedDelegate(ExtendedTableViewDelegate *delegate) { _extendedDelegate = delegate; }
    void setDataSource(CNSThumbnailViewDataSource *dataSource) { _dataSource = dataSource; }

    int numberOfColumns() const { return _columns; }
    int numberOfRows() const { return static_cast<int>(_cells.size()) / (_columns > 0 ? _columns : 1); }
    // A new empty cell of this table, owned by it until the next reload.
    CNSTableCellView *makeView();
    // Asks the data source for every cell again.
    void reloadData();
    // The cell at a column and row, or null.
    CNSTableCellView *cellAt(int col, int row);

    // The column and row under a point of the grid, -1 where there is none.
    int columnAtPoint(double x) const;
    int rowAtPoint(double y) const;
    // A press at a point of the grid.
    void mouseDown(double x, double y);

private:
    struct Impl;
    ExtendedTableViewDelegate *_extendedDelegate = nullptr;
    CNSThumbnailViewDataSource *_dataSource = nullptr;
    int _columns;
    int _cellWidth, _cellHeight;
    std::vector<std::unique_ptr<CNSTableCellView>> _made;
    std::vector<CNSTableCellView *> _cells; // row by row, null where nothing was given
    std::unique_ptr<Impl> _impl;
};
