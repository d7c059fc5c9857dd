#include "shell/backends/gtk/gtk_page_protocol.h"

#include <libsoup/soup.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "shell/core/worker_pool.h"

namespace shell {
namespace {

// What a page protocol's requests need: the handler and the origin its pages see.
struct Scheme {
  ProtocolHandler handler;
  std::string origin;
};

bool valid_header(const std::string& text) { return text.find_first_of("\r\n") == std::string::npos; }

void respond(WebKitURISchemeRequest* request, ProtocolResponse response) {
  // The handler's buffer goes to GLib as it is, freed once WebKit has read the stream.
  const auto length = static_cast<gint64>(response.body.size());
  auto* body = new std::vector<std::uint8_t>(std::move(response.body));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer data) { delete static_cast<std::vector<std::uint8_t>*>(data); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* answer = webkit_uri_scheme_response_new(stream, length);
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(answer, static_cast<guint>(response.status), nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : response.headers) {
    if (!valid_header(name) || !valid_header(value)) continue;
    soup_message_headers_append(headers, name.c_str(), value.c_str());
    if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0)
      webkit_uri_scheme_response_set_content_type(answer, value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(answer, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, answer);
  g_object_unref(answer);
}

// One request on its way: taken on the main thread, answered on a worker, finished or dropped on
// the main thread. It holds references that only the main thread may release, so it is made and
// destroyed there; a worker only runs answer() and hands it on.
class PageRequest {
 public:
  PageRequest(WebKitURISchemeRequest* request, std::shared_ptr<const Scheme> scheme)
      : request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))),
        scheme_(std::move(scheme)),
        url_(webkit_uri_scheme_request_get_uri(request)) {
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    from_view_ = view != nullptr;
    g_weak_ref_init(&view_, view);
  }
  ~PageRequest() {
    g_weak_ref_clear(&view_);
    g_object_unref(request_);
  }
  PageRequest(const PageRequest&) = delete;
  PageRequest& operator=(const PageRequest&) = delete;

  // Any thread; never throws.
  void answer() noexcept {
    try {
      response_ = scheme_->handler(ProtocolRequest{std::move(url_), scheme_->origin});
    } catch (const std::exception& error) {
      failure_ = error.what();
    } catch (...) {
      failure_ = "the page protocol's handler failed";
    }
  }

  // Main thread. False, finishing nothing, when the web view that asked has gone.
  bool finish() {
    if (!view_alive()) return false;
    if (failure_) {
      GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_FAILED, "%s", failure_->c_str());
      webkit_uri_scheme_request_finish_error(request_, error);
      g_error_free(error);
    } else {
      respond(request_, std::move(response_));
    }
    return true;
  }

 private:
  bool view_alive() {
    if (!from_view_) return true;
    auto* view = static_cast<WebKitWebView*>(g_weak_ref_get(&view_));
    if (!view) return false;
    // A view destroyed while something still holds it has left its web context, and the request
    // no longer names it.
    const bool alive = webkit_uri_scheme_request_get_web_view(request_) == view;
    g_object_unref(view);
    return alive;
  }

  WebKitURISchemeRequest* request_;
  std::shared_ptr<const Scheme> scheme_;
  std::string url_;
  bool from_view_ = false;
  GWeakRef view_;
  ProtocolResponse response_;
  std::optional<std::string> failure_;
};

}  // namespace

struct PageProtocolServer::Shared {
  // The data of one scheme's registration with a web context, which may outlive the server.
  struct Registration {
    std::shared_ptr<Shared> shared;
    std::shared_ptr<const Scheme> scheme;
  };

  // The main loop's source that finishes the answered requests. The workers raise `ready` and
  // wake the loop; the main thread only reads it, so that finishing never wakes the loop again.
  struct AnsweredSource {
    GSource source;
    Shared* shared;
  };

  explicit Shared(unsigned most) : max_workers(most) {}
  ~Shared() { stop(); }

