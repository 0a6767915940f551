/*
 * Builds the main window's content as stacked layers and keeps them in step with AppModel. A model
 * change only queues a refresh; the refresh re-reads the model and updates the top bar, studio,
 * screen, modal, overlays and report sheet in that order. The studio goes before the screen
 * because a screen that gives way to it may wait for the page to draw, which needs the page in the
 * window. Callbacks that run later test alive_ first and do nothing once the view is destroyed.
 */
#include "ui/RootView.hpp"

#include <algorithm>

#include "app/AppModel.hpp"
#include "onboarding/Animate.hpp"
#include "onboarding/Look.hpp"
#include "platform/Env.hpp"
#include "studio/gtk/StudioWebView.hpp"
#include "support/SupportCenter.hpp"
#include "ui/Brand.hpp"
#include "ui/ModalHost.hpp"
#include "ui/PageDrawn.hpp"
#include "ui/Screens.hpp"

namespace ambrelle {

RootView::RootView(std::function<void(const std::string&)> openWindow)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 0), openWindow_(std::move(openWindow)) {
    set_name("root-view");
    add_css_class("ambrelle-void");
    hairline_.add_css_class("hairline");
    hairline_.set_size_request(-1, 1);

    voidFill_.add_css_class("ambrelle-void");
    voidFill_.set_hexpand(true);
    voidFill_.set_vexpand(true);
    // The main child gives the overlay its background; the studio, the screens and the modal are
    // laid over it.
    content_.set_child(voidFill_);
    content_.set_hexpand(true);
    content_.set_vexpand(true);
    content_.set_name("content-area");

    studioLayer_.set_name("studio-layer");
    studioLayer_.set_visible(false);
    // Added before the screen holder, so a screen covers the studio while both are present.
    content_.add_overlay(studioLayer_);
    screenHolder_.set_name("screen");
    screenHolder_.set_hexpand(true);
    screenHolder_.set_vexpand(true);
    screenHolder_.set_can_target(true);
    content_.add_overlay(screenHolder_);

    // The bar is part of the content, so the window-wide overlays (the intro above all) cover it too.
    stack_.append(topBar_);
    stack_.append(hairline_);
    stack_.append(content_);
    outer_.set_child(stack_);
    outer_.set_hexpand(true);
    outer_.set_vexpand(true);

    // The notice strip, 54 pt below the top edge of the window (the overlay covers the bar too).
    noticeStrip_.set_name("notice-strip");
    noticeStrip_.add_css_class("notice-strip");
    noticeClamp_.set_halign(Gtk::Align::CENTER);
    noticeClamp_.set_valign(Gtk::Align::START);
    noticeClamp_.set_margin_top(54);
    noticeClamp_.set_visible(false);
    auto* warn = Gtk::make_managed<Gtk::Image>();
    warn->set_from_icon_name("dialog-warning-symbolic");
    warn->add_css_class("muted");
    // One line while it fits the strip, as many as it needs after that.
    noticeText_.set_wrap(true);
    noticeText_.set_xalign(0);
    noticeText_.set_hexpand(true);
    auto* closeNotice = Gtk::make_managed<Gtk::Button>();
    closeNotice->set_icon_name("window-close-symbolic");
    closeNotice->set_has_frame(false);
    closeNotice->add_css_class("muted");
    closeNotice->set_name("notice-close");
    closeNotice->set_margin_start(8);
    closeNotice->signal_clicked().connect([] { AppModel::shared().notice.set(std::nullopt); });
    noticeStrip_.append(*warn);
    noticeStrip_.append(noticeText_);
    noticeStrip_.append(*closeNotice);
    noticeStrip_.set_visible(false);

    // The order is the stacking order, lowest first: the intro covers the notice strip and the
    // offer card. The null name only marks where the strip belongs in that order, and its entry
    // never gets a widget.
    slots_ = {{"NoticeBannerView", Gtk::Align::START},
              {"RolledBackStrip", Gtk::Align::END},
              {"SupportReplyBanner", Gtk::Align::START},
              {nullptr, Gtk::Align::START},  // the notice strip
              {"PinokioOfferCard", Gtk::Align::END},
              {"IntroOverlay", Gtk::Align::FILL},
              {"TunnelFlight", Gtk::Align::FILL}};
    for (auto& s : slots_) {
        if (!s.slot) {
            outer_.add_overlay(noticeClamp_);
            continue;
        }
        s.widget = Screens::make(s.slot);
        // A slot without a widget stays null and is passed over again in refreshOverlays.
        if (!s.widget) continue;
        s.widget->set_valign(s.valign);
        // Hidden until the refresh at the end of the constructor decides.
        s.widget->set_visible(false);
        outer_.add_overlay(*s.widget);
    }
    append(outer_);
    appLayoutDirection(*this);

    auto& m = AppModel::shared();
    // The handler reads nothing from the model. The values are read in the idle callback, after
    // the code that made the change has returned to the loop.
    changes_ = m.willChange.connect([this] { scheduleRefresh(); });
    signal_map().connect([this] {
        if (openWindow_) {
            // The model may keep this action longer than the view lives, so it captures a copy of
            // the function and not this.
            auto open = openWindow_;
            AppModel::shared().openWindowAction = [open](const std::string& id) { open(id); };
        }
    });
    // Called directly, not queued, so the view already matches the model when it is first shown.
    refresh();
}

