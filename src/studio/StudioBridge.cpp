/*
 * Carries messages between the studio's web page and the native app. Scripts handed to the page
 * post JSON messages; receive() checks their origin and size and parses them, and dispatch() picks
 * an outlet by the "type" field. The constructor gives the outlets their defaults, some of which
 * do nothing. In the other direction, generate(), stop() and showOutput() evaluate JavaScript in
 * the page, and they do so only while the app's phase is running.
 */
#include "studio/StudioBridge.hpp"

#include <random>

#include "app/AppModel.hpp"
#include "app/SupportSeam.hpp"
#include "app/UpdatesSeam.hpp"
#include "platform/OutsideJson.hpp"
#include "studio/NavPolicy.hpp"
#include "studio/OutputActions.hpp"
#include "studio/RenderMonitor.hpp"
#include "studio/StudioPage.hpp"
#include "platform/Log.hpp"
#include "text/Copy.hpp"

namespace ambrelle {

using nlohmann::json;

namespace {

// The guard at the top keeps a second run from wrapping fetch twice. The wrapper replaces json()
// on a good GET /status answer, so a status is posted only when the page parses it, and the page
// still receives the full object. compact() shortens texts and treats notify_done as true unless
// it is exactly false. For drags, mousedown marks the card draggable, then dragstart cancels the
// web drag and posts the path with a preview 240 pixels wide: a 480 by 270 thumbnail becomes 240
// by 135. If drawing fails, the path is posted with a null image.
const char* kPageScript = R"JS((() => {
  if (window.__ambrNative) return;
  window.__ambrNative = 1;
  window.__ambrTopbarCorner = 1;
  const post = (m) => { try { window.webkit.messageHandlers.ambrelle.postMessage(m); } catch (e) {} };
  const text = (v, n) => (typeof v === 'string' ? v.slice(0, n) : null);
  const compact = (s) => {
    s = (s && typeof s === 'object') ? s : {};
    const cur = s.current;
    return {
      current: cur ? {
        id: cur.id ?? null,
        progress: cur.progress ? { pct: typeof cur.progress.pct === 'number' ? cur.progress.pct : null } : null
      } : null,
      queue: (Array.isArray(s.queue) ? s.queue : []).map((j) => ({ id: (j && j.id) ?? null })),
      paused: !!s.paused,
      gpu: s.gpu == null ? null : { busy: !!s.gpu.busy },
      settings: { notify_done: !(s.settings && s.settings.notify_done === false) },
      history: (Array.isArray(s.history) ? s.history : []).map((h) => {
        h = h || {};
        const p = h.params || {};
        return {
          id: h.id ?? null, status: h.status ?? null, output_path: h.output_path ?? null,
          error: text(h.error, 300), params: { prompt: text(p.prompt, 200), label: text(p.label, 80) }
        };
      })
    };
  };
  const pageFetch = window.fetch;
  if (typeof pageFetch === 'function') {
    window.fetch = function (input, init) {
      const answer = pageFetch.apply(this, arguments);
      try {
        const isReq = input && typeof input === 'object' && 'url' in input;
        const url = new URL(isReq ? input.url : String(input), location.href);
        const method = String((init && init.method) || (isReq && input.method) || 'GET').toUpperCase();
        if (url.origin === location.origin && url.pathname === '/status' && method === 'GET') {
          // Registered before the page's own handlers, so the page parses through the tap.
          answer.then((res) => {
            try {
              if (!res || !res.ok) return;
              const parse = res.json.bind(res);
              res.json = () => parse().then((obj) => {
                try { post({ type: 'status', status: compact(obj) }); } catch (e) {}
                return obj;
              });
            } catch (e) {}
          }, () => {});
        }
      } catch (e) {}
      return answer;
    };
  }
  const cardOf = (t) => {
    const el = t && (t.nodeType === 1 ? t : t.parentElement);
    return el && el.closest ? el.closest('.car-card[data-path]') : null;
  };
  document.addEventListener('mousedown', (e) => {
    try {
      const c = cardOf(e.target);
      if (c && e.button === 0 && !c.closest('.sb-shot') && c.getAttribute('draggable') !== 'true')
        c.setAttribute('draggable', 'true');
    } catch (err) {}
  }, true);
  document.addEventListener('dragstart', (e) => {
    try {
      const c = cardOf(e.target);
      if (!c || c.closest('.sb-shot') || !c.getAttribute('data-path')) return;
      e.preventDefault();
      let image = null;
      try {
        const img = c.querySelector('img.car-thumb');
        if (img && img.complete && img.naturalWidth) {
          const cv = document.createElement('canvas');
          cv.width = 240;
          cv.height = Math.max(1, Math.round(240 * img.naturalHeight / img.naturalWidth));
          cv.getContext('2d').drawImage(img, 0, 0, cv.width, cv.height);
          image = cv.toDataURL('image/png');
        }
      } catch (err) { image = null; }
      post({ type: 'drag', path: c.getAttribute('data-path'), image: image });
    } catch (err) {}
  }, true);
})();)JS";

