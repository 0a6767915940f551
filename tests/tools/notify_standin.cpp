// A notification server on the session bus for end-to-end runs: runs the command after "--" as
// its child on the same bus, writes every notification it is sent to <dir>/notifications.jsonl,
// clicks notification N when <dir>/click holds N, and when <dir>/focus appears shows a small X window
// of its own with the input focus, as another program the user turned to. Exits with the
// child's status.
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <X11/Xlib.h>

#include <nlohmann/json.hpp>

#include "support/BusStandIn.hpp"

namespace {

// A mapped window of this process that holds the input focus; the display stays open.
void takeFocus() {
    static Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) return;
    const Window w = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 120, 80, 0, 0, 0);
    XSelectInput(dpy, w, StructureNotifyMask);
    XMapRaised(dpy, w);
    for (XEvent e;;) {
        XNextEvent(dpy, &e);
        if (e.type == MapNotify) break;
    }
    XSetInputFocus(dpy, w, RevertToParent, CurrentTime);
    XSync(dpy, False);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4 || std::string(argv[2]) != "--") {
        std::fprintf(stderr, "usage: notify_standin DIR -- COMMAND...\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::atomic<unsigned> next{1};
    ambrelle::test::BusService server(
        "org.freedesktop.Notifications", "/org/freedesktop/Notifications", ambrelle::test::kNotificationsXml,
        [&](const std::string& method, GVariant*) -> GVariant* {
            if (method == "Notify") return g_variant_new("(u)", next.fetch_add(1));
            if (method == "GetCapabilities") {
                const gchar* caps[] = {"actions", "body", nullptr};
                return g_variant_new("(^as)", caps);
            }
            if (method == "GetServerInformation") return g_variant_new("(ssss)", "stand-in", "tests", "1", "1.2");
            return nullptr;
        });
    if (!server.owned()) {
        std::fprintf(stderr, "notify_standin: could not own the name\n");
        return 2;
    }
    const pid_t child = fork();
    if (child == 0) {
        execvp(argv[3], argv + 3);
        _exit(127);
    }
    size_t written = 0;
    unsigned notifyCount = 0;
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(child, &status, WNOHANG);
        const auto calls = server.calls();
        for (; written < calls.size(); ++written) {
            if (calls[written].method != "Notify") continue;
            const gchar *app = nullptr, *summary = nullptr, *body = nullptr;
            g_variant_get(calls[written].params.get(), "(&su&s&s&s@as@a{sv}i)", &app, nullptr, nullptr, &summary,
                          &body, nullptr, nullptr, nullptr);
            nlohmann::json line = {{"id", ++notifyCount}, {"app", app}, {"summary", summary}, {"body", body}};
            std::ofstream(dir / "notifications.jsonl", std::ios::app) << line.dump() << "\n";
        }
        std::ifstream click(dir / "click");
        unsigned id = 0;
        if (click && (click >> id)) {
            click.close();
            std::filesystem::remove(dir / "click");
            server.emit("org.freedesktop.Notifications", "ActionInvoked", g_variant_new("(us)", id, "default"));
        }
        if (std::filesystem::exists(dir / "focus")) {
            std::filesystem::remove(dir / "focus");
            takeFocus();
        }
        if (done == child) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}
