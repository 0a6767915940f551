// Automation command files: parsed, dispatched to an op that reads every kind of argument, and the
// command echoed back in a reply (which must cope with any value JSON can hold).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "automation/Automation.hpp"

namespace {
// Created on first use and then kept for the whole process. mkdtemp overwrites the X characters in
// place, which is why tmpl is a modifiable string.
const std::filesystem::path& replyDir() {
    static const std::filesystem::path dir = [] {
        std::string tmpl = (std::filesystem::temp_directory_path() / "ambrelle-fuzz-auto-XXXXXX").string();
        std::filesystem::path d = ::mkdtemp(tmpl.data());
        std::filesystem::create_directories(d / "out");
        return d;
    }();
    return dir;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using ambrelle::Automation;
    // With exceptions switched off, malformed input gives a discarded value instead of a throw,
    // and the next line drops it.
    auto cmd = nlohmann::json::parse(reinterpret_cast<const char*>(data), reinterpret_cast<const char*>(data) + size,
                                     nullptr, false);
    if (cmd.is_discarded() || !cmd.is_object()) return 0;
    static Automation automation;
    static bool registered = false;
    if (!registered) {
        automation.registerOp("probe", [](const nlohmann::json& c, Automation::Reply reply) {
            nlohmann::json r = Automation::ok();
            // Each key is read as all four types whatever it holds, so {"value": "x"} also goes
            // through the number, boolean and list readers.
            for (const char* key : {"op", "name", "path", "value", "seconds", "on", "items"}) {
                Automation::argString(c, key);
                Automation::argNumber(c, key);
                Automation::argBool(c, key);
                Automation::argStrings(c, key);
            }
            r["echo"] = c;
            reply(r);
        });
        registered = true;
    }
    // The file name is fixed, so replies do not pile up as one file per input.
    automation.handle(cmd, [](nlohmann::json reply) { Automation::writeReply(replyDir(), "fuzz.json", reply); });
    return 0;
}
