#include "reporting/ReportLinks.hpp"

#include <glib.h>

#include "platform/Bundle.hpp"

namespace ambrelle::ReportLinks {

std::string email() { return platform::Bundle::property("supportEmail"); }

std::string newReport(const std::string& title) {
    // What a URL query allows stays as it is: unreserved characters and sub-delimiters, ':', '@', '/', '?'.
    gchar* encoded = g_uri_escape_string(title.c_str(), "!$&'()*+,;=:@/?", FALSE);
    std::string subject = encoded ? encoded : "";
    g_free(encoded);
    return "mailto:" + email() + "?subject=" + subject;
}

std::string bugReport() { return newReport("Bug report: "); }

}  // namespace ambrelle::ReportLinks
