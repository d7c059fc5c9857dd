// A small host for the hand-over tests between real processes: the single-instance and deep-link
// plugins with the host's own callback, on the headless back-end, its loop pumping the system's
// messages as the Win32 back-end would. The identifier and a report file come from the
// environment; the report gets one JSON line when the loop is ready and one per hand-over. The
// first process ends after one hand-over, or after TOLMERIK_TEST_INSTANCE_HAND_OVERS of them.
#include <cstdlib>
#include <deque>
#include <fstream>
#include <mutex>

#include "host/src/lib/on_second_instance.h"
#include "platform/tests/message_pump.h"
#include "shell/backends/headless/headless_backend.h"
#include "shell/core/builder.h"
#include "shell/plugins/deep_link/deep_link_plugin.h"
#include "shell/plugins/single_instance/single_instance_plugin.h"
#include "shell/tests/fake_authority.h"

namespace {

using shell::Json;

// The back-end forwards window work to a HeadlessBackend and runs its own loop: it calls on_ready
// once, then repeatedly runs the tasks posted so far and pumps system messages for 5 ms, until
// quit is called. main builds a shell context with one hidden window, deep-link settings and a
// fake authority that allows get_current only from "main". It adds the single-instance and
// deep-link plugins. After each call to host::on_second_instance, the hand-over callback records
// the arguments, the window's operations and visibility, and the page messages. It then asks the
// page's get_current and records the answer, and exits the app once the allowed number of
// hand-overs is used up.
class PumpingBackend final : public shell::Backend {
 public:
  common::Result<std::unique_ptr<shell::NativeWindow>> create_window(const shell::WindowConfig& config,
                                                                     shell::WebViewSetup setup) override {
    return windows.create_window(config, std::move(setup));
  }
  bool is_own_page(std::string_view url, std::string_view protocol) const override {
    return windows.is_own_page(url, protocol);
  }
  std::string origin(std::string_view protocol) const override { return windows.origin(protocol); }
  int run(std::function<void()> on_ready) override {
    on_ready();
    while (!quit_) {
      std::deque<std::function<void()>> tasks;
      {
        std::lock_guard lock(mutex_);
        // Swapping out the whole queue under the lock, then running tasks after releasing it, lets
        // a task post further tasks without deadlocking; those wait for the next turn.
        tasks.swap(tasks_);
      }
      for (auto& task : tasks) task();
      // The 5 ms pump bounds how long posted tasks wait, and delivers the system's messages as the
      // Win32 loop would.
      platform::testing::pump_messages(std::chrono::milliseconds(5));
    }
    return exit_code_;
  }
  void post(std::function<void()> task) override {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  // The loop sees quit_ only between turns, so the tasks of the current batch still run before run
  // returns the code.
  void quit(int exit_code) override {
    exit_code_ = exit_code;
    quit_ = true;
  }

  // Public so main can reach the HeadlessWindow objects this back-end has created.
  shell::HeadlessBackend windows;

 private:
  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  bool quit_ = false;
  int exit_code_ = 0;
};

// Opens in append mode for each line and closes at the end of the statement, so every report line
// is flushed in order.
void report(const std::string& path, const Json& line) { std::ofstream(path, std::ios::app) << line.dump() << "\n"; }

}  // namespace

int main(int argc, char** argv) {
  platform::remember_arguments(argc, argv);
  const char* identifier = std::getenv("TOLMERIK_TEST_INSTANCE_ID");
  const char* report_path = std::getenv("TOLMERIK_TEST_INSTANCE_REPORT");
  // Exit codes 2 (environment missing) and 3 (build failed) let the parent tell setup failures
  // apart.
  if (!identifier || !report_path) return 2;
  const std::string report_file = report_path;
  const char* hand_overs = std::getenv("TOLMERIK_TEST_INSTANCE_HAND_OVERS");
  // A value that is not a number parses as 0, which still ends the process after the first
  // hand-over because of the <= 0 check.
  int hand_overs_left = hand_overs ? std::atoi(hand_overs) : 1;

  auto backend = std::make_unique<PumpingBackend>();
  // Raw pointer kept before ownership moves into the builder; it stays valid for as long as the
  // app holds the back-end.
  PumpingBackend* pumping = backend.get();

  shell::ShellContext context;
  context.identifier = identifier;
  context.protocol_name = "tolmerik";
  context.protocol = [](const shell::ProtocolRequest&) { return shell::ProtocolResponse{}; };
  shell::WindowConfig main;
  main.visible = false;  // as after a start with "--hidden"
  context.windows.push_back(main);
  context.plugin_settings = Json{{"deep-link", {{"desktop", {{"schemes", {"tolmerik"}}}}}}};
  context.authority = std::make_unique<shell::testing::FakeAuthority>(
      std::set<std::pair<std::string, std::string>>{{"plugin:deep-link|get_current", "main"}});

  auto on_second_instance = [&](shell::App& app, std::vector<std::string> args, std::string cwd) {
    // The first created window is the hidden "main" window. Clearing its messages first means the
    // report lists only those caused by this hand-over.
    shell::HeadlessWindow& page = *pumping->windows.created.at(0);
    page.page_messages.clear();
    host::on_second_instance(app, args, cwd);
    Json line{{"args", args}, {"cwd", cwd}, {"operations", page.operations}, {"visible", page.visible}};
    line["page_messages"] = Json::array();
    for (const std::string& message : page.page_messages) line["page_messages"].push_back(Json::parse(message));
    page.page_messages.clear();
    // Sends get_current from the page with the app's invoke key, as the page would. The first
    // reply's "value" is recorded, or "no answer" if none came.
    page.send_from_page(R"({"id":1,"cmd":"plugin:deep-link|get_current","key":")" + app.invoke_key() + "\"}");
    line["current"] = page.page_messages.empty() ? Json("no answer") : Json::parse(page.page_messages[0])["value"];
    report(report_file, line);
    // Counts down, and exits with code 0 when the allowed number of hand-overs is used up.
    if (--hand_overs_left <= 0) app.exit(0);
  };

  auto app = shell::Builder::with_defaults()
                 .backend(std::move(backend))
                 .plugin(shell::make_single_instance_plugin(on_second_instance))
                 .plugin(shell::make_deep_link_plugin(
                     [](std::string_view, std::string_view, std::string_view) { return common::ok(); }))
                 .setup([&](shell::App& running) {
                   // The page listens for deep links, as the application's page does.
                   running.listen(*running.get_webview_window("main"), shell::Listener{"deep-link://new-url", 1, {}});
                   // The "ready" line is written only once setup has run and the listener is
                   // registered.
                   report(report_file, Json{{"ready", true}});
                   return common::ok();
                 })
                 .build(std::move(context));
  if (!app) return 3;
  return (*app)->run();
}
