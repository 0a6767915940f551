#pragma once
// The in-app preview of an output (pictures, clips, sound), opened and closed by the preview
// command like a panel. Main thread only.
#include <filesystem>
#include <memory>

namespace Gtk {
class Window;
}

namespace ambrelle {

class PreviewWindow {
public:
    static PreviewWindow& shared();
    ~PreviewWindow();

    bool visible() const;
    void close();
    // Shows the file, or shows the new file in the open window; false without a parent window.
    bool show(const std::filesystem::path& file, Gtk::Window* parent);
    // What the window shows now (empty when it never showed anything).
    std::filesystem::path file() const { return file_; }

private:
    struct Impl;
    std::unique_ptr<Impl> d;
    std::filesystem::path file_;
};

}  // namespace ambrelle
