// The tunnel at 1440 × 900 on this machine's GL (Mesa's software renderer under Xvfb): frames
// per second, this process's CPU (cores busy, the renderer's threads included) and the host's
// while it draws; then frames drawn while its window is hidden and after it is gone, which
// must both be 0. Run under a display: bench/visuals_bench.sh.
#include <sys/resource.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include <gtkmm.h>

#include "onboarding/TunnelView.hpp"
#include "platform/MainLoop.hpp"

using namespace ambrelle;
using namespace ambrelle::onboarding;

namespace {

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Busy and total jiffies of the whole host.
std::pair<double, double> hostJiffies() {
    std::ifstream in("/proc/stat");
    std::string cpu;
    double v[8] = {0};
    in >> cpu;
    for (double& x : v) in >> x;
    const double idle = v[3] + v[4];
    double total = 0;
    for (double x : v) total += x;
    return {total - idle, total};
}

void spin(double seconds) {
    const gint64 end = g_get_monotonic_time() + static_cast<gint64>(seconds * 1e6);
    platform::MainLoop::shared().runUntil([&] { return g_get_monotonic_time() >= end; }, seconds + 1);
}

}  // namespace

int main() {
    setenv("AMBRELLE_NO_PAUSE", "1", 1);  // the bench window is never the active one
    auto app = Gtk::Application::create();
    gtk_init();
    Gtk::Window window;
    window.set_default_size(1440, 900);
    auto* tunnel = Gtk::make_managed<TunnelView>(TunnelStyle::of(TunnelStyle::Kind::flight));
    window.set_child(*tunnel);
    window.present();
    platform::MainLoop::shared().runUntil([&] { return tunnel->drawsWithGl(); }, 30);
    if (!tunnel->drawsWithGl()) {
        std::printf("TunnelBench: no GL frame\n");
        return 1;
    }
    spin(1);
    const double seconds = 8;
    const long f0 = tunnel->frames();
    const double c0 = cpuSeconds();
    const auto h0 = hostJiffies();
    const gint64 t0 = g_get_monotonic_time();
    spin(seconds);
    const double wall = (g_get_monotonic_time() - t0) / 1e6;
    const long frames = tunnel->frames() - f0;
    const double cpu = cpuSeconds() - c0;
    const auto h1 = hostJiffies();
    const double host = (h1.first - h0.first) / std::max(1.0, h1.second - h0.second);
    std::printf("TunnelBench: %dx%d  %.1f frames/s  process CPU %.2f cores  host CPU %.0f%%\n",
                tunnel->get_width(), tunnel->get_height(), frames / wall, cpu / wall, host * 100);

    window.hide();
    spin(0.5);
    const long hidden0 = tunnel->frames();
    spin(2);
    std::printf("TunnelBench: frames while hidden %ld, ticking %s\n", tunnel->frames() - hidden0,
                tunnel->ticking() ? "yes" : "no");
    const double cGone = cpuSeconds();
    window.unset_child();
    spin(2);
    std::printf("TunnelBench: CPU after it is gone %.3f cores\n", (cpuSeconds() - cGone) / 2);
    return 0;
}
