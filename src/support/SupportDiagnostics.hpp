#pragma once
// The support diagnostics document: what Support learns about this install, with personal data
// scrubbed out and the whole kept small. Pure functions; the readers that feed it sit beside it.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/SupportSystem.hpp"

namespace ambrelle::SupportDiagnostics {

inline constexpr const char* schema = "support-diag/1";
inline constexpr int logLines = 200;
inline constexpr int errorLines = 30;
inline constexpr int errorLineMax = 300;
inline constexpr std::size_t maxBytes = 49152;

// The login user's home folder and name, the defaults of every scrub.
std::string defaultHome();
std::string defaultUser();

// Home folders, e-mail addresses, ids and tokens out of a free text; lines that mention a
// prompt go whole unless `keepPrompts`.
std::string scrub(const std::string& text, bool keepPrompts, const std::string& home, const std::string& user);
std::string scrub(const std::string& text);
// The log's error lines, oldest first, the last 30 at most.
std::vector<std::string> recentErrors(const std::string& log);
// At most 300 characters, with an ellipsis when cut.
std::string cut(const std::string& text);
// A floating-point number written as its shortest exact form; other values unchanged.
nlohmann::json tidy(const nlohmann::json& number);
// Drops the oldest error lines, then jobs, the last job and the models until the document fits.
nlohmann::json fit(nlohmann::json document);
// The serialized size that `fit` measures.
std::size_t measuredSize(const nlohmann::json& document);

// The log text of the document: the studio's (else the setup's) log tail with the image-run
// context lines after it, 200 lines at most. `dir` is the logs folder.
std::optional<std::string> readLog(const std::filesystem::path& dir);
// One line per recent image run, from the studio's state folder beside `dir`.
std::vector<std::string> localImageContext(const std::filesystem::path& dir);
std::vector<std::string> imageContext(const std::string& bytes);

// The whole document from the system facts, the log text, the last job, the screen and the
// studio's own diagnostics. Never fails: a missing or malformed input only leaves keys out.
nlohmann::json build(const SupportSystem& system, const std::optional<std::string>& log,
                     const std::optional<nlohmann::json>& job, const std::string& home, const std::string& user,
                     const std::optional<std::string>& screen, const std::optional<nlohmann::json>& studio);
// The screen name if it is one of the known screens, else "unknown".
std::string screen(const std::optional<std::string>& name);
// Copies the checked studio keys into the document, their texts cleaned.
void merge(const nlohmann::json& studio, nlohmann::json& document,
           const std::function<std::string(const std::string&)>& clean, const std::string& home,
           const std::string& user);
// The studio answer's inner "diagnostics" object when it has one.
nlohmann::json unwrapStudio(const nlohmann::json& studio);
// The job worth showing from the studio's status: the first failed one, else the first.
std::optional<nlohmann::json> lastJob(const nlohmann::json& status);
// A job without its prompt texts, the other texts scrubbed.
nlohmann::json scrubJob(const nlohmann::json& job, const std::string& home, const std::string& user);

}  // namespace ambrelle::SupportDiagnostics
