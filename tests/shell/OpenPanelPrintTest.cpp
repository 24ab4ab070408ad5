// The open dialog for layouts, the printing of an image file, and a window
// that outlives its controller, on the main window's controller.
#include "shell/ControllerTestFixture.h"

#include "support/LogCapture.h"

#include <cstdlib>
#include <unistd.h>

namespace {

// Searches GTK's top-level windows for the dialog. Hidden choosers are passed over, and null means
// none is showing.
Gtk::FileChooserDialog *visibleChooser() {
    for (Gtk::Window *window : Gtk::Window::list_toplevels())
        if (auto *dialog = dynamic_cast<Gtk::FileChooserDialog *>(window); dialog && dialog->get_visible()) return dialog;
    return nullptr;
}

// The print dialog shown now (GTK's own class), or null.
GtkWidget *visiblePrintDialog() {
    // The class is compared by its type name, so the dialog's own header is not needed.
    for (Gtk::Window *window : Gtk::Window::list_toplevels()) {
        GtkWidget *widget = GTK_WIDGET(window->gobj());
        if (gtk_widget_get_visible(widget) && g_str_equal(G_OBJECT_TYPE_NAME(widget), "GtkPrintUnixDialog"))
            return widget;
    }
    return nullptr;
}

// A 2 x 2 PNG at the path.
void writeTinyPng(const std::string &path) {
    auto image = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, 2, 2);
    image->fill(0x336699ff);
    image->save(path, "png");
}

} // namespace

class OpenPanel : public ControllerTest {};

TEST_F(OpenPanel, StartsInTheDocumentsFolderAndOpensTheChosenLayout) {
    const std::string layout = _documents + "/chosen.tpe";
    // The layout has to be on disk before the panel opens, so that it can be chosen there.
    ASSERT_TRUE(GameAppIF::appSaveDocument(layout.c_str(), false));
    _controller->openFilePanel(1);
    Gtk::FileChooserDialog *chooser = visibleChooser();
    ASSERT_NE(nullptr, chooser);
    // The chooser takes up its folder while the main loop runs and gives an empty name until then.
    ShellTestSupport::PumpUntil([&] { return !chooser->get_current_folder().empty(); });
    EXPECT_EQ(_documents, chooser->get_current_folder());
    chooser->set_filename(layout);
    // The selection also needs turns of the main loop; accepting earlier could hand on no file or
    // another one.
    ShellTestSupport::PumpUntil([&] { return chooser->get_filename() == layout; });
    const ScopedTracing tracing; // the chosen path is a trace line
    LogCapture::Start();
    // Emits the response directly, as if the accept button had been pressed.
    chooser->response(Gtk::RESPONSE_ACCEPT);
    advance(0.5, [] {
        // The path can be null while no document has a file, so it is tested before a string is
        // made of it.
        const char *path = GameAppIF::appGetDocumentFilePath();
        return path != nullptr && std::string(path).find("chosen.tpe") != std::string::npos;
    });
    // The title follows once the open has answered.
    advance(0.5, [&] { return _window->get_title() == "chosen.tpe"; });
    const std::string log = LogCapture::Stop();
    // The newline closes the searched text, so the trace must hold the whole path with nothing
    // after it.
    EXPECT_NE(std::string::npos, log.find("result=" + layout + "\n")) << log;
    ASSERT_NE(nullptr, GameAppIF::appGetDocumentFilePath());
    EXPECT_EQ(layout, std::string(GameAppIF::appGetDocumentFilePath()));
    EXPECT_EQ("chosen.tpe", _window->get_title());
}

