// GTK 4 cannot inject input events into its own windows, so the input operations act on the
// widgets themselves: a click picks the widget under the point (gtk_widget_pick) and activates
// it, or clicks the page element there; a key inserts its text into the focused editable, and a
// command key runs the editing action or the application shortcut it stands for.
#include "automation/gtk/AutomationGtk.hpp"

#include <webkit/webkit.h>

#include <filesystem>
#include <memory>

#include "app/AppModel.hpp"
#include "main/App.hpp"
#include "automation/AutomationOps.hpp"
#include "automation/AutomationText.hpp"
#include "automation/gtk/AutomationCapture.hpp"
#include "automation/gtk/AutomationWindows.hpp"
#include "platform/AtomicFile.hpp"
#include "platform/MainLoop.hpp"
#include "setup/ModelsManagerOps.hpp"
#include "setup/ModelStoreOps.hpp"
#include "studio/OutputActions.hpp"
#include "studio/gtk/DockPlateView.hpp"
#include "studio/gtk/RenderWatchOps.hpp"
#include "studio/gtk/StudioWebView.hpp"
#include "ui/settings/SettingsOpener.hpp"
#include "updates/ChannelOps.hpp"
// Xlib after every gtkmm header: its macros clash with glibmm.
#ifdef GDK_WINDOWING_X11
#include <X11/Xlib.h>
#include <gdk/x11/gdkx.h>
#endif

