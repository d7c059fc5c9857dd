// The updater's download and signature check against the usual tools, on a 200 MB file over
// loopback TLS: our download against `curl -o`, our verification against `minisign -V`, taken
// in turns (tool, ours, tool, ours...). Prints the ratios of the medians (goal: at most 1.10
// each) and the extra resident memory of a host process during a download through the page's
// command (goal: under 16 MiB). Needs root: it runs in private mount and network namespaces
// with a throwaway authority in the system store, as the network tests do.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <thread>

#include "common/base64.h"
#include "shell/backends/headless/headless_backend.h"
#include "shell/core/builder.h"
#include "shell/plugins/updater/minisign.h"
#include "shell/plugins/updater/update_download.h"
#include "shell/plugins/updater/updater_plugin.h"
#include "shell/tests/fake_authority.h"
#include "tests/support/host_process.h"
#include "tests/support/loopback_tls.h"
#include "tests/support/minisign_tool.h"
#include "tests/support/test_https_server.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using shell::Json;

constexpr std::uint64_t kFileSize = 200ull * 1000 * 1000;

struct Setup {
  fs::path folder;
  testing_support::TestCertificates certificates;
  testing_support::MinisignKeys keys;
  fs::path file;
  fs::path signature;
  std::unique_ptr<testing_support::TestHttpsServer> server;
};
Setup* setup = nullptr;

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

// Runs a tool to its end; its time in seconds, or a negative number when it failed.
double timed_tool(const std::vector<std::string>& argv) {
  const auto start = std::chrono::steady_clock::now();
  return testing_support::run_tool(argv, setup->folder) ? seconds_since(start) : -1;
}

// A kilobyte figure of /proc/self/status.
long status_kb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with(field)) return std::atol(line.c_str() + std::strlen(field));
  return -1;
}

// Takes turns: the tool, then ours, each iteration. `tool` gives its time in seconds (negative
// when it failed); `ours` its status. Prints and records the medians and their ratio.
void take_turns(benchmark::State& state, const char* what, const char* tool_name, const std::function<double()>& tool,
                const std::function<common::Status()>& ours) {
  std::vector<double> tool_times, our_times;
  for (auto _ : state) {
    const double t = tool();
    const auto start = std::chrono::steady_clock::now();
    const auto status = ours();
    const double o = seconds_since(start);
    if (t < 0 || !status) {
      state.SkipWithError(status ? (std::string(tool_name) + " failed").c_str() : status.error().message.c_str());
      return;
    }
    tool_times.push_back(t);
    our_times.push_back(o);
    state.SetIterationTime(o);
  }
  const double ratio = median(our_times) / median(tool_times);
  state.counters["tool_s"] = median(tool_times);
  state.counters["ours_s"] = median(our_times);
  state.counters["ratio"] = ratio;
  std::printf("%s: %s %.3f s, ours %.3f s, ratio %.3f (goal <= 1.10)\n", what, tool_name, median(tool_times),
              median(our_times), ratio);
}

void BM_Download(benchmark::State& state) {
  const std::string url = setup->server->url("/update");
  const fs::path by_tool = setup->folder / "by-curl";
  const fs::path by_us = setup->folder / "by-us";
  take_turns(
      state, "download of 200 MB", "curl -o",
      [&] {
        fs::remove(by_tool);
        const double t = timed_tool({"curl", "-s", "-f", "-o", by_tool.string(), url});
        return fs::file_size(by_tool) == kFileSize ? t : -1;
      },
      [&] {
        fs::remove(by_us);
        // The progress messages are made as the page's channel would get them.
        std::uint64_t sent = 0;
        auto status = shell::download_to_file(url, by_us, "Tolmerik/1.17.0",
                                              [&](Json message) { sent += message.dump().size(); }, {});
        if (status && fs::file_size(by_us) != kFileSize) status = common::fail("the download is incomplete");
        return status;
      });
}

void BM_Verify(benchmark::State& state) {
  const auto key = *shell::parse_minisign_public_key(setup->keys.configured);
  const auto signature = *shell::parse_minisign_signature(testing_support::read_text(setup->signature));
  take_turns(
      state, "verification of 200 MB (prehashed)", "minisign -V",
      [&] {
        return timed_tool({"minisign", "-V", "-q", "-p", setup->keys.public_file.string(), "-m", setup->file.string(),
                           "-x", setup->signature.string()});
      },
      [&] { return shell::verify_minisign_file(setup->file, signature, key); });
}

