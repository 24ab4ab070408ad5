/*
 * Builds a GTK file chooser for opening or saving and hands it to a shared helper, which shows it
 * and returns at once. The answer arrives later through the dialog's response signal, which works
 * out the path, hides the dialog, queues its deletion and then runs the callback. No caller keeps
 * the dialog: from the moment it is shown, its response handler is what ends its life.
 */
#include "shell/CNSOpenSavePanel.h"

#include "shell/ShellText.h"

#include "core/CMisc.h"

#include <climits>
#include <cstdlib>

namespace {

// "*.[tT][pP][eE]": the extension in either case.
std::string anyCasePattern(const std::string &extension) {
    std::string pattern = "*.";
    // Letters become a two-way bracket and other characters stay as they are, so "mp3" gives
    // "*.[mM][pP]3".
    for (char c : extension) {
        if (g_ascii_isalpha(c)) {
            pattern += '[';
            pattern += g_ascii_tolower(c);
            pattern += g_ascii_toupper(c);
            pattern += ']';
        } else {
            pattern += c;
        }
    }
    return pattern;
}

// Takes over a heap-allocated dialog. The lambda holds its own copy of the callback, because this
// function has returned long before the user answers.
void run(Gtk::FileChooserDialog *dialog, bool resolveLinks, CNSOpenSavePanel::Callback callback) {
    dialog->signal_response().connect([dialog, resolveLinks, callback](int response) {
        std::string path;
        // Any other response, such as Cancel or closing the window, leaves the path empty, and the
        // callback still runs with it.
        if (response == Gtk::RESPONSE_ACCEPT) {
            path = dialog->get_filename();
            if (resolveLinks) {
                char buffer[PATH_MAX];
                // When realpath fails, the path stays as the chooser gave it.
                if (realpath(path.c_str(), buffer)) path = buffer;
            }
            CMisc::Trace("absolutePath=%s\n", path.c_str());
        }
        dialog->hide();
        // The handler runs inside a signal the dialog itself is emitting, so deleting it here
        // would destroy the object in use. The idle handler deletes it once the main loop is back
        // in control.
        Glib::signal_idle().connect_once([dialog] { delete dialog; });
        if (callback) callback(path);
    });
    dialog->show();
}

} // namespace

void CNSOpenSavePanel::doOpenPanel(Gtk::Window *window, const char *dirPath, const char *title,
                                   const std::vector<std::string> &allowedFileTypes, Callback callback) {
    auto *dialog = new Gtk::FileChooserDialog(title ? title : "", Gtk::FILE_CHOOSER_ACTION_OPEN);
    if (window) dialog->set_transient_for(*window);
    dialog->set_modal(false);
    dialog->add_button(ShellText::Localized("Cancel"), Gtk::RESPONSE_CANCEL);
    dialog->add_button(ShellText::Localized("Open"), Gtk::RESPONSE_ACCEPT);
    dialog->set_select_multiple(false);
    dialog->set_show_hidden(false);
    dialog->set_create_folders(false);
    if (!allowedFileTypes.empty()) {
        auto filter = Gtk::FileFilter::create();
        for (const std::string &type : allowedFileTypes) filter->add_pattern(anyCasePattern(type));
        dialog->set_filter(filter);
    }
    if (dirPath && *dirPath) dialog->set_current_folder(dirPath);
    // An opened file exists, so its links can be resolved; the save panel passes false, since its
    // target may not exist yet.
    run(dialog, true, std::move(callback));
}

void CNSOpenSavePanel::doSavePanel(Gtk::Window *window, const char *dirPath, const char *, const char *fileName,
                                   Callback callback) {
    auto *dialog = new Gtk::FileChooserDialog(ShellText::Localized("Save"), Gtk::FILE_CHOOSER_ACTION_SAVE);
    if (window) dialog->set_transient_for(*window);
    dialog->set_modal(false);
    dialog->add_button(ShellText::Localized("Cancel"), Gtk::RESPONSE_CANCEL);
    dialog->add_button(ShellText::Localized("Save"), Gtk::RESPONSE_ACCEPT);
    // GTK asks before an existing file is chosen, so an accepted path has already been confirmed
    // by the user.
    dialog->set_do_overwrite_confirmation(true);
    if (dirPath && *dirPath) dialog->set_current_folder(dirPath);
    if (fileName && *fileName) dialog->set_current_name(fileName);
    run(dialog, false, std::move(callback));
}