namespace ambrelle::AutomationGtk {

using nlohmann::json;
namespace fs = std::filesystem;
namespace W = AutomationWindows;

namespace {

// Null when there is no default application or it is not a GTK one; the callers here test for
// that.
GtkApplication* app() {
    GApplication* a = g_application_get_default();
    return a && GTK_IS_APPLICATION(a) ? GTK_APPLICATION(a) : nullptr;
}

// --- Keys ---

WebKitWebView* webViewAround(GtkWidget* w) {
    // The search starts at w itself, so a focused web view finds itself, and a null widget gives
    // null.
    for (; w; w = gtk_widget_get_parent(w))
        if (WEBKIT_IS_WEB_VIEW(w)) return WEBKIT_WEB_VIEW(w);
    return nullptr;
}

// A command key: the editing action it stands for, else the application's shortcut.
void commandKey(GtkWindow* window, GtkWidget* focus, const std::string& key) {
    // Three receivers are tried in turn: the page around the focus, a focused editable, then the
    // application's accelerators. The first two take only the five editing keys, so "c" copies in
    // a page or field, while "q" goes on to whatever action is bound to <Control>q.
    WebKitWebView* page = webViewAround(focus);
    const char* editAction = nullptr;
    const char* pageCommand = nullptr;
    if (key == "a") editAction = "selection.select-all", pageCommand = WEBKIT_EDITING_COMMAND_SELECT_ALL;
    else if (key == "c") editAction = "clipboard.copy", pageCommand = WEBKIT_EDITING_COMMAND_COPY;
    else if (key == "v") editAction = "clipboard.paste", pageCommand = WEBKIT_EDITING_COMMAND_PASTE;
    else if (key == "x") editAction = "clipboard.cut", pageCommand = WEBKIT_EDITING_COMMAND_CUT;
    else if (key == "z") editAction = "text.undo", pageCommand = WEBKIT_EDITING_COMMAND_UNDO;
    if (focus && page && pageCommand) {
        webkit_web_view_execute_editing_command(page, pageCommand);
        return;
    }
    if (focus && GTK_IS_EDITABLE(focus) && editAction) {
        // An end of -1 means up to the end of the text.
        if (key == "a") gtk_editable_select_region(GTK_EDITABLE(focus), 0, -1);
        else gtk_widget_activate_action(focus, editAction, nullptr);
        return;
    }
    GtkApplication* a = app();
    if (!a || key.empty()) return;
    std::string accel = "<Control>" + key;
    gchar** actions = gtk_application_get_actions_for_accel(a, accel.c_str());
    // Several actions may share an accelerator; the first one listed is taken.
    if (actions && actions[0]) {
        GVariant* target = nullptr;
        gchar* name = nullptr;
        if (g_action_parse_detailed_name(actions[0], &name, &target, nullptr)) {
            std::string full = name;
            auto dot = full.find('.');
            std::string prefix = dot == std::string::npos ? "" : full.substr(0, dot);
            std::string bare = dot == std::string::npos ? full : full.substr(dot + 1);
            // The application's group knows its actions without the prefix, so "app.quit" is
            // activated there as "quit". Any other action is looked up from the window by its full
            // name, prefix included.
            if (prefix == "app") g_action_group_activate_action(G_ACTION_GROUP(a), bare.c_str(), target);
            else gtk_widget_activate_action_variant(GTK_WIDGET(window), full.c_str(), target);
            g_free(name);
            // An action without a parameter has no target, and target is then null.
            if (target) g_variant_unref(target);
        }
    }
    g_strfreev(actions);
}

void typeText(GtkWidget* focus, const std::string& chars) {
    if (!focus || chars.empty()) return;
    // The page is looked for first, as a web view is not a GTK editable and would be turned away
    // by the test below.
    if (WebKitWebView* page = webViewAround(focus)) {
        webkit_web_view_execute_editing_command_with_argument(page, "InsertText", chars.c_str());
        return;
    }
    if (!GTK_IS_EDITABLE(focus)) return;
    GtkEditable* e = GTK_EDITABLE(focus);
    int start = 0, end = 0;
    // Typing replaces a selection, as at a keyboard. The deletion must come before the position is
    // read, because it can move the cursor.
    if (gtk_editable_get_selection_bounds(e, &start, &end)) gtk_editable_delete_selection(e);
    int pos = gtk_editable_get_position(e);
    // The insertion moves pos past the new text; setting it as the position afterwards lets the
    // next key carry on from there.
    gtk_editable_insert_text(e, chars.c_str(), -1, &pos);
    gtk_editable_set_position(e, pos);
}

std::string fieldText(GtkWindow* window) {
    // Tells only the length of the focused text, never the text itself. The count is in
    // characters, not bytes, so "é" counts as 1.
    GtkWidget* focus = window ? gtk_window_get_focus(window) : nullptr;
    if (!focus || !GTK_IS_EDITABLE(focus)) return "no field focused";
    const char* t = gtk_editable_get_text(GTK_EDITABLE(focus));
    return std::to_string(t ? g_utf8_strlen(t, -1) : 0) + " chars";
}

// --- Clicks ---

void clickPage(WebKitWebView* page, double x, double y) {
    // Dispatched mousedown and mouseup events do not produce a click by themselves, so el.click()
    // follows them. The focus is set in between, and only on elements that have a focus method.
    // Where no element lies under the point the script ends without doing anything.
    std::string js =
        "const el = document.elementFromPoint(" + std::to_string(x) + ", " + std::to_string(y) +
        ");\nif (!el) return;\nfor (const type of ['mousedown', 'mouseup']) el.dispatchEvent(new MouseEvent(type, "
        "{bubbles: true, cancelable: true, clientX: " + std::to_string(x) + ", clientY: " + std::to_string(y) +
        ", button: 0}));\nif (el.focus) el.focus();\nel.click();";
    // No callback is given, so neither the script's end nor its failure is reported, and the click
    // operation replies without waiting for it.
    webkit_web_view_call_async_javascript_function(page, js.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                                   nullptr, nullptr);
}

void clickAt(GtkWindow* window, double wx, double wy) {
    // The picked widget is the innermost one, often a label or an image inside a button. The loop
    // climbs from it to the first ancestor that can take a click, and does nothing when there is
    // none.
    GtkWidget* hit = gtk_widget_pick(GTK_WIDGET(window), wx, wy, GTK_PICK_DEFAULT);
    for (GtkWidget* w = hit; w; w = gtk_widget_get_parent(w)) {
        if (WEBKIT_IS_WEB_VIEW(w)) {
            double px = 0, py = 0;
            // The page counts from the web view's own corner, so the window's point is translated
            // first.
            gtk_widget_translate_coordinates(GTK_WIDGET(window), w, wx, wy, &px, &py);
            // Gives the page the focus, so that a later key_event types into it.
            gtk_widget_grab_focus(w);
            clickPage(WEBKIT_WEB_VIEW(w), px, py);
            return;
        }
        // The climb ends at an insensitive widget, so that the click does not fall through to an
        // ancestor behind it.
        if (!gtk_widget_is_sensitive(w)) return;
        if (GTK_IS_BUTTON(w)) {
            g_signal_emit_by_name(w, "clicked");
            return;
        }
        // In GTK 4 a check button is not a kind of GtkButton, so it needs its own case; it is
        // toggled by setting the opposite state.
        if (GTK_IS_CHECK_BUTTON(w)) {
            gtk_check_button_set_active(GTK_CHECK_BUTTON(w), !gtk_check_button_get_active(GTK_CHECK_BUTTON(w)));
            return;
        }
        if (GTK_IS_SWITCH(w)) {
            gtk_switch_set_active(GTK_SWITCH(w), !gtk_switch_get_active(GTK_SWITCH(w)));
            return;
        }
        if (GTK_IS_EDITABLE(w) || gtk_widget_get_focusable(w)) {
            gtk_widget_grab_focus(w);
            return;
        }
    }
}

// --- Menus ---

std::string withoutMnemonic(const char* label) {
    std::string out;
    for (const char* p = label; p && *p; ++p) {
        // Drops the underscore that marks a mnemonic and keeps what follows it: "_File" becomes
        // "File" and "Save__As" becomes "Save_As". An underscore at the very end stays.
        if (*p == '_' && p[1]) ++p;
        out += *p;
    }
    return out;
}

// Names an item by the model that holds it and its position there. For an item inside a section,
// menu is the section and not the menu around it, so the two fields must always be used together.
struct MenuItem {
    GMenuModel* menu = nullptr;
    int index = -1;
};

// The items of a menu with its sections flattened, in order.
std::vector<MenuItem> itemsOf(GMenuModel* menu) {
    std::vector<MenuItem> out;
    int n = g_menu_model_get_n_items(menu);
    for (int i = 0; i < n; ++i) {
        // A section is replaced by its own items, to any depth: A, a section of B and C, then D
        // gives A, B, C, D. Submenus are not opened here; they stay single items for menuOp to
        // descend into.
        if (GMenuModel* section = g_menu_model_get_item_link(menu, i, G_MENU_LINK_SECTION)) {
            auto inner = itemsOf(section);
            out.insert(out.end(), inner.begin(), inner.end());
            g_object_unref(section);
        } else {
            out.push_back({menu, i});
        }
    }
    return out;
}

std::string attr(const MenuItem& it, const char* name) {
    gchar* v = nullptr;
    // An attribute that is missing or not a string reads as empty.
    if (!g_menu_model_get_item_attribute(it.menu, it.index, name, "s", &v)) return "";
    std::string s = v;
    g_free(v);
    return s;
}

// Turns an accelerator into the reply's notation: "<Control><Shift>S" becomes "ctrl+shift+s",
// "<Control>Return" becomes "ctrl+enter" and "<Control>F5" becomes "ctrl+f5". An empty or
// unreadable one gives an empty text.
std::string shortcut(const std::string& accel) {
    guint key = 0;
    GdkModifierType mods{};
    if (accel.empty() || !gtk_accelerator_parse(accel.c_str(), &key, &mods)) return "";
    std::string k;
    // Must come first: the return keys have no printable character and would otherwise be given by
    // their key names, not as "enter".
    if (key == GDK_KEY_Return || key == GDK_KEY_KP_Enter) {
        k = "\r";
    } else if (gunichar u = gdk_keyval_to_unicode(gdk_keyval_to_lower(key)); u > 0x20 && u != 0x7f) {
        // g_unichar_to_utf8 writes at most 6 bytes and no terminator; the zeroed buffer supplies
        // it.
        char buf[8] = {};
        g_unichar_to_utf8(u, buf);
        k = buf;
    } else if (const char* name = gdk_keyval_name(key)) {
        gchar* low = g_ascii_strdown(name, -1);
        k = low;
        g_free(low);
    }
    return AutomationText::keys(mods & GDK_CONTROL_MASK, mods & GDK_ALT_MASK, mods & GDK_SHIFT_MASK,
                                mods & (GDK_SUPER_MASK | GDK_META_MASK), k);
}

void menuOp(const json& c, Automation::Reply r) {
    // Follows the labels down from the menu bar, one level for each element. For ["File", "Quit"]
    // the first round finds File and opens its submenu, and the second finds Quit, which is the
    // last element and so the result. An empty path, an unknown label or an item without a submenu
    // on the way ends in "no item".
    auto path = Automation::argStrings(c, "path").value_or(std::vector<std::string>{});
    bool perform = Automation::argBool(c, "perform").value_or(false);
    GtkApplication* a = app();
    GMenuModel* level = a ? gtk_application_get_menubar(a) : nullptr;
    std::optional<MenuItem> found;
    for (size_t depth = 0; level && depth < path.size(); ++depth) {
        std::optional<MenuItem> match;
        for (const auto& it : itemsOf(level))
            if (withoutMnemonic(attr(it, G_MENU_ATTRIBUTE_LABEL).c_str()) == path[depth]) {
                match = it;
                break;
            }
        if (!match) break;
        if (depth + 1 == path.size()) {
            found = match;
            break;
        }
        level = g_menu_model_get_item_link(match->menu, match->index, G_MENU_LINK_SUBMENU);
        if (level) g_object_unref(level);  // the parent menu keeps it
    }
    if (!found) {
        r({{"error", "no item " + AutomationText::list(path)}});
        return;
    }
    if (auto* shell = AmbrelleApp::current()) shell->refreshMenus();
    std::string action = attr(*found, G_MENU_ATTRIBUTE_ACTION);
    GVariant* target = g_menu_model_get_item_attribute_value(found->menu, found->index, G_MENU_ATTRIBUTE_TARGET,
                                                             nullptr);
    std::string accel = attr(*found, "accel");
    // An item without an "accel" attribute may still have a shortcut registered with the
    // application. That is looked up by the detailed name, which includes the target, as in
    // "app.theme::dark".
    if (accel.empty() && !action.empty() && a) {
        gchar* detailed = g_action_print_detailed_name(action.c_str(), target);
        gchar** accels = gtk_application_get_accels_for_action(a, detailed);
        if (accels && accels[0]) accel = accels[0];
        g_strfreev(accels);
        g_free(detailed);
    }
    // The action lives in the application ("app.") or in the main window ("win.").
    GActionGroup* group = nullptr;
    std::string bare;
    // An action without a prefix, or with one other than these two, gets no group and is therefore
    // reported as not enabled.
    if (auto dot = action.find('.'); dot != std::string::npos) {
        std::string prefix = action.substr(0, dot);
        bare = action.substr(dot + 1);
        if (prefix == "app" && a) group = G_ACTION_GROUP(a);
        else if (prefix == "win") {
            GtkWindow* w = W::chosen();
            // Only an application window is an action group itself; a plain window has no "win."
            // actions to offer.
            if (w && GTK_IS_APPLICATION_WINDOW(w)) group = G_ACTION_GROUP(w);
        }
    }
    bool enabled = group && g_action_group_has_action(group, bare.c_str()) &&
                   g_action_group_get_action_enabled(group, bare.c_str());
    bool performed = false;
    // A disabled item is never activated, even when asked for; "performed" tells the rig which of
    // the two happened.
    if (perform && enabled) {
        g_action_group_activate_action(group, bare.c_str(), target);
        performed = true;
    }
    if (target) g_variant_unref(target);
    r({{"title", withoutMnemonic(attr(*found, G_MENU_ATTRIBUTE_LABEL).c_str())},
       {"keys", shortcut(accel)},
       {"enabled", enabled},
       {"performed", performed}});
}

// --- The page ---

// Runs `body` as the body of an async function in the studio page; `done` gets the value as
// JSON, or the error's text.
using Ran = std::function<void(bool ok, json value, std::string error)>;

void runInPage(const std::string& body, Ran done) {
    // Without a studio page done is called before this returns; otherwise it is called later, from
    // the main loop, when the script has ended. Callers must cope with both.
    GtkWidget* view = studioWebView();
    if (!view) {
        done(false, nullptr, "no web view");
        return;
    }
    // Carried on the heap through the C callback, which takes ownership of it and frees it after
    // the call.
    auto* slot = new Ran(std::move(done));
    webkit_web_view_call_async_javascript_function(
        WEBKIT_WEB_VIEW(view), body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Ran> done(static_cast<Ran*>(data));
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result,
                                                                                     &error);
            // A null value means that the script threw or could not be run; the error, when there
            // is one, holds the message.
            if (!value) {
                (*done)(false, nullptr, error ? error->message : "the script did not run");
                if (error) g_error_free(error);
                return;
            }
            json out = nullptr;
            if (!jsc_value_is_undefined(value) && !jsc_value_is_null(value)) {
                gchar* text = jsc_value_to_json(value, 0);
                if (text) {
                    // Parsed with exceptions off, since none may pass through the C code that made
                    // this call; text that cannot be parsed gives null. A script that returns
                    // undefined or null also leaves out as null.
                    out = json::parse(text, nullptr, false);
                    if (out.is_discarded()) out = nullptr;
                    g_free(text);
                } else {
                    // No JSON form (a function, a symbol): its text.
                    gchar* s = jsc_value_to_string(value);
                    out = s ? s : "";
                    g_free(s);
                }
            }
            g_object_unref(value);
            (*done)(true, std::move(out), "");
        },
        slot);
}

