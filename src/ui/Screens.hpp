#pragma once
// The places where other subsystems put their views into the shell's windows. A subsystem fills
// a slot from its own file with one line at namespace scope:
//
//     AMBRELLE_SCREEN("PlanView", [] { return Gtk::make_managed<PlanView>(); });
//
// The `ambrelle` executable links the whole UI library, so such lines run before start-up.
// A slot nobody filled shows a quiet placeholder (screens) or nothing (overlays and strips).
// Slot names are the views' own names: SetupView, OnboardingFlow, PlanView, PlanningView,
// PremiumSetupView, QuickStartView, FailedView, LinksMissingView, MovingModelsView,
// ReadyOverlay, BackgroundCard, NoticeBannerView, RolledBackStrip, SupportReplyBanner,
// PinokioOfferCard, IntroOverlay, TunnelFlight, ReportSheet, SupportPanel, SettingsView,
// MigrationLibraryView, KeepAwakeIndicator, AmbrelleMark, MarkHalo, MiniMark.
#include <functional>
#include <string>

#include <gtkmm.h>

namespace ambrelle::Screens {

// Makes a fresh, managed widget each time the shell shows the slot.
using Factory = std::function<Gtk::Widget*()>;

void registerScreen(const std::string& slot, Factory make);
bool has(const std::string& slot);
// The slot's widget, or null when nobody filled it.
Gtk::Widget* make(const std::string& slot);
// The slot's widget, or a placeholder naming the slot.
Gtk::Widget* makeOrPlaceholder(const std::string& slot, const std::string& caption = "");

struct Registrar {
    Registrar(const std::string& slot, Factory make) { registerScreen(slot, std::move(make)); }
};

}  // namespace ambrelle::Screens

#define AMBRELLE_SCREEN_CAT2(a, b) a##b
#define AMBRELLE_SCREEN_CAT(a, b) AMBRELLE_SCREEN_CAT2(a, b)
#define AMBRELLE_SCREEN(slot, factory) \
    static ::ambrelle::Screens::Registrar AMBRELLE_SCREEN_CAT(ambrelleScreen_, __LINE__){slot, factory}
