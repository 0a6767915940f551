#pragma once
// The link for reporting a problem outside the application: a mail to the support address.
#include <string>

namespace ambrelle::ReportLinks {

// The support address, the bundle property "supportEmail".
std::string email();
// "mailto:" the support address with the title as its subject.
std::string newReport(const std::string& title);
std::string bugReport();

}  // namespace ambrelle::ReportLinks
