#pragma once
// The process environment, read at the moment of the call.
#include <map>
#include <optional>
#include <string>

namespace ambrelle::platform::Env {

std::optional<std::string> get(const char* name);
// The value when set and not empty.
std::optional<std::string> nonEmpty(const char* name);
// True when the variable equals `value` exactly.
bool is(const char* name, const char* value);
std::map<std::string, std::string> all();
// The user's home folder ($HOME, else the password database).
std::string home();
// $XDG_<kind>_HOME with its standard fallback under the home folder.
std::string xdgDataHome();
std::string xdgConfigHome();
std::string xdgCacheHome();

}  // namespace ambrelle::platform::Env
