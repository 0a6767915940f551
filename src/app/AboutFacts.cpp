#include "app/AboutFacts.hpp"

namespace ambrelle::AboutFacts {

namespace {
std::string text(const nlohmann::json& info, const char* key) {
    if (!info.is_object()) return "?";
    auto it = info.find(key);
    if (it == info.end() || !it->is_string()) return "?";
    return it->get<std::string>();
}
}  // namespace

std::string appVersion(const nlohmann::json& info) {
    return text(info, "CFBundleShortVersionString") + " (" + text(info, "CFBundleVersion") + ")";
}

std::string studio(const std::optional<std::string>& runningCodeLabel, const std::map<std::string, std::string>& results) {
    if (runningCodeLabel) return *runningCodeLabel;
    if (auto it = results.find("code_label"); it != results.end()) return it->second;
    return "Not set up yet";
}

std::string videoEngine(const std::map<std::string, std::string>& results) {
    if (auto it = results.find("engine_stub"); it != results.end() && it->second == "1") return "Not installed · dry run";
    if (auto it = results.find("ltx_expected"); it != results.end()) return it->second;
    return "\u2014";
}

std::string storedIn(const std::filesystem::path& home, const std::filesystem::path& userHome) {
    std::string h = home.lexically_normal().string();
    std::string u = userHome.lexically_normal().string();
    while (h.size() > 1 && h.back() == '/') h.pop_back();
    while (u.size() > 1 && u.back() == '/') u.pop_back();
    if (u.empty() || u == "/") return h;
    if (h == u) return "~";
    if (h.compare(0, u.size() + 1, u + "/") == 0) return "~" + h.substr(u.size());
    return h;
}

std::string licencesTarget(const std::map<std::string, std::string>& results, const std::string& github) {
    if (auto it = results.find("code"); it != results.end()) {
        std::filesystem::path p = std::filesystem::path(it->second) / "LICENSES";
        std::error_code ec;
        if (std::filesystem::exists(p, ec)) return p.string();
    }
    std::string base = github;
    if (!base.empty() && base.back() != '/') base += '/';
    return base + "tree/main/LICENSES";
}

std::optional<std::filesystem::path> firstLicence(const std::filesystem::path& folder) {
    std::optional<std::filesystem::path> first;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code kind;
        if (!it->is_regular_file(kind)) continue;
        if (!first || it->path().filename() < first->filename()) first = it->path();
    }
    return first;
}

}  // namespace ambrelle::AboutFacts
