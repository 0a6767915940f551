/*
 * Declares GTK boxes that rebuild themselves from an AppModel. ModelView carries the model
 * reference, the change connection and the idle redraw, and every concrete screen built on it
 * supplies rebuild(). DriveView adds a shared panel for its two subclasses, while PlanningView
 * derives straight from Gtk::Box and takes no model. The widgets are plain members, so they live
 * exactly as long as their screen.
 */
#pragma once
// The main window's setup screens: plan, planning, setup progress, failure, quick start and
// the two models drive screens. Each draws what SetupScreens works out from the model and
// redraws on idle after the model announces a change.
#include <optional>
#include <string>

#include <gtkmm.h>

#include "app/AppModel.hpp"
#include "ui/IdleRefresh.hpp"
#include "setup/SetupScreens.hpp"
#include "ui/setup/SetupFrame.hpp"

namespace ambrelle::setupui {

class ModelView : public Gtk::Box {
public:
    explicit ModelView(AppModel& model, Gtk::Orientation o = Gtk::Orientation::VERTICAL, int spacing = 0);
    ~ModelView() override;
    // Redraws from the model now (changes also redraw on idle).
    void refresh() { rebuild(); }

protected:
    // Pure virtual, so ModelView's own constructor and destructor cannot reach a subclass's
    // version: the derived part does not exist at those times. The first draw has to come from a
    // derived constructor, refresh() or the idle callback.
    virtual void rebuild() = 0;
    // Held by reference, so the model must outlive the view.
    AppModel& model_;

private:
    void schedule();
    Connection changes_;
    // Captures this and calls the virtual rebuild(), so it must not run once the derived part of
    // the view is gone. Being the last member, it is destroyed before changes_.
    IdleRefresh idle_{[this] { rebuild(); }};
};

class PlanningView : public Gtk::Box {
public:
    PlanningView();
};

class PlanView : public ModelView {
public:
    explicit PlanView(AppModel& model = AppModel::shared());
    // Refers to the view's own PlanData, so the reference is good only while the view lives.
    const PlanData& plan() const { return plan_; }

private:
    void rebuild() override;
    PageScroll page_{640};
    PlanData plan_;
    bool built_ = false;
};

class SetupView : public ModelView {
public:
    explicit SetupView(AppModel& model = AppModel::shared(), bool showDone = false);
    // The expander itself holds the open or closed state, so there is no second flag to keep in
    // step when the user clicks it.
    bool showLog() const { return details_.get_expanded(); }
    void setShowLog(bool on) { details_.set_expanded(on); }
    const Gtk::Label& logLabel() const { return log_; }
    const GradientBar& bar() const { return bar_; }
    const GradientBar& byteBar() const { return byteBar_; }
    const Gtk::Label& byteLine() const { return byteLine_; }

private:
    void rebuild() override;
    bool showDone_;
    PageScroll page_{620};
    Gtk::Label title_, lead_, status_, byteLine_, log_;
    Gtk::Box progress_{Gtk::Orientation::VERTICAL, 8};
    Gtk::Box statusRow_{Gtk::Orientation::HORIZONTAL, 8};
    GradientBar bar_, byteBar_;
    Card card_{false};
    Gtk::Box buttons_{Gtk::Orientation::HORIZONTAL, 10};
    Gtk::Expander details_;
    // An empty optional differs from one holding an empty list, so "nothing recorded yet" can be
    // told from "recorded, with no rows".
    std::optional<std::vector<SetupScreens::StepRow>> rows_;
    std::optional<std::vector<SetupScreens::Button>> shownButtons_;
};

class FailedView : public ModelView {
public:
    FailedView(AppModel& model, std::string message);
    explicit FailedView(AppModel& model = AppModel::shared());

private:
    void rebuild() override;
    std::string message_;
    PageScroll page_{620};
    std::optional<std::vector<SetupScreens::StepRow>> rows_;
    bool card_ = false;
    std::string shownMessage_;
};

class QuickStartView : public ModelView {
public:
    explicit QuickStartView(AppModel& model = AppModel::shared());
    // Reports the state the revealer was asked to take, which is already true while the reveal
    // animation still runs.
    bool showsQuietWork() const { return quiet_.get_reveal_child(); }
    bool showsOpenCurrent() const { return open_.get_reveal_child(); }

private:
    void rebuild() override;
    Gtk::Label opening_, quietText_, later_;
    GradientBar bar_;
    Gtk::Revealer quiet_, open_;
    Gtk::Box openBox_{Gtk::Orientation::VERTICAL, 6};
    Gtk::Button* openButton_ = nullptr;
};

// The centred frosted panel of the two models drive screens.
class DriveView : public ModelView {
protected:
    // Protected, and rebuild() stays pure here, so this class serves only as a base.
    explicit DriveView(AppModel& model);
    void show(const SetupScreens::DriveScreen& s);
    Gtk::Box inner_{Gtk::Orientation::VERTICAL, 10};
    Gtk::Image* symbol_ = nullptr;

private:
    Gtk::Box row_{Gtk::Orientation::HORIZONTAL, 18};
    // Has no initialiser, unlike symbol_, so the constructor must set it before anything reads it.
    Gtk::Box* glass_;
    WidthClamp clamp_;
};

class LinksMissingView : public DriveView {
public:
    LinksMissingView(AppModel& model, std::string source);
    explicit LinksMissingView(AppModel& model = AppModel::shared());

private:
    void rebuild() override;
    std::string source_;
    Gtk::Label title_, lead_, note_;
    Gtk::Box buttons_{Gtk::Orientation::HORIZONTAL, 10};
    Gtk::Button* relink_ = nullptr;
    bool built_ = false;
};

class MovingModelsView : public DriveView {
public:
    explicit MovingModelsView(AppModel& model = AppModel::shared());
    const GradientBar& bar() const { return bar_; }

private:
    void rebuild() override;
    Gtk::Label title_, lead_, bytes_;
    GradientBar bar_;
    Gtk::Box bytesRow_{Gtk::Orientation::HORIZONTAL, 8};
};

}  // namespace ambrelle::setupui
