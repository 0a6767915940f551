/*
 * Draws the animated backdrop in a GL area laid over a plain box, so hiding the area is enough to
 * show the still frame. Mapping starts a watch on the window, which decides whether a tick
 * callback asks for frames, one is drawn on request, or none is. Each render steps the script with
 * the host time and the pixel size, then passes its uniforms to the shader. GL objects live from
 * realize to unrealize, and a failure there sets a process-wide flag that later views read when
 * they are built.
 */
#include "onboarding/TunnelView.hpp"

#include <epoxy/gl.h>

#include "onboarding/Look.hpp"
#include "onboarding/TunnelShader.hpp"
#include "platform/Env.hpp"
#include "platform/Log.hpp"
#include "ui/Screens.hpp"

namespace ambrelle::onboarding {

namespace {

// A program that failed once fails for the rest of the process; the still frame is said once.
bool gShaderFailed = false;
bool gFallbackLogged = false;

// Microseconds since an arbitrary start, so 2500000 gives 2.5. Being monotonic, it keeps the
// script from jumping when the wall clock is set.
double hostSeconds() { return static_cast<double>(g_get_monotonic_time()) / 1e6; }

// The outcome of a compile or a link: false with the driver's log in `error`.
template <class GetStatus, class GetLog>
bool succeeded(GLuint object, GLenum status, GetStatus getStatus, GetLog getLog, std::string& error) {
    // Starts at 0, so a status call that writes nothing counts as a failure.
    GLint ok = 0;
    getStatus(object, status, &ok);
    if (ok) return true;
    // The zero fill and the size less one keep the text terminated; a longer log is cut.
    char log[1024] = {0};
    getLog(object, sizeof log - 1, nullptr, log);
    error = log;
    return false;
}

// Returns 0 on failure, a name GL never gives to a shader; otherwise the caller owns the shader
// and must delete it.
unsigned compile(GLenum kind, const char* source, std::string& error) {
    GLuint s = glCreateShader(kind);
    glShaderSource(s, 1, &source, nullptr);
    glCompileShader(s);
    if (!succeeded(s, GL_COMPILE_STATUS, glGetShaderiv, glGetShaderInfoLog, error)) {
        glDeleteShader(s);
        return 0;
    }
    return s;
}

unsigned link(std::string& error) {
    GLuint vs = compile(GL_VERTEX_SHADER, TunnelShader::vertexSource, error);
    if (!vs) return 0;
    GLuint fs = compile(GL_FRAGMENT_SHADER, TunnelShader::fragmentSource, error);
    if (!fs) {
        glDeleteShader(vs);
        return 0;
    }
    GLuint p = glCreateProgram();
    glAttachShader(p, vs);
    glAttachShader(p, fs);
    glLinkProgram(p);
    // An attached shader is only marked for deletion here and goes with the program, so from now
    // on the program is all there is to free.
    glDeleteShader(vs);
    glDeleteShader(fs);
    if (!succeeded(p, GL_LINK_STATUS, glGetProgramiv, glGetProgramInfoLog, error)) {
        glDeleteProgram(p);
        return 0;
    }
    return p;
}

}  // namespace

// The script gets its start time from the same clock that render() steps it with.
TunnelView::TunnelView(TunnelStyle style, std::function<void()> onScriptEnd)
    : script_(Motion::reduced(), hostSeconds()), onScriptEnd_(std::move(onScriptEnd)) {
    installOnboardingStyles();
    set_name("tunnel");
    set_hexpand(true);
    set_vexpand(true);
    // Lets pointer input through to whatever lies beneath the backdrop.
    set_can_target(false);
    script_.setStyle(style);
    still_.add_css_class("ob-backdrop");
    still_.set_hexpand(true);
    still_.set_vexpand(true);
    set_child(still_);
    area_.set_required_version(3, 3);
    area_.set_has_depth_buffer(false);
    area_.set_hexpand(true);
    area_.set_vexpand(true);
    area_.set_can_target(false);
    area_.signal_realize().connect([this] { realizeGl(); });
    // Runs ahead of the default handler, while the area still has its context for freeing GL
    // objects.
    area_.signal_unrealize().connect([this] { unrealizeGl(); }, false);
    area_.signal_render().connect([this](const Glib::RefPtr<Gdk::GLContext>&) { return render(); }, false);
    add_overlay(area_);
    // After a known failure the area is hidden from the start, so this view does not try GL again.
    if (gShaderFailed) {
        area_.set_visible(false);
        still_.set_name("tunnel-still");
    }
    signal_map().connect([this] { watchWindow(); });
    signal_unmap().connect([this] { unwatchWindow(); });
}

// Clearing the flag turns idle callbacks already queued into no-ops; unwatching then drops the
// timer, signals and tick that capture this.
TunnelView::~TunnelView() {
    *alive_ = false;
    unwatchWindow();
}

void TunnelView::update(const TunnelStyle& style, std::function<void()> onScriptEnd) {
    script_.setStyle(style);
    onScriptEnd_ = std::move(onScriptEnd);
    // With reduced motion there may be no tick running to show the new style, so a frame is asked
    // for.
    if (script_.reduceMotion()) area_.queue_render();
}

void TunnelView::fallBack(const std::string& why) {
    gShaderFailed = true;
    still_.set_name("tunnel-still");
    // Hidden on the next turn: this runs while the area is being drawn.
    std::weak_ptr<bool> alive = alive_;
    Glib::signal_idle().connect_once([this, alive] {
        if (auto a = alive.lock(); a && *a) area_.set_visible(false);
    });
    if (!gFallbackLogged) {
        gFallbackLogged = true;
        platform::systemLog("tunnel: no GL (" + why + "), showing a still frame");
    }
}

void TunnelView::realizeGl() {
    area_.make_current();
    // make_current() returns nothing; a failure is kept as the area's error, which
    // throw_if_error() below turns into readable text.
    if (area_.has_error()) {
        std::string why = "no context";
        try {
            area_.throw_if_error();
        } catch (const Glib::Error& e) {
            why = e.what();
        }
        fallBack(why);
        return;
    }
    // Reached when two views were built before the first one failed: the second area was still
    // visible in its constructor.
    if (gShaderFailed) return fallBack("an earlier view could not draw");
    std::string error;
    program_ = link(error);
    if (!program_) {
        fallBack("shader: " + error);
        return;
    }
    // The bare array name gives the location of element 0, from which all four vec4s are uploaded
    // in one call.
    uniform_ = glGetUniformLocation(program_, "U");
    // A core profile will not draw without a bound vertex array, even when the shader reads no
    // attributes.
    glGenVertexArrays(1, &vao_);
}

void TunnelView::unrealizeGl() {
    area_.make_current();
    if (area_.has_error()) return;
    if (vao_) glDeleteVertexArrays(1, &vao_);
    if (program_) glDeleteProgram(program_);
    // With the names at zero, a later render only clears until realizeGl() links again.
    vao_ = program_ = 0;
}

bool TunnelView::render() {
    // Widget sizes are logical but gl_FragCoord counts device pixels: 800 wide at scale 2 must be
    // passed as 1600.
    const int scale = area_.get_scale_factor();
    const int w = area_.get_width() * scale, h = area_.get_height() * scale;
    // Stepped before the program check, so the script can reach its end even when this frame is
    // only a clear.
    if (script_.step(hostSeconds(), static_cast<float>(w), static_cast<float>(h))) {
        std::weak_ptr<bool> alive = alive_;
        // After the frame that ended the script; the latest stored action is the one called.
        Glib::signal_idle().connect_once([this, alive] {
            if (auto a = alive.lock(); a && *a && onScriptEnd_) onScriptEnd_();
        });
    }
    // Clears to the same dark colour as the shader's VOID.
    if (!program_ || w <= 0 || h <= 0) {
        glClearColor(0.039f, 0.039f, 0.043f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        return true;
    }
    const TunnelUniforms& u = script_.uniforms();
    glUseProgram(program_);
    // Reads 16 floats in a row from resX, so the fields must stay contiguous and in the order of
    // the shader's U macros.
    glUniform4fv(uniform_, 4, &u.resX);
    glBindVertexArray(vao_);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindVertexArray(0);
    glUseProgram(0);
    // Set only past the early return, so plain clears count neither as GL drawing nor as frames.
    drewGl_ = true;
    ++frames_;
    if (capture_) {
        capture_ = false;
        // Four bytes a pixel: 100 by 50 needs 20000. The pixels are read before returning, while
        // the area's framebuffer is still bound.
        captured_.resize(static_cast<size_t>(w) * h * 4);
        capturedW_ = w;
        capturedH_ = h;
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, captured_.data());
    }
    return true;
}

// Works out the run state afresh from the window and may be called at any time; repeated calls
// with the same state do not stack callbacks.
void TunnelView::updatePaused() {
    auto* win = dynamic_cast<Gtk::Window*>(get_root());
    bool minimised = false;
    if (win) {
        if (auto toplevel = std::dynamic_pointer_cast<Gdk::Toplevel>(win->get_surface()))
            minimised = (toplevel->get_state() & Gdk::Toplevel::State::MINIMIZED) == Gdk::Toplevel::State::MINIMIZED;
    }
    run_ = tunnelRun(script_.reduceMotion(), platform::Env::get("AMBRELLE_NO_PAUSE"), win != nullptr, get_mapped(),
                     minimised, win && win->is_active());
    if (run_ == TunnelRun::running) {
        // This runs every second and on window signals, so without the check each call would add
        // another tick callback.
        if (!tick_)
            tick_ = area_.add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>&) {
                area_.queue_render();
                return true;
            });
        return;
    }
    if (tick_) {
        area_.remove_tick_callback(tick_);
        tick_ = 0;
    }
    // Each call in this state asks for one frame, so the one-second recheck redraws as well.
    if (run_ == TunnelRun::onDemand) area_.queue_render();
}

