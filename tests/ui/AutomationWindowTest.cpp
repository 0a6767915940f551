/*
 * Drives the automation commands against real GTK windows and checks the JSON replies together
 * with the state of the widgets or the picture files. The usual path is to open windows through
 * the fixture, wait in settle() until they are laid out, register the operations on a fresh
 * Automation and send commands with run(), which turns the main loop until the reply arrives.
 * Changes that need a layout pass are waited for with until(). GTK's list of windows belongs to
 * the process and not to one test, so TearDown() has to empty it before the next test looks for a
 * window.
 */
#include <unistd.h>

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <regex>

#include "automation/Automation.hpp"
#include "automation/gtk/AutomationCapture.hpp"
#include "automation/gtk/AutomationGtk.hpp"
#include "automation/gtk/AutomationWindows.hpp"
#include "platform/MainLoop.hpp"
#include "studio/OutputActions.hpp"
#include "support/GtkLoop.hpp"
#include "support/TempDir.hpp"

using namespace ambrelle;
using nlohmann::json;
using ambrelle::test::TempDir;
using ambrelle::test::spin;
using ambrelle::test::until;
namespace W = ambrelle::AutomationWindows;
namespace fs = std::filesystem;

namespace {

// Makes a plain coloured area that is easy to recognise in a picture. w and h are a minimum size:
// as the child of a larger window the area stretches, so a 10 by 10 area still colours a whole 320
// by 240 window.
GtkWidget* colour(double r, double g, double b, int w, int h) {
    auto* area = gtk_drawing_area_new();
    gtk_widget_set_size_request(area, w, h);
    // Drawing happens long after this function has returned, so the colour lives on the heap and
    // belongs to the area, which deletes it through the destroy notify passed along with it.
    auto* rgb = new std::array<double, 3>{r, g, b};
    gtk_drawing_area_set_draw_func(
        GTK_DRAWING_AREA(area),
        [](GtkDrawingArea*, cairo_t* cr, int, int, gpointer data) {
            auto* c = static_cast<std::array<double, 3>*>(data);
            cairo_set_source_rgb(cr, (*c)[0], (*c)[1], (*c)[2]);
            cairo_paint(cr);
        },
        rgb, [](gpointer data) { delete static_cast<std::array<double, 3>*>(data); });
    return area;
}

struct Pixels {
    int width = 0, height = 0;
    std::vector<guchar> data;  // B, G, R, A (premultiplied)
    // Decodes a picture file into rows packed without padding. False means that the file could not
    // be read and data was left as it was, so at() needs a successful load first.
    bool load(const fs::path& file) {
        GdkTexture* t = gdk_texture_new_from_filename(file.c_str(), nullptr);
        if (!t) return false;
        width = gdk_texture_get_width(t);
        height = gdk_texture_get_height(t);
        // Widening the first factor keeps the whole product in size_t instead of int.
        data.resize(static_cast<size_t>(width) * height * 4);
        gdk_texture_download(t, data.data(), static_cast<size_t>(width) * 4);
        g_object_unref(t);
        return true;
    }
    // "r,g,b" of a pixel, each 0-255.
    std::array<int, 3> at(int x, int y) const {
        // x and y must lie inside the picture. At a width of 320, pixel (160, 120) starts at byte
        // (120 * 320 + 160) * 4 = 154240. The result turns the stored order round, so red comes
        // first.
        const guchar* p = &data[(static_cast<size_t>(y) * width + x) * 4];
        return {p[2], p[1], p[0]};
    }
};

// Lets each channel be off by up to 8, which leaves room for rounding on the way through the file:
// against 255, a value of 247 passes and 246 does not.
bool near(std::array<int, 3> got, std::array<int, 3> want) {
    for (int i = 0; i < 3; ++i)
        if (std::abs(got[i] - want[i]) > 8) return false;
    return true;
}

class AutomationWindows : public ::testing::Test {
protected:
    static void SetUpTestSuite() { gtk_init(); }
    void TearDown() override {
        // GTK holds its own reference to a toplevel, so a window lives on until it is destroyed
        // here. A test may hide its windows, but must not destroy one that is still in made. The
        // short spin afterwards lets the closing finish.
        for (GtkWindow* w : made) gtk_window_destroy(w);
        spin(0.05);
    }
    GtkWindow* window(const char* title, int w, int h, GtkWidget* child) {
        auto* win = GTK_WINDOW(gtk_window_new());
        gtk_window_set_title(win, title);
        gtk_window_set_default_size(win, w, h);
        // Without decorations no title bar or frame takes a share of the size, so the content gets
        // the size asked for, which the checks on picture sizes count on.
        gtk_window_set_decorated(win, false);
        gtk_window_set_child(win, child);
        gtk_window_present(win);
        made.push_back(win);
        // asked[i] belongs to made[i]. A window put into made by hand has no entry here, so it
        // must come after those made by this method or the pairs would shift.
        asked.push_back({w, h});
        return win;
    }
    // Until every window made is mapped, sized and has drawn: a busy machine maps a window
    // before it gives it its size.
    void settle() {
        // A hidden window does not count as mapped, so the windows in made must all be visible
        // when this is called.
        until([&] {
            for (size_t i = 0; i < made.size(); ++i) {
                GtkWidget* w = GTK_WIDGET(made[i]);
                if (!gtk_widget_get_mapped(w)) return false;
                // A window without an entry in asked just has to be mapped. One that came out
                // larger than asked passes too.
                if (i < asked.size() &&
                    (gtk_widget_get_width(w) < asked[i].first || gtk_widget_get_height(w) < asked[i].second))
                    return false;
            }
            return true;
        });
        // Having a size does not yet mean having drawn, so the loop turns a little longer for the
        // first frames.
        spin(0.3);
    }
    // Sends one command and waits for its reply, whether the callback comes during handle() or
    // later from the loop. If none comes in time the result is a null json, so a check such as
    // ["ok"] == true fails and the test does not hang.
    json run(Automation& a, json cmd, double timeout = 10) {
        json out;
        a.handle(cmd, [&](json r) { out = std::move(r); });
        until([&] { return !out.is_null(); }, timeout);
        return out;
    }
    std::vector<GtkWindow*> made;
    std::vector<std::pair<int, int>> asked;
};

}  // namespace

