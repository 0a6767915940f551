/*
 * Supplies the shared look and small widgets of the support screens: one stylesheet, label and
 * icon helpers, status chips, text inputs and attachment thumbnails. Several helpers and
 * constructors install the stylesheet themselves, so the first one used on a display sets it up.
 * The inputs report edits through a callback and stay silent while show() puts in a value from
 * outside. The attachment strip works on a list held elsewhere, through a get and set pair, and
 * redraws when refresh() finds that list changed. As GTK code, it belongs on the main thread.
 */
#include "support/gtk/SupportLook.hpp"

#include <algorithm>
#include <map>
#include <memory>

#include "support/SupportCenter.hpp"
#include "support/SupportPanelChoices.hpp"
#include "text/Copy.hpp"
#include "ui/Brand.hpp"

namespace ambrelle::supportui {

namespace Choices = SupportPanelChoices;

// Cheap to call repeatedly: after the first success it returns at once. Without a display it
// leaves done unset, so a later call can still install the styles.
void installSupportStyles() {
    static bool done = false;
    auto display = Gdk::Display::get_default();
    if (done || !display) return;
    done = true;
    Brand::installStyles();
    // The colours are turned into text once, here, and spliced into the stylesheet below under
    // these short names.
    const std::string v = cssHex(Brand::voidHex), p = cssHex(Brand::panelHex), p2 = cssHex(Brand::panel2Hex),
                      b = cssHex(Brand::borderHex), t = cssHex(Brand::textHex), m = cssHex(Brand::mutedHex),
                      pk = cssHex(Brand::pinkHex), pu = cssHex(Brand::purpleHex), cy = cssHex(Brand::cyanHex);
    char kern[32];
    std::snprintf(kern, sizeof kern, "%.2fpx", Brand::kern(1.2));
    // Some values hang together. The dim chip is the muted one at 0.7 strength: 0.12 * 0.7 = 0.084
    // for the fill and 0.35 * 0.7 = 0.245 for the border. Four border colours run top, right,
    // bottom, left, so pink sits on the top and left edges and cyan on the other two. The selected
    // row names its hover state as well, so that pointing at it keeps the gradient instead of the
    // plain hover fill.
    const std::string css =
        ".sp-panel { color: " + t + "; }\n"
        ".sp-sidebar { background-image: linear-gradient(to bottom, alpha(" + p + ", 0.55), " + v + "); }\n"
        ".sp-divider { background-color: rgba(255,255,255,0.07); min-width: 1px; }\n"
        ".sp-content { background-color: " + v + "; }\n"
        ".sp-scroll, .sp-scroll > viewport { background: none; }\n"
        "button.sp-door { background: rgba(255,255,255,0.05); border: 1px solid rgba(255,255,255,0.12);"
        " border-radius: 10px; padding: 9px 12px; box-shadow: none; color: " + t + "; }\n"
        "button.sp-door:hover { background: rgba(255,255,255,0.07); }\n"
        ".sp-door-title { font-size: 13px; font-weight: 600; }\n"
        ".sp-door-hint { font-size: 11px; color: " + m + "; }\n"
        "button.sp-link { background: none; border: none; box-shadow: none; padding: 2px 0; min-height: 0;"
        " min-width: 0; }\n"
        "button.sp-code-link { color: " + m + "; font-size: 11.5px; }\n"
        "button.sp-row { background: rgba(255,255,255,0.025); border: 1px solid rgba(255,255,255,0.07);"
        " border-radius: 12px; padding: 12px; box-shadow: none; color: " + t + "; transition: none; }\n"
        "button.sp-row:hover { background: rgba(255,255,255,0.05); }\n"
        "button.sp-row.selected, button.sp-row.selected:hover { background-image: linear-gradient(to bottom right,"
        " alpha(" + pu + ", 0.22), alpha(" + p2 + ", 0.7)); border-color: alpha(" + pk + ", 0.6) alpha(" + cy +
        ", 0.45) alpha(" + cy + ", 0.45) alpha(" + pk + ", 0.6); }\n"
        ".sp-subject { font-size: 13px; font-weight: 600; color: " + t + "; }\n"
        ".sp-subject.unread { font-weight: 700; }\n"
        ".sp-preview { font-size: 11.5px; color: " + m + "; }\n"
        ".sp-time { font-family: monospace; font-size: 10.5px; color: alpha(" + m + ", 0.8); }\n"
        ".sp-muted { color: " + m + "; }\n"
        ".sp-s105 { font-size: 10.5px; } .sp-s11 { font-size: 11px; } .sp-s115 { font-size: 11.5px; }\n"
        ".sp-s12 { font-size: 12px; } .sp-s125 { font-size: 12.5px; } .sp-s13 { font-size: 13px; }\n"
        ".sp-semibold { font-weight: 600; } .sp-bold { font-weight: 700; }\n"
        ".sp-chip { border-radius: 999px; padding: 3px 7px; }\n"
        ".sp-chip label { font-size: 10.5px; font-weight: 600; }\n"
        ".sp-chip.muted { color: " + m + "; background-color: alpha(" + m + ", 0.12); border: 1px solid alpha(" + m +
        ", 0.35); }\n"
        ".sp-chip.dim { color: alpha(" + m + ", 0.7); background-color: alpha(" + m + ", 0.084);"
        " border: 1px solid alpha(" + m + ", 0.245); }\n"
        ".sp-chip.pink { color: " + pk + "; background-color: alpha(" + pk + ", 0.12); border: 1px solid alpha(" +
        pk + ", 0.35); }\n"
        ".sp-chip.cyan { color: " + cy + "; background-color: alpha(" + cy + ", 0.12); border: 1px solid alpha(" +
        cy + ", 0.35); }\n"
        ".sp-dot { min-width: 8px; min-height: 8px; border-radius: 4px; background-image: linear-gradient(to bottom"
        " right, " + pk + ", " + cy + "); }\n"
        ".sp-footer { background-color: " + v + "; border-top: 1px solid rgba(255,255,255,0.07); padding: 10px 18px; }\n"
        ".sp-footer button.sp-link { font-size: 11px; color: " + cy + "; }\n"
        "entry.sp-field { background-color: rgba(0,0,0,0.28); border: 1px solid rgba(255,255,255,0.12);"
        " border-radius: 10px; padding: 9px 12px; font-size: 13px; color: " + t + "; box-shadow: none;"
        " min-height: 0; outline: none; }\n"
        ".sp-area { background-color: rgba(0,0,0,0.28); border: 1px solid rgba(255,255,255,0.12);"
        " border-radius: 10px; }\n"
        ".sp-area scrolledwindow, .sp-area textview, .sp-area text { background: none; color: " + t + ";"
        " font-size: 13px; }\n"
        ".sp-placeholder { font-size: 13px; color: alpha(" + m + ", 0.6); }\n"
        ".sp-thumb { border-radius: 7px; border: 1px solid rgba(255,255,255,0.15); }\n"
        "button.sp-remove { background: white; color: alpha(black, 0.6); border-radius: 999px; min-width: 16px;"
        " min-height: 16px; padding: 0; border: none; box-shadow: none; }\n"
        ".sp-caption { font-size: 10.5px; font-weight: 600; letter-spacing: " + kern + "; color: alpha(" + cy +
        ", 0.85); }\n"
        ".sp-kind-title { font-size: 22px; font-weight: 700; letter-spacing: -0.3px; }\n"
        ".sp-error { font-size: 12px; color: " + pk + "; }\n"
        "button.sp-see { font-size: 12px; font-weight: 600; color: " + cy + "; }\n"
        "checkbutton.sp-check check { background-image: none; background-color: rgba(255,255,255,0.08);"
        " border-color: rgba(255,255,255,0.2); }\n"
        "checkbutton.sp-check check:checked { background-image: none; background-color: " + pu + "; border-color: " +
        pu + "; color: white; }\n"
        ".sp-panel button.ob-glow:disabled { opacity: 0.45; box-shadow: none; }\n"
        ".sp-panel button.ob-quiet:disabled { opacity: 0.45; }\n"
        ".sp-thread-header { background-image: linear-gradient(to bottom, alpha(" + p + ", 0.5), alpha(" + v +
        ", 0)); border-bottom: 1px solid rgba(255,255,255,0.06); padding: 20px 26px 14px 26px; }\n"
        ".sp-thread-subject { font-size: 21px; font-weight: 700; letter-spacing: -0.3px; }\n"
        ".sp-mono11 { font-family: monospace; font-size: 11px; color: " + m + "; }\n"
        ".sp-bubble { border-radius: 14px; padding: 10px 14px; }\n"
        ".sp-bubble.support { background-image: linear-gradient(to bottom right, alpha(" + pu + ", 0.32), alpha(" +
        pk + ", 0.16)); }\n"
        ".sp-bubble.user { background-image: linear-gradient(to bottom right, alpha(" + p2 + ", 0.9), alpha(" + p +
        ", 0.75)); }\n"
        ".sp-author { font-size: 10.5px; font-weight: 700; }\n"
        ".sp-cyan { color: " + cy + "; }\n"
        ".sp-pink { color: " + pk + "; }\n"
        ".sp-composer { background-color: " + p + "; border-top: 1px solid rgba(255,255,255,0.06);"
        " padding: 14px 22px; }\n"
        ".sp-banner { border-radius: 999px; background-color: alpha(" + p2 + ", 0.75); border: 1px solid;"
        " border-color: alpha(" + pk + ", 0.6) alpha(" + cy + ", 0.5) alpha(" + cy + ", 0.5) alpha(" + pk +
        ", 0.6); box-shadow: 0 10px 24px alpha(black, 0.45); padding: 9px 14px 9px 12px; }\n"
        ".sp-banner-icon { min-width: 28px; min-height: 28px; border-radius: 14px; background-image: " +
        Brand::gradientCss() + "; color: white; }\n"
        "button.sp-later { background: none; border: none; box-shadow: none; color: " + m + "; font-size: 13px; }\n"
        ".sp-sheet-scrim { background-color: alpha(black, 0.45); }\n"
        ".sp-sheet { background-color: " + v + "; color: " + t + "; border: 1px solid " + b + "; border-radius: 12px;"
        " box-shadow: 0 18px 40px alpha(black, 0.55); }\n"
        ".sp-sheet-title { font-size: 20px; font-weight: 700; }\n"
        ".sp-box { background-color: alpha(black, 0.35); border: 1px solid rgba(255,255,255,0.10); border-radius: 12px; }\n"
        ".sp-box textview, .sp-box text { background: none; color: " + t + "; font-family: monospace; font-size: 11px; }\n"
        ".sp-preview-thumb { border-radius: 8px; border: 1px solid rgba(255,255,255,0.12); }\n";
    auto provider = Gtk::CssProvider::create();
    provider->load_from_data(css);
    // The display holds its own reference to the provider, so the local one may go. At three above
    // application priority, these rules win over those of a provider added at the plain
    // application level.
    Gtk::StyleContext::add_provider_for_display(display, provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 3);
}

// Splits at spaces, because add_css_class takes a single class name. For "sp-s11 sp-muted" the
// first space is at 6, so characters 0 to 5 are added and the scan goes on from 7. Repeated,
// leading or trailing spaces give empty pieces, which are skipped.
void addClasses(Gtk::Widget& w, const std::string& classes) {
    std::size_t from = 0;
    while (from < classes.size()) {
        std::size_t sp = classes.find(' ', from);
        if (sp == std::string::npos) sp = classes.size();
        if (sp > from) w.add_css_class(classes.substr(from, sp - from));
        from = sp + 1;
    }
}

// Maps the symbol names used by the support code to names in the desktop's icon theme. A name
// without an entry shows the missing-image icon, so a new symbol needs a line here as well.
std::string iconName(const std::string& symbol) {
    static const std::map<std::string, std::string> icons = {
        {"questionmark.bubble", "dialog-question-symbolic"},
        {"ladybug", "emoji-nature-symbolic"},
        {"lightbulb", "emoji-objects-symbolic"},
        {"stethoscope", "preferences-system-details-symbolic"},
        {"checkmark.circle.fill", "emblem-ok-symbolic"},
        {"xmark.circle.fill", "window-close-symbolic"},
        {"photo.badge.plus", "insert-image-symbolic"},
        {"eye", "view-reveal-symbolic"},
        {"wifi.exclamationmark", "network-wireless-offline-symbolic"},
        {"clock", "document-open-recent-symbolic"},
        {"arrowshape.turn.up.left.fill", "mail-reply-sender-symbolic"},
        {"checkmark.seal.fill", "emblem-default-symbolic"},
        {"archivebox", "package-x-generic-symbolic"},
        {"checkmark", "object-select-symbolic"},
        {"paperclip", "mail-attachment-symbolic"},
        {"bubble.left.fill", "chat-message-new-symbolic"},
        {"sparkle", "starred-symbolic"},
    };
    auto it = icons.find(symbol);
    return it == icons.end() ? "image-missing-symbolic" : it->second;
}

// The image is managed: the container it is put into owns it, and the caller must not delete it.
Gtk::Image* symbol(const std::string& name, int size, const std::string& classes) {
    auto* img = Gtk::make_managed<Gtk::Image>();
    img->set_from_icon_name(iconName(name));
    img->set_pixel_size(size);
    addClasses(*img, classes);
    return img;
}

// The content size is fixed to a square up front, so the layout stays the same when the icon
// cannot be loaded and nothing is painted.
GradientSymbol::GradientSymbol(const std::string& symbolName, int size) : size_(size) {
    set_content_width(size);
    set_content_height(size);
    set_valign(Gtk::Align::CENTER);
    set_draw_func(sigc::mem_fun(*this, &GradientSymbol::draw));
    setSymbol(symbolName);
}

void GradientSymbol::setSymbol(const std::string& symbolName) {
    // The same name is skipped only once its picture is loaded, so a lookup that failed earlier is
    // tried again on the next call.
    if (symbolName == name_ && pixbuf_) return;
    name_ = symbolName;
    // Dropped before the lookup, so that a failure cannot leave the new name paired with the
    // previous icon's shape.
    pixbuf_.reset();
    auto display = Gdk::Display::get_default();
    if (!display) return;
    auto theme = Gtk::IconTheme::get_for_display(display);
    auto icon = theme->lookup_icon(iconName(symbolName), size_, 1, Gtk::TextDirection::NONE, Gtk::IconLookupFlags::FORCE_SYMBOLIC);
    if (!icon) return;
    // The pixbuf is read from disk, so an icon without a local path leaves pixbuf_ empty and
    // draw() paints nothing.
    if (auto file = icon->get_file(); file && !file->get_path().empty()) {
        try {
            // The last argument keeps the aspect ratio, so the result can be narrower or lower
            // than size_; draw() centres it for that reason.
            pixbuf_ = Gdk::Pixbuf::create_from_file(file->get_path(), size_, size_, true);
        } catch (const Glib::Error&) {
            pixbuf_.reset();
        }
    }
    queue_draw();
}

// The icon's shape masks a pink-purple-cyan gradient, leading to trailing.
void GradientSymbol::draw(const Cairo::RefPtr<Cairo::Context>& cr, int w, int h) {
    if (!pixbuf_) return;
    const double x = (w - pixbuf_->get_width()) / 2.0, y = (h - pixbuf_->get_height()) / 2.0;
    // The gradient spans the icon and not the widget. With a 16 wide icon in a 20 wide area, x is
    // 2 and the colours run from 2 to 18, with purple at 10.
    auto gradient = Cairo::LinearGradient::create(x, 0, x + pixbuf_->get_width(), 0);
    for (auto [at, c] : {std::pair<double, Gdk::RGBA>{0, Brand::pink()}, {0.5, Brand::purple()}, {1, Brand::cyan()}})
        gradient->add_color_stop_rgb(at, c.get_red(), c.get_green(), c.get_blue());
    // The icon is painted into a group of its own so that it becomes a pattern instead of reaching
    // the screen. mask() then uses only its alpha, so the icon file's own colours do not show.
    cr->push_group();
    Gdk::Cairo::set_source_pixbuf(cr, pixbuf_, x, y);
    cr->paint();
    auto shape = cr->pop_group();
    cr->set_source(gradient);
    cr->mask(shape);
}

// Shared by plain labels and captions. A wrapping label fills the width it is given, so its lines
// have room to break, while a single-line one keeps its natural width at the leading edge. xalign
// 0 keeps the text at the left inside the label in both cases.
Gtk::Label* text(const std::string& s, const std::string& classes, bool wrap) {
    installSupportStyles();
    auto* l = Gtk::make_managed<Gtk::Label>(s);
    l->set_xalign(0);
    l->set_halign(wrap ? Gtk::Align::FILL : Gtk::Align::START);
    l->set_wrap(wrap);
    // Also allows a break inside a word, so a long address or path cannot force the panel wider.
    if (wrap) l->set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    addClasses(*l, classes);
    return l;
}

Gtk::Label* caption(const std::string& s) { return text(Choices::caption(s), "sp-caption"); }

// Asks for the first child again on each round, since removal changes the child list. Managed
// children are destroyed on removal unless something else holds them, so pointers to them must not
// be used afterwards.
void clear(Gtk::Box& box) {
    while (auto* child = box.get_first_child()) box.remove(*child);
}

// Sets what stays the same for the chip's life and leaves icon, text and tone to setTicket, which
// can be called again when the ticket changes.
SupportChip::SupportChip(const SupportTicket& ticket) : Gtk::Box(Gtk::Orientation::HORIZONTAL, 4) {
    installSupportStyles();
    add_css_class("sp-chip");
    set_name("support-chip");
    set_halign(Gtk::Align::START);
    set_valign(Gtk::Align::CENTER);
    icon_.set_pixel_size(9);
    append(icon_);
    append(label_);
    setTicket(ticket);
}

void SupportChip::setTicket(const SupportTicket& ticket) {
    const auto look = Choices::chip(ticket);
    icon_.set_from_icon_name(iconName(look.symbol));
    label_.set_text(look.text);
    // Pink and cyan win over opacity; only the remaining tone is split, into dim below full
    // opacity and muted otherwise.
    std::string tone = look.tone == Choices::Tone::pink   ? "pink"
                       : look.tone == Choices::Tone::cyan ? "cyan"
                       : look.opacity < 1                 ? "dim"
                                                          : "muted";
    // At most one tone class is on the chip at a time. The old one has to go before the new one is
    // added, or both colour rules would match; tone_ remembers which one that is.
    if (tone == tone_) return;
    if (!tone_.empty()) remove_css_class(tone_);
    tone_ = tone;
    add_css_class(tone_);
}

// The 8 by 8 request with the stylesheet's radius of 4 makes a circle. The alignment pins it to
// the top trailing corner of its space instead of letting it stretch.
Gtk::Widget* unreadDot() {
    installSupportStyles();
    auto* dot = Gtk::make_managed<Gtk::Box>();
    dot->add_css_class("sp-dot");
    dot->set_name("support-unread-dot");
    dot->set_size_request(8, 8);
    dot->set_halign(Gtk::Align::END);
    dot->set_valign(Gtk::Align::START);
    dot->set_margin_top(4);
    return dot;
}

SupportField::SupportField(const std::string& placeholder, std::function<void(const std::string&)> edited)
    : edited_(std::move(edited)) {
    installSupportStyles();
    add_css_class("sp-field");
    set_has_frame(false);
    set_placeholder_text(placeholder);
    set_hexpand(true);
    // Reports changes made by the user only: show() raises setting_ while it writes. An empty
    // callback is allowed and simply means that nobody listens.
    signal_changed().connect([this] {
        if (!setting_ && edited_) edited_(get_text());
    });
}

void SupportField::show(const std::string& value) {
    // Leaves the entry alone when the bytes already match, which keeps the cursor in place when
    // the owner hands back what was just typed.
    if (get_text().raw() == value) return;
    // The change signal fires inside set_text, so the flag must be up before the call and down
    // after it. Without it, a value from the owner would return to the owner as an edit.
    setting_ = true;
    set_text(value);
    setting_ = false;
}

SupportTextArea::SupportTextArea(const std::string& placeholder, std::function<void(const std::string&)> edited,
                                 int minHeight, int maxHeight)
    : edited_(std::move(edited)), minHeight_(minHeight), maxHeight_(maxHeight) {
    installSupportStyles();
    add_css_class("sp-area");
    // Clips the scrolled editor to the rounded corners of the surrounding area.
    set_overflow(Gtk::Overflow::HIDDEN);
    set_hexpand(true);
    view_.set_wrap_mode(Gtk::WrapMode::WORD_CHAR);
    view_.set_left_margin(7);
    view_.set_right_margin(7);
    view_.set_top_margin(8);
    view_.set_bottom_margin(8);
    // Tab moves the focus to the next control instead of entering a tab character.
    view_.set_accepts_tab(false);
    scroll_.set_child(view_);
    // Text wraps and never scrolls sideways. The box takes the height of its text between the two
    // limits set below, and scrolls vertically once the text is taller than that.
    scroll_.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    scroll_.set_propagate_natural_height(true);
    scroll_.set_min_content_height(minHeight);
    scroll_.set_max_content_height(maxHeight);
    set_child(scroll_);
    placeholder_.set_text(placeholder);
    placeholder_.add_css_class("sp-placeholder");
    placeholder_.set_halign(Gtk::Align::START);
    placeholder_.set_valign(Gtk::Align::START);
    placeholder_.set_xalign(0);
    placeholder_.set_wrap(true);
    placeholder_.set_margin_start(12);
    placeholder_.set_margin_end(12);
    placeholder_.set_margin_top(9);
    placeholder_.set_can_target(false);  // a click reaches the editor beneath
    add_overlay(placeholder_);
    // The placeholder is updated before setting_ is looked at, so it also appears and disappears
    // when show() changes the text. Only the report to the owner is held back.
    view_.get_buffer()->signal_changed().connect([this] {
        placeholder_.set_visible(view_.get_buffer()->size() == 0);
        if (!setting_ && edited_) edited_(value());
    });
}

void SupportTextArea::measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural,
                                    int& minimumBaseline, int& naturalBaseline) const {
    Gtk::Overlay::measure_vfunc(orientation, forSize, minimum, natural, minimumBaseline, naturalBaseline);
    if (orientation == Gtk::Orientation::VERTICAL) {
        // Holds the height between the limits whatever the overlay asks for: with limits 80 and
        // 200, a natural height of 40 becomes 80 and one of 300 becomes 200. If the minimum itself
        // is above maxHeight_, say 250, it serves as the upper bound too, because std::clamp
        // requires that its bounds are not reversed.
        minimum = std::max(minimum, minHeight_);
        natural = std::clamp(natural, minimum, std::max(minimum, maxHeight_));
    }
}