RootView::~RootView() {
    *alive_ = false;
    changes_.reset();
    // The studio widget belongs with the model's page, not with this view. An empty box takes its
    // place, so the layer lets go of it before being destroyed.
    if (studioWidget_) studioLayer_.set_child(*Gtk::make_managed<Gtk::Box>());
}

void RootView::scheduleRefresh() {
    if (pending_) return;
    pending_ = true;
    std::weak_ptr<bool> alive = alive_;
    // Ahead of layout and drawing: an animating screen keeps the frame clock busy, and a refresh
    // at the default idle priority would wait behind it, sometimes for seconds.
    Glib::signal_idle().connect_once(
        [this, alive] {
            // Must come before any use of a member, since the view may have gone while the
            // callback was queued.
            if (alive.expired() || !*alive.lock()) return;
            // Cleared before the refresh, so that a change made during it queues another one.
            pending_ = false;
            refresh();
        },
        Glib::PRIORITY_HIGH_IDLE);
}

// The setup section wins over onboarding, and both win over the phase. "running" names no screen:
// it tells refreshScreen to leave the holder empty and let the studio show.
std::string RootView::chooseScreen(AppModel& m) {
    if (m.section.get() == Section::setup) return "SetupView";
    if (m.onboardingActive()) return "OnboardingFlow";
    using K = Phase::Kind;
    switch (m.phase.get().kind()) {
    case K::plan: return "PlanView";
    case K::planning: return "PlanningView";
    case K::settingUp:
    case K::starting: return m.showsInstallChecklist() ? "PremiumSetupView" : "QuickStartView";
    case K::failed: return "FailedView";
    case K::linksMissing: return "LinksMissingView";
    case K::movingModels: return "MovingModelsView";
    case K::running: return "running";
    }
    return "running";
}

// The layer can be visible at opacity 0, so both are tested.
bool RootView::studioVisible() const { return studioLayer_.get_visible() && studioLayer_.get_opacity() > 0; }

void RootView::refresh() {
    auto& m = AppModel::shared();
    topBar_.refresh(m, static_cast<int>(SupportCenter::shared().unread.get()));
    refreshStudio();
    refreshScreen();
    refreshModal();
    refreshOverlays();
    refreshReportSheet();
}

void RootView::refreshStudio() {
    auto& m = AppModel::shared();
    bool running = m.phase.get().is(Phase::Kind::running);
    // The page is attached the first time the phase is running and stays attached; later refreshes
    // only change visibility, opacity and input.
    if (running && !studioWidget_) {
        if (auto* page = dynamic_cast<GtkStudioPage*>(&m.webView())) {
            studioWidget_ = &page->widget();
            // Before its first paint the page shows its own background: the window's, not black.
            const GdkRGBA background{((Brand::voidHex >> 16) & 0xFF) / 255.0f, ((Brand::voidHex >> 8) & 0xFF) / 255.0f,
                                     (Brand::voidHex & 0xFF) / 255.0f, 1.0f};
            webkit_web_view_set_background_color(page->view(), &background);
            studioLayer_.set_child(*studioWidget_);
            backgroundCard_ = Screens::make("BackgroundCard");
            if (backgroundCard_) {
                backgroundCard_->set_halign(Gtk::Align::END);
                backgroundCard_->set_valign(Gtk::Align::END);
                backgroundCard_->set_margin(18);
                studioLayer_.add_overlay(*backgroundCard_);
            }
        }
    }
    bool studioSection = m.section.get() == Section::studio;
    studioLayer_.set_visible(running);
    // In another section the layer stays visible at opacity 0: the page remains mapped but unseen,
    // and clicks pass through it.
    studioLayer_.set_opacity(studioSection ? 1 : 0);
    studioLayer_.set_can_target(studioSection);
    if (backgroundCard_) backgroundCard_->set_visible(studioSection);
}

