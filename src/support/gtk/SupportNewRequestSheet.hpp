#pragma once
// The new request form: category, subject, description, screenshots and the diagnostics switch,
// written straight into the support center's draft, with the preview of what is sent. Its own
// state (sending, preparing, the error, the preview) starts afresh each time the panel shows it.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtkmm.h>
#include <nlohmann/json.hpp>

#include "app/Observable.hpp"
#include "support/SupportAttachment.hpp"
#include "support/gtk/SupportLook.hpp"
#include "ui/IdleRefresh.hpp"

namespace ambrelle {

class SupportCenter;

namespace supportui {

class SupportPreviewSheet;

// Where the form puts its preview sheet: over the whole panel.
struct SheetPresenter {
    std::function<void(Gtk::Widget& sheet, int width, int height, std::function<void()> escape)> present;
    std::function<void(Gtk::Widget& sheet)> dismiss;
};

class SupportNewRequestSheet : public Gtk::Box {
public:
    SupportNewRequestSheet(SupportCenter& center, SheetPresenter sheets);
    ~SupportNewRequestSheet() override;

    void freeze();
    void openPreview();
    void send();
    void closePreview();

    bool sending() const { return sending_; }
    bool preparing() const { return preparing_; }
    bool showPreview() const { return preview_ != nullptr; }
    const std::optional<std::string>& error() const { return error_; }
    SupportPreviewSheet* previewSheet() { return preview_; }
    Gtk::Button& sendButton() { return send_; }
    Gtk::Button& addButton() { return add_; }
    Gtk::Button& seeButton() { return see_; }
    Gtk::Button& cancelButton() { return cancel_; }
    Gtk::CheckButton& diagnosticsSwitch() { return check_; }
    Gtk::DropDown& categoryPicker() { return picker_; }
    SupportField& subjectField() { return subject_; }
    SupportTextArea& bodyArea() { return body_; }
    AttachmentStrip& strip() { return strip_; }

private:
    void refresh();
    Attachments attachments();

    SupportCenter& center_;
    SheetPresenter sheets_;
    bool sending_ = false, preparing_ = false;
    std::optional<std::string> error_;
    SupportPreviewSheet* preview_ = nullptr;
    std::string kindShown_;
    std::vector<std::string> pickerKeys_;
    bool settingPicker_ = false, settingCheck_ = false;

    Gtk::Box title_{Gtk::Orientation::HORIZONTAL, 10};
    GradientSymbol icon_{"ladybug", 18};
    Gtk::Label kindTitle_;
    Gtk::DropDown picker_;
    Gtk::Box subjectBlock_{Gtk::Orientation::VERTICAL, 6}, bodyBlock_{Gtk::Orientation::VERTICAL, 6};
    Gtk::Label* subjectLabel_ = nullptr;
    Gtk::Label* bodyLabel_ = nullptr;
    SupportField subject_;
    SupportTextArea body_;
    Gtk::Box shots_{Gtk::Orientation::HORIZONTAL, 12};
    AttachmentStrip strip_;
    Gtk::Button add_;
    Gtk::Widget* card_ = nullptr;
    Gtk::CheckButton check_;
    Gtk::Button see_;
    Gtk::Box errorRow_{Gtk::Orientation::HORIZONTAL, 6};
    Gtk::Label errorText_;
    Gtk::Button cancel_, send_;
    Connection changes_, actions_;
    IdleRefresh idle_{[this] { refresh(); }};
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace supportui
}  // namespace ambrelle
