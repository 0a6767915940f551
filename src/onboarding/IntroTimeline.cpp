/*
 * Picks the intro's timings and tunnel from two flags, and reads a start delay from optional text,
 * falling back to 0.
 */
#include "onboarding/IntroTimeline.hpp"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace ambrelle::onboarding {

IntroTimeline introTimeline(bool film, bool reduced) {
    using K = TunnelStyle::Kind;
    if (film && !reduced) return {3.9, 5.4, 0.7, K::intro, true};
    if (film) return {0.4, 1.8, 0.7, K::bloom, true};
    return {0.35, reduced ? 0.8 : 1.1, 0.35, K::bloom, false};
}

double introDelay(const std::optional<std::string>& value) {
    // strtod skips leading white space on its own, so text such as " 2" has to be turned away
    // here.
    if (!value || value->empty() || std::isspace(static_cast<unsigned char>((*value)[0]))) return 0;
    const char* s = value->c_str();
    char* end = nullptr;
    // strtod leaves errno alone on success, so an old ERANGE would otherwise reject a good number.
    errno = 0;
    const double v = std::strtod(s, &end);
    // The whole text must be the number; infinities and NaN are not a delay.
    if (end == s || *end != '\0' || errno == ERANGE || !std::isfinite(v) || v <= 0) return 0;
    return v;
}

}  // namespace ambrelle::onboarding
