/*
 * Checks how sizes, counts and durations become text, with table values placed on both sides of
 * the points where the unit or the rounding changes. Cases that depend on separators mostly pass
 * their own number style and so do not depend on the machine's locale.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/Fmt.hpp"

using namespace ambrelle;

TEST(Fmt, GigabytesWithTwoDecimals) {
    // Units are decimal, 1 GB being 1000000000 bytes. Zero has a short form of its own, while a
    // single byte keeps the two decimals.
    struct Case {
        std::int64_t bytes;
        const char* want;
    } cases[] = {{0, "0 GB"},          {1, "0.00 GB"},           {1500000000, "1.50 GB"},
                 {-1500000000, "-1.50 GB"}, {27500000000, "27.50 GB"}, {1234567890123, "1234.57 GB"}};
    for (auto& c : cases) EXPECT_EQ(Fmt::gb(c.bytes), c.want) << c.bytes;
}

TEST(Fmt, ByteCountsInMegabytesOrGigabytes) {
    // The third field lists group sizes as the C library's grouping string does, so \3 means
    // groups of three digits.
    text::NumberStyle en{".", ",", "\3"};
    text::NumberStyle de{",", ".", "\3"};
    // The unit is chosen after rounding: 999949999 still shows 999.9 MB, but 999950000 would round
    // to 1000.0 MB and becomes 1 GB. Zeros at the end are dropped, and -1 rounds to a plain 0
    // without a sign.
    struct Case {
        std::int64_t bytes;
        const text::NumberStyle* style;
        const char* want;
    } cases[] = {
        {0, &en, "0 MB"},
        {1, &en, "0 MB"},
        {-1, &en, "0 MB"},
        {512300000, &en, "512.3 MB"},
        {2000000, &en, "2 MB"},
        {999949999, &en, "999.9 MB"},
        {999950000, &en, "1 GB"},
        {27500000000, &en, "27.5 GB"},
        {1234567890, &en, "1.23 GB"},
        {1234500000000, &en, "1,234.5 GB"},
        {-1500000000, &en, "-1.5 GB"},
        {1234500000000, &de, "1.234,5 GB"},
        {512300000, &de, "512,3 MB"},
    };
    for (auto& c : cases) EXPECT_EQ(Fmt::bytes(c.bytes, *c.style), c.want) << c.bytes;
}

TEST(Fmt, CountsGroupAsTheLocaleDoes) {
    EXPECT_EQ(Fmt::count(1234567, {".", ",", "\3"}), "1,234,567");
    EXPECT_EQ(Fmt::count(1234567, {",", ".", "\3"}), "1.234.567");
    EXPECT_EQ(Fmt::count(-1234567, {".", ",", "\3"}), "-1,234,567");
    // The C locale has no grouping: plain digits.
    EXPECT_EQ(Fmt::count(1234567), "1234567");
}

TEST(Fmt, Durations) {
    const double inf = std::numeric_limits<double>::infinity();
    // Values are cut, so 89.9 stays at 89 s and 5399 / 60 gives 89 min. Minutes start at 90
    // seconds and hours at 5400.
    struct Case {
        double seconds;
        const char* want;
    } cases[] = {{0, "—"},          {-5, "—"},        {std::nan(""), "—"}, {inf, "—"},        {-inf, "—"},
                 {0.4, "0 s"},      {89.9, "89 s"},   {90, "1 min"},      {5399, "89 min"}, {5400, "1.5 h"},
                 {36000, "10.0 h"}};
    for (auto& c : cases) EXPECT_EQ(Fmt::duration(c.seconds), c.want) << c.seconds;
    // The largest double gives a number of more than 300 digits; finding the suffix shows that the
    // text was not cut short.
    EXPECT_TRUE(Fmt::duration(std::numeric_limits<double>::max()).ends_with(".0 h"));
}
