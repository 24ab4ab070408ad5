// Small text helpers the model's files share.
#pragma once

#include <string>

namespace GLModelText {

inline const char *orEmpty(const char *s) { return s ? s : ""; }

// A reference text without one leading '#'.
inline std::string stripHash(const char *text) {
    if (text == nullptr) return std::string();
    return std::string(text[0] == '#' ? text + 1 : text);
}

} // namespace GLModelText
