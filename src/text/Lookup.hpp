#pragma once
// Text lookup: every user text is written in English and looked up in the bundle's string
// table with the English text itself as the key.
//   L  — a plain text; a missing entry gives the English text.
//   LF — a text with %@ placeholders filled in order (our own formatter, no locale).
//   LP — a count text: the plural English form is the key, the singular is used for exactly 1.
// The translators' comment of the original API is left out: it is never read at run time.
#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace ambrelle {

// The default value of a plural lookup, so that a missing entry can be told from a present one.
inline constexpr std::string_view kMissingText = "\x01" "ambrelle-missing" "\x01";

// The table's text for `key`, or `fallback` when the table has none.
std::string localizedString(const std::string& key, const std::string& fallback);

std::string L(const std::string& key);

// Looks `format` up, then fills its placeholders with `args` in order.
std::string LF(const std::string& format, const std::vector<std::string>& args);

namespace text_detail {
template <class T>
concept TextLike = std::convertible_to<const T&, std::string_view>;
template <class T>
concept IntegerLike = std::integral<T> && !std::same_as<T, bool> && !std::same_as<T, char>;

template <class T>
std::string argText(const T& v) {
    if constexpr (TextLike<T>) return std::string(std::string_view(v));
    else return std::to_string(v);
}
}  // namespace text_detail

// Text arguments fill %@ as they are; integers as their plain decimal digits.
template <class... A>
    requires(sizeof...(A) > 0 && ((text_detail::TextLike<A> || text_detail::IntegerLike<A>) && ...))
std::string LF(const std::string& format, const A&... args) {
    return LF(format, std::vector<std::string>{text_detail::argText(args)...});
}

std::string LP(const std::string& other, std::int64_t count, const std::string& one);

}  // namespace ambrelle