TEST_F(OpenPanel, CancelOpensNothing) {
    const char *before = GameAppIF::appGetDocumentFilePath();
    // Keeps the text rather than the pointer, whose target might change while the dialog runs.
    // Null becomes an empty string, so having no document compares equal before and after.
    const std::string was = before ? before : "";
    // The argument picks the starting folder: 0 gives the sample folder here, 1 the Documents
    // folder in the test above.
    _controller->openFilePanel(0);
    Gtk::FileChooserDialog *chooser = visibleChooser();
    ASSERT_NE(nullptr, chooser);
    ShellTestSupport::PumpUntil([&] { return !chooser->get_current_folder().empty(); });
    EXPECT_EQ(GameAppWindowController::getSampleDirPath(), chooser->get_current_folder());
    chooser->response(Gtk::RESPONSE_CANCEL);
    // There is no event to wait for, so time simply passes to let a wrong open show itself.
    advance(0.25);
    const char *after = GameAppIF::appGetDocumentFilePath();
    EXPECT_EQ(was, after ? after : "");
}

class PrintImage : public ControllerTest {
protected:
    void SetUp() override {
        // The print dialog looks for printers of the file back-end only.
        _backends.emplace("GTK_PRINT_BACKENDS", "file");
        ControllerTest::SetUp();
    }
    // Optional so that the variable can be set inside SetUp, ahead of the base class's part, and
    // stay set until the fixture is destroyed.
    std::optional<ScopedEnv> _backends;
};

// One image to print: whether it lies in the test's temporary folder, and whether it must still
// exist once the dialog is cancelled.
struct PrintCase {
    const char *name;
    bool temporary;
    bool keptAfterCancel;
};

TEST_F(PrintImage, TheDialogPrintsTheImageAndATemporaryFileGoesAfterwards) {
    const PrintCase cases[] = {
        {"a file in the temporary folder", true, false},
        {"a file elsewhere", false, true},
    };
    for (const PrintCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The process id keeps test runs side by side from sharing the kept file: process 1234
        // writes PrintImageKept1234.png.
        const std::string path = c.temporary ? _folder.path() + "/print.png"
                                             : std::string(TINPLATE_TEST_OUTPUT) + "PrintImageKept" +
                                                   std::to_string(getpid()) + ".png";
        writeTinyPng(path);
        _controller->callbackPrintImage(path.c_str());
        GtkWidget *dialog = nullptr;
        // The condition also stores the dialog it finds, which is the one answered below.
        ASSERT_TRUE(ShellTestSupport::PumpUntil([&] { return (dialog = visiblePrintDialog()) != nullptr; }));
        EXPECT_TRUE(CFileUtil::IsExistFile(path.c_str())) << "kept while the dialog is open";
        gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
        // Waits until the dialog has gone, so the next case cannot pick up this one.
        ShellTestSupport::PumpUntil([&] { return visiblePrintDialog() == nullptr; });
        // A kept file stays once what is pending has run; a temporary one goes.
        if (c.keptAfterCancel)
            ShellTestSupport::PumpPending();
        else
            ShellTestSupport::PumpUntil([&] { return !CFileUtil::IsExistFile(path.c_str()); });
        EXPECT_EQ(c.keptAfterCancel, CFileUtil::IsExistFile(path.c_str()));
        // Clears away the kept file, which nothing else in the test deletes.
        CFileUtil::RemoveFile(path.c_str());
    }
}

// The log is compared as a whole: the missing file must write exactly this one line, and the null
// path none.
TEST_F(PrintImage, AMissingFileIsReportedAndNullDoesNothing) {
    LogCapture::Start();
    _controller->callbackPrintImage(nullptr);
    _controller->callbackPrintImage((_folder.path() + "/missing.png").c_str());
    const std::string log = LogCapture::Stop();
    EXPECT_EQ("callbackPrintImage file not found Error\n", log);
    EXPECT_EQ(nullptr, visiblePrintDialog());
}

class ControllerLifetime : public ControllerTest {};

TEST_F(ControllerLifetime, TheWindowOutlivesItsController) {
    // The window has to be active first, or hiding it would not bring the change of state the
    // handlers listen for.
    ASSERT_TRUE(activateWindow());
    // The window stops being active and is closed after its controller has
    // gone: none of the controller's handlers may run then.
    _controller.reset();
    _window->hide();
    EXPECT_TRUE(ShellTestSupport::PumpUntil([&] { return !_window->is_active(); }));
    _window.reset();
    // Runs whatever closing the window left queued, so a handler still tied to the controller
    // would run inside this test.
    ShellTestSupport::PumpPending();
}
