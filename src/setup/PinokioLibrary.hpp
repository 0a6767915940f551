#pragma once
// What the Pinokio import brought into the home folder, read from migration/ (written by the
// studio's import script). Read-only: nothing here writes, moves or deletes.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ambrelle {

struct MigrationSummary {
    int available = 0;   // imported copies present in the home folder
    int needsRetry = 0;  // copies missing or failed
    bool unfinished = false;

    // Never fails: unreadable files count as empty.
    static MigrationSummary read(const std::filesystem::path& home);
    std::string text() const;
    bool operator==(const MigrationSummary&) const = default;
};

struct MigrationRow {
    std::string id;
    std::string title;
    std::string detail;
    std::optional<std::string> path;
    bool operator==(const MigrationRow&) const = default;
};

namespace PinokioLibrary {

inline constexpr const char* windowId = "pinokio-library";
inline constexpr const char* windowTitle = "Imported from Pinokio";
inline constexpr const char* emptyText =
    "No imported items yet. Choose Studio \u2192 Bring over Pinokio Library\u2026 to import or resume.";
inline constexpr const char* noSelectionText = "Select an item to see its metadata.";

// Imported films, pictures and sounds under outputs/ or uploads/library/, in file-browser order.
std::vector<MigrationRow> creations(const std::filesystem::path& home);
// Imported queue jobs from migration/history/, in listing and array order.
std::vector<MigrationRow> history(const std::filesystem::path& home);
// The rows the search shows, in order.
std::vector<MigrationRow> filter(const std::vector<MigrationRow>& rows, const std::string& query);
// File-browser order: case-insensitive, runs of digits by value.
bool naturalLess(const std::string& a, const std::string& b);
// Case-insensitive containment.
bool containsFolded(const std::string& text, const std::string& query);
// "<n> items".
std::string countText(size_t n);

}  // namespace PinokioLibrary

}  // namespace ambrelle
