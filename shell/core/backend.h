// What a back-end supplies: native windows with one web view each, and the event loop. The rules
// live in the core; a back-end only translates (GLFW's null platform is the model for headless).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/result.h"
#include "shell/core/protocol.h"
#include "shell/core/window_config.h"

namespace shell {

// Everything a web view needs from the core when it is made.
struct WebViewSetup {
  // Runs in every page before the page's own scripts.
  std::string init_script;
  // The page protocol: its name and its handler.
  std::string protocol_name;
  ProtocolHandler protocol;
  // A message the page posted through the bridge, with the page's current address.
  std::function<void(std::string_view page_url, std::string_view message)> on_message;
};

class NativeWindow {
 public:
  virtual ~NativeWindow() = default;
  virtual common::Status show() = 0;
  virtual common::Status hide() = 0;
  virtual common::Status unminimize() = 0;
  virtual common::Status set_focus() = 0;
  virtual common::Result<bool> is_visible() = 0;
  // Closes the window for good.
  virtual common::Status destroy() = 0;
  // Hands one bridge message (a JSON text: a reply or an event) to the page.
  virtual void post_to_page(const std::string& message) = 0;
};

class Backend {
 public:
  virtual ~Backend() = default;
  virtual common::Result<std::unique_ptr<NativeWindow>> create_window(const WindowConfig& config,
                                                                     WebViewSetup setup) = 0;
  // True when `url` (a page address) belongs to a page protocol that this back-end serves,
  // in the form this back-end presents it.
  virtual bool is_own_page(std::string_view url, std::string_view protocol_name) const = 0;
  // The origin of the page protocol as this back-end presents it to pages.
  virtual std::string origin(std::string_view protocol_name) const = 0;
  // Runs the event loop on the calling thread; `on_ready` runs once when the loop is ready.
  // Returns the exit code given to quit().
  virtual int run(std::function<void()> on_ready) = 0;
  // Queues `task` to run on the loop's thread; callable from any thread.
  virtual void post(std::function<void()> task) = 0;
  virtual void quit(int exit_code) = 0;
};

// Defined by whichever back-end library the executable links.
std::unique_ptr<Backend> make_default_backend();

}  // namespace shell
