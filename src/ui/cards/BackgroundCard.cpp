/*
 * Rebuilds the card's widgets from a fresh CardInput on every refresh; the wording and choices
 * come from CardChoices, and this code turns them into GTK widgets. Model changes and the collapse
 * buttons only schedule a refresh, which runs on idle, while the constructor draws at once. Three
 * things survive a rebuild: the collapsed flag, the last lane kind and the tunnel. The tunnel is
 * owned here and not by its parent, so it has to be taken out before the old children are dropped.
 * Body buttons lead to perform, which passes the action to the model.
 */
#include "ui/cards/BackgroundCard.hpp"

#include "onboarding/TunnelView.hpp"
#include "ui/Screens.hpp"

#include "ui/cards/CardStyle.hpp"

namespace ambrelle::cards {

BackgroundCard::BackgroundCard(AppModel& model) : Gtk::Box(Gtk::Orientation::VERTICAL), model_(model) {
    installCardStyle();
    set_halign(Gtk::Align::END);
    set_valign(Gtk::Align::END);
    set_margin(18);
    changes_ = model_.willChange.connect([this] { scheduleRefresh(); });
    refresh();
}

// The tunnel belongs to a unique_ptr yet may still sit inside a card box, so it leaves that box
// before the members are destroyed.
BackgroundCard::~BackgroundCard() { releaseTunnel(); }

void BackgroundCard::releaseTunnel() {
    if (!tunnel_) return;
    // A tunnel already out of a card has no parent; the cast then gives null and nothing happens,
    // so calling this twice does no harm.
    if (auto* box = dynamic_cast<Gtk::Box*>(tunnel_->get_parent())) box->remove(*tunnel_);
}

void BackgroundCard::scheduleRefresh() {
    idle_.schedule();
}

void BackgroundCard::setCollapsed(bool c) {
    collapsed_ = c;
    scheduleRefresh();  // the pressed button is among the children a refresh replaces
}

// Copies the values once, so that the title, body and pill of one redraw all describe the same
// moment.
CardInput BackgroundCard::input() const {
    return {model_.firstClip.state.get(), model_.models.state.get(), model_.models.deferred.get(),
            model_.models.bytes.get(), model_.models.missing.get().size()};
}

void BackgroundCard::refresh() {
    const CardInput in = input();
    // The studio page's own models card follows every change of the lane (not the first look).
    if (lastLane_ && *lastLane_ != in.lane.kind) model_.syncStudioModelCard();
    // Recorded before the visibility check below, so lane changes are tracked even while the card
    // is hidden. The first refresh finds no earlier kind and only records one.
    lastLane_ = in.lane.kind;

    // This must come before clearBox: the tunnel is a child of the card that is about to go.
    releaseTunnel();
    clearBox(*this);
    if (!cardVisible(in)) {
        set_visible(false);
        return;
    }
    set_visible(true);
    if (collapsed_) buildCollapsed(in);
    else buildExpanded(in);
}

namespace {

// The small animated mark, `size` square.
Gtk::Widget* miniMarkOrSpinner(int size) {
    if (auto* m = Screens::make("MiniMark")) {
        m->set_size_request(size, size);
        return m;
    }
    auto* spin = Gtk::make_managed<Gtk::Spinner>();
    spin->set_size_request(size, size);
    spin->start();
    return spin;
}

}  // namespace

// The pill is one button whose whole face expands the card again; cardPill picks its text, a
// percentage or the title.
void BackgroundCard::buildCollapsed(const CardInput& in) {
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    if (cardShowsMiniMark(in)) {
        row->append(*miniMarkOrSpinner(14));
    }
    auto* label = Gtk::make_managed<Gtk::Label>(cardPill(in));
    row->append(*label);
    auto* pill = Gtk::make_managed<Gtk::Button>();
    pill->set_child(*row);
    pill->add_css_class("ambr-pill");
    pill->signal_clicked().connect([this] { setCollapsed(false); });
    append(*pill);
}

void BackgroundCard::buildExpanded(const CardInput& in) {
    auto* card = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 10);
    card->add_css_class("ambr-card");
    card->set_size_request(360, -1);
    if (cardShowsTunnel(in)) {
        // One tunnel for the card's life: its GL area and motion outlast the card's many redraws.
        if (!tunnel_) {
            tunnel_ = std::make_unique<onboarding::TunnelView>(onboarding::TunnelStyle::ofProgress(0));
            tunnel_->set_size_request(-1, 64);
            tunnel_->set_hexpand(true);
            tunnel_->set_overflow(Gtk::Overflow::HIDDEN);
            tunnel_->add_css_class("ambr-tunnel");
            tunnel_->set_margin_bottom(2);
        }
        // A kept tunnel still shows the fraction of the last redraw, so it is updated each time: 3
        // of 12 bytes done gives 0.25. It can be appended because refresh has already freed it
        // from the old card.
        tunnel_->update(onboarding::TunnelStyle::ofProgress(downloadFraction(in.bytes)));
        card->append(*tunnel_);
    }
    auto* head = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 0);
    auto* title = makeText(cardTitle(in), "ambr-title");
    title->set_hexpand(true);
    head->append(*title);
    auto* hide = Gtk::make_managed<Gtk::Button>();
    hide->set_icon_name("pan-down-symbolic");
    hide->add_css_class("ambr-plain");
    hide->set_tooltip_text(Copy::Models::hide());
    hide->signal_clicked().connect([this] { setCollapsed(true); });
    head->append(*hide);
    card->append(*head);

    // From here on the parts are added in a fixed order, and each optional field that is empty
    // leaves no widget behind.
    const CardBody body = cardBody(in);
    if (body.kind == CardBody::Kind::submitting) {
        auto* mark = miniMarkOrSpinner(22);
        mark->set_halign(Gtk::Align::START);
        card->append(*mark);
    }
    if (body.lead) {
        // Both failure kinds get the warning sign and the stronger text style; the other leads are
        // muted.
        const bool warn = body.kind == CardBody::Kind::failed || body.kind == CardBody::Kind::laneFailed;
        auto* lead = makeText(warn ? "\u26A0 " + *body.lead : *body.lead, warn ? "ambr-text" : "ambr-muted");
        // Only a failed clip's text is cut, to five lines with an ellipsis; a failed lane's text
        // keeps its full length.
        if (body.kind == CardBody::Kind::failed) {
            lead->set_lines(5);
            lead->set_ellipsize(Pango::EllipsizeMode::END);
        }
        card->append(*lead);
    }
    if (body.kind == CardBody::Kind::offer) {
        auto* prompt = makeText(quotedPrompt(), "ambr-prompt");
        prompt->set_lines(4);
        prompt->set_ellipsize(Pango::EllipsizeMode::END);
        card->append(*prompt);
    }
    if (body.bar) {
        auto* bar = Gtk::make_managed<Gtk::ProgressBar>();
        bar->add_css_class("ambr-bar");
        // downloadFraction has no upper limit and the clip's progress is taken as it comes, so the
        // value is held to 0 to 1 here.
        bar->set_fraction(std::clamp(*body.bar, 0.0, 1.0));
        card->append(*bar);
    }
    if (body.line) {
        auto* line = makeText(*body.line, "ambr-mono", false);
        line->set_ellipsize(Pango::EllipsizeMode::END);
        card->append(*line);
    }
    if (body.note) card->append(*makeText(*body.note));
    if (!body.buttons.empty()) {
        auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
        for (const auto& b : body.buttons) {
            auto* button = makeButton(b.title, b.primary);
            // The action is captured by value because body is local to this build and gone by the
            // time the button is pressed.
            button->signal_clicked().connect([this, a = b.action] { perform(a); });
            row->append(*button);
        }
        card->append(*row);
    }
    // Wrapping texts take the card's 360 pt, never widen it: a long prompt would stretch it across the window.
    std::function<void(Gtk::Widget&)> cap = [&cap](Gtk::Widget& w) {
        // A width of -1 means none was set, so a label with its own limit keeps it, and labels
        // that don't wrap are left alone.
        if (auto* l = dynamic_cast<Gtk::Label*>(&w); l && l->get_wrap() && l->get_max_width_chars() < 0)
            l->set_max_width_chars(40);
        for (auto* c = w.get_first_child(); c; c = c->get_next_sibling()) cap(*c);
    };
    // Walks the finished tree, so it has to come after the last part is added. The function refers
    // to itself by reference, which holds since it is used only within this call.
    cap(*card);
    append(*card);
}

void BackgroundCard::perform(CardAction action) {
    switch (action) {
        case CardAction::make: model_.firstClip.make(); break;
        case CardAction::dismiss: model_.firstClip.dismiss(); break;
        // For a finished clip the state's text is used as the file to open or reveal. It is read
        // at the moment of the press, not when the button was built.
        case CardAction::watch: openFile(model_.firstClip.state.get().text); break;
        case CardAction::reveal: revealFile(model_.firstClip.state.get().text); break;
        case CardAction::pause: model_.models.pause(); break;
        case CardAction::start: model_.models.start(); break;
        case CardAction::finishSetup: model_.finishSetupThenModels(); break;
    }
}

}  // namespace ambrelle::cards

// This line only stores the factory at start-up. The card, and with it the default
// AppModel::shared(), is created when the slot is first asked for.
AMBRELLE_SCREEN("BackgroundCard", [] { return Gtk::make_managed<ambrelle::cards::BackgroundCard>(); });
