/*
 * Connects the support center to the GTK main window through a set of hooks, then makes it the
 * automation's fallback and the handler of ticket notification clicks. The hooks share the
 * mainWindow function and call it afresh each time, so none of them keeps a window pointer between
 * calls. Each one has an answer for the time when there is no window.
 */
#include "app/gtk/SupportWindowGtk.hpp"

#include "app/AppModel.hpp"
#include "automation/Automation.hpp"
#include "automation/TestRun.hpp"
#include "automation/gtk/AutomationCapture.hpp"
#include "automation/gtk/AutomationGtk.hpp"
#include "automation/gtk/AutomationWindows.hpp"
#include "platform/Notifications.hpp"
#include "support/SupportCenter.hpp"

namespace ambrelle::SupportWindowGtk {

void install(std::function<Gtk::Window*()> mainWindow) {
    auto& center = SupportCenter::shared();
    SupportCenter::Hooks h;
    h.showMainWindow = [mainWindow] {
        TestRun::activate();
        Gtk::Window* w = mainWindow();
        if (!w) return false;
        w->unminimize();
        TestRun::front(*w);
        return true;
    };
    h.mainWindow = [mainWindow]() -> long long {
        Gtk::Window* w = mainWindow();
        return w ? AutomationWindows::number(w->gobj()) : -1;
    };
    h.supportWindowVisible = [mainWindow] {
        Gtk::Window* w = mainWindow();
        // Support is shown as a modal state of the main window, so a visible main window with
        // another modal, or none, does not count.
        if (AppModel::shared().modal.get() != AppModal::support || !w || !w->get_visible()) return false;
        auto surface = w->get_surface();
        auto top = surface ? std::dynamic_pointer_cast<Gdk::Toplevel>(surface) : nullptr;
        // The state is a set of flags, so the minimized bit is masked out before comparing. A
        // surface that is not a toplevel counts as visible.
        return !top || (top->get_state() & Gdk::Toplevel::State::MINIMIZED) != Gdk::Toplevel::State::MINIMIZED;
    };
    h.windowActive = [mainWindow] {
        Gtk::Window* w = mainWindow();
        return w && w->is_active();
    };
    h.snapshot = [mainWindow](const std::string& path, std::function<void(bool, std::string)> done) {
        Gtk::Window* w = mainWindow();
        if (!w || !w->get_visible() || !w->get_child()) {
            done(false, "no support window");
            return;
        }
        AutomationCapture::snapshot(w->gobj(), AutomationGtk::sceneNow(), false, path,
                                    [done](bool ok, const std::string& info) {
                                        // Only a failure reading "no window" is reworded, to match
                                        // the text given above; other failures and successes pass
                                        // their info through unchanged.
                                        done(ok, ok || info != "no window" ? info : "no support window");
                                    });
    };
    // The desktop decides where a window goes: the size is set, the place is left to it.
    h.resizeMainWindow = [mainWindow](int width, int height) {
        if (Gtk::Window* w = mainWindow()) AutomationGtk::setContentSize(w->gobj(), width, height);
    };
    center.setHooks(std::move(h));

    // Automation::handle() asks this only when no registered op took the command. Returning false
    // there leads to the "unknown op" reply, so true means the support center has taken over
    // answering.
    Automation::shared().fallback = [](const nlohmann::json& command, Automation::Reply reply) {
        return SupportCenter::shared().automation(command, std::move(reply));
    };
    // A click on a reply's notification opens its ticket.
    platform::Notifications::shared().setClickHandler(
        "ticket", [](const std::map<std::string, std::string>& info) {
            std::optional<std::string> ticket;
            if (auto it = info.find("ticket"); it != info.end()) ticket = it->second;
            // The window is opened from a later turn of the main loop, so the ticket is captured
            // by value instead of relying on info. A click without a ticket entry still opens the
            // support window.
            platform::MainLoop::shared().post([ticket] {
                TestRun::activate();
                SupportCenter::shared().openWindow(ticket);
            });
        });
}

}  // namespace ambrelle::SupportWindowGtk
