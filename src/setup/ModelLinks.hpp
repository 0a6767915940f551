#pragma once
// Repair of model links that a move left dangling: links in the store and in the home folder's
// Hugging Face cache that still point at the store's old place are pointed at the moved files,
// after a size check. Only dangling links are rewritten; model files are never touched.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "setup/ModelStore.hpp"

namespace ambrelle::ModelStore {

struct LinkRepairItem {
    std::string rel;
    std::string oldTarget;
    std::string newTarget;
    std::int64_t size = 0;
    std::string strategy;  // "old_root", "external", "hf_blob"
    bool operator==(const LinkRepairItem&) const = default;
};

struct LinkUnrepairedItem {
    std::string rel;
    std::string oldTarget;
    std::string reason;  // "unreadable", "missing", "size_mismatch", "ambiguous", "write_failed"
    bool operator==(const LinkUnrepairedItem&) const = default;
};

struct LinkRepairReport {
    std::vector<LinkRepairItem> repaired;
    std::vector<LinkUnrepairedItem> unrepaired;
    bool skipped = false;
    bool operator==(const LinkRepairReport&) const = default;
};

// Never throws. Appends one line per repaired or unrepaired link to logs/model-links.log.
LinkRepairReport repairMovedLinks(const fs::path& home = Paths::home(), const std::optional<fs::path>& code = std::nullopt,
                                  const std::map<std::string, std::int64_t>& declaredSizes = {});

// Replaces a dangling link in one rename; true only when the link now resolves.
bool replaceBrokenSymlink(const fs::path& at, const std::string& destination);
void appendRepairLog(const std::string& text, const fs::path& home);
std::optional<std::string> suffixAfterLastMarker(const std::string& path, const std::string& marker);

}  // namespace ambrelle::ModelStore