void TunnelView::watchWindow() {
    // Dropping the old connections first keeps a second call from doubling them.
    unwatchWindow();
    if (auto* win = dynamic_cast<Gtk::Window*>(get_root())) {
        active_ = win->property_is_active().signal_changed().connect([this] { updatePaused(); });
        if (auto toplevel = std::dynamic_pointer_cast<Gdk::Toplevel>(win->get_surface()))
            state_ = toplevel->property_state().signal_changed().connect([this] { updatePaused(); });
    }
    // Picks up what the signals miss, such as the minimised state when there was no toplevel
    // surface to connect to.
    recheck_ = Glib::signal_timeout().connect_seconds(
        [this] {
            updatePaused();
            return true;
        },
        1);
    updatePaused();
}

// Disconnecting an empty connection does nothing, so map, unmap and the destructor can all call
// this in any state.
void TunnelView::unwatchWindow() {
    recheck_.disconnect();
    active_.disconnect();
    state_.disconnect();
    if (tick_) {
        area_.remove_tick_callback(tick_);
        tick_ = 0;
    }
    run_ = TunnelRun::paused;
}

void TunnelView::captureNextFrame() {
    // Emptied first, so captured() stays empty until a shader frame has been read back.
    captured_.clear();
    capture_ = true;
    area_.queue_render();
}

const std::vector<std::uint8_t>& TunnelView::captured(int& width, int& height) const {
    width = capturedW_;
    height = capturedH_;
    return captured_;
}

}  // namespace ambrelle::onboarding

AMBRELLE_SCREEN("TunnelFlight", [] {
    using ambrelle::onboarding::TunnelStyle;
    return Gtk::make_managed<ambrelle::onboarding::TunnelView>(TunnelStyle::of(TunnelStyle::Kind::flight));
});