void evalOp(const json& c, Automation::Reply r) {
    // The script is a function body and needs its own return: "return document.title" gives the
    // title, while "document.title" alone gives null.
    runInPage(Automation::argString(c, "js").value_or("return null"), [r](bool ok, json value, std::string error) {
        if (ok) r({{"ok", true}, {"result", std::move(value)}});
        else r(Automation::failure(error));
    });
}

}  // namespace

// Read from the model for each picture, so the scene matches the moment of the command.
AutomationCapture::Scene sceneNow() {
    auto& m = AppModel::shared();
    AutomationCapture::Scene s;
    s.studioView = studioWebView();
    s.studioSection = m.section.get() == Section::studio;
    s.panelShown = m.modal.get().has_value();
    return s;
}

void setContentSize(GtkWindow* w, int width, int height) {
    // The content is what is asked for; the title bar and the window's own frame come on top.
    // The default size counts the window's border box, which is wider than its content
    // width by the frame (drawn by the window itself when it decorates on the client side).
    int extraW = 0, extraH = 0;
    graphene_rect_t box;
    if (GtkWidget* content = gtk_window_get_child(w);
        content && gtk_widget_get_width(content) > 0 && gtk_widget_compute_bounds(GTK_WIDGET(w), GTK_WIDGET(w), &box)) {
        extraW = static_cast<int>(box.size.width) - gtk_widget_get_width(content);
        extraH = static_cast<int>(box.size.height) - gtk_widget_get_height(content);
    }
    gtk_window_set_default_size(w, width + std::max(0, extraW), height + std::max(0, extraH));
}

