// The yardstick of the bridge benchmarks: a bare WebKitGTK web view in a window of its own, with an
// ephemeral context and one script message handler ("bench"), nothing of the shell.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <string_view>

namespace bench {

// Runs the default main context until `done`, at most two minutes.
inline void spin(const std::function<bool()>& done) {
  const gint64 end = g_get_monotonic_time() + 120 * G_USEC_PER_SEC;
  while (!done() && g_get_monotonic_time() < end) g_main_context_iteration(nullptr, TRUE);
}

class BareWebView {
 public:
  // `on_message` gets every text the page posts to window.webkit.messageHandlers.bench.
  explicit BareWebView(std::function<void(std::string_view)> on_message) : on_message_(std::move(on_message)) {
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    g_signal_connect(content, "script-message-received::bench", G_CALLBACK(received), this);
    webkit_user_content_manager_register_script_message_handler(content, "bench");
    context_ = webkit_web_context_new_ephemeral();
    view_ = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", content, nullptr));
    g_object_unref(content);
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window_), 400, 300);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    gtk_widget_show_all(window_);
  }
  ~BareWebView() {
    gtk_widget_destroy(window_);
    g_object_unref(context_);
  }
  BareWebView(const BareWebView&) = delete;
  BareWebView& operator=(const BareWebView&) = delete;

  // Loads `html` and waits until the page has loaded.
  void load(const std::string& html) {
    bool loaded = false;
    const gulong handler =
        g_signal_connect(view_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                           if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(data) = true;
                         }),
                         &loaded);
    webkit_web_view_load_html(view_, html.c_str(), nullptr);
    spin([&] { return loaded; });
    g_signal_handler_disconnect(view_, handler);
  }

  // Runs `script` in the page, as a bare application hands data to its page.
  void evaluate(const std::string& script) {
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  }

 private:
  static void received(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    gchar* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
    static_cast<BareWebView*>(data)->on_message_(text);
    g_free(text);
  }

  std::function<void(std::string_view)> on_message_;
  WebKitWebContext* context_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GtkWidget* window_ = nullptr;
};

}  // namespace bench
