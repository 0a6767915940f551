/*
 * Wraps one WebKitGTK view as the studio's page and answers the signals WebKit raises for it. The
 * web process reports link presses and page messages as user messages: a link report waits in the
 * page's `links` until the navigation to the same address takes it, while a page message goes
 * straight to StudioBridge. Navigation and new-window choices come from NavPolicy, and this code
 * carries them out. Downloads are handled on the network session rather than the view, so they are
 * connected once for each session. The web context has to be prepared before the first view
 * exists, which the constructor sees to.
 */
#include "studio/gtk/StudioWebView.hpp"

#include <cstring>

#include "app/AppModel.hpp"
#include "app/UpdatesSeam.hpp"
#include "automation/TestRun.hpp"
#include "platform/Bundle.hpp"
#include "platform/Env.hpp"
#include "platform/Log.hpp"
#include "platform/Workspace.hpp"
#include "studio/DownloadName.hpp"
#include "studio/ExtensionFolder.hpp"
#include "studio/NavPolicy.hpp"
#include "studio/StudioBridge.hpp"

namespace ambrelle {

namespace Bundle = platform::Bundle;

namespace {

// An empty path means that no override is set.
std::filesystem::path& downloadsOverride() {
    static std::filesystem::path p;
    return p;
}

int studioPort() { return AppModel::shared().livePort(); }

// Each kind answers the decision exactly once, which lets the caller report it as handled. Only a
// cancelled navigation can be passed on to another application.
void applyDecision(WebKitPolicyDecision* decision, const NavPolicy::Decision& d, const std::string& uri) {
    switch (d.kind) {
    case NavPolicy::Decision::Kind::allow: webkit_policy_decision_use(decision); break;
    case NavPolicy::Decision::Kind::download: webkit_policy_decision_download(decision); break;
    case NavPolicy::Decision::Kind::cancel:
        webkit_policy_decision_ignore(decision);
        if (d.openExternally) platform::Workspace::openUri(uri);
        break;
    }
}

// Takes the link report for this address, if the web process sent one within the last 2 s.
GtkStudioPage::Link takeLink(GtkStudioPage& page, const std::string& uri) {
    // Old reports for every address are swept out first, so presses that led to no navigation do
    // not pile up. Times are monotonic microseconds: a report made at 5,000,000 still counts at
    // 7,000,000 and is dropped at 7,000,001.
    gint64 now = g_get_monotonic_time();
    for (auto it = page.links.begin(); it != page.links.end();) {
        if (now - it->second.at > 2 * G_USEC_PER_SEC) it = page.links.erase(it);
        else ++it;
    }
    auto it = page.links.find(uri);
    // Without a report the defaults of Link apply: not a download, and in the main frame.
    if (it == page.links.end()) return {};
    auto link = it->second;
    // Erasing by iterator removes this one report; others for the same address stay for their own
    // navigations.
    page.links.erase(it);
    return link;
}

bool attachment(WebKitURIResponse* response) {
    // WebKit gives no headers for a response that did not come over HTTP, and such a response is
    // no attachment.
    SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
    if (!headers) return false;
    const char* cd = soup_message_headers_get_one(headers, "Content-Disposition");
    if (!cd) return false;
    while (*cd == ' ') ++cd;
    // Only the first ten characters are compared, in any letter case, so "Attachment;
    // filename=a.png" matches and "inline" does not.
    return g_ascii_strncasecmp(cd, "attachment", 10) == 0;
}

// TRUE tells WebKit that the decision was answered here, so each path returning it must first have
// used, ignored or downloaded it. FALSE leaves the decision to WebKit's default handling.
gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
    auto* page = static_cast<GtkStudioPage*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        WebKitURIRequest* request = webkit_navigation_action_get_request(action);
        const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
        if (!uri || !*uri) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        // A script's click() is no user's: it may not hand addresses to other applications.
        bool linkActivated = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
                             webkit_navigation_action_is_user_gesture(action);
        auto link = takeLink(*page, uri);
        // The link report supplies what the WebKit action is not asked for here: whether the link
        // carried a download mark and whether it sat in the main frame.
        applyDecision(decision, NavPolicy::navigation(uri, studioPort(), link.download, linkActivated, link.mainFrame),
                      uri);
        return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        auto* rd = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        WebKitURIResponse* response = webkit_response_policy_decision_get_response(rd);
        // A type the view cannot show is saved instead of displayed. A PNG without the header is
        // shown, the same PNG sent as an attachment is downloaded, and a ZIP archive is downloaded
        // either way.
        if (attachment(response) || !webkit_response_policy_decision_is_mime_type_supported(rd))
            webkit_policy_decision_download(decision);
        else
            webkit_policy_decision_use(decision);
        return TRUE;
    }
    return FALSE;  // new-window actions end in "create"
}

