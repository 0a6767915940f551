#include <gtest/gtest.h>
#include <gtk/gtk.h>

// gtkmm before Xlib: its macros clash with glibmm.
#include "studio/gtk/StudioWebView.hpp"
#ifdef GDK_WINDOWING_X11
#include <X11/Xlib.h>
#include <gdk/x11/gdkx.h>
#endif

#include "automation/TestRun.hpp"
#include "automation/gtk/AutomationWindows.hpp"
#include "platform/MainLoop.hpp"
#include "support/TempDir.hpp"

using namespace ambrelle;
using ambrelle::test::ScopedEnv;

namespace {

bool until(const std::function<bool()>& pred, double seconds = 10) {
    return platform::MainLoop::shared().runUntil(pred, seconds);
}

GtkWindow* show(const char* title) {
    auto* w = GTK_WINDOW(gtk_window_new());
    gtk_window_set_title(w, title);
    gtk_window_set_default_size(w, 200, 200);
    gtk_window_set_child(w, gtk_label_new(title));
    gtk_window_present(w);
    until([&] { return gtk_widget_get_mapped(GTK_WIDGET(w)); });
    return w;
}

// Titles of the shown windows, back-most first, as the display stacks them.
std::vector<std::string> stack() {
    gdk_display_sync(gdk_display_get_default());
    std::vector<std::string> out;
    for (const auto& f : AutomationWindows::visibleFramesBackToFront()) out.push_back(AutomationWindows::title(f.window));
    return out;
}

void raise(GtkWindow* w) {
#ifdef GDK_WINDOWING_X11
    GdkSurface* s = gtk_native_get_surface(GTK_NATIVE(w));
    Display* dpy = gdk_x11_display_get_xdisplay(gdk_surface_get_display(s));
    XRaiseWindow(dpy, gdk_x11_surface_get_xid(s));
    XSync(dpy, False);
#endif
}

void ticks(int n) {
    gint64 end = g_get_monotonic_time() + n * 50000;
    until([&] { return g_get_monotonic_time() >= end; });
}

}  // namespace

TEST(TestRun, BackgroundModeSendsEachNewWindowBackOnce) {
    gtk_init();
    {
        ScopedEnv on("AMBRELLE_TEST_BACKGROUND", "1");
        EXPECT_TRUE(TestRun::background());
    }
    EXPECT_TRUE(TestRun::background());  // read once

    auto* rig = show("Rig");  // stands for the test rig's own window, shown before the mode starts
    TestRun::keepWindowsBehind();
    ticks(2);
    // Windows shown before count as new at the first tick too.
    EXPECT_EQ(stack(), (std::vector<std::string>{"Rig"}));
    raise(rig);
    auto* late = show("Late");
    ticks(3);
    EXPECT_EQ(stack(), (std::vector<std::string>{"Late", "Rig"}));

    raise(late);  // brought forward by the test: stays in front
    ticks(3);
    EXPECT_EQ(stack(), (std::vector<std::string>{"Rig", "Late"}));

    gtk_widget_set_visible(GTK_WIDGET(late), false);
    ticks(1);
    gtk_window_present(late);
    until([&] { return gtk_widget_get_mapped(GTK_WIDGET(late)); });
    raise(late);
    ticks(3);
    EXPECT_EQ(stack().back(), "Late");  // shown again: not sent back again

    gtk_window_destroy(late);
    auto* next = show("Next");
    ticks(3);
    EXPECT_EQ(stack().front(), "Next");

    gtk_window_destroy(next);
    gtk_window_destroy(rig);
}

TEST(TestRun, TheStudioPageBroughtForwardStaysBehindInTheBackground) {
    ASSERT_TRUE(TestRun::background());
    static auto app = Gtk::Application::create();  // sets up the C++ wrappers
    auto* rig = show("Rig");
    TestRun::keepWindowsBehind();
    WebKitNetworkSession* session = webkit_network_session_new_ephemeral();
    auto page = std::make_shared<GtkStudioPage>(session);
    auto* studio = GTK_WINDOW(gtk_window_new());
    gtk_window_set_title(studio, "Studio");
    gtk_window_set_default_size(studio, 200, 200);
    gtk_window_set_child(studio, GTK_WIDGET(page->view()));
    gtk_window_present(studio);
    until([&] { return gtk_widget_get_mapped(GTK_WIDGET(studio)); });
    ticks(3);
    raise(studio);
    raise(rig);
    EXPECT_EQ(stack(), (std::vector<std::string>{"Studio", "Rig"}));
    raise(studio);
    EXPECT_EQ(stack(), (std::vector<std::string>{"Rig", "Studio"}));

    page->frontWindow();  // what the studio's page asks for when it wants to be seen
    ticks(2);
    EXPECT_EQ(stack(), (std::vector<std::string>{"Studio", "Rig"}));

    gtk_window_destroy(studio);
    page.reset();
    g_object_unref(session);
    gtk_window_destroy(rig);
}
