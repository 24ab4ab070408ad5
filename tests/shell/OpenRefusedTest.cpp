// A layout the engine refuses never takes over: whichever way a damaged file
// is opened, the player is told, and the layout shown, the title, the
// remembered document, the recent documents, every thumbnail and the side
// column with the engine's mode stay as they were. The file list guards a
// layout changed while it stood open, and the quit prompt's Save ends the
// program only once the thumbnail is written.
#include "shell/ControllerTestFixture.h"

#include "shell/AppFileViewWindowController.h"
#include "shell/CNSButton.h"
#include "shell/CNSSegmentedControl.h"
#include "shell/DocumentTestSupport.h"
#include "shell/GameAppDelegate.h"
#include "shell/Misc.h"

#include "game/facade/GameAppIF.h"
#include "game/render/GameAppBPRenderer.h"

#include <functional>
#include <map>
#include <random>

using documenttest::jpegSize;
using documenttest::kGuardText;
using documenttest::readAll;
using documenttest::recentUris;

namespace {

// What a player sees of the document side, and the thumbnails on disk.
struct DocumentView {
    // The title bar, the path kept in the preferences and the path the engine holds are recorded
    // apart, because a refused open could change one without the others.
    std::string title, remembered, document;
    bool modified = false;
    int area = 0; // the side column: 1 play, 2 edit
    bool editMode = false; // the engine's
    size_t tracks = 0;
    std::set<std::string> recent;
    std::map<std::string, std::string> thumbnails; // in Documents: name -> bytes
};

// The layouts of the list, as the player sees them in it.
int rowOf(AppFileViewWindowController &list, const std::string &path) {
    // Gives the place of a path in the list, which is also the row to select, or -1 when the list
    // does not offer it.
    const std::vector<std::string> &paths = list.filePathList();
    for (size_t i = 0; i < paths.size(); ++i)
        if (paths[i] == path) return static_cast<int>(i);
    return -1;
}

} // namespace

class ShellOpenRefused : public ControllerTest {
protected:
    void SetUp() override {
        ControllerTest::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone, so without this
        // check the rest would run on a half-made fixture.
        if (HasFatalFailure()) return;
        // The start-up step is over: files handed over now open in the window.
        GameAppDelegate::takeLaunchFile();
        // The player's layout: one straight, saved, opened, with its thumbnail.
        editArea();
        ASSERT_TRUE(GameAppIF::appAddTrackItem(0));
        advance(0.2);
        _good = _documents + "/good.tpe";
        ASSERT_TRUE(GameAppIF::appSaveDocument(_good.c_str(), false));
        // The engine has already saved the file; opening it through the controller is what brings
        // the title and the thumbnail along.
        _controller->openFile(_good);
        // The thumbnail is written some time after the open. The wait ends as soon as the file
        // exists, and after five seconds at most.
        advance(5.0, [&] { return Misc::isExistFile(thumbnailOf(_good).c_str()); });
        ASSERT_EQ(std::make_pair(256, 256), jpegSize(thumbnailOf(_good)));
        ASSERT_EQ("good.tpe", _window->get_title());
    }

    // Takes the whole state in one go, so that two of these, from before and after an open, can be
    // compared field by field. It changes nothing itself.
    DocumentView look() {
        DocumentView view;
        view.title = _window->get_title();
        view.remembered = GameAppPreferences::getInstance()->documentFilePath();
        const char *path = GameAppIF::appGetDocumentFilePath();
        view.document = path ? path : "";
        view.modified = GameAppIF::appIsDocumentModified();
        view.area = _controller->gameInfoViewState();
        view.editMode = GameAppIF::getRenderer()->isEditMode();
        view.tracks = documenttest::trackCount();
        view.recent = recentUris();
        const std::string folder = _documents + "/thumbnail";
        std::vector<std::string> names;
        CFileUtil::GetDirectoryList(folder.c_str(), names);
        // The bytes are kept along with the names, so a thumbnail rewritten under the same name is
        // noticed too. The entries for the folder itself and its parent have no bytes to read.
        for (const std::string &name : names)
            if (name != "." && name != "..") view.thumbnails[name] = readAll(folder + "/" + name);
        return view;
    }

    // One frame drawn now, as RGBA rows from the bottom, without the top
    // band where the frame-rate overlay counts.
    std::vector<uint8_t> picture() {
        // A fresh frame is drawn first, so the pixels show the present layout and not an earlier
        // frame. Rows count from the bottom, so stopping 32 short leaves out the top: a view 400
        // high is read from row 0 to 367.
        frameAfter(kStep, true);
        std::vector<uint8_t> rgba;
        for (int y = 0; y < _viewHeight - 32; ++y)
            for (int x = 0; x < _viewWidth; ++x) {
                const std::vector<uint8_t> p = _target->pixel(x, y);
                rgba.insert(rgba.end(), p.begin(), p.end());
            }
        return rgba;
    }

