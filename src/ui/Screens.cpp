/*
 * Keeps one process-wide map from slot name to factory, which registerScreen fills and make and
 * makeOrPlaceholder read.
 */
#include "ui/Screens.hpp"

#include <map>

namespace ambrelle::Screens {

namespace {
// A function-local static is built on first use, so registrations made during static
// initialisation find the map ready whatever the order of the source files.
std::map<std::string, Factory>& table() {
    static std::map<std::string, Factory> t;
    return t;
}
}  // namespace

// A later registration under the same name replaces the earlier one.
void registerScreen(const std::string& slot, Factory make) { table()[slot] = std::move(make); }

bool has(const std::string& slot) { return table().count(slot) > 0; }

Gtk::Widget* make(const std::string& slot) {
    auto it = table().find(slot);
    // An empty factory gives null here, though has() still reports its slot as filled.
    if (it == table().end() || !it->second) return nullptr;
    return it->second();
}

Gtk::Widget* makeOrPlaceholder(const std::string& slot, const std::string& caption) {
    if (auto* w = make(slot)) return w;
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 8);
    box->set_name(slot);
    box->add_css_class("placeholder-screen");
    box->set_halign(Gtk::Align::CENTER);
    box->set_valign(Gtk::Align::CENTER);
    box->set_hexpand(true);
    box->set_vexpand(true);
    auto* label = Gtk::make_managed<Gtk::Label>(caption.empty() ? slot : caption);
    label->set_wrap(true);
    label->set_max_width_chars(60);
    label->set_justify(Gtk::Justification::CENTER);
    box->append(*label);
    return box;
}

}  // namespace ambrelle::Screens
