// The host's side of the fetch benchmark: the shell on the GTK back-end serving the benchmark's
// page through the host's page protocol, from a page-file table embedded as the host embeds its
// own (one brotli stream per file). A "bench" plugin answers the page: "cpu" with the CPU times of
// the UI thread and of the process, "report" by printing its value on one line and ending.
// With --on-ui-thread the back-end answers every request on the UI thread, as it once did.
#include <cstdio>
#include <cstring>

#include "host/src/assets/app_protocol.h"
#include "shell/backends/gtk/gtk_backend.h"
#include "shell/core/builder.h"
#include "shell/tests/fake_authority.h"
#include "tests/bench/cpu_times.h"

namespace host {
EmbeddedFileTable fetch_bench_page_files();
}

int main(int argc, char** argv) {
  const bool on_ui_thread = argc == 2 && std::strcmp(argv[1], "--on-ui-thread") == 0;
  bench::remember_ui_thread();
  shell::ShellContext context;
  context.identifier = "com.tolmerik.fetch-benchmark";
  context.product_name = "Tolmerik";
  context.version = "1.17.0";
  context.protocol_name = std::string(host::kAppProtocolName);
  context.protocol = host::app_protocol_handler(host::fetch_bench_page_files());
  shell::WindowConfig main;
  main.width = 1280;
  main.height = 800;
  context.windows.push_back(main);
  context.authority = std::make_unique<shell::testing::FakeAuthority>(
      std::set<std::pair<std::string, std::string>>{{"plugin:bench|cpu", "main"}, {"plugin:bench|report", "main"}});

  shell::Plugin plugin;
  plugin.name = "bench";
  plugin.commands = [](shell::Invocation& call) -> std::optional<shell::CommandResult> {
    if (call.name == "report") {
      std::printf("%s\n", call.args["value"].dump().c_str());
      std::fflush(stdout);
      call.app.exit(0);
      return shell::CommandResult(shell::Json(nullptr));
    }
    if (call.name != "cpu") return std::nullopt;
    const bench::CpuTimes cpu = bench::cpu_times();
    return shell::CommandResult(shell::Json{{"thread", cpu.thread_ns}, {"process", cpu.process_ns}});
  };
  auto backend = std::make_unique<shell::GtkBackend>(on_ui_thread ? 0 : shell::GtkBackend::default_page_workers());
  auto app =
      shell::Builder::with_defaults().backend(std::move(backend)).plugin(std::move(plugin)).build(std::move(context));
  if (!app) {
    std::fprintf(stderr, "%s\n", app.error().message.c_str());
    return 1;
  }
  return (*app)->run();
}
