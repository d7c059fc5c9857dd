// A small host for the updater's install test: a headless application at version 1.17.0 with
// the updater plugin as it ships (installing over this very executable and starting the new
// one in its place). It plays the page: "check", then "download_and_install" of what was
// offered. Arguments: the feed's address and the public key (base64). It only returns when
// something failed: exit code 3, with the reason on standard error.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "shell/backends/headless/headless_backend.h"
#include "shell/core/builder.h"
#include "shell/plugins/updater/updater_plugin.h"
#include "shell/tests/fake_authority.h"

using shell::Json;

namespace {

int fail(const std::string& why) {
  std::fprintf(stderr, "%s\n", why.c_str());
  return 3;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return fail("usage: shell_updater_install_helper <feed address> <public key>");
  auto headless = std::make_unique<shell::HeadlessBackend>();
  shell::HeadlessBackend* backend = headless.get();
  shell::ShellContext context;
  context.identifier = "com.tolmerik.update-test";
  context.product_name = "Tolmerik";
  context.version = "1.17.0";
  context.protocol_name = "tolmerik";
  context.protocol = [](const shell::ProtocolRequest&) { return shell::ProtocolResponse{}; };
  context.plugin_settings = Json{{"updater", {{"endpoints", {argv[1]}}, {"pubkey", argv[2]}}}};
  context.authority = std::make_unique<shell::testing::FakeAuthority>(std::set<std::pair<std::string, std::string>>{
      {"plugin:updater|check", "main"}, {"plugin:updater|download_and_install", "main"}});
  auto app = shell::Builder::with_defaults()
                 .backend(std::move(headless))
                 .plugin(shell::make_updater_plugin())
                 .build(std::move(context));
  if (!app) return fail("cannot build the application: " + app.error().message);
  shell::WindowConfig main;
  if (!(*app)->create_window(main)) return fail("cannot make window main");
  shell::HeadlessWindow& page = *backend->created.front();

  // Sends one call and runs the loop until its answer (at most 60 s).
  auto call = [&](std::uint64_t id, const char* command, const Json& args) -> Json {
    page.send_from_page(Json{{"id", id}, {"cmd", command}, {"args", args}, {"key", (*app)->invoke_key()}}.dump());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      backend->run_pending();
      for (const std::string& text : page.page_messages) {
        const Json message = Json::parse(text);
        if (message.value("id", std::uint64_t{0}) == id) return message;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return Json{{"ok", false}, {"error", "no answer"}};
  };
  const Json offer = call(1, "plugin:updater|check", Json::object());
  if (!offer["ok"].get<bool>() || !offer["value"].is_object()) return fail("check: " + offer.dump());
  const Json installed = call(2, "plugin:updater|download_and_install", {{"rid", offer["value"]["rid"]}});
  // Reached only when the new version did not take this process's place.
  return fail("download_and_install: " + installed.dump());
}
