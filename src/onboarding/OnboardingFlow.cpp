/*
 * Shows one of the three first-launch steps at a time and keeps it in line with the model. A click
 * handler changes the model and does not swap views itself; the model's change signal schedules a
 * refresh of the flow. That refresh compares the model's step with the one on show and either
 * builds the new step's view or asks the present one to refresh. Step views draw themselves from
 * the model when constructed, so a new view needs no refresh call.
 */
#include "onboarding/OnboardingFlow.hpp"

#include <algorithm>
#include <memory>

#include "onboarding/Animate.hpp"
#include "onboarding/PlanStep.hpp"
#include "text/Copy.hpp"
#include "ui/Screens.hpp"

namespace ambrelle::onboarding {

// ---- Welcome ----

WelcomeStep::WelcomeStep(AppModel& model) : model_(model) {
    set_name("welcome-step");
    append(head_);
    auto* go = makeGlowButton(Copy::Welcome::cta(), "welcome-continue");
    go->signal_clicked().connect([this] { model_.answerWelcome(); });
    defaultAction(*this, *go);
    append(*go);
    refresh();
}

// The head is rebuilt just when its texts differ from the last ones drawn. built_ forces the first
// build, even if the first texts equal a default-constructed WelcomeTexts.
void WelcomeStep::refresh() {
    WelcomeTexts t = welcomeTexts(model_.phase.get());
    if (built_ && t == texts_) return;
    // Worked out before texts_ is overwritten, since it compares the old and the new value. The
    // first build does not fade.
    const bool fade = built_ && t.returning != texts_.returning;
    texts_ = t;
    built_ = true;
    clearBox(head_);
    head_.append(*Gtk::make_managed<StepTitle>(Copy::Welcome::kicker(), t.title, t.accent));
    auto* lead = label(t.lead, "ob-lead");
    lead->set_name("welcome-lead");
    head_.append(*lead);
    // A plan that finds a library while the step is up cross-fades to the returning texts.
    head_.remove_css_class("ob-fade-in");
    if (fade && !Motion::reduced()) head_.add_css_class("ob-fade-in");
}

// ---- This computer ----

MacStep::MacStep(AppModel& model, std::optional<MacInfo> info) : model_(model), info_(info ? *info : MacInfo::detect()) {
    set_name("mac-step");
    append(*Gtk::make_managed<StepTitle>(Copy::YourMac::kicker(), Copy::YourMac::title(), Copy::YourMac::accent()));

    auto* cards = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 14);
    cards->set_homogeneous(true);
    for (const auto& c : macCards(info_, model_.plannedFreeSpace())) {
        auto* card = Gtk::make_managed<Glass>(16);
        auto* icon = symbol(c.symbol, 16);
        icon->add_css_class("ob-cyan");
        icon->set_halign(Gtk::Align::START);
        card->append(*icon);
        auto* value = label(c.value, "ob-s17 ob-semibold ob-text", false);
        value->set_ellipsize(Pango::EllipsizeMode::END);
        card->append(*value);
        card->append(*label(c.label, "ob-s10 ob-muted", false));
        // Keeps the free-space label, found by its symbol, as the one value refresh() rewrites. It
        // stays null if no card has that symbol, and refresh() then does nothing.
        if (c.symbol == "internaldrive") freeValue_ = value;
        cards->append(*card);
    }
    append(*cards);

    auto* features = Gtk::make_managed<Glass>(24);
    auto* summary = label(macSummary(info_.memoryGB), "ob-s14 ob-semibold ob-text");
    summary->set_name("mac-summary");
    features->append(*summary);
    auto* list = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 9);
    for (const auto& f : featureRows(info_.memoryGB)) {
        auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 11);
        row->add_css_class("ob-row");
        auto* badge = Gtk::make_managed<Gtk::Box>();
        badge->add_css_class("ob-badge");
        if (f.supported) badge->add_css_class("on");
        badge->set_valign(Gtk::Align::CENTER);
        badge->set_halign(Gtk::Align::START);
        badge->set_hexpand(false);
        badge->set_size_request(18, 18);
        auto* mark = symbol(f.supported ? "checkmark" : "lock.fill", 8);
        mark->set_size_request(18, 18);
        badge->append(*mark);
        row->append(*badge);
        auto* title = label(f.title, f.supported ? "ob-s13 ob-text" : "ob-s13 ob-locked", false);
        title->set_hexpand(true);
        row->append(*title);
        if (f.needs) row->append(*label(*f.needs, "ob-mono ob-needs", false));
        list->append(*row);
        // These pointers own nothing; the rows belong to the list. Their order sets the reveal
        // order.
        rows_.push_back(row);
    }
    features->append(*list);
    append(*features);

    auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
    auto* go = makeGlowButton(Copy::YourMac::cta(), "mac-continue");
    go->signal_clicked().connect([this] { model_.goToPlan(); });
    defaultAction(*this, *go);
    auto* back = makeQuietButton(Copy::YourMac::back(), "mac-back");
    back->signal_clicked().connect([this] { model_.step.set(OnboardingStep::welcome); });
    buttons->append(*go);
    buttons->append(*back);
    append(*buttons);

    // Mapping can happen more than once, also when the flow re-parents this step for its fade-out,
    // so reveal() has to stand being run again.
    signal_map().connect([this] { reveal(); });
}

