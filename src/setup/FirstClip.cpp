/*
 * Takes one first render from the offer to a finished or failed clip, publishing each step through
 * state. make() has the page script fill and submit the studio's form; if that reports a form it
 * could not use, submitByAPI() posts the same prompt to /queue/add. Both ways lead to a job id,
 * after which watch() polls /status and hands the answers to update(). make() and dismiss() raise
 * attempt, and an answer that carries an older number is dropped. HTTP answers are parsed where
 * they arrive and posted to the main loop before any member is touched.
 */
#include "setup/FirstClip.hpp"

#include <algorithm>
#include <cstdio>

#include "platform/Defaults.hpp"
#include "platform/Env.hpp"
#include "platform/OutsideJson.hpp"
#include "text/Copy.hpp"
#include "setup/Timing.hpp"

namespace ambrelle {

namespace {

double nowSeconds() { return platform::MainLoop::shared().now(); }

// Ends right after "PROMPT = ", so the literal from jsString() completes the statement and the
// semicolon that opens kScriptBody closes it.
constexpr const char* kScriptOpening = R"JS(const $ = (s) => document.querySelector(s);
const wait = (ms) => new Promise((r) => setTimeout(r, ms));
const PROMPT = )JS";

// Notes the known job ids before the click, then looks up to 30 times, half a second apart, for a
// new id whose trimmed prompt matches. "form" and "disabled" are returned before the click, so a
// fallback post cannot queue the clip twice. "not_accepted" comes after it, when a job may already
// exist, and make() does not fall back on it.
constexpr const char* kScriptBody = R"JS(;
const jobs = async () => {
  const r = await fetch('/status', {cache: 'no-store'});
  const d = await r.json();
  const list = [];
  if (d.current) list.push(d.current);
  for (const j of (d.queue || [])) list.push(j);
  for (const j of (d.history || [])) list.push(j);
  return list.filter((j) => j && j.id !== undefined && j.id !== null);
};
const ids = async () => new Set((await jobs()).map((j) => String(j.id)));
const quick = $('[data-quality="quick"]');
if (quick) quick.click();
await wait(300);
const fast = $('[data-sched-preset="fast"]');
if (fast) fast.click();
await wait(300);
const field = $('#prompt');
const button = $('#genBtn');
if (!field || !button) return {ok: false, why: 'form'};
let known;
try { known = await ids(); } catch (e) { return {ok: false, why: 'form'}; }
field.focus();
field.value = PROMPT;
field.dispatchEvent(new Event('input', {bubbles: true}));
field.dispatchEvent(new Event('change', {bubbles: true}));
await wait(400);
if (button.disabled || button.getAttribute('aria-disabled') === 'true') return {ok: false, why: 'disabled'};
button.click();
if (typeof dismissFirstRunCard === 'function') dismissFirstRunCard();
for (let i = 0; i < 30; i++) {
  await wait(500);
  try {
    for (const j of await jobs()) {
      const p = (j.params && j.params.prompt) || j.prompt || '';
      if (!known.has(String(j.id)) && String(p).trim() === PROMPT.trim()) return {ok: true, id: String(j.id)};
    }
  } catch (e) {}
}
return {ok: false, why: 'not_accepted'};
)JS";

// Query-item encoding: what a query may hold stays, the item separators and the plus are escaped.
std::string encodeItem(const std::string& s) {
    // The characters &, =, + and % are not in this list and get escaped; a bare plus in a form
    // body would be read as a space. "a+b c" becomes "a%2Bb%20c".
    static const std::string keep = "-._~!$'()*,;:@/?";
    std::string out;
    // Unsigned, because isalnum is undefined for negative values and %02X would print a
    // sign-extended byte with more than two digits.
    for (unsigned char c : s) {
        if (std::isalnum(c) || keep.find(static_cast<char>(c)) != std::string::npos) {
            out += static_cast<char>(c);
        } else {
            // Room for the percent sign, two digits and the terminator.
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        }
    }
    return out;
}

// Gives none for a missing answer and for JSON that is not an object, so callers can look up keys
// at once.
std::optional<nlohmann::json> parseObject(const std::optional<std::string>& body) {
    if (!body) return std::nullopt;
    auto j = platform::parseOutsideJson(*body);
    if (!j.is_object()) return std::nullopt;
    return j;
}

