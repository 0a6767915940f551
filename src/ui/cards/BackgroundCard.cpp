#include "ui/cards/BackgroundCard.hpp"

#include "ui/Screens.hpp"
#include "ui/cards/CardStyle.hpp"

namespace ambrelle::cards {

namespace {

// A strip filled from the leading edge in the accent gradient, standing in for the tunnel.
class ProgressStrip : public Gtk::DrawingArea {
public:
    explicit ProgressStrip(double fraction) : fraction_(fraction) {
        set_content_height(64);
        set_hexpand(true);
        set_draw_func([this](const Cairo::RefPtr<Cairo::Context>& cr, int w, int h) {
            const double r = 9;
            cr->begin_new_sub_path();
            cr->arc(w - r, r, r, -M_PI / 2, 0);
            cr->arc(w - r, h - r, r, 0, M_PI / 2);
            cr->arc(r, h - r, r, M_PI / 2, M_PI);
            cr->arc(r, r, r, M_PI, 3 * M_PI / 2);
            cr->close_path();
            cr->clip();
            cr->set_source_rgb(0x0A / 255.0, 0x0A / 255.0, 0x0B / 255.0);
            cr->paint();
            auto g = Cairo::LinearGradient::create(0, 0, w, 0);
            g->add_color_stop_rgb(0, 1.0, 0x2E / 255.0, 0x9F / 255.0);
            g->add_color_stop_rgb(0.5, 0xB1 / 255.0, 0x4A / 255.0, 1.0);
            g->add_color_stop_rgb(1, 0x5E / 255.0, 0xEA / 255.0, 1.0);
            cr->set_source(g);
            cr->rectangle(0, 0, w * std::clamp(fraction_, 0.0, 1.0), h);
            cr->fill();
        });
    }

private:
    double fraction_;
};

}  // namespace

BackgroundCard::BackgroundCard(AppModel& model) : Gtk::Box(Gtk::Orientation::VERTICAL), model_(model) {
    installCardStyle();
    set_halign(Gtk::Align::END);
    set_valign(Gtk::Align::END);
    set_margin(18);
    changes_ = model_.willChange.connect([this] { scheduleRefresh(); });
    refresh();
}

BackgroundCard::~BackgroundCard() = default;

void BackgroundCard::scheduleRefresh() {
    idle_.schedule();
}

void BackgroundCard::setCollapsed(bool c) {
    collapsed_ = c;
    scheduleRefresh();  // the pressed button is among the children a refresh replaces
}

CardInput BackgroundCard::input() const {
    return {model_.firstClip.state.get(), model_.models.state.get(), model_.models.deferred.get(),
            model_.models.bytes.get(), model_.models.missing.get().size()};
}

void BackgroundCard::refresh() {
    const CardInput in = input();
    // The studio page's own models card follows every change of the lane (not the first look).
    if (lastLane_ && *lastLane_ != in.lane.kind) model_.syncStudioModelCard();
    lastLane_ = in.lane.kind;

    clearBox(*this);
    if (!cardVisible(in)) {
        set_visible(false);
        return;
    }
    set_visible(true);
    if (collapsed_) buildCollapsed(in);
    else buildExpanded(in);
}

void BackgroundCard::buildCollapsed(const CardInput& in) {
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    if (cardShowsMiniMark(in)) {
        auto* mark = Gtk::make_managed<Gtk::Spinner>();
        mark->set_size_request(14, 14);
        mark->start();
        row->append(*mark);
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
        auto* strip = Gtk::make_managed<ProgressStrip>(downloadFraction(in.bytes));
        strip->set_margin_bottom(2);
        card->append(*strip);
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

    const CardBody body = cardBody(in);
    if (body.kind == CardBody::Kind::submitting) {
        auto* mark = Gtk::make_managed<Gtk::Spinner>();
        mark->set_size_request(22, 22);
        mark->set_halign(Gtk::Align::START);
        mark->start();
        card->append(*mark);
    }
    if (body.lead) {
        const bool warn = body.kind == CardBody::Kind::failed || body.kind == CardBody::Kind::laneFailed;
        auto* lead = makeText(warn ? "\u26A0 " + *body.lead : *body.lead, warn ? "ambr-text" : "ambr-muted");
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
            button->signal_clicked().connect([this, a = b.action] { perform(a); });
            row->append(*button);
        }
        card->append(*row);
    }
    // Wrapping texts take the card's 360 pt, never widen it: a long prompt would stretch it across the window.
    std::function<void(Gtk::Widget&)> cap = [&cap](Gtk::Widget& w) {
        if (auto* l = dynamic_cast<Gtk::Label*>(&w); l && l->get_wrap() && l->get_max_width_chars() < 0)
            l->set_max_width_chars(40);
        for (auto* c = w.get_first_child(); c; c = c->get_next_sibling()) cap(*c);
    };
    cap(*card);
    append(*card);
}

void BackgroundCard::perform(CardAction action) {
    switch (action) {
        case CardAction::make: model_.firstClip.make(); break;
        case CardAction::dismiss: model_.firstClip.dismiss(); break;
        case CardAction::watch: openFile(model_.firstClip.state.get().text); break;
        case CardAction::reveal: revealFile(model_.firstClip.state.get().text); break;
        case CardAction::pause: model_.models.pause(); break;
        case CardAction::start: model_.models.start(); break;
        case CardAction::finishSetup: model_.finishSetupThenModels(); break;
    }
}

}  // namespace ambrelle::cards

AMBRELLE_SCREEN("BackgroundCard", [] { return Gtk::make_managed<ambrelle::cards::BackgroundCard>(); });
