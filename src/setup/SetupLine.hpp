#pragma once
// The setup script's "@@" lines, read without touching any model: words, numbers, the verb of
// a line, the plan sub-verbs and the byte rate. Every line is outside input; nothing here fails.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/AppTypes.hpp"

namespace ambrelle::SetupLine {

// Splits at every single blank; empty words count. With maxSplits >= 0 the last word keeps the
// rest of the line unchanged.
std::vector<std::string> words(std::string_view line, int maxSplits = -1);
// The words from index `from` on, joined with one blank ("" when there are none).
std::string joinFrom(const std::vector<std::string>& words, size_t from);
// A decimal integer with an optional sign and nothing else; anything else (also past 64 bits) is 0.
std::int64_t integer(std::string_view text);
// A finite decimal number, or none.
std::optional<double> number(std::string_view text);

struct Event {
    enum class Kind { i18n, step, message, progress, bytes, plan, result, log };
    Kind kind = Kind::log;
    SetupStep step;                  // step
    std::string text;                // message and progress: the label; result: the value; log: the line
    std::optional<double> percent;   // progress: none when word 2 is not a number
    std::string id;                  // bytes: the id; result: the key
    std::int64_t done = 0, total = 0;
    std::vector<std::string> plan;   // plan: the words after the verb
};

// What one output line (without its line feed) means.
Event parse(const std::string& line);

// One "@@plan" line's words after the verb, applied to the plan being collected.
void applyPlan(PlanData& plan, const std::vector<std::string>& words);

using Sample = std::optional<std::pair<double, std::int64_t>>;  // (seconds, bytes)

// The next byte progress for a "@@bytes" line at time `now`; updates the rate sample.
ByteProgress nextBytes(const ByteProgress& current, Sample& sample, const std::string& id, std::int64_t done,
                       std::int64_t total, double now);

}  // namespace ambrelle::SetupLine