std::string SupportTextArea::value() const {
    // get_buffer() is not const in gtkmm, hence the cast; the text is only read.
    auto buffer = const_cast<Gtk::TextView&>(view_).get_buffer();
    return buffer->get_text(true);
}

void SupportTextArea::show(const std::string& value) {
    // Replacing the whole text would lose the cursor and selection, so an unchanged value is not
    // written.
    if (this->value() == value) return;
    // set_text may signal both the removal of the old text and the insertion of the new; the flag
    // covers the two.
    setting_ = true;
    view_.get_buffer()->set_text(value);
    setting_ = false;
}

void SupportTextArea::setPlaceholder(const std::string& placeholder) { placeholder_.set_text(placeholder); }

// Decodes an encoded image held in memory at its full size. Empty input, data that cannot be
// decoded and pictures without area give a null pointer instead of an exception.
Glib::RefPtr<Gdk::Pixbuf> thumbnail(const std::string& bytes) {
    if (bytes.empty()) return {};
    try {
        auto loader = Gdk::PixbufLoader::create();
        loader->write(reinterpret_cast<const guint8*>(bytes.data()), bytes.size());
        // Closing tells the loader that no more data follows and raises an error for a picture cut
        // short, so it comes before the pixbuf is taken.
        loader->close();
        auto pix = loader->get_pixbuf();
        if (!pix || pix->get_width() <= 0 || pix->get_height() <= 0) return {};
        return pix;
    } catch (const Glib::Error&) {
        return {};
    }
}

