// Channel throughput on the GTK back-end: a command streams messages to a page's channel from a
// worker thread (the shell with its bridge, its web-process extension and its channels), against a
// bare WebKitGTK web view in the same process whose page asks through a script message handler and
// gets the same messages evaluated into it, one script per message. Both pages time from their
// request to the last message. Rounds alternate between the two; medians in MB/s and their ratio
// are printed for small, medium and large messages (the large ones are held and fetched by the
// page). Needs an X display (DISPLAY=$(bash scripts/xvfb.sh)).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/backends/gtk/gtk_backend.h"
#include "shell/core/builder.h"
#include "shell/tests/fake_authority.h"
#include "tests/bench/bare_web_view.h"

namespace {

using shell::Json;

constexpr int kRounds = 5;

struct Size {
  const char* name;
  int count;
  std::size_t bytes;
};
constexpr Size kSizes[] = {{"1 KiB", 20000, 1024}, {"16 KiB", 2000, 16 * 1024}, {"1 MiB", 40, 1024 * 1024}};

std::string digits(std::size_t size) {
  std::string text(size, '0');
  for (std::size_t i = 0; i < size; ++i) text[i] = char('0' + i % 10);
  return text;
}

double median(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples.empty() ? -1 : samples[samples.size() / 2];
}

using bench::spin;

// The yardstick: each message evaluated into the page as the argument of a call, as a bare
// WebKitGTK application would push data to its page.
class BareView {
 public:
  BareView() : view_([this](std::string_view text) { on_message(text); }) {
    view_.load(R"(<!doctype html><script>
      var got = 0, count = 0, start = 0;
      window.__receive = function (text) {
        var m = JSON.parse(text);
        if (m.channel === 1 && ++got === count) webkit.messageHandlers.bench.postMessage('done:' + (performance.now() - start));
      };
      window.go = function (c, size) {
        got = 0; count = c; start = performance.now();
        webkit.messageHandlers.bench.postMessage('stream:' + c + ':' + size);
      };
    </script>)");
  }

  double round(const Size& size) {
    result_.reset();
    view_.evaluate("go(" + std::to_string(size.count) + "," + std::to_string(size.bytes) + ")");
    spin([this] { return result_.has_value(); });
    return result_.value_or(-1);
  }

 private:
  void on_message(std::string_view text) {
    const std::string message(text);
    if (message.starts_with("done:")) result_ = std::atof(message.c_str() + 5);
    if (!message.starts_with("stream:")) return;
    const int count = std::atoi(message.c_str() + 7);
    const std::string body = digits(std::strtoul(message.c_str() + message.rfind(':') + 1, nullptr, 10));
    for (int n = 0; n < count; ++n)
      view_.evaluate("window.__receive('{\"channel\":1,\"index\":" + std::to_string(n) +
                     ",\"message\":{\"n\":" + std::to_string(n) + ",\"text\":\"" + body + "\"}}')");
  }

