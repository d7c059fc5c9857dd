// The yardstick of the start-up benchmark: a bare WebKitGTK window that loads a page folder from
// the same custom scheme the host uses ("tolmerik-page://localhost/"), with nothing else. Prints
// the moment (milliseconds since the epoch) at which the page's first script ran, then ends.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>

namespace {

std::string page_dir;

const char* content_type(const std::string& path) {
  const auto dot = path.rfind('.');
  const std::string ext = dot == std::string::npos ? "" : path.substr(dot + 1);
  if (ext == "js") return "text/javascript";
  if (ext == "css") return "text/css";
  if (ext == "svg") return "image/svg+xml";
  if (ext == "json") return "application/json";
  return "text/html";
}

void serve(WebKitURISchemeRequest* request, gpointer) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path.empty() || path == "/") path = "/index.html";
  gchar* bytes = nullptr;
  gsize length = 0;
  if (!g_file_get_contents((page_dir + path).c_str(), &bytes, &length, nullptr)) {
    g_file_get_contents((page_dir + "/index.html").c_str(), &bytes, &length, nullptr);
    path = "/index.html";
  }
  GInputStream* stream = g_memory_input_stream_new_from_data(bytes, static_cast<gssize>(length), g_free);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(length));
  webkit_uri_scheme_response_set_content_type(response, content_type(path));
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

void print_mark(GObject* view, GAsyncResult* result, gpointer) {
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
  std::printf("%.3f\n", value ? jsc_value_to_double(value) : -1.0);
  std::fflush(stdout);
  if (value) g_object_unref(value);
  gtk_main_quit();
}

void on_load(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  const char* script = "window.e2eFirst ? window.e2eFirst.time : -1";
  webkit_web_view_evaluate_javascript(view, script, -1, nullptr, nullptr, nullptr, print_mark, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <page folder>\n", argv[0]);
    return 2;
  }
  page_dir = argv[1];
  const std::string data = std::string(g_get_user_data_dir()) + "/bare-webview";
  const std::string cache = std::string(g_get_user_cache_dir()) + "/bare-webview";
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new("base-data-directory", data.c_str(),
                                                                      "base-cache-directory", cache.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  webkit_web_context_register_uri_scheme(context, "tolmerik-page", serve, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "tolmerik-page");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "tolmerik-page");

  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load), nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "tolmerik-page://localhost/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
