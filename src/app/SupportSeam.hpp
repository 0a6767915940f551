#pragma once
// Where the support service joins the application: the support window, support links and the
// count of unread replies. Until that service is built only the support panel opens; it fills
// these in under these names.
#include <optional>
#include <string>

#include "app/AppModel.hpp"

namespace ambrelle::SupportSeam {

// SupportCenter: the support panel over the main window, at a ticket, from a screen, of a kind.
inline void openWindow(const std::optional<std::string>& /*ticket*/, const std::optional<std::string>& /*screen*/,
                       const std::optional<std::string>& /*kind*/) {
    AppModel::shared().modal.set(AppModal::support);
}
// A support link (SupportCodes reads the code out of it).
inline void openCode(const std::string& /*url*/) { AppModel::shared().modal.set(AppModal::support); }
// SupportCenter: a new request of a category, diagnostics attached or not, from a screen.
inline void openNewRequest(const std::string& /*category*/, bool /*diagnostics*/,
                           const std::string& /*screen*/ = "setup") {
    AppModel::shared().modal.set(AppModal::support);
}
inline void start() {}
inline int unread() { return 0; }

}  // namespace ambrelle::SupportSeam
