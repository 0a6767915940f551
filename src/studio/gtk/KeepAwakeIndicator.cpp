/*
 * Shows or hides a small hand-drawn cup by following the render monitor's keepingAwake value. The
 * constructor makes the drawing area the revealer's child, takes the current value and then
 * subscribes to changes, which fade the cup in or out over 200 ms.
 */
#include "studio/gtk/KeepAwakeIndicator.hpp"

#include <gtk/gtk.h>

#include <algorithm>

#include "studio/RenderMonitor.hpp"
#include "ui/Screens.hpp"

namespace ambrelle {

AMBRELLE_SCREEN("KeepAwakeIndicator", [] { return Gtk::make_managed<KeepAwakeIndicator>(); });

KeepAwakeIndicator::KeepAwakeIndicator() : KeepAwakeIndicator(RenderMonitor::shared()) {}

KeepAwakeIndicator::KeepAwakeIndicator(RenderMonitor& monitor) {
    set_transition_type(Gtk::RevealerTransitionType::CROSSFADE);
    set_transition_duration(200);
    // The muted text colour of the bar.
    cup_.add_css_class("dim-label");
    cup_.set_content_width(14);
    cup_.set_content_height(14);
    cup_.set_valign(Gtk::Align::CENTER);
    cup_.set_draw_func([this](const Cairo::RefPtr<Cairo::Context>& cr, int w, int h) { drawCup(cr, w, h); });
    cup_.set_tooltip_text(kHelp);
    gtk_accessible_update_property(GTK_ACCESSIBLE(cup_.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, kAccessibleLabel, -1);
    set_child(cup_);
    // Takes the value held at construction, so a widget built while keep-awake is already on need
    // not wait for a change.
    set_reveal_child(monitor.keepingAwake.get());
    changes_ = monitor.keepingAwake.changes().connect([this](const bool& on) { set_reveal_child(on); });
}

void KeepAwakeIndicator::drawCup(const Cairo::RefPtr<Cairo::Context>& cr, int w, int h) {
    // Read at each draw, so the cup takes the colour its style gives at that moment.
    const auto c = cup_.get_style_context()->get_color();
    cr->set_source_rgba(c.get_red(), c.get_green(), c.get_blue(), c.get_alpha());
    // The shapes below use a 14-unit square; an area of 28 by 20 gives a scale of 20 / 14, and the
    // line width grows with it.
    const double s = std::min(w, h) / 14.0;
    cr->scale(s, s);
    // Cup body.
    cr->move_to(2, 4);
    cr->line_to(10, 4);
    cr->line_to(9.2, 9.5);
    cr->curve_to(9, 10.5, 8.3, 11, 7.5, 11);
    cr->line_to(4.5, 11);
    cr->curve_to(3.7, 11, 3, 10.5, 2.8, 9.5);
    cr->close_path();
    cr->fill();
    // Handle.
    cr->set_line_width(1.2);
    cr->arc(10.2, 6.5, 1.6, -G_PI / 2, G_PI / 2);
    cr->stroke();
    // Saucer.
    cr->move_to(1, 12.3);
    cr->line_to(12, 12.3);
    cr->stroke();
}

}  // namespace ambrelle
