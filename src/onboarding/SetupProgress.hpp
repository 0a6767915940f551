#pragma once
// The first install's progress page and the overlay that stands over the window until the
// studio's page has loaded.
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include <gtkmm.h>

#include "app/AppModel.hpp"
#include "ui/IdleRefresh.hpp"
#include "onboarding/Animate.hpp"
#include "onboarding/Look.hpp"
#include "onboarding/OnboardingChoices.hpp"
#include "ui/setup/SetupFrame.hpp"

namespace ambrelle::onboarding {

// One row of the steps card. Its height, its opacity and a 6 px drop follow `shown` (0 gone, 1 in
// place), so the card grows and shrinks on the spring as rows come and go.
class CardRowReveal : public Gtk::Box {
public:
    CardRowReveal();
    void setRow(Gtk::Widget& row);
    void setShown(double v);
    double shown() const { return shown_; }
    bool leaving() const { return leaving_; }
    // Springs to in place (`in`) or to gone, from where it stands; `done` runs once it is gone.
    void springTo(bool in, sigc::slot<void()> done = {});

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override;
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;

private:
    int gap() const;
    Gtk::Widget* row_ = nullptr;
    double shown_ = 1;
    bool leaving_ = false;
    std::shared_ptr<Animation> move_;
};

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
    std::map<std::string, CardRowReveal*> cardRows_;  // by step id, leaving ones included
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
