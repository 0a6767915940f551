/*
 * Shows where the models are stored and lets the user move them after a confirmation. refresh gets
 * the rows from StorageSettings and rebuilds them all; a button goes through perform, which stops
 * a move or leads section_ to an ask. presentAsk turns that ask into a dialog, and closeAsk hands
 * the answer back to section_. Two free functions give the model a folder chooser and a
 * confirmation, unless it already has them. Choosers and dialogs answer later through signals, so
 * their lifetimes need care throughout.
 */
#include "ui/settings/StorageSettingsSection.hpp"

#include "platform/Volumes.hpp"
#include "studio/Paths.hpp"
#include "text/Copy.hpp"
#include "ui/settings/SettingsStyle.hpp"

namespace ambrelle {

namespace fs = std::filesystem;
using StorageSettings::Action;

namespace {

// Null while the widget isn't inside a window, so callers have to check.
Gtk::Window* windowOf(Gtk::Widget& w) { return dynamic_cast<Gtk::Window*>(w.get_root()); }

}  // namespace

void installModelsFolderChooser(AppModel& model) {
    // An existing chooser is kept, so this may run for each new section without replacing it.
    if (model.modelsFolderChooser) return;
    model.modelsFolderChooser = [](std::function<void(std::optional<fs::path>)> done) {
        GtkApplication* app = GTK_IS_APPLICATION(g_application_get_default())
                                  ? GTK_APPLICATION(g_application_get_default())
                                  : nullptr;
        GtkWindow* parent = app ? gtk_application_get_active_window(app) : nullptr;
        auto chooser = Gtk::FileChooserNative::create(Copy::Storage::pickerMessage(),
                                                      Gtk::FileChooser::Action::SELECT_FOLDER,
                                                      Copy::Storage::pickerButton(), Copy::Storage::cancel());
        if (parent) gtk_native_dialog_set_transient_for(GTK_NATIVE_DIALOG(chooser->gobj()), parent);
        chooser->set_modal(true);
        chooser->set_select_multiple(false);
        chooser->set_create_folders(true);
        chooser->set_current_folder(Gio::File::create_for_path(platform::Volumes::chooserStart()));
        // Held until it answers; let go on idle, once its handler has returned.
        auto keep = std::make_shared<Glib::RefPtr<Gtk::FileChooserNative>>(chooser);
        GtkFileChooser* raw = GTK_FILE_CHOOSER(chooser->gobj());
        // keep sits in the chooser's own handler, so the chooser holds itself alive until the
        // reset breaks that circle; raw is valid for the same time. done gets the folder on accept
        // and an empty optional on cancel.
        chooser->signal_response().connect([keep, raw, done](int response) {
            std::optional<fs::path> folder;
            if (response == GTK_RESPONSE_ACCEPT) {
                if (GFile* file = gtk_file_chooser_get_file(raw)) {
                    // g_file_get_path gives null for a place without a local path, which then
                    // counts as nothing chosen. Both the path and the file are owned here and have
                    // to be released.
                    if (char* p = g_file_get_path(file)) {
                        folder = fs::path(p);
                        g_free(p);
                    }
                    g_object_unref(file);
                }
            }
            (*keep)->hide();
            Glib::signal_idle().connect_once([keep] { keep->reset(); });
            if (done) done(folder);
        });
        chooser->show();
    };
}

void installMoveConfirmAlert(AppModel& model) {
    if (model.moveConfirmAlert) return;
    model.moveConfirmAlert = [](const std::string& title, const std::string& body, std::function<void()> confirmed) {
        GtkApplication* app = GTK_IS_APPLICATION(g_application_get_default())
                                  ? GTK_APPLICATION(g_application_get_default())
                                  : nullptr;
        GtkWindow* parent = app ? gtk_application_get_active_window(app) : nullptr;
        const auto t = StorageSettings::confirmTexts(StorageSettings::MoveAsk::make(std::nullopt, title, body));
        // Two layers: the handler's copies share the outer pointer, and resetting the inner one
        // deletes the dialog although those copies still exist. A plain shared_ptr captured in the
        // dialog's own handler would keep the dialog alive for good.
        auto dialog = std::make_shared<std::unique_ptr<Gtk::MessageDialog>>(std::make_unique<Gtk::MessageDialog>(
            t.title, false, Gtk::MessageType::QUESTION, Gtk::ButtonsType::NONE, true));
        auto& d = **dialog;
        if (parent) d.set_transient_for(*Glib::wrap(parent, false));
        d.set_name("storage-confirm");
        d.set_secondary_text(t.message);
        d.add_button(t.cancel, Gtk::ResponseType::CANCEL)->set_name("storage-confirm-cancel");
        d.add_button(t.go, Gtk::ResponseType::OK)->set_name("storage-confirm-move");
        d.set_default_response(Gtk::ResponseType::OK);
        d.add_css_class("ambrelle");
        d.signal_response().connect([dialog, confirmed](int response) {
            (*dialog)->hide();
            // Let go on idle, once this handler has returned.
            Glib::signal_idle().connect_once([dialog] { dialog->reset(); });
            // Cancelling or closing the window gives another response, so confirmed isn't called.
            if (response == Gtk::ResponseType::OK && confirmed) confirmed();
        });
        d.present();
    };
}

StorageSettingsSection::StorageSettingsSection(AppModel& model)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 0), model_(model), section_(model),
      rows_(Gtk::Orientation::VERTICAL, 8) {
    settings::installStyle();
    set_name("storage-settings");
    // In place before the buttons are drawn, one of which asks the model to pick a folder.
    installModelsFolderChooser(model_);
    auto group = settings::makeGroup(Copy::Storage::section(), "storage-settings-group");
    group.rows->append(rows_);
    append(*group.outer);
    changes_ = model_.willChange.connect([this] { scheduleRefresh(); });
    // The store is read from the file system every time the section comes on screen.
    signal_map().connect([this] { scheduleRefresh(); });
    // The window is kept for reuse, but nothing of the section outlives one opening.
    signal_unmap().connect([this] {
        // An open dialog is answered with no while section_ still holds its ask; the new Section
        // then replaces the old one with its problem and ask.
        if (dialog_) closeAsk(false);
        section_ = StorageSettings::Section(model_);
    });
    refresh();
}

