#pragma once
// A render that finished since the last status: what the render monitor hands to the notifier.
#include <optional>
#include <string>

namespace ambrelle {

struct FinishedJob {
    enum class Outcome { done, failed };

    std::string id;
    Outcome outcome = Outcome::done;
    std::optional<std::string> output;
    std::optional<std::string> prompt;
    std::optional<std::string> error;

    bool operator==(const FinishedJob&) const = default;

    static const char* rawValue(Outcome o) { return o == Outcome::failed ? "failed" : "done"; }
};

}  // namespace ambrelle
