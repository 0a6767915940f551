// The setup script's output lines: every line is outside input and nothing may fail on it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "setup/SetupLine.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string line(reinterpret_cast<const char*>(data), size);
    auto e = ambrelle::SetupLine::parse(line);
    if (e.kind == ambrelle::SetupLine::Event::Kind::plan) {
        ambrelle::PlanData plan;
        ambrelle::SetupLine::applyPlan(plan, e.plan);
    }
    if (e.kind == ambrelle::SetupLine::Event::Kind::bytes) {
        // Both calls share one sample, and the second starts from the progress the first returned,
        // with the same counts and a last argument of 2.0 after 1.0.
        ambrelle::SetupLine::Sample sample;
        ambrelle::ByteProgress p;
        p = ambrelle::SetupLine::nextBytes(p, sample, e.id, e.done, e.total, 1.0);
        ambrelle::SetupLine::nextBytes(p, sample, e.id, e.done, e.total, 2.0);
    }
    // These run on the whole raw line, whatever kind of event parse made of it.
    ambrelle::SetupLine::number(line);
    ambrelle::SetupLine::integer(line);
    return 0;
}
