/*
 * Builds the About window's column once, in the constructor, and leaves only the values of the
 * facts grid to change afterwards. Each caption and value label pair goes into rows_ as the grid
 * is filled. The constructor ends with refresh(), which reads the application model and paths and
 * writes the values into those labels by position, and fact() finds a value again by its caption.
 * The link handlers look up their targets when clicked, so they use the results held at that
 * moment.
 */
#include "app/gtk/AboutView.hpp"

#include "app/AboutFacts.hpp"
#include "app/AppModel.hpp"
#include "platform/Bundle.hpp"
#include "platform/Env.hpp"
#include "platform/Workspace.hpp"
#include "studio/Paths.hpp"
#include "text/Copy.hpp"
#include "ui/Brand.hpp"
#include "ui/Screens.hpp"
#include "ui/setup/SetupFrame.hpp"

namespace ambrelle {

namespace {

// The window is exactly 420 wide: this inside its padding of 28.
constexpr int kInnerWidth = 420 - 2 * 28;

// The text is escaped, so "A & B" shows as written instead of breaking the markup. The weight goes
// into the markup as it is and must be a weight name Pango knows.
Gtk::Label* label(const std::string& text, double pt, const char* weight = "normal") {
    auto* l = Gtk::make_managed<Gtk::Label>();
    l->set_markup("<span " + Brand::markupSize(pt) + " weight='" + weight + "'>" +
                  Glib::Markup::escape_text(text) + "</span>");
    return l;
}

void open(const std::string& target) {
    if (target.empty()) return;
    if (target[0] == '/') platform::Workspace::openUri(Gio::File::create_for_path(target)->get_uri());
    else platform::Workspace::openUri(target);
}

// The button is managed, so the container it is appended to owns it. The widget name is separate
// from the visible text, which may be shortened by the ellipsis.
Gtk::Button* link(const std::string& text, const char* name, std::function<void()> act) {
    auto* b = Gtk::make_managed<Gtk::Button>();
    b->set_name(name);
    b->set_has_frame(false);
    auto* text_ = label(text, 12);
    // The row shares the window's fixed width: a long link text gives way first.
    text_->set_ellipsize(Pango::EllipsizeMode::END);
    b->set_child(*text_);
    b->add_css_class("link");
    b->signal_clicked().connect(std::move(act));
    return b;
}

// The logo mark until the onboarding subsystem's animated one is there.
Gtk::Widget* mark() {
    if (auto* m = Screens::make("AmbrelleMark")) {
        // The mark over its soft halo.
        auto* both = Gtk::make_managed<Gtk::Overlay>();
        // The halo is the overlay's main child and the mark floats above it. With no halo the
        // overlay has no main child, and the size the constructor requests gives the mark its
        // room.
        if (auto* halo = Screens::make("MarkHalo")) both->set_child(*halo);
        both->add_overlay(*m);
        return both;
    }
    auto* area = Gtk::make_managed<Gtk::DrawingArea>();
    area->set_draw_func([](const Cairo::RefPtr<Cairo::Context>& cr, int w, int h) {
        // The gradient's radius is half the width and its last stop is fully transparent, so the
        // glow fades out before the edge and shows no square border.
        auto halo = Cairo::RadialGradient::create(w / 2.0, h / 2.0, 0, w / 2.0, h / 2.0, w / 2.0);
        halo->add_color_stop_rgba(0, 1.0, 0.18, 0.62, 0.16);
        halo->add_color_stop_rgba(0.5, 0.69, 0.29, 1.0, 0.08);
        halo->add_color_stop_rgba(0.8, 0.37, 0.92, 1.0, 0.03);
        halo->add_color_stop_rgba(1, 0, 0, 0, 0);
        cr->set_source(halo);
        cr->paint();
        // The colours run over the middle half of the width, close to the span of the arc: at 132
        // wide, from 33 to 99, while the arc reaches from about 32 to 100.
        auto g = Cairo::LinearGradient::create(w * 0.25, 0, w * 0.75, 0);
        g->add_color_stop_rgb(0, 1.0, 0.18, 0.62);
        g->add_color_stop_rgb(0.5, 0.69, 0.29, 1.0);
        g->add_color_stop_rgb(1, 0.37, 0.92, 1.0);
        cr->set_source(g);
        cr->set_line_width(6);
        // Cairo's y axis points down, so going from pi to 2 pi draws the upper half of the circle.
        // At 132 by 132 the radius is about 34, and the stem below runs from y 66 to about 103.
        cr->arc(w / 2.0, h / 2.0, w * 0.26, G_PI, 2 * G_PI);
        cr->stroke();
        cr->move_to(w / 2.0, h / 2.0);
        cr->line_to(w / 2.0, h * 0.78);
        cr->stroke();
    });
    return area;
}

}  // namespace

AboutView::AboutView() : Gtk::Box(Gtk::Orientation::VERTICAL, 14) {
    set_name("about-view");
    add_css_class("ambrelle-void");
    set_halign(Gtk::Align::CENTER);
    set_margin(28);
    set_size_request(kInnerWidth, -1);

    auto* m = mark();
    // A drawing area has no natural size of its own, so without this request the drawn mark would
    // collapse.
    m->set_size_request(132, 132);
    m->set_halign(Gtk::Align::CENTER);
    append(*m);
    auto* name = label("Ambrelle", 22, "bold");
    append(*name);
    auto* tagline = label(Copy::About::tagline(), 12);
    tagline->add_css_class("muted");
    tagline->set_wrap(true);
    tagline->set_justify(Gtk::Justification::CENTER);
    // Wrapping text asks for no width of its own: the view's 364 decides.
    tagline->set_max_width_chars(1);
    append(*tagline);

    facts_.set_name("about-facts");
    facts_.add_css_class("facts");
    facts_.set_column_spacing(14);
    facts_.set_row_spacing(5);
    facts_.set_halign(Gtk::Align::CENTER);
    // The order must match the values array in refresh(). Each caption is also the key fact()
    // compares and the end of the widget's name, as in "fact-Studio", so rewording one changes all
    // three.
    const char* labels[] = {"App version", "Studio", "Video engine", "Stored in"};
    for (int i = 0; i < 4; ++i) {
        auto* l = label(labels[i], 11);
        l->add_css_class("muted");
        l->set_halign(Gtk::Align::START);
        auto* v = Gtk::make_managed<Gtk::Label>();
        v->add_css_class("mono");
        v->set_selectable(true);
        v->set_halign(Gtk::Align::START);
        // A long home folder must not widen the window past its 420.
        v->set_ellipsize(Pango::EllipsizeMode::MIDDLE);
        v->set_max_width_chars(30);
        v->set_name(std::string("fact-") + labels[i]);
        facts_.attach(*l, 0, i);
        facts_.attach(*v, 1, i);
        // These are plain pointers to managed labels that the grid owns. The grid is a member, so
        // they stay valid as long as the view does.
        rows_.emplace_back(l, v);
    }
    append(facts_);

    auto* by = label(Copy::About::by(), 12, "semibold");
    append(*by);
    auto* licences = label("Ambrelle is open source. " + Copy::About::modelLicences(), 11);
    licences->add_css_class("muted");
    licences->set_wrap(true);
    licences->set_justify(Gtk::Justification::CENTER);
    licences->set_max_width_chars(1);
    append(*licences);

    auto* links = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 16);
    links->set_halign(Gtk::Align::CENTER);
    links->set_valign(Gtk::Align::CENTER);
    links->append(*link(Copy::About::site(), "about-site",
                        [] { open(Links::site()); }));
    links->append(*link(Copy::About::github(), "about-github", [] { open(Links::github()); }));
    links->append(*link(Copy::About::licences(), "about-licences", [] {
        open(AboutFacts::licencesTarget(AppModel::shared().results.get(), Links::github()));
    }));
    links->append(*link(Copy::About::thirdParty(), "about-third-party", [] {
        auto dir = platform::Bundle::resourcesDir();
        std::error_code ec;
        // The error_code form reports a missing or unreadable folder without throwing, and the
        // click then does nothing.
        if (dir.empty() || !std::filesystem::is_directory(dir, ec)) return;
        // The folder opens with its first text selected, so the file manager lands in the list.
        if (auto first = AboutFacts::firstLicence(dir / "licenses")) platform::Workspace::reveal({*first});
        else open((dir / "licenses").string());
    }));
    // The row asks for no more than the view's width, so the window stays exactly 420 wide.
    append(*Gtk::make_managed<setupui::WidthClamp>(*links, kInnerWidth));
    // Must come after the grid is filled, since refresh() walks rows_.
    refresh();
}

void AboutView::refresh() {
    auto& m = AppModel::shared();
    std::string values[] = {AboutFacts::appVersion(platform::Bundle::properties()),
                            AboutFacts::studio(m.runningCodeLabel.get(), m.results.get()),
                            AboutFacts::videoEngine(m.results.get()),
                            AboutFacts::storedIn(Paths::home(), platform::Env::home())};
    // The loop is bounded by rows_, not by the array, so a new caption in the constructor needs a
    // new value here at the same index.
    for (size_t i = 0; i < rows_.size(); ++i) rows_[i].second->set_text(values[i]);
}

// The caption must match exactly, including case. An empty result means either an unknown caption
// or a value that is empty itself.
std::string AboutView::fact(const std::string& l) const {
    for (auto& [k, v] : rows_)
        if (k->get_text().raw() == l) return v->get_text().raw();
    return {};
}

}  // namespace ambrelle
