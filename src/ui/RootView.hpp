#pragma once
// The main window's whole content: the top bar, a hairline,
// and the content area, which shows the studio page while the studio runs and over it the
// screen that the phase and section choose; the modal panel, banners, strips, the offer card
// and the intro lie above. It follows AppModel: every announced change refreshes it on idle.
#include <functional>
#include <memory>
#include <string>

#include <gtkmm.h>

#include "app/Observable.hpp"
#include "ui/TopBar.hpp"
#include "ui/setup/SetupFrame.hpp"

namespace ambrelle {

class AppModel;
namespace onboarding {
class Animation;
}

class RootView : public Gtk::Box {
public:
    // `openWindow` opens a window of the application by its id; it becomes AppModel.openWindowAction.
    explicit RootView(std::function<void(const std::string&)> openWindow = {});
    ~RootView() override;

    TopBar& topBar() { return topBar_; }
    // The slot of the screen shown now ("running" while only the studio page shows).
    const std::string& screenName() const { return screenKey_; }
    bool studioVisible() const;
    bool modalShown() const { return modal_ != nullptr; }
    Gtk::Widget* modalWidget() const { return modal_; }
    // The problem-report sheet while AppModel.showReport is true, else null.
    Gtk::Widget* reportSheet() const { return reportSheet_; }

    // The rule that picks the screen, for the model's current state.
    static std::string chooseScreen(AppModel& m);
    // Rebuilds what changed; runs on idle after each change and can be called directly.
    void refresh();

private:
    void scheduleRefresh();
    void refreshScreen();
    void refreshStudio();
    void refreshModal();
    void refreshOverlays();
    void refreshReportSheet();
    // Keeps a screen (or the ready overlay) over the studio until its page has drawn a frame.
    void holdUntilPageDrawn(Gtk::Widget* cover, bool screen);
    void slideOffer(Gtk::Widget& card, bool show);

    std::function<void(const std::string&)> openWindow_;
    TopBar topBar_;
    Gtk::Box hairline_;
    Gtk::Overlay outer_;
    Gtk::Box stack_{Gtk::Orientation::VERTICAL, 0};
    Gtk::Overlay content_;
    Gtk::Box voidFill_;
    Gtk::Overlay studioLayer_;
    Gtk::Widget* studioWidget_ = nullptr;
    Gtk::Widget* backgroundCard_ = nullptr;
    Gtk::Box screenHolder_;
    Gtk::Widget* screen_ = nullptr;
    Gtk::Widget* readyOverlay_ = nullptr;
    Gtk::Widget* leaving_ = nullptr;
    bool readyHeld_ = false;
    std::string screenKey_;
    std::string identity_;
    Gtk::Widget* modal_ = nullptr;
    Gtk::Widget* reportSheet_ = nullptr;
    // Window-wide overlays: the notice strip is the root view's own, the rest are slots.
    Gtk::Box noticeStrip_{Gtk::Orientation::HORIZONTAL, 10};
    Gtk::Label noticeText_;
    // At most 560 wide; a longer notice wraps inside it.
    setupui::WidthClamp noticeClamp_{noticeStrip_, 560};
    struct SlotOverlay {
        const char* slot;
        Gtk::Align valign;
        Gtk::Widget* widget = nullptr;
    };
    std::vector<SlotOverlay> slots_;
    bool offerShown_ = false;
    std::shared_ptr<onboarding::Animation> offerMove_;
    Connection changes_;
    bool pending_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ambrelle
