/*
 * Draws the plan step from the model's phase: a head, and below it the plan, a failure message or
 * a checking note. While the phase stays a plan, one PlanBody is kept and handed each new plan; it
 * compares a snapshot of its inputs with the last one and rebuilds its children when they differ.
 * Its storage row and library card are members that move from one build to the next. Clicks mostly
 * go to the model and come back as a refresh, while the licence tick lives in PlanBody until
 * start() records it.
 */
#include "onboarding/PlanStep.hpp"

#include <algorithm>

#include "setup/AppInfo.hpp"
#include "setup/ModelStore.hpp"
#include "studio/Paths.hpp"
#include "setup/ModelTerms.hpp"
#include "text/Copy.hpp"
#include "ui/Brand.hpp"
#include "ui/settings/StorageSettingsSection.hpp"

namespace ambrelle::onboarding {

namespace {

// A warning row swaps its own symbol for the triangle and is muted instead of cyan.
Gtk::Widget* summaryRow(const SummaryRow& r) {
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
    auto* icon = symbol(r.warn ? "exclamationmark.triangle" : r.symbol, 14);
    icon->add_css_class(r.warn ? "ob-muted" : "ob-cyan");
    icon->set_size_request(18, -1);
    icon->set_valign(Gtk::Align::START);
    row->append(*icon);
    auto* text = label(r.text, "ob-s14 ob-text");
    text->set_hexpand(true);
    row->append(*text);
    return row;
}

// Only builds the button; the caller connects the click. The widget name comes from the id, so
// "details" gives "plan-details".
Gtk::Button* disclosureLink(const Disclosure& d) {
    auto* b = Gtk::make_managed<Gtk::Button>();
    b->add_css_class("ob-link");
    b->set_name("plan-" + d.id);
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 5);
    row->append(*label(d.title, "ob-s12 ob-medium ob-muted", false));
    auto* chevron = symbol("chevron.down", 9);
    chevron->add_css_class("ob-muted");
    row->append(*chevron);
    b->set_child(*row);
    return b;
}

Gtk::Widget* detailsList(const std::vector<DetailRow>& rows) {
    auto* glass = Gtk::make_managed<Glass>(18);
    glass->set_name("plan-details-list");
    glass->set_spacing(8);
    for (size_t i = 0; i < rows.size(); ++i) {
        const auto& r = rows[i];
        auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
        auto* icon = symbol(r.symbol, 14);
        icon->add_css_class(r.accent ? "ob-cyan" : "ob-muted");
        icon->set_size_request(18, -1);
        icon->set_valign(Gtk::Align::START);
        row->append(*icon);
        auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 2);
        texts->set_hexpand(true);
        texts->append(*label(r.name, "ob-s13 ob-semibold ob-text"));
        texts->append(*label(r.status, "ob-s12 ob-muted"));
        row->append(*texts);
        auto* size = label(r.size, "ob-mono ob-muted", false);
        size->set_valign(Gtk::Align::START);
        row->append(*size);
        glass->append(*row);
        // Dividers go between rows, not after the last: three rows get two.
        if (i + 1 < rows.size()) {
            auto* rule = Gtk::make_managed<Gtk::Box>();
            rule->add_css_class("ob-divider");
            glass->append(*rule);
        }
    }
    return glass;
}

// The class stays on the widget after the animation, which is why leave() has to take it off
// again.
void fadeIn(Gtk::Widget& w) {
    if (!Motion::reduced()) w.add_css_class("ob-fade-in");
}

}  // namespace

// ---- Terms box ----

