#pragma once
// The updater's questions as modal message dialogs over the active window.
namespace ambrelle::UpdateAlerts {

void install();

}  // namespace ambrelle::UpdateAlerts
