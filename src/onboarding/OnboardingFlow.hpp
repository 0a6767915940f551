#pragma once
// The first launch's three steps (welcome, this computer, plan) over the backdrop. The current
// step is the model's; every change of it goes through the model.
#include <memory>
#include <optional>

#include <gtkmm.h>

#include "app/AppModel.hpp"
#include "ui/IdleRefresh.hpp"
#include "onboarding/Look.hpp"
#include "onboarding/OnboardingChoices.hpp"

namespace ambrelle::onboarding {

// A step's view: redrawn from the model by the flow.
class StepView : public Gtk::Box {
public:
    StepView() : Gtk::Box(Gtk::Orientation::VERTICAL, 22) {}
    virtual void refresh() = 0;
};

class WelcomeStep : public StepView {
public:
    explicit WelcomeStep(AppModel& model);
    void refresh() override;
    const WelcomeTexts& texts() const { return texts_; }

private:
    AppModel& model_;
    Gtk::Box head_{Gtk::Orientation::VERTICAL, 22};
    WelcomeTexts texts_;
    bool built_ = false;
};

class MacStep : public StepView {
public:
    explicit MacStep(AppModel& model, std::optional<MacInfo> info = std::nullopt);
    ~MacStep() override;
    void refresh() override;
    const MacInfo& info() const { return info_; }
    // Feature rows slid in so far.
    int shown() const { return shown_; }

private:
    void reveal();
    AppModel& model_;
    MacInfo info_;
    int shown_ = 0;
    Gtk::Label* freeValue_ = nullptr;
    std::vector<Gtk::Widget*> rows_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class OnboardingFlow : public Gtk::Box {
public:
    explicit OnboardingFlow(AppModel& model = AppModel::shared());
    ~OnboardingFlow() override;
    // Redraws from the model now (changes also redraw on idle).
    void refresh();
    StepView* stepView() { return view_; }
    std::optional<OnboardingStep> shownStep() const { return shown_; }

private:
    void scheduleRefresh();
    AppModel& model_;
    StepPage page_{680};
    StepDots dots_{0};
    // The current step, with the one leaving faded out above it.
    Gtk::Overlay holder_;
    StepView* view_ = nullptr;
    std::optional<OnboardingStep> shown_;
    Connection changes_;
    IdleRefresh idle_{[this] { refresh(); }};
};

}  // namespace ambrelle::onboarding