// The About window differs from the others in title and size alone, so its title is what rules it
// out although its area is the largest.
TEST_F(AutomationWindows, ChoosesTheLargestWindowThatIsNotAbout) {
    EXPECT_EQ(W::chosen(), nullptr);
    auto* small = window("Small", 200, 150, colour(0, 0, 1, 10, 10));
    auto* main = window("Ambrelle", 600, 400, colour(0, 0, 1, 10, 10));
    window("About Ambrelle", 900, 700, colour(0, 0, 1, 10, 10));
    auto* twin = window("Twin", 600, 400, colour(0, 0, 1, 10, 10));
    settle();
    EXPECT_EQ(W::chosen(), main);  // larger About ignored; the earlier of two equal ones
    // Hidden windows drop out, so the choice moves down by size: first the twin of 600 by 400,
    // then the window of 200 by 150.
    gtk_widget_set_visible(GTK_WIDGET(main), false);
    EXPECT_EQ(W::chosen(), twin);
    gtk_widget_set_visible(GTK_WIDGET(twin), false);
    EXPECT_EQ(W::chosen(), small);
    // main is hidden by now and still has a number different from small's. Asking twice about the
    // same window gives the same number.
    EXPECT_NE(W::number(small), W::number(main));
    EXPECT_EQ(W::number(small), W::number(small));
}

