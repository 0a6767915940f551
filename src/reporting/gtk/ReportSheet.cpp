/*
 * Builds the sheet that shows the report text, takes a note and hands both to the reporter. The
 * constructor fills the preview from text_, and send() submits that same string, so the user reads
 * exactly what goes out. Results come back two ways: showOutcome() follows the reporter's
 * lastOutcome and redraws the outcome line, while the callback in send() decides whether the sheet
 * closes or offers another try. Closing is just setting showReport to false on the model.
 * Callbacks that may outlive the sheet hold a weak reference to alive_ and give up once it has
 * expired.
 */
#include "reporting/gtk/ReportSheet.hpp"

#include "app/AppModel.hpp"
#include "reporting/Reporter.hpp"
#include "text/Copy.hpp"
#include "ui/Brand.hpp"
#include "ui/Scrim.hpp"
#include "ui/Screens.hpp"

namespace ambrelle {

namespace {

// Runs with each new sheet but installs the provider once per process. With no display yet, done
// stays false, so a later sheet tries again instead of going unstyled for good.
void installSheetStyles() {
    static bool done = false;
    auto display = Gdk::Display::get_default();
    if (done || !display) return;
    done = true;
    auto css = Gtk::CssProvider::create();
    css->load_from_data(
        ".report-scrim { background-color: rgba(0,0,0,0.55); }\n"
        ".report-sheet { background-color: " + cssHex(Brand::voidHex) + "; color: " + cssHex(Brand::textHex) +
        "; border: 1px solid " + cssHex(Brand::borderHex) + "; border-radius: 10px; }\n"
        ".report-title { font-size: 18px; font-weight: bold; }\n"
        ".report-small { font-size: 12px; }\n"
        ".report-label { font-size: 12px; font-weight: 600; }\n"
        ".report-box { border-radius: 6px; }\n"
        ".report-note, .report-note text { background-color: " + cssHex(Brand::panel2Hex) + "; color: " +
        cssHex(Brand::textHex) + "; font-size: 12px; }\n"
        ".report-preview, .report-preview text { background-color: " + cssHex(Brand::panelHex) + "; color: " +
        cssHex(Brand::mutedHex) + "; }\n"
        ".report-settled { color: " + cssHex(Brand::cyanHex) + "; font-size: 12px; }\n");
    Gtk::StyleContext::add_provider_for_display(display, css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

void label(Gtk::Label& l, const std::string& text, const char* css) {
    l.set_text(text);
    l.set_xalign(0);
    l.set_halign(Gtk::Align::START);
    l.add_css_class(css);
}

// A wrapped text view in its rounded scroller. Wrapped text views ask for their longest line; the
// sheet's width decides instead.
void boxed(Gtk::ScrolledWindow& scroll, Gtk::TextView& view, int height) {
    view.set_wrap_mode(Gtk::WrapMode::WORD_CHAR);
    scroll.set_child(view);
    scroll.set_size_request(-1, height);
    // EXTERNAL shows no horizontal bar and keeps the child's wide request from spreading to the
    // scroller, which NEVER would let through.
    scroll.set_policy(Gtk::PolicyType::EXTERNAL, Gtk::PolicyType::AUTOMATIC);
    scroll.add_css_class("report-box");
    // Clips the text view to the box's rounded corners; its own square background would otherwise
    // paint over them.
    scroll.set_overflow(Gtk::Overflow::HIDDEN);
}

}  // namespace

ReportSheet::ReportSheet() : ReportSheet(AppModel::shared(), Reporter::shared()) {}

ReportSheet::ReportSheet(AppModel& model, Reporter& reporter)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 0), model_(model), reporter_(reporter) {
    installSheetStyles();
    // The scrim holds every click and scroll: nothing under a sheet can be reached.
    set_name("report-sheet-scrim");
    add_css_class("report-scrim");
    set_hexpand(true);
    set_vexpand(true);
    holdInput(*this);

    frame_.set_name("report-sheet");
    frame_.add_css_class("report-sheet");
    frame_.set_halign(Gtk::Align::CENTER);
    frame_.set_valign(Gtk::Align::START);
    frame_.set_margin_top(56);
    card_.set_margin(22);

    label(title_, Copy::Reports::sheetTitle(), "report-title");
    label(lead_, Copy::Reports::sheetLead(), "report-small");
    lead_.add_css_class("muted");
    lead_.set_wrap(true);
    lead_.set_halign(Gtk::Align::FILL);  // wraps at the sheet's width
    label(noteLabel_, Copy::Reports::noteLabel(), "report-label");

    note_.set_name("report-note");
    note_.add_css_class("report-note");
    note_.set_left_margin(6);
    note_.set_right_margin(6);
    note_.set_top_margin(4);
    boxed(noteScroll_, note_, 70);

    label(previewLabel_, Copy::Reports::previewLabel(), "report-label");
    preview_.set_name("report-preview");
    preview_.add_css_class("report-preview");
    preview_.add_css_class("mono");
    preview_.set_editable(false);
    preview_.set_cursor_visible(false);
    preview_.set_left_margin(8);
    preview_.set_right_margin(8);
    preview_.set_top_margin(8);
    preview_.set_bottom_margin(8);
    boxed(previewScroll_, preview_, 220);

    outcome_.set_name("report-outcome");
    outcome_.set_visible(false);

    cancel_.set_label(Copy::Reports::cancel());
    cancel_.set_name("report-cancel");
    secondaryButton(cancel_);
    cancel_.signal_clicked().connect([this] { cancel(); });
    send_.set_label(Copy::Reports::send());
    send_.set_name("report-send");
    primaryButton(send_);
    send_.signal_clicked().connect([this] { send(); });
    buttons_.set_valign(Gtk::Align::CENTER);
    buttons_.append(cancel_);
    buttons_.append(send_);

    for (Gtk::Widget* w : std::initializer_list<Gtk::Widget*>{&title_, &lead_, &noteLabel_, &noteScroll_,
                                                               &previewLabel_, &previewScroll_, &outcome_, &buttons_})
        card_.append(*w);
    append(frame_);
    appLayoutDirection(*this);

    // Typing goes to the note, not to whatever had the focus under the sheet.
    signal_map().connect([this] { note_.grab_focus(); });

    // Connected before lastOutcome is cleared below, so that change already passes through
    // showOutcome().
    outcomeChanges_ = reporter_.lastOutcome.changes().connect([this](const auto&) { showOutcome(); });
    // Opening: no outcome from an earlier sheet, and the text as it would be sent now.
    reporter_.lastOutcome.set(std::nullopt);
    // Built once per sheet and kept in text_; a retry after a failure sends this same text again
    // rather than a newer one.
    text_ = Reporter::buildText("sent by the user from Help", false);
    preview_.get_buffer()->set_text(text_);
}

// The reporter can outlive the sheet, so the outcome connection is dropped in the body, while the
// widgets showOutcome() touches still exist. Pending callbacks are stopped by alive_ itself going
// away, since they test expired() and not the bool's value.
ReportSheet::~ReportSheet() {
    *alive_ = false;
    outcomeChanges_.reset();
}

// Replaces the single child of outcome_. The old widget is managed, so removing it from its box
// can destroy it; the pointer is cleared at once and not touched again. With no outcome the line
// is hidden and outcomeText_ is empty, which is what outcomeLine() reports.
void ReportSheet::showOutcome() {
    if (outcomeWidget_) {
        outcome_.remove(*outcomeWidget_);
        outcomeWidget_ = nullptr;
    }
    auto o = reporter_.lastOutcome.get();
    outcomeText_ = o ? message(*o) : "";
    outcome_.set_visible(o.has_value());
    if (!o) return;
    if (isSettled(*o)) {
        auto* l = Gtk::make_managed<Gtk::Label>(outcomeText_);
        l->add_css_class("report-settled");
        l->set_wrap(true);
        l->set_xalign(0);
        outcomeWidget_ = l;
    } else {
        outcomeWidget_ = warnText(outcomeText_, 12);
    }
    outcome_.append(*outcomeWidget_);
}

// Accepts one submission at a time: sending_ turns away a second call even when it doesn't come
// from the disabled button. The previous outcome is cleared first, so an old failure message
// doesn't stand beside a running attempt.
void ReportSheet::send() {
    if (sending_) return;
    sending_ = true;
    send_.set_label(ReportCopy::sending());
    send_.set_sensitive(false);
    reporter_.lastOutcome.set(std::nullopt);
    auto buffer = note_.get_buffer();
    std::string note = buffer->get_text();
    // Weak on purpose: a shared_ptr captured here would keep the flag alive, and expired() would
    // then never tell that the sheet is gone.
    std::weak_ptr<bool> alive = alive_;
    reporter_.submitManual(text_, note, [this, alive](ReportOutcome o) {
        if (alive.expired()) return;  // the sheet was closed meanwhile
        // A settled report leaves the sheet up for 1.5 seconds so its outcome can be read.
        // sending_ stays true meanwhile, so the same report can't be sent twice. Any other outcome
        // falls through and makes the button usable again, with the note left as typed.
        if (isSettled(o)) {
            auto& loop = platform::MainLoop::shared();
            closeTimer_ = platform::Timer(loop, loop.after(1.5, [this, alive] {
                if (alive.expired()) return;
                // Let go before showReport changes, because that change can take down the sheet,
                // and closeTimer_ with it, while this very callback is running.
                closeTimer_.release();
                sending_ = false;
                model_.showReport.set(false);
            }));
            return;
        }
        sending_ = false;
        send_.set_label(Copy::Reports::send());
        send_.set_sensitive(true);
    });
}

void ReportSheet::cancel() { model_.showReport.set(false); }

AMBRELLE_SCREEN("ReportSheet", [] { return Gtk::make_managed<ReportSheet>(); });

}  // namespace ambrelle
