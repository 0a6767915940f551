/*
 * Starts a GDK drag that offers one file and keeps its bookkeeping alive until it ends. begin
 * finds the surface and pointer, picks a picture, starts the drag and attaches a Running record to
 * it. The two end signals lead to finish, which defers the caller's callback and the release of
 * the drag to an idle step. References are counted by hand where the C API is used, so an early
 * return has to release what was taken before it.
 */
#include "studio/gtk/OutputDrag.hpp"

#include <gtk/gtk.h>
#include <gtkmm/widget.h>

#include <memory>

#include "studio/OutputActions.hpp"

namespace ambrelle::OutputDrag {

Glib::RefPtr<Gdk::Texture> pictureFromDataUrl(const std::optional<std::string>& dataUrl) {
    auto bytes = OutputActions::dataUrlBytes(dataUrl);
    if (!bytes || bytes->empty()) return {};
    GBytes* b = g_bytes_new(bytes->data(), bytes->size());
    // Data that GDK cannot decode gives null here, and begin then falls back to the file type's
    // icon.
    GdkTexture* t = gdk_texture_new_from_bytes(b, nullptr);
    g_bytes_unref(b);
    return t ? Glib::wrap(t) : Glib::RefPtr<Gdk::Texture>();
}

Glib::RefPtr<Gdk::ContentProvider> content(const std::filesystem::path& file) {
    GFile* f = g_file_new_for_path(file.c_str());
    GSList* files = g_slist_prepend(nullptr, f);
    GdkFileList* list = gdk_file_list_new_from_list(files);
    g_slist_free(files);
    // The provider takes its own copy of the list, so the list and the file reference are released
    // right after.
    GdkContentProvider* p = gdk_content_provider_new_typed(GDK_TYPE_FILE_LIST, list);
    g_boxed_free(GDK_TYPE_FILE_LIST, list);
    g_object_unref(f);
    return Glib::wrap(p);
}

namespace {

// The type's icon when the card brought no picture.
GdkPaintable* fileIcon(GtkWidget* view, const std::filesystem::path& file) {
    gboolean uncertain = FALSE;
    // With no data passed, the type is guessed from the file name alone.
    gchar* type = g_content_type_guess(file.c_str(), nullptr, 0, &uncertain);
    GIcon* icon = type ? g_content_type_get_icon(type) : nullptr;
    g_free(type);
    if (!icon) return nullptr;
    GtkIconTheme* theme = gtk_icon_theme_get_for_display(gtk_widget_get_display(view));
    GtkIconPaintable* p = gtk_icon_theme_lookup_by_gicon(theme, icon, 160, gtk_widget_get_scale_factor(view),
                                                         GTK_TEXT_DIR_NONE, static_cast<GtkIconLookupFlags>(0));
    g_object_unref(icon);
    return p ? GDK_PAINTABLE(p) : nullptr;
}

struct Running {
    GdkDrag* drag = nullptr;
    std::function<void()> ended;
    bool done = false;
};

// Both end signals come here, and done lets only the first one through, so the callback runs once
// and the drag is released once.
void finish(Running* r) {
    if (r->done) return;
    r->done = true;
    // The callback is moved out because releasing the drag in the idle step can delete the Running
    // record. That release gives back the reference begin got from gdk_drag_begin.
    auto ended = std::move(r->ended);
    GdkDrag* drag = r->drag;
    // After the toolkit's own handling of the end of the drag.
    g_idle_add_once(
        [](gpointer data) {
            std::unique_ptr<std::pair<std::function<void()>, GdkDrag*>> p(
                static_cast<std::pair<std::function<void()>, GdkDrag*>*>(data));
            if (p->first) p->first();
            g_object_unref(p->second);
        },
        new std::pair<std::function<void()>, GdkDrag*>(std::move(ended), drag));
}

}  // namespace

bool begin(Gtk::Widget& widget, const std::filesystem::path& file, const std::optional<std::string>& dataUrl,
           std::function<void()> ended) {
    GtkWidget* view = widget.gobj();
    GtkNative* native = gtk_widget_get_native(view);
    if (!native || !GTK_IS_WINDOW(native)) return false;
    GdkSurface* surface = gtk_native_get_surface(native);
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(view));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!surface || !pointer) return false;
    double x = 0, y = 0;
    gdk_surface_get_device_position(surface, pointer, &x, &y, nullptr);

    GdkPaintable* picture = nullptr;
    // The wrapper t drops its reference at the end of this statement, so an extra one is taken.
    // Either way picture then owns one reference, or is null.
    if (auto t = pictureFromDataUrl(dataUrl)) picture = GDK_PAINTABLE(g_object_ref(t->gobj()));
    else picture = fileIcon(view, file);
    const double pw = picture ? gdk_paintable_get_intrinsic_width(picture) : 0;
    const double ph = picture ? gdk_paintable_get_intrinsic_height(picture) : 0;
    const auto [w, h] = OutputActions::dragSize(pw, ph);

    auto provider = content(file);
    GdkDrag* drag = gdk_drag_begin(surface, pointer, provider->gobj(), GDK_ACTION_COPY, x, y);
    // ended is not called when begin returns false, so the caller must not wait for it.
    if (!drag) {
        if (picture) g_object_unref(picture);
        return false;
    }
    if (picture) {
        GtkWidget* pic = gtk_picture_new_for_paintable(picture);
        gtk_picture_set_can_shrink(GTK_PICTURE(pic), TRUE);
        gtk_widget_set_size_request(pic, static_cast<int>(w), static_cast<int>(h));
        gtk_drag_icon_set_child(GTK_DRAG_ICON(gtk_drag_icon_get_for_drag(drag)), pic);
        // The picture widget holds its own reference by now.
        g_object_unref(picture);
    }
    gdk_drag_set_hotspot(drag, static_cast<int>(w / 2), static_cast<int>(h / 2));

    auto* running = new Running{drag, std::move(ended)};
    auto onEnd = G_CALLBACK(+[](GdkDrag*, gpointer r) { finish(static_cast<Running*>(r)); });
    auto onCancel = G_CALLBACK(+[](GdkDrag*, GdkDragCancelReason, gpointer r) { finish(static_cast<Running*>(r)); });
    g_signal_connect(drag, "dnd-finished", onEnd, running);
    g_signal_connect(drag, "cancel", onCancel, running);
    // Ties the record's lifetime to the drag, so the signal handlers find it valid for as long as
    // the drag exists.
    g_object_set_data_full(G_OBJECT(drag), "ambrelle-running", running,
                           [](gpointer r) { delete static_cast<Running*>(r); });
    return true;
}

}  // namespace ambrelle::OutputDrag
