#pragma once
// Display text for sizes, counts and durations. None of these fails.
#include <cstdint>
#include <string>

#include "text/Format.hpp"

namespace ambrelle::Fmt {

// "0 GB" for 0, else decimal gigabytes with two decimals ("1.50 GB"), point, no grouping.
std::string gb(std::int64_t bytes);
// Decimal (1000-based) megabytes or gigabytes in the user's number style ("512.3 MB", "27.5 GB").
std::string bytes(std::int64_t bytes);
std::string bytes(std::int64_t bytes, const text::NumberStyle& style);
// Digits grouped as the user's locale does; plain digits when it has no grouping.
std::string count(std::int64_t n);
std::string count(std::int64_t n, const text::NumberStyle& style);
// "—" unless finite and > 0; "89 s", "89 min", "1.5 h".
std::string duration(double seconds);
// A moment in UTC as the files of the home folder record it: "2026-12-31T09:57:04Z".
std::string isoUTC(std::int64_t unixSeconds);
std::string isoNowUTC();

}  // namespace ambrelle::Fmt
