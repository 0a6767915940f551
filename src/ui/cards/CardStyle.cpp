/*
 * Styles the floating cards and supplies the small widgets and file actions they share.
 * installCardStyle loads kCss once for the default display, and makeText and makeButton put its
 * class names on labels and buttons. Sheet and widgets are joined only by matching strings, so a
 * class renamed in the sheet has to be renamed at its users too. revealFile asks the desktop's
 * file manager over D-Bus and falls back to openFile on the folder.
 */
#include "ui/cards/CardStyle.hpp"

#include <filesystem>

namespace ambrelle::cards {

namespace {

// Order matters here: ambr-highlight and ambr-offer weigh the same, so the later rule wins and a
// card with both gets the #B14AFF border. Moved above ambr-offer, the highlight would no longer
// show.
constexpr const char* kCss = R"CSS(
.ambr-card { background-color: alpha(#121214, 0.97); border: 1px solid alpha(#B14AFF, 0.55); border-radius: 12px;
             padding: 16px; box-shadow: 0 6px 18px alpha(black, 0.45); color: #F4F4F5; }
.ambr-offer { background-color: alpha(#17171A, 0.97); border: 1px solid #2A2A2F; border-radius: 12px; padding: 16px;
              box-shadow: 0 6px 18px alpha(black, 0.4); color: #F4F4F5; }
.ambr-pill { background-color: #121214; border: 1px solid #2A2A2F; border-radius: 999px; padding: 7px 12px;
             color: #F4F4F5; font-size: 12px; font-weight: 600; }
.ambr-title { font-size: 14px; font-weight: 600; color: #F4F4F5; }
.ambr-offer-title { font-size: 15px; font-weight: 600; color: #F4F4F5; }
.ambr-muted { font-size: 12px; color: #B4B4BB; }
.ambr-text { font-size: 12px; color: #F4F4F5; }
.ambr-prompt { font-size: 12px; font-style: italic; color: #F4F4F5; }
.ambr-mono { font-family: monospace; font-size: 11px; color: #B4B4BB; }
.ambr-primary { background: #2F81F7; color: white; border-radius: 8px; border: none; padding: 6px 14px; }
.ambr-secondary { background: #17171A; color: #F4F4F5; border-radius: 8px; border: 1px solid #2A2A2F; padding: 6px 14px; }
.ambr-highlight { border: 1px solid #B14AFF; }
.ambr-plain { background: none; border: none; box-shadow: none; padding: 0; }
progressbar.ambr-bar trough { min-height: 6px; border-radius: 3px; background-color: #2A2A2F; }
progressbar.ambr-bar progress { min-height: 6px; border-radius: 3px;
  background-image: linear-gradient(to right, #FF2E9F, #B14AFF, #5EEAFF); }
)CSS";

}  // namespace

void installCardStyle() {
    static bool done = false;
    if (done) return;
    auto display = Gdk::Display::get_default();
    if (!display) return;
    // Set only once a display exists, so a call made too early does nothing and a later one still
    // installs the sheet.
    done = true;
    auto css = Gtk::CssProvider::create();
    css->load_from_data(kCss);
    Gtk::StyleContext::add_provider_for_display(display, css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

Gtk::Label* makeText(const std::string& text, const std::string& cssClass, bool wrap) {
    auto* l = Gtk::make_managed<Gtk::Label>(text);
    l->set_xalign(0);
    l->set_halign(Gtk::Align::FILL);
    l->set_wrap(wrap);
    // WORD_CHAR breaks inside a word that is too long for a line, so a long path can't force the
    // label wider.
    if (wrap) l->set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    l->add_css_class(cssClass);
    return l;
}

Gtk::Button* makeButton(const std::string& title, bool primary) {
    auto* b = Gtk::make_managed<Gtk::Button>(title);
    b->add_css_class(primary ? "ambr-primary" : "ambr-secondary");
    return b;
}

// Takes the first child anew each round because removal unlinks it; a managed child that nobody
// else holds is destroyed here.
void clearBox(Gtk::Box& box) {
    while (auto* child = box.get_first_child()) box.remove(*child);
}

void openFile(const std::string& path) {
    try {
        Gio::AppInfo::launch_default_for_uri(Glib::filename_to_uri(path));
    } catch (const Glib::Error&) {
    }
}

void revealFile(const std::string& path) {
    // The file manager's ShowItems call selects the file; without one, open its folder.
    const std::string folder = std::filesystem::path(path).parent_path().string();
    try {
        auto bus = Gio::DBus::Connection::get_sync(Gio::DBus::BusType::SESSION);
        std::vector<Glib::ustring> uris{Glib::filename_to_uri(path)};
        auto params = Glib::VariantContainerBase::create_tuple(
            {Glib::Variant<std::vector<Glib::ustring>>::create(uris), Glib::Variant<Glib::ustring>::create("")});
        // The call is asynchronous with a 5000 ms limit. A missing service or a timeout therefore
        // surfaces in call_finish, while the outer catch handles a failed bus connection or a path
        // that can't become a URI. The captured bus keeps the connection alive until the reply.
        bus->call(
            "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1", "ShowItems", params,
            [bus, folder](Glib::RefPtr<Gio::AsyncResult>& result) {
                try {
                    bus->call_finish(result);
                } catch (const Glib::Error&) {
                    openFile(folder);
                }
            },
            "org.freedesktop.FileManager1", 5000);
    } catch (const Glib::Error&) {
        openFile(folder);
    }
}

}  // namespace ambrelle::cards
