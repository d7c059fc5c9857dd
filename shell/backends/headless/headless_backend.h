// The headless back-end: real windows in every respect but pixels. Window state is kept as
// plain fields, the event loop is a task queue on the calling thread, and a test plays the page
// by posting bridge messages and reading what the host sent back.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

#include "shell/core/backend.h"

namespace shell {

class HeadlessWindow final : public NativeWindow {
 public:
  HeadlessWindow(WindowConfig config, WebViewSetup setup, std::string origin);

  common::Status show() override;
  common::Status hide() override;
  common::Status unminimize() override;
  common::Status set_focus() override;
  common::Result<bool> is_visible() override;
  common::Status destroy() override;
  void post_to_page(const std::string& message) override;

  // What a page would do: post a bridge message from the page at `page_url` (by default the
  // window's own page).
  void send_from_page(std::string_view message);
  void send_from_page(std::string_view page_url, std::string_view message);
  // Serves a request of the page protocol as the web view would.
  ProtocolResponse request(std::string_view url);

  const WindowConfig& config() const { return config_; }
  const WebViewSetup& webview() const { return setup_; }
  std::string page_url() const;
  bool visible = true;
  bool minimized = false;
  bool focused = false;
  bool destroyed = false;
  // Every operation in order ("show", "unminimize", "set_focus", ...).
  std::vector<std::string> operations;
  // Every message the host posted to the page.
  std::vector<std::string> page_messages;

 private:
  WindowConfig config_;
  WebViewSetup setup_;
  std::string origin_;
};

class HeadlessBackend final : public Backend {
 public:
  common::Result<std::unique_ptr<NativeWindow>> create_window(const WindowConfig& config, WebViewSetup setup) override;
  bool is_own_page(std::string_view url, std::string_view protocol_name) const override;
  std::string origin(std::string_view protocol_name) const override;
  int run(std::function<void()> on_ready) override;
  void post(std::function<void()> task) override;
  void quit(int exit_code) override;

  // The windows made so far, in order of creation (owned by the application).
  std::vector<HeadlessWindow*> created;

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  bool quit_ = false;
  int exit_code_ = 0;
};

}  // namespace shell
