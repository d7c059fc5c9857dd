/*
 * Builds the application from the shell's defaults and the application's choices. with_defaults
 * makes a fresh invoke key and a bridge script carrying it, and plugin, setup and backend record
 * what the application adds. build merges the shell's core plugins with the registered ones,
 * appends each plugin's page script to the bridge script and hands everything to App, which then
 * initialises the plugins. build moves the key, setup step, back-end and plugins out, so a builder
 * serves one build.
 */
#include "shell/core/builder.h"

#include <algorithm>
#include <array>

#include "common/z85.h"
#include "platform/os.h"
#include "platform/random.h"
#include "shell/plugins/core/core_plugins.h"

namespace shell {

extern const std::string_view page_script_bridge;

namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // The search resumes after the inserted text, so a replacement that contains `from` is never
  // rewritten again: replacing "a" with "aa" in "a" gives "aa", then searching from 2 finds
  // nothing.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// Quotes and escapes the text as a JSON string literal, so quotes or backslashes in a value cannot
// break the surrounding script.
std::string json_string(std::string_view text) { return Json(std::string(text)).dump(); }

}  // namespace

std::string make_invoke_key() {
  std::array<std::uint8_t, 16> bytes{};
  platform::fill_random(bytes);
  // Each 4-byte group becomes 5 Z85 characters, so the key is 4 × 5 = 20 characters long.
  return *common::z85_encode(bytes);  // 16 is a whole number of 4-byte groups
}

std::string bridge_init_script(std::string_view platform_name, std::string_view invoke_key) {
  std::string script(page_script_bridge);
  replace_all(script, "__TOLMERIK_PLATFORM__", json_string(platform_name));
  replace_all(script, "__TOLMERIK_FETCH_COMMAND__", json_string(kChannelFetchCommand));
  replace_all(script, "__TOLMERIK_INVOKE_KEY__", json_string(invoke_key));
  return script;
}

Builder Builder::with_defaults() {
  Builder builder;
  builder.invoke_key_ = make_invoke_key();
  builder.init_script_ = bridge_init_script(platform::os_name(), builder.invoke_key_);
  builder.setup_ = [](App&) { return common::ok(); };
  return builder;
}

Builder& Builder::plugin(Plugin plugin) {
  // A replacement keeps the position of the first registration under that name.
  auto same = std::find_if(plugins_.begin(), plugins_.end(), [&](const Plugin& p) { return p.name == plugin.name; });
  if (same != plugins_.end())
    *same = std::move(plugin);
  else
    plugins_.push_back(std::move(plugin));
  return *this;
}

Builder& Builder::setup(SetupStep step) {
  setup_ = std::move(step);
  return *this;
}

Builder& Builder::backend(std::unique_ptr<Backend> backend) {
  backend_ = std::move(backend);
  return *this;
}

common::Result<std::unique_ptr<App>> Builder::build(ShellContext context) {
  // This check comes before anything is moved out of the builder, so this failure leaves the
  // builder's state intact.
  if (!context.authority) return common::fail("the application context has no command authority");
  if (!backend_) backend_ = make_default_backend();
  // The shell's own plugins come first, unless the application registered one of the same name.
  std::vector<Plugin> plugins;
  // With core plugins A, B and registered plugins B2 (named B) and C, the result is A, B2, C: a
  // replaced core plugin takes the application's place in the order.
  for (Plugin& core : make_core_plugins()) {
    const bool replaced =
        std::any_of(plugins_.begin(), plugins_.end(), [&](const Plugin& p) { return p.name == core.name; });
    if (!replaced) plugins.push_back(std::move(core));
  }
  for (Plugin& p : plugins_) plugins.push_back(std::move(p));
  std::string script = init_script_;
  for (const Plugin& p : plugins) {
    if (p.page_script.empty()) continue;
    // The newline and semicolon end any unterminated last statement of the previous script, so two
    // scripts never run together.
    script += "\n;";
    script += p.page_script;
  }
  std::unique_ptr<App> app(new App(std::move(backend_), std::move(context), std::move(plugins), std::move(setup_),
                                   std::move(invoke_key_), std::move(script)));
  // On failure the half-built App is destroyed with its unique_ptr, and only the plugin's error is
  // returned.
  if (auto status = app->initialise_plugins(); !status) return common::fail(std::move(status).error());
  return app;
}

}  // namespace shell
