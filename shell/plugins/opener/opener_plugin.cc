#include "shell/plugins/opener/opener_plugin.h"

#include <string>

#include "platform/opener.h"
#include "shell/plugins/opener/opener_scope.h"

namespace shell {
namespace {

// open_url {url, with?}: `with` names a program to open the URL with.
CommandResult open_url(Invocation& call, const UrlOpener& open) {
  const auto url = call.args.is_object() ? call.args.find("url") : call.args.end();
  if (url == call.args.end() || !url->is_string())
    return common::fail(Json("invalid args `url` for command `open_url`: expected a text"));
  const std::string& text = url->get_ref<const std::string&>();
  const auto with = call.args.find("with");
  const bool names_program = call.args.is_object() && with != call.args.end() && !with->is_null();

  auto scope = call.global_scope();
  if (!scope) return common::fail(Json(scope.error().message));
  if (auto admitted = check_url_scope(text, names_program, *scope); !admitted)
    return common::fail(Json(admitted.error().message));
  if (auto opened = open(text); !opened) return common::fail(Json(opened.error().message));
  return Json(nullptr);
}

}  // namespace

Plugin make_opener_plugin(UrlOpener open) {
  if (!open) open = [](std::string_view url) { return platform::open_url(url); };
  Plugin plugin;
  plugin.name = "opener";
  plugin.commands = [open = std::move(open)](Invocation& call) -> std::optional<CommandResult> {
    if (call.name == "open_url") return open_url(call, open);
    return std::nullopt;
  };
  return plugin;
}

}  // namespace shell
