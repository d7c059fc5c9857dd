// The page-to-host command bridge: every message a page posts passes the invoke-key gate, the
// command check and the dispatch to its plugin, in that order.
#include <cstdio>
#include <exception>

#include "shell/core/app.h"
#include "shell/core/builder.h"
#include "shell/core/own_page.h"

namespace shell {
namespace {

constexpr std::string_view kPluginPrefix = "plugin:";

// Compares in time that depends on the lengths only, so a page cannot find the key by timing.
bool same_key(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  return difference == 0;
}

}  // namespace

void App::handle_page_message(Window& sender, std::string_view page_url, std::string_view message) {
  const Json call = Json::parse(message, nullptr, false);
  if (call.is_discarded() || !call.is_object() || !call.contains("id") || !call["id"].is_number_unsigned()) {
    std::fprintf(stderr, "[bridge] dropped a malformed message from window %s\n", sender.label().c_str());
    return;
  }
  const auto id = call["id"].get<std::uint64_t>();
  DocumentLife& document = *sender.document();

  // The invoke key proves the call came from a page this run set up. It is a secret of the run:
  // never written anywhere, not even when a call carries the wrong one.
  const auto key = call.find("key");
  if (key == call.end() || !key->is_string() || !same_key(key->get_ref<const std::string&>(), invoke_key_)) {
    const std::size_t length = key != call.end() && key->is_string() ? key->get_ref<const std::string&>().size() : 0;
    std::fprintf(stderr, "[bridge] dropped a call with a wrong invoke key (%zu characters) from window %s\n", length,
                 sender.label().c_str());
    return;
  }

  const auto cmd = call.find("cmd");
  if (cmd == call.end() || !cmd->is_string()) {
    answer_call(document, id, common::fail(Json("invalid bridge message: cmd must be a text")));
    return;
  }
  const std::string& command = cmd->get_ref<const std::string&>();
  // The command reads its arguments where they lie in the parsed call; no copy.
  static const Json kNoArgs = Json::object();
  const auto given_args = call.find("args");
  const Json& args = given_args != call.end() ? *given_args : kNoArgs;

  const bool own = is_own_page(sender, page_url);
  const CallSite site{sender.label(), sender.webview_label(), own, page_url};
  const bool is_plugin_command = command.starts_with(kPluginPrefix);
  AcceptedGrants grants;
  if (is_plugin_command || !own || with_authority([](Authority& a) { return a.checks_app_commands(); })) {
    auto decision = with_authority([&](Authority& a) { return a.resolve(command, site); });
    if (decision)
      grants = std::move(*decision);
    else if (command != kChannelFetchCommand) {
      answer_call(document, id, common::fail(std::move(decision).error()));
      return;
    }
  }

  if (command == kChannelFetchCommand) {
    fetch_channel_message(sender, id, args);
    return;
  }
  if (!is_plugin_command) {
    // The application defines no commands of its own.
    answer_call(document, id, common::fail(Json("Command " + command + " not found")));
    return;
  }
  dispatch(sender, id, command, args, std::move(grants));
}

bool App::is_own_page(Window& sender, std::string_view page_url) {
  // A page calls from one address many times: the answer is kept until the address changes.
  auto& cache = sender.own_page_cache;
  if (cache && cache->first == page_url) return cache->second;
  // A back-end may present the page protocol in a form of its own (a custom scheme) besides the
  // web-scheme form every back-end shares.
  const bool own = backend_->is_own_page(page_url, context_.protocol_name) ||
                   is_own_page_address(page_url, std::span(&context_.protocol_name, 1));
  cache.emplace(std::string(page_url), own);
  return own;
}

void App::dispatch(Window& sender, std::uint64_t id, std::string_view command, const Json& args,
                   AcceptedGrants grants) {
  const std::shared_ptr<DocumentLife> document = sender.document();
  const std::string_view rest = command.substr(kPluginPrefix.size());
  const std::size_t bar = rest.find('|');
  const std::string_view plugin_name = rest.substr(0, bar);
  std::string_view name = bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 1);
  name = name.substr(0, name.find('|'));

  const Plugin* plugin = find_plugin(plugin_name);
  if (!plugin) {
    answer_call(*document, id, common::fail(Json("plugin " + std::string(plugin_name) + " not found")));
    return;
  }
  std::optional<CommandResult> result;
  Invocation invocation{*this, sender, command, plugin_name, name, args, std::move(grants), document, id};
  if (plugin->commands) {
    // A command that trips over its input (a JSON value of an unexpected kind) fails that call
    // alone; nothing thrown may cross into the event loop.
    try {
      result = plugin->commands(invocation);
    } catch (const std::exception& error) {
      result = common::fail(Json("command " + std::string(name) + " failed: " + error.what()));
    }
  }
  if (invocation.deferred) return;
  if (!result) result = common::fail(Json("Command " + std::string(name) + " not found"));
  // The command may have closed the sending window or navigated its page: then nobody waits.
  answer_call(*document, id, *std::move(result));
}

void App::fetch_channel_message(Window& sender, std::uint64_t id, const Json& args) {
  const auto wanted = args.is_object() ? args.find("id") : args.end();
  DocumentLife& document = *sender.document();
  if (!args.is_object() || wanted == args.end() || !wanted->is_number_unsigned()) {
    answer_call(document, id, common::fail(Json("invalid args `id` for the channel fetch: expected a message id")));
    return;
  }
  const std::uint64_t held_id = wanted->get<std::uint64_t>();
  const auto held = held_messages_.find(held_id);
  // Another page's message is as unknown to this page as one that never was.
  if (held == held_messages_.end() || held->second.document != &document) {
    answer_call(document, id,
                common::fail(Json("no channel message " + std::to_string(held_id) + " is waiting for this page")));
    return;
  }
  const std::string text = std::move(held->second.text);
  held_messages_.erase(held);
  document.window->native().post_to_page("{\"id\":" + std::to_string(id) + ",\"ok\":true,\"value\":" + text + "}");
}

Reply Invocation::answer_later() {
  deferred = true;
  return Reply(app.loop_link(), document, call_id);
}

common::Result<ScopeLists> Invocation::command_scope() const {
  return app.with_authority([&](Authority& a) { return a.command_scope(grants); });
}

common::Result<ScopeLists> Invocation::global_scope() const {
  return app.with_authority([&](Authority& a) { return a.global_scope(plugin); });
}

}  // namespace shell