  // Main thread: WebKit's callback for a request of the scheme.
  void take(WebKitURISchemeRequest* request, std::shared_ptr<const Scheme> scheme) {
    auto job = std::make_unique<PageRequest>(request, std::move(scheme));
    ++in_flight;
    if (!started) start();
    if (!pool) {
      // No threads wanted, none could be started, or the server has stopped: answered here and now.
      job->answer();
      finish(std::move(job));
      return;
    }
    // Held by the queue until a worker moves it on to `answered`: a request the pool drops
    // unanswered is released where the pool goes, on the main thread.
    pool->submit([this, job = std::shared_ptr<PageRequest>(std::move(job))](std::stop_token) mutable {
      job->answer();
      {
        std::lock_guard lock(mutex);
        answered.push_back(std::move(job));
        if (ready.exchange(true)) return;
      }
      g_main_context_wakeup(loop_context);  // safe from any thread
    });
  }

  void start() {
    static GSourceFuncs funcs = {prepare_answered, check_answered, dispatch_answered, nullptr, nullptr, nullptr};
    started = true;
    if (max_workers == 0) return;
    try {
      pool = std::make_unique<WorkerPool>(max_workers);
    } catch (const std::system_error&) {
      return;  // no threads to be had: answered on the main thread
    }
    answered_source = g_source_new(&funcs, sizeof(AnsweredSource));
    reinterpret_cast<AnsweredSource*>(answered_source)->shared = this;
    loop_context = g_main_context_ref(g_main_context_default());
    g_source_attach(answered_source, loop_context);
  }

  static Shared& of(GSource* source) { return *reinterpret_cast<AnsweredSource*>(source)->shared; }

  static gboolean prepare_answered(GSource* source, gint* timeout) {
    *timeout = -1;
    return of(source).ready.load();
  }

  static gboolean check_answered(GSource* source) { return of(source).ready.load(); }

  static gboolean dispatch_answered(GSource* source, GSourceFunc, gpointer) {
    Shared& self = of(source);
    std::deque<std::shared_ptr<PageRequest>> batch;
    {
      std::lock_guard lock(self.mutex);
      batch.swap(self.answered);
      self.ready = false;
    }
    for (auto& job : batch) self.finish(std::move(job));
    return G_SOURCE_CONTINUE;
  }

  void finish(std::shared_ptr<PageRequest> job) {
    --in_flight;
    if (!job->finish()) ++dropped;
  }

  // Main thread; idempotent. Waits for the handlers running; the requests not answered by then
  // are dropped, and released here.
  void stop() {
    const std::size_t queued = in_flight;
    pool.reset();
    started = true;  // from now on requests are answered on the main thread
    if (answered_source) {
      g_source_destroy(answered_source);
      g_source_unref(answered_source);
      g_main_context_unref(loop_context);
      answered_source = nullptr;
    }
    std::lock_guard lock(mutex);
    dropped += queued;
    in_flight = 0;
    answered.clear();
  }

  const unsigned max_workers;
  std::mutex mutex;
  std::deque<std::shared_ptr<PageRequest>> answered;  // for the main loop
  std::atomic<bool> ready{false};                     // answers wait for the main loop; set under the mutex
  // Main thread only (the workers wake the context, but never make or release it).
  std::unique_ptr<WorkerPool> pool;
  GSource* answered_source = nullptr;
  GMainContext* loop_context = nullptr;
  bool started = false;
  std::size_t in_flight = 0;
  std::size_t dropped = 0;
};

PageProtocolServer::PageProtocolServer(unsigned workers) : shared_(std::make_shared<Shared>(workers)) {}

PageProtocolServer::~PageProtocolServer() { shared_->stop(); }

void PageProtocolServer::add_scheme(WebKitWebContext* context, const std::string& name, ProtocolHandler handler,
                                    std::string origin) {
  auto* registration =
      new Shared::Registration{shared_, std::make_shared<const Scheme>(Scheme{std::move(handler), std::move(origin)})};
  webkit_web_context_register_uri_scheme(
      context, name.c_str(),
      [](WebKitURISchemeRequest* request, gpointer data) {
        auto* self = static_cast<Shared::Registration*>(data);
        self->shared->take(request, self->scheme);
      },
      registration, [](gpointer data) { delete static_cast<Shared::Registration*>(data); });
}

std::size_t PageProtocolServer::in_flight() const { return shared_->in_flight; }

std::size_t PageProtocolServer::dropped() const { return shared_->dropped; }

unsigned PageProtocolServer::default_worker_count() { return std::clamp(std::thread::hardware_concurrency(), 2u, 4u); }

}  // namespace shell
