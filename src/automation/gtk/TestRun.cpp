#include "automation/TestRun.hpp"

#include <gtkmm.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/x11/gdkx.h>
#include <X11/Xlib.h>
#endif

#include "platform/MainLoop.hpp"

namespace ambrelle::TestRun {

namespace {

// GTK 4 has no "order back": on X11 the window is lowered in the stack directly, which is what
// a display without a window manager (Xvfb in test rigs) honours. Other backends leave it alone.
void lower(GtkWindow* window) {
#ifdef GDK_WINDOWING_X11
    auto* surface = gtk_native_get_surface(GTK_NATIVE(window));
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
        lower(window.gobj());
        return;
    }
    window.present();
}

void keepWindowsBehind() {
    static bool started = false;
    if (started) return;
    started = true;
    // The mark lives on the window itself: a window made later at the same address is a new
    // window and is sent back too; one shown again after hiding keeps its mark.
    static GQuark sentBack = g_quark_from_static_string("ambrelle-sent-back");
    auto& loop = platform::MainLoop::shared();
    loop.every(0.05, [] {
        GListModel* list = gtk_window_get_toplevels();
        guint n = g_list_model_get_n_items(list);
        for (guint i = 0; i < n; ++i) {
            auto* w = GTK_WINDOW(g_list_model_get_item(list, i));
            if (gtk_widget_get_visible(GTK_WIDGET(w)) && gtk_widget_get_mapped(GTK_WIDGET(w)) &&
                !g_object_get_qdata(G_OBJECT(w), sentBack)) {
                g_object_set_qdata(G_OBJECT(w), sentBack, GINT_TO_POINTER(1));
                lower(w);
            }
            g_object_unref(w);
        }
    });
}

}  // namespace ambrelle::TestRun
