/*
 * Shows an install's progress and then the overlay that leads into the studio. Model changes
 * schedule an idle pass, in which refresh() copies the model's values into the widgets. The steps
 * card is matched by step id: each id keeps one CardRowReveal, which new text reuses, while rows
 * that come or go move on a spring and are dropped only after their leaving move. The overlay
 * resets itself whenever it is mapped and calls readyDone() on the model, at once when no page is
 * loading or shortly after close().
 */
#include "onboarding/SetupProgress.hpp"

#include <algorithm>
#include <cmath>

#include "onboarding/Animate.hpp"
#include "onboarding/TunnelView.hpp"

#include "setup/SetupScreens.hpp"
#include "studio/gtk/StudioWebView.hpp"
#include "text/Copy.hpp"
#include "ui/Screens.hpp"

namespace ambrelle::onboarding {

// ---- Steps card rows ----

CardRowReveal::CardRowReveal() {
    // GTK asks a widget's layout manager for its size when one is set, so the box's own has to go
    // before measure_vfunc and size_allocate_vfunc below are called.
    gtk_widget_set_layout_manager(GTK_WIDGET(gobj()), nullptr);
    set_overflow(Gtk::Overflow::HIDDEN);
}

void CardRowReveal::setRow(Gtk::Widget& row) {
    if (row_) remove(*row_);
    row_ = &row;
    append(row);
    row.set_opacity(std::clamp(shown_, 0.0, 1.0));
    queue_resize();
}

// Space above the row, which the first child of the card does without. It depends on the order of
// the siblings, and a leaving row still counts as one.
int CardRowReveal::gap() const { return get_prev_sibling() ? 10 : 0; }

void CardRowReveal::setShown(double v) {
    shown_ = v;
    if (row_) row_->set_opacity(std::clamp(v, 0.0, 1.0));
    queue_resize();
}

// Starts from the present shown_, so a row called back at 0.4 rises from 0.4 to 1 without a jump.
// The earlier move is stopped first, or both would write shown_. A leaving row also stops taking
// pointer input.
void CardRowReveal::springTo(bool in, sigc::slot<void()> done) {
    if (move_) move_->stop();
    leaving_ = !in;
    set_can_target(in);
    const double from = shown_, to = in ? 1 : 0;
    // Progress on a spring below critical damping can reach 1 several times before it settles. The
    // flag is shared with the callback, so done is queued once however many frames report 1 or
    // more.
    auto finished = std::make_shared<bool>(false);
    move_ = animate(*this, springCurve(), [this, from, to, done, finished](double p) {
        setShown(from + (to - from) * p);
        if (p < 1 || *finished) return;
        *finished = true;
        // Never inside this row's own frame.
        if (!done.empty()) Glib::signal_idle().connect_once(done);
    });
}

// A row's height depends on its width, so vertical measuring needs the real width in forSize.
Gtk::SizeRequestMode CardRowReveal::get_request_mode_vfunc() const { return Gtk::SizeRequestMode::HEIGHT_FOR_WIDTH; }

void CardRowReveal::measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural,
                                  int& minimumBaseline, int& naturalBaseline) const {
    minimum = natural = 0;
    minimumBaseline = naturalBaseline = -1;
    if (!row_) return;
    int mb = -1, nb = -1;
    row_->measure(orientation, forSize, minimum, natural, mb, nb);
    // Only the height shrinks; the width stays that of the row, so a leaving row does not narrow
    // the card. With a natural height of 40, a gap of 10 and shown_ at 0.5, the result is
    // lround(25) = 25.
    if (orientation == Gtk::Orientation::VERTICAL) {
        const double f = std::clamp(shown_, 0.0, 1.0);
        minimum = natural = static_cast<int>(std::lround(f * (natural + gap())));
    }
}

void CardRowReveal::size_allocate_vfunc(int width, int height, int baseline) {
    if (!row_) return;
    int min = 0, nat = 0, mb = -1, nb = -1;
    // The row gets its natural height for this width rather than the height handed in, so its text
    // is not squeezed during a move. With a gap of 10 and shown_ at 0.5 it starts at y = 13; in
    // place it starts at 10.
    row_->measure(Gtk::Orientation::VERTICAL, width, min, nat, mb, nb);
    // Full height, clipped by this row; off by up to 6 px below while it is not in place.
    graphene_point_t at = GRAPHENE_POINT_INIT(0.0f, static_cast<float>(gap() + 6 * (1 - std::clamp(shown_, 0.0, 1.0))));
    gtk_widget_allocate(GTK_WIDGET(row_->gobj()), width, std::max(min, nat), -1,
                        gsk_transform_translate(nullptr, &at));
    (void)height;
    (void)baseline;
}

