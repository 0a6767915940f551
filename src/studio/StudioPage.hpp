#pragma once
// What native code asks of the studio's web view, without a toolkit: the real view lives in
// studio/gtk/StudioWebView; headless code and tests see a page that does nothing.
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ambrelle {

class StudioPage {
public:
    virtual ~StudioPage() = default;
    virtual void load(const std::string& url) = 0;
    virtual void reload() = 0;
    // Runs a script in the page; page errors are ignored.
    virtual void evaluate(const std::string& script) = 0;
    // Runs a script and hands back its value as text, or none on an error or a non-text value.
    virtual void evaluate(const std::string& script, std::function<void(std::optional<std::string>)> done) = 0;
    // Replaces the user scripts: each runs at document start, in the main frame only.
    virtual void setUserScripts(const std::vector<std::string>& scripts) = 0;
    // The address the view shows, empty when none.
    virtual std::string uri() const = 0;
    // Brings the view's window forward (de-iconified); nothing when it has no window.
    virtual void frontWindow() {}
    // Drops keyboard focus when it lies in the page (the modal host takes it away).
    virtual void blurIfFocused() {}
};

// The page of a process without a display.
class NullStudioPage final : public StudioPage {
public:
    void load(const std::string& url) override { uri_ = url; }
    void reload() override {}
    void evaluate(const std::string&) override {}
    void evaluate(const std::string&, std::function<void(std::optional<std::string>)> done) override {
        if (done) done(std::nullopt);
    }
    void setUserScripts(const std::vector<std::string>&) override {}
    std::string uri() const override { return uri_; }

private:
    std::string uri_;
};

}  // namespace ambrelle