// A value of another type counts as absent: a number under the key gives the fallback.
std::string textOr(const nlohmann::json& o, const char* key, const std::string& fallback) {
    auto it = o.find(key);
    if (it != o.end() && it->is_string()) return it->get<std::string>();
    return fallback;
}

bool idEquals(const nlohmann::json& o, const std::string& id) {
    auto it = o.find("id");
    return it != o.end() && it->is_string() && it->get<std::string>() == id;
}

}  // namespace

std::string FirstClip::State::description() const {
    // %g drops trailing zeros, so progress 0.5 with the label "x" reads "rendering(0.5, x)".
    char buf[64];
    switch (kind) {
        case Kind::none: return "none";
        case Kind::offer: return "offer";
        case Kind::submitting: return "submitting";
        case Kind::rendering:
            std::snprintf(buf, sizeof buf, "%g", progress);
            return "rendering(" + std::string(buf) + ", " + text + ")";
        case Kind::done: return "done(" + text + ")";
        case Kind::failed: return "failed(" + text + ")";
    }
    return "none";
}

const std::string& FirstClip::prompt() {
    // Built at the first call and kept, so the page script and the form body carry the same text.
    static const std::string p = Copy::FirstClip::prompt();
    return p;
}

std::string FirstClip::jsString(const std::string& text) {
    // Dumping a one-element array gets the escaping from the JSON library: a"b becomes ["a\"b"],
    // and cutting off the brackets leaves the literal with its quotes. The replace handler
    // substitutes invalid UTF-8, where the default one would throw.
    std::string a = nlohmann::json::array({text}).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return a.substr(1, a.size() - 2);
}

std::string FirstClip::pageScript() { return kScriptOpening + jsString(prompt()) + kScriptBody; }

std::string FirstClip::queueForm() {
    // An array keeps the fields in the written order, which a map would not. 121 frames at 24 per
    // second make a clip of about five seconds.
    const std::pair<const char*, std::string> fields[] = {
        {"mode", "t2v"},         {"prompt", prompt()},       {"quality", "quick"},         {"width", "768"},
        {"height", "512"},       {"frames", "121"},          {"frame_rate", "24"},         {"seed", "-1"},
        {"enhance", "false"},    {"temporal_mode", "native"}, {"upscale", "off"},          {"label", "Your first clip"},
    };
    std::string out;
    for (const auto& [name, value] : fields) {
        if (!out.empty()) out += '&';
        out += encodeItem(name) + "=" + encodeItem(value);
    }
    return out;
}

namespace {

// One page run: reads the stored result back until it is there, the page fails or time runs out.
struct PagePoll : std::enable_shared_from_this<PagePoll> {
    FirstClip::Evaluate evaluate;
    std::string probe;
    // In the main loop's time, as now() gives it.
    double deadline = 0;
    std::function<void(const nlohmann::json&)> done;

    void finish(const nlohmann::json& result) {
        // The callback is moved out before it runs and the member cleared afterwards, so a result
        // is delivered once and whatever the callback captured is released.
        if (auto d = std::move(done)) d(result);
        done = nullptr;
    }
    void later() {
        // The pending call holds the poll alive; pageRunner() keeps no pointer to it once the
        // first answer is in.
        platform::MainLoop::shared().after(0.5, [self = shared_from_this()] { self->read(); });
    }
    void read() {
        evaluate(probe, [self = shared_from_this()](std::optional<std::string> text) {
            // The probe answers with an empty string until the result is stored, so empty means
            // "not yet", while no text at all means the evaluation failed.
            if (text && !text->empty()) return self->finish(platform::parseOutsideJson(*text));
            // The deadline is tested after the read, so a result found by the last read still
            // counts even if the time is up.
            if (!text || platform::MainLoop::shared().now() >= self->deadline) return self->finish(nullptr);
            self->later();
        });
    }
};

}  // namespace