// ---- Progress page ----

PremiumSetupView::PremiumSetupView(AppModel& model) : Gtk::Box(Gtk::Orientation::VERTICAL), model_(model) {
    set_name("PremiumSetupView");
    set_hexpand(true);
    set_vexpand(true);
    auto& col = page_.column();
    col.set_spacing(20);
    col.append(*Gtk::make_managed<StepDots>(3));
    col.append(*Gtk::make_managed<StepTitle>(Copy::SetupFlow::kicker(), Copy::SetupFlow::title(),
                                             Copy::SetupFlow::accent()));

    auto* progress = Gtk::make_managed<Glass>(24, true);
    progress->set_name("setup-progress-card");
    auto* top = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL);
    percent_.add_css_class("ob-percent");
    percent_.set_name("setup-percent");
    percent_.set_valign(Gtk::Align::BASELINE);
    top->append(percent_);
    auto* spacer = Gtk::make_managed<Gtk::Box>();
    spacer->set_hexpand(true);
    top->append(*spacer);
    bytes_.add_css_class("ob-mono");
    bytes_.add_css_class("ob-muted");
    bytes_.set_name("setup-bytes");
    bytes_.set_valign(Gtk::Align::BASELINE);
    top->append(bytes_);
    progress->append(*top);
    bar_.set_hexpand(true);
    progress->append(bar_);
    status_.add_css_class("ob-s12");
    status_.add_css_class("ob-muted");
    status_.set_xalign(0);
    status_.set_wrap(true);
    status_.set_name("setup-status");
    progress->append(status_);
    col.append(*progress);

    steps_ = Gtk::make_managed<Glass>(18);
    steps_->set_name("setup-steps");
    steps_->set_spacing(0);  // the rows keep their 10 px apart themselves, so a going row takes its gap along
    col.append(*steps_);

    auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
    pause_ = makeQuietButton(Copy::Setup::stop(), "setup-pause");
    pause_->signal_clicked().connect([this] { model_.pauseSetup(); });
    details_ = makeQuietButton(Copy::Setup::details(), "setup-details");
    details_->signal_clicked().connect([this] { toggleLog(); });
    buttons->append(*pause_);
    buttons->append(*details_);
    col.append(*buttons);

    logCard_ = Gtk::make_managed<Glass>(14);
    logCard_->set_name("setup-log");
    log_.add_css_class("ob-mono");
    log_.add_css_class("ob-muted");
    log_.set_selectable(true);
    log_.set_xalign(0);
    log_.set_wrap(true);
    log_.set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    log_.set_hexpand(true);
    logCard_->append(log_);
    logCard_->set_visible(false);
    col.append(*logCard_);

    append(page_);
    changes_ = model_.willChange.connect([this] { scheduleRefresh(); });
    refresh();
}

PremiumSetupView::~PremiumSetupView() {
    changes_.reset();
}

void PremiumSetupView::scheduleRefresh() {
    idle_.schedule();
}

// The fade class goes on before refresh() makes the card visible, so the animation can start with
// its first frame. Hiding takes it off, which lets the next opening play it again.
void PremiumSetupView::toggleLog() {
    showLog_ = !showLog_;
    if (showLog_ && !Motion::reduced()) logCard_->add_css_class("ob-fade-in");
    else logCard_->remove_css_class("ob-fade-in");
    refresh();
}

