// The document commands of the main window: the save-changes guard, a save
// that fails, closing a modified window, save as and opening a layout. No
// path may lose a layout.
#include "shell/ControllerTestFixture.h"

#include "shell/AppFileViewWindowController.h"
#include "shell/DocumentTestSupport.h"
#include "shell/Misc.h"

#include <clocale>
#include <csignal>
#include <sys/resource.h>

// Drives the new, open, save, save as and close commands through the window controller and checks
// the files, title, preferences and alerts they leave behind. A test typically sets the document's
// modified flag, performs a command, answers the alert by button index and then advances the
// pinned clock, because results arrive with later frames while file writes finish in their own
// time. In the save-changes guard button 0 is Save, 1 is Discard and 2 is Cancel; other alerts
// have their own order. Process-wide state such as the file size limit or the message locale is
// set back within the test that changes it.
extern "C" int _nl_msg_cat_cntr; // bumped so the C library reads LANGUAGE again

using documenttest::isRecent;
using documenttest::jpegSize;
using documenttest::kGuardText;
using documenttest::readAll;

class SaveGuard : public ControllerTest {};

TEST_F(SaveGuard, UnmodifiedCommandsActAtOnce) {
    // The fixture leaves the document unmodified, so none of these may ask. doNewFile comes last
    // because the title and area checked after the loop are those of a new layout.
    for (const char *command : {"doOpenFile", "doOpenSample", "doNewFile"}) {
        SCOPED_TRACE(command);
        _controller->perform(command);
        EXPECT_EQ(nullptr, alert());
        if (std::string(command) == "doOpenFile") {
            ASSERT_NE(nullptr, _controller->fileListWindow());
            EXPECT_EQ(_documents, _controller->fileListWindow()->directory());
            EXPECT_TRUE(_controller->fileListWindow()->window().get_visible());
        }
    }
    // Title and area come with the new layout, at the engine's next frame.
    advance(0.2);
    EXPECT_EQ("Untitled", _window->get_title());
    EXPECT_EQ(2, _controller->gameInfoViewState()) << "a new layout opens the edit area";
}

