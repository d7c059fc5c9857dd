/*
 * Holds the running application: the back-end, the windows, plugin state and the bridge traffic to
 * pages. run hands the back-end a ready callback that makes the configured windows and then runs
 * the setup step. Each web view is wired with callbacks that find their window by label and call
 * back into this class for messages, navigation, close requests and destruction. Replies, events
 * and channel messages go to pages as JSON text. Anything tied to a page's DocumentLife is dropped
 * or ignored once that document is replaced or its window is gone.
 */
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
      init_script_(std::move(init_script)),
      link_(std::make_shared<LoopLink>(*this)) {}

App::~App() {
  // Nothing done elsewhere reaches the application from here on; running work is asked to stop.
  link_->close();
  // Workers are stopped before the windows and states they may reach. Held messages point at
  // window documents, so they are cleared before the windows are.
  workers_.reset();
  held_messages_.clear();
  // Windows go before the back-end that made them.
  windows_.clear();
  destroyed_windows_.clear();
  states_.clear();
}

common::Status App::initialise_plugins() {
  for (const Plugin& plugin : plugins_) {
    if (!plugin.setup) continue;
    const auto entry = context_.plugin_settings.find(plugin.name);
    // A plugin with no settings entry receives a JSON null.
    Json settings = entry == context_.plugin_settings.end() ? Json(nullptr) : *entry;
    // The first plugin that fails stops the loop, so plugins after it are never set up.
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
  // Runs once on the loop's thread. A window creation failure stops further creation and skips the
  // setup step.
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
      // _Exit ends the process at once, without destructors or atexit handlers.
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
  // The callbacks capture the label, not the Window. Each call looks the window up again, so a
  // callback that arrives after the window is forgotten finds nothing and does nothing.
  setup.on_destroyed = [this, label = config.label] { forget_window(label); };
  setup.on_message = [this, label = config.label](std::string_view page_url, std::string_view message) {
    if (Window* sender = get_webview_window(label)) handle_page_message(*sender, page_url, message);
  };
  setup.on_document_changed = [this, label = config.label] {
    if (Window* window = get_webview_window(label)) document_changed(*window);
  };
  setup.on_close_requested = [this, label = config.label] {
    Window* window = get_webview_window(label);
    // With no window found the result is false, so the close goes ahead.
    return window && close_requested(*window);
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
  // Clearing alive makes answer_call and deliver_channel_message discard late output meant for
  // this document.
  drop_held_messages(*(*it)->document());
  (*it)->document()->alive = false;
  // The object may still be on the call stack, so it is parked here. The posted task releases
  // every parked window on a later loop turn.
  destroyed_windows_.push_back(std::move(*it));
  windows_.erase(it);
  backend_->post([this] { destroyed_windows_.clear(); });
  // The host ends when its last window is gone.
  if (windows_.empty()) exit(0);
}

void App::emit(std::string_view event, const Json& payload) { emit_to(EventTarget{}, event, payload); }

void App::emit_to(const EventTarget& aim, std::string_view event, const Json& payload) {
  std::string text;  // the payload is written once, for the first page it reaches
  for (auto& window : windows_) {
    const auto handlers = reached_handlers(window->listeners, event, aim, window->label());
    if (handlers.empty()) continue;
    // The payload is serialised only when some page has a matching handler. Invalid UTF-8 is
    // replaced instead of throwing.
    if (text.empty()) text = payload.dump(-1, ' ', false, Json::error_handler_t::replace);
    post_event(*window, event, handlers, text);
  }
}

bool App::has_listener(const EventTarget& aim, std::string_view event) {
  for (auto& window : windows_)
    if (!reached_handlers(window->listeners, event, aim, window->label()).empty()) return true;
  return false;
}

void App::listen(Window& window, Listener listener) {
  // A handler id names one registration; listening again under it replaces the earlier one.
  unlisten(window, listener.event, listener.handler);
  window.listeners.push_back(std::move(listener));
}

void App::unlisten(Window& window, std::string_view event, std::uint64_t handler) {
  std::erase_if(window.listeners, [&](const Listener& l) { return l.handler == handler && l.event == event; });
}

void App::post_event(Window& window, std::string_view event, const std::vector<std::uint64_t>& handlers,
                     const std::string& payload) {
  // For example, event "a", handlers 3 and 7 and payload {"x":1} give
  // {"event":"a","handlers":[3,7],"payload":{"x":1}}.
  std::string message = "{\"event\":" + Json(std::string(event)).dump() + ",\"handlers\":[";
  for (std::size_t i = 0; i < handlers.size(); ++i) {
    if (i) message += ',';
    message += std::to_string(handlers[i]);
  }
  message += "],\"payload\":";
  message += payload;
  message += '}';
  window.native().post_to_page(message);
}

void App::document_changed(Window& window) {
  drop_held_messages(*window.document());
  window.new_document();
}

bool App::close_requested(Window& window) {
  const EventTarget aim{EventTarget::Kind::WebviewWindow, window.label()};
  // With no listener the request is declined, and the window closes.
  if (!has_listener(aim, kCloseRequestedEvent)) return false;
  emit_to(aim, kCloseRequestedEvent, Json{{"label", window.label()}});
  return true;
}

void App::run_on_worker(std::function<void(std::stop_token)> work) {
  // The pool is created lazily, on the first call.
  if (!workers_) workers_ = std::make_unique<WorkerPool>(4);
  workers_->submit(std::move(work));
}

Channel App::channel(const Invocation& call, std::uint64_t id) {
  Channel::Counter& counter = call.window.channel_counters[id];
  // One counter per window and channel id, starting at zero. Every Channel made for that id in
  // that window shares it.
  if (!counter) counter = std::make_shared<std::atomic<std::uint64_t>>(0);
  return Channel(link_, call.document, id, counter);
}

void App::answer_call(DocumentLife& document, std::uint64_t call_id, CommandResult result) {
  // A document that has gone receives nothing.
  if (!document.alive) return;
  const bool ok = result.has_value();
  std::string message =
      "{\"id\":" + std::to_string(call_id) + (ok ? ",\"ok\":true,\"value\":" : ",\"ok\":false,\"error\":");
  message += (ok ? result.value() : result.error()).dump(-1, ' ', false, Json::error_handler_t::replace);
  message += '}';
  document.window->native().post_to_page(message);
}

void App::deliver_channel_message(DocumentLife& document, std::uint64_t channel, std::uint64_t index,
                                  const Json& message) {
  if (!document.alive) return;
  std::string text = message.dump(-1, ' ', false, Json::error_handler_t::replace);
  std::string envelope = "{\"channel\":" + std::to_string(channel) + ",\"index\":" + std::to_string(index);
  // Over the limit, the text is stored under a new held id (ids start at 1). The page then gets
  // {"channel":c,"index":i,"fetch":h} and must fetch the text itself.
  if (text.size() > kInlineChannelMessageLimit) {
    const std::uint64_t held = next_held_id_++;
    held_messages_.emplace(held, HeldMessage{&document, std::move(text)});
    envelope += ",\"fetch\":" + std::to_string(held) + "}";
  } else {
    envelope += ",\"message\":" + text + "}";
  }
  document.window->native().post_to_page(envelope);
}

void App::drop_held_messages(const DocumentLife& document) {
  std::erase_if(held_messages_, [&](const auto& entry) { return entry.second.document == &document; });
}

// This ends the back-end's loop, and run returns this code.
void App::exit(int exit_code) { backend_->quit(exit_code); }

void App::cleanup_before_exit() {
  // The list is emptied first, so the destroyed callbacks that destroy() triggers find no window
  // in forget_window. They return early, without calling exit or parking anything.
  auto windows = std::move(windows_);
  windows_.clear();
  for (auto& window : windows) (void)window->native().destroy();
}

}  // namespace shell
