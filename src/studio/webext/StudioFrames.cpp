// Runs inside the web process. Script messages from the page carry no frame in the view's API,
// so the page's poster is defined here, in the main frame only, and every message is relayed
// with the address of the frame that sent it; sub-frames get no poster at all. Link activations
// are reported from every frame (from an isolated world the page cannot reach), so the view
// knows whether a navigation came from the main frame and whether the link asked for a download.
#include <cstring>
#include <memory>

#include <webkit/webkit-web-process-extension.h>

namespace {

WebKitWebProcessExtension* gExtension = nullptr;
WebKitScriptWorld* gLinkWorld = nullptr;

struct FrameRef {
    guint64 page;
    guint64 frame;
    bool mainFrame;
};

bool studioLike(const char* uri) { return uri && std::strncmp(uri, "http://127.0.0.1:", 17) == 0; }

// The view refuses longer messages too; this spares carrying them across.
constexpr size_t maxMessageBytes = 4 << 20;

void postFromMainFrame(JSCValue* body, gpointer data) {
    auto* ref = static_cast<FrameRef*>(data);
    WebKitWebPage* page = webkit_web_process_extension_get_page(gExtension, ref->page);
    if (!page) return;
    // The poster exists in main frames only, so the page's address is the sender's address
    // at the moment it posts. Only the studio's kind of origin is relayed; the view compares the port.
    const char* uri = webkit_web_page_get_uri(page);
    if (!studioLike(uri)) return;
    char* json = jsc_value_to_json(body, 0);
    if (!json) return;
    if (std::strlen(json) > maxMessageBytes) {
        g_warning("bridge message of %zu bytes not sent (limit %zu)", std::strlen(json), maxMessageBytes);
        g_free(json);
        return;
    }
    GVariant* params = g_variant_new("(bss)", TRUE, uri, json);
    webkit_web_page_send_message_to_view(page, webkit_user_message_new("ambrelle.message", params), nullptr,
                                         nullptr, nullptr);
    g_free(json);
}

void announceLink(const char* href, gboolean download, gpointer data) {
    auto* ref = static_cast<FrameRef*>(data);
    WebKitWebPage* page = webkit_web_process_extension_get_page(gExtension, ref->page);
    if (!page || !href) return;
    GVariant* params = g_variant_new("(sbb)", href, download, ref->mainFrame ? TRUE : FALSE);
    webkit_web_page_send_message_to_view(page, webkit_user_message_new("ambrelle.link", params), nullptr, nullptr,
                                         nullptr);
}

// A sub-frame of the same origin can reach this poster through `parent`; what it builds carries
// its own realm, so only values made by the main frame's own scripts are relayed.
const char* kPosterScript = R"JS((function (send) {
  var mainObject = Object.prototype, getProto = Object.getPrototypeOf;
  var handler = Object.freeze({ postMessage: function (m) {
    if (m === null || typeof m !== 'object' || getProto(m) !== mainObject) return;
    send(m);
  } });
  var handlers = Object.freeze({ ambrelle: handler });
  try {
    Object.defineProperty(window, 'webkit', {
      value: Object.freeze({ messageHandlers: handlers }), configurable: false, enumerable: false, writable: false
    });
  } catch (e) {}
}))JS";

const char* kLinkScript = R"JS((function (announce) {
  document.addEventListener('click', function (e) {
    try {
      var t = e.target;
      var el = t && (t.nodeType === 1 ? t : t.parentElement);
      var a = el && el.closest ? el.closest('a[href]') : null;
      if (a) announce(a.href, a.hasAttribute('download'));
    } catch (err) {}
  }, true);
}))JS";

void callWith(JSCContext* ctx, const char* script, JSCValue* fn) {
    JSCValue* installer = jsc_context_evaluate(ctx, script, -1);
    if (installer && jsc_value_is_function(installer)) {
        JSCValue* r = jsc_value_function_call(installer, JSC_TYPE_VALUE, fn, G_TYPE_NONE);
        if (r) g_object_unref(r);
    }
    if (installer) g_object_unref(installer);
    if (JSCException* ex = jsc_context_get_exception(ctx)) {
        (void)ex;
        jsc_context_clear_exception(ctx);
    }
}

void onWindowObjectCleared(WebKitScriptWorld*, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
    bool main = webkit_frame_is_main_frame(frame);
    guint64 pageId = webkit_web_page_get_id(page);
    guint64 frameId = webkit_frame_get_id(frame);

    if (main) {
        JSCContext* ctx = webkit_frame_get_js_context(frame);
        auto* ref = new FrameRef{pageId, frameId, true};
        JSCValue* send = jsc_value_new_function(ctx, nullptr, G_CALLBACK(postFromMainFrame), ref,
                                                [](gpointer p) { delete static_cast<FrameRef*>(p); }, G_TYPE_NONE,
                                                1, JSC_TYPE_VALUE);
        callWith(ctx, kPosterScript, send);
        g_object_unref(send);
        g_object_unref(ctx);
    }

    JSCContext* iso = webkit_frame_get_js_context_for_script_world(frame, gLinkWorld);
    auto* ref = new FrameRef{pageId, frameId, main};
    JSCValue* announce = jsc_value_new_function(iso, nullptr, G_CALLBACK(announceLink), ref,
                                                [](gpointer p) { delete static_cast<FrameRef*>(p); }, G_TYPE_NONE, 2,
                                                G_TYPE_STRING, G_TYPE_BOOLEAN);
    callWith(iso, kLinkScript, announce);
    g_object_unref(announce);
    g_object_unref(iso);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_process_extension_initialize(WebKitWebProcessExtension* extension) {
    gExtension = extension;
    gLinkWorld = webkit_script_world_new_with_name("ambrelle-links");
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(onWindowObjectCleared),
                     nullptr);
}
