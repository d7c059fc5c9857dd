// The page protocol on real GTK windows (run under Xvfb): requests answered on the back-end's
// worker threads and finished on the main loop in whatever order they are ready, and requests
// still in flight when their window, or the whole application, goes away.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "shell/backends/gtk/gtk_backend.h"
#include "shell/backends/gtk/tests/web_view_test_support.h"
#include "shell/core/builder.h"
#include "shell/tests/fake_authority.h"

namespace shell {
namespace {

// The handler waits here until the test opens it. The wait ends on its own after a long while,
// so that a failing test ends rather than hangs.
class Gate {
 public:
  // Sets the flag under the lock and wakes every waiter. A pass() that comes later returns at
  // once, because the predicate is checked before it waits.
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    opened_.notify_all();
  }
  void pass() {
    // The predicate guards against spurious wakeups. After 30 seconds pass() returns even if the
    // gate never opened, so the handler answers late and the test fails instead of blocking a
    // worker for good.
    std::unique_lock lock(mutex_);
    opened_.wait_for(lock, std::chrono::seconds(30), [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  // Once set, it never goes back to false: each Gate opens only once.
  bool open_ = false;
};

// A body of `size` bytes that begins with its own name, so that a body handed to the wrong
// request shows.
std::string body_of(int index, std::size_t size) {
  // The header "file N|" comes first and resize cuts to exactly `size`. For example, index 3 with
  // size 5 gives "file ", because the 7-character header is cut. Equal index and size always give
  // the same body, so the test can rebuild the expected summary.
  std::string body = "file " + std::to_string(index) + "|";
  // The seed depends on the index, so bodies of the same length still differ.
  std::uint32_t state = 2166136261u ^ static_cast<std::uint32_t>(index);
  while (body.size() < size) {
    // This linear congruential step takes the state's top byte modulo 95 and adds it to ' '. Every
    // byte lies in 32..126, one printable ASCII character each, so the page's byte sum and its
    // TextDecoder head agree with this side.
    state = state * 1664525u + 1013904223u;
    body.push_back(static_cast<char>(' ' + (state >> 24) % 95));
  }
  body.resize(size);
  return body;
}

// The figures the page reports of a body: length, sum of its bytes and its first 8 characters.
Json summary_of(const std::string& body) {
  // Computes what the page's summary() computes from the same bytes, so the two can be compared
  // field by field. The test adds status and type itself.
  double sum = 0;
  for (unsigned char c : body) sum += c;
  return Json{{"length", body.size()}, {"sum", sum}, {"head", body.substr(0, 8)}};
}

// The label picks the window: the second window is opened with "?quick=1". report() goes through
// the probe plugin's report command, which the fixture records. summary() reduces a response to
// its status, content type, byte count, byte sum and the first 8 decoded characters.
constexpr const char* kPageHelpers = R"(
var label = location.search === '?quick=1' ? 'quick' : 'main';
function report(name, value) { return hostBridge.invoke('plugin:probe|report', {name: name, value: value}); }
function summary(response) {
  return response.arrayBuffer().then(function (buffer) {
    var bytes = new Uint8Array(buffer), sum = 0;
    for (var i = 0; i < bytes.length; ++i) sum += bytes[i];
    return {status: response.status, type: response.headers.get('content-type'), length: bytes.length, sum: sum,
            head: new TextDecoder().decode(bytes.slice(0, 8))};
  });
}
)";

class PageProtocolOnGtk : public ::testing::Test {
 protected:
  // Runs once for the suite, before any application is built.
  static void SetUpTestSuite() { testing::use_own_web_folders("gtk-page-protocol-test-home"); }

  void SetUp() override {
    // Real windows need an X display, so the test is skipped without one.
    if (!g_getenv("DISPLAY")) GTEST_SKIP() << "no X display (scripts/test.sh starts Xvfb)";
    // The loop runs on this thread. The protocol handler compares against it to count calls that
    // were not made on a worker.
    main_thread_ = std::this_thread::get_id();
  }

  void TearDown() override {
    // Removes a tick that is still pending, so its callback cannot run later with this fixture
    // gone.
    if (tick_) g_source_remove(tick_);
  }

  // An application on the GTK back-end whose page protocol answers "/index.html" with `script`
  // after the helpers, and every other path with `serve`, which runs on the back-end's threads.
  void build(const std::string& script, std::function<ProtocolResponse(const std::string& path)> serve) {
    // The helpers come before the test's script, so the script can call report() and summary().
    const std::string page = "<!doctype html><meta charset=utf-8><title>t</title><script>" + std::string(kPageHelpers) +
                             script + "</script>";
    ShellContext context;
    context.identifier = "com.tolmerik.gtk-page-protocol-test";
    context.protocol_name = "tolmerik";
    // The path is the URL with the origin cut off and anything from '?' or '#' removed. For
    // example, origin + "/file/3?v=1" gives "/file/3". min() keeps a URL shorter than the origin
    // from throwing; it gives an empty path.
    context.protocol = [this, page, serve = std::move(serve)](const ProtocolRequest& request) {
      // This is atomic because the handler runs on the back-end's threads. The tests expect the
      // count to stay zero.
      if (std::this_thread::get_id() == main_thread_) ++calls_on_main_thread_;
      std::string path = request.url.substr(std::min(request.url.size(), request.origin.size()));
      path = path.substr(0, path.find_first_of("?#"));
      if (path == "/index.html") return answer(200, "text/html", page);
      return serve(path);
    };
    context.windows.push_back(WindowConfig{});
    // Each of the three commands is granted to both window labels, "main" and "quick".
    std::set<std::pair<std::string, std::string>> grants;
    for (const char* label : {"main", "quick"})
      for (const char* cmd : {"plugin:probe|report", "plugin:event|listen", "plugin:webview|create_webview_window"})
        grants.insert({cmd, label});
    context.authority = std::make_unique<testing::FakeAuthority>(grants);
    Plugin probe;
    probe.name = "probe";
    // Stores each report's value by name, and a repeated name keeps the last value. It then calls
    // the test's hook. "done" ends the application with code 0, and run() returns that code.
    probe.commands = [this](Invocation& call) -> std::optional<CommandResult> {
      const std::string name = call.args.value("name", "");
      reports[name] = call.args.value("value", Json());
      if (on_report) on_report(name);
      if (name == "done") call.app.exit(0);
      return CommandResult(Json(nullptr));
    };
    auto backend = std::make_unique<GtkBackend>();
    // This is a borrowed pointer kept for the in-flight and dropped counters. The app owns the
    // back-end after build().
    backend_ = backend.get();
    auto built =
        Builder::with_defaults().backend(std::move(backend)).plugin(std::move(probe)).build(std::move(context));
    ASSERT_TRUE(built) << built.error().message;
    app = std::move(*built);
  }

  static ProtocolResponse answer(int status, const std::string& type, const std::string& body) {
    ProtocolResponse response;
    response.status = status;
    // Answers carry the custom scheme's origin as allowed, so the page's fetches can read the
    // bodies.
    response.headers = {{"Content-Type", type}, {"Access-Control-Allow-Origin", "tolmerik://localhost"}};
    response.body.assign(body.begin(), body.end());
    return response;
  }

  // Runs the loop until the page reports "done" or the application ends, or a time-out.
  int run() { return testing::run_with_time_out(*app, 60); }

  // Runs `step` on the loop every few milliseconds until it returns true.
  void every_tick(std::function<bool()> step) {
    // Polls every 5 ms. Only one tick can be pending, because a second call would overwrite step_
    // and tick_.
    step_ = std::move(step);
    tick_ = g_timeout_add(
        5,
        [](gpointer data) -> gboolean {
          auto* self = static_cast<PageProtocolOnGtk*>(data);
          if (!self->step_()) return G_SOURCE_CONTINUE;
          // Cleared before the source removes itself, so TearDown does not remove a source that no
          // longer exists.
          self->tick_ = 0;
          return G_SOURCE_REMOVE;
        },
        this);
  }

  std::unique_ptr<App> app;
  GtkBackend* backend_ = nullptr;
  std::map<std::string, Json> reports;
  std::function<void(const std::string&)> on_report;
  std::atomic<int> calls_on_main_thread_{0};

 private:
  std::thread::id main_thread_;
  guint tick_ = 0;
  std::function<bool()> step_;
};

TEST_F(PageProtocolOnGtk, RequestsInFlightTogetherAllFinishWithTheirOwnBodiesInTheOrderTheyAreReady) {
  constexpr int kFiles = 40;
  // Keeps /slow waiting on its worker until the page has reported the fast answer.
  Gate fast_arrived;
  std::atomic<int> file_calls{0};
  build(R"(
    var order = [];
    var slow = fetch('/slow').then(function (r) { return r.text(); }).then(function (t) { order.push(t); });
    var fast = fetch('/fast').then(function (r) { return r.text(); }).then(function (t) {
      order.push(t);
      return report('fast-arrived', t);
    });
    var files = [], missing = [];
    for (var i = 0; i < 40; ++i) files.push(fetch('/file/' + i).then(summary));
    for (var j = 0; j < 3; ++j) missing.push(fetch('/missing/' + j).then(function (r) {
      return r.text().then(function (t) { return {status: r.status, type: r.headers.get('content-type'), body: t}; });
    }));
    var failed = fetch('/throws').then(function () { return 'answered'; }, function () { return 'failed'; });
    Promise.all([slow, fast, Promise.all(files), Promise.all(missing), failed]).then(function (r) {
      return report('results', {order: order, files: r[2], missing: r[3], failed: r[4]});
    }).then(function () { return report('done', true); });
  )",
        [&](const std::string& path) {
          if (path == "/fast") return answer(200, "text/plain", "fast");
          // Held until the page has the fast answer: the slow one finishes after it.
          if (path == "/slow") {
            fast_arrived.pass();
            return answer(200, "text/plain", "slow");
          }
          // A throwing handler makes the page's fetch reject, so the page records "failed".
          if (path == "/throws") throw std::runtime_error("the handler failed");
          if (path.starts_with("/file/")) {
            ++file_calls;
            const int index = std::stoi(path.substr(6));
            // Every seventh file is large, as the page's main module is.
            const std::size_t size = index % 7 == 0 ? 600000 : 1 + (index * 15013) % 90000;
            return answer(200, "text/javascript", body_of(index, size));
          }
          // Every other path, the /missing/N ones here, gets a 500 that names the path.
          return answer(500, "text/plain", "asset not found: " + path);
        });
  on_report = [&](const std::string& name) {
    // The page reports this only after "fast" has been pushed to its order, so opening the gate
    // here lets "slow" finish second.
    if (name == "fast-arrived") fast_arrived.open();
  };
  ASSERT_EQ(run(), 0);

  const Json& results = reports["results"];
  EXPECT_EQ(results["order"], Json::array({"fast", "slow"}));
  Json expected_files = Json::array();
  for (int i = 0; i < kFiles; ++i) {
    // This must stay the same size formula as the handler's, or every summary would differ.
    Json expected = summary_of(body_of(i, i % 7 == 0 ? 600000 : 1 + (i * 15013) % 90000));
    expected["status"] = 200;
    expected["type"] = "text/javascript";
    expected_files.push_back(expected);
  }
  EXPECT_EQ(results["files"], expected_files);
  EXPECT_EQ(results["missing"], (Json::array({
                                    {{"status", 500}, {"type", "text/plain"}, {"body", "asset not found: /missing/0"}},
                                    {{"status", 500}, {"type", "text/plain"}, {"body", "asset not found: /missing/1"}},
                                    {{"status", 500}, {"type", "text/plain"}, {"body", "asset not found: /missing/2"}},
                                })));
  EXPECT_EQ(results["failed"], "failed");
  EXPECT_EQ(file_calls.load(), kFiles);  // each request answered once
  EXPECT_EQ(calls_on_main_thread_.load(), 0);
  // Every request was finished and none were dropped, so the back-end kept no request behind.
  EXPECT_EQ(backend_->page_requests_in_flight(), 0u);
  EXPECT_EQ(backend_->page_requests_dropped(), 0u);
}

TEST_F(PageProtocolOnGtk, AWindowDestroyedWhileItsRequestsAreInFlightHasThemDroppedAndTheOtherWindowGoesOn) {
  constexpr std::size_t kHeld = 6;
  Gate release;
  std::atomic<int> held_answered{0};
  // The main window first subscribes to "check", then opens the "quick" window. The quick window
  // starts six fetches that all wait at the gate.
  build(R"(
    if (label === 'quick') {
      for (var i = 0; i < 6; ++i) fetch('/held/' + i).catch(function () {});
      report('fetching', true);
    } else {
      hostBridge.listen('check', function () {
        fetch('/after').then(summary).then(function (s) { return report('after', s); })
          .then(function () { return report('done', true); });
      }).then(function () {
        return hostBridge.invoke('plugin:webview|create_webview_window', {options: {label: 'quick', url: 'index.html?quick=1'}});
      });
    }
  )",
        [&](const std::string& path) {
          if (path == "/after") return answer(200, "text/plain", body_of(99, 70000));
          // Every path except /after waits here, so all six quick requests stay in flight.
          release.pass();
          ++held_answered;
          return answer(200, "text/plain", "held " + path);
        });
  int stage = 0;
  on_report = [&](const std::string& name) {
    if (name != "fetching") return;
    // Stage 0 waits until all six are in flight, destroys the quick window and only then opens the
    // gate. The answers therefore come back for a window that is gone. Stage 1 waits until the
    // back-end has none left, then tells the main window to fetch /after.
    every_tick([&] {
      if (stage == 0 && backend_->page_requests_in_flight() >= kHeld) {
        Window* quick = app->get_webview_window("quick");
        EXPECT_NE(quick, nullptr);
        if (quick) (void)quick->native().destroy();
        release.open();
        stage = 1;
      }
      if (stage != 1 || backend_->page_requests_in_flight() != 0) return false;
      app->emit("check", nullptr);
      return true;
    });
  };
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(app->get_webview_window("quick"), nullptr);
  Json after = summary_of(body_of(99, 70000));
  after["status"] = 200;
  after["type"] = "text/plain";
  EXPECT_EQ(reports["after"], after);
  // All six handlers still ran to the end, and the back-end dropped each of their answers.
  EXPECT_EQ(held_answered.load(), static_cast<int>(kHeld));
  EXPECT_EQ(backend_->page_requests_dropped(), kHeld);
  EXPECT_EQ(backend_->page_requests_in_flight(), 0u);
}

TEST_F(PageProtocolOnGtk, AnApplicationEndingWhileRequestsAreInFlightStopsItsWorkersCleanly) {
  constexpr std::size_t kHeld = 6;
  Gate release;
  std::atomic<int> entered{0}, left{0};
  // A single window starts six fetches. Each one waits at the gate, so the application exits while
  // they are in flight.
  build(R"(
    for (var i = 0; i < 6; ++i) fetch('/held/' + i).catch(function () {});
    report('fetching', true);
  )",
        [&](const std::string& path) {
          // Counts the handlers that started and the ones that returned. These counts can only
          // match if destroying the app waited for the blocked ones.
          ++entered;
          release.pass();
          ++left;
          return answer(200, "text/plain", "held " + path);
        });
  on_report = [&](const std::string& name) {
    if (name != "fetching") return;
    every_tick([&] {
      // Exits only once all six are in flight, so the handlers are blocked when the loop ends.
      if (backend_->page_requests_in_flight() < kHeld) return false;
      app->exit(0);
      return true;
    });
  };
  ASSERT_EQ(run(), 0);
  // At least one handler had started when the loop ended.
  EXPECT_GE(entered.load(), 1);
  // The loop has ended: whatever the workers answer now is never finished.
  release.open();
  app.reset();
  // The back-end waited for every handler it had started.
  EXPECT_EQ(left.load(), entered.load());
  // No handler started beyond the six requests.
  EXPECT_LE(entered.load(), static_cast<int>(kHeld));
}

}  // namespace
}  // namespace shell
