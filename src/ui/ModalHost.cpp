/*
 * Lays a centred, framed panel over a scrim that fills the area, and routes each way of closing it
 * to one callback. ModalHost builds the panel for the kind it is given, and its callback only
 * clears the modal in AppModel; RootView then sees the change and takes the widget away. Nothing
 * here removes the panel itself.
 */
#include "ui/ModalHost.hpp"

#include <algorithm>

#include "app/AppModel.hpp"
#include "studio/StudioPage.hpp"
#include "ui/Screens.hpp"
#include "ui/Scrim.hpp"

namespace ambrelle {

PanelSize modalPanelSize(int areaWidth, int areaHeight, int maxWidth, int maxHeight) {
    // An area of 1000 x 700 with limits 1120 x 780 gives 936 x 660; 1400 x 900 gives the limits.
    // An area smaller than the margins gives 0, not a negative size.
    return {std::max(0, std::min(areaWidth - 64, maxWidth)), std::max(0, std::min(areaHeight - 40, maxHeight))};
}

ModalPanel::ModalPanel(const std::string& title, int maxWidth, int maxHeight, std::function<void()> close,
                       Gtk::Widget* badge, Gtk::Widget* content)
    : maxWidth_(maxWidth), maxHeight_(maxHeight), onClose_(std::move(close)) {
    set_name("modal-panel-host");
    set_hexpand(true);
    set_vexpand(true);

    scrim_.set_name("modal-scrim");
    scrim_.add_css_class("modal-scrim");
    holdInput(scrim_, [this] {
        if (onClose_) onClose_();
    });

    panel_.set_name("modal-panel");
    panel_.add_css_class("modal-panel");
    // Clips the children to the panel's rounded corners.
    panel_.set_overflow(Gtk::Overflow::HIDDEN);
    titleRow_.set_size_request(-1, 48);
    titleRow_.set_margin_start(20);
    titleRow_.set_margin_end(12);
    title_.set_text(title);
    title_.add_css_class("modal-title");
    titleRow_.append(title_);
    if (badge) titleRow_.append(*badge);
    // An empty box that takes the spare width and so pushes the close button to the trailing edge.
    grow_.set_hexpand(true);
    titleRow_.append(grow_);
    close_.set_name("modal-close");
    close_.add_css_class("modal-close");
    close_.set_icon_name("window-close-symbolic");
    close_.set_tooltip_text("Close (Esc)");
    close_.set_valign(Gtk::Align::CENTER);
    close_.signal_clicked().connect([this] {
        if (onClose_) onClose_();
    });
    titleRow_.append(close_);
    rule_.add_css_class("modal-rule");
    panel_.append(titleRow_);
    panel_.append(rule_);
    if (content) {
        content->set_hexpand(true);
        content->set_vexpand(true);
        panel_.append(*content);
    }

    // Escape closes, wherever the focus is in the window.
    auto keys = Gtk::ShortcutController::create();
    keys->set_scope(Gtk::ShortcutScope::GLOBAL);
    keys->add_shortcut(Gtk::Shortcut::create(Gtk::KeyvalTrigger::create(GDK_KEY_Escape),
                                             Gtk::CallbackAction::create([this](Gtk::Widget&, const Glib::VariantBase&) {
                                                 if (onClose_) onClose_();
                                                 // Marks the key as handled, even when there is no
                                                 // callback.
                                                 return true;
                                             })));
    add_controller(keys);

    // Later children are drawn above earlier ones and get clicks first, so the scrim must go in
    // before the panel.
    scrim_.set_parent(*this);
    panel_.set_parent(*this);
}

ModalPanel::~ModalPanel() {
    panel_.unparent();
    scrim_.unparent();
}

Gtk::SizeRequestMode ModalPanel::get_request_mode_vfunc() const { return Gtk::SizeRequestMode::CONSTANT_SIZE; }

void ModalPanel::measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int& minimum_baseline,
                               int& natural_baseline) const {
    // Asking for nothing keeps the panel from enlarging the window; its room comes from the expand
    // flags.
    minimum = 0;
    natural = 0;
    minimum_baseline = natural_baseline = -1;
}

void ModalPanel::size_allocate_vfunc(int width, int height, int) {
    scrim_.size_allocate(Gtk::Allocation(0, 0, width, height), -1);
    auto size = modalPanelSize(width, height, maxWidth_, maxHeight_);
    int minW = 0, natW = 0, minH = 0, natH = 0, b1, b2;
    panel_.measure(Gtk::Orientation::HORIZONTAL, -1, minW, natW, b1, b2);
    // The panel's own minimum wins over the computed size: in an area 364 wide, 300 is offered,
    // but a minimum of 360 gives 360. The height is then measured at this final width, since
    // wrapped text depends on it.
    int w = std::max(size.width, minW);
    panel_.measure(Gtk::Orientation::VERTICAL, w, minH, natH, b1, b2);
    int h = std::max(size.height, minH);
    panel_.size_allocate(Gtk::Allocation((width - w) / 2, (height - h) / 2, w, h), -1);
}

ModalHost::ModalHost(AppModal kind) {
    set_name("modal-host");
    set_hexpand(true);
    set_vexpand(true);
    // Each AppModal value needs a case that sets panel_, because it is dereferenced right after
    // the switch.
    switch (kind) {
    case AppModal::support:
        panel_ = Gtk::make_managed<ModalPanel>("Support", 1120, 780, &ModalHost::close, nullptr,
                                               Screens::makeOrPlaceholder("SupportPanel", "Support"));
        break;
    }
    append(*panel_);
    AppModel::shared().webView().blurIfFocused();
}

void ModalHost::close() { AppModel::shared().modal.set(std::nullopt); }

}  // namespace ambrelle
