#pragma once
// The look of every window: palette, gradient, monospaced font, script rules, the two plain
// button styles (CSS classes "primary-button" and "secondary-button"), the warning line and
// the outside links.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <gtkmm.h>

namespace ambrelle {

// sRGB from 0xRRGGBB; the top byte is ignored.
Gdk::RGBA colorHex(std::uint32_t hex);
// "#rrggbb" for CSS.
std::string cssHex(std::uint32_t hex);

namespace Brand {
inline constexpr std::uint32_t voidHex = 0x0A0A0B, panelHex = 0x121214, panel2Hex = 0x17171A, borderHex = 0x2A2A2F,
                               textHex = 0xF4F4F5, mutedHex = 0xB4B4BB, blueHex = 0x2F81F7, pinkHex = 0xFF2E9F,
                               purpleHex = 0xB14AFF, cyanHex = 0x5EEAFF;
const Gdk::RGBA& void_();
const Gdk::RGBA& panel();
const Gdk::RGBA& panel2();
const Gdk::RGBA& border();
const Gdk::RGBA& text();
const Gdk::RGBA& muted();
const Gdk::RGBA& blue();
const Gdk::RGBA& pink();
const Gdk::RGBA& purple();
const Gdk::RGBA& cyan();
// Pink, purple, cyan, leading to trailing, as a CSS image.
const std::string& gradientCss();

// From the first two characters of a language code: "ar", "fa", "ur" join their letters.
bool joinedScriptFor(const std::string& language);
// The first of the user's languages (most wanted first) that `ours`, the application's own
// translations, holds, by full tag or by language; else "en".
std::string preferredLocalisation(const std::vector<std::string>& userLanguages, const std::set<std::string>& ours);
bool rightToLeftFor(const std::string& language);
bool joinedScript();
bool rightToLeft();
// Letter spacing, or 0 for a joined script.
double kern(double spacing);

// A markup font size in logical pixels, the unit of every size on screen: font='13px'.
std::string markupSize(double px);

// Installs the application's style sheet on the display once.
void installStyles();
}  // namespace Brand

// Gives a button one of the two plain styles.
void primaryButton(Gtk::Button& b);
void secondaryButton(Gtk::Button& b);

// A warning triangle beside a line of text.
Gtk::Widget* warnText(const std::string& text, double size = 12);

// Right-to-left layout for a right-to-left language, else left as it is.
void appLayoutDirection(Gtk::Widget& w);

namespace Links {
const std::string& github();
const std::string& site();
const std::string& docs();
const std::string& issues();
const std::string& x();
}  // namespace Links

}  // namespace ambrelle