// Returning null makes WebKit open no new view. An allowed address is loaded into the existing
// view instead, and an outside address leaves the application only on a real user gesture.
GtkWidget* onCreate(WebKitWebView* view, WebKitNavigationAction* action, gpointer) {
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    if (!uri || !*uri) return nullptr;
    auto d = NavPolicy::newWindow(uri, studioPort());
    if (d.kind == NavPolicy::Decision::Kind::allow) webkit_web_view_load_request(view, request);
    else if (d.openExternally && webkit_navigation_action_is_user_gesture(action)) platform::Workspace::openUri(uri);
    return nullptr;
}

void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer) {
    auto& m = AppModel::shared();
    // Only the first and last load stages matter here; redirects and commits change nothing.
    if (event == WEBKIT_LOAD_STARTED) {
        m.studioOwnsCorner.set(false);
    } else if (event == WEBKIT_LOAD_FINISHED) {
        m.readyDone();
        UpdatesSeam::noteStudioLoaded();
        m.syncStudioModelCard();
        // Unless the model lane rests and no first clip is on its way.
        if (!m.models.state.get().is(ModelsManager::State::Kind::hidden) ||
            !m.firstClip.state.get().is(FirstClip::State::Kind::none))
            m.hideStudioFirstRunCard();
    }
}

// The corner flag described a page that is gone with its web process, so it is cleared at once
// instead of waiting for the reload to start.
void onCrashed(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer) {
    AppModel::shared().studioOwnsCorner.set(false);
    webkit_web_view_reload(view);
}

gboolean onUserMessage(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
    auto* page = static_cast<GtkStudioPage*>(data);
    const char* name = webkit_user_message_get_name(message);
    GVariant* params = webkit_user_message_get_parameters(message);
    if (!name || !params) return FALSE;
    // Name and parameter type are both checked before unpacking, because g_variant_get requires
    // the format to match the value. A message that fits neither form is left to WebKit.
    if (std::strcmp(name, "ambrelle.message") == 0 && g_variant_is_of_type(params, G_VARIANT_TYPE("(bss)"))) {
        gboolean main = FALSE;
        const char* uri = nullptr;
        const char* body = nullptr;
        // The "&" formats lend pointers into the message's parameters, so these strings must not
        // be kept past this call or freed.
        g_variant_get(params, "(b&s&s)", &main, &uri, &body);
        StudioBridge::shared().receive(main, uri, body, *page);
        return TRUE;
    }
    if (std::strcmp(name, "ambrelle.link") == 0 && g_variant_is_of_type(params, G_VARIANT_TYPE("(sbb)"))) {
        const char* href = nullptr;
        gboolean download = FALSE, main = FALSE;
        g_variant_get(params, "(&sbb)", &href, &download, &main);
        // The map takes its own copy of the address, and a multimap keeps two quick presses of the
        // same link as two reports.
        page->links.emplace(href, GtkStudioPage::Link{download != FALSE, main != FALSE, g_get_monotonic_time()});
        return TRUE;
    }
    return FALSE;
}

// The page's alert, confirm and prompt as native dialogs; the page waits until one is answered.
gboolean onScriptDialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer) {
    auto type = webkit_script_dialog_get_dialog_type(dialog);
    // FALSE leaves the question about leaving the page to WebKit's own dialog.
    if (type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) return FALSE;
    auto* root = GTK_WINDOW(gtk_widget_get_root(GTK_WIDGET(view)));
    bool twoButtons = type != WEBKIT_SCRIPT_DIALOG_ALERT;
    auto* box = new Gtk::MessageDialog(webkit_script_dialog_get_message(dialog), false, Gtk::MessageType::OTHER,
                                       twoButtons ? Gtk::ButtonsType::NONE : Gtk::ButtonsType::OK, true);
    box->set_name("studio-script-dialog");
    if (twoButtons) {
        box->add_button("OK", Gtk::ResponseType::OK);
        box->add_button("Cancel", Gtk::ResponseType::CANCEL);
    }
    Gtk::Entry* entry = nullptr;
    if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
        entry = Gtk::make_managed<Gtk::Entry>();
        entry->set_name("studio-prompt-field");
        entry->set_size_request(320, 24);
        const char* def = webkit_script_dialog_prompt_get_default_text(dialog);
        entry->set_text(def ? def : "");
        box->get_message_area()->append(*entry);
    }
    if (root) box->set_transient_for(*Glib::wrap(root, false));
    // The answer comes after this handler has returned, so the dialog needs its own reference
    // until then. The response handler closes it, which lets the page go on, and then drops the
    // reference.
    webkit_script_dialog_ref(dialog);
    box->signal_response().connect([box, dialog, type, entry](int response) {
        // Anything but OK counts as a refusal, including closing the box by its window controls. A
        // refused prompt leaves its text unset, whereas OK on an empty field sets an empty text.
        bool ok = response == Gtk::ResponseType::OK;
        if (type == WEBKIT_SCRIPT_DIALOG_CONFIRM) webkit_script_dialog_confirm_set_confirmed(dialog, ok);
        if (type == WEBKIT_SCRIPT_DIALOG_PROMPT && ok && entry)
            webkit_script_dialog_prompt_set_text(dialog, entry->get_text().c_str());
        webkit_script_dialog_close(dialog);
        webkit_script_dialog_unref(dialog);
        box->hide();
        // The box is still emitting its response signal here, so it is deleted from the idle loop
        // after the emission has ended.
        Glib::signal_idle().connect_once([box] { delete box; });
    });
    box->show();
    return TRUE;
}

