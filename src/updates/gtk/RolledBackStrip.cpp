// The strip at the bottom of the main window while the studio runs a version the user went back
// to: which version it is, and the way back to the latest one.
#include <gtkmm.h>

#include "onboarding/Look.hpp"
#include "text/Copy.hpp"
#include "ui/Brand.hpp"
#include "ui/Screens.hpp"
#include "updates/VersionRollback.hpp"

namespace ambrelle {

namespace {

// Runs its body once per process. done is set only after a display was found, so a call made too
// early does not use up the one chance.
void installStyle() {
    static bool done = false;
    auto display = Gdk::Display::get_default();
    if (done || !display) return;
    done = true;
    const std::string css = ".rolled-back-strip { background-color: alpha(" + cssHex(Brand::panel2Hex) +
                            ", 0.97); border: 1px solid " + cssHex(Brand::borderHex) +
                            "; border-radius: 10px; padding: 7px 14px; }\n"
                            ".rolled-back-strip .rolled-back-icon { color: " + cssHex(Brand::mutedHex) + "; }\n"
                            ".rolled-back-strip .rolled-back-text { font-size: 12px; color: " +
                            cssHex(Brand::textHex) + "; }\n";
    auto provider = Gtk::CssProvider::create();
    provider->load_from_data(css);
    Gtk::StyleContext::add_provider_for_display(display, provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

// Shows or hides itself purely from rollback_.shownVersion: a value reveals the strip, none fades
// it out. The button asks for the latest version and leaves the strip as it is until shownVersion
// changes.
class RolledBackStrip : public Gtk::Revealer {
public:
    explicit RolledBackStrip(VersionRollback& rollback) : rollback_(rollback) {
        installStyle();
        set_name("rolled-back-strip");
        set_halign(Gtk::Align::CENTER);
        set_valign(Gtk::Align::END);
        set_margin_bottom(14);
        set_transition_type(Gtk::RevealerTransitionType::CROSSFADE);
        set_transition_duration(250);
        set_can_target(true);

        row_.add_css_class("rolled-back-strip");
        row_.set_valign(Gtk::Align::CENTER);
        icon_.set_from_icon_name("document-revert-symbolic");  // the system's circling-back clock
        icon_.add_css_class("rolled-back-icon");
        icon_.set_valign(Gtk::Align::CENTER);
        text_.add_css_class("rolled-back-text");
        text_.set_name("rolled-back-text");
        text_.set_valign(Gtk::Align::CENTER);
        // Has to be created before the first show below, which uses latest_ without a null check.
        latest_ = onboarding::makeGlowButton(Copy::Rollback::toLatest(), "rolled-back-latest");
        latest_->set_valign(Gtk::Align::CENTER);
        latest_->signal_clicked().connect([this] { rollback_.backToLatest(); });
        row_.append(icon_);
        row_.append(text_);
        row_.append(*latest_);
        set_child(row_);
        // The version may be set before the strip exists, so the present value is drawn once
        // before changes are followed.
        show(rollback_.shownVersion.get());
        changes_ = rollback_.shownVersion.changes().connect([this](const auto& v) { show(v); });
    }

private:
    void show(const std::optional<std::string>& version) {
        // Without a version the old line is left in place, so the text does not vanish ahead of
        // the 250 ms crossfade.
        if (version) text_.set_text(Copy::Rollback::line(*version));
        latest_->set_visible(version.has_value());  // nothing to press while it fades out
        set_reveal_child(version.has_value());
    }

    VersionRollback& rollback_;
    Gtk::Box row_{Gtk::Orientation::HORIZONTAL, 10};
    Gtk::Image icon_;
    Gtk::Label text_;
    Gtk::Button* latest_ = nullptr;
    // As the last member it is destroyed first, while the label and row its callback uses still
    // exist.
    Connection changes_;
};

}  // namespace

// Builds a managed strip on each call, deleted along with its container; all strips follow the one
// shared rollback state.
AMBRELLE_SCREEN("RolledBackStrip", [] { return Gtk::make_managed<RolledBackStrip>(VersionRollback::shared()); });

}  // namespace ambrelle
