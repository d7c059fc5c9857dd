// A window of the application with its one web view, which carries the same label.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/core/backend.h"
#include "shell/core/events.h"
#include "shell/core/loop_link.h"

namespace shell {

class Window {
 public:
  Window(std::string label, WindowConfig config, std::unique_ptr<NativeWindow> native)
      : label_(std::move(label)), config_(std::move(config)), native_(std::move(native)) {
    new_document();
  }
  ~Window() { document_->alive = false; }

  const std::string& label() const { return label_; }
  const std::string& webview_label() const { return label_; }
  const WindowConfig& config() const { return config_; }

  common::Status show() { return native_->show(); }
  common::Status hide() { return native_->hide(); }
  common::Status unminimize() { return native_->unminimize(); }
  common::Status set_focus() { return native_->set_focus(); }
  common::Result<bool> is_visible() { return native_->is_visible(); }

  NativeWindow& native() { return *native_; }

  // The document the web view shows now. A new one begins with every navigation; the old one is
  // dead from then on, and the listeners it registered are gone.
  const std::shared_ptr<DocumentLife>& document() const { return document_; }
  void new_document() {
    static std::uint64_t next_id = 1;  // the loop's thread only
    if (document_) document_->alive = false;
    document_ = std::make_shared<DocumentLife>();
    document_->id = next_id++;
    document_->window = this;
    listeners.clear();
    channel_counters.clear();
    own_page_cache.reset();
  }

  // Registrations made by admitted listen calls of the current document.
  std::vector<Listener> listeners;
  // The message numbering of each channel of the current document, by the page's channel id.
  std::map<std::uint64_t, std::shared_ptr<std::atomic<std::uint64_t>>> channel_counters;
  // The last page address the command check judged, and whether it was an own page.
  std::optional<std::pair<std::string, bool>> own_page_cache;

 private:
  std::string label_;
  WindowConfig config_;
  std::unique_ptr<NativeWindow> native_;
  std::shared_ptr<DocumentLife> document_;
};

}  // namespace shell