// Returns null when the bytes are no picture, which callers must check before adding the widget
// anywhere.
Gtk::Widget* thumb(const std::string& bytes, int w, int h, double radius, double rimAlpha) {
    auto pix = thumbnail(bytes);
    if (!pix) return nullptr;
    auto* area = Gtk::make_managed<Gtk::DrawingArea>();
    area->set_name("support-thumbnail");
    area->set_content_width(w);
    area->set_content_height(h);
    area->set_halign(Gtk::Align::START);
    area->set_valign(Gtk::Align::START);
    // The lambda holds its own reference to the pixbuf, so the picture lives as long as the widget
    // and is not decoded again on each redraw.
    area->set_draw_func([pix, radius, rimAlpha](const Cairo::RefPtr<Cairo::Context>& cr, int cw, int ch) {
        // Lays a closed path of four quarter circles, whose joining sides cairo draws itself. The
        // inset moves the sides inward and shrinks the radius by the same amount, so both outlines
        // share their corner centres: radius 7 with inset 0.5 gives 6.5.
        auto rounded = [&](double inset) {
            const double r = std::max(0.0, radius - inset), x = inset, y = inset, ww = cw - 2 * inset,
                         hh = ch - 2 * inset;
            cr->begin_new_sub_path();
            cr->arc(x + ww - r, y + r, r, -G_PI / 2, 0);
            cr->arc(x + ww - r, y + hh - r, r, 0, G_PI / 2);
            cr->arc(x + r, y + hh - r, r, G_PI / 2, G_PI);
            cr->arc(x + r, y + r, r, G_PI, 3 * G_PI / 2);
            cr->close_path();
        };
        // The clip and the scale apply to the picture alone. They are undone by restore() before
        // the rim is drawn, or the line would be cut and its width scaled.
        cr->save();
        rounded(0);
        cr->clip();
        // The larger ratio fills the area and crops the excess evenly. A 1440 by 900 picture in 72
        // by 48 gives ratios 0.05 and 0.0533; at 0.0533 it is 76.8 wide, so it is shifted by (72 -
        // 76.8) / 2 = -2.4 and loses 2.4 on either side.
        const double s = std::max(double(cw) / pix->get_width(), double(ch) / pix->get_height());
        cr->translate((cw - pix->get_width() * s) / 2, (ch - pix->get_height() * s) / 2);
        cr->scale(s, s);
        Gdk::Cairo::set_source_pixbuf(cr, pix, 0, 0);
        cr->paint();
        cr->restore();
        // Half a unit inward, the one-unit line lies wholly within the area's outermost row of
        // pixels instead of straddling its edge.
        rounded(0.5);
        cr->set_source_rgba(1, 1, 1, rimAlpha);
        cr->set_line_width(1);
        cr->stroke();
    });
    return area;
}

