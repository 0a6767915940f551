#pragma once
// Background test mode: with AMBRELLE_TEST_BACKGROUND=1 the application never takes the focus and
// keeps its windows behind everyone else's. Everything that would activate the application or
// bring a window forward goes through here.
namespace Gtk {
class Window;
}

namespace ambrelle::TestRun {

// Read once, at first use: the variable is exactly "1".
bool background();
// Presents the application's active window unless in background mode.
void activate();
// Background mode: lowers the window to the bottom of the stack. Otherwise: presents it (key, front).
void front(Gtk::Window& window);
// Background mode only: every 0.05 s, lowers each newly visible window once.
void keepWindowsBehind();

}  // namespace ambrelle::TestRun
