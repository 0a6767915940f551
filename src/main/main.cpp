// The process entry: arguments other than ambrelle: links are ignored.
#include "main/App.hpp"
#include "reporting/CrashCapture.hpp"

int main(int argc, char** argv) {
    // First of all, so that a crash anywhere after leaves its file for the next start's report.
    ambrelle::CrashCapture::install();
    auto app = ambrelle::AmbrelleApp::create();
    app->run(argc, argv);
    return 0;
}
