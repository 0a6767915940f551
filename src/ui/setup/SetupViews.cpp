/*
 * Turns the central model's state into the setup screens. Each rebuild() gathers model values, has
 * SetupScreens work out what to show, and puts the result into widgets, so the choice of texts and
 * buttons is made there and not here. ModelView subscribes to the model and schedules a redraw on
 * idle, and the views built on it end their constructors with refresh(), once their fixed widgets
 * are in place. PlanView and FailedView clear their page and build it anew when their content
 * differs; the others keep their widgets and update them, which leaves animations, selections and
 * presses undisturbed. Presses go back to the model through button(). The registrations at the end
 * make the views available by name.
 */
#include "ui/setup/SetupViews.hpp"

#include "setup/ModelStore.hpp"
#include "studio/Paths.hpp"
#include "text/Copy.hpp"
#include "ui/Brand.hpp"
#include "ui/Screens.hpp"
#include "ui/cards/PinokioCard.hpp"

namespace ambrelle::setupui {

namespace SS = SetupScreens;

namespace {

// An empty box that takes all spare width, pushing what follows it in the row to the trailing
// edge.
Gtk::Box* spacer() {
    auto* s = Gtk::make_managed<Gtk::Box>();
    s->set_hexpand(true);
    return s;
}

// Gives an existing label the looks text() gives a new one, and can be called repeatedly. It
// resets the alignment each time, so a caller that wants another one has to set it after this
// call.
void setLabel(Gtk::Label& l, const std::string& s, const std::string& classes, bool wrap = true) {
    l.set_text(s);
    l.set_xalign(0);
    l.set_halign(Gtk::Align::FILL);
    l.set_wrap(wrap);
    if (wrap) l.set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    // Old looks go first, or a label would collect classes over several calls. Only the classes
    // listed here are removed, so a new look used with setLabel() has to be added to the list as
    // well.
    for (const auto& c : {"setup-title", "setup-lead", "setup-body", "setup-note", "setup-small", "mono", "muted",
                          "bright", "drive-title", "quick-opening"})
        l.remove_css_class(c);
    addClasses(l, classes);
}

// A warning line that wraps to its full height.
Gtk::Widget* wrappingWarning(const std::string& s, double size) {
    // Relies on the row from warnText() having its icon first and its label last. If the last
    // child is not a label, the text is left as it came.
    auto* w = warnText(s, size);
    w->set_name("warning");
    if (auto* label = dynamic_cast<Gtk::Label*>(w->get_last_child())) {
        label->set_wrap(true);
        label->set_wrap_mode(Pango::WrapMode::WORD_CHAR);
        label->set_xalign(0);
        label->set_hexpand(true);
        label->add_css_class("bright");
    }
    // Keeps the icon beside the first line when the text wraps to several.
    if (auto* icon = w->get_first_child()) icon->set_valign(Gtk::Align::START);
    return w;
}

// Two layouts from the same data. With failed set, title and message share one line and the
// message is cut with an ellipsis; otherwise the message wraps on its own line under the title.
Gtk::Widget* stepRow(const SS::StepRow& r, bool failed) {
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);
    row->set_name("step:" + r.id);
    row->append(*stepIcon(r.state));
    auto* title = text(r.title, failed ? "step-title small" : "step-title", false);
    auto* message = text(r.message, "setup-note", !failed);
    if (failed) {
        // One line on the failure card.
        message->set_ellipsize(Pango::EllipsizeMode::END);
        message->set_single_line_mode(true);
        message->set_hexpand(true);
        row->append(*title);
        row->append(*message);
    } else {
        auto* col = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 2);
        col->set_hexpand(true);
        col->append(*title);
        // No empty second line: it would leave this row taller than its neighbours.
        message->set_visible(!r.message.empty());
        // Appended even when hidden, since a hidden child takes neither height nor spacing in the
        // box.
        col->append(*message);
        row->append(*col);
    }
    return row;
}