LTXLicenceBox::LTXLicenceBox(bool accepted, bool saveFailed, std::function<void(bool)> changed) : Glass(18) {
    set_name("ltx-licence-box");
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);
    auto* icon = symbol("doc.text", 13);
    icon->add_css_class("ob-cyan");
    icon->set_size_request(18, -1);
    icon->set_valign(Gtk::Align::START);
    row->append(*icon);
    auto* col = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 6);
    col->set_hexpand(true);
    col->append(*label(Copy::LTXTerms::title(), "ob-s13 ob-semibold ob-text"));
    col->append(*label(Copy::LTXTerms::summary(), "ob-s12 ob-muted"));
    for (const auto& t : Copy::LTXTerms::terms()) {
        auto* term = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
        auto* bullet = label("•", "ob-s12 ob-muted", false);
        bullet->set_valign(Gtk::Align::START);
        term->append(*bullet);
        term->append(*label(t, "ob-s12 ob-muted"));
        col->append(*term);
    }
    auto* links = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 14);
    links->set_margin_top(2);
    for (auto [title, uri, name] : {std::tuple{Copy::LTXTerms::fullLicence(), LTXLicence::url, "ltx-licence-link"},
                                    std::tuple{Copy::LTXTerms::aup(), LTXLicence::aupURL, "ltx-aup-link"}}) {
        auto* link = Gtk::make_managed<Gtk::LinkButton>(uri, title);
        link->set_name(name);
        link->add_css_class("ob-s12");
        link->add_css_class("ob-medium");
        links->append(*link);
    }
    col->append(*links);
    auto* text = label(Copy::LTXTerms::accept(), "ob-s125 ob-text");
    check_.set_child(*text);
    check_.add_css_class("ob-check");
    // Set before the toggled handler is connected, so restoring an earlier acceptance is not
    // reported through `changed`.
    check_.set_active(accepted);
    check_.set_margin_top(4);
    check_.set_name("ltxLicenceAccept");
    check_.signal_toggled().connect([this, changed] {
        if (changed) changed(check_.get_active());
    });
    // Return belongs to the start button; the checkbox would take it as a toggle.
    auto keys = Gtk::EventControllerKey::create();
    // The capture phase lets this handler see the key before the checkbox's own key handling does.
    keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    keys->signal_key_pressed().connect(
        [this](guint key, guint, Gdk::ModifierType mods) {
            // Only these four modifiers count. With Num Lock or Caps Lock on, held is still 0 and
            // Return is taken; Ctrl+Return is passed on.
            const auto held = mods & (Gdk::ModifierType::CONTROL_MASK | Gdk::ModifierType::ALT_MASK |
                                      Gdk::ModifierType::SHIFT_MASK | Gdk::ModifierType::SUPER_MASK);
            if ((key != GDK_KEY_Return && key != GDK_KEY_KP_Enter) || held != Gdk::ModifierType(0)) return false;
            if (onReturn) onReturn();
            // Consumed even when onReturn is empty, so plain Return does not toggle the checkbox.
            return true;
        },
        false);
    check_.add_controller(keys);
    col->append(check_);
    // Decided at construction. A later save failure shows up because PlanBody counts the flag
    // among its inputs and builds a new box.
    if (saveFailed) col->append(*wrappingWarn(Copy::LTXTerms::saveFailed(), 11.5));
    row->append(*col);
    append(*row);
}

// ---- Library card ----

LibraryHero::LibraryHero(const PinokioFound& pk) : Glass(22, true) {
    set_name("library-hero");
    auto* stats = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 0);
    // Gives each stat a column of equal width, whatever the length of its number.
    stats->set_homogeneous(true);
    for (const auto& s : libraryStats(pk)) {
        auto* stat = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 2);
        stat->append(*label(s.value, "ob-stat", false));
        stat->append(*label(s.label, "ob-s10 ob-muted", false));
        stats->append(*stat);
    }
    append(*stats);
    append(*label(Copy::PlanStep::pinokioLead(), "ob-s13 ob-muted"));
}

// ---- Move confirmation ----

void moveConfirm(Gtk::Widget& over, const MoveAsk& ask, std::function<void(std::optional<std::filesystem::path>)> go,
                 std::function<void()> dismissed) {
    // Null when the widget has no root or the root is not a window; the dialog then opens without
    // a parent.
    auto* window = dynamic_cast<Gtk::Window*>(over.get_root());
    // Unmanaged and owned by no one else: the response handler below is what deletes it, so each
    // way of closing has to end in a response.
    auto* dialog = new Gtk::MessageDialog(ask.title, false, Gtk::MessageType::QUESTION, Gtk::ButtonsType::NONE, true);
    if (window) dialog->set_transient_for(*window);
    dialog->set_secondary_text(ask.body);
    dialog->add_button(Copy::Storage::cancel(), Gtk::ResponseType::CANCEL);
    dialog->add_button(Copy::Storage::confirmMove(), Gtk::ResponseType::OK);
    dialog->set_default_response(Gtk::ResponseType::OK);
    // Closing the window hides it and keeps the object for the handler. GTK reports the close as a
    // response other than OK, so it counts as a cancel.
    dialog->set_hide_on_close(true);
    // Copied because `ask` may refer to something that dismissed() clears: StorageSetupRow passes
    // its own ask_ and resets it there, before go() needs the target.
    auto to = ask.to;
    dialog->signal_response().connect([dialog, go, dismissed, to](int response) {
        dialog->hide();
        if (dismissed) dismissed();
        if (response == Gtk::ResponseType::OK && go) go(to);
        // Deleted on an idle turn, because the dialog is still emitting the signal that runs this
        // lambda.
        Glib::signal_idle().connect_once([dialog] { delete dialog; });
    });
    dialog->show();
}

