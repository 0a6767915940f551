#include "automation/gtk/AutomationWindows.hpp"

#include <webkit/webkit.h>
#ifdef GDK_WINDOWING_X11
#include <X11/Xlib.h>
#include <gdk/x11/gdkx.h>
#endif

#include <algorithm>
#include <functional>
#include <map>

namespace ambrelle::AutomationWindows {

std::vector<GtkWindow*> all() {
    std::vector<GtkWindow*> out;
    GListModel* list = gtk_window_get_toplevels();
    guint n = g_list_model_get_n_items(list);
    for (guint i = 0; i < n; ++i) {
        auto* w = GTK_WINDOW(g_list_model_get_item(list, i));
        out.push_back(w);
        g_object_unref(w);  // the list keeps it
    }
    return out;
}

long long number(GtkWindow* w) {
    static long long next = 1;
    static GQuark key = g_quark_from_static_string("ambrelle-window-number");
    auto n = reinterpret_cast<intptr_t>(g_object_get_qdata(G_OBJECT(w), key));
    if (n == 0) {
        n = static_cast<intptr_t>(next++);
        g_object_set_qdata(G_OBJECT(w), key, reinterpret_cast<gpointer>(n));
    }
    return n;
}

std::string title(GtkWindow* w) {
    const char* t = gtk_window_get_title(w);
    return t ? t : "";
}

GtkWindow* chosen() {
    GtkWindow* best = nullptr;
    long long bestArea = -1;
    for (GtkWindow* w : all()) {
        if (!gtk_widget_get_visible(GTK_WIDGET(w)) || !gtk_window_get_child(w)) continue;
        if (title(w) == "About Ambrelle") continue;
        long long area = static_cast<long long>(gtk_widget_get_width(GTK_WIDGET(w))) *
                         gtk_widget_get_height(GTK_WIDGET(w));
        if (area > bestArea) {  // strictly larger: the earlier window wins a tie
            best = w;
            bestArea = area;
        }
    }
    return best;
}

namespace {

#ifdef GDK_WINDOWING_X11
// The X window of a toplevel, or 0 on other backends and before it is realized.
::Window xidOf(GtkWindow* w, Display** dpy) {
    GdkSurface* s = gtk_native_get_surface(GTK_NATIVE(w));
    if (!s || !GDK_IS_X11_SURFACE(s)) return 0;
    *dpy = gdk_x11_display_get_xdisplay(gdk_surface_get_display(s));
    return gdk_x11_surface_get_xid(s);
}
#endif

}  // namespace

std::vector<Frame> visibleFramesBackToFront() {
    std::vector<Frame> frames;
    std::vector<long> stack;  // position in the X stacking order, bottom first; -1 unknown
    for (GtkWindow* w : all()) {
        GtkWidget* wid = GTK_WIDGET(w);
        if (!gtk_widget_get_visible(wid) || !gtk_widget_get_mapped(wid)) continue;
        Frame f{w, 0, 0, gtk_widget_get_width(wid), gtk_widget_get_height(wid)};
        if (f.width <= 40 || f.height <= 40) continue;
        long order = -1;
#ifdef GDK_WINDOWING_X11
        // GTK 4 does not tell where a window is or how windows stack; X11 does.
        Display* dpy = nullptr;
        if (::Window xid = xidOf(w, &dpy)) {
            ::Window root = DefaultRootWindow(dpy), child = 0;
            int rx = 0, ry = 0;
            if (XTranslateCoordinates(dpy, xid, root, 0, 0, &rx, &ry, &child)) {
                f.x = rx;
                f.y = ry;
            }
            // Climb to the child of the root (a window manager reparents), then find it there.
            ::Window top = xid, parent = 0, r = 0, *kids = nullptr;
            unsigned nk = 0;
            while (XQueryTree(dpy, top, &r, &parent, &kids, &nk)) {
                if (kids) XFree(kids);
                kids = nullptr;
                if (parent == root || parent == 0) break;
                top = parent;
            }
            if (XQueryTree(dpy, root, &r, &parent, &kids, &nk)) {
                for (unsigned i = 0; i < nk; ++i)
                    if (kids[i] == top) order = static_cast<long>(i);
                if (kids) XFree(kids);
            }
        }
#endif
        frames.push_back(f);
        stack.push_back(order);
    }
    std::vector<size_t> idx(frames.size());
    for (size_t i = 0; i < idx.size(); ++i) idx[i] = i;
    std::stable_sort(idx.begin(), idx.end(), [&](size_t a, size_t b) { return stack[a] < stack[b]; });
    std::vector<Frame> out;
    for (size_t i : idx) out.push_back(frames[i]);
    return out;
}

GtkWidget* firstTextField(GtkWidget* root) {
    if (!root) return nullptr;
    if (GTK_IS_EDITABLE(root)) return root;
    for (GtkWidget* c = gtk_widget_get_first_child(root); c; c = gtk_widget_get_next_sibling(c))
        if (GtkWidget* f = firstTextField(c)) return f;
    return nullptr;
}

namespace {

std::string firstLabel(GtkWidget* w) {
    if (GTK_IS_LABEL(w)) {
        const char* t = gtk_label_get_text(GTK_LABEL(w));
        return t ? t : "";
    }
    for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c)) {
        auto t = firstLabel(c);
        if (!t.empty()) return t;
    }
    return "";
}