const char* kAppChromeScript = R"JS(window.__ambrNativeCaps = ["modelStorage", "modelsDrive"];)JS";

// A focused prompt field goes first, through the page's own shortcut function; if that returns
// false, the search for a button goes on. The first visible button in the list wins, so the order
// of the ids matters. A disabled one shows its title as a toast instead of being clicked. genBtn
// uses requestSubmit, which, unlike submit(), runs form validation and fires the submit event.
const char* kGenerateJS = R"JS((() => {
  const a = document.activeElement;
  if (a && ['prompt', 'imgStudioPrompt', 'audioStudioPrompt'].includes(a.id) && typeof shortcutGenerateFrom === 'function') {
    if (shortcutGenerateFrom(a) !== false) return 'prompt';
  }
  const shown = (el) => {
    if (!el || !el.offsetParent) return false;
    for (let p = el; p; p = p.parentElement) if (p.hasAttribute('hidden')) return false;
    return true;
  };
  let btn = null;
  for (const id of ['osGenBtn', 'imgStudioGenBtn', 'audioStudioGenBtn', 'genBtn']) {
    const el = document.getElementById(id);
    if (shown(el)) { btn = el; break; }
  }
  if (!btn) return 'none';
  if (btn.disabled) {
    if (typeof ambrToast === 'function') ambrToast(btn.title || 'Generate is not available right now.', 5000);
    return 'disabled';
  }
  if (btn.id === 'genBtn' && btn.form && typeof btn.form.requestSubmit === 'function') {
    btn.form.requestSubmit(btn);
    return 'submit';
  }
  btn.click();
  return 'click';
})())JS";

// The typeof tests are needed because reading an undeclared name would throw. Only "ok" means a
// stop was requested; stop() answers anything else with the beep outlet.
const char* kStopJS = R"JS((() => {
  if (typeof requestStop !== 'function') return 'none';
  if (!(typeof LAST_STATUS !== 'undefined' && LAST_STATUS && LAST_STATUS.current)) return 'idle';
  requestStop();
  return 'ok';
})())JS";

// Builds a version 4 UUID from 32 random hex digits. Digit 12 is fixed to 4, and digit 16 is
// forced into 8 to B: a drawn 7 gives 8 | 3, which is B. The dashes after digits 8, 12, 16 and 20
// give the 8-4-4-4-12 form.
std::string newUuid() {
    std::random_device rd;
    std::uniform_int_distribution<int> d(0, 15);
    const char* hex = "0123456789ABCDEF";
    std::string s;
    for (int i = 0; i < 32; ++i) {
        int v = d(rd);
        if (i == 12) v = 4;
        if (i == 16) v = 8 | (v & 3);
        s += hex[v];
        if (i == 7 || i == 11 || i == 15 || i == 19) s += '-';
    }
    return s;
}

// A field of the wrong type counts as missing.
std::optional<std::string> textField(const json& body, const char* key) {
    auto it = body.find(key);
    if (it == body.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}
std::optional<bool> boolField(const json& body, const char* key) {
    auto it = body.find(key);
    if (it == body.end() || !it->is_boolean()) return std::nullopt;
    return it->get<bool>();
}

bool knownSupportKind(const std::string& k) { return k == "question" || k == "bug" || k == "feature"; }

}  // namespace

// Allocated once and never destroyed, so callbacks that captured the bridge, such as the one in
// stop(), keep a valid pointer even during exit.
StudioBridge& StudioBridge::shared() {
    static StudioBridge* bridge = new StudioBridge();
    return *bridge;
}

StudioBridge::StudioBridge() {
    // The true marks the status as fed by the page, which the monitor tells apart from its native
    // poll.
    outlets.status = [](const json& s) { RenderMonitor::shared().ingest(s, true); };
    outlets.checkUpdate = [] { UpdatesSeam::updateAll(true, UpdatesSeam::needsApp()); };
    outlets.setAutomaticUpdates = [](bool on) { UpdatesSeam::setAutomatic(on); };
    outlets.updateAll = [] { UpdatesSeam::updateAll(true, false); };
    outlets.versionSwitch = [](const std::string& tag) { UpdatesSeam::rollbackRequest(tag); };
    outlets.openSupport = [](std::optional<std::string> kind, std::string screen) {
        SupportSeam::openWindow(std::nullopt, std::move(screen), std::move(kind));
    };
    outlets.startRemote = [] { AppModel::shared().startRemoteForLux(); };
    outlets.modelsDrive = [](const std::string& path) { return AppModel::shared().chooseModelsDrive(path); };
    // Outlets without a default action get an empty lambda, because dispatch() and the commands
    // call them untested and an unset std::function would throw.
    outlets.modelStorage = [] {};
    outlets.drag = [](const std::string& path, std::optional<std::string> image, StudioPage&) {
        OutputActions::shared().startDrag(path, image);
    };
    outlets.beep = [] {};
    outlets.supportUI = [](const std::string&) {};
    outlets.activate = [] {};
}

