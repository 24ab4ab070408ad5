/*
 * Looks up the shell's texts through gettext in the "tinplate" domain. Setup has to run first, as
 * it takes the locale from the environment and binds the catalogue's folder.
 */
#include "shell/ShellText.h"

#include "core/CFileUtil.h"

#include <clocale>
#include <libintl.h>

namespace ShellText {

void Setup() {
    setlocale(LC_ALL, "");
    // A program run from the build tree reads the catalogue compiled there.
    const char *folder = TINPLATE_LOCALE_DIR;
    if (CFileUtil::IsExistPath(TINPLATE_BUILD_LOCALE_DIR "/ja/LC_MESSAGES/tinplate.mo") &&
        !CFileUtil::IsExistPath(TINPLATE_LOCALE_DIR "/ja/LC_MESSAGES/tinplate.mo"))
        folder = TINPLATE_BUILD_LOCALE_DIR;
    bindtextdomain("tinplate", folder);
    bind_textdomain_codeset("tinplate", "UTF-8");
    textdomain("tinplate");
}

const char *Localized(const char *key) {
    // gettext answers an empty key with the catalogue's header, so it is caught here.
    if (!key || !*key) return "";
    return dgettext("tinplate", key);
}

std::string LocalizedWith(const char *key, const std::string &argument) {
    std::string text = Localized(key);
    const size_t at = text.find("%@");
    // Only the first "%@" is filled; a text without one stays unchanged.
    if (at != std::string::npos) text.replace(at, 2, argument);
    return text;
}

} // namespace ShellText
