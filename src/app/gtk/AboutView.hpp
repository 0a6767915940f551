#pragma once
// The About window's content: the mark, name, tagline, version facts, credit, licence lines
// and four links.
#include <gtkmm.h>

namespace ambrelle {

class AboutView : public Gtk::Box {
public:
    AboutView();
    // The value shown in the facts row with this label, for tests.
    std::string fact(const std::string& label) const;
    void refresh();

private:
    Gtk::Grid facts_;
    std::vector<std::pair<Gtk::Label*, Gtk::Label*>> rows_;
};

}  // namespace ambrelle
