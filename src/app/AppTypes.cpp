/*
 * Derives values from the model's plain types: a volume name from a path, byte sums from a plan,
 * and text forms of phases, sections and modals. The two sums select items by status, so an item
 * with any other status counts in neither. The section and modal strings are read back by the
 * matching fromRaw, so both directions must change together.
 */
#include "app/AppTypes.hpp"

namespace ambrelle {

// Empty pieces are dropped, so "/Volumes//Disk/x" still gives "Disk", while "/Users/x" gives an
// empty string.
std::string PinokioFound::volume() const {
    std::vector<std::string> pieces;
    size_t start = 0;
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string::npos) slash = path.size();
        if (slash > start) pieces.push_back(path.substr(start, slash - start));
        // After the last piece this is size + 1, which ends the loop.
        start = slash + 1;
    }
    if (pieces.size() >= 2 && pieces[0] == "Volumes") return pieces[1];
    return {};
}

std::int64_t PlanData::downloadTotal() const {
    std::int64_t sum = 0;
    for (const auto& i : items)
        if (i.status == "download") sum = saturatingAdd(sum, i.download);
    return sum;
}

std::int64_t PlanData::backgroundDownload() const {
    std::int64_t sum = 0;
    for (const auto& i : items)
        if (i.status == "background" || i.status == "later") sum = saturatingAdd(sum, i.download);
    return sum;
}

std::string Phase::name() const {
    switch (kind_) {
        case Kind::planning: return "planning";
        case Kind::plan: return "plan";
        case Kind::settingUp: return "settingUp";
        case Kind::starting: return "starting";
        case Kind::running: return "running";
        case Kind::movingModels: return "movingModels";
        case Kind::linksMissing: return "linksMissing";
        case Kind::failed: return "failed";
    }
    return "planning";
}

const char* SectionValue::rawValue(Section s) { return s == Section::studio ? "Studio" : "Setup"; }

std::optional<Section> SectionValue::fromRaw(const std::string& raw) {
    if (raw == "Studio") return Section::studio;
    if (raw == "Setup") return Section::setup;
    return std::nullopt;
}

const char* AppModalValue::rawValue(AppModal) { return "Support"; }

std::optional<AppModal> AppModalValue::fromRaw(const std::string& raw) {
    if (raw == "Support") return AppModal::support;
    return std::nullopt;
}

}  // namespace ambrelle