namespace {

// --- Window placement ---

void moveToTopLeft(GtkWindow* w) {
#ifdef GDK_WINDOWING_X11
    GdkSurface* s = gtk_native_get_surface(GTK_NATIVE(w));
    // A build with X11 support can still be running on another display, so the surface is tested
    // and not just the build.
    if (s && GDK_IS_X11_SURFACE(s)) {
        Display* dpy = gdk_x11_display_get_xdisplay(gdk_surface_get_display(s));
        XMoveWindow(dpy, gdk_x11_surface_get_xid(s), 0, 0);
        // Xlib buffers its requests; the flush sends the move now.
        XFlush(dpy);
    }
#else
    (void)w;  // other backends do not let a window place itself
#endif
}

// The render watch's operations, with two of them made safe: a Dock picture goes to a private
// folder unless the rig names a path and answers ok false when nothing was written, and a
// drag probe whose script fails answers with the error and is taken back.
void registerRenderAdapters(Automation& a) {
    RenderWatchOps::registerAll(a, nullptr);

    a.registerOp("dock_png", [](const json& c, Automation::Reply r) {
        fs::path target = Automation::argString(c, "path").value_or((AutomationPaths::privateFolder() / "dock.png").string());
        // The picture is drawn into the private folder first and only copied to the target once it
        // has been read back and is not empty, so a failed drawing leaves an existing target file
        // untouched.
        fs::path scratch = AutomationPaths::privateFolder() / ("dock-" + std::to_string(g_get_real_time()) + ".png");
        std::error_code ec;
        fs::remove(scratch, ec);
        bool content = DockPlateView::writePng(scratch);
        std::string bytes, error;
        // The steps stop at the first failure. Only the last one can fill error, so an empty error
        // below means that there was no picture to copy.
        bool wrote = platform::readFile(scratch, bytes) && !bytes.empty() &&
                     platform::writeFileAtomically(target, bytes, 0644, &error);
        fs::remove(scratch, ec);
        json out = {{"ok", wrote}, {"path", target.string()}, {"content_view", content}};
        if (!wrote) out["error"] = error.empty() ? "no picture" : error;
        r(out);
    });

    a.registerOp("drag_probe", [](const json& c, Automation::Reply r) {
        RenderWatchOps::dragProbe(c, r, [r](const std::string& script, auto done) {
            // The script is placed after "return", so it must be a single expression.
            runInPage("return " + script + ";", [r, done](bool ok, json value, std::string error) {
                if (!ok) {
                    // The probe is cleared before the answer goes out, so nothing is left waiting
                    // for a drag when the rig sends its next command.
                    OutputActions::shared().probe = nullptr;
                    r({{"error", error}});
                    return;
                }
                // Only text counts as a result; a value of another kind is passed on as absent.
                done(value.is_string() ? std::optional<std::string>(value.get<std::string>()) : std::nullopt);
            });
        });
    });
}

}  // namespace

