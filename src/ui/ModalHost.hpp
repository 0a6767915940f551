#pragma once
// The one panel over the main window's content, named by AppModel.modal: a dimming scrim and a
// framed panel with a title row and a close button. A click on the scrim, the close button and
// Escape set AppModel.modal to none.
#include <functional>
#include <string>

#include <gtkmm.h>

#include "app/AppTypes.hpp"

namespace ambrelle {

// The panel's size in an area: (width - 64) and (height - 40), each at most its limit.
struct PanelSize {
    int width;
    int height;
};
PanelSize modalPanelSize(int areaWidth, int areaHeight, int maxWidth, int maxHeight);

class ModalPanel : public Gtk::Widget {
public:
    ModalPanel(const std::string& title, int maxWidth, int maxHeight, std::function<void()> close,
               Gtk::Widget* badge, Gtk::Widget* content);
    ~ModalPanel() override;
    Gtk::Widget& panel() { return panel_; }
    Gtk::Widget& scrim() { return scrim_; }
    Gtk::Button& closeButton() { return close_; }

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override;
    void measure_vfunc(Gtk::Orientation orientation, int for_size, int& minimum, int& natural, int& minimum_baseline,
                       int& natural_baseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;

private:
    int maxWidth_, maxHeight_;
    std::function<void()> onClose_;
    Gtk::Box scrim_;
    Gtk::Box panel_{Gtk::Orientation::VERTICAL, 0};
    Gtk::Box titleRow_{Gtk::Orientation::HORIZONTAL, 10};
    Gtk::Label title_;
    Gtk::Box grow_;
    Gtk::Button close_;
    Gtk::Box rule_;
};

// ModalPanel for the kind of panel the model names.
class ModalHost : public Gtk::Box {
public:
    explicit ModalHost(AppModal kind);
    static void close();
    ModalPanel& modalPanel() { return *panel_; }

private:
    ModalPanel* panel_ = nullptr;
};

}  // namespace ambrelle
