#pragma once
// The tunnel backdrop: a GL area drawn once per frame from the frame clock, paused whenever its
// window cannot be seen, and a still dark frame in its place where GL is not to be had.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <gtkmm.h>

#include "onboarding/TunnelScript.hpp"

namespace ambrelle::onboarding {

class TunnelView : public Gtk::Overlay {
public:
    explicit TunnelView(TunnelStyle style = TunnelStyle::of(TunnelStyle::Kind::ambient),
                        std::function<void()> onScriptEnd = {});
    ~TunnelView() override;

    // Stores the style and the end action again, as a screen does on every refresh.
    void update(const TunnelStyle& style, std::function<void()> onScriptEnd = {});
    const TunnelScript& script() const { return script_; }
    TunnelRun run() const { return run_; }
    bool ticking() const { return tick_ != 0; }
    // Frames drawn with the shader so far.
    long frames() const { return frames_; }
    // GL drew at least one frame with the shader.
    bool drawsWithGl() const { return drewGl_; }
    // GL could not be had: the still frame shows in its place.
    bool still() const { return !area_.get_visible(); }
    // Keeps the next frame drawn with the shader as RGBA rows, bottom row first.
    void captureNextFrame();
    const std::vector<std::uint8_t>& captured(int& width, int& height) const;

private:
    void realizeGl();
    void unrealizeGl();
    bool render();
    void updatePaused();
    void fallBack(const std::string& why);
    void watchWindow();
    void unwatchWindow();

    Gtk::Box still_;
    Gtk::GLArea area_;
    TunnelScript script_;
    std::function<void()> onScriptEnd_;
    TunnelRun run_ = TunnelRun::paused;
    guint tick_ = 0;
    unsigned program_ = 0, vao_ = 0;
    int uniform_ = -1;
    bool drewGl_ = false;
    long frames_ = 0;
    bool capture_ = false;
    std::vector<std::uint8_t> captured_;
    int capturedW_ = 0, capturedH_ = 0;
    sigc::connection recheck_, active_, state_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ambrelle::onboarding