TEST_F(AutomationWindows, ButtonWalkListsAllAndPressesTheFirstMatch) {
    auto* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    auto* first = gtk_button_new_with_label("Go");
    auto* hiddenBox = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    auto* second = gtk_button_new_with_label("Go");
    auto* off = gtk_button_new_with_label("Disabled");
    auto* gone = gtk_button_new_with_label("Hidden");
    auto* custom = gtk_button_new();
    // A button with a child of its own has no label text to ask for, so its title has to come from
    // the label inside it.
    gtk_button_set_child(GTK_BUTTON(custom), gtk_label_new("Custom"));
    gtk_widget_set_sensitive(off, false);
    gtk_widget_set_visible(gone, false);
    gtk_box_append(GTK_BOX(box), first);
    gtk_box_append(GTK_BOX(hiddenBox), second);
    gtk_widget_set_visible(hiddenBox, false);  // only the button's own state counts
    gtk_box_append(GTK_BOX(box), hiddenBox);
    gtk_box_append(GTK_BOX(box), off);
    gtk_box_append(GTK_BOX(box), gone);
    gtk_box_append(GTK_BOX(box), custom);
    auto* terms = gtk_check_button_new_with_label("I accept");
    gtk_box_append(GTK_BOX(box), terms);
    window("Buttons", 300, 300, box);
    settle();
    int clicks[2] = {0, 0};
    // The unary plus turns the lambda into a plain function pointer, which G_CALLBACK can cast.
    // Separate counters show which of the two buttons with the same title was pressed.
    g_signal_connect(first, "clicked", G_CALLBACK(+[](GtkButton*, int* n) { ++*n; }), &clicks[0]);
    g_signal_connect(second, "clicked", G_CALLBACK(+[](GtkButton*, int* n) { ++*n; }), &clicks[1]);

    Automation a;
    AutomationGtk::registerWindowOps(a);
    auto pressed = run(a, {{"op", "press"}, {"title", "Go"}});
    EXPECT_EQ(pressed["ok"], true);
    // Titles come in tree order and repeat when buttons share one. Disabled and Hidden are left
    // out because of their own state, while the second Go stays in although its parent is hidden.
    EXPECT_EQ(pressed["buttons"], json({"Go", "Go", "Custom", "I accept"}));
    EXPECT_EQ(clicks[0], 1);
    EXPECT_EQ(clicks[1], 0);
    // A check box is pressed the way a click does it: ticked and focused.
    EXPECT_EQ(run(a, {{"op", "press"}, {"title", "I accept"}})["ok"], true);
    EXPECT_TRUE(gtk_check_button_get_active(GTK_CHECK_BUTTON(terms)));
    EXPECT_TRUE(gtk_widget_has_focus(terms));
    // A title that matches nothing fails, but the reply still carries the list of what could have
    // been pressed.
    auto missing = run(a, {{"op", "press"}, {"title", "Nope"}});
    EXPECT_EQ(missing["ok"], false);
    EXPECT_EQ(missing["pressed"], false);
    EXPECT_EQ(missing["buttons"], json({"Go", "Go", "Custom", "I accept"}));
    // Listing is ok with pressed false, unlike a press without a match. The count checked below is
    // still 1, so neither command clicked the first button again.
    auto listed = run(a, {{"op", "buttons"}});
    EXPECT_EQ(listed["ok"], true);
    EXPECT_EQ(listed["pressed"], false);
    EXPECT_EQ(clicks[0], 1);
}

