// The layout file list: the Documents folder newest first with dates,
// thumbnails and the mark of the open layout; the buttons; deleting after
// the alert; OK handing the path on.
#include "shell/ShellFacadeFixture.h"
#include "shell/ShellTestSupport.h"
#include "shell/ShellWindowFixture.h"

#include "shell/AppFileViewWindowController.h"
#include "shell/CNSButton.h"
#include "shell/CNSSegmentedControl.h"
#include "shell/Misc.h"

#include "core/CFileUtil.h"
#include "core/JpegImageUtil.h"
#include "support/ScratchFolder.h"

#include <algorithm>
#include <ctime>
#include <functional>
#include <gtest/gtest.h>
#include <gtkmm.h>
#include <utime.h>

namespace {

// Drives the file list window against real files in a throwaway home folder. The fixture points
// the environment into a scratch folder before it asks for the Documents path, and its helpers
// write stub layouts with a chosen modification time and thumbnails to go with them. A test loads
// a controller, picks a folder by segment or by path, then reads back the rows, buttons and paths.
// Alerts are looked up among GTK's toplevel windows, and the main loop is pumped by hand so that
// answers and callbacks arrive before they are checked.
class FileList : public ShellFacadeTest {
protected:
    void SetUp() override {
        ShellFacadeTest::SetUp();
        // Both variables must be in place before the Documents path is asked for. The assertion
        // below then stops the test if that path lies outside the scratch folder, so no layout is
        // written to or deleted from the user's own Documents.
        _home = std::make_unique<ScopedEnv>("HOME", (_folder.path() + "/home").c_str());
        _config = std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", (_folder.path() + "/config").c_str());
        _documents = Platform::DocumentsFolder();
        ASSERT_EQ(_folder.path() + "/home/Documents", _documents);
        // layout() writes straight into Documents and thumbnail() into this subfolder, so both
        // folders have to exist before a test body starts.
        CFileUtil::MakeDirectories((_documents + "/thumbnail").c_str());
    }
    void TearDown() override {
        // The overrides end in the reverse of the order they were set, while the scratch folder
        // they point into still exists.
        _config.reset();
        _home.reset();
        ShellFacadeTest::TearDown();
    }

    // A layout file with its modification time.
    std::string layout(const std::string &name, time_t modified) {
        const std::string path = _documents + "/" + name;
        // Four bytes are enough, as these files are listed, selected and deleted but their content
        // is not read back.
        CFileUtil::WriteFile(path.c_str(), "Rlwy", 4);
        // The time is set after the write, which would otherwise leave the file dated now.
        touch(path, modified);
        return path;
    }
    static void touch(const std::string &path, time_t modified) {
        // Access and modification time get the same value in whole seconds, so two files given the
        // same time tie exactly.
        utimbuf times{modified, modified};
        utime(path.c_str(), &times);
    }
    // An 8 x 8 thumbnail of the layout.
    std::string thumbnail(const std::string &stem) {
        const std::string path = _documents + "/thumbnail/" + stem + ".jpg";
        // 8 x 8 pixels of 3 bytes each make 192 bytes, one flat light grey.
        std::vector<unsigned char> pixels(8 * 8 * 3, 200);
        EXPECT_TRUE(JpegImageUtil::SaveJpegFile(path.c_str(), 8, 8, 3, pixels.data(), 90));
        return path;
    }
    static std::string localDate(time_t when) {
        // The expected text is built in the local time zone with zero padding, so seven in the
        // morning reads 07:00:00. With a four-digit year it takes 19 characters, well within the
        // buffer.
        struct tm local {};
        localtime_r(&when, &local);
        char text[64];
        strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S", &local);
        return text;
    }
    // The visible alert asking about a deletion, or null.
    static GtkMessageDialog *findAlert() {
        // The list belongs to the caller but the windows in it do not, so only the list is freed
        // and the dialog returned is borrowed. A hidden dialog does not count.
        GList *windows = gtk_window_list_toplevels();
        GtkMessageDialog *found = nullptr;
        for (GList *w = windows; w; w = w->next)
            if (GTK_IS_MESSAGE_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data)))
                found = GTK_MESSAGE_DIALOG(w->data);
        g_list_free(windows);
        return found;
    }
    static std::string property(GtkMessageDialog *dialog, const char *name) {
        // g_object_get hands out a fresh copy of a string property, which has to be freed here. A
        // null property comes back as an empty string.
        gchar *text = nullptr;
        g_object_get(dialog, name, &text, nullptr);
        std::string out = text ? text : "";
        g_free(text);
        return out;
    }

    ScratchFolder _folder;
    // Held by pointer because the overrides start in SetUp and end in TearDown, not with the
    // fixture object itself.
    std::unique_ptr<ScopedEnv> _home, _config;
    std::string _documents;
};

} // namespace