// A button's title: its label, or the text of the first label in its content.
std::string buttonTitle(GtkButton* b) {
    const char* l = gtk_button_get_label(b);
    if (l && *l) {
        if (!gtk_button_get_use_underline(b)) return l;
        std::string out;
        for (const char* p = l; *p; ++p) {
            if (*p == '_' && p[1]) ++p;
            out += *p;
        }
        return out;
    }
    return firstLabel(GTK_WIDGET(b));
}

}  // namespace

void walk(GtkWidget* root, std::vector<std::string>& titles, bool& pressed, const std::string* target) {
    if (!root) return;
    // A check box is a button with a title too.
    if (GTK_IS_CHECK_BUTTON(root) && gtk_widget_get_sensitive(root) && gtk_widget_get_visible(root)) {
        const char* l = gtk_check_button_get_label(GTK_CHECK_BUTTON(root));
        std::string t = l && *l ? l : firstLabel(root);
        if (!t.empty()) {
            titles.push_back(t);
            if (!pressed && target && t == *target) {
                pressed = true;
                // A click focuses the box as it toggles it.
                gtk_widget_grab_focus(root);
                gtk_check_button_set_active(GTK_CHECK_BUTTON(root), !gtk_check_button_get_active(GTK_CHECK_BUTTON(root)));
            }
        }
        return;
    }
    if (GTK_IS_BUTTON(root) && gtk_widget_get_sensitive(root) && gtk_widget_get_visible(root)) {
        std::string t = buttonTitle(GTK_BUTTON(root));
        if (!t.empty()) {
            titles.push_back(t);
            if (!pressed && target && t == *target) {
                pressed = true;
                // Acting on the widget: the same signal a pointer click ends in.
                g_signal_emit_by_name(root, "clicked");
            }
        }
    }
    for (GtkWidget* c = gtk_widget_get_first_child(root); c; c = gtk_widget_get_next_sibling(c))
        walk(c, titles, pressed, target);
}

void scrollAll(GtkWidget* root) {
    if (!root) return;
    if (GTK_IS_SCROLLED_WINDOW(root) && gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(root))) {
        // GTK measures from the top, so the top is always the lowest value.
        GtkAdjustment* adj = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(root));
        gtk_adjustment_set_value(adj, gtk_adjustment_get_lower(adj));
    }
    for (GtkWidget* c = gtk_widget_get_first_child(root); c; c = gtk_widget_get_next_sibling(c)) scrollAll(c);
}

bool showing(GtkWidget* w) { return gtk_widget_is_visible(w) && gtk_widget_get_opacity(w) > 0; }

std::vector<GtkWidget*> visibleWebViews(GtkWidget* root, GtkWidget* excluding) {
    std::vector<GtkWidget*> out;
    std::function<void(GtkWidget*)> visit = [&](GtkWidget* w) {
        if (!gtk_widget_get_visible(w) || gtk_widget_get_opacity(w) <= 0) return;
        if (WEBKIT_IS_WEB_VIEW(w)) {
            if (w != excluding && gtk_widget_get_mapped(w) && gtk_widget_get_width(w) > 0 &&
                gtk_widget_get_height(w) > 0)
                out.push_back(w);
            return;
        }
        for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c)) visit(c);
    };
    if (root) visit(root);
    return out;
}

}  // namespace ambrelle::AutomationWindows