TEST_F(AutomationWindows, ScrollTopAndInputActOnWidgets) {
    auto* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    auto* entry = gtk_entry_new();
    auto* button = gtk_button_new_with_label("Tap");
    gtk_widget_set_size_request(button, 120, 40);
    // Keeps the button 120 wide at the left edge. Stretched across the window of 400 it would also
    // lie under the later click at x 390.
    gtk_widget_set_halign(button, GTK_ALIGN_START);
    auto* scroller = gtk_scrolled_window_new();
    gtk_widget_set_size_request(scroller, 200, 100);
    // The content is 1000 high in a window of 300, so there is a distance to scroll.
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scroller), colour(1, 1, 1, 150, 1000));
    gtk_box_append(GTK_BOX(box), button);
    gtk_box_append(GTK_BOX(box), entry);
    gtk_box_append(GTK_BOX(box), scroller);
    auto* w = window("Input", 400, 300, box);
    settle();
    int clicks = 0;
    g_signal_connect(button, "clicked", G_CALLBACK(+[](GtkButton*, int* n) { ++*n; }), &clicks);

    Automation a;
    AutomationGtk::registerWindowOps(a);

    auto* adj = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scroller));
    gtk_adjustment_set_value(adj, 400);
    // GTK clamps the value to the scrollable range. Had it stayed at 0, the check after scroll_top
    // would pass without proving that anything moved.
    ASSERT_GT(gtk_adjustment_get_value(adj), 0);
    EXPECT_EQ(run(a, {{"op", "scroll_top"}})["ok"], true);
    EXPECT_EQ(gtk_adjustment_get_value(adj), gtk_adjustment_get_lower(adj));

    // The entry has no focus yet and this command does not ask for it, so the reply says so where
    // it would otherwise give a length.
    EXPECT_EQ(run(a, {{"op", "key_event"}, {"chars", "x"}})["field"], "no field focused");
    auto typed = run(a, {{"op", "key_event"}, {"focus", true}, {"chars", "héllo"}});
    EXPECT_EQ(typed["ok"], true);
    // The count is in characters and not in bytes: the accented letter takes two bytes in UTF-8,
    // which would make 6.
    EXPECT_EQ(typed["field"], "5 chars");
    EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(entry)), "héllo");
    run(a, {{"op", "key_event"}, {"chars", "a"}, {"command", true}});
    run(a, {{"op", "key_event"}, {"chars", "!"}});
    EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(entry)), "!");  // select all, then typed over

    // (10, 10) falls inside the 120 by 40 button in the top left corner, while (390, 5) lies to
    // the right of it. A click that meets no button is still answered with ok.
    auto click = run(a, {{"op", "click"}, {"x", 10}, {"y", 10}});
    EXPECT_EQ(click["ok"], true);
    EXPECT_EQ(clicks, 1);
    auto away = run(a, {{"op", "click"}, {"x", 390}, {"y", 5}});
    EXPECT_EQ(away["ok"], true);
    EXPECT_EQ(clicks, 1);

    // With the test's window hidden there is none to act on. The four operations below answer with
    // the same error, while scroll_top still reports ok.
    gtk_widget_set_visible(GTK_WIDGET(w), false);
    for (const char* op : {"click", "key_event", "fullscreen", "window_size"})
        EXPECT_EQ(run(a, {{"op", op}}), json({{"ok", false}, {"error", "no window"}})) << op;
    EXPECT_EQ(run(a, {{"op", "scroll_top"}})["ok"], true);
}

TEST_F(AutomationWindows, WindowSizeSetsTheContentSize) {
    auto* w = window("Sized", 300, 200, colour(0, 1, 0, 10, 10));
    settle();
    Automation a;
    AutomationGtk::registerWindowOps(a);
    EXPECT_EQ(run(a, {{"op", "window_size"}, {"w", 640}, {"h", 480}})["ok"], true);
    GtkWidget* content = gtk_window_get_child(w);
    // The new size takes effect in a later layout pass, so it is waited for and not read straight
    // after the reply.
    EXPECT_TRUE(until([&] { return gtk_widget_get_width(content) == 640 && gtk_widget_get_height(content) == 480; }));
}