Gtk::Widget* planRow(const SS::PlanRow& r) {
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    row->set_name("item:" + r.id);
    auto* icon = symbol(r.icon, 14);
    icon->add_css_class(r.accent ? "cyan" : "muted");
    // The slot is 16 wide for a 14 pixel icon, so names start at the same place even where an icon
    // is drawn narrower.
    icon->set_size_request(16, -1);
    icon->set_valign(Gtk::Align::START);
    icon->set_margin_top(2);
    row->append(*icon);
    auto* col = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 2);
    col->set_hexpand(true);
    col->append(*text(r.name, "step-title", false));
    col->append(*text(r.status, "setup-note"));
    row->append(*col);
    auto* size = text(r.size, r.accent ? "mono bright" : "mono muted", false);
    // Stays level with the name when the status below it wraps to several lines.
    size->set_valign(Gtk::Align::START);
    size->set_hexpand(false);
    row->append(*size);
    return row;
}

Gtk::Widget* stat(const SS::PlanStat& s) {
    auto* col = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 3);
    col->set_name("stat");
    auto* label = text(s.label, "stat-label", false);
    // kern() decides whether letters are spaced at all; the amount is 0.6 in Pango units, 0.6 *
    // 1024 = 614 after the cast.
    if (Brand::kern(0.6) > 0) {
        auto attrs = Pango::AttrList();
        auto spacing = Pango::Attribute::create_attr_letter_spacing(static_cast<int>(0.6 * PANGO_SCALE));
        attrs.insert(spacing);
        label->set_attributes(attrs);
    }
    col->append(*label);
    auto* line = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 5);
    if (s.warn) {
        auto* warn = symbol("exclamationmark.triangle", 13);
        warn->add_css_class("muted");
        line->append(*warn);
    }
    line->append(*text(s.value, "stat-value", false));
    col->append(*line);
    return col;
}

}  // namespace

// ---------------------------------------------------------------- ModelView

ModelView::ModelView(AppModel& model, Gtk::Orientation o, int spacing) : Gtk::Box(o, spacing), model_(model) {
    installSetupStyles();
    set_hexpand(true);
    set_vexpand(true);
    // The handler only schedules. A press changes the model from inside the button's own click
    // signal, and rebuilding right there could destroy that button while its signal is still
    // running.
    changes_ = model_.willChange.connect([this] { schedule(); });
}

ModelView::~ModelView() {
    // The handler captures this, so the connection is dropped before the members it would use are
    // destroyed.
    changes_.reset();
}

void ModelView::schedule() {
    idle_.schedule();
}

// ---------------------------------------------------------------- PlanningView

PlanningView::PlanningView() : Gtk::Box(Gtk::Orientation::VERTICAL, 12) {
    // Nothing shown here depends on the model, so this is a plain box without a subscription.
    installSetupStyles();
    set_name("PlanningView");
    set_halign(Gtk::Align::CENTER);
    set_valign(Gtk::Align::CENTER);
    set_hexpand(true);
    set_vexpand(true);
    append(*loadingMark(240));
    auto* label = text(SS::planningText(), "setup-body muted", false);
    // text() makes labels fill their width with the text at the leading edge, so centring has to
    // come after it.
    label->set_halign(Gtk::Align::CENTER);
    label->set_name("planning");
    append(*label);
}

// ---------------------------------------------------------------- PlanView

PlanView::PlanView(AppModel& model) : ModelView(model) {
    set_name("PlanView");
    append(page_);
    refresh();
}

