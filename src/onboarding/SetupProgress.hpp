#pragma once
// The first install's progress page and the overlay that stands over the window until the
// studio's page has loaded.
#include <functional>
#include <memory>
#include <vector>

#include <gtkmm.h>

#include "app/AppModel.hpp"
#include "ui/IdleRefresh.hpp"
#include "onboarding/Look.hpp"
#include "onboarding/OnboardingChoices.hpp"
#include "ui/setup/SetupFrame.hpp"

namespace ambrelle::onboarding {

class PremiumSetupView : public Gtk::Box {
public:
    explicit PremiumSetupView(AppModel& model = AppModel::shared());
    ~PremiumSetupView() override;
    void refresh();
    bool showLog() const { return showLog_; }
    void toggleLog();

private:
    void scheduleRefresh();
    AppModel& model_;
    bool showLog_ = false;
    StepPage page_{640};
    Gtk::Label percent_;
    Gtk::Label bytes_;
    setupui::GradientBar bar_;
    Gtk::Label status_;
    Glass* steps_ = nullptr;
    std::vector<ProgressRow> rowsShown_;
    Gtk::Button* pause_ = nullptr;
    Gtk::Button* details_ = nullptr;
    Glass* logCard_ = nullptr;
    Gtk::Label log_;
    Connection changes_;
    IdleRefresh idle_{[this] { refresh(); }};
};

class ReadyOverlay : public Gtk::Overlay {
public:
    explicit ReadyOverlay(AppModel& model = AppModel::shared());
    ~ReadyOverlay() override;
    void refresh();
    // Fades the overlay out, then ends it.
    void close();
    bool shown() const { return shown_; }
    bool gone() const { return gone_; }
    // Whether the studio's page is loading; the web view's own answer unless replaced.
    std::function<bool()> loading;

private:
    void appear();
    void scheduleRefresh();
    AppModel& model_;
    bool shown_ = false;
    bool gone_ = false;
    Gtk::Box backdrop_;
    Gtk::Box dim_;
    Gtk::Box content_{Gtk::Orientation::VERTICAL, 16};
    Gtk::Label lead_;
    Connection changes_;
    IdleRefresh idle_{[this] { refresh(); }};
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ambrelle::onboarding