TEST_F(SaveGuard, DiscardRunsCancelAndEscapeDropTheCommand) {
    struct Case {
        const char *name;
        int button;
        bool runs;
    };
    // The numbers are button indexes in the guard; -1 sends the delete-event response, which is
    // what Escape gives a GTK dialog.
    const Case cases[] = {{"Discard", 1, true}, {"Cancel", 2, false}, {"Escape", -1, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A marker no command sets, so an unchanged title proves that the command was dropped.
        _window->set_title("Before");
        document()->setModified(true);
        _controller->perform("doNewFile", ActionSender::button(0));
        ASSERT_EQ(kGuardText, alertText());
        EXPECT_EQ((std::vector<std::string>{"Save", "Discard", "Cancel"}), alertButtons());
        answer(c.button);
        EXPECT_EQ(nullptr, alert());
        advance(0.2);
        EXPECT_EQ(c.runs ? "Untitled" : "Before", _window->get_title());
        // Together with the 0.2 s above this makes 2.5 s, past the 2.0 s at which a guard's save
        // runs its command, so a command that was merely delayed would show here.
        advance(2.3);
        EXPECT_EQ(c.runs ? "Untitled" : "Before", _window->get_title());
        // Cancel and Escape must leave the modified flag set, or a later close would no longer ask
        // about these changes.
        EXPECT_EQ(!c.runs, document()->isModified()) << "only Discard replaced the layout";
        std::vector<std::string> names;
        CFileUtil::GetDirectoryList(_documents.c_str(), names);
        for (const std::string &name : names) EXPECT_EQ(std::string::npos, name.find(".tpe")) << "saved " << name;
    }
}

TEST_F(SaveGuard, SaveRunsTheCommandAtTwoSecondsAfterTheThumbnail) {
    document()->setModified(true);
    // Negative means the command has not run yet; the clock's time replaces it when it does.
    double ranAt = -1;
    bool thumbnailThen = false;
    std::string saved;
    // The callback runs long after this call returns and holds the locals by reference, so it sees
    // the value that saved is given further down.
    _controller->checkSaveFileWithMessage([&] {
        ranAt = _time;
        thumbnailThen = jpegSize(thumbnailOf(saved)) == std::make_pair(256, 256);
    });
    ASSERT_EQ(kGuardText, alertText());
    // Asked for before the answer starts the save, as both the callback and the checks need the
    // path.
    saved = GameAppIF::appGetSaveFilePath(_documents.c_str());
    const double start = _time;
    answer(0);
    advance(0.3);
    document()->waitForSaves(); // however long the disk and a busy machine take
    // The clock stood still during the wait, so this brings it to 0.3 + 1.6275 = 1.9275 s after
    // the answer, one step and 0.01 s short of 2.0.
    advance(2.0 - 0.3 - kStep - 0.01);
    EXPECT_LT(ranAt, 0) << "not before 2.0 s";
    EXPECT_TRUE(Misc::isExistFile(saved.c_str()));
    advance(0.2, [&] { return ranAt > 0; });
    ASSERT_GT(ranAt, 0);
    // Work falls due only at a step's end: from 1.9275 the steps end at 1.99 and 2.0525, so the
    // command may come up to one step late.
    EXPECT_NEAR(2.0, ranAt - start, kStep + 1e-6);
    EXPECT_TRUE(thumbnailThen) << "the saved layout's 256 x 256 thumbnail was taken first";
    EXPECT_FALSE(document()->isModified());
    EXPECT_EQ(nullptr, alert()) << "the guard's save shows no message";
    EXPECT_EQ(saved, GameAppPreferences::getInstance()->documentFilePath());
    EXPECT_TRUE(isRecent(saved));
    EXPECT_EQ(CFileUtil::LastPathComponent(saved.c_str()), _window->get_title());
}

class FailedSave : public ControllerTest {};

TEST_F(FailedSave, KeepsEverythingAndDropsTheFollowUp) {
    const std::string path = _documents + "/layout.tpe";
    ASSERT_TRUE(GameAppIF::appSaveDocument(path.c_str(), false));
    const std::string old = readAll(path);
    // The file must be larger than the 64-byte limit set below, or the new save could fit and
    // would not fail.
    ASSERT_GT(old.size(), 64u);
    GameAppIF::appAddTrackItem(0);
    document()->setModified(true);
    // Emptied so that the check at the end can tell whether a failed save still recorded its path.
    GameAppPreferences::getInstance()->setDocumentFilePath("");
    _window->set_title("Before");

    // Writes beyond 64 bytes fail (for root too) without ending the process.
    rlimit previous{};
    getrlimit(RLIMIT_FSIZE, &previous);
    // The default action of SIGXFSZ ends the process. Ignored, a write beyond the limit returns an
    // error that the save can report.
    void (*previousHandler)(int) = signal(SIGXFSZ, SIG_IGN);
    rlimit limit = previous;
    // Only the soft limit is lowered; the hard one stays, so the process may raise the soft limit
    // again afterwards.
    limit.rlim_cur = 64;
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &limit));

    _controller->perform("doSaveFile", ActionSender::button(0));
    advanceUntilSaved();
    EXPECT_EQ("Could not save file layout.tpe", alertText());
    ASSERT_NE(nullptr, alert());
    EXPECT_EQ("The layout could not be written in full.", std::string(alert()->property_secondary_text().get_value()))
        << "the alert says why";
    // Closes the failure alert, so that the next alertText reads the alert of the second save.
    answer(0);
    // The guard's save fails too: its command does not run.
    bool ran = false;
    _controller->checkSaveFileWithMessage([&] { ran = true; });
    answer(0);
    advanceUntilSaved();
    EXPECT_EQ("Could not save file layout.tpe", alertText());
    answer(0);
    // Put back before the checks, since the limit holds for every file the process writes, the
    // test's own output included.
    setrlimit(RLIMIT_FSIZE, &previous);
    signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(ran);
    EXPECT_TRUE(document()->isModified());
    EXPECT_EQ("Before", _window->get_title());
    EXPECT_EQ("", GameAppPreferences::getInstance()->documentFilePath());
    EXPECT_FALSE(isRecent(path));
    // The failed writes went to this same path, so equal contents show that neither of them cut
    // the old file short or replaced it.
    EXPECT_EQ(old, readAll(path)) << "the older file is whole";
    EXPECT_EQ(nullptr, alert()) << "no \"Saved file\"";
    EXPECT_EQ("", _controller->infoMessage());
}