// Builds the page from plan_, a copy of the plan, and does so again only when the phase carries a
// different one. The copy keeps the page complete after the model has moved on to another phase.
void PlanView::rebuild() {
    const PlanData* now = model_.phase.get().planData();
    if (!now && built_) return;  // leaving the plan phase: the root view swaps us out
    // now cannot be null here: the line above has returned if it was null on a built page.
    // Skipping an equal plan keeps the scroll position, the focus and the Pinokio card as they
    // are.
    if (built_ && *now == plan_) return;
    // On a first build outside the plan phase, plan_ keeps its default value and the page is made
    // from that.
    if (now) plan_ = *now;
    built_ = true;

    const SS::PlanScreen s = SS::planScreen(plan_);
    page_.clear();
    auto* title = text(Copy::Plan::title(), "setup-title");
    title->set_name("title");
    page_.append(*title);
    auto* lead = text(Copy::Plan::lead(), "setup-lead");
    lead->set_name("lead");
    page_.append(*lead);
    if (plan_.pinokio) page_.append(*Gtk::make_managed<cards::PinokioCard>(model_, *plan_.pinokio));

    auto* items = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 10);
    items->set_name("items");
    for (size_t i = 0; i < s.rows.size(); ++i) {
        items->append(*planRow(s.rows[i]));
        // Lines go between rows and not after the last one: three rows get two lines.
        if (i + 1 < s.rows.size()) {
            auto* line = Gtk::make_managed<Gtk::Box>();
            line->add_css_class("hairline");
            line->set_size_request(-1, 1);
            items->append(*line);
        }
    }
    page_.append(*items);

    auto* stats = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 28);
    stats->set_name("summary");
    for (const auto& st : s.stats) stats->append(*stat(st));
    page_.append(*stats);

    if (s.warning) page_.append(*wrappingWarning(*s.warning, 13));
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
    row->set_name("verdict");
    // The spacer comes first in the row, so the buttons end up at the trailing edge; without it
    // they start at the leading one.
    if (s.buttonsTrail) row->append(*spacer());
    for (const auto& b : s.buttons) row->append(*button(b, model_));
    page_.append(*row);
}

// ---------------------------------------------------------------- SetupView

SetupView::SetupView(AppModel& model, bool showDone) : ModelView(model), showDone_(showDone) {
    set_name("SetupView");
    title_.set_name("title");
    lead_.set_name("lead");
    status_.set_name("status");
    byteLine_.set_name("byte-line");
    bar_.set_name("progress");
    byteBar_.set_name("byte-progress");
    byteBar_.set_opacity(0.7);
    card_.set_name("steps");
    details_.set_name("details");
    log_.set_name("log");

    // The order of these calls is the order on the page. The widgets are members that live as long
    // as the view, and rebuild() only changes what they show.
    page_.append(title_);
    page_.append(lead_);
    progress_.append(bar_);
    status_.set_hexpand(true);
    statusRow_.append(status_);
    statusRow_.append(byteLine_);
    progress_.append(statusRow_);
    progress_.append(byteBar_);
    page_.append(progress_);
    page_.append(card_);
    page_.append(buttons_);
    setLabel(log_, "", "mono muted");
    // Lets the user select and copy log lines, which is also why rebuild() avoids setting the text
    // needlessly.
    log_.set_selectable(true);
    log_.set_margin_top(6);
    log_.set_hexpand(true);
    details_.set_child(log_);
    auto* detailsLabel = Gtk::make_managed<Gtk::Label>(Copy::Setup::details());
    detailsLabel->add_css_class("setup-note");
    details_.set_label_widget(*detailsLabel);
    page_.append(details_);
    append(page_);
    refresh();
}

// Runs on each redraw while setup is under way, so it updates texts and bars in place and
// recreates step rows and buttons only when their data differs.
void SetupView::rebuild() {
    SS::SetupInput in;
    in.phase = model_.phase.get().kind();
    in.showDone = showDone_;
    in.progress = model_.progress.get();
    in.progressLabel = model_.progressLabel.get();
    in.bytes = model_.bytes.get();
    in.steps = model_.visibleSetupSteps();
    // Points at the model's own log instead of copying it, so the input is good only for the call
    // below and must not be kept.
    in.log = &model_.log.get();
    const SS::SetupScreen s = SS::setupScreen(in, model_.setupText.get());

    setLabel(title_, s.title, "setup-title");
    setLabel(lead_, s.lead, "setup-lead");
    // Sets a target; the bar eases there from where its fill stands now.
    bar_.setValue(s.progress);
    setLabel(status_, s.status, "mono muted", false);
    // A status too long for the row ends in an ellipsis and leaves the byte line its room.
    status_.set_ellipsize(Pango::EllipsizeMode::END);
    setLabel(byteLine_, s.byteLine.value_or(""), "mono bright", false);
    // Has to follow setLabel(), which sets the alignment back to fill.
    byteLine_.set_halign(Gtk::Align::END);
    byteLine_.set_visible(s.byteLine.has_value());
    byteBar_.set_visible(s.byteShare.has_value());
    // With no share the bar is hidden by the line above and keeps its last value.
    if (s.byteShare) byteBar_.setValue(*s.byteShare);

    // New rows mean new glyphs, so replacing them at each progress step would restart the
    // in-progress marks over and over.
    if (rows_ != s.rows) {
        clear(card_);
        for (const auto& r : s.rows) card_.append(*stepRow(r, false));
        rows_ = s.rows;
    }
    // Replacing a button while it is held down would lose the press, so equal buttons are left
    // alone.
    if (shownButtons_ != s.buttons) {
        clear(buttons_);
        for (const auto& b : s.buttons) buttons_.append(*button(b, model_));
        buttons_.set_visible(!s.buttons.empty());
        shownButtons_ = s.buttons;
    }
    // Setting the text drops the user's selection, so it is done only when the log has changed.
    if (log_.get_text().raw() != s.log) log_.set_text(s.log);
}