// ---- Storage row ----

StorageSetupRow::StorageSetupRow(AppModel& model) : Gtk::Box(Gtk::Orientation::VERTICAL, 6), model_(model) {
    set_name("storage-row");
    auto* icon = symbol("externaldrive", 14);
    icon->add_css_class("ob-cyan");
    icon->set_size_request(18, -1);
    line_.append(*icon);
    text_.add_css_class("ob-s14");
    text_.add_css_class("ob-text");
    text_.set_xalign(0);
    line_.append(text_);

    other_.set_label(Copy::Storage::chooseDrive());
    other_.set_has_frame(false);
    other_.set_name("storage-other");
    other_.signal_clicked().connect([this] {
        change_.popdown();
        pick();
    });
    thisMac_.set_label(Copy::Storage::useThisMac());
    thisMac_.set_has_frame(false);
    thisMac_.set_name("storage-this-mac");
    thisMac_.signal_clicked().connect([this] {
        change_.popdown();
        // An empty target stands for moving back to this computer.
        decide(std::nullopt);
    });
    menu_.append(other_);
    menu_.append(thisMac_);
    auto* popover = Gtk::make_managed<Gtk::Popover>();
    popover->set_child(menu_);
    change_.set_popover(*popover);
    change_.set_label(Copy::Storage::change());
    change_.set_has_frame(false);
    change_.set_name("storage-change");
    change_.add_css_class("ob-s13");
    change_.add_css_class("ob-medium");
    change_.set_hexpand(false);
    change_.set_halign(Gtk::Align::START);
    line_.append(change_);
    append(line_);
    // Lines the warning up with the text: 18 for the icon plus 12 of spacing in line_ makes 30.
    warn_.set_margin_start(30);
    append(warn_);
    refresh();
}

// Looks up the location on each call, so the row follows a move made elsewhere. It does not clear
// problem_; decide() does that, so a warning survives redraws.
void StorageSetupRow::refresh() {
    const auto home = Paths::home();
    choice_ = storageChoice(ModelStore::location(home), ModelStore::currentName(home));
    text_.set_text(choice_.line);
    thisMac_.set_visible(choice_.offersThisMac);
    clearBox(warn_);
    if (problem_) warn_.append(*wrappingWarn(*problem_, 12));
    warn_.set_visible(problem_.has_value());
}

void StorageSetupRow::pick() {
    // The folder panel can answer after this row is gone. A weak pointer does not prolong the
    // flag's life, so the callback's lock fails once the row is destroyed.
    std::weak_ptr<bool> alive = alive_;
    installModelsFolderChooser(model_);
    model_.pickModelsFolder([this, alive](std::optional<std::filesystem::path> folder) {
        if (auto a = alive.lock(); !a || !*a) return;
        if (folder) decide(folder);  // a cancelled panel leaves any warning in place
    });
}

// Acts on what the plan for the move says: a problem is shown as a warning, a question opens the
// confirmation, and startNow moves at once. Each call replaces the warning of the one before.
void StorageSetupRow::decide(const std::optional<std::filesystem::path>& to) {
    problem_.reset();
    const MoveDecision d = decideMove(model_.planMove(to), to);
    problem_ = d.problem;
    if (d.ask) {
        ask_ = d.ask;
        std::weak_ptr<bool> alive = alive_;
        // Copied so that a dialog clears only its own question: if question 2 was stored while
        // dialog 1 was open, dismissing dialog 1 leaves 2 in place.
        const std::uint64_t id = ask_->id;
        auto* self = this;
        // Without a root there is no window to ask over; the question then just stays readable
        // through ask().
        if (get_root())
            moveConfirm(
                *this, *ask_, [self, alive](std::optional<std::filesystem::path> target) {
                    if (auto a = alive.lock(); a && *a) self->model_.startMove(target);
                },
                [self, alive, id] {
                    if (auto a = alive.lock(); a && *a && self->ask_ && self->ask_->id == id) self->ask_.reset();
                });
    }
    if (d.startNow) model_.startMove(to);
    refresh();
}

