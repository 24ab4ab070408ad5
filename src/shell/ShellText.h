// The shell's texts: the English text is the key of its translation in the
// message catalogue "tinplate".
#pragma once

#include <string>

namespace ShellText {

// Binds the catalogue (the build tree's or the installed one) and makes it
// the program's default domain; called once at start.
void Setup();
// Marks a key that is translated later, where it is shown.
constexpr const char *Key(const char *key) { return key; }
// The translation of the key in the user's language, or the key itself.
const char *Localized(const char *key);
// The translation of the key with its "%@" filled by the argument.
std::string LocalizedWith(const char *key, const std::string &argument);

} // namespace ShellText