TEST_F(AutomationWindows, WindowSizeLeavesOutTheTitleBarAndFrame) {
    // Like the main window: a header bar drawn by the window itself, which adds a frame around it.
    auto* w = GTK_WINDOW(gtk_window_new());
    // The header bar takes its height out of the window's own size, so the window has to end up
    // taller than 480 for the content to measure exactly 480.
    gtk_window_set_titlebar(w, gtk_header_bar_new());
    gtk_window_set_child(w, colour(0, 0, 1, 10, 10));
    gtk_window_set_default_size(w, 500, 400);
    gtk_window_present(w);
    // In made so that TearDown() destroys it, but not in asked, so settle() waits for it to be
    // mapped and not for a size.
    made.push_back(w);
    settle();
    Automation a;
    AutomationGtk::registerWindowOps(a);
    GtkWidget* content = gtk_window_get_child(w);
    // The second size is wider but lower than the first, so that step has to grow the window one
    // way and shrink it the other.
    for (auto [cw, ch] : {std::pair{640, 480}, std::pair{700, 300}}) {
        EXPECT_EQ(run(a, {{"op", "window_size"}, {"w", cw}, {"h", ch}})["ok"], true);
        EXPECT_TRUE(until([&] { return gtk_widget_get_width(content) == cw && gtk_widget_get_height(content) == ch; }))
            << cw << "x" << ch << " gave " << gtk_widget_get_width(content) << "x" << gtk_widget_get_height(content);
    }
}

TEST_F(AutomationWindows, SnapshotWritesTheContentAsPng) {
    TempDir tmp;
    bool called = false, ok = true;
    std::string info;
    // Without a window the callback must run before snapshot() returns, as the checks below follow
    // without turning the loop.
    AutomationCapture::snapshot(nullptr, {}, false, tmp / "none.png", [&](bool k, std::string i) {
        called = true, ok = k, info = i;
    });
    EXPECT_TRUE(called);
    EXPECT_FALSE(ok);
    EXPECT_EQ(info, "no window");
    EXPECT_FALSE(fs::exists(tmp / "none.png"));

    auto* w = window("Red", 320, 240, colour(1, 0, 0, 10, 10));
    settle();
    Automation a;
    AutomationGtk::registerWindowOps(a);
    auto path = tmp / "shot.png";
    auto reply = run(a, {{"op", "snapshot"}, {"path", path.string()}});
    EXPECT_EQ(reply["ok"], true) << reply.dump();
    EXPECT_EQ(reply["info"], "320x240");
    EXPECT_EQ(reply["path"], path.string());
    Pixels px;
    ASSERT_TRUE(px.load(path));
    EXPECT_EQ(px.width, 320);
    EXPECT_EQ(px.height, 240);
    EXPECT_TRUE(near(px.at(160, 120), {255, 0, 0}));

    // The folder does not exist, so the file cannot be written. The reply still has to come, with
    // a text in info.
    auto bad = run(a, {{"op", "snapshot"}, {"path", (tmp / "no" / "such" / "x.png").string()}});
    EXPECT_EQ(bad["ok"], false);
    EXPECT_FALSE(bad["info"].get<std::string>().empty());

    // Without a path the operation picks the file itself and names it in the reply. That file is
    // not in tmp, so the test removes it by hand.
    auto fallback = run(a, {{"op", "snapshot"}});
    EXPECT_EQ(fallback["ok"], true);
    fs::path def = fallback["path"].get<std::string>();
    EXPECT_EQ(def.filename(), "ambrelle-window.png");
    EXPECT_NE(def.parent_path(), fs::path("/tmp"));
    fs::remove(def);
    (void)w;
}

