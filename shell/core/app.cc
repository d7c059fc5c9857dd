#include "shell/core/app.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace shell {

App::App(std::unique_ptr<Backend> backend, ShellContext context, std::vector<Plugin> plugins, SetupStep setup,
         std::string invoke_key, std::string init_script)
    : backend_(std::move(backend)),
      context_(std::move(context)),
      plugins_(std::move(plugins)),
      setup_(std::move(setup)),
      invoke_key_(std::move(invoke_key)),
      init_script_(std::move(init_script)) {}

App::~App() {
  // Windows go before the back-end that made them.
  windows_.clear();
  destroyed_windows_.clear();
  states_.clear();
}

common::Status App::initialise_plugins() {
  for (const Plugin& plugin : plugins_) {
    if (!plugin.setup) continue;
    const auto entry = context_.plugin_settings.find(plugin.name);
    Json settings = entry == context_.plugin_settings.end() ? Json(nullptr) : *entry;
    if (auto status = plugin.setup(*this, PluginHandle{plugin.name, std::move(settings)}); !status)
      return common::fail("plugin " + plugin.name + " failed to initialise: " + status.error().message);
  }
  return common::ok();
}

const Plugin* App::find_plugin(std::string_view name) const {
  for (const Plugin& plugin : plugins_)
    if (plugin.name == name) return &plugin;
  return nullptr;
}

int App::run() {
  return backend_->run([this] {
    common::Status status = common::ok();
    for (const WindowConfig& config : context_.windows) {
      if (!config.create) continue;
      if (auto window = create_window(config); !window) {
        status = common::fail(std::move(window).error());
        break;
      }
    }
    if (status && setup_) status = setup_(*this);
    if (!status) {
      std::fprintf(stderr, "Failed to setup app: %s\n", status.error().message.c_str());
      std::fflush(stderr);
      std::_Exit(101);
    }
  });
}

Window* App::get_webview_window(std::string_view label) {
  for (auto& window : windows_)
    if (window->label() == label && window->webview_label() == label) return window.get();
  return nullptr;
}

std::vector<Window*> App::windows() {
  std::vector<Window*> out;
  for (auto& window : windows_) out.push_back(window.get());
  return out;
}

common::Result<Window*> App::create_window(const WindowConfig& config) {
  if (get_webview_window(config.label))
    return common::fail("a window with the label " + config.label + " already exists");
  WebViewSetup setup;
  setup.init_script = init_script_;
  setup.protocol_name = context_.protocol_name;
  setup.protocol = context_.protocol;
  setup.identifier = context_.identifier;
  setup.icon = context_.default_window_icon;
  setup.on_destroyed = [this, label = config.label] { forget_window(label); };
  setup.on_message = [this, label = config.label](std::string_view page_url, std::string_view message) {
    if (Window* sender = get_webview_window(label)) handle_page_message(*sender, page_url, message);
  };
  auto native = backend_->create_window(config, std::move(setup));
  if (!native) return common::fail(std::move(native).error());
  windows_.push_back(std::make_unique<Window>(config.label, config, std::move(*native)));
  return windows_.back().get();
}

void App::forget_window(std::string_view label) {
  auto it = std::find_if(windows_.begin(), windows_.end(),
                         [&](const std::unique_ptr<Window>& w) { return w->label() == label; });
  if (it == windows_.end()) return;
  destroyed_windows_.push_back(std::move(*it));
  windows_.erase(it);
  backend_->post([this] { destroyed_windows_.clear(); });
  // The host ends when its last window is gone.
  if (windows_.empty()) exit(0);
}

void App::emit(std::string_view event, const Json& payload) {
  const std::string message =
      Json{{"event", std::string(event)}, {"payload", payload}}.dump(-1, ' ', false, Json::error_handler_t::replace);
  for (auto& window : windows_) window->native().post_to_page(message);
}

void App::exit(int exit_code) { backend_->quit(exit_code); }

void App::cleanup_before_exit() {
  auto windows = std::move(windows_);
  windows_.clear();
  for (auto& window : windows) (void)window->native().destroy();
}

}  // namespace shell
