// Outside JSON: nesting is bounded before a value is built; brackets in strings don't count.
#include <gtest/gtest.h>

#include <string>

#include "platform/OutsideJson.hpp"

using namespace ambrelle::platform;

namespace {
std::string nested(size_t depth, char open, char close) {
    std::string s(depth, open);
    if (open == '{') {
        s.clear();
        for (size_t i = 0; i < depth; ++i) s += "{\"a\":";
        s += "1";
    }
    return s + std::string(depth, close);
}
}  // namespace

TEST(OutsideJson, DepthTable) {
    struct Case {
        std::string text;
        size_t max;
        bool within;
    } cases[] = {
        {nested(4, '[', ']'), 4, true},
        {nested(5, '[', ']'), 4, false},
        {nested(4, '{', '}'), 4, true},
        {nested(5, '{', '}'), 4, false},
        {R"({"a":"[[[[[[[["})", 1, true},          // brackets inside a string
        {R"({"a":"\"[[[[[[[["})", 1, true},        // an escaped quote does not end the string
        {R"({"a":"\\"}[[)", 1, false},             // an escaped backslash does
        {"[][][][][][]", 1, true},                  // siblings are not depth
        {"]]]]][[", 2, true},                       // stray closers don't buy depth
    };
    for (const auto& c : cases) EXPECT_EQ(jsonDepthWithin(c.text, c.max), c.within) << c.text;
}

TEST(OutsideJson, DeepAnswersAreRefusedAndShallowOnesParse) {
    EXPECT_TRUE(parseOutsideJson(nested(100000, '[', ']')).is_discarded());
    EXPECT_TRUE(parseOutsideJson("{\"queue\":" + nested(kMaxOutsideJsonDepth, '[', ']') + "}").is_discarded());
    auto ok = parseOutsideJson("{\"queue\":" + nested(kMaxOutsideJsonDepth - 1, '[', ']') + "}");
    ASSERT_TRUE(ok.is_object());
    EXPECT_TRUE(ok["queue"].is_array());
    EXPECT_TRUE(parseOutsideJson("not json").is_discarded());
}