void RootView::refreshScreen() {
    auto& m = AppModel::shared();
    std::string key = chooseScreen(m);
    // The phase text is part of the identity, so a second failure with another message builds a
    // new FailedView, while a refresh that changes neither key nor text keeps the widget and its
    // state.
    std::string identity = key + "\n" + m.phase.get().text();
    if (identity != identity_) {
        // A screen still waiting for the page is dropped when the next change arrives; its
        // callback then finds that leaving_ has changed and returns.
        if (leaving_) {
            screenHolder_.remove(*leaving_);
            leaving_ = nullptr;
        }
        // The screen that gives way to the studio stays until the page has drawn.
        if (screen_ && key == "running" && screenKey_ != "running") holdUntilPageDrawn(screen_, true);
        else if (screen_) screenHolder_.remove(*screen_);
        // The ready overlay is rebuilt with each new identity and left out in SetupView.
        if (readyOverlay_) {
            content_.remove_overlay(*readyOverlay_);
            readyOverlay_ = nullptr;
        }
        // A held screen now lives on in leaving_ only, so screen_ can take the next one.
        screen_ = nullptr;
        screenKey_ = key;
        if (key != "running") {
            std::string caption = key;
            if (key == "FailedView" || key == "LinksMissingView") caption = m.phase.get().text();
            screen_ = Screens::makeOrPlaceholder(key, caption);
            screen_->set_hexpand(true);
            screen_->set_vexpand(true);
            screenHolder_.append(*screen_);
        }
        identity_ = identity;
        if (key != "SetupView") {
            readyOverlay_ = Screens::make("ReadyOverlay");
            if (readyOverlay_) {
                readyOverlay_->set_visible(m.showReady.get());
                content_.add_overlay(*readyOverlay_);
                // A screen change while the modal is up must not lay the overlay above it.
                if (modal_) readyOverlay_->insert_before(content_, *modal_);
            }
        }
    }
    // The holder stays visible for a leaving screen but takes no input then, so clicks already
    // reach the studio below.
    screenHolder_.set_visible(screen_ != nullptr || leaving_ != nullptr);
    screenHolder_.set_can_target(screen_ != nullptr);
    // When showReady turns off, the overlay waits for the page to draw before it hides. readyHeld_
    // keeps repeated refreshes from starting a second wait.
    if (readyOverlay_) {
        if (m.showReady.get()) readyOverlay_->set_visible(true);
        else if (readyOverlay_->get_visible() && !readyHeld_) holdUntilPageDrawn(readyOverlay_, false);
    }
}

// Keeps a cover up until the page has drawn: with screen true the cover is removed from the
// holder, otherwise the ready overlay is only hidden.
void RootView::holdUntilPageDrawn(Gtk::Widget* cover, bool screen) {
    std::weak_ptr<bool> alive = alive_;
    if (!screen) readyHeld_ = true;
    else {
        leaving_ = cover;
        leaving_->set_can_target(false);
    }
    // The callback can run before this call returns, when there is no page to wait for, so
    // readyHeld_ and leaving_ must be set above.
    whenStudioPageDrawn([this, alive, cover, screen] {
        if (alive.expired() || !*alive.lock()) return;
        if (screen) {
            if (leaving_ != cover) return;
            screenHolder_.remove(*cover);
            leaving_ = nullptr;
            screenHolder_.set_visible(screen_ != nullptr);
            return;
        }
        readyHeld_ = false;
        // A newer overlay or a new showing decides for itself.
        if (readyOverlay_ == cover && !AppModel::shared().showReady.get()) cover->set_visible(false);
    });
}