    // The path of the intact layout. Its bytes are also the source for the truncated and the
    // vanishing file.
    std::string _good;
};

// Runs four kinds of damage through four ways of opening, sixteen opens in all, against the same
// good layout. Nothing reloads that layout in between, so a refused open that did take over would
// also upset the cases after it.
TEST_F(ShellOpenRefused, DamagedFilesEveryWayKeepTheLayout) {
    const std::string good = readAll(_good);
    struct Damage {
        const char *name;
        const char *file;
        std::function<void(const std::string &)> make;
        // Marks a file that is whole when the player picks it and is deleted straight after,
        // before the clock moves on.
        bool vanishes;
    };
    const Damage damages[] = {
        {"truncated", "truncated.tpe",
         [&](const std::string &path) { CFileUtil::WriteFile(path.c_str(), good.data(), (long)good.size() / 2); },
         false},
        {"random bytes", "random.tpe",
         [](const std::string &path) {
             // The fixed seed gives the same 4096 bytes in each run, so a failure can be repeated.
             std::minstd_rand random(53);
             std::string bytes(4096, '\0');
             for (char &c : bytes) c = static_cast<char>(random() & 0xff);
             CFileUtil::WriteFile(path.c_str(), bytes.data(), (long)bytes.size());
         },
         false},
        {"a folder named x.tpe", "x.tpe", [](const std::string &path) { CFileUtil::MakeDirectories(path.c_str()); },
         false},
        {"gone before the open runs", "vanishing.tpe",
         [&](const std::string &path) { CFileUtil::WriteFile(path.c_str(), good.data(), (long)good.size()); }, true},
    };
    GameAppDelegate delegate;
    struct Way {
        const char *name;
        bool modified; // the layout is modified before (the list ways would ask first)
        int area;      // the side column the player opens from
        // Hands the file over as the player does; false when it is not offered.
        std::function<bool(const std::string &)> open;
    };
    // The list offers layout files only: a folder is not in it.
    auto chooseInList = [&](const std::string &path) {
        // Picks a file in the open list and presses OK. A file without a row makes it cancel the
        // list instead, so that no list stands open for the next case, and return false.
        AppFileViewWindowController *list = _controller->fileListWindow();
        const int row = list ? rowOf(*list, path) : -1;
        if (row < 0) {
            if (list) list->doCancel();
            return false;
        }
        list->selectRow(row);
        list->okButton().performClick();
        ShellTestSupport::PumpPending();
        return true;
    };
    const Way ways[] = {
        {"Open, building", false, 2,
         [&](const std::string &path) {
             _controller->perform("doOpenFile", ActionSender::button(0));
             return chooseInList(path);
         }},
        {"Samples list, Documents segment", false, 1,
         [&](const std::string &path) {
             _controller->perform("doOpenSample", ActionSender::button(0));
             AppFileViewWindowController *list = _controller->fileListWindow();
             if (!list) return false;
             // Segment 1 is chosen before changeSegment is called, so that the list shows the
             // Documents files by the time the row is looked up.
             list->segmentButton().setSelectedSegment(1);
             list->changeSegment();
             return chooseInList(path);
         }},
        {"recent files", true, 1,
         [&](const std::string &path) {
             // The desktop hands the recent item's file to the running program.
             const Glib::RefPtr<Gtk::RecentInfo> item =
                 Gtk::RecentManager::get_default()->lookup_item(Glib::filename_to_uri(path));
             // False counts as "not offered", which the loop below accepts for the folder alone. A
             // file that dropped out of the recent list would therefore fail the test.
             if (!item) return false;
             delegate.applicationOpenFiles({Glib::filename_from_uri(item->get_uri())});
             return true;
         }},
        {"command line", true, 1,
         [&](const std::string &path) {
             delegate.applicationOpenFiles({path});
             return true;
         }},
    };
    for (const Way &way : ways) {
        SCOPED_TRACE(way.name);
        // Puts the side column where this way starts from. It is set once for the four kinds of
        // damage, so it has to survive each refusal.
        _controller->updateGameInfoView(way.area);
        advance(0.3);
        for (const Damage &damage : damages) {
            const std::string path = _documents + "/" + damage.file;
            // The files are made anew for each way, because the end of the loop deletes them.
            damage.make(path);
            if (std::string(way.name) == "recent files") {
                // It opened well once.
                Gtk::RecentManager::get_default()->add_item(Glib::filename_to_uri(path));
                // The recent list is updated while the main loop runs. Without the wait, the entry
                // could turn up between the two looks and seem to be the open's doing.
                ShellTestSupport::PumpUntil([&] { return documenttest::isRecent(path); });
            }
        }
        // Taken once for the whole way and compared after the long wait at its end, since a
        // thumbnail may be written well after its open.
        const std::map<std::string, std::string> thumbnails = look().thumbnails;
        for (const Damage &damage : damages) {
            SCOPED_TRACE(damage.name);
            const std::string path = _documents + "/" + damage.file;
            // Set before the first look, so that the flag is part of what must stay. The ways
            // through a list start unmodified; a question about saving would otherwise come first.
            document()->setModified(way.modified);
            const DocumentView before = look();
            const std::vector<uint8_t> drawn = picture();

            if (way.open(path)) {
                // The path has been handed over by now, so the open has to cope with a file that
                // is no longer there.
                if (damage.vanishes) CFileUtil::RemoveFile(path.c_str());
                advance(1.0, [] { return alert() != nullptr; });
                EXPECT_EQ(std::string("Could not open file ") + damage.file, alertText());
                // Closes the alert, so that the check for a second one below starts with none
                // showing.
                answer(0);
            } else {
                // Being turned away is right for the folder only; a damaged file has to be offered
                // and then refused with an alert.
                EXPECT_TRUE(Misc::isExistDir(path.c_str())) << "offered unless a folder";
            }
            advance(0.3);
            EXPECT_EQ(nullptr, alert()) << "one alert";

            const DocumentView after = look();
            EXPECT_EQ(before.title, after.title);
            EXPECT_EQ(before.remembered, after.remembered);
            EXPECT_EQ(before.document, after.document);
            EXPECT_EQ(before.modified, after.modified);
            EXPECT_EQ(before.area, after.area) << "the side column stays";
            // Compared with the way's own column and not with the earlier look, which also proves
            // that column and engine agree: 2 means editing, 1 playing.
            EXPECT_EQ(way.area == 2, after.editMode) << "the engine stays in the mode of the column";
            EXPECT_EQ(before.tracks, after.tracks);
            EXPECT_EQ(before.recent, after.recent);
            // Compared inside EXPECT_TRUE, so a failure prints the message and not the pixels of
            // two frames.
            EXPECT_TRUE(drawn == picture()) << "the old layout is still drawn";
        }
        // Long enough for a thumbnail any of these opens would have made.
        advance(3.5);
        const std::map<std::string, std::string> later = look().thumbnails;
        // The sizes are checked on their own because a failure then prints the counts, while the
        // comparison of the contents below gives just its message.
        EXPECT_EQ(thumbnails.size(), later.size());
        EXPECT_TRUE(thumbnails == later) << "every thumbnail as it was";
        for (const Damage &damage : damages) {
            const std::string path = _documents + "/" + damage.file;
            if (Misc::isExistDir(path.c_str()))
                CFileUtil::RemoveFolder(path.c_str());
            else
                CFileUtil::RemoveFile(path.c_str());
            // GTK reports an error for an entry that is not in the list, so membership is tested
            // first. Just one of the ways adds the files itself.
            if (documenttest::isRecent(path))
                Gtk::RecentManager::get_default()->remove_item(Glib::filename_to_uri(path));
        }
    }
}

