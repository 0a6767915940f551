/*
 * Formats text and numbers without printf, so a bad format string can cost output but cannot read
 * past the arguments. format() walks the string once, picks an argument for each conversion and
 * turns it into text through the small helpers at the top. The helpers build on std::to_chars and
 * std::from_chars, which ignore the C locale, so locale details enter only through NumberStyle
 * when the caller asks for them. An argument whose type doesn't fit the conversion is converted if
 * possible and otherwise shown as it is.
 */
#include "text/Format.hpp"

#include <charconv>
#include <climits>
#include <clocale>
#include <cmath>
#include <mutex>

namespace ambrelle::text {

namespace {

// Keeps the localeconv() calls made here from overlapping, since they share one static result. It
// doesn't guard against a setlocale() elsewhere that doesn't take this lock.
std::mutex& localeMutex() {
    static std::mutex m;
    return m;
}

// Writes a fixed number of decimals and then swaps in the locale's decimal point, which may be
// longer than one byte.
std::string fixed(double v, int precision, const std::string& point) {
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    // Room for the longest case: a sign, 309 digits before the point, the point and the 40
    // decimals that format() allows come to 351 characters.
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, precision);
    if (r.ec != std::errc()) return {};
    std::string s(buf, r.ptr);
    if (point != ".")
        if (auto dot = s.find('.'); dot != std::string::npos) s.replace(dot, 1, point);
    return s;
}

// The fewest digits that read back as the same double: 0.1 gives "0.1", not a long tail.
// Infinities and NaN go to fixed() for their names.
std::string shortest(double v) {
    if (!std::isfinite(v)) return fixed(v, 0, ".");
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return r.ec == std::errc() ? std::string(buf, r.ptr) : std::string();
}

// Negative values print as their 64-bit two's complement, so -1 gives sixteen f's.
std::string hex(std::int64_t v, bool upper) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, static_cast<std::uint64_t>(v), 16);
    std::string s(buf, r.ptr);
    if (upper)
        for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Whole number of a double, when it has one that fits.
bool asInteger(double d, std::int64_t& out) {
    // The bounds lie just inside the 64-bit range, because converting a double that doesn't fit is
    // undefined. The cast drops the fraction toward zero: -2.7 becomes -2.
    if (!std::isfinite(d) || d >= 9.2e18 || d <= -9.2e18) return false;
    out = static_cast<std::int64_t>(d);
    return true;
}

bool parseDouble(const std::string& s, double& out) {
    // The whole string must be consumed, so "12px" and "12 " are refused, as is a number out of
    // range.
    auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    return r.ec == std::errc() && r.ptr == s.data() + s.size() && !s.empty();
}

bool parseInteger(const std::string& s, std::int64_t& out) {
    auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    return r.ec == std::errc() && r.ptr == s.data() + s.size() && !s.empty();
}

}  // namespace

std::string digits(std::int64_t n) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, n);
    return std::string(buf, r.ptr);
}

NumberStyle NumberStyle::current() {
    // The strings are copied while the lock is held, because a later localeconv() call may
    // overwrite the struct they point into.
    std::lock_guard lk(localeMutex());
    NumberStyle s;
    if (const lconv* lc = std::localeconv()) {
        if (lc->decimal_point && *lc->decimal_point) s.decimalPoint = lc->decimal_point;
        if (lc->thousands_sep) s.groupSeparator = lc->thousands_sep;
        if (lc->grouping) s.grouping = lc->grouping;
    }
    return s;
}

// Works on the digits as text with the sign set aside, so the smallest 64-bit value needs no
// negation. With grouping "\3" and ",", 1234567 gives "567", then "234,567", then "1,234,567".
// With "\3\2" it gives "12,34,567".
std::string NumberStyle::groupDigits(std::int64_t n) const {
    std::string plain = digits(n);
    bool negative = n < 0;
    std::string body = negative ? plain.substr(1) : plain;
    if (groupSeparator.empty() || grouping.empty() || grouping[0] <= 0 || grouping[0] == CHAR_MAX) return plain;

    // Groups are taken from the right; the last size given repeats, CHAR_MAX stops grouping.
    std::string out;
    size_t end = body.size();
    size_t gi = 0;
    int size = grouping[0];
    while (end > 0) {
        // The leftmost group takes whatever is left. Comparing with >= keeps a separator from
        // landing in front of the first digit: 123 stays "123".
        if (size <= 0 || size == CHAR_MAX || static_cast<size_t>(size) >= end) {
            out.insert(0, body.substr(0, end));
            break;
        }
        out.insert(0, body.substr(end - size, size));
        out.insert(0, groupSeparator);
        end -= size;
        if (gi + 1 < grouping.size()) {
            ++gi;
            // A zero entry in the grouping string means that the previous size goes on repeating.
            if (grouping[gi] != 0) size = grouping[gi];
        }
    }
    return negative ? "-" + out : out;
}