void RootView::refreshModal() {
    auto& m = AppModel::shared();
    auto kind = m.modal.get();
    // Opening and closing scale from 0.985 with a fade over 0.18 s, unless motion is reduced.
    const bool animated = !onboarding::Motion::reduced();
    if (!kind && modal_) {
        Gtk::Widget* leaving = modal_;
        // Cleared before the fade starts, so a modal opened during the fade gets a new host and
        // the old one goes on leaving.
        modal_ = nullptr;
        if (animated && leaving->get_mapped()) {
            leaving->set_can_target(false);
            leaving->add_css_class("modal-leave");
            std::weak_ptr<bool> alive = alive_;
            // Waits as long as the style sheet's 180ms transition. The view is tested before the
            // panel, whose pointer must not be used once the view is gone.
            Glib::signal_timeout().connect_once(
                [this, alive, leaving] {
                    if (auto a = alive.lock(); a && *a && leaving->get_parent() == &content_)
                        content_.remove_overlay(*leaving);
                },
                180);
        } else {
            content_.remove_overlay(*leaving);
        }
    } else if (kind && !modal_) {
        modal_ = Gtk::make_managed<ModalHost>(*kind);
        if (animated) modal_->add_css_class("modal-enter");
        content_.add_overlay(*modal_);
        if (animated) {
            // One frame in the entering look, then the style's transition carries it in.
            Gtk::Widget* entering = modal_;
            entering->add_tick_callback([entering](const Glib::RefPtr<Gdk::FrameClock>&) {
                entering->remove_css_class("modal-enter");
                return false;
            });
        }
    }
}

// The offer card moves in from the bottom edge while fading in, on the shared spring, and leaves
// the same way; with reduced motion it just appears and goes.
void RootView::slideOffer(Gtk::Widget& card, bool show) {
    // Runs at each refresh, so only a change of state may start a move.
    if (show == offerShown_) return;
    offerShown_ = show;
    if (show) card.set_visible(true);
    // An unmapped view gets no frames to animate with, so the end state is set at once. Opacity
    // and offset go back to rest even when hiding, ready for the next showing.
    if (onboarding::Motion::reduced() || !get_mapped()) {
        card.set_visible(show);
        card.set_opacity(1);
        onboarding::setOffset(card, 0);
        return;
    }
    // Two moves at once would both write the card's opacity and offset.
    if (offerMove_) offerMove_->stop();
    // A card not yet laid out has height 0 and counts as 120, which gives 142; one 200 high gives
    // 222.
    const double travel = 22 + std::max(card.get_height(), 120);
    std::weak_ptr<bool> alive = alive_;
    offerMove_ = onboarding::animate(
        card, onboarding::springCurve(),
        [this, alive, &card, show, travel](double p) {
            if (auto a = alive.lock(); !a || !*a) return;
            const double in = show ? p : 1 - p;
            // Only the opacity is clamped. If the curve goes past its end, say p = 1.04 with a
            // travel of 142, the offset becomes -5.68 and the card briefly passes its resting
            // place.
            card.set_opacity(std::clamp(in, 0.0, 1.0));
            onboarding::setOffset(card, (1 - in) * travel);
            // offerShown_ is tested again, so a card wanted once more is not hidden by the end of
            // an older move.
            if (!show && p >= 1 && !offerShown_) card.set_visible(false);
        },
        false);
}

void RootView::refreshOverlays() {
    auto& m = AppModel::shared();
    bool running = m.phase.get().is(Phase::Kind::running);
    for (auto& s : slots_) {
        if (!s.widget) continue;
        std::string slot = s.slot;
        // A slot not named below is kept visible whatever the model holds.
        bool show = true;
        if (slot == "RolledBackStrip") show = running;
        else if (slot == "PinokioOfferCard") show = m.pinokioOffer.get().has_value() && running && !m.modal.get();
        else if (slot == "IntroOverlay") show = m.intro.get().has_value();
        else if (slot == "TunnelFlight") show = platform::Env::is("AMBRELLE_BROLL", "1");
        if (slot == "PinokioOfferCard") {
            // The offer card handles its own visibility, because it must stay visible while it
            // slides out.
            slideOffer(*s.widget, show);
            continue;
        }
        s.widget->set_visible(show);
    }
    // Never under a support reply banner.
    bool notice = m.notice.get().has_value() && running && !SupportCenter::shared().banner.get();
    // Read only when a notice is present; on hiding, the old text stays in the label.
    if (notice) noticeText_.set_text(*m.notice.get());
    noticeStrip_.set_visible(notice);
    noticeClamp_.set_visible(notice);
}

// Over everything else, the whole window: a sheet. A fresh one at each opening.
void RootView::refreshReportSheet() {
    bool show = AppModel::shared().showReport.get();
    stack_.set_can_focus(!show);  // nothing under the sheet takes keys
    if (!show && reportSheet_) {
        outer_.remove_overlay(*reportSheet_);
        reportSheet_ = nullptr;
    } else if (show && !reportSheet_) {
        reportSheet_ = Screens::make("ReportSheet");
        // Added after the slots, so it lies above them. If no sheet could be made, the pointer
        // stays null and the next refresh tries again.
        if (reportSheet_) outer_.add_overlay(*reportSheet_);
    }
}

}  // namespace ambrelle