TEST_F(FileList, DocumentsNewestFirstWithDatesThumbnailsAndTheOpenMark) {
    const time_t now = time(nullptr);
    const std::string b = _documents + "/b.TPE";
    // Saving through the application makes b the open document, which the marker check further
    // down relies on. The save dates the file now, so touch() then moves it back to one minute
    // ago, still newer than a at one hour.
    ASSERT_TRUE(GameAppIF::appSaveDocument(b.c_str(), false));
    ASSERT_STREQ(b.c_str(), GameAppIF::appGetDocumentFilePath());
    touch(b, now - 60);
    const std::string a = layout("a.tpe", now - 3600);
    // This file, the text file and the folder must all stay out of the list. The extension counts
    // as .tpe or .TPE but not in mixed case, and a folder does not pass for a layout. Being dated
    // now, they would come before b if they were let in.
    layout("c.Tpe", now);
    layout("notes.txt", now);
    CFileUtil::MakeDirectories((_documents + "/folder.tpe").c_str());
    const std::string aThumbnail = thumbnail("a");

    AppFileViewWindowController list;
    list.windowDidLoad();
    list.setDirectoryBySegment(1);
    EXPECT_EQ(_documents, list.directory());
    EXPECT_EQ(1, list.segmentButton().selectedSegment());
    // Asserted rather than expected, because the row lookups below need both rows to be there.
    ASSERT_EQ((std::vector<std::string>{b, a}), list.filePathList());
    ASSERT_EQ(2, list.numberOfRowsInTableView());

    auto *newest = list.rowView(0), *older = list.rowView(1);
    ASSERT_TRUE(newest && older);
    EXPECT_EQ("b.TPE", newest->nameField().get_text());
    EXPECT_EQ("a.tpe", older->nameField().get_text());
    EXPECT_EQ(localDate(now - 60), newest->dateField().get_text());
    EXPECT_EQ(localDate(now - 3600), older->dateField().get_text());
    EXPECT_EQ(Platform::ResourceFolder() + "/no_thumbnail.jpg", newest->imageFile()) << "no thumbnail of its own";
    EXPECT_EQ(aThumbnail, older->imageFile());
    EXPECT_TRUE(newest->marker().get_visible()) << "the open layout";
    EXPECT_FALSE(older->marker().get_visible());

    // The buttons follow the selection; the window's title is its own.
    EXPECT_FALSE(list.okButton().isEnabled());
    EXPECT_FALSE(list.deleteButton().isEnabled());
    list.selectRow(1);
    EXPECT_STREQ(a.c_str(), list.getSelectedFilePath());
    EXPECT_STREQ("a.tpe", list.getSelectedFileName());
    EXPECT_TRUE(list.okButton().isEnabled());
    EXPECT_TRUE(list.deleteButton().isEnabled());
    EXPECT_EQ("File list", list.window().get_title());

    // A picture of the window for the eye.
    list.window().show();
    // The size is read only once the window is mapped and pending events are handled, so that it
    // has been laid out.
    ASSERT_TRUE(ShellTestSupport::PumpUntil([&] { return list.window().get_mapped(); }));
    ShellTestSupport::PumpPending();
    const int w = list.window().get_allocated_width(), h = list.window().get_allocated_height();
    auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_RGB24, w, h);
    auto cr = Cairo::Context::create(surface);
    // Draws the whole window into an image in memory. The picture is written out for people to
    // look at and is not compared with anything.
    gtk_widget_draw(GTK_WIDGET(list.window().gobj()), cr->cobj());
    std::string picture = TINPLATE_TEST_OUTPUT;
    picture.append("FileList.png");
    surface->write_to_png(picture);
    list.window().hide();

    // A sample folder lists in its own order and never deletes.
    ScratchFolder samples;
    CFileUtil::WriteFile((samples / "round_01.tpe").c_str(), "Rlwy", 4);
    // A folder set by path selects the sample segment, even though this one is not the shipped
    // sample folder.
    list.setDirectory(samples.path().c_str());
    EXPECT_EQ(0, list.segmentButton().selectedSegment());
    ASSERT_EQ(1, list.numberOfRowsInTableView());
    list.selectRow(0);
    EXPECT_TRUE(list.okButton().isEnabled());
    EXPECT_FALSE(list.deleteButton().isEnabled());
    // Called directly, past the disabled button, to show that the refusal lies in doDelete()
    // itself and not just in the button.
    list.doDelete();
    EXPECT_EQ(nullptr, findAlert());
    EXPECT_TRUE(Misc::isExistFile((samples / "round_01.tpe").c_str()));
    // A missing folder lists nothing.
    list.setDirectory((_folder.path() + "/none").c_str());
    EXPECT_EQ(0, list.numberOfRowsInTableView());
}