AttachmentStrip::AttachmentStrip(Attachments items) : Gtk::Box(Gtk::Orientation::HORIZONTAL, 8), items_(std::move(items)) {
    installSupportStyles();
    set_name("support-attachments");
    set_valign(Gtk::Align::CENTER);
    refresh();
}

// Rebuilds the cells from the current list. A missing getter counts as an empty list.
void AttachmentStrip::refresh() {
    auto now = items_.get ? items_.get() : std::vector<SupportAttachment>{};
    // Nothing is rebuilt for an equal list, which spares decoding the pictures again and keeps the
    // existing buttons.
    if (now == shown_) return;
    shown_ = now;
    clear(*this);
    set_visible(!shown_.empty());
    for (std::size_t i = 0; i < shown_.size(); ++i) {
        auto* cell = Gtk::make_managed<Gtk::Overlay>();
        cell->set_name("support-attachment");
        auto* frame = Gtk::make_managed<Gtk::Box>();
        frame->set_size_request(72, 48);
        // The top and end margins leave a 5 unit strip in which the remove button sticks out over
        // the picture's corner.
        frame->set_margin_top(5);
        frame->set_margin_end(5);
        // A picture that cannot be decoded still gets its frame and button, so the user can take
        // it out.
        if (auto* picture = thumb(shown_[i].data, 72, 48, 7, 0.15)) frame->append(*picture);
        cell->set_child(*frame);
        auto* remove = Gtk::make_managed<Gtk::Button>();
        remove->set_icon_name(iconName("xmark.circle.fill"));
        remove->add_css_class("sp-remove");
        remove->set_name("support-attachment-remove");
        remove->set_tooltip_text(Copy::Support::remove());
        remove->set_halign(Gtk::Align::END);
        remove->set_valign(Gtk::Align::START);
        // Reads the list afresh at the click, so attachments appended since the strip was drawn
        // are kept when the changed list is written back.
        remove->signal_clicked().connect([this, i] {
            auto list = items_.get();
            if (i >= list.size()) return;  // a position no longer held removes nothing
            list.erase(list.begin() + static_cast<long>(i));
            // Stays the last step: an owner that refreshes the strip from set() removes the very
            // button whose click is being handled.
            items_.set(std::move(list));
        });
        cell->add_overlay(*remove);
        append(*cell);
    }
}

