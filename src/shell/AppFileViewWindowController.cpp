/*
 * Shows a window for picking or deleting layout files from a folder. A segment choice or direct
 * call reaches setDirectory, which fills the path list; reloadData then builds one row view per
 * path, and updateButton sets the buttons from the selection. The table, the row views and the
 * path list share one index, so a change to the paths must be followed by reloadData before the
 * selection is read again. OK and double-click pass the chosen path to the callback through the
 * scheduler, while Delete first goes through an alert and its response handler.
 */
#include "shell/AppFileViewWindowController.h"

#include "shell/CNSButton.h"
#include "shell/CNSSegmentedControl.h"
#include "shell/Misc.h"
#include "shell/ShellScheduler.h"
#include "shell/ShellText.h"

#include "core/CFileUtil.h"
#include "game/facade/GameAppIF.h"
#include "platform/Platform.h"

#include <algorithm>
#include <ctime>

namespace {

constexpr int kThumbnailSize = 64;

// The folder without a trailing "/" (the root stays "/").
std::string withoutTrailingSlash(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

std::string joinPath(const std::string &folder, const std::string &name) {
    // Only the root should still end in "/" after trimming, but folders arrive here untrimmed:
    // "/a/" and "/a" both give "/a/x.tpe".
    if (!folder.empty() && folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

bool isLayoutName(const std::string &name) {
    // The last dot decides: "a.b.tpe" passes, "tpe" has no dot and fails, and "a.Tpe" fails
    // because just the all-lower and all-upper spellings count.
    const size_t dot = name.find_last_of('.');
    if (dot == std::string::npos) return false;
    const std::string extension = name.substr(dot + 1);
    return extension == "tpe" || extension == "TPE";
}

// The mark of the open layout: a small blue disc.
class OpenMarker : public Gtk::DrawingArea {
public:
    OpenMarker() { set_size_request(14, 14); }

protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context> &cr) override {
        const double w = get_allocated_width(), h = get_allocated_height();
        // The radius stays one pixel inside the shorter side so the edge is not cut: a 14 by 14
        // area gives a radius of 6.
        cr->arc(w / 2, h / 2, std::min(w, h) / 2 - 1, 0, 2 * M_PI);
        cr->set_source_rgb(0.2, 0.4, 1.0);
        cr->fill();
        return true;
    }
};

} // namespace

// ---- the row view ----

struct AppFileViewWindowController::CellRowView::Impl {
    // The widgets are plain members rather than managed ones, so the row view owns them and they
    // go when it goes.
    Gtk::ListBoxRow row;
    Gtk::Box box{Gtk::ORIENTATION_HORIZONTAL, 8};
    Gtk::Box texts{Gtk::ORIENTATION_VERTICAL, 2};
    Gtk::Image image;
    Gtk::Label name;
    Gtk::Label date;
    OpenMarker marker;
};

AppFileViewWindowController::CellRowView::CellRowView() : _impl(std::make_unique<Impl>()) {
    Impl &v = *_impl;
    // The square is reserved even without a picture, so names and dates line up across rows.
    v.image.set_size_request(kThumbnailSize, kThumbnailSize);
    v.name.set_xalign(0);
    v.name.set_single_line_mode(true);
    v.name.set_line_wrap(false);
    // The list does not scroll sideways, so a long name is shortened in the middle, which keeps
    // its start and its extension readable.
    v.name.set_ellipsize(Pango::ELLIPSIZE_MIDDLE);
    v.date.set_xalign(0);
    v.texts.set_valign(Gtk::ALIGN_CENTER);
    v.texts.pack_start(v.name, Gtk::PACK_SHRINK);
    v.texts.pack_start(v.date, Gtk::PACK_SHRINK);
    v.marker.set_valign(Gtk::ALIGN_CENTER);
    v.box.set_border_width(4);
    v.box.pack_start(v.image, Gtk::PACK_SHRINK);
    v.box.pack_start(v.texts, Gtk::PACK_EXPAND_WIDGET);
    v.box.pack_end(v.marker, Gtk::PACK_SHRINK);
    v.row.add(v.box);
    v.row.show_all();
    // From here on a show_all on a parent skips the marker, so the visibility chosen for each row
    // is not undone. It has to follow the row's own show_all, which would otherwise skip the
    // marker too.
    v.marker.set_no_show_all(true);
}

AppFileViewWindowController::CellRowView::~CellRowView() = default;

Gtk::Widget &AppFileViewWindowController::CellRowView::widget() { return _impl->row; }

Gtk::Widget *AppFileViewWindowController::CellRowView::viewWithTag(int tag) {
    switch (tag) {
    case 1: return &_impl->image;
    case 2: return &_impl->name;
    case 3: return &_impl->date;
    case 4: return &_impl->marker;
    default: return nullptr;
    }
}

Gtk::Image &AppFileViewWindowController::CellRowView::imageView() { return _impl->image; }
Gtk::Label &AppFileViewWindowController::CellRowView::nameField() { return _impl->name; }
Gtk::Label &AppFileViewWindowController::CellRowView::dateField() { return _impl->date; }
Gtk::Widget &AppFileViewWindowController::CellRowView::marker() { return _impl->marker; }

// Both the picture and the remembered path are cleared first, and the path is stored only after
// loading succeeds, so imageFile() never names a picture that failed to load. The picture is
// scaled to fit the square with its proportions kept: 128 by 64 becomes 64 by 32.
void AppFileViewWindowController::CellRowView::setImageFile(const std::string &path) {
    _imageFile.clear();
    _impl->image.clear();
    if (path.empty()) return;
    try {
        _impl->image.set(Gdk::Pixbuf::create_from_file(path, kThumbnailSize, kThumbnailSize, true));
        _imageFile = path;
    } catch (const Glib::Error &) {
        // An unreadable picture leaves the image empty.
    }
}

// ---- the window ----

AppFileViewWindowController::AppFileViewWindowController(Gtk::Window *parent)
    : _window(std::make_unique<Gtk::Window>()), _tableView(std::make_unique<Gtk::ListBox>()),
      _emptyListHint(Gtk::manage(new Gtk::Label())),
      _segmentButton(std::make_unique<CNSSegmentedControl>(
          std::vector<std::string>{ShellText::Key("Samples"), ShellText::Key("Documents")})),
      _deleteButton(std::make_unique<CNSButton>(ShellText::Key("Delete"))),
      _okButton(std::make_unique<CNSButton>(ShellText::Key("OK"))),
      _cancelButton(std::make_unique<CNSButton>(ShellText::Key("Cancel"))) {
    _window->set_default_size(480, 520);
    if (parent) _window->set_transient_for(*parent);
    auto content = std::make_unique<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 8);
    content->set_border_width(10);
    _segmentButton->widget().set_halign(Gtk::ALIGN_CENTER);
    content->pack_start(_segmentButton->widget(), Gtk::PACK_SHRINK);
    auto scroller = std::make_unique<Gtk::ScrolledWindow>();
    scroller->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    scroller->set_shadow_type(Gtk::SHADOW_IN);
    _tableView->set_selection_mode(Gtk::SELECTION_SINGLE);
    // An empty folder says so, and where layouts go, instead of a blank table.
    _emptyListHint->set_line_wrap(true);
    _emptyListHint->set_justify(Gtk::JUSTIFY_CENTER);
    _emptyListHint->set_max_width_chars(48);
    _emptyListHint->set_margin_top(24);
    _emptyListHint->set_margin_start(12);
    _emptyListHint->set_margin_end(12);
    _emptyListHint->set_valign(Gtk::ALIGN_START);
    _emptyListHint->get_style_context()->add_class("dim-label");
    _emptyListHint->show();
    _tableView->set_placeholder(*_emptyListHint);
    scroller->add(*_tableView);
    content->pack_start(*scroller, Gtk::PACK_EXPAND_WIDGET);
    auto buttons = std::make_unique<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
    buttons->pack_start(_deleteButton->widget(), Gtk::PACK_SHRINK);
    buttons->pack_end(_okButton->widget(), Gtk::PACK_SHRINK);
    buttons->pack_end(_cancelButton->widget(), Gtk::PACK_SHRINK);
    content->pack_start(*buttons, Gtk::PACK_SHRINK);
    _window->add(*content);
    // These containers are not managed by GTK, so the controller keeps them. If they were
    // destroyed at the end of the constructor, the window would lose its contents.
    _decoration.push_back(std::move(buttons));
    _decoration.push_back(std::move(scroller));
    _decoration.push_back(std::move(content));

    // The signal also comes with a null row when the selection is cleared, so the handler ignores
    // its argument and updateButton asks the table instead.
    _tableView->signal_row_selected().connect([this](Gtk::ListBoxRow *) { tableViewSelectionDidChange(); });
    // A double-click (or Enter) on a row opens it, as the desktop's file choosers do.
    _tableView->set_activate_on_single_click(false);
    // The row is selected before doOk because doOk takes its path from the selection, not from the
    // activated row.
    _tableView->signal_row_activated().connect([this](Gtk::ListBoxRow *row) {
        _tableView->select_row(*row);
        doOk();
    });
    _segmentButton->setAction([this](CNSSegmentedControl &) { changeSegment(); });
    _okButton->setAction([this](CNSButton &) { doOk(); });
    _cancelButton->setAction([this](CNSButton &) { doCancel(); });
    _deleteButton->setAction([this](CNSButton &) { doDelete(); });
    // Closing the window only hides it; its owner decides when it goes.
    _window->signal_delete_event().connect([this](GdkEventAny *) {
        // Returning true after this stops GTK's default handling, which would destroy the window.
        doCancel();
        return true;
    });
    // Only the contents are shown here; the window itself stays hidden until its owner shows it.
    _window->get_child()->show_all();
    updateButton();
}

AppFileViewWindowController::~AppFileViewWindowController() {
    if (_deleteAlert) _deleteAlert->hide();
    _window->hide();
    // The rows leave the table while the buttons its selection signal updates still live.
    for (auto &row : _rows) _tableView->remove(row->widget());
    _rows.clear();
}

// The registered builder makes a controller without a parent window and runs windowDidLoad before
// handing it over, so the title is already set when the caller receives it.
void AppFileViewWindowController::registerNib() {
    Misc::registerNib("AppFileViewWindowController", [] {
        auto controller = std::make_shared<AppFileViewWindowController>();
        controller->windowDidLoad();
        return std::vector<Misc::NibObject>{{"AppFileViewWindowController", controller}};
    });
}

Gtk::Window &AppFileViewWindowController::window() { return *_window; }

// Drops the choice callback, so setCallback has to come after this call. The delete callback is
// kept.
void AppFileViewWindowController::windowDidLoad() {
    _callback = nullptr;
    reloadData();
    _window->set_title(ShellText::Localized("File list"));
}

// A null sample path turns into an empty folder name and still goes through setDirectory, so the
// previous list is replaced rather than left standing.
void AppFileViewWindowController::setDirectoryBySegment(int segment) {
    std::string folder;
    if (segment == 0) {
        const char *sample = GameAppIF::appGetSampleDirPath();
        if (sample) folder = sample;
    } else if (segment == 1) {
        folder = Platform::DocumentsFolder();
    } else {
        return;
    }
    setDirectory(folder.c_str());
}

void AppFileViewWindowController::changeSegment() { setDirectoryBySegment(_segmentButton->selectedSegment()); }

// Reads the folder, keeps the layout files, sorts them and replaces the path list before the rows
// are rebuilt from it.
void AppFileViewWindowController::setDirectory(const char *folder) {
    if (!folder) return;
    // The copy matters: initDocumentsFileList passes in the buffer of _dirPath, which is assigned
    // further down.
    const std::string dir = folder;
    std::vector<std::string> names;
    CFileUtil::GetDirectoryList(dir.c_str(), names);
    const std::string documents = Platform::DocumentsFolder();
    // The comparison is on text with trailing slashes removed, so "/data/docs/" matches
    // "/data/docs". An empty path on either side never counts as Documents.
    const bool isDocuments = !dir.empty() && !documents.empty() && withoutTrailingSlash(dir) == withoutTrailingSlash(documents);
    _deleteButton->setEnabled(isDocuments);
    // updateButton reads this segment to decide on Delete, so it must be set before the refresh at
    // the end. A folder other than Documents shows as segment 0.
    _segmentButton->setSelectedSegment(isDocuments ? 1 : 0);

    _dirPath = dir;
    _filePathList.clear();
    std::vector<std::pair<std::string, int64_t>> found;
    for (const std::string &name : names) {
        if (name == "." || name == ".." || !isLayoutName(name)) continue;
        const std::string path = joinPath(dir, name);
        CFileUtil::FileInfo info;
        // Folders that happen to carry the extension are not layouts.
        if (!CFileUtil::GetFileInfo(path.c_str(), info) || info._is_directory) continue;
        found.emplace_back(path, info._modification_time);
    }
    // By name (not the folder's order); Documents newest first, by name among equals.
    std::sort(found.begin(), found.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    // The stable sort keeps the name order for equal times: a at 100, b at 100 and c at 200 end up
    // as c, a, b.
    if (isDocuments)
        std::stable_sort(found.begin(), found.end(), [](const auto &a, const auto &b) { return a.second > b.second; });
    for (auto &entry : found) _filePathList.push_back(std::move(entry.first));
    if (isDocuments) {
        _emptyListHint->set_text(ShellText::LocalizedWith(
            ShellText::Key("No layouts yet. Layouts you save are kept in %@."), withoutTrailingSlash(dir)));
    } else {
        _emptyListHint->set_text(ShellText::Localized(ShellText::Key("No sample layouts were found.")));
    }
    reloadData();
    updateButton();
}

// Lists the most recently set folder again, whichever it was, and does nothing before a folder has
// been set.
void AppFileViewWindowController::initDocumentsFileList() {
    if (!_dirPath.empty()) setDirectory(_dirPath.c_str());
}

// The index within the table is also the index into the path list, because reloadData appends the
// rows in list order. Without a selection the result is -1.
int AppFileViewWindowController::selectedRow() const {
    const Gtk::ListBoxRow *row = _tableView->get_selected_row();
    return row ? row->get_index() : -1;
}

// An index outside the rows, such as -1, clears the selection.
void AppFileViewWindowController::selectRow(int row) {
    if (row < 0 || row >= static_cast<int>(_rows.size())) {
        _tableView->unselect_all();
        return;
    }
    _tableView->select_row(static_cast<Gtk::ListBoxRow &>(_rows[row]->widget()));
}

AppFileViewWindowController::CellRowView *AppFileViewWindowController::rowView(int row) {
    if (row < 0 || row >= static_cast<int>(_rows.size())) return nullptr;
    return _rows[row].get();
}

// The pointer refers to text inside the path list and is good only until the list changes; doOk
// and doDelete copy it for work that happens later.
const char *AppFileViewWindowController::getSelectedFilePath() {
    const int row = selectedRow();
    if (row < 0 || row >= static_cast<int>(_filePathList.size())) return nullptr;
    return _filePathList[row].c_str();
}

const char *AppFileViewWindowController::getSelectedFileName() {
    const char *path = getSelectedFilePath();
    return path ? CFileUtil::LastPathComponent(path) : nullptr;
}

// Without a selected row or a callback this just closes the window. The posted task holds its own
// copies of the callback and path, so a reload or the end of the controller before it runs does
// not affect it.
void AppFileViewWindowController::doOk() {
    const char *path = getSelectedFilePath();
    if (path && _callback) {
        // The callback runs on the next turn of the main loop, after the window closed.
        ShellScheduler::shared().post([callback = _callback, chosen = std::string(path)] { callback(chosen); });
    }
    _window->hide();
}

void AppFileViewWindowController::doCancel() { _window->hide(); }

// Returns as soon as the alert is shown; the deletion itself happens later in the response
// handler.
void AppFileViewWindowController::doDelete() {
    const char *selected = getSelectedFilePath();
    // Only layouts of the Documents folder can go.
    if (!selected || !_deleteButton->isEnabled()) return;
    // The copy fixes which file the question is about, even if the list or selection changes while
    // the alert is open.
    const std::string path = selected;
    if (_deleteAlert) _deleteAlert->hide();
    _deleteAlert = std::make_unique<Gtk::MessageDialog>(*_window, ShellText::Localized("Do you want to delete this file?"),
                                                        false, Gtk::MESSAGE_QUESTION, Gtk::BUTTONS_NONE, true);
    _deleteAlert->add_button(ShellText::Localized("Cancel"), Gtk::RESPONSE_CANCEL);
    _deleteAlert->add_button(ShellText::Localized("OK"), Gtk::RESPONSE_OK);
    _deleteAlert->set_default_response(Gtk::RESPONSE_OK);
    // The false turns markup off, so a file name containing "&" or "<" appears as written.
    _deleteAlert->set_secondary_text(CFileUtil::LastPathComponent(path.c_str()), false);
    _deleteAlert->signal_response().connect([this, path](int response) {
        // The alert is hidden but not destroyed, since this runs inside its own signal. It lives
        // until the next doDelete or the end of the controller.
        _deleteAlert->hide();
        // Escape and closing the alert answer Cancel.
        if (response == Gtk::RESPONSE_OK) deleteFile(path);
    });
    _deleteAlert->show();
}

void AppFileViewWindowController::deleteFile(const std::string &path) {
    // The thumbnail goes first; the layout goes even when the thumbnail cannot.
    if (const char *thumbnail = GameAppIF::appGetThumbnailPath(path.c_str(), false)) {
        const std::string thumbnailPath = thumbnail;
        Misc::removeFile(thumbnailPath.c_str());
    }
    // The delete callback and the fresh listing follow only a successful removal; otherwise the
    // row stays in the list.
    if (CFileUtil::RemoveFile(path.c_str())) {
        if (_deleteCallback) _deleteCallback(path);
        initDocumentsFileList();
        reloadData();
    }
}

// OK needs a selected row, and Delete also needs the Documents segment: a row selected under
// segment 0 enables OK alone.
void AppFileViewWindowController::updateButton() {
    const bool selected = getSelectedFilePath() != nullptr;
    _okButton->setEnabled(selected);
    _deleteButton->setEnabled(selected && _segmentButton->selectedSegment() == 1);
}

int AppFileViewWindowController::numberOfRowsInTableView() const { return static_cast<int>(_filePathList.size()); }

void AppFileViewWindowController::tableViewSelectionDidChange() { updateButton(); }

// Builds a new view on each call, reading the file's time and thumbnail afresh. A row outside the
// list gets a view with empty texts and no picture.
std::unique_ptr<AppFileViewWindowController::CellRowView> AppFileViewWindowController::tableViewViewForTableColumnRow(
    int row) {
    auto view = std::make_unique<CellRowView>();
    if (row < 0 || row >= static_cast<int>(_filePathList.size())) return view;
    const std::string &path = _filePathList[row];
    view->nameField().set_text(CFileUtil::LastPathComponent(path.c_str()));
    CFileUtil::FileInfo info;
    if (CFileUtil::GetFileInfo(path.c_str(), info)) {
        const time_t when = static_cast<time_t>(info._modification_time);
        struct tm local {};
        char text[64] = "";
        // The date is in local time and takes 19 characters for a four-digit year, well within the
        // buffer. If the file information or the conversion fails, the date stays empty.
        if (localtime_r(&when, &local) && strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S", &local) > 0)
            view->dateField().set_text(text);
    }
    const char *thumbnail = GameAppIF::appGetThumbnailPath(path.c_str(), false);
    std::string image = thumbnail ? thumbnail : "";
    // A missing thumbnail is replaced by the bundled picture; if that cannot be loaded either,
    // setImageFile leaves the image empty.
    if (image.empty() || !Misc::isExistFile(image.c_str())) {
        std::string resources;
        CFileUtil::GetBundleResourcePath(resources);
        image = resources + "/no_thumbnail.jpg";
    }
    view->setImageFile(image);
    const char *document = GameAppIF::appGetDocumentFilePath();
    // The mark needs the full path to equal the open document's path exactly; with no open
    // document the marker is hidden.
    view->marker().set_visible(document && path == document);
    return view;
}

// Rebuilds every row instead of updating in place. The old rows leave the table before their views
// are destroyed, and the selection goes with them, which is why the buttons are refreshed at the
// end.
void AppFileViewWindowController::reloadData() {
    for (auto &row : _rows) _tableView->remove(row->widget());
    _rows.clear();
    const int count = numberOfRowsInTableView();
    for (int row = 0; row < count; ++row) {
        _rows.push_back(tableViewViewForTableColumnRow(row));
        _tableView->append(_rows.back()->widget());
    }
    updateButton();
}
