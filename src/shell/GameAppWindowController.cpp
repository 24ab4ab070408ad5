// The document side of the main window's controller: new, open, save, save
// as, the save-changes guard, close and quit, the title, item files,
// thumbnails, about and help.
#include "shell/GameAppWindowController.h"

#include "shell/AppFileViewWindowController.h"
#include "shell/CNSButton.h"
#include "shell/CNSOpenSavePanel.h"
#include "shell/CNSSegmentedControl.h"
#include "shell/CNSSlider.h"
#include "shell/GameAppButton.h"
#include "shell/GameAppPreferences.h"
#include "shell/HelpViewWindowController.h"
#include "shell/Misc.h"
#include "shell/ShellScheduler.h"
#include "shell/ShellText.h"

#include "core/CFileUtil.h"
#include "core/CMisc.h"
#include "game/document/GameAppDocument.h"
#include "game/facade/GameAppIF.h"
#include "platform/Platform.h"

#include <algorithm>
#include <optional>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <cctype>

namespace {

// "/a/yard.tpe" gives "yard.tpe", a path without a slash comes back whole, and one that ends in a
// slash gives "".
std::string lastComponent(const std::string &path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Turns a null text from the engine into "", so that callers need to test for empty only.
std::string copyOf(const char *text) { return text ? std::string(text) : std::string(); }

void noteRecentDocument(const std::string &path) {
    try {
        // The conversion throws for a path that is not absolute. The error is swallowed because
        // the recent list is a convenience and must not stop an open or a save.
        Gtk::RecentManager::get_default()->add_item(Glib::filename_to_uri(path));
    } catch (const Glib::Error &) {
    }
}

void forgetRecentDocument(const std::string &path) {
    try {
        // A file that is not among them is an error of its own.
        Gtk::RecentManager::get_default()->remove_item(Glib::filename_to_uri(path));
    } catch (const Glib::Error &) {
    }
}

// The same file by name: repeated slashes count as one.
bool isSamePath(const std::string &a, const std::string &b) {
    // "/a//b.tpe" and "/a/b.tpe" compare equal. Links, "..", and letter case are not resolved, and
    // an empty path equals nothing, not even another empty one.
    auto plain = [](const std::string &path) {
        std::string out;
        for (char c : path)
            if (c != '/' || out.empty() || out.back() != '/') out += c;
        return out;
    };
    return !a.empty() && plain(a) == plain(b);
}

} // namespace

// ---- senders ----

ActionSender ActionSender::button(int tag, bool highlighted) {
    ActionSender sender;
    sender.kind = kButton;
    sender.tag = tag;
    sender.highlighted = highlighted;
    return sender;
}

ActionSender ActionSender::slider(int tag, double value, double minValue, double maxValue) {
    ActionSender sender;
    sender.kind = kSlider;
    sender.tag = tag;
    sender.value = value;
    sender.minValue = minValue;
    sender.maxValue = maxValue;
    return sender;
}

ActionSender ActionSender::segment(int selected) {
    ActionSender sender;
    sender.kind = kSegmentedControl;
    sender.selectedSegment = selected;
    return sender;
}

ActionSender ActionSender::of(const CNSButton &button) { return ActionSender::button(button.tag()); }

ActionSender ActionSender::of(const GameAppButton &button) {
    return ActionSender::button(button.tag(), button.isHighlighted());
}

ActionSender ActionSender::of(const CNSSlider &slider) {
    // The slider's widget must be a Gtk::Range, since the cast to a reference throws std::bad_cast
    // for anything else. The limits are read from its adjustment at the time of the call, so the
    // sender is a snapshot.
    auto &range = dynamic_cast<Gtk::Range &>(const_cast<CNSSlider &>(slider).widget());
    return ActionSender::slider(slider.tag(), slider.doubleValue(), range.get_adjustment()->get_lower(),
                                range.get_adjustment()->get_upper());
}

ActionSender ActionSender::of(const CNSSegmentedControl &control) {
    return ActionSender::segment(control.selectedSegment());
}

// ---- life cycle ----

std::string GameAppWindowController::getDocumentsDirPath() { return Platform::DocumentsFolder(); }

std::string GameAppWindowController::getSampleDirPath() { return copyOf(GameAppIF::appGetSampleDirPath()); }

void GameAppWindowController::playButtonSound(const ActionSender &sender) {
    // Senders of another kind, such as sliders and segmented controls, stay silent, so commands
    // can call this without looking at who sent them.
    if (sender.kind == ActionSender::kButton) GameAppIF::appPlayButtonSound();
}

// ---- alerts ----

std::string GameAppWindowController::saveFailureReason(const std::string &path) {
    // Looks at the folder after a save has failed and names the first cause that fits. The order
    // runs from the specific to the general: a missing folder would fail the write test as well,
    // so it is checked first, and the last text is what remains when nothing else fits.
    std::string folder;
    CFileUtil::GetDeletingLastPathComponent(path.c_str(), folder);
    const std::string name = lastComponent(folder);
    struct stat info {};
    if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return ShellText::LocalizedWith(ShellText::Key("The folder %@ does not exist."), name);
    if (access(folder.c_str(), W_OK) != 0)
        return ShellText::LocalizedWith(ShellText::Key("The folder %@ is read-only."), name);
    struct statvfs space {};
    // f_bavail counts the blocks open to ordinary users, so space reserved for root still counts
    // as full. If the query itself fails, the general text is used.
    if (statvfs(folder.c_str(), &space) == 0 && space.f_bavail == 0)
        return ShellText::Localized("The disk is full.");
    return ShellText::Localized("The layout could not be written in full.");
}

Gtk::MessageDialog *GameAppWindowController::showAlert(const std::string &message,
                                                       const std::vector<const char *> &buttons,
                                                       std::function<void(int)> answer, Gtk::Widget *accessory) {
    // Shows a modal alert but does not wait: the call returns at once and the choice arrives later
    // through answer. The message is plain text, not markup, so a file name with "&" or "<"
    // appears as it is. The returned pointer may be used right after the call, for instance to add
    // a secondary text, but must not be kept, because the dialog deletes itself after the
    // response.
    auto *dialog = new Gtk::MessageDialog(_window, message, false, Gtk::MESSAGE_WARNING, Gtk::BUTTONS_NONE, true);
    for (size_t i = 0; i < buttons.size(); ++i)
        dialog->add_button(ShellText::Localized(buttons[i]), kAlertFirstButton + static_cast<int>(i));
    dialog->set_default_response(kAlertFirstButton);
    if (accessory) {
        // A managed widget belongs to its container, so the accessory is deleted with the dialog
        // and the caller must not delete it.
        dialog->get_message_area()->pack_start(*Gtk::manage(accessory), Gtk::PACK_SHRINK);
        accessory->show();
    }
    const int count = static_cast<int>(buttons.size());
    // A weak reference, so an alert left open does not keep the controller alive; once the
    // controller is gone, the answer is dropped.
    std::weak_ptr<void> owner = alive();
    dialog->signal_response().connect([dialog, count, answer, owner](int response) {
        dialog->hide();
        // The dialog goes once its signal has returned.
        ShellScheduler::shared().post([dialog] { delete dialog; });
        // Turns the response back into the button's place in the list: the second of three buttons
        // answers 1. Anything outside the list, such as closing the dialog without a button,
        // answers -1, which callers must treat as a cancel.
        const int index = response - kAlertFirstButton;
        if (owner.lock() && answer) answer(index >= 0 && index < count ? index : -1);
    });
    dialog->present();
    return dialog;
}

void GameAppWindowController::presentWindow() {
    _window.present();
    // Without a window manager nothing keeps a window above the one it is
    // shown for: each is raised again, nearest the main window first.
    std::vector<std::pair<int, Gtk::Window *>> shownFor;
    for (Gtk::Window *window : Gtk::Window::list_toplevels()) {
        if (window == &_window || !window->get_visible()) continue;
        // A window shown directly for the main window has depth 1, a dialog on top of that window
        // depth 2. The limit of 16 ends the walk if the chain of parents should form a loop.
        int depth = 1;
        const Gtk::Window *parent = window->get_transient_for();
        while (parent && parent != &_window && depth < 16) {
            parent = parent->get_transient_for();
            ++depth;
        }
        // Windows whose chain does not lead to the main window are left alone.
        if (parent == &_window) shownFor.emplace_back(depth, window);
    }
    // Lower depths are presented first, so a dialog ends up above the window it belongs to. The
    // stable sort keeps windows of equal depth in the order of the list.
    std::stable_sort(shownFor.begin(), shownFor.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    for (const auto &entry : shownFor) entry.second->present();
}

// ---- documents ----

void GameAppWindowController::doNewFile(const ActionSender &sender) {
    playButtonSound(sender);
    // With an unmodified layout the command runs before this call returns; otherwise it runs after
    // the alert is answered, or not at all.
    checkSaveFileWithMessage([this] { newFile(); });
}

void GameAppWindowController::doOpenFile(const ActionSender &sender) {
    playButtonSound(sender);
    checkSaveFileWithMessage([this] { openDocumentsFileList(); });
}

void GameAppWindowController::doOpenSample(const ActionSender &sender) {
    playButtonSound(sender);
    checkSaveFileWithMessage([this] { openSampleFileList(); });
}

void GameAppWindowController::doSaveFile(const ActionSender &sender) {
    playButtonSound(sender);
    const std::string documents = getDocumentsDirPath();
    // An empty path from the engine ends quietly in saveFile(), with neither a file nor a message.
    saveFile(copyOf(GameAppIF::appGetSaveFilePath(documents.c_str())), true, nullptr);
}

void GameAppWindowController::doClose(const ActionSender &) {
    if (confirmCloseWindow()) quitApp();
}

void GameAppWindowController::doQuit(const ActionSender &) {
    if (confirmCloseWindow()) quitApp();
}

// False keeps the window open. If the layout is modified, the question is on screen by then and
// its answer may still quit the application.
bool GameAppWindowController::windowShouldClose() { return confirmCloseWindow(); }

bool GameAppWindowController::confirmCloseWindow() {
    // True means that the caller may quit now. On false the caller must do nothing more, since the
    // guard below calls quitApp() itself when the answer allows it.
    if (!GameAppIF::appIsDocumentModified()) return true;
    // The guard holds: Cancel keeps window and process, Save quits only
    // once the layout is saved.
    checkSaveFileWithMessage([this] { quitApp(); });
    return false;
}

void GameAppWindowController::quitApp() {
    // An installed handler replaces the normal way out completely; Gio's quit is not called as
    // well.
    if (_quitHandler) {
        _quitHandler();
        return;
    }
    if (Glib::RefPtr<Gio::Application> application = Gio::Application::get_default()) application->quit();
}

void GameAppWindowController::newFile() {
    // The new layout is queued and not yet there when this method returns. Edit mode is asked for
    // right away, while title and columns wait for two steps: the ticket's answer and the first
    // picture.
    const int ticket = GameAppIF::appQueueNewDocument();
    GameAppIF::appSetEditMode(true, true);
    // The title and the edit area come with the picture of the empty layout
    // they name.
    const uint64_t number = ++_layoutsAsked;
    waitForTicket(ticket, GameAppIF::appGetNewDocumentResult, [this, number](int result) {
        // A refusal ends here without an alert and leaves the title and columns as they were.
        if (result <= 0) return;
        waitForLayoutDrawn([this, number] {
            if (!takeLayoutShown(number)) return;
            setWindowTitleCStr(ShellText::Localized("Untitled"));
            updateGameInfoView(2);
            updateViewSize(true);
        });
    });
}

void GameAppWindowController::openSampleFileList() { openFileListWindow(0); }

void GameAppWindowController::openDocumentsFileList() { openFileListWindow(1); }

void GameAppWindowController::openFileListWindow(int segment) {
    _fileListWindowController = Misc::loadObjFromNibNamed<AppFileViewWindowController>(
        "AppFileViewWindowController", "AppFileViewWindowController");
    // Without the window's controller nothing has been changed on screen, and the command ends.
    if (!_fileListWindowController) return;
    Gtk::Window &list = _fileListWindowController->window();
    list.set_transient_for(_window);
    moveCenterWindow(list, &_window);
    _fileListWindowController->setDirectoryBySegment(segment);
    std::weak_ptr<void> owner = alive();
    _fileListWindowController->setDeleteCallback([this, owner](const std::string &path) {
        // The owner is checked before this is used, because the callback may come after the
        // controller is gone.
        if (owner.lock()) forgetDeletedLayout(path);
    });
    // The list stays open beside the window: a layout changed meanwhile is
    // guarded at OK. One the player already chose to discard, and left as
    // it was, is not asked about again.
    const bool discarded = GameAppIF::appIsDocumentModified();
    const uint64_t changes = GameAppIF::appGetDocumentChangeCount();
    _fileListWindowController->setCallback([this, owner, discarded, changes](const std::string &path) {
        if (!owner.lock()) return;
        auto open = [this, path] {
            callbackOpenFile(path);
            validateMenuItems();
        };
        // If the count was 7 when the list opened and is still 7 at OK, the earlier Discard stands
        // and the file opens at once. At 8 the layout has changed since, and the guard asks again.
        // A layout that was unmodified when the list opened takes the guard too, which runs the
        // open directly if nothing has changed.
        if (discarded && GameAppIF::appGetDocumentChangeCount() == changes)
            open();
        else
            checkSaveFileWithMessage(open);
    });
    list.set_keep_above(true);
    _fileListWindowController->window().show();
}

void GameAppWindowController::callbackOpenFile(const std::string &path) { openFile(path); }

void GameAppWindowController::openFile(const std::string &path) {
    // An empty path is ignored without an alert; a path that names no regular file gets one.
    if (path.empty()) return;
    // A folder or a file that is gone is no layout.
    if (!Misc::isExistFile(path.c_str())) {
        alertCouldNotOpen(path);
        return;
    }
    // The play area and the title come with the picture of the layout they
    // show, which is drawn in play mode from its first frame; a layout the
    // engine refuses leaves the window and the mode as they were.
    const int ticket = GameAppIF::appQueueOpenDocument(
        path.c_str(), _gameInfoViewState != 1 ? std::optional<bool>(false) : std::nullopt);
    // The number is taken when the layout is asked for, not when it is answered, so it records the
    // order of the requests. newFile() draws from the same counter.
    const uint64_t number = ++_layoutsAsked;
    waitForTicket(ticket, GameAppIF::appGetOpenDocumentResult, [this, path, number](int result) {
        // A refused layout does not reach takeLayoutShown(), so its number cannot shut out an
        // earlier layout that is still waiting to be drawn.
        if (result > 0) {
            waitForLayoutDrawn([this, path, result, number] {
                if (!takeLayoutShown(number)) return;
                updateGameInfoView(1);
                updateViewSize(true);
                noteOpenedFile(path);
                if (result == kOpenedInPart) alertReadInPart(path);
            });
        } else {
            alertCouldNotOpen(path);
        }
    });
}

void GameAppWindowController::alertCouldNotOpen(const std::string &path) {
    CMisc::Print("openFile failed %s\n", path.c_str());
    showAlert(ShellText::LocalizedWith(ShellText::Key("Could not open file %@"), lastComponent(path)), {ShellText::Key("OK")},
              nullptr);
}

void GameAppWindowController::alertReadInPart(const std::string &path) {
    const int items = GameAppIF::appGetOpenSkippedItemCount();
    CMisc::Print("openFile read in part %s: %d items left out\n", path.c_str(), items);
    // The translated text must keep its single %d, as it is used as the format. A line longer than
    // 255 characters is cut.
    char line[256];
    snprintf(line, sizeof line, ShellText::Localized("Items left out: %d"), items);
    std::string details = std::string(line) + "\n";
    details += ShellText::Localized(
        "The layout shows what could be read. Saving writes it to a new file and leaves this file as it is.");
    Gtk::MessageDialog *alert =
        showAlert(ShellText::LocalizedWith(ShellText::Key("Parts of %@ could not be read."), lastComponent(path)),
                  {ShellText::Key("OK")}, nullptr);
    // The pointer is still valid here: the dialog is deleted in a task posted after its response,
    // and no response has been handled yet.
    alert->set_secondary_text(details, false);
}

void GameAppWindowController::noteStartupDocument(const std::string &path, int ticket, const std::string &unopenable,
                                                  const std::string &fallback) {
    // One alert at most: the layout that was asked for and could not open.
    if (!unopenable.empty()) alertCouldNotOpen(unopenable);
    // With no path there is nothing to wait for, though an unopenable file has been reported
    // above.
    if (path.empty()) return;
    waitForTicket(ticket, GameAppIF::appGetOpenDocumentResult, [this, path, unopenable, fallback](int result) {
        // The title is set as soon as the ticket is answered, without the wait for a picture that
        // openFile() makes.
        if (result > 0) {
            noteOpenedFile(path);
            if (result == kOpenedInPart) alertReadInPart(path);
            return;
        }
        // If an unopenable file was reported above, this second refusal stays silent, but the
        // fallback below still runs.
        if (unopenable.empty()) alertCouldNotOpen(path);
        // A refused layout changes nothing remembered: the fallback takes its
        // place, else the first-start sample, else a new layout.
        openStartupFallback({fallback, copyOf(GameAppIF::appGetDefaultDocumentPath())}, {path});
    });
}

void GameAppWindowController::openStartupFallback(std::vector<std::string> candidates, std::vector<std::string> tried) {
    // Drops empty paths and those already refused from the front. With the candidates "" and
    // "/s/a.tpe" and "/s/a.tpe" already tried, both go and a new layout is made. Each round uses
    // up one candidate, so the chain ends.
    while (!candidates.empty() &&
           (candidates.front().empty() || std::find(tried.begin(), tried.end(), candidates.front()) != tried.end()))
        candidates.erase(candidates.begin());
    if (candidates.empty()) {
        GameAppIF::appNewDocument(true);
        setWindowTitleCStr(ShellText::Localized("Untitled"));
        return;
    }
    const std::string next = candidates.front();
    candidates.erase(candidates.begin());
    // Noted before the open is answered, so that the same path later in the list is skipped if
    // this one is refused.
    tried.push_back(next);
    waitForTicket(GameAppIF::appQueueOpenDocument(next.c_str()), GameAppIF::appGetOpenDocumentResult,
                  [this, next, candidates, tried](int opened) {
                      if (opened > 0) {
                          noteOpenedFile(next);
                          if (opened == kOpenedInPart) alertReadInPart(next);
                      } else
                          openStartupFallback(candidates, tried);
                  });
}

void GameAppWindowController::waitForTicket(int ticket, int (*result)(int), std::function<void(int)> answered) {
    // Ticket 0 means that nothing was queued and is answered with -1 at once. Otherwise 0 from the
    // result function means still pending, and it is asked again every 0.1 s with no limit on the
    // number of tries. A ready answer calls answered before this method returns, so callers must
    // have their state in place first. The scheduled poll is tied to alive().
    const int now = ticket == 0 ? -1 : result(ticket);
    if (now == 0) {
        ShellScheduler::shared().after(
            0.1, [=, this] { waitForTicket(ticket, result, answered); }, alive());
        return;
    }
    if (answered) answered(now);
}

bool GameAppWindowController::takeLayoutShown(uint64_t number) {
    // Two layouts asked for in a row are both drawn by the time the second
    // is: the title and the column are those of the later one, whichever
    // answer comes first.
    if (number < _layoutShown) return false;
    // With layouts 4 and 5 both waiting, 5 may come first and is stored; 4 is then below it and
    // refused. If 4 comes first, both are taken in turn and 5 has the last word.
    _layoutShown = number;
    return true;
}

void GameAppWindowController::waitForDrawn(std::function<bool()> drawn, std::function<void()> work) {
    // Asks before it waits, so the work can run within this very call when the picture is already
    // there. Otherwise it asks again after each poll interval.
    if (drawn()) {
        if (work) work();
        return;
    }
    ShellScheduler::shared().after(
        kLayoutDrawnPollSeconds, [=, this] { waitForDrawn(drawn, work); }, alive());
}

void GameAppWindowController::waitForLayoutDrawn(std::function<void()> work) {
    waitForDrawn(GameAppIF::appIsLayoutDrawn, std::move(work));
}

void GameAppWindowController::noteOpenedFile(const std::string &path) {
    setWindowTitleFilePath(path.c_str());
    GameAppPreferences *preferences = GameAppPreferences::getInstance();
    // The path must be set before the save, because savePreferences() writes what the field holds,
    // and drops it if the file is not there.
    preferences->setDocumentFilePath(path);
    preferences->savePreferences();
    if (Misc::isPathInsideFolder(path, getDocumentsDirPath())) {
        const std::string thumbnail = copyOf(GameAppIF::appGetThumbnailPath(path.c_str(), false));
        // A thumbnail is made on opening only for a layout inside the Documents folder that has
        // none yet; an existing one is left as it is. The capture waits 2 s and is skipped if
        // another layout has been opened by then.
        if (!thumbnail.empty() && !Misc::isExistFile(thumbnail.c_str()))
            ShellScheduler::shared().after(
                2.0,
                [this, path] {
                    // Only while the layout is still the one shown.
                    if (copyOf(GameAppIF::appGetDocumentFilePath()) == path) callbackSaveThumbnail(path);
                },
                alive());
    }
    noteRecentDocument(path);
}

void GameAppWindowController::forgetDeletedLayout(const std::string &path) {
    GameAppPreferences *preferences = GameAppPreferences::getInstance();
    // Compared with isSamePath(), since the list may spell the path with other slashes than the
    // preferences do. Another remembered layout is left alone.
    if (isSamePath(preferences->documentFilePath(), path)) {
        preferences->setDocumentFilePath(std::string());
        preferences->savePreferences();
    }
    forgetRecentDocument(path);
    const std::string open = copyOf(GameAppIF::appGetDocumentFilePath());
    // The engine gets its own spelling of the path, not the one from the list. The title changes
    // only when the engine agrees to forget the file; the layout itself is not closed here.
    if (isSamePath(open, path) && GameAppIF::appForgetDocumentFile(open.c_str())) {
        setWindowTitleCStr(ShellText::Localized("Untitled"));
        validateMenuItems();
    }
}

void GameAppWindowController::saveFile(const std::string &path, bool showMessage, std::function<void()> followUp) {
    // Nothing is saved without a path, and the follow-up is dropped too, so a pending quit or open
    // does not go ahead.
    if (path.empty()) return;
    // The Documents folder is made on the first save into it.
    const std::string documents = getDocumentsDirPath();
    std::string parent;
    CFileUtil::GetDeletingLastPathComponent(path.c_str(), parent);
    // Only the Documents folder itself is created. Any other missing folder makes the save fail,
    // and saveFailureReason() then names it.
    if (!documents.empty() && parent == documents) CFileUtil::MakeDirectories(documents.c_str());
    // Taken before the save is queued, as the start of the 2 s that must pass before a follow-up
    // runs.
    const double requestTime = Platform::MediaTime();
    const int ticket = GameAppIF::appQueueSaveDocument(path.c_str());
    // A success updates title, preferences, recent documents and thumbnail
    // and runs the follow-up once the thumbnail is written; a failure says
    // so and drops the follow-up, the layout staying modified.
    auto saved = [=, this](int result) {
        // Negative means failed. A pending 0 does not arrive here, because waitForTicket() keeps
        // polling on it.
        if (result < 0) {
            CMisc::Print("saveFile failed %s\n", path.c_str());
            Gtk::MessageDialog *alert =
                showAlert(ShellText::LocalizedWith(ShellText::Key("Could not save file %@"), lastComponent(path)),
                          {ShellText::Key("OK")}, nullptr);
            alert->set_secondary_text(saveFailureReason(path), false);
            return;
        }
        if (!followUp) {
            callbackSaveFile(path, showMessage);
            return;
        }
        callbackSaveFile(path, showMessage, [=, this] {
            // The follow-up runs no sooner than 2 s after the request. Requested at 10.0 with the
            // thumbnail done at 11.2, it waits another 0.8 s; done at 13.0, the difference is
            // negative and becomes 0.
            const double now = Platform::MediaTime();
            ShellScheduler::shared().after(std::max(0.0, requestTime + 2.0 - now), followUp, alive());
        });
    };
    // Ticket 0 means that the save was not queued, so the failure is told at once instead of after
    // the first poll.
    if (ticket == 0) {
        saved(-1);
        return;
    }
    ShellScheduler::shared().after(
        0.1, [=, this] { waitForTicket(ticket, GameAppIF::appGetSaveDocumentResult, saved); }, alive());
}

void GameAppWindowController::callbackSaveFile(const std::string &path, bool showMessage,
                                               std::function<void()> afterThumbnail) {
    // Without the file nothing is noted or announced, but the follow-up still runs: it may be the
    // quit or open that the player is waiting for.
    if (path.empty() || !Misc::isExistFile(path.c_str())) {
        if (afterThumbnail) afterThumbnail();
        return;
    }
    GameAppPreferences *preferences = GameAppPreferences::getInstance();
    preferences->setDocumentFilePath(path);
    preferences->savePreferences();
    noteRecentDocument(path);
    setWindowTitleFilePath(path.c_str());
    ShellScheduler::shared().after(
        0.1,
        [this, path, afterThumbnail] {
            // The ticket is awaited only when there is follow-up work. The current frame count
            // goes along as the starting point for noticing that the engine has stopped drawing.
            const int ticket = callbackSaveThumbnail(path);
            if (afterThumbnail) waitForThumbnail(ticket, GameAppIF::appGetFrameCount(), 0, afterThumbnail);
        },
        alive());
    // The size is brought up to date without forcing it: a forced update puts
    // the camera back to its start, and a save leaves the view as it was.
    if (showMessage) messageSaveFile(path, [this] { updateViewSize(false); });
}

// Waits for the thumbnail's capture to be answered; when the engine draws
// no frame at all for 5 s the capture cannot come, and the work runs.
void GameAppWindowController::waitForThumbnail(int ticket, uint64_t frames, int idlePolls,
                                               std::function<void()> work) {
    const uint64_t drawn = GameAppIF::appGetFrameCount();
    // Counts polls in a row without a new frame, and any new frame sets it back to 0: after 49
    // idle polls one frame starts the count again. At 50 polls of 0.1 s the wait is given up. A
    // slow engine that still draws is therefore waited for without a limit.
    idlePolls = drawn == frames ? idlePolls + 1 : 0;
    // Ticket 0 and any answer other than 0, good or bad, end the wait as well. The work is called
    // without a test, so it must not be empty.
    if (ticket != 0 && GameAppIF::appGetScreenImageResult(ticket) == 0 && idlePolls < 50) {
        ShellScheduler::shared().after(
            0.1, [=, this] { waitForThumbnail(ticket, drawn, idlePolls, work); }, alive());
        return;
    }
    work();
}

void GameAppWindowController::messageSaveFile(const std::string &path, std::function<void()> completion) {
    if (path.empty()) return;
    // A message in the window that goes by itself: saving often must not
    // mean answering an alert each time.
    showInfoMessage(ShellText::LocalizedWith(ShellText::Key("Saved file %@"), lastComponent(path)));
    // Runs right after the message is put up and does not wait for it to go.
    if (completion) completion();
}

void GameAppWindowController::checkSaveFileWithMessage(std::function<void()> command) {
    // Every command that would replace or lose the layout passes through here. If nothing was
    // modified, the command runs before this call returns.
    if (!GameAppIF::appIsDocumentModified()) {
        if (command) command();
        return;
    }
    showAlert(ShellText::Localized("This Layout has modified.\nDo you want to save this layout?"),
              {ShellText::Key("Save"), ShellText::Key("Discard"), ShellText::Key("Cancel")},
              [this, command](int button) {
                  // Save hands the command on as the follow-up, so it runs only after the file is
                  // written and is dropped if the save fails. Discard runs it at once and leaves
                  // the layout marked as modified, which openFileListWindow() relies on. Cancel
                  // (2) and a closed alert (-1) do nothing.
                  if (button == 0) {
                      const std::string documents = getDocumentsDirPath();
                      saveFile(copyOf(GameAppIF::appGetSaveFilePath(documents.c_str())), false, command);
                  } else if (button == 1) {
                      if (command) command();
                  }
              });
}

int GameAppWindowController::callbackSaveThumbnail(const std::string &path) {
    // Returns the ticket that waitForThumbnail() polls; callers without follow-up work ignore it.
    return GameAppIF::appQueueSaveThumbnail(path.c_str(), true, 1.0);
}

std::string GameAppWindowController::getSaveAsFileName() {
    // Builds a free name from the open file's: "Station_012.tpe" becomes "Station", and then "Copy
    // of Station_000.tpe" in English. The numbered names carry the extension, while the plain
    // "Untitled" does not, so callers must handle both.
    const std::string untitled = ShellText::Localized("Untitled");
    const std::string current = copyOf(GameAppIF::appGetDocumentFilePath());
    std::string base;
    if (!current.empty()) CFileUtil::GetLastPathComponentWithoutExtension(current.c_str(), base);
    if (base.empty()) return untitled;
    // Trailing digits go, with a "_" before them; digits alone stay.
    size_t end = base.size();
    while (end > 0 && std::isdigit(static_cast<unsigned char>(base[end - 1]))) --end;
    // "Yard_07" is cut to "Yard" and "Yard7" to "Yard". For "2024" the scan reaches 0 and the name
    // is kept, as nothing would be left of it.
    if (end > 0 && end < base.size()) {
        base.resize(end);
        if (base.back() == '_') base.pop_back();
    }
    // The prefix in the user's language; a name copied under the English one
    // loses that too.
    const std::string english = "Copy of ";
    const std::string copyPrefix = ShellText::Localized("Copy of ");
    // Takes off stacked prefixes, so "Copy of Copy of Yard" becomes "Yard" and copies of copies do
    // not grow longer. The limit also ends the loop if a translation were empty, since an empty
    // prefix matches every name.
    for (int i = 0; i < 1000; ++i) {
        if (base.compare(0, copyPrefix.size(), copyPrefix) == 0)
            base.erase(0, copyPrefix.size());
        else if (base.compare(0, english.size(), english) == 0)
            base.erase(0, english.size());
        else
            break;
    }
    const std::string documents = getDocumentsDirPath();
    // Takes the first number from 000 to 999 whose file does not exist in the Documents folder.
    // When all are in use the plain "Untitled" is returned.
    for (int i = 0; i < 1000; ++i) {
        char candidate[1024];
        snprintf(candidate, sizeof candidate, "%s%s_%03d", copyPrefix.c_str(), base.c_str(), i);
        std::string path;
        CFileUtil::MakeFilePath(documents.c_str(), nullptr, candidate, "tpe", path);
        if (!Misc::isExistFile(path.c_str())) return std::string(candidate) + ".tpe";
    }
    return untitled;
}

std::string GameAppWindowController::saveAsFilePath(const std::string &typedName) {
    // Only the last component of what was typed, without its extension.
    std::string name = lastComponent(typedName);
    // "plans/yard.tpe" was cut to "yard.tpe" above and becomes "yard" here. A dot in first place
    // is not taken for an extension, so ".yard" stays whole.
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    // Typing ".." arrives here as ".", because its last dot was cut as an extension. Such names
    // would point at a folder, so a generated name takes their place.
    if (name.empty() || name == "." || name == "..") {
        name = getSaveAsFileName();
        // The generated name may or may not carry the extension already, so it is added only where
        // it is missing. The size is tested first because the comparison would throw for a start
        // beyond the end.
        if (name.size() < 4 || name.compare(name.size() - 4, 4, ".tpe") != 0) name += ".tpe";
    } else {
        name += ".tpe";
    }
    return getDocumentsDirPath() + "/" + name;
}

void GameAppWindowController::doSaveAsFile(const ActionSender &) {
    // Handed to showAlert() as the accessory, which makes the dialog its owner. The answer may
    // still read it, since the dialog is deleted in a later task.
    auto *field = new Gtk::Entry();
    field->set_size_request(320, 24);
    field->set_text(getSaveAsFileName());
    // Return in the field presses the alert's default button, which is its first: Save.
    field->set_activates_default(true);
    showAlert(
        ShellText::Localized("Save as new file name."), {ShellText::Key("Save"), ShellText::Key("Cancel")},
        [this, field](int button) {
            // Cancel (1) and a closed alert (-1) both end here.
            if (button != 0) return;
            const std::string path = saveAsFilePath(field->get_text());
            if (!Misc::isExistFile(path.c_str())) {
                saveFile(path, true, nullptr);
                return;
            }
            // A second alert asks before an existing file is replaced. It captures the finished
            // path and not the field, which is gone with the first dialog by the time this one is
            // answered.
            showAlert(ShellText::Localized("Do you want to overwrite and save the file?"),
                      {ShellText::Key("Save"), ShellText::Key("Cancel")}, [this, path](int again) {
                          if (again == 0) saveFile(path, true, nullptr);
                      });
        },
        field);
}

void GameAppWindowController::setWindowTitleFilePath(const char *path) {
    if (!path) return;
    _window.set_title(lastComponent(path));
}

void GameAppWindowController::setWindowTitleCStr(const char *title) {
    if (!title) return;
    _window.set_title(title);
}

void GameAppWindowController::windowDidBecomeMain() {
    const std::string path = copyOf(GameAppIF::appGetDocumentFilePath());
    // A layout without a file leaves the title as it is, so "Untitled" stays.
    if (!path.empty()) setWindowTitleFilePath(path.c_str());
    updateControl();
}

// ---- item files ----

void GameAppWindowController::doExportItem(const ActionSender &) {
    std::weak_ptr<void> owner = alive();
    const std::string documents = getDocumentsDirPath();
    CNSOpenSavePanel::doSavePanel(&_window, documents.c_str(), "Title", "itemFile.itm",
                                  [this, owner](const std::string &path) {
                                      // An empty path does nothing, and the owner is checked
                                      // before this is used, as the panel can outlast the
                                      // controller.
                                      if (owner.lock() && !path.empty()) callbackExportItem(path);
                                  });
}

void GameAppWindowController::callbackExportItem(const std::string &path) {
    CMisc::Trace("doExportItem callback filePath=%s\n", path.c_str());
    std::string bytes;
    // The bytes are fetched before the file is touched, so if the engine has no item to export, an
    // existing file keeps its content.
    if (!GameAppIF::appExportSelectedItem(bytes)) return;
    if (CFileUtil::WriteFile(path.c_str(), bytes.data(), static_cast<long>(bytes.size())) !=
        static_cast<long>(bytes.size()))
        CMisc::Print("doExportItem writeData Error\n");
}

void GameAppWindowController::doImportItem(const ActionSender &) {
    std::weak_ptr<void> owner = alive();
    const std::string documents = getDocumentsDirPath();
    CNSOpenSavePanel::doOpenPanel(&_window, documents.c_str(), "Title", {"itm"},
                                  [this, owner](const std::string &path) {
                                      if (owner.lock() && !path.empty()) callbackImportItem(path);
                                  });
}

void GameAppWindowController::callbackImportItem(const std::string &path) {
    CMisc::Trace("doImportItem callback %s\n", path.c_str());
    CFileUtil::FileInfo info;
    // A path that cannot be examined and a folder are both refused before anything is read.
    if (!CFileUtil::GetFileInfo(path.c_str(), info) || info._is_directory) {
        alertCouldNotImport(path);
        return;
    }
    // Nothing larger than an item can be is read at all.
    if (info._size > GameAppDocument::kMaxItemSize) {
        CMisc::Print("doImportItem file too large\n");
        alertCouldNotImport(path);
        return;
    }
    std::string bytes;
    const long read = CFileUtil::ReadFileToString(path.c_str(), bytes);
    // An empty file and a failed read are refused alike, so the engine is not handed zero bytes.
    if (read <= 0 || read != static_cast<long>(bytes.size())) {
        alertCouldNotImport(path);
        return;
    }
    // The item is made on the drawing thread; a file that holds none is told
    // when its answer comes.
    waitForTicket(GameAppIF::appQueueImportItem(bytes), GameAppIF::appGetImportItemResult, [this, path](int result) {
        // A ticket of 0 is turned into -1 by waitForTicket(), so an import that could not be
        // queued is told here too. A success needs no message.
        if (result < 0) alertCouldNotImport(path);
    });
}

void GameAppWindowController::alertCouldNotImport(const std::string &path) {
    CMisc::Print("doImportItem failed %s\n", path.c_str());
    showAlert(ShellText::LocalizedWith(ShellText::Key("Could not import item %@"), lastComponent(path)),
              {ShellText::Key("OK")}, nullptr);
}

// ---- thumbnails, screenshots, about and help ----

void GameAppWindowController::doSaveThumbnail(const ActionSender &) {
    std::weak_ptr<void> owner = alive();
    const std::string documents = getDocumentsDirPath();
    CNSOpenSavePanel::doSavePanel(&_window, documents.c_str(), "Save Thumbnail", "thumbnail.jpg",
                                  [owner](const std::string &path) {
                                      // The lambda does not use this, yet it still drops the
                                      // capture when the controller is gone.
                                      if (owner.lock() && !path.empty())
                                          GameAppIF::appSaveScreenImage(256, 256, path.c_str(), 1.0);
                                  });
}

void GameAppWindowController::doScreenshot(const ActionSender &sender) {
    // The screenshot's save panel is not offered: the command ends here.
    playButtonSound(sender);
}

void GameAppWindowController::callbackScreenShot(const std::string &path) {
    if (path.empty()) return;
    GameAppIF::appSaveScreenImage(256, 256, path.c_str(), 1.0);
}

void GameAppWindowController::openFilePanel(int segment) {
    std::string folder;
    // 0 starts in the sample folder and 1 in the Documents folder, the same numbers that
    // openFileListWindow() is given. Any other value passes an empty folder to the panel.
    if (segment == 0) folder = getSampleDirPath();
    if (segment == 1) folder = getDocumentsDirPath();
    std::weak_ptr<void> owner = alive();
    CNSOpenSavePanel::doOpenPanel(&_window, folder.c_str(), ShellText::Localized("Open"), {"tpe"},
                                  [this, owner](const std::string &path) {
                                      if (!owner.lock() || path.empty()) return;
                                      CMisc::Trace("result=%s\n", path.c_str());
                                      // The open runs as a scheduled task, after the panel's
                                      // callback has returned, and is tied to alive().
                                      ShellScheduler::shared().after(
                                          0.0, [this, path] { callbackOpenFile(path); }, alive());
                                  });
}

namespace {

// The print settings every print shares: a print that was applied leaves
// its settings for the next.
Glib::RefPtr<Gtk::PrintSettings> &sharedPrintSettings() {
    // Created on the first print and returned by reference, so that the done handler can put new
    // settings in its place.
    static Glib::RefPtr<Gtk::PrintSettings> settings = Gtk::PrintSettings::create();
    return settings;
}

} // namespace

void GameAppWindowController::callbackPrintImage(const char *path) {
    if (path == nullptr) return;
    if (!Misc::isExistFile(path)) {
        CMisc::Print("callbackPrintImage file not found Error\n");
        return;
    }
    const std::string file = path;
    // Decides who cleans up: an image in the temporary folder is removed by finish(), one anywhere
    // else belongs to someone else and stays.
    const bool temporary = Misc::isPathInsideFolder(file, Platform::TemporaryFolder());
    auto finish = [file, temporary] {
        if (temporary) CFileUtil::RemoveFile(file.c_str());
    };
    Glib::RefPtr<Gdk::Pixbuf> image;
    try {
        image = Gdk::Pixbuf::create_from_file(file);
    } catch (const Glib::Error &) {
        image.reset();
    }
    if (!image) {
        CMisc::Print("callbackPrintImage image not readable Error\n");
        finish();
        return;
    }
    // The print runs beside the window; the operation keeps itself until
    // it has ended.
    auto holder = std::make_shared<Glib::RefPtr<Gtk::PrintOperation>>(Gtk::PrintOperation::create());
    Glib::RefPtr<Gtk::PrintOperation> operation = *holder;
    operation->set_print_settings(sharedPrintSettings());
    operation->set_n_pages(1);
    // With this run() may return while the print is still going on, so the final result is taken
    // from the done signal.
    operation->set_allow_async(true);
    operation->set_job_name(lastComponent(file));
    // The image is captured as a counted reference and is already in memory, so drawing does not
    // need the file any more.
    operation->signal_draw_page().connect([image](const Glib::RefPtr<Gtk::PrintContext> &context, int) {
        // The image at its own size from the page's top left corner.
        Cairo::RefPtr<Cairo::Context> cairo = context->get_cairo_context();
        Gdk::Cairo::set_source_pixbuf(cairo, image, 0.0, 0.0);
        cairo->paint();
    });
    operation->signal_done().connect([holder, finish](Gtk::PrintOperationResult result) {
        // A cancelled or failed print leaves the shared settings as they were.
        if (result == Gtk::PRINT_OPERATION_RESULT_APPLY && *holder)
            sharedPrintSettings() = (*holder)->get_print_settings();
        finish();
        // Releasing the operation inside its own signal could destroy it while it is still
        // emitting. The idle call lets go of it after the handler has returned and so breaks the
        // circle.
        Glib::signal_idle().connect_once([holder] { holder->reset(); });
    });
    try {
        const Gtk::PrintOperationResult result = operation->run(Gtk::PRINT_OPERATION_ACTION_PRINT_DIALOG, _window);
        if (result == Gtk::PRINT_OPERATION_RESULT_ERROR) CMisc::Print("callbackPrintImage print Error\n");
    } catch (const Glib::Error &) {
        CMisc::Print("callbackPrintImage print Error\n");
    }
}

GameAppWindowController::AboutContent GameAppWindowController::aboutContent() {
    AboutContent content;
    content.title = ShellText::Localized("About Tinplate");
    content.programName = "Tinplate";
    content.version = TINPLATE_VERSION;
    content.comments = ShellText::Localized("Lay toy track, place buildings and run trains in 3D");
    content.copyright = ShellText::Localized("Copyright © 2026 the Tinplate developers");
    // The installed icon, else the one of the source tree when run from the build.
    Glib::RefPtr<Gtk::IconTheme> theme = Gtk::IconTheme::get_default();
    if (theme && theme->has_icon("tinplate")) {
        content.logoIconName = "tinplate";
    } else {
        const std::string file = std::string(TINPLATE_BUILD_ICON_DIR) + "/128x128/tinplate.png";
        // If neither an icon nor this file is found, both logo fields stay empty and doAbout()
        // sets no logo.
        if (Misc::isExistFile(file.c_str())) content.logoFile = file;
    }
    return content;
}

void GameAppWindowController::doAbout(const ActionSender &) {
    auto *about = new Gtk::AboutDialog();
    const AboutContent content = aboutContent();
    about->set_title(content.title);
    about->set_program_name(content.programName);
    about->set_version(content.version);
    about->set_comments(content.comments);
    about->set_copyright(content.copyright);
    if (!content.logoIconName.empty()) {
        about->set_logo_icon_name(content.logoIconName);
    } else if (!content.logoFile.empty()) {
        // An image that cannot be read costs the dialog its logo and nothing else.
        try {
            about->set_logo(Gdk::Pixbuf::create_from_file(content.logoFile));
        } catch (const Glib::Error &) {
        }
    }
    about->set_transient_for(_window);
    about->set_modal(false);
    about->signal_response().connect([about](int) {
        about->hide();
        // The delete is posted because the dialog is still emitting its response signal at this
        // point, as in showAlert().
        ShellScheduler::shared().post([about] { delete about; });
    });
    about->show();
}

void GameAppWindowController::doHelp(const ActionSender &sender) {
    playButtonSound(sender);
    // The help window is built on the first call and kept, so later calls only raise and centre it
    // again.
    if (!_help) {
        _help = std::make_unique<HelpViewWindowController>();
        _help->setQuitHandler([this] {
            // A question about the layout comes on the main window: it must
            // not open under the help window, which stays above it otherwise.
            _help->window().set_keep_above(false);
            _window.present();
            perform(&GameAppWindowController::doQuit, ActionSender::menuItem());
        });
        _help->windowDidLoad();
    }
    // Set on each call and not just at creation, because the quit handler above turns it off and
    // the quit may have been cancelled.
    _help->window().set_keep_above(true);
    moveCenterWindow(_help->window(), &_window);
    _help->window().present();
}

void GameAppWindowController::moveCenterWindow(Gtk::Window &window, Gtk::Window *parent) {
    int px = 0, py = 0, pw = 0, ph = 0;
    if (parent) {
        parent->get_position(px, py);
        parent->get_size(pw, ph);
    }
    int w = 0, h = 0;
    window.get_size(w, h);
    // Puts the middle of the window on the middle of its parent. A parent at (100, 50) of 800 by
    // 600 and a window of 400 by 300 give x = 100 + 400 - 200 = 300 and y = 50 + 300 - 150 = 200.
    window.move(px + pw / 2 - w / 2, py + ph / 2 - h / 2);
}
