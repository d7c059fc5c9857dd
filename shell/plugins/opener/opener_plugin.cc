#include "shell/plugins/opener/opener_plugin.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/opener.h"
#include "shell/core/app.h"
#include "shell/plugins/core/command_support.h"
#include "shell/plugins/opener/opener_scope.h"

namespace shell {

extern const std::string_view page_script_opener;

namespace {

// The global scope, read into the opener's scope type on the first call and kept for the run,
// whatever came of the reading.
class OpenerScopeCache {
 public:
  const common::Result<UrlScope>& get(const Invocation& call) {
    std::lock_guard lock(mutex_);
    if (!scope_) {
      auto lists = call.global_scope();
      scope_ = lists ? UrlScope::read(*lists) : common::Result<UrlScope>(common::fail(std::move(lists).error()));
    }
    return *scope_;
  }

 private:
  std::mutex mutex_;
  std::optional<common::Result<UrlScope>> scope_;
};

// open_url {url, with?}: `with` names a program to open the URL with.
CommandResult open_url(Invocation& call, const UrlOpener& open) {
  const auto url = call.args.is_object() ? call.args.find("url") : call.args.end();
  if (url == call.args.end() || !url->is_string())
    return common::fail(Json("invalid args `url` for command `open_url`: expected a text"));
  const std::string& text = url->get_ref<const std::string&>();
  const auto with = call.args.find("with");
  const bool names_program = call.args.is_object() && with != call.args.end() && !with->is_null();

  auto* cache = call.app.try_state<OpenerScopeCache>();
  if (!cache) return common::fail(Json("the opener plugin is not set up"));
  const common::Result<UrlScope>& scope = cache->get(call);
  if (!scope) return common::fail(Json(scope.error().message));
  if (auto admitted = scope->check(text, names_program); !admitted) return common::fail(Json(admitted.error().message));
  if (auto opened = open(text); !opened) return common::fail(Json(opened.error().message));
  return Json(nullptr);
}

}  // namespace

Plugin make_opener_plugin(UrlOpener open) {
  if (!open) open = [](std::string_view url) { return platform::open_url(url); };
  Plugin plugin;
  plugin.name = "opener";
  plugin.setup = [](App& app, PluginHandle) {
    app.manage(std::make_shared<OpenerScopeCache>());
    return common::ok();
  };
  plugin.commands = [open = std::move(open)](Invocation& call) -> std::optional<CommandResult> {
    if (call.name == "open_url") return open_url(call, open);
    // Files and folders are not opened or shown by this shell.
    return unsupported_if_listed(call, {"open_path", "reveal_item_in_dir"});
  };
  // Links meant for a new browsing context go to open_url instead of the web view.
  plugin.page_script = std::string(page_script_opener);
  return plugin;
}

}  // namespace shell
