// A window of the application with its one web view, which carries the same label.
#pragma once

#include <memory>
#include <string>

#include "shell/core/backend.h"

namespace shell {

class Window {
 public:
  Window(std::string label, WindowConfig config, std::unique_ptr<NativeWindow> native)
      : label_(std::move(label)), config_(std::move(config)), native_(std::move(native)) {}

  const std::string& label() const { return label_; }
  const std::string& webview_label() const { return label_; }
  const WindowConfig& config() const { return config_; }

  common::Status show() { return native_->show(); }
  common::Status hide() { return native_->hide(); }
  common::Status unminimize() { return native_->unminimize(); }
  common::Status set_focus() { return native_->set_focus(); }
  common::Result<bool> is_visible() { return native_->is_visible(); }

  NativeWindow& native() { return *native_; }

 private:
  std::string label_;
  WindowConfig config_;
  std::unique_ptr<NativeWindow> native_;
};

}  // namespace shell
