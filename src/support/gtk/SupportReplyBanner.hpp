#pragma once
// The floating banner over the main window that says support replied to a request, with Open
// and Later. It shows while the support center holds a banner ticket.
#include <optional>

#include <gtkmm.h>

#include "app/Observable.hpp"
#include "support/SupportWire.hpp"

namespace ambrelle {

class SupportCenter;

namespace supportui {

class SupportReplyBanner : public Gtk::Revealer {
public:
    explicit SupportReplyBanner(SupportCenter& center);
    Gtk::Button& openButton() { return open_; }
    Gtk::Button& laterButton() { return later_; }
    std::string subject() const { return subject_.get_text(); }

private:
    void show(const std::optional<SupportTicket>& ticket);

    SupportCenter& center_;
    Gtk::Box row_{Gtk::Orientation::HORIZONTAL, 10};
    Gtk::Label subject_;
    Gtk::Button open_, later_;
    Connection changes_;
};

}  // namespace supportui
}  // namespace ambrelle
