// For tests on the headless back-end that play a page: one bridge call from a window's page and
// the answer it got.
#pragma once

#include <cstdint>
#include <string>

#include "shell/backends/headless/headless_backend.h"
#include "shell/core/app.h"

namespace shell::testing {

inline Json ok(Json value) { return Json{{"ok", true}, {"value", std::move(value)}}; }
inline Json err(std::string text) { return Json{{"ok", false}, {"error", std::move(text)}}; }

// Sends call `id` from the page of the window labelled `label`, runs what the loop has queued
// (commands that answer later), and returns the answer as {ok, value|error}; null when none came,
// as when the call closed its own window.
inline Json page_call(App& app, HeadlessBackend& backend, const std::string& label, std::uint64_t id,
                      const std::string& cmd, const Json& args) {
  auto page = [&]() -> HeadlessWindow* {
    Window* window = app.get_webview_window(label);
    return window ? static_cast<HeadlessWindow*>(&window->native()) : nullptr;
  };
  HeadlessWindow* sender = page();
  if (!sender) return nullptr;
  const std::size_t before = sender->page_messages.size();
  sender->send_from_page(Json{{"id", id}, {"cmd", cmd}, {"args", args}, {"key", app.invoke_key()}}.dump());
  backend.run_pending();
  if (page() != sender) return nullptr;  // the window is gone, and its page with it
  for (std::size_t i = before; i < sender->page_messages.size(); ++i) {
    Json message = Json::parse(sender->page_messages[i]);
    if (message.contains("id") && message["id"] == id) {
      message.erase("id");
      return message;
    }
  }
  return nullptr;
}

}  // namespace shell::testing