void AttachmentStrip::add(const std::vector<std::filesystem::path>& files, const Attachments& into) {
    for (const auto& file : files) {
        // Fetched again for each file, so the limit counts what earlier rounds added. With one
        // place left and three files, the first that loads is taken and the rest are passed over
        // without being read; a file that fails to load uses no place.
        auto list = into.get();
        if (list.size() >= SupportImages::maxCount) continue;
        auto loaded = SupportImages::load(file);
        if (!loaded) continue;
        list.push_back(std::move(*loaded));
        into.set(std::move(list));
    }
}

void AttachmentStrip::pick(Gtk::Widget& near, Attachments into) {
    // near serves only to find the window to attach to. Outside a window the result is null, and
    // the chooser opens without a parent.
    auto* window = dynamic_cast<Gtk::Window*>(near.get_root());
    auto chooser = window ? Gtk::FileChooserNative::create(Copy::Support::addScreenshot(), *window,
                                                           Gtk::FileChooser::Action::OPEN)
                          : Gtk::FileChooserNative::create(Copy::Support::addScreenshot(),
                                                           Gtk::FileChooser::Action::OPEN);
    chooser->set_modal(true);
    chooser->set_select_multiple(true);
    auto images = Gtk::FileFilter::create();
    // The wildcard admits other image types as well; whether a chosen file is kept is decided
    // later by SupportImages::load.
    for (const char* type : {"image/png", "image/jpeg", "image/heic", "image/tiff", "image/*"}) images->add_mime_type(type);
    chooser->set_filter(images);
    // GLib may know no desktop folder, and the folder may be gone. The error_code form of the test
    // reports that without throwing, and the chooser then starts in its own default folder.
    if (const char* desktop = g_get_user_special_dir(G_USER_DIRECTORY_DESKTOP)) {
        std::error_code ec;
        if (std::filesystem::is_directory(desktop, ec)) chooser->set_current_folder(Gio::File::create_for_path(desktop));
    }
    // The chooser lives until it answers.
    auto keep = std::make_shared<Glib::RefPtr<Gtk::FileChooserNative>>(chooser);
    // The handler has its own copy of into and runs after pick() has returned, so the functions in
    // it must stay callable until the user answers.
    chooser->signal_response().connect([keep, into](int response) {
        // The chooser holds this handler, the handler holds keep, and keep holds the chooser.
        // Resetting keep breaks that circle, which would otherwise never be freed; self takes a
        // reference first, so the chooser lasts until its files are read.
        auto self = *keep;
        keep->reset();
        // Cancelling or closing the chooser leaves the attachments as they were.
        if (response != Gtk::ResponseType::ACCEPT) return;
        std::vector<std::filesystem::path> files;
        auto list = self->get_files();
        for (guint i = 0; i < list->get_n_items(); ++i)
            if (auto f = std::dynamic_pointer_cast<Gio::File>(list->get_object(i)); f && !f->get_path().empty())
                files.emplace_back(f->get_path());
        add(files, into);
    });
    chooser->show();
}

