#pragma once
// Small text cuts that reports and analytics both apply to what they send.
#include <cstddef>
#include <string>

namespace ambrelle::reporting {

inline std::string trimmed(const std::string& s) {
    auto b = s.find_first_not_of(" \t\r\n\v\f");
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of(" \t\r\n\v\f") - b + 1);
}

// The first `chars` characters of UTF-8 text, never cutting inside one.
inline std::string utf8Prefix(const std::string& s, std::size_t chars) {
    std::size_t i = 0, n = 0;
    while (i < s.size()) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 && n++ == chars) break;
        ++i;
    }
    return s.substr(0, i);
}

// The end of UTF-8 text in at most `bytes` bytes, starting on a character.
inline std::string utf8SuffixBytes(const std::string& s, std::size_t bytes) {
    if (s.size() <= bytes) return s;
    std::size_t i = s.size() - bytes;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
    return s.substr(i);
}

}  // namespace ambrelle::reporting