const std::string& StudioBridge::pageScript() {
    static const std::string s = kPageScript;
    return s;
}
const std::string& StudioBridge::appChromeScript() {
    static const std::string s = kAppChromeScript;
    return s;
}
const std::string& StudioBridge::generateJS() {
    static const std::string s = kGenerateJS;
    return s;
}
const std::string& StudioBridge::stopJS() {
    static const std::string s = kStopJS;
    return s;
}

// The texts enter the script as a JSON object, so quotes and line feeds in them stay inside string
// literals. dump() throws on invalid UTF-8; the script then gets an empty object, and its typeof
// tests leave the page's wording alone. The observer catches the box whenever the page builds it.
// Comparing before writing matters, since each write is itself a mutation and would otherwise
// trigger the observer without end.
std::string StudioBridge::remoteKeyScript(const std::string& problem) {
    std::string payload;
    try {
        payload = json{{"title", Copy::Remote::keyTitle()}, {"body", Copy::Remote::keyBody(problem)}}.dump();
    } catch (...) {
        payload = "{}";
    }
    return "(() => {\n  const t = " + payload + R"JS(;
  const apply = () => {
    const box = document.getElementById('rmLuxWait');
    if (!box) return;
    const h = box.querySelector('h3');
    if (h && typeof t.title === 'string' && h.textContent !== t.title) h.textContent = t.title;
    const p = box.querySelector('p');
    if (p && typeof t.body === 'string' && p.textContent !== t.body) p.textContent = t.body;
  };
  new MutationObserver(apply).observe(document.documentElement || document, { childList: true, subtree: true });
  document.addEventListener('DOMContentLoaded', apply);
})();)JS";
}

// Clears the stored workflow once per token. The first load finds another token or none in
// sessionStorage, removes ambr_workflow and stores this one; later loads in the same session find
// a match and keep what the user has chosen since.
std::string StudioBridge::openOnVideoScript(const std::string& token) {
    return "(() => {\n  try {\n    const k = 'ambr_open_on_video';\n    const t = " + json(token).dump() +
           ";\n    if (sessionStorage.getItem(k) !== t) {\n      localStorage.removeItem('ambr_workflow');\n"
           "      sessionStorage.setItem(k, t);\n    }\n  } catch (e) {}\n})();";
}

// The path is passed as a JSON array indexed at once, so "a.mp4" ends the script as
// (["a.mp4"][0]); and needs no escaping by hand. CSS.escape does the same job for the selector.
// The typeof tests let the script do nothing on a page that lacks these functions.
std::string StudioBridge::showOutputScript(const std::string& path) {
    return R"JS(((path) => {
  if (typeof _scOnOutputsTab === 'function' && _scOnOutputsTab() === false && typeof workflowSwitch === 'function')
    workflowSwitch('manual');
  if (typeof selectOutput !== 'function') return;
  selectOutput(path, { autoplay: false });
  const card = document.querySelector('.car-card[data-path="' + CSS.escape(path) + '"]');
  if (card) card.scrollIntoView({ block: 'nearest', inline: 'center' });
})()JS" + json::array({path}).dump() + "[0]);";
}

// One token per process: reloads see the same value, and the next launch gets a new one.
const std::string& StudioBridge::runToken() {
    static const std::string token = newUuid();
    return token;
}

// remoteKeyProblem is read at the time of the call, so a later change reaches the page only when
// the scripts are set again.
std::vector<std::string> StudioBridge::pageScripts() const {
    std::vector<std::string> out{pageScript(), appChromeScript()};
    if (remoteKeyProblem) out.push_back(remoteKeyScript(*remoteKeyProblem));
    return out;
}

void StudioBridge::install(StudioPage& page) { page.setUserScripts(pageScripts()); }

// The whole list is built anew each time, so switching off means handing over a list without the
// video script. install() does not look at opensOnVideo_ and hands over the list without that
// script too.
void StudioBridge::setOpensOnVideo(bool on, StudioPage& page) {
    opensOnVideo_ = on;
    auto scripts = pageScripts();
    if (on) scripts.push_back(openOnVideoScript(runToken()));
    page.setUserScripts(scripts);
}

// Embedded frames are refused whatever their address, and so is every message while the port is
// zero or negative.
bool StudioBridge::accepts(bool mainFrame, const std::string& frameUri, int port) {
    return mainFrame && port > 0 && NavPolicy::isStudio(frameUri, port);
}