void PremiumSetupView::refresh() {
    const double shown = model_.shownProgress.get();
    const auto kind = model_.phase.get().kind();
    countTo(percent_, shown, percentText);  // counts on the spring
    const ByteProgress& b = model_.bytes.get();
    const bool bytesShown = byteLineShown(kind, b);
    bytes_.set_visible(bytesShown);
    if (bytesShown) bytes_.set_text(SetupScreens::byteLine(b));
    bar_.setValue(shown);
    page_.tunnel().update(TunnelStyle::ofProgress(shown));
    status_.set_text(model_.progressLabel.get());

    auto rows = progressRows(model_.visibleSetupSteps());
    // An unchanged list leaves the row widgets and their running springs alone.
    if (rows != rowsShown_) {
        // The order on screen is read from the card's children because cardRows_ is sorted by id.
        // Leaving rows are still children, so they keep their place in shownIds.
        std::vector<std::string> shownIds, nextIds;
        for (auto* c = steps_->get_first_child(); c; c = c->get_next_sibling())
            for (auto& [id, r] : cardRows_)
                if (r == c) shownIds.push_back(id);
        for (const auto& r : rows) nextIds.push_back(r.id);
        // On the first fill the rows stand in place at once. cardRows_ must be empty too: while
        // old rows are still leaving, new ones spring in beside them.
        const bool first = rowsShown_.empty() && cardRows_.empty();
        std::vector<CardRowReveal*> coming;  // they move once they are in the card
        for (const auto& r : rows) {
            auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);
            auto* icon = Gtk::make_managed<Gtk::Box>();
            icon->set_hexpand(false);
            icon->set_size_request(14, -1);
            icon->set_valign(Gtk::Align::START);
            icon->set_margin_top(3);
            auto* glyph = setupui::stepIcon(r.icon);
            glyph->set_hexpand(true);
            glyph->set_halign(Gtk::Align::CENTER);
            icon->append(*glyph);
            row->append(*icon);
            auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 2);
            texts->set_hexpand(true);
            texts->append(*label(r.title, "ob-s13 ob-semibold ob-text"));
            auto* detail = label(r.detail, "ob-s12 ob-muted");
            detail->set_lines(2);
            detail->set_ellipsize(Pango::EllipsizeMode::END);
            // No empty second line: it would leave this row taller than its neighbours.
            detail->set_visible(!r.detail.empty());
            texts->append(*detail);
            row->append(*texts);
            auto it = cardRows_.find(r.id);
            if (it == cardRows_.end()) {
                auto* reveal = Gtk::make_managed<CardRowReveal>();
                reveal->set_name("setup-step-" + r.id);
                // A new row fades in as it rises 6 px into place, and the card grows with it.
                if (!first) reveal->setShown(0);
                it = cardRows_.emplace(r.id, reveal).first;
            }
            it->second->setRow(*row);
            // Picks new rows, rows still on their way in, and rows that came back while leaving.
            // One fully in place gets no new spring.
            if (it->second->shown() < 1 || it->second->leaving()) coming.push_back(it->second);
        }
        // Rows that went fade out and drop where they stood, and the card shrinks on the same spring.
        for (const auto& c : stepsCardOrder(shownIds, nextIds)) {
            CardRowReveal* reveal = cardRows_.at(c.id);
            if (c.leaving && !reveal->leaving())
                reveal->springTo(false, sigc::track_obj(
                                            [this, id = c.id, reveal] {
                                                // This runs from idle after the move, when a later
                                                // refresh may have called the row back or put
                                                // another reveal under its id; then it must stay.
                                                // track_obj ties the call to steps_, whose end
                                                // cancels it.
                                                auto at = cardRows_.find(id);
                                                if (at == cardRows_.end() || at->second != reveal || !reveal->leaving())
                                                    return;
                                                if (reveal->get_parent() == steps_) steps_->remove(*reveal);
                                                cardRows_.erase(at);
                                            },
                                            *steps_));
        }
        Gtk::Widget* after = nullptr;
        // Walks the wanted order and places each row after the one before it. A child already in
        // the card is moved and a new one inserted, since inserting needs a widget without a
        // parent. The order also decides which row has no gap above it.
        for (const auto& c : stepsCardOrder(shownIds, nextIds)) {
            auto at = cardRows_.find(c.id);
            if (at == cardRows_.end()) continue;
            CardRowReveal* reveal = at->second;
            const bool in = reveal->get_parent() == steps_;
            if (after && in) steps_->reorder_child_after(*reveal, *after);
            else if (after) steps_->insert_child_after(*reveal, *after);
            else if (in) steps_->reorder_child_at_start(*reveal);
            else steps_->insert_child_at_start(*reveal);
            after = reveal;
        }
        // springTo(true) also clears leaving_, which makes a removal already queued in idle give
        // up.
        for (auto* reveal : coming) reveal->springTo(true);
        rowsShown_ = std::move(rows);
    }
    // Leaving rows are still in cardRows_, so the card stays visible while the last of them fade.
    steps_->set_visible(!cardRows_.empty());

    pause_->set_visible(kind == Phase::Kind::settingUp);
    details_->set_label(showLog_ ? Copy::SetupFlow::hideDetails() : Copy::Setup::details());
    logCard_->set_visible(showLog_);
    if (showLog_) log_.set_text(SetupScreens::logTail(model_.log.get(), 120));
}

