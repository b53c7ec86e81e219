// qLTPlatformText.h: byte-string comparison without regard to ASCII case.
//
//   qLTSameIgnoringCase       two strings equal but for ASCII case
//   qLTEndsWithIgnoringCase   a string ends in a suffix but for ASCII case
//
// Only the letters A .. Z and a .. z are folded; every other byte, UTF-8
// included, compares as itself, whatever the locale.
#pragma once

#include <cstddef>
#include <string_view>

inline char qLTLowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

inline bool qLTSameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (qLTLowerAscii(a[i]) != qLTLowerAscii(b[i]))
            return false;
    return true;
}

inline bool qLTEndsWithIgnoringCase(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() &&
           qLTSameIgnoringCase(s.substr(s.size() - suffix.size()), suffix);
}
