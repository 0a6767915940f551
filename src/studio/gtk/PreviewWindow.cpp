/*
 * Keeps one reusable window and swaps its child to suit the file: a picture for images, an
 * autoplaying player for video and sound, and a label with the file name for anything else. The
 * window is made on the first show and afterwards only hidden, so later calls reuse it.
 */
#include "studio/gtk/PreviewWindow.hpp"

#include <gtkmm/label.h>
#include <gtkmm/picture.h>
#include <gtkmm/video.h>
#include <gtkmm/window.h>

#include <gio/gio.h>

namespace ambrelle {

struct PreviewWindow::Impl {
    std::unique_ptr<Gtk::Window> window;
};

PreviewWindow& PreviewWindow::shared() {
    static PreviewWindow p;
    return p;
}

// Defined here because unique_ptr needs the complete Impl to delete it.
PreviewWindow::~PreviewWindow() = default;

bool PreviewWindow::visible() const { return d && d->window && d->window->get_visible(); }

void PreviewWindow::close() {
    if (visible()) d->window->hide();
}

namespace {

// Goes by the file name alone, without reading the file; a failed lookup gives an empty string, so
// show falls through to the label.
std::string mimeOf(const std::filesystem::path& file) {
    gboolean uncertain = FALSE;
    gchar* type = g_content_type_guess(file.c_str(), nullptr, 0, &uncertain);
    gchar* mime = type ? g_content_type_get_mime_type(type) : nullptr;
    std::string m = mime ? mime : "";
    g_free(mime);
    g_free(type);
    return m;
}

}  // namespace

bool PreviewWindow::show(const std::filesystem::path& file, Gtk::Window* parent) {
    if (!parent) return false;
    if (!d) d = std::make_unique<Impl>();
    if (!d->window) {
        d->window = std::make_unique<Gtk::Window>();
        d->window->set_default_size(720, 480);
        // Closing by the user hides the window instead of destroying it, so d->window stays valid
        // for the next show.
        d->window->set_hide_on_close(true);
    }
    d->window->set_transient_for(*parent);
    d->window->set_title(file.filename().string());
    const std::string mime = mimeOf(file);
    auto gfile = Gio::File::create_for_path(file.string());
    if (mime.rfind("image/", 0) == 0) {
        auto* pic = Gtk::make_managed<Gtk::Picture>(gfile);
        pic->set_can_shrink(true);
        d->window->set_child(*pic);
    } else if (mime.rfind("video/", 0) == 0 || mime.rfind("audio/", 0) == 0) {
        auto* video = Gtk::make_managed<Gtk::Video>(gfile);
        video->set_autoplay(true);
        d->window->set_child(*video);
    } else {
        d->window->set_child(*Gtk::make_managed<Gtk::Label>(file.filename().string()));
    }
    file_ = file;
    d->window->present();
    return true;
}

}  // namespace ambrelle