class FileListSaveGuard : public ControllerTest {};

// Goes through the list with and without changes made behind it. Changes discarded when the list
// opened must not be asked about again at OK, but newer ones must.
TEST_F(FileListSaveGuard, OkAsksWhenTheLayoutChangedWhileTheListStoodOpen) {
    const std::string chosen = _documents + "/chosen.tpe";
    ASSERT_TRUE(GameAppIF::appSaveDocument(chosen.c_str(), false));
    struct Case {
        const char *name;
        bool discardedAtOpen; // modified when Open was chosen, and Discard answered
        bool changedWhileOpen;
        int answerAtOk; // -1: no question at OK
        // Whether the chosen layout is expected to take over. Otherwise the title and path from
        // before must remain.
        bool opens;
    };
    const Case cases[] = {
        {"changed while open, Cancel", false, true, 2, false},
        {"changed while open, Save", false, true, 0, true},
        {"discarded at Open, changed again, Cancel", true, true, 2, false},
        {"discarded at Open, unchanged since", true, false, -1, true},
        {"unchanged", false, false, -1, true},
    };
    const std::string mine = _documents + "/mine.tpe";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a new layout with a path of its own and no changes. The title is
        // set by hand, so one that was left alone can be recognised.
        GameAppIF::appNewDocument(false);
        advance(0.2);
        document()->setFilePath(mine.c_str());
        document()->setModified(false);
        _window->set_title("Before");
        editArea();
        // Makes a real edit, so the modified flag is raised by the engine and not by the test.
        auto change = [&] {
            ASSERT_TRUE(GameAppIF::appAddTrackItem(0));
            advance(0.2);
            ASSERT_TRUE(document()->isModified());
        };
        if (c.discardedAtOpen) change();
        _controller->perform("doOpenFile", ActionSender::button(0));
        if (c.discardedAtOpen) {
            ASSERT_EQ(kGuardText, alertText());
            // Answers are button positions: 0 is Save, 1 Discard and 2 Cancel.
            answer(1);
        }
        ASSERT_EQ(nullptr, alert());
        AppFileViewWindowController *list = _controller->fileListWindow();
        ASSERT_NE(nullptr, list);
        ASSERT_TRUE(list->window().get_visible());
        if (c.changedWhileOpen) change();

        // The row is looked up by path, because the Save case writes mine.tpe to the same folder
        // and rows may shift.
        list->selectRow(rowOf(*list, chosen));
        list->okButton().performClick();
        ShellTestSupport::PumpPending();
        if (c.answerAtOk >= 0) {
            ASSERT_EQ(kGuardText, alertText()) << "asked at OK";
            answer(c.answerAtOk);
            // After Save the layout has to be written before the chosen one opens, so the clock
            // runs until that is done.
            if (c.answerAtOk == 0) advanceUntilSaved();
        } else {
            EXPECT_EQ(nullptr, alert()) << "nothing to ask";
        }
        // Ends early once the new title shows. When nothing may open, the full 2.5 seconds pass,
        // which gives a wrong open time to appear.
        advance(2.5, [&] { return _window->get_title() == "chosen.tpe"; });
        EXPECT_EQ(c.opens ? "chosen.tpe" : "Before", _window->get_title());
        const char *open = GameAppIF::appGetDocumentFilePath();
        EXPECT_EQ(c.opens ? chosen : mine, open ? std::string(open) : std::string());
        if (c.answerAtOk == 0) {
            EXPECT_TRUE(Misc::isExistFile(mine.c_str())) << "the changed layout was saved";
        }
        if (!c.opens) {
            // Cancel must neither save nor drop the edit, so the flag stays up.
            EXPECT_TRUE(document()->isModified()) << "the changes are still there";
        }
    }
}

