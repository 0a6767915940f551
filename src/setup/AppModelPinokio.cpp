/*
 * Handles the offer to import from an existing Pinokio installation, the stored choices behind it
 * and the review that leads to a plan. checkPinokioOffer() runs a counting plan and raises the
 * offer only when it finds models; accepting or declining marks the offer as answered. An accepted
 * offer goes through startPinokioReview(), which stops the models lane, then the studio, and only
 * then starts the plan. Outside work is reached through pinokioHooks, and most unset hooks are
 * simply skipped.
 */
#include <filesystem>
#include <memory>

#include "app/AppModel.hpp"
#include "platform/Defaults.hpp"
#include "platform/Env.hpp"
#include "platform/MainLoop.hpp"
#include "studio/Paths.hpp"
#include "setup/PinokioOffer.hpp"

namespace ambrelle {

namespace {

constexpr const char* kItemsKey = "pinokioItemsV2";
constexpr const char* kImportKey = "pinokioImport";

platform::Defaults& store() { return platform::Defaults::standard(); }

// Splits on spaces only and drops empty pieces, so "a  b" gives two words and an empty line none.
// countsModel() relies on this for its fixed positions.
std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < line.size()) {
        size_t j = line.find(' ', i);
        if (j == std::string::npos) j = line.size();
        if (j > i) out.push_back(line.substr(i, j - i));
        i = j + 1;
    }
    return out;
}

}  // namespace

// Looks at words 0, 1, 2 and 5 and ignores what stands between. "@@plan item model:x 1 2 link"
// counts; the same line ending in another word, or with fewer than six words, doesn't.
bool PinokioOffer::countsModel(const std::string& line) {
    const auto p = words(line);
    return p.size() >= 6 && p[0] == "@@plan" && p[1] == "item" && p[2].rfind("model:", 0) == 0 &&
           (p[5] == "import" || p[5] == "link");
}

const std::vector<std::string>& AppModel::pinokioItemIDs() {
    static const std::vector<std::string> ids{"models", "userdata", "outputs", "uploads", "state",
                                              "h3",     "music",    "cache",   "extras"};
    return ids;
}

std::set<std::string> AppModel::pinokioItems() const {
    auto v = store().value(kItemsKey);
    // A stored empty array passes the test and means that nothing is chosen. An absent value, or
    // an array holding even one entry that isn't text, gives the full list instead.
    if (v && v->is_array() && std::all_of(v->begin(), v->end(), [](const auto& e) { return e.is_string(); })) {
        std::set<std::string> out;
        for (const auto& e : *v) out.insert(e.template get<std::string>());
        return out;
    }
    const auto& ids = pinokioItemIDs();
    return {ids.begin(), ids.end()};
}

void AppModel::setPinokioItems(const std::set<std::string>& items) {
    store().set(kItemsKey, std::vector<std::string>(items.begin(), items.end()));
    willChange.emit();
}

bool AppModel::usePinokio() const {
    auto v = store().value(kImportKey);
    // Only a stored boolean counts; anything else, a number included, is treated as never set and
    // means yes.
    if (v && v->is_boolean()) return v->get<bool>();
    return true;
}

void AppModel::setUsePinokio(bool on) {
    store().set(kImportKey, on);
    willChange.emit();
}

bool AppModel::broughtLibrary() const {
    const auto& found = lastPinokio.get();
    return firstInstall && usePinokio() && found && found->creations > 0;
}

