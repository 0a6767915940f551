#pragma once
// A printf-style formatter that is safe for format strings from outside (translations, the
// setup script): it never reads past its arguments and never hands the text to printf.
// Understood: %@ %s (text), %d %i %ld %lld %u (integers), %f and %.Nf (decimals), %x %X, %%,
// and positional forms such as %2$@. A missing argument formats as nothing; an unknown
// conversion is copied through as written.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace ambrelle::text {

using FormatArg = std::variant<std::string, std::int64_t, double>;

struct NumberStyle {
    std::string decimalPoint = ".";
    std::string groupSeparator;  // empty: no grouping
    std::string grouping;        // as localeconv() gives it ("\3" groups by three)

    // The C library's current numeric locale (what setlocale() chose), read under a lock.
    static NumberStyle current();
    // Digits with the style's grouping, e.g. "-1,234,567".
    std::string groupDigits(std::int64_t n) const;
};

// `localized` groups integer conversions the way the current locale does; otherwise digits are plain.
std::string format(std::string_view fmt, std::span<const FormatArg> args, bool localized = false);

// The canonical decimal digits of n, no grouping.
std::string digits(std::int64_t n);

}  // namespace ambrelle::text