// ---------------------------------------------------------------- FailedView

FailedView::FailedView(AppModel& model, std::string message) : ModelView(model), message_(std::move(message)) {
    set_name("FailedView");
    append(page_);
    refresh();
}

// Reads the message from the phase once. The view keeps that text even if the phase changes while
// it is still on screen.
FailedView::FailedView(AppModel& model) : FailedView(model, model.phase.get().text()) {}

void FailedView::rebuild() {
    const SS::FailedScreen s =
        SS::failedScreen(message_, model_.steps.get(), model_.visibleSetupSteps(), model_.setupText.get());
    // rows_ is unset before the first build, so the first call gets past this check even if the
    // screen has no rows and an empty message. Later, equal content returns here and leaves the
    // page and any selected text alone.
    if (rows_ && *rows_ == s.rows && card_ == s.card && shownMessage_ == s.message) return;
    rows_ = s.rows;
    card_ = s.card;
    shownMessage_ = s.message;

    page_.clear();
    auto* title = text(s.title, "setup-title");
    title->set_name("title");
    page_.append(*title);
    auto* message = text(s.message, "setup-body");
    message->set_name("message");
    message->set_selectable(true);
    message->set_focusable(false);  // else the window's first focus selects the whole text
    page_.append(*message);
    if (s.card) {
        auto* card = Gtk::make_managed<Card>(false);
        card->set_name("steps");
        // Asks for the compact one-line form of the row.
        for (const auto& r : s.rows) card->append(*stepRow(r, true));
        page_.append(*card);
    }
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    row->set_name("actions");
    for (const auto& b : s.buttons) row->append(*button(b, model_));
    page_.append(*row);
}

// ---------------------------------------------------------------- QuickStartView

QuickStartView::QuickStartView(AppModel& model) : ModelView(model, Gtk::Orientation::VERTICAL, 16) {
    set_name("QuickStartView");
    set_halign(Gtk::Align::FILL);
    set_valign(Gtk::Align::CENTER);
    auto* mark = loadingMark(280);
    append(*mark);
    opening_.set_name("opening");
    setLabel(opening_, "", "quick-opening", false);
    // Follows setLabel() because that call sets the alignment to fill; the same holds for later_
    // below.
    opening_.set_halign(Gtk::Align::CENTER);
    append(opening_);

    auto* quietBox = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 10);
    quietBox->set_halign(Gtk::Align::CENTER);
    quietBox->set_size_request(-1, -1);
    setLabel(quietText_, "", "setup-note");
    // Both settings are needed: justification centres the wrapped lines against each other, and
    // the xalign of 0.5 centres the whole block in the label, where setLabel() had put it at the
    // leading edge.
    quietText_.set_justify(Gtk::Justification::CENTER);
    quietText_.set_xalign(0.5);
    // Limits the natural width to about 60 characters, so the text asks to wrap instead of asking
    // for one long line. The clamp further down caps the box at 420 as well.
    quietText_.set_max_width_chars(60);
    quietText_.set_name("quiet-work");
    quietBox->append(quietText_);
    bar_.set_size_request(220, -1);
    bar_.set_hexpand(false);
    bar_.set_halign(Gtk::Align::CENTER);
    bar_.set_name("quiet-progress");
    quietBox->append(bar_);
    auto* quietClamp = Gtk::make_managed<WidthClamp>(*quietBox, 420);
    // The revealer fades its child in and out, so the child has to keep its last content for as
    // long as the fade runs; rebuild() takes care of that.
    quiet_.set_child(*quietClamp);
    quiet_.set_transition_type(Gtk::RevealerTransitionType::CROSSFADE);
    quiet_.set_transition_duration(250);
    append(quiet_);

    openBox_.set_halign(Gtk::Align::CENTER);
    setLabel(later_, "", "setup-small", false);
    later_.set_halign(Gtk::Align::CENTER);
    open_.set_child(openBox_);
    open_.set_transition_type(Gtk::RevealerTransitionType::CROSSFADE);
    open_.set_transition_duration(250);
    append(open_);
    refresh();
}

