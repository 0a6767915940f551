#pragma once
// The sizes the studio expects of its model files, gathered for the link repair from the caller's
// declarations, marker files in the store and the studio code folder's description files.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "setup/ModelStore.hpp"

namespace ambrelle::ModelStore {

struct SizeTable {
    std::map<std::string, std::int64_t> exactByRel;
    std::map<std::string, std::int64_t> exactByRepoPath;
    std::map<std::string, std::int64_t> exactByBlob;
    std::map<std::string, std::int64_t> minByRel;
    std::map<std::string, std::int64_t> minByRepoPath;
};

// Never throws; a missing or malformed source adds nothing.
SizeTable loadSizeTable(const fs::path& movedRoot, const std::vector<Entry>& entries, const fs::path& home,
                        const std::optional<fs::path>& code, const std::map<std::string, std::int64_t>& declaredSizes);
std::optional<fs::path> findCodeDir(const fs::path& home, const std::optional<fs::path>& explicitDir);
// "models--" and the repository id with every "/" as "--".
std::string repoKey(const std::string& repoId);

}  // namespace ambrelle::ModelStore