TEST_F(AutomationWindows, StudioPageIsDrawnIntoTheNativePicture) {
    auto* overlay = gtk_overlay_new();
    gtk_overlay_set_child(GTK_OVERLAY(overlay), colour(0, 0, 1, 10, 10));
    WebKitWebView* page = WEBKIT_WEB_VIEW(webkit_web_view_new());
    // In the 400 by 300 window the page covers the bottom right corner from (200, 200) on, so
    // (300, 250) is its middle and (50, 50) lies on the blue area.
    gtk_widget_set_size_request(GTK_WIDGET(page), 200, 100);
    gtk_widget_set_halign(GTK_WIDGET(page), GTK_ALIGN_END);
    gtk_widget_set_valign(GTK_WIDGET(page), GTK_ALIGN_END);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), GTK_WIDGET(page));
    bool loaded = false;
    g_signal_connect(page, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, bool* done) {
                         if (e == WEBKIT_LOAD_FINISHED) *done = true;
                     }),
                     &loaded);
    webkit_web_view_load_html(page, "<html><body style='margin:0;background:#00ff00'></body></html>", nullptr);
    auto* w = window("Studio", 400, 300, overlay);
    settle();
    ASSERT_TRUE(until([&] { return loaded; }, 30));
    // A finished load does not mean that the page has been painted, so the web process gets a
    // moment more.
    spin(0.5);

    TempDir tmp;
    // Takes one picture and waits for it. The result passed to the callback is ignored, since
    // loading the written file proves more.
    auto shoot = [&](AutomationCapture::Scene scene, const char* name) {
        Pixels px;
        bool done = false;
        AutomationCapture::snapshot(w, scene, false, tmp / name, [&](bool, std::string) { done = true; });
        until([&] { return done; }, 30);
        EXPECT_TRUE(px.load(tmp / name)) << name;
        return px;
    };
    AutomationCapture::Scene studio{GTK_WIDGET(page), true, false};
    auto shown = shoot(studio, "studio.png");
    ASSERT_EQ(shown.width, 400);
    EXPECT_TRUE(near(shown.at(50, 50), {0, 0, 255}));     // native content
    EXPECT_TRUE(near(shown.at(300, 250), {0, 255, 0}));   // the page, bottom right
    // A panel of native views over the window: no page snapshot, native rendering only.
    auto panel = shoot({GTK_WIDGET(page), true, true}, "panel.png");
    EXPECT_TRUE(near(panel.at(50, 50), {0, 0, 255}));
}

TEST_F(AutomationWindows, FilmFrameCoversTheUnionOfWindows) {
    TempDir tmp;
    AutomationCapture::filmFrame(tmp.path());
    EXPECT_TRUE(fs::is_empty(tmp.path()));  // no windows, no frame
    window("Tiny", 40, 40, colour(1, 1, 1, 40, 40));
    settle();
    AutomationCapture::filmFrame(tmp.path());
    EXPECT_TRUE(fs::is_empty(tmp.path()));  // 40 by 40 is too small

    window("Wide", 300, 200, colour(1, 0, 0, 10, 10));
    settle();
    Automation a;
    AutomationGtk::registerWindowOps(a);
    auto film = run(a, {{"op", "film"}, {"dir", (tmp / "film").string()}, {"every", 0.01}});
    EXPECT_EQ(film["ok"], true);
    EXPECT_EQ(film["dir"], (tmp / "film").string());
    // fs::is_empty throws for a folder that is missing, so exists() has to be asked first while
    // the film is starting.
    ASSERT_TRUE(until([&] { return fs::exists(tmp / "film") && !fs::is_empty(tmp / "film"); }));
    EXPECT_EQ(run(a, {{"op", "film_stop"}})["ok"], true);
    EXPECT_FALSE(a.film.active());
    // Stopping when no film is running is answered with ok as well.
    EXPECT_EQ(run(a, {{"op", "film_stop"}})["ok"], true);

    fs::path frame = fs::directory_iterator(tmp / "film")->path();
    // A name is digits, a dash and the process id: in process 4321, 17-4321.png would match.
    EXPECT_TRUE(std::regex_match(frame.filename().string(),
                                 std::regex("[0-9]+-" + std::to_string(::getpid()) + "\\.png")));
    Pixels px;
    ASSERT_TRUE(px.load(frame));
    // Without a window manager both windows lie at the origin: the union is the larger one.
    EXPECT_EQ(px.width, 300);
    EXPECT_EQ(px.height, 200);
    // This point lies outside the 40 by 40 window, so the red must come from the wide one.
    EXPECT_TRUE(near(px.at(150, 150), {255, 0, 0}));
}