TEST_F(FileList, SamplesEachWithItsOwnThumbnail) {
    AppFileViewWindowController list;
    list.windowDidLoad();
    list.setDirectoryBySegment(0);
    const std::string samples = GameAppIF::appGetSampleDirPath();
    std::vector<std::string> layouts;
    for (const char *name : {"bridge_01.tpe", "round_01.tpe", "round_02.tpe", "station_01.tpe"})
        layouts.push_back(samples + "/" + name);
    ASSERT_EQ(layouts.size(), list.filePathList().size());
    EXPECT_EQ(layouts, list.filePathList()) << "by name, not in the folder's order";
    for (const std::string &path : layouts) {
        // Rows are found by path rather than by index, so a wrong order fails only the check above
        // and each thumbnail is still matched to its own layout.
        const auto &listed = list.filePathList();
        const auto at = std::find(listed.begin(), listed.end(), path);
        ASSERT_NE(at, listed.end()) << path;
        auto *row = list.rowView((int)(at - listed.begin()));
        ASSERT_NE(row, nullptr) << path;
        std::string stem;
        CFileUtil::GetLastPathComponentWithoutExtension(path.c_str(), stem);
        // For round_01.tpe the stem is round_01, so the picture expected is thumbnail/round_01.jpg
        // inside the sample folder.
        EXPECT_EQ(samples + "/thumbnail/" + stem + ".jpg", row->imageFile()) << path;
        EXPECT_EQ(std::string::npos, row->imageFile().find("no_thumbnail.jpg")) << path;
    }
}

TEST_F(FileList, DeleteAsksThenRemovesTheThumbnailAndTheLayout) {
    const time_t now = time(nullptr);
    const std::string a = layout("a.tpe", now - 20), b = layout("b.tpe", now - 10);
    const std::string aThumbnail = thumbnail("a");
    // b's thumbnail cannot go: a folder with something in it stands at its path.
    const std::string bThumbnail = _documents + "/thumbnail/b.jpg";
    CFileUtil::MakeDirectories(bThumbnail.c_str());
    // A folder that is not empty cannot be removed by a plain remove call, which makes deleting
    // this thumbnail fail.
    CFileUtil::WriteFile((bThumbnail + "/keep").c_str(), "x", 1);

    AppFileViewWindowController list;
    list.windowDidLoad();
    list.window().show();
    list.setDirectoryBySegment(1);
    ASSERT_EQ((std::vector<std::string>{b, a}), list.filePathList());

    // Row 1 is a, the older file. It is selected just once, so the selection has to survive both
    // refusals for the next doDelete() to ask about a again.
    list.selectRow(1);
    struct Case {
        const char *name;
        bool close; // closing (Escape) instead of a button
        int response;
        bool gone;
    };
    // The refusals come first because OK removes the file that the other answers need.
    const Case answers[] = {
        {"Cancel", false, GTK_RESPONSE_CANCEL, false},
        {"Escape", true, 0, false},
        {"OK", false, GTK_RESPONSE_OK, true},
    };
    for (const Case &c : answers) {
        SCOPED_TRACE(c.name);
        list.doDelete();
        ShellTestSupport::PumpPending();
        GtkMessageDialog *alert = findAlert();
        ASSERT_NE(nullptr, alert);
        EXPECT_EQ("Do you want to delete this file?", property(alert, "text"));
        EXPECT_EQ("a.tpe", property(alert, "secondary-text"));
        // Escape in a GTK dialog emits the close signal, so the response field is unused in that
        // case.
        if (c.close)
            g_signal_emit_by_name(alert, "close");
        else
            gtk_dialog_response(GTK_DIALOG(alert), c.response);
        ShellTestSupport::PumpPending();
        EXPECT_EQ(nullptr, findAlert());
        EXPECT_EQ(!c.gone, Misc::isExistFile(a.c_str()));
        EXPECT_EQ(!c.gone, Misc::isExistFile(aThumbnail.c_str()));
    }
    EXPECT_EQ((std::vector<std::string>{b}), list.filePathList()) << "the list is read again";

    // The layout goes even when its thumbnail cannot.
    list.selectRow(0);
    list.doDelete();
    GtkMessageDialog *alert = findAlert();
    ASSERT_NE(nullptr, alert);
    gtk_dialog_response(GTK_DIALOG(alert), GTK_RESPONSE_OK);
    ShellTestSupport::PumpPending();
    EXPECT_FALSE(Misc::isExistFile(b.c_str()));
    EXPECT_TRUE(Misc::isExistDir(bThumbnail.c_str()));
    EXPECT_EQ(0, list.numberOfRowsInTableView());
    list.window().hide();
}

