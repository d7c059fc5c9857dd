// The yardstick of the start-up and fetch benchmarks: a bare WebKitGTK window that loads a page
// folder from the same custom scheme the host uses ("tolmerik-page://localhost/"), with nothing
// else. The folder is read into memory at start and its files are served from there as they are,
// uncompressed; a path that names no file gets the index page, as on the host.
//
//   bare_webview <folder>           prints the moment (milliseconds since the epoch) at which the
//                                   page's first script ran, then ends;
//   bare_webview --report <folder>  answers the page's "bench" messages: "cpu" with the CPU times
//                                   of the UI thread and of the process, "report" by printing its
//                                   value on one line and ending.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "tests/bench/cpu_times.h"

namespace {

std::map<std::string, std::string> files;  // "/" + path in the folder -> bytes

bool read_folder(const std::filesystem::path& folder) {
  std::error_code error;
  for (std::filesystem::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    if (!it->is_regular_file()) continue;
    std::ifstream in(it->path(), std::ios::binary);
    files["/" + it->path().lexically_relative(folder).generic_string()].assign(std::istreambuf_iterator<char>(in), {});
  }
  return !error && files.contains("/index.html");
}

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
  auto file = files.find(path);
  if (file == files.end()) file = files.find(path = "/index.html");
  GInputStream* stream =
      g_memory_input_stream_new_from_data(file->second.data(), static_cast<gssize>(file->second.size()), nullptr);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(file->second.size()));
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

gboolean on_bench_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  gchar* text = jsc_value_to_string(value);
  const auto message = nlohmann::json::parse(text ? text : "", nullptr, false);
  g_free(text);
  const std::string what = message.is_object() ? message.value("what", "") : "";
  if (what == "report") {
    std::printf("%s\n", message["value"].dump().c_str());
    std::fflush(stdout);
    gtk_main_quit();
    return TRUE;
  }
  const bench::CpuTimes cpu = bench::cpu_times();
  const std::string answer = nlohmann::json{{"thread", cpu.thread_ns}, {"process", cpu.process_ns}}.dump();
  JSCValue* result = jsc_value_new_string(jsc_value_get_context(value), answer.c_str());
  webkit_script_message_reply_return_value(reply, result);
  g_object_unref(result);
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  bench::remember_ui_thread();
  gtk_init(&argc, &argv);
  const bool report = argc == 3 && std::string(argv[1]) == "--report";
  if (argc != 2 && !report) {
    std::fprintf(stderr, "usage: %s [--report] <page folder>\n", argv[0]);
    return 2;
  }
  if (!read_folder(argv[argc - 1])) {
    std::fprintf(stderr, "cannot read a page (with index.html) from %s\n", argv[argc - 1]);
    return 1;
  }
  const std::string data = std::string(g_get_user_data_dir()) + "/bare-webview";
  const std::string cache = std::string(g_get_user_cache_dir()) + "/bare-webview";
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new("base-data-directory", data.c_str(),
                                                                      "base-cache-directory", cache.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  // The host's context settings.
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(context, "tolmerik-page", serve, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "tolmerik-page");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "tolmerik-page");

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  if (report) {
    g_signal_connect(content, "script-message-with-reply-received::bench", G_CALLBACK(on_bench_message), nullptr);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "bench", nullptr);
  }
  GtkWidget* view =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
  if (!report) g_signal_connect(view, "load-changed", G_CALLBACK(on_load), nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "tolmerik-page://localhost/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
