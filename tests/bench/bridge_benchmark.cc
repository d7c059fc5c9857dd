// The command bridge's round trip, page to host to page, for a trivial command ("plugin:app|version"):
// the host executable (with the end-to-end page) against a bare WebKitGTK web view in this process
// whose page posts the same message through a script message handler and gets the same answer back
// through evaluate_javascript. Both pages run the same timing loop (tests/e2e/page/bench.js); rounds
// alternate between the two, calls back to back and with 8 in flight, and the medians are compared.
// Prints the ratios (goal: at most 1.15). Needs an X display (DISPLAY=$(bash scripts/xvfb.sh)).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "common/percent.h"
#include "tests/bench/bare_web_view.h"
#include "tests/support/host_process.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Json = nlohmann::json;

constexpr int kRounds = 9;
constexpr int kCalls = 3000;
constexpr const char* kReportPrefix = "https://e2e.invalid/";

double median(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples.empty() ? -1 : samples[samples.size() / 2];
}

// The yardstick: each call's message is answered by evaluating the answer into the page.
class BareView {
 public:
  explicit BareView(const std::string& bench_script) : view_([this](std::string_view text) { on_message(text); }) {
    view_.load("<!doctype html><meta charset=utf-8><script>" + bench_script + R"(
      var pending = new Map(), nextId = 1;
      window.__receive = function (text) {
        var message = JSON.parse(text), call = pending.get(message.id);
        pending.delete(message.id);
        if (message.ok) call.resolve(message.value); else call.reject(message.error);
      };
      window.bareInvoke = function (cmd, args) {
        return new Promise(function (resolve, reject) {
          var id = nextId++;
          pending.set(id, {resolve: resolve, reject: reject});
          window.webkit.messageHandlers.bench.postMessage(JSON.stringify(
            {id: id, cmd: cmd, args: args === undefined ? {} : args, key: 'bench-key-0123456789'}));
        });
      };
    </script>)");
  }

  // Milliseconds for one round; negative when it did not finish.
  double round(int count, int inflight) {
    result_.reset();
    view_.evaluate("e2eBench(bareInvoke, " + std::to_string(count) + ", " + std::to_string(inflight) +
                   ").then(function (ms) { window.webkit.messageHandlers.bench.postMessage('done:' + ms); })");
    bench::spin([this] { return result_.has_value(); });
    return result_.value_or(-1);
  }

 private:
  void on_message(std::string_view message) {
    if (message.starts_with("done:")) {
      result_ = std::atof(std::string(message.substr(5)).c_str());
      return;
    }
    // {"id":N,...}: the same answer the host gives to "plugin:app|version".
    const unsigned long long id = std::strtoull(std::string(message.substr(6, 20)).c_str(), nullptr, 10);
    view_.evaluate("window.__receive('{\"id\":" + std::to_string(id) + ",\"ok\":true,\"value\":\"1.17.0\"}')");
  }

  bench::BareWebView view_;
  std::optional<double> result_;
};

// The host with the end-to-end page; each round is asked for with a deep link from a second launch.
class HostRun {
 public:
  HostRun() : box_(fs::current_path() / "bridge-benchmark") {
    host_ = box_.launch(TOLMERIK_E2E_HOST, {}, "host.log");
    ready_ = host_ > 0 && find_report("main").has_value();
  }

  ~HostRun() {
    hand_over("tolmerik://e2e/quit");
    testing_support::wait_exit(host_, 20s);
  }

  bool ready() const { return ready_; }

  double round(int count, int inflight, int number) {
    const std::string tag = std::to_string(number);
    hand_over("tolmerik://e2e/bench?count=" + std::to_string(count) + "&inflight=" + std::to_string(inflight) +
              "&round=" + tag);
    const auto report = find_report("bench", tag);
    return report ? report->value("ms", -1.0) : -1;
  }

 private:
  void hand_over(const std::string& url) {
    const pid_t second = box_.launch(TOLMERIK_E2E_HOST, {url}, "second.log");
    if (second > 0) testing_support::wait_exit(second, 20s);
  }

  std::optional<Json> find_report(const std::string& tag, const std::string& round = "") {
    const std::string prefix = kReportPrefix + tag + "?";
    std::optional<Json> found;
    testing_support::wait_until(
        [&] {
          for (const std::string& line : box_.opened()) {
            if (!line.starts_with(prefix)) continue;
            Json report = Json::parse(common::percent_decode(line.substr(prefix.size())), nullptr, false);
            if (round.empty() || (report.is_object() && report.value("round", "") == round)) {
              found = std::move(report);
              return true;
            }
          }
          return false;
        },
        60s);
    return found;
  }

  testing_support::HostSandbox box_;
  pid_t host_ = -1;
  bool ready_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("DISPLAY") || !gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "needs an X display (DISPLAY=$(bash scripts/xvfb.sh))\n");
    return 1;
  }
  const std::string bench_script = testing_support::read_text(fs::path(TOLMERIK_E2E_PAGE) / "bench.js");
  BareView bare(bench_script);
  HostRun host;
  if (!host.ready()) {
    std::fprintf(stderr, "the host's page did not report; see bridge-benchmark/host.log\n");
    return 1;
  }

  struct Mode {
    const char* name;
    int inflight;
    std::vector<double> bare, host;
  };
  std::vector<Mode> modes = {{"back to back", 1, {}, {}}, {"8 in flight", 8, {}, {}}};
  int number = 0;
  for (int round = -1; round < kRounds; ++round)  // round -1 warms both up and is not counted
    for (Mode& mode : modes) {
      const double bare_ms = bare.round(kCalls, mode.inflight);
      const double host_ms = host.round(kCalls, mode.inflight, number++);
      if (bare_ms < 0 || host_ms < 0) {
        std::fprintf(stderr, "a round did not finish (%s)\n", mode.name);
        return 1;
      }
      if (round < 0) continue;
      mode.bare.push_back(bare_ms * 1000 / kCalls);
      mode.host.push_back(host_ms * 1000 / kCalls);
    }

  std::printf(
      "bridge round trip of plugin:app|version, microseconds per call (median of %d interleaved rounds of %d)\n",
      kRounds, kCalls);
  for (const Mode& mode : modes) {
    const double bare_us = median(mode.bare), host_us = median(mode.host);
    std::printf("  %-13s host %7.1f  bare WebKitGTK %7.1f  ratio %.3f (goal <= 1.15)\n", mode.name, host_us, bare_us,
                host_us / bare_us);
  }
  return 0;
}
