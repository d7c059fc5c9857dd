#include "shell/backends/headless/headless_backend.h"

namespace shell {

HeadlessWindow::HeadlessWindow(WindowConfig config, WebViewSetup setup, std::string origin)
    : visible(config.visible), focused(config.focus && config.visible), config_(std::move(config)),
      setup_(std::move(setup)), origin_(std::move(origin)) {}

common::Status HeadlessWindow::show() {
  operations.push_back("show");
  visible = true;
  return common::ok();
}

common::Status HeadlessWindow::hide() {
  operations.push_back("hide");
  visible = false;
  focused = false;
  return common::ok();
}

common::Status HeadlessWindow::unminimize() {
  operations.push_back("unminimize");
  minimized = false;
  return common::ok();
}

common::Status HeadlessWindow::set_focus() {
  operations.push_back("set_focus");
  focused = true;
  return common::ok();
}

common::Result<bool> HeadlessWindow::is_visible() { return visible; }

common::Status HeadlessWindow::destroy() {
  operations.push_back("destroy");
  destroyed = true;
  visible = false;
  return common::ok();
}

void HeadlessWindow::post_to_page(const std::string& message) { page_messages.push_back(message); }

std::string HeadlessWindow::page_url() const {
  if (config_.url.kind == WindowUrl::Kind::External) return config_.url.value;
  std::string path = config_.url.value;
  if (!path.starts_with('/')) path.insert(path.begin(), '/');
  return origin_ + path;
}

void HeadlessWindow::send_from_page(std::string_view message) { send_from_page(page_url(), message); }

void HeadlessWindow::send_from_page(std::string_view url, std::string_view message) {
  if (setup_.on_message) setup_.on_message(url, message);
}

ProtocolResponse HeadlessWindow::request(std::string_view url) {
  return setup_.protocol(ProtocolRequest{std::string(url), origin_});
}

common::Result<std::unique_ptr<NativeWindow>> HeadlessBackend::create_window(const WindowConfig& config,
                                                                            WebViewSetup setup) {
  std::string page_origin = origin(setup.protocol_name);
  auto window = std::make_unique<HeadlessWindow>(config, std::move(setup), std::move(page_origin));
  created.push_back(window.get());
  return std::unique_ptr<NativeWindow>(std::move(window));
}

bool HeadlessBackend::is_own_page(std::string_view url, std::string_view protocol_name) const {
  const std::string own = origin(protocol_name);
  return url.starts_with(own) && (url.size() == own.size() || url[own.size()] == '/');
}

std::string HeadlessBackend::origin(std::string_view protocol_name) const {
  return "http://" + std::string(protocol_name) + ".localhost";
}

int HeadlessBackend::run(std::function<void()> on_ready) {
  on_ready();
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return quit_ || !tasks_.empty(); });
      if (quit_) return exit_code_;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
}

void HeadlessBackend::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void HeadlessBackend::quit(int exit_code) {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
    exit_code_ = exit_code;
  }
  wake_.notify_one();
}

std::unique_ptr<Backend> make_default_backend() { return std::make_unique<HeadlessBackend>(); }

}  // namespace shell
