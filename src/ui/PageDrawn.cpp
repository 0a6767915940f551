/*
 * Runs a callback once the studio page has painted, or when a time limit passes, whichever comes
 * first. The path is: page loaded, two animation frames in the page, one tick of the window's
 * frame clock, then Wait::fire. Each pending step holds its own shared pointer to the Wait, and
 * the timeout holds a weak one.
 */
#include "ui/PageDrawn.hpp"

#include <memory>

#include <glibmm/main.h>

#include "app/AppModel.hpp"
#include "studio/gtk/StudioWebView.hpp"

namespace ambrelle {

namespace {

struct Wait {
    std::function<void()> then;
    WebKitWebView* view = nullptr;
    gulong loadHandler = 0;
    bool fired = false;

    void fire() {
        // The timeout and the paint can both get here; only the first runs the callback.
        if (fired) return;
        fired = true;
        // Disconnecting frees the handler's pointer to this Wait, so the caller must hold another
        // one during the call.
        if (loadHandler && view) g_signal_handler_disconnect(view, loadHandler);
        loadHandler = 0;
        if (view) g_object_unref(view);
        view = nullptr;
        auto run = std::move(then);
        if (run) run();
    }
};

using WaitPtr = std::shared_ptr<Wait>;

// Two animation frames inside the page, then one frame of the window: the page's pixels are on screen.
void afterPaint(const WaitPtr& w) {
    if (w->fired || !w->view) return;
    webkit_web_view_call_async_javascript_function(
        w->view, "await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r))); return true;", -1,
        nullptr, nullptr, nullptr, nullptr,
        [](GObject* src, GAsyncResult* res, gpointer data) {
            // Takes over the pointer allocated for this call, so each return path frees it.
            std::unique_ptr<WaitPtr> w(static_cast<WaitPtr*>(data));
            GError* err = nullptr;
            if (JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(src), res, &err))
                g_object_unref(v);
            // A script error is dropped and the wait goes on to the next tick: a broken page must
            // not keep its cover.
            if (err) g_error_free(err);
            if ((*w)->fired || !(*w)->view) return;
            gtk_widget_add_tick_callback(
                GTK_WIDGET((*w)->view),
                [](GtkWidget*, GdkFrameClock*, gpointer data) -> gboolean {
                    (*static_cast<WaitPtr*>(data))->fire();
                    return G_SOURCE_REMOVE;
                },
                new WaitPtr(*w), [](gpointer data) { delete static_cast<WaitPtr*>(data); });
        },
        new WaitPtr(w));
}

bool pageShowsNothingYet(WebKitWebView* view) {
    const char* uri = webkit_web_view_get_uri(view);
    return webkit_web_view_is_loading(view) || !uri || !*uri || std::string(uri) == "about:blank";
}

}  // namespace

void whenStudioPageDrawn(std::function<void()> then, double limit) {
    auto* page = dynamic_cast<GtkStudioPage*>(&AppModel::shared().webView());
    // With no such page or view the callback runs at once, before this function returns.
    if (!page || !page->view()) {
        if (then) then();
        return;
    }
    auto w = std::make_shared<Wait>();
    w->then = std::move(then);
    w->view = page->view();
    // Keeps the view alive until fire releases it.
    g_object_ref(w->view);
    std::weak_ptr<Wait> weak = w;
    Glib::signal_timeout().connect_once(
        [weak] {
            if (auto w = weak.lock()) w->fire();
        },
        static_cast<unsigned>(limit * 1000));
    if (!pageShowsNothingYet(w->view)) {
        afterPaint(w);
        // The timeout holds only a weak reference: the page's answer keeps the wait alive.
        return;
    }
    // The view's handler holds the Wait and the Wait holds the view; fire breaks this cycle, at
    // the latest when the timeout comes.
    w->loadHandler = g_signal_connect_data(
        w->view, "load-changed",
        G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
            if (event == WEBKIT_LOAD_FINISHED) afterPaint(*static_cast<WaitPtr*>(data));
        }),
        new WaitPtr(w), [](gpointer data, GClosure*) { delete static_cast<WaitPtr*>(data); }, GConnectFlags(0));
}

}  // namespace ambrelle
