// The layout file list: a window listing the layouts of the sample folder or
// of the Documents folder with thumbnail, name, date and a mark on the open
// layout; OK hands the chosen path to the callback, Delete removes a layout
// of the Documents folder with its thumbnail after asking.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Gtk {
class Window;
class ListBox;
class MessageDialog;
class Image;
class Label;
class Widget;
}
class CNSButton;
class CNSSegmentedControl;

class AppFileViewWindowController {
public:
    // Called with the chosen layout's path.
    using Callback = std::function<void(const std::string &path)>;

    // One row of the list; its parts by tag: 1 thumbnail, 2 name, 3 date,
    // 4 the mark of the open layout.
    class CellRowView;

    // The list window, kept above the parent window when one is given.
    explicit AppFileViewWindowController(Gtk::Window *parent = nullptr);
    ~AppFileViewWindowController();
    AppFileViewWindowController(const AppFileViewWindowController &) = delete;
    AppFileViewWindowController &operator=(const AppFileViewWindowController &) = delete;

    // Registers the builder of the nib "AppFileViewWindowController".
    static void registerNib();

    Gtk::Window &window();
    void windowDidLoad();
    void setCallback(Callback callback) { _callback = std::move(callback); }
    // Called with the path of each layout deleted from the list.
    void setDeleteCallback(Callback callback) { _deleteCallback = std::move(callback); }

    // 0 the sample folder, 1 the Documents folder; other values nothing.
    void setDirectoryBySegment(int segment);
    void changeSegment();
    // Lists the layouts (".tpe" or ".TPE") of the folder; the Documents
    // folder newest first. Null does nothing.
    void setDirectory(const char *folder);
    void initDocumentsFileList();
    const std::string &directory() const { return _dirPath; }
    const std::vector<std::string> &filePathList() const { return _filePathList; }

    // The selected row's path or file name, null without a selected row.
    const char *getSelectedFilePath();
    const char *getSelectedFileName();

    void doOk();
    void doCancel();
    // Asks, then deletes the selected layout's thumbnail and the layout.
    void doDelete();
    void updateButton();

    int numberOfRowsInTableView() const;
    void tableViewSelectionDidChange();
    // A row view filled for the row (unfilled beyond the list).
    std::unique_ptr<CellRowView> tableViewViewForTableColumnRow(int row);
    void reloadData();

    // The table's rows and selection, the controls and the open alert.
    int selectedRow() const;
    void selectRow(int row);
    CellRowView *rowView(int row);
    CNSSegmentedControl &segmentButton() { return *_segmentButton; }
    CNSButton &okButton() { return *_okButton; }
    CNSButton &deleteButton() { return *_deleteButton; }
    CNSButton &cancelButton() { return *_cancelButton; }
    // The line the table shows while it has no rows.
    Gtk::Label &emptyListHint() { return *_emptyListHint; }
    Gtk::MessageDialog *deleteAlert() { return _deleteAlert.get(); }

private:
    void deleteFile(const std::string &path);

    std::vector<std::string> _filePathList;
    std::string _dirPath;
    Callback _callback, _deleteCallback;
    std::unique_ptr<Gtk::Window> _window;
    std::unique_ptr<Gtk::ListBox> _tableView;
    // Owned by the table, which shows it while it has no rows.
    Gtk::Label *_emptyListHint = nullptr;
    std::vector<std::unique_ptr<CellRowView>> _rows;
    std::unique_ptr<CNSSegmentedControl> _segmentButton;
    std::unique_ptr<CNSButton> _deleteButton, _okButton, _cancelButton;
    std::unique_ptr<Gtk::MessageDialog> _deleteAlert;
    std::vector<std::unique_ptr<Gtk::Widget>> _decoration;
};

class AppFileViewWindowController::CellRowView {
public:
    CellRowView();
    ~CellRowView();
    Gtk::Widget &widget();
    // The parts by tag (1 image, 2 name, 3 date, 4 marker); null for other tags.
    Gtk::Widget *viewWithTag(int tag);
    Gtk::Image &imageView();
    Gtk::Label &nameField();
    Gtk::Label &dateField();
    Gtk::Widget &marker();
    // The picture file the image view shows ("" when none).
    const std::string &imageFile() const { return _imageFile; }
    void setImageFile(const std::string &path);

private:
    struct Impl;
    std::unique_ptr<Impl> _impl;
    std::string _imageFile;
};
