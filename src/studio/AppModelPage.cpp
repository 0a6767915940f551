// The central model's page actions and its one studio page.
#include "app/AppModel.hpp"
#include "platform/Workspace.hpp"
#include "studio/Paths.hpp"
#include "studio/StudioPage.hpp"

namespace ambrelle {

// Returns a reference so that the factory can be assigned from outside. It has to be set before
// the first webView() call, because the page made there is kept.
std::function<std::shared_ptr<StudioPage>()>& AppModel::webViewFactory() {
    static std::function<std::shared_ptr<StudioPage>()> factory;
    return factory;
}

StudioPage& AppModel::webView() {
    if (!webView_) {
        auto& make = webViewFactory();
        webView_ = make ? make() : nullptr;
        // Covers both an unset factory and one that returns null, so the reference returned below
        // is always to a real object.
        if (!webView_) webView_ = std::make_shared<NullStudioPage>();
    }
    return *webView_;
}

// Passing null makes the next webView() build a page again. References taken earlier do not keep
// the old page alive.
void AppModel::setWebView(std::shared_ptr<StudioPage> view) { webView_ = std::move(view); }

void AppModel::reloadStudio() { webView().reload(); }

void AppModel::hideStudioFirstRunCard() {
    // The typeof test makes this do nothing on a page that does not define the function.
    webView().evaluate("typeof dismissFirstRunCard === 'function' && dismissFirstRunCard()");
    syncStudioModelCard();
}

void AppModel::syncStudioModelCard() {
    // The model lane hides the studio's own model card while it downloads, pauses or needs setup.
    using L = ModelsManager::State::Kind;
    const L lane = models.state.get().kind;
    const bool hide = lane == L::downloading || lane == L::paused || lane == L::needsSetup;
    // The style element is created once under a fixed id and then rewritten, so repeated calls do
    // not pile up. An empty sheet lets the card show again.
    webView().evaluate(std::string("(() => {\n    let style = document.getElementById('ambrelle-native-model-card');\n"
                                   "    if (!style) {\n        style = document.createElement('style');\n"
                                   "        style.id = 'ambrelle-native-model-card';\n"
                                   "        document.head.appendChild(style);\n    }\n    style.textContent = ") +
                       (hide ? "true" : "false") + " ? '#modelsInline { display: none !important; }' : '';\n})()");
}

void AppModel::revealOutputs() { platform::Workspace::reveal({Paths::outputs()}); }

void AppModel::revealLogs() { platform::Workspace::reveal({Paths::logs()}); }

}  // namespace ambrelle
