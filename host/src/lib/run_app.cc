/*
 * Runs the host's start-up. create_context runs the context work on a dedicated thread and waits
 * for it. run_application turns that context into the shell's, then builds and runs the app.
 * run_app wires both to the embedded page files, and every failure before the event loop goes
 * through end_start.
 */
#include "host/src/lib/run_app.h"

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "host/src/context/generated_context.h"
#include "platform/thread.h"

namespace host {
namespace {

// Prints the message on its own line, flushes, then exits with kStartFailureExitCode.
[[noreturn]] void end_start(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::exit(kStartFailureExitCode);
}

}  // namespace

shell::Builder make_builder() {
  shell::Builder builder = shell::Builder::with_defaults();
  register_plugins(builder);
  return builder;
}

common::Result<ApplicationContext> context_creation_thread(const EmbeddedFileTable& page_files) {
  return generated_context(page_files);
}

ApplicationContext create_context(const ContextWork& work) {
  // Filled by the thread; it stays empty when the work does not finish.
  std::optional<common::Result<ApplicationContext>> made;
  auto thread = platform::start_thread(std::string(kContextThreadDescription), kContextThreadStackSize,
                                       [&] { made.emplace(work()); });
  if (!thread) end_start("unable to create thread with 8MiB stack: " + thread.error().message);
  const bool completed = (*thread)->join();
  // Three failures end the start: the thread did not complete, the work produced nothing, or it
  // produced an error.
  if (!completed || !made || !*made) {
    std::string message = "Tolmerik shell: the generated context failed during creation";
    // The error text is appended only when a result exists and holds an error.
    if (made && !*made) message += ": " + made->error().message;
    end_start(message);
  }
  return std::move(**made);
}

int run_application(shell::Builder builder, const ContextWork& work) {
  ApplicationContext context = create_context(work);
  auto app = builder.build(into_shell_context(std::move(context)));
  if (!app) end_start("error while running tolmerik application: " + app.error().message);
  return (*app)->run();
}

void run_app() {
  const EmbeddedFileTable page_files = embedded_page_files();
  // The table is captured by value, so the work owns its copy while it runs on the other thread.
  std::exit(run_application(make_builder(), [page_files] { return context_creation_thread(page_files); }));
}

}  // namespace host
