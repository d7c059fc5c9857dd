// The "global-shortcut" plugin: system-wide shortcuts that report each press to a channel of the
// page that registered them. A shortcut is known by its canonical text, so "CmdOrCtrl+Q" and
// "Control+Q" are one shortcut. What a page registered is given back when its document ends: a
// channel to a page that has gone leads nowhere, and the page registers again when it loads.
#include "shell/plugins/global_shortcut/global_shortcut_plugin.h"

#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "shell/core/app.h"
#include "shell/core/channel.h"
#include "shell/core/hotkey_service.h"
#include "shell/plugins/core/command_support.h"

namespace shell {
namespace {

struct Registration {
  std::uint32_t grab = 0;
  Channel channel;
  std::shared_ptr<DocumentLife> document;
};

class Registry : public std::enable_shared_from_this<Registry> {
 public:
  explicit Registry(HotkeyService* service) : service_(service) {}
  ~Registry() {
    release_if([](const std::string&, const Registration&) { return true; });
  }

  HotkeyService* service() const { return service_; }
  bool holds(const std::string& text) const { return registrations_.contains(text); }

  common::Status add(const Shortcut& shortcut, Channel channel, std::shared_ptr<DocumentLife> document) {
    const std::string text = shortcut.text();
    if (holds(text)) return common::fail("it is already registered");
    std::weak_ptr<Registry> weak = weak_from_this();
    auto grab = service_->grab(shortcut, [weak, text](KeyState state) {
      if (auto self = weak.lock()) self->report(text, state);
    });
    if (!grab) return common::fail(std::move(grab).error());
    registrations_.emplace(text, Registration{*grab, std::move(channel), std::move(document)});
    return common::ok();
  }

  void remove(const std::string& text) {
    release_if([&](const std::string& key, const Registration&) { return key == text; });
  }
  void remove_all() {
    release_if([](const std::string&, const Registration&) { return true; });
  }
  void document_ended(const DocumentLife& document) {
    release_if([&](const std::string&, const Registration& r) { return r.document.get() == &document; });
  }

 private:
  void report(const std::string& text, KeyState state) {
    const auto it = registrations_.find(text);
    if (it == registrations_.end()) return;
    it->second.channel.send(Json{{"shortcut", text}, {"state", state == KeyState::Pressed ? "Pressed" : "Released"}});
  }

  template <class Predicate>
  void release_if(Predicate predicate) {
    for (auto it = registrations_.begin(); it != registrations_.end();) {
      if (!predicate(it->first, it->second)) {
        ++it;
        continue;
      }
      if (service_) service_->release(it->second.grab);
      it = registrations_.erase(it);
    }
  }

  HotkeyService* service_;
  std::map<std::string, Registration> registrations_;  // by canonical text
};

struct Named {
  std::string given;  // as the page wrote it, for error texts
  Shortcut shortcut;
};

// `shortcuts`: one shortcut text or a non-empty list of them, all parsed before anything is done.
common::Result<std::vector<Named>, Json> shortcuts_argument(const Invocation& call) {
  static constexpr std::string_view kKey = "shortcuts";
  const Json* value = argument(call, kKey);
  std::vector<const Json*> texts;
  if (value && value->is_string()) texts.push_back(value);
  if (value && value->is_array())
    for (const Json& item : *value) texts.push_back(&item);
  if (texts.empty())
    return common::fail(invalid_args(call, kKey, "expected a shortcut text or a list of them").error());
  std::vector<Named> out;
  for (const Json* text : texts) {
    if (!text->is_string())
      return common::fail(invalid_args(call, kKey, "expected a shortcut text or a list of them").error());
    const std::string& given = text->get_ref<const std::string&>();
    auto shortcut = parse_shortcut(given);
    if (!shortcut) return common::fail(Json(shortcut.error().message));
    out.push_back({given, *shortcut});
  }
  return out;
}

Registry& registry(App& app) { return *app.try_state<Registry>(); }

// register and register_all {shortcuts, handler}: all of them or none.
CommandResult register_shortcuts(Invocation& call) {
  auto named = shortcuts_argument(call);
  if (!named) return CommandResult(common::fail(std::move(named).error()));
  auto channel = channel_argument(call, "handler");
  if (!channel) return CommandResult(common::fail(std::move(channel).error()));
  Registry& shortcuts = registry(call.app);
  std::vector<std::string> added;
  for (const Named& n : *named) {
    common::Status status = shortcuts.service()
                                ? shortcuts.add(n.shortcut, *channel, call.document)
                                : common::Status(common::fail("global shortcuts are not available on this platform"));
    if (!status) {
      for (const std::string& text : added) shortcuts.remove(text);
      return common::fail(Json("cannot register the shortcut \"" + n.given + "\": " + status.error().message));
    }
    added.push_back(n.shortcut.text());
  }
  return Json(nullptr);
}

std::optional<CommandResult> shortcut_command(Invocation& call) {
  if (call.name == "register" || call.name == "register_all") return register_shortcuts(call);
  if (call.name == "unregister") {
    auto named = shortcuts_argument(call);
    if (!named) return CommandResult(common::fail(std::move(named).error()));
    for (const Named& n : *named) registry(call.app).remove(n.shortcut.text());
    return CommandResult(Json(nullptr));
  }
  if (call.name == "unregister_all") {
    registry(call.app).remove_all();
    return CommandResult(Json(nullptr));
  }
  if (call.name == "is_registered") {
    auto text = text_argument(call, "shortcut");
    if (!text) return CommandResult(common::fail(std::move(text).error()));
    auto shortcut = parse_shortcut(*text);
    if (!shortcut) return CommandResult(common::fail(Json(shortcut.error().message)));
    return CommandResult(Json(registry(call.app).holds(shortcut->text())));
  }
  return std::nullopt;
}

}  // namespace

Plugin make_global_shortcut_plugin() {
  Plugin plugin;
  plugin.name = "global-shortcut";
  plugin.commands = shortcut_command;
  plugin.setup = [](App& app, PluginHandle) {
    auto shortcuts = std::make_shared<Registry>(app.backend().hotkeys());
    app.on_document_end([weak = std::weak_ptr<Registry>(shortcuts)](const DocumentLife& document) {
      if (auto self = weak.lock()) self->document_ended(document);
    });
    app.manage(std::move(shortcuts));
    return common::ok();
  };
  return plugin;
}

}  // namespace shell