gboolean onDecideDestination(WebKitDownload* download, gchar* suggested, gpointer) {
    std::filesystem::path folder = StudioWebView::downloadsFolder();
    // The error_code form keeps a failure from throwing an exception through WebKit's C signal
    // code.
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    auto target = DownloadName::claim(folder, suggested ? suggested : "");
    // Without a claimed name the download is cancelled. TRUE is still returned, since the question
    // of the destination has been dealt with.
    if (!target) {
        platform::systemLog(std::string("download refused: ") + (suggested ? suggested : ""));
        webkit_download_cancel(download);
        return TRUE;
    }
    // The file was created empty and exclusively just now; the download fills that file.
    webkit_download_set_allow_overwrite(download, TRUE);
    // WebKit expects an absolute file path here, not a file address.
    webkit_download_set_destination(download, target->c_str());
    return TRUE;
}

void onDownloadStarted(WebKitNetworkSession*, WebKitDownload* download, gpointer) {
    // The destination is asked for later on the download object itself, so the handler is attached
    // as soon as the download appears.
    g_signal_connect(download, "decide-destination", G_CALLBACK(onDecideDestination), nullptr);
}

// WebKit raises this when it is about to start a web process, so the folder is looked up anew each
// time.
void onInitializeExtensions(WebKitWebContext* context, gpointer) {
    const auto dir = ExtensionFolder::current();
    if (!dir.empty()) webkit_web_context_set_web_process_extensions_directory(context, dir.c_str());
}

// The default context is shared by all views built here, so a second view must not connect the
// handler again.
void connectContextOnce() {
    static bool done = false;
    if (done) return;
    done = true;
    WebKitWebContext* context = webkit_web_context_get_default();
    // The sandboxed web process sees only what is added here; without it the module never loads.
    // Before the first web process starts, as WebKit requires.
    if (const auto dir = ExtensionFolder::current(); !dir.empty())
        webkit_web_context_add_path_to_sandbox(context, dir.c_str(), TRUE);
    g_signal_connect(context, "initialize-web-process-extensions", G_CALLBACK(onInitializeExtensions), nullptr);
}

// The mark is stored on the session instead of in a static flag, because views may be built on
// different sessions. Two views on one session would otherwise connect the download handler twice.
void connectSessionOnce(WebKitNetworkSession* session) {
    static GQuark q = g_quark_from_static_string("ambrelle-downloads");
    if (g_object_get_qdata(G_OBJECT(session), q)) return;
    g_object_set_qdata(G_OBJECT(session), q, GINT_TO_POINTER(1));
    g_signal_connect(session, "download-started", G_CALLBACK(onDownloadStarted), nullptr);
}

}  // namespace

GtkStudioPage::GtkStudioPage(WebKitNetworkSession* session) {
    // Both calls come before the view is created, so the sandbox path and the download handler are
    // in place when its web process starts.
    connectContextOnce();
    connectSessionOnce(session);
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, TRUE);
    webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
    webkit_settings_set_user_agent(settings, StudioWebConfig::userAgent);
    WebKitUserContentManager* ucm = webkit_user_content_manager_new();
    // The session and the context can only be given while the view is being constructed, hence
    // g_object_new with properties. The view holds its own references to the settings and the
    // content manager, so the local ones are dropped below.
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", session, "web-context",
                                         webkit_web_context_get_default(), "settings", settings,
                                         "user-content-manager", ucm, nullptr));
    g_object_unref(settings);
    g_object_unref(ucm);
    // A new widget has a floating reference; sinking it makes this object an owner, so the view
    // survives being taken out of its container.
    g_object_ref_sink(view_);
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view_, &clear);
    gtk_widget_set_name(GTK_WIDGET(view_), "studio-web-view");
    widget_ = Glib::wrap(GTK_WIDGET(view_));
    widget_->set_hexpand(true);
    widget_->set_vexpand(true);

    g_signal_connect(view_, "decide-policy", G_CALLBACK(onDecidePolicy), this);
    g_signal_connect(view_, "create", G_CALLBACK(onCreate), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(onLoadChanged), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(onCrashed), this);
    g_signal_connect(view_, "user-message-received", G_CALLBACK(onUserMessage), this);
    g_signal_connect(view_, "script-dialog", G_CALLBACK(onScriptDialog), this);
}

