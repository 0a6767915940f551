/*
 * Answers whether automatic updates are on from one stored choice, with a replaceable pause hook
 * that can turn the answer off without touching what is stored.
 */
#include "updates/UpdatePreferences.hpp"

#include "platform/Defaults.hpp"

namespace ambrelle::UpdatePreferences {

bool saved(const platform::Defaults& d) {
    if (d.has("automaticUpdates")) return d.boolValue("automaticUpdates", true);
    return true;
}
bool saved() { return saved(platform::Defaults::standard()); }

bool automatic(const platform::Defaults& d) {
    // An empty hook counts as not paused; calling one would throw std::bad_function_call.
    if (paused() && paused()()) return false;
    return saved(d);
}
bool automatic() { return automatic(platform::Defaults::standard()); }

void setAutomatic(bool on, platform::Defaults& d) { d.set("automaticUpdates", on); }
void setAutomatic(bool on) { setAutomatic(on, platform::Defaults::standard()); }

std::function<bool()>& paused() {
    static std::function<bool()> hook = [] { return false; };
    return hook;
}

}  // namespace ambrelle::UpdatePreferences
