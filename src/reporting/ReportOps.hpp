#pragma once
// The automation operations of problem reports: report_preview, report_send, report_sheet.
namespace ambrelle {
class Automation;
class AppModel;
}  // namespace ambrelle

namespace ambrelle::ReportOps {

void registerAll(Automation& automation, AppModel& model);

}  // namespace ambrelle::ReportOps