GtkStudioPage::~GtkStudioPage() {
    // A container may keep the view alive longer than this object. Disconnecting first keeps later
    // signals from reaching a destroyed page through the `this` pointer passed as their data.
    g_signal_handlers_disconnect_by_data(view_, this);
    g_object_unref(view_);
}

void GtkStudioPage::load(const std::string& url) { webkit_web_view_load_uri(view_, url.c_str()); }

void GtkStudioPage::reload() { webkit_web_view_reload(view_); }

void GtkStudioPage::evaluate(const std::string& script) {
    webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

void GtkStudioPage::evaluate(const std::string& script, std::function<void(std::optional<std::string>)> done) {
    // The callback must outlive this call, so it moves to the heap. The completion lambda takes it
    // back into a unique_ptr, which frees it whether the script succeeded or failed.
    auto* cb = new std::function<void(std::optional<std::string>)>(std::move(done));
    webkit_web_view_evaluate_javascript(
        view_, script.c_str(), -1, nullptr, nullptr, nullptr,
        [](GObject* src, GAsyncResult* res, gpointer data) {
            std::unique_ptr<std::function<void(std::optional<std::string>)>> fn(
                static_cast<std::function<void(std::optional<std::string>)>*>(data));
            GError* err = nullptr;
            JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(src), res, &err);
            std::optional<std::string> out;
            // Only a JavaScript string counts as an answer: "5" gives the text 5, while the number
            // 5, undefined or an exception gives none.
            if (v && jsc_value_is_string(v)) {
                char* s = jsc_value_to_string(v);
                out = s;
                g_free(s);
            }
            if (v) g_object_unref(v);
            if (err) g_error_free(err);
            if (*fn) (*fn)(out);
        },
        cb);
}

// The given list replaces all earlier scripts and is added in its own order. Scripts run at
// document start in the top frame, so a change takes effect with the next load and not in the page
// already shown.
void GtkStudioPage::setUserScripts(const std::vector<std::string>& scripts) {
    WebKitUserContentManager* ucm = webkit_web_view_get_user_content_manager(view_);
    webkit_user_content_manager_remove_all_scripts(ucm);
    for (const auto& s : scripts) {
        WebKitUserScript* us = webkit_user_script_new(s.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(ucm, us);
        webkit_user_script_unref(us);
    }
}

std::string GtkStudioPage::uri() const {
    // WebKit returns null until something has been loaded, which becomes an empty string.
    const char* u = webkit_web_view_get_uri(view_);
    return u ? u : "";
}

void GtkStudioPage::frontWindow() {
    auto* root = gtk_widget_get_root(GTK_WIDGET(view_));
    if (!root || !GTK_IS_WINDOW(root)) return;
    gtk_window_unminimize(GTK_WINDOW(root));
    // Through the test-run rule: a run in the background keeps the window behind.
    if (Gtk::Window* w = Glib::wrap(GTK_WINDOW(root))) TestRun::front(*w);
}

void GtkStudioPage::blurIfFocused() {
    auto* root = gtk_widget_get_root(GTK_WIDGET(view_));
    if (!root) return;
    GtkWidget* focus = gtk_root_get_focus(root);
    // gtk_widget_is_ancestor does not count a widget as its own ancestor, so the view itself is
    // compared separately. Focus elsewhere in the window, such as in a text field, is left alone.
    if (focus && (focus == GTK_WIDGET(view_) || gtk_widget_is_ancestor(focus, GTK_WIDGET(view_))))
        gtk_root_set_focus(root, nullptr);
}

namespace StudioWebView {

std::shared_ptr<GtkStudioPage> makeWebView() { return makeWebView(webkit_network_session_get_default()); }

std::shared_ptr<GtkStudioPage> makeWebView(WebKitNetworkSession* session) {
    auto page = std::make_shared<GtkStudioPage>(session);
    // The bridge is installed before the page is handed out, so the caller cannot start a load
    // ahead of it.
    StudioBridge::shared().install(*page);
    return page;
}

void installAsModelView() {
    AppModel::webViewFactory() = [] { return std::static_pointer_cast<StudioPage>(makeWebView()); };
}

std::filesystem::path downloadsFolder() {
    // The override wins, then the desktop's configured download folder; GLib returns null when
    // none is configured, and the home folder's Downloads is used.
    if (!downloadsOverride().empty()) return downloadsOverride();
    if (const char* d = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)) return d;
    return std::filesystem::path(platform::Env::home()) / "Downloads";
}

void setDownloadsFolder(std::filesystem::path folder) { downloadsOverride() = std::move(folder); }

}  // namespace StudioWebView

}  // namespace ambrelle
