#pragma once
// The sheet in which the user reads the exact report text, adds a note and sends it. The root view
// shows it over the window while AppModel.showReport is true; each opening is a fresh sheet, so the
// text is rebuilt and an earlier outcome is gone.
#include <memory>
#include <string>

#include <gtkmm.h>

#include "app/Observable.hpp"
#include "platform/MainLoop.hpp"
#include "ui/FixedSize.hpp"

namespace ambrelle {

class AppModel;
class Reporter;

class ReportSheet : public Gtk::Box {
public:
    ReportSheet();
    ReportSheet(AppModel& model, Reporter& reporter);
    ~ReportSheet() override;

    const std::string& text() const { return text_; }
    bool sending() const { return sending_; }
    Gtk::TextView& noteView() { return note_; }
    Gtk::Button& sendButton() { return send_; }
    Gtk::Button& cancelButton() { return cancel_; }
    // The outcome line as shown, empty while none is shown.
    std::string outcomeLine() const { return outcomeText_; }

    void send();
    void cancel();

private:
    void showOutcome();

    AppModel& model_;
    Reporter& reporter_;
    std::string text_;
    bool sending_ = false;

    Gtk::Box card_{Gtk::Orientation::VERTICAL, 12};
    FixedSize frame_{card_, 620 - 2};  // 620 with its border
    Gtk::Label title_, lead_, noteLabel_, previewLabel_;
    Gtk::TextView note_;
    Gtk::ScrolledWindow noteScroll_, previewScroll_;
    Gtk::TextView preview_;
    Gtk::Box outcome_{Gtk::Orientation::HORIZONTAL, 0};
    Gtk::Widget* outcomeWidget_ = nullptr;
    std::string outcomeText_;
    Gtk::Box buttons_{Gtk::Orientation::HORIZONTAL, 10};
    Gtk::Button cancel_, send_;
    Connection outcomeChanges_;
    platform::Timer closeTimer_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ambrelle