TEST_F(AutomationWindows, MenuWalksTheMenuBar) {
    // With no id and the non-unique flag, registering claims no bus name and cannot clash with a
    // running application.
    GtkApplication* app = gtk_application_new(nullptr, G_APPLICATION_NON_UNIQUE);
    // GTK takes a menu bar only on a registered application, so this has to come before
    // gtk_application_set_menubar.
    ASSERT_TRUE(g_application_register(G_APPLICATION(app), nullptr, nullptr));
    g_application_set_default(G_APPLICATION(app));
    int opened = 0;
    GSimpleAction* open = g_simple_action_new("open", nullptr);
    g_signal_connect(open, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, int* n) { ++*n; }), &opened);
    g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(open));
    GSimpleAction* off = g_simple_action_new("off", nullptr);
    g_simple_action_set_enabled(off, false);
    g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(off));
    const char* accels[] = {"<Control><Shift>o", nullptr};
    gtk_application_set_accels_for_action(app, "app.open", accels);
    GMenu* bar = g_menu_new();
    GMenu* file = g_menu_new();
    GMenu* section = g_menu_new();
    // The underscore marks the mnemonic and is no part of the title, so the paths below say "File"
    // and "Open…".
    g_menu_append(section, "_Open…", "app.open");
    g_menu_append(section, "Off", "app.off");
    // A section without a label groups items but is no step of its own in a path.
    g_menu_append_section(file, nullptr, G_MENU_MODEL(section));
    g_menu_append_submenu(bar, "_File", G_MENU_MODEL(file));
    gtk_application_set_menubar(app, G_MENU_MODEL(bar));

    Automation a;
    AutomationGtk::registerWindowOps(a);
    // Without perform the command describes the item and leaves its action alone, so opened stays
    // 0.
    auto seen = run(a, {{"op", "menu"}, {"path", {"File", "Open…"}}});
    EXPECT_EQ(seen, json({{"title", "Open…"}, {"keys", "ctrl+shift+o"}, {"enabled", true}, {"performed", false}}));
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(run(a, {{"op", "menu"}, {"path", {"File", "Open…"}}, {"perform", true}})["performed"], true);
    EXPECT_EQ(opened, 1);
    // A disabled item is found and described, but asking to perform it does not activate it.
    auto disabled = run(a, {{"op", "menu"}, {"path", {"File", "Off"}}, {"perform", true}});
    EXPECT_EQ(disabled["enabled"], false);
    EXPECT_EQ(disabled["performed"], false);
    EXPECT_EQ(run(a, {{"op", "menu"}, {"path", {"File", "Nope"}}}), json({{"error", R"(no item ["File", "Nope"])"}}));

    // g_application_set_default takes no reference, so the default has to be cleared before app is
    // released or it would point at a freed object.
    g_application_set_default(nullptr);
    g_object_unref(open);
    g_object_unref(off);
    g_object_unref(section);
    g_object_unref(file);
    g_object_unref(bar);
    g_object_unref(app);
}

TEST_F(AutomationWindows, RenderWatchFailuresAreAnsweredAsFailures) {
    TempDir tmp;
    Automation a;
    AutomationGtk::registerAutomationOps(a);
    auto lost = run(a, {{"op", "dock_png"}, {"path", (tmp / "no" / "such" / "dock.png").string()}});
    EXPECT_EQ(lost["ok"], false) << lost.dump();
    EXPECT_FALSE(lost.value("error", "").empty());
    auto dock = run(a, {{"op", "dock_png"}});
    EXPECT_EQ(dock["ok"], true) << dock.dump();
    fs::path written = dock["path"].get<std::string>();
    EXPECT_TRUE(fs::exists(written));
    EXPECT_NE(written.parent_path(), fs::path("/tmp"));
    fs::remove(written);

    // Without a page to run in, the probe answers and is taken back.
    auto probe = run(a, {{"op", "drag_probe"}}, 20);
    // A reply that never came would be a null json, for which contains() is false, so this fails
    // on a timeout too.
    EXPECT_TRUE(probe.contains("error")) << probe.dump();
    EXPECT_FALSE(OutputActions::shared().probe);
}
