/*
 * Lists a folder, filters the names by extension and serves the result to the thumbnail table as
 * its data source. It is also the table's click delegate: a click stores the selected column and
 * row, rebuilds the cells so the mark moves, and posts the file's path to the callback. The path
 * list is the shared state, and a cell is tied to it by its index alone, so the table must be
 * reloaded whenever the list changes.
 */
#include "shell/CNSThumbnailViewController.h"

#include "shell/CNSTableCellView.h"
#include "shell/Misc.h"
#include "shell/ShellScheduler.h"

#include "core/CFileUtil.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace {

// Takes what follows the last dot: "a.tar.gz" gives "gz", and a name without a dot gives an empty
// string.
std::string extensionOf(const std::string &name) {
    const size_t dot = name.find_last_of('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

std::string upperCase(std::string text) {
    // The character goes in as unsigned because toupper is undefined for negative values, which
    // bytes above 127 can be in a plain char.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

} // namespace

CNSThumbnailViewController::CNSThumbnailViewController()
    : _scroller(std::make_unique<Gtk::ScrolledWindow>()),
      _tableView(std::make_unique<CNSThumbnailView>(kColumns, kCellSize, kCellSize)) {
    _scroller->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    _scroller->add(_tableView->widget());
    // Makes room for the three columns and 4 pixels more, 220 in all, and for three rows, 216;
    // further rows are reached by scrolling.
    _scroller->set_size_request(kColumns * kCellSize + 4, 3 * kCellSize);
    _scroller->show_all();
    _tableView->setDataSource(this);
    awakeFromNib();
}

CNSThumbnailViewController::~CNSThumbnailViewController() {
    // The table holds plain pointers to this object, so both are cleared before the members are
    // destroyed.
    _tableView->setExtendedDelegate(nullptr);
    _tableView->setDataSource(nullptr);
}

void CNSThumbnailViewController::registerNib() {
    Misc::registerNib("CNSThumbnailViewController", [] {
        // The builder makes a new controller at each call, and the returned list shares its
        // ownership.
        auto controller = std::make_shared<CNSThumbnailViewController>();
        return std::vector<Misc::NibObject>{{"CNSThumbnailViewController", controller}};
    });
}

Gtk::Widget &CNSThumbnailViewController::view() { return *_scroller; }

// Clears the selection and the extension filter, so a filter has to be set after this call to have
// an effect.
void CNSThumbnailViewController::awakeFromNib() {
    _selected_col = -1;
    _selected_row = -1;
    _suffixList.clear();
    _tableView->setExtendedDelegate(this);
}

// Copies the list and does not touch the files already listed; the new filter counts from the next
// setDirectory.
void CNSThumbnailViewController::setFileSuffix(const std::vector<std::string> *suffixes) {
    _suffixList.clear();
    if (suffixes) _suffixList = *suffixes;
}

void CNSThumbnailViewController::setDirectory(const char *folder) {
    if (!folder) {
        _filePathList.clear();
        _dirPath.clear();
        _tableView->reloadData();
        return;
    }
    // Copied before the members change, so the argument may point into the string that
    // getDirectory returns.
    const std::string dir = folder;
    std::vector<std::string> names;
    CFileUtil::GetDirectoryList(dir.c_str(), names);
    _dirPath = dir;
    _filePathList.clear();
    for (const std::string &name : names) {
        if (name == "." || name == "..") continue;
        // Adds a slash only where the folder does not already end in one.
        const std::string path = !dir.empty() && dir.back() == '/' ? dir + name : dir + "/" + name;
        if (!CFileUtil::IsExistPath(path.c_str())) continue;
        bool accepted = _suffixList.empty();
        const std::string extension = extensionOf(name);
        // Each suffix matches as given or wholly in upper case: "png" accepts "png" and "PNG" but
        // not "Png".
        for (const std::string &suffix : _suffixList)
            if (extension == suffix || extension == upperCase(suffix)) accepted = true;
        if (accepted) _filePathList.push_back(path);
    }
    _tableView->reloadData();
}

// Counts along the rows: with 3 columns, column 1 of row 2 is index 7, which needs at least 8
// files; with 7 the result is -1.
int CNSThumbnailViewController::getFileIndex(int col, int row) const {
    if (col < 0 || row < 0) return -1;
    const int index = col + row * _tableView->numberOfColumns();
    return index < static_cast<int>(_filePathList.size()) ? index : -1;
}

// The pointer leads into the path list, so it is valid only until the list is next changed.
const char *CNSThumbnailViewController::getSelectedFilePath() const {
    const int index = getFileIndex(_selected_col, _selected_row);
    return index < 0 ? nullptr : _filePathList[index].c_str();
}

void CNSThumbnailViewController::tableViewDidClickedColRow(CNSThumbnailView &tableView, int col, int row) {
    // The selection is stored before the reload, because the new cells compare their position with
    // it as they are built. A column of -1 selects no file, and then no callback is posted.
    _selected_col = col;
    _selected_row = row;
    tableView.reloadData();
    const char *path = getSelectedFilePath();
    // The posted task carries copies of the callback and the path, so it does not depend on what
    // happens to this controller or its list before it runs.
    if (path && _callback) {
        // The callback runs on the next turn of the main loop.
        ShellScheduler::shared().post([callback = _callback, picked = std::string(path)] { callback(picked); });
    }
}

int CNSThumbnailViewController::numberOfRowsInTableView(CNSThumbnailView &tableView) {
    const int columns = tableView.numberOfColumns();
    // Rounds up so that a partly filled last row counts: 7 files in 3 columns give (7 + 2) / 3 = 3
    // rows, and no files give 0.
    return (static_cast<int>(_filePathList.size()) + columns - 1) / columns;
}

CNSTableCellView *CNSThumbnailViewController::tableViewViewForTableColumnRow(CNSThumbnailView &tableView, int col,
                                                                              int row) {
    CNSTableCellView *cell = tableView.makeView();
    if (row >= static_cast<int>(_filePathList.size())) return cell;
    const int index = getFileIndex(col, row);
    Gtk::Label &label = cell->textField();
    // These are the places after the last file in the last row; they get a blank cell so that the
    // row is complete.
    if (index < 0) {
        cell->setImageFile(std::string());
        label.set_text("");
        label.hide();
        return cell;
    }
    cell->setSelectedCell(col == _selected_col && row == _selected_row);
    const std::string &path = _filePathList[index];
    const std::string extension = extensionOf(CFileUtil::LastPathComponent(path.c_str()));
    // The checks run from cheap to costly, and the file is loaded only in the last one. An image
    // file that cannot be decoded therefore ends up with the text form below.
    const bool picture = (extension == "png" || extension == "jpg" || extension == "jpeg") &&
                         Misc::isExistFile(path.c_str()) && cell->setImageFile(path);
    if (picture) {
        label.set_text("");
        // The hidden label takes no space, which leaves the whole cell to the picture.
        label.hide();
    } else {
        cell->setImageFile(std::string());
        char number[32];
        // The number is the index in the path list, counted from 0, so the first file reads "[0]
        // name".
        snprintf(number, sizeof number, "[%d] ", index);
        label.set_text(number + std::string(CFileUtil::LastPathComponent(path.c_str())));
        label.show();
    }
    return cell;
}
