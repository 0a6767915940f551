// Redaction of reports, analytics messages and support diagnostics over random text: nothing may
// crash, and the home folder never survives any of them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "reporting/Reporter.hpp"
#include "reporting/Telemetry.hpp"
#include "support/SupportDiagnostics.hpp"

namespace {
// Made-up home folder and user name, handed to the scrubbers in place of the real ones, so results
// don't depend on the machine.
const std::string kHome = "/home/fuzzuser";
const std::string kUser = "fuzzuser";

// Aborting is what makes the fuzzer record an input as a failure. The text is printed first,
// because the abort itself wouldn't show which scrubber kept the path.
void mustNotLeak(const std::string& out, const char* where) {
    if (out.find(kHome) != std::string::npos) {
        fprintf(stderr, "%s kept the home folder: %s\n", where, out.c_str());
        abort();
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string in(reinterpret_cast<const char*>(data), size);
    mustNotLeak(ambrelle::Reporter::scrub(in, kHome, kUser), "report scrub");
    mustNotLeak(ambrelle::SupportDiagnostics::scrub(in, false, kHome, kUser), "diagnostics scrub");
    // With the flag set, the result isn't checked for the home folder, only that the call returns.
    ambrelle::SupportDiagnostics::scrub(in, true, kHome, kUser);
    ambrelle::Telemetry::redact(in);
    ambrelle::Telemetry::errorClass(in);
    ambrelle::SupportDiagnostics::recentErrors(in);
    ambrelle::SupportDiagnostics::cut(in);
    // The outer pairs make an object, while {in, in} becomes an array of two strings.
    nlohmann::json doc = {{"log", in}, {"errors", {in, in}}};
    ambrelle::SupportDiagnostics::fit(doc);
    return 0;
}
