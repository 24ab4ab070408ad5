// Deleting a layout from the file list, as a player does: a deleted layout
// is no longer remembered nor recent, the next start opens round_01 without
// a word, and the layout open from that file stays on screen, untitled and
// modified, so that nothing shown is lost.
#include "shell/ControllerTestFixture.h"

#include "shell/AppFileViewWindowController.h"
#include "shell/CNSButton.h"
#include "shell/DocumentTestSupport.h"
#include "shell/GameAppDelegate.h"
#include "shell/GameAppRenderer.h"
#include "shell/Misc.h"

namespace {

// Recent entries are kept as URIs, so the path is converted before the lookup.
// Glib::filename_to_uri throws for a relative path, so callers pass absolute ones.
bool listedAsRecent(const std::string &path) {
    return documenttest::recentUris().count(Glib::filename_to_uri(path)) > 0;
}

} // namespace

namespace {

// Compares whole paths, not file names. The index found is also the row number that selectRow
// takes, and -1 means the list does not show the file.
int rowIn(AppFileViewWindowController &list, const std::string &path) {
    const std::vector<std::string> &paths = list.filePathList();
    for (size_t i = 0; i < paths.size(); ++i)
        if (paths[i] == path) return static_cast<int>(i);
    return -1;
}

// With no file behind the layout the facade gives null, which must not reach std::string's
// constructor, so it becomes an empty string that compares with "".
std::string openPath() {
    const char *path = GameAppIF::appGetDocumentFilePath();
    return path ? path : "";
}

} // namespace

// openGood puts two files, the title, the preferences and the recent list into a known state, and
// deleteFromList then removes one file through the real list window. Both use ASSERT, which leaves
// just the helper, so the caller has to test HasFatalFailure after them.
class DeletedLayout : public ControllerTest {
protected:
    void SetUp() override {
        ControllerTest::SetUp();
        if (HasFatalFailure()) return;
        GameAppDelegate::takeLaunchFile();
        // GTK's recent list lives in the user data folder, by default .local/share under HOME, and
        // HOME is a scratch folder here.
        CFileUtil::MakeDirectories((_folder.path() + "/home/.local/share").c_str());
        _good = _documents + "/good.tpe";
        _other = _documents + "/other.tpe";
    }

    // Two saved layouts of one straight each; good.tpe opened (remembered,
    // recent, titled), other.tpe recent too.
    void openGood() {
        GameAppIF::appNewDocument(false);
        advance(0.2);
        editArea();
        ASSERT_TRUE(GameAppIF::appAddTrackItem(0));
        advance(0.2);
        ASSERT_TRUE(GameAppIF::appSaveDocument(_other.c_str(), false));
        ASSERT_TRUE(GameAppIF::appSaveDocument(_good.c_str(), false));
        // The saves are queued, so both files must be finished before openFile reads one of them.
        document()->waitForSaves();
        // A marker title: "good.tpe" seen later can then come only from the open below, not from
        // the saves above.
        _window->set_title("Before");
        Gtk::RecentManager::get_default()->add_item(Glib::filename_to_uri(_other));
        _controller->openFile(_good);
        // The recent list changes through GTK's event loop, so this polls after each step for up
        // to 2 seconds. Running out of time is no failure in itself, hence the asserts that
        // follow.
        advance(2.0,
                [&] { return _window->get_title() == "good.tpe" && listedAsRecent(_good) && listedAsRecent(_other); });
        ASSERT_EQ("good.tpe", _window->get_title());
        ASSERT_EQ(_good, GameAppPreferences::getInstance()->documentFilePath());
        ASSERT_TRUE(listedAsRecent(_good) && listedAsRecent(_other));
        advance(0.5);
    }

