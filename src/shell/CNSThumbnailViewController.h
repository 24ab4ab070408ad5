// The thumbnail browser of the edit area: the files of a folder as a grid of
// pictures (or "[index] name" for files that are not pictures); a click on a
// file hands its path to the callback.
#pragma once

#include "shell/CNSThumbnailView.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Gtk {
class Widget;
class ScrolledWindow;
}

class CNSThumbnailViewController : public ExtendedTableViewDelegate, public CNSThumbnailViewDataSource {
public:
    // Called with the clicked file's path.
    using Callback = std::function<void(const std::string &path)>;

    static constexpr int kColumns = 3;
    static constexpr int kCellSize = 72;

    CNSThumbnailViewController();
    ~CNSThumbnailViewController() override;
    CNSThumbnailViewController(const CNSThumbnailViewController &) = delete;
    CNSThumbnailViewController &operator=(const CNSThumbnailViewController &) = delete;

    // Registers the builder of the nib "CNSThumbnailViewController".
    static void registerNib();

    Gtk::Widget &view();
    CNSThumbnailView &tableView() { return *_tableView; }
    void awakeFromNib();
    void setCallback(Callback callback) { _callback = std::move(callback); }
    // The accepted extensions (each also in upper case); null or empty: all files.
    void setFileSuffix(const std::vector<std::string> *suffixes);
    // Lists the folder's files in the listing's order; null empties the grid.
    void setDirectory(const char *folder);
    const std::string &getDirectory() const { return _dirPath; }
    const std::vector<std::string> &filePathList() const { return _filePathList; }
    // The file index of a cell, -1 outside the list.
    int getFileIndex(int col, int row) const;
    // The clicked file's path, or null.
    const char *getSelectedFilePath() const;

    void tableViewDidClickedColRow(CNSThumbnailView &tableView, int col, int row) override;
    int numberOfRowsInTableView(CNSThumbnailView &tableView) override;
    CNSTableCellView *tableViewViewForTableColumnRow(CNSThumbnailView &tableView, int col, int row) override;

private:
    std::vector<std::string> _filePathList;
    std::string _dirPath;
    Callback _callback;
    int _selected_col = -1;
    int _selected_row = -1;
    std::vector<std::string> _suffixList;
    std::unique_ptr<Gtk::ScrolledWindow> _scroller;
    std::unique_ptr<CNSThumbnailView> _tableView;
};
