#pragma once
// Control+V/C/X/A in every text field and text view, also where no menu item carries them.
// The key rules are here; the window hook is in app/gtk/EditKeysGtk.cpp.
#include <string>

namespace ambrelle::EditKeys {

enum class Action { none, paste, copy, cut, selectAll };

// Control must be held and none of Shift, Alt and Super; Caps Lock and the like do not matter.
// `key` is the character typed without modifiers.
Action action(bool control, bool shift, bool alt, bool super, const std::string& key);

// What a paste puts into a single-line field: trimmed at both ends, line breaks removed.
std::string singleLine(const std::string& text);

// Hooks every window of the application (main thread); a second call does nothing.
void install();

}  // namespace ambrelle::EditKeys