// ---- Ready overlay ----

namespace {

bool pageLoading(AppModel& m) {
    if (auto* page = dynamic_cast<GtkStudioPage*>(&m.webView())) return webkit_web_view_is_loading(page->view());
    return false;
}

}  // namespace

ReadyOverlay::ReadyOverlay(AppModel& model) : model_(model) {
    installOnboardingStyles();
    set_name("ReadyOverlay");
    add_css_class("ob-ready");
    set_hexpand(true);
    set_vexpand(true);
    // A public hook, read each time the overlay appears, so a replacement set after construction
    // takes effect. An empty one counts as not loading.
    loading = [this] { return pageLoading(model_); };

    backdrop_.add_css_class("ob-backdrop");
    backdrop_.set_hexpand(true);
    backdrop_.set_vexpand(true);
    backdrop_.append(*Gtk::make_managed<TunnelView>(TunnelStyle::of(TunnelStyle::Kind::ready)));
    set_child(backdrop_);
    dim_.add_css_class("ob-ready-dim");
    dim_.set_can_target(false);
    add_overlay(dim_);

    content_.add_css_class("ob-ready-content");
    content_.set_halign(Gtk::Align::CENTER);
    content_.set_valign(Gtk::Align::CENTER);
    content_.append(*loadingMark(220));
    auto* title = Gtk::make_managed<Gtk::Label>(Copy::Ready::title());
    title->add_css_class("ob-ready-title");
    content_.append(*title);
    lead_.add_css_class("ob-s15");
    lead_.add_css_class("ob-muted");
    lead_.set_name("ready-lead");
    lead_.set_wrap(true);
    lead_.set_justify(Gtk::Justification::CENTER);
    lead_.set_max_width_chars(60);
    content_.append(lead_);
    auto* open = makeGlowButton(Copy::Ready::cta(), "ready-open");
    open->set_halign(Gtk::Align::CENTER);
    open->set_margin_top(6);
    open->signal_clicked().connect([this] { close(); });
    defaultAction(*this, *open);
    content_.append(*open);
    add_overlay(content_);

    // The shell shows and hides one overlay; each showing starts afresh.
    signal_map().connect([this] { appear(); });
    changes_ = model_.willChange.connect([this] { scheduleRefresh(); });
    refresh();
}

// appear() can leave a delayed callback that captures this. The flag behind alive_ is shared with
// that timer, so it can outlive the overlay and still tell that it is gone.
ReadyOverlay::~ReadyOverlay() {
    *alive_ = false;
    changes_.reset();
}

void ReadyOverlay::scheduleRefresh() {
    idle_.schedule();
}

void ReadyOverlay::refresh() {
    lead_.set_text(readyLead(model_.results.get(), model_.broughtLibrary(), model_.models.deferred.get(),
                             model_.models.state.get()));
}

// Clears what an earlier showing or close() left, since the same widget is shown again. The shown
// class comes off first, so that adding it 0.15 s later is a change of style that can be animated;
// with reduced motion it is added at once.
void ReadyOverlay::appear() {
    shown_ = false;
    gone_ = false;
    remove_css_class("gone");
    content_.remove_css_class("shown");
    refresh();
    auto grow = [this] {
        shown_ = true;
        content_.add_css_class("shown");
    };
    if (Motion::reduced()) grow();
    else Motion::later(0.15, alive_, grow);
    // A page that has already loaded ends the overlay at once.
    if (!loading || !loading()) model_.readyDone();
}

// The gone class goes on now and readyDone() follows 500 ms later, which leaves time for the fade.
void ReadyOverlay::close() {
    gone_ = true;
    add_css_class("gone");
    // Runs even when the overlay has gone by then; only the model has to be there.
    auto* m = &model_;
    std::weak_ptr<int> model = model_.setupAlive_;
    Glib::signal_timeout().connect_once(
        [m, model] {
            if (!model.expired()) m->readyDone();
        },
        500);
}

}  // namespace ambrelle::onboarding

// Both factories pass no model, so these screens run on AppModel::shared().
AMBRELLE_SCREEN("PremiumSetupView", [] { return Gtk::make_managed<ambrelle::onboarding::PremiumSetupView>(); });
AMBRELLE_SCREEN("ReadyOverlay", [] { return Gtk::make_managed<ambrelle::onboarding::ReadyOverlay>(); });
