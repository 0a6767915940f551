#pragma once
// The texts the automation interface builds for its replies, and the small rules of its ops
// that need no display.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/AppTypes.hpp"

namespace ambrelle::AutomationText {

// The phase's case name with its payload in parentheses; running and plan spelled out:
// "running <url>", "plan <verdict> download=<n> need=<n> free=<n>".
std::string phase(const Phase& p);
// "<id> <done>/<total> rate=<whole rate>".
std::string bytes(const ByteProgress& b);
// "<id> <state> <message>".
std::string step(const SetupStep& s);
// "<window number> <title>".
std::string window(long long number, const std::string& title);
// A list printed as ["a", "b"], for "no item …" answers.
std::string list(const std::vector<std::string>& items);
// A menu shortcut: the modifiers present in the order ctrl+, alt+, shift+, cmd+, then the key
// (a return key is "enter").
std::string keys(bool ctrl, bool alt, bool shift, bool cmd, const std::string& key);
// "<milliseconds since 1970>-<pid>.png".
std::string filmFrameName(long long millis, long long pid);

}  // namespace ambrelle::AutomationText

namespace ambrelle::AutomationPaths {

// A folder only this user can enter, made once per process for captures written without a
// path of the rig's own (under $XDG_RUNTIME_DIR when usable, else the temporary folder).
// Empty when none could be made.
std::filesystem::path privateFolder();
// The film interval: at least 0.05 s, so a rig cannot make the timer spin.
double filmInterval(std::optional<double> every);

// The folders a rig's path may name: the automation folder, the private capture folder and the
// application's home folder.
std::vector<std::filesystem::path> rigFolders();
// Whether `path` lies inside one of `roots`, judged by the identity (device, inode) of its resolved
// parent folder and that folder's ancestors, so no link or spelling leads out. For reading, the file
// itself is resolved first and must be a regular file; for writing, the file may be new but must
// not be a link or anything but a regular file.
bool insideFolders(const std::filesystem::path& path, const std::vector<std::filesystem::path>& roots, bool forReading);

}  // namespace ambrelle::AutomationPaths