TEST_F(FileList, OkHandsThePathOnAfterClosingAndCancelDoesNot) {
    const std::string a = layout("a.tpe", time(nullptr));
    std::vector<std::string> opened;
    // Cancel goes first. It must leave nothing behind, so the list of opened paths is still empty
    // when the OK pass checks that the path has not arrived yet.
    for (bool ok : {false, true}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        AppFileViewWindowController list;
        list.windowDidLoad();
        list.setCallback([&](const std::string &path) { opened.push_back(path); });
        list.setDirectoryBySegment(1);
        list.window().show();
        list.selectRow(0);
        if (ok)
            list.okButton().performClick();
        else
            list.cancelButton().performClick();
        EXPECT_FALSE(list.window().get_visible());
        EXPECT_TRUE(opened.empty()) << "not before the next turn of the main loop";
        ShellTestSupport::PumpPending();
    }
    EXPECT_EQ((std::vector<std::string>{a}), opened);
}

TEST_F(FileList, ActivatingARowOpensItAndEqualTimesGoByName) {
    const time_t when = time(nullptr) - 60;
    // Written in the order c, a, b, so neither creation order nor its reverse gives the expected
    // a, b, c. The file z is last by name but 30 seconds newer, which shows that time is compared
    // before name.
    const std::string c = layout("c.tpe", when), a = layout("a.tpe", when), b = layout("b.tpe", when);
    const std::string newest = layout("z.tpe", when + 30);
    AppFileViewWindowController list;
    list.windowDidLoad();
    std::vector<std::string> opened;
    list.setCallback([&](const std::string &path) { opened.push_back(path); });
    list.setDirectoryBySegment(1);
    EXPECT_EQ((std::vector<std::string>{newest, a, b, c}), list.filePathList());
    list.window().show();
    // Row 2 is b, after z and a.
    ASSERT_NE(nullptr, list.rowView(2));
    // A double-click (or Enter) on a row activates it.
    auto &row = static_cast<Gtk::ListBoxRow &>(list.rowView(2)->widget());
    row.activate();
    EXPECT_FALSE(list.window().get_visible());
    ShellTestSupport::PumpPending();
    EXPECT_EQ((std::vector<std::string>{b}), opened);
}

// An empty list is not a blank box: a line says there are no layouts and,
// for the Documents folder, where saved layouts are kept. It goes with the
// first row.
TEST_F(FileList, AnEmptyListSaysSoAndWhereLayoutsAreKept) {
    ScratchFolder samples;
    AppFileViewWindowController list;
    list.windowDidLoad();
    list.window().show();
    ASSERT_TRUE(ShellTestSupport::PumpUntil([&] { return list.window().get_mapped(); }));
    struct Case {
        const char *name;
        std::function<void()> show;
        std::string hint; // "" when the line is not shown
    };
    // The cases share one window and run in this order, since the last one puts a layout into the
    // Documents folder that the first needs empty.
    const Case cases[] = {
        {"empty Documents", [&] { list.setDirectoryBySegment(1); },
         "No layouts yet. Layouts you save are kept in " + _documents + "."},
        {"empty sample folder", [&] { list.setDirectory(samples.path().c_str()); }, "No sample layouts were found."},
        {"Documents with a layout",
         [&] {
             layout("first.tpe", time(nullptr));
             list.setDirectoryBySegment(1);
         },
         ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.show();
        // Drawn once as it is now, so that it is laid out.
        int draws = 0;
        // The handler returns false so that drawing is not cut short. It refers to a counter local
        // to this pass and is therefore disconnected before the pass ends.
        sigc::connection counting = list.window().signal_draw().connect(
            [&](const Cairo::RefPtr<Cairo::Context> &) { return ++draws, false; }, true);
        list.window().queue_draw();
        ShellTestSupport::PumpUntil([&] { return draws > 0; });
        counting.disconnect();
        // Text left in a hidden label does not count, so an unmapped hint reads as empty.
        const std::string shown = list.emptyListHint().get_mapped() ? std::string(list.emptyListHint().get_text()) : "";
        EXPECT_EQ(c.hint, shown);
        if (std::string(c.name) == "empty Documents") {
            // A picture of the window for the eye.
            const int w = list.window().get_allocated_width(), h = list.window().get_allocated_height();
            auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_RGB24, w, h);
            auto cr = Cairo::Context::create(surface);
            gtk_widget_draw(GTK_WIDGET(list.window().gobj()), cr->cobj());
            surface->write_to_png(std::string(TINPLATE_TEST_OUTPUT) + "FileListEmpty.png");
        }
    }
    list.window().hide();
}
