/*
 * Turns numbers into display text in two ways: gb() and duration() print a fixed format with a
 * point, while bytes() and count() follow a NumberStyle. The overloads without a style pass on the
 * current one. fixed() does the rounding, and decimal() then trims its result and puts it into the
 * style.
 */
#include "app/Fmt.hpp"

#include <charconv>
#include <cmath>
#include <ctime>

namespace ambrelle::Fmt {

namespace {

std::string fixed(double v, int precision) {
    // The largest double has 309 digits before the point, so 400 bytes leave room for a sign, the
    // point and the few decimals asked for here.
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, precision);
    return r.ec == std::errc() ? std::string(buf, r.ptr) : std::string();
}

// Up to `maxFraction` decimals, trailing zeros dropped, in the given number style.
std::string decimal(double v, int maxFraction, const text::NumberStyle& style) {
    std::string s = fixed(v, maxFraction);
    // Zeros are dropped only behind a point, so "100" stays whole while "27.50" becomes "27.5" and
    // "3.00" becomes "3".
    if (auto dot = s.find('.'); dot != std::string::npos) {
        while (s.back() == '0') s.pop_back();
        if (s.back() == '.') s.pop_back();
    }
    std::string whole = s.substr(0, s.find('.'));
    std::string frac = s.size() > whole.size() ? s.substr(whole.size() + 1) : std::string();
    // The sign is kept apart because "-0.5" has the whole part "-0", which parses to 0 and would
    // lose the minus.
    bool negative = !whole.empty() && whole[0] == '-';
    std::int64_t w = 0;
    std::from_chars(whole.data() + (negative ? 1 : 0), whole.data() + whole.size(), w);
    std::string out = negative ? "-" : "";
    out += style.groupDigits(w);
    if (!frac.empty()) out += style.decimalPoint + frac;
    return out;
}

}  // namespace

std::string gb(std::int64_t bytes) {
    if (bytes == 0) return "0 GB";
    return fixed(static_cast<double>(bytes) / 1e9, 2) + " GB";
}

std::string bytes(std::int64_t n) { return bytes(n, text::NumberStyle::current()); }

std::string bytes(std::int64_t n, const text::NumberStyle& style) {
    double v = static_cast<double>(n);
    // One decimal for megabytes, two for gigabytes; a count that rounds to 1000 MB is shown in GB.
    double mb = std::round(v / 1e5) / 10;
    // The test uses the rounded value: 999,960,000 bytes round to 1000.0 MB and so appear as "1
    // GB", not "1000 MB".
    if (std::fabs(mb) < 1000) {
        if (mb == 0) mb = 0;  // no "-0 MB"
        return decimal(mb, 1, style) + " MB";
    }
    return decimal(v / 1e9, 2, style) + " GB";
}

std::string count(std::int64_t n) { return count(n, text::NumberStyle::current()); }

std::string count(std::int64_t n, const text::NumberStyle& style) {
    std::string s = style.groupDigits(n);
    return s.empty() ? text::digits(n) : s;
}

std::string duration(double seconds) {
    if (!std::isfinite(seconds) || !(seconds > 0)) return "—";
    // Seconds and minutes are cut, not rounded: 89.9 gives "89 s", 90 gives "1 min" and 5399 gives
    // "89 min". From 5400 on, hours are rounded to one decimal.
    if (seconds < 90) return text::digits(static_cast<std::int64_t>(seconds)) + " s";
    if (seconds < 5400) return text::digits(static_cast<std::int64_t>(seconds / 60)) + " min";
    return fixed(seconds / 3600, 1) + " h";
}

std::string isoUTC(std::int64_t unixSeconds) {
    std::time_t t = static_cast<std::time_t>(unixSeconds);
    // gmtime_r fills this local struct, whereas gmtime would return a buffer shared by its
    // callers.
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

std::string isoNowUTC() { return isoUTC(static_cast<std::int64_t>(std::time(nullptr))); }

}  // namespace ambrelle::Fmt