StorageSettingsSection::~StorageSettingsSection() {
    if (dialog_) dialog_->hide();
}

void StorageSettingsSection::scheduleRefresh() {
    idle_.schedule();
}

void StorageSettingsSection::refresh() {
    // The problem is kept by section_ and not by the store, so it is passed in separately. The
    // result goes into shown_ because r refers to it for the rest of the method.
    shown_ = StorageSettings::rows(StorageSettings::read(model_, Paths::home()), section_.problem());
    const auto& r = shown_;
    // A focused selectable label that goes away leaves GTK holding a dead focus widget.
    if (auto* w = windowOf(*this)) {
        if (auto* focus = w->get_focus(); focus && (focus == &rows_ || focus->is_ancestor(rows_))) w->unset_focus();
    }
    while (auto* child = rows_.get_first_child()) rows_.remove(*child);

    if (r.missing) {
        auto* w = settings::warning(*r.missing, 13, true);
        w->set_name("storage-missing");
        rows_.append(*w);
    }
    if (r.where) {
        auto* l = settings::text(*r.where);
        l->set_name("storage-where");
        rows_.append(*l);
    }
    if (r.path) {
        auto* l = settings::note(*r.path, true);
        // Selectable so the path can be copied, which also lets the label take focus; the focus
        // check above exists for this case.
        l->set_selectable(true);
        l->set_name("storage-path");
        rows_.append(*l);
    }
    if (r.free) {
        auto* l = settings::note(*r.free, false);
        l->set_name("storage-free");
        rows_.append(*l);
    }
    if (r.unrepaired) {
        auto* w = settings::warning(*r.unrepaired, 11, true);
        w->set_name("storage-unrepaired");
        rows_.append(*w);
    }
    if (r.progress) {
        auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 4);
        auto* labels = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
        auto* label = settings::text(r.progress->label);
        label->set_hexpand(true);
        auto* value = settings::note(r.progress->value, false);
        value->set_name("storage-moving-bytes");
        labels->append(*label);
        labels->append(*value);
        auto* bar = Gtk::make_managed<Gtk::ProgressBar>();
        bar->set_name("storage-progress");
        bar->set_fraction(r.progress->fraction);
        box->append(*labels);
        box->append(*bar);
        rows_.append(*box);
    }
    auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    buttons->set_valign(Gtk::Align::CENTER);
    for (const auto& b : r.buttons) {
        auto* button = Gtk::make_managed<Gtk::Button>(b.title);
        button->set_name(b.name);
        button->set_valign(Gtk::Align::CENTER);
        button->set_sensitive(r.buttonsEnabled);
        // Copied because b refers into shown_, whose buttons the next refresh replaces, while the
        // handler reads the action only at the click.
        const Action a = b.action;
        button->signal_clicked().connect([this, a] { perform(a); });
        buttons->append(*button);
    }
    rows_.append(*buttons);
    if (r.blocked) {
        auto* l = settings::note(*r.blocked, true);
        l->set_name("storage-blocked");
        rows_.append(*l);
    }
    if (r.problem) {
        auto* w = settings::warning(*r.problem, 11, true);
        w->set_name("storage-problem");
        rows_.append(*w);
    }
    auto* help = settings::note(r.help, true);
    help->set_name("storage-help");
    rows_.append(*help);
}