// The flag is shared with the delayed tasks of reveal(), which capture this; clearing it marks the
// step as gone.
MacStep::~MacStep() { *alive_ = false; }

void MacStep::reveal() {
    const bool reduced = Motion::reduced();
    for (int i = 0; i < static_cast<int>(rows_.size()); ++i) {
        // Tasks left over from an earlier showing only ever move the count forward.
        Motion::later(rowRevealDelay(i, reduced), alive_, [this, i] {
            if (shown_ < i + 1) shown_ = i + 1;
            // Starts from row 0 so that a task running ahead of others leaves no gap: i = 2 marks
            // rows 0 to 2, and a late i = 0 then leaves shown_ at 3. Adding a class twice has no
            // effect.
            for (int k = 0; k < shown_ && k < static_cast<int>(rows_.size()); ++k) rows_[k]->add_css_class("shown");
        });
    }
}

void MacStep::refresh() {
    if (freeValue_) freeValue_->set_text(model_.plannedFreeSpace());
}

// ---- The flow ----

OnboardingFlow::OnboardingFlow(AppModel& model) : Gtk::Box(Gtk::Orientation::VERTICAL), model_(model) {
    set_name("OnboardingFlow");
    set_hexpand(true);
    set_vexpand(true);
    page_.column().append(dots_);
    page_.column().append(holder_);
    append(page_);
    // Deferred because a refresh can replace the very step whose button caused the change.
    changes_ = model_.willChange.connect([this] { scheduleRefresh(); });
    refresh();
}

OnboardingFlow::~OnboardingFlow() {
    // idle_ is declared after changes_ and so destroyed before it; dropping the connection here
    // keeps a change from scheduling on a dead idle_.
    changes_.reset();
}

void OnboardingFlow::scheduleRefresh() {
    idle_.schedule();
}

void OnboardingFlow::refresh() {
    const OnboardingStep step = model_.step.get();
    dots_.setCurrent(stepRaw(step));
    if (!shown_ || *shown_ != step) {
        if (view_) {
            // The leaving step only fades out, over the new one, and takes no input meanwhile.
            Gtk::Widget* old = view_;
            // Keeps the managed view alive when the holder lets go of it on the next line.
            // Released at the end of this block.
            old->reference();
            holder_.unset_child();
            if (!Motion::reduced()) {
                old->set_sensitive(false);
                old->set_can_target(false);
                holder_.add_overlay(*old);
                // Held until it is taken out, which waits for an idle turn: never inside its own frame.
                // The removal goes with the holder, so a flow torn down meanwhile is never touched.
                old->reference();
                // The callback may see p at or past 1 more than once. The flag queues the removal
                // a single time, so the fade's own reference is given back once.
                auto done = std::make_shared<bool>(false);
                animate(*old, springCurve(), [this, old, done](double p) {
                    // A spring can overshoot: p = 1.04 would give -0.04, which the clamp turns
                    // into 0.
                    old->set_opacity(std::clamp(1 - p, 0.0, 1.0));
                    if (p < 1 || *done) return;
                    *done = true;
                    Glib::signal_idle().connect_once(sigc::track_obj(
                        [this, old] {
                            if (old->get_parent() == &holder_) holder_.remove_overlay(*old);
                            old->unreference();
                        },
                        holder_));
                });
            }
            old->unreference();
        }
        switch (step) {
            case OnboardingStep::welcome: view_ = Gtk::make_managed<WelcomeStep>(model_); break;
            case OnboardingStep::mac: view_ = Gtk::make_managed<MacStep>(model_); break;
            case OnboardingStep::plan: view_ = Gtk::make_managed<PlanStep>(model_); break;
        }
        // Enters rising from 14 below while fading in; the old step simply goes.
        if (shown_ && !Motion::reduced()) view_->add_css_class("ob-enter");
        holder_.set_child(*view_);
        // Set after the entrance check above, which takes an empty value to mean the first showing
        // and skips the animation.
        shown_ = step;
        return;
    }
    // view_ is set here, because shown_ gets a value only after a view was built.
    view_->refresh();
}

}  // namespace ambrelle::onboarding

// Constructed without an argument, the flow runs on AppModel::shared().
AMBRELLE_SCREEN("OnboardingFlow", [] { return Gtk::make_managed<ambrelle::onboarding::OnboardingFlow>(); });
