#include "setup/FirstClip.hpp"

namespace ambrelle {

namespace {

// Until the platform HTTP client is in place: every request goes unanswered.
class NoHttp final : public FirstClipHttp {
public:
    void get(const std::string&, double, Answer answer) override { answer(std::nullopt); }
    void post(const std::string&, const std::string&, const std::string&, double, Answer answer) override {
        answer(std::nullopt);
    }
};

}  // namespace

std::shared_ptr<FirstClipHttp> platformFirstClipHttp() { return std::make_shared<NoHttp>(); }

}  // namespace ambrelle