// Why a save failed, in words the player can act on.
TEST_F(FailedSave, TheReasonNamesTheFolder) {
    // A regular file that the second case uses as if it were a folder.
    const std::string file = _documents + "/plain";
    CFileUtil::WriteFile(file.c_str(), "x", 1);
    struct Case {
        const char *name;
        std::string path;
        std::string reason;
    };
    // The reason depends on the parent folder: if it is missing or not a folder, its last name is
    // given, so ".../gone/layout.tpe" yields "gone". With a proper folder the general message
    // remains.
    const Case cases[] = {
        {"a folder that is gone", _documents + "/gone/layout.tpe", "The folder gone does not exist."},
        {"a file where the folder should be", file + "/layout.tpe", "The folder plain does not exist."},
        {"a folder that takes the file", _documents + "/layout.tpe", "The layout could not be written in full."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.reason, GameAppWindowController::saveFailureReason(c.path));
    }
}

class ModifiedWindowClose : public ControllerTest {};

TEST_F(ModifiedWindowClose, TheGuardHoldsForClosing) {
    // The flag is set on every call because a saved layout is no longer modified. GTK delivers the
    // close request from its event loop, not inside close(), so the alert has to be waited for.
    auto close = [&] {
        document()->setModified(true);
        _window->close();
        ShellTestSupport::PumpUntil([] { return alert() != nullptr; });
        ASSERT_EQ(kGuardText, alertText());
        EXPECT_TRUE(_window->get_visible()) << "the window is kept while asking";
    };
    close();
    answer(2);
    // Longer than the 2.0 s delay of a guard's save, so a late quit would be counted.
    advance(2.5);
    EXPECT_EQ(0, _quits) << "Cancel keeps running";
    EXPECT_TRUE(_window->get_visible());

    close();
    answer(1);
    // Discard quits without any advance of the clock. The handler merely counts, so window and
    // controller live on for the next round.
    EXPECT_EQ(1, _quits) << "Discard quits";

    close();
    answer(0);
    advance(0.3);
    document()->waitForSaves(); // however long the disk and a busy machine take
    // Brings the clock to 1.0 s after the answer: the file is written by now, but the command is
    // not due before 2.0 s.
    advance(0.7);
    EXPECT_EQ(1, _quits) << "Save quits only after saving";
    // Now at 2.2 s, past the point where the guard runs its command.
    advance(1.2);
    EXPECT_EQ(2, _quits);
    EXPECT_FALSE(document()->isModified());

    // An unmodified window closes at once.
    document()->setModified(false);
    EXPECT_TRUE(_controller->windowShouldClose());
}

class SaveAs : public ControllerTest {};

TEST_F(SaveAs, ProposedNames) {
    struct Case {
        const char *document;
        const char *present; // a file in Documents first
        const char *proposed;
    };
    // Copy prefixes are dropped, however many there are, then a trailing number with its
    // underscore, and the first free three-digit number is added. "Copy of Copy of Layout7"
    // becomes "Layout" and then "Copy of Layout_000.tpe"; a name of digits alone, such as "12", is
    // kept whole.
    const Case cases[] = {
        {"round_01", nullptr, "Copy of round_000.tpe"},
        {"round_01", "Copy of round_000.tpe", "Copy of round_001.tpe"},
        {"Copy of Copy of Layout7", nullptr, "Copy of Layout_000.tpe"},
        {"12", nullptr, "Copy of 12_000.tpe"},
        {"Copy of round_000", nullptr, "Copy of round_000.tpe"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.document);
        ScratchFolder folder;
        // The numbering looks for taken names in Documents, not in the document's own folder, so
        // the file goes there: 000 is taken and 001 is proposed.
        if (c.present) CFileUtil::WriteFile((_documents + "/" + c.present).c_str(), "x", 1);
        document()->setFilePath((folder.path() + "/" + c.document + ".tpe").c_str());
        EXPECT_EQ(c.proposed, _controller->getSaveAsFileName());
        // Left in place, it would push the numbers of the later cases up.
        if (c.present) CFileUtil::RemoveFile((_documents + "/" + c.present).c_str());
    }
    document()->setFilePath(nullptr);
    EXPECT_EQ("Untitled", _controller->getSaveAsFileName());
}