GtkWidget* studioWebView() {
    // The model knows its page by a general type. When that page is not the GTK one the result is
    // null, and runInPage answers "no web view".
    auto* page = dynamic_cast<GtkStudioPage*>(&AppModel::shared().webView());
    return page ? GTK_WIDGET(page->view()) : nullptr;
}

void registerWindowOps(Automation& a) {
    a.registerOp("key_event", [](const json& c, Automation::Reply r) {
        GtkWindow* w = W::chosen();
        if (!w) {
            r(Automation::failure("no window"));
            return;
        }
        // With "focus" the first text field is focused before the focus is read below, so the
        // characters go there; otherwise they go to whatever already has the focus.
        if (Automation::argBool(c, "focus").value_or(false)) {
            if (GtkWidget* f = W::firstTextField(gtk_window_get_child(w))) gtk_widget_grab_focus(f);
        }
        std::string chars = Automation::argString(c, "chars").value_or("");
        GtkWidget* focus = gtk_window_get_focus(w);
        if (Automation::argBool(c, "command").value_or(false)) commandKey(w, focus, chars);
        else typeText(focus, chars);
        // The extra reference keeps the window valid for the 0.3 s until the reply, even if the
        // key closes it. The wait lets the key take effect before the field is measured.
        g_object_ref(w);
        platform::MainLoop::shared().after(0.3, [w, r] {
            r({{"ok", true}, {"field", fieldText(w)}});
            g_object_unref(w);
        });
    });

    a.registerOp("click", [](const json& c, Automation::Reply r) {
        GtkWindow* w = W::chosen();
        if (!w) {
            r(Automation::failure("no window"));
            return;
        }
        // The command counts from the content's corner and clickAt from the window's, so the point
        // is translated. The reply gives the window's coordinates, which can differ from those
        // sent; a missing coordinate is 0.
        double x = Automation::argNumber(c, "x").value_or(0), y = Automation::argNumber(c, "y").value_or(0);
        double wx = x, wy = y;
        if (GtkWidget* content = gtk_window_get_child(w))
            gtk_widget_translate_coordinates(content, GTK_WIDGET(w), x, y, &wx, &wy);
        clickAt(w, wx, wy);
        r({{"ok", true}, {"x", wx}, {"y", wy}});
    });

    // Goes through the visible windows and gathers the button titles of all of them into one list.
    // The target is null when the command names no title.
    auto walkAll = [](const std::string* target) {
        std::vector<std::string> titles;
        bool pressed = false;
        for (GtkWindow* w : W::all())
            if (gtk_widget_get_visible(GTK_WIDGET(w))) W::walk(GTK_WIDGET(w), titles, pressed, target);
        return std::make_pair(titles, pressed);
    };
    a.registerOp("press", [walkAll](const json& c, Automation::Reply r) {
        auto title = Automation::argString(c, "title");
        // The pointer refers to title, which outlives the walk.
        auto [titles, pressed] = walkAll(title ? &*title : nullptr);
        r({{"ok", pressed}, {"pressed", pressed}, {"buttons", titles}});
    });
    a.registerOp("buttons", [walkAll](const json& c, Automation::Reply r) {
        auto title = Automation::argString(c, "title");
        auto [titles, pressed] = walkAll(title ? &*title : nullptr);
        // The same walk as for press, title included, but here ok does not depend on whether a
        // button was pressed.
        r({{"ok", true}, {"pressed", pressed}, {"buttons", titles}});
    });

    a.registerOp("scroll_top", [](const json&, Automation::Reply r) {
        if (GtkWindow* w = W::chosen()) {
            gtk_window_set_focus(w, nullptr);
            W::scrollAll(gtk_window_get_child(w));
        }
        r(Automation::ok());
    });

    a.registerOp("fullscreen", [](const json&, Automation::Reply r) {
        GtkWindow* w = W::chosen();
        if (!w) {
            r(Automation::failure("no window"));
            return;
        }
        // This is a toggle, so the outcome depends on the present state. The window manager
        // carries out the change, and the reply does not wait for it.
        if (gtk_window_is_fullscreen(w)) gtk_window_unfullscreen(w);
        else gtk_window_fullscreen(w);
        r(Automation::ok());
    });

    a.registerOp("window_size", [](const json& c, Automation::Reply r) {
        GtkWindow* w = W::chosen();
        if (!w) {
            r(Automation::failure("no window"));
            return;
        }
        double cw = Automation::argNumber(c, "w").value_or(1600), ch = Automation::argNumber(c, "h").value_or(900);
        // Fractions are cut off: a width of 1200.9 asks for 1200.
        setContentSize(w, static_cast<int>(cw), static_cast<int>(ch));
        moveToTopLeft(w);
        r(Automation::ok());
    });

    a.registerOp("menu", menuOp);
    a.registerOp("eval", evalOp);

    a.registerOp("snapshot", [](const json& c, Automation::Reply r) {
        fs::path path = Automation::argString(c, "path")
                            .value_or((AutomationPaths::privateFolder() / "ambrelle-window.png").string());
        bool nativeOver = Automation::argBool(c, "native_over").value_or(false);
        // The reply is sent when the picture is finished or has failed, which may be well after
        // this handler has returned; r and path are copied for that reason.
        AutomationCapture::snapshot(W::chosen(), sceneNow(), nativeOver, path,
                                    [r, path](bool ok, const std::string& info) {
                                        r({{"ok", ok}, {"path", path.string()}, {"info", info}});
                                    });
    });

    a.registerOp("film", [&a](const json& c, Automation::Reply r) {
        // Ends a running film before the new one is set up, so there is one film at a time and a
        // second command replaces the first.
        a.film.reset();
        fs::path dir = Automation::argString(c, "dir")
                           .value_or((AutomationPaths::privateFolder() / "ambrelle-film").string());
        std::error_code ec;
        fs::create_directories(dir, ec);
        double every = AutomationPaths::filmInterval(Automation::argNumber(c, "every"));
        auto& loop = platform::MainLoop::shared();
        // The timer is kept in a, as a film must outlast this handler; film_stop ends it by
        // resetting the same member. The folder is copied into the callback for the same reason.
        a.film = platform::Timer(loop, loop.every(every, [dir] { AutomationCapture::filmFrame(dir); }));
        r({{"ok", true}, {"dir", dir.string()}});
    });

    a.registerOp("film_stop", [&a](const json&, Automation::Reply r) {
        a.film.reset();
        r(Automation::ok());
    });
}