class ThumbnailAfterQuitSave : public ControllerTest {};

TEST_F(ThumbnailAfterQuitSave, TheQuitWaitsForTheThumbnailOnSlowFrames) {
    const std::string path = _documents + "/quit.tpe";
    editArea();
    ASSERT_TRUE(GameAppIF::appAddTrackItem(0));
    advance(0.2);
    // Gives the new layout a path, which the Save answer writes to and the thumbnail's place is
    // worked out from.
    document()->setFilePath(path.c_str());
    ASSERT_TRUE(document()->isModified());
    // Starts at a size no picture can have, so a handler that never ran cannot be taken for a
    // written thumbnail.
    std::pair<int, int> thumbnailAtQuit{-1, -1};
    // The size is read inside the handler because the moment of quitting is what matters; read
    // after the loop, a thumbnail written too late would pass as well.
    _controller->setQuitHandler([&] {
        ++_quits;
        thumbnailAtQuit = jpegSize(thumbnailOf(path));
    });
    _window->close();
    ASSERT_TRUE(ShellTestSupport::PumpUntil([] { return alert() != nullptr; }));
    ASSERT_EQ(kGuardText, alertText());
    answer(0);
    // Two frames a second, as a busy software renderer draws them.
    for (int frame = 0; frame < 60 && _quits == 0; ++frame) {
        // Each round draws a frame half a second on, runs the scheduled work that has come due,
        // then the pending events. Sixty rounds allow 30 seconds, and the loop stops at the first
        // quit.
        frameAfter(0.5, true);
        ShellScheduler::shared().runDue();
        ShellTestSupport::PumpPending();
    }
    // Exactly one quit: none would mean the wait never ended, and two that the handler was called
    // again.
    ASSERT_EQ(1, _quits);
    EXPECT_EQ(std::make_pair(256, 256), thumbnailAtQuit) << "written before the program ended";
    EXPECT_FALSE(document()->isModified());
}
