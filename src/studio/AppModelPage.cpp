// The central model's page actions and its one studio page.
#include "app/AppModel.hpp"
#include "app/Seams.hpp"
#include "studio/StudioPage.hpp"

namespace ambrelle {

std::function<std::shared_ptr<StudioPage>()>& AppModel::webViewFactory() {
    static std::function<std::shared_ptr<StudioPage>()> factory;
    return factory;
}

StudioPage& AppModel::webView() {
    if (!webView_) {
        auto& make = webViewFactory();
        webView_ = make ? make() : nullptr;
        if (!webView_) webView_ = std::make_shared<NullStudioPage>();
    }
    return *webView_;
}

void AppModel::setWebView(std::shared_ptr<StudioPage> view) { webView_ = std::move(view); }

void AppModel::reloadStudio() { webView().reload(); }

void AppModel::hideStudioFirstRunCard() {
    webView().evaluate("typeof dismissFirstRunCard === 'function' && dismissFirstRunCard()");
    syncStudioModelCard();
}

void AppModel::syncStudioModelCard() {
    bool hide = seams::modelLaneBusy(*this);
    webView().evaluate(std::string("(() => {\n    let style = document.getElementById('ambrelle-native-model-card');\n"
                                   "    if (!style) {\n        style = document.createElement('style');\n"
                                   "        style.id = 'ambrelle-native-model-card';\n"
                                   "        document.head.appendChild(style);\n    }\n    style.textContent = ") +
                       (hide ? "true" : "false") + " ? '#modelsInline { display: none !important; }' : '';\n})()");
}

void AppModel::revealOutputs() { seams::reveal(seams::outputs()); }

void AppModel::revealLogs() { seams::reveal(seams::logs()); }

}  // namespace ambrelle