decltype(FirstClip::Hooks::runScript) FirstClip::pageRunner(Evaluate evaluate, double limitSeconds) {
    return [evaluate, limitSeconds](const std::string& body, std::function<void(const nlohmann::json&)> done) {
        // Each run stores its result under its own key, so an earlier body that ends late cannot
        // be mistaken for the current one.
        static int runs = 0;
        const std::string key = "__ambrelleFirstClip" + std::to_string(++runs);
        // The evaluator hands back plain text, so the script returns 'started' at once and leaves
        // the result in a window property. An undefined result is stored as 'null', since
        // JSON.stringify(undefined) is not a string and the probe would wait for it until the
        // deadline. A rejected body also stores 'null' and so ends the poll early.
        const std::string start = "(() => { window['" + key + "'] = null; (async () => {\n" + body +
                                  "\n})().then((r) => { window['" + key +
                                  "'] = JSON.stringify(r === undefined ? null : r); }, () => { window['" + key +
                                  "'] = 'null'; }); return 'started'; })()";
        auto poll = std::make_shared<PagePoll>();
        poll->evaluate = evaluate;
        poll->probe = "(() => { const v = window['" + key + "']; return (typeof v === 'string') ? v : ''; })()";
        poll->deadline = platform::MainLoop::shared().now() + limitSeconds;
        poll->done = std::move(done);
        evaluate(start, [poll](std::optional<std::string> started) {
            // Any other answer means the body was not started, so there is nothing to wait for.
            if (started != "started") return poll->finish(nullptr);
            poll->later();
        });
    };
}

FirstClip::FirstClip(std::shared_ptr<FirstClipHttp> http)
    : http_(http ? std::move(http) : platformFirstClipHttp()) {
    lastSeen = startedAt = nowSeconds();
}

FirstClip::~FirstClip() = default;

platform::Defaults& FirstClip::store() const { return defaults ? *defaults : platform::Defaults::standard(); }

void FirstClip::offerIfDue() {
    // The environment switch brings the offer back even after the clip was made or dismissed.
    if (store().boolValue(doneKey) && !platform::Env::is("AMBRELLE_FIRST_CLIP", "1")) return;
    // An offer replaces nothing else: a running, finished or failed clip keeps its state.
    if (!state.get().is(State::Kind::none)) return;
    state.set(State::offer());
    if (hooks.hideStudioFirstRunCard) hooks.hideStudioFirstRunCard();
}

void FirstClip::dismiss() {
    // Dismissing counts as done, so offerIfDue() stays quiet from then on.
    store().set(doneKey, true);
    state.set(State::none());
    timer.reset();
    // Makes answers still on their way stale, so they cannot bring the card back. No request goes
    // to the studio here, so a job already queued there is left alone.
    ++attempt;
}

void FirstClip::make() {
    if (port() < 1) return;
    // Raised before anything is sent, so answers to an earlier attempt no longer match; mine
    // travels with each callback of this one.
    const int mine = ++attempt;
    jobId.reset();
    timer.reset();
    state.set(State::submitting());
    startedAt = nowSeconds();
    if (hooks.showStudio) hooks.showStudio();
    std::weak_ptr<int> alive = alive_;
    auto onResult = [this, alive, mine](const nlohmann::json& result) {
        // The token is tested first because attempt is read through this, which is gone once the
        // token has expired.
        if (!alive.lock() || attempt != mine) return;
        // Null becomes an empty object, so a failed script run passes through the same lookups and
        // ends in the failed state below.
        const nlohmann::json r = result.is_object() ? result : nlohmann::json::object();
        auto ok = r.find("ok");
        auto id = r.find("id");
        if (ok != r.end() && ok->is_boolean() && ok->get<bool>() && id != r.end() && id->is_string()) {
            jobId = id->get<std::string>();
            watch(mine);
            return;
        }
        const std::string why = textOr(r, "why", "");
        // These two answers mean the button was not clicked, which is what makes a second way of
        // submitting possible without a duplicate.
        if (why == "form" || why == "disabled") {
            submitByAPI(port(), mine);
            return;
        }
        state.set(State::failed(Copy::FirstClip::couldNotStart()));
    };
    // Without a script runner the null result leads straight to the failed state; the API is not
    // tried, as no "why" is given.
    if (hooks.runScript) hooks.runScript(pageScript(), onResult);
    else onResult(nullptr);
}

void FirstClip::submitByAPI(int port, int mine) {
    std::weak_ptr<int> alive = alive_;
    http_->post("http://127.0.0.1:" + std::to_string(port) + "/queue/add", "application/x-www-form-urlencoded",
                queueForm(), 60, [this, alive, mine](std::optional<std::string> body) {
                    // May run on a worker thread, so it works on the answer alone and leaves the
                    // members to the posted part.
                    std::optional<std::string> id;
                    if (auto o = parseObject(body)) {
                        auto it = o->find("id");
                        if (it != o->end() && it->is_string()) id = it->get<std::string>();
                    }
                    platform::MainLoop::shared().post([this, alive, mine, id] {
                        if (!alive.lock() || attempt != mine) return;
                        if (id) {
                            jobId = id;
                            watch(mine);
                        } else {
                            state.set(State::failed(Copy::FirstClip::couldNotStart()));
                        }
                    });
                });
}

