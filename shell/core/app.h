// The running application: plugins, windows, plugin state, events and the command bridge.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "common/result.h"
#include "shell/core/backend.h"
#include "shell/core/channel.h"
#include "shell/core/context.h"
#include "shell/core/events.h"
#include "shell/core/loop_link.h"
#include "shell/core/plugin.h"
#include "shell/core/window.h"
#include "shell/core/worker_pool.h"

namespace shell {

class App;
using SetupStep = std::function<common::Status(App&)>;

class App {
 public:
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Runs the event loop on this thread until it ends; returns the exit code. When the loop is
  // ready every configured window with its creation flag set is made, then the setup step runs;
  // a failure there ends the process with "Failed to setup app: " and the error's text.
  int run();

  // Window lookup by label; a window counts only when its web view carries the same label.
  Window* get_webview_window(std::string_view label);
  std::vector<Window*> windows();
  // Makes a window (and its web view) from a window record.
  common::Result<Window*> create_window(const WindowConfig& config);
  // Drops a window the platform has destroyed. When it was the last one, the event loop ends
  // with exit code 0.
  void forget_window(std::string_view label);

  // Host events. An event reaches a page only through the listeners its current document
  // registered with admitted listen calls (see `reaches` for which targets match).
  void emit(std::string_view event, const Json& payload);  // aimed at every page
  void emit_to(const EventTarget& aim, std::string_view event, const Json& payload);
  bool has_listener(const EventTarget& aim, std::string_view event);
  // Listener registrations of the page of `window` (the event plugin's listen and unlisten).
  void listen(Window& window, Listener listener);
  void unlisten(Window& window, std::string_view event, std::uint64_t handler);

  // Window events, raised by the shell.
  static constexpr std::string_view kCloseRequestedEvent = "window://close-requested";

  // Work that waits (network, files) runs here, never on the loop's thread; its stop token asks
  // it to end early when the application goes.
  void run_on_worker(std::function<void(std::stop_token)> work);
  // Hands work from any thread back to the loop's thread.
  const std::shared_ptr<LoopLink>& loop_link() const { return link_; }

  // The channel `id` of the page that sent `call`.
  Channel channel(const Invocation& call, std::uint64_t id);
  // Delivery on the loop's thread of what replies and channels send.
  void answer_call(DocumentLife& document, std::uint64_t call_id, CommandResult result);
  void deliver_channel_message(DocumentLife& document, std::uint64_t channel, std::uint64_t index, const Json& message);

  // Typed state that plugins keep for the life of the application.
  template <class T>
  void manage(std::shared_ptr<T> state) {
    states_[std::type_index(typeid(T))] = std::move(state);
  }
  template <class T>
  T* try_state() const {
    auto it = states_.find(std::type_index(typeid(T)));
    return it == states_.end() ? nullptr : static_cast<T*>(it->second.get());
  }

  const ShellContext& context() const { return context_; }
  const std::string& invoke_key() const { return invoke_key_; }
  const std::string& init_script() const { return init_script_; }
  Backend& backend() { return *backend_; }

  // The authority, behind the one lock that guards all of it.
  template <class F>
  auto with_authority(F&& f) {
    std::lock_guard lock(authority_mutex_);
    return f(*context_.authority);
  }

  // A bridge message posted by the page of `sender`.
  void handle_page_message(Window& sender, std::string_view page_url, std::string_view message);

  // Ends the event loop with `exit_code`.
  void exit(int exit_code);
  // The shell's clean-up before the process ends outside the event loop.
  void cleanup_before_exit();

 private:
  friend class Builder;
  App(std::unique_ptr<Backend> backend, ShellContext context, std::vector<Plugin> plugins, SetupStep setup,
      std::string invoke_key, std::string init_script);
  common::Status initialise_plugins();
  const Plugin* find_plugin(std::string_view name) const;
  // The page of `window` has a new document: what belonged to the old one goes.
  void document_changed(Window& window);
  // The user asked to close `window`; true when its page takes the request (it listens for it).
  bool close_requested(Window& window);
  void drop_held_messages(const DocumentLife& document);
  bool is_own_page(Window& sender, std::string_view page_url);
  void dispatch(Window& sender, std::uint64_t id, std::string_view command, const Json& args, AcceptedGrants grants);
  void fetch_channel_message(Window& sender, std::uint64_t id, const Json& args);
  void post_event(Window& window, std::string_view event, const std::vector<std::uint64_t>& handlers,
                  const std::string& payload);

  std::unique_ptr<Backend> backend_;
  ShellContext context_;
  std::vector<Plugin> plugins_;
  SetupStep setup_;
  std::string invoke_key_;
  std::string init_script_;  // bridge script followed by every plugin's page script
  std::vector<std::unique_ptr<Window>> windows_;
  // Windows already destroyed whose objects may still be on the call stack (a command that
  // destroyed its own window, a platform signal); released from the event loop.
  std::vector<std::unique_ptr<Window>> destroyed_windows_;
  std::map<std::type_index, std::shared_ptr<void>> states_;
  std::mutex authority_mutex_;
  std::shared_ptr<LoopLink> link_;
  std::unique_ptr<WorkerPool> workers_;  // made on first use
  // Channel messages too large to go inline, until their page fetches them (once) or its
  // document goes.
  struct HeldMessage {
    const DocumentLife* document = nullptr;
    std::string text;
  };
  std::map<std::uint64_t, HeldMessage> held_messages_;
  std::uint64_t next_held_id_ = 1;
};

}  // namespace shell
