/*
 * Resolves the resources folder at each call but reads app.json only once per process. A change of
 * folder after the first property lookup therefore moves resource paths and leaves the properties
 * as they were.
 */
#include "platform/Bundle.hpp"

#include "platform/AtomicFile.hpp"
#include "platform/Env.hpp"

namespace ambrelle::platform::Bundle {

namespace fs = std::filesystem;

fs::path executable() {
    std::error_code ec;
    auto p = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : p;
}

fs::path resourcesDir() {
    if (auto o = Env::nonEmpty("AMBRELLE_RESOURCES")) return *o;
    std::error_code ec;
    auto exe = executable();
    if (!exe.empty()) {
        // An executable at /opt/x/bin/app looks in /opt/x/share/ambrelle; the folder must exist,
        // or the fallback below is used.
        auto installed = exe.parent_path().parent_path() / "share" / "ambrelle";
        if (fs::is_directory(installed, ec)) return installed;
    }
#ifdef AMBRELLE_SOURCE_RESOURCES
    return AMBRELLE_SOURCE_RESOURCES;
#else
    return fs::current_path(ec) / "resources";
#endif
}

fs::path resource(const std::string& name) { return resourcesDir() / name; }

const nlohmann::json& properties() {
    static const nlohmann::json props = [] {
        std::string text;
        if (!readFile(resource("app.json"), text)) return nlohmann::json::object();
        // With exceptions off, malformed text gives a discarded value, which fails is_object()
        // just as an array does.
        auto j = nlohmann::json::parse(text, nullptr, false);
        return j.is_object() ? j : nlohmann::json::object();
    }();
    return props;
}

std::string property(const std::string& key, const std::string& fallback) {
    const auto& p = properties();
    auto it = p.find(key);
    if (it == p.end() || !it->is_string()) return fallback;
    return it->get<std::string>();
}

}  // namespace ambrelle::platform::Bundle
