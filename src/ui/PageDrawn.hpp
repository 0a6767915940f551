#pragma once
// Waits until the studio's page has loaded and drawn a frame, so what covers it can go without
// leaving the window blank in between.
#include <functional>

namespace ambrelle {

// Runs `then` once on the main thread: after the page's next painted frame, or after `limit`
// seconds when the page never paints (a page that failed still lets the cover go).
void whenStudioPageDrawn(std::function<void()> then, double limit = 4.0);

}  // namespace ambrelle