void FirstClip::watch(int mine) {
    state.set(State::rendering(0, Copy::FirstClip::queued()));
    // Starts the allowance of update() afresh, so time spent on submitting does not count against
    // the job.
    lastSeen = nowSeconds();
    timer.reset();
    std::weak_ptr<int> alive = alive_;
    auto& loop = platform::MainLoop::shared();
    timer = platform::Timer(loop, loop.every(2, [this, alive, mine] {
                                if (alive.lock()) poll(mine);
                            }));
}

void FirstClip::poll(int mine) {
    if (mine != attempt || port() <= 0) return;
    std::weak_ptr<int> alive = alive_;
    http_->get("http://127.0.0.1:" + std::to_string(port()) + "/status", 5,
               [this, alive, mine](std::optional<std::string> body) {
                   auto status = parseObject(body);
                   // The time limit is tested in update(), so a tick without a port or a readable
                   // answer leaves the state as it was.
                   if (!status) return;
                   platform::MainLoop::shared().post([this, alive, mine, s = std::move(*status)] {
                       if (alive.lock() && attempt == mine) update(s);
                   });
               });
}

void FirstClip::update(const nlohmann::json& status) {
    if (!jobId || !status.is_object()) return;
    const std::string& id = *jobId;
    if (auto cur = status.find("current"); cur != status.end() && cur->is_object() && idEquals(*cur, id)) {
        lastSeen = nowSeconds();
        nlohmann::json progress = nlohmann::json::object();
        if (auto p = cur->find("progress"); p != cur->end() && p->is_object()) progress = *p;
        double pct = 0;
        if (auto v = progress.find("pct"); v != progress.end() && v->is_number()) pct = v->get<double>();
        std::string phase = textOr(progress, "phase", "");
        if (phase.empty()) phase = Copy::FirstClip::rendering();
        // pct runs to 100 while the state wants a fraction: 45 gives 0.45, and 130 is held at 1.0.
        state.set(State::rendering(std::min(pct / 100, 1.0), phase));
        return;
    }
    if (auto q = status.find("queue"); q != status.end() && q->is_array()) {
        for (const auto& j : *q) {
            if (j.is_object() && idEquals(j, id)) {
                lastSeen = nowSeconds();
                state.set(State::rendering(0, Copy::FirstClip::queued()));
                return;
            }
        }
    }
    // Only an entry of this job ends the wait; a history without it falls through to the time limit.
    if (auto h = status.find("history"); h != status.end() && h->is_array()) {
        const nlohmann::json* entry = nullptr;
        for (const auto& j : *h)
            if (j.is_object() && idEquals(j, id)) {
                entry = &j;
                break;
            }
        if (entry) {
            const std::string st = textOr(*entry, "status", "");
            timer.reset();
            const std::string out = textOr(*entry, "output_path", "");
            // The done state carries the file's path, so a "done" entry without one takes the
            // failure branch.
            if (st == "done" && !out.empty()) {
                state.set(State::done(out));
                // Set on success but not on failure, so a failed clip can be offered again later.
                store().set(doneKey, true);
                // Counted from make(), so it includes submitting and waiting in the queue.
                const double seconds = nowSeconds() - startedAt;
                if (hooks.recordTiming) hooks.recordTiming("first_clip_s", seconds);
                else Timing::record("first_clip_s", seconds);
                return;
            }
            std::string err = textOr(*entry, "error", "");
            state.set(State::failed(err.empty() ? Copy::FirstClip::didNotFinish(st) : err));
            if (hooks.autoReport) hooks.autoReport("log", "first clip ended with status " + st);
            return;
        }
    }
    // Reached when the job is in none of the three lists. With the job last seen at 100 s, an
    // answer at 160 s still waits and one at 162 s fails it.
    if (nowSeconds() - lastSeen > 60) {
        timer.reset();
        state.set(State::failed(Copy::FirstClip::couldNotStart()));
    }
}

}  // namespace ambrelle
