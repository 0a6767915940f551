#pragma once
// Where the support service joins the application: the support window, support links and the
// count of unread replies.
#include <optional>
#include <string>

#include "support/SupportCenter.hpp"
#include "support/SupportCodes.hpp"

namespace ambrelle::SupportSeam {

// The support panel over the main window, at a ticket, from a screen, of a kind.
inline void openWindow(const std::optional<std::string>& ticket, const std::optional<std::string>& screen,
                       const std::optional<std::string>& kind) {
    std::optional<SupportKind> k;
    if (kind) k = SupportKinds::fromRaw(*kind);
    SupportCenter::shared().openWindow(ticket, screen, k);
}
// A support link (SupportCodes reads the code out of it).
inline void openCode(const std::string& url) { SupportCenter::shared().openCode(SupportCodes::code(url)); }
// A new request of a category, diagnostics attached or not, from a screen.
inline void openNewRequest(const std::string& category, bool diagnostics, const std::string& screen = "setup") {
    SupportCenter::shared().openNewRequest(category, diagnostics, screen);
}
inline void start() { SupportCenter::shared().start(); }
// The application's window became active.
inline void activated() {
    if (SupportCenter::shared().started()) SupportCenter::shared().activated();
}
inline int unread() { return static_cast<int>(SupportCenter::shared().unread.get()); }

}  // namespace ambrelle::SupportSeam
