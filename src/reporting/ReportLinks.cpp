#include "reporting/ReportLinks.hpp"

#include <glib.h>

#include "platform/Bundle.hpp"

namespace ambrelle::ReportLinks {

std::string email() { return platform::Bundle::property("supportEmail"); }

std::string newReport(const std::string& title) {
    // What a URL query allows stays as it is, except what splits or ends a mail link's fields:
    // '&' and '=' would start new header fields (a "&cc=" in a title), '+' reads as a space, '#' ends the link.
    gchar* encoded = g_uri_escape_string(title.c_str(), "!$'()*,;:@/?", FALSE);
    std::string subject = encoded ? encoded : "";
    g_free(encoded);
    return "mailto:" + email() + "?subject=" + subject;
}

std::string bugReport() { return newReport("Bug report: "); }

}  // namespace ambrelle::ReportLinks