std::string format(std::string_view fmt, std::span<const FormatArg> args, bool localized) {
    std::string out;
    out.reserve(fmt.size() + 16);
    NumberStyle style;
    if (localized) style = NumberStyle::current();
    auto integer = [&](std::int64_t v) { return localized ? style.groupDigits(v) : digits(v); };
    const std::string point = localized ? style.decimalPoint : ".";

    size_t next = 0;  // the next sequential argument
    size_t i = 0;
    while (i < fmt.size()) {
        char c = fmt[i];
        if (c != '%') {
            out += c;
            ++i;
            continue;
        }
        size_t start = i++;
        if (i < fmt.size() && fmt[i] == '%') {
            out += '%';
            ++i;
            continue;
        }
        auto readNumber = [&](size_t& at, bool& any) {
            size_t v = 0;
            any = false;
            while (at < fmt.size() && fmt[at] >= '0' && fmt[at] <= '9') {
                // Stops growing once it reaches 100000, so a very long run of digits can't
                // overflow, yet the digits are still consumed.
                if (v < 100000) v = v * 10 + static_cast<size_t>(fmt[at] - '0');
                ++at;
                any = true;
            }
            return v;
        };
        size_t position = 0;  // 1-based, 0 for sequential
        {
            // Reads ahead on a copy of the index: only a number followed by "$" is a position.
            // Otherwise i stays put and the same digits are read again as flags and width.
            size_t at = i;
            bool any = false;
            size_t n = readNumber(at, any);
            if (any && at < fmt.size() && fmt[at] == '$') {
                // "%0$@" names no argument. SIZE_MAX marks it, since 0 already means sequential,
                // and it prints nothing.
                position = n == 0 ? SIZE_MAX : n;
                i = at + 1;
            }
        }
        while (i < fmt.size() && std::string_view("-+ #0'").find(fmt[i]) != std::string_view::npos) ++i;
        bool any = false;
        readNumber(i, any);  // width: accepted, not applied
        int precision = -1;
        if (i < fmt.size() && fmt[i] == '.') {
            ++i;
            size_t p = readNumber(i, any);
            precision = static_cast<int>(std::min<size_t>(p, 40));
        }
        while (i < fmt.size() && std::string_view("hlqLzjt").find(fmt[i]) != std::string_view::npos) ++i;
        // The text ended inside a conversion, as in "stops at 40%", so the part from the percent
        // sign on is copied as written.
        if (i >= fmt.size()) {
            out.append(fmt.substr(start));
            break;
        }
        char conv = fmt[i++];
        if (std::string_view("@sdiuxXfF").find(conv) == std::string_view::npos) {
            out.append(fmt.substr(start, i - start));
            continue;
        }
        // Only sequential conversions advance the counter. "%2$@ %@" prints the second argument
        // and then the first.
        size_t index = position ? position - 1 : next++;
        if (position == SIZE_MAX || index >= args.size()) continue;  // no such argument: nothing
        const FormatArg& a = args[index];

        switch (conv) {
        case '@':
        case 's':
            if (auto s = std::get_if<std::string>(&a)) out += *s;
            else if (auto n = std::get_if<std::int64_t>(&a)) out += integer(*n);
            else out += shortest(std::get<double>(a));
            break;
        case 'd':
        case 'i':
        case 'u':
        case 'x':
        case 'X': {
            std::int64_t v = 0;
            bool ok = true;
            if (auto n = std::get_if<std::int64_t>(&a)) v = *n;
            else if (auto d = std::get_if<double>(&a)) ok = asInteger(*d, v);
            else ok = parseInteger(std::get<std::string>(a), v);
            // A value that can't become an integer is shown in its own form: the text "abc" under
            // %d prints "abc".
            if (!ok) {
                if (auto s = std::get_if<std::string>(&a)) out += *s;
                else out += shortest(std::get<double>(a));
            } else if (conv == 'x' || conv == 'X') {
                out += hex(v, conv == 'X');
            } else {
                out += integer(v);
            }
            break;
        }
        case 'f':
        case 'F': {
            double v = 0;
            if (auto d = std::get_if<double>(&a)) v = *d;
            else if (auto n = std::get_if<std::int64_t>(&a)) v = static_cast<double>(*n);
            else if (!parseDouble(std::get<std::string>(a), v)) {
                out += std::get<std::string>(a);
                break;
            }
            // Without a precision there are 6 decimals, as in printf. Grouping isn't applied to
            // decimals, even in localized mode.
            out += fixed(v, precision < 0 ? 6 : precision, point);
            break;
        }
        }
    }
    return out;
}

}  // namespace ambrelle::text
