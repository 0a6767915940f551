#include "automation/TestRun.hpp"

#include <gtkmm.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/x11/gdkx.h>
#include <X11/Xlib.h>
#endif

#include <set>

#include "platform/MainLoop.hpp"

namespace ambrelle::TestRun {

namespace {

// GTK 4 has no "order back": on X11 the window is lowered in the stack directly, which is what
// a display without a window manager (Xvfb in test rigs) honours. Other backends leave it alone.
void lower(Gtk::Window& window) {
#ifdef GDK_WINDOWING_X11
    auto* surface = gtk_native_get_surface(GTK_NATIVE(window.gobj()));
    if (!surface || !GDK_IS_X11_SURFACE(surface)) return;
    Display* dpy = gdk_x11_display_get_xdisplay(gdk_surface_get_display(surface));
    XLowerWindow(dpy, gdk_x11_surface_get_xid(surface));
    XFlush(dpy);
#else
    (void)window;
#endif
}

}  // namespace

void activate() {
    if (background()) return;
    if (auto app = Gtk::Application::get_default()) {
        if (auto* gtkApp = dynamic_cast<Gtk::Application*>(app.get())) {
            if (auto* w = gtkApp->get_active_window()) w->present();
        }
    }
}

void front(Gtk::Window& window) {
    if (background()) {
        if (!window.get_visible()) window.set_visible(true);
        lower(window);
        return;
    }
    window.present();
}

void keepWindowsBehind() {
    static std::set<GtkWindow*> sentBack;  // only grows: a window is sent back once
    auto& loop = platform::MainLoop::shared();
    loop.every(0.05, [] {
        GListModel* list = gtk_window_get_toplevels();
        guint n = g_list_model_get_n_items(list);
        for (guint i = 0; i < n; ++i) {
            auto* w = GTK_WINDOW(g_list_model_get_item(list, i));
            if (gtk_widget_get_visible(GTK_WIDGET(w)) && gtk_widget_get_mapped(GTK_WIDGET(w)) && !sentBack.count(w)) {
                sentBack.insert(w);
                lower(*Glib::wrap(w));
            }
            g_object_unref(w);
        }
    });
}

}  // namespace ambrelle::TestRun