    // Open, the row, Delete, OK: as the player deletes it.
    void deleteFromList(const std::string &path) {
        _controller->perform("doOpenFile", ActionSender::button(0));
        AppFileViewWindowController *list = _controller->fileListWindow();
        ASSERT_NE(nullptr, list);
        const int row = rowIn(*list, path);
        ASSERT_GE(row, 0) << path;
        list->selectRow(row);
        list->deleteButton().performClick();
        ShellTestSupport::PumpPending();
        Gtk::MessageDialog *question = list->deleteAlert();
        ASSERT_TRUE(question && question->get_visible());
        question->response(Gtk::RESPONSE_OK);
        ShellTestSupport::PumpPending();
        // Checked while the list is still open: OK itself deletes the file, not the closing of the
        // list.
        ASSERT_FALSE(Misc::isExistFile(path.c_str()));
        list->doCancel();
        advance(0.3);
    }

    std::string _good, _other;
};

TEST_F(DeletedLayout, IsForgottenAndWhatIsShownStays) {
    struct Case {
        const char *name;
        bool newLayoutFirst; // a new layout is open, good.tpe only remembered
        bool deleteGood;     // else other.tpe goes
    };
    const Case cases[] = {
        {"the open layout", false, true},
        {"the remembered layout behind a new one", true, true},
        {"another layout", false, false},
    };
    const std::string sample = GameAppIF::appGetDefaultDocumentPath();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        openGood();
        if (HasFatalFailure()) return;
        if (c.newLayoutFirst) {
            _controller->perform("doNewFile", ActionSender::button(0));
            advance(0.3);
            ASSERT_EQ("", openPath());
        }
        // The state is noted after the optional new layout and before the deletion, because the
        // expectations below depend on what was open at that moment.
        const std::string titleBefore = _window->get_title();
        const std::string openBefore = openPath();
        const bool modifiedBefore = GameAppIF::appIsDocumentModified();
        const size_t tracksBefore = documenttest::trackCount();
        const std::string deleted = c.deleteGood ? _good : _other;

        deleteFromList(deleted);
        if (HasFatalFailure()) return;

        EXPECT_FALSE(listedAsRecent(deleted)) << "not recent";
        EXPECT_EQ(tracksBefore, documenttest::trackCount()) << "the layout shown stays";
        // In the first case good.tpe is both open and deleted, so the path becomes empty, the
        // title "Untitled" and the layout modified. In the second the open path is already empty,
        // and in the third good.tpe stays open, so path, title and modified flag keep their
        // earlier values.
        const bool wasOpen = openBefore == deleted;
        EXPECT_EQ(wasOpen ? "" : openBefore, openPath());
        EXPECT_EQ(wasOpen ? "Untitled" : titleBefore, _window->get_title());
        EXPECT_EQ(wasOpen || modifiedBefore, GameAppIF::appIsDocumentModified()) << "a changed layout: quit asks";
        if (wasOpen) {
            // Closing asks to save what is shown; Cancel keeps it.
            EXPECT_FALSE(_controller->windowShouldClose());
            EXPECT_EQ(documenttest::kGuardText, alertText());
            answer(2);
        }
        // The next start reads the stored preferences.
        GameAppPreferences stored;
        // Loading into a separate object shows that the change reached the stored preferences and
        // not just the shared instance in memory.
        stored.loadPreferences();
        const std::string next = c.deleteGood ? sample : _good;
        EXPECT_EQ(c.deleteGood ? "" : _good, GameAppPreferences::getInstance()->documentFilePath());
        EXPECT_EQ(c.deleteGood ? "" : _good, stored.documentFilePath());
        EXPECT_EQ(next, GameAppRenderer::startupDocumentPath(stored, std::string()));
        EXPECT_EQ("", GameAppRenderer::unopenableStartupDocument(stored, std::string())) << "no Could not open file";
        EXPECT_EQ(nullptr, alert());
        // The next case builds both files again. Old recent entries have to go too, or openGood's
        // wait could be met by them; removing an entry that is not listed throws, hence the check.
        if (Misc::isExistFile(_good.c_str())) CFileUtil::RemoveFile(_good.c_str());
        if (Misc::isExistFile(_other.c_str())) CFileUtil::RemoveFile(_other.c_str());
        for (const std::string &path : {_good, _other})
            if (listedAsRecent(path)) Gtk::RecentManager::get_default()->remove_item(Glib::filename_to_uri(path));
    }
}