void registerAutomationOps(Automation& a) {
    // The host gives the toolkit-free model operations their view of the windows. Its functions
    // look the windows up on each call, so the replies follow windows that open and close later.
    auto host = std::make_shared<AutomationHost>();
    host->mainWindowNumber = [] {
        GtkWindow* w = W::chosen();
        // The same -1 that the state reply uses when no host function is set.
        return w ? W::number(w) : -1;
    };
    host->windowTexts = [] {
        std::vector<std::string> out;
        for (GtkWindow* w : W::all()) out.push_back(AutomationText::window(W::number(w), W::title(w)));
        return out;
    };
    host->terminate = [] {
        // The user's Quit, so the application's own clean-up runs.
        GtkApplication* application = app();
        if (!application) return;
        GActionGroup* g = G_ACTION_GROUP(application);
        // Falls back to ending the application directly when it has no "quit" action or that
        // action is disabled, so the quit operation does not depend on it.
        if (g_action_group_has_action(g, "quit") && g_action_group_get_action_enabled(g, "quit"))
            g_action_group_activate_action(g, "quit", nullptr);
        else
            g_application_quit(G_APPLICATION(application));
    };
    AutomationOps::registerModelOps(a, AppModel::shared(), host);
    registerWindowOps(a);
    ModelsManagerOps::registerAll(a, AppModel::shared());
    ModelStoreOps::registerAll(a, AppModel::shared(), [] { return SettingsOpener::open(); });
    ChannelOps::registerAll(a, AppModel::shared());
    registerRenderAdapters(a);
}

}  // namespace ambrelle::AutomationGtk
