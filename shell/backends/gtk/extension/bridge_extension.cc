// The bridge's web-process extension, loaded by WebKit into every web process of the application.
// It gives each frame's window a transport function; a message posted through it goes to the web
// view together with the address of the frame that posted it, as the engine knows it at that
// moment. The command check judges a call by that address, never by the top-level address and
// never by a text the page's script supplies. The host's messages come back addressed to one
// frame's document and are handed to that document's bridge as a JS string.
#include <webkit2/webkit-web-extension.h>

#include <unordered_map>

#include "shell/backends/gtk/bridge_messages.h"

namespace {

namespace messages = shell::bridge_messages;

// One frame and its current document. A document is told apart by its JS global context: every
// new document of a frame gets a context of its own, and with it a route of its own.
struct FrameDocument {
  WebKitFrame* frame = nullptr;
  guint64 page_id = 0;
  bool main = false;
  guint64 route = 0;
  JSCContext* context = nullptr;  // held, so that the next document cannot reuse its address
  JSCValue* receive = nullptr;    // the main frame's hostBridge.__receive, once found
};

WebKitWebExtension* extension = nullptr;
// Routes are unique across the run's web processes (a random start in each), so a late answer
// for a document of a process that is gone never matches a document of another one.
guint64 next_route = 0;
std::unordered_map<guint64, FrameDocument*> documents;  // current documents by route
std::unordered_map<guint64, guint64> main_documents;    // page id -> route of its main frame's document

GQuark frame_quark() { return g_quark_from_static_string("tolmerik-bridge-frame"); }

void drop_document(FrameDocument& document) {
  documents.erase(document.route);
  const auto main = main_documents.find(document.page_id);
  if (main != main_documents.end() && main->second == document.route) main_documents.erase(main);
  g_clear_object(&document.receive);
  g_clear_object(&document.context);
}

// The frame is gone: so are its documents.
void forget_frame(gpointer data) {
  auto* document = static_cast<FrameDocument*>(data);
  drop_document(*document);
  delete document;
}

void send_to_view(WebKitWebPage* page, const char* name, GVariant* parameters) {
  webkit_web_page_send_message_to_view(page, webkit_user_message_new(name, parameters), nullptr, nullptr, nullptr);
}

// The transport: window.__hostBridgePost(text). Anything but a text is ignored, and so is a call
// from a document that is no longer its frame's current one.
void post(JSCValue* text, gpointer data) {
  const guint64 route = *static_cast<const guint64*>(data);
  const auto found = documents.find(route);
  if (found == documents.end() || !jsc_value_is_string(text)) return;
  const FrameDocument& document = *found->second;
  WebKitWebPage* page = webkit_web_extension_get_page(extension, document.page_id);
  if (!page) return;
  const gchar* uri = webkit_frame_get_uri(document.frame);
  if (!uri || !g_utf8_validate(uri, -1, nullptr)) uri = "";
  GBytes* bytes = jsc_value_to_string_as_bytes(text);
  GVariant* body = g_variant_new_from_bytes(G_VARIANT_TYPE_BYTESTRING, bytes, TRUE);
  g_bytes_unref(bytes);
  send_to_view(page, messages::kCall, g_variant_new("(ts@ay)", route, uri, body));
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  auto* document = static_cast<FrameDocument*>(g_object_get_qdata(G_OBJECT(frame), frame_quark()));
  if (!document) {
    document = new FrameDocument;
    document->frame = frame;
    g_object_set_qdata_full(G_OBJECT(frame), frame_quark(), document, forget_frame);
  }
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  if (!context) return;
  if (context == document->context) {  // the same document again: its transport is in place
    g_object_unref(context);
    return;
  }
  drop_document(*document);
  document->context = context;
  document->page_id = webkit_web_page_get_id(page);
  document->main = webkit_frame_is_main_frame(frame);
  if (++next_route == messages::kMainFrame) ++next_route;
  document->route = next_route;
  documents[document->route] = document;
  if (document->main) main_documents[document->page_id] = document->route;

  // Read-only, neither enumerable nor configurable: no script of the page can replace it.
  JSCValue* global = jsc_context_get_global_object(context);
  JSCValue* function = jsc_value_new_function(
      context, messages::kTransportName, G_CALLBACK(post), new guint64(document->route),
      [](gpointer data) { delete static_cast<guint64*>(data); }, G_TYPE_NONE, 1, JSC_TYPE_VALUE);
  jsc_value_object_define_property_data(global, messages::kTransportName, JSCValuePropertyFlags(0), function);
  jsc_context_clear_exception(context);
  g_object_unref(function);
  g_object_unref(global);
}

// The bridge's receiver in a document: hostBridge.__receive. The main frame's bridge object is
// frozen and can be kept; a subframe's is whatever its own script put there.
JSCValue* receiver(FrameDocument& document) {
  if (document.receive) return JSC_VALUE(g_object_ref(document.receive));
  JSCValue* global = jsc_context_get_global_object(document.context);
  JSCValue* bridge = jsc_value_object_get_property(global, "hostBridge");
  JSCValue* receive = jsc_value_is_object(bridge) ? jsc_value_object_get_property(bridge, "__receive") : nullptr;
  g_object_unref(bridge);
  g_object_unref(global);
  jsc_context_clear_exception(document.context);
  if (receive && !jsc_value_is_function(receive)) g_clear_object(&receive);
  if (receive && document.main) document.receive = JSC_VALUE(g_object_ref(receive));
  return receive;
}

// Answers go only to the document whose call they answer, events to the main frame's current
// document: a frame of another origin can neither settle nor read the top page's calls.
void deliver(FrameDocument& document, GBytes* text) {
  JSCValue* receive = receiver(document);
  if (!receive) return;
  JSCValue* argument = jsc_value_new_string_from_bytes(document.context, text);
  JSCValue* result = jsc_value_function_call(receive, JSC_TYPE_VALUE, argument, G_TYPE_NONE);
  jsc_context_clear_exception(document.context);
  if (result) g_object_unref(result);
  g_object_unref(argument);
  g_object_unref(receive);
}

gboolean on_page_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  if (g_strcmp0(webkit_user_message_get_name(message), messages::kDeliver) != 0) return FALSE;
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(messages::kDeliverFormat))) return TRUE;
  guint64 route = 0;
  g_variant_get_child(parameters, 0, "t", &route);
  const guint64 page_id = webkit_web_page_get_id(page);
  if (route == messages::kMainFrame) {
    const auto main = main_documents.find(page_id);
    if (main == main_documents.end()) return TRUE;
    route = main->second;
  }
  const auto found = documents.find(route);
  if (found == documents.end() || found->second->page_id != page_id) return TRUE;
  GVariant* body = g_variant_get_child_value(parameters, 1);
  GBytes* text = g_variant_get_data_as_bytes(body);
  deliver(*found->second, text);
  g_bytes_unref(text);
  g_variant_unref(body);
  return TRUE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_page_message), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* web_extension) {
  extension = web_extension;
  next_route = guint64(g_random_int()) << 32 | g_random_int();
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_window_object_cleared),
                   nullptr);
  g_signal_connect(web_extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
