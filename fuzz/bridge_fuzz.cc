// The command bridge as a page meets it: the host's own context (configuration, authority, page
// files) and plugins on the headless back-end, with stand-ins only where a plugin would reach the
// desktop (opening links, the start-at-login entry, scheme registration). The first byte picks
// the sending window and the page it claims to speak from; the rest is the message, where each
// "@KEY@" becomes this run's invoke key so that calls get past the key gate. The application is
// built anew for every input: a crash never depends on an earlier one.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "host/src/context/application_context.h"
#include "host/src/context/generated_context.h"
#include "host/src/lib/widget_plugin.h"
#include "shell/backends/headless/headless_backend.h"
#include "shell/core/builder.h"
#include "shell/plugins/autostart/autostart_plugin.h"
#include "shell/plugins/core/core_plugins.h"
#include "shell/plugins/deep_link/deep_link_plugin.h"
#include "shell/plugins/global_shortcut/global_shortcut_plugin.h"
#include "shell/plugins/notification/notification_plugin.h"
#include "shell/plugins/opener/opener_plugin.h"
#include "shell/plugins/updater/updater_plugin.h"

namespace host {
EmbeddedFileTable standin_page_files();
}

namespace {

shell::AutostartStore memory_store() {
  auto enabled = std::make_shared<bool>(false);
  return {[enabled](std::string_view) -> common::Result<bool> { return *enabled; },
          [enabled](const platform::AutostartEntry&) -> common::Status {
            *enabled = true;
            return common::ok();
          },
          [enabled](std::string_view) -> common::Status {
            *enabled = false;
            return common::ok();
          }};
}

std::string with_key(std::string_view message, const std::string& key) {
  static constexpr std::string_view kMark = "@KEY@";
  std::string out;
  for (std::size_t at = 0;;) {
    const std::size_t mark = message.find(kMark, at);
    out.append(message.substr(at, mark - at));
    if (mark == std::string_view::npos) return out;
    out.append(key);
    at = mark + kMark.size();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const host::EmbeddedFileTable page_files = host::standin_page_files();
  auto context = host::generated_context(page_files);
  FUZZ_CHECK(context);

  auto backend = std::make_unique<shell::HeadlessBackend>();
  shell::HeadlessBackend& headless = *backend;
  shell::Builder builder = shell::Builder::with_defaults();
  builder.backend(std::move(backend));
  builder.plugin(shell::make_notification_plugin());
  builder.plugin(shell::make_opener_plugin([](std::string_view) { return common::ok(); }));
  builder.plugin(host::make_widget_plugin());
  builder.plugin(shell::make_deep_link_plugin([](std::string_view, std::string_view) { return common::ok(); }));
  builder.plugin(shell::make_updater_plugin());
  builder.plugin(shell::make_global_shortcut_plugin());
  builder.plugin(shell::make_autostart_plugin({"--hidden"}, memory_store()));
  auto app = std::move(builder).build(host::into_shell_context(std::move(*context)));
  FUZZ_CHECK(app);

  shell::WindowConfig quick;
  quick.label = "quick";
  for (const shell::WindowConfig& config : {(*app)->context().windows.front(), quick})
    FUZZ_CHECK((*app)->create_window(config));

  const std::uint8_t choice = data[0];
  shell::HeadlessWindow& sender = *headless.created[choice & 1];
  const std::string own = sender.page_url();
  const std::string pages[] = {own, "https://example.com/", "tolmerik-page://localhost/index.html", ""};
  const std::string message =
      with_key(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1), (*app)->invoke_key());
  sender.send_from_page(pages[(choice >> 1) & 3], message);
  headless.run_pending();
  // Whatever the host posts to a page (answers, events) is JSON. Only windows still open are read:
  // a call may have closed one.
  for (shell::Window* window : (*app)->windows())
    for (const std::string& posted : static_cast<shell::HeadlessWindow&>(window->native()).page_messages)
      FUZZ_CHECK(shell::Json::accept(posted));
  return 0;
}
