/*
 * Decides whether a page may run a command and supplies the scope values a granted command reads.
 * resolve first refuses the call if any denial entry's page context matches the call site.
 * Otherwise it counts the allow entries whose context matches and whose web-view or window
 * patterns match the call's labels, and collects their scope ids. command_scope turns those ids
 * into JSON lists, parsing each scope once into a slot the constructor created. global_scope does
 * the same per plugin under a mutex.
 */
#include "host/src/acl/command_authority.h"

#include <algorithm>

namespace host {
namespace {

// True when at least one pattern matches; an empty list matches nothing, so an entry without
// web-view patterns admits by window label alone.
bool any_matches(const std::vector<common::GlobPattern>& patterns, std::string_view label) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const common::GlobPattern& pattern) { return pattern.matches(label); });
}

// The text names neither the window nor any permission.
shell::Json refusal(std::string_view command) {
  constexpr std::string_view kBefore = "Command ", kAfter = " not allowed by ACL";
  std::string text;
  // The exact length is reserved, so "plugin:app|name" becomes "Command plugin:app|name not
  // allowed by ACL" in one allocation.
  text.reserve(kBefore.size() + command.size() + kAfter.size());
  text.append(kBefore).append(command).append(kAfter);
  return shell::Json(std::move(text));
}

// Scope values reach the running command as JSON, which reads them into its own type.
shell::ScopeLists parse(const GrantScope& scope) {
  shell::ScopeLists lists;
  // Values keep their order, and allowed and denied stay in separate lists.
  for (const ScopeValue& value : scope.allowed) lists.allowed.push_back(value.to_json());
  for (const ScopeValue& value : scope.denied) lists.denied.push_back(value.to_json());
  return lists;
}

void append(std::vector<shell::Json>& to, const std::vector<shell::Json>& values) {
  to.insert(to.end(), values.begin(), values.end());
}

}  // namespace

CommandAuthority::CommandAuthority(PermissionCatalogue catalogue, GrantTable table, bool check_app_commands)
    : catalogue_(std::move(catalogue)),
      allowed_(std::move(table.allowed)),
      denied_(std::move(table.denied)),
      command_scopes_(std::move(table.command_scopes)),
      global_scopes_(std::move(table.global_scopes)),
      check_app_commands_(check_app_commands) {
  // Every scope id gets an empty slot here, so command_scope only fills existing slots and never
  // inserts into the map.
  for (const auto& [id, scope] : command_scopes_) command_scope_cache_.emplace(id, std::nullopt);
}

CommandAuthority::CommandAuthority(CommandAuthority&& other) noexcept
    : catalogue_(std::move(other.catalogue_)),
      allowed_(std::move(other.allowed_)),
      denied_(std::move(other.denied_)),
      command_scopes_(std::move(other.command_scopes_)),
      global_scopes_(std::move(other.global_scopes_)),
      command_scope_cache_(std::move(other.command_scope_cache_)),
      global_scope_cache_(std::move(other.global_scope_cache_)),
      check_app_commands_(other.check_app_commands_) {}

common::Result<shell::AcceptedGrants, shell::Json> CommandAuthority::resolve(std::string_view command,
                                                                             const shell::CallSite& site) {
  // A denial looks at the page context only, never at labels.
  if (const auto denied = denied_.find(command); denied != denied_.end()) {
    // A single matching denial refuses the call, whatever the allow entries say.
    for (const GrantEntry& entry : denied->second)
      if (entry.context.matches(site.own_page, site.page_url)) return common::fail(refusal(command));
  }
  const auto allowed = allowed_.find(command);
  // A command with no allow list is refused.
  if (allowed == allowed_.end()) return common::fail(refusal(command));
  shell::AcceptedGrants accepted;
  for (const GrantEntry& entry : allowed->second) {
    if (!entry.context.matches(site.own_page, site.page_url)) continue;
    // Either label kind may admit. For "plugin:menu|popup", with entries main, main, quick, a call
    // from window "main" on an own page counts 2.
    if (!any_matches(entry.webviews, site.webview_label) && !any_matches(entry.windows, site.window_label)) continue;
    ++accepted.count;
    // Entries without a scope id still count toward acceptance.
    if (entry.scope_id) accepted.scope_ids.push_back(*entry.scope_id);
  }
  if (accepted.count == 0) return common::fail(refusal(command));
  return accepted;
}

common::Result<shell::ScopeLists> CommandAuthority::command_scope(const shell::AcceptedGrants& grants) {
  shell::ScopeLists lists;
  for (const std::uint64_t id : grants.scope_ids) {
    const auto slot = command_scope_cache_.find(id);
    // Ids with no slot are skipped without error.
    if (slot == command_scope_cache_.end()) continue;  // every id of the table has a slot
    // The first read parses; later reads reuse the slot. A duplicate id in the grants appends its
    // values twice.
    if (!slot->second) slot->second = parse(command_scopes_.at(id));
    append(lists.allowed, slot->second->allowed);
    append(lists.denied, slot->second->denied);
  }
  return lists;
}

common::Result<shell::ScopeLists> CommandAuthority::global_scope(std::string_view plugin) {
  const auto scope = global_scopes_.find(plugin);
  // A plugin without a global scope gets empty lists without taking the lock.
  if (scope == global_scopes_.end()) return shell::ScopeLists{};
  std::lock_guard lock(global_scope_cache_mutex_);
  auto cached = global_scope_cache_.find(plugin);
  if (cached == global_scope_cache_.end())
    cached = global_scope_cache_.emplace(scope->first, parse(scope->second)).first;
  return cached->second;
}

std::size_t CommandAuthority::parsed_command_scopes() const {
  return static_cast<std::size_t>(std::count_if(command_scope_cache_.begin(), command_scope_cache_.end(),
                                                [](const auto& slot) { return slot.second.has_value(); }));
}

// Locks because global_scope may be filling the cache from another thread.
std::size_t CommandAuthority::parsed_global_scopes() {
  std::lock_guard lock(global_scope_cache_mutex_);
  return global_scope_cache_.size();
}

CommandAuthority build_command_authority(PermissionCatalogue catalogue) {
  // check_app_commands stays at its default, false.
  return CommandAuthority(std::move(catalogue), build_grant_table());
}

}  // namespace host