// The whole page command in a headless host: extra resident memory while "download" runs.
void BM_HostMemoryDuringDownload(benchmark::State& state) {
  const std::string feed =
      Json{{"version", "1.18.0"},
           {"platforms",
            {{"linux-x86_64",
              {{"url", setup->server->url("/update")},
               {"signature", common::base64_encode(testing_support::read_text(setup->signature))}}}}}}
          .dump();
  setup->server->route("/latest.json", testing_support::TestResponse(200, feed));
  std::vector<double> extra_mib;
  for (auto _ : state) {
    auto headless = std::make_unique<shell::HeadlessBackend>();
    shell::HeadlessBackend* backend = headless.get();
    shell::ShellContext context;
    context.version = "1.17.0";
    context.protocol_name = "tolmerik";
    context.protocol = [](const shell::ProtocolRequest&) { return shell::ProtocolResponse{}; };
    context.plugin_settings =
        Json{{"updater", {{"endpoints", {setup->server->url("/latest.json")}}, {"pubkey", setup->keys.configured}}}};
    context.authority = std::make_unique<shell::testing::FakeAuthority>(std::set<std::pair<std::string, std::string>>{
        {"plugin:updater|check", "main"}, {"plugin:updater|download", "main"}});
    auto app = std::move(*shell::Builder::with_defaults()
                              .backend(std::move(headless))
                              .plugin(shell::make_updater_plugin())
                              .build(std::move(context)));
    (void)app->create_window(shell::WindowConfig{});
    shell::HeadlessWindow& page = *backend->created.front();
    auto call = [&](std::uint64_t id, const char* command, const Json& args) {
      page.send_from_page(Json{{"id", id}, {"cmd", command}, {"args", args}, {"key", app->invoke_key()}}.dump());
      Json answer;
      testing_support::wait_until(
          [&] {
            backend->run_pending();
            // The page takes its messages as they come.
            for (const std::string& text : page.page_messages)
              if (Json message = Json::parse(text); message.value("id", std::uint64_t{0}) == id) answer = message;
            page.page_messages.clear();
            return !answer.is_null();
          },
          120s);
      return answer;
    };
    const Json rid = call(1, "plugin:updater|check", Json::object())["value"]["rid"];
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
    const long before = status_kb("VmRSS:");
    const Json done = call(2, "plugin:updater|download", {{"rid", rid}, {"onEvent", {{"$channel", 1}}}});
    const long peak = status_kb("VmHWM:");
    if (done["ok"] != true) {
      state.SkipWithError(done.dump().c_str());
      return;
    }
    extra_mib.push_back(static_cast<double>(peak - before) / 1024);
  }
  state.counters["extra_MiB"] = median(extra_mib);
  std::printf("host process during the download: %.1f MiB more resident memory at the peak (goal < 16 MiB)\n",
              median(extra_mib));
}

BENCHMARK(BM_Download)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Verify)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostMemoryDuringDownload)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  char pattern[] = "/tmp/tolmerik-update-benchmark-XXXXXX";
  if (!::mkdtemp(pattern)) return 1;
  Setup made;
  made.folder = pattern;
  auto certificates = testing_support::make_test_certificates(made.folder);
  if (!certificates) return 1;
  made.certificates = *certificates;
  if (const auto failure = testing_support::enter_private_network(made.certificates.authority)) {
    std::fprintf(stderr, "%s\n", failure->c_str());
    return 1;
  }
  // Every byte different enough that nothing on the way could shorten the work.
  made.file = made.folder / "update";
  {
    std::ofstream out(made.file, std::ios::binary);
    std::vector<std::uint64_t> block(1 << 17);
    std::uint64_t x = 0x9E3779B97F4A7C15ull;
    for (std::uint64_t written = 0; written < kFileSize; written += block.size() * 8) {
      for (auto& word : block) word = (x ^= x << 13, x ^= x >> 7, x ^= x << 17);
      out.write(reinterpret_cast<const char*>(block.data()),
                static_cast<std::streamsize>(std::min<std::uint64_t>(block.size() * 8, kFileSize - written)));
    }
  }
  made.keys = testing_support::make_minisign_keys(made.folder, "benchmark");
  testing_support::minisign_sign(made.keys, made.file, false, "file:update");
  made.signature = made.file.string() + ".minisig";
  made.server = std::make_unique<testing_support::TestHttpsServer>(made.certificates.server_certificate,
                                                                   made.certificates.server_key);
  made.server->route("/update", testing_support::TestResponse().from_file(made.file));
  setup = &made;

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  made.server.reset();
  fs::remove_all(made.folder);
  return 0;
}
