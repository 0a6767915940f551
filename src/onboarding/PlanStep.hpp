#pragma once
// The third onboarding step: the setup plan, where the models go, the video model's terms and
// the buttons that start the install.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include <gtkmm.h>

#include "app/AppModel.hpp"
#include "onboarding/Animate.hpp"
#include "onboarding/OnboardingFlow.hpp"
#include "ui/cards/PinokioCard.hpp"

namespace ambrelle::onboarding {

// The video model's licence terms with the checkbox that accepts them; records nothing itself.
class LTXLicenceBox : public Glass {
public:
    LTXLicenceBox(bool accepted, bool saveFailed, std::function<void(bool)> changed);
    Gtk::CheckButton& checkbox() { return check_; }
    // Return on the focused checkbox goes here instead of toggling it.
    std::function<void()> onReturn;

private:
    Gtk::CheckButton check_;
};

// The counts of a found Pinokio library.
class LibraryHero : public Glass {
public:
    explicit LibraryHero(const PinokioFound& pk);
};

// The alert that asks before models move; `go` gets the question's target on "Move models".
void moveConfirm(Gtk::Widget& over, const MoveAsk& ask, std::function<void(std::optional<std::filesystem::path>)> go,
                 std::function<void()> dismissed);

// "Models go on …" with its Change menu.
class StorageSetupRow : public Gtk::Box {
public:
    explicit StorageSetupRow(AppModel& model);
    // Reads the place afresh.
    void refresh();
    // Plans a move to the folder (none: back to this computer) and acts on the answer.
    void decide(const std::optional<std::filesystem::path>& to);
    const std::optional<std::string>& problem() const { return problem_; }
    const std::optional<MoveAsk>& ask() const { return ask_; }
    const StorageChoice& choice() const { return choice_; }

private:
    void pick();
    AppModel& model_;
    std::optional<std::string> problem_;
    std::optional<MoveAsk> ask_;
    StorageChoice choice_;
    Gtk::Box line_{Gtk::Orientation::HORIZONTAL, 12};
    Gtk::Label text_;
    Gtk::MenuButton change_;
    Gtk::Box menu_{Gtk::Orientation::VERTICAL, 2};
    Gtk::Button other_;
    Gtk::Button thisMac_;
    Gtk::Box warn_{Gtk::Orientation::VERTICAL};
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

public:
    ~StorageSetupRow() override { *alive_ = false; }
};

// The plan itself.
class PlanBody : public Gtk::Box {
public:
    PlanBody(AppModel& model, PlanData plan);
    void setPlan(PlanData plan);
    // Redraws when what it shows has changed.
    void refresh();
    bool ltxAccepted() const { return ltxAccepted_; }
    bool ltxSaveFailed() const { return ltxSaveFailed_; }
    void setLtxAccepted(bool on);
    // The start button's action.
    void start(bool modelsLater);
    Gtk::Button* startButton() { return start_; }

private:
    struct Inputs {
        PlanData plan;
        bool usePinokio = false;
        std::string modelsMode;
        std::set<std::string> reveal;
        bool saveFailed = false;
        bool operator==(const Inputs&) const = default;
    };
    Inputs inputs() const;
    void build(const Inputs& in);
    void updateStart();

    AppModel& model_;
    PlanData plan_;
    bool ltxAccepted_;
    bool ltxSaveFailed_ = false;
    bool asked_ = false;
    std::optional<Inputs> last_;
    Gtk::Button* start_ = nullptr;
    StorageSetupRow storage_;
    std::unique_ptr<cards::PinokioCard> pinokio_;
    std::optional<PinokioFound> pinokioFor_;
    // The content of each open disclosure, and of each closing one while it fades out (held by a
    // reference of its own). Declared after the card so they let go of it first.
    std::map<std::string, Gtk::Widget*> open_;
    struct Leaving {
        Gtk::Widget* widget = nullptr;
        std::shared_ptr<Animation> fade;
        Leaving(Gtk::Widget* w);
        Leaving(const Leaving&) = delete;
        ~Leaving();
    };
    std::map<std::string, std::unique_ptr<Leaving>> leaving_;
    void leave(const std::string& id, Gtk::Widget& w);
    // Appends the fading content of `id` in its place, if it is still fading.
    void keepLeaving(const std::string& id);

public:
    // The content of a closed disclosure still fading out, or null.
    Gtk::Widget* leavingContent(const std::string& id) const;
};

class PlanStep : public StepView {
public:
    explicit PlanStep(AppModel& model);
    void refresh() override;
    PlanBody* body() { return body_.get(); }

private:
    AppModel& model_;
    Gtk::Box head_{Gtk::Orientation::VERTICAL};
    Gtk::Box content_{Gtk::Orientation::VERTICAL, 22};
    std::optional<StepHead> headShown_;
    std::optional<PlanContent> contentShown_;
    std::string failedShown_;
    std::unique_ptr<PlanBody> body_;
};

}  // namespace ambrelle::onboarding