void QuickStartView::rebuild() {
    const SS::QuickStartScreen s = SS::quickStartScreen(model_.quietWork.get(), model_.shownProgress.get(),
                                                        model_.studioToOpenInstead(), model_.setupText.get());
    opening_.set_text(s.opening);
    // With no quiet work the old text stays, so it fades out whole instead of vanishing at the
    // start of the fade.
    if (s.quietWork) quietText_.set_text(*s.quietWork);
    bar_.setValue(s.progress);
    quiet_.set_reveal_child(s.quietWork.has_value());
    // The button is made when first needed and again only if its title changes. When openCurrent
    // goes away it is kept, so that it can fade out with its box.
    if (s.openCurrent && (!openButton_ || openButton_->get_label().raw() != s.openCurrent->title)) {
        // This destroys the managed button, so openButton_ is stale until the next line replaces
        // it. later_ is a member, survives the clearing and is appended again below.
        clear(openBox_);
        openButton_ = button(*s.openCurrent, model_);
        openButton_->set_halign(Gtk::Align::CENTER);
        openBox_.append(*openButton_);
        later_.set_text(s.updateLater);
        openBox_.append(later_);
    }
    // A fading button takes no presses.
    if (openButton_) openButton_->set_sensitive(s.openCurrent.has_value());
    // Comes last, so the button and its text are in place before the fade in starts.
    open_.set_reveal_child(s.openCurrent.has_value());
}

// ---------------------------------------------------------------- models drive

DriveView::DriveView(AppModel& model) : ModelView(model), glass_(glass()), clamp_(*glass_, 640) {
    // glass_ has to be declared before clamp_ in the class, because clamp_ is constructed from the
    // panel it points to. The 40 margin set below lies outside the clamp's 640 limit.
    set_valign(Gtk::Align::FILL);
    row_.set_valign(Gtk::Align::START);
    glass_->append(row_);
    inner_.set_hexpand(true);
    inner_.set_halign(Gtk::Align::FILL);
    clamp_.set_margin(40);
    clamp_.set_hexpand(true);
    clamp_.set_vexpand(true);
    clamp_.set_valign(Gtk::Align::CENTER);
    append(clamp_);
}

// Does its work on the first call only: it adds the symbol and then inner_, so the symbol stands
// before the texts. Later calls change nothing, and the icon stays the one of the first screen.
// The subclasses fill inner_ in their constructors, before it is put in the row here.
void DriveView::show(const SS::DriveScreen& s) {
    if (!symbol_) {
        symbol_ = symbol(s.icon, 30);
        symbol_->add_css_class("drive-symbol");
        symbol_->set_size_request(44, -1);
        symbol_->set_valign(Gtk::Align::START);
        row_.append(*symbol_);
        row_.append(inner_);
    }
}

LinksMissingView::LinksMissingView(AppModel& model, std::string source) : DriveView(model), source_(std::move(source)) {
    set_name("LinksMissingView");
    title_.set_name("title");
    lead_.set_name("lead");
    note_.set_name("note");
    buttons_.set_margin_top(6);
    inner_.append(title_);
    inner_.append(lead_);
    inner_.append(buttons_);
    inner_.append(note_);
    refresh();
}

// Takes the source from the phase's text once, when the view is made; rebuild() then works from
// the stored copy.
LinksMissingView::LinksMissingView(AppModel& model) : LinksMissingView(model, model.phase.get().text()) {}

