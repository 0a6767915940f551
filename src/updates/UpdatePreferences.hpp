#pragma once
// The one automatic-updates switch, shared by the application updater, the update coordinator
// and the studio's release channel. A rollback pin can pause it without changing the choice.
#include <functional>

namespace ambrelle::platform {
class Defaults;
}

namespace ambrelle::UpdatePreferences {

// The user's choice as stored under "automaticUpdates"; on when nothing is stored.
bool saved(const platform::Defaults& defaults);
bool saved();
// The effective switch: off while paused() says so, else the stored choice.
bool automatic(const platform::Defaults& defaults);
bool automatic();
void setAutomatic(bool on, platform::Defaults& defaults);
void setAutomatic(bool on);
// Set once at launch by the version rollback; returns false until then.
std::function<bool()>& paused();

}  // namespace ambrelle::UpdatePreferences