void StorageSettingsSection::perform(Action action) {
    switch (action) {
        case Action::moveToDrive: {
            // The user may answer after this section is destroyed. The weak pointer doesn't keep
            // alive_ going, so a failed lock means that this must not be touched.
            std::weak_ptr<int> alive = alive_;
            model_.pickModelsFolder([this, alive](std::optional<fs::path> folder) {
                if (alive.lock()) picked(folder);
            });
            break;
        }
        case Action::moveBack:
            // Moving back passes no folder, so no chooser is opened and the ask can follow at
            // once.
            section_.decide(std::nullopt);
            presentAsk();
            break;
        case Action::stop: model_.stopMove(); break;
    }
    // The pressed button is among the rows a refresh replaces.
    scheduleRefresh();
}

void StorageSettingsSection::picked(const std::optional<fs::path>& folder) {
    // A cancelled choice arrives as an empty optional and is passed on too; presentAsk then shows
    // a dialog only if section_ holds an ask.
    section_.picked(folder);
    presentAsk();
    scheduleRefresh();
}

Gtk::Window* StorageSettingsSection::confirmation() const { return dialog_.get(); }

void StorageSettingsSection::presentAsk() {
    if (!section_.ask()) return;
    const auto t = StorageSettings::confirmTexts(*section_.ask());
    // The old dialog is hidden first, since the assignment below destroys it.
    if (dialog_) dialog_->hide();
    Gtk::Window* parent = windowOf(*this);
    // false keeps the title plain text, so & or < in it shows as written; true makes the dialog
    // modal.
    dialog_ = parent ? std::make_unique<Gtk::MessageDialog>(*parent, t.title, false, Gtk::MessageType::QUESTION,
                                                             Gtk::ButtonsType::NONE, true)
                     : std::make_unique<Gtk::MessageDialog>(t.title, false, Gtk::MessageType::QUESTION,
                                                             Gtk::ButtonsType::NONE, true);
    dialog_->set_name("storage-confirm");
    dialog_->set_secondary_text(t.message);
    dialog_->add_button(t.cancel, Gtk::ResponseType::CANCEL)->set_name("storage-confirm-cancel");
    dialog_->add_button(t.go, Gtk::ResponseType::OK)->set_name("storage-confirm-move");
    dialog_->set_default_response(Gtk::ResponseType::OK);
    dialog_->add_css_class("ambrelle");
    dialog_->signal_response().connect([this](int response) { closeAsk(response == Gtk::ResponseType::OK); });
    dialog_->present();
}

void StorageSettingsSection::closeAsk(bool go) {
    // However the alert closes, the ask is gone; only the default button moves.
    if (dialog_) {
        dialog_->hide();
        // When the call comes from the dialog's response handler, that handler is still running,
        // so deletion waits for idle. Moving the dialog out empties dialog_ at once, and a new ask
        // can open its own meanwhile. A slot must be copyable, hence the shared_ptr.
        Glib::signal_idle().connect_once([d = std::shared_ptr<Gtk::MessageDialog>(std::move(dialog_))] {});
    }
    section_.answer(go);
    scheduleRefresh();
}

}  // namespace ambrelle