// Answers `then` with whether the offer was raised: at once when a condition fails, later when the
// counting plan ends. force skips the conditions on first install, install.json and the earlier
// answer, but not the AMBRELLE_IMPORT switch or the busy checks.
void AppModel::checkPinokioOffer(bool force, std::function<void(bool)> then) {
    auto answer = [&then](bool shown) {
        if (then) then(shown);
    };
    std::error_code ec;
    const bool eligible = force || (!firstInstall && std::filesystem::exists(Paths::home() / "install.json", ec) &&
                                    !store().boolValue(pinokioOfferKey));
    if (!eligible) return answer(false);
    if (platform::Env::is("AMBRELLE_IMPORT", "off")) return answer(false);
    const bool laneBusy = pinokioHooks.setupLaneBusy && pinokioHooks.setupLaneBusy();
    if (laneBusy || importingExistingLibrary || !pinokioHooks.runCountingPlan) return answer(false);

    // Shared by both callbacks, because this function has returned long before a plan that runs in
    // the background reports its lines.
    auto counter = std::make_shared<int>(0);
    std::weak_ptr<int> alive = pinokioAlive_;
    pinokioHooks.runCountingPlan(
        [counter](const std::string& line) {
            if (PinokioOffer::countsModel(line)) ++*counter;
        },
        [this, alive, counter, then = std::move(then)](bool ok) {
            if (!alive.lock()) return;
            // The phase is tested again, since the app may have left the running state while the
            // plan was counting. A failed plan raises no offer even if it had counted some models.
            if (ok && *counter > 0 && phase.get().is(Phase::Kind::running)) {
                pinokioOffer.set(*counter);
                if (then) then(true);
            } else if (then) {
                then(false);
            }
        });
}

void AppModel::acceptPinokioOffer() {
    store().set(pinokioOfferKey, true);
    pinokioOffer.set(std::nullopt);
    // Taken out and cleared before anything else runs, so the parked work can be called at most
    // once. If the review starts, it is dropped unrun.
    auto parked = std::move(afterPinokioOffer);
    afterPinokioOffer = nullptr;
    setUsePinokio(true);
    // Only the plan of this review goes straight on into setup; a refused review leaves no
    // request behind that would skip some later plan screen.
    continueAfterPlan = true;
    if (startPinokioReview()) return;
    continueAfterPlan = false;
    // The studio host's parked work must not be lost when the review cannot start now.
    if (parked) parked();
}

void AppModel::declinePinokioOffer() {
    store().set(pinokioOfferKey, true);
    pinokioOffer.set(std::nullopt);
    auto parked = std::move(afterPinokioOffer);
    afterPinokioOffer = nullptr;
    if (parked) parked();
}

void AppModel::reviewPinokioImport() { startPinokioReview(); }

// Every refusal comes before the first change of state, so false leaves the model as it was. An
// unknown activity refuses just like a busy one. True means the stops are under way, not that the
// plan has started.
bool AppModel::startPinokioReview() {
    using K = Phase::Kind;
    if (activity.get() != StudioActivity::idle) return false;
    const auto k = phase.get().kind();
    if (k == K::planning || k == K::settingUp || k == K::starting || k == K::movingModels) return false;
    if (pinokioHooks.setupLaneBusy && pinokioHooks.setupLaneBusy()) return false;

    importingExistingLibrary = true;
    opensOnVideo = true;
    section.set(Section::studio);
    modal.set(std::nullopt);
    statusTimer.reset();
    if (pinokioHooks.resetRenderMonitor) pinokioHooks.resetRenderMonitor();

    std::weak_ptr<int> alive = pinokioAlive_;
    auto plan = [this, alive] {
        if (alive.lock() && pinokioHooks.runPlan) pinokioHooks.runPlan();
    };
    // The studio's stop answers on its own worker: the plan starts back on the main thread.
    auto stopStudio = [this, alive, plan] {
        if (!alive.lock()) return;
        if (pinokioHooks.stopStudio) pinokioHooks.stopStudio([plan] { platform::MainLoop::shared().post(plan); });
        else plan();
    };
    // Each stop begins only after the one before has called back; a lane without a hook is passed
    // over, so the chain still reaches the plan.
    if (pinokioHooks.stopModelsLane) pinokioHooks.stopModelsLane(stopStudio);
    else stopStudio();
    return true;
}

}  // namespace ambrelle