// ---- Plan body ----

PlanBody::PlanBody(AppModel& model, PlanData plan)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 18),
      model_(model),
      plan_(std::move(plan)),
      ltxAccepted_(LTXLicence::isAccepted()),
      storage_(model) {
    set_name("plan-body");
    refresh();
}

// Cheap to call with an unchanged plan, since refresh() compares before it builds.
void PlanBody::setPlan(PlanData plan) {
    plan_ = std::move(plan);
    refresh();
}

// The values must follow the field order of Inputs. ltxAccepted_ is left out on purpose: a tick
// needs only updateStart(), and a rebuild would replace the checkbox while it is being toggled.
PlanBody::Inputs PlanBody::inputs() const {
    return {plan_, model_.usePinokio(), model_.modelsMode(), model_.planReveal.get(), ltxSaveFailed_};
}

void PlanBody::refresh() {
    Inputs in = inputs();
    // Comes before the early return because the models' place can change while the inputs stay
    // equal.
    storage_.refresh();
    if (last_ && *last_ == in) return;
    build(in);
    // Stored after build(), which still reads the previous inputs from last_ to tell which
    // disclosures have just opened.
    last_ = std::move(in);
}

// Holds a reference of its own, so the widget survives being taken out of its parent.
PlanBody::Leaving::Leaving(Gtk::Widget* w) : widget(w) { widget->reference(); }

PlanBody::Leaving::~Leaving() {
    // The fade's callback refers to the widget, so it is stopped before the reference is given
    // back.
    if (fade) fade->stop();
    fade.reset();
    widget->unreference();
}

Gtk::Widget* PlanBody::leavingContent(const std::string& id) const {
    auto it = leaving_.find(id);
    return it == leaving_.end() ? nullptr : it->second->widget;
}

// A closed disclosure's content fades out in its place, taking no input, and then goes. The
// removal goes with this view, so a plan torn down during the fade is never touched.
void PlanBody::leave(const std::string& id, Gtk::Widget& w) {
    auto l = std::make_unique<Leaving>(&w);
    w.remove_css_class("ob-fade-in");  // its fade-in must not run again when it is put back
    w.set_sensitive(false);
    w.set_can_target(false);
    // Ownership moves into the map on the next line; this pointer is what the fade is attached to
    // afterwards.
    auto* leaving = l.get();
    leaving_[id] = std::move(l);
    // Puts the widget back among the children, since build() has just cleared them.
    keepLeaving(id);
    leaving->fade = animate(w, fadeCurve(), [this, id, &w](double p) {
        w.set_opacity(std::clamp(1 - p, 0.0, 1.0));
        if (p < 1) return;
        // Never inside the widget's own frame.
        Glib::signal_idle().connect_once(sigc::track_obj(
            [this, id, &w] {
                // Looked up again because the disclosure may have reopened since this was queued.
                // Only the address is compared until the entry is found, as without the entry w
                // may no longer exist.
                auto it = leaving_.find(id);
                if (it == leaving_.end() || it->second->widget != &w) return;
                if (w.get_parent() == this) remove(w);
                // Comes last, because it gives back what may be the final reference to w.
                leaving_.erase(it);
            },
            *this));
    });
}

void PlanBody::keepLeaving(const std::string& id) {
    auto it = leaving_.find(id);
    if (it == leaving_.end()) return;
    Gtk::Widget* w = it->second->widget;
    // Content that sits in some other container is left there.
    if (auto* p = w->get_parent(); p && p != this) return;
    // Appending puts it at the end, so its place on the page depends on when build() makes this
    // call.
    if (w->get_parent() != this) append(*w);
}

