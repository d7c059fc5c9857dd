/*
 * Records system-wide shortcut grabs in a map keyed by ids so a test can read them and press keys
 * by canonical text. grab refuses when the test has made the desktop unavailable, when another
 * program holds the combination, or when a grab already has it. release and key find grabs by id
 * and by text.
 */
#include "shell/backends/headless/headless_hotkeys.h"

#include <algorithm>

namespace shell {

common::Result<std::uint32_t> HeadlessHotkeys::grab(const Shortcut& shortcut, Handler on_key) {
  const std::string text = shortcut.text();
  // Checks run in this order, so `unavailable` wins over `held_elsewhere`; a refused grab adds
  // nothing to `operations`.
  if (unavailable) return common::fail(*unavailable);
  if (held_elsewhere.contains(text)) return common::fail("another program holds it");
  for (const auto& [id, grab] : grabs_)
    if (grab.text == text) return common::fail("it is already registered");
  operations.push_back("grab " + text);
  // Ids start at 1 and only ever grow, so a released id is never handed out again.
  const std::uint32_t id = next_id_++;
  grabs_.emplace(id, Grab{text, std::move(on_key)});
  return id;
}

void HeadlessHotkeys::release(std::uint32_t id) {
  const auto it = grabs_.find(id);
  // An unknown or already released id is ignored and logs nothing.
  if (it == grabs_.end()) return;
  operations.push_back("release " + it->second.text);
  grabs_.erase(it);
}

std::vector<std::string> HeadlessHotkeys::grabbed() const {
  std::vector<std::string> texts;
  for (const auto& [id, grab] : grabs_) texts.push_back(grab.text);
  // The map iterates in id order, so the texts are sorted to give text order.
  std::sort(texts.begin(), texts.end());
  return texts;
}

bool HeadlessHotkeys::key(const std::string& canonical, KeyState state) {
  for (const auto& [id, grab] : grabs_)
    if (grab.text == canonical) {
      // The copy keeps the handler alive if it releases its own grab, since erasing the map entry
      // would destroy the stored handler while it runs.
      const Handler on_key = grab.on_key;  // the handler may release its own grab
      on_key(state);
      return true;
    }
  return false;
}

}  // namespace shell
