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
#include "shell/core/context.h"
#include "shell/core/plugin.h"
#include "shell/core/window.h"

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

  // Sends a host event to every page.
  void emit(std::string_view event, const Json& payload);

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
};

}  // namespace shell