void PlanBody::build(const Inputs& in) {
    // The storage row and the card are members, not owned by the boxes that show them. They are
    // taken out before the clear so the new build can place them again.
    if (auto* p = storage_.get_parent()) dynamic_cast<Gtk::Box*>(p)->remove(storage_);
    if (pinokio_ && pinokio_->get_parent()) dynamic_cast<Gtk::Box*>(pinokio_->get_parent())->remove(*pinokio_);
    // What each disclosure showed, to fade out the ones that close now.
    std::map<std::string, Gtk::Widget*> before;
    // Leaves open_ empty, to be filled again with whatever this build opens.
    before.swap(open_);
    std::vector<std::unique_ptr<Leaving>> hold;  // keeps the old contents alive across the clear
    for (auto& [id, w] : before) hold.push_back(std::make_unique<Leaving>(w));
    clearBox(*this);
    // The old button goes with the cleared children. It stays null if this build makes none, so
    // users of start_ check it first.
    start_ = nullptr;
    const PlanData& plan = in.plan;
    // Empty when the library is found but not used. The links below go by plan.pinokio instead, so
    // the choices stay reachable after the library is turned off.
    const std::optional<PinokioFound> pk = in.usePinokio ? plan.pinokio : std::nullopt;

    if (pk) append(*Gtk::make_managed<LibraryHero>(*pk));

    auto* space = Gtk::make_managed<Glass>(20);
    space->set_name("plan-space");
    for (const auto& r : spaceRows(plan, ModelStore::currentName())) space->append(*summaryRow(r));
    space->append(storage_);
    append(*space);

    asked_ = termsAsked(in.modelsMode, plan.verdict);
    if (asked_) {
        // Passes the present tick, which may not be recorded yet, so that it survives a rebuild.
        auto* box = Gtk::make_managed<LTXLicenceBox>(ltxAccepted_, ltxSaveFailed_, [this](bool on) { setLtxAccepted(on); });
        box->onReturn = [this] {
            // Reads start_ when the key is pressed instead of capturing the button, which may be
            // null in this build. An insensitive button ignores Return.
            if (start_ && start_->get_mapped() && start_->is_sensitive()) start_->activate();
        };
        append(*box);
    }

    // Three outcomes: tooShort shows a warning and a check button but no start, startOrCheck shows
    // both buttons, and otherwise start stands alone.
    const StartSection s = startSection(plan, pk.has_value());
    auto checkAgain = [this] {
        auto* b = makeQuietButton(Copy::Plan::checkAgain(), "plan-check-again");
        b->signal_clicked().connect([this] { model_.runPlan(false); });
        return b;
    };
    if (s.kind == StartSection::Kind::tooShort) {
        append(*wrappingWarn(*s.warning, 13));
        append(*checkAgain());
    } else {
        auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
        auto* spacer = Gtk::make_managed<Gtk::Box>();
        spacer->set_hexpand(true);
        row->append(*spacer);
        if (s.kind == StartSection::Kind::startOrCheck) row->append(*checkAgain());
        start_ = makeGlowButton(s.startTitle, "plan-start");
        // The flag is copied from the same section as the title, so the button does what its label
        // announced.
        start_->signal_clicked().connect([this, later = s.modelsLater] { start(later); });
        defaultAction(*row, *start_);
        row->append(*start_);
        append(*row);
        // A new button starts out sensitive, so the terms have to be applied to it right away.
        updateStart();
    }

    auto* links = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 18);
    for (const auto& d : disclosures(plan.pinokio.has_value(), in.reveal)) {
        auto* link = disclosureLink(d);
        // Changes just the model; the content opens or closes when the new reveal set arrives
        // through inputs().
        link->signal_clicked().connect([this, id = d.id] { model_.toggleReveal(id); });
        links->append(*link);
    }
    append(*links);

    // last_ still holds the previous inputs here. The first build has none and so shows everything
    // without animation.
    const bool animated = last_.has_value() && !Motion::reduced();
    // Content that shows again stops fading; content that closes starts to.
    auto place = [&](const std::string& id, bool open) {
        if (open) {
            if (auto it = leaving_.find(id); it != leaving_.end()) {
                // Undoes what leave() did. The library card is the same widget when it reopens,
                // and without this it would stay faded and take no input.
                Gtk::Widget* w = it->second->widget;
                w->set_opacity(1);
                w->set_sensitive(true);
                w->set_can_target(true);
                if (w->get_parent() == this) remove(*w);
                leaving_.erase(it);
            }
            return;
        }
        // An id in `before` was open until this build, so its fade starts now. Otherwise a fade
        // begun by an earlier build may still be running, and its content is put back.
        if (auto it = before.find(id); it != before.end() && animated) leave(id, *it->second);
        else keepLeaving(id);
    };
    const bool choicesOpen = plan.pinokio && in.reveal.count("choices");
    place("choices", choicesOpen);
    if (choicesOpen) {
        // The card is kept, with its state, for as long as the found library compares equal.
        if (!pinokio_ || pinokioFor_ != plan.pinokio) {
            pinokio_ = std::make_unique<cards::PinokioCard>(model_, *plan.pinokio);
            pinokio_->set_name("plan-pinokio-card");
            pinokioFor_ = plan.pinokio;
        } else {
            pinokio_->refresh();
        }
        // Fades in only on the change from closed to open. Going from {choices} to {choices,
        // details} fades in the details and leaves the card still.
        if (last_ && !(last_->reveal.count("choices"))) fadeIn(*pinokio_);
        append(*pinokio_);
        open_["choices"] = pinokio_.get();
    }
    const bool detailsOpen = in.reveal.count("details") > 0;
    place("details", detailsOpen);
    if (detailsOpen) {
        // Unlike the card, this list is made anew on each build and belongs to the box.
        auto* list = detailsList(detailRows(plan.items));
        if (last_ && !(last_->reveal.count("details"))) fadeIn(*list);
        append(*list);
        open_["details"] = list;
    }
}

