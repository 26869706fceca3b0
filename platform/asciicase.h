#pragma once

#include <string>
#include <string_view>

namespace platform {

// Letter case folded the way the system compares names, extensions and keys: only the ASCII
// letters A-Z change, so UTF-8 text passes through byte for byte and the result never depends on
// the user's locale.
inline char asciilower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
inline char asciiupper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

inline std::string asciilower(std::string_view text) {
    std::string result(text);
    for (char& c : result)
        c = asciilower(c);
    return result;
}

} // namespace platform
