#pragma once
// The small cup in the main window's top bar while keep-awake is held. The top bar places it.
#include <gtkmm/drawingarea.h>
#include <gtkmm/revealer.h>

#include "app/Observable.hpp"

namespace ambrelle {

class RenderMonitor;

class KeepAwakeIndicator : public Gtk::Revealer {
public:
    static constexpr const char* kHelp =
        "Keeping your Mac awake until the render finishes. The display can still sleep.";
    static constexpr const char* kAccessibleLabel = "Keeping your Mac awake while rendering";

    explicit KeepAwakeIndicator(RenderMonitor& monitor);
    KeepAwakeIndicator();

private:
    void drawCup(const Cairo::RefPtr<Cairo::Context>& cr, int w, int h);
    Gtk::DrawingArea cup_;
    Connection changes_;
};

}  // namespace ambrelle