void PlanBody::updateStart() {
    // There is no button when the plan is too short on space.
    if (!start_) return;
    const bool ok = mayStart(asked_, ltxAccepted_);
    start_->set_sensitive(ok);
    start_->set_opacity(ok ? 1 : 0.45);
}

// Keeps the answer in memory and writes nothing; start() records it.
void PlanBody::setLtxAccepted(bool on) {
    ltxAccepted_ = on;
    updateStart();
}

void PlanBody::start(bool modelsLater) {
    if (asked_) {
        const LicenceOutcome o = recordLicence(ltxAccepted_, LTXLicence::stateDir(), AppInfo::version());
        // A refusal leaves everything as it was and setup does not run.
        if (!o.start) return;
        // A failed save alone does not stop setup. The flag changes inputs(), so the next redraw
        // shows the warning in the terms box.
        ltxSaveFailed_ = o.saveFailed;
    }
    // The redraw queued below is bound to a trackable widget, so it is dropped if this body is
    // destroyed first.
    model_.runSetup(modelsLater, false);
    // The pressed button is among the children a redraw replaces.
    Glib::signal_idle().connect_once(sigc::mem_fun(*this, &PlanBody::refresh));
}

// ---- The step ----

PlanStep::PlanStep(AppModel& model) : model_(model) {
    set_name("plan-step");
    append(head_);
    append(content_);
    refresh();
}

void PlanStep::refresh() {
    const Phase& phase = model_.phase.get();
    const StepHead head = planHead(phase, model_.usePinokio());
    // Compared separately from the content, so a new title leaves the body alone. The empty
    // optional differs from any head, which draws the first one.
    if (head != headShown_) {
        clearBox(head_);
        head_.append(*Gtk::make_managed<StepTitle>(head.kicker, head.title, head.accent));
        headShown_ = head;
    }
    const PlanContent kind = planContent(phase);
    // Reusing the body keeps its licence tick, storage warning and running fades across model
    // changes; a new one would lose them.
    if (kind == PlanContent::plan && contentShown_ == PlanContent::plan && body_) {
        body_->setPlan(*phase.planData());
        return;
    }
    // Failures are compared by message as well, so a second failure with another text is redrawn
    // while a repeated one is not.
    if (kind == contentShown_ && (kind != PlanContent::failed || failedShown_ == phase.text())) return;

    // body_ is owned here and not by the box, so it is taken out before the box is cleared and
    // destroyed after.
    if (body_ && body_->get_parent()) content_.remove(*body_);
    clearBox(content_);
    body_.reset();
    contentShown_ = kind;
    failedShown_ = phase.text();
    switch (kind) {
        case PlanContent::plan:
            body_ = std::make_unique<PlanBody>(model_, *phase.planData());
            content_.append(*body_);
            break;
        case PlanContent::failed: {
            auto* glass = Gtk::make_managed<Glass>(24);
            glass->set_name("plan-failed");
            glass->append(*label(phase.text(), "ob-s13 ob-text"));
            content_.append(*glass);
            auto* resume = makeGlowButton(Copy::Setup::resume(), "plan-resume");
            // The same call as the plan's check button: the plan is worked out again, and the new
            // phase replaces this message.
            resume->signal_clicked().connect([this] { model_.runPlan(false); });
            content_.append(*resume);
            break;
        }
        case PlanContent::checking: {
            auto* glass = Gtk::make_managed<Glass>(24);
            glass->set_name("plan-checking");
            auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);
            row->set_halign(Gtk::Align::START);
            row->append(*miniMark());
            row->append(*label(Copy::PlanStep::checking(), "ob-muted", false));
            glass->append(*row);
            content_.append(*glass);
            break;
        }
    }
}

}  // namespace ambrelle::onboarding
