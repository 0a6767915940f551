#pragma once
// The studio's one web view (WebKitGTK): configuration, navigation and response policy,
// downloads, no new windows, the page's dialogs, reload after a crash of the web process, and
// the relay of the page's messages to StudioBridge.
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include <gtkmm.h>
#include <webkit/webkit.h>

#include "studio/StudioPage.hpp"

namespace ambrelle {

class GtkStudioPage final : public StudioPage {
public:
    explicit GtkStudioPage(WebKitNetworkSession* session);
    ~GtkStudioPage() override;

    void load(const std::string& url) override;
    void reload() override;
    void evaluate(const std::string& script) override;
    void evaluate(const std::string& script, std::function<void(std::optional<std::string>)> done) override;
    void setUserScripts(const std::vector<std::string>& scripts) override;
    std::string uri() const override;
    void frontWindow() override;
    void blurIfFocused() override;

    WebKitWebView* view() const { return view_; }
    Gtk::Widget& widget() { return *widget_; }

    // Link activations the web process reported, by address: consumed by the next navigation.
    struct Link {
        bool download = false;
        bool mainFrame = true;
        gint64 at = 0;
    };
    std::multimap<std::string, Link> links;

private:
    WebKitWebView* view_ = nullptr;
    Gtk::Widget* widget_ = nullptr;
};

namespace StudioWebConfig {
inline constexpr const char* userAgent = "Ambrelle-Mac/0.1 (WKWebView)";
}

namespace StudioWebView {
// Builds the view on the default persistent session, installs the bridge. AppModel calls it.
std::shared_ptr<GtkStudioPage> makeWebView();
// The same on a given session (tests use an ephemeral one).
std::shared_ptr<GtkStudioPage> makeWebView(WebKitNetworkSession* session);
// Makes AppModel.webView() build this view.
void installAsModelView();
// The folder downloads go to: the user's Downloads folder unless a test set another.
std::filesystem::path downloadsFolder();
void setDownloadsFolder(std::filesystem::path folder);
}  // namespace StudioWebView

}  // namespace ambrelle