  bench::BareWebView view_;
  std::optional<double> result_;
};

constexpr const char* kHostPage = R"(<!doctype html><meta charset=utf-8><script>
  function report(name, value) { return hostBridge.invoke('plugin:probe|report', {name: name, value: value}); }
  hostBridge.listen('bench:go', function (e) {
    var count = e.payload.count, got = 0, start = performance.now();
    var channel = new hostBridge.Channel(function () {
      if (++got === count) report('round', performance.now() - start);
    });
    hostBridge.invoke('plugin:probe|stream', {onEvent: channel, count: count, size: e.payload.size});
  }).then(function () { return report('ready', 0); });
</script>)";

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("DISPLAY") || !gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "needs an X display (DISPLAY=$(bash scripts/xvfb.sh))\n");
    return 1;
  }
  const auto home = std::filesystem::current_path() / "channel-benchmark-home";
  g_setenv("XDG_DATA_HOME", (home / "data").c_str(), TRUE);
  g_setenv("XDG_CACHE_HOME", (home / "cache").c_str(), TRUE);

  std::optional<double> host_result;
  bool host_ready = false;
  shell::Plugin probe{"probe",
                      [&](shell::Invocation& call) -> std::optional<shell::CommandResult> {
                        if (call.name == "report") {
                          if (call.args.value("name", "") == "ready") host_ready = true;
                          if (call.args.value("name", "") == "round") host_result = call.args.value("value", -1.0);
                          return shell::CommandResult(Json(nullptr));
                        }
                        if (call.name != "stream") return std::nullopt;
                        auto channel = shell::channel_argument(call, "onEvent");
                        if (!channel) return shell::CommandResult(common::fail(channel.error()));
                        const int count = call.args.value("count", 0);
                        const std::size_t size = call.args.value("size", std::size_t{0});
                        call.app.run_on_worker([channel = *channel, count, size](std::stop_token) {
                          const std::string body = digits(size);
                          for (int n = 0; n < count; ++n) channel.send(Json{{"n", n}, {"text", body}});
                        });
                        return shell::CommandResult(Json(nullptr));
                      },
                      {},
                      ""};
  shell::ShellContext context;
  context.identifier = "com.tolmerik.channel-benchmark";
  context.protocol_name = "tolmerik";
  context.protocol = [](const shell::ProtocolRequest&) {
    shell::ProtocolResponse response;
    response.headers.push_back({"Content-Type", "text/html"});
    response.body.assign(kHostPage, kHostPage + std::char_traits<char>::length(kHostPage));
    return response;
  };
  context.windows.push_back(shell::WindowConfig{});
  std::set<std::pair<std::string, std::string>> grants;
  for (const char* command : {"plugin:probe|report", "plugin:probe|stream", "plugin:event|listen"})
    grants.insert({command, "main"});
  context.authority = std::make_unique<shell::testing::FakeAuthority>(grants);
  int status = 0;
  shell::App* running = nullptr;
  auto bench = [&] {
    shell::App& app = *running;
    BareView bare;
    spin([&] { return host_ready; });
    auto host_round = [&](const Size& size) {
      host_result.reset();
      app.emit("bench:go", Json{{"count", size.count}, {"size", size.bytes}});
      spin([&] { return host_result.has_value(); });
      return host_result.value_or(-1);
    };
    std::printf("channel throughput, MB/s (median of %d interleaved rounds)\n", kRounds);
    for (const Size& size : kSizes) {
      std::vector<double> bare_rates, host_rates;
      const double megabytes = double(size.count) * double(size.bytes) / 1e6;
      for (int round = -1; round < kRounds; ++round) {  // round -1 warms up and is not counted
        const double bare_ms = bare.round(size), host_ms = host_round(size);
        if (bare_ms <= 0 || host_ms <= 0) {
          std::fprintf(stderr, "a round did not finish (%s)\n", size.name);
          status = 1;
          app.exit(1);
          return;
        }
        if (round < 0) continue;
        bare_rates.push_back(megabytes / (bare_ms / 1000));
        host_rates.push_back(megabytes / (host_ms / 1000));
      }
      const double bare_rate = median(bare_rates), host_rate = median(host_rates);
      std::printf("  %5d x %-6s  host %8.1f  bare WebKitGTK %8.1f  ratio %.3f\n", size.count, size.name, host_rate,
                  bare_rate, host_rate / bare_rate);
      std::fflush(stdout);
    }
    app.exit(0);
  };
  // The rounds start once the window is there, on a later turn of the loop.
  auto built = shell::Builder::with_defaults()
                   .backend(std::make_unique<shell::GtkBackend>())
                   .plugin(std::move(probe))
                   .setup([&](shell::App& app) {
                     running = &app;
                     app.backend().post(bench);
                     return common::ok();
                   })
                   .build(std::move(context));
  if (!built) {
    std::fprintf(stderr, "%s\n", built.error().message.c_str());
    return 1;
  }
  const int code = (*built)->run();
  return status ? status : code;
}