// Makes target take files dropped from other programs and puts them through the same add() as the
// chooser, so the same limit and loading rules hold.
void AttachmentStrip::acceptDrops(Gtk::Widget& target, Attachments into) {
    auto drop = Gtk::DropTarget::create(GDK_TYPE_FILE_LIST, Gdk::DragAction::COPY);
    drop->signal_drop().connect(
        [into](const Glib::ValueBase& value, double, double) {
            std::vector<std::filesystem::path> files;
            // The boxed pointer is cast without a check of its own, so the value's type must be
            // confirmed first.
            if (G_VALUE_HOLDS(value.gobj(), GDK_TYPE_FILE_LIST)) {
                // The list still belongs to the value and must not be freed here. Each path, by
                // contrast, is a fresh string that has to be released, and it is null for a file
                // with no local path, which is skipped.
                auto* list = static_cast<GSList*>(g_value_get_boxed(value.gobj()));
                for (GSList* l = list; l; l = l->next)
                    if (gchar* path = g_file_get_path(G_FILE(l->data))) {
                        files.emplace_back(path);
                        g_free(path);
                    }
            }
            add(files, into);
            return true;  // taken, whatever was kept
        },
        false);
    // The widget takes over the controller, so the drop handler and its copy of into live as long
    // as the target keeps it.
    target.add_controller(drop);
}

}  // namespace ambrelle::supportui