void LinksMissingView::rebuild() {
    // Asked afresh each time, so plugging the drive in or out changes the texts.
    const bool kept = ModelStore::location(Paths::home()).kind == ModelStore::Location::Kind::missing;
    // kept is true when the store's location is reported as missing, and together with the source
    // it selects the texts.
    const SS::DriveScreen s = SS::linksMissingScreen(source_, kept);
    show(s);
    setLabel(title_, s.title, "drive-title");
    setLabel(lead_, s.lead, "setup-lead");
    setLabel(note_, s.note, "setup-note");
    // Buttons and shortcut are made once, from the first screen; later calls refresh only the
    // texts. Without the built_ flag each redraw would append another set of buttons and add
    // another key controller.
    if (!built_) {
        for (const auto& b : s.buttons) {
            auto* w = button(b, model_);
            if (b.action == SS::Action::relink) relink_ = w;
            buttons_.append(*w);
        }
        // Return presses the check-again button wherever the focus is in the window.
        if (relink_) {
            auto keys = Gtk::ShortcutController::create();
            keys->set_scope(Gtk::ShortcutScope::GLOBAL);
            // Capturing this is fine because the controller belongs to this widget and goes away
            // with it.
            auto press = Gtk::CallbackAction::create([this](Gtk::Widget&, const Glib::VariantBase&) {
                if (relink_ && relink_->is_sensitive() && relink_->is_visible()) relink_->activate();
                // Reports the key as handled even when the button is insensitive or hidden and
                // nothing was pressed.
                return true;
            });
            // The keypad's Enter is a key value of its own, so it is named beside Return.
            keys->add_shortcut(Gtk::Shortcut::create(Gtk::ShortcutTrigger::parse_string("Return|KP_Enter"), press));
            add_controller(keys);
        }
        built_ = true;
    }
}

MovingModelsView::MovingModelsView(AppModel& model) : DriveView(model) {
    set_name("MovingModelsView");
    title_.set_name("title");
    lead_.set_name("lead");
    bytes_.set_name("bytes");
    bar_.set_name("progress");
    bar_.set_margin_top(6);
    inner_.append(title_);
    inner_.append(lead_);
    inner_.append(bar_);
    // The byte text takes the spare width, which puts the button added by rebuild() at the
    // trailing end.
    bytes_.set_hexpand(true);
    bytesRow_.append(bytes_);
    inner_.append(bytesRow_);
    refresh();
}

void MovingModelsView::rebuild() {
    const SS::DriveScreen s = SS::movingScreen(model_.move.get());
    show(s);
    setLabel(title_, s.title, "drive-title");
    setLabel(lead_, s.lead, "setup-lead");
    // While no share is known the bar's target is 0.
    bar_.setValue(s.share.value_or(0));
    setLabel(bytes_, s.bytes, "mono muted", false);
    // The row starts with bytes_ as its only child, so first and last are the same widget until
    // buttons have been added. After that they differ, and later redraws add no second set. As
    // long as the screen offers no button, the test is simply made again at the next redraw.
    if (bytesRow_.get_first_child() == bytesRow_.get_last_child())
        for (const auto& b : s.buttons) bytesRow_.append(*button(b, model_));
}

}  // namespace ambrelle::setupui

// Each entry ties a name to a function that makes a new managed widget per call; the container
// that receives the widget owns it.
AMBRELLE_SCREEN("PlanningView", [] { return Gtk::make_managed<ambrelle::setupui::PlanningView>(); });
AMBRELLE_SCREEN("PlanView", [] { return Gtk::make_managed<ambrelle::setupui::PlanView>(); });
// Unlike the other entries this one names the model explicitly, because the showDone argument set
// to true comes after it.
AMBRELLE_SCREEN("SetupView", [] { return Gtk::make_managed<ambrelle::setupui::SetupView>(ambrelle::AppModel::shared(), true); });
AMBRELLE_SCREEN("FailedView", [] { return Gtk::make_managed<ambrelle::setupui::FailedView>(); });
AMBRELLE_SCREEN("QuickStartView", [] { return Gtk::make_managed<ambrelle::setupui::QuickStartView>(); });
AMBRELLE_SCREEN("LinksMissingView", [] { return Gtk::make_managed<ambrelle::setupui::LinksMissingView>(); });
AMBRELLE_SCREEN("MovingModelsView", [] { return Gtk::make_managed<ambrelle::setupui::MovingModelsView>(); });