void StudioBridge::receive(bool mainFrame, const std::string& frameUri, const std::string& bodyJson, StudioPage& page) {
    // Only the studio that runs now: its old port may belong to anyone once it is gone.
    if (!accepts(mainFrame, frameUri, AppModel::shared().livePort())) return;
    // Checked before parsing, so an oversized message costs no parse. A body of exactly
    // maxMessageBytes still passes, and the log records the sizes but not the content.
    if (bodyJson.size() > maxMessageBytes) {
        platform::systemLog("bridge: message of " + std::to_string(bodyJson.size()) + " bytes refused (limit " +
                            std::to_string(maxMessageBytes) + ")");
        return;
    }
    json body = platform::parseOutsideJson(bodyJson);
    if (body.is_discarded()) return;
    dispatch(body, page);
}

// Messages without a text type, or with a type not listed here, are dropped without a reply. What
// a missing field does depends on the branch: some ignore the message, others fall back to a
// default.
void StudioBridge::dispatch(const json& body, StudioPage& page) {
    if (!body.is_object()) return;
    auto type = textField(body, "type");
    if (!type) return;
    const std::string& t = *type;
    if (t == "status") {
        auto it = body.find("status");
        if (it != body.end() && it->is_object()) outlets.status(*it);
    } else if (t == "checkUpdate") {
        outlets.checkUpdate();
    } else if (t == "setAutomaticUpdates") {
        if (auto on = boolField(body, "enabled")) outlets.setAutomaticUpdates(*on);
    } else if (t == "updateAll") {
        outlets.updateAll();
    } else if (t == "versionSwitch") {
        if (auto tag = textField(body, "tag")) outlets.versionSwitch(*tag);
    } else if (t == "topbarCorner") {
        // A missing or non-Boolean "owns" counts as false, so {"owns": "yes"} gives the corner
        // back.
        AppModel::shared().studioOwnsCorner.set(boolField(body, "owns").value_or(false));
    } else if (t == "openSupport") {
        auto kind = textField(body, "kind");
        // An unknown kind is dropped, not the message: support still opens, just without a
        // preselected kind.
        if (kind && !knownSupportKind(*kind)) kind.reset();
        outlets.openSupport(kind, textField(body, "screen").value_or("unknown"));
    } else if (t == "startRemote") {
        outlets.startRemote();
    } else if (t == "modelsDrive") {
        // The one message that is answered. The outlet runs to its end before the reply is built,
        // and a missing path reaches it as an empty string.
        auto [ok, message] = outlets.modelsDrive(textField(body, "path").value_or(""));
        std::string reply;
        try {
            reply = json{{"ok", ok}, {"message", message}}.dump();
        } catch (...) {
            return;
        }
        // The && skips the call on a page that does not define the function.
        page.evaluate("window.ambrModelsDriveDone&&ambrModelsDriveDone(" + reply + ")");
    } else if (t == "modelStorage") {
        outlets.modelStorage();
    } else if (t == "drag") {
        auto path = textField(body, "path");
        if (!path) return;
        outlets.drag(*path, textField(body, "image"), page);
    }
}

void StudioBridge::generate() {
    auto& m = AppModel::shared();
    // Tested before the phase, so the command sends the support form even when the studio is not
    // running.
    if (m.modal.get() == AppModal::support) {
        outlets.supportUI("send");
        return;
    }
    if (!m.phase.get().is(Phase::Kind::running)) {
        outlets.beep();
        return;
    }
    m.section.set(Section::studio);
    m.webView().evaluate(generateJS());
}

void StudioBridge::stop() {
    auto& m = AppModel::shared();
    if (!m.phase.get().is(Phase::Kind::running)) {
        outlets.beep();
        return;
    }
    m.section.set(Section::studio);
    // The answer arrives in a callback. No answer at all, "none" and "idle" each end in the beep
    // outlet.
    m.webView().evaluate(stopJS(), [this](std::optional<std::string> answer) {
        if (answer && *answer == "ok") return;
        outlets.beep();
    });
}

// Unlike generate() and stop(), this returns without a beep when the studio is not running.
void StudioBridge::showOutput(const std::string& path) {
    auto& m = AppModel::shared();
    if (!m.phase.get().is(Phase::Kind::running)) return;
    m.webView().evaluate(showOutputScript(path));
}

// Selecting the studio and clearing the modal meets the two model conditions that
// RenderNotifier::studioInView() tests; frontWindow() deals with the window itself. Nothing here
// depends on the phase, so it also works while the studio is not running.
void StudioBridge::bringStudioForward() {
    auto& m = AppModel::shared();
    outlets.activate();
    m.section.set(Section::studio);
    m.modal.set(std::nullopt);
    m.webView().frontWindow();
}

}  // namespace ambrelle
