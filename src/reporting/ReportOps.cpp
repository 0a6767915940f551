/*
 * Registers the operations that let automation build a report text, send a report and open the
 * report sheet. Preview and send share one text builder, so sending without a text uses the
 * preview's defaults. The ok for sending means the report was handed over, not that the service
 * has answered.
 */
#include "reporting/ReportOps.hpp"

#include "app/AppModel.hpp"
#include "automation/Automation.hpp"
#include "reporting/Reporter.hpp"

namespace ambrelle::ReportOps {

using nlohmann::json;

namespace {
// "summary" (default "manual test") and "crash_log" (default false) choose what the text holds.
std::string textFor(const json& c) {
    return Reporter::buildText(Automation::argString(c, "summary").value_or("manual test"),
                               Automation::argBool(c, "crash_log").value_or(false));
}
}  // namespace

void registerAll(Automation& a, AppModel& m) {
    a.registerOp("report_preview", [](const json& c, Automation::Reply r) {
        r({{"ok", true}, {"preview", textFor(c)}});
    });
    a.registerOp("report_send", [](const json& c, Automation::Reply r) {
        auto text = Automation::argString(c, "text");
        Reporter::shared().sendManual(text ? *text : textFor(c), Automation::argString(c, "note").value_or(""));
        r(Automation::ok());
    });
    // The model is captured by reference and must outlive the registered operation.
    a.registerOp("report_sheet", [&m](const json&, Automation::Reply r) {
        m.showReport.set(true);
        r(Automation::ok());
    });
}

}  // namespace ambrelle::ReportOps