// In Japanese the copy is named with the translated prefix; a name copied
// under either prefix loses it before the new one goes on.
TEST_F(SaveAs, ProposedNamesInJapanese) {
    // Copied into a string, because a later setlocale call may overwrite the text its pointer
    // refers to.
    const std::string previous = setlocale(LC_MESSAGES, nullptr);
    // gettext ignores LANGUAGE while the message locale is plain "C", so another one has to be in
    // force for the Japanese texts to be looked up.
    ASSERT_NE(nullptr, setlocale(LC_MESSAGES, "C.UTF-8"));
    ScopedEnv language("LANGUAGE", "ja");
    ++_nl_msg_cat_cntr;
    struct Case {
        const char *name;
        const char *document;
        const char *proposed;
    };
    // In the last case the two prefixes alternate, so stripping has to try both again after each
    // removal until "Layout7" is left.
    const Case cases[] = {
        {"a sample", "round_01", "コピー round_000.tpe"},
        {"an english copy", "Copy of round_000", "コピー round_000.tpe"},
        {"copies of copies", "コピー Copy of コピー Layout7", "コピー Layout_000.tpe"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        document()->setFilePath((folder.path() + "/" + c.document + ".tpe").c_str());
        EXPECT_EQ(c.proposed, _controller->getSaveAsFileName());
    }
    document()->setFilePath(nullptr);
    ++_nl_msg_cat_cntr;
    setlocale(LC_MESSAGES, previous.c_str());
}

TEST_F(SaveAs, TheFirstSampleOffersACopy) {
    const std::string sample = std::string(GameAppIF::appGetSampleDirPath()) + "/round_01.tpe";
    // The name comes from a document the engine really opened, whereas ProposedNames merely sets a
    // path.
    ASSERT_TRUE(GameAppIF::appOpenDocument(sample.c_str(), false));
    EXPECT_EQ("Copy of round_000.tpe", _controller->getSaveAsFileName());
}

TEST_F(SaveAs, TypedNamesSaveInDocuments) {
    struct Case {
        const char *typed;
        const char *saved;
    };
    // The last path component counts and its extension is replaced by .tpe: "../../x" stays in
    // Documents as x.tpe, and the dot in "a/b.c/d" belongs to a folder, so d has no extension to
    // lose.
    const Case cases[] = {{"My Layout.txt", "My Layout.tpe"}, {"../../x", "x.tpe"}, {"a/b.c/d", "d.tpe"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        document()->setModified(true);
        _controller->perform("doSaveAsFile");
        ASSERT_EQ("Save as new file name.", alertText());
        Gtk::Entry *field = nullptr;
        // The entry has no accessor, so it is found by its type among the children of the alert's
        // message area.
        for (Gtk::Widget *child : alert()->get_message_area()->get_children())
            if (auto *entry = dynamic_cast<Gtk::Entry *>(child)) field = entry;
        ASSERT_NE(nullptr, field);
        field->set_text(c.typed);
        answer(0);
        advanceUntilSaved();
        const std::string path = _documents + "/" + c.saved;
        EXPECT_TRUE(Misc::isExistFile(path.c_str()));
        EXPECT_EQ(std::string("Saved file ") + c.saved, _controller->infoMessage());
        EXPECT_EQ(nullptr, alert()) << "saving asks nothing";
        EXPECT_EQ(c.saved, _window->get_title());
    }
    // Empty, "." and ".." give the proposed name, the copy of the layout
    // just saved as d.tpe.
    for (const char *typed : {"", ".", "..", "folder/"}) {
        SCOPED_TRACE(typed);
        EXPECT_EQ(_documents + "/Copy of d_000.tpe", _controller->saveAsFilePath(typed));
    }
    // An existing name asks first; Cancel keeps the file as it was.
    const std::string existing = _documents + "/x.tpe";
    // Replaces the x.tpe saved by the loop with three known bytes, so that an overwrite would be
    // noticed.
    CFileUtil::WriteFile(existing.c_str(), "old", 3);
    _controller->perform("doSaveAsFile");
    for (Gtk::Widget *child : alert()->get_message_area()->get_children())
        if (auto *entry = dynamic_cast<Gtk::Entry *>(child)) entry->set_text("x");
    // Accepts the typed name; since x.tpe exists, a second alert replaces the first.
    answer(0);
    EXPECT_EQ("Do you want to overwrite and save the file?", alertText());
    EXPECT_EQ((std::vector<std::string>{"Save", "Cancel"}), alertButtons());
    // This alert has two buttons, so index 1 is Cancel here, not Discard as in the guard.
    answer(1);
    // Gives a save that was wrongly queued the time to reach the file before it is read.
    advanceUntilSaved();
    EXPECT_EQ("old", readAll(existing));
}

TEST_F(SaveAs, WithNoDocumentTheProposedUntitledIsSaved) {
    document()->setFilePath(nullptr);
    document()->setModified(true);
    _controller->perform("doSaveAsFile");
    ASSERT_EQ("Save as new file name.", alertText());
    // The field is left as proposed. The proposal is "Untitled" without an extension, and the save
    // adds .tpe.
    answer(0);
    advanceUntilSaved();
    const std::string path = _documents + "/Untitled.tpe";
    EXPECT_TRUE(Misc::isExistFile(path.c_str()));
    EXPECT_EQ("Saved file Untitled.tpe", _controller->infoMessage());
    EXPECT_EQ("Untitled.tpe", _window->get_title());
    EXPECT_FALSE(document()->isModified());
}

// A player who turned and zoomed the edit view, then saved, goes on
// from the same view.
TEST_F(SaveAs, TheEditViewStaysWhereThePlayerMovedIt) {
    struct Case {
        const char *name;
        const char *action;
        const char *typed; // the save-as field's text, or null for Save
    };
    // Save comes second, when the document already has the file Turned.tpe from the first case; it
    // shows no name field, so there is nothing to type or answer.
    const Case cases[] = {{"save as", "doSaveAsFile", "Turned"}, {"save", "doSaveFile", nullptr}};
    editArea();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        GameAppIF::appAddUserRotateH(35.0f);
        GameAppIF::appSetZoomScale(1.75f);
        document()->setModified(true);
        advance(1.0); // the turn eases in over a few frames
        // A point away from the origin, so that a change of the turn or of the zoom moves the
        // place where it is drawn.
        const GLKVector3 mark = GLKVector3Make(12.0f, 0.0f, -7.0f);
        const GLKVector2 before = drawnAt(mark);
        writePicture((std::string("SaveKeepsView_") + c.action + "_before.png").c_str());
        _controller->perform(c.action);
        if (c.typed) {
            for (Gtk::Widget *child : alert()->get_message_area()->get_children())
                if (auto *entry = dynamic_cast<Gtk::Entry *>(child)) entry->set_text(c.typed);
            answer(0);
        }
        advanceUntilSaved();
        // With the 0.4 s of advanceUntilSaved this is 2.0 s after the command, so a view reset
        // some time after the save would show as well.
        advance(1.6);
        ASSERT_FALSE(document()->isModified()) << "saved";
        const GLKVector2 after = drawnAt(mark);
        writePicture((std::string("SaveKeepsView_") + c.action + "_after.png").c_str());
        // Compares where the point is drawn rather than the camera's settings, so any change of
        // view that shifts it is caught; 0.5 leaves room for rounding.
        EXPECT_NEAR(0.0f, GLKVector2Distance(before, after), 0.5f)
            << "drawn at " << before.x << "," << before.y << " before the save, " << after.x << "," << after.y
            << " after";
        EXPECT_FLOAT_EQ(1.75f, renderer()->getCameraZoom());
    }
}

class FirstSave : public ControllerTest {};

TEST_F(FirstSave, MakesTheMissingDocumentsFolder) {
    // The fixture created the folder, so it is removed to get the state of a home without one.
    ASSERT_TRUE(CFileUtil::RemoveFolder(_documents.c_str()));
    ASSERT_FALSE(CFileUtil::IsExistPath(_documents.c_str()));
    document()->setModified(true);
    _controller->perform("doSaveFile", ActionSender::button(0));
    advanceUntilSaved();
    const char *current = GameAppIF::appGetDocumentFilePath();
    // A failed save may leave no path, and null must not reach std::string; the folder check then
    // fails instead of the test crashing.
    const std::string saved = current != nullptr ? current : "";
    std::string folder;
    CFileUtil::GetDeletingLastPathComponent(saved.c_str(), folder);
    // The controller picks the file name, so the test checks the folder and takes the name from
    // the saved path.
    EXPECT_EQ(_documents, folder);
    EXPECT_TRUE(Misc::isExistFile(saved.c_str()));
    EXPECT_EQ(std::string("Saved file ") + CFileUtil::LastPathComponent(saved.c_str()), _controller->infoMessage());
    EXPECT_FALSE(document()->isModified());
}

class Open : public ControllerTest {
protected:
    // A resource folder of the test's own whose sample folder holds a layout.
    std::string resourceRoot() override {
        const std::string real = Platform::ResourceFolder();
        std::vector<std::string> names;
        CFileUtil::GetDirectoryList(real.c_str(), names);
        // The other resources are linked to the real ones. The sample folder is left out and made
        // afresh, because a link would send the test's layout into the real resources.
        for (const std::string &name : names)
            if (name != "." && name != ".." && name != "sample")
                symlink((real + "/" + name).c_str(), (_resources / name).c_str());
        CFileUtil::MakeDirectories((_resources / "sample/sample_data").c_str());
        return _resources.path();
    }
    ScratchFolder _resources;
};

TEST_F(Open, ThumbnailsTitleAndRefusal) {
    // The sample folder is read once per process: this one runs in its own.
    if (ShellTestSupport::RunInOwnProcess("Open.ThumbnailsTitleAndRefusal")) return;
    const std::string inDocuments = _documents + "/x.tpe";
    const std::string sample = std::string(GameAppIF::appGetSampleDirPath()) + "/round_01.tpe";
    // "Documents-old" begins with the same characters as "Documents", so a check that compares
    // text without the closing slash would count this file as inside.
    const std::string sibling = _documents + "-old/x.tpe";
    ASSERT_TRUE(GameAppIF::appSaveDocument(inDocuments.c_str(), false));
    CFileUtil::MakeDirectories((_documents + "-old").c_str());
    ASSERT_TRUE(CFileUtil::CopyFile(inDocuments.c_str(), sample.c_str()));
    ASSERT_TRUE(CFileUtil::CopyFile(inDocuments.c_str(), sibling.c_str()));

    struct Case {
        std::string path;
        bool thumbnail;
    };
    // A thumbnail is expected just for the layout inside Documents; the sample and the sibling
    // must open without one.
    const Case cases[] = {{inDocuments, true}, {sample, false}, {sibling, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        // Any earlier thumbnail is removed, so that one found later was made by this open.
        CFileUtil::RemoveFile(thumbnailOf(c.path).c_str());
        // Starts from the edit area, so that state 1 below shows a real switch to the play area.
        _controller->updateGameInfoView(2);
        _controller->openFile(c.path);
        // The play area, title and preferences follow once the engine opened the layout.
        advance(0.2);
        EXPECT_EQ(1, _controller->gameInfoViewState());
        EXPECT_EQ(CFileUtil::LastPathComponent(c.path.c_str()), _window->get_title());
        EXPECT_EQ(c.path, GameAppPreferences::getInstance()->documentFilePath());
        // Reaches 2.9 s after the open, just short of the 3 s at which the thumbnail is taken; the
        // next advance ends at 3.3 s, past it.
        advance(2.7);
        EXPECT_FALSE(Misc::isExistFile(thumbnailOf(c.path).c_str())) << "not before 3 s";
        advance(0.4);
        EXPECT_EQ(c.thumbnail, Misc::isExistFile(thumbnailOf(c.path).c_str()));
    }
    // A folder or a missing file is no layout: nothing happens.
    _window->set_title("Kept");
    _controller->updateGameInfoView(2);
    _controller->openFile(_documents);
    _controller->openFile(_documents + "/missing.tpe");
    EXPECT_EQ(2, _controller->gameInfoViewState());
    // An open the engine refuses (not set up) keeps the edit area and the title.
    GameAppIF::appTearDownGL();
    _controller->openFile(inDocuments);
    EXPECT_EQ(2, _controller->gameInfoViewState());
    EXPECT_EQ("Kept", _window->get_title());
    // An alert may be up after the refusal; it is closed if so, and the test does not depend on
    // it.
    if (Gtk::MessageDialog *refused = alert()) refused->response(Gtk::RESPONSE_DELETE_EVENT);
    // The engine is set up again so that the fixture's teardown finds it in the state SetUp left
    // it in.
    GameAppIF::appSetupGL();
}
